/*
 * Holds a plug-in's audio and event buses in index order and fills the host's BusInfo from them.
 * Each derived describe runs the base's first, then puts its own channel count over the base's 0.
 * Lookups answer null rather than fail.
 */
#include "platform/vst3/Buses.h"

#include <algorithm>

namespace platform::vst3 {

namespace {

void copyName(Steinberg::Vst::String128 target, const std::u16string& name) {
    constexpr std::size_t kRoom = 128 - 1;
    // At most 127 units are kept: a 130-unit name whose unit 126 is a high surrogate ends up as
    // 126 units plus the terminator.
    std::size_t length = std::min(name.size(), kRoom);
    // A cut between the halves of a pair would leave an unpaired surrogate at the end.
    if (length < name.size() && length > 0 && name[length - 1] >= 0xD800 && name[length - 1] <= 0xDBFF)
        --length;
    std::copy_n(name.data(), length, target);
    target[length] = 0;
}

} // namespace

Bus::Bus(std::u16string busName, Steinberg::Vst::BusType type, Steinberg::int32 busFlags)
    : name(std::move(busName)), busType(type), flags(busFlags),
      active((busFlags & Steinberg::Vst::BusInfo::kDefaultActive) != 0) {}

// Leaves the media type and direction in info untouched, so they stay as the caller set them.
void Bus::describe(Steinberg::Vst::BusInfo& info) const {
    info.channelCount = 0;
    copyName(info.name, name);
    info.busType = busType;
    info.flags = static_cast<Steinberg::uint32>(flags);
}

AudioBus::AudioBus(std::u16string busName, Steinberg::Vst::SpeakerArrangement speakers,
                   Steinberg::Vst::BusType type, Steinberg::int32 busFlags)
    : Bus(std::move(busName), type, busFlags), arrangement(speakers) {}

void AudioBus::describe(Steinberg::Vst::BusInfo& info) const {
    Bus::describe(info);
    info.channelCount = Steinberg::Vst::SpeakerArr::getChannelCount(arrangement);
}

EventBus::EventBus(std::u16string busName, Steinberg::int32 channels, Steinberg::Vst::BusType type,
                   Steinberg::int32 busFlags)
    : Bus(std::move(busName), type, busFlags), channelCount(channels) {}

void EventBus::describe(Steinberg::Vst::BusInfo& info) const {
    Bus::describe(info);
    info.channelCount = channelCount;
}

Bus* BusList::at(Steinberg::int32 index) const {
    if (index < 0 || index >= count()) return nullptr;
    return buses[static_cast<std::size_t>(index)].get();
}

// Null for an index outside the list and also for a bus that isn't audio, since dynamic_cast
// passes null through.
AudioBus* BusList::audioAt(Steinberg::int32 index) const {
    return dynamic_cast<AudioBus*>(at(index));
}

// Takes ownership; bus must not be null, because the answer dereferences it.
Bus& BusList::add(std::unique_ptr<Bus> bus) {
    buses.push_back(std::move(bus));
    return *buses.back();
}

} // namespace platform::vst3
