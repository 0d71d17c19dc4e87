#pragma once
// What the test product's page suites share: the scripted VST 2 host under the suite's test X server with the
// product's editor open at kPageTestSize on one page, the ink of texts counted in captures, the tests'
// requests of the product, and XTest input each followed by turns of the host's loop.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "kv70/toolkit/tests/product/TestProductLayout.h"
#include "kv70/toolkit/tests/product/TestProductProtocol.h"
#include "platform/vst2/testing/Vst2EditorFixture.h"
// After the framework: Xlib's macros would break its templates.
#include <X11/keysym.h>

namespace toolkit_product {

namespace x11 = platform::x11;
namespace x11test = platform::x11::testing;

/** The editor's size in the page suites: the window of the host, 800 x 600, holds it with room to spare. */
inline constexpr Extent kPageTestSize{760, 560};
inline constexpr std::uint32_t kTextInk = 0x101010;
/** The text's antialiased strokes, not the lightest rim or frame. */
inline constexpr int kTextInkTolerance = 64;

inline x11::Rect rectFrom(const std::int32_t (&r)[4]) {
    return x11::Rect{r[0], r[1], r[2], r[3]};
}

class TestProductPageFixture : public vst2::testing::Vst2EditorFixture<::testing::Test> {
protected:
    static constexpr int kWidth = kPageTestSize.width;
    static constexpr int kHeight = kPageTestSize.height;
    /** The text selection's colour as a capture shows it. */
    static constexpr std::uint32_t kSelection = kSelectionColour & 0xFFFFFFu;

    static void SetUpTestSuite() { startServer({800, 600}); }
    static void TearDownTestSuite() { stopServer(); }

    /** The product loaded in the host with its editor open at kPageTestSize, scrolled to the page of the form
        id; a fatal failure where one step fails. */
    void openPage(std::int32_t formId) {
        ASSERT_TRUE(server->isRunning());
        ASSERT_GE(pageIndexOf(formId), 0);
        host.setCanDo("sizeWindow", 1);
        openHost(x11::Rect::at(0, 0, 800, 600), "host");
        loadPlugin(KV70_TOOLKIT_TEST_PRODUCT);
        ASSERT_NE(plugin->dispatch(effEditOpen, 0, 0, reinterpret_cast<void*>(parent->id())), 0);
        std::int32_t size[2] = {kPageTestSize.width, kPageTestSize.height};
        ASSERT_EQ(plugin->dispatch(effVendorSpecific, kResizeContent, 0, size), 1);
        ASSERT_EQ(plugin->dispatch(effVendorSpecific, kShowPage, pageIndexOf(formId)), 1);
    }
    /** Turns the host until shown answers true of a capture, ten seconds at most; the last capture, none
        where capturing failed. */
    std::optional<x11::Image> captureWhen(const std::function<bool(const x11::Image&)>& shown) {
        std::optional<x11::Image> shot;
        turnHostUntil(
            [&] {
                shot = capture();
                return shot && shown(*shot);
            },
            std::chrono::seconds{10});
        return shot;
    }
    static int ink(const x11::Image& shot, const x11::Rect& r) {
        return x11test::countPixels(shot, r, kTextInk, kTextInkTolerance);
    }

    /** The control's rectangle in the window and its text, on the page of the form id. */
    ControlQuery control(std::int32_t formId, std::int32_t controlId) {
        ControlQuery query;
        query.page = pageIndexOf(formId);
        query.controlId = controlId;
        EXPECT_EQ(plugin->dispatch(effVendorSpecific, kAskControlRect, 0, &query), 1) << controlId;
        return query;
    }
    /** The controls' reports since the last take, in order. */
    std::vector<ControlReport> takeReports() {
        auto log = std::make_unique<ReportLog>();
        EXPECT_EQ(plugin->dispatch(effVendorSpecific, kTakeReports, 0, log.get()), 1);
        EXPECT_FALSE(log->overflowed);
        return {log->reports, log->reports + log->count};
    }

    void settle(std::chrono::milliseconds time = std::chrono::milliseconds{60}) {
        turnHostUntil([] { return false; }, time);
    }
    void moveTo(int x, int y) {
        XTestFakeMotionEvent(injector, -1, x, y, CurrentTime);
        XSync(injector, False);
        settle();
    }
    /** Moves over the middle of the rectangle from 8 pixels left of it: a menu level keeps its highlight
        through its first small moves. */
    void hover(const x11::Rect& r) {
        moveTo((r.left + r.right) / 2 - 8, (r.top + r.bottom) / 2);
        moveTo((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    }
    /** A click in the middle of the rectangle (dx right of its left edge where given), then 450 ms apart, so
        that two clicks on one place are not a double click. */
    void clickIn(const x11::Rect& r, int dx = -1) {
        click(dx < 0 ? (r.left + r.right) / 2 : r.left + dx, (r.top + r.bottom) / 2);
        settle(std::chrono::milliseconds{450});
    }
    /** A press and release of the key, with Control held around it where asked. */
    void key(KeySym symbol, bool withCtrl = false) {
        const KeyCode ctrl = XKeysymToKeycode(injector, XK_Control_L);
        if (withCtrl) XTestFakeKeyEvent(injector, ctrl, True, CurrentTime);
        XTestFakeKeyEvent(injector, XKeysymToKeycode(injector, symbol), True, CurrentTime);
        XTestFakeKeyEvent(injector, XKeysymToKeycode(injector, symbol), False, CurrentTime);
        if (withCtrl) XTestFakeKeyEvent(injector, ctrl, False, CurrentTime);
        XSync(injector, False);
        settle();
    }
    /** One wheel notch at the point: X button 4 turns up, 5 down. */
    void wheelAt(int x, int y, unsigned button) {
        moveTo(x, y);
        XTestFakeButtonEvent(injector, button, True, CurrentTime);
        XTestFakeButtonEvent(injector, button, False, CurrentTime);
        XSync(injector, False);
        settle();
    }
};

} // namespace toolkit_product
