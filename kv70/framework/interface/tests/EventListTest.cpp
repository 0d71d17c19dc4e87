/*
 * Tests how instrument events are pooled, ordered and handed between threads. Events come from an
 * EventPool; an EventList sorts them by frame for reading through a cursor, and an EventStack
 * passes them from several pushing threads to one that takes them. The pool's limits are checked
 * both for callers that may grow it and for those that may not.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>
#include <vector>

#include "kv70/framework/interface/EventList.h"

using namespace Zh::Trel;

namespace {

// Takes the event from the pool with growth allowed and does not check for null, so the pool must
// have room. The event still belongs to the pool.
InstrumentEvent& parameterEvent(EventPool& pool, std::uint32_t frame, std::int32_t index) {
    InstrumentEvent* event = pool.allocate(InstrumentEvent::kParameter, true);
    event->frame = frame;
    event->index = index;
    return *event;
}

std::vector<std::int32_t> indicesInOrder(const EventList& list) {
    std::vector<std::int32_t> indices;
    for (const InstrumentEvent* e = list.first(); e != nullptr; e = list.after(*e))
        indices.push_back(e->index);
    return indices;
}

TEST(EventList, ordersByFrameAndKeepsArrivalOrderWithinAFrame) {
    EventPool pool;
    ASSERT_TRUE(pool.init(16, 16));
    EventList list(pool);
    list.insert(parameterEvent(pool, 7, 1)); // a later frame pushed first
    list.insert(parameterEvent(pool, 3, 2));
    list.insert(parameterEvent(pool, 3, 3));
    list.insert(parameterEvent(pool, 0, 4));
    list.insert(parameterEvent(pool, 3, 5));
    // Event 4 is at frame 0, events 2, 3 and 5 share frame 3 in the order they came, and event 1,
    // pushed first, is last at frame 7.
    EXPECT_EQ(indicesInOrder(list), (std::vector<std::int32_t>{4, 2, 3, 5, 1}));
    EXPECT_EQ(list.count(), 5u);

    // nextAt: every event of a frame in order, then the frame of the next one.
    const InstrumentEvent* cursor = nullptr;
    InstrumentEvent copy;
    std::int32_t next = 0;
    EXPECT_FALSE(list.nextAt(cursor, 2, copy, next)) << "no event at frame 2";
    EXPECT_EQ(next, 0) << "the head's frame is reported";
    EXPECT_TRUE(list.nextAt(cursor, 0, copy, next));
    EXPECT_EQ(copy.index, 4);
    EXPECT_EQ(copy.size, 32u);
    // A miss after a hit is how a reader learns that a frame is done: next then holds the frame of
    // the following event, here 3, or -1 at the end.
    EXPECT_FALSE(list.nextAt(cursor, 0, copy, next));
    EXPECT_EQ(next, 3);
    for (std::int32_t expected : {2, 3, 5}) {
        EXPECT_TRUE(list.nextAt(cursor, 3, copy, next));
        EXPECT_EQ(copy.index, expected);
    }
    EXPECT_FALSE(list.nextAt(cursor, 3, copy, next));
    EXPECT_EQ(next, 7);
    EXPECT_TRUE(list.nextAt(cursor, 7, copy, next));
    EXPECT_FALSE(list.nextAt(cursor, 7, copy, next));
    EXPECT_EQ(next, -1) << "the end";

    list.release();
    EXPECT_EQ(list.count(), 0u);
    EXPECT_EQ(list.first(), nullptr);
    EventList empty(pool);
    // The released events went back to the pool, so the old cursor must not be used again.
    cursor = nullptr;
    EXPECT_FALSE(empty.nextAt(cursor, 0, copy, next));
    EXPECT_EQ(next, -1);
}

TEST(EventPool, dropsAndCountsWhereItMayNotGrowAndGrowsInWholeChunksElsewhere) {
    EventPool pool;
    ASSERT_TRUE(pool.init(4, 4));
    EventList list(pool);
    // Six adds meet a pool of four: four are stored, two are dropped and counted, and the capacity
    // stays as it was.
    for (int i = 0; i < 6; ++i)
        list.addMidi(0, -1, 0x90, 60, 100);
    EXPECT_EQ(list.count(), 4u) << "the audio thread's adders never grow the pool";
    EXPECT_EQ(pool.droppedCount(), 2u);
    EXPECT_EQ(pool.capacity(), 4u);
    // All four events are in use, so this one forces a further chunk of four and the capacity
    // becomes 8.
    InstrumentEvent* grown = pool.allocate(InstrumentEvent::kParameter, true);
    ASSERT_NE(grown, nullptr) << "a caller off the audio thread lets it grow";
    EXPECT_EQ(pool.capacity(), 8u);
    EXPECT_EQ(grown->type, InstrumentEvent::kParameter);
    EXPECT_EQ(grown->size, 32u);
    pool.free(grown);
    EXPECT_EQ(pool.takeDroppedCount(), 2u);
    EXPECT_EQ(pool.droppedCount(), 0u) << "a report takes the count";
    list.release();

    EventPool full;
    // With one event per chunk, kMaximumChunks allocations use up the pool, and the next one has
    // to fail and be counted.
    ASSERT_TRUE(full.init(1, 1));
    std::vector<InstrumentEvent*> taken;
    for (std::uint32_t i = 0; i < EventPool::kMaximumChunks; ++i)
        taken.push_back(full.allocate(InstrumentEvent::kMidi, true));
    EXPECT_EQ(full.allocate(InstrumentEvent::kMidi, true), nullptr) << "a pool that cannot grow answers null";
    EXPECT_EQ(full.droppedCount(), 1u);
}

TEST(EventStack, handsEveryEventOverOnceWhileThreadsPushAndTakeTogether) {
    EventPool pool;
    ASSERT_TRUE(pool.init(1000, 1000));
    EventStack stack;
    constexpr int kThreads = 4;
    constexpr int kPerThread = 2000;
    std::atomic<bool> done{false};
    // Written by the taker alone and read here after its join, so it needs no lock.
    std::vector<std::int32_t> seen;
    std::thread taker([&] {
        for (;;) {
            // The flag is read before takeAll. It is set once all pushers have been joined, so a
            // true value means that this last round sees everything pushed. Read afterwards, it
            // could end the loop with events still on the stack.
            const bool last = done.load();
            // takeAll gives the pool index of the first event of a chain linked through stackLink,
            // and 0 ends the chain.
            for (std::uint32_t i = stack.takeAll(); i != 0;) {
                InstrumentEvent& e = pool.at(i);
                // The link has to be read before the free, as a pusher may reuse the event right
                // after it.
                i = e.stackLink.load();
                seen.push_back(e.index);
                pool.free(&e);
            }
            if (last) break;
        }
    });
    std::vector<std::thread> pushers;
    for (int t = 0; t < kThreads; ++t)
        pushers.emplace_back([&, t] {
            for (int i = 0; i < kPerThread; ++i) {
                InstrumentEvent* e = pool.allocate(InstrumentEvent::kParameter, true);
                // Gives each event its own number from 0 to 7999; thread 3 ends at 3 * 2000 +
                // 1999.
                e->index = t * kPerThread + i;
                stack.push(*e);
            }
        });
    for (std::thread& p : pushers)
        p.join();
    done.store(true);
    taker.join();
    // A total of 8000 and a set of the same size together show that nothing was lost and nothing
    // came twice.
    EXPECT_EQ(seen.size(), std::size_t{kThreads * kPerThread});
    EXPECT_EQ(std::set<std::int32_t>(seen.begin(), seen.end()).size(), seen.size()) << "none twice";
    EXPECT_TRUE(stack.isEmpty());
}

} // namespace
