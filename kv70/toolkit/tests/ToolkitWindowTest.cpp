// A toolkit window of the editor's kind under the tests' own X server: opened at its forms' size, its forms
// drawn through the back buffer on ticks, a real click routed through the form manager to the lower form's
// control, and a form's new size taken by the window.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "TestControls.h"
#include "kv70/toolkit/Forms/Form.h"
#include "kv70/toolkit/Forms/FormManager.h"
#include "kv70/toolkit/Window.h"
#include "kv70/window/Init_Rwo.h"
#include "kv70/window/InterfaceThread.h"
#include "kv70/window/VSTWindow.h"
#include "platform/testing/ScopedEnvironment.h"
#include "platform/x11/Connection.h"
#include "platform/x11/Window.h"
#include "platform/x11/testing/SharedMappings.h"
#include "platform/x11/testing/XServer.h"

using namespace toolkit_test;
using Zh::Zbl::Point;
using Zh::Zbl::Rect;
namespace x11test = platform::x11::testing;

namespace {

constexpr std::uint32_t kTop = 0xFF30343A;
constexpr std::uint32_t kBottom = 0xFF205080;
constexpr std::uint32_t kYellow = 0xFFE0C020;
constexpr std::uint32_t kRed = 0xFFC03020;

void pressPaintsRed(TestControl& self, std::int32_t eventId) {
    if (eventId != Zh::Rwo::kMouseButtonEvent) return;
    self.colour = kRed;
    self.invalidate(0);
}

using EditorWindow = Vesk::Window<Zh::Rwo::VSTWindow>;

/** The process's mappings of System V shared segments. */
int sharedMappings() {
    std::ifstream maps("/proc/self/maps");
    int count = 0;
    for (std::string line; std::getline(maps, line);)
        count += line.find("SYSV") != std::string::npos ? 1 : 0;
    return count;
}

/** The tests' own X server, DISPLAY naming it and a host window of the server's size that the editor window
    opens in; the window layer is ended after each test. */
class ToolkitWindow : public ::testing::Test {
protected:
    static constexpr int kScreenWidth = 400;
    static constexpr int kScreenHeight = 300;

    void SetUp() override {
        server.emplace(platform::x11::Size{kScreenWidth, kScreenHeight});
        if (!server->isRunning()) GTEST_SKIP() << "Xvfb could not start";
        display.emplace("DISPLAY", server->displayName());
        host = platform::x11::Connection::open(server->displayName());
        ASSERT_NE(host, nullptr);
        platform::x11::WindowStyle style;
        style.frame = platform::x11::Rect::at(0, 0, kScreenWidth, kScreenHeight);
        hostWindow.emplace(*host, style);
        host->sync();
    }
    void TearDown() override {
        if (server && server->isRunning()) Zh::Rwo::Exit_Rwo();
    }
    /** Parameters that open the editor window in the host window. */
    Zh::Rwo::VSTWindowParams inHost() const {
        Zh::Rwo::VSTWindowParams params;
        params.hostParent = hostWindow->id();
        return params;
    }
    /** Ticks the window and services the layer until the capture shows the colour over most of the area. */
    std::optional<platform::x11::Image> tickUntilColour(EditorWindow& window, const Rect& area,
                                                        std::uint32_t colour) {
        const platform::x11::Rect box =
            platform::x11::Rect::at(area.left, area.top, area.width(), area.height());
        const int wanted = area.width() * area.height() * 9 / 10;
        std::optional<platform::x11::Image> image;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds{10};
        while (std::chrono::steady_clock::now() < deadline) {
            Zh::Rwo::TimerEvent tick;
            window.sendEvent(Zh::Rwo::kTimerEvent, &tick);
            Zh::Rwo::serviceInterfaceThread();
            image = x11test::capture(server->displayName(), hostWindow->id());
            if (image && x11test::countPixels(*image, box, colour & 0xFFFFFFu) >= wanted) return image;
            std::this_thread::sleep_for(std::chrono::milliseconds{5});
        }
        return image;
    }

    std::optional<x11test::XServer> server;
    std::optional<platform::testing::ScopedEnvironment> display;
    std::unique_ptr<platform::x11::Connection> host;
    std::optional<platform::x11::Window> hostWindow;
};

TEST_F(ToolkitWindow, opensAtItsFormsSizeDrawsThemAndTakesAClickAndANewSize) {
    Vesk::Form top;
    top.getBackground().setColour(kTop);
    top.loadResources();
    top.setSize({200, 60});
    Vesk::Form bottom;
    bottom.getBackground().setColour(kBottom);
    bottom.loadResources();
    bottom.setSize({180, 80});
    TestControl* button = plainControl(1, {10, 10, 60, 40}, 3, true, kYellow);
    button->onEvent = &pressPaintsRed;
    button->handledEvent = Zh::Rwo::kMouseButtonEvent;
    bottom.addControl(button);
    {
        EditorWindow window;
        Vesk::FormManager& manager = *window.getFormManager();
        manager.appendForm(&top, true);
        manager.appendForm(&bottom, true);
        EXPECT_EQ(manager.getEntry(1).top, 60);
        ASSERT_TRUE(window.open(inHost()));
        EXPECT_EQ(window.getClientSize(), (Point{200, 140})) << "the union of the stacked forms";

        const auto before = tickUntilColour(window, {10, 70, 60, 100}, kYellow);
        ASSERT_TRUE(before.has_value());
        x11test::saveCapture(*before, "kv70_toolkit_window_before");
        EXPECT_GE(x11test::countPixels(*before, platform::x11::Rect::at(0, 0, 200, 60), kTop & 0xFFFFFFu),
                  200 * 60)
            << "the upper form fills its place";
        EXPECT_GE(
            x11test::countPixels(*before, platform::x11::Rect::at(70, 60, 110, 80), kBottom & 0xFFFFFFu),
            110 * 80)
            << "the lower form below it";
        EXPECT_EQ(x11test::countPixels(*before, platform::x11::Rect::at(200, 0, 200, 300), kTop & 0xFFFFFFu),
                  0)
            << "nothing beyond the window";

        x11test::sendClick(server->displayName(), window.getHandle(), {30, 85});
        const auto after = tickUntilColour(window, {10, 70, 60, 100}, kRed);
        ASSERT_TRUE(after.has_value());
        x11test::saveCapture(*after, "kv70_toolkit_window_after");
        EXPECT_GE(x11test::countPixels(*after, platform::x11::Rect::at(10, 70, 50, 30), kRed & 0xFFFFFFu),
                  50 * 30)
            << "the click reached the lower form's control at its local point";

        manager.resizeForm(&bottom, 180, 120);
        Zh::Rwo::serviceInterfaceThread();
        EXPECT_EQ(window.getClientSize(), (Point{200, 180})) << "the window takes the forms' new size";
        const auto grown = tickUntilColour(window, {70, 150, 180, 180}, kBottom);
        ASSERT_TRUE(grown.has_value());
        x11test::saveCapture(*grown, "kv70_toolkit_window_grown");
        EXPECT_EQ(x11test::countPixels(*grown, platform::x11::Rect::at(180, 60, 20, 120), 0), 20 * 120)
            << "beside the narrower form the window is black, not the resized buffer's old bytes";
        window.destroyWindow();
        EXPECT_TRUE(window.isWindowMissing() || window.getHandle() == 0);
    }
}

// The window draws a tick's change into one picture while the server reads the other: each picture must also
// get the changes drawn into the other one since it was last drawn, for a later paint shows all of it.
TEST_F(ToolkitWindow, showsTheChangesOfEarlierTicksInEachLaterPicture) {
    Vesk::Form form;
    form.getBackground().setColour(kBottom);
    form.loadResources();
    form.setSize({300, 100});
    TestControl* controls[] = {plainControl(1, {10, 10, 90, 90}, 3, true, kYellow),
                               plainControl(2, {110, 10, 190, 90}, 3, true, kYellow),
                               plainControl(3, {210, 10, 290, 90}, 3, true, kYellow)};
    for (TestControl* control : controls)
        form.addControl(control);
    {
        EditorWindow window;
        window.getFormManager()->appendForm(&form, true);
        ASSERT_TRUE(window.open(inHost()));
        ASSERT_TRUE(tickUntilColour(window, {210, 10, 290, 90}, kYellow));
        // One control turns red on each tick, the others keep what earlier ticks gave them.
        for (TestControl* control : controls) {
            control->colour = kRed;
            control->invalidate(0);
            Zh::Rwo::TimerEvent tick;
            window.sendEvent(Zh::Rwo::kTimerEvent, &tick);
            Zh::Rwo::serviceInterfaceThread();
        }
        // A paint of the whole window (as when it is uncovered) shows the last picture throughout.
        window.repaint();
        Zh::Rwo::serviceInterfaceThread();
        const auto image = tickUntilColour(window, {210, 10, 290, 90}, kRed);
        ASSERT_TRUE(image.has_value());
        x11test::saveCapture(*image, "kv70_toolkit_window_ticks");
        for (const Rect& rect : {Rect{10, 10, 90, 90}, Rect{110, 10, 190, 90}, Rect{210, 10, 290, 90}})
            EXPECT_EQ(x11test::countPixels(*image, platform::x11::Rect::at(rect.left, rect.top, 80, 80),
                                           kRed & 0xFFFFFFu),
                      80 * 80)
                << rect.left;
        EXPECT_EQ(x11test::countPixels(*image, platform::x11::Rect::at(0, 0, 300, 100), kBottom & 0xFFFFFFu),
                  300 * 100 - 3 * 80 * 80);
        window.destroyWindow();
    }
}

// The old native part's shared pictures go with it: reading them after a swap would fault. The window keeps
// what its back buffer showed in memory of its own and draws on there until a native part of its own is made,
// whose pictures it then takes.
TEST_F(ToolkitWindow, keepsItsPictureWhenItsNativePartIsReplacedAndTakesTheNextPartsPictures) {
    struct Case {
        const char* name;
        const char* capture;
        std::function<void(EditorWindow&)> replace;
    };
    const Case cases[] = {
        {"no native part", "kv70_toolkit_window_replaced",
         [](EditorWindow& window) { window.setImpl(nullptr); }},
        {"the host's window attached", "kv70_toolkit_window_reattached",
         [this](EditorWindow& window) { window.attachHandle(hostWindow->id()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Vesk::Form form;
        form.getBackground().setColour(kBottom);
        form.loadResources();
        form.setSize({160, 90});
        TestControl* control = plainControl(1, {10, 10, 70, 50}, 3, true, kYellow);
        form.addControl(control);
        EditorWindow window;
        window.getFormManager()->appendForm(&form, true);
        ASSERT_TRUE(window.open(inHost()));
        ASSERT_TRUE(tickUntilColour(window, {10, 10, 70, 50}, kYellow));
        const Zh::Rwo::Picture& backBuffer = window.getBackBuffer();
        if (x11test::sharedMappingBytes(backBuffer.getPixels()) == 0)
            GTEST_SKIP() << "the server reaches no shared memory";

        c.replace(window);
        EXPECT_EQ(x11test::sharedMappingBytes(backBuffer.getPixels()), 0U)
            << "the back buffer is the window's own";
        ASSERT_EQ(backBuffer.getWidth(), 160);
        ASSERT_EQ(backBuffer.getHeight(), 90);
        EXPECT_EQ(backBuffer.pixelAt(40, 30), kYellow) << "with what it showed";
        EXPECT_EQ(backBuffer.pixelAt(100, 70), kBottom);
        control->colour = kRed;
        control->invalidate(0);
        Zh::Rwo::TimerEvent tick;
        window.sendEvent(Zh::Rwo::kTimerEvent, &tick);
        EXPECT_EQ(backBuffer.pixelAt(40, 30), kRed) << "a tick draws its change into it";
        EXPECT_EQ(backBuffer.pixelAt(100, 70), kBottom);

        window.setImpl(nullptr);
        ASSERT_TRUE(window.open(inHost()));
        const auto image = tickUntilColour(window, {10, 10, 70, 50}, kRed);
        ASSERT_TRUE(image.has_value());
        x11test::saveCapture(*image, c.capture);
        EXPECT_EQ(x11test::countPixels(*image, platform::x11::Rect::at(10, 10, 60, 40), kRed & 0xFFFFFFu),
                  60 * 40);
        EXPECT_EQ(x11test::countPixels(*image, platform::x11::Rect::at(0, 0, 160, 90), kBottom & 0xFFFFFFu),
                  160 * 90 - 60 * 40)
            << "the form around it";
        EXPECT_NE(x11test::sharedMappingBytes(backBuffer.getPixels()), 0U)
            << "the new native window's pictures";
        window.destroyWindow();
        Zh::Rwo::serviceInterfaceThread();
    }
}

// Under AddressSanitizer its leak check covers the cycles.
TEST_F(ToolkitWindow, opensAndClosesTwentyTimesAndReopens) {
    Vesk::Form form;
    form.getBackground().setColour(kBottom);
    form.loadResources();
    form.setSize({120, 90});
    EditorWindow window;
    window.getFormManager()->appendForm(&form, true);
    for (int cycle = 0; cycle < 21; ++cycle) {
        SCOPED_TRACE(cycle);
        const int mappings = sharedMappings();
        ASSERT_TRUE(window.open(inHost()));
        EXPECT_EQ(window.getClientSize(), (Point{120, 90}));
        Zh::Rwo::TimerEvent tick;
        window.sendEvent(Zh::Rwo::kTimerEvent, &tick);
        Zh::Rwo::serviceInterfaceThread();
        window.destroyWindow();
        Zh::Rwo::serviceInterfaceThread();
        EXPECT_TRUE(window.isWindowMissing());
        EXPECT_EQ(sharedMappings(), mappings) << "the window's shared pictures go with it";
    }
    EXPECT_EQ(window.getTimer(), nullptr) << "no timer outlives the native window";
}

} // namespace
