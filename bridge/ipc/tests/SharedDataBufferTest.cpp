/*
 * Checks a buffer that either side may construct first under a shared name. A constructor given
 * data makes the buffer and fills it; one given a null pointer takes the buffer that is there, or
 * makes a zeroed one. Failure shows as a null data(), so the tests look at that before they read.
 */
#include "bridge/ipc/SharedDataBuffer.h"
#include "bridge/ipc/tests/TestNames.h"
#include "platform/system/MessageBox.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <numeric>
#include <vector>

using bridge::SharedDataBuffer;
using bridge::test::uniqueName;

namespace {
constexpr const char* kBufferPrefix = "sdb";
} // namespace

TEST(SharedDataBuffer, carriesTheCreatorsInitialDataToTheOpener) {
    std::vector<std::uint8_t> data(1000);
    // The bytes count up and wrap at 256, so element 255 is 255, element 256 is 0 again and
    // element 999 is 231.
    std::iota(data.begin(), data.end(), std::uint8_t{0});
    SharedDataBuffer creator(uniqueName(kBufferPrefix, "a"), data.data(), 1000);
    ASSERT_NE(creator.data(), nullptr);
    SharedDataBuffer opener(uniqueName(kBufferPrefix, "a"), nullptr, 1000);
    ASSERT_NE(opener.data(), nullptr);
    EXPECT_EQ(std::memcmp(opener.data(), data.data(), 1000), 0);
}

TEST(SharedDataBuffer, anOpenerThatComesFirstMakesAZeroedBuffer) {
    SharedDataBuffer opener(uniqueName(kBufferPrefix, "b"), nullptr, 256);
    ASSERT_NE(opener.data(), nullptr);
    EXPECT_EQ(opener.data()[255], std::byte{0});
}

TEST(SharedDataBuffer, refusesToMapMoreThanTheBufferHolds) {
    platform::CapturedMessages boxes;
    const std::uint8_t small[16] = {};
    SharedDataBuffer creator(uniqueName(kBufferPrefix, "c"), small, 16);
    // Asks for 1 << 20 = 1048576 bytes of a buffer made with 16.
    SharedDataBuffer opener(uniqueName(kBufferPrefix, "c"), nullptr, 1 << 20);
    EXPECT_EQ(opener.data(), nullptr);
    EXPECT_FALSE(boxes.messages().empty());
}
