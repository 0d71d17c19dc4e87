/*
 * Checks how the native host keeps one room per requested sample rate and moves the model's state
 * along when the rate changes. It also covers the fallback for a rate without a model, the rule
 * that decides whether a parameter write is stored, and meter access by ordinal. Each test builds
 * its own host, so no rooms or values leak between them.
 */
#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "kv70/engine/CMarlintAmpRoom.h"
#include "kv70/engine/CMarlintMeter.h"
#include "kv70/engine/CMarlintNativeHost.h"

using namespace Zh::VARN96::DSP;

namespace {
// Host parameter indices counted from 0, so bass is 2 and mid is 3; the explicit 8 skips the
// indices not used here.
enum { kHostProgram, kHostType, kHostBass, kHostMid, kHostModeEnhancement = 8 };
} // namespace

TEST(CMarlintNativeHost, startsWithOneSupportedRoomAt44100) {
    CMarlintNativeHost host(0, 6);
    EXPECT_EQ(host.currentRate(), 44100);
    EXPECT_EQ(host.roomCount(), 1);
    EXPECT_TRUE(host.rateSupported());
    EXPECT_EQ(host.parameterCount(), 15);
    host.setParameter(kHostBass, 0.2f);
    // Selecting the rate already in use must neither add a room nor lose the value just written.
    host.setSampleRate(44100);
    EXPECT_EQ(host.roomCount(), 1);
    EXPECT_EQ(host.getParameter(kHostBass), 0.2f);
}

TEST(CMarlintNativeHost, keepsARoomPerRateAndCarriesTheValuesAcross) {
    CMarlintNativeHost host(0, 6);
    CMarlintAmpRoom* first = host.currentRoom();
    host.configure(1, 2);
    // Bypass and tempo are set on the model itself, not through the host, so the switch has to
    // carry them over from the old room's model.
    first->currentModel()->setBypass(true);
    first->currentModel()->setTempo(97.0f);
    host.setParameter(kHostBass, 0.3f);
    host.setSampleRate(48000);
    CMarlintAmpRoom* second = host.currentRoom();
    ASSERT_NE(second, first);
    EXPECT_EQ(second->currentModel()->sampleRate(), 48000);
    EXPECT_EQ(host.getParameter(kHostBass), 0.3f);
    EXPECT_EQ(second->currentModel()->configuredInputs(), 1);
    EXPECT_EQ(second->currentModel()->configuredOutputs(), 2);
    EXPECT_TRUE(second->currentModel()->bypass());
    EXPECT_EQ(second->currentModel()->tempo(), 97.0f);
    host.setParameter(kHostMid, 0.9f);
    host.setSampleRate(44100);
    EXPECT_EQ(host.currentRoom(), first) << "the first room is reused";
    EXPECT_EQ(host.roomCount(), 2);
    EXPECT_EQ(host.getParameter(kHostMid), 0.9f) << "the 48 kHz values are copied back";
}

TEST(CMarlintNativeHost, fallsBackTo44100UnderTheRequestedRate) {
    CMarlintNativeHost host(0, 6);
    CMarlintAmpRoom* first = host.currentRoom();
    host.setSampleRate(22050);
    CMarlintAmpRoom* fallback = host.currentRoom();
    EXPECT_NE(fallback, first);
    // The fallback is filed under the requested 22050 although its model runs at 44100. It is
    // therefore a different room from the genuine 44100 one, and both count towards roomCount().
    EXPECT_EQ(host.room(22050), fallback);
    EXPECT_EQ(fallback->currentModel()->sampleRate(), 44100);
    EXPECT_FALSE(host.rateSupported());
    host.setSampleRate(44100);
    EXPECT_TRUE(host.rateSupported());
    EXPECT_EQ(host.currentRoom(), first);
    host.setSampleRate(22050);
    EXPECT_EQ(host.currentRoom(), fallback) << "reused, not built again";
    EXPECT_EQ(host.roomCount(), 2);
}

TEST(CMarlintNativeHost, storesOnlyChangesOfTheSteppedReadingClampedToItsRange) {
    struct Case {
        int index;
        float stored;
        float written;
        float expected;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // A write counts only if its stepped reading differs from that of the stored value. With three
    // steps, 0.4 gives floor(1.2) = 1 and 0.6 gives floor(1.8) = 1, so 0.4 stays; 0.7 gives
    // floor(2.1) = 2 and is stored as 0.7, not as the step's reading.
    const Case cases[] = {
        {kHostProgram, 0.4f, 0.6f, 0.4f},       // three steps: both read as step 1
        {kHostProgram, 0.4f, 0.7f, 0.7f},       // step 2, stored as written
        {kHostBass, 1.0f, 1.5f, 1.0f},          // both read 1.0
        {kHostBass, 0.8f, 1.5f, 1.0f},          // stored, but never outside 0..1
        {kHostBass, 0.8f, -3.0f, 0.0f},
        {kHostBass, 0.8f, nan, 0.8f},           // refused
        {kHostModeEnhancement, 0.1f, 0.2f, 0.1f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.index) + ": " + std::to_string(c.stored) + " -> " + std::to_string(c.written));
        CMarlintNativeHost host(0, 6);
        // Seeds the starting value through the room, so that the host's write on the next line is
        // the one under test.
        host.currentRoom()->setParameter(c.index, c.stored);
        host.setParameter(c.index, c.written);
        EXPECT_EQ(host.getParameter(c.index), c.expected);
    }
    CMarlintNativeHost host(0, 6);
    host.setParameter(99, 0.5f);
    // An unknown index answers -1, which no parameter clamped to 0..1 can return; the effect
    // answers 0 in that case.
    EXPECT_EQ(host.getParameter(99), -1.0f);
}

TEST(CMarlintNativeHost, readsMetersByOrdinal) {
    CMarlintNativeHost host(0, 6);
    host.configure(2, 2);
    std::vector<float> in(512, 0.5f), outL(512), outR(512);
    // Both channels may share one buffer here, since only the meters are examined.
    float* inputs[2] = {in.data(), in.data()};
    float* outputs[2] = {outL.data(), outR.data()};
    host.processFloat(inputs, outputs, 512, 1.0f, nullptr, 0);
    EXPECT_GT(host.meterValue(0), 0.0f);
    EXPECT_EQ(host.meterValue(0), host.currentRoom()->meter(0)->read());
    EXPECT_EQ(host.meterValue(5), -1.0f);
    EXPECT_EQ(host.meterValue(-1), -1.0f);
}
