// Parameter values recorded by other threads for the interface thread's idle.
#include "platform/vstgui/PendingParameters.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <utility>
#include <vector>

namespace {

// Checks that recorded values come out of a drain once, in index order, and that none is lost when
// another thread records meanwhile. This helper turns one drain into a list of pairs, so order and
// repeats can be compared.
std::vector<std::pair<int, float>> drained(PendingParameters& pending) {
    std::vector<std::pair<int, float>> applied;
    pending.drain([&](int index, float value) { applied.emplace_back(index, value); });
    return applied;
}

TEST(PendingParameters, appliesTheLastValueOfEachRecordedIndexOnceLowestFirst) {
    PendingParameters pending(736);
    pending.record(735, 0.25f);
    pending.record(0, 0.5f);
    // Index 64 begins a new word whether words hold 32 or 64 bits.
    pending.record(64, 0.1f);
    pending.record(0, 0.75f);
    pending.record(736, 1.0f);
    pending.record(-1, 1.0f);
    EXPECT_EQ(drained(pending), (std::vector<std::pair<int, float>>{{0, 0.75f}, {64, 0.1f}, {735, 0.25f}}))
        << "indices outside the range are dropped; word boundaries kept";
    EXPECT_TRUE(drained(pending).empty()) << "a drain takes them";
}

TEST(PendingParameters, losesNoIndexRecordedFromAnotherThreadWhileDraining) {
    PendingParameters pending(128);
    std::atomic<bool> done{false};
    std::thread audio([&] {
        for (int round = 0; round < 20000; ++round)
            pending.record(round % 128, static_cast<float>(round));
        done = true;
    });
    // No round records -1, so an index that never arrived would show.
    std::vector<float> last(128, -1.0f);
    while (!done.load())
        pending.drain([&](int index, float value) { last[static_cast<std::size_t>(index)] = value; });
    // Values recorded after the loop's last drain are still pending, so one more drain must follow
    // the join.
    audio.join();
    pending.drain([&](int index, float value) { last[static_cast<std::size_t>(index)] = value; });
    // Round 19999 is 128 * 156 + 31, so index 31 ends at 19999 and index 32 at 32 + 128 * 155 =
    // 19872.
    for (int index = 0; index < 128; ++index)
        EXPECT_EQ(last[static_cast<std::size_t>(index)],
                  static_cast<float>(index + 128 * ((19999 - index) / 128)))
            << "the final value of every index arrives";
}

} // namespace
