/*
 * Checks a buffer template that owns zeroed memory aligned to 32 bytes and rounds its capacity up
 * to whole 32-byte units. The tests follow that memory through construction, resizing and moving,
 * and look at the padding between count and capacity as well as at the elements. The two helpers
 * serve the alignment and zero checks; the tests share no state.
 */
#include "dravenlit/wave/AlignedBuffer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>

namespace {

bool isAligned(const void* p) {
    return reinterpret_cast<std::uintptr_t>(p) % 32 == 0;
}

// The range is half open and may run past count() up to capacity(), so the padding can be checked
// too.
template <class T> bool allZero(const AlignedBuffer<T>& buffer, std::int32_t from, std::int32_t to) {
    for (std::int32_t i = from; i < to; ++i)
        if (buffer[i] != T{0}) return false;
    return true;
}

} // namespace

TEST(AlignedBuffer, padsToWholeThirtyTwoByteUnitsAndZeroesThem) {
    struct Case {
        std::int32_t count;
        std::int32_t floatCapacity;
        std::int32_t doubleCapacity;
        const char* catches;
    };
    // A unit holds 8 floats or 4 doubles, so 9 elements take two float units (16) or three double
    // units (12), and 257 take 33 float units (264) or 65 double units (260).
    const Case cases[] = {
        {1, 8, 4, "a single element still gets a whole unit"},
        {3, 8, 4, "a four-sample step past three elements stays inside"},
        {8, 8, 8, "an exact float unit gets no extra unit"},
        {9, 16, 12, "one past a unit rounds up, not down"},
        {255, 256, 256, "a chunk one short of the maximum"},
        {257, 264, 260, "one past the maximum block"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        AlignedBuffer<float> floats(c.count);
        AlignedBuffer<double> doubles(c.count);
        EXPECT_EQ(floats.count(), c.count);
        EXPECT_EQ(floats.capacity(), c.floatCapacity);
        EXPECT_EQ(doubles.capacity(), c.doubleCapacity);
        EXPECT_TRUE(isAligned(floats.data()));
        EXPECT_TRUE(isAligned(doubles.data()));
        EXPECT_TRUE(allZero(floats, 0, floats.capacity()));
        EXPECT_TRUE(allZero(doubles, 0, doubles.capacity()));
    }
}

TEST(AlignedBuffer, resizeKeepsTheLeadingElementsAndZeroesNewSpace) {
    AlignedBuffer<float> buffer(5);
    for (std::int32_t i = 0; i < 5; ++i)
        buffer[i] = static_cast<float>(i + 1);

    // 20 floats round up to a capacity of 24, so elements 5 to 23 must read zero.
    buffer.resize(20);
    ASSERT_EQ(buffer.count(), 20);
    EXPECT_TRUE(isAligned(buffer.data()));
    for (std::int32_t i = 0; i < 5; ++i)
        EXPECT_EQ(buffer[i], static_cast<float>(i + 1));
    EXPECT_TRUE(allZero(buffer, 5, buffer.capacity()));

    buffer.resize(3);
    ASSERT_EQ(buffer.count(), 3);
    for (std::int32_t i = 0; i < 3; ++i)
        EXPECT_EQ(buffer[i], static_cast<float>(i + 1));
    // Elements 3 and 4 held 4 and 5 before the shrink and must now read zero as part of the
    // padding up to 8.
    EXPECT_TRUE(allZero(buffer, 3, buffer.capacity()));
}

TEST(AlignedBuffer, resizeToTheSameCountKeepsTheMemory) {
    AlignedBuffer<double> buffer(7);
    buffer[6] = 2.5;
    const double* before = buffer.data();
    buffer.resize(7);
    EXPECT_EQ(buffer.data(), before);
    EXPECT_EQ(buffer[6], 2.5);
}

TEST(AlignedBuffer, aCountOfZeroOrLessHoldsNothing) {
    for (const std::int32_t count : {0, -1, -300}) {
        SCOPED_TRACE(count);
        // Starting with 12 elements gives the resize existing memory to let go of.
        AlignedBuffer<float> buffer(12);
        buffer.resize(count);
        EXPECT_EQ(buffer.count(), 0);
        EXPECT_EQ(buffer.capacity(), 0);
        EXPECT_EQ(buffer.data(), nullptr);
    }
}

TEST(AlignedBuffer, moveHandsTheMemoryOver) {
    AlignedBuffer<float> from(4);
    from[3] = 9.0f;
    const float* memory = from.data();
    AlignedBuffer<float> to(std::move(from));
    EXPECT_EQ(to.data(), memory);
    EXPECT_EQ(to[3], 9.0f);
    EXPECT_EQ(from.data(), nullptr);
    EXPECT_EQ(from.count(), 0);

    AlignedBuffer<float> other(2);
    other = std::move(to);
    EXPECT_EQ(other.data(), memory);
    EXPECT_EQ(other.count(), 4);
}
