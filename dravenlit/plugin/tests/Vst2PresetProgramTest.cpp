// The preset tree as a DAW meets it through the test product's plug-in file: the current preset's name is the
// program name, and MIDI bank select plus program change pick a preset of the tree while the user's setting
// allows it.

#include "dravenlit/core/BinaryDataWriter.h"
#include "dravenlit/core/Folders.h"
#include "dravenlit/core/RegistryWriter.h"

#include "platform/settings/SettingsStore.h"
#include "platform/vst2/testing/LoadedPlugin.h"
#include "platform/vst2/testing/ScriptedHost.h"

#include "Vst2TestProduct.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using vst2::testing::LoadedPlugin;
using vst2::testing::ScriptedHost;

constexpr const char* kProductKey = "Software\\Dravenlit\\TestProduct\\2.0";
constexpr VstInt32 kBlock = 64;
/** More than one bank of 128 programs. */
constexpr int kPresetCount = 130;

/** Gain of preset k: k / 100, so that each preset is told apart by what the product does to the sound. */
float gainOf(int k) {
    return static_cast<float>(k) / 100.0f;
}

std::string presetName(int k) {
    char text[32];
    std::snprintf(text, sizeof text, "Preset %03d", k);
    return text;
}

/** The test product's preset file: its plug-in id, version 1, the gain and the two other sound parameters. */
void writePreset(const fs::path& file, float gain) {
    BinaryFileWriter writer(frameworkPathOf(file.string()));
    writer.writeTag("DtsT", 1);
    writer.writeInt32(3);
    writer.writeFloat(gain);
    writer.writeFloat(1.0f);
    writer.writeFloat(0.0f);
    ASSERT_TRUE(writer.close());
}

/** Environment variables set for the test and put back afterwards. */
class Environment {
public:
    Environment() = default;
    Environment(const Environment&) = delete;
    Environment& operator=(const Environment&) = delete;
    ~Environment() {
        for (const auto& [name, old] : saved) {
            if (old)
                setenv(name.c_str(), old->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
    }
    void set(const std::string& name, const std::string& value) {
        if (saved.find(name) == saved.end()) {
            const char* old = std::getenv(name.c_str());
            saved[name] = old != nullptr ? std::optional<std::string>(old) : std::nullopt;
        }
        setenv(name.c_str(), value.c_str(), 1);
    }

private:
    std::map<std::string, std::optional<std::string>> saved;
};

class Vst2PresetProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder =
            fs::temp_directory_path() / ("dravenlit-vst2-presets-" + std::to_string(getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder);
        fs::create_directories(folder / "Presets");
        // The plug-in reads its settings and folders from the environment on every call: all of them here.
        environment.set("WINPLATFORM_SETTINGS_ROOT", (folder / "settings").string());
        platform::setSettingsRootForTesting((folder / "settings").string());
        environment.set("XDG_DATA_HOME", (folder / "data").string());
        environment.set("XDG_DOCUMENTS_DIR", (folder / "documents").string());
        for (int k = 0; k < kPresetCount; ++k)
            writePreset(folder / "Presets" / (presetName(k) + ".dqp"), gainOf(k));
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }

    void storeSettings(bool programChanges) {
        RegistryWriter settings(kProductKey);
        settings.text("PresetFolder", frameworkPathOf((folder / "Presets").string()), {});
        settings.integer("EnableMIDIProgramChanges", programChanges ? 1 : 0, 0);
    }

    /** A copy of the product's file: loaded afresh, so its process-wide objects read this test's settings. */
    std::string productCopy() {
        const fs::path to = folder / "DravenlitTestProduct.so";
        fs::copy_file(kProductPath, to, fs::copy_options::overwrite_existing);
        return to.string();
    }

    static std::string programName(LoadedPlugin& plugin) {
        std::vector<char> buffer(kVstMaxProgNameLen + 1, '\0');
        plugin.dispatch(effGetProgramName, 0, 0, buffer.data());
        return buffer.data();
    }

    /** Hands the messages to the plug-in and plays one block, in which the processor decodes them. */
    static void playMidi(LoadedPlugin& plugin, const std::vector<std::vector<unsigned char>>& messages) {
        std::vector<VstMidiEvent> midi(messages.size());
        std::vector<char> storage(sizeof(VstEvents) + messages.size() * sizeof(VstEvent*));
        auto* events = reinterpret_cast<VstEvents*>(storage.data());
        events->numEvents = static_cast<VstInt32>(messages.size());
        for (std::size_t i = 0; i < messages.size(); ++i) {
            midi[i] = VstMidiEvent{};
            midi[i].type = kVstMidiType;
            midi[i].byteSize = sizeof(VstMidiEvent);
            for (std::size_t b = 0; b < messages[i].size() && b < 3; ++b)
                midi[i].midiData[b] = static_cast<char>(messages[i][b]);
            events->events[i] = reinterpret_cast<VstEvent*>(&midi[i]);
        }
        plugin.dispatch(effProcessEvents, 0, 0, events);
        std::vector<float> in(kBlock, 0.5f);
        std::vector<float> out(kBlock, 0.0f);
        std::vector<float*> inputs(4, in.data());
        std::vector<float*> outputs(2, out.data());
        plugin.processReplacing(inputs.data(), outputs.data(), kBlock);
    }

    static void resume(LoadedPlugin& plugin) {
        plugin.dispatch(effSetSampleRate, 0, 0, nullptr, 44100.0f);
        plugin.dispatch(effSetBlockSize, 0, kBlock);
        plugin.dispatch(effMainsChanged, 0, 1);
    }

    /** The gain entry's host value for a gain (range 0 to 4). */
    static float hostGain(float gain) { return gain / 4.0f; }

    ScriptedHost host;
    Environment environment;
    fs::path folder;
};

TEST_F(Vst2PresetProgramTest, aBankSelectAndProgramChangeLoadThatPresetAndNameTheProgram) {
    storeSettings(true);
    LoadedPlugin plugin(productCopy());
    ASSERT_NE(plugin.effect(), nullptr) << plugin.error();
    resume(plugin);

    struct Step {
        const char* catches;
        std::vector<std::vector<unsigned char>> messages;
        int expected;
    };
    const Step steps[] = {
        {"a program change in bank 0", {{0xC0, 5, 0}}, 5},
        {"bank 1 (coarse 0, fine 1) then program 1: the 130th preset",
         {{0xB0, 0, 0}, {0xB0, 32, 1}, {0xC0, 1, 0}},
         129},
        {"the bank is kept for the next program change", {{0xC0, 0, 0}}, 128},
        {"back to bank 0 on another channel", {{0xB3, 0, 0}, {0xB3, 32, 0}, {0xC3, 127, 0}}, 127},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.catches);
        const float previous = plugin.getParameter(0);
        // The host's audio thread decodes the messages; the preset is loaded on the host's own thread, at its
        // next call, never in the middle of a block.
        std::thread audio([&] { playMidi(plugin, step.messages); });
        audio.join();
        EXPECT_NEAR(plugin.getParameter(0), previous, kTolerance) << "not loaded on the audio thread";
        EXPECT_EQ(programName(plugin), presetName(step.expected));
        EXPECT_NEAR(plugin.getParameter(0), hostGain(gainOf(step.expected)), kTolerance);
        std::vector<char> indexed(kVstMaxProgNameLen + 1, '\0');
        EXPECT_EQ(plugin.dispatch(effGetProgramNameIndexed, 0, 0, indexed.data()), 1);
        EXPECT_EQ(std::string(indexed.data()), presetName(step.expected));
    }

    const float before = plugin.getParameter(0);
    playMidi(plugin, {{0xB0, 0, 5}, {0xC0, 0, 0}});
    EXPECT_EQ(programName(plugin), presetName(127)) << "a program beyond the tree selects nothing";
    EXPECT_NEAR(plugin.getParameter(0), before, kTolerance);
}

TEST_F(Vst2PresetProgramTest, programChangesSelectNothingUnlessTheUserAllowsThem) {
    storeSettings(false);
    LoadedPlugin plugin(productCopy());
    ASSERT_NE(plugin.effect(), nullptr) << plugin.error();
    resume(plugin);
    const std::string name = programName(plugin);
    const float gain = plugin.getParameter(0);
    playMidi(plugin, {{0xC0, 5, 0}});
    EXPECT_EQ(programName(plugin), name);
    EXPECT_NEAR(plugin.getParameter(0), gain, kTolerance);
}

} // namespace
