// A frame without a window, driven as its window would drive it: views drawn into its buffer, mouse input.
#include "platform/vstgui/CFrame.h"
#include "platform/vstgui/CAnimKnob.h"
#include "platform/vstgui/CBitmap.h"
#include "platform/vstgui/CKickButton.h"
#include "platform/vstgui/CMovieButton.h"
#include "platform/vstgui/COnOffButton.h"
#include "platform/vstgui/CSplashScreen.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Keeps the reported values in order, so a test can check both what a control reported and that it
// reported nothing more. The answer to a modifier click decides whether the control goes on with
// that click.
struct Heard : CControlListener {
    void valueChanged(CDrawContext* /*context*/, CControl* control) override {
        values.push_back(control->getValue());
    }
    long controlModifierClicked(CDrawContext* /*context*/, CControl* /*control*/, long button) override {
        modifierClicks.push_back(button);
        return takesModifierClicks ? 1 : 0;
    }
    std::vector<float> values;
    std::vector<long> modifierClicks;
    bool takesModifierClicks = false;
};

/** A bitmap of rows of one colour each: row r is 0x0000rr. */
CBitmap* strip(int width, int height) {
    // Because a pixel's colour is its row number, a pixel read back from the frame tells which row
    // of the bitmap was drawn there. The caller owns the reference returned and gives it up with
    // forget() once a control has the bitmap.
    auto* bitmap = new CBitmap(width, height);
    auto* pixels = const_cast<std::uint32_t*>(bitmap->getPixels());
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            pixels[y * width + x] = static_cast<std::uint32_t>(y);
    return bitmap;
}

// Reads the frame's buffer row by row, without a range check. The buffer shows a change only after
// idle() has drawn it, hence the idle() before the reads.
std::uint32_t at(const CFrame& frame, int x, int y) {
    return frame.getPixels()[static_cast<std::size_t>(y * frame.getViewSize().width() + x)];
}

TEST(CFrame, dragsAKnobLinearlyAndDrawsTheFrameOfItsValue) {
    Heard heard;
    CFrame frame({0, 0, 100, 100}, 0, nullptr);
    CBitmap* bitmap = strip(10, 40); // 4 frames of 10 rows
    auto* knob = new CAnimKnob({10, 10, 20, 20}, &heard, 3, 4, 10, bitmap);
    bitmap->forget();
    frame.addView(knob);
    frame.idle();
    EXPECT_EQ(at(frame, 10, 10), 0u) << "frame 0 at value 0";
    frame.mouseDown({15, 15}, kLButton);
    // The drag goes on outside the knob and the frame. From y 15 to -35 is 50 pixels up, 50 / 200
    // = 0.25; to -85 it is 100 pixels, 0.5. The press itself reports nothing.
    frame.mouseMoved({15, -35}, kLButton);
    frame.mouseMoved({15, -85}, kLButton);
    frame.mouseUp({15, -85}, kLButton);
    EXPECT_FLOAT_EQ(knob->getValue(), 0.5f) << "100 of the kit's 200 pixels";
    EXPECT_EQ(heard.values, (std::vector<float>{0.25f, 0.5f}));
    frame.idle();
    // The value 0.5 on the frames 0 to 3 is 1.5, rounded to 2; frame 2 starts at row 2 * 10 = 20
    // of the strip.
    EXPECT_EQ(at(frame, 10, 10), 20u) << "frame 2 of 0..3 shows 0.5 rounded up";
    frame.mouseDown({15, 15}, kLButton | kControl);
    EXPECT_FLOAT_EQ(knob->getValue(), 0.5f);
    heard.takesModifierClicks = true;
    frame.mouseDown({15, 15}, kLButton | kShift);
    // Had the press started a drag, these 15 pixels would have changed the value. The listener
    // counts two modifier clicks, the one with kControl and the one with kShift, but not the plain
    // press before them.
    frame.mouseMoved({15, 0}, kLButton | kShift);
    EXPECT_EQ(heard.modifierClicks.size(), 2u);
    EXPECT_FLOAT_EQ(knob->getValue(), 0.5f) << "a handled modifier click ends there";
}

TEST(CFrame, togglesAMovieButtonOnThePressAndPutsItBackWhenThePointerLeaves) {
    Heard heard;
    CFrame frame({0, 0, 50, 50}, 0, nullptr);
    CBitmap* bitmap = strip(20, 20);
    auto* button = new CMovieButton({0, 0, 20, 10}, &heard, 4, 10, bitmap);
    bitmap->forget();
    frame.addView(button);
    frame.mouseDown({5, 5}, kLButton);
    EXPECT_EQ(button->getValue(), 1.0f);
    EXPECT_TRUE(button->isPressed());
    frame.idle();
    // Value 1 draws the image that starts at row 10, so the view's row 5 shows row 15 of the
    // strip.
    EXPECT_EQ(at(frame, 5, 5), 15u) << "the lower half shows 1";
    frame.mouseMoved({40, 40}, kLButton);
    EXPECT_EQ(button->getValue(), 0.0f);
    // Coming back with the button still held sets the value again. The release then adds no
    // report, which leaves three in all.
    frame.mouseMoved({5, 5}, kLButton);
    frame.mouseUp({5, 5}, kLButton);
    EXPECT_EQ(button->getValue(), 1.0f);
    EXPECT_FALSE(button->isPressed());
    EXPECT_EQ(heard.values, (std::vector<float>{1.0f, 0.0f, 1.0f}));
}

TEST(CFrame, showsASplashOverItsDisplayRectangleUntilTheNextClick) {
    Heard heard;
    CFrame frame({0, 0, 60, 60}, 0, nullptr);
    CBitmap* picture = strip(60, 50);
    auto* splash = new CSplashScreen({50, 50, 60, 60}, &heard, 7, picture, {0, 0, 60, 50});
    picture->forget();
    frame.addView(splash);
    frame.idle();
    // This point is in the display rectangle but outside the control's own 10 x 10 area, so it
    // stays empty until the splash is shown.
    EXPECT_EQ(at(frame, 5, 30), 0u);
    frame.mouseDown({55, 55}, kLButton);
    EXPECT_TRUE(splash->isShown());
    frame.idle();
    EXPECT_EQ(at(frame, 5, 30), 30u);
    frame.mouseDown({5, 5}, kLButton);
    EXPECT_FALSE(splash->isShown()) << "a click anywhere hides it";
    frame.idle();
    EXPECT_EQ(at(frame, 5, 30), 0u) << "and what lay beneath is drawn again";
}

TEST(CFrame, kicksAButtonOnThePressAndLetsItGoOnTheRelease) {
    Heard heard;
    CFrame frame({0, 0, 50, 50}, 0, nullptr);
    CBitmap* bitmap = strip(20, 20);
    auto* button = new CKickButton({0, 0, 20, 10}, &heard, 738, 10, bitmap);
    bitmap->forget();
    frame.addView(button);
    frame.mouseDown({5, 5}, kLButton);
    EXPECT_EQ(heard.values, std::vector<float>{1.0f}) << "the press reports the maximum";
    frame.idle();
    EXPECT_EQ(at(frame, 5, 5), 15u) << "pressed: the lower image";
    frame.mouseMoved({40, 40}, kLButton);
    frame.mouseMoved({6, 6}, kLButton);
    frame.mouseUp({6, 6}, kLButton);
    EXPECT_EQ(heard.values, (std::vector<float>{1.0f, 0.0f, 1.0f, 0.0f}))
        << "off and on again with the pointer, and the release ends at the minimum";
    frame.idle();
    EXPECT_EQ(at(frame, 5, 5), 5u) << "released: the upper image";
    // A fresh list for the second case: leaving the button has already reported the minimum, so
    // the release outside must not report it again.
    heard.values.clear();
    frame.mouseDown({5, 5}, kLButton);
    frame.mouseMoved({40, 40}, kLButton);
    frame.mouseUp({40, 40}, kLButton);
    EXPECT_EQ(heard.values, (std::vector<float>{1.0f, 0.0f})) << "released off the button: the minimum once";
    // Made without an image height, one image is the button's height.
    CBitmap* other = strip(8, 16);
    auto* plain = new CKickButton({30, 30, 38, 38}, &heard, 9, other);
    other->forget();
    frame.addView(plain);
    frame.mouseDown({32, 32}, kLButton);
    frame.idle();
    // The button is 8 pixels high, so the lower image starts at row 8 of the strip, and the
    // button's top row shows just that row.
    EXPECT_EQ(at(frame, 30, 30), 8u);
    frame.mouseUp({32, 32}, kLButton);
}

TEST(CFrame, togglesAnOnOffButtonOnEachPressInsideOneEdit) {
    Heard heard;
    CFrame frame({0, 0, 50, 50}, 0, nullptr);
    CBitmap* bitmap = strip(20, 24);
    auto* button = new COnOffButton({0, 0, 20, 12}, &heard, 744, bitmap);
    bitmap->forget();
    frame.addView(button);
    frame.idle();
    EXPECT_EQ(at(frame, 3, 3), 3u) << "off: the upper image";
    frame.mouseDown({3, 3}, kLButton);
    // Unlike the movie and kick buttons above, this one keeps its value when the pointer leaves; a
    // later left press is what turns it off.
    frame.mouseMoved({40, 40}, kLButton);
    frame.mouseUp({40, 40}, kLButton);
    EXPECT_EQ(button->getValue(), 1.0f) << "moves and the release do not undo it";
    frame.idle();
    EXPECT_EQ(at(frame, 3, 3), 15u) << "on: the lower image, one button height down";
    frame.mouseDown({3, 3}, kLButton);
    frame.mouseDown({3, 3}, kRButton);
    EXPECT_EQ(heard.values, (std::vector<float>{1.0f, 0.0f})) << "the right button does not toggle";
}

} // namespace
