// The test product's VST 3 bundle as a Linux host drives its editor: the view attached on an X11 window id of
// the host's under a test X server, turned from the host's run loop, and a knob dragged with XTest reaching
// the host's component handler as one edit, the Undo button taking it back and the preset menu loading a
// preset; MIDI learn binds host MIDI controllers to the gain knob and to the control manager's width knob.
#include "Vst3Host.h"
#include "TestProductMidiLearn.h"
#include "dravenlit/core/Folders.h"
#include "dravenlit/core/tests/TemporarySettingsRoot.h"
#include "platform/settings/SettingsStore.h"
#include "platform/system/Library.h"
#include "platform/testing/TemporaryFolder.h"
#include "platform/testing/ScopedEnvironment.h"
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

using namespace Steinberg;
using platform::vst3::Ref;
using vst3test::HostFrame;
using vst3test::RecordingComponentHandler;
using Kind = RecordingComponentHandler::Kind;

namespace {

namespace xt = platform::x11::testing;

// The test product's editor: 240 x 90 unscaled pixels, dark background, the gain knob at (20, 20) sized 48.
constexpr platform::x11::Colour kBackground = 0x202830;
constexpr int kEditorWidth = 240;
constexpr int kEditorHeight = 90;
constexpr int kParentWidth = 560;
constexpr int kParentHeight = 240;
constexpr const char* kX11 = "X11EmbedWindowID";

using GetFactoryFunction = IPluginFactory* (*)();
using ModuleEntryFunction = bool (*)(void*);
using ModuleExitFunction = bool (*)();

/** The bundle's module, entered for the suite's life, as a host loads it. */
class Module {
public:
    Module() {
        std::string error;
        library = platform::Library::open(DRAVENLIT_TESTPRODUCT_VST3_PATH, error);
        if (!library) {
            problem = error;
            return;
        }
        const auto moduleEntry = reinterpret_cast<ModuleEntryFunction>(library->symbol("ModuleEntry"));
        const auto getFactory = reinterpret_cast<GetFactoryFunction>(library->symbol("GetPluginFactory"));
        if (moduleEntry == nullptr || getFactory == nullptr || !moduleEntry(nullptr)) {
            problem = "the module's entries failed";
            return;
        }
        entered = true;
        factory = Ref<IPluginFactory>::adopt(getFactory());
    }
    ~Module() {
        factory.reset();
        if (!entered) return;
        if (const auto moduleExit = reinterpret_cast<ModuleExitFunction>(library->symbol("ModuleExit")))
            moduleExit();
    }
    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;

    std::optional<platform::Library> library;
    Ref<IPluginFactory> factory;
    bool entered = false;
    std::string problem;
};

class Vst3EditorWindowTest : public xt::EditorHostFixture<::testing::Test> {
public:
    static void SetUpTestSuite() {
        startServer(platform::x11::Size{640, 400});
        if (server->isRunning()) module = std::make_unique<Module>();
    }
    static void TearDownTestSuite() {
        module.reset();
        stopServer();
    }

    void SetUp() override {
        if (!server->isRunning()) GTEST_SKIP() << "Xvfb could not be started";
        ASSERT_TRUE(module->factory) << module->problem;
        editorSwitch.emplace("DRAVENLIT_TESTPRODUCT_EDITOR", "1");
        // The knob hears the pointer arrive before the press.
        pointerSettle = std::chrono::milliseconds{60};
        pressSettle = std::chrono::milliseconds{20};
        openHost(platform::x11::Rect::at(0, 0, kParentWidth, kParentHeight), "VST 3 host");
        if (HasFatalFailure()) return;
        makeInstance();
    }
    void TearDown() override {
        if (view) {
            view->removed();
            view->setFrame(nullptr);
        }
        view.reset();
        if (controller) controller->terminate();
        if (component) component->terminate();
        controller.reset();
        component.reset();
        closeHost();
        editorSwitch.reset();
    }

    std::unique_ptr<platform::x11::Window> makeParent() {
        return makeHostWindow(platform::x11::Rect::at(0, 0, kParentWidth, kParentHeight), "VST 3 host");
    }

    /** Both halves from the bundle's factory, initialised, with the recording handler and a view. */
    void makeInstance() {
        auto classes = Ref<IPluginFactory2>::query(module->factory.get());
        ASSERT_TRUE(classes);
        PClassInfo2 processorClass{};
        ASSERT_EQ(classes->getClassInfo2(0, &processorClass), kResultOk);
        void* made = nullptr;
        ASSERT_EQ(module->factory->createInstance(processorClass.cid, Vst::IComponent::iid, &made), kResultOk);
        component = Ref<Vst::IComponent>::adopt(static_cast<Vst::IComponent*>(made));
        ASSERT_EQ(component->initialize(application.get()), kResultOk);
        TUID controllerId{};
        ASSERT_EQ(component->getControllerClassId(controllerId), kResultOk);
        ASSERT_EQ(module->factory->createInstance(controllerId, Vst::IEditController::iid, &made), kResultOk);
        controller = Ref<Vst::IEditController>::adopt(static_cast<Vst::IEditController*>(made));
        ASSERT_EQ(controller->initialize(application.get()), kResultOk);
        ASSERT_EQ(controller->setComponentHandler(handler.get()), kResultOk);
        view = Ref<IPlugView>::adopt(controller->createView("editor"));
        ASSERT_TRUE(view);
        ASSERT_EQ(view->setFrame(frame.get()), kResultOk);
    }

    tresult attach(platform::x11::WindowId window) {
        return view->attached(reinterpret_cast<void*>(window), kX11);
    }

    /** The host's loop: its run loop, which turns the editor, and its own window's events. */
    bool turnUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds{5}) {
        return turnHostUntil(done, limit);
    }
    void turnHost() override {
        frame->turn(std::chrono::milliseconds{5});
        hostConnection->pump();
    }
    void turnHostBetweenMoves() override { frame->turn(std::chrono::milliseconds{2}); }
    void settle(std::chrono::milliseconds time) {
        turnUntil([] { return false; }, time);
    }

    /** A capture of the parent once the editor's background covers most of its rectangle. */
    std::optional<platform::x11::Image> editorShown(int width, int height) {
        return shownOver(width, height, kBackground, std::chrono::seconds{5});
    }

    std::size_t childCount() const { return xt::children(server->displayName(), parent->id()).size(); }

    static inline std::unique_ptr<Module> module;
    TemporarySettingsRoot settings;
    std::optional<platform::testing::ScopedEnvironment> editorSwitch;
    Ref<platform::vst3::HostApplication> application =
        Ref<platform::vst3::HostApplication>::adopt(new platform::vst3::HostApplication);
    Ref<RecordingComponentHandler> handler = Ref<RecordingComponentHandler>::adopt(new RecordingComponentHandler);
    Ref<HostFrame> frame = Ref<HostFrame>::adopt(new HostFrame);
    Ref<Vst::IComponent> component;
    Ref<Vst::IEditController> controller;
    Ref<IPlugView> view;
};

} // namespace

TEST_F(Vst3EditorWindowTest, opensInTheHostsWindowAtEachScaleAndShowsItsPixelsInTheRectangle) {
    auto scaling = Ref<IPlugViewContentScaleSupport>::query(view.get());
    ASSERT_TRUE(scaling) << "the editor takes the host's scale";
    for (const int scale : {1, 2}) {
        SCOPED_TRACE(scale);
        ASSERT_EQ(scaling->setContentScaleFactor(static_cast<float>(scale)), kResultOk);
        const int width = kEditorWidth * scale;
        const int height = kEditorHeight * scale;
        ViewRect rect;
        ASSERT_EQ(view->getSize(&rect), kResultOk);
        EXPECT_EQ(rect.getWidth(), width);
        EXPECT_EQ(rect.getHeight(), height);
        ASSERT_EQ(attach(parent->id()), kResultOk);
        EXPECT_EQ(frame->eventHandlers.size(), 1u) << "the X connection's descriptor in the host's loop";
        EXPECT_EQ(frame->timers.size(), 1u);
        ASSERT_EQ(childCount(), 1u) << "one child window of ours";
        const std::optional<platform::x11::Image> shot = editorShown(width, height);
        ASSERT_TRUE(shot);
        xt::saveCapture(*shot, "Vst3EditorWindow-scale" + std::to_string(scale));
        EXPECT_GT(xt::countPixels(*shot, platform::x11::Rect::at(0, 0, width, height), kBackground),
                  width * height / 2);
        EXPECT_EQ(xt::countPixels(*shot, platform::x11::Rect::at(width, 0, kParentWidth - width, kParentHeight),
                                  kBackground),
                  0)
            << "the editor stays inside its rectangle";
        // The knob's body, a light grey disc, at the knob's centre.
        EXPECT_GT(xt::countPixels(*shot, platform::x11::Rect::at(40 * scale, 30 * scale, 8 * scale, 8 * scale),
                                  0x90A0B0, 24),
                  0);
        EXPECT_GT(xt::countPixels(*shot, platform::x11::Rect::at(80 * scale, 36 * scale, 120 * scale, 16 * scale),
                                  0xF0F0F0, 40),
                  0)
            << "the gain's value as text";
        EXPECT_GT(frame->descriptorCalls + frame->timerCalls, 0) << "the host's loop turned the editor";
        ASSERT_EQ(view->removed(), kResultOk);
        EXPECT_TRUE(frame->eventHandlers.empty() && frame->timers.empty());
        EXPECT_TRUE(turnUntil([&] { return childCount() == 0; })) << "removed() takes our window away";
    }
    EXPECT_EQ(frame->closedDescriptors, 0) << "no descriptor closed while still registered";
}

TEST_F(Vst3EditorWindowTest, aKnobDragIsOneEditWithItsChangesBetween) {
    ASSERT_EQ(attach(parent->id()), kResultOk);
    ASSERT_TRUE(editorShown(kEditorWidth, kEditorHeight));
    handler->calls.clear();
    drag(44, 60, 20);
    EXPECT_TRUE(turnUntil([&] { return !handler->callsOf(Kind::endEdit).empty(); }));
    settle(std::chrono::milliseconds{60});
    if (const auto shot = xt::capture(server->displayName(), parent->id()))
        xt::saveCapture(*shot, "Vst3EditorWindow-dragged");
    ASSERT_EQ(handler->callsOf(Kind::beginEdit).size(), 1u);
    ASSERT_EQ(handler->callsOf(Kind::endEdit).size(), 1u);
    EXPECT_EQ(handler->callsOf(Kind::beginEdit)[0].id, 0u) << "of the gain";
    EXPECT_EQ(handler->callsOf(Kind::endEdit)[0].id, 0u);
    const std::vector<double> edits = handler->editsOf(0);
    ASSERT_FALSE(edits.empty()) << "the drag reaches the host as changes";
    EXPECT_GT(edits.back(), 0.25) << "upwards increases from the default (1 of 0 to 4)";
    // Begin first, end last, every change of the gain between.
    bool begun = false;
    bool ended = false;
    for (const RecordingComponentHandler::Call& call : handler->calls) {
        if (call.kind == Kind::beginEdit) begun = true;
        if (call.kind == Kind::endEdit) ended = true;
        if (call.kind == Kind::performEdit && call.id == 0) {
            EXPECT_TRUE(begun && !ended);
        }
    }
}

TEST_F(Vst3EditorWindowTest, reopensAfterRemoved) {
    ASSERT_EQ(attach(parent->id()), kResultOk);
    ASSERT_TRUE(editorShown(kEditorWidth, kEditorHeight));
    ASSERT_EQ(view->removed(), kResultOk);
    EXPECT_TRUE(turnUntil([&] { return childCount() == 0; }));
    ASSERT_EQ(attach(parent->id()), kResultOk);
    EXPECT_TRUE(editorShown(kEditorWidth, kEditorHeight)) << "the second window draws as the first did";
    EXPECT_EQ(frame->eventHandlers.size(), 1u);
    EXPECT_EQ(frame->timers.size(), 1u);
}

TEST_F(Vst3EditorWindowTest, aHostThatDestroysItsWindowBeforeRemovingTheViewGoesOn) {
    ASSERT_EQ(attach(parent->id()), kResultOk);
    ASSERT_TRUE(editorShown(kEditorWidth, kEditorHeight));
    parent->destroy();
    hostConnection->sync();
    // The editor's loop meets its window gone under it.
    settle(std::chrono::milliseconds{200});
    EXPECT_EQ(view->removed(), kResultOk);
    EXPECT_TRUE(frame->eventHandlers.empty() && frame->timers.empty());
    parent = makeParent();
    ASSERT_EQ(attach(parent->id()), kResultOk);
    EXPECT_TRUE(editorShown(kEditorWidth, kEditorHeight)) << "a fresh window opens the editor again";
    EXPECT_EQ(frame->closedDescriptors, 0);
}

TEST_F(Vst3EditorWindowTest, refusesAParentAlreadyGone) {
    const platform::x11::WindowId gone = parent->id();
    parent->destroy();
    hostConnection->sync();
    EXPECT_EQ(attach(gone), kResultFalse);
    EXPECT_TRUE(frame->eventHandlers.empty() && frame->timers.empty()) << "nothing left in the host's loop";
    settle(std::chrono::milliseconds{30});
    EXPECT_EQ(view->removed(), kResultOk);
    parent = makeParent();
    ASSERT_EQ(attach(parent->id()), kResultOk) << "the view opens on a live parent afterwards";
    EXPECT_TRUE(editorShown(kEditorWidth, kEditorHeight));
}

namespace {

// The editor's top bar (unscaled pixels, the editor at the parent's top-left) and the test product's presets.
constexpr int kUndoX = 100;
constexpr int kTopBarY = 76;
constexpr int kPresetNameX = 150;
constexpr int kPresetNameY = 11;
constexpr const char* kPluginId = "DtsT";
constexpr std::int32_t kPresetVersion = 1;
constexpr const char* kProductKey = "Software\\Dravenlit\\TestProduct\\2.0";
/** The gain: 0 to 4, the host's value is gain / 4. */
constexpr float kPresetGain = 3.0f;
/** The popup menu's face colour, which nothing else on the screen has. */
constexpr platform::x11::Colour kMenuFace = 0xF2F2F2;
constexpr platform::x11::Colour kLabelText = 0xF0F0F0;

void writeInt32(std::ofstream& out, std::int32_t value) {
    unsigned char bytes[4];
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<unsigned char>((static_cast<std::uint32_t>(value) >> (8 * i)) & 0xFF);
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

/** The window test with a preset folder in the settings before the instance is made, where the core finds it. */
class Vst3EditorControllerTest : public Vst3EditorWindowTest {
public:
    void SetUp() override {
        // The bundle's own copy of the settings store knows nothing of the test's root: the environment tells
        // it the same folder.
        bundleSettings.emplace("WINPLATFORM_SETTINGS_ROOT", settings.path().string());
        writeGainPreset(std::filesystem::path(presetsFolder.path()) / "Bright.dqp", kPresetGain);
        std::optional<platform::SettingsKey> product =
            platform::SettingsKey::create(platform::Hive::user, kProductKey);
        ASSERT_TRUE(product);
        ASSERT_TRUE(product->writeText("PresetFolder", frameworkPathOf(presetsFolder.path())));
        Vst3EditorWindowTest::SetUp();
    }

    double gain() const { return controller->getParamNormalized(0); }

    platform::testing::TemporaryFolder presetsFolder;
    std::optional<platform::testing::ScopedEnvironment> bundleSettings;
};

} // namespace

TEST_F(Vst3EditorControllerTest, aDragIsOneEditAndThePresetMenuLoadsAPreset) {
    ASSERT_EQ(attach(parent->id()), kResultOk);
    ASSERT_TRUE(editorShown(kEditorWidth, kEditorHeight));
    const double before = gain();
    handler->calls.clear();
    drag(44, 60, 20);
    ASSERT_TRUE(turnUntil([&] { return !handler->callsOf(Kind::endEdit).empty(); }));
    EXPECT_EQ(handler->callsOf(Kind::beginEdit).size(), 1u);
    EXPECT_EQ(handler->callsOf(Kind::endEdit).size(), 1u);
    std::size_t values = 0;
    bool begun = false;
    bool ended = false;
    for (const RecordingComponentHandler::Call& call : handler->calls) {
        if (call.kind == Kind::beginEdit) begun = true;
        if (call.kind == Kind::endEdit) ended = true;
        if (call.kind == Kind::performEdit && call.id == 0) {
            ++values;
            EXPECT_TRUE(begun && !ended) << "every value between begin and end";
        }
    }
    EXPECT_GT(values, 1u) << "the drag's values";
    EXPECT_GT(gain(), before + 0.05);

    // The menu runs modally inside the run loop's call that handles the press: the keys come from another
    // thread.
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
        // The preset folder holds Bright alone: it is the first entry.
        press(XK_Down);
        press(XK_Return);
        // A menu still open after the pick would hold the host's loop for ever: it is closed instead.
        const auto closeBy = std::chrono::steady_clock::now() + std::chrono::seconds{5};
        while (popupShown(display, root) && std::chrono::steady_clock::now() < closeBy)
            std::this_thread::sleep_for(std::chrono::milliseconds{10});
        for (int level = 0; level < 4 && popupShown(display, root); ++level) press(XK_Escape);
        picked.store(true);
        XCloseDisplay(keys);
    });
    click(kPresetNameX, kPresetNameY);
    const bool loaded = turnUntil(
        [&] { return picked.load() && std::fabs(gain() - kPresetGain / 4.0f) < 1e-4; }, std::chrono::seconds{15});
    chooser.join();
    ASSERT_TRUE(menuShot) << "the preset menu opened";
    xt::saveCapture(*menuShot, "Vst3EditorController-presetMenu");
    EXPECT_TRUE(loaded) << "Bright, picked in the preset menu, sets the gain to 3";
    // What the capture shows: the preset's name in the top bar in the labels' light text.
    std::optional<platform::x11::Image> shot;
    EXPECT_TRUE(turnUntil([&] {
        shot = xt::capture(server->displayName(), parent->id());
        return shot && xt::countPixels(*shot, platform::x11::Rect::at(80, 4, 150, 14), kLabelText, 24) > 20;
    })) << "the preset name shows";
    if (shot) xt::saveCapture(*shot, "Vst3EditorController-preset");
}

// The controller's core takes the drag's values itself (the host does not send them back), so the drag's end
// stores an undo step and Undo takes it back.
TEST_F(Vst3EditorControllerTest, undoTakesADragBack) {
    ASSERT_EQ(attach(parent->id()), kResultOk);
    ASSERT_TRUE(editorShown(kEditorWidth, kEditorHeight));
    const double before = gain();
    drag(44, 60, 20);
    ASSERT_TRUE(turnUntil([&] { return !handler->callsOf(Kind::endEdit).empty(); }));
    ASSERT_GT(gain(), before + 0.05);
    click(kUndoX, kTopBarY);
    EXPECT_TRUE(turnUntil([&] { return std::fabs(gain() - before) < 1e-4; })) << "Undo restores the gain";
}

namespace {

namespace ml = testproduct::midilearn;

/** The editor with the halves connected, as hosts do, so that the window gets the processor's MIDI in the
    real-time data, and the audio running: host MIDI controllers arrive as the controllers' parameter changes
    the controller's MIDI mapping names, and the processor's output changes go to the controller as a host
    passes them on. */
class Vst3MidiLearnEditorTest : public Vst3EditorControllerTest {
public:
    static constexpr int kBlock = 64;

    void SetUp() override {
        flags.emplace("DRAVENLIT_TESTPRODUCT_FLAGS", std::to_string(ml::kFlags));
        // The product's data folder, where the map file goes, under the test's own root.
        dataFolder.emplace("XDG_DATA_HOME", (settings.path() / "data").string());
        Vst3EditorControllerTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        processorPoint = Ref<Vst::IConnectionPoint>::query(component.get());
        controllerPoint = Ref<Vst::IConnectionPoint>::query(controller.get());
        ASSERT_TRUE(processorPoint && controllerPoint);
        ASSERT_EQ(processorPoint->connect(controllerPoint.get()), kResultOk);
        ASSERT_EQ(controllerPoint->connect(processorPoint.get()), kResultOk);
        audio = Ref<Vst::IAudioProcessor>::query(component.get());
        ASSERT_TRUE(audio);
        for (const Vst::BusDirection direction : {Vst::kInput, Vst::kOutput})
            for (int32 bus = 0; bus < component->getBusCount(Vst::kAudio, direction); ++bus) {
                Vst::BusInfo info{};
                ASSERT_EQ(component->getBusInfo(Vst::kAudio, direction, bus, info), kResultOk);
                (direction == Vst::kInput ? inputChannels : outputChannels).push_back(info.channelCount);
            }
        Vst::ProcessSetup setup{Vst::kRealtime, Vst::kSample32, kBlock, 44100.0};
        ASSERT_EQ(audio->setupProcessing(setup), kResultOk);
        ASSERT_EQ(component->setActive(true), kResultOk);
        ASSERT_EQ(audio->setProcessing(true), kResultOk);
        processing = true;
    }
    void TearDown() override {
        if (processing) {
            audio->setProcessing(false);
            component->setActive(false);
        }
        disconnect();
        audio.reset();
        Vst3EditorControllerTest::TearDown();
        dataFolder.reset();
        flags.reset();
    }

    void disconnect() {
        if (processorPoint && controllerPoint) {
            processorPoint->disconnect(controllerPoint.get());
            controllerPoint->disconnect(processorPoint.get());
        }
        processorPoint.reset();
        controllerPoint.reset();
    }
    /** Closes the view and ends the controller, as a host closing the instance does. */
    void closeController() {
        view->removed();
        view->setFrame(nullptr);
        view.reset();
        disconnect();
        controller->terminate();
        controller.reset();
    }

    /** A control change on channel 1 as the host's MIDI, one block in which the processor decodes it, the
        block's output changes handed to the controller, and one turn of the host's loop. */
    void sendController(int number, int value) {
        Vst::ParamID id = 0;
        auto mapping = Ref<Vst::IMidiMapping>::query(controller.get());
        ASSERT_TRUE(mapping);
        ASSERT_EQ(mapping->getMidiControllerAssignment(0, 0, static_cast<Vst::CtrlNumber>(number), id), kResultOk);
        vst3test::ProcessBlock block(kBlock, inputChannels, outputChannels);
        // The controller's value in the upper seven of fourteen bits, halfway to the next.
        block.addPoint(id, 0, (value * 128 + 64) / 16383.0);
        ASSERT_EQ(block.run(*audio.get()), kResultOk);
        // By the exported ids, as hosts do: the reserved ones (the processor's notices) are no indices.
        for (int32 index = 0; index < controller->getParameterCount(); ++index) {
            Vst::ParameterInfo info{};
            ASSERT_EQ(controller->getParameterInfo(index, info), kResultOk);
            const auto points = block.outputPoints(info.id);
            if (!points.empty()) controller->setParamNormalized(info.id, points.back().value);
        }
        frame->turn(std::chrono::milliseconds{5});
        hostConnection->pump();
    }
    bool dimmed() {
        const auto shot = capture();
        return shot && ml::dimmed(*shot);
    }
    std::size_t callsOf(Kind kind, Vst::ParamID id) const {
        std::size_t n = 0;
        for (const RecordingComponentHandler::Call& call : handler->callsOf(kind))
            if (call.id == id) ++n;
        return n;
    }

    std::optional<platform::testing::ScopedEnvironment> flags;
    std::optional<platform::testing::ScopedEnvironment> dataFolder;
    Ref<Vst::IConnectionPoint> processorPoint;
    Ref<Vst::IConnectionPoint> controllerPoint;
    Ref<Vst::IAudioProcessor> audio;
    std::vector<int32> inputChannels;
    std::vector<int32> outputChannels;
    bool processing = false;
};

} // namespace

TEST_F(Vst3MidiLearnEditorTest, learntControllersShowInTheTagsMoveTheKnobAndTheManagersKnobAndAreSavedAtClose) {
    ASSERT_EQ(attach(parent->id()), kResultOk);
    ASSERT_TRUE(editorShown(kEditorWidth, kEditorHeight));
    click(ml::kLearnX, ml::kLearnY);
    ASSERT_TRUE(turnUntil([&] { return dimmed(); })) << "MIDI Learn dims the window";
    click(ml::kGainKnobX, ml::kGainKnobY + ml::kBelowBar);
    // Until the chosen knob is drawn, the tag's place shows the dimmed background, darker than any number.
    std::optional<platform::x11::Image> selected;
    ASSERT_TRUE(turnUntil([&] {
        selected = capture();
        return selected && ml::tagShown(*selected);
    })) << "the clicked knob shows its tag";
    const int dashInk = ml::tagInk(*selected);
    xt::saveCapture(*selected, "Vst3MidiLearn-selected");

    sendController(ml::kGainController, 64);
    std::optional<platform::x11::Image> learnt;
    // What the capture shows: the gain knob outlined in red, its yellow tag at its centre reading "21" in
    // black, more ink than the selected knob's "-".
    EXPECT_TRUE(turnUntil([&] {
        learnt = capture();
        return learnt && ml::tagInk(*learnt) > dashInk + 12;
    })) << "the learnt number shows in the knob's tag";
    if (learnt) xt::saveCapture(*learnt, "Vst3MidiLearn-learnt");

    click(ml::kWidthKnobX, ml::kWidthKnobY + 10);
    settle(std::chrono::milliseconds{100});
    sendController(ml::kWidthController, 64);
    // The learnt message reaches the manager too and may open (and a second later close) an empty gesture.
    turnUntil([&] { return callsOf(Kind::beginEdit, 1) == callsOf(Kind::endEdit, 1) &&
                           callsOf(Kind::beginEdit, 1) > 0; },
              std::chrono::milliseconds{2500});
    click(ml::kCloseX, ml::kCloseY);
    ASSERT_TRUE(turnUntil([&] { return !dimmed(); })) << "Close takes the overlay away";

    // The gain follows its controller now: the processor's map moves it and the host hears it.
    sendController(ml::kGainController, 127);
    EXPECT_TRUE(turnUntil([&] {
        sendController(ml::kGainController, 127);
        return gain() > 0.99;
    })) << "controller 21 moves the gain knob";
    if (const auto moved = capture()) xt::saveCapture(*moved, "Vst3MidiLearn-gainMoved");

    // The width knob: one gesture for the burst, ended a second after its last message.
    handler->calls.clear();
    const double widthBefore = controller->getParamNormalized(1);
    for (int value = 64; value <= 100; value += 6) {
        sendController(ml::kWidthController, value);
        settle(std::chrono::milliseconds{30});
    }
    const auto lastMessage = std::chrono::steady_clock::now();
    ASSERT_TRUE(turnUntil([&] { return callsOf(Kind::endEdit, 1) > 0; }, std::chrono::seconds{10}))
        << "the width's edit ends";
    const auto ended = std::chrono::steady_clock::now() - lastMessage;
    EXPECT_GE(ended, std::chrono::milliseconds{900}) << "the end waits a second after the last message";
    settle(std::chrono::milliseconds{300});
    EXPECT_EQ(callsOf(Kind::beginEdit, 1), 1u);
    EXPECT_EQ(callsOf(Kind::endEdit, 1), 1u);
    bool begun = false;
    bool closed = false;
    std::size_t values = 0;
    for (const RecordingComponentHandler::Call& call : handler->calls) {
        if (call.id != 1) continue;
        if (call.kind == Kind::beginEdit) begun = true;
        if (call.kind == Kind::endEdit) closed = true;
        if (call.kind == Kind::performEdit) {
            ++values;
            EXPECT_TRUE(begun && !closed) << "every value between begin and end";
        }
    }
    EXPECT_GT(values, 0u) << "the width's values";
    EXPECT_GT(controller->getParamNormalized(1), widthBefore) << "rising controller values turn the width up";

    // Both bindings are in the map file that closing writes.
    closeController();
    const std::optional<std::vector<std::int32_t>> map = ml::controllerMapUnder(settings.path() / "data");
    ASSERT_TRUE(map) << "a whole map file is written";
    EXPECT_EQ((*map)[ml::kGainController], 0);
    EXPECT_EQ((*map)[ml::kWidthController], ml::kManagerTarget);
}
