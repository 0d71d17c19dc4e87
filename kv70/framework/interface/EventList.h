#pragma once

#include <cstdint>

#include "kv70/framework/interface/InstrumentEvent.h"

namespace Zh::Trel {

/** The events of the current block, ordered by frame, drawn from one pool: a new event goes before the first
    event whose frame is greater, so events of one frame keep their arrival order. Audio thread only (and exit,
    which runs while the interface is inactive). The adders never grow the pool: an event beyond it is dropped
    and counted by the pool. */
class EventList {
public:
    explicit EventList(EventPool& eventPool) : pool(eventPool) {}
    EventList(const EventList&) = delete;
    EventList& operator=(const EventList&) = delete;

    void insert(InstrumentEvent& event);
    /** Returns every event to the pool and empties the list. */
    void release();

    /** Walks the list by frame. nextFrame becomes -1, then, when an event follows the cursor, its frame; when
        that frame equals frame the cursor moves onto it, its body is copied into event and the answer is true.
        A null cursor starts at the head. */
    bool nextAt(const InstrumentEvent*& cursor, std::uint32_t frame, InstrumentEvent& event,
                std::int32_t& nextFrame) const;

    /** A MIDI event of the three bytes and the port; false when dropped. */
    bool addMidi(std::uint32_t frame, std::int32_t port, std::uint8_t status, std::uint8_t data1,
                 std::uint8_t data2, std::uint32_t detailBits = 0);
    /** A timing clock (0xF8) or song position (0xF2) event; data and remainder as the synced clock gives
        them. */
    bool addClock(std::uint32_t frame, std::uint8_t data1, std::uint8_t data2, std::int32_t remainder);
    bool addSongPosition(std::uint32_t frame, std::uint8_t data1, std::uint8_t data2, std::int32_t remainder);
    bool addTempo(float tempo, std::int32_t numerator, std::int32_t denominator);

    std::uint32_t count() const { return size; }
    const InstrumentEvent* first() const { return head != 0 ? &pool.at(head) : nullptr; }
    const InstrumentEvent* after(const InstrumentEvent& event) const {
        return event.next != 0 ? &pool.at(event.next) : nullptr;
    }
    EventPool& eventPool() { return pool; }

private:
    bool addMidiStatus(std::uint32_t frame, std::uint8_t status, std::uint8_t data1, std::uint8_t data2,
                       std::int32_t remainder);

    EventPool& pool;
    std::uint32_t head = 0;
    std::uint32_t tail = 0;
    std::uint32_t size = 0;
};

} // namespace Zh::Trel
