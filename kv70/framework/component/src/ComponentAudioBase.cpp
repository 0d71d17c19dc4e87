/*
 * Owns a component's parameters and its DSP object, and derives two lists from the parameters:
 * pointers to those the host may see, and one information record for each of them. init starts the
 * DSP object, builds the parameters, derives both lists and applies the defaults; exit undoes this
 * and leaves the object ready for another init. A parameter's host index is its position in both
 * derived lists, so a change of visibility needs rebuildParameterList. State streams are checked
 * in a dry pass before the pass that sets values.
 */
#include "kv70/framework/component/ComponentAudioBase.h"

#include "kv70/framework/component/Component.h"
#include "kv70/framework/component/EffectBase.h"
#include "kv70/framework/component/HostLink.h"
#include "kv70/platform/Stream.h"

namespace Qaln::COMP {

namespace {
// A name takes its int32 unit count at least.
constexpr std::int64_t kSmallestEntry = 4;
} // namespace

ComponentAudioBase::ComponentAudioBase(HostLink* hostLinkIn, Component* owner)
    : host(hostLinkIn), owningComponent(owner) {}

// visibleList holds bare pointers into parameterList, so it is emptied first. The DSP object goes
// last, which keeps it alive while the parameters are destroyed.
ComponentAudioBase::~ComponentAudioBase() {
    infoList.clear();
    visibleList.clear();
    parameterList.clear();
    delete dspObject;
}

bool ComponentAudioBase::init() {
    if (initialised)
        return true;
    // A failed start returns before any parameter exists. EffectBase::initialize refuses an effect
    // that is not shut down, so a retry has to go through exit() first.
    if (dspObject && !dspObject->initialize())
        return false;
    buildParameters();
    buildHostVisibleList();
    for (const auto& parameter : parameterList)
        parameter->applyDefault();
    initialised = true;
    return true;
}

// The host indices are reset while parameterList still owns the parameters; clearing that list
// first would leave the loop with dangling pointers. The DSP object is shut down but not deleted,
// so init can start it again.
void ComponentAudioBase::exit() {
    infoList.clear();
    for (ParameterBase* parameter : visibleList)
        parameter->setHostIndex(-1);
    visibleList.clear();
    parameterList.clear();
    if (dspObject)
        dspObject->shutdown();
    initialised = false;
}

// Numbers the visible parameters from 0 in creation order and gives hidden ones -1. With 15
// parameters and the eighth hidden, the first seven get 0 to 6, the hidden one -1 and the rest 7
// to 13.
void ComponentAudioBase::buildHostVisibleList() {
    visibleList.clear();
    infoList.clear();
    for (const auto& parameter : parameterList) {
        if (parameter->hasFlags(ParameterBase::kHostVisible)) {
            parameter->setHostIndex(static_cast<std::int32_t>(visibleList.size()));
            visibleList.push_back(parameter.get());
        } else {
            parameter->setHostIndex(-1);
        }
    }
    // Walking visibleList keeps infoList[i] in step with the parameter whose host index is i,
    // which getParameterInfo depends on.
    for (ParameterBase* parameter : visibleList) {
        const bool isSwitch = parameter->hasFlags(ParameterBase::kSwitch);
        ParameterInfo info;
        info.name = parameter->name();
        info.switchMarker = isSwitch ? 2 : 0;
        info.isHostVisible = parameter->hasFlags(ParameterBase::kHostVisible);
        info.hasFlag80 = parameter->hasFlags(ParameterBase::kInformationFlag);
        info.defaultValue = parameter->normalizedDefault();
        info.stepKind = isSwitch ? 2 : 0;
        info.isSwitch = isSwitch ? 1 : 0;
        infoList.push_back(info);
    }
}

// Call this after changing kHostVisible on a parameter. The host is told -1 instead of one index
// because hiding a parameter shifts all those behind it.
void ComponentAudioBase::rebuildParameterList() {
    buildHostVisibleList();
    if (host)
        host->parametersChanged(-1);
}

bool ComponentAudioBase::getParameterInfo(std::int32_t index, ParameterInfo& info) const {
    if (index < 0 || static_cast<std::size_t>(index) >= infoList.size())
        return false;
    // nameLimit is the caller's input inside an output structure, so it is saved before the record
    // overwrites it. A limit of 3 turns "Level" into "Lev"; zero or less leaves the name whole.
    const std::int32_t limit = info.nameLimit;
    info = infoList[static_cast<std::size_t>(index)];
    info.nameLimit = limit;
    if (limit > 0 && info.name.size() > static_cast<std::size_t>(limit))
        info.name.resize(static_cast<std::size_t>(limit));
    return true;
}

// A linear search in creation order: of two parameters with the same name, only the first can be
// reached. The list keeps ownership, so the pointer is invalid after exit().
ParameterBase* ComponentAudioBase::findParameter(const Zh::Zbl::String& name) const {
    for (const auto& parameter : parameterList)
        if (parameter->name() == name)
            return parameter.get();
    return nullptr;
}

// Walks the entries without setting anything, then puts the stream back where it was. False means
// a cut or unreadable list. An unknown name ends the walk but still gives true, with known set to
// the entries before it: for "A", "Nope", "C" known is 1.
bool ComponentAudioBase::scanParameters(Zh::Zbl::Stream& stream, std::int32_t count, std::int32_t& known) const {
    Zh::Zbl::IStorage* storage = stream.getStorage();
    const std::int64_t start = storage->tell64();
    bool whole = true;
    known = 0;
    for (; known < count; ++known) {
        const Zh::Zbl::String name = stream.readWString();
        if (!stream.isGood()) {
            whole = false;
            break;
        }
        const ParameterBase* parameter = findParameter(name);
        if (!parameter)
            break;
        // The value is skipped and not read, so a cut one has to be found by comparing its length
        // with the bytes left. A negative bytesRemaining() turns the comparison off.
        const std::int64_t bytes = parameter->streamBytes();
        const std::int64_t left = storage->bytesRemaining();
        if (left >= 0 && left < bytes) {
            whole = false;
            break;
        }
        storage->seek64(bytes, Zh::Zbl::IStorage::kFromCurrent);
    }
    storage->seek64(start, Zh::Zbl::IStorage::kFromStart);
    return whole && stream.isGood();
}

bool ComponentAudioBase::readParameters(Zh::Zbl::Stream& stream, bool presetOnly) {
    const std::int32_t count = stream.readInt32();
    if (!stream.isGood() || count < 0)
        return false;
    // The count is judged against the bytes left before any entry is read.
    const std::int64_t left = stream.getStorage()->bytesRemaining();
    // With 8 bytes left at most 2 entries can follow, so a count of 3 is refused here.
    if (left >= 0 && count > left / kSmallestEntry)
        return false;
    std::int32_t known = 0;
    // A cut or malformed entry list is refused before any value is set.
    if (!scanParameters(stream, count, known))
        return false;
    // Only the entries the scan recognised are read; an unknown one and all behind it are left in
    // the stream.
    for (std::int32_t entry = 0; entry < known; ++entry) {
        ParameterBase* parameter = findParameter(stream.readWString());
        if (!parameter || !parameter->read(stream, presetOnly))
            return false;
    }
    // An unknown name refuses the state only now, so the values before it stay set. Callers can't
    // take false to mean that nothing changed.
    return known == count;
}

// Writes the count, then a name and value for each parameter. Reading looks entries up by name, so
// their order in the stream need not match the creation order.
void ComponentAudioBase::writeParameters(Zh::Zbl::Stream& stream, bool markSaved) {
    stream.writeInt32(static_cast<std::int32_t>(parameterList.size()));
    for (const auto& parameter : parameterList) {
        stream.writeWString(parameter->name());
        parameter->write(stream, markSaved);
    }
}

void ComponentAudioBase::setSampleRate(float rate, std::int32_t blockSize) {
    if (dspObject)
        dspObject->prepare(rate, blockSize, 1);
    // EffectBase::prepare resets the DSP and may change its format, so the values are applied
    // again afterwards.
    for (const auto& parameter : parameterList)
        parameter->applyValue();
}

void ComponentAudioBase::deactivate(bool ramp) {
    if (!dspObject)
        return;
    // A held effect stops at once whatever ramp says, and a fade already running is cut short too.
    if (isHeld()) {
        if (dspObject->runState() != Zh::DSP::EffectBase::kBypassed)
            dspObject->deactivate(false);
        return;
    }
    if (dspObject->runState() != Zh::DSP::EffectBase::kBypassed)
        dspObject->deactivate(ramp);
}

void ComponentAudioBase::activate(bool ramp) {
    if (!dspObject || isHeld())
        return;
    // A pending reset is honoured even while the effect runs, and is used up by it. Otherwise only
    // a bypassed effect is reset; one that is still fading out resumes with its state intact.
    if (isResetPending()) {
        setResetPending(false);
        dspObject->reset();
    } else if (dspObject->runState() == Zh::DSP::EffectBase::kBypassed) {
        dspObject->reset();
    }
    dspObject->activate(ramp);
}

namespace {
template <typename T>
Parameter<T>& append(std::vector<std::unique_ptr<ParameterBase>>& list, std::unique_ptr<Parameter<T>> made) {
    // The reference is taken before the pointer is moved away. It stays valid as the list grows,
    // because the vector moves the owning pointers and not the parameters.
    Parameter<T>& parameter = *made;
    list.push_back(std::move(made));
    return parameter;
}
} // namespace

// The returned reference lets the builder adjust flags before init derives the host list. A
// parameter created later has no place in that list until it is rebuilt.
Parameter<float>& ComponentAudioBase::createFloatParameter(ValueAdaptor<float>* adaptor, const Zh::Zbl::String& name,
                                                           const Zh::Zbl::String& id,
                                                           ParameterBase::DisplayRoutine display, bool isStored,
                                                           bool ownsAdaptor) {
    return append(parameterList, std::make_unique<Parameter<float>>(adaptor, name, id, std::move(display),
                                                                    isStored, ownsAdaptor, this));
}

Parameter<std::int32_t>& ComponentAudioBase::createIntParameter(ValueAdaptor<std::int32_t>* adaptor,
                                                                const Zh::Zbl::String& name,
                                                                const Zh::Zbl::String& id,
                                                                ParameterBase::DisplayRoutine display,
                                                                bool isStored, bool ownsAdaptor) {
    return append(parameterList, std::make_unique<Parameter<std::int32_t>>(adaptor, name, id, std::move(display),
                                                                           isStored, ownsAdaptor, this));
}

Parameter<bool>& ComponentAudioBase::createBoolParameter(ValueAdaptor<bool>* adaptor, const Zh::Zbl::String& name,
                                                         const Zh::Zbl::String& id,
                                                         ParameterBase::DisplayRoutine display, bool isStored,
                                                         bool ownsAdaptor) {
    return append(parameterList, std::make_unique<Parameter<bool>>(adaptor, name, id, std::move(display),
                                                                   isStored, ownsAdaptor, this));
}

// ParameterBase::reportToHost filters out silent and loading parameters before it gets here; a
// direct call passes by that filter.
void ComponentAudioBase::reportChange(ParameterBase& parameter) {
    parameter.notifyHost();
}

void ComponentAudioBase::announceChange(ParameterBase& parameter) {
    if (owningComponent)
        owningComponent->parameterChanged(parameter);
    else
        parameterChanged(parameter);
}

} // namespace Qaln::COMP
