/*
 * Checks the calls AudioEffectX makes to its host and the speaker arrangement records it allocates
 * and copies. The host-call tests share a fixture that wires an effect to a ScriptedHost: a test
 * sets the host's answers, calls a wrapper on the effect, then checks the result and, in several
 * tests, the call the host logged. The later tests pass a null callback, which shows what the
 * wrappers answer with no host; the arrangement tests need none. An arrangement record is held
 * through the caller's pointer, whose address is passed both to obtain and to release it.
 */
#include "platform/vst2/AudioEffectX.h"
#include "platform/vst2/testing/ScriptedHost.h"

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

namespace {

using vst2::testing::ScriptedHost;

class HostCallsTest : public ::testing::Test {
protected:
    // Declared before effect, so it is constructed first and destroyed last: the host exists for
    // any callback the effect makes while it is being built or torn down.
    ScriptedHost host;
    AudioEffectX effect{&ScriptedHost::callback, 1, 1};
};

TEST_F(HostCallsTest, canHostDoAnswersTheHostsValueForTheText) {
    host.setCanDo("sizeWindow", 1);
    host.setCanDo("offline", -1);
    struct CanDoCase {
        const char* text;
        VstInt32 expected;
        const char* catches;
    };
    constexpr CanDoCase kCases[] = {
        {"sizeWindow", 1, "a yes stays 1"},
        {"offline", -1, "a no stays -1, not folded into false"},
        {"openFileSelector", 0, "an unknown text is 0"},
    };
    for (const CanDoCase& c : kCases) {
        SCOPED_TRACE(c.catches);
        EXPECT_EQ(effect.canHostDo(c.text), c.expected);
        EXPECT_EQ(host.callsOf(audioMasterCanDo).back().text, c.text);
        EXPECT_EQ(host.callsOf(audioMasterCanDo).back().effect, effect.getAeffect());
    }
    // With the log emptied first, an empty log afterwards proves that a null text is answered 0
    // without reaching the host.
    host.clearCalls();
    EXPECT_EQ(effect.canHostDo(nullptr), 0);
    EXPECT_TRUE(host.calls().empty());
}

TEST_F(HostCallsTest, hostStringsAreCopiedIntoThePlugInsBuffer) {
    host.setProductString("Some DAW");
    host.setVendorString("Some Maker");
    std::array<char, kVstMaxProductStrLen> product;
    std::array<char, kVstMaxVendorStrLen> vendor;
    // A non-zero fill means the string comparisons below hold only if the call wrote the
    // terminator as well as the text.
    product.fill('#');
    vendor.fill('#');
    EXPECT_TRUE(effect.getHostProductString(product.data()));
    EXPECT_TRUE(effect.getHostVendorString(vendor.data()));
    EXPECT_STREQ(product.data(), "Some DAW");
    EXPECT_STREQ(vendor.data(), "Some Maker");
    EXPECT_FALSE(effect.getHostProductString(nullptr));
}

TEST_F(HostCallsTest, aHostThatGivesNoTextLeavesAnEmptyOne) {
    // This callback returns 0 and never touches its pointer argument, so the empty string found
    // below must have been written by getHostProductString itself, over the '#' fill.
    AudioEffectX silent([](AEffect*, VstInt32, VstInt32, VstIntPtr, void*, float) -> VstIntPtr { return 0; },
                        1, 1);
    std::array<char, kVstMaxProductStrLen> product;
    product.fill('#');
    EXPECT_FALSE(silent.getHostProductString(product.data()));
    EXPECT_STREQ(product.data(), "");
}

TEST_F(HostCallsTest, updateSampleRateKeepsOnlyAPositiveAnswer) {
    struct RateCase {
        VstIntPtr hostAnswer;
        double expected;
        const char* catches;
    };
    // Row order matters, because one effect carries its rate from row to row: 0 and -1 expect
    // 48000 only since the first row stored it.
    constexpr RateCase kCases[] = {
        {48000, 48000.0, "the host's rate is taken"},
        {0, 48000.0, "a host that does not know keeps the last rate"},
        {-1, 48000.0, "a negative answer is no rate"},
        {96000, 96000.0, "a later change is taken"},
    };
    for (const RateCase& c : kCases) {
        SCOPED_TRACE(c.catches);
        host.setSampleRate(c.hostAnswer);
        EXPECT_EQ(effect.updateSampleRate(), c.expected);
        EXPECT_EQ(effect.getSampleRate(), static_cast<float>(c.expected));
    }
}

TEST_F(HostCallsTest, updateBlockSizeKeepsOnlyAPositiveAnswer) {
    host.setBlockSize(256);
    EXPECT_EQ(effect.updateBlockSize(), 256);
    // An answer of 0 must leave the 256 from the previous update in place, both as the returned
    // value and as the stored one.
    host.setBlockSize(0);
    EXPECT_EQ(effect.updateBlockSize(), 256);
    EXPECT_EQ(effect.getBlockSize(), 256);
}

TEST_F(HostCallsTest, masterVersionOfAnOldHostCountsAsOne) {
    // An answer of 0 is reported as version 1, while 2400 below passes through unchanged.
    host.setVstVersion(0);
    EXPECT_EQ(effect.getMasterVersion(), 1);
    host.setVstVersion(2400);
    EXPECT_EQ(effect.getMasterVersion(), 2400);
}

TEST_F(HostCallsTest, timeInfoIsNullUntilTheHostHasOneAndCarriesTheFilter) {
    EXPECT_EQ(effect.getTimeInfo(kVstTempoValid), nullptr);
    VstTimeInfo info{};
    info.tempo = 133.0;
    info.flags = kVstTempoValid | kVstTransportPlaying;
    host.setTimeInfo(info);
    const VstTimeInfo* got = effect.getTimeInfo(kVstTempoValid | kVstPpqPosValid);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(got->tempo, 133.0);
    // The filter travels in the value argument. The host's record lacks kVstPpqPosValid, yet the
    // pointer still comes back, so a caller has to read flags before using a requested field.
    EXPECT_EQ(host.callsOf(audioMasterGetTime).back().value, kVstTempoValid | kVstPpqPosValid);
}

TEST_F(HostCallsTest, sendVstEventsToHostIsTrueOnlyWhenTheHostTookThem) {
    VstIntPtr hostAnswer = 0;
    // hostAnswer is captured by reference, so the assignments below change the reply without
    // installing a new handler.
    host.setHandler([&](AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float) -> VstIntPtr {
        return opcode == audioMasterProcessEvents ? hostAnswer : 0;
    });
    VstEvents events{};
    EXPECT_FALSE(effect.sendVstEventsToHost(&events));
    hostAnswer = 1;
    EXPECT_TRUE(effect.sendVstEventsToHost(&events));
    // Only an answer of exactly 1 counts as taken; another non-zero value is still false.
    hostAnswer = 2;
    EXPECT_FALSE(effect.sendVstEventsToHost(&events));
    EXPECT_FALSE(effect.sendVstEventsToHost(nullptr));
    // Answers 0, 1 and 2 account for the three logged calls; the null events pointer was refused
    // before the host was asked.
    EXPECT_EQ(host.callsOf(audioMasterProcessEvents).size(), 3u);
}

TEST_F(HostCallsTest, requestsCarryTheirArgumentsToTheHost) {
    // Answering 1 to every opcode lets each wrapper report success, so the rows differ only in the
    // arguments logged. The handler has to survive the clearCalls in the loop.
    host.setHandler([](AEffect*, VstInt32, VstInt32, VstIntPtr, void*, float) -> VstIntPtr { return 1; });
    struct RequestCase {
        std::function<bool(AudioEffectX&)> call;
        VstInt32 opcode;
        VstInt32 index;
        VstIntPtr value;
    };
    // Each row pairs a wrapper with the slots its arguments must land in: sizeWindow(640, 480)
    // puts the width in index and the height in value, while beginEdit(4) uses index and leaves
    // value 0.
    const RequestCase kCases[] = {
        {[](AudioEffectX& e) { return e.sizeWindow(640, 480); }, audioMasterSizeWindow, 640, 480},
        {[](AudioEffectX& e) { return e.beginEdit(4); }, audioMasterBeginEdit, 4, 0},
        {[](AudioEffectX& e) { return e.endEdit(4); }, audioMasterEndEdit, 4, 0},
        {[](AudioEffectX& e) { return e.ioChanged(); }, audioMasterIOChanged, 0, 0},
        {[](AudioEffectX& e) { return e.updateDisplay(); }, audioMasterUpdateDisplay, 0, 0},
        {[](AudioEffectX& e) { return e.needIdle(); }, audioMasterNeedIdle, 0, 0},
        {[](AudioEffectX& e) {
             // The wrapper's result is not tested here; the lambda returns true to fit the table,
             // and the row rests on the logged call with the filter 1 in value.
             e.wantEvents(1);
             return true;
         },
         audioMasterWantMidi, 0, 1},
        {[](AudioEffectX& e) { return e.hostVendorSpecific(7, 8, nullptr, 0.0f) == 1; },
         audioMasterVendorSpecific, 7, 8},
    };
    for (const RequestCase& c : kCases) {
        SCOPED_TRACE("opcode " + std::to_string(c.opcode));
        host.clearCalls();
        EXPECT_TRUE(c.call(effect));
        // Fatal on mismatch because the checks below index the first entry; it also requires that
        // a wrapper makes exactly one host call.
        ASSERT_EQ(host.calls().size(), 1u);
        EXPECT_EQ(host.calls()[0].opcode, c.opcode);
        EXPECT_EQ(host.calls()[0].index, c.index);
        EXPECT_EQ(host.calls()[0].value, c.value);
    }
}

TEST(AudioEffectX, withoutAHostEveryHostCallAnswersNothing) {
    AudioEffectX effect(nullptr, 1, 1);
    std::array<char, kVstMaxProductStrLen> text{};
    VstEvents events{};
    EXPECT_EQ(effect.canHostDo("sizeWindow"), 0);
    EXPECT_FALSE(effect.getHostProductString(text.data()));
    EXPECT_EQ(effect.getTimeInfo(0), nullptr);
    // With no host to ask, the effect keeps the 44100 it starts with.
    EXPECT_EQ(effect.updateSampleRate(), 44100.0);
    EXPECT_FALSE(effect.sendVstEventsToHost(&events));
    EXPECT_FALSE(effect.sizeWindow(10, 10));
    // Neither this call nor masterIdle has a result to compare; the test is that both return with
    // a null callback.
    effect.setParameterAutomated(0, 0.5f);
    effect.masterIdle();
    EXPECT_EQ(effect.getMasterVersion(), 1);
}

TEST(AudioEffectX, plugCategoryFollowsTheSynthFlag) {
    AudioEffectX effect(nullptr, 1, 1);
    EXPECT_EQ(effect.getPlugCategory(), kPlugCategUnknown);
    effect.isSynth();
    // Asked through the dispatcher rather than the getter, so the opcode route a host uses is
    // covered too.
    EXPECT_EQ(effect.dispatcher(effGetPlugCategory, 0, 0, nullptr, 0.0f), kPlugCategSynth);
}

TEST(AudioEffectX, matchArrangementCopiesMoreSpeakersThanTheRecordDeclares) {
    AudioEffectX effect(nullptr, 1, 1);
    VstSpeakerArrangement* source = nullptr;
    // More than the speakers array in VstSpeakerArrangement declares, so the allocation has to be
    // sized from the channel count and not from the struct alone.
    constexpr VstInt32 kChannels = 12;
    ASSERT_TRUE(effect.allocateArrangement(&source, kChannels));
    source->type = kSpeakerArrUserDefined;
    // The entries are reached by byte offset from the start of the record, since indexing the
    // declared array past its bound would be undefined behaviour.
    auto* speakers = reinterpret_cast<VstSpeakerProperties*>(reinterpret_cast<char*>(source) +
                                                             offsetof(VstSpeakerArrangement, speakers));
    for (VstInt32 i = 0; i < kChannels; ++i) {
        speakers[i].type = kSpeakerL + i;
        std::snprintf(speakers[i].name, sizeof speakers[i].name, "Speaker %d", i);
    }

    VstSpeakerArrangement* copy = nullptr;
    ASSERT_TRUE(effect.matchArrangement(&copy, source));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->type, kSpeakerArrUserDefined);
    EXPECT_EQ(copy->numChannels, kChannels);
    const auto* copied = reinterpret_cast<const VstSpeakerProperties*>(
        reinterpret_cast<const char*>(copy) + offsetof(VstSpeakerArrangement, speakers));
    // The last entry, index 11, lies beyond the declared array, so copying just
    // sizeof(VstSpeakerArrangement) bytes would miss it.
    EXPECT_EQ(copied[kChannels - 1].type, kSpeakerL + kChannels - 1);
    EXPECT_STREQ(copied[kChannels - 1].name, "Speaker 11");

    EXPECT_FALSE(effect.matchArrangement(&copy, nullptr));
    EXPECT_FALSE(effect.matchArrangement(&copy, copy)); // itself: it would be freed before the copy
    // Both refusals must leave the destination record as it was, still with 12 channels.
    EXPECT_EQ(copy->numChannels, kChannels);

    EXPECT_TRUE(effect.deallocateArrangement(&copy));
    EXPECT_EQ(copy, nullptr);
    // The copy is a separate allocation, so releasing it left source alive and source needs its
    // own release.
    effect.deallocateArrangement(&source);
}

TEST(AudioEffectX, allocateArrangementRefusesABadCountAndKeepsTheOldRecord) {
    AudioEffectX effect(nullptr, 1, 1);
    VstSpeakerArrangement* arrangement = nullptr;
    // Zero channels is a valid count and yields a real record; the refused counts start at -1
    // below and kMaxArrangementChannels + 1 above.
    ASSERT_TRUE(effect.allocateArrangement(&arrangement, 0));
    EXPECT_EQ(arrangement->numChannels, 0);
    // Remembers the address so the check after the refusals can show that the caller's pointer was
    // neither cleared nor replaced.
    VstSpeakerArrangement* const kept = arrangement;
    EXPECT_FALSE(effect.allocateArrangement(&arrangement, -1));
    EXPECT_FALSE(effect.allocateArrangement(&arrangement, AudioEffectX::kMaxArrangementChannels + 1));
    EXPECT_EQ(arrangement, kept);
    EXPECT_FALSE(effect.allocateArrangement(nullptr, 2));
    effect.deallocateArrangement(&arrangement);
}

} // namespace
