/*
 * Paints shapes, images and lights into memory bitmaps and checks the pixels that come out. The
 * pixel tests go through drawnAlone, which lays down a paper colour first, so a pixel that still
 * reads as paper shows that the control painted nothing there. The golden test paints a control
 * twice, with the fast and the plain row kernels, then compares the two results with each other
 * and with a stored PNG. A test's fake interface supplies the backing for its bitmaps, and the
 * light's off timer runs on the time that the test advances by hand.
 */
#include "dravenlit/gui/Bitmap.h"
#include "dravenlit/gui/Image.h"
#include "dravenlit/gui/Light.h"
#include "dravenlit/gui/PixelKernels.h"
#include "dravenlit/gui/Shape.h"
#include "dravenlit/gui/Timer.h"
#include "dravenlit/gui/tests/BitmapFixture.h"
#include "dravenlit/gui/tests/FakeInterface.h"
#include "dravenlit/gui/tests/GoldenCompare.h"
#include "dravenlit/gui/tests/PngFile.h"

#include <gtest/gtest.h>

#include <memory>

namespace gui {
namespace {

constexpr Color kPanelBlack{0, 0, 0, 255};
constexpr Color kPanelRed{200, 0, 0, 255};
constexpr Color kPanelBlue{0, 0, 200, 255};
constexpr Color kPanelPaper{250, 250, 250, 255};

/** The control drawn alone on paper, at its own size. */
std::unique_ptr<MemoryBitmap> drawnAlone(testing::FakeInterface& ui, Control& control, float width,
                                         float height) {
    auto target = std::make_unique<MemoryBitmap>(ui.backing());
    target->setSize(width, height);
    // The paper has to go down before the control is painted. It is opaque and differs from the
    // other panel colours, so a missing fill, a clipped part or a strip left uncovered can be read
    // directly from the result.
    target->fillRect(target->pointBounds(), kPanelPaper);
    Control::paintTree(control, target->getCanvas());
    return target;
}

/** A picture of solid columns: its left 4 points one colour, its right 4 another, the middle a third. */
std::unique_ptr<MemoryBitmap> bandedPicture(testing::FakeInterface& ui, float width, float height) {
    auto b = std::make_unique<MemoryBitmap>(ui.backing());
    b->setSize(width, height);
    // The green ground covers the whole picture first and the two bands then overwrite its ends.
    // In a picture 40 wide, red takes columns 0 to 3, green 4 to 35 and blue 36 to 39.
    b->fillRect(b->pointBounds(), {0, 160, 0, 255});
    b->fillRect({0, 0, 4, height}, kPanelRed);
    b->fillRect({width - 4, 0, width, height}, kPanelBlue);
    // Declares the picture free of transparent pixels. The opacity test depends on this, because
    // an image showing a picture with the flag set must not report itself opaque.
    b->transparent.set(false);
    return b;
}

TEST(Shape, aFrameAsWideAsHalfTheSmallerSideLeavesNoInsideAndNoGradientPixels) {
    testing::FakeInterface ui;
    Shape shape(ui, kPanelRed);
    shape.setSize(20, 10);
    shape.gradient.set(Gradient({255, 255, 0, 255}, {0, 255, 0, 255}, 0.5f, {0, 0, 255, 255}));
    shape.lineColor.set(kPanelBlack);
    // The smaller side is 10, so a frame of 5 from the top and 5 from the bottom meet and leave an
    // inside of height 0. The gradient contains no black, so a single stray gradient pixel would
    // fail the loop below.
    shape.lineWidth.set(5.0f);
    const auto drawn = drawnAlone(ui, shape, 20, 10);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 20; ++x)
            ASSERT_EQ(drawn->getPixel(x, y), kPanelBlack) << x << ", " << y;
}

TEST(Shape, drawsItsFrameInsideTheBoundsAndFillsOnlyWithAVisibleColour) {
    const struct {
        const char* what;
        Color fill;
        Color line;
        float lineWidth;
        // The colour expected at the corner 0, 0 and near the right edge at 11, 6. With a frame of
        // 2 in a 12 point shape, the inside runs from 2 to 10, so both points lie in the frame and
        // 6, 6 lies inside. The last case expects paper here, which shows that the fill does not
        // run under the frame.
        Color edge;
        Color inside;
    } cases[] = {
        {"filled, no frame", kPanelRed, kPanelBlack, 0.0f, kPanelRed, kPanelRed},
        {"framed and filled", kPanelRed, kPanelBlack, 2.0f, kPanelBlack, kPanelRed},
        {"a fill of alpha 0 fills nothing", {200, 0, 0, 0}, kPanelBlack, 2.0f, kPanelBlack, kPanelPaper},
        {"a frame of alpha 0 composites nothing", kPanelRed, {0, 0, 0, 0}, 2.0f, kPanelPaper, kPanelRed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testing::FakeInterface ui;
        Shape shape(ui, c.fill);
        shape.setSize(12, 12);
        shape.lineColor.set(c.line);
        shape.lineWidth.set(c.lineWidth);
        const auto drawn = drawnAlone(ui, shape, 12, 12);
        EXPECT_EQ(drawn->getPixel(0, 0), c.edge);
        EXPECT_EQ(drawn->getPixel(11, 6), c.edge);
        EXPECT_EQ(drawn->getPixel(6, 6), c.inside);
    }
}

TEST(Shape, itsGradientFollowsTheInsideThroughResizesAndIsDroppedWithoutStops) {
    testing::FakeInterface ui;
    // A fill of alpha 0 paints nothing, so any colour that appears must come from the gradient.
    Shape shape(ui, {0, 0, 0, 0});
    shape.setSize(10, 10);
    // All three colours are the same red, so the expected pixel does not depend on where along the
    // gradient it falls.
    shape.gradient.set(Gradient({255, 0, 0, 255}, {255, 0, 0, 255}, 0.5f, {255, 0, 0, 255}));
    // The gradient was set while the shape was 10 wide. Pixel 29, 9 is the far corner of the new
    // size and stays paper if the gradient keeps its old extent.
    shape.setSize(30, 10);
    auto drawn = drawnAlone(ui, shape, 30, 10);
    EXPECT_EQ(drawn->getPixel(29, 9), (Color{255, 0, 0, 255})) << "the gradient grew with the shape";

    // A gradient without stops replaces the red one, and the shape goes back to its invisible
    // fill.
    shape.gradient.set(Gradient());
    drawn = drawnAlone(ui, shape, 30, 10);
    EXPECT_EQ(drawn->getPixel(15, 5), kPanelPaper);
}

TEST(Image, modeZeroGrowsWithItsPictureAndModeOneKeepsItsSizeAndClips) {
    testing::FakeInterface ui;
    // Built without a picture of its own to show, the image still gives one through picture(), and
    // resizing that picture resizes the control.
    Image grows(ui, nullptr);
    grows.picture().setSize(40, 30);
    EXPECT_EQ(grows.bounds(), (BasicRect<float>{0, 0, 40, 30}));

    Image clips(ui, nullptr);
    clips.stretchMode.set(Image::StretchMode::clip);
    clips.setSize(10, 10);
    clips.picture().setSize(40, 30);
    clips.picture().fillRect({0, 0, 40, 30}, kPanelRed);
    EXPECT_EQ(clips.bounds(), (BasicRect<float>{0, 0, 10, 10}));
    // The target is 12 by 12 and the control 10 by 10, so there is a margin in which paint beyond
    // the bounds would show.
    const auto drawn = drawnAlone(ui, clips, 12, 12);
    EXPECT_EQ(drawn->getPixel(9, 9), kPanelRed);
    EXPECT_EQ(drawn->getPixel(11, 11), kPanelPaper) << "nothing beyond the control's bounds";
}

TEST(Image, isOpaqueOnlyWhileAnOpaquePictureCoversIt) {
    testing::FakeInterface ui;
    auto picture = bandedPicture(ui, 20, 10);
    Image image(ui, picture.get());
    image.stretchMode.set(Image::StretchMode::clip);
    image.updateOpaque();
    EXPECT_TRUE(image.opaque.get());

    // sourceOffset is assigned directly, so the flag is stale until updateOpaque runs. The later
    // changes of stretchMode and size are checked without that call, so they have to refresh the
    // flag themselves.
    image.sourceOffset = {5, 0};
    image.updateOpaque();
    EXPECT_FALSE(image.opaque.get()) << "the shifted picture leaves a strip uncovered";

    image.sourceOffset = {0, 0};
    picture->transparent.set(true);
    image.updateOpaque();
    EXPECT_FALSE(image.opaque.get()) << "a picture that may hold transparent pixels covers nothing";

    picture->transparent.set(false);
    image.stretchMode.set(Image::StretchMode::stretch);
    image.setSize(50, 30);
    EXPECT_TRUE(image.opaque.get()) << "a stretched picture fills its bounds";
    // The picture is 10 high in bounds of 30, and the strips are no higher than the picture, so 20
    // points of height stay uncovered. At a height of 10 nothing is left over and the image is
    // opaque again.
    image.stretchMode.set(Image::StretchMode::centreWithStrips);
    EXPECT_FALSE(image.opaque.get()) << "strips beside a lower picture leave space above and below";
    image.setSize(50, 10);
    EXPECT_TRUE(image.opaque.get());
}

TEST(Image, modeThreeCentresThePictureAndStretchesItsOuterStripsOnlyWhereThereIsRoom) {
    testing::FakeInterface ui;
    auto picture = bandedPicture(ui, 40, 10);
    Image image(ui, picture.get());
    image.stretchMode.set(Image::StretchMode::centreWithStrips);

    // The picture is centred at (100 - 40) / 2 = 30 and covers 30 to 70, with strips on 0 to 30
    // and 70 to 100. Its red band covers 30 to 34, so 31 is red and 36 is already green.
    image.setSize(100, 10);
    auto drawn = drawnAlone(ui, image, 100, 10);
    EXPECT_EQ(drawn->getPixel(1, 5), kPanelRed) << "the left strip starts with the picture's left edge";
    EXPECT_EQ(drawn->getPixel(31, 5), kPanelRed) << "the picture itself from 30";
    EXPECT_EQ(drawn->getPixel(36, 5), (Color{0, 160, 0, 255}));
    EXPECT_EQ(drawn->getPixel(98, 5), kPanelBlue);
    EXPECT_EQ(image.alphaAt({2, 5}), 255) << "a strip hits like the picture's edge";

    image.setSize(30, 10);
    // Centring gives (30 - 40) / 2 = -5, well above the limit of -100, so the offset has no
    // effect. Pixel 0 shows picture column 5 and pixel 29 shows column 34, both between the
    // coloured bands.
    image.offset.set({-100, 0});
    drawn = drawnAlone(ui, image, 30, 10);
    EXPECT_EQ(drawn->getPixel(0, 5), (Color{0, 160, 0, 255})) << "a wider picture is centred, no strips";
    EXPECT_EQ(drawn->getPixel(29, 5), (Color{0, 160, 0, 255}));

    // Now the limit of 2 is larger than -5 and wins. The picture covers 2 to 42, which leaves a
    // left strip of 2 points, and pixel 29 shows picture column 27.
    image.offset.set({2, 0});
    drawn = drawnAlone(ui, image, 30, 10);
    EXPECT_EQ(drawn->getPixel(2, 5), kPanelRed) << "the offset is the smallest position";
    EXPECT_EQ(drawn->getPixel(0, 5), kPanelRed) << "the room left of it is the left strip";
    EXPECT_EQ(drawn->getPixel(29, 5), (Color{0, 160, 0, 255})) << "no room on the right, no right strip";
}

/** The control painted on paper, by the fast row kernels and by the plain loops. */
std::pair<test::Image, test::Image> paintedBothWays(testing::FakeInterface& ui, Control& control) {
    auto paint = [&](bool plain) {
        // The kernel choice is shared state outside the control, so it is put back to the fast
        // kernels after each painting. Otherwise later tests would run on the plain loops.
        useReferenceRowKernels(plain);
        const auto drawn = drawnAlone(ui, control, control.bounds().width(), control.bounds().height());
        useReferenceRowKernels(false);
        return test::imageOf(*drawn);
    };
    return {paint(false), paint(true)};
}

TEST(ShapeImageGolden, aFramedGradientShapeAndAStripedImageMatchTheirReferences) {
    testing::FakeInterface ui;
    ui.backing().setScaleFactor(2.0f);
    Shape shape(ui, {240, 236, 220, 255});
    shape.setSize(48, 32);
    shape.lineColor.set({40, 40, 60, 255});
    shape.lineWidth.set(1.5f);
    shape.direction.set(Direction::startLeft);
    shape.gradient.set(Gradient({255, 200, 0, 255}, {255, 90, 20, 160}, 0.4f, {90, 0, 120, 40}));

    auto picture = std::make_unique<MemoryBitmap>(ui.backing());
    picture->setSize(40, 16);
    picture->fillRect({0, 0, 40, 16}, {30, 30, 30, 255});
    picture->fillRect({0, 0, 40, 3}, {200, 200, 200, 255});
    picture->fillRect({3, 5, 37, 11}, {0, 150, 220, 255});
    picture->fillRect({18, 0, 22, 16}, {230, 40, 40, 255});
    Image image(ui, picture.get());
    image.stretchMode.set(Image::StretchMode::centreWithStrips);
    image.stretchCap.set(12.0f);
    // The 40 point picture sits at (72 - 40) / 2 = 16, leaving 16 points on both sides for the
    // strips, more than the stretchCap of 12.
    image.setSize(72, 16);

    const struct {
        const char* name;
        // Held by reference, so the shape and the image are painted as the derived controls they
        // are and must outlive this table.
        Control& control;
    } cases[] = {{"framed-gradient-shape", shape}, {"image-strips", image}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto [fast, plain] = paintedBothWays(ui, c.control);
        // An empty string means no difference. Comparing the two kernels first tells a
        // disagreement between them apart from a change against the stored picture.
        EXPECT_EQ(test::differences(fast, plain, std::string(c.name) + "-plain"), "");
        EXPECT_EQ(test::compareWithReference(fast, plain, std::string(GUI_GOLDEN_DIR) + "/" + c.name + ".png",
                                             c.name),
                  "");
        // The checks above are EXPECTs, which let the test go on, so the painted picture is
        // written even when a comparison has failed.
        test::writePng(::testing::TempDir() + "gui-control-" + c.name + ".png", fast);
    }
}

// Gives the light tests one style whose off picture is all black and whose on picture is red in
// its upper half and blue in its lower half. One pixel therefore tells which picture was used and
// which part of it.
class LightTest : public ::testing::Test {
protected:
    LightTest() {
        auto off = std::make_unique<MemoryBitmap>(ui.backing());
        off->setSize(8, 16);
        off->fillRect({0, 0, 8, 16}, kPanelBlack);
        auto on = std::make_unique<MemoryBitmap>(ui.backing());
        on->setSize(8, 16);
        on->fillRect({0, 0, 8, 8}, kPanelRed);
        on->fillRect({0, 8, 8, 16}, kPanelBlue);
        style = new Light::Style(ui, std::move(off), std::move(on));
    }

    testing::FakeInterface ui;
    Light::Style* style; // the interface deletes it
};

TEST_F(LightTest, takesItsOffPicturesSizeAndDrawsTheWholePictureUnlessXIsGiven) {
    Light light(ui, *style);
    EXPECT_EQ(light.bounds(), (BasicRect<float>{0, 0, 8, 16}));
    light.on.set(true);
    light.sourcePosition = {-1, 5};
    auto drawn = drawnAlone(ui, light, 8, 16);
    EXPECT_EQ(drawn->getPixel(0, 0), kPanelRed) << "only x = -1 is tested";

    light.setSize(8, 8);
    // The light is now 8 by 8, so starting at row 8 it shows exactly the blue half of the on
    // picture.
    light.sourcePosition = {0, 8};
    drawn = drawnAlone(ui, light, 8, 16);
    EXPECT_EQ(drawn->getPixel(0, 0), kPanelBlue) << "the part from the position fills the bounds";
}

TEST(Light, aStyleWithoutPicturesDrawsNothing) {
    testing::FakeInterface ui;
    auto* bare = new Light::Style(ui, nullptr, nullptr);
    Light light(ui, *bare);
    // There is no off picture to take a size from, so the test gives the light bounds in which it
    // could paint.
    light.setSize(4, 4);
    light.on.set(true);
    const auto drawn = drawnAlone(ui, light, 4, 4);
    EXPECT_EQ(drawn->getPixel(1, 1), kPanelPaper);
}

TEST_F(LightTest, itsOffTimerPutsItOutAndStops) {
    Light light(ui, *style);
    light.on.set(true);
    light.offTimer().interval.set(300);
    light.offTimer().start();
    // One millisecond short of the interval the light must still be on. The next step reaches 300
    // exactly, which both puts the light out and stops the timer.
    ui.advance(299);
    EXPECT_TRUE(light.on.get());
    ui.advance(1);
    EXPECT_FALSE(light.on.get());
    EXPECT_FALSE(light.offTimer().isRunning());
}

} // namespace
} // namespace gui
