#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

/** Parameter values that the host's or the audio thread hands to an editor (the stand-in's rule: an editor
    never draws from those threads): record() keeps the last value of each index, lock-free and without
    allocation, and the interface thread applies them at idle through drain(). Sized once. */
class PendingParameters {
public:
    /** count indices, 0 .. count - 1. */
    explicit PendingParameters(int count);

    int size() const { return count; }
    /** Any thread; an index outside the range is dropped. */
    void record(int index, float value);
    /** Interface thread: apply(index, value) for every index recorded since the last drain, lowest first.
        An index recorded again while apply runs is kept for the next drain. */
    template <class Apply> void drain(Apply&& apply) {
        for (int word = 0; word < wordCount(); ++word) {
            std::uint64_t bits = marks[static_cast<std::size_t>(word)].exchange(0, std::memory_order_acquire);
            while (bits != 0) {
                const int bit = __builtin_ctzll(bits);
                bits &= bits - 1;
                const int index = word * 64 + bit;
                apply(index, values[static_cast<std::size_t>(index)].load(std::memory_order_relaxed));
            }
        }
    }

private:
    int wordCount() const { return (count + 63) / 64; }

    int count;
    std::unique_ptr<std::atomic<float>[]> values;
    std::unique_ptr<std::atomic<std::uint64_t>[]> marks;
};
