/*
 * Runs the effect through one room per sample rate, kept in a map once built, with an atomic
 * pointer to the current one. A rate change finds or builds the room, carries the parameters and
 * model settings over to it and only then publishes the pointer. The other calls go through that
 * pointer to the room, its model or its meters.
 */
#include "kv70/engine/CMarlintNativeHost.h"

#include <algorithm>
#include <algorithm>
#include <cmath>
#include <new>

#include "kv70/engine/CMarlintAmp.h"
#include "kv70/engine/CMarlintAmpRoomNative.h"
#include "kv70/engine/CMarlintMeter.h"

namespace Zh::VARN96::DSP {

namespace {
constexpr int kFallbackRate = 44100;
constexpr float kNone = -1.0f;
} // namespace

CMarlintNativeHost::CMarlintNativeHost(int roomKind, int type) : kind(roomKind), modelType(type) {
    setSampleRate(kFallbackRate);
    // setSampleRate swallows a build failure, so a missing room is the only sign of it here. The
    // other methods use currentRoom() unchecked and rely on this throw.
    if (currentRoom() == nullptr) throw std::bad_alloc();
}

CMarlintNativeHost::~CMarlintNativeHost() = default;

std::unique_ptr<CMarlintAmpRoom> CMarlintNativeHost::buildRoom(int sampleRate) const {
    (void)kind; // kind 0, the native factory, is the only kind there is
    return std::make_unique<CMarlintAmpRoomNative>(sampleRate, modelType);
}

void CMarlintNativeHost::setSampleRate(int sampleRate) {
    if (sampleRate == currentRate()) return;
    CMarlintAmpRoom* next = room(sampleRate);
    if (next == nullptr) {
        std::unique_ptr<CMarlintAmpRoom> built;
        try {
            built = buildRoom(sampleRate);
            // A room without models at this rate gives way to one built for 44100 and marked
            // unsupported. It is stored under the requested rate, so coming back to that rate
            // finds it instead of building another.
            if (built->modelCount() == 0) {
                built = buildRoom(kFallbackRate);
                built->setRateSupported(false);
            }
        } catch (...) {
            // The stored rate is still the old one, so asking for the same new rate again retries
            // the build.
            return; // out of memory or a broken table: the current room stays
        }
        next = built.get();
        // The move hands over ownership but leaves the room where it is, so next stays valid.
        rooms.emplace(sampleRate, std::move(built));
    }
    // The constructor's call has no previous room to copy from.
    if (CMarlintAmpRoom* previous = currentRoom(); previous != nullptr) {
        const int n = std::min(previous->parameterCount(), next->parameterCount());
        for (int k = 0; k < n; ++k)
            next->setParameter(k, previous->parameter(k)->value());
        if (const CMarlintAmp* old = previous->currentModel(); old != nullptr) {
            next->configure(old->configuredInputs(), old->configuredOutputs());
            if (CMarlintAmp* model = next->currentModel(); model != nullptr) {
                model->setBypass(old->bypass());
                model->setAlternate(old->alternate());
                model->setTempo(old->tempo());
            }
        }
    }
    // Release order makes the settings copied above visible to a thread that reads the pointer
    // with acquire, so this store must come after them.
    current.store(next, std::memory_order_release);
    rate.store(sampleRate, std::memory_order_relaxed);
}

CMarlintAmpRoom* CMarlintNativeHost::room(int sampleRate) const {
    const auto found = rooms.find(sampleRate);
    return found == rooms.end() ? nullptr : found->second.get();
}

bool CMarlintNativeHost::rateSupported() const {
    return currentRoom()->isRateSupported();
}

void CMarlintNativeHost::configure(int inputs, int outputs) {
    currentRoom()->configure(inputs, outputs);
}

int CMarlintNativeHost::parameterCount() const {
    return currentRoom()->parameterCount();
}

float CMarlintNativeHost::getParameter(int index) const {
    const CMarlintParameter* parameter = currentRoom()->parameter(index);
    // kNone lies outside the clamped range, so it can only mean that no such parameter exists.
    return parameter == nullptr ? kNone : std::clamp(parameter->value(), 0.0f, 1.0f);
}

void CMarlintNativeHost::setParameter(int index, float value) {
    CMarlintAmpRoom* target = currentRoom();
    const CMarlintParameter* parameter = target->parameter(index);
    if (parameter == nullptr || std::isnan(value)) return;
    // Values on the same step count as no change: with 4 steps, 0.3 and 0.45 both read as 1/3, and
    // the stored value stays.
    if (parameter->steppedValue(parameter->value()) == parameter->steppedValue(value)) return;
    // A host never reads back a value outside the range it may set.
    target->setParameter(index, std::clamp(value, 0.0f, 1.0f));
}

float CMarlintNativeHost::meterValue(int ordinal) const {
    CMarlintMeter* meter = currentRoom()->meter(ordinal);
    return meter == nullptr ? kNone : meter->read();
}

void CMarlintNativeHost::processFloat(float** inputs, float** outputs, int frames, float gain,
                                      float** auxiliaryInputs, int auxiliaryCount) {
    if (CMarlintAmp* model = currentRoom()->currentModel(); model != nullptr)
        model->processBlock(inputs, outputs, frames, gain, auxiliaryInputs, auxiliaryCount);
}

void CMarlintNativeHost::reset() {
    if (CMarlintAmp* model = currentRoom()->currentModel(); model != nullptr) model->reset();
}

} // namespace Zh::VARN96::DSP
