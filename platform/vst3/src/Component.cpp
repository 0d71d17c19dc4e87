/*
 * Implements the processing side of a VST3 plug-in in two layers: a component that owns its audio
 * and event buses, and an audio effect on top of it that answers for speaker arrangements and
 * sample format. The add methods fill four bus lists, one for each pairing of media type and
 * direction, and the host's bus calls reach them through busList. An interface query is tried in
 * AudioEffect first, then in Component, then in ComponentBase. Because terminate empties the
 * lists, buses must be added again before the component is used after a new initialize.
 */
#include "platform/vst3/Component.h"

#include <cstring>

namespace platform::vst3 {

using Steinberg::kInvalidArgument;
using Steinberg::kNotImplemented;
using Steinberg::kResultFalse;
using Steinberg::kResultOk;
using Steinberg::tresult;
namespace Vst = Steinberg::Vst;

Component::Component() = default;

tresult PLUGIN_API Component::queryInterface(const Steinberg::TUID interfaceId, void** object) {
    if (object == nullptr) return kInvalidArgument;
    // The cast selects the IComponent part of the object, whose address can differ from this;
    // handing out the uncast pointer would give the host the wrong method table.
    if (offerInterface(interfaceId, static_cast<Vst::IComponent*>(this), object)) return kResultOk;
    return ComponentBase::queryInterface(interfaceId, object);
}

// Bus references returned by the add methods must not be used after this call, since the lists
// that own those buses are emptied here.
tresult PLUGIN_API Component::terminate() {
    audioInputs.clear();
    audioOutputs.clear();
    eventInputs.clear();
    eventOutputs.clear();
    return ComponentBase::terminate();
}

tresult PLUGIN_API Component::getControllerClassId(Steinberg::TUID classId) {
    if (classId == nullptr) return kInvalidArgument;
    // Until setControllerClass has run there is no id to report, so classId is left untouched and
    // the host gets kResultFalse.
    if (!hasControllerClass) return kResultFalse;
    std::memcpy(classId, controllerClass, sizeof(Steinberg::TUID));
    return kResultOk;
}

tresult PLUGIN_API Component::setIoMode(Vst::IoMode /*mode*/) {
    return kNotImplemented;
}

// A media type without a list counts as having no buses, because the return value has no room for
// an error code.
Steinberg::int32 PLUGIN_API Component::getBusCount(Vst::MediaType type, Vst::BusDirection direction) {
    const BusList* list = busList(type, direction);
    return list != nullptr ? list->count() : 0;
}

tresult PLUGIN_API Component::getBusInfo(Vst::MediaType type, Vst::BusDirection direction,
                                         Steinberg::int32 index, Vst::BusInfo& bus) {
    const BusList* list = busList(type, direction);
    const Bus* found = list != nullptr ? list->at(index) : nullptr;
    if (found == nullptr) return kInvalidArgument;
    // The reset comes after the lookup, so a failed call leaves the caller's struct alone. It also
    // gives a default to whatever describe doesn't set. The list doesn't pass on its own type and
    // direction, so both are taken from the request.
    bus = Vst::BusInfo{};
    bus.mediaType = type;
    bus.direction = direction;
    found->describe(bus);
    return kResultOk;
}

tresult PLUGIN_API Component::getRoutingInfo(Vst::RoutingInfo& /*inInfo*/, Vst::RoutingInfo& /*outInfo*/) {
    return kNotImplemented;
}

tresult PLUGIN_API Component::activateBus(Vst::MediaType type, Vst::BusDirection direction,
                                          Steinberg::int32 index, Steinberg::TBool state) {
    BusList* list = busList(type, direction);
    Bus* found = list != nullptr ? list->at(index) : nullptr;
    if (found == nullptr) return kInvalidArgument;
    // Activation only records a flag on the bus. Any nonzero TBool counts as true.
    found->active = state != 0;
    return kResultOk;
}

// Accepts activation and deactivation without doing anything; an effect that has to prepare or
// free resources overrides this.
tresult PLUGIN_API Component::setActive(Steinberg::TBool /*state*/) {
    return kResultOk;
}

tresult PLUGIN_API Component::setState(Steinberg::IBStream* /*state*/) {
    return kNotImplemented;
}

tresult PLUGIN_API Component::getState(Steinberg::IBStream* /*state*/) {
    return kNotImplemented;
}

// Copies the whole id, so classId must point to a full TUID and needn't outlive the call.
// getControllerClassId succeeds from here on.
void Component::setControllerClass(const Steinberg::TUID classId) {
    std::memcpy(controllerClass, classId, sizeof(Steinberg::TUID));
    hasControllerClass = true;
}

AudioBus& Component::addAudioInput(std::u16string name, Vst::SpeakerArrangement arrangement,
                                   Vst::BusType type, Steinberg::int32 flags) {
    // The cast back to AudioBus relies on add returning the very bus built in this expression. The
    // list owns the bus; the caller just borrows the reference.
    return static_cast<AudioBus&>(
        audioInputs.add(std::make_unique<AudioBus>(std::move(name), arrangement, type, flags)));
}

AudioBus& Component::addAudioOutput(std::u16string name, Vst::SpeakerArrangement arrangement,
                                    Vst::BusType type, Steinberg::int32 flags) {
    return static_cast<AudioBus&>(
        audioOutputs.add(std::make_unique<AudioBus>(std::move(name), arrangement, type, flags)));
}

EventBus& Component::addEventInput(std::u16string name, Steinberg::int32 channels, Vst::BusType type,
                                   Steinberg::int32 flags) {
    return static_cast<EventBus&>(
        eventInputs.add(std::make_unique<EventBus>(std::move(name), channels, type, flags)));
}

// Clears the audio layout so that it can be built anew, and leaves the event buses and their
// active flags as they are.
void Component::removeAudioBuses() {
    audioInputs.clear();
    audioOutputs.clear();
}

// Any direction other than kInput selects the output list. Null stands for a media type without
// buses, which callers turn into a count of 0 or kInvalidArgument.
BusList* Component::busList(Vst::MediaType type, Vst::BusDirection direction) {
    if (type == Vst::kAudio) return direction == Vst::kInput ? &audioInputs : &audioOutputs;
    if (type == Vst::kEvent) return direction == Vst::kInput ? &eventInputs : &eventOutputs;
    return nullptr;
}

AudioEffect::AudioEffect() = default;

tresult PLUGIN_API AudioEffect::queryInterface(const Steinberg::TUID interfaceId, void** object) {
    if (object == nullptr) return kInvalidArgument;
    if (offerInterface(interfaceId, static_cast<Vst::IAudioProcessor*>(this), object)) return kResultOk;
    return Component::queryInterface(interfaceId, object);
}

// Agrees to the layout the buses already have and changes nothing. With one stereo input and one
// stereo output, a request for stereo to stereo returns kResultOk, while mono to stereo fails in
// the first loop with kResultFalse. The host can then read the actual layout through
// getBusArrangement.
tresult PLUGIN_API AudioEffect::setBusArrangements(Vst::SpeakerArrangement* inputs,
                                                   Steinberg::int32 inputCount,
                                                   Vst::SpeakerArrangement* outputs,
                                                   Steinberg::int32 outputCount) {
    if (inputCount != audioInputs.count() || outputCount != audioOutputs.count()) return kResultFalse;
    // A null array is acceptable when its count is 0, as for an instrument without audio inputs.
    if ((inputCount > 0 && inputs == nullptr) || (outputCount > 0 && outputs == nullptr))
        return kInvalidArgument;
    for (Steinberg::int32 i = 0; i < inputCount; ++i) {
        const AudioBus* bus = audioInputs.audioAt(i);
        if (bus == nullptr || bus->arrangement != inputs[i]) return kResultFalse;
    }
    for (Steinberg::int32 i = 0; i < outputCount; ++i) {
        const AudioBus* bus = audioOutputs.audioAt(i);
        if (bus == nullptr || bus->arrangement != outputs[i]) return kResultFalse;
    }
    return kResultOk;
}

tresult PLUGIN_API AudioEffect::getBusArrangement(Vst::BusDirection direction, Steinberg::int32 index,
                                                  Vst::SpeakerArrangement& arrangement) {
    const AudioBus* bus = (direction == Vst::kInput ? audioInputs : audioOutputs).audioAt(index);
    if (bus == nullptr) return kInvalidArgument;
    arrangement = bus->arrangement;
    return kResultOk;
}

tresult PLUGIN_API AudioEffect::canProcessSampleSize(Steinberg::int32 symbolicSampleSize) {
    // Processing is in 32-bit floats; a host asking for 64-bit samples is refused here and again
    // in setupProcessing.
    return symbolicSampleSize == Vst::kSample32 ? kResultOk : kResultFalse;
}

tresult PLUGIN_API AudioEffect::setupProcessing(Vst::ProcessSetup& setup) {
    // Asking through the virtual method means a derived effect that accepts more formats has them
    // accepted here too. A refused setup leaves the previous processSetup in place.
    if (canProcessSampleSize(setup.symbolicSampleSize) != kResultOk) return kResultFalse;
    processSetup = setup;
    return kResultOk;
}

tresult PLUGIN_API AudioEffect::setProcessing(Steinberg::TBool /*state*/) {
    return kResultOk;
}

} // namespace platform::vst3
