/*
 * Drives forms without a window or an X11 connection: the tests call the form's mouse methods
 * directly and read pixels from render() or state from the controls. They cover picture blending,
 * dial dragging, chart zooming and the refusal of bad PNG bytes. Coordinates given to the form are
 * form coordinates, not the control's own.
 */
#include "platform/vcl/Chart.h"
#include "platform/vcl/Form.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace vcl;

Image solid(int width, int height, Colour colour) {
    Image image;
    image.width = width;
    image.height = height;
    image.pixels.assign(static_cast<std::size_t>(width * height), colour);
    return image;
}

TEST(TDIBImage, leavesTheTransparentColourOutAndBlendsByOpacity) {
    TForm form(20, 10);
    form.Color = 0x000000;
    TDIBImageList list;
    Image picture = solid(4, 4, 0x102030);
    // Only the top left pixel has the key colour; with the image placed at (2, 2) it falls on form
    // pixel (2, 2).
    picture.pixels[0] = 0x666666;
    list.add("Index Pointer", picture, Colour{0x666666});
    auto& image = form.make<TDIBImage>();
    image.setBounds(2, 2, 4, 4);
    image.imageList = &list;
    image.imageIndex = 0;
    Image shown = form.render();
    EXPECT_EQ(shown.at(2, 2), 0x000000u) << "the key colour shows the form";
    EXPECT_EQ(shown.at(3, 3), 0x102030u);
    image.setOpacity(0);
    EXPECT_EQ(form.render().at(3, 3), 0x000000u) << "opacity 0 draws nothing";
    image.setOpacity(128);
    // Over black, each channel is (value * 128 + 127) / 255: 0x10 gives 0x08, 0x20 gives 0x10 and
    // 0x30 gives 0x18.
    EXPECT_EQ(form.render().at(3, 3), 0x081018u);
    bool isClicked = false;
    image.setOpacity(0);
    image.OnClick = [&](TControl&) { isClicked = true; };
    form.mouseDown(TMouseButton::mbLeft, {}, {3, 3});
    form.mouseUp(TMouseButton::mbLeft, {}, {3, 3});
    EXPECT_TRUE(isClicked) << "an image shown at opacity 0 still takes clicks";
}

TEST(TDIBDial, turnsOnePositionPerPixelUpAndPointsFrom210DegreesOver300) {
    TForm form(100, 100);
    auto& dial = form.make<TDIBDial>();
    dial.setBounds(0, 0, 49, 49);
    int changes = 0;
    dial.OnChange = [&](TDIBDial&) { ++changes; };
    dial.OnMouseDown = [&](TControl&, TMouseButton, TShiftState shift, int, int) {
        // Raises Max from inside the press, so the drag that follows has to work with the new
        // range and not with one saved before the handler ran.
        if (shift.isShift) dial.setMax(1000);
    };
    form.mouseDown(TMouseButton::mbLeft, {}, {24, 40});
    // From y 40 up to y 10 is 30 pixels, so 30 positions from 0.
    form.mouseMove({}, {24, 10});
    form.mouseUp(TMouseButton::mbLeft, {}, {24, 10});
    EXPECT_EQ(dial.Position, 30);
    EXPECT_EQ(changes, 1) << "one move, one change";
    form.mouseDown(TMouseButton::mbLeft, {}, {24, 40});
    // 240 pixels up from position 30 would give 270, beyond the Max of 100.
    form.mouseMove({}, {24, -200});
    EXPECT_EQ(dial.Position, 100) << "held at Max";
    form.mouseUp(TMouseButton::mbLeft, {}, {24, -200});
    form.mouseDown(TMouseButton::mbLeft, {true, false}, {24, 40});
    // The drag starts from 100 and goes 10 pixels up; 110 is possible only because the press with
    // shift has set Max to 1000.
    form.mouseMove({true, false}, {24, 30});
    EXPECT_EQ(dial.Max, 1000);
    EXPECT_EQ(dial.Position, 110) << "the handler's resolution is the drag's";
    form.mouseUp(TMouseButton::mbLeft, {}, {24, 30});

    struct Case {
        int position;
        Point centre;
    };
    dial.setMax(100);
    // Clockwise from the top, position 0 is at 210 degrees, 50 at 210 + 150 = 360 and 100 at 510,
    // which is 150. The y axis points down, so the two ends have the larger y.
    const Case cases[] = {{0, {14, 42}}, {50, {25, 5}}, {100, {35, 42}}}; // 7, 12 and 5 o'clock
    for (const Case& c : cases) {
        dial.setPosition(c.position);
        EXPECT_NEAR(dial.pointerCentre().x, c.centre.x, 1) << c.position;
        EXPECT_NEAR(dial.pointerCentre().y, c.centre.y, 1) << c.position;
    }
}

TEST(TChart, zoomsToADraggedRectangleAndUndoesADragBack) {
    TForm form(600, 200);
    auto& chart = form.make<TChart>();
    chart.setBounds(10, 10, 550, 106);
    chart.BottomAxis.Logarithmic = true;
    chart.BottomAxis.Automatic = false;
    chart.BottomAxis.SetMinMax(10, 20000);
    chart.LeftAxis.Automatic = false;
    chart.LeftAxis.SetMinMax(-20, 20);
    int zooms = 0, undos = 0;
    chart.OnZoom = [&](TChart&) { ++zooms; };
    chart.OnUndoZoom = [&](TChart&) { ++undos; };
    const Rect plot = chart.plotArea();
    EXPECT_NEAR(chart.valueOfX(plot.left), 10.0, 1e-9);
    // The right edge is exclusive: the last column inside the plot, right - 1, stands for the
    // maximum.
    EXPECT_NEAR(chart.valueOfX(plot.right - 1), 20000.0, 1e-6);
    // On a logarithmic axis the middle is the geometric mean, here about 447, not the arithmetic
    // 10005.
    EXPECT_NEAR(chart.xOfValue(std::sqrt(10.0 * 20000.0)), (plot.left + plot.right - 1) / 2.0, 1e-9);
    const int from = static_cast<int>(std::lround(chart.xOfValue(1000.0)));
    const int to = static_cast<int>(std::lround(chart.xOfValue(2000.0)));
    form.mouseDown(TMouseButton::mbLeft, {}, {from, plot.top + 2});
    form.mouseMove({}, {to, plot.bottom - 2});
    form.mouseUp(TMouseButton::mbLeft, {}, {to, plot.bottom - 2});
    EXPECT_EQ(zooms, 1);
    // Rounding to whole pixels shifts each edge by up to half a pixel. A pixel is a constant ratio
    // on this axis, so the same shift is a larger error at 2000 than at 1000.
    EXPECT_NEAR(chart.BottomAxis.Minimum, 1000.0, 15.0);
    EXPECT_NEAR(chart.BottomAxis.Maximum, 2000.0, 25.0);
    form.mouseDown(TMouseButton::mbLeft, {}, {to, plot.bottom - 2});
    // Released left of and above the press, which undoes the zoom. No move comes in between, so
    // the release point alone has to be enough.
    form.mouseUp(TMouseButton::mbLeft, {}, {from, plot.top + 2});
    EXPECT_EQ(undos, 1);
    // Compared exactly: the old limits must come back as they were, not be recomputed from pixels.
    EXPECT_EQ(chart.BottomAxis.Minimum, 10.0);
    EXPECT_EQ(chart.LeftAxis.Maximum, 20.0);
    form.mouseDown(TMouseButton::mbLeft, {}, {from, plot.top + 2});
    form.mouseUp(TMouseButton::mbLeft, {}, {from + 1, plot.top + 3});
    // One zoom and one undo so far; the one-pixel drag must add neither.
    EXPECT_EQ(zooms + undos, 2) << "a click is no zoom";
}

TEST(DecodePng, refusesBytesThatAreNoPicture) {
    // Starts like a PNG signature, but the last four bytes differ from the real one.
    const unsigned char notPng[] = {0x89, 'P', 'N', 'G', 0, 0, 0, 0};
    EXPECT_FALSE(decodePng(notPng, sizeof notPng));
    EXPECT_FALSE(decodePng(nullptr, 0));
}

} // namespace
