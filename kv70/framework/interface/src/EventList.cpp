/*
 * Keeps events in frame order as a doubly linked list threaded through a pool by index, where
 * index 0 means no event. The add methods take an event from the pool, fill it and hand it to
 * insert; when the pool gives none they answer false and the list stays as it was. A reader walks
 * the list with nextAt, frame by frame, and release gives the events back to the pool.
 */
#include "kv70/framework/interface/EventList.h"

namespace Zh::Trel {

namespace {
constexpr std::uint8_t kClockStatus = 0xF8;
constexpr std::uint8_t kSongPositionStatus = 0xF2;
} // namespace

void EventList::insert(InstrumentEvent& event) {
    // From the tail: events mostly arrive in frame order, and equal frames stay behind their elders.
    std::uint32_t before = tail;
    // Strictly greater, so an event stops behind those of its own frame: 10 inserted into 0, 10,
    // 20 lands between 10 and 20.
    while (before != 0 && pool.at(before).frame > event.frame)
        before = pool.at(before).previous;
    event.previous = before;
    event.next = before != 0 ? pool.at(before).next : head;
    if (event.next != 0)
        pool.at(event.next).previous = event.self;
    else
        tail = event.self;
    if (before != 0)
        pool.at(before).next = event.self;
    else
        head = event.self;
    ++size;
}

void EventList::release() {
    for (std::uint32_t index = head; index != 0;) {
        InstrumentEvent& event = pool.at(index);
        // The link is read before the event goes back to the pool, since it no longer belongs to
        // the list afterwards.
        index = event.next;
        pool.free(&event);
    }
    head = tail = size = 0;
}

bool EventList::nextAt(const InstrumentEvent*& cursor, std::uint32_t frame, InstrumentEvent& event,
                       std::int32_t& nextFrame) const {
    nextFrame = -1;
    const InstrumentEvent* candidate = cursor == nullptr ? first() : after(*cursor);
    if (candidate == nullptr) return false;
    nextFrame = static_cast<std::int32_t>(candidate->frame);
    // An event of another frame leaves the cursor where it was, so the next call offers it again.
    // With events at 0, 0 and 64, asking for frame 0 answers true twice, then false with nextFrame
    // 64.
    if (candidate->frame != frame) return false;
    cursor = candidate;
    event.copyBody(*candidate);
    return true;
}

bool EventList::addMidi(std::uint32_t frame, std::int32_t port, std::uint8_t status, std::uint8_t data1,
                        std::uint8_t data2, std::uint32_t detailBits) {
    InstrumentEvent* event = pool.allocate(InstrumentEvent::kMidi, false);
    if (event == nullptr) return false;
    event->frame = frame;
    event->index = port;
    event->setMidi(status, data1, data2);
    event->detail = detailBits;
    insert(*event);
    return true;
}

bool EventList::addMidiStatus(std::uint32_t frame, std::uint8_t status, std::uint8_t data1, std::uint8_t data2,
                              std::int32_t remainder) {
    InstrumentEvent* event = pool.allocate(InstrumentEvent::kMidi, false);
    if (event == nullptr) return false;
    event->frame = frame;
    event->index = -1;
    event->setMidi(status, data1, data2);
    event->setDetail(remainder);
    insert(*event);
    return true;
}

bool EventList::addClock(std::uint32_t frame, std::uint8_t data1, std::uint8_t data2, std::int32_t remainder) {
    return addMidiStatus(frame, kClockStatus, data1, data2, remainder);
}

bool EventList::addSongPosition(std::uint32_t frame, std::uint8_t data1, std::uint8_t data2,
                                std::int32_t remainder) {
    return addMidiStatus(frame, kSongPositionStatus, data1, data2, remainder);
}

bool EventList::addTempo(float tempo, std::int32_t numerator, std::int32_t denominator) {
    InstrumentEvent* event = pool.allocate(InstrumentEvent::kTempo, false);
    if (event == nullptr) return false;
    // Numerator in bits 8 to 15, denominator in bits 16 to 23, each cut to its low byte: 6/8 packs
    // to 0x080600.
    event->payload = (static_cast<std::uint32_t>(numerator) & 0xFF) << 8 |
                     (static_cast<std::uint32_t>(denominator) & 0xFF) << 16;
    event->setDetail(tempo);
    insert(*event);
    return true;
}

} // namespace Zh::Trel
