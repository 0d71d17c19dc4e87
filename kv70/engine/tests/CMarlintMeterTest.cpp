/*
 * Checks that a meter repeats its last delivered value on every read, and that restoring yields
 * the configured reset value instead of zero.
 */
#include <gtest/gtest.h>

#include "kv70/engine/CMarlintMeter.h"

using Zh::VARN96::DSP::CMarlintMeter;

TEST(CMarlintMeter, answersTheLastReadUntilANewValueArrives) {
    CMarlintMeter meter("Clip", 0.2f, 3);
    EXPECT_EQ(meter.read(), 0.0f); // nothing delivered yet
    meter.update(0.7f);
    EXPECT_EQ(meter.read(), 0.7f);
    EXPECT_EQ(meter.read(), 0.7f);
    meter.restoreResetValue();
    EXPECT_EQ(meter.read(), 0.2f);
    EXPECT_EQ(meter.resetValue(), 0.2f);
}
