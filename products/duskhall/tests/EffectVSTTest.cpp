/*
 * Drives the plug-in through the host's dispatcher and checks what it answers, stores and plays,
 * with no editor open. The tests make a scripted host first and then an instance under it. What
 * goes in by the host's calls is read back either the same way or from the engine's own program,
 * which also shows values the host is not given. Chunks are handled as plain bytes, patched at
 * offsets, restored and compared whole. Towards the end one test plays on a second thread while
 * values change, and the last loads the built library itself.
 */
#include "products/duskhall/tests/DuskhallTesting.h"

#include "platform/vst2/testing/LoadedPlugin.h"

#include <gtest/gtest.h>

#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

namespace {

using duskhall::testing::Instance;
using vst2::testing::LoadedPlugin;
using vst2::testing::ScriptedHost;
using namespace duskhall::layout;

// The buffer is filled with x and terminated, so an opcode that writes nothing gives a long row of
// x. An empty answer therefore proves that the plug-in emptied the host's buffer.
std::string text(Instance& fx, VstInt32 opcode, VstInt32 index = 0) {
    char buffer[256];
    std::memset(buffer, 'x', sizeof buffer);
    buffer[sizeof buffer - 1] = '\0';
    fx.dispatch(opcode, index, 0, buffer);
    return buffer;
}

// The offset counts bytes, so callers multiply a parameter's index by 4. Copying the bytes works
// at unaligned places too; the range is not checked, and the vector must already be long enough.
void putFloat(std::vector<unsigned char>& bytes, std::size_t offset, float value) {
    std::memcpy(bytes.data() + offset, &value, 4);
}

TEST(DuskhallEffect, presentsItselfAsTheStereoCrowdWith24ProgramsAnd736Parameters) {
    ScriptedHost host;
    Instance fx;
    AEffect* e = fx.record();
    EXPECT_EQ(e->uniqueID, ('Q' << 24) | ('z' << 16) | ('V' << 8) | 'e');
    EXPECT_EQ(e->numPrograms, 24);
    EXPECT_EQ(e->numParams, 736);
    EXPECT_EQ(e->numInputs, 2);
    EXPECT_EQ(e->numOutputs, 2);
    EXPECT_EQ(e->initialDelay, 0);
    EXPECT_NE(e->flags & effFlagsCanReplacing, 0);
    EXPECT_NE(e->flags & effFlagsProgramChunks, 0);
    EXPECT_NE(e->flags & effFlagsCanMono, 0);
    EXPECT_EQ(text(fx, effGetVendorString), "Fendral");
    EXPECT_EQ(text(fx, effGetProductString), "Duskhall");
    EXPECT_EQ(fx.dispatch(effGetVendorVersion), 201);
    EXPECT_EQ(fx.dispatch(effGetPlugCategory), kPlugCategEffect);
    struct CanDo {
        const char* text;
        VstIntPtr answer;
    };
    constexpr CanDo kCanDo[] = {{"receiveVstEvents", 1}, {"receiveVstMidiEvent", 1}, {"sendVstEvents", 1},
                                {"acceptIOChanges", 1},  {"sendVstMidiEvent", -1},   {"offline", -1}};
    // The text is copied because the dispatcher takes a pointer to writable memory. By the VST 2
    // convention 1 means yes and -1 a definite no.
    for (const CanDo& c : kCanDo) {
        char buffer[32];
        std::strcpy(buffer, c.text);
        EXPECT_EQ(fx.dispatch(effCanDo, 0, 0, buffer), c.answer) << c.text;
    }
    // Pins 0 and 1 exist. Pin 2 is asked only to see it refused on both sides, and the loop ends
    // there before the labels are compared.
    for (VstInt32 pin = 0; pin < 3; ++pin) {
        VstPinProperties in{};
        VstPinProperties out{};
        EXPECT_EQ(fx.dispatch(effGetInputProperties, pin, 0, &in), pin < 2 ? 1 : 0);
        EXPECT_EQ(fx.dispatch(effGetOutputProperties, pin, 0, &out), pin < 2 ? 1 : 0);
        if (pin == 2) break;
        EXPECT_EQ(std::string(in.label), "DQ_in " + std::to_string(pin + 1) + " In");
        EXPECT_EQ(std::string(out.label), "DQ_out " + std::to_string(pin + 1) + " In");
        EXPECT_EQ(in.flags, kVstPinIsActive | kVstPinIsStereo);
        EXPECT_EQ(out.flags, kVstPinIsActive | kVstPinIsStereo);
        EXPECT_EQ(in.arrangementType, kSpeakerArrStereo);
    }
    // An event list with nothing in it is still accepted.
    VstEvents none{};
    EXPECT_EQ(fx.dispatch(effProcessEvents, 0, 0, &none), 1);
}

TEST(DuskhallEffect, namesItsParametersAndLabelsThemAllAmount) {
    ScriptedHost host;
    Instance fx;
    struct Name {
        VstInt32 index;
        const char* name;
    };
    constexpr Name kNames[] = {
        {0, "Population"},
        {1, "Selected"},
        {2, "Global Wet gain"},
        {3, "Global Dry gain"},
        {6, "Solo"},
        {12, "Allpass Spread"},
        {13, "Allpass Gain"},
        {8, "NONE"},
        {16, "NONE"},
        {17, "Pitch Shift 1"},
        {20, "Delay Time 1"},
        {24, "Gain 1"},
        {29, "Pitch Shift 2"},
        {23, "Pan 1"},
        {732, "Gain 60"},
        {737, "NONE"},
        {25, ""},
        {28, ""},
        {735, ""},
    };
    // Member parameters lie at 17 + 12 * member + field, counted from zero but named from one: 732
    // is 17 + 12 * 59 + 7, the gain of member 59, named Gain 60. Field 8 of the first member is 25
    // and has an empty name.
    for (const Name& n : kNames)
        EXPECT_EQ(text(fx, effGetParamName, n.index), n.name) << n.index << ": fields 8 to 11 are empty";
    for (const VstInt32 index : {0, 25, 400, 735}) {
        EXPECT_EQ(text(fx, effGetParamLabel, index), "amount");
        EXPECT_EQ(text(fx, effGetParamDisplay, index), "") << "the host's buffer is emptied";
    }
}

TEST(DuskhallEffect, answersTheCurrentProgramsValuesButForTheSilentSlots) {
    ScriptedHost host;
    Instance fx;
    EXPECT_FLOAT_EQ(fx.get(20), 0.308f) << "member 0's delay in the first factory program";
    EXPECT_FLOAT_EQ(fx.get(25), 0.5f) << "member 0's par00";
    fx.set(26, 0.7f);
    // Index 26 is field 9 of member 0. The host reads 0 there while the program keeps the 0.7, so
    // the value still travels in chunks.
    EXPECT_EQ(fx.get(26), 0.0f);
    EXPECT_FLOAT_EQ(fx.effect->crowd().program().get(26), 0.7f) << "stored all the same";
    // A common slot, two member fields and two indices past the 736 parameters: the answer is 0
    // for them all, also where no parameter exists.
    for (const VstInt32 index : {15, 27, 28, 736, 800})
        EXPECT_EQ(fx.get(index), 0.0f) << index;
    EXPECT_FLOAT_EQ(fx.get(kPopulation), 0.65f);
    for (int k = 0; k < kMemberCount; ++k)
        EXPECT_FLOAT_EQ(fx.get(memberIndex(k, kGain)), 0.5f) << k;
}

TEST(DuskhallEffect, movesBetweenProgramsByItsCommandSlots) {
    ScriptedHost host;
    Instance fx;
    struct Step {
        VstInt32 from;
        VstInt32 index;
        float value;
        VstInt32 to;
        const char* catches;
    };
    // Writing to these slots acts as a command. Previous, next and reload act on the value 0,
    // while select multiplies by 24: 10/24 gives program 10, and 1.0 gives 24, which is one too
    // many and changes nothing.
    constexpr Step kSteps[] = {
        {0, kPreviousProgram, 1.0f, 0, "only 0 acts"},
        {0, kPreviousProgram, 0.0f, 23, "below 0 wraps to 23"},
        {23, kNextProgram, 0.0f, 0, "above 23 wraps to 0"},
        {4, kNextProgram, 0.0f, 5, "next"},
        {5, kSelectProgram, 1.0f, 5, "program 24 does not exist"},
        {5, kSelectProgram, 10.0f / 24.0f, 10, "the selection is rounded from 24 steps"},
        {10, kReloadProgram, 0.0f, 10, "reload stays"},
    };
    for (const Step& s : kSteps) {
        SCOPED_TRACE(s.catches);
        // Each row sets its own starting program, so the rows do not depend on each other's order.
        fx.dispatch(effSetProgram, 0, s.from);
        host.clearCalls();
        fx.set(s.index, s.value);
        // The current program is asked both of the host's interface and of the engine, and the two
        // must agree.
        EXPECT_EQ(fx.dispatch(effGetProgram), s.to);
        EXPECT_EQ(fx.effect->crowd().currentProgram(), s.to);
    }
    fx.dispatch(effSetProgram, 0, 3);
    fx.set(kSelectProgram, 1.0f);
    EXPECT_EQ(fx.get(kSelectProgram), 1.0f) << "the asked-for value stays in slot 8";
    host.clearCalls();
    fx.dispatch(effSetProgram, 0, 7);
    // One change of program asks the host to refresh once, not once for each value that changes.
    EXPECT_EQ(host.callsOf(audioMasterUpdateDisplay).size(), 1u);
    char name[kVstMaxProgNameLen];
    fx.dispatch(effGetProgramName, 0, 0, name);
    EXPECT_STREQ(name, "Choirish");
    EXPECT_EQ(fx.dispatch(effGetProgramNameIndexed, 23, 0, name), 1);
    EXPECT_STREQ(name, "Up Lilt");
    // There are 24 programs, 0 to 23, so 24 is refused for the name and for the change, and
    // program 7 stays current.
    EXPECT_EQ(fx.dispatch(effGetProgramNameIndexed, 24, 0, name), 0);
    EXPECT_EQ(fx.dispatch(effSetProgram, 0, 24), 0);
    EXPECT_EQ(fx.dispatch(effGetProgram), 7);
}

TEST(DuskhallEffect, cutsProgramNamesTo27Characters) {
    ScriptedHost host;
    Instance fx;
    char longName[64];
    std::memset(longName, 'n', sizeof longName);
    longName[sizeof longName - 1] = '\0';
    fx.dispatch(effSetProgramName, 0, 0, longName);
    // The name has 28 bytes in the program and the last is the terminator. It is read from the
    // engine, since the host's name buffer is shorter than that.
    EXPECT_EQ(std::strlen(fx.effect->crowd().program().name), 27u);
}

TEST(DuskhallEffect, savesAndRestoresProgramsAndBanksOfTheCurrentSize) {
    ScriptedHost host;
    Instance fx;
    // A program is 737 floats and a 28-byte name, 737 * 4 + 28 = 2976. A bank is 24 of them behind
    // a 4-byte header, 24 * 2976 + 4 = 71428. Loading tells the layouts apart by these sizes.
    EXPECT_EQ(fx.chunk(true).size(), 2976u);
    EXPECT_EQ(fx.chunk(false).size(), 71428u);
    fx.set(memberIndex(3, kPan), 0.125f);
    fx.dispatch(effSetProgram, 0, 2);
    std::vector<unsigned char> bank = fx.chunk(false);
    // The version is the header's first two bytes, the low one first; the reserved number follows
    // at byte 2.
    EXPECT_EQ(bank[0] | bank[1] << 8, 201);
    bank[0] = 7; // a version of another day is restored as it is
    bank[1] = 0;
    bank[2] = 9;
    Instance other;
    EXPECT_EQ(other.setChunk(bank, false), 1);
    EXPECT_EQ(other.chunk(false), bank);
    EXPECT_EQ(other.effect->crowd().bank().version, 7);
    EXPECT_EQ(other.effect->crowd().bank().reserved, 9);
    // The pan was changed in program 0 before program 2 was chosen, so that program must be
    // current again to read it back.
    other.dispatch(effSetProgram, 0, 0);
    EXPECT_FLOAT_EQ(other.get(memberIndex(3, kPan)), 0.125f);

    std::vector<unsigned char> preset = fx.chunk(true);
    putFloat(preset, 4 * kGlobalWet, 0.25f);
    // The name begins after the 737 floats, at 737 * 4 = 2948. Seven bytes are the six letters and
    // their terminator.
    std::memcpy(preset.data() + 2948, "Preset", 7);
    EXPECT_EQ(fx.setChunk(preset, true), 1);
    EXPECT_FLOAT_EQ(fx.get(kGlobalWet), 0.25f);
    char name[kVstMaxProgNameLen];
    fx.dispatch(effGetProgramName, 0, 0, name);
    EXPECT_STREQ(name, "Preset");
    EXPECT_EQ(fx.dispatch(effGetProgram), 2) << "a preset goes into the current program";
    // Fills all 28 bytes and leaves no terminator, so the load has to set one itself or the name
    // would run on into the memory behind it.
    std::memset(preset.data() + 2948, 'N', 28);
    EXPECT_EQ(fx.setChunk(preset, true), 1);
    EXPECT_EQ(std::strlen(fx.effect->crowd().program().name), 27u) << "terminated at its last byte";
}

/** An older 2972-byte program: population as a count, members from float 16. */
std::vector<unsigned char> oldProgram(float population, float selected, const char* name, float seed) {
    std::vector<unsigned char> bytes(kOldProgramSize, 0);
    putFloat(bytes, 4 * kPopulation, population);
    putFloat(bytes, 4 * kPersonSelected, selected);
    // Slot i holds 0.01 * i + seed, so each slot has its own number and a value moved to the wrong
    // place shows: with a seed of 0.2, slot 2 holds 0.22 and slot 14 holds 0.34.
    for (int i = kGlobalWet; i <= 15; ++i)
        putFloat(bytes, 4 * static_cast<std::size_t>(i), 0.01f * static_cast<float>(i) + seed);
    for (int k = 0; k < kMemberCount; ++k)
        for (int j = 0; j < kMemberFields; ++j)
            putFloat(bytes, 4 * static_cast<std::size_t>(kOldFirstMember + kMemberFields * k + j),
                     seed + 0.001f * static_cast<float>(k) + 0.0001f * static_cast<float>(j));
    // strncpy fills the rest of the 28 bytes with zeros but adds no terminator to a name of 28
    // characters, which is what the longest case of the upgrade test needs.
    std::strncpy(reinterpret_cast<char*>(bytes.data()) + kOldNameOffset, name, 28);
    return bytes;
}

TEST(DuskhallEffect, upgradesProgramsOfTheOlderLayout) {
    struct Case {
        float population, selected;
        const char* name;
        float expectedSelected;
        const char* expectedName;
        const char* catches;
    };
    // The old layout held plain counts. A population of 30 becomes 30/60 = 0.5, and selection 15
    // becomes its share of that population, 15/30 = 0.5. With a population of 0 there is no share
    // to take, and the result is 0.
    constexpr Case kCases[] = {
        {30.0f, 15.0f, "Old Crowd", 0.5f, "Old Crowd", "the count becomes a sixtieth, the selection a share"},
        {0.0f, 4.0f, "", 0.0f, "Init", "an old population of 0 selects the first member; no name is Init"},
        {60.0f, 0.0f, "0123456789012345678901234567", 0.0f, "012345678901234567890123456",
         "the name is terminated at its last byte"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.catches);
        ScriptedHost host;
        Instance fx;
        // Set before the upgrade to values the old program does not contain. Its bytes do hold
        // numbers for fields 8 to 11, but the upgrade must leave these fields as the instance has
        // them.
        fx.set(memberIndex(5, kPar00), 0.75f);
        fx.set(memberIndex(5, 10), 0.625f);
        EXPECT_EQ(fx.setChunk(oldProgram(c.population, c.selected, c.name, 0.2f), true), 1);
        const auto& program = fx.effect->crowd().program();
        EXPECT_FLOAT_EQ(program.get(kPopulation), c.population / 60.0f);
        EXPECT_FLOAT_EQ(program.get(kPersonSelected), c.expectedSelected);
        EXPECT_STREQ(program.name, c.expectedName);
        EXPECT_FLOAT_EQ(program.get(kGlobalWet), 0.22f);
        EXPECT_FLOAT_EQ(program.get(kProgramName), 0.31f);
        // The old bytes have 0.32 in this slot. The upgrade does not take it over but puts a fixed
        // value here, as it does for the next one.
        EXPECT_EQ(program.get(kAllpassSpread), 0.0f);
        EXPECT_EQ(program.get(kPitchAll), 0.5f);
        EXPECT_FLOAT_EQ(program.get(kReloadProgram), 0.34f);
        // Member 5, field 6: the seed, 5 * 0.001 and 6 * 0.0001, together 0.2056. It shows that
        // members are read from float 16 in the old layout and stored from float 17.
        EXPECT_FLOAT_EQ(program.get(memberIndex(5, kPan)), 0.2f + 0.005f + 0.0006f);
        EXPECT_FLOAT_EQ(program.get(memberIndex(5, kPar00)), 0.75f) << "fields 8 to 11 are kept";
        EXPECT_FLOAT_EQ(program.get(memberIndex(5, 10)), 0.625f);
    }
}

TEST(DuskhallEffect, upgradesAllProgramsOfAnOlderBankAndKeepsItsVersion) {
    ScriptedHost host;
    Instance fx;
    std::vector<unsigned char> current = fx.chunk(false);
    // Gives the instance a version that differs from the 201 in the old bank, so that it can be
    // seen which of the two remains.
    current[0] = 42;
    ASSERT_EQ(fx.setChunk(current, false), 1);
    std::vector<unsigned char> old(kOldBankSize, 0);
    old[0] = 201;
    for (int p = 0; p < kProgramCount; ++p) {
        // Each program gets its own name and seed, so programs that are swapped or skipped are
        // noticed. All have population 12, which becomes 12/60 = 0.2.
        const auto program =
            oldProgram(12.0f, 6.0f, ("Old " + std::to_string(p)).c_str(), 0.01f * static_cast<float>(p));
        // The old programs follow the header without gaps, each 2972 bytes long.
        std::copy(program.begin(), program.end(), old.begin() + kBankHeader + kOldProgramSize * p);
    }
    EXPECT_EQ(fx.setChunk(old, false), 1);
    const auto& bank = fx.effect->crowd().bank();
    EXPECT_EQ(bank.version, 42) << "the bank's version field stays";
    for (int p = 0; p < kProgramCount; ++p) {
        const auto& program = bank.programs[static_cast<std::size_t>(p)];
        EXPECT_STREQ(program.name, ("Old " + std::to_string(p)).c_str());
        EXPECT_FLOAT_EQ(program.get(kPopulation), 0.2f);
        // Member 0 and field 0 add nothing to the seed, so the value is the seed itself.
        EXPECT_FLOAT_EQ(program.get(memberIndex(0, kPitchShift)), 0.01f * static_cast<float>(p));
    }
}

TEST(DuskhallEffect, refusesChunksOfAnyOtherSizeAndKeepsItsBank) {
    ScriptedHost host;
    Instance fx;
    const std::vector<unsigned char> before = fx.chunk(false);
    struct Case {
        std::size_t size;
        bool isPreset;
    };
    // Sizes one byte off the valid ones, and valid sizes with the wrong kind: 2976 is right for a
    // program but not for a bank, and 71428 the reverse.
    constexpr Case kCases[] = {{0, true},      {2975, true},   {2977, true},  {2973, true},
                               {71427, false}, {71429, false}, {2976, false}, {2972, false},
                               {71428, true},  {71332, true},  {71331, false}};
    for (const Case& c : kCases) {
        EXPECT_EQ(fx.setChunk(std::vector<unsigned char>(c.size, 0x41), c.isPreset), 0) << c.size;
        // The whole bank is compared after each refusal, so a chunk that is partly taken before it
        // is turned down also fails.
        EXPECT_EQ(fx.chunk(false), before) << c.size;
    }
    // The size is right and the kind too, so only the null pointer can be the reason for refusing.
    EXPECT_EQ(fx.dispatch(effSetChunk, 1, 2976, nullptr), 0);
}

/** Pearson's correlation of two channels from `from` on. */
double correlation(const std::vector<float>& a, const std::vector<float>& b, std::size_t from) {
    double ab = 0.0, aa = 0.0, bb = 0.0;
    for (std::size_t n = from; n < a.size(); ++n) {
        ab += static_cast<double>(a[n]) * b[n];
        aa += static_cast<double>(a[n]) * a[n];
        bb += static_cast<double>(b[n]) * b[n];
    }
    return ab / std::sqrt(aa * bb);
}

TEST(DuskhallEffect, turnsAMonoToneIntoAWideCrowdAndPassesTheDrySignalAlone) {
    ScriptedHost host;
    Instance fx;
    std::vector<float> tone(3 * 44100);
    for (std::size_t n = 0; n < tone.size(); ++n)
        tone[n] = 0.25f * static_cast<float>(
                              std::sin(2.0 * std::numbers::pi * 1000.0 * static_cast<double>(n) / 44100.0));
    const auto crowd = fx.play(tone);
    // The first second is left out, so the delayed members are sounding when the two channels are
    // compared. Identical channels would give 1, so staying under 0.9 proves a difference between
    // them.
    EXPECT_LT(correlation(crowd[0], crowd[1], 44100), 0.9) << "the same input pointer twice counts as mono";
    for (std::size_t n = 0; n < crowd[0].size(); ++n)
        ASSERT_TRUE(std::isfinite(crowd[0][n]) && std::isfinite(crowd[1][n])) << n;

    fx.set(kGlobalWet, 0.0f);
    fx.set(kGlobalDry, 0.5f);
    const auto dry = fx.play(tone);
    for (std::size_t n = 0; n < dry[0].size(); ++n) {
        // Dry at 0.5 is unity gain, and with no wet signal the output must equal the input to the
        // bit, from the first sample on.
        ASSERT_EQ(dry[0][n], tone[n]) << n;
        ASSERT_EQ(dry[1][n], tone[n]) << n;
    }
}

// Values, programs and chunks arrive from the interface thread while the audio thread plays: single stores
// and flags, nothing locked (the thread sanitizer's run sees no race).
TEST(DuskhallEffect, takesValuesProgramsAndChunksFromAnotherThreadWhilePlaying) {
    ScriptedHost host;
    Instance fx;
    // Taken before the audio thread starts, so the chunk restored below is complete and valid.
    const std::vector<unsigned char> bank = fx.chunk(false);
    std::atomic<bool> isPlaying{true};
    std::thread audio([&] {
        std::vector<float> in(256, 0.1f), left(256), right(256);
        float* ins[2] = {in.data(), in.data()};
        float* outs[2] = {left.data(), right.data()};
        while (isPlaying.load())
            fx.record()->processReplacing(fx.record(), ins, outs, 256);
    });
    for (int round = 0; round < 200; ++round) {
        // Goes through fields 0 to 7 only, the ones with a name, over changing members.
        fx.set(memberIndex(round % kMemberCount, round % 8), 0.5f);
        fx.set(kAllpassSpread, static_cast<float>(round % 5) * 0.2f);
        // Rounds 0, 20 and so on to 180 choose programs 0 to 9. The last chunk comes in round 150,
        // before the last choice, so program 9 is current at the end.
        if (round % 20 == 0) fx.dispatch(effSetProgram, 0, round / 20);
        if (round % 50 == 0) fx.setChunk(bank, false);
    }
    // The flag has to fall before the join, because the audio thread loops until it sees it.
    isPlaying.store(false);
    audio.join();
    EXPECT_EQ(fx.dispatch(effGetProgram), 9);
}

TEST(DuskhallEffect, takesTheHostsRateOnResume) {
    ScriptedHost host;
    Instance fx(96000.0f);
    // The rate given to the instance must have reached the engine. The first instance is asked
    // again after the second is made, which would show a rate kept in common.
    EXPECT_EQ(fx.effect->crowd().sampleRate(), 96000.0f);
    Instance slow(48000.0f);
    EXPECT_EQ(slow.effect->crowd().sampleRate(), 48000.0f);
    EXPECT_EQ(fx.effect->crowd().sampleRate(), 96000.0f) << "each instance its own rate";
}

// Here the built library is loaded from its file, through its exported entry. The inner block
// unloads it and ends the first host before the second host begins.
TEST(DuskhallFile, loadsAsAHostLoadsItAndGivesNothingToAHostOfVersionZero) {
    {
        ScriptedHost host;
        LoadedPlugin plugin(DUSKHALL_PLUGIN_PATH);
        ASSERT_NE(plugin.effect(), nullptr) << plugin.error();
        EXPECT_EQ(plugin.effect()->numParams, 736);
    }
    ScriptedHost host;
    // Must be set before loading: the entry asks the host for its version while it runs, and on 0
    // it answers with no effect.
    host.setVstVersion(0);
    LoadedPlugin plugin(DUSKHALL_PLUGIN_PATH);
    EXPECT_EQ(plugin.effect(), nullptr);
}

} // namespace
