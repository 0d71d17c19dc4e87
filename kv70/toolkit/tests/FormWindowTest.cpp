// A form shown in a window of the window layer under the tests' own X server: its back buffer drawn from the
// form's invalid region and shown on paint, a real click routed through the form to the control under it, and
// the window captured before and after.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <thread>

#include "TestControls.h"
#include "kv70/platform/Region.h"
#include "kv70/toolkit/Forms/Form.h"
#include "kv70/window/DeviceContext.h"
#include "kv70/window/Init_Rwo.h"
#include "kv70/window/InterfaceThread.h"
#include "kv70/window/Picture.h"
#include "kv70/window/VSTWindow.h"
#include "kv70/window/WindowEvents.h"
#include "platform/testing/ScopedEnvironment.h"
#include "platform/x11/Connection.h"
#include "platform/x11/Window.h"
#include "platform/x11/testing/XServer.h"

using namespace toolkit_test;
using Zh::Zbl::Rect;
using Zh::Zbl::Region;
namespace x11test = platform::x11::testing;

namespace {

constexpr std::int32_t kWidth = 200;
constexpr std::int32_t kHeight = 140;
constexpr std::uint32_t kButton = 0xFF2050A0;
constexpr std::uint32_t kPressed = 0xFFC03020;
constexpr std::uint32_t kCover = 0xFF20A040;
// Edges, not a size: 70 wide and 50 high. The cover starts at (70, 50), so it hides the corner
// from there to (90, 70).
const Rect kButtonRect{20, 20, 90, 70};

/** What a toolkit window does for its form, in little: mouse events to the form, its invalid region drawn
   into the back buffer and shown. */
class FormWindow : public Zh::Rwo::VSTWindow {
public:
    // Keeps a reference, so the form must outlive the window. The buffer has the form's size and
    // is not resized later.
    explicit FormWindow(Vesk::Form& shown) : form(shown) { backBuffer.resize(kWidth, kHeight, true); }
    bool handleEvent(std::int32_t eventId, void* payload) override {
        if (eventId == Zh::Rwo::kPaintEvent) {
            // Brings the buffer up to date first, so the first paint already has the form in it.
            // When nothing is invalid, the buffer is shown again as it stands.
            drawInvalid();
            static_cast<Zh::Rwo::DeviceContext*>(payload)->drawPicture(backBuffer);
            return true;
        }
        if (Zh::Rwo::getEventClass(eventId) == Zh::Rwo::kMouseButtonEvent) {
            const bool handled = form.sendEvent(eventId, payload);
            Region redrawn;
            // Draws into the buffer at once but leaves the screen to a later paint event, asked
            // for just where something was redrawn.
            if (drawInvalid(&redrawn)) invalidateRegion(redrawn);
            return handled;
        }
        return VSTWindow::handleEvent(eventId, payload);
    }

private:
    // Collects, draws, then clears, so that the next event does not draw the same area again. The
    // region is copied out because it is local; when nothing was invalid, drawn is left untouched.
    bool drawInvalid(Region* drawn = nullptr) {
        Region region;
        const bool any = form.collectInvalidRegion(region, 0);
        if (any) form.draw(backBuffer, region);
        form.clearInvalidRegion();
        if (any && drawn != nullptr) region.copyTo(*drawn);
        return any;
    }

    Vesk::Form& form;
    Zh::Rwo::Picture backBuffer;
};

void pressTurnsRed(TestControl& self, std::int32_t eventId) {
    // Compares the plain id, where the window compares the event class, so another id of that
    // class changes nothing here.
    if (eventId != Zh::Rwo::kMouseButtonEvent) return;
    self.colour = kPressed;
    // The new colour alone would not be seen: this puts the control into the form's invalid
    // region, which the window collects after sendEvent.
    self.invalidate(0);
}

/** Services the layer until the capture of the window shows colour over most of area; the last capture. */
std::optional<platform::x11::Image> waitForColour(const std::string& display, platform::x11::WindowId window,
                                                  const Rect& area, std::uint32_t colour) {
    const platform::x11::Rect box = platform::x11::Rect::at(area.left, area.top, area.width(), area.height());
    // Nine tenths is enough to stop waiting: for an area of 50 by 30 that is 1350 of 1500 pixels.
    // The caller then checks exact counts.
    const int wanted = area.width() * area.height() * 9 / 10;
    std::optional<platform::x11::Image> image;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds{10};
    while (std::chrono::steady_clock::now() < deadline) {
        // The window's events are handled on this thread, so without this call neither a paint nor
        // the click would be processed while waiting.
        Zh::Rwo::serviceInterfaceThread();
        image = x11test::capture(display, window);
        if (image && x11test::countPixels(*image, box, colour & 0xFFFFFFu) >= wanted) return image;
        std::this_thread::sleep_for(std::chrono::milliseconds{5});
    }
    // On a timeout this is the last capture, which may be empty or lack the colour, so a value
    // does not mean success.
    return image;
}

TEST(FormWindow, showsItsFormAndRedrawsTheControlAClickReaches) {
    x11test::XServer server({400, 300});
    if (!server.isRunning()) GTEST_SKIP() << "Xvfb could not start";
    // Must be set before the window layer connects, so that it reaches the test's server and not
    // the user's display.
    platform::testing::ScopedEnvironment display("DISPLAY", server.displayName());
    auto host = platform::x11::Connection::open(server.displayName());
    ASSERT_NE(host, nullptr);
    platform::x11::WindowStyle style;
    style.frame = platform::x11::Rect::at(0, 0, kWidth, kHeight);
    platform::x11::Window hostWindow(*host, style);
    // The window layer is given just the id of this window, so the server has to know it before
    // open is called.
    host->sync();

    Vesk::Form form;
    form.getBackground().setColour(0xFF30343A);
    form.loadResources();
    form.setSize({kWidth, kHeight});
    TestControl* button = plainControl(1, kButtonRect, 3, true, kButton);
    button->onEvent = &pressTurnsRed;
    button->handledEvent = Zh::Rwo::kMouseButtonEvent;
    form.addControl(button);
    form.addControl(plainControl(2, {70, 50, 180, 120}, 5, true, kCover));      // over the button's corner
    form.addControl(plainControl(3, {0, 100, 200, 112}, 7, false, 0x80FFFF00)); // a translucent band on top

    {
        // The inner scope ends the window before the form it refers to and before Exit_Rwo.
        FormWindow window(form);
        Zh::Rwo::VSTWindowParams params;
        params.params.flags = Zh::Rwo::WindowParams::kHasSize | Zh::Rwo::WindowParams::kHasPosition |
                              Zh::Rwo::WindowParams::kClientSize | Zh::Rwo::WindowParams::kClientPosition;
        params.params.rect = {0, 0, kWidth, kHeight};
        params.hostParent = hostWindow.id();
        ASSERT_TRUE(window.open(params));

        // The part of the button left of and above the cover's corner, 50 by 30 pixels.
        const Rect uncovered{kButtonRect.left, kButtonRect.top, 70, 50};
        const auto before = waitForColour(server.displayName(), hostWindow.id(), uncovered, kButton);
        ASSERT_TRUE(before.has_value());
        x11test::saveCapture(*before, "kv70_toolkit_form_before");
        // Spans x 90 to 170 and y 60 to 100: inside the cover, right of the button and ending
        // where the band begins, so all 3200 pixels have the plain cover colour.
        const platform::x11::Rect cover = platform::x11::Rect::at(90, 60, 80, 40);
        EXPECT_GE(x11test::countPixels(*before, cover, kCover & 0xFFFFFFu), 80 * 40) << "the cover is drawn";
        ASSERT_GE(x11test::countPixels(*before, platform::x11::Rect::at(20, 20, 50, 30), kButton & 0xFFFFFFu),
                  50 * 30)
            << "the button shows where nothing covers it";
        // Lies within the overlap of button and cover, two pixels in from its edges.
        EXPECT_EQ(x11test::countPixels(*before, platform::x11::Rect::at(72, 52, 16, 16), kButton & 0xFFFFFFu),
                  0)
            << "and not under the cover";
        // The band's alpha of 0x80 mixes about half and half with the background 0x30343A: red 48
        // and 255 give 151 (0x97), green 52 and 255 give 153 (0x99), blue 58 and 0 give 29 (0x1D).
        // The probe lies left of the cover and below the button.
        EXPECT_GE(x11test::countPixels(*before, platform::x11::Rect::at(0, 100, 20, 12), 0x97991D), 20 * 12)
            << "the band on top blends over the background";

        // The point is inside the uncovered part of the button. The click is sent to the form's
        // window, not its host, and is handled once waitForColour services the layer.
        x11test::sendClick(server.displayName(), window.getHandle(), {30, 30});
        const auto after = waitForColour(server.displayName(), hostWindow.id(), uncovered, kPressed);
        ASSERT_TRUE(after.has_value());
        x11test::saveCapture(*after, "kv70_toolkit_form_after");
        EXPECT_GE(x11test::countPixels(*after, platform::x11::Rect::at(20, 20, 50, 30), kPressed & 0xFFFFFFu),
                  50 * 30)
            << "the click reached the button through the form";
        EXPECT_GE(x11test::countPixels(*after, cover, kCover & 0xFFFFFFu), 80 * 40)
            << "the cover stays on top";
        window.destroyWindow();
    }
    // Comes after the window object is gone, since the window belongs to the layer being shut
    // down.
    Zh::Rwo::Exit_Rwo();
}

} // namespace
