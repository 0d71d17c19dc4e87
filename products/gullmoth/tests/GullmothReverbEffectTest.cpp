/*
 * Drives the whole effect as a host does, mostly through dispatcher opcodes, and checks its
 * identity, programs, chunks, MIDI learn and delay lengths. A ScriptedHost is made before the
 * instances in every test, so it answers their calls from construction on and is destroyed after
 * them. MIDI learn is reached through the effect itself, then fed with control changes, and its
 * result is read back from the controller map or from the chunk bytes. The last test loads the
 * built plug-in file instead of constructing the class.
 */
#include "products/gullmoth/GullmothVersion.h"
#include "products/gullmoth/tests/GullmothTesting.h"

#include "platform/vst2/testing/LoadedPlugin.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

using gullmoth::testing::delayValue;
using gullmoth::testing::Instance;
using P = GullmothParameters;
using vst2::testing::LoadedPlugin;
using vst2::testing::ScriptedHost;

// Sends an opcode that writes a text and returns that text. The buffer starts zeroed, so an opcode
// that writes nothing yields an empty string.
std::string text(Instance& fx, VstInt32 opcode, VstInt32 index = 0) {
    char buffer[256] = {};
    fx.dispatch(opcode, index, 0, buffer);
    return buffer;
}

TEST(GullmothReverbEffect, presentsItselfAsTheStereoEchoWithFiveProgramsAndSixParameters) {
    ScriptedHost host;
    Instance fx;
    AEffect* e = fx.record();
    // The four characters are packed first one highest, which makes the number 1414622562 in
    // decimal.
    EXPECT_EQ(e->uniqueID, ('T' << 24) | ('Q' << 16) | ('m' << 8) | 'b');
    EXPECT_EQ(e->numPrograms, 5);
    EXPECT_EQ(e->numParams, 6);
    EXPECT_EQ(e->numInputs, 2);
    EXPECT_EQ(e->numOutputs, 2);
    EXPECT_NE(e->flags & effFlagsCanReplacing, 0);
    EXPECT_NE(e->flags & effFlagsProgramChunks, 0);
    EXPECT_NE(e->flags & effFlagsHasEditor, 0);
    EXPECT_EQ(text(fx, effGetEffectName), "Gullmoth Reverb");
    EXPECT_EQ(text(fx, effGetVendorString), "Ondrel, Inc.");
    EXPECT_EQ(text(fx, effGetProductString), "Gullmoth Reverb");
    EXPECT_EQ(fx.dispatch(effGetVendorVersion), 1000);
    EXPECT_EQ(fx.dispatch(effGetPlugCategory), kPlugCategEffect);
    EXPECT_EQ(fx.dispatch(effGetVstVersion), 2400);
    EXPECT_EQ(text(fx, effGetParamName, P::kMicLevel), "Mic Lvl") << "the host sees the short names";
    EXPECT_EQ(text(fx, effGetParamName, P::kInputSelector), "Input");
    // 77.73 ms lies at (77.73 - 4) / 146 = 0.505 of the range, which is 5.05 on the scale and
    // shows as 5.1 with one decimal.
    EXPECT_EQ(text(fx, effGetParamDisplay, P::kDelay), "5.1") << "77.73 ms on the 0 to 10 scale";
    EXPECT_EQ(text(fx, effGetParamName, 6), "");
    EXPECT_EQ(fx.get(6), 0.0f);
    EXPECT_FALSE(host.callsOf(audioMasterWantMidi).empty()) << "resume asks for MIDI";
    for (const char* can : {"plugAsChannelInsert", "receiveVstMidiEvent", "plugAsSend", "1in1out", "1in2out",
                            "2in2out"}) {
        // The dispatcher takes a pointer to mutable data, so the literal is copied first; the
        // longest of them has 19 characters.
        char buffer[32];
        std::strcpy(buffer, can);
        EXPECT_EQ(fx.dispatch(effCanDo, 0, 0, buffer), 1) << can;
    }
    char other[] = "sendVstMidiEvent";
    // In VST 2 a canDo answer of -1 is a definite no, while 0 would mean "don't know".
    EXPECT_EQ(fx.dispatch(effCanDo, 0, 0, other), -1);
    EXPECT_STREQ(gullmoth::version::kOriginalFilename, "GullmothReverb.dll");
}

TEST(GullmothReverbEffect, namesItsFactoryProgramsAndConvertsTheirValuesThroughTheTable) {
    ScriptedHost host;
    Instance fx;
    char name[64];
    EXPECT_EQ(fx.dispatch(effGetProgramNameIndexed, 4, 0, name), 1);
    EXPECT_STREQ(name, "Smooth Operator");
    EXPECT_EQ(fx.dispatch(effGetProgramNameIndexed, 5, 0, name), 0);
    EXPECT_EQ(fx.dispatch(effGetProgramNameIndexed, -1, 0, name), 0);
    EXPECT_EQ(text(fx, effGetProgramName), "Gullmoth Reverb");
    EXPECT_FLOAT_EQ(fx.get(P::kDelay), (77.73f - 4.0f) / 146.0f);
    fx.dispatch(effSetProgram, 0, 4);
    // The factory program holds the real value 0.602; the host must see it divided by the range's
    // end, 0.86.
    EXPECT_FLOAT_EQ(fx.get(P::kRepeat), 0.602f / 0.7f);
    EXPECT_EQ(fx.get(P::kInputSelector), 1.0f);
    EXPECT_EQ(text(fx, effGetParamDisplay, P::kInputSelector), "Line");
    fx.effect->setProgram(7);
    EXPECT_EQ(fx.dispatch(effGetProgram), 4) << "an index outside the programs is ignored";
}

TEST(GullmothReverbEffect, showsAProgramNamedInitWithItsNumberAndKeepsOtherNames) {
    ScriptedHost host;
    Instance fx;
    fx.dispatch(effSetProgram, 0, 2);
    char init[] = "Init";
    fx.dispatch(effSetProgramName, 0, 0, init);
    // Program numbers start at 0 for the host and at 1 in the shown name, so index 2 gives 3. Only
    // the exact spelling "Init" gets a number, as the lower-case case below shows.
    EXPECT_EQ(text(fx, effGetProgramName), "Init 3");
    char lower[] = "init";
    fx.dispatch(effSetProgramName, 0, 0, lower);
    EXPECT_EQ(text(fx, effGetProgramName), "init");
    char longName[] = "A name far longer than twenty-three characters";
    fx.dispatch(effSetProgramName, 0, 0, longName);
    // A name field has 24 bytes, so 23 characters stay and the last byte is the terminator; here
    // the cut falls just after a space.
    EXPECT_EQ(text(fx, effGetProgramName), "A name far longer than ");
}

// A record is 56 bytes: the name in bytes 0 to 23, six floats from 24, and one controller byte per
// parameter from 48. A bank is the five records in a row, 280 bytes. Hosts keep these bytes in
// saved sessions, so a change of the layout or the sizes breaks them.
TEST(GullmothReverbEffect, readsBackItsProgramAndBankChunksUnchangedAndRefusesOtherSizes) {
    ScriptedHost host;
    Instance fx;
    fx.dispatch(effSetProgram, 0, 1);
    fx.set(P::kRepeat, 0.25f);
    fx.effect->toggleMidiLearn(P::kDepth);
    // The same controller twice completes the learn, so that the chunks taken next carry an
    // assignment as well as a changed value.
    fx.controlChanges({{21, 0}, {21, 0}});
    const std::vector<unsigned char> program = fx.chunk(true);
    const std::vector<unsigned char> bank = fx.chunk(false);
    ASSERT_EQ(program.size(), 56u);
    ASSERT_EQ(bank.size(), 280u);
    EXPECT_EQ(program[48 + P::kDepth], 21) << "the learned controller is in the record";

    Instance other;
    EXPECT_EQ(other.setChunk(bank, false), 1);
    EXPECT_EQ(other.chunk(false), bank);
    // Five records fill the bank exactly and leave no room for the current program's index, so the
    // program is selected here before its own record is set and compared.
    other.dispatch(effSetProgram, 0, 1);
    EXPECT_EQ(other.setChunk(program, true), 1);
    EXPECT_EQ(other.chunk(true), program);
    EXPECT_FLOAT_EQ(other.get(P::kRepeat), 0.25f);
    EXPECT_EQ(other.effect->controllerOf(P::kDepth), 21) << "the record's controllers are applied";

    const std::vector<unsigned char> before = other.chunk(false);
    std::vector<unsigned char> longer = program;
    longer.push_back(0);
    EXPECT_EQ(other.setChunk(longer, true), 0);
    EXPECT_EQ(other.setChunk(std::vector<unsigned char>(bank.begin(), bank.end() - 1), false), 0);
    EXPECT_EQ(other.setChunk(bank, true), 0) << "a bank is no program";
    EXPECT_EQ(other.dispatch(effSetChunk, 1, 56, nullptr), 0);
    std::vector<unsigned char> wild = program;
    // NaN fails every ordered comparison, so a check written as "below 0 or above 1" would let it
    // through. It replaces the second of the six values, at byte 28.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::memcpy(wild.data() + 24 + 4, &nan, 4);
    EXPECT_EQ(other.setChunk(wild, true), 0) << "a value beyond the host's range is refused";
    // None of the five refused chunks may leave a trace, not even the one that is wrong in a
    // single value.
    EXPECT_EQ(other.chunk(false), before);
}

TEST(GullmothReverbEffect, terminatesAProgramNameTakenFromAChunkAtItsLastByte) {
    ScriptedHost host;
    Instance fx;
    std::vector<unsigned char> record = fx.chunk(true);
    // Fills the whole name field and leaves no terminator in it, as a damaged chunk might. The
    // effect must put a zero in byte 23, which leaves 23 of the 24 letters.
    std::memset(record.data(), 'A', 24);
    ASSERT_EQ(fx.setChunk(record, true), 1);
    char name[64];
    std::memset(name, 'z', sizeof name);
    fx.dispatch(effGetProgramName, 0, 0, name);
    EXPECT_EQ(std::string(name), std::string(23, 'A'));
    EXPECT_EQ(fx.chunk(true)[23], 0);
}

TEST(GullmothReverbEffect, setsAMappedParameterFromAControlChange) {
    ScriptedHost host;
    Instance fx;
    fx.effect->toggleMidiLearn(P::kDelay);
    // The first message only notes the number and the second one assigns it; their values 5 and 6
    // must not move the Delay.
    fx.controlChanges({{20, 5}, {20, 6}});
    ASSERT_EQ(fx.effect->controllerOf(P::kDelay), 20);
    EXPECT_FLOAT_EQ(fx.get(P::kDelay), (77.73f - 4.0f) / 146.0f) << "the learning messages' values are not applied";
    fx.controlChanges({{20, 64}});
    // Controller values are divided by 127, so 64 gives about 0.504 and only 127 reaches exactly
    // 1.
    EXPECT_FLOAT_EQ(fx.get(P::kDelay), 64.0f / 127.0f);
    fx.controlChanges({{20, 127}});
    EXPECT_EQ(fx.get(P::kDelay), 1.0f);
    EXPECT_TRUE(host.automations().empty()) << "the host is not told";
}

// The two equal numbers must follow each other directly. After 7 and 10 the number remembered is
// 10, so one more 10 completes the learn.
TEST(GullmothReverbEffect, learnsAControllerFromTheSameNumberTwiceInARow) {
    ScriptedHost host;
    Instance fx;
    fx.effect->toggleMidiLearn(P::kRepeat);
    fx.controlChanges({{7, 1}, {10, 1}});
    EXPECT_EQ(fx.effect->controllerOf(P::kRepeat), -1) << "7 then 10 assigns nothing";
    EXPECT_TRUE(fx.effect->isLearning());
    fx.controlChanges({{10, 1}});
    EXPECT_EQ(fx.effect->controllerOf(P::kRepeat), 10);
    EXPECT_FALSE(fx.effect->isLearning());
}

TEST(GullmothReverbEffect, movesEveryParameterOnAControllerAndSwitchesMapsWithPrograms) {
    ScriptedHost host;
    Instance fx;
    // Both parameters learn controller 30: a later assignment does not take the number away from
    // an earlier one.
    for (const VstInt32 index : {P::kMicLevel, P::kDepth}) {
        fx.effect->toggleMidiLearn(index);
        fx.controlChanges({{30, 0}, {30, 0}});
    }
    fx.controlChanges({{30, 100}});
    EXPECT_FLOAT_EQ(fx.get(P::kMicLevel), 100.0f / 127.0f);
    EXPECT_FLOAT_EQ(fx.get(P::kDepth), 100.0f / 127.0f);

    // The controller map belongs to the program. Selecting another one replaces the map, and
    // coming back restores what was learned there.
    fx.dispatch(effSetProgram, 0, 3);
    EXPECT_EQ(fx.effect->controllerOf(P::kMicLevel), -1) << "program 3 carries no assignments";
    fx.effect->toggleMidiLearn(P::kRepeat);
    fx.controlChanges({{40, 0}, {40, 0}});
    fx.dispatch(effSetProgram, 0, 0);
    EXPECT_EQ(fx.effect->controllerOf(P::kDepth), 30);
    EXPECT_EQ(fx.effect->controllerOf(P::kRepeat), -1);
    fx.dispatch(effSetProgram, 0, 3);
    EXPECT_EQ(fx.effect->controllerOf(P::kRepeat), 40);
    EXPECT_EQ(fx.effect->controllerOf(P::kDepth), -1);
}

TEST(GullmothReverbEffect, keepsANumberSeenInACancelledLearnForTheNext) {
    ScriptedHost host;
    Instance fx;
    fx.effect->toggleMidiLearn(P::kDelay);
    fx.controlChanges({{12, 0}});
    fx.effect->toggleMidiLearn(P::kDelay);
    EXPECT_FALSE(fx.effect->isLearning()) << "the same control cancels";
    fx.effect->toggleMidiLearn(P::kRepeat);
    fx.controlChanges({{12, 0}});
    // One message is enough here: the 12 seen before the cancel still counts as the first of the
    // pair.
    EXPECT_EQ(fx.effect->controllerOf(P::kRepeat), 12);
}

TEST(GullmothReverbEffect, cancelsAnExistingAssignmentAndMovesLearnBetweenControls) {
    ScriptedHost host;
    Instance fx;
    fx.effect->toggleMidiLearn(P::kDepth);
    fx.controlChanges({{3, 0}, {3, 0}});
    ASSERT_EQ(fx.effect->controllerOf(P::kDepth), 3);
    fx.effect->toggleMidiLearn(P::kDelay);
    fx.effect->toggleMidiLearn(P::kDepth); // moves the learn
    EXPECT_TRUE(fx.effect->isLearning());
    fx.effect->toggleMidiLearn(P::kDepth); // cancels it and removes the assignment
    EXPECT_FALSE(fx.effect->isLearning());
    EXPECT_EQ(fx.effect->controllerOf(P::kDepth), -1);
    // The removal reaches the program's record too, where the byte 0xFF stands for no controller.
    EXPECT_EQ(fx.chunk(true)[48 + P::kDepth], 0xFF);
}

TEST(GullmothReverbEffect, keepsEachInstancesLearnToItself) {
    ScriptedHost host;
    Instance learning, other;
    learning.effect->toggleMidiLearn(P::kDelay);
    // If the last number seen were shared between instances, this message would count as the first
    // of the pair and the next one would complete the learn too early.
    other.controlChanges({{9, 0}});
    learning.controlChanges({{9, 0}});
    EXPECT_EQ(learning.effect->controllerOf(P::kDelay), -1) << "another instance's message is not this one's";
    learning.controlChanges({{9, 0}});
    EXPECT_EQ(learning.effect->controllerOf(P::kDelay), 9);
}

// A Delay of 1 is 150 ms on the left, 6615 samples at 44.1 kHz and 14400 at 96 kHz. The right line
// runs 3 ms longer, so at 96 kHz it needs 153 ms or 14688 samples. Two instances live at once so
// that a rate or line size shared between them would show.
TEST(GullmothReverbEffect, keepsEachInstancesSampleRateAndSizesItsLinesFromIt) {
    ScriptedHost host;
    Instance slow(44100.0f), fast(96000.0f);
    slow.set(P::kDelay, 1.0f);
    fast.set(P::kDelay, 1.0f);
    const std::vector<float> silence(512, 0.0f);
    // The targets are read only after a block has been played with the new Delay.
    slow.play(silence);
    fast.play(silence);
    EXPECT_NEAR(slow.effect->delayLine(0).targetSamples, 6615, 1);
    EXPECT_NEAR(fast.effect->delayLine(0).targetSamples, 14400, 1);
    const int right = fast.effect->delayLine(1).targetSamples;
    EXPECT_NEAR(right, 14688, 1) << "153 ms fits the faster instance's line";
    // About six seconds of silence, time for the line's actual distance to arrive at its target.
    fast.play(std::vector<float>(40 * 14688, 0.0f));
    EXPECT_EQ(delayDistance(fast.effect->delayLine(1)), right);
    // Played again after the faster instance, whose rate must not have leaked into this one.
    slow.play(silence);
    EXPECT_NEAR(slow.effect->delayLine(0).targetSamples, 6615, 1);
}

// The inner block ends the first plug-in and its host before the second host is made. The version
// is set to 0 before loading, because the plug-in's entry point asks for it and must then return
// no effect.
TEST(GullmothReverbFile, loadsAsAHostLoadsItAndGivesNothingToAHostOfVersionZero) {
    {
        ScriptedHost host;
        LoadedPlugin plugin(GULLMOTH_PLUGIN_PATH);
        ASSERT_NE(plugin.effect(), nullptr) << plugin.error();
        EXPECT_EQ(plugin.effect()->numParams, 6);
    }
    ScriptedHost host;
    host.setVstVersion(0);
    LoadedPlugin plugin(GULLMOTH_PLUGIN_PATH);
    EXPECT_EQ(plugin.effect(), nullptr);
}

} // namespace
