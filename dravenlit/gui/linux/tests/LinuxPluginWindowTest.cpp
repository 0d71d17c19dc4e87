// The framework test product's VST 2 file in the scripted host: its editor opens in a real parent window
// under a test X server, pumped by the host's idle calls, and a knob dragged with XTest becomes one edit.
#include "platform/vst2/testing/Vst2EditorFixture.h"
#include "platform/settings/SettingsStore.h"
#include "platform/testing/ScopedEnvironment.h"
#include "platform/testing/TemporaryFolder.h"
#include "platform/x11/Connection.h"
#include "platform/x11/Window.h"
#include "platform/x11/testing/EditorHostFixture.h"
#include "platform/x11/testing/XServer.h"

#include <gtest/gtest.h>

// After the test framework: Xlib's macros (None, Bool) would break its templates.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace xt = platform::x11::testing;

// The test product's editor: 240 x 90 pixels, dark background, the gain knob at (20, 20) sized 48.
constexpr platform::x11::Colour kBackground = 0x202830;
constexpr int kEditorWidth = 240;
constexpr int kEditorHeight = 90;

/** Each case runs on both paths: "GraphicsAcceleration" 0 (software) and 1 (OpenGL, Mesa's rasteriser here),
    set for every product of the maker in a settings store of the test's own. */
class LinuxPluginWindowTest : public vst2::testing::Vst2EditorFixture<::testing::TestWithParam<std::uint32_t>> {
public:
    static void SetUpTestSuite() { startServer(platform::x11::Size{400, 300}); }
    static void TearDownTestSuite() { stopServer(); }

    void SetUp() override {
        if (!server->isRunning()) GTEST_SKIP() << "Xvfb could not be started";
        editorSwitch.emplace("DRAVENLIT_TESTPRODUCT_EDITOR", "1");
        settingsRoot.emplace("WINPLATFORM_SETTINGS_ROOT", settingsFolder.path());
        std::optional<platform::SettingsKey> maker =
            platform::SettingsKey::create(platform::Hive::user, "Software\\Dravenlit");
        ASSERT_TRUE(maker);
        ASSERT_TRUE(maker->writeNumber("GraphicsAcceleration", GetParam()));
        openHost(platform::x11::Rect::at(0, 0, 300, 160), "Scripted host");
        if (HasFatalFailure()) return;
        loadPlugin(DRAVENLIT_TESTPRODUCT_PATH);
    }
    void TearDown() override {
        Vst2EditorFixture::TearDown();
        editorSwitch.reset();
        settingsRoot.reset();
    }

    /** Whether our window was made for OpenGL: with the visual of a frame-buffer configuration, not the
        screen's. */
    bool isDrawnWithOpenGl() const {
        const std::vector<platform::x11::WindowId> ours = xt::children(server->displayName(), parent->id());
        if (ours.size() != 1) return false;
        XWindowAttributes attributes{};
        if (XGetWindowAttributes(injector, ours.front(), &attributes) == 0) return false;
        return XVisualIDFromVisual(attributes.visual) != XVisualIDFromVisual(DefaultVisual(injector, 0));
    }

    /** The host's idle loop: effEditIdle and the host's own events, until done or the limit. */
    bool idleUntil(const std::function<bool()>& done,
                   std::chrono::milliseconds limit = std::chrono::seconds{2}) {
        return turnHostUntil(done, limit);
    }

    VstIntPtr openEditor() {
        return plugin->dispatch(effEditOpen, 0, 0, reinterpret_cast<void*>(parent->id()));
    }

    // The knob and the label cover some of the background; most of it shows.
    std::optional<platform::x11::Image> backgroundShown() {
        return shownOver(kEditorWidth, kEditorHeight, kBackground, std::chrono::seconds{2});
    }

    std::optional<platform::testing::ScopedEnvironment> editorSwitch;
    platform::testing::TemporaryFolder settingsFolder;
    std::optional<platform::testing::ScopedEnvironment> settingsRoot;
};

TEST_P(LinuxPluginWindowTest, opensItsEditorInTheHostsWindowAndShowsIt) {
    ERect* rect = nullptr;
    ASSERT_EQ(plugin->dispatch(effEditGetRect, 0, 0, &rect), 1);
    ASSERT_NE(rect, nullptr);
    EXPECT_EQ(rect->right - rect->left, kEditorWidth);
    EXPECT_EQ(rect->bottom - rect->top, kEditorHeight);
    ASSERT_EQ(openEditor(), 1);
    ASSERT_EQ(xt::children(server->displayName(), parent->id()).size(), 1u) << "one child window of ours";
    EXPECT_EQ(isDrawnWithOpenGl(), GetParam() != 0) << "the setting chooses the path";
    const std::optional<platform::x11::Image> shot = backgroundShown();
    ASSERT_TRUE(shot);
    xt::saveCapture(*shot, GetParam() != 0 ? "LinuxPluginWindow-editor-gl" : "LinuxPluginWindow-editor");
    EXPECT_GT(xt::countPixels(*shot, platform::x11::Rect::at(0, 0, kEditorWidth, kEditorHeight), kBackground),
              kEditorWidth * kEditorHeight / 2);
    EXPECT_EQ(xt::countPixels(*shot, platform::x11::Rect::at(kEditorWidth, 0, 60, 160), kBackground), 0)
        << "the editor stays inside its rectangle";
}

TEST_P(LinuxPluginWindowTest, aKnobDragIsOneEditWithAutomationBetween) {
    ASSERT_EQ(openEditor(), 1);
    ASSERT_TRUE(backgroundShown());
    host.clearCalls();
    drag(44, 60, 20);
    idleUntil([&] { return !host.callsOf(audioMasterEndEdit).empty(); });
    EXPECT_EQ(host.callsOf(audioMasterBeginEdit).size(), 1u);
    EXPECT_EQ(host.callsOf(audioMasterEndEdit).size(), 1u);
    const auto automations = host.automations();
    ASSERT_FALSE(automations.empty()) << "the drag reaches the host as automation";
    EXPECT_EQ(automations.back().first, 0) << "of the gain";
    EXPECT_GT(automations.back().second, 0.25f) << "upwards increases from the default (1 of 0 to 4)";
    idleUntil([] { return false; }, std::chrono::milliseconds{50});
    if (const auto shot = xt::capture(server->displayName(), parent->id()))
        xt::saveCapture(*shot,
                        GetParam() != 0 ? "LinuxPluginWindow-dragged-gl" : "LinuxPluginWindow-dragged");
    // Begin first, end last, the automation between.
    const auto calls = host.calls();
    std::size_t begin = calls.size();
    std::size_t end = 0;
    for (std::size_t i = 0; i < calls.size(); ++i) {
        if (calls[i].opcode == audioMasterBeginEdit && begin == calls.size()) begin = i;
        if (calls[i].opcode == audioMasterEndEdit) end = i;
    }
    for (std::size_t i = 0; i < calls.size(); ++i)
        if (calls[i].opcode == audioMasterAutomate && calls[i].index == 0) {
            EXPECT_GT(i, begin);
            EXPECT_LT(i, end);
        }
}

TEST_P(LinuxPluginWindowTest, reopensAfterClosing) {
    ASSERT_EQ(openEditor(), 1);
    ASSERT_TRUE(backgroundShown());
    plugin->dispatch(effEditClose);
    EXPECT_TRUE(idleUntil([&] { return xt::children(server->displayName(), parent->id()).empty(); }))
        << "closing takes our window away";
    ASSERT_EQ(openEditor(), 1);
    EXPECT_TRUE(backgroundShown()) << "the second window draws as the first did";
    plugin->dispatch(effEditClose);
}

TEST_P(LinuxPluginWindowTest, livesOnWhenTheHostDestroysItsParentFirst) {
    ASSERT_EQ(openEditor(), 1);
    ASSERT_TRUE(backgroundShown());
    // A DAW closing its window before it closes the editor: our window goes with the parent.
    parent->destroy();
    hostConnection->sync();
    idleUntil([] { return false; }, std::chrono::milliseconds{100});
    plugin->dispatch(effEditClose);
    parent = makeHostWindow(platform::x11::Rect::at(0, 0, 300, 160), "Second host window");
    ASSERT_EQ(openEditor(), 1) << "a new parent takes a new editor";
    EXPECT_TRUE(backgroundShown());
    plugin->dispatch(effEditClose);
}

TEST_P(LinuxPluginWindowTest, failsToOpenWhenTheParentIsAlreadyGone) {
    const platform::x11::WindowId gone = parent->id();
    parent->destroy();
    hostConnection->sync();
    EXPECT_EQ(plugin->dispatch(effEditOpen, 0, 0, reinterpret_cast<void*>(gone)), 0);
    plugin->dispatch(effEditIdle); // nothing open: nothing happens
}

INSTANTIATE_TEST_SUITE_P(Paths, LinuxPluginWindowTest, ::testing::Values(0u, 1u),
                         [](const ::testing::TestParamInfo<std::uint32_t>& path) {
                             return path.param != 0 ? std::string{"openGl"} : std::string{"software"};
                         });

} // namespace
