// The toolkit test product's editor in the scripted VST 2 host under a test X server: what it shows, a drag
// of its vertical thumb, a change of its form's size through the host, and opening and closing it again.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <optional>

#include "kv70/toolkit/tests/product/TestProductProtocol.h"
#include "platform/vst2/testing/Vst2EditorFixture.h"
#include "platform/x11/WindowTree.h"

namespace {

namespace x11 = platform::x11;
namespace x11test = platform::x11::testing;
using toolkit_product::ScrollState;

// Drives the plug-in as a host would and judges its editor from two sides: the state the plug-in
// reports through effVendorSpecific calls, and the pixels captured from the screen. The X server
// is shared by the suite, while the host window and the plug-in are set up anew for each test.
// Input goes through the X server as fake pointer events, so the host has to be turned before the
// plug-in can react. Painting and window changes arrive late for the same reason, so the tests
// poll with a time limit before they compare.
constexpr int kEditorWidth = 480;
// Both sizes repeat kEditorSize of the layout by hand, so a change there has to be made here too.
constexpr int kEditorHeight = 320;
// Colours the pictures and the bars are drawn in (0xRRGGBB).
constexpr std::uint32_t kBackgroundFrame = 0x282C34;
constexpr std::uint32_t kBackgroundBand = 0x2C6078;
constexpr std::uint32_t kPanelFace = 0xD2DCDC;
constexpr std::uint32_t kTileFace = 0xE0AA28;
constexpr std::uint32_t kThumb = 0x516861;
constexpr std::uint32_t kTrack = 0xB0B0B0;

class TestProductEditorTest : public vst2::testing::Vst2EditorFixture<::testing::Test> {
protected:
    // The screen has to hold the 640 x 480 host window and the editor grown to 560 x 380, since
    // captures and pointer positions work on visible areas.
    static void SetUpTestSuite() { startServer({800, 600}); }
    static void TearDownTestSuite() { stopServer(); }

    void SetUp() override {
        ASSERT_TRUE(server->isRunning());
        // Set before the plug-in is loaded, so the answer is in place whenever it asks.
        host.setCanDo("sizeWindow", 1);
        openHost(x11::Rect::at(0, 0, 640, 480), "host");
        loadPlugin(KV70_TOOLKIT_TEST_PRODUCT);
    }
    bool openEditor() {
        return plugin->dispatch(effEditOpen, 0, 0, reinterpret_cast<void*>(parent->id())) != 0;
    }
    // 0 means that no editor is open, which the open-and-close test relies on.
    x11::WindowId editorId() {
        return static_cast<x11::WindowId>(plugin->dispatch(effVendorSpecific, toolkit_product::kAskWindowId));
    }
    ScrollState scrollState() {
        ScrollState state;
        // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and so
        // cannot stand in a function that returns one. After a failure the caller still gets the
        // state as it is.
        EXPECT_EQ(plugin->dispatch(effVendorSpecific, toolkit_product::kAskScrollState, 0, &state), 1);
        return state;
    }
    /** A capture once the editor's whole area shows no black (where no form has drawn yet). */
    std::optional<x11::Image> paintedCapture(int width, int height) {
        std::optional<x11::Image> shot;
        // On a timeout the last capture is still returned, black areas included, so callers that
        // need full painting count the black pixels again.
        turnHostUntil(
            [&] {
                shot = capture();
                return shot &&
                       x11test::countPixels(*shot, x11::Rect::at(0, 0, width, height), 0x000000, 4) == 0;
            },
            std::chrono::seconds{5});
        return shot;
    }
    // Takes screen coordinates. Editor coordinates can be passed unchanged because the host window
    // sits at 0, 0.
    void moveTo(int x, int y) {
        XTestFakeMotionEvent(injector, -1, x, y, CurrentTime);
        XSync(injector, False);
        // The condition never holds, so the host is turned for the whole 30 ms, giving the plug-in
        // time to handle the event that XSync has pushed through the server.
        turnHostUntil([] { return false; }, std::chrono::milliseconds{30});
    }
    void button(bool isDown) {
        XTestFakeButtonEvent(injector, 1, isDown ? True : False, CurrentTime);
        XSync(injector, False);
        turnHostUntil([] { return false; }, std::chrono::milliseconds{30});
    }
};

int count(const x11::Image& image, const x11::Rect& area, std::uint32_t colour) {
    return x11test::countPixels(image, area, colour);
}

TEST_F(TestProductEditorTest, opensAtItsFormsSizeWithTheBackgroundBothBarsAndThePagesPanel) {
    ASSERT_TRUE(openEditor());
    const std::optional<x11::Size> size = x11::outerSize(*hostConnection, editorId());
    ASSERT_TRUE(size);
    EXPECT_EQ(size->width, kEditorWidth);
    EXPECT_EQ(size->height, kEditorHeight);
    const std::optional<x11::Image> shot = paintedCapture(kEditorWidth, kEditorHeight);
    ASSERT_TRUE(shot);
    x11test::saveCapture(*shot, "kv70_toolkit_test_product_editor");
    const x11::Rect editor = x11::Rect::at(0, 0, kEditorWidth, kEditorHeight);
    EXPECT_EQ(x11test::countPixels(*shot, editor, 0x000000, 4), 0) << "no area is left unpainted";

    const ScrollState state = scrollState();
    ASSERT_TRUE(state.verticalShown && state.horizontalShown);
    const int viewportRight = state.viewport[2];
    const int viewportBottom = state.viewport[3];
    // The viewport is stored as left, top, right, bottom. Each bar takes 12 pixels, which leaves
    // 468 x 308.
    EXPECT_EQ(viewportRight, kEditorWidth - 12);
    EXPECT_EQ(viewportBottom, kEditorHeight - 12);
    // The sample is 64 pixels, the whole of the 8-pixel border's corner, so at most three may
    // differ.
    EXPECT_GT(count(*shot, x11::Rect::at(0, 0, 8, 8), kBackgroundFrame), 60) << "the background's frame";
    EXPECT_GT(count(*shot, x11::Rect::at(8, 8, 12, 12), kBackgroundBand), 30) << "its banded middle";
    // The strip lies between the page's left edge at 20 and the first tile at 50 (margin 20 plus
    // inset 30). It has 3200 pixels, of which more than 3000 must be plain panel.
    EXPECT_GT(count(*shot, x11::Rect::at(30, 40, 16, 200), kPanelFace), 3000) << "the page's nine-part panel";
    EXPECT_GT(count(*shot, x11::Rect::at(50, 50, 64, 64), kTileFace), 1500)
        << "a tile's face in its sub-form";
    const x11::Rect verticalBar = x11::Rect::at(viewportRight, 0, 12, viewportBottom);
    const x11::Rect horizontalBar = x11::Rect::at(0, viewportBottom, viewportRight, 12);
    // Turns edges into position and size, less one pixel on each side to leave out the thumb's
    // outline. For example, {468, 10, 480, 40} gives a 10 x 28 area at 469, 11.
    const auto thumbArea = [](const std::int32_t(&r)[4]) {
        return x11::Rect::at(r[0] + 1, r[1] + 1, r[2] - r[0] - 2, r[3] - r[1] - 2);
    };
    const x11::Rect verticalThumb = thumbArea(state.verticalThumb);
    const x11::Rect horizontalThumb = thumbArea(state.horizontalThumb);
    EXPECT_EQ(count(*shot, verticalThumb, kThumb), verticalThumb.width() * verticalThumb.height())
        << "its thumb";
    EXPECT_EQ(count(*shot, horizontalThumb, kThumb), horizontalThumb.width() * horizontalThumb.height());
    EXPECT_GT(count(*shot, verticalBar, kTrack), 500) << "the vertical track";
    EXPECT_GT(count(*shot, horizontalBar, kTrack), 1000) << "the horizontal track";
}

TEST_F(TestProductEditorTest, aDragOfTheVerticalThumbScrollsTheContentByThePanesOffset) {
    ASSERT_TRUE(openEditor());
    const std::optional<x11::Image> before = paintedCapture(kEditorWidth, kEditorHeight);
    ASSERT_TRUE(before);
    const ScrollState start = scrollState();
    ASSERT_EQ(start.offsetY, 0);
    const int x = (start.verticalThumb[0] + start.verticalThumb[2]) / 2;
    const int y = (start.verticalThumb[1] + start.verticalThumb[3]) / 2;
    // The pointer has to be on the thumb before the press, or the press would land elsewhere and
    // start no drag.
    moveTo(x, y);
    button(true);
    // 20 pixels of thumb: with every page the content grows, and a longer drag would scroll the whole
    // viewport away, leaving nothing to compare.
    for (int step = 1; step <= 5; ++step)
        moveTo(x, y + 4 * step);
    button(false);
    // On a loaded machine the last moves may still be on their way: the thumb follows the pointer's 20
    // pixels.
    ScrollState moved;
    // 19 instead of 20 leaves one pixel for rounding.
    turnHostUntil(
        [&] {
            moved = scrollState();
            return moved.verticalThumb[1] >= start.verticalThumb[1] + 19;
        },
        std::chrono::seconds{3});
    EXPECT_LT(moved.offsetY, -20) << "20 pixels of thumb are more than 20 of content";
    EXPECT_EQ(moved.offsetX, 0);
    EXPECT_GT(moved.verticalThumb[1], start.verticalThumb[1]);

    // The offset is negative once the content has moved up. With an offset of -160, shift is 160
    // and 308 - 160 = 148 rows are visible both before and after.
    const int shift = -moved.offsetY;
    const int width = start.viewport[2];
    const int height = start.viewport[3] - shift;
    // Guards the comparison: with no rows left the loops would not run, and zero differences would
    // prove nothing.
    ASSERT_GT(height, 50);
    std::optional<x11::Image> after;
    int differing = 0;
    // The reported offset can be ahead of the screen, so captures are repeated until one matches.
    turnHostUntil(
        [&] {
            after = capture();
            if (!after) return false;
            // Each capture is counted afresh; otherwise the differences of an early, unfinished
            // picture would keep the count above zero for good.
            differing = 0;
            // Row r of the new picture must equal row r + shift of the old one. The width ends at
            // the viewport's right edge, because the vertical bar itself has changed.
            for (int row = 0; row < height; ++row)
                for (int column = 0; column < width; ++column)
                    if (after->at(column, row) != before->at(column, row + shift)) ++differing;
            return differing == 0;
        },
        std::chrono::seconds{3});
    // Needed before the count is trusted: if no capture succeeded, differing would still be its
    // initial 0.
    ASSERT_TRUE(after);
    x11test::saveCapture(*after, "kv70_toolkit_test_product_scrolled");
    EXPECT_EQ(differing, 0) << "the next capture shows the content moved up by " << shift << " pixels";
}

TEST_F(TestProductEditorTest, aNewSizeOfItsFormReachesTheHostOnceAndTheWindowTakesIt) {
    ASSERT_TRUE(openEditor());
    // Only the wait matters here, so the picture is dropped. Clearing the calls afterwards keeps
    // those made while opening out of the count below.
    paintedCapture(kEditorWidth, kEditorHeight);
    host.clearCalls();
    std::int32_t bigger[2] = {560, 380};
    ASSERT_EQ(plugin->dispatch(effVendorSpecific, toolkit_product::kResizeContent, 0, bigger), 1);
    // Read without turning the host in between, so the request must have been made within the
    // dispatch itself. The width travels in index and the height in value.
    const auto calls = host.callsOf(audioMasterSizeWindow);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].index, 560);
    EXPECT_EQ(calls[0].value, 380);
    std::optional<x11::Size> size;
    // The host's call is recorded at once, but the X window may take its new size only after
    // further turns.
    turnHostUntil(
        [&] {
            size = x11::outerSize(*hostConnection, editorId());
            return size && size->width == 560 && size->height == 380;
        },
        std::chrono::seconds{2});
    ASSERT_TRUE(size);
    EXPECT_EQ(size->width, 560);
    EXPECT_EQ(size->height, 380);
    const std::optional<x11::Image> grown = paintedCapture(560, 380);
    ASSERT_TRUE(grown);
    x11test::saveCapture(*grown, "kv70_toolkit_test_product_grown");
    EXPECT_EQ(x11test::countPixels(*grown, x11::Rect::at(0, 0, 560, 380), 0x000000, 4), 0);
    EXPECT_EQ(scrollState().viewport[2], 560 - 12) << "the content's viewport follows";
}

// Under AddressSanitizer its leak check covers the cycles.
TEST_F(TestProductEditorTest, opensAndClosesTwentyTimesAndOpensAgain) {
    for (int cycle = 0; cycle < 20; ++cycle) {
        SCOPED_TRACE(cycle);
        ASSERT_TRUE(openEditor());
        // One turn only, with no wait for painting, so the close may also meet an editor that is
        // still drawing.
        turnHost();
        plugin->dispatch(effEditClose);
        EXPECT_EQ(plugin->dispatch(effVendorSpecific, toolkit_product::kAskWindowId), 0);
    }
    // Opening after the last close shows that the cycles left nothing behind that stops a new
    // editor from painting completely.
    ASSERT_TRUE(openEditor());
    const std::optional<x11::Image> shot = paintedCapture(kEditorWidth, kEditorHeight);
    ASSERT_TRUE(shot);
    EXPECT_EQ(x11test::countPixels(*shot, x11::Rect::at(0, 0, kEditorWidth, kEditorHeight), 0x000000, 4), 0);
}

} // namespace
