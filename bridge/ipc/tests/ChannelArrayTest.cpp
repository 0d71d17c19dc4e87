/*
 * Checks where channel arrays place their samples, in storage that is passed in or their own.
 */
#include "bridge/ipc/ChannelArray.h"

#include <gtest/gtest.h>

#include <vector>

TEST(ChannelArray, zeroFillsOutsideStorageAndLaysChannelsOneAfterTheOther) {
    // Filled with ones, so that zeros at both ends, 0 and 127, must come from the constructor.
    std::vector<float> shared(2 * 64, 1.0f);
    bridge::FloatChannelArray array(2, 64, shared.data());
    EXPECT_EQ(shared[0], 0.0f);
    EXPECT_EQ(shared[127], 0.0f);
    EXPECT_EQ(array.pointers()[0], shared.data());
    EXPECT_EQ(array.pointers()[1], shared.data() + 64);
}

TEST(ChannelArray, ownsStorageWhenNoneIsGiven) {
    bridge::DoubleChannelArray array(3, 16);
    array.pointers()[2][15] = 1.5;
    // Channel 2 starts at 2 * 16 = 32, so its sample 15 is number 47.
    EXPECT_EQ(array.storage()[47], 1.5);
    EXPECT_EQ(array.totalSamples(), 48u);
}

TEST(ChannelArray, keepsAPointerArrayEvenWithoutChannels) {
    bridge::FloatChannelArray array(0, 16);
    EXPECT_NE(array.pointers(), nullptr);
}
