// Kel-N's VST 2 plug-in file in the scripted host under a test X server of its own: its editor opens the reverb's
// window at the design size with the bars, the controls row and the display painted in the frames that the same
// window built headless puts them in (the capture is saved for a person to look at), and survives being opened
// and closed again and again.
#include "products/kel-n/KelNPlugin.h"
#include "products/kel-n/interface/KelNInterface.h"
#include "products/kel-n/interface/ReverbDisplay.h"

#include "dravenlit/core/tests/TemporarySettingsRoot.h"
#include "dravenlit/gui/ControlBar.h"
#include "dravenlit/gui/Image.h"
#include "dravenlit/gui/RootControl.h"
#include "dravenlit/gui/tests/FakeInterface.h"
#include "dravenlit/plugin/GenericPluginInterfaceListener.h"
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

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace {

namespace xt = platform::x11::testing;
using platform::x11::Image;
using platform::x11::Rect;
using vst2::testing::LoadedPlugin;
using vst2::testing::ScriptedHost;

/** The share (0 to 1) of an area's pixels that stand out from the window's background: a row's median colour
    over the whole window is the background there, and a pixel more than a few levels off it in a channel is
    something drawn. */
double paintedShare(const Image& image, const Rect& area) {
    constexpr int kLevels = 12;
    std::vector<std::uint32_t> row(static_cast<std::size_t>(image.width));
    int painted = 0;
    int pixels = 0;
    for (int y = std::max(area.top, 0); y < std::min(area.bottom, image.height); ++y) {
        for (int x = 0; x < image.width; ++x) row[static_cast<std::size_t>(x)] = image.at(x, y) & 0xFFFFFFu;
        std::nth_element(row.begin(), row.begin() + image.width / 2, row.end());
        const std::uint32_t background = row[static_cast<std::size_t>(image.width / 2)];
        for (int x = std::max(area.left, 0); x < std::min(area.right, image.width); ++x) {
            const std::uint32_t p = image.at(x, y);
            bool off = false;
            for (int shift = 0; shift < 24; shift += 8)
                off |= std::abs(static_cast<int>((p >> shift) & 0xFFu) - static_cast<int>((background >> shift) & 0xFFu)) >
                       kLevels;
            painted += off ? 1 : 0;
            ++pixels;
        }
    }
    return pixels > 0 ? static_cast<double>(painted) / pixels : 0.0;
}

Rect pixelsOf(const gui::Control& control) {
    gui::BasicRect<float> r = control.appliedFrame();
    for (const gui::Control* p = control.parent.get(); p != nullptr && p->parent.get() != nullptr; p = p->parent.get())
        r = r.offsetBy(p->appliedFrame().topLeft());
    return Rect{static_cast<int>(std::lround(r.left)), static_cast<int>(std::lround(r.top)),
                static_cast<int>(std::lround(r.right)), static_cast<int>(std::lround(r.bottom))};
}

class KelNEditorTest : public xt::EditorHostFixture<::testing::Test> {
public:
    static void SetUpTestSuite() { startServer(platform::x11::Size{1400, 1000}); }
    static void TearDownTestSuite() { stopServer(); }

    void SetUp() override {
        if (!server->isRunning()) GTEST_SKIP() << "Xvfb could not be started";
        // The plug-in file has a settings store of its own, found through the environment.
        settingsRoot.emplace("WINPLATFORM_SETTINGS_ROOT", settingsFolder.path());
        platform::setSettingsRootForTesting(settingsFolder.path());
        documents.emplace("XDG_DOCUMENTS_DIR", settingsFolder.path() + "/documents");
        openHost(Rect::at(0, 0, 1160, 820), "Scripted host");
        plugin.emplace(KELN_PLUGIN_PATH);
        ASSERT_NE(plugin->effect(), nullptr) << plugin->error();
        plugin->dispatch(effOpen);
    }
    void TearDown() override {
        if (plugin) plugin->close();
        plugin.reset();
        closeHost();
        documents.reset();
        settingsRoot.reset();
    }
    void openEditor(int& width, int& height) {
        ERect* rect = nullptr;
        ASSERT_EQ(plugin->dispatch(effEditGetRect, 0, 0, &rect), 1);
        ASSERT_NE(rect, nullptr);
        width = rect->right - rect->left;
        height = rect->bottom - rect->top;
        ASSERT_EQ(plugin->dispatch(effEditOpen, 0, 0, reinterpret_cast<void*>(parent->id())), 1);
        ASSERT_TRUE(turnHostUntil([&] { return xt::children(server->displayName(), parent->id()).size() == 1; },
                                  std::chrono::seconds{10}));
    }
    void closeEditor() {
        plugin->dispatch(effEditClose);
        ASSERT_TRUE(turnHostUntil([&] { return xt::children(server->displayName(), parent->id()).empty(); },
                                  std::chrono::seconds{5}));
    }
    void turnHost() override {
        plugin->dispatch(effEditIdle);
        hostConnection->wait(std::chrono::milliseconds{5});
    }
    void turnHostBetweenMoves() override { plugin->dispatch(effEditIdle); }

    platform::testing::TemporaryFolder settingsFolder;
    std::optional<platform::testing::ScopedEnvironment> settingsRoot;
    std::optional<platform::testing::ScopedEnvironment> documents;
    ScriptedHost host;
    std::optional<LoadedPlugin> plugin;
};

TEST_F(KelNEditorTest, opensTheWindowWithItsPartsPainted) {
    int width = 0;
    int height = 0;
    openEditor(width, height);
    if (HasFatalFailure()) return;
    EXPECT_EQ(width, 850);
    EXPECT_EQ(height, 600);
    // The same window headless: where its parts are.
    Rect display, controls, bottomBar, topBar;
    {
        auto core = std::make_unique<KelNPlugin>(true);
        auto made = std::make_unique<gui::testing::FakeInterface>();
        auto* root = new gui::RootControl(*made);
        root->setFrame(0.0f, 0.0f, static_cast<float>(width), static_cast<float>(height));
        GenericPluginInterfaceListener listener;
        auto headless = std::make_unique<KelNInterface>(std::move(made), *core, &listener);
        bottomBar = pixelsOf(*headless->bottomBar);
        display = pixelsOf(headless->display());
        display.top += 60;
        display.bottom = std::min(display.bottom, bottomBar.top);
        controls = pixelsOf(*headless->controlsBackground);
        topBar = pixelsOf(*headless->topBar);
        headless.reset();
    }
    // Drawn once and given a few frames of the animator.
    turnHostUntil([] { return false; }, std::chrono::milliseconds{300});
    const std::optional<Image> shot = capture();
    ASSERT_TRUE(shot);
    xt::saveCapture(*shot, "KelNEditor-850x600");
    const struct {
        Rect area;
        double leastShare;
        const char* what;
    } parts[] = {
        {display, 0.01, "the display: grid lines, scale labels and both titles"},
        {controls, 0.05, "the controls row: knobs, labels and the Space buttons"},
        {bottomBar, 0.03, "the bottom bar's buttons and labels"},
        {topBar, 0.03, "the top bar's buttons"},
    };
    for (const auto& part : parts) {
        SCOPED_TRACE(part.what);
        EXPECT_FALSE(part.area.isEmpty());
        EXPECT_LE(part.area.right, width);
        EXPECT_LE(part.area.bottom, height);
        EXPECT_GE(paintedShare(*shot, part.area), part.leastShare);
    }
    closeEditor();
}

TEST_F(KelNEditorTest, opensAndClosesTenTimesOverOneInstance) {
    for (int cycle = 0; cycle < 10; ++cycle) {
        SCOPED_TRACE(cycle);
        int width = 0;
        int height = 0;
        openEditor(width, height);
        if (HasFatalFailure()) return;
        for (int turn = 0; turn < 3; ++turn) turnHost();
        closeEditor();
        if (HasFatalFailure()) return;
    }
}

} // namespace
