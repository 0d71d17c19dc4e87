// The test product's editor, a window on the window controller, in the scripted VST 2 host under a test X
// server, on both drawing paths: a knob dragged with XTest reaches the host as begin, values and end, the Undo
// button takes the edit back, and the preset menu loads a preset from the preset folder the settings name; MIDI
// learn binds host MIDI controllers to the gain knob and to the control manager's width knob.
#include "dravenlit/core/Folders.h"
#include "dravenlit/plugin/tests/TestProductMidiLearn.h"
#include "platform/settings/SettingsStore.h"
#include "platform/testing/ScopedEnvironment.h"
#include "platform/testing/TemporaryFolder.h"
#include "platform/vst2/testing/LoadedPlugin.h"
#include "platform/vst2/testing/ScriptedHost.h"
#include "platform/x11/Connection.h"
#include "platform/x11/Window.h"
#include "platform/x11/testing/EditorHostFixture.h"
#include "platform/x11/testing/XServer.h"

#include <gtest/gtest.h>

// After the test framework: Xlib's macros (None, Bool) would break its templates.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace xt = platform::x11::testing;
using vst2::testing::LoadedPlugin;
using vst2::testing::ScriptedHost;

// Where the test product's editor puts things (unscaled pixels, the window at the parent's top-left).
constexpr int kKnobX = 44;
constexpr int kUndoX = 100;
constexpr int kTopBarY = 76;
constexpr int kPresetNameX = 150;
constexpr int kPresetNameY = 11;
/** The test product: its plug-in id, preset format version and key of its settings. */
constexpr const char* kPluginId = "DtsT";
constexpr std::int32_t kPresetVersion = 1;
constexpr const char* kProductKey = "Software\\Dravenlit\\TestProduct\\2.0";
/** The colour of the editor's label texts. */
constexpr platform::x11::Colour kLabelText = 0xF0F0F0;
/** The gain: 0 to 4, host value = gain / 4. */
constexpr float kPresetGain = 3.0f;

void writeInt32(std::ofstream& out, std::int32_t value) {
    unsigned char bytes[4];
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<unsigned char>((static_cast<std::uint32_t>(value) >> (8 * i)) & 0xFF);
    out.write(reinterpret_cast<const char*>(bytes), 4);
}

/** A preset of the gain alone: the other parameters take their defaults. */
void writeGainPreset(const std::filesystem::path& file, float gain) {
    std::ofstream out(file, std::ios::binary);
    out.write(kPluginId, 4);
    writeInt32(out, kPresetVersion);
    writeInt32(out, 1);
    std::int32_t bits = 0;
    std::memcpy(&bits, &gain, 4);
    writeInt32(out, bits);
}

class GenericPluginInterfaceEditorTest : public xt::EditorHostFixture<::testing::TestWithParam<std::uint32_t>> {
public:
    static void SetUpTestSuite() { startServer(platform::x11::Size{400, 300}); }
    static void TearDownTestSuite() { stopServer(); }

    void SetUp() override {
        if (!server->isRunning()) GTEST_SKIP() << "Xvfb could not be started";
        editorSwitch.emplace("DRAVENLIT_TESTPRODUCT_EDITOR", "1");
        settingsRoot.emplace("WINPLATFORM_SETTINGS_ROOT", settingsFolder.path());
        documents.emplace("XDG_DOCUMENTS_DIR", settingsFolder.path() + "/documents");
        std::optional<platform::SettingsKey> maker =
            platform::SettingsKey::create(platform::Hive::user, "Software\\Dravenlit");
        ASSERT_TRUE(maker);
        ASSERT_TRUE(maker->writeNumber("GraphicsAcceleration", GetParam()));
        writeGainPreset(std::filesystem::path(presetsFolder.path()) / "Bright.dqp", kPresetGain);
        std::optional<platform::SettingsKey> product = platform::SettingsKey::create(platform::Hive::user, kProductKey);
        ASSERT_TRUE(product);
        ASSERT_TRUE(product->writeText("PresetFolder", frameworkPathOf(presetsFolder.path())));
        openHost(platform::x11::Rect::at(0, 0, 300, 160), "Scripted host");
        if (HasFatalFailure()) return;
        plugin.emplace(DRAVENLIT_TESTPRODUCT_PATH);
        ASSERT_NE(plugin->effect(), nullptr) << plugin->error();
        plugin->dispatch(effOpen);
        ASSERT_EQ(plugin->dispatch(effEditOpen, 0, 0, reinterpret_cast<void*>(parent->id())), 1);
        ASSERT_TRUE(idleUntil([&] { return xt::children(server->displayName(), parent->id()).size() == 1; }));
        // The window is mapped and drawn once before the pointer goes to it.
        idleUntil([] { return false; }, std::chrono::milliseconds{200});
    }
    void TearDown() override {
        if (plugin) plugin->close();
        plugin.reset();
        closeHost();
        documents.reset();
        editorSwitch.reset();
        settingsRoot.reset();
    }

    bool idleUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds{5}) {
        return turnHostUntil(done, limit);
    }
    void turnHost() override {
        plugin->dispatch(effEditIdle);
        hostConnection->wait(std::chrono::milliseconds{5});
    }
    void turnHostBetweenMoves() override { plugin->dispatch(effEditIdle); }
    float gain() { return plugin->getParameter(0); }

    std::optional<platform::testing::ScopedEnvironment> editorSwitch;
    platform::testing::TemporaryFolder settingsFolder;
    platform::testing::TemporaryFolder presetsFolder;
    std::optional<platform::testing::ScopedEnvironment> settingsRoot;
    std::optional<platform::testing::ScopedEnvironment> documents;
    ScriptedHost host;
    std::optional<LoadedPlugin> plugin;
};

/** The popup menu's face colour, which nothing else on the screen has. */
constexpr platform::x11::Colour kMenuFace = 0xF2F2F2;

/** The screen below the preset name shows an open menu. */
bool popupShown(const std::string& display, platform::x11::WindowId root,
                std::optional<platform::x11::Image>* shown = nullptr) {
    const std::optional<platform::x11::Image> shot = xt::capture(display, root);
    if (!shot || xt::countPixels(*shot, platform::x11::Rect::at(kPresetNameX - 70, kPresetNameY + 4, 200, 120),
                                 kMenuFace) < 400)
        return false;
    if (shown != nullptr) *shown = shot;
    return true;
}

TEST_P(GenericPluginInterfaceEditorTest, aDragIsOneEditThatUndoTakesBackAndThePresetMenuLoadsAPreset) {
    const float before = gain();
    host.clearCalls();
    drag(kKnobX, 60, 20);
    ASSERT_TRUE(idleUntil([&] { return !host.callsOf(audioMasterEndEdit).empty(); }));
    EXPECT_EQ(host.callsOf(audioMasterBeginEdit).size(), 1u);
    EXPECT_EQ(host.callsOf(audioMasterEndEdit).size(), 1u);
    const auto calls = host.calls();
    std::size_t begin = calls.size();
    std::size_t end = 0;
    std::size_t values = 0;
    for (std::size_t i = 0; i < calls.size(); ++i) {
        if (calls[i].opcode == audioMasterBeginEdit && begin == calls.size()) begin = i;
        if (calls[i].opcode == audioMasterEndEdit) end = i;
    }
    for (std::size_t i = 0; i < calls.size(); ++i)
        if (calls[i].opcode == audioMasterAutomate && calls[i].index == 0) {
            ++values;
            EXPECT_GT(i, begin);
            EXPECT_LT(i, end);
        }
    EXPECT_GT(values, 1u) << "the drag's values between begin and end";
    const float dragged = gain();
    EXPECT_GT(dragged, before + 0.05f);
    idleUntil([] { return false; }, std::chrono::milliseconds{100});
    if (const auto shot = xt::capture(server->displayName(), parent->id()))
        xt::saveCapture(*shot, GetParam() != 0 ? "GenericPluginInterface-dragged-gl" : "GenericPluginInterface-dragged");

    click(kUndoX, kTopBarY);
    EXPECT_TRUE(idleUntil([&] { return std::fabs(gain() - before) < 1e-4f; })) << "Undo restores the gain";

    // The menu runs modally inside the idle call that handles the press: the keys come from another thread.
    std::atomic<bool> picked{false};
    std::optional<platform::x11::Image> menuShot;
    std::thread chooser([&] {
        const std::string display = server->displayName();
        Display* keys = XOpenDisplay(display.c_str());
        if (keys == nullptr) return;
        const platform::x11::WindowId root = DefaultRootWindow(keys);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds{10};
        while (!popupShown(display, root, &menuShot) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds{10});
        const auto press = [keys](KeySym key) {
            XTestFakeKeyEvent(keys, XKeysymToKeycode(keys, key), True, CurrentTime);
            XTestFakeKeyEvent(keys, XKeysymToKeycode(keys, key), False, CurrentTime);
            XSync(keys, False);
        };
        // The tree's "user" folder comes first, then the presets: Bright is the second entry.
        press(XK_Down);
        press(XK_Down);
        press(XK_Return);
        // A menu still open after the pick would hold the host's idle call for ever: it is closed instead.
        const auto closeBy = std::chrono::steady_clock::now() + std::chrono::seconds{5};
        while (popupShown(display, root) && std::chrono::steady_clock::now() < closeBy)
            std::this_thread::sleep_for(std::chrono::milliseconds{10});
        for (int level = 0; level < 4 && popupShown(display, root); ++level) press(XK_Escape);
        picked.store(true);
        XCloseDisplay(keys);
    });
    click(kPresetNameX, kPresetNameY);
    const bool loaded = idleUntil([&] { return picked.load() && std::fabs(gain() - kPresetGain / 4.0f) < 1e-4f; },
                                  std::chrono::seconds{15});
    chooser.join();
    ASSERT_TRUE(menuShot) << "the preset menu opened";
    xt::saveCapture(*menuShot, GetParam() != 0 ? "GenericPluginInterface-presetMenu-gl" : "GenericPluginInterface-presetMenu");
    EXPECT_TRUE(loaded) << "Bright, picked in the preset menu, sets the gain to 3";
    // What the capture shows: the preset's name in the top bar in the labels' light text, at full strength.
    std::optional<platform::x11::Image> shot;
    EXPECT_TRUE(idleUntil([&] {
        shot = xt::capture(server->displayName(), parent->id());
        return shot && xt::countPixels(*shot, platform::x11::Rect::at(80, 4, 150, 14), kLabelText, 24) > 20;
    })) << "the preset name shows";
    if (shot)
        xt::saveCapture(*shot, GetParam() != 0 ? "GenericPluginInterface-preset-gl" : "GenericPluginInterface-preset");
}

namespace ml = testproduct::midilearn;

/** The editor with the processor's MIDI passed on to the window (the control manager's feed) and the audio
    running, so that host MIDI is decoded. */
class MidiLearnEditorTest : public GenericPluginInterfaceEditorTest {
public:
    static constexpr int kBlock = 64;

    void SetUp() override {
        flags.emplace("DRAVENLIT_TESTPRODUCT_FLAGS", std::to_string(ml::kFlags));
        // The product's data folder, where the map file goes, under the test's own root.
        dataFolder.emplace("XDG_DATA_HOME", settingsFolder.path() + "/data");
        GenericPluginInterfaceEditorTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        plugin->dispatch(effSetSampleRate, 0, 0, nullptr, 44100.0f);
        plugin->dispatch(effSetBlockSize, 0, kBlock);
        plugin->dispatch(effMainsChanged, 0, 1);
    }
    void TearDown() override {
        GenericPluginInterfaceEditorTest::TearDown();
        dataFolder.reset();
        flags.reset();
    }

    /** A control change on channel 1 as the host's MIDI, then one block in which the processor decodes it. */
    void sendController(int controller, int value) {
        VstMidiEvent midi{};
        midi.type = kVstMidiType;
        midi.byteSize = sizeof(VstMidiEvent);
        midi.midiData[0] = static_cast<char>(0xB0);
        midi.midiData[1] = static_cast<char>(controller);
        midi.midiData[2] = static_cast<char>(value);
        std::vector<char> storage(sizeof(VstEvents) + sizeof(VstEvent*));
        auto* events = reinterpret_cast<VstEvents*>(storage.data());
        events->numEvents = 1;
        events->events[0] = reinterpret_cast<VstEvent*>(&midi);
        plugin->dispatch(effProcessEvents, 0, 0, events);
        std::vector<float> in(kBlock, 0.0f);
        std::vector<float> out(kBlock, 0.0f);
        std::vector<float*> inputs(4, in.data());
        std::vector<float*> outputs(2, out.data());
        plugin->processReplacing(inputs.data(), outputs.data(), kBlock);
        plugin->dispatch(effEditIdle);
    }
    std::size_t editsOf(VstInt32 opcode, VstInt32 index) {
        std::size_t n = 0;
        for (const auto& call : host.callsOf(opcode))
            if (call.index == index) ++n;
        return n;
    }
    bool dimmed() {
        const auto shot = capture();
        return shot && ml::dimmed(*shot);
    }

    std::optional<platform::testing::ScopedEnvironment> flags;
    std::optional<platform::testing::ScopedEnvironment> dataFolder;
};

TEST_P(MidiLearnEditorTest, learntControllersShowInTheTagsMoveTheKnobAndTheManagersKnobAndAreSavedAtClose) {
    click(ml::kLearnX, ml::kLearnY);
    ASSERT_TRUE(idleUntil([&] { return dimmed(); })) << "MIDI Learn dims the window";
    click(ml::kGainKnobX, ml::kGainKnobY + ml::kBelowBar);
    // Until the chosen knob is drawn, the tag's place shows the dimmed background, darker than any number.
    std::optional<platform::x11::Image> selected;
    ASSERT_TRUE(idleUntil([&] {
        selected = capture();
        return selected && ml::tagShown(*selected);
    })) << "the clicked knob shows its tag";
    const int dashInk = ml::tagInk(*selected);
    xt::saveCapture(*selected, "MidiLearn-selected");

    sendController(ml::kGainController, 64);
    std::optional<platform::x11::Image> learnt;
    // What the capture shows: the gain knob outlined in red, its yellow tag at its centre reading "21" in
    // black, more ink than the selected knob's "-".
    EXPECT_TRUE(idleUntil([&] {
        learnt = capture();
        return learnt && ml::tagInk(*learnt) > dashInk + 12;
    })) << "the learnt number shows in the knob's tag";
    if (learnt) xt::saveCapture(*learnt, "MidiLearn-learnt");

    click(ml::kWidthKnobX, ml::kWidthKnobY + 10);
    idleUntil([] { return false; }, std::chrono::milliseconds{100});
    sendController(ml::kWidthController, 64);
    // The learnt message reaches the manager too and may open (and a second later close) an empty gesture.
    idleUntil([&] { return editsOf(audioMasterBeginEdit, 1) == editsOf(audioMasterEndEdit, 1) &&
                           editsOf(audioMasterBeginEdit, 1) > 0; },
              std::chrono::milliseconds{2500});
    click(ml::kCloseX, ml::kCloseY);
    ASSERT_TRUE(idleUntil([&] { return !dimmed(); })) << "Close takes the overlay away";

    // The gain follows its controller now.
    sendController(ml::kGainController, 127);
    EXPECT_TRUE(idleUntil([&] { return gain() > 0.99f; })) << "controller 21 moves the gain knob";
    if (const auto moved = capture()) xt::saveCapture(*moved, "MidiLearn-gainMoved");

    // The width knob: one gesture for the burst, ended a second after its last message.
    host.clearCalls();
    const float widthBefore = plugin->getParameter(1);
    for (int value = 64; value <= 100; value += 6) {
        sendController(ml::kWidthController, value);
        idleUntil([] { return false; }, std::chrono::milliseconds{30});
    }
    const auto lastMessage = std::chrono::steady_clock::now();
    ASSERT_TRUE(idleUntil([&] { return editsOf(audioMasterEndEdit, 1) > 0; }, std::chrono::seconds{10}))
        << "the width's edit ends";
    const auto ended = std::chrono::steady_clock::now() - lastMessage;
    EXPECT_GE(ended, std::chrono::milliseconds{900}) << "the end waits a second after the last message";
    idleUntil([] { return false; }, std::chrono::milliseconds{300});
    EXPECT_EQ(editsOf(audioMasterBeginEdit, 1), 1u);
    EXPECT_EQ(editsOf(audioMasterEndEdit, 1), 1u);
    std::size_t values = 0;
    for (const auto& automation : host.automations())
        if (automation.first == 1) ++values;
    EXPECT_GT(values, 0u) << "the width's values between begin and end";
    EXPECT_GT(plugin->getParameter(1), widthBefore) << "rising controller values turn the width up";

    // Both bindings are in the map file that closing writes.
    plugin->dispatch(effEditClose);
    plugin->close();
    plugin.reset();
    const std::optional<std::vector<std::int32_t>> map = ml::controllerMapUnder(settingsFolder.path() + "/data");
    ASSERT_TRUE(map) << "a whole map file is written";
    EXPECT_EQ((*map)[ml::kGainController], 0);
    EXPECT_EQ((*map)[ml::kWidthController], ml::kManagerTarget);
}

INSTANTIATE_TEST_SUITE_P(Paths, MidiLearnEditorTest, ::testing::Values(0u),
                         [](const ::testing::TestParamInfo<std::uint32_t>&) { return std::string("software"); });

INSTANTIATE_TEST_SUITE_P(Paths, GenericPluginInterfaceEditorTest, ::testing::Values(0u, 1u),
                         [](const ::testing::TestParamInfo<std::uint32_t>& path) {
                             return path.param != 0 ? std::string("openGl") : std::string("software");
                         });

} // namespace
