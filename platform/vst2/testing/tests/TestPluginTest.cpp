/*
 * Loads the test plug-in's library under a scripted host and checks what a host sees through the
 * effect record: audio, parameters, chunks, programs, events and the editor. The host has to exist
 * before the plug-in is loaded, because the entry asks it for a version and yields no effect when
 * the answer is 0. The fixture keeps that order for the plain tests. Tests of the environment
 * switches build their own host and plug-in, after they have set the variable.
 */
#include "platform/vst2/testing/LoadedPlugin.h"
#include "platform/vst2/testing/ScriptedHost.h"
#include "platform/testing/ScopedEnvironment.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <vector>

using platform::testing::ScopedEnvironment;

namespace {

using vst2::testing::LoadedPlugin;
using vst2::testing::ScriptedHost;

constexpr VstInt32 kFrames = 64;

class TestPluginTest : public ::testing::Test {
protected:
    // Sends an opcode that writes text and returns what it wrote. The buffer starts zeroed and the
    // dispatch result is dropped, so an opcode that writes nothing gives an empty string, as for
    // the name of parameter 5.
    std::string text(VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0) {
        std::array<char, 256> buffer{};
        plugin.dispatch(opcode, index, value, buffer.data());
        return buffer.data();
    }
    // effGetChunk answers with a size and stores the address of memory that belongs to the
    // plug-in. The bytes are copied out here, so the result stays valid whatever the plug-in does
    // next. A size of zero or less, or a null address, gives an empty vector before the size is
    // used as a length.
    std::vector<char> chunk() {
        void* data = nullptr;
        const VstIntPtr size = plugin.dispatch(effGetChunk, 0, 0, &data);
        if (size <= 0 || data == nullptr) return {};
        const auto* bytes = static_cast<const char*>(data);
        return std::vector<char>(bytes, bytes + size);
    }

    // Members are constructed in this order and destroyed in reverse: the host is active when the
    // plug-in's entry asks for its version, and is still there when the plug-in is closed.
    ScriptedHost host;
    LoadedPlugin plugin{VST2_TESTPLUGIN_PATH};
};

/** A stereo block of distinct samples and an output block to fill. */
struct StereoBlock {
    // Left rises from -0.3 to 0.33 and right falls from 0.5 to 0.059 over the 64 frames. The two
    // differ in each frame, so swapped channels or shifted frames show up as wrong values.
    StereoBlock() {
        for (VstInt32 i = 0; i < kFrames; ++i) {
            left[static_cast<std::size_t>(i)] = 0.01f * static_cast<float>(i) - 0.3f;
            right[static_cast<std::size_t>(i)] = 0.5f - 0.007f * static_cast<float>(i);
        }
    }
    std::array<float, kFrames> left{};
    std::array<float, kFrames> right{};
    std::array<float, kFrames> outLeft{};
    std::array<float, kFrames> outRight{};
    // These pointers aim into this object's own arrays. A copied block would still point at the
    // arrays of its source, so the tests construct a second block where they need one.
    float* inputs[2] = {left.data(), right.data()};
    float* outputs[2] = {outLeft.data(), outRight.data()};
};

TEST_F(TestPluginTest, effectRecordDescribesTheTestPlugin) {
    AEffect* effect = plugin.effect();
    ASSERT_NE(effect, nullptr) << plugin.error();
    EXPECT_EQ(effect->magic, kEffectMagic);
    EXPECT_EQ(effect->uniqueID, fourCharId('T', 's', 'T', '1'));
    // Compared as a whole and not bit by bit, so an extra flag fails the test just as a missing
    // one does.
    EXPECT_EQ(effect->flags, effFlagsHasEditor | effFlagsCanReplacing | effFlagsProgramChunks);
    EXPECT_EQ(effect->numInputs, 2);
    EXPECT_EQ(effect->numOutputs, 2);
    EXPECT_EQ(effect->numParams, 5);
    EXPECT_EQ(effect->numPrograms, 3);
    EXPECT_EQ(effect->version, 1000);
}

TEST_F(TestPluginTest, entryAsksTheHostVersionFirst) {
    ASSERT_NE(plugin.effect(), nullptr) << plugin.error();
    ASSERT_FALSE(host.calls().empty());
    EXPECT_EQ(host.calls().front().opcode, audioMasterVersion);
}

TEST(TestPlugin, aHostThatAnswersVersionZeroGetsNoPlugIn) {
    ScriptedHost host;
    host.setVstVersion(0);
    LoadedPlugin plugin(VST2_TESTPLUGIN_PATH);
    EXPECT_EQ(plugin.effect(), nullptr);
    // One recorded version call shows that the library was loaded and its entry ran, and that it
    // gave up on the answer and not before.
    EXPECT_EQ(host.callsOf(audioMasterVersion).size(), 1u);
}

TEST_F(TestPluginTest, gainParameterScalesBothChannels) {
    struct GainCase {
        float value;
        float gain;
        const char* catches;
    };
    // The gain is twice the parameter value after that is held to 0..1: 0.25 gives 0.5, while 1.5
    // becomes 1 and gives 2.
    constexpr GainCase kCases[] = {
        {0.5f, 1.0f, "the default value is unity"},
        {0.0f, 0.0f, "0 silences"},
        {1.0f, 2.0f, "1 doubles"},
        {0.25f, 0.5f, "the mapping is linear"},
        {1.5f, 2.0f, "a value above 1 is taken as 1"},
        {-0.5f, 0.0f, "a value below 0 is taken as 0"},
    };
    ASSERT_NE(plugin.effect(), nullptr) << plugin.error();
    for (const GainCase& c : kCases) {
        SCOPED_TRACE(c.catches);
        plugin.setParameter(0, c.value);
        // A new block for each case starts with silent outputs, so samples left by an earlier case
        // cannot satisfy the checks.
        StereoBlock block;
        plugin.processReplacing(block.inputs, block.outputs, kFrames);
        for (std::size_t i = 0; i < kFrames; ++i) {
            EXPECT_FLOAT_EQ(block.outLeft[i], block.left[i] * c.gain);
            EXPECT_FLOAT_EQ(block.outRight[i], block.right[i] * c.gain);
        }
    }
}

TEST_F(TestPluginTest, processReplacingWorksInPlace) {
    ASSERT_NE(plugin.effect(), nullptr) << plugin.error();
    plugin.setParameter(0, 1.0f);
    StereoBlock block;
    // The call below overwrites the samples in block, so the expected values come from a second
    // block, which the constructor fills identically.
    const StereoBlock original;
    plugin.processReplacing(block.inputs, block.inputs, kFrames);
    for (std::size_t i = 0; i < kFrames; ++i)
        EXPECT_FLOAT_EQ(block.left[i], 2.0f * original.left[i]);
}

TEST_F(TestPluginTest, accumulatingProcessAddsIntoTheOutputs) {
    ASSERT_NE(plugin.effect(), nullptr) << plugin.error();
    plugin.setParameter(0, 1.0f);
    StereoBlock block;
    // Different starting values per channel tell adding from replacing. In frame 0 the left output
    // becomes 1 + 2 * -0.3 = 0.4 and the right one -1 + 2 * 0.5 = 0.
    block.outLeft.fill(1.0f);
    block.outRight.fill(-1.0f);
    plugin.process(block.inputs, block.outputs, kFrames);
    for (std::size_t i = 0; i < kFrames; ++i) {
        EXPECT_FLOAT_EQ(block.outLeft[i], 1.0f + 2.0f * block.left[i]);
        EXPECT_FLOAT_EQ(block.outRight[i], -1.0f + 2.0f * block.right[i]);
    }
}

TEST_F(TestPluginTest, parametersNameLabelAndShowTheirValues) {
    struct ParameterCase {
        VstInt32 index;
        float value;
        const char* name;
        const char* label;
        const char* display;
    };
    // Gain displays its factor, so the value 0.5 reads 1.00. The others display a percentage with
    // two decimals, so 0.256 reads 25.60.
    constexpr ParameterCase kCases[] = {
        {0, 0.5f, "Gain", "x", "1.00"},
        {1, 0.256f, "Param1", "%", "25.60"},
        {4, 1.0f, "Param4", "%", "100.00"},
        {3, 0.0f, "Param3", "%", "0.00"},
    };
    ASSERT_NE(plugin.effect(), nullptr) << plugin.error();
    for (const ParameterCase& c : kCases) {
        SCOPED_TRACE(c.name);
        plugin.setParameter(c.index, c.value);
        EXPECT_FLOAT_EQ(plugin.getParameter(c.index), c.value);
        EXPECT_EQ(text(effGetParamName, c.index), c.name);
        EXPECT_EQ(text(effGetParamLabel, c.index), c.label);
        EXPECT_EQ(text(effGetParamDisplay, c.index), c.display);
    }
    plugin.setParameter(5, 0.3f); // past the last parameter: ignored
    EXPECT_EQ(plugin.getParameter(5), 0.0f);
    // Valid indexes are 0 to 4. The name request for index 5 leaves the buffer of text()
    // untouched, which reads as an empty string.
    EXPECT_EQ(text(effGetParamName, 5), "");
}

TEST_F(TestPluginTest, chunkGivesBackExactlyTheBytesItWasGiven) {
    ASSERT_NE(plugin.effect(), nullptr) << plugin.error();
    std::vector<char> bytes(1024 * 1024);
    // A fixed seed makes mt19937 give the same bytes on each run, so a failure can be repeated.
    // Random bytes include zeros, which a copy that treats the chunk as text would stop at.
    std::mt19937 random(20240601);
    for (char& byte : bytes)
        byte = static_cast<char>(random() & 0xFF);

    EXPECT_EQ(plugin.dispatch(effSetChunk, 0, static_cast<VstIntPtr>(bytes.size()), bytes.data()), 1);
    const std::vector<char> kept = bytes;
    bytes.assign(bytes.size(), 0); // the plug-in owns its copy
    EXPECT_EQ(chunk(), kept);
    EXPECT_EQ(chunk(), kept); // and keeps it across reads
}

TEST_F(TestPluginTest, chunkWithoutOneSetSerialisesTheParametersAndRestoresThem) {
    ASSERT_NE(plugin.effect(), nullptr) << plugin.error();
    // 0.75 and 0.125 are exact in binary, so the comparisons after the restore can ask for
    // equality.
    plugin.setParameter(0, 0.75f);
    plugin.setParameter(2, 0.125f);
    std::vector<char> saved = chunk();
    ASSERT_FALSE(saved.empty());
    // Both values are moved away first; otherwise a restore that did nothing would pass.
    plugin.setParameter(0, 0.0f);
    plugin.setParameter(2, 1.0f);
    // chunk() reads with index 0, the bank form, and this call writes with index 1, the preset
    // form. The parameters must come back even so.
    EXPECT_EQ(plugin.dispatch(effSetChunk, 1, static_cast<VstIntPtr>(saved.size()), saved.data()), 1);
    EXPECT_EQ(plugin.getParameter(0), 0.75f);
    EXPECT_EQ(plugin.getParameter(2), 0.125f);
}

TEST_F(TestPluginTest, chunkLargerThanTheLimitIsRefusedAndTheOldOneKept) {
    ASSERT_NE(plugin.effect(), nullptr) << plugin.error();
    // This small chunk is accepted first, so the refusal below has something to preserve. The
    // refused size is one byte above 64 MiB, 67108865.
    std::vector<char> small{'a', 'b', 'c'};
    ASSERT_EQ(plugin.dispatch(effSetChunk, 0, 3, small.data()), 1);
    // The size alone is refused: the plug-in never reads the bytes it was promised.
    EXPECT_EQ(plugin.dispatch(effSetChunk, 0, 64 * 1024 * 1024 + 1, small.data()), 0);
    EXPECT_EQ(chunk(), small);
}

TEST_F(TestPluginTest, programNamesAreListedAndSettable) {
    ASSERT_NE(plugin.effect(), nullptr) << plugin.error();
    EXPECT_EQ(text(effGetProgramNameIndexed, 0), "Program 1");
    EXPECT_EQ(text(effGetProgramNameIndexed, 2), "Program 3");
    // Index 3 is one past the last of the three programs. The temporary array lives until the end
    // of the full expression, so its address is valid during the call.
    EXPECT_EQ(plugin.dispatch(effGetProgramNameIndexed, 3, 0, std::array<char, 64>{}.data()), 0);

    plugin.dispatch(effSetProgram, 0, 1);
    EXPECT_EQ(plugin.dispatch(effGetProgram), 1);
    EXPECT_EQ(text(effGetProgramName), "Program 2");
    char name[] = "Warm pad with a very long name";
    plugin.dispatch(effSetProgramName, 0, 0, name);
    // The name is cut to kVstMaxProgNameLen - 1 characters, which leaves room for its zero. Only
    // the current program, 1, takes the new name; the indexed reads below show program 1 changed
    // and program 0 as it was.
    EXPECT_EQ(text(effGetProgramName), std::string(name, kVstMaxProgNameLen - 1));
    EXPECT_EQ(text(effGetProgramNameIndexed, 1), std::string(name, kVstMaxProgNameLen - 1));
    EXPECT_EQ(text(effGetProgramNameIndexed, 0), "Program 1");
}

TEST_F(TestPluginTest, describesItselfToTheHost) {
    ASSERT_NE(plugin.effect(), nullptr) << plugin.error();
    EXPECT_EQ(text(effGetEffectName), "TestPlugin");
    EXPECT_EQ(text(effGetVendorString), "Corvala Tests");
    EXPECT_EQ(text(effGetProductString), "TestPlugin");
    EXPECT_EQ(plugin.dispatch(effGetVendorVersion), 1000);
    EXPECT_EQ(plugin.dispatch(effGetPlugCategory), kPlugCategEffect);
    EXPECT_EQ(plugin.dispatch(effGetParameterProperties, 0, 0, std::array<char, 256>{}.data()), 0);
}

TEST_F(TestPluginTest, canDoAnswersItsThreeKinds) {
    struct CanDoCase {
        const char* text;
        VstIntPtr expected;
    };
    // 1 means yes, -1 means no and 0 means that the plug-in does not know the text.
    constexpr CanDoCase kCases[] = {
        {"receiveVstEvents", 1}, {"receiveVstMidiEvent", 1}, {"offline", -1}, {"sendVstEvents", 0}, {"", 0},
    };
    ASSERT_NE(plugin.effect(), nullptr) << plugin.error();
    for (const CanDoCase& c : kCases) {
        SCOPED_TRACE(c.text);
        // dispatch takes a pointer to writable memory, so the literal is copied into a string
        // first.
        std::string asked = c.text;
        EXPECT_EQ(plugin.dispatch(effCanDo, 0, 0, asked.data()), c.expected);
    }
}

TEST_F(TestPluginTest, editorHasItsRectangleAndOpensNoWindow) {
    ASSERT_NE(plugin.effect(), nullptr) << plugin.error();
    // The plug-in stores the address of its own rectangle here; the caller neither fills nor frees
    // it.
    ERect* rect = nullptr;
    ASSERT_EQ(plugin.dispatch(effEditGetRect, 0, 0, &rect), 1);
    ASSERT_NE(rect, nullptr);
    EXPECT_EQ(rect->top, 0);
    EXPECT_EQ(rect->left, 0);
    EXPECT_EQ(rect->bottom, 200);
    EXPECT_EQ(rect->right, 300);
    // No window was created under this number, so opening must succeed without using the handle.
    EXPECT_EQ(plugin.dispatch(effEditOpen, 0, 0, reinterpret_cast<void*>(std::uintptr_t{0x3c00001})), 1);
    plugin.dispatch(effEditIdle);
    plugin.dispatch(effEditClose);
}

TEST_F(TestPluginTest, countsTheMidiEventsItReceives) {
    ASSERT_NE(plugin.effect(), nullptr) << plugin.error();
    VstMidiEvent noteOn{};
    noteOn.type = kVstMidiType;
    noteOn.byteSize = sizeof(VstMidiEvent);
    noteOn.midiData[0] = static_cast<char>(0x90);
    VstMidiEvent noteOff = noteOn;
    noteOff.midiData[0] = static_cast<char>(0x80);
    VstEvent other{};
    other.type = kVstSysExType;
    // Same field order as VstEvents, with room for three pointers. Each entry is reached as a
    // VstEvent, whose type field tells the receiver which record it really has.
    struct {
        VstInt32 numEvents;
        VstIntPtr reserved;
        VstEvent* events[3];
    } list{3, 0, {reinterpret_cast<VstEvent*>(&noteOn), reinterpret_cast<VstEvent*>(&noteOff), &other}};
    EXPECT_EQ(plugin.dispatch(effProcessEvents, 0, 0, &list), 1);
    // Of the three events, the note on and the note off count and the system exclusive one does
    // not, so the answer is 2. The plug-in reports the count through this vendor-specific index.
    EXPECT_EQ(plugin.dispatch(effVendorSpecific, fourCharId('T', 's', 'E', 'v')), 2);
}

// One variable setting and the plug-in expected from it. Where loads is false there is no effect
// to ask, and uniqueId and category go unused.
struct SwitchCase {
    const char* variable;
    const char* value;
    bool loads;
    VstInt32 uniqueId;
    VstIntPtr category;
    const char* catches;
};
constexpr VstInt32 kDefaultId = fourCharId('T', 's', 'T', '1');
// The ID is a signed 32-bit field, so 0xFFFFFFFF reads back as -1. The text 12ab must not be taken
// as 12: an ID that does not parse to its end leaves the default in place.
constexpr SwitchCase kSwitches[] = {
    {"TESTPLUGIN_REFUSE", "1", false, 0, 0, "the entry refuses"},
    {"TESTPLUGIN_REFUSE", "0", true, kDefaultId, kPlugCategEffect, "only 1 refuses"},
    {"TESTPLUGIN_CATEGORY", "10", true, kDefaultId, kPlugCategShell, "the category is the one asked for"},
    {"TESTPLUGIN_UNIQUEID", "0", true, 0, kPlugCategEffect, "ID 0 is allowed"},
    {"TESTPLUGIN_UNIQUEID", "123456", true, 123456, kPlugCategEffect, "a decimal ID"},
    {"TESTPLUGIN_UNIQUEID", "0x4142434B", true, 0x4142434B, kPlugCategEffect, "a hexadecimal ID"},
    {"TESTPLUGIN_UNIQUEID", "0xFFFFFFFF", true, -1, kPlugCategEffect, "an ID with the top bit set"},
    {"TESTPLUGIN_UNIQUEID", "12ab", true, kDefaultId, kPlugCategEffect, "a malformed ID keeps the default"},
};

TEST(TestPlugin, environmentSwitchesChangeWhatTheEntryBuilds) {
    for (const SwitchCase& c : kSwitches) {
        SCOPED_TRACE(std::string(c.catches) + ": " + c.variable + "=" + c.value);
        // The variable must be set before the library is loaded. At the end of each pass the
        // plug-in goes first, then the host, then the variable, so the next pass can construct its
        // own host without a throw.
        ScopedEnvironment environment(c.variable, c.value);
        ScriptedHost host;
        LoadedPlugin plugin(VST2_TESTPLUGIN_PATH);
        ASSERT_EQ(plugin.effect() != nullptr, c.loads) << plugin.error();
        if (!c.loads) continue;
        EXPECT_EQ(plugin.effect()->uniqueID, c.uniqueId);
        EXPECT_EQ(plugin.dispatch(effGetPlugCategory), c.category);
    }
}

TEST(TestPlugin, asksTheHostWhenItsProductIsAskedForWithTheSwitchOn) {
    ScriptedHost host;
    host.setSampleRate(96000);
    host.setBlockSize(333);
    host.setCanDo("sendVstMidiEvent", -1);
    host.setCanDo("receiveVstSysexEvent", 1);
    host.setInputLatency(64);
    host.setOutputLatency(96);
    {
        // The switch lasts for this block only. The plug-in is declared after it and so is closed
        // before the variable is put back.
        ScopedEnvironment environment("TESTPLUGIN_ASK_HOST", "1");
        LoadedPlugin plugin(VST2_TESTPLUGIN_PATH);
        std::array<char, kVstMaxProductStrLen> product{};
        plugin.dispatch(effGetProductString, 0, 0, product.data());
        // The text strings together the host's answers: sample rate, block size, the two can-do
        // answers, the tempo and the input and output latency. The tempo is a dash because the
        // host has no time information yet.
        EXPECT_STREQ(product.data(), "sr=96000 bs=333 cd=-1,1 t=- l=64,96");
        VstTimeInfo time{};
        time.tempo = 133.5;
        host.setTimeInfo(time);
        plugin.dispatch(effGetProductString, 0, 0, product.data());
        EXPECT_STREQ(product.data(), "sr=96000 bs=333 cd=-1,1 t=133.5 l=64,96") << "asked again each time";
    }
    // Loaded after the block has ended, so the switch is off again and the plain name comes back.
    LoadedPlugin plain(VST2_TESTPLUGIN_PATH);
    std::array<char, kVstMaxProductStrLen> product{};
    plain.dispatch(effGetProductString, 0, 0, product.data());
    EXPECT_STREQ(product.data(), "TestPlugin") << "without the switch";
}

TEST(TestPlugin, reportsEachNewValueItIsSetToWithTheAutomateSwitchOn) {
    ScriptedHost host;
    ScopedEnvironment environment("TESTPLUGIN_AUTOMATE", "1");
    LoadedPlugin plugin(VST2_TESTPLUGIN_PATH);
    plugin.setParameter(2, 0.25f);
    plugin.setParameter(2, 0.25f);
    plugin.setParameter(3, 1.5f);
    plugin.setParameter(3, 1.0f);
    // Four calls give two reports. The second 0.25 changes nothing; 1.5 is held to 1.0 and
    // reported as such, and the 1.0 after it is again no change.
    const std::vector<ScriptedHost::Automation> expected{{2, 0.25f}, {3, 1.0f}};
    EXPECT_EQ(host.automations(), expected) << "once per change, with the value the parameter took";
}

} // namespace
