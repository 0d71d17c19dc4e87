// The rotary knob, the movie bitmap and the text label drawn into a frame's buffer and driven through its
// input, the pointer's entries and exits, presses passed through containers, and pictures with alpha drawn
// through the box of their pixels that are not clear.
#include "platform/vstgui/CKnob.h"
#include "platform/vstgui/AEffGUIEditor.h"
#include "platform/vstgui/CBitmap.h"
#include "platform/vstgui/CDrawContext.h"
#include "platform/vstgui/CFrame.h"
#include "platform/vstgui/CMovieBitmap.h"
#include "platform/vstgui/CTextLabel.h"

#include <gtest/gtest.h>
#include <png.h>

#include <string>
#include <vector>

namespace {

struct KnobListener : CControlListener {
    void valueChanged(CDrawContext* /*context*/, CControl* control) override {
        values.push_back(control->getValue());
    }
    std::vector<float> values;
};

// Pixels lie row by row with the frame's width as the stride, so (17, 3) in a frame 40 wide is
// index 3 * 40 + 17 = 137. The range is not checked: callers must stay inside the frame.
std::uint32_t framePixel(const CFrame& frame, int x, int y) {
    return frame.getPixels()[static_cast<std::size_t>(y * frame.getViewSize().width() + x)];
}

/** The editor base with a knob mode: 2 linear, 0 circular. */
struct KnobMode {
    // The knobs under test are never handed this editor, so the mode reaches them as state shared
    // beyond this object. That is why the destructor has to put it back to 0: a test that runs
    // later would otherwise inherit the linear mode.
    explicit KnobMode(VstInt32 mode) { editor.setKnobMode(mode); }
    ~KnobMode() { editor.setKnobMode(0); }
    AEffGUIEditor editor{nullptr};
};

// Value 0 points to the lower left, 0.5 straight up and 1 to the lower right. The line is 40 / 2 -
// 3 = 17 long, so at 45 degrees it ends about 12 pixels from the centre on each axis, near (8,
// 32). The sampled (9, 31) is 11 away on each axis, just inside that end.
TEST(CKnob, drawsItsLineHandleAtTheValuesAngle) {
    struct Case {
        float value;
        CPoint tip;   // at radius width / 2 - 3 from the centre (20, 20)
        CPoint clear; // where another value's handle would be
    };
    const Case cases[] = {{0.0f, {9, 31}, {31, 31}}, {1.0f, {31, 31}, {9, 31}}, {0.5f, {20, 4}, {9, 31}}};
    for (const Case& c : cases) {
        // A new frame for each case starts with a clear buffer, so a handle left over from the
        // case before cannot light the point that must be clear.
        CFrame frame({0, 0, 40, 40}, 0, nullptr);
        auto* knob = new CKnob({0, 0, 40, 40}, nullptr, 1, nullptr, nullptr);
        knob->setValue(c.value);
        frame.addView(knob);
        frame.redraw();
        EXPECT_EQ(framePixel(frame, c.tip.x, c.tip.y) & 0xFF, 0xFFu)
            << "the white handle near its end at " << c.value;
        EXPECT_EQ(framePixel(frame, c.clear.x, c.clear.y), 0u) << c.value;
    }
}

TEST(CKnob, centresItsHandleImageInsetByHalfItsWidthAndTwoAndAHalf) {
    // The handle image is solid white on a frame that is otherwise 0, so a pixel tells by itself
    // whether the handle covers it.
    auto* handle = new CBitmap(6, 6);
    for (int k = 0; k < 36; ++k)
        handle->getPixels()[k] = 0xFFFFFF;
    CFrame frame({0, 0, 40, 40}, 0, nullptr);
    auto* knob = new CKnob({0, 0, 40, 40}, nullptr, 1, nullptr, handle);
    // The knob holds a reference of its own from its constructor on, so the test gives up the one
    // it got from new. Doing this before the knob exists would destroy the bitmap.
    handle->forget();
    // Half the handle's width and the fixed part: 6 / 2 + 2.5 = 5.5. The distance is measured from
    // the knob's edge to the handle's centre.
    EXPECT_FLOAT_EQ(knob->getInsetValue(), 5.5f);
    knob->setValue(0.5f);
    frame.addView(knob);
    frame.redraw();
    // At the top: centred on (20, 5.5), six pixels square.
    EXPECT_EQ(framePixel(frame, 17, 3), 0xFFFFFFu);
    // The left edge is 20 - 3 = 17 and the top 5.5 - 3 = 2.5, which lands on row 3, so (22, 8) is
    // the last pixel covered. The two points checked next lie one column to the left and one row
    // below, and must have stayed clear.
    EXPECT_EQ(framePixel(frame, 22, 8), 0xFFFFFFu);
    EXPECT_EQ(framePixel(frame, 16, 3), 0u);
    EXPECT_EQ(framePixel(frame, 20, 9), 0u);
}

TEST(CKnob, dragsLinearlyInTheLinearModeAtTheZoomWithShiftAndRestartsWhenAModifierChanges) {
    // Declared before the frame and so destroyed after it: the mode does not change while the knob
    // still exists.
    const KnobMode linear(2);
    KnobListener heard;
    CFrame frame({0, 0, 400, 400}, 0, nullptr);
    auto* knob = new CKnob({100, 300, 140, 340}, &heard, 1, nullptr, nullptr);
    frame.addView(knob);
    struct Case {
        long modifiers;
        CPoint to;
        float expected;
    };
    // Steps right and steps up are added together and divided by the pixels of a full turn: (50 +
    // 50) / 200 = 0.5. With Shift the same 100 pixels are divided by 300.
    const Case cases[] = {
        {0, {120, 220}, 0.5f},             // 100 up of 200
        {0, {170, 270}, 0.5f},             // 50 right and 50 up count alike
        {kShift, {120, 220}, 1.0f / 3.0f}, // 200 x 1.5
        {0, {120, 420}, 0.0f},             // down below the minimum: limited
    };
    for (const Case& c : cases) {
        // Each drag starts from 0, so the expected value is the travel alone and does not depend
        // on the case before.
        knob->setValue(0.0f);
        frame.mouseDown({120, 320}, kLButton | c.modifiers);
        // The targets lie outside the knob's rectangle, yet still turn it: after the press the
        // frame keeps sending the moves to the view that took it.
        frame.mouseMoved(c.to, kLButton | c.modifiers);
        frame.mouseUp(c.to, c.modifiers);
        EXPECT_NEAR(knob->getValue(), c.expected, 1e-5f) << c.to.x << ", " << c.to.y;
    }
    knob->setValue(0.0f);
    frame.mouseDown({120, 320}, kLButton);
    frame.mouseMoved({120, 270}, kLButton);
    // The pointer stays where it was and only the modifier changes, which makes the knob take its
    // present value, 50 / 200 = 0.25, and this point as the new start. The next 75 pixels then
    // count 75 / 300 and give 0.5. Measured from the press, the whole way would give 125 / 300,
    // about 0.417.
    frame.mouseMoved({120, 270}, kLButton | kShift);
    frame.mouseMoved({120, 195}, kLButton | kShift);
    frame.mouseUp({120, 195}, kShift);
    EXPECT_NEAR(knob->getValue(), 0.25f + 75.0f / 300.0f, 1e-5f) << "Shift pressed midway scales from there";
}

// The range covers 270 degrees and leaves a gap of 90 at the bottom. (0, 50) is 45 degrees past
// the start, so 45 / 270 = 1/6, and (100, 50) is 225 degrees past it, 5/6. (50, 100) lies in the
// middle of the gap, where the value stays at the end reached last.
TEST(CKnob, followsThePointersAngleInTheCircularModeAndKeepsTheEndAcrossTheGap) {
    const KnobMode circular(0);
    CFrame frame({0, 0, 100, 100}, 0, nullptr);
    auto* knob = new CKnob({0, 0, 100, 100}, nullptr, 1, nullptr, nullptr);
    frame.addView(knob);
    struct Case {
        CPoint at;
        float value;
    };
    // From the start at the lower left, clockwise over the top to the lower right.
    const Case cases[] = {{{10, 90}, 0.0f},         {{0, 50}, 1.0f / 6.0f}, {{50, 0}, 0.5f},
                          {{100, 50}, 5.0f / 6.0f}, {{90, 90}, 1.0f},       {{50, 100}, 1.0f}};
    frame.mouseDown(cases[0].at, kLButton);
    // The order of the cases matters: they are the steps of one drag, and the last gives 1 only
    // because the pointer came into the gap from the upper end.
    for (const Case& c : cases) {
        frame.mouseMoved(c.at, kLButton);
        EXPECT_NEAR(knob->getValue(), c.value, 0.01f) << c.at.x << ", " << c.at.y;
    }
    // (20, 80) is on the diagonal of the start, so a press there would mean 0. Within this drag
    // the value must not flip from one end to the other.
    frame.mouseMoved({20, 80}, kLButton); // a jump back past the gap: kept at the end it came from
    EXPECT_EQ(knob->getValue(), 1.0f);
    frame.mouseUp({20, 80}, 0);
}

TEST(CMovieBitmap, showsTheFrameNearestItsValueLimitedToTheStrip) {
    auto* strip = new CBitmap(2, 10); // five frames of two rows, frame k coloured k
    for (int y = 0; y < 10; ++y)
        strip->getPixels()[2 * y] = strip->getPixels()[2 * y + 1] = static_cast<std::uint32_t>(y / 2);
    CFrame frame({0, 0, 2, 2}, 0, nullptr);
    auto* movie = new CMovieBitmap({0, 0, 2, 2}, nullptr, 0, 5, 2, strip);
    strip->forget();
    frame.addView(movie);
    EXPECT_FALSE(movie->getMouseEnabled());
    // The value is scaled by the last frame's index, not by the number of frames: 0.6 * 4 = 2.4
    // shows frame 2 and 0.65 * 4 = 2.6 shows frame 3. Scaling by 5 would already give 3 for 0.6.
    // Values outside 0 to 1 stop at the first or last frame.
    for (const auto& [value, shown] :
         {std::pair{0.0f, 0u}, {0.6f, 2u}, {0.65f, 3u}, {1.7f, 4u}, {-1.0f, 0u}}) {
        movie->setValue(value);
        frame.redraw();
        // The lower row is read because a picture taken one row too far down the strip would show
        // the next frame's colour there.
        EXPECT_EQ(framePixel(frame, 1, 1), shown) << value;
    }
}

TEST(CTextLabel, drawsItsTextAndNothingWithoutOne) {
    CFrame frame({0, 0, 80, 20}, 0, nullptr);
    auto* label = new CTextLabel({0, 0, 80, 20}, "Ver.1.0.7");
    // Without a back painted by the label, each pixel that is not 0 comes from the text, which
    // both counts below rely on.
    label->setTransparency(true);
    frame.addView(label);
    EXPECT_STREQ(label->getText(), "Ver.1.0.7");
    frame.redraw();
    int lit = 0;
    for (const std::uint32_t pixel : frame.getPixels())
        lit += pixel != 0 ? 1 : 0;
    EXPECT_GT(lit, 20);
    // A null text counts as no text. As the label paints no back, the frame itself has to clear
    // the earlier glyphs for the buffer to return to 0.
    label->setText(nullptr);
    frame.redraw();
    for (const std::uint32_t pixel : frame.getPixels())
        ASSERT_EQ(pixel, 0u);
}

/** A view that writes down the pointer's comings and goings. */
struct Recorder : CView {
    Recorder(const CRect& r, std::string viewName, std::vector<std::string>& heard)
        : CView(r), name(std::move(viewName)), log(heard) {}
    CMouseEventResult onMouseEntered(CPoint& /*where*/, const long& /*buttons*/) override {
        log.push_back("enter " + name);
        return kMouseEventHandled;
    }
    // The entry is logged before the removal, so the order in the log stays the order in which the
    // frame told the views.
    CMouseEventResult onMouseExited(CPoint& /*where*/, const long& /*buttons*/) override {
        log.push_back("exit " + name);
        // This runs in the middle of the frame's change from one view to the next: the exit is
        // told before the entry, so the view about to be entered can be gone when this returns.
        if (removes != nullptr) getFrame()->removeView(removes);
        return kMouseEventHandled;
    }
    // Taking the press ties the moves and the release that follow to this view, even when the
    // pointer is over another one.
    CMouseEventResult onMouseDown(CPoint& /*where*/, const long& /*buttons*/) override {
        log.push_back("down " + name);
        return kMouseEventHandled;
    }
    // Heard only during a press that this view took: the plain moves in the test below log entries
    // and exits, but no "moved".
    CMouseEventResult onMouseMoved(CPoint& /*where*/, const long& /*buttons*/) override {
        log.push_back("moved " + name);
        return kMouseEventHandled;
    }
    CMouseEventResult onMouseUp(CPoint& /*where*/, const long& /*buttons*/) override {
        log.push_back("up " + name);
        return kMouseEventHandled;
    }
    std::string name;
    // A reference shared by the recorders of a test, so that their entries fall into one order.
    // The vector must outlive the views.
    std::vector<std::string>& log;
    CView* removes = nullptr;
};

TEST(CFrame, tellsViewsThePointersEntryAndExitInsideContainersToo) {
    std::vector<std::string> log;
    CFrame frame({0, 0, 100, 50}, 0, nullptr);
    auto* a = new Recorder({0, 0, 50, 50}, "A", log);
    auto* box = new CViewContainer({50, 0, 100, 50});
    // The rectangle counts from the frame's corner, not from the box's. Counted from the box, the
    // pointer at (65, 15) would be at (15, 15) and miss B.
    auto* b = new Recorder({60, 10, 70, 20}, "B", log);
    box->addView(b);
    frame.addView(a);
    frame.addView(box);
    frame.mouseMoved({10, 10}, 0);
    // A move within the same view gives no second entry.
    frame.mouseMoved({20, 10}, 0);
    frame.mouseMoved({65, 15}, 0);
    frame.mouseMoved({65, 15}, kLButton); // a held button changes nothing
    // While a button is held the view under the pointer is not looked up again, so B stays the
    // hover view although the pointer is over A. The next move without a button makes up for it
    // with "exit B" and "enter A".
    frame.mouseMoved({10, 10}, kLButton);
    EXPECT_EQ(frame.getHoverView(), b);
    frame.mouseMoved({10, 10}, 0);
    frame.mouseLeft();
    EXPECT_EQ(frame.getHoverView(), nullptr);
    EXPECT_EQ(log, (std::vector<std::string>{"enter A", "exit A", "enter B", "exit B", "enter A", "exit A"}));
    // Pressed on B and let go over A: the release's place is where the pointer now is.
    log.clear();
    frame.mouseMoved({65, 15}, 0);
    frame.mouseDown({65, 15}, kLButton);
    frame.mouseMoved({10, 10}, kLButton);
    // B gets the release first, then the exit. The change to A follows at once, without waiting
    // for another move.
    frame.mouseUp({10, 10}, kLButton);
    EXPECT_EQ(log, (std::vector<std::string>{"enter B", "down B", "moved B", "up B", "exit B", "enter A"}));
    // An exit that takes the next view out of the frame: that view hears no entry.
    log.clear();
    // The pointer is over A after the release. Leaving A for B now takes out the box that holds B,
    // so the frame must drop the entry and keep no hover view.
    a->removes = box;
    frame.mouseMoved({65, 15}, 0);
    EXPECT_EQ(log, (std::vector<std::string>{"exit A"}));
    EXPECT_EQ(frame.getHoverView(), nullptr);
}

/** A PNG file, width x height, clear but for the pixels given (x, y, RGBA). */
std::vector<unsigned char> sparsePng(int width, int height,
                                     const std::vector<std::pair<CPoint, std::uint32_t>>& lit) {
    // All zero means alpha 0, so pixels that are not listed stay fully clear.
    std::vector<png_byte> rgba(static_cast<std::size_t>(width * height * 4), 0);
    // The colour is written from its highest byte down: for 0xFFFFFF80 the shifts 24, 16, 8 and 0
    // give red, green and blue 0xFF and alpha 0x80.
    for (const auto& [p, colour] : lit)
        for (int k = 0; k < 4; ++k)
            rgba[static_cast<std::size_t>((p.y * width + p.x) * 4 + k)] =
                static_cast<png_byte>(colour >> (24 - 8 * k));
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    // With no memory given, libpng only works out the size needed; the second call writes the
    // file. The row stride of 0 lets it take the stride from the width and format. A return of 0
    // means failure.
    EXPECT_NE(png_image_write_to_memory(&image, nullptr, &size, 0, rgba.data(), 0, nullptr), 0);
    std::vector<unsigned char> bytes(size);
    EXPECT_NE(png_image_write_to_memory(&image, bytes.data(), &size, 0, rgba.data(), 0, nullptr), 0);
    // The second call stores the number of bytes it really wrote in size, so the vector is cut to
    // that.
    bytes.resize(size);
    return bytes;
}

TEST(CBitmap, drawsAPictureWithAlphaAsBlendedWhateverPartOfItIsClear) {
    const std::vector<unsigned char> file =
        sparsePng(40, 40, {{{30, 30}, 0xFF0000FF}, {{31, 31}, 0x00FF00FF}, {{5, 5}, 0xFFFFFF80}});
    // The entry holds only a pointer and a length, so the file's bytes have to stay alive as long
    // as the entry is in use.
    const BitmapResource resources[] = {{7, file.data(), file.size()}};
    // Must come before the bitmap is made, since the bitmap finds its picture by the number 7.
    CBitmap::setResources(resources);
    CBitmap picture(7);
    ASSERT_TRUE(picture.hasAlpha());
    struct Case {
        CRect dest;
        CPoint offset;
        std::vector<std::pair<CPoint, std::uint32_t>> expected; // the pixels changed, all others grey
    };
    // A picture pixel lands at the destination's corner plus its place less the offset: 0 + 30 -
    // 25 = 5. From offset 31 only nine columns are left for a destination ten wide, so the drawing
    // must stop at the picture's edge. The last case shows 8 to 27, between the lit pixels, and
    // must change nothing.
    const Case cases[] = {
        {{10, 10, 50, 50}, {}, {{{40, 40}, 0xFF0000}, {{41, 41}, 0x00FF00}, {{15, 15}, 0xC0C0C0}}},
        {{0, 0, 10, 10}, {25, 25}, {{{5, 5}, 0xFF0000}, {{6, 6}, 0x00FF00}}},
        {{0, 0, 10, 10}, {31, 31}, {{{0, 0}, 0x00FF00}}},
        {{0, 0, 20, 20}, {8, 8}, {}},
    };
    for (const Case& c : cases) {
        std::vector<std::uint32_t> pixels(60 * 60, 0x808080);
        CDrawContext context(pixels.data(), 60, 60, 60);
        picture.draw(&context, c.dest, c.offset);
        // The whole buffer is compared, so a pixel drawn where none belongs fails the test as
        // well.
        for (int y = 0; y < 60; ++y)
            for (int x = 0; x < 60; ++x) {
                std::uint32_t want = 0x808080;
                for (const auto& [p, colour] : c.expected)
                    if (p.x == x && p.y == y) want = colour;
                const std::uint32_t got = pixels[static_cast<std::size_t>(y * 60 + x)];
                // Alpha 0x80 gives 128 + 127 * 128 / 255, about 191.7, which may be rounded either
                // way, hence the tolerance of 1. The opaque colours must match exactly.
                if (want == 0xC0C0C0) // half white over grey
                    EXPECT_NEAR(static_cast<int>(got & 0xFF), 0xC0, 1) << x << ", " << y;
                else
                    EXPECT_EQ(got, want) << x << ", " << y << " from " << c.offset.x;
            }
    }
    // The entries point into a vector that ends with this test, so they are taken out before it
    // goes.
    CBitmap::setResources({});
}

} // namespace
