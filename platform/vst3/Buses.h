#pragma once

#include "platform/vst3/Sdk.h"

#include <memory>
#include <string>
#include <vector>

namespace platform::vst3 {

/** One bus of a component as its BusInfo describes it. */
class Bus {
public:
    Bus(std::u16string busName, Steinberg::Vst::BusType type, Steinberg::int32 busFlags);
    virtual ~Bus() = default;
    /** Fills everything but the media type and direction, which the list knows. */
    virtual void describe(Steinberg::Vst::BusInfo& info) const;

    std::u16string name;
    Steinberg::Vst::BusType busType;
    Steinberg::int32 flags;
    bool active;
};

class AudioBus : public Bus {
public:
    AudioBus(std::u16string busName, Steinberg::Vst::SpeakerArrangement speakers,
             Steinberg::Vst::BusType type, Steinberg::int32 busFlags);
    /** channelCount: the arrangement's speakers. */
    void describe(Steinberg::Vst::BusInfo& info) const override;

    Steinberg::Vst::SpeakerArrangement arrangement;
};

class EventBus : public Bus {
public:
    EventBus(std::u16string busName, Steinberg::int32 channels, Steinberg::Vst::BusType type,
             Steinberg::int32 busFlags);
    void describe(Steinberg::Vst::BusInfo& info) const override;

    Steinberg::int32 channelCount;
};

/** The buses of one media type and direction, in index order. */
class BusList {
public:
    BusList(Steinberg::Vst::MediaType media, Steinberg::Vst::BusDirection busDirection)
        : type(media), direction(busDirection) {}
    Steinberg::int32 count() const { return static_cast<Steinberg::int32>(buses.size()); }
    /** Null outside the list. */
    Bus* at(Steinberg::int32 index) const;
    /** Null outside the list or for a bus that is no audio bus. */
    AudioBus* audioAt(Steinberg::int32 index) const;
    Bus& add(std::unique_ptr<Bus> bus);
    void clear() { buses.clear(); }
    /** Trades buses with a list of the same media type and direction: a list built aside replaces this one
        without a step that can fail. */
    void swap(BusList& other) noexcept { buses.swap(other.buses); }

    const Steinberg::Vst::MediaType type;
    const Steinberg::Vst::BusDirection direction;

private:
    std::vector<std::unique_ptr<Bus>> buses;
};

} // namespace platform::vst3
