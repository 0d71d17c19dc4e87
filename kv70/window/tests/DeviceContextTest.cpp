/*
 * Tests drawing through device contexts and the decision that ends a drag. A recording surface
 * takes the place of a window and notes which rectangle is put where, so the window tests need no
 * display. The memory context draws into a bitmap of its own, which can be inspected or handed
 * over. Expected positions follow from the origin, the draw position and the frame size.
 */
#include "kv70/window/DeviceContext.h"

#include "kv70/window/Picture.h"
#include "kv70/window/src/DropSourceImplX11.h"
#include "kv70/window/src/DropTargetImplX11.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace Zh::Rwo;

namespace {

/** Records what a device context puts. */
struct RecordingSurface : DETAIL::PaintSurface {
    struct Put {
        Zh::Zbl::Point destination;
        Zh::Zbl::Rect source;
    };
    std::int32_t putPixels(const std::uint32_t*, std::int32_t, std::int32_t, Zh::Zbl::Point destination,
                           const Zh::Zbl::Rect& source) override {
        puts.push_back({destination, source});
        // Reports all rows as put, as a surface that cuts nothing would.
        return source.height();
    }
    std::vector<Put> puts;
};

// Copies the four bytes because the header is a plain byte buffer, which may not be read through a
// wider pointer. The result is in the machine's byte order.
std::uint32_t wordAt(const std::uint8_t* bytes, int offset) {
    std::uint32_t value = 0;
    std::memcpy(&value, bytes + offset, 4);
    return value;
}

} // namespace

TEST(DeviceContext, showsThePaintAreaOrTheWholePictureOnlyWhilePainting) {
    Picture backBuffer;
    ASSERT_TRUE(backBuffer.resize(40, 30, true));
    RecordingSurface surface;
    DeviceContext context;
    context.bind(&surface);
    // A surface is bound, but without a paint record nothing is drawn.
    EXPECT_EQ(context.drawPicture(backBuffer), 0) << "no paint record: nothing";
    EXPECT_EQ(*context.getSharedCell(), &surface);

    struct AreaCase {
        const char* catches;
        Zh::Zbl::Rect paint;
        Zh::Zbl::Rect shown;
    };
    const AreaCase cases[] = {
        {"the paint area one to one", {5, 6, 20, 16}, {5, 6, 20, 16}},
        {"a right edge of 0: the whole picture", {5, 6, 0, 16}, {0, 0, 40, 30}},
        {"a bottom edge of 0: the whole picture", {5, 6, 20, 0}, {0, 0, 40, 30}},
        {"an area beyond the picture is cut to it", {30, 20, 90, 90}, {30, 20, 40, 30}},
    };
    for (const AreaCase& c : cases) {
        SCOPED_TRACE(c.catches);
        // Emptied so that the check for exactly one put counts this case alone.
        surface.puts.clear();
        // Passed by address, so it must live until drawing is done. The next pass binds its own
        // record before it draws.
        const DETAIL::PaintRecord record{c.paint};
        context.bind(&surface, &record);
        // The result is the height of the picture, not of the rows shown: the first area has only
        // 10 rows, from 6 to 16, and 30 is still returned.
        EXPECT_EQ(context.drawPicture(backBuffer), 30);
        ASSERT_EQ(surface.puts.size(), 1u);
        EXPECT_EQ(surface.puts[0].source, c.shown);
        // The target corner equals the source corner, so the picture is put one to one without an
        // offset.
        EXPECT_EQ(surface.puts[0].destination, (Zh::Zbl::Point{c.shown.left, c.shown.top}));
    }
    // The header as a top-down 32-bit BITMAPINFOHEADER.
    const std::uint8_t* header = backBuffer.getBuffer();
    // The two values of 40 are unrelated: the first is the size of the header in bytes, the next
    // the width of the picture.
    EXPECT_EQ(wordAt(header, 0), 40u);
    EXPECT_EQ(wordAt(header, 4), 40u);
    // A negative height marks the rows as running from top to bottom.
    EXPECT_EQ(static_cast<std::int32_t>(wordAt(header, 8)), -30);
    // Two 16-bit fields read as one word: 1 plane in the low half and 32 bits per pixel in the
    // high half, on a little-endian machine.
    EXPECT_EQ(wordAt(header, 12), 1u | (32u << 16));
    EXPECT_EQ(wordAt(header, 16), 0u);
    EXPECT_EQ(wordAt(header, 20), 40u * 30u * 4u);
    EXPECT_EQ(wordAt(header, 24), 1000u);
    EXPECT_EQ(wordAt(header, 28), 1000u);
    EXPECT_EQ(wordAt(header, 32), 0u);
    context.unbind();
    EXPECT_EQ(*context.getSharedCell(), nullptr);
    Picture empty;
    EXPECT_EQ(context.drawPicture(empty), 0);
}

TEST(PictureDC, drawsTheChosenFrameOfAStripAndHandsItsBitmapOver) {
    // A vertical strip of three 4 x 2 frames, each its own colour.
    Picture strip;
    ASSERT_TRUE(strip.resize(4, 6, true));
    const std::uint32_t colours[3] = {0xFF110000, 0xFF002200, 0xFF000033};
    for (int frame = 0; frame < 3; ++frame)
        strip.fillRect(0, 2 * frame, 4, 2, colours[frame]);
    // Splits the 6 rows into three frames of 2, so frame 1 starts at row 2.
    strip.setFrameCount(3);
    struct FrameCase {
        const char* catches;
        std::int32_t index;
        std::uint32_t expected;
    };
    const FrameCase cases[] = {{"the first frame", 0, colours[0]},
                               {"the second frame", 1, colours[1]},
                               {"beyond the last: the last", 7, colours[2]},
                               {"below the first: the first", -2, colours[0]}};
    for (const FrameCase& c : cases) {
        SCOPED_TRACE(c.catches);
        // A new context for each case, because handing over the bitmap unbinds it.
        PictureDC memory(8, 8);
        memory.setOrigin({1, 1});
        // The origin 1, 1 is added to 2, 3, so the frame of 4 x 2 covers columns 3 to 6 and rows 4
        // to 5. The checks below take two opposite corners and the first pixels past the bottom
        // and right edges.
        memory.drawPictureFrame(2, 3, strip, c.index);
        std::unique_ptr<Picture> bitmap = memory.detachBitmap();
        ASSERT_TRUE(bitmap);
        EXPECT_EQ(memory.getHdc(), nullptr) << "unbound once handed over";
        EXPECT_EQ(bitmap->pixelAt(3, 4), c.expected);
        EXPECT_EQ(bitmap->pixelAt(6, 5), c.expected);
        EXPECT_EQ(bitmap->pixelAt(3, 6), 0u) << "one frame high";
        EXPECT_EQ(bitmap->pixelAt(7, 4), 0u) << "one frame wide";
    }
    // A source rectangle inside the frame.
    PictureDC memory(8, 8);
    // Counted from the corner of the frame, not of the strip: columns 1 to 2 of row 0 in frame 1,
    // which is row 2 of the strip. Two pixels are drawn at 0, 0, so 2, 0 and 0, 1 stay empty.
    const Zh::Zbl::Rect part{1, 0, 3, 1};
    memory.drawPictureFrame(0, 0, strip, 1, &part);
    EXPECT_EQ(memory.getBitmap()->pixelAt(0, 0), colours[1]);
    EXPECT_EQ(memory.getBitmap()->pixelAt(2, 0), 0u);
    EXPECT_EQ(memory.getBitmap()->pixelAt(0, 1), 0u);
}

TEST(DropSourceImplX11, goesOnDropsOrCancelsByEscapeAndTheButtons) {
    struct ContinueCase {
        const char* catches;
        bool escape;
        std::uint32_t keyState;
        HRESULT expected;
    };
    // Escape is decided before the buttons. After that only the left or right button keeps the
    // drag going; modifier keys and the middle button do not, so their cases end in a drop.
    const ContinueCase cases[] = {
        {"Escape cancels even with the button held", true, DETAIL::MK_LBUTTON, DRAGDROP_S_CANCEL},
        {"the left button held goes on", false, DETAIL::MK_LBUTTON | DETAIL::MK_SHIFT, S_OK},
        {"the right button held goes on", false, DETAIL::MK_RBUTTON, S_OK},
        {"no button: drop", false, DETAIL::MK_CONTROL, DRAGDROP_S_DROP},
        {"the middle button alone is no drag button", false, DETAIL::MK_MBUTTON, DRAGDROP_S_DROP},
    };
    for (const ContinueCase& c : cases) {
        SCOPED_TRACE(c.catches);
        DETAIL::DropSourceImplX11 source;
        EXPECT_EQ(source.QueryContinueDrag(c.escape, c.keyState), c.expected);
        // A drop also ends the drag, but it must not be reported as a cancel.
        EXPECT_EQ(source.isCancelled(), c.expected == DRAGDROP_S_CANCEL);
        EXPECT_EQ(source.GiveFeedback(1), DRAGDROP_S_USEDEFAULTCURSORS);
    }
}
