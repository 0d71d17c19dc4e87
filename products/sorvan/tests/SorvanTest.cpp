// The plug-in object through the scripted host: identity, factory programs, parameter texts, chunks, and the
// preset and bank files of the editor's file menu with their messages.
#include "products/sorvan/tests/SorvanTesting.h"

#include "platform/system/MessageBox.h"
#include "platform/testing/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

namespace {

using platform::CapturedMessages;
using platform::testing::TemporaryFolder;
using sorvan::testing::Instance;
using vst2::testing::ScriptedHost;
using namespace sorvan;

using Bytes = std::vector<unsigned char>;

// Drives the plug-in object with host opcodes and compares its answers with literal factory
// values, texts and record bytes. Each test makes a scripted host before its instance, so the
// instance is also destroyed first. The small helpers read and patch raw records, which lets a
// test take a chunk or saved file, spoil one field and hand it back. A refusal test takes a
// snapshot of the bank chunk and compares it after each bad input, since a refusal must leave the
// state as it was. The fixture adds a temporary folder and captured messages for the preset and
// bank files.
std::string text(Instance& fx, VstInt32 opcode, VstInt32 index = 0) {
    char buffer[128];
    // An opcode that writes nothing leaves these marks, so silence can be told from an empty text;
    // the check for parameter index 6 relies on it. The zero in the last byte ends the string even
    // then.
    std::memset(buffer, '#', sizeof buffer);
    buffer[sizeof buffer - 1] = '\0';
    fx.dispatch(opcode, index, 0, buffer);
    return buffer;
}

// Asks for a name by index, which does not need the program to be selected. The buffer starts as
// zeros, so an opcode that writes nothing reads as an empty name here, unlike in text().
std::string programName(Instance& fx, VstInt32 program) {
    char buffer[kVstMaxProgNameLen + 8] = {};
    fx.dispatch(effGetProgramNameIndexed, program, 0, buffer);
    return buffer;
}

// Builds the float from its four bytes, lowest first, so the result does not depend on the byte
// order of the machine running the test. Value 2 of a record, for example, lies 8 bytes past the
// start of its values. recordAt is 0 for a preset and programAt(k) for a program inside a bank.
float valueAt(const Bytes& bytes, std::size_t recordAt, int index) {
    std::uint32_t word = 0;
    for (int i = 0; i < 4; ++i)
        word |= std::uint32_t{bytes[recordAt + record::kValuesOffset + 4 * static_cast<std::size_t>(index) +
                                    static_cast<std::size_t>(i)]}
                << (8 * i);
    return std::bit_cast<float>(word);
}

// The inverse of valueAt. It copies the bit pattern without any range check, which is what lets
// the tests plant NaN, infinities and values outside 0..1.
void putValue(Bytes& bytes, std::size_t recordAt, int index, float value) {
    const auto word = std::bit_cast<std::uint32_t>(value);
    for (int i = 0; i < 4; ++i)
        bytes[recordAt + record::kValuesOffset + 4 * static_cast<std::size_t>(index) +
              static_cast<std::size_t>(i)] = static_cast<unsigned char>(word >> (8 * i));
}

// Writes the version in the leading header only, low byte first; the program records inside a bank
// have version bytes of their own. 512 is stored as 0, 2, which is version 2 in the opposite byte
// order, and 256 as 0, 1, which is version 1.
void putVersion(Bytes& bytes, std::uint16_t version) {
    bytes[record::kVersionOffset] = static_cast<unsigned char>(version);
    bytes[record::kVersionOffset + 1] = static_cast<unsigned char>(version >> 8);
}

// The sizes checked below fit together: twelve programs of 60 bytes are 720 of the bank's 728,
// which leaves 8 for the magic and version. The last program thus begins at 8 + 11 * 60 = 668.
std::size_t programAt(int k) {
    return record::kBankProgramsOffset + static_cast<std::size_t>(k) * record::kProgramSize;
}

// The stream is a temporary, so it is flushed and closed by the end of the statement and the
// plug-in can open the complete file right after.
void writeFile(const std::string& path, const Bytes& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The stream buffer iterators take the bytes as they are, where formatted reading would skip those
// that look like white space. A file that cannot be opened gives an empty vector, so callers check
// the size or content.
Bytes readFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

TEST(SorvanPlugin, namesItselfAndOffersItsEntriesAsThePartSays) {
    ScriptedHost host;
    Instance fx;
    AEffect* e = fx.record();
    // The same number the Ardour test expects in decimal, 1381450830; the two have to change
    // together.
    EXPECT_EQ(e->uniqueID, ('R' << 24) | ('W' << 16) | ('D' << 8) | 'N');
    EXPECT_EQ(e->numPrograms, 12);
    EXPECT_EQ(e->numParams, 6);
    EXPECT_EQ(e->numInputs, 2);
    EXPECT_EQ(e->numOutputs, 2);
    EXPECT_NE(e->flags & effFlagsCanReplacing, 0);
    EXPECT_NE(e->flags & effFlagsCanDoubleReplacing, 0);
    EXPECT_NE(e->flags & effFlagsProgramChunks, 0);
    EXPECT_EQ(text(fx, effGetEffectName), "Mirevo Sorvan Maximizer");
    EXPECT_EQ(text(fx, effGetProductString), "Mirevo Sorvan Maximizer Ver.1.0.7");
    EXPECT_EQ(text(fx, effGetVendorString), "Mirevo, Inc.");
    EXPECT_EQ(fx.dispatch(effGetVendorVersion), 1070);
    // The default program's 1 ms window at the host's 44.1 kHz.
    EXPECT_EQ(e->initialDelay, 5 * 44 - 2);
}

TEST(SorvanPlugin, holdsTheTwelveFactoryPrograms) {
    struct Factory {
        const char* name;
        std::array<float, kParameterCount> values;
    };
    // The values stand in parameter order: On/Off, Maximize, Texture, Knee, Release, Ceiling.
    // On/Off is 0 in all twelve, which the display test below shows as "On". They are compared
    // exactly, so a program's values must come back without being rounded on a trip through dB or
    // ms.
    const Factory kFactory[] = {
        {"Default", {0, 0, 0.375f, 0, 0.1f, 1}},
        {"Disco Pump", {0, 0.61f, 0.645f, 0.16f, 0.385f, 1}},
        {"Drum BussComp", {0, 0.505f, 0.385f, 0.12f, 0.36f, 0.985f}},
        {"Drum Smasher", {0, 0.81f, 0.19f, 0.045f, 0.685f, 0.985f}},
        {"Fast and Loud", {0, 0.5f, 0.17f, 0.03f, 0.0866667f, 1}},
        {"Flatten", {0, 0.585f, 0.335f, 0.15f, 0.61f, 1}},
        {"Jumpy Bass", {0, 0.7f, 0.285f, 0.09f, 0.1f, 1}},
        {"Loose Mix", {0, 0.585f, 0.385f, 0.05f, 0.03f, 1}},
        {"L-R Compress", {0, 0.59f, 0.775f, 0.327f, 0.405f, 0.985f}},
        {"Pump-It-Up", {0, 0.51f, 0.185f, 0.08f, 0.055f, 0.985f}},
        {"Tight Bass", {0, 0.79f, 0.8f, 0.05f, 0.775f, 1}},
        {"Tight Mix", {0, 0.505f, 0, 0.32f, 0, 0.985f}},
    };
    ScriptedHost host;
    Instance fx;
    for (VstInt32 k = 0; k < 12; ++k) {
        SCOPED_TRACE(k);
        // The name is read by index before the program is selected and again as the current one
        // afterwards, so both ways of asking are covered.
        EXPECT_EQ(programName(fx, k), kFactory[k].name);
        // The program number travels in the value argument; the index argument is not used for it
        // and stays 0.
        fx.dispatch(effSetProgram, 0, k);
        EXPECT_EQ(text(fx, effGetProgramName), kFactory[k].name);
        for (int i = 0; i < kParameterCount; ++i)
            EXPECT_EQ(fx.get(i), kFactory[k].values[static_cast<std::size_t>(i)]) << "parameter " << i;
    }
    // Index 12 is one past the last program and must be answered with 0. The temporary array lives
    // until the whole statement ends, so the pointer is valid during the call.
    EXPECT_EQ(fx.dispatch(effGetProgramNameIndexed, 12, 0, std::array<char, 64>{}.data()), 0);
}

TEST(SorvanPlugin, namesLabelsAndShowsEachParameter) {
    // One row sets a value in the host's 0..1 range and gives the texts expected for it. The rows
    // fit straight lines: Texture runs from 0.1 to 2.5 ms, so 0.375 gives 0.1 + 0.375 * 2.4 = 1
    // ms, and Ceiling runs from -20 to 0 dB, so 0.5 gives -10.
    struct ParameterCase {
        VstInt32 index;
        float value;
        const char* name;
        const char* label;
        const char* display;
    };
    // The host's 8-byte display buffer holds seven characters of the number.
    constexpr ParameterCase kParameters[] = {
        {0, 0.0f, "On/Off", "", "On"},           {0, 1.0f, "On/Off", "", "Off"},
        {0, 0.5f, "On/Off", "", "Off"},          {1, 0.5f, "Maximize", "dB", "10.0000"},
        {1, 1.0f, "Maximize", "dB", "20.0000"},  {2, 0.0f, "Texture", "ms", "0.10000"},
        {2, 0.375f, "Texture", "ms", "1.00000"}, {2, 1.0f, "Texture", "ms", "2.50000"},
        {3, 0.32f, "Knee", "dB", "6.40000"},     {4, 0.1f, "Release", "ms", "30.0000"},
        {4, 1.0f, "Release", "ms", "300.000"},   {5, 1.0f, "Ceiling", "dB", "0.00000"},
        {5, 0.5f, "Ceiling", "dB", "-10.000"},   {5, 0.0f, "Ceiling", "dB", "-20.000"},
    };
    ScriptedHost host;
    Instance fx;
    for (const ParameterCase& c : kParameters) {
        SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(c.value));
        fx.set(c.index, c.value);
        EXPECT_EQ(fx.get(c.index), c.value);
        EXPECT_EQ(text(fx, effGetParamName, c.index), c.name);
        EXPECT_EQ(text(fx, effGetParamLabel, c.index), c.label);
        // The array is larger than the host's buffer and full of marks. The byte at
        // kVstMaxParamStrLen is the first one the plug-in must not touch, so a terminator written
        // one place too far is caught as well.
        std::array<char, 16> display;
        display.fill('#');
        fx.dispatch(effGetParamDisplay, c.index, 0, display.data());
        EXPECT_STREQ(display.data(), c.display);
        EXPECT_EQ(display[kVstMaxParamStrLen], '#') << "written past the host's buffer";
    }
    // Nothing for an index past the six.
    EXPECT_EQ(text(fx, effGetParamName, 6).substr(0, 3), "###");
    // Reading a parameter past the last gives 0 rather than a neighbouring value.
    EXPECT_EQ(fx.get(6), 0.0f);
}

TEST(SorvanPlugin, chunksAreTheRecordsInTheMachinesOrder) {
    ScriptedHost host;
    Instance fx;
    fx.dispatch(effSetProgram, 0, 3);
    // The edit makes program 3 differ from its factory values, so the chunk is shown to carry the
    // live state and not the table.
    fx.set(kKnee, 0.25f);
    const Bytes preset = fx.chunk(true);
    ASSERT_EQ(preset.size(), 60u);
    // memcmp with a length is needed because the magic includes a zero byte, at which a string
    // comparison would stop.
    EXPECT_EQ(std::memcmp(preset.data(), "PRWDN\0", 6), 0);
    EXPECT_EQ(preset[6], 2);
    EXPECT_EQ(preset[7], 0);
    EXPECT_STREQ(reinterpret_cast<const char*>(preset.data() + 8), "Drum Smasher");
    EXPECT_EQ(valueAt(preset, 0, kKnee), 0.25f);
    EXPECT_EQ(valueAt(preset, 0, kMaximize), 0.81f);
    const Bytes bank = fx.chunk(false);
    ASSERT_EQ(bank.size(), 728u);
    EXPECT_EQ(std::memcmp(bank.data(), "BRWDN\0", 6), 0);
    EXPECT_EQ(bank[6], 2);
    // A program inside a bank is the same 60-byte record as a preset chunk, header included. It
    // also shows that the edit of the knee is already in the bank without any separate store step.
    EXPECT_EQ(std::memcmp(bank.data() + programAt(3), preset.data(), 60), 0);
    EXPECT_STREQ(reinterpret_cast<const char*>(bank.data() + programAt(11) + 8), "Tight Mix");

    // Another instance takes them back whole.
    Instance other;
    ASSERT_EQ(other.setChunk(bank, false), 1);
    // Comparing the whole chunk covers names and values of all twelve programs at once, including
    // those that were never selected.
    EXPECT_EQ(other.chunk(false), bank);
    other.dispatch(effSetProgram, 0, 3);
    EXPECT_EQ(other.get(kKnee), 0.25f);
}

TEST(SorvanPlugin, olderChunksComeBackWithKneeHalvedAndTheCurrentVersion) {
    ScriptedHost host;
    Instance fx;
    Bytes bank = fx.chunk(false);
    putVersion(bank, 1);
    for (int k = 0; k < 12; ++k) {
        putVersion(bank, 1);
        bank[programAt(k) + 6] = 1;
        // Each program gets a knee of its own, from 0.6 down to 0.05 in the twelfth, so a
        // conversion that mixed up programs or treated only the current one would show. Halved,
        // they run from 0.3 to 0.025.
        putValue(bank, programAt(k), kKnee, 0.6f - 0.05f * static_cast<float>(k));
    }
    ASSERT_EQ(fx.setChunk(bank, false), 1);
    const Bytes back = fx.chunk(false);
    EXPECT_EQ(back[6], 2);
    for (int k = 0; k < 12; ++k) {
        SCOPED_TRACE(k);
        // Each record inside the bank must carry version 2 again. If a halved knee went out still
        // marked as version 1, the next load would halve it once more.
        EXPECT_EQ(std::memcmp(back.data() + programAt(k), "PRWDN\0\2\0", 8), 0);
        EXPECT_FLOAT_EQ(valueAt(back, programAt(k), kKnee), 0.5f * (0.6f - 0.05f * static_cast<float>(k)));
    }
    // The current program's live value has to follow the new bank too, not just the stored
    // records.
    EXPECT_FLOAT_EQ(fx.get(kKnee), 0.3f);

    Bytes preset = fx.chunk(true);
    putVersion(preset, 1);
    putValue(preset, 0, kKnee, 0.6f);
    ASSERT_EQ(fx.setChunk(preset, true), 1);
    EXPECT_FLOAT_EQ(fx.get(kKnee), 0.3f);
    EXPECT_EQ(fx.chunk(true)[6], 2);
}

// The sound state must survive a refused chunk completely, so a chunk has to be checked to its end
// before anything of it is taken over. Size, version and finite values are each broken in turn.
TEST(SorvanPlugin, refusesChunksOfOtherSizesVersionsOrValuesAndChangesNothing) {
    ScriptedHost host;
    Instance fx;
    fx.dispatch(effSetProgram, 0, 2);
    const Bytes bank = fx.chunk(false);
    const Bytes preset = fx.chunk(true);
    struct ChunkCase {
        Bytes bytes;
        bool isPreset;
        const char* catches;
    };
    Bytes versionSwapped = preset;
    // The bytes become 0, 2, the current version in the opposite order. Preset and bank files with
    // this version are accepted in the tests below, but a chunk must be in the machine's own
    // order.
    putVersion(versionSwapped, 512);
    Bytes newer = bank;
    putVersion(newer, 3);
    Bytes notANumber = preset;
    putValue(notANumber, 0, kRelease, std::numeric_limits<float>::quiet_NaN());
    Bytes infiniteInBank = bank;
    // The bad value sits in the last of the twelve programs, so a loader that copied programs
    // while checking them would already have changed eleven when it met it.
    putValue(infiniteInBank, programAt(11), kCeiling, std::numeric_limits<float>::infinity());
    const ChunkCase kRefused[] = {
        {Bytes(preset.begin(), preset.end() - 1), true, "a preset of 59 bytes"},
        {[&] {
             Bytes longer = preset;
             longer.push_back(0);
             return longer;
         }(),
         true, "a preset of 61 bytes"},
        {Bytes(bank.begin(), bank.end() - 1), false, "a bank of 727 bytes"},
        {bank, true, "a bank handed in as a preset"},
        {versionSwapped, true, "version 512 in a chunk"},
        {newer, false, "a bank of version 3"},
        {notANumber, true, "a preset with a value that is no number"},
        {infiniteInBank, false, "a bank with an infinite value in its last program"},
    };
    for (const ChunkCase& c : kRefused) {
        SCOPED_TRACE(c.catches);
        EXPECT_EQ(fx.setChunk(c.bytes, c.isPreset), 0);
        EXPECT_EQ(fx.chunk(false), bank);
        // Program 2 was selected before the snapshot; 0.505 is its factory Maximize and shows that
        // the live value did not move either.
        EXPECT_EQ(fx.get(kMaximize), 0.505f);
    }
}

// Finite values outside the range are limited and accepted: 7.5 becomes 1 and -2 becomes 0. This
// is different from NaN and infinity, which make the whole chunk fail.
TEST(SorvanPlugin, limitsChunkValuesToTheHostRangeAndTerminatesTheirNames) {
    ScriptedHost host;
    Instance fx;
    Bytes preset = fx.chunk(true);
    putValue(preset, 0, kMaximize, 7.5f);
    putValue(preset, 0, kCeiling, -2.0f);
    // Fills the complete name field and leaves no terminator. The loader has to end the name
    // itself, otherwise reading it would run on into the bytes that follow.
    std::memset(preset.data() + record::kNameOffset, 'A', record::kNameSize);
    ASSERT_EQ(fx.setChunk(preset, true), 1);
    EXPECT_EQ(fx.get(kMaximize), 1.0f);
    EXPECT_EQ(fx.get(kCeiling), 0.0f);
    // Two limits apply in turn: the stored name loses its last byte to the terminator, and the
    // host's buffer then shows at most kVstMaxProgNameLen - 1 characters of what is left.
    EXPECT_EQ(programName(fx, 0), std::string(record::kNameSize - 1, 'A').substr(0, kVstMaxProgNameLen - 1));
    EXPECT_EQ(std::strlen(fx.effect->bank().programs[0].name), record::kNameSize - 1);
}

TEST(SorvanPlugin, setProgramPastTheLastChangesNothing) {
    ScriptedHost host;
    Instance fx;
    fx.dispatch(effSetProgram, 0, 5);
    const Bytes before = fx.chunk(false);
    // 12 is the first number out of range. The request is ignored rather than limited to program
    // 11, so the selection stays at 5 with its Maximize of 0.585.
    fx.dispatch(effSetProgram, 0, 12);
    EXPECT_EQ(fx.dispatch(effGetProgram), 5);
    EXPECT_EQ(fx.get(kMaximize), 0.585f);
    EXPECT_EQ(fx.chunk(false), before);
}

TEST(SorvanPlugin, setProgramNameKeepsTwentyFourCharactersAndRefreshesTheHost) {
    ScriptedHost host;
    Instance fx;
    // Forgets what the host recorded so far, so that the count below covers the renaming alone.
    host.clearCalls();
    char name[] = "A name of thirty characters!!";
    fx.dispatch(effSetProgramName, 0, 0, name);
    EXPECT_EQ(std::string(fx.effect->bank().programs[0].name), "A name of thirty charact");
    EXPECT_EQ(host.callsOf(audioMasterUpdateDisplay).size(), 1u);
}

// Gives each test its own instance, folder and message list. The messages pile up over a whole
// test, so load() separates those of one call from the earlier ones.
class SorvanFiles : public ::testing::Test {
protected:
    ScriptedHost host;
    Instance fx;
    TemporaryFolder folder;
    CapturedMessages captured;

    // Saving is not free of effects: it renames the current program after the file, here to
    // "made". Tests that compare the bank before and after must therefore take their snapshot
    // after the last call of this helper.
    Bytes presetFile() {
        const std::string path = folder / "made.vzqp";
        EXPECT_TRUE(fx.effect->savePreset(path));
        return readFile(path);
    }
    // Writes the same path on each call, so the bytes are returned and not the path; a later call
    // replaces the file.
    Bytes bankFile() {
        const std::string path = folder / "made.vzqb";
        EXPECT_TRUE(fx.effect->saveBank(path));
        return readFile(path);
    }
    /** Loads bytes as a preset or bank file; the messages it showed. */
    std::vector<std::string> load(const Bytes& bytes, bool isPreset) {
        const std::string path = folder / (isPreset ? "load.vzqp" : "load.vzqb");
        writeFile(path, bytes);
        // Marks where this load's messages begin. Without it a test that loads several files would
        // see the earlier messages again.
        const std::size_t before = captured.messages().size();
        if (isPreset)
            fx.effect->loadPreset(path);
        else
            fx.effect->loadBank(path);
        std::vector<std::string> shown;
        const auto messages = captured.messages();
        for (std::size_t i = before; i < messages.size(); ++i) {
            EXPECT_EQ(messages[i].caption, "Sorvan Maximizer");
            shown.push_back(messages[i].text);
        }
        return shown;
    }
};

TEST_F(SorvanFiles, aSavedPresetNamesTheProgramAfterTheFirstTwentyFourCharactersOfItsFile) {
    // Changes one value and leaves the others, so the file can be checked for an edited value and
    // for an untouched one, the default Texture of 0.375.
    fx.set(kMaximize, 0.7f);
    const std::string stem = "abcdefghijklmnopqrstuvwxyz0123"; // 30 characters
    ASSERT_TRUE(fx.effect->savePreset(folder / (stem + ".vzqp")));
    // The host's 24-byte buffer shows 23 of them; the program holds all 24.
    EXPECT_EQ(std::string(fx.effect->bank().programs[0].name), stem.substr(0, 24));
    EXPECT_EQ(text(fx, effGetProgramName), stem.substr(0, 23));
    const Bytes file = readFile(folder / (stem + ".vzqp"));
    ASSERT_EQ(file.size(), 60u);
    EXPECT_EQ(std::memcmp(file.data(), "PRWDN\0\2\0", 8), 0);
    // Building the string stops at the first zero byte, so this also proves that the record holds
    // a terminator after the 24 characters.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(file.data() + 8)), stem.substr(0, 24));
    EXPECT_EQ(valueAt(file, 0, kMaximize), 0.7f);
    EXPECT_EQ(valueAt(file, 0, kTexture), 0.375f);
}

TEST_F(SorvanFiles, loadsPresetsOfEitherByteOrderAndHalvesTheOlderKnee) {
    struct VersionCase {
        std::uint16_t version;
        float knee;
    };
    // The versions are pairs of byte orders: 512 is 2 with its bytes swapped and 256 is 1. The
    // pair of version 2 keeps the knee of 0.4, the pair of version 1 halves it to 0.2. Only the
    // version field is swapped here; the values stay low byte first.
    for (const VersionCase c :
         {VersionCase{2, 0.4f}, VersionCase{512, 0.4f}, VersionCase{1, 0.2f}, VersionCase{256, 0.2f}}) {
        SCOPED_TRACE(c.version);
        fx.dispatch(effSetProgram, 0, 0);
        fx.set(kKnee, 0.4f);
        fx.set(kRelease, 0.9f);
        Bytes file = presetFile();
        putVersion(file, c.version);
        // The file was made from program 0 and is loaded into program 1, which shows that a preset
        // goes to the current program and leaves the selection alone.
        fx.dispatch(effSetProgram, 0, 1);
        // Drops the calls recorded during the preparation, so the six automations counted below,
        // one for each parameter, belong to the load.
        host.clearCalls();
        EXPECT_TRUE(load(file, true).empty());
        // The name comes from the record, which was saved as "made", and not from the loaded file,
        // which load() calls "load".
        EXPECT_EQ(text(fx, effGetProgramName), "made");
        EXPECT_FLOAT_EQ(fx.get(kKnee), c.knee);
        EXPECT_EQ(fx.get(kRelease), 0.9f);
        EXPECT_EQ(fx.dispatch(effGetProgram), 1);
        // The values reach the host as edits of the plug-in's own.
        EXPECT_EQ(host.automations().size(), 6u);
    }
}

TEST_F(SorvanFiles, refusesBadPresetFilesWithTheirMessageAndChangesNothing) {
    const Bytes good = presetFile();
    Bytes wrongMagic = good;
    wrongMagic[0] = 'X';
    Bytes newer = good;
    putVersion(newer, 3);
    Bytes notANumber = good;
    putValue(notANumber, 0, kTexture, std::numeric_limits<float>::quiet_NaN());
    const std::string broken = "Error! Cannot load the preset, the file is either incompatible or broken.";
    const std::string newerStart = "This preset is saved using the newer version of Sorvan Maximizer.";
    struct FileCase {
        Bytes bytes;
        std::string message;
        const char* catches;
    };
    // The bank file is written while this array is built, before the program is selected and the
    // snapshot taken, so saving it cannot disturb the comparison. The short files cover a read
    // that ends inside the values, one that ends inside the magic and one that gets nothing.
    const FileCase kRefused[] = {
        {wrongMagic, broken, "a wrong magic"},
        {newer, newerStart, "version 3"},
        {Bytes(good.begin(), good.end() - 1), broken, "a file one byte short of its record"},
        {Bytes(good.begin(), good.begin() + 4), broken, "a file shorter than its magic"},
        {Bytes{}, broken, "an empty file"},
        {notANumber, broken, "a value that is no number"},
        {bankFile(), broken, "a bank file"},
    };
    fx.dispatch(effSetProgram, 0, 4);
    const Bytes before = fx.chunk(false);
    for (const FileCase& c : kRefused) {
        SCOPED_TRACE(c.catches);
        const auto shown = load(c.bytes, true);
        // Must be an assertion that stops the test, since shown[0] is read next.
        ASSERT_EQ(shown.size(), 1u);
        // rfind from position 0 matches at the very start or not at all, so this is a test for a
        // prefix. The message about a newer version is given only by its beginning.
        EXPECT_EQ(shown[0].rfind(c.message, 0), 0u) << shown[0];
        EXPECT_EQ(fx.chunk(false), before);
        EXPECT_EQ(fx.get(kMaximize), 0.5f);
    }
    // A file that cannot be opened does nothing at all.
    EXPECT_FALSE(fx.effect->loadPreset(folder / "missing.vzqp"));
    // Each refused file showed one message, so an unchanged total proves that the missing file
    // showed none.
    EXPECT_EQ(captured.messages().size(), std::size(kRefused));
}

TEST_F(SorvanFiles, aBankSavesAndLoadsEveryProgramAndTheOlderOneHalvesKnee) {
    fx.dispatch(effSetProgram, 0, 7);
    char name[] = "A bank name past twenty-four";
    fx.dispatch(effSetProgramName, 0, 0, name);
    const Bytes saved = bankFile();
    ASSERT_EQ(saved.size(), 728u);
    EXPECT_EQ(std::memcmp(saved.data(), "BRWDN\0\2\0", 8), 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(saved.data() + programAt(7) + 8)),
              "A bank name past twenty-");
    for (const std::uint16_t version : {std::uint16_t{256}, std::uint16_t{1}, std::uint16_t{512}}) {
        SCOPED_TRACE(version);
        Bytes file = saved;
        // Changes the version of the bank header alone; the program records inside keep what was
        // saved. The halving expected below must therefore follow the bank's version.
        putVersion(file, version);
        for (int k = 0; k < 12; ++k)
            putValue(file, programAt(k), kKnee, 0.8f);
        EXPECT_TRUE(load(file, false).empty());
        // 512 is the current version in the other byte order and keeps 0.8; 256 and 1 both mean
        // the older version and give 0.4.
        const float knee = version == 512 ? 0.8f : 0.4f;
        const Bytes bank = fx.chunk(false);
        for (int k = 0; k < 12; ++k)
            EXPECT_FLOAT_EQ(valueAt(bank, programAt(k), kKnee), knee) << "program " << k;
        EXPECT_FLOAT_EQ(fx.get(kKnee), knee);
        EXPECT_EQ(std::string(fx.effect->bank().programs[7].name), "A bank name past twenty-");
        EXPECT_EQ(programName(fx, 11), "Tight Mix");
    }
}

TEST_F(SorvanFiles, refusesBadBankFilesWithTheirMessageAndChangesNothing) {
    const Bytes good = bankFile();
    Bytes wrongMagic = good;
    wrongMagic[1] = 'X';
    Bytes newer = good;
    putVersion(newer, 3);
    Bytes infinite = good;
    // A negative infinity in the first parameter of the last program complements the positive one
    // of the chunk test and again needs the whole bank checked before it is taken.
    putValue(infinite, programAt(11), kOnOff, -std::numeric_limits<float>::infinity());
    const std::string broken =
        "Error! Cannot load the preset bank, the file is either incompatible or broken.";
    const std::string newerStart = "This preset bank is saved using the newer version of Sorvan Maximizer.";
    struct FileCase {
        Bytes bytes;
        std::string message;
    };
    const FileCase kRefused[] = {
        {wrongMagic, broken}, {newer, newerStart},    {Bytes(good.begin(), good.end() - 1), broken},
        {infinite, broken},   {presetFile(), broken},
    };
    fx.dispatch(effSetProgram, 0, 4);
    // Taken after presetFile() ran for the array above, because saving that preset renamed program
    // 0; an earlier snapshot would differ from the bank without any load being at fault.
    const Bytes before = fx.chunk(false);
    for (std::size_t i = 0; i < std::size(kRefused); ++i) {
        SCOPED_TRACE(i);
        const auto shown = load(kRefused[i].bytes, false);
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].rfind(kRefused[i].message, 0), 0u) << shown[0];
        EXPECT_EQ(fx.chunk(false), before);
    }
}

} // namespace
