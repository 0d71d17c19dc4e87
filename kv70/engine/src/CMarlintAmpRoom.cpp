/*
 * Presents the parameters and meters of several models as one list each. A parameter index runs
 * through the public parameters of each model in turn and then through shared, the copies of the
 * current model's "_common" parameters. finalise has to run once, after models, current and
 * bitWidth are set, because it prepares the models and appends to shared.
 */
#include "kv70/engine/CMarlintAmpRoom.h"

#include "kv70/engine/CMarlintMeter.h"

namespace Zh::VARN96::DSP {

namespace {

/** The k-th "_common" parameter of a model, or null. */
CMarlintParameter* commonParameter(CMarlintAmp& model, int k) {
    // k falls only at common parameters, because the && stops before the decrement elsewhere: k =
    // 1 returns the second one.
    CMarlintParameter* list = model.parameterList();
    for (int i = 0; i < model.parameterCount(); ++i)
        if (list[i].isCommon() && k-- == 0) return &list[i];
    return nullptr;
}

} // namespace

CMarlintAmpRoom::~CMarlintAmpRoom() = default;

void CMarlintAmpRoom::finalise() {
    for (const auto& model : models) {
        model->prepare();
        CMarlintParameter* list = model->parameterList();
        for (int i = 0; i < model->parameterCount(); ++i)
            list[i].bitWidth = bitWidth;
    }
    if (current == nullptr) return;
    CMarlintParameter* list = current->parameterList();
    for (int i = 0; i < current->parameterCount(); ++i)
        if (list[i].isCommon()) {
            // A copy is stored, so setParameter has to write both this copy and the originals in
            // the models.
            shared.push_back(list[i]);
            shared.back().stripCommonPrefix();
        }
}

int CMarlintAmpRoom::publicTotal() const {
    int total = 0;
    for (const auto& model : models)
        total += model->publicParameterCount();
    return total;
}

int CMarlintAmpRoom::parameterCount() const {
    return publicTotal() + static_cast<int>(shared.size());
}

// With a single model of 15 public parameters, index 14 is its last one, and index 15 is reduced
// to 0, the first shared entry.
CMarlintParameter* CMarlintAmpRoom::parameter(int index) {
    if (index < 0) return nullptr;
    for (const auto& model : models) {
        const int count = model->publicParameterCount();
        if (index < count) return model->publicParameter(index);
        index -= count;
    }
    return index < static_cast<int>(shared.size()) ? &shared[static_cast<std::size_t>(index)] : nullptr;
}

void CMarlintAmpRoom::setParameter(int index, float value) {
    CMarlintParameter* target = parameter(index);
    if (target == nullptr) return;
    target->setValue(value);
    const int sharedIndex = index - publicTotal();
    if (sharedIndex < 0) return;
    // The match goes by ordinal, so the models have to list their common parameters in the same
    // order; a model with too few is passed over.
    for (const auto& model : models)
        if (CMarlintParameter* source = commonParameter(*model, sharedIndex); source != nullptr)
            source->setValue(value);
}

bool CMarlintAmpRoom::configure(int inputs, int outputs) {
    if (inputs < 1 || outputs < 1 || inputs > CMarlintAmp::kMaxChannels || outputs > CMarlintAmp::kMaxChannels)
        return false;
    // The range test above equals each model's own, so a refused call leaves the models as they
    // were.
    for (const auto& model : models)
        model->configure(inputs, outputs);
    return true;
}

int CMarlintAmpRoom::meterCount() const {
    int total = 0;
    for (const auto& model : models)
        total += model->meterCount();
    return total;
}

CMarlintMeter* CMarlintAmpRoom::meter(int ordinal) {
    if (ordinal < 0) return nullptr;
    for (const auto& model : models) {
        if (ordinal < model->meterCount()) return model->meter(ordinal);
        ordinal -= model->meterCount();
    }
    return nullptr;
}

} // namespace Zh::VARN96::DSP
