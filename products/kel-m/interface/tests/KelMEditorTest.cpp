// Kel-M's VST 2 plug-in file in the scripted host under a test X server: its editor opens the equaliser's window
// at each of the product's five interface sizes, with the bars, the output meter and the curve display painted
// in the frames that the same window built headless at that size puts them in (the captures are saved for a
// person to look at), and survives being opened and closed again and again.
#include "products/kel-m/interface/tests/KelMWindowFixture.h"

#include "dravenlit/gui/ControlBar.h"
#include "dravenlit/gui/SelectButton.h"
#include "dravenlit/interface/LevelMeterDisplay.h"
#include "platform/settings/SettingsStore.h"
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
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace xt = platform::x11::testing;
using gui::test::paintedShare;
using platform::x11::Image;
using platform::x11::Rect;

constexpr const char* kProductKey = "Software\\Dravenlit\\Kel-M\\3.0";

struct InterfaceSize {
    std::uint32_t layout;
    int width;
    int height;
};
// The product's table of interface sizes.
constexpr InterfaceSize kSizes[] = {{0, 720, 335}, {1, 775, 465}, {2, 900, 540}, {3, 1040, 624}, {4, 1200, 720}};

Rect pixelsOf(const gui::BasicRect<float>& frame) {
    return Rect{static_cast<int>(std::lround(frame.left)), static_cast<int>(std::lround(frame.top)),
                static_cast<int>(std::lround(frame.right)), static_cast<int>(std::lround(frame.bottom))};
}

class KelMEditorTest : public gui::test::ProductEditorFixture<> {
public:
    static void SetUpTestSuite() { startServer(platform::x11::Size{1600, 1000}); }
    static void TearDownTestSuite() { stopServer(); }

    void SetUp() override {
        if (!server->isRunning()) GTEST_SKIP() << "Xvfb could not be started";
        openProductHost(Rect::at(0, 0, 1200, 720));
    }

    /** The plug-in loaded and opened with the interface size of that layout stored for it. */
    void load(std::uint32_t layout) {
        std::optional<platform::SettingsKey> product =
            platform::SettingsKey::create(platform::Hive::user, kProductKey);
        ASSERT_TRUE(product);
        ASSERT_TRUE(product->writeNumber("InterfaceLayout", layout));
        loadPlugin(KELM_PLUGIN_PATH);
    }
};

TEST_F(KelMEditorTest, opensTheWindowAtEachInterfaceSizeWithItsPartsPainted) {
    for (const InterfaceSize& size : kSizes) {
        char name[64];
        std::snprintf(name, sizeof name, "KelMEditor-%dx%d", size.width, size.height);
        SCOPED_TRACE(name);
        load(size.layout);
        if (HasFatalFailure()) return;
        int width = 0;
        int height = 0;
        openEditor(width, height);
        if (HasFatalFailure()) return;
        EXPECT_EQ(width, size.width);
        EXPECT_EQ(height, size.height);
        // The same window headless at this size: where its parts are.
        Rect display, meter, bottomBar, topBar;
        {
            const KelMWindowFixture headless(KelMWindowFixture::kStereo, static_cast<float>(width),
                                             static_cast<float>(height));
            const KelMInterface& w = *headless.window;
            const Rect bottom = pixelsOf(KelMWindowFixture::windowFrame(*w.bottomBar));
            display = pixelsOf(KelMWindowFixture::windowFrame(*w.eqController));
            display.top += static_cast<int>(w.eqController->topMargin.get());
            display.bottom = std::min(display.bottom, bottom.top);
            meter = pixelsOf(KelMWindowFixture::windowFrame(*w.outputMeter));
            bottomBar = bottom;
            topBar = pixelsOf(KelMWindowFixture::windowFrame(*w.topBar));
        }
        std::optional<Image> shot;
        // Drawn once and given a few frames of the animator (the meter and the display's first frames).
        turnHostUntil([] { return false; }, std::chrono::milliseconds{300});
        shot = capture();
        ASSERT_TRUE(shot);
        xt::saveCapture(*shot, name);

        const struct {
            Rect area;
            double leastShare;
            const char* what;
        } parts[] = {
            {display, 0.01, "the curve display: grid lines, scale labels and the result curve"},
            {meter, 0.2, "the output meter's unlit segments in the right-hand column"},
            {bottomBar, 0.03, "the bottom bar's buttons and labels"},
            {topBar, 0.03, "the top bar's buttons"},
        };
        for (const auto& part : parts) {
            SCOPED_TRACE(part.what);
            EXPECT_FALSE(part.area.isEmpty());
            EXPECT_GE(part.area.left, 0);
            EXPECT_LE(part.area.right, width) << "inside the window";
            EXPECT_LE(part.area.bottom, height);
            EXPECT_GE(paintedShare(*shot, part.area), part.leastShare);
        }
        // Beside the logo, above the display, nothing is drawn over the background.
        EXPECT_LT(paintedShare(*shot, Rect{topBar.left - 40, 0, topBar.left - 8, display.top - 4}), 0.001);
        plugin->dispatch(effEditClose);
        turnHostUntil([&] { return childWindows() == 0; }, std::chrono::seconds{5});
        plugin->close();
        plugin.reset();
    }
}

TEST_F(KelMEditorTest, eachSizeMenuItemGivesItsOwnSizeAtOnceWithTheWindowPaintedEdgeToEdge) {
    letHostSizeItsWindow();
    load(2);
    if (HasFatalFailure()) return;
    int width = 0;
    int height = 0;
    openEditor(width, height);
    if (HasFatalFailure()) return;
    turnHostUntil([] { return false; }, std::chrono::milliseconds{300});
    std::uint32_t shown = 2;
    // Each item once, from the default size down to the smallest, then up to the largest.
    for (const InterfaceSize& size : kSizes) {
        char name[64];
        std::snprintf(name, sizeof name, "KelMSizeMenu-%dx%d", size.width, size.height);
        SCOPED_TRACE(name);
        Rect button;
        {
            const KelMWindowFixture headless(KelMWindowFixture::kStereo,
                                             static_cast<float>(kSizes[shown].width),
                                             static_cast<float>(kSizes[shown].height));
            button = pixelsOf(KelMWindowFixture::windowFrame(*headless.window->sizeButton));
        }
        // A window of fixed sizes: five items, item i the size i.
        pickSize(button, static_cast<int>(size.layout), 5, static_cast<int>(shown), size.width, size.height, name);
        if (HasFatalFailure()) return;
        shown = size.layout;
    }
}

TEST_F(KelMEditorTest, opensAndClosesTwentyTimesOverOneInstance) {
    load(2);
    if (HasFatalFailure()) return;
    openAndClose(20);
}

} // namespace
