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
#include "dravenlit/gui/SelectButton.h"
#include "dravenlit/gui/tests/FakeInterface.h"
#include "dravenlit/gui/tests/ReadableInterface.h"
#include "dravenlit/gui/tests/WindowFrame.h"
#include "dravenlit/plugin/GenericPluginInterfaceListener.h"
#include "platform/x11/Connection.h"
#include "platform/x11/Window.h"
#include "platform/x11/testing/XServer.h"
#include "products/editor/testing/ProductEditorFixture.h"

#include <gtest/gtest.h>

// After the test framework: Xlib's macros (None, Bool) would break its templates.
#include <X11/Xlib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace xt = platform::x11::testing;
using gui::test::paintedShare;
using platform::x11::Image;
using platform::x11::Rect;

Rect pixelsOf(const gui::Control& control) {
    const gui::BasicRect<float> r = gui::test::windowFrame(control);
    return Rect{static_cast<int>(std::lround(r.left)), static_cast<int>(std::lround(r.top)),
                static_cast<int>(std::lround(r.right)), static_cast<int>(std::lround(r.bottom))};
}

class KelNEditorTest : public gui::test::ProductEditorFixture<> {
public:
    static void SetUpTestSuite() { startServer(platform::x11::Size{1400, 1000}); }
    static void TearDownTestSuite() { stopServer(); }

    void SetUp() override {
        if (!server->isRunning()) GTEST_SKIP() << "Xvfb could not be started";
        openProductHost(Rect::at(0, 0, 1160, 820));
        loadPlugin(KELN_PLUGIN_PATH);
    }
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

/** Where the size button of the window headless at that size lies. */
Rect sizeButtonAt(int width, int height) {
    auto core = std::make_unique<KelNPlugin>(true);
    auto made = std::make_unique<gui::testing::FakeInterface>();
    auto* root = new gui::RootControl(*made);
    root->setFrame(0.0f, 0.0f, static_cast<float>(width), static_cast<float>(height));
    GenericPluginInterfaceListener listener;
    const auto headless = std::make_unique<KelNInterface>(std::move(made), *core, &listener);
    return pixelsOf(*headless->sizeButton);
}

TEST_F(KelNEditorTest, eachSizeMenuItemGivesItsOwnSizeAtOnceWithTheWindowPaintedEdgeToEdge) {
    letHostSizeItsWindow();
    int width = 0;
    int height = 0;
    openEditor(width, height);
    if (HasFatalFailure()) return;
    turnHostUntil([] { return false; }, std::chrono::milliseconds{300});
    // The product's sizes; the window opens at the first. Each picked once, the first last.
    const struct {
        int item;
        int width;
        int height;
    } sizes[] = {{0, 850, 600}, {1, 1000, 700}, {2, 1160, 820}};
    int shown = 0;
    for (const int item : {1, 2, 0}) {
        const auto& size = sizes[item];
        char name[64];
        std::snprintf(name, sizeof name, "KelNSizeMenu-%dx%d", size.width, size.height);
        SCOPED_TRACE(name);
        const Rect button = sizeButtonAt(sizes[shown].width, sizes[shown].height);
        // A window of fixed sizes: no custom size, item i the size i.
        pickSize(button, size.item, 3, shown, size.width, size.height, name);
        if (HasFatalFailure()) return;
        shown = size.item;
    }
}

TEST_F(KelNEditorTest, opensAndClosesTenTimesOverOneInstance) {
    openAndClose(10);
}

// The value pop-up in the real editor: the pointer rests on the Mix knob, and the pop-up that the same window
// built headless in the window's font places below it shows both lines in light text inside its dark box
// (KelNEditor-value-popup.png). Pinned: two separate bands of light ink rows, both inside the box's rim, and
// ink that stands out from the box.
TEST_F(KelNEditorTest, theValuePopUpShowsBothLinesInsideItsBox) {
    int width = 0;
    int height = 0;
    openEditor(width, height);
    if (HasFatalFailure()) return;
    Rect knob, box;
    {
        auto core = std::make_unique<KelNPlugin>(true);
        auto made = std::make_unique<gui::testing::ReadableInterface>();
        gui::testing::ReadableInterface& ui = *made;
        auto* root = new gui::RootControl(*made);
        root->setFrame(0.0f, 0.0f, static_cast<float>(width), static_cast<float>(height));
        GenericPluginInterfaceListener listener;
        auto headless = std::make_unique<KelNInterface>(std::move(made), *core, &listener);
        knob = pixelsOf(*headless->mainKnobs[6]);
        headless->mainKnobs[6]->mouseEntered();
        ui.advance(500);
        ASSERT_EQ(headless->valueDisplay().lineCount.get(), 2);
        box = pixelsOf(headless->valueDisplay());
        headless.reset();
    }
    turnHostUntil([] { return false; }, std::chrono::milliseconds{300});
    XTestFakeMotionEvent(injector, -1, (knob.left + knob.right) / 2, (knob.top + knob.bottom) / 2, CurrentTime);
    XSync(injector, False);
    turnHostUntil([] { return false; }, std::chrono::milliseconds{600});
    const std::optional<Image> shot = capture();
    ASSERT_TRUE(shot);
    xt::saveCapture(*shot, "KelNEditor-value-popup");
    const auto level = [&](int x, int y) {
        const std::uint32_t p = shot->at(x, y);
        return static_cast<int>(((p >> 16) & 0xFFu) * 3 + ((p >> 8) & 0xFFu) * 6 + (p & 0xFFu)) / 10;
    };
    constexpr int kLight = 150;
    // The rows of the box (and a few beyond its edges) that hold light ink, in runs.
    std::vector<std::pair<int, int>> bands;
    int fill = 255;
    for (int y = box.top - 4; y < box.bottom + 4; ++y) {
        bool light = false;
        for (int x = box.left - 4; x < box.right + 4; ++x) {
            light = light || level(x, y) >= kLight;
            if (y == (box.top + box.bottom) / 2 && x == box.left + 4) fill = level(x, y);
        }
        if (!light) continue;
        if (!bands.empty() && bands.back().second == y)
            bands.back().second = y + 1;
        else
            bands.emplace_back(y, y + 1);
    }
    ASSERT_EQ(bands.size(), 2u) << "the name and the value";
    for (const auto& [top, bottom] : bands) {
        EXPECT_GT(top, box.top + 1);
        EXPECT_LT(bottom, box.bottom - 1);
    }
    EXPECT_LT(fill, kLight / 3) << "a dark box behind light text";
    closeEditor();
}

} // namespace
