/*
 * Exercises ScriptedHost through its static callback, the same way in as a plug-in has. The
 * callback takes no host argument, so it works on the one active ScriptedHost, and a test must
 * construct a host before it expects answers. A test scripts the answers, makes calls and then
 * reads back the results and the recorded calls. The later tests cover calls that re-enter the
 * host, come from other threads or come out of a constructor.
 */
#include "platform/vst2/testing/ScriptedHost.h"

#include "platform/vst2/AudioEffectX.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using vst2::testing::ScriptedHost;
using namespace std::chrono_literals;

// Passes a null effect, so these tests also show that the host answers without an effect record.
// The defaults let a test name just the arguments it cares about.
VstIntPtr call(VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0, void* ptr = nullptr,
               float opt = 0.0f) {
    return ScriptedHost::callback(nullptr, opcode, index, value, ptr, opt);
}

TEST(ScriptedHost, onlyOneIsActiveAtATime) {
    {
        // The inner scope ends this host's life before the next one is constructed; in one common
        // scope the second constructor would throw.
        ScriptedHost host;
        EXPECT_THROW(ScriptedHost{}, std::logic_error);
    }
    ScriptedHost next; // the first one has let go
    EXPECT_EQ(call(audioMasterVersion), kVstVersion);
}

TEST(ScriptedHost, withoutAnActiveHostTheCallbackAnswersZero) {
    EXPECT_EQ(call(audioMasterVersion), 0);
    std::array<char, kVstMaxProductStrLen> text{};
    EXPECT_EQ(call(audioMasterGetProductString, 0, 0, text.data()), 0);
}

TEST(ScriptedHost, answersTheScriptedValues) {
    ScriptedHost host;
    host.setVstVersion(2300);
    host.setSampleRate(96000);
    host.setBlockSize(64);
    host.setCurrentUniqueId(77);
    host.setOutputLatency(128);
    host.setProcessLevel(kVstProcessLevelRealtime);
    host.setAutomationState(kVstAutomationRead);
    struct AnswerCase {
        VstInt32 opcode;
        VstIntPtr expected;
    };
    constexpr AnswerCase kCases[] = {
        {audioMasterVersion, 2300},
        {audioMasterGetSampleRate, 96000},
        {audioMasterGetBlockSize, 64},
        {audioMasterCurrentId, 77},
        {audioMasterGetOutputLatency, 128},
        {audioMasterGetCurrentProcessLevel, kVstProcessLevelRealtime},
        {audioMasterGetAutomationState, kVstAutomationRead},
        {audioMasterGetTime, 0}, // no time information until the test gives one
    };
    for (const AnswerCase& c : kCases) {
        SCOPED_TRACE("opcode " + std::to_string(c.opcode));
        EXPECT_EQ(call(c.opcode), c.expected);
    }
}

TEST(ScriptedHost, writesItsTextsCutToTheVstBuffers) {
    ScriptedHost host;
    // 100 characters are more than the product limit and the 128-byte buffer is larger than it.
    // The text must end with its zero at index kVstMaxProductStrLen - 1, and the '#' one place
    // further shows that nothing was written past the limit.
    host.setProductString(std::string(100, 'p'));
    std::array<char, 128> text;
    text.fill('#');
    EXPECT_EQ(call(audioMasterGetProductString, 0, 0, text.data()), 1);
    EXPECT_EQ(std::string(text.data()), std::string(kVstMaxProductStrLen - 1, 'p'));
    EXPECT_EQ(text[kVstMaxProductStrLen], '#');
    EXPECT_EQ(call(audioMasterGetVendorString, 0, 0, nullptr), 0);
}

TEST(ScriptedHost, recordsTheCanDoTextAndLooksItUp) {
    ScriptedHost host;
    host.setCanDo("sendVstEvents", 1);
    char asked[] = "sendVstEvents";
    char unknown[] = "sendVstTimeInfo";
    EXPECT_EQ(call(audioMasterCanDo, 0, 0, asked), 1);
    EXPECT_EQ(call(audioMasterCanDo, 0, 0, unknown), 0);
    EXPECT_EQ(call(audioMasterCanDo, 0, 0, nullptr), 0);
    // The call with a null text is recorded too, with an empty string for its text, so the count
    // is 3 and not 2.
    const auto canDos = host.callsOf(audioMasterCanDo);
    ASSERT_EQ(canDos.size(), 3u);
    EXPECT_EQ(canDos[0].text, "sendVstEvents");
    EXPECT_EQ(canDos[1].text, "sendVstTimeInfo");
    EXPECT_EQ(canDos[2].text, "");
}

TEST(ScriptedHost, handlerAnswersOnlyTheOpcodesWithoutAScriptedAnswer) {
    ScriptedHost host;
    std::vector<VstInt32> handled;
    // Returning value + 1 proves that the handler's own result goes back to the caller: 41 goes in
    // and 42 comes out. The version has a scripted answer, so it never gets into the handled list.
    host.setHandler([&](AEffect*, VstInt32 opcode, VstInt32, VstIntPtr value, void*, float) -> VstIntPtr {
        handled.push_back(opcode);
        return value + 1;
    });
    EXPECT_EQ(call(audioMasterSizeWindow, 300, 41), 42);
    EXPECT_EQ(call(audioMasterVersion), kVstVersion);
    EXPECT_EQ(handled, std::vector<VstInt32>{audioMasterSizeWindow});
    host.setHandler(nullptr);
    EXPECT_EQ(call(audioMasterSizeWindow, 300, 41), 0);
}

TEST(ScriptedHost, aHandlerMayCallTheHostAgain) {
    ScriptedHost host;
    // The inner call enters the callback while the outer one is still inside the handler, so the
    // host must not hold a non-recursive lock around the handler. 512 is the block size of a host
    // that was given none.
    host.setHandler([](AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float) -> VstIntPtr {
        return opcode == audioMasterIdle ? call(audioMasterGetBlockSize) : 0;
    });
    EXPECT_EQ(call(audioMasterIdle), 512);
}

TEST(ScriptedHost, aTimeInfoHandedOutStaysValidWhenReplaced) {
    ScriptedHost host;
    VstTimeInfo first{};
    first.tempo = 90.0;
    host.setTimeInfo(first);
    // A plug-in may still be reading the record it was given, so setTimeInfo must not overwrite
    // it: the old pointer keeps 90 while a new call finds 140.
    const auto* handedOut = reinterpret_cast<const VstTimeInfo*>(call(audioMasterGetTime));
    VstTimeInfo second{};
    second.tempo = 140.0;
    host.setTimeInfo(second);
    ASSERT_NE(handedOut, nullptr);
    EXPECT_EQ(handedOut->tempo, 90.0);
    EXPECT_EQ(reinterpret_cast<const VstTimeInfo*>(call(audioMasterGetTime))->tempo, 140.0);
    host.clearTimeInfo();
    EXPECT_EQ(call(audioMasterGetTime), 0);
}

TEST(ScriptedHost, answersAPlugInWhoseConstructorIsStillRunning) {
    ScriptedHost host;
    host.setProductString("Constructing DAW");
    struct AskingEffect : AudioEffectX {
        // Members are initialised before this body runs, so product is already zeroed and the text
        // written here is not wiped afterwards.
        AskingEffect() : AudioEffectX(&ScriptedHost::callback, 1, 1) { getHostProductString(product.data()); }
        std::array<char, kVstMaxProductStrLen> product{};
    };
    AskingEffect effect;
    EXPECT_STREQ(effect.product.data(), "Constructing DAW");
}

TEST(ScriptedHost, recordsCallsFromManyThreads) {
    ScriptedHost host;
    constexpr int kThreads = 8;
    constexpr int kCallsPerThread = 500;
    {
        // A jthread joins in its destructor, so leaving the block waits for the 8 threads. Only
        // then is the count of 8 * 500 = 4000 final.
        std::vector<std::jthread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([t] {
                for (int i = 0; i < kCallsPerThread; ++i)
                    call(audioMasterAutomate, t, 0, nullptr, 0.5f);
            });
    }
    EXPECT_EQ(host.automations().size(), static_cast<std::size_t>(kThreads * kCallsPerThread));
    host.clearCalls();
    EXPECT_TRUE(host.calls().empty());
}

TEST(ScriptedHost, waitForCallsSeesACallFromAnotherThreadAndTimesOutWithoutOne) {
    ScriptedHost host;
    // Declared after the host, so it is joined before the host goes away.
    std::jthread caller([] { call(audioMasterUpdateDisplay); });
    // The other thread may call before or after this wait begins, so calls already recorded must
    // count. The second wait asks for two, gets one and has to run out its 20 ms.
    EXPECT_TRUE(host.waitForCalls(audioMasterUpdateDisplay, 1, 10s));
    EXPECT_FALSE(host.waitForCalls(audioMasterUpdateDisplay, 2, 20ms));
}

} // namespace
