// The look and feel and the placement views drawn into images and driven with synthesised mouse events,
// without a screen. The images are saved beside the test program as PNG files to look at.
#include "products/lum-vale/CDrimmJUILookAndFeel.h"
#include "products/lum-vale/LumValeDrawing.h"
#include "products/lum-vale/WendrakeAudioProcessorEditor.h"
#include "products/lum-vale/tests/LumValeTesting.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace lumvale;
using Editor = WendrakeAudioProcessorEditor;

// The picture is for a person to look at and no check depends on it, so a failed write goes
// unnoticed by the tests.
void save(const juce::Image& image, const char* name) {
    juce::File file = juce::File::getCurrentWorkingDirectory().getChildFile(name);
    // JUCE's file stream appends to an existing file, so without the deletion a picture from an
    // earlier run would stay in front of the new one.
    file.deleteFile();
    juce::FileOutputStream out(file);
    juce::PNGImageFormat().writeImageToStream(image, out);
}

// Paints the component and its children into an image that starts fully transparent. The image
// takes the component's own size, so setSize must come first. The tests also call this before they
// read a view's points or press on them.
juce::Image render(juce::Component& c) {
    juce::Image image(juce::Image::ARGB, c.getWidth(), c.getHeight(), true);
    juce::Graphics g(image);
    c.paintEntireComponent(g, true);
    return image;
}

// Both positions are in the coordinates of `c`, which is event component and original component at
// once. `down` is where the button was pressed and `at` where the pointer is now; a handler can
// measure the drag from the two.
juce::MouseEvent mouse(juce::Component& c, juce::Point<float> at, juce::Point<float> down,
                       juce::ModifierKeys keys = {}, bool dragged = false) {
    const juce::Time now = juce::Time::getCurrentTime();
    return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), at, keys,
                            juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, now, down, now,
                            1, dragged);
}

/** A mouse drag as a user makes one: down at `from`, moves through `path`, up at its end. */
void dragThrough(juce::Component& c, juce::Point<float> from, std::initializer_list<juce::Point<float>> path,
                 juce::ModifierKeys keys = {}) {
    // The handlers are called directly, so no window, focus or message delivery is needed.
    c.mouseDown(mouse(c, from, from, keys));
    juce::Point<float> last = from;
    for (const auto& p : path) {
        // Each move still carries `from` as its press position. Passing the previous point instead
        // would turn the total offset into a step.
        c.mouseDrag(mouse(c, p, from, keys, true));
        last = p;
    }
    c.mouseUp(mouse(c, last, from, keys, true));
}

// GoogleTest builds a new fixture for each test, so parameters set in one test don't reach the
// next.
class LumValeViews : public ::testing::Test {
protected:
    // The default look and feel is global and JUCE doesn't own it; it is set before a test body
    // creates its components.
    void SetUp() override { juce::LookAndFeel::setDefaultLookAndFeel(&CDrimmJUILookAndFeel::instance()); }
    WendrakeAudioProcessor processor;
};

// The disabled knob is compared pixel by pixel with a second, enabled knob that is given the grey
// colours explicitly, so the expected picture comes from the same drawing code and needs no stored
// image.
TEST_F(LumValeViews, drawsADisabledKnobInHalfGreyTones) {
    juce::Slider knob(juce::Slider::RotaryHorizontalDrag, juce::Slider::NoTextBox);
    knob.setSize(45, 45);
    const juce::Image enabled = render(knob);
    knob.setEnabled(false);
    const juce::Image disabled = render(knob);
    save(disabled, "lumvale-knob-disabled.png");
    save(enabled, "lumvale-knob-enabled.png");
    // The oracle: an enabled knob whose fill and rim are 0x80808080 draws the same.
    juce::Slider grey(juce::Slider::RotaryHorizontalDrag, juce::Slider::NoTextBox);
    grey.setSize(45, 45);
    grey.setColour(juce::Slider::rotarySliderFillColourId, juce::Colour(0x80808080));
    grey.setColour(juce::Slider::rotarySliderOutlineColourId, juce::Colour(0x80808080));
    const juce::Image expected = render(grey);
    int differing = 0, differingFromEnabled = 0;
    for (int y = 0; y < 45; ++y)
        for (int x = 0; x < 45; ++x) {
            differing += disabled.getPixelAt(x, y) != expected.getPixelAt(x, y) ? 1 : 0;
            differingFromEnabled += disabled.getPixelAt(x, y) != enabled.getPixelAt(x, y) ? 1 : 0;
        }
    EXPECT_EQ(differing, 0);
    // The knob has 45 x 45 = 2025 pixels, so about a quarter must change. This keeps the
    // comparison above from passing when the colours have no effect at all.
    EXPECT_GT(differingFromEnabled, 500) << "the enabled knob has its own colours";
}

TEST_F(LumValeViews, showsTheMainRingAndBothSourcesAtTheGridCentreAtTheDefaults) {
    Editor::CSrcSchema view(processor);
    view.setSize(200, 110);
    const juce::Image image = render(view);
    save(image, "lumvale-source-view.png");
    const juce::Point<float> centre(view.centreX, view.centreY);
    EXPECT_EQ(view.mainPoint, centre);
    EXPECT_EQ(view.leftSourcePoint, centre);
    EXPECT_EQ(view.rightSourcePoint, centre);
    // The smaller limit wins: 0.4185 x 200 = 83.7 pixels from the width against 0.907 x 110 =
    // 99.77 from the height.
    EXPECT_FLOAT_EQ(view.radius, std::min(0.4185f * 200.0f, 0.907f * 110.0f));
    // The grey source disc covers the centre.
    const juce::Colour atCentre = image.getPixelAt(juce::roundToInt(centre.x), juce::roundToInt(centre.y));
    EXPECT_NEAR(atCentre.getRed(), 0x7f, 8) << atCentre.toDisplayString(true);
}

// Divergence is the angle between the two sources, so the left one stands half of it from the main
// point: 0.2 of 180 degrees is 36, which puts it 18 degrees to the left. The distance of 0.8 moves
// the points away from the centre, where they would coincide.
TEST_F(LumValeViews, keepsAShiftDragOfTheLeftSourceWithinItsDivergence) {
    processor.setParameter(kSourceDistance, 0.8f);
    processor.setParameter(kSourceDivergenceAngle, 0.2f);
    Editor::CSrcSchema view(processor);
    view.setSize(200, 110);
    render(view);
    const juce::Point<float> left = view.leftSourcePoint;
    // The drag means nothing if the press picks another point, so a mismatch ends the test here.
    ASSERT_EQ(view.pick(left, juce::ModifierKeys::shiftModifier), std::make_pair(1, 2));
    // To the right of the main point (straight up): the left source cannot cross it.
    dragThrough(view, left, {left.translated(20.0f, 0.0f), {view.centreX + 30.0f, left.y}},
                juce::ModifierKeys::shiftModifier);
    EXPECT_EQ(processor.getParameter(kSourceDivergenceAngle), 0.0f);
    render(view);
    const juce::Point<float> back = view.leftSourcePoint;
    // Far out to the left, past 90 degrees from the main point: held at 180.
    dragThrough(view, back, {{view.centreX - 60.0f, view.centreY - 5.0f}, {view.centreX - 30.0f, view.centreY + 40.0f}},
                juce::ModifierKeys::shiftModifier);
    // The last point lies 30 pixels left of and 40 below the centre, about 143 degrees from
    // straight up. Doubled, that would be far more than 180, so the parameter stops at 1.
    EXPECT_EQ(processor.getParameter(kSourceDivergenceAngle), 1.0f);
}

// The first move settles the axis: 6 pixels across against 1 down makes it horizontal. The second
// point is 30 down and only 25 across, so choosing the axis afresh at each move would switch to
// vertical and fail here.
TEST_F(LumValeViews, keepsAnAllModifierDragThatStartsSidewaysOnItsHorizontalLine) {
    processor.setParameter(kSourceDistance, 0.5f);
    Editor::CSrcSchema view(processor);
    view.setSize(200, 110);
    render(view);
    const juce::Point<float> start = view.mainPoint;
    const auto keys = juce::ModifierKeys(juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::shiftModifier |
                                         juce::ModifierKeys::altModifier);
    ASSERT_EQ(view.pick(start, keys), std::make_pair(0, 4));
    dragThrough(view, start, {start.translated(6.0f, 1.0f), start.translated(25.0f, 30.0f)}, keys);
    render(view);
    // The position goes through normalised parameters and back to pixels, hence the small
    // tolerance.
    EXPECT_NEAR(view.mainPoint.y, start.y, 0.05f) << "the vertical movement after the first is ignored";
    EXPECT_NEAR(view.mainPoint.x, start.x + 25.0f, 0.05f);
}

TEST_F(LumValeViews, drawsCircularPatternsAtDirectivityZeroAndFigureOfEightsAtTwo) {
    for (float gainDb : {-6.0f, 0.0f, 6.0f}) {
        // The size changes by 5 % per decibel: 7 at -6 dB, 10 at 0 dB and 13 at +6 dB, which gives
        // widths of 15, 21 and 27.
        const float size = 10.0f * (1.0f + 0.05f * gainDb);
        const auto bounds = drawing::polarPatternPath(50.0f, 50.0f, size, 0.0f, 0.0f, 1.0f).getBounds();
        EXPECT_NEAR(bounds.getWidth(), 2.0f * size + 1.0f, 0.3f) << gainDb;
        EXPECT_NEAR(bounds.getHeight(), 2.0f * size + 1.0f, 0.3f) << gainDb;
    }
    // Turned by a quarter: the lobes reach out along x, the nulls lie along y.
    const juce::Path eight =
        drawing::polarPatternPath(50.0f, 50.0f, 10.0f, 2.0f, juce::MathConstants<float>::halfPi, 1.0f);
    EXPECT_NEAR(eight.getBounds().getWidth(), 21.0f, 0.3f);
    EXPECT_TRUE(eight.contains(60.0f, 50.0f) && eight.contains(40.0f, 50.0f)) << "the lobes' tips";
    for (float away : {4.0f, 7.0f, 10.0f})
        EXPECT_FALSE(eight.contains(50.0f, 50.0f - away) || eight.contains(50.0f, 50.0f + away)) << away;
    Editor::CMicSchema view(processor);
    view.setSize(200, 55);
    processor.setParameter(kMicDirectivity, 1.0f);
    processor.setParameter(kMicAngle, 0.5f);
    save(render(view), "lumvale-microphone-view.png");
    // At a width of 200 this is 15 pixels.
    EXPECT_FLOAT_EQ(view.handleRadius, 0.2f * 0.75f * 200.0f / 2.0f);
}

// A shift drag turns and a plain drag moves, and each must leave the other parameter alone or
// change it symmetrically for the pair.
TEST_F(LumValeViews, turnsBothMicrophonesWithOneShiftDrag) {
    Editor::CMicSchema view(processor);
    view.setSize(200, 55);
    render(view);
    const juce::Point<float> right = view.micPoints[1];
    ASSERT_EQ(view.pick(right, juce::ModifierKeys::shiftModifier).second, 0);
    // From above the microphone round to its right: the right microphone turns outward by about 45 degrees.
    const juce::Point<float> from = right.translated(0.0f, -5.0f);
    dragThrough(view, from, {right.translated(3.0f, -4.0f), right.translated(5.0f, -5.0f)},
                juce::ModifierKeys::shiftModifier);
    // The path ends 5 pixels right of and 5 above the microphone, which is 45 degrees and reads as
    // half the parameter's range.
    EXPECT_NEAR(processor.getParameter(kMicAngle), 0.5f, 0.02f);
    EXPECT_FLOAT_EQ(processor.getParameter(kMicPairSpacing), 0.175f) << "the spacing stays";
    // A plain drag moves the spacing instead, mirrored for the left microphone.
    render(view);
    const juce::Point<float> left = view.micPoints[0];
    dragThrough(view, left, {left.translated(-view.pixelsPerUnit * 0.1f, 0.0f)});
    // The default 0.175 stands for 0.35 m between the microphones, 0.175 m on each side. Moving
    // one side out by 0.1 gives 0.275, since the other side follows.
    EXPECT_NEAR(processor.getParameter(kMicPairSpacing), 0.275f, 0.01f);
}

// The image sizes come first because a picture that fails to decode has width and height 0 in JUCE
// and would simply draw nothing.
TEST_F(LumValeViews, paintsTheBackgroundGradientWithTheTextureOver) {
    EXPECT_EQ(drawing::texture().getWidth(), 998);
    EXPECT_EQ(drawing::texture().getHeight(), 499);
    EXPECT_EQ(drawing::productLogo().getWidth(), 192);
    EXPECT_EQ(drawing::makerLogo().getHeight(), 24);
    EXPECT_EQ(drawing::linkStrip().getHeight(), 54);
    juce::Image image(juce::Image::ARGB, 210, 627, true);
    juce::Graphics g(image);
    drawing::paintBackground(g, 210, 627);
    const float top = image.getPixelAt(105, 2).getBrightness(), bottom = image.getPixelAt(105, 624).getBrightness();
    EXPECT_GT(top, bottom + 0.2f) << "light at the top, dark at the bottom";
    // The image began transparent, so full alpha here shows that the gradient covers it and the
    // texture leaves it opaque.
    EXPECT_EQ(image.getPixelAt(105, 300).getAlpha(), 0xff);
}

} // namespace
