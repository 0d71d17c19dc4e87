// The slider in a frame without a window: where its handle is drawn, drags from the handle and beside it,
// fine mode, the default gesture, and both axes and origins.
#include "platform/vstgui/CSlider.h"
#include "platform/vstgui/CBitmap.h"
#include "platform/vstgui/CFrame.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct SliderHeard : CControlListener {
    void valueChanged(CDrawContext* /*context*/, CControl* control) override {
        values.push_back(control->getValue());
    }
    std::vector<float> values;
};

/** A handle of one colour. */
CBitmap* sliderHandle(int width, int height, std::uint32_t colour) {
    // The caller receives the reference that new gives and must forget it once a slider holds the
    // bitmap.
    auto* bitmap = new CBitmap(width, height);
    std::fill(bitmap->getPixels(), bitmap->getPixels() + width * height, colour);
    return bitmap;
}

class CSliderTest : public ::testing::Test {
protected:
    /** A vertical slider of 100 pixels, minimum at the bottom, a 10 x 20 handle over 80 pixels of travel. */
    CSlider* vertical(long style = kVertical | kBottom) {
        CBitmap* handle = sliderHandle(10, 20, 0x00FF00);
        // The travel is the slider's 100 pixels less the handle's 20, so one pixel is worth 1/80
        // of the range.
        auto* slider = new CSlider({20, 10, 36, 110}, &heard, 4, {3, 0}, 100, handle, nullptr, {}, style);
        handle->forget();
        frame.addView(slider);
        return slider;
    }
    std::uint32_t at(int x, int y) const {
        return frame.getPixels()[static_cast<std::size_t>(y * frame.getViewSize().width() + x)];
    }

    // Declared before the frame and so destroyed after it, because the sliders in the frame keep a
    // pointer to it.
    SliderHeard heard;
    CFrame frame{{0, 0, 200, 130}, 0, nullptr};
};

TEST_F(CSliderTest, drawsItsHandleWhereItsValueIsAlongTheRange) {
    CSlider* slider = vertical();
    struct Place {
        float value;
        int top;
        const char* catches;
    };
    // From the top the handle lies (1 - value) * 80 pixels down: for 0.26 that is 0.74 * 80 =
    // 59.2, cut to 59, and with the slider's top at 10 it gives 69.
    const Place places[] = {{0.0f, 90, "the minimum at the bottom: 80 pixels down"},
                            {1.0f, 10, "the maximum at the top"},
                            {0.5f, 50, "the middle"},
                            {0.26f, 69, "whole pixels: 59.2 of 80 cut to 59"}};
    for (const Place& p : places) {
        SCOPED_TRACE(p.catches);
        slider->setValue(p.value);
        // The left edge is the slider's 20 plus the handle's offset of 3.
        EXPECT_EQ(slider->handleRect(), (CRect{23, p.top, 33, p.top + 20}));
        frame.idle();
        EXPECT_EQ(at(23, p.top), 0x00FF00u);
        EXPECT_EQ(at(32, p.top + 19), 0x00FF00u);
        EXPECT_NE(at(23, p.top - 1), 0x00FF00u) << "nothing above the handle";
        EXPECT_NE(at(22, p.top), 0x00FF00u) << "the handle's offset across the slider";
    }
}

TEST_F(CSliderTest, dragsFromWhereTheHandleWasTakenAndJumpsToAClickBesideIt) {
    CSlider* slider = vertical();
    slider->setValue(0.5f); // handle at 50..70
    // The press is 5 pixels below the handle's top, and that distance is kept during the drag: at
    // 35 the top is at 30, 20 of 80 pixels from the upper end, so the value is 0.75.
    frame.mouseDown({28, 55}, kLButton);
    frame.mouseMoved({28, 35}, kLButton);
    frame.mouseUp({28, 35}, 0);
    EXPECT_FLOAT_EQ(slider->getValue(), 0.75f) << "20 of 80 pixels up, from the point it was taken by";
    EXPECT_EQ(heard.values, (std::vector<float>{0.75f})) << "the press itself moved nothing";
    // Beside the handle its centre comes to the pointer: centre at 100 is the handle's top at 90, the minimum.
    frame.mouseDown({28, 100}, kLButton);
    frame.mouseUp({28, 100}, 0);
    EXPECT_FLOAT_EQ(slider->getValue(), 0.0f);
    // Centred on 12 the handle's top would be at 2, above the slider, so the press alone already
    // stops at the maximum.
    frame.mouseDown({28, 12}, kLButton);
    frame.mouseMoved({28, -50}, kLButton);
    EXPECT_FLOAT_EQ(slider->getValue(), 1.0f) << "kept within the range";
    frame.mouseUp({28, -50}, 0);
    // Without free clicks a press beside the handle is not taken.
    slider->setFreeClick(false);
    // Emptied so that a report can only come from the press that follows. The handle is at 10 to
    // 30 now, so 100 is well beside it.
    heard.values.clear();
    frame.mouseDown({28, 100}, kLButton);
    EXPECT_FLOAT_EQ(slider->getValue(), 1.0f);
    EXPECT_TRUE(heard.values.empty());
}

TEST_F(CSliderTest, fineModeCountsTheZoomFactorsPartAndControlSetsTheDefault) {
    CSlider* slider = vertical();
    slider->setValue(0.5f);
    slider->setZoomFactor(10.0f);
    frame.mouseDown({28, 60}, kLButton | kShift);
    // 40 / 80 is 0.5 of the range, divided by the zoom factor of 10 it adds 0.05.
    frame.mouseMoved({28, 20}, kLButton | kShift);
    EXPECT_FLOAT_EQ(slider->getValue(), 0.55f) << "40 pixels are half the range, a tenth of it in fine mode";
    // The press took the handle 10 pixels below its top. With the pointer at 20 the top comes to
    // 10, the upper end, whatever fine mode had counted.
    frame.mouseMoved({28, 20}, kLButton);
    EXPECT_FLOAT_EQ(slider->getValue(), 1.0f) << "Shift let go: the pointer's own place";
    frame.mouseUp({28, 20}, 0);
    slider->setDefaultValue(0.25f);
    frame.mouseDown({28, 20}, kLButton | kControl);
    EXPECT_FLOAT_EQ(slider->getValue(), 0.25f);
    // At 0.25 the handle's top is at 70, so a press at 20 would jump if it were taken.
    frame.mouseDown({28, 20}, kRButton);
    EXPECT_FLOAT_EQ(slider->getValue(), 0.25f) << "the right button is not taken";
}

TEST_F(CSliderTest, runsEitherWayOnEitherAxis) {
    CSlider* top = vertical(kVertical | kTop);
    top->setValue(0.0f);
    EXPECT_EQ(top->handleRect().top, 10) << "the minimum at the top";
    CBitmap* handle = sliderHandle(20, 10, 0xFF0000);
    auto* across = new CSlider({50, 10, 150, 30}, &heard, 5, {0, 5}, 100, handle, nullptr, {}, kHorizontal | kLeft);
    handle->forget();
    frame.addView(across);
    // The handle is 20 wide, so the travel is again 80: 50 + 0.25 * 80 = 70 from the left, and 10
    // + 5 = 15 from the top.
    across->setValue(0.25f);
    EXPECT_EQ(across->handleRect(), (CRect{70, 15, 90, 25}));
    // Taken 5 pixels inside the handle and moved by 40, half the travel, which adds 0.5 to 0.25.
    frame.mouseDown({75, 20}, kLButton);
    frame.mouseMoved({115, 20}, kLButton);
    frame.mouseUp({115, 20}, 0);
    EXPECT_FLOAT_EQ(across->getValue(), 0.75f);
    // The value stays 0.75 and only the side it counts from changes: 50 + (1 - 0.75) * 80 = 70.
    across->setStyle(kHorizontal | kRight);
    EXPECT_EQ(across->handleRect().left, 70) << "0.75 from the right end";
}

} // namespace
