#include "platform/x11/Monitors.h"

#include "platform/testing/ChildProcess.h"
#include "platform/x11/testing/XServer.h"

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <algorithm>
#include <chrono>
#include <vector>

using namespace std::chrono_literals;

TEST(Monitors, takesTheLargestWidthAndTheLargestHeightEachOnItsOwn) {
    // A server of its own with two screens of known sizes: neither screen is the largest in both directions.
    platform::testing::ChildProcess server(
        "/usr/bin/Xvfb",
        {"-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "800x600x24", "-screen", "1", "640x1024x24"});
    ASSERT_TRUE(server.started());
    const auto number = server.readLine(20s);
    ASSERT_TRUE(number.has_value()) << "Xvfb did not report its display";

    const auto largest = platform::largestMonitorSize(":" + *number);
    ASSERT_TRUE(largest.has_value());
    EXPECT_EQ(largest->width, 800);
    EXPECT_EQ(largest->height, 1024);
}

TEST(Monitors, answersNothingWithoutADisplay) {
    EXPECT_FALSE(platform::largestMonitorSize(":4093").has_value());
}

namespace {

/** A server of the test's own with one wide screen, which the test divides into monitors of its own. */
struct MonitorListTest : ::testing::Test {
    void SetUp() override {
        if (!server.isRunning()) GTEST_SKIP() << "Xvfb could not start";
        display = XOpenDisplay(server.displayName().c_str());
        ASSERT_NE(display, nullptr);
    }
    void TearDown() override {
        if (display != nullptr) XCloseDisplay(display);
    }

    /** A monitor of these pixels and millimetres, as `xrandr --setmonitor` makes one. */
    void addMonitor(const char* name, int left, int width, int height, int widthMm, int heightMm) {
        XRRMonitorInfo* monitor = XRRAllocateMonitor(display, 0);
        monitor->name = XInternAtom(display, name, False);
        monitor->x = left;
        monitor->width = width;
        monitor->height = height;
        monitor->mwidth = widthMm;
        monitor->mheight = heightMm;
        XRRSetMonitor(display, DefaultRootWindow(display), monitor);
        XRRFreeMonitors(monitor);
        XSync(display, False);
    }

    platform::x11::testing::XServer server{{2560, 1024}};
    Display* display = nullptr;
};

} // namespace

TEST_F(MonitorListTest, readsEachMonitorsDensityFromItsMillimetresUnlessTheResourcesSetOne) {
    // 1280 pixels over 338.7 mm is 96 dpi; over 169.3 mm, 192 dpi.
    addMonitor("LEFT", 0, 1280, 1024, 339, 271);
    addMonitor("RIGHT", 1280, 1280, 1024, 169, 135);
    // The server's own monitor of the whole screen may be listed beside them.
    const std::vector<platform::MonitorInfo> monitors = platform::listMonitors(server.displayName());
    const auto find = [&monitors](int left) {
        const auto found = std::find_if(monitors.begin(), monitors.end(),
                                        [left](const auto& m) { return m.left == left && m.width == 1280; });
        return found == monitors.end() ? platform::MonitorInfo{} : *found;
    };
    const platform::MonitorInfo left = find(0);
    const platform::MonitorInfo right = find(1280);
    EXPECT_EQ(right.left, 1280);
    EXPECT_EQ(right.width, 1280);
    EXPECT_NEAR(left.dotsPerInch, 96.0f, 0.5f);
    EXPECT_NEAR(right.dotsPerInch, 192.4f, 0.5f);

    const char resources[] = "Xft.dpi:\t144\n";
    XChangeProperty(display, DefaultRootWindow(display), XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(resources),
                    static_cast<int>(sizeof resources - 1));
    XSync(display, False);
    for (const platform::MonitorInfo& monitor : platform::listMonitors(server.displayName()))
        EXPECT_EQ(monitor.dotsPerInch, 144.0f) << "the desktop's own density holds for every monitor";
}

TEST(MonitorList, isEmptyWithoutADisplay) {
    EXPECT_TRUE(platform::listMonitors(":4093").empty());
}

TEST_F(MonitorListTest, readsTheWorkAreaOfTheCurrentDesktop) {
    EXPECT_FALSE(platform::desktopWorkArea(server.displayName()).has_value()) << "no window manager set one";
    const auto setCardinals = [this](const char* name, const std::vector<long>& values) {
        XChangeProperty(display, DefaultRootWindow(display), XInternAtom(display, name, False), XA_CARDINAL, 32,
                        PropModeReplace, reinterpret_cast<const unsigned char*>(values.data()),
                        static_cast<int>(values.size()));
        XSync(display, False);
    };
    // Two desktops; a panel of 30 pixels at the top of the first and a dock of 64 at the left of the second.
    setCardinals("_NET_WORKAREA", {0, 30, 2560, 994, 64, 0, 2496, 1024});
    const auto first = platform::desktopWorkArea(server.displayName());
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->top, 30);
    EXPECT_EQ(first->height, 994);
    setCardinals("_NET_CURRENT_DESKTOP", {1});
    const auto second = platform::desktopWorkArea(server.displayName());
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(second->left, 64);
    EXPECT_EQ(second->width, 2496);
    setCardinals("_NET_CURRENT_DESKTOP", {7});
    EXPECT_EQ(platform::desktopWorkArea(server.displayName())->top, 30) << "a desktop without area: the first";
}
