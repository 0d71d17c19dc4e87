/*
 * Exercises an equaliser display through its public members: where handles and curves land, how
 * bands merge into result curves, what mouse, wheel and timers do to the band parameters, and
 * which pixels or draw calls come out. The shared fixture builds an editor whose curves are bound
 * to fake band parameters, with a recording sink that logs parameter gestures and counts undo
 * steps. Checks usually write slots on a curve, refresh the graph or the result curves, send
 * synthetic events, then read parameters, the log or a bitmap. Time comes from a manual clock
 * shared by the whole process, so fades and timers move only when the code advances it. Positions
 * are in points with y growing downwards, frequencies are held as log2 of hertz, and graph arrays
 * are indexed by column plus a margin.
 */
#include "dravenlit/interface/EQController.h"

#include "dravenlit/core/FloatPluginParameter.h"
#include "dravenlit/core/GenericParameterOwner.h"
#include "dravenlit/core/IndexedPluginParameter.h"
#include "dravenlit/core/ItemEnableState.h"
#include "dravenlit/dsp/Detector.h"
#include "dravenlit/dsp/EQFilter.h"
#include "dravenlit/gui/Animator.h"
#include "dravenlit/gui/Bitmap.h"
#include "dravenlit/gui/Canvas.h"
#include "dravenlit/gui/Control.h"
#include "dravenlit/gui/tests/FakeInterface.h"
#include "dravenlit/gui/tests/PngFile.h"
#include "dravenlit/interface/tests/DisplayFakes.h"
#include "dravenlit/interface/tests/FakeBandSets.h"
#include "dravenlit/interface/SpectrumPlotter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using gui::testing::FakeInterface;
using Shape = AnalogFilterPrototype::Shape;
using eqtest::BandOwner;
using eqtest::EqualiserBand;

using eqtest::RecordingSink;

/** A band like the reverb's post-EQ: slots 0, 1, 5, 6, 7 and 10, a five-shape table without Notch, a
    three-state enable parameter without a table and no Used. */
struct ReverbBand {
    explicit ReverbBand(BandOwner& owner)
        : frequency(owner, "Frequency"), gain(owner, "Gain"), q(owner, "Q"), shape(owner, "Shape", Shape::Bell),
          slope(owner, "Slope", EQFilter::Slope12), state(owner, "State", ItemEnableState::enabled) {
        // Limits and default are log2 of hertz: 10 Hz is 3.321928, 30000 Hz is 14.872675 and the
        // default 1000 Hz is 9.965784. A difference of 1 in this parameter is therefore one
        // octave.
        frequency.setRange(3.321928f, 14.872675f, 9.965784f);
        gain.setRange(-30.0f, 30.0f, 0.0f);
        q.setRange(0.0f, 1.0f, 0.5f);
        shape.setRange(0, 4);
        // The parameter runs over the indices 0 to 4, and the table turns an index into a shape
        // value, so slot values and Shape enumerators must not be mixed up. The value 9, which the
        // equaliser's table gives for Notch, is absent here, and that makes the editor fall back
        // to another shape for new bands.
        shape.setValueTable({7, 2, 3, 5, 0}, 0);
        slope.setRange(0, 9);
        state.setRange(0, 2);
        // The third state is what a free band looks like in this layout: with no separate Used
        // parameter, freeing a band has to be written here.
        state.setNames("Disabled,Enabled,Unused");
    }
    // Binds six slots only. Whatever the editor does with the other slots, such as the dynamic
    // range or the stereo placement, has to work on a curve that has no parameter behind them.
    void bindTo(EQController::Curve& c) {
        c.bind(EQController::kFrequency, &frequency);
        c.bind(EQController::kGain, &gain);
        c.bind(EQController::kQ, &q);
        c.bind(EQController::kShape, &shape);
        c.bind(EQController::kSlope, &slope);
        c.bind(EQController::kEnabled, &state);
    }
    FloatPluginParameter frequency, gain, q;
    IndexedPluginParameter<Shape> shape;
    IndexedPluginParameter<EQFilter::Slope> slope;
    IndexedPluginParameter<ItemEnableState> state;
};

// Entries 0 and 5 are the base and end colour that the interpolation test expects for the left
// placement. Their alphas differ as well, 255 against 55, so a blend that leaves out the alpha
// channel would show up.
const gui::Color kPlacementColors[10] = {
    {200, 0, 0, 255}, {0, 200, 0, 255}, {255, 255, 255, 255}, {0, 0, 200, 255}, {200, 200, 0, 255},
    {100, 0, 0, 55},  {0, 100, 0, 255}, {128, 128, 128, 255}, {0, 0, 100, 255}, {100, 100, 0, 255}};

/** An editor 600 × 201 points (a half gain height of 100) with n equaliser bands bound; with animated, fades
    run on an animator that ticks every millisecond of the manual clock. */
struct EqualiserFixture {
    // Builds the bands in step with the curves, so that index i names the same band in bands and
    // in the editor's curve list. Without an animator the editor gets a null pointer, and fades
    // then end at once instead of running on the clock.
    explicit EqualiserFixture(int n, bool animated = false)
        : animator(animated ? std::make_unique<gui::Animator>(ui) : nullptr), editor(ui, animator.get(), sink) {
        if (animator) {
            animator->frameRate.set(gui::Animator::kMaximumFrameRate);
            animator->running.set(true);
        }
        // With 201 rows the 0 dB line has 100 points on either side. At a display range of 30 dB
        // one point is 0.3 dB, which is why handle positions are compared with a tolerance of 0.35
        // dB.
        editor.setSize(600.0f, 201.0f);
        editor.placementColors = kPlacementColors;
        for (int i = 0; i < n; ++i) {
            bands.push_back(std::make_unique<EqualiserBand>(owner));
            auto c = std::make_unique<EQController::Curve>(editor);
            // The parameters are bound before the curve is handed over, so the editor receives it
            // complete. Some tests further down append first and bind afterwards, and both orders
            // have to work.
            bands.back()->bindTo(*c);
            editor.appendCurve(std::move(c));
        }
    }
    // Curves keep the order in which they were appended, so this index matches bands[i]. It is not
    // an index into the result curves, which have an order of their own.
    EQController::Curve& curve(int i) { return *editor.curves()[static_cast<std::size_t>(i)]; }
    /** Writes a band's shape by its enumerator, as a window would. */
    void setShape(int i, Shape s) { curve(i).setValue(EQController::kShape, static_cast<float>(bands[static_cast<std::size_t>(i)]->shape.indexOfValue(s)), 2); }

    // Member order matters here: the animator is built on ui, and the editor takes ui, the
    // animator and the sink in its constructor, so all three have to be declared before it.
    FakeInterface ui;
    std::unique_ptr<gui::Animator> animator;
    RecordingSink sink;
    BandOwner owner;
    std::vector<std::unique_ptr<EqualiserBand>> bands;
    // Declared last and therefore destroyed first, while the bands, the sink, the animator and the
    // interface it was given still exist.
    EQController editor;
};

// Reads a band's response in dB at a display column. The array begins kMargin entries to the left
// of column 0, so the margin has to be added, and a column may be as low as -kMargin.
float responseAtColumn(const EQController::Curve& c, int column) {
    return c.response[static_cast<std::size_t>(column + EQController::kMargin)];
}

// Checks at which gain a handle sits for each shape. A centred shelf carries its handle at half
// its gain, 12 dB giving 6 and -8 dB giving -4, while a bell or a tilt carries it at the full
// gain. Notch and band pass ignore the gain parameter and keep the handle on the 0 dB line.
TEST(EQControllerCurves, placesHandlesAndResponsesByShape) {
    struct Case {
        Shape shape;
        float gain;
        float handleDb;
    };
    const Case cases[] = {
        {Shape::Bell, 12.0f, 12.0f},         {Shape::LowShelfCentred, 12.0f, 6.0f},
        {Shape::HighShelfCentred, -8.0f, -4.0f}, {Shape::TiltShelf, 12.0f, 12.0f},
        {Shape::FlatTilt, 6.0f, 6.0f},        {Shape::Notch, 12.0f, 0.0f},
        {Shape::BandPass, 12.0f, 0.0f},
    };
    for (const Case& c : cases) {
        EqualiserFixture f(1);
        f.setShape(0, c.shape);
        f.curve(0).setValue(EQController::kGain, c.gain, 2);
        // Slot writes come first and the graph is refreshed afterwards, because handleY is read
        // straight from the curve below and must belong to the new shape and gain.
        f.curve(0).updateGraph();
        EXPECT_NEAR(f.editor.yToGain(f.curve(0).handleY), c.handleDb, 0.35f) << c.shape;
    }
}

// A very narrow peak can lie between two columns, where plain sampling would miss its top. The
// column that holds the handle must nevertheless show the exact extreme: 12 dB for the bell and
// the -90 dB floor for the notch.
TEST(EQControllerCurves, bellAndNotchAreExactAtTheHandleColumn) {
    EqualiserFixture f(2);
    f.curve(0).setValue(EQController::kGain, 12.0f, 2);
    f.curve(0).setValue(EQController::kQ, 1.0f, 2); // the narrowest Q
    f.setShape(1, Shape::Notch);
    for (int i = 0; i < 2; ++i) f.curve(i).updateGraph();
    // handleX is fractional, and the cast drops the fraction to get the column that contains the
    // handle.
    EXPECT_NEAR(responseAtColumn(f.curve(0), static_cast<int>(f.curve(0).handleX)), 12.0f, 1e-4f);
    EXPECT_FLOAT_EQ(responseAtColumn(f.curve(1), static_cast<int>(f.curve(1).handleX)), -90.0f);
}

// The scale multiplies the drawn response but leaves the handle on the real gain: 20 dB times 2
// would be 40 dB, which is cut to 30, while the handle remains at 20. The scale itself is limited
// too, so setting 5 reads back as 2.
TEST(EQControllerCurves, gainScaleClampsTheCurveButNotTheHandle) {
    EqualiserFixture f(1);
    f.editor.gainScale.set(2.0f);
    f.curve(0).setValue(EQController::kGain, 20.0f, 2);
    f.curve(0).updateGraph();
    const int column = static_cast<int>(f.curve(0).handleX);
    EXPECT_NEAR(responseAtColumn(f.curve(0), column), 30.0f, 1e-4f) << "drawn at the +30 clamp";
    EXPECT_NEAR(f.editor.yToGain(f.curve(0).handleY), 20.0f, 0.35f) << "the handle stays at +20";
    f.editor.gainScale.set(5.0f);
    EXPECT_FLOAT_EQ(f.editor.gainScale.get(), 2.0f);
}

// Starts with two result curves, one for the stereo bands and one for the band placed on the left.
// Once the last band is freed the list must not become empty: a single stereo curve for speaker
// value 1 remains, and its line is flat.
TEST(EQControllerCurves, freeingEveryBandLeavesOneResultCurveOnZero) {
    EqualiserFixture f(3);
    f.curve(1).setValue(EQController::kStereoPlacement, EQController::kLeft, 2);
    f.curve(0).setValue(EQController::kGain, 9.0f, 2);
    f.editor.updateResultCurves();
    ASSERT_EQ(f.editor.resultCurves().size(), 2u);
    // State 2 means free, 1 enabled and 0 disabled. Freed bands no longer count when the result
    // curves are built, hence the second updateResultCurves.
    for (int i = 0; i < 3; ++i) f.curve(i).setEnableState(2);
    f.editor.updateResultCurves();
    ASSERT_EQ(f.editor.resultCurves().size(), 1u);
    EQController::ResultCurve& r = *f.editor.resultCurves()[0];
    EXPECT_EQ(r.placement, EQController::kStereo);
    EXPECT_EQ(r.speakers, 1);
    f.editor.updateResultSum(r);
    // The graph holds y positions in points, not dB, so the flat line is compared with the y of 0
    // dB. The loop also covers the margin entries beyond the display.
    for (float y : r.graph) ASSERT_FLOAT_EQ(y, f.editor.gainToY(0.0f));
}

// Result curves are told apart by placement and by speakers. Three left bands on different
// speakers give three left curves, while the fourth band is untouched and supplies the stereo one.
TEST(EQControllerCurves, resultCurvesOfOnePlacementInterpolateTheirColours) {
    EqualiserFixture f(4);
    // A layout with front, side and rear pairs: a curve exists only for speakers the layout has.
    f.editor.setChannelLayout(13);
    for (int i = 0; i < 3; ++i) {
        f.curve(i).setValue(EQController::kStereoPlacement, EQController::kLeft, 2);
        // Gives the speaker values 4, 6 and 8, so no two of the left bands can share a result
        // curve.
        f.curve(i).setValue(EQController::kSpeakers, static_cast<float>(4 + 2 * i), 2);
    }
    f.editor.updateResultCurves();
    std::vector<gui::Color> left;
    for (const auto& r : f.editor.resultCurves())
        if (r->placement == EQController::kLeft) left.push_back(r->color.get());
    ASSERT_EQ(left.size(), 3u);
    // Fractions 1, 0.5 and 0 from the base colour towards the end colour, in list order.
    EXPECT_EQ(left[0], (gui::Color{100, 0, 0, 55}));
    // Half way between the two left colours, alpha included: (200 + 100) / 2 is 150 and (255 + 55)
    // / 2 is 155.
    EXPECT_EQ(left[1], (gui::Color{150, 0, 0, 155}));
    EXPECT_EQ(left[2], (gui::Color{200, 0, 0, 255}));
    EXPECT_EQ(f.editor.resultCurves().front()->placement, EQController::kLeft)
        << "narrower curves sort before the stereo one";
}

// Both bands stay at the same default frequency, so their peaks coincide and 6 dB plus 6 dB must
// read 12 dB at that column. Bypassing the display makes the next sum 0 dB without touching the
// bands.
TEST(EQControllerCurves, theSumAddsTheBandsOfACurve) {
    EqualiserFixture f(2);
    f.curve(0).setValue(EQController::kGain, 6.0f, 2);
    f.curve(1).setValue(EQController::kGain, 6.0f, 2);
    f.editor.updateResultCurves();
    EQController::ResultCurve& r = *f.editor.resultCurves()[0];
    f.editor.updateResultSum(r);
    const int column = static_cast<int>(f.curve(0).handleX);
    EXPECT_NEAR(r.sum[static_cast<std::size_t>(column + EQController::kMargin)], 12.0f, 1e-3f);
    f.editor.bypassed.set(true);
    // The sum is stored, so the bypass shows in it only after this recalculation.
    f.editor.updateResultSum(r);
    EXPECT_FLOAT_EQ(r.sum[static_cast<std::size_t>(column + EQController::kMargin)], 0.0f);
}

// ----- the band operations every product layout goes through

TEST(EQControllerBandOperations, newBandShapesFollowThePointAndTheTable) {
    FakeInterface ui;
    RecordingSink sink;
    BandOwner owner;
    EQController editor(ui, nullptr, sink);
    editor.setSize(390.0f, 200.0f);
    EqualiserBand eq(owner);
    ReverbBand reverb(owner);
    // These two curves are never appended to the editor. They serve only as the argument that
    // tells shapeForNewBand which shapes are on offer.
    auto eqCurve = std::make_unique<EQController::Curve>(editor);
    eq.bindTo(*eqCurve);
    auto reverbCurve = std::make_unique<EQController::Curve>(editor);
    reverb.bindTo(*reverbCurve);
    struct Case {
        float x, y;
        int flags;
        // The expected shape with no curve given, with the equaliser's table and with the
        // reverb's. The first two agree in each row, so a missing curve places no limit on the
        // shapes used here.
        int none, equaliser, reverbLike;
    };
    // Flag 1 turns the high-pass at the left edge into a low shelf. Flag 4 takes away the Notch
    // zone, leaving Bell in the middle, and turns the low-pass at the right edge into a high
    // shelf.
    const Case cases[] = {
        {20.0f, 100.0f, 0, Shape::HighPass, Shape::HighPass, Shape::HighPass},
        {20.0f, 100.0f, 1, Shape::LowShelfCentred, Shape::LowShelfCentred, Shape::LowShelfCentred},
        {50.0f, 100.0f, 0, Shape::LowShelfCentred, Shape::LowShelfCentred, Shape::LowShelfCentred},
        {200.0f, 180.0f, 0, Shape::Notch, Shape::Notch, Shape::Bell},
        {20.0f, 180.0f, 0, Shape::Notch, Shape::Notch, Shape::HighPass},
        {200.0f, 180.0f, 4, Shape::Bell, Shape::Bell, Shape::Bell},
        {380.0f, 100.0f, 0, Shape::LowPass, Shape::LowPass, Shape::LowPass},
        {380.0f, 100.0f, 4, Shape::HighShelfCentred, Shape::HighShelfCentred, Shape::HighShelfCentred},
        {340.0f, 100.0f, 0, Shape::HighShelfCentred, Shape::HighShelfCentred, Shape::HighShelfCentred},
        {200.0f, 100.0f, 0, Shape::Bell, Shape::Bell, Shape::Bell},
        // Each zone's edge on a 390 x 200 editor: Notch from the lowest fifth (160), high-pass below 4/39 of
        // the width (40), low shelf below 6/39 (60), and their mirrors from the right (350 and 330).
        {200.0f, 160.5f, 0, Shape::Notch, Shape::Notch, Shape::Bell},
        {200.0f, 159.5f, 0, Shape::Bell, Shape::Bell, Shape::Bell},
        {39.5f, 100.0f, 0, Shape::HighPass, Shape::HighPass, Shape::HighPass},
        {40.5f, 100.0f, 0, Shape::LowShelfCentred, Shape::LowShelfCentred, Shape::LowShelfCentred},
        {59.5f, 100.0f, 0, Shape::LowShelfCentred, Shape::LowShelfCentred, Shape::LowShelfCentred},
        {60.5f, 100.0f, 0, Shape::Bell, Shape::Bell, Shape::Bell},
        {350.5f, 100.0f, 0, Shape::LowPass, Shape::LowPass, Shape::LowPass},
        {349.5f, 100.0f, 0, Shape::HighShelfCentred, Shape::HighShelfCentred, Shape::HighShelfCentred},
        {330.5f, 100.0f, 0, Shape::HighShelfCentred, Shape::HighShelfCentred, Shape::HighShelfCentred},
        {329.5f, 100.0f, 0, Shape::Bell, Shape::Bell, Shape::Bell},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(editor.shapeForNewBand({c.x, c.y}, c.flags, nullptr), c.none) << c.x << "," << c.y;
        EXPECT_EQ(editor.shapeForNewBand({c.x, c.y}, c.flags, eqCurve.get()), c.equaliser) << c.x << "," << c.y;
        EXPECT_EQ(editor.shapeForNewBand({c.x, c.y}, c.flags, reverbCurve.get()), c.reverbLike) << c.x << "," << c.y;
    }
    // With the grab state at 2 position no longer counts: the same corner that gave Notch above
    // now gives Bell.
    editor.grabState = 2;
    EXPECT_EQ(editor.shapeForNewBand({20.0f, 180.0f}, 0, eqCurve.get()), Shape::Bell);
}

// One call, setEnableState, has to serve two layouts. The equaliser spreads the states over two
// parameters, Used and Enabled, while the reverb holds all three in one. Both must read back the
// same state number through enableState.
TEST(EQControllerBandOperations, enableStatesReachTheSlotsEachLayoutHas) {
    FakeInterface ui;
    RecordingSink sink;
    BandOwner owner;
    EQController editor(ui, nullptr, sink);
    editor.setSize(600.0f, 200.0f);
    EqualiserBand eq(owner);
    ReverbBand reverb(owner);
    auto& eqCurve = editor.appendCurve(std::make_unique<EQController::Curve>(editor));
    eq.bindTo(eqCurve);
    auto& reverbCurve = editor.appendCurve(std::make_unique<EQController::Curve>(editor));
    reverb.bindTo(reverbCurve);

    // Clears the log so that the next check sees only what the two calls write. Both bands are
    // enabled already, and a call that changes nothing must not open a gesture with the host.
    sink.log.clear();
    eqCurve.setEnableState(1);
    reverbCurve.setEnableState(1);
    EXPECT_TRUE(sink.log.empty()) << "the same state opens no gesture";

    // Freeing writes Used alone. Enabled keeps its old value, and the log proves that it was not
    // even written with an equal value.
    eqCurve.setEnableState(2);
    EXPECT_EQ(eqCurve.enableState(), 2);
    EXPECT_FALSE(eq.used.entry());
    EXPECT_TRUE(eq.enabled.entry()) << "slot 10 untouched";
    EXPECT_EQ(sink.log, (std::vector<std::string>{"begin Used", "edit Used", "end Used"}));

    reverbCurve.setEnableState(2);
    EXPECT_EQ(reverb.state.entry(), ItemEnableState::unused);
    EXPECT_EQ(reverbCurve.enableState(), 2);
    reverbCurve.setEnableState(0);
    EXPECT_EQ(reverb.state.entry(), ItemEnableState::disabled);
    // Going from free to disabled needs both parameters: Used becomes true again and Enabled
    // becomes false. Writing Enabled alone would leave the band free.
    eqCurve.setEnableState(0);
    EXPECT_TRUE(eq.used.entry());
    EXPECT_FALSE(eq.enabled.entry());
    EXPECT_EQ(eqCurve.enableState(), 0);
}

// Compares a slot without a parameter, which holds the value itself, with a bound one, which holds
// a table index. Unbound, 4.4 comes back unchanged. Bound, 4.6 is rounded to index 5 and the table
// turns that into 9.
TEST(EQControllerBandOperations, resolvesSlotsAndTellsZeroLineShapes) {
    FakeInterface ui;
    RecordingSink sink;
    BandOwner owner;
    EQController editor(ui, nullptr, sink);
    editor.setSize(600.0f, 200.0f);
    EQController::Curve unbound(editor);
    for (int s = 0; s < AnalogFilterPrototype::kShapeCount; ++s) {
        unbound.setValue(EQController::kShape, static_cast<float>(s), 0);
        // A zero-line shape is recognised by its shape value, not by its table index. The curve
        // here is unbound, so the number written is the shape itself.
        EXPECT_EQ(unbound.isZeroLineShape(), s == 8 || s == 9 || s == 10) << s;
        EXPECT_FLOAT_EQ(unbound.resolveSlotValue(EQController::kShape, 4.4f), 4.4f);
        EXPECT_TRUE(unbound.isShapeAvailable(s));
        // An unbound slot offers just the shape it holds. The modulo makes the last shape compare
        // with shape 0, which keeps the argument inside the valid range.
        EXPECT_FALSE(unbound.isShapeAvailable((s + 1) % AnalogFilterPrototype::kShapeCount));
    }
    EqualiserBand eq(owner);
    EQController::Curve bound(editor);
    eq.bindTo(bound);
    EXPECT_FLOAT_EQ(bound.resolveSlotValue(EQController::kShape, 4.6f), 9.0f) << "index 5 is Notch";
    EXPECT_FLOAT_EQ(bound.resolveSlotValue(EQController::kEnabled, 1.0f), 1.0f);
    // Availability is a question to the table once the slot is bound: the equaliser's table has an
    // entry for FlatTilt and none for AllPass.
    EXPECT_FALSE(bound.isShapeAvailable(Shape::AllPass));
    EXPECT_TRUE(bound.isShapeAvailable(Shape::FlatTilt));
}

// Draws three bands into a bitmap, writes it as a picture for people to look at, then checks a few
// pixels. The picture is written first, so it is there even when a pixel check fails.
TEST(EQControllerDrawing, capturesBandsAndTheirSumOverTheGainGrid) {
    EqualiserFixture f(3);
    f.editor.gridColor.set(gui::Color{200, 200, 200, 255});
    f.editor.gainLabelColor.set(gui::Color{230, 230, 230, 255});
    const gui::Color colours[] = {{255, 120, 60, 255}, {90, 200, 255, 255}, {160, 255, 120, 255}};
    const float hz[] = {100.0f, 1000.0f, 6000.0f};
    const float gains[] = {9.0f, -12.0f, 6.0f};
    for (int i = 0; i < 3; ++i) {
        f.curve(i).color.set(colours[i]);
        // The slot takes log2 of hertz, so 100, 1000 and 6000 Hz become about 6.64, 9.97 and
        // 12.55.
        f.curve(i).setValue(EQController::kFrequency, std::log2(hz[i]), 2);
        f.curve(i).setValue(EQController::kGain, gains[i], 2);
    }
    f.curve(1).highlighted.set(true);
    // Builds the result curves from the bands as they now stand, before draw is called.
    f.editor.updateResultCurves();
    auto target = f.ui.createBitmap();
    target->setSize(600.0f, 201.0f);
    target->clear();
    f.editor.draw(target->getCanvas());
    gui::test::Image image{target->width(), target->height(), {}};
    for (int y = 0; y < target->height(); ++y)
        for (int x = 0; x < target->width(); ++x) {
            const gui::Color c = target->getPixel(x, y);
            // Blends the pixel over a dark grey of 30, because the saved image is opaque: alpha 0
            // gives 30 and alpha 255 gives the colour itself. For v = 200 and alpha 128 the result
            // is (25600 + 3810) / 255, which is 115. The arithmetic is done in int, so nothing
            // wraps before the cast.
            const auto over = [&](std::uint8_t v) { return static_cast<std::uint8_t>((v * c.alpha + 30 * (255 - c.alpha)) / 255); };
            image.rgba.insert(image.rgba.end(), {over(c.red), over(c.green), over(c.blue), 255});
        }
    // Without the environment variable the picture goes to the system's temporary directory. A
    // variable that names a directory which does not exist makes the write below fail, and the
    // test with it.
    const char* dir = std::getenv("DISPLAY_CAPTURE_DIR");
    const auto path = std::filesystem::path(dir != nullptr ? dir : std::filesystem::temp_directory_path().string()) / "eq-curves.png";
    ASSERT_TRUE(gui::test::writePng(path.string(), image));
    // Band and sum fills end at the 0 dB line: below the +9 dB band the display stays empty.
    const int zero = static_cast<int>(f.editor.gainToY(0.0f));
    // Three columns beside the handle of the +9 dB band: 20 rows below the 0 dB line the pixel
    // must be fully transparent, while 8 rows above it the fill must have left some alpha.
    EXPECT_EQ(target->getPixel(static_cast<int>(f.curve(0).handleX) + 3, zero + 20).alpha, 0);
    EXPECT_GT(target->getPixel(static_cast<int>(f.curve(0).handleX) + 3, zero - 8).alpha, 0);
    // The handle of the -12 dB band sits on the band's colour below the 0 dB line.
    const gui::Color handle = target->getPixel(static_cast<int>(f.curve(1).handleX), static_cast<int>(f.curve(1).handleY));
    EXPECT_EQ(handle, colours[1]);
    EXPECT_GT(f.curve(1).handleY, f.editor.gainToY(0.0f));
}

// A band with a dynamic range has a static curve and a second one shifted by the range, and the
// area between the two is shaded. A range of either sign is tried, since the second curve may lie
// on either side of the first.
TEST(EQControllerDrawing, aDynamicBandShadesTheAreaBetweenItsCurvesAndNothingBeyondIt) {
    struct Case {
        float range;
        const char* what;
    };
    const Case cases[] = {{-6.0f, "the dynamic curve below the static one"},
                          {6.0f, "the dynamic curve above the static one"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EqualiserFixture f(1);
        f.curve(0).color.set(gui::Color{255, 120, 60, 255});
        f.curve(0).setValue(EQController::kFrequency, std::log2(1000.0f), 2);
        f.curve(0).setValue(EQController::kGain, 12.0f, 2);
        // A low Q value gives a broad bell, and both curves are then still near their peak gains
        // at the column that is sampled.
        f.curve(0).setValue(EQController::kQ, 0.2f, 2); // wide, so the curves stay apart beside the handle
        f.curve(0).setValue(EQController::kDynamicRange, c.range, 2);
        f.editor.updateResultCurves();
        auto target = f.ui.createBitmap();
        target->setSize(600.0f, 201.0f);
        target->clear();
        f.editor.draw(target->getCanvas());
        // Compared with a column far from the band, where its curves lie on 0 dB: the grid is the same there.
        const int x = static_cast<int>(f.curve(0).handleX) + 6; // beside the handle's own marks
        const int far = 20;
        // The middle of the shaded area at the peak: a range of -6 gives 12 - 3 = 9 dB, a range of
        // +6 gives 12 + 3 = 15 dB.
        const int between = static_cast<int>(f.editor.gainToY(12.0f + c.range / 2.0f));
        EXPECT_GT(target->getPixel(x, between).alpha, target->getPixel(far, between).alpha)
            << "between the curves at the handle";
        // Four dB above the higher of the two curves: 12 + 0 + 4 = 16 dB for the negative range
        // and 12 + 6 + 4 = 22 dB for the positive one. Using max keeps the probe above both curves
        // for either sign.
        const int beyond = static_cast<int>(f.editor.gainToY(12.0f + std::max(c.range, 0.0f) + 4.0f));
        EXPECT_EQ(target->getPixel(x, beyond), target->getPixel(far, beyond)) << "above both curves";
    }
}

/** Hands every call straight to a bitmap and keeps no batch: each graph is drawn when it is asked for. */
class AtOnceRenderer : public gui::Canvas::Owner {
public:
    // Keeps only a reference, so the bitmap has to outlive the renderer. The test below declares
    // the bitmap first for that reason.
    explicit AtOnceRenderer(gui::Bitmap& bitmap) : target(bitmap) {}
    const float& backingScale() const override { return target.backingScale(); }
    void drawBitmap(const gui::Bitmap& s, const gui::BasicRect<float>& d, gui::BasicPoint<float> p, int a) override {
        target.drawBitmap(s, d, p, a);
    }
    void drawBitmapWithMask(const gui::Bitmap& s, const gui::BasicRect<float>& d, gui::BasicPoint<float> p,
                            const gui::Bitmap& m, gui::BasicPoint<float> mp, int a) override {
        target.drawBitmapWithMask(s, d, p, m, mp, a);
    }
    void fillCurveArea(const gui::Curve& c, const gui::BasicRect<float>& clip, const gui::BasicRect<float>& area,
                       gui::BasicPoint<float> p, gui::Color t, gui::Color b) override {
        target.fillCurveArea(c, clip, area, p, t, b);
    }
    void drawLine(const gui::BasicRect<float>& clip, gui::BasicPoint<float> from, gui::BasicPoint<float> to,
                  gui::Color c, float w) override {
        target.drawLine(clip, from, to, c, w);
    }
    void drawGraphs(const gui::Canvas::GraphStyle& s, const gui::BasicRect<float>& clip,
                    const gui::BasicRect<float>& area, gui::BasicPoint<float> p, int o, int op) override {
        target.drawGraphs(s, clip, area, p, o, op);
    }
    void fillRect(const gui::BasicRect<float>& r, gui::Color c) override { target.fillRect(r, c); }
    // Since nothing is held back, the colour read here already includes the layers drawn before
    // the call.
    gui::Color colorAt(gui::BasicPoint<float> p) override { return target.colorAt(p); }
    void blendPixel(gui::BasicPoint<float> p, gui::Color c) override { target.blendPixel(p, c); }

private:
    gui::Bitmap& target;
};

// The editor's frame goes to a software canvas as one batch, drawn strip by strip of rows; a window may also
// repaint it in parts. Either must give the pixels of every layer drawn whole, one after the other.
TEST(EQControllerDrawing, aFrameDrawnInStripsOrInPartsHasThePixelsOfOneDrawnLayerByLayer) {
    EqualiserFixture f(5);
    // The scale is set before the bitmaps are created, so all three frames get the same number of
    // pixels. At two pixels per point the strip edges further down also fall on whole pixels.
    f.ui.backing().setScaleFactor(2.0f);
    f.editor.setSize(600.0f, 300.0f);
    f.editor.gridColor.set(gui::Color{200, 200, 200, 255});
    f.editor.gainLabelColor.set(gui::Color{230, 230, 230, 255});
    f.editor.minimumLevel.set(-120.0f);
    const gui::Color colours[] = {{255, 120, 60, 255}, {90, 200, 255, 255}, {160, 255, 120, 255},
                                  {230, 90, 230, 255}, {250, 230, 80, 255}};
    const float hz[] = {60.0f, 300.0f, 1000.0f, 4000.0f, 12000.0f};
    const float gains[] = {9.0f, -12.0f, 12.0f, 5.0f, -7.0f};
    for (int i = 0; i < 5; ++i) {
        f.curve(i).color.set(colours[i]);
        f.curve(i).setValue(EQController::kFrequency, std::log2(hz[i]), 2);
        f.curve(i).setValue(EQController::kGain, gains[i], 2);
    }
    f.setShape(0, Shape::LowShelf);
    f.setShape(4, Shape::LowPass);
    f.curve(2).setValue(EQController::kQ, 0.2f, 2);
    f.curve(2).setValue(EQController::kDynamicRange, -9.0f, 2);   // a shaded band between its two curves
    f.editor.updateResultCurves();
    displays::testing::FakeSpectrum source(2048);
    for (std::size_t k = 0; k < source.bins.size(); ++k)
        source.bins[k] = 0.3f / std::sqrt(static_cast<float>(k + 1)) * (k % 7 == 3 ? 3.0f : 1.0f);
    ++source.serial;
    SpectrumPlotter plotter(f.editor, &source);
    plotter.lineColor.set(gui::Color{120, 200, 255, 255});
    plotter.fillColor.set(gui::Color{120, 200, 255, 90});
    f.editor.addPlotter(plotter);
    plotter.visible.set(true);
    // Both updates run before the first frame and none runs in between, so the three frames see
    // the same state of the spectrum. An update between frames could make them differ for reasons
    // that have nothing to do with drawing.
    f.editor.updateSpectra(0.0f);
    f.editor.updateSpectra(2000.0f);

    // Gives a fresh, cleared bitmap for each way of drawing. Left-over pixels would blend into the
    // frame and spoil the comparison.
    auto frame = [&] {
        auto b = f.ui.createBitmap();
        b->setSize(600.0f, 300.0f);
        b->clear();
        return b;
    };
    auto layered = frame();
    AtOnceRenderer atOnce(*layered);
    gui::Canvas canvas(atOnce);
    // A canvas built by hand gets its clip here, set to the whole bitmap. The batched frame uses
    // the bitmap's own canvas instead and leaves the clip as it is.
    canvas.clip.set(layered->pointBounds());
    f.editor.draw(canvas);
    auto batched = frame();
    f.editor.draw(batched->getCanvas());
    auto inParts = frame();
    // 300 / 37.5 gives eight parts without overlap. At scale 2 a part is 75 pixels high, so no
    // pixel row is shared by two parts, and 37.5 is exact in a float, so the sum in top does not
    // drift.
    for (float top = 0.0f; top < 300.0f; top += 37.5f) {
        gui::Canvas& c = inParts->getCanvas();
        c.clip.set({0.0f, top, 600.0f, top + 37.5f});
        f.editor.draw(c);
    }
    // Counts the differing pixels but reports the position of the first only, which keeps a
    // failing run readable. The counter goes up only when the pixels differ, because && skips its
    // right side otherwise.
    const auto compare = [&](const gui::Bitmap& b, const char* what) {
        SCOPED_TRACE(what);
        int differing = 0;
        for (int y = 0; y < layered->height(); ++y)
            for (int x = 0; x < layered->width(); ++x)
                if (b.row(y)[x] != layered->row(y)[x] && differing++ == 0)
                    ADD_FAILURE() << "first difference at " << x << ", " << y;
        EXPECT_EQ(differing, 0);
    };
    compare(*batched, "one batch");
    compare(*inParts, "eight parts");

    gui::test::Image image{batched->width(), batched->height(), {}};
    for (int y = 0; y < batched->height(); ++y)
        for (int x = 0; x < batched->width(); ++x) {
            const gui::Color c = batched->getPixel(x, y);
            const auto over = [&](std::uint8_t v) { return static_cast<std::uint8_t>((v * c.alpha + 30 * (255 - c.alpha)) / 255); };
            image.rgba.insert(image.rgba.end(), {over(c.red), over(c.green), over(c.blue), 255});
        }
    const char* dir = std::getenv("DISPLAY_CAPTURE_DIR");
    const auto path = std::filesystem::path(dir != nullptr ? dir : std::filesystem::temp_directory_path().string()) / "eq-frame-batched.png";
    ASSERT_TRUE(gui::test::writePng(path.string(), image));
    // The spectrum fills the display below its curve: low in the bass, where no band or its fill reaches.
    EXPECT_GT(batched->getPixel(40, batched->height() - 60).alpha, 0);
    // The plotter is a local declared after the fixture, so it is destroyed before the editor. It
    // has to leave the editor's list while it still exists.
    f.editor.removePlotter(plotter);
}

// ----- drawing on a recording canvas

/** A renderer that keeps what the editor hands it: every graph's line and fill alphas with its clip, and
    every bitmap with its alpha. */
class RecordingRenderer : public gui::Canvas::Owner {
public:
    // One drawGraphs call reduced to what the tests ask about: the line colour, the strongest of
    // the fill colours and the clip. A call that only fills has a line alpha of 0.
    struct GraphCall {
        gui::Color line;
        int fill;   // the strongest fill colour's alpha
        gui::Color fillColor;
        gui::BasicRect<float> clip;
    };
    const float& backingScale() const override { return scale; }
    void drawBitmap(const gui::Bitmap& source, const gui::BasicRect<float>&, gui::BasicPoint<float>, int alpha) override {
        // Stores the address of the bitmap purely as an identity to compare with later. It is not
        // dereferenced, and the pixels are not kept.
        bitmaps.emplace_back(&source, alpha);
    }
    void drawBitmapWithMask(const gui::Bitmap&, const gui::BasicRect<float>&, gui::BasicPoint<float>,
                            const gui::Bitmap&, gui::BasicPoint<float>, int) override {}
    void fillCurveArea(const gui::Curve&, const gui::BasicRect<float>&, const gui::BasicRect<float>&,
                       gui::BasicPoint<float>, gui::Color, gui::Color) override {}
    void drawLine(const gui::BasicRect<float>&, gui::BasicPoint<float>, gui::BasicPoint<float>, gui::Color, float) override {}
    // Looks at the first graph of the style only. Out of its two fill colours and the style's top
    // and bottom colours it keeps the one with the highest alpha. Ties go to the earlier one in
    // the order above, below, top, bottom, because the comparison is strict.
    void drawGraphs(const gui::Canvas::GraphStyle& style, const gui::BasicRect<float>& clip, const gui::BasicRect<float>&,
                    gui::BasicPoint<float>, int, int) override {
        const auto& g = style.graphs[0];
        gui::Color strongest = g.aboveColor;
        for (gui::Color c : {g.belowColor, style.topColor, style.bottomColor})
            if (c.alpha > strongest.alpha) strongest = c;
        graphs.push_back({g.lineColor, strongest.alpha, strongest, clip});
    }
    void fillRect(const gui::BasicRect<float>&, gui::Color) override {}
    // There are no pixels behind this renderer, so a caller that reads back a colour gets a
    // default one. Tests that depend on what was drawn underneath need a bitmap instead.
    gui::Color colorAt(gui::BasicPoint<float>) override { return {}; }
    void blendPixel(gui::BasicPoint<float>, gui::Color) override {}

    /** The line alpha the band of that colour was stroked with (-1 when it was not), and its largest fill alpha. */
    int lineAlphaOf(gui::Color c) const {
        for (const auto& g : graphs)
            if (g.line.alpha > 0 && g.line.red == c.red && g.line.green == c.green && g.line.blue == c.blue) return g.line.alpha;
        return -1;
    }
    // Gives the alpha of the first draw of that bitmap, or -1 when it was not drawn. That keeps an
    // image drawn with alpha 0 apart from one left out altogether.
    int alphaOf(const gui::Bitmap* b) const {
        for (const auto& [bitmap, alpha] : bitmaps)
            if (bitmap == b) return alpha;
        return -1;
    }
    // A member rather than a constant in the getter, because backingScale returns a reference and
    // needs an object that lives as long as the renderer.
    float scale = 1.0f;
    std::vector<GraphCall> graphs;
    std::vector<std::pair<const gui::Bitmap*, int>> bitmaps;
};

// Makes an opaque white square to stand in for a handle or halo image. The caller owns it and
// moves it into the editor's image slots.
std::unique_ptr<gui::Bitmap> solidImage(FakeInterface& ui, float side) {
    auto b = ui.createBitmap();
    b->setSize(side, side);
    b->clear();
    b->fillRect({0.0f, 0.0f, side, side}, gui::Color{255, 255, 255, 255});
    return b;
}

// Sets the overlay strengths directly and looks at how the hovered band is drawn. Its line has
// alpha 255 when idle, 64 while another band is soloed and 128 while the spectrum is grabbed. In
// the last two cases its fill disappears as well.
TEST(EQControllerDrawing, soloAndGrabDimTheOtherBandsAsTheOverlayRulesSay) {
    const gui::Color hovered{255, 10, 10, 255};
    const gui::Color soloed{10, 255, 10, 255};
    struct Case {
        const char* what;
        int soloAlpha, grabAlpha;
        int line;        // of the hovered band that is not soloed
        bool filled;
    };
    const Case cases[] = {
        {"idle", 0, 0, 255, true},
        {"another band soloed", 255, 0, 64, false},
        {"spectrum grabbed", 0, 255, 128, false},
    };
    for (const Case& c : cases) {
        EqualiserFixture f(2);
        f.curve(0).color.set(hovered);
        f.curve(1).color.set(soloed);
        f.curve(0).setValue(EQController::kGain, 9.0f, 2);
        f.curve(1).setValue(EQController::kFrequency, 12.0f, 2);
        f.curve(0).highlighted.set(true);
        // The solo band is set in the idle row too. With soloAlpha at 0 it must have no effect,
        // which shows that the strength decides and not the index alone.
        f.editor.soloBand = 1;
        f.editor.soloAlpha = c.soloAlpha;
        f.editor.grabOverlayAlpha = c.grabAlpha;
        RecordingRenderer renderer;
        gui::Canvas canvas(renderer);
        canvas.clip.set({0.0f, 0.0f, 600.0f, 201.0f});
        f.editor.draw(canvas);
        EXPECT_EQ(renderer.lineAlphaOf(hovered), c.line) << c.what;
        bool bandFilled = false;
        int fills = 0;
        const float zero = f.editor.gainToY(0.0f);
        for (const auto& g : renderer.graphs) {
            // Keeps pure fills only: calls that stroke a line and calls whose fill is fully
            // transparent are passed over.
            if (g.line.alpha != 0 || g.fill == 0) continue;
            // Every fill stops at the 0 dB line, from above or from below.
            EXPECT_TRUE(std::abs(g.clip.bottom - zero) < 1.0f || std::abs(g.clip.top - zero) < 1.0f) << c.what;
            // Red and green are enough to tell the bands apart, as the hovered one has 255 and 10
            // where the soloed one has 10 and 255.
            bandFilled = bandFilled || (g.fillColor.red == hovered.red && g.fillColor.green == hovered.green);
            ++fills;
        }
        EXPECT_EQ(bandFilled, c.filled) << c.what;
        if (c.soloAlpha == 255) {
            EXPECT_EQ(fills, 0) << "the result curve's fill is gone as well";
        }
    }
}

// Follows the alpha of the secondary handle and the number of tinted images. Tinting is done once
// per colour and scale, so a second frame must reuse the tints and only a new colour may raise the
// count.
TEST(EQControllerDrawing, secondaryHandleAndTintedImages) {
    EqualiserFixture f(1);
    f.editor.images[EQController::kHandleImage] = solidImage(f.ui, 10.0f);
    f.editor.images[EQController::kHaloImage] = solidImage(f.ui, 16.0f);
    f.editor.images[EQController::kSecondaryHandle] = solidImage(f.ui, 8.0f);
    f.curve(0).setValue(EQController::kDynamicRange, 6.0f, 2);
    const gui::Bitmap* secondary = f.editor.images[EQController::kSecondaryHandle].get();
    // Returns the recorder by value. The bitmap addresses in it remain meaningful because the
    // images belong to the editor and not to the lambda.
    const auto drawn = [&f] {
        RecordingRenderer renderer;
        gui::Canvas canvas(renderer);
        canvas.clip.set({0.0f, 0.0f, 600.0f, 201.0f});
        f.editor.draw(canvas);
        return renderer;
    };
    EXPECT_EQ(drawn().alphaOf(secondary), 100) << "255 x 255 x the idle hover 100";
    EXPECT_EQ(f.editor.tintedImageCount(), 2) << "handle and halo";
    f.curve(0).setValue(EQController::kDynamicsEnabled, 0.0f, 2);
    EXPECT_EQ(drawn().alphaOf(secondary), 50) << "half opacity with Dynamics Enabled 0";
    EXPECT_EQ(f.editor.tintedImageCount(), 2) << "no colour or scale change, no new tint";
    // A new colour calls for new tints of the handle and the halo, so the count goes from 2 to 4.
    // It counts the tints made so far, not those currently held.
    f.curve(0).color.set(gui::Color{1, 2, 3, 255});
    const RecordingRenderer after = drawn();
    EXPECT_EQ(f.editor.tintedImageCount(), 4);
    // The tinted handle is asked for after the frame that made it. An address taken before the
    // colour change would not have to be the image just drawn.
    EXPECT_EQ(after.alphaOf(f.curve(0).handleImage()), 255);
}

// ----- editing with synthetic mouse events and the manual clock

struct Press {
    gui::BasicPoint<float> at;
    int flags;
};

// Press and release at one point with no time in between. The button bit is set on the press
// alone, since at the release the button is no longer down, while modifiers such as Ctrl are
// passed to both.
void click(EQController& e, gui::BasicPoint<float> at, int flags) {
    e.mouseDown(0, at, flags | gui::kMouseLeftButton);
    e.mouseUp(0, at, flags);
}

// Refreshes the graph before reading the position, so the result fits the parameters as they are
// now. A point kept from before an edit goes stale, and the tests therefore call this again after
// changing a band.
gui::BasicPoint<float> handleOf(EQController::Curve& c) {
    c.updateGraph();
    return {c.handleX, c.handleY};
}

// Dragging a new band out next to an existing one picks its Q from the distance in octaves: 1.5 /
// distance, kept between 1 and 5. Half an octave gives 3. At 0.05 octaves the distance counts as
// 0.1, and 15 is cut to 5. Three octaves give 0.5, which is raised to 1.
TEST(EQControllerEditing, aBandDraggedOutBesideAnotherIsNarrower) {
    struct Case {
        float octaves;
        float q;
    };
    for (const Case c : {Case{0.5f, 3.0f}, Case{0.05f, 5.0f}, Case{3.0f, 1.0f}}) {
        EqualiserFixture f(2);
        // Frees the second band so that the drag has a band to create. The result curves are
        // rebuilt after it, because the drag starts on one of them.
        f.curve(1).setEnableState(2);
        f.editor.updateResultCurves();
        const float bandX = handleOf(f.curve(0)).x;
        const float zero = f.editor.gainToY(0.0f);
        const float target = f.editor.log2ToX(f.bands[0]->frequency.value() + c.octaves);
        // The press lands on the flat result curve 40 points away from the goal, and mode 2 is a
        // press that has not moved yet. The way back to the target is well over the 4 points
        // needed, and mode 8 is the drag that follows.
        f.editor.mouseDown(0, {target + 40.0f, zero}, gui::kMouseLeftButton);
        ASSERT_EQ(f.editor.mode, 2);
        f.editor.mouseMove({target, zero}, gui::kMouseLeftButton);
        ASSERT_EQ(f.editor.mode, 8) << c.octaves;
        f.editor.mouseUp(0, {target, zero}, 0);
        EXPECT_TRUE(f.bands[1]->used.entry());
        // Uses the distance the band really ended at, so the formula can be checked within 0.02.
        // The next check compares with the nominal Q of the case and needs the wider tolerance of
        // 0.15.
        const float octaves = std::abs(f.bands[1]->frequency.value() - f.editor.xToLog2(bandX));
        EXPECT_NEAR(f.bands[1]->q.valueToPlain(f.bands[1]->q.value()), std::clamp(1.5f / std::max(octaves, 0.1f), 1.0f, 5.0f), 0.02f);
        EXPECT_NEAR(f.bands[1]->q.valueToPlain(f.bands[1]->q.value()), c.q, 0.15f) << c.octaves;
        EXPECT_EQ(f.sink.undoSteps, 1) << "one step for the whole gesture";
    }
}

// Dragging one of several selected bells scales the others by the same ratio instead of adding the
// same number of dB. Going from 6 to 8 dB is a factor of 4/3, which takes the other band from 3 to
// 4 dB.
TEST(EQControllerEditing, selectedBellsMoveInProportion) {
    EqualiserFixture f(2);
    f.curve(0).setValue(EQController::kGain, 6.0f, 2);
    f.curve(1).setValue(EQController::kGain, 3.0f, 2);
    // 12 is log2 of 4096 Hz, which keeps the second handle away from the first so that the press
    // can only pick band 0.
    f.curve(1).setValue(EQController::kFrequency, 12.0f, 2);
    // A selection record has 28 bytes: the focused band as a four-byte integer, low byte first,
    // followed by one byte per band that is nonzero when the band is selected. This one focuses
    // band 0 and selects bands 0 and 1. The remaining bytes are zero-initialised.
    std::uint8_t record[28] = {0, 0, 0, 0, 1, 1};
    ASSERT_TRUE(f.editor.applySelectionState(record, sizeof record));
    EXPECT_FALSE(f.editor.applySelectionState(record, 27)) << "a short record is refused";
    const gui::BasicPoint<float> at = handleOf(f.curve(0));
    // The height of 2 dB in points. It is the y of 0 dB minus the y of 2 dB, in this order because
    // y grows downwards, and it is positive for a move up.
    const float up = f.editor.gainToY(0.0f) - f.editor.gainToY(2.0f);
    f.editor.mouseDown(0, at, gui::kMouseLeftButton);
    f.editor.mouseMove({at.x, at.y - up}, gui::kMouseLeftButton);
    f.editor.mouseUp(0, {at.x, at.y - up}, 0);
    EXPECT_NEAR(f.bands[0]->gain.value(), 8.0f, 0.01f);
    EXPECT_NEAR(f.bands[1]->gain.value(), 4.0f, 0.01f);
    EXPECT_EQ(f.sink.undoSteps, 1);
}

// Each case is one press followed by timed moves, and the handle's travel is checked after every
// move. Steps give dx from the press point, not from the previous step, and handleDx from where
// the handle started.
TEST(EQControllerEditing, pressThresholdHoldAndFineMoves) {
    using gui::testing::fakeNow;
    struct Step {
        std::uint32_t waitMs;   // before the move
        float dx;                // from the press, in points
        int flags;
        float handleDx;          // where the handle ends relative to where it started
    };
    struct Case {
        const char* what;
        std::vector<Step> steps;
    };
    // After more than 300 ms without movement the first move only sets a new anchor: the move to
    // 10 changes nothing and the move to 30 gives 30 - 10 = 20. With Shift 50 points count as 5.
    // Letting go at the same point adds nothing, and the 10 points after that count in full,
    // giving 15.
    const Case cases[] = {
        {"within 4 points nothing moves", {{0, 4.0f, 0, 0.0f}}},
        {"beyond 4 points the band follows", {{0, 10.0f, 0, 10.0f}}},
        {"a press held 300 ms still follows", {{300, 10.0f, 0, 10.0f}}},
        {"a press held 301 ms re-anchors", {{301, 10.0f, 0, 0.0f}, {0, 30.0f, 0, 20.0f}}},
        {"Shift moves a tenth; releasing it makes no jump",
         {{0, 50.0f, gui::kMouseShift, 5.0f}, {0, 50.0f, 0, 5.0f}, {0, 60.0f, 0, 15.0f}}},
    };
    for (const Case& c : cases) {
        EqualiserFixture f(1);
        const gui::BasicPoint<float> at = handleOf(f.curve(0));
        const float startX = f.editor.log2ToX(f.bands[0]->frequency.value());
        f.editor.mouseDown(0, at, gui::kMouseLeftButton);
        for (const Step& s : c.steps) {
            // Moves the clock on before the event is sent, because the hold time is judged by the
            // clock at the moment of the move.
            fakeNow.fetch_add(s.waitMs);
            f.editor.mouseMove({at.x + s.dx, at.y}, gui::kMouseLeftButton | s.flags);
            EXPECT_NEAR(f.editor.log2ToX(f.bands[0]->frequency.value()) - startX, s.handleDx, 0.05f) << c.what;
        }
        // Read before the release, which ends the drag. A press that did not turn into a drag must
        // not leave an undo step behind.
        const bool dragged = f.editor.mode == 8;
        f.editor.mouseUp(0, {at.x + c.steps.back().dx, at.y}, 0);
        EXPECT_EQ(f.sink.undoSteps, dragged ? 1 : 0) << c.what;
    }
}

// Focusing a selected band leaves the selection as it is, whereas focusing one outside replaces
// the selection with that band. A free band can be asked for but does not take on the focused
// look.
TEST(EQControllerEditing, focusingABandOutsideTheSelectionSelectsItAloneAndInsideKeepsTheSelection) {
    EqualiserFixture f(3);
    for (int i = 0; i < 3; ++i)
        f.curve(i).setEnableState(1);
    std::uint8_t record[28] = {0, 0, 0, 0, 1, 1};
    f.editor.applySelectionState(record, sizeof record);
    f.editor.setFocusedBand(1);
    EXPECT_TRUE(f.curve(0).selected.get()) << "focus moved inside the selection";
    EXPECT_TRUE(f.curve(1).selected.get() && f.curve(1).focused.get());
    EXPECT_FALSE(f.curve(0).focused.get());
    f.editor.setFocusedBand(2);
    EXPECT_FALSE(f.curve(0).selected.get()) << "focus moved outside the selection";
    EXPECT_FALSE(f.curve(1).selected.get());
    EXPECT_TRUE(f.curve(2).selected.get());
    f.curve(2).setEnableState(2);
    f.editor.setFocusedBand(2);
    EXPECT_FALSE(f.curve(2).focused.get()) << "a free band is never drawn focused";
}

// A Ctrl press on a selected band could still become a drag of the selection, so the band stays
// selected in mode 6 and is taken out only on a release without movement.
TEST(EQControllerEditing, ctrlClickOnASelectedBandDeselectsItOnRelease) {
    EqualiserFixture f(2);
    f.curve(1).setValue(EQController::kFrequency, 12.0f, 2);
    std::uint8_t record[28] = {0, 0, 0, 0, 1, 1};
    f.editor.applySelectionState(record, sizeof record);
    const gui::BasicPoint<float> at = handleOf(f.curve(1));
    f.editor.mouseDown(0, at, gui::kMouseLeftButton | gui::kMouseCtrl);
    EXPECT_EQ(f.editor.mode, 6);
    EXPECT_TRUE(f.curve(1).selected.get()) << "still selected until the release";
    f.editor.mouseUp(0, at, gui::kMouseCtrl);
    EXPECT_FALSE(f.curve(1).selected.get());
    EXPECT_TRUE(f.curve(0).selected.get());
    EXPECT_EQ(f.editor.focusedBand, 0);
    // A plain click on empty space deselects everything.
    click(f.editor, {300.0f, 20.0f}, 0);
    EXPECT_FALSE(f.curve(0).selected.get());
    EXPECT_EQ(f.sink.undoSteps, 0);
}

// The modifiers choose which parameter an Alt click steps, and the same gesture must leave the
// other three alone. Each click is one undo step.
TEST(EQControllerEditing, altClickCyclesTheSlotItsModifiersName) {
    struct Case {
        const char* what;
        int flags;
        bool onSecondary;
        int slot;
    };
    const Case cases[] = {
        {"Alt+Ctrl: shape", gui::kMouseAlt | gui::kMouseCtrl, false, EQController::kShape},
        {"Alt+Shift: slope", gui::kMouseAlt | gui::kMouseShift, false, EQController::kSlope},
        {"Alt on the secondary handle: dynamics", gui::kMouseAlt, true, EQController::kDynamicsEnabled},
        {"plain Alt: enabled", gui::kMouseAlt, false, EQController::kEnabled},
    };
    for (const Case& c : cases) {
        EqualiserFixture f(1);
        f.curve(0).setValue(EQController::kGain, 6.0f, 2);
        // Gives the band a secondary handle. With a gain of 6 dB and a range of 12 dB the two
        // handles are well apart, so a press can hit one without the other.
        f.curve(0).setValue(EQController::kDynamicRange, 12.0f, 2);
        const float before[] = {f.curve(0).value(EQController::kShape), f.curve(0).value(EQController::kSlope),
                                f.curve(0).value(EQController::kDynamicsEnabled), f.curve(0).value(EQController::kEnabled)};
        f.curve(0).updateGraph();
        const gui::BasicPoint<float> at = c.onSecondary ? gui::BasicPoint<float>{f.curve(0).secondaryX, f.curve(0).secondaryY}
                                                        : handleOf(f.curve(0));
        // Guards the case itself: if the point missed the secondary handle, the click would test
        // plain Alt and fail with a misleading message.
        ASSERT_TRUE(!c.onSecondary || f.curve(0).hitsSecondaryHandle(at)) << c.what;
        click(f.editor, at, c.flags);
        const float after = f.curve(0).value(c.slot);
        switch (c.slot) {
        case EQController::kShape: EXPECT_FLOAT_EQ(after, 1.0f) << "Bell is entry 0, Low Shelf entry 1"; break;
        case EQController::kSlope: {
            // Works out the expected slope the way the editor should, by stepping on from 2 until
            // a slope fits a Bell. That way the test does not depend on which slopes are unfit.
            int next = 2;
            while (!EQFilter::isSlopeApplicable(Shape::Bell, next)) ++next;
            EXPECT_FLOAT_EQ(after, static_cast<float>(next)) << "unfit slopes skipped";
            break;
        }
        default: EXPECT_FLOAT_EQ(after, 0.0f) << c.what;
        }
        const int slots[] = {EQController::kShape, EQController::kSlope, EQController::kDynamicsEnabled, EQController::kEnabled};
        // Compares the slots the click should not touch with the values saved before it, so a
        // wrong modifier mapping shows on both sides.
        for (int k = 0; k < 4; ++k)
            if (slots[k] != c.slot) {
                EXPECT_FLOAT_EQ(f.curve(0).value(slots[k]), before[k]) << c.what << " left " << slots[k];
            }
        EXPECT_EQ(f.sink.undoSteps, 1) << c.what;
    }
    // A three-state Enabled cycles between 0 and 1 only, never to free.
    FakeInterface ui;
    RecordingSink sink;
    BandOwner owner;
    EQController editor(ui, nullptr, sink);
    editor.setSize(600.0f, 201.0f);
    ReverbBand reverb(owner);
    auto& curve = editor.appendCurve(std::make_unique<EQController::Curve>(editor));
    reverb.bindTo(curve);
    // Three clicks in a row must give disabled, enabled, disabled. The third state of this
    // parameter means free, and reaching it by cycling would make the band vanish under the
    // pointer.
    for (ItemEnableState expected : {ItemEnableState::disabled, ItemEnableState::enabled, ItemEnableState::disabled}) {
        click(editor, handleOf(curve), gui::kMouseAlt);
        EXPECT_EQ(reverb.state.entry(), expected);
    }
    EXPECT_EQ(sink.undoSteps, 3);
}

// With a range of 0 a height cannot be turned into a gain, so hit tests find no band and a full
// press, move and release writes nothing.
TEST(EQControllerEditing, aDisplayWithoutRangeHitsAndDragsNothing) {
    EqualiserFixture f(2);
    const gui::BasicPoint<float> at = handleOf(f.curve(0));
    f.editor.gainRange.set(0.0f);
    EXPECT_EQ(f.editor.findBandAt(at, 0.0f), -1);
    f.editor.mouseDown(0, at, gui::kMouseLeftButton);
    f.editor.mouseMove({at.x + 20.0f, at.y - 20.0f}, gui::kMouseLeftButton);
    f.editor.mouseUp(0, {at.x + 20.0f, at.y - 20.0f}, 0);
    EXPECT_TRUE(f.sink.log.empty());
    // Every band at 0 dB leaves nothing to scale by: each selected band then moves one for one.
    f.editor.gainRange.set(30.0f);
    f.curve(0).selected.set(true);
    // Drag scales are ratios of gains, and a gain of 0 dB on the dragged band cannot be divided
    // by. The scale has to fall back to 1 instead of becoming infinite or not a number.
    f.editor.updateDragScales(f.curve(0), 0);
    EXPECT_FLOAT_EQ(f.curve(0).dragScale, 1.0f);
    EXPECT_FLOAT_EQ(f.curve(1).dragScale, 1.0f);
}

} // namespace

// ----- wheel

TEST(EQControllerWheel, bellQFollowsTheSideOfItsPeakAndAltCtrlKeepsWhereTheDynamicsEnd) {
    struct Case {
        const char* name;
        float gain;
        float range;
        float pointerDb; // where the wheel turns, relative to the handle column
        int flags;
        float qSign;     // direction of the Q change for a positive scroll; 0: Q stays
    };
    const Case cases[] = {
        {"boost", 6.0f, 0.0f, 6.0f, 0, -1.0f},
        {"cut", -6.0f, 0.0f, -6.0f, 0, 1.0f},
        {"boost with a range into a cut, pointer above 0 dB", 6.0f, -12.0f, 3.0f, 0, -1.0f},
        {"boost with a range into a cut, pointer below 0 dB", 6.0f, -12.0f, -3.0f, 0, 1.0f},
        {"Ctrl+Alt moves the gain, not Q", 6.0f, -12.0f, 6.0f, gui::kMouseCtrl | gui::kMouseAlt, 0.0f},
    };
    for (const Case& c : cases) {
        EqualiserFixture f(1);
        EQController::Curve& band = f.curve(0);
        band.setValue(EQController::kGain, c.gain, 2);
        band.setValue(EQController::kDynamicRange, c.range, 2);
        band.updateGraph();
        const float q = band.value(EQController::kQ);
        // The gain at which the dynamics end. With Ctrl and Alt the gain goes up while the range
        // goes down by the same amount, so their sum must stay at 6 - 12 = -6 dB.
        const float end = c.gain + c.range;
        const gui::BasicPoint<float> at{band.handleX, f.editor.gainToY(c.pointerDb)};
        f.sink.undoSteps = 0;
        // A wheel gesture is a begin, its steps and an end, and the single undo step belongs to
        // the whole gesture. Leaving out the end would leave the gesture open.
        f.editor.scrolled(gui::ScrollPhase::begin, at, c.flags, {0.0f, 0.0f}, {0.0f, 0.0f});
        f.editor.scrolled(gui::ScrollPhase::step, at, c.flags, {0.0f, 0.02f}, {0.0f, 25.0f});
        f.editor.scrolled(gui::ScrollPhase::end, at, c.flags, {0.0f, 0.0f}, {0.0f, 0.0f});
        const float dq = band.value(EQController::kQ) - q;
        // A qSign of 0 marks the row in which Q must stay put and the gain moves. In the other
        // rows the product with the sign is positive only when Q went the expected way, and the
        // gain must not have changed.
        if (c.qSign == 0.0f) {
            EXPECT_FLOAT_EQ(dq, 0.0f) << c.name;
            EXPECT_GT(band.value(EQController::kGain), c.gain) << c.name;
            EXPECT_NEAR(band.value(EQController::kGain) + band.value(EQController::kDynamicRange), end, 1e-4f) << c.name;
        } else {
            EXPECT_GT(dq * c.qSign, 0.0f) << c.name;
            EXPECT_FLOAT_EQ(band.value(EQController::kGain), c.gain) << c.name;
        }
        EXPECT_EQ(f.sink.undoSteps, 1) << c.name << ": one undo step per wheel gesture";
    }
}

namespace {

/** Scroll gesture of one notch per step as the window layer delivers it: begin, steps, end. */
void scrollNotches(EQController& e, gui::BasicPoint<float> at, int flags, int notches, float speedPerNotch) {
    const float sign = notches < 0 ? -1.0f : 1.0f;
    e.scrolled(gui::ScrollPhase::begin, at, flags, {0.0f, 0.0f}, {0.0f, 0.0f});
    for (int i = 0; i < std::abs(notches); ++i)
        e.scrolled(gui::ScrollPhase::step, at, flags, {0.0f, sign * speedPerNotch}, {0.0f, sign * 25.0f});
    e.scrolled(gui::ScrollPhase::end, at, flags, {0.0f, 0.0f}, {0.0f, 0.0f});
}

} // namespace

// Fixes the size of one wheel step for each modifier. At a speed of 0.01 Q moves by 2 x 0.01 =
// 0.02, or 0.002 with Shift, and a gain by 30 dB x 0.01 = 0.3 dB per notch, so two notches give
// 0.6. Slopes ignore the speed and move by whole entries.
TEST(EQControllerWheel, stepsTheSlotTheModifiersNameByTheToolkitsAmounts) {
    struct Case {
        const char* what;
        Shape shape;
        float gain;
        int flags;
        int notches;
        int slot;
        float change;     // of the slot's value
    };
    // Speed 0.01 notches per millisecond: a notch 100 ms after the last; the display range is 30 dB.
    const Case cases[] = {
        {"Q of a cut Bell: twice the speed", Shape::Bell, -6.0f, 0, 1, EQController::kQ, 0.02f},
        {"Shift: a tenth of it", Shape::Bell, -6.0f, gui::kMouseShift, 1, EQController::kQ, 0.002f},
        {"Ctrl: the gain by range x speed", Shape::Bell, -6.0f, gui::kMouseCtrl, 2, EQController::kGain, 0.6f},
        {"Alt: the dynamic range", Shape::Bell, -6.0f, gui::kMouseAlt, 1, EQController::kDynamicRange, 0.3f},
        {"a cut: whole slope steps, one per notch", Shape::HighPass, 0.0f, 0, 2, EQController::kSlope, 2.0f},
        {"a cut scrolled down", Shape::HighPass, 0.0f, 0, -1, EQController::kSlope, -1.0f},
        {"a boost Bell: up narrows the peak", Shape::Bell, 6.0f, 0, 1, EQController::kQ, -0.02f},
    };
    for (const Case& c : cases) {
        EqualiserFixture f(1);
        f.setShape(0, c.shape);
        f.curve(0).setValue(EQController::kGain, c.gain, 2);
        // Starts from slope 3 so that both two steps up and one step down stay inside the slope
        // range.
        f.curve(0).setValue(EQController::kSlope, 3.0f, 2);
        const float before = f.curve(0).value(c.slot);
        // Drops what the set-up wrote, so that the log and the undo count describe the wheel
        // gesture alone.
        f.sink.log.clear();
        f.sink.undoSteps = 0;
        scrollNotches(f.editor, handleOf(f.curve(0)), c.flags, c.notches, 0.01f);
        EXPECT_NEAR(f.curve(0).value(c.slot) - before, c.change, 1e-4f) << c.what;
        EXPECT_EQ(f.sink.undoSteps, 1) << c.what;
        ASSERT_FALSE(f.sink.log.empty()) << c.what;
        // rfind with position 0 tests whether the entry begins with the text. The next to last
        // entry must close a parameter gesture, which puts the undo step after it as the last
        // entry.
        EXPECT_EQ(f.sink.log[f.sink.log.size() - 2].rfind("end ", 0), 0u) << c.what << ": the gesture closes first";
    }
}

// One scene goes through changing selections and shapes, each check building on the values left by
// the one before. Gains of selected bells keep their ratio: 6 to 6.3 dB is a factor of 1.05, so 3
// dB becomes 3.15.
TEST(EQControllerWheel, selectedBandsFollowInProportionAndCutsStepOnlyAmongCuts) {
    // Two selected Bells of +6 and +3 dB: Ctrl+wheel on the first moves the second half as far.
    EqualiserFixture f(3);
    f.curve(0).setValue(EQController::kGain, 6.0f, 2);
    f.curve(1).setValue(EQController::kGain, 3.0f, 2);
    f.curve(1).setValue(EQController::kFrequency, 12.0f, 2);
    f.curve(2).setEnableState(2);
    std::uint8_t record[28] = {0, 0, 0, 0, 1, 1};
    ASSERT_TRUE(f.editor.applySelectionState(record, sizeof record));
    scrollNotches(f.editor, handleOf(f.curve(0)), gui::kMouseCtrl, 1, 0.01f);
    EXPECT_NEAR(f.curve(0).value(EQController::kGain), 6.3f, 1e-4f);
    EXPECT_NEAR(f.curve(1).value(EQController::kGain), 3.15f, 1e-4f);

    // A selected cut among selected Bells has no slope to share: it keeps its slope.
    f.setShape(1, Shape::HighPass);
    const float slope = f.curve(1).value(EQController::kSlope);
    scrollNotches(f.editor, handleOf(f.curve(1)), 0, 1, 0.01f);
    EXPECT_FLOAT_EQ(f.curve(1).value(EQController::kSlope), slope);
    // Among selected cuts every slope steps.
    f.setShape(0, Shape::HighPass);
    scrollNotches(f.editor, handleOf(f.curve(1)), 0, 1, 0.01f);
    EXPECT_FLOAT_EQ(f.curve(1).value(EQController::kSlope), slope + 1.0f);
    EXPECT_FLOAT_EQ(f.curve(0).value(EQController::kSlope), slope + 1.0f);
    // An unselected band under the wheel is the only one that changes.
    f.editor.applySelectionState(std::array<std::uint8_t, 28>{0, 0, 0, 0, 1}.data(), 28);
    scrollNotches(f.editor, handleOf(f.curve(1)), 0, 1, 0.01f);
    // Band 1 is at +2 after its second step, and band 0 keeps the +1 from the step before,
    // although it is the selected one.
    EXPECT_FLOAT_EQ(f.curve(1).value(EQController::kSlope), slope + 2.0f);
    EXPECT_FLOAT_EQ(f.curve(0).value(EQController::kSlope), slope + 1.0f);
}

// ----- fades and timers on the manual clock

TEST(EQControllerFades, selectionHoverAndIdleFillFadeAsLongAsTheirTimersSay) {
    struct Sample {
        std::uint32_t atMs;   // since the action
        int expected;
    };
    struct Case {
        const char* what;
        // The action may advance the clock itself to reach its starting state. Sample times count
        // from the moment it returns.
        std::function<void(EqualiserFixture&)> action;
        std::function<int(EqualiserFixture&)> value;
        std::vector<Sample> samples;
    };
    const auto handle = [](EqualiserFixture& f) { return handleOf(f.curve(0)); };
    const Case cases[] = {
        {"selecting fades the halo in over 250 ms",
         [](EqualiserFixture& f) { f.curve(0).selected.set(true); },
         [](EqualiserFixture& f) { return f.curve(0).selectionAlpha; },
         {{0, 0}, {125, 127}, {260, 255}}},
        {"hovering fades the line from 128 to 255 over 400 ms",
         [&](EqualiserFixture& f) { f.editor.mouseMove(handle(f), 0); },
         [](EqualiserFixture& f) { return f.curve(0).lineOpacity; },
         {{0, 128}, {200, 191}, {410, 255}}},
        {"with the pointer over a hovered band the idle fill goes in 400 ms",
         [&](EqualiserFixture& f) {
             f.editor.mouseEntered();
             f.editor.mouseMove(handle(f), 0);
         },
         [](EqualiserFixture& f) { return f.editor.idleFillAlpha; },
         {{0, 255}, {200, 127}, {410, 0}}},
        {"leaving brings the idle fill back over 3000 ms",
         [&](EqualiserFixture& f) {
             f.editor.mouseEntered();
             f.editor.mouseMove(handle(f), 0);
             // Lets the 400 ms fade to 0 finish first, so the fade back starts from 0 and its
             // middle after 1500 ms is 127.
             f.ui.advance(500);
             f.editor.mouseExited();
         },
         [](EqualiserFixture& f) { return f.editor.idleFillAlpha; },
         {{0, 0}, {1500, 127}, {3010, 255}}},
        {"after the pointer leaves, a selection stays 2000 ms and fades out over 2000 ms",
         [](EqualiserFixture& f) {
             f.editor.mouseEntered();
             f.curve(0).selected.set(true);
             // Longer than the 250 ms fade-in, so the halo is at 255 before the pointer leaves. It
             // then waits 2000 ms and fades for 2000 ms, which puts the half-way value at 3000 ms.
             f.ui.advance(300);
             f.editor.mouseExited();
         },
         [](EqualiserFixture& f) { return f.curve(0).selectionAlpha; },
         {{1990, 255}, {3000, 127}, {4010, 0}}},
        {"the pointer coming back before the timer keeps the selection shown",
         [](EqualiserFixture& f) {
             f.editor.mouseEntered();
             f.curve(0).selected.set(true);
             f.ui.advance(300);
             f.editor.mouseExited();
             f.ui.advance(1000);
             // Only 1000 of the 2000 ms have gone by, so coming back must cancel the pending fade.
             // The sample 5000 ms later would show 0 if the timer were still running.
             f.editor.mouseEntered();
         },
         [](EqualiserFixture& f) { return f.curve(0).selectionAlpha; },
         {{5000, 255}}},
        {"the secondary handle fades in with the animator's default",
         [](EqualiserFixture& f) { f.curve(0).setValue(EQController::kDynamicRange, 6.0f, 2); },
         [](EqualiserFixture& f) { return f.curve(0).secondaryVisibility; },
         {{0, 0}, {100, 127}, {210, 255}}},
    };
    for (const Case& c : cases) {
        EqualiserFixture f(1, true);
        c.action(f);
        std::uint32_t elapsed = 0;
        for (const Sample& s : c.samples) {
            // Sample times are absolute within a case while the clock takes a difference, so the
            // time already spent is subtracted. The samples must therefore be in ascending order.
            f.ui.advance(s.atMs - elapsed);
            elapsed = s.atMs;
            EXPECT_NEAR(c.value(f), s.expected, 3) << c.what << " at " << s.atMs << " ms";
        }
    }
}

// Without an animator the alphas jump to their end values, but the waiting times still hold. The
// selection stays at 255 when the pointer leaves and drops to 0 in one step once 2000 ms have
// passed.
TEST(EQControllerFades, withoutAnAnimatorEveryFadeEndsAtOnce) {
    EqualiserFixture f(1);
    f.editor.mouseEntered();
    f.editor.mouseMove(handleOf(f.curve(0)), 0);
    EXPECT_EQ(f.curve(0).lineOpacity, 255);
    EXPECT_EQ(f.editor.idleFillAlpha, 0);
    f.curve(0).selected.set(true);
    EXPECT_EQ(f.curve(0).selectionAlpha, 255);
    f.editor.mouseExited();
    EXPECT_EQ(f.curve(0).lineOpacity, 128);
    EXPECT_EQ(f.editor.idleFillAlpha, 255);
    f.ui.advance(2000);
    EXPECT_EQ(f.curve(0).selectionAlpha, 0);
}

// While outside controls work on the selection, the selected bands are highlighted, and this lasts
// for 500 ms after the controls are let go. The record focuses band 1 and selects bands 1 and 2,
// so band 0 must stay unlit.
TEST(EQControllerFades, theBandControlsHighlightTheSelectionUntil500msAfterThey) {
    EqualiserFixture f(3, true);
    f.curve(1).setValue(EQController::kFrequency, 12.0f, 2);
    f.curve(2).setValue(EQController::kFrequency, 6.0f, 2);
    std::uint8_t record[28] = {1, 0, 0, 0, 0, 1, 1};
    f.editor.applySelectionState(record, sizeof record);
    f.editor.beginExternalInteraction();
    f.editor.beginExternalInteraction();
    EXPECT_EQ(f.editor.interactionCount, 1) << "nested external interactions count once";
    const std::vector<bool> expected{false, true, true};
    for (int i = 0; i < 3; ++i) EXPECT_EQ(f.curve(i).highlighted.get(), expected[static_cast<std::size_t>(i)]) << i;
    // Two ends answer the two begins, although the count was only 1. The second must not push it
    // below 0, and a third end is tried at the bottom.
    f.editor.endExternalInteraction();
    f.editor.endExternalInteraction();
    f.editor.setHoveredBand(2);
    // 499 ms is just short of the delay and the next 2 ms carry it past 500. Band 2 is still lit
    // then because it is hovered, which does not depend on the timer.
    f.ui.advance(499);
    EXPECT_TRUE(f.curve(1).highlighted.get());
    f.ui.advance(2);
    EXPECT_FALSE(f.curve(1).highlighted.get());
    EXPECT_TRUE(f.curve(2).highlighted.get()) << "the hovered band keeps its highlight";
    f.editor.endExternalInteraction();
    EXPECT_EQ(f.editor.interactionCount, 0) << "an unbalanced end does nothing";
}

// A click on empty space deselects at once, but listeners hear of it only when no double click can
// follow any more. The time runs from the press: with 500 ms allowed and 100 ms held, 400 ms
// remain after the release. Held for 600 ms, nothing remains.
TEST(EQControllerFades, aClickOnEmptySpaceReportsTheDeselectionWhenNoDoubleClickFollows) {
    struct Case {
        const char* what;
        std::uint32_t pressHeldMs;
        bool secondClick;      // a double click within the double-click time (500 ms here)
        std::uint32_t reportedAfterMs;   // after the release; 0: at once
    };
    const Case cases[] = {
        {"a quick click waits for the rest of the double-click time", 100, false, 400},
        {"a press held past it reports at once", 600, false, 0},
        {"a double click reports once, at the second press", 100, true, 0},
    };
    for (const Case& c : cases) {
        EqualiserFixture f(2);
        // Leaves one band free for the double click to turn into a new band.
        f.curve(1).setEnableState(2);
        f.curve(0).selected.set(true);
        int reports = 0;
        std::uint32_t reportedAt = 0;
        struct Counter {
            int* count;
            std::uint32_t* at;
            // Notes the time of the latest report as well as the number, so that one check covers
            // too many reports and another one a report at the wrong moment.
            void fired(void*) {
                ++*count;
                *at = gui::testing::fakeNow.load();
            }
        } counter{&reports, &reportedAt};
        f.editor.selectionChanged().add(NotifyEvent::bind(counter, &Counter::fired));
        const gui::BasicPoint<float> empty{300.0f, 20.0f};
        f.editor.mouseDown(0, empty, gui::kMouseLeftButton);
        f.ui.advance(c.pressHeldMs);
        f.editor.mouseUp(0, empty, 0);
        const std::uint32_t released = gui::testing::fakeNow.load();
        EXPECT_FALSE(f.curve(0).selected.get()) << c.what;
        if (c.secondClick) {
            f.ui.advance(50);
            f.editor.mouseDown(0, empty, gui::kMouseLeftButton | gui::kMouseDoubleClick);
            f.editor.mouseUp(0, empty, 0);
            EXPECT_TRUE(f.bands[1]->used.entry()) << c.what << ": the double click made a band";
        }
        // Runs past any time still left, so a delayed or second report would have arrived before
        // the count is checked.
        f.ui.advance(1000);
        EXPECT_EQ(reports, 1) << c.what;
        EXPECT_EQ(reportedAt - released, c.secondClick ? 50u : c.reportedAfterMs) << c.what;
    }
}

// ----- hit tests on the filled area, the modifiers the window layer passes

TEST(EQControllerEditing, aPressInsideTheHoveredBandsFillPicksIt) {
    struct Case {
        const char* what;
        Shape shape;
        float gain;
        float hz;        // of the press
        float db;        // of the press
        int flags;
        bool picked;
    };
    const Case cases[] = {
        {"between a boost and 0 dB", Shape::Bell, 9.0f, 1000.0f, 4.5f, 0, true},
        {"above the boost", Shape::Bell, 9.0f, 1000.0f, 14.0f, 0, false},
        {"below 0 dB under a boost", Shape::Bell, 9.0f, 1000.0f, -5.0f, 0, false},
        {"between a cut and 0 dB", Shape::Bell, -12.0f, 1000.0f, -6.0f, 0, true},
        {"with Ctrl the press stays on empty space", Shape::Bell, 9.0f, 1000.0f, 4.5f, gui::kMouseCtrl, false},
        {"below a low cut's pass band", Shape::HighPass, 0.0f, 2500.0f, -10.0f, 0, true},
        {"above a low cut's slope", Shape::HighPass, 0.0f, 300.0f, -3.0f, 0, false},
        {"inside a notch", Shape::Notch, 0.0f, 1000.0f, -12.0f, 0, true},
    };
    for (const Case& c : cases) {
        EqualiserFixture f(2);
        // Puts the other band far to the right and selects it. It shows afterwards whether the
        // press replaced the selection, cleared it or, with Ctrl, left it alone.
        f.curve(1).setValue(EQController::kFrequency, 13.5f, 2);
        f.curve(1).selected.set(true);
        f.setShape(0, c.shape);
        f.curve(0).setValue(EQController::kFrequency, std::log2(1000.0f), 2);
        f.curve(0).setValue(EQController::kGain, c.gain, 2);
        f.editor.updateResultCurves();
        const gui::BasicPoint<float> at{f.editor.log2ToX(std::log2(c.hz)), f.editor.gainToY(c.db)};
        // The move has to come before the press, since the filled area belongs to the band that is
        // hovered at that moment.
        f.editor.mouseMove(at, 0);
        ASSERT_EQ(f.editor.hoveredBand, 0) << c.what;
        f.editor.mouseDown(0, at, gui::kMouseLeftButton | c.flags);
        EXPECT_EQ(f.editor.pressedBand, c.picked ? 0 : -1) << c.what;
        EXPECT_EQ(f.editor.mode, 2) << c.what;
        f.editor.mouseUp(0, at, c.flags);
        EXPECT_EQ(f.curve(0).selected.get(), c.picked) << c.what;
        // Without Ctrl the other band is deselected in either outcome: a picked band becomes the
        // whole selection, and a press on empty space clears it. Only the Ctrl row keeps it
        // selected.
        EXPECT_EQ(f.curve(1).selected.get(), c.flags != 0) << c.what << ": picked alone, or all deselected";
        EXPECT_EQ(f.sink.undoSteps, 0) << c.what;
    }
}

// With one of these modifiers, or during MIDI learn, a press moves the focus but enters no press
// mode. The 40-point move that follows is ten times the drag threshold and must still leave the
// frequency alone.
TEST(EQControllerEditing, superTheSystemModifierAndMidiLearnOnlyFocus) {
    struct Case {
        int flag;
        bool midiLearn;
    };
    for (const Case c : {Case{gui::kMouseWindowsKey, false}, Case{gui::kMouseEmulatedRight, false}, Case{0, true}}) {
        const int flag = c.flag;
        EqualiserFixture f(2);
        f.editor.midiLearnActive = c.midiLearn;
        f.curve(1).setValue(EQController::kFrequency, 12.0f, 2);
        const gui::BasicPoint<float> at = handleOf(f.curve(1));
        f.editor.mouseDown(0, at, gui::kMouseLeftButton | flag);
        EXPECT_EQ(f.editor.focusedBand, 1) << flag;
        EXPECT_EQ(f.editor.mode, 0) << flag << ": no press mode, so nothing drags";
        f.editor.mouseMove({at.x + 40.0f, at.y - 40.0f}, gui::kMouseLeftButton | flag);
        f.editor.mouseUp(0, {at.x + 40.0f, at.y - 40.0f}, flag);
        EXPECT_FLOAT_EQ(f.bands[1]->frequency.value(), 12.0f) << flag;
        EXPECT_EQ(f.sink.undoSteps, 0) << flag;
        if (c.midiLearn) {
            f.sink.log.clear();
            // Ctrl and the wheel would change the gain in normal use, so an unchanged gain and an
            // empty log show that the wheel is blocked during MIDI learn.
            scrollNotches(f.editor, at, gui::kMouseCtrl, 2, 0.01f);
            EXPECT_EQ(f.bands[1]->gain.value(), 0.0f) << "during MIDI learn the wheel does nothing";
            EXPECT_TRUE(f.sink.log.empty());
        }
    }
}

// ----- one plug-in change per created band

TEST(EQControllerEditing, creatingABandIsOnePluginChangeAndOneUndoStep) {
    struct Case {
        const char* what;
        std::function<void(EqualiserFixture&)> gesture;
    };
    const Case cases[] = {
        {"a double click on empty space",
         [](EqualiserFixture& f) {
             f.editor.mouseDown(0, {300.0f, 40.0f}, gui::kMouseLeftButton | gui::kMouseDoubleClick);
             f.editor.mouseUp(0, {300.0f, 40.0f}, 0);
         }},
        {"a Ctrl+click on empty space",
         [](EqualiserFixture& f) { click(f.editor, {300.0f, 40.0f}, gui::kMouseCtrl); }},
        {"a drag out of the result curve",
         [](EqualiserFixture& f) {
             const float zero = f.editor.gainToY(0.0f);
             f.editor.mouseDown(0, {300.0f, zero}, gui::kMouseLeftButton);
             // 20 points across and 30 up are well beyond the 4-point threshold, so the move turns
             // the press on the result curve into a drag.
             f.editor.mouseMove({320.0f, zero - 30.0f}, gui::kMouseLeftButton);
             f.editor.mouseUp(0, {320.0f, zero - 30.0f}, 0);
         }},
    };
    for (const Case& c : cases) {
        EqualiserFixture f(2);
        // Moves the existing band to log2 = 4, which is 16 Hz at the far left, so the gestures
        // around x = 300 do not meet its handle.
        f.curve(0).setValue(EQController::kFrequency, 4.0f, 2);
        f.curve(1).setEnableState(2);
        f.editor.updateResultCurves();
        f.sink.log.clear();
        c.gesture(f);
        EXPECT_TRUE(f.bands[1]->used.entry()) << c.what;
        const std::vector<std::string>& log = f.sink.log;
        ASSERT_FALSE(log.empty()) << c.what;
        EXPECT_EQ(log.front(), "beginChange") << c.what;
        const auto end = std::find(log.begin(), log.end(), "endChange");
        ASSERT_NE(end, log.end()) << c.what;
        EXPECT_EQ(std::count(log.begin(), log.end(), "beginChange"), 1) << c.what;
        // Starts behind beginChange and stops at endChange. An undo step or any other entry in
        // between would split the change for the host, and it is printed when found.
        for (auto it = log.begin() + 1; it != end; ++it)
            EXPECT_TRUE(it->rfind("begin ", 0) == 0 || it->rfind("edit ", 0) == 0 || it->rfind("end ", 0) == 0)
                << c.what << ": " << *it;
        EXPECT_EQ(f.sink.undoSteps, 1) << c.what;
        EXPECT_EQ(log.back(), "undo") << c.what << ": the undo step comes after the whole change";
    }
}

// The menu opens on the press itself, not on the release, and only over a band, which also takes
// the focus. Its position is given in window coordinates.
TEST(EQControllerEditing, aRightPressOnABandOpensTheBandMenuForIt) {
    EqualiserFixture f(2);
    f.curve(1).setValue(EQController::kFrequency, 12.0f, 2);
    // The reference cast throws when the editor's menu is not the fake, so the test stops here
    // instead of reading a wrong object.
    auto& menu = dynamic_cast<gui::testing::FakePopupMenu&>(f.editor.bandMenu());
    f.editor.mouseDown(1, {300.0f, 20.0f}, gui::kMouseRightButton);
    f.editor.mouseUp(1, {300.0f, 20.0f}, 0);
    EXPECT_TRUE(menu.shownBelow.empty()) << "not on empty space";
    const gui::BasicPoint<float> at = handleOf(f.curve(1));
    f.editor.mouseDown(1, at, gui::kMouseRightButton);
    ASSERT_EQ(menu.shownBelow.size(), 1u);
    EXPECT_FLOAT_EQ(menu.shownBelow[0].left, f.editor.localToWindow(at).x);
    EXPECT_EQ(f.editor.focusedBand, 1);
    f.editor.mouseUp(1, at, 0);
    EXPECT_EQ(f.editor.pressedBand, -1);
}

// Once a result curve is highlighted it shields its surroundings: another curve within 20 points
// of it is not picked, even when the point lies exactly on that curve. Away from the highlight the
// curve under the point is found again.
TEST(EQControllerEditing, nearTheHighlightedResultCurveNoOtherOneIsTaken) {
    EqualiserFixture f(2);
    f.curve(0).setValue(EQController::kGain, 9.0f, 2);
    f.curve(0).setValue(EQController::kQ, 0.1f, 2);
    f.curve(1).setValue(EQController::kStereoPlacement, EQController::kLeft, 2);
    f.curve(1).setValue(EQController::kFrequency, 13.0f, 2);
    f.editor.updateResultCurves();
    const EQController::ResultCurve* stereo = f.editor.findCurve(EQController::kStereo, 1);
    const EQController::ResultCurve* left = f.editor.findCurve(EQController::kLeft, 1);
    ASSERT_TRUE(stereo != nullptr && left != nullptr);
    // The graphs are read directly below, so both sums are brought up to date first. findCurve's
    // result is held as pointer to const, and the cast is needed because the update writes into
    // the curve.
    f.editor.updateResultSum(*const_cast<EQController::ResultCurve*>(stereo));
    f.editor.updateResultSum(*const_cast<EQController::ResultCurve*>(left));
    // A column away from both handles where the stereo curve runs 8 to 19 points above the left one.
    gui::BasicPoint<float> onLeft{-1.0f, 0.0f};
    // Searches for a suitable column instead of fixing one, so the test does not depend on the
    // exact bell shape. y grows downwards, so left minus stereo is positive where the stereo curve
    // lies higher. Columns where a band would be hit are left out.
    for (int x = 0; x < 600 && onLeft.x < 0.0f; ++x) {
        const auto i = static_cast<std::size_t>(x + EQController::kMargin);
        const float gap = left->graph[i] - stereo->graph[i];
        const gui::BasicPoint<float> p{static_cast<float>(x), left->graph[i]};
        if (gap > 8.0f && gap < 19.0f && f.editor.findBandAt(p, 0.0f) < 0) onLeft = p;
    }
    // Without this check a failed search would leave x at -1 and the checks below would test a
    // point outside the display.
    ASSERT_GE(onLeft.x, 0.0f);
    EXPECT_EQ(f.editor.resultCurveAt(onLeft), left->index) << "nothing highlighted: the curve under the point";
    f.editor.highlightResultCurve(stereo->index);
    EXPECT_EQ(f.editor.resultCurveAt(onLeft), -1) << "within 20 points of the highlighted curve, but not 7";
    EXPECT_EQ(f.editor.resultCurveAt({onLeft.x, stereo->graph[static_cast<std::size_t>(onLeft.x) + 2]}), stereo->index);
    f.editor.highlightResultCurve(-1);
    EXPECT_EQ(f.editor.resultCurveAt(onLeft), left->index);
}

// ----- focus, the selection's centre and the other gestures

TEST(EQControllerSelection, focusStepsThroughTheUsedBandsByFrequency) {
    struct Case {
        int focused;
        bool forward;
        int expected;
    };
    // Bands 0, 1, 2 at log2 frequencies 10, 8 and 12; band 3 is free.
    const Case cases[] = {{0, true, 2}, {2, true, 1}, {1, false, 2}, {0, false, 1}, {-1, true, 1}, {-1, false, 2}};
    for (const Case& c : cases) {
        EqualiserFixture f(4);
        const float hz[] = {10.0f, 8.0f, 12.0f};
        for (int i = 0; i < 3; ++i) f.curve(i).setValue(EQController::kFrequency, hz[i], 2);
        f.curve(3).setEnableState(2);
        // Four bytes of 0xFF are -1 as a signed integer, meaning no band is focused. For a real
        // index the low byte is replaced and the upper three are cleared in the next lines.
        std::uint8_t record[28] = {0xFF, 0xFF, 0xFF, 0xFF, 1, 1, 1};
        record[0] = static_cast<std::uint8_t>(c.focused);
        if (c.focused >= 0) record[1] = record[2] = record[3] = 0;
        f.editor.applySelectionState(record, sizeof record);
        if (c.focused < 0) f.editor.setFocusedBand(-1);
        f.editor.focusNextBand(c.forward);
        EXPECT_EQ(f.editor.focusedBand, c.expected) << c.focused << (c.forward ? " forward" : " backward");
        EXPECT_EQ(f.editor.countSelectedBands(), 1) << c.focused << ": the focused band alone";
        EXPECT_TRUE(f.curve(c.expected).selected.get());
    }
}

// Follows the mean x of the selected handles and which of two events announces a change. A drag
// reports the centre alone. While outside controls are in use the centre is frozen, and the move
// is announced later as a selection change.
TEST(EQControllerSelection, theCentreOfTheSelectionFollowsItsHandlesAndWaitsForTheBandControls) {
    EqualiserFixture f(3);
    struct Counter {
        int count = 0;
        // Takes a pointer it does not use because the event's listeners have this signature.
        void fired(void*) { ++count; }
    } selection, centre;
    f.editor.selectionChanged().add(NotifyEvent::bind(selection, &Counter::fired));
    f.editor.selectionCentreChanged().add(NotifyEvent::bind(centre, &Counter::fired));
    f.curve(1).setValue(EQController::kFrequency, 12.0f, 2);
    f.curve(2).setValue(EQController::kFrequency, 8.0f, 2);
    EXPECT_FLOAT_EQ(f.editor.selectionCentre(), 300.0f) << "half the width without a selection";
    std::uint8_t record[28] = {0, 0, 0, 0, 1, 1};
    f.editor.applySelectionState(record, sizeof record);
    const float x0 = handleOf(f.curve(0)).x, x1 = handleOf(f.curve(1)).x;
    EXPECT_FLOAT_EQ(f.editor.selectionCentre(), (x0 + x1) / 2.0f);

    // Both selected bands follow a drag of one: the centre moves as far, told as it moves.
    selection.count = centre.count = 0;
    const gui::BasicPoint<float> at = handleOf(f.curve(0));
    f.editor.mouseDown(0, at, gui::kMouseLeftButton);
    f.editor.mouseMove({at.x + 20.0f, at.y}, gui::kMouseLeftButton);
    f.editor.mouseUp(0, {at.x + 20.0f, at.y}, 0);
    EXPECT_NEAR(f.editor.selectionCentre(), (x0 + x1) / 2.0f + 20.0f, 1.0f);
    EXPECT_EQ(centre.count, 1);
    EXPECT_EQ(selection.count, 0) << "the selection itself did not change";

    // While the band controls are in use the centre stays; 500 ms after, a move is told as a selection change.
    const float before = f.editor.selectionCentre();
    f.editor.beginExternalInteraction();
    // Writes the parameter itself and then tells the editor, the path a change from outside takes,
    // rather than going through the curve's slot.
    f.bands[1]->frequency.setValue(13.0f, 0);
    f.editor.parameterChanged(-1);
    EXPECT_FLOAT_EQ(f.editor.selectionCentre(), before);
    f.editor.endExternalInteraction();
    EXPECT_EQ(selection.count, 0);
    // Just over the 500 ms delay. The centre now catches up with the new frequency, the selection
    // event goes from 0 to 1, and the centre event stays at the single call from the drag.
    f.ui.advance(501);
    EXPECT_GT(f.editor.selectionCentre(), before);
    EXPECT_EQ(selection.count, 1);
    EXPECT_EQ(centre.count, 1);
}

TEST(EQControllerEditing, aDoubleClickOnABandTypesItsFrequencyAndTheAlternativeClickOpensTheMenu) {
    EqualiserFixture f(2);
    f.curve(1).setEnableState(2);
    const gui::BasicPoint<float> at = handleOf(f.curve(0));
    f.editor.mouseMove(at, 0);
    ASSERT_NE(f.editor.bandValueDisplay(), nullptr) << "hovering shows the band in the pop-up";
    EXPECT_EQ(f.editor.valueDisplayBand, 0);
    f.editor.mouseDown(0, at, gui::kMouseLeftButton | gui::kMouseDoubleClick);
    EXPECT_EQ(f.editor.mode, 0);
    EXPECT_EQ(f.editor.bandValueDisplay()->editingLine(), 0);
    f.editor.mouseUp(0, at, 0);
    EXPECT_FALSE(f.editor.acceptsReadout(at)) << "no frequency read-out over a band";
    EXPECT_TRUE(f.editor.acceptsReadout({at.x + 150.0f, 20.0f}));

    auto& menu = dynamic_cast<gui::testing::FakePopupMenu&>(f.editor.bandMenu());
    f.editor.doubleClickAt(at);
    EXPECT_TRUE(menu.shownBelow.empty()) << "without a pressed band";
    f.editor.mouseDown(0, at, gui::kMouseLeftButton);
    f.editor.doubleClickAt(at);
    EXPECT_EQ(menu.shownBelow.size(), 1u);
    f.editor.mouseUp(0, at, 0);
}

// Checks that the fading opacity reaches the draw call and is not just a number on the curve. The
// line goes from 128 through about 191 at 200 ms to 255 once 450 ms have passed.
TEST(EQControllerFades, theDrawnLineFollowsTheHoverFade) {
    EqualiserFixture f(1, true);
    const gui::Color colour{255, 10, 10, 255};
    f.curve(0).color.set(colour);
    f.curve(0).setValue(EQController::kGain, 9.0f, 2);
    const auto lineAlpha = [&f, colour] {
        RecordingRenderer renderer;
        gui::Canvas canvas(renderer);
        canvas.clip.set({0.0f, 0.0f, 600.0f, 201.0f});
        f.editor.draw(canvas);
        return renderer.lineAlphaOf(colour);
    };
    EXPECT_EQ(lineAlpha(), 128) << "an idle band";
    f.editor.mouseMove(handleOf(f.curve(0)), 0);
    f.ui.advance(200);
    EXPECT_NEAR(lineAlpha(), 191, 3) << "half way through the 400 ms fade";
    f.ui.advance(250);
    EXPECT_EQ(lineAlpha(), 255);
}

// Restoring touches several selected flags and the focus, yet listeners must hear of it once. The
// record focuses band 2 and selects bands 0, 2 and 3. Narrowing the selection to the focused band
// is a second change.
TEST(EQControllerSelection, aRestoredSelectionIsOneChange) {
    EqualiserFixture f(4);
    struct Counter {
        int count = 0;
        void fired(void*) { ++count; }
    } selection;
    f.editor.selectionChanged().add(NotifyEvent::bind(selection, &Counter::fired));
    std::uint8_t record[28] = {2, 0, 0, 0, 1, 0, 1, 1};
    f.editor.applySelectionState(record, sizeof record);
    EXPECT_EQ(selection.count, 1) << "three bands selected, one focused: one notification";
    EXPECT_EQ(f.editor.focusedBand, 2);
    f.editor.selectFocusedBandOnly();
    EXPECT_EQ(selection.count, 2);
    EXPECT_EQ(f.editor.countSelectedBands(), 1);
}

// With the coupling on, a gain edit of a bell drags Q along and a Q edit drags the gain along,
// while a shelf changes only what was edited. Expected values are differences along the coupling
// curve, so the starting Q does not have to lie on that curve.
TEST(EQControllerEditing, gainAndQOfABellMoveTogetherWhileCoupled) {
    struct Case {
        const char* what;
        Shape shape;
        bool wheel;   // a Q step of the wheel, else a 3 dB drag up
    };
    const Case cases[] = {
        {"a gain drag moves Q", Shape::Bell, false},
        {"a Q step of the wheel moves the gain", Shape::Bell, true},
        {"a shelf is not coupled", Shape::LowShelfCentred, false},
    };
    for (const Case& c : cases) {
        EqualiserFixture f(1);
        f.editor.gainQInteraction = true;
        f.setShape(0, c.shape);
        f.curve(0).setValue(EQController::kFrequency, 10.0f, 2);
        f.curve(0).setValue(EQController::kGain, 12.0f, 2);
        const float q = f.curve(0).value(EQController::kQ);
        const gui::BasicPoint<float> at = handleOf(f.curve(0));
        float expectedGain = 12.0f, expectedQ = q;
        if (c.wheel) {
            scrollNotches(f.editor, at, 0, 1, 0.01f);
            expectedQ = q - 0.02f;   // up on a boost narrows it
            // The gain moves by the difference of the curve between the new and the old Q, both
            // taken at the original 12 dB.
            expectedGain = 12.0f + gainQInteractionCurve(expectedQ, 12.0f) - gainQInteractionCurve(q, 12.0f);
        } else {
            const float up = f.editor.gainToY(0.0f) - f.editor.gainToY(3.0f);
            f.editor.mouseDown(0, at, gui::kMouseLeftButton);
            f.editor.mouseMove({at.x, at.y - up}, gui::kMouseLeftButton);
            f.editor.mouseUp(0, {at.x, at.y - up}, 0);
            expectedGain = 15.0f;
            if (c.shape == Shape::Bell)
                expectedQ = q + 0.125f * (std::pow(15.0f / 30.0f, 1.3f) - std::pow(12.0f / 30.0f, 1.3f));
        }
        EXPECT_NEAR(f.curve(0).value(EQController::kGain), expectedGain, 0.05f) << c.what;
        EXPECT_NEAR(f.curve(0).value(EQController::kQ), expectedQ, 1e-3f) << c.what;
    }
}

// Result lines are 1.5 wide, or 2 for the default curve and for the curves of the focused and
// hovered bands. A grabbed spectrum or running match thins them all to 1. Cases run on one
// fixture, so each fade begins at the widths left by the one before.
TEST(EQControllerCurves, resultLinesThinWhileASpectrumIsWorkedOnAndWidenForTheCurvesInUse) {
    EqualiserFixture f(3, true);
    f.curve(1).setValue(EQController::kStereoPlacement, EQController::kLeft, 2);
    f.curve(2).setValue(EQController::kStereoPlacement, EQController::kRight, 2);
    f.editor.updateResultCurves();
    EQController::ResultCurve* curves[] = {f.editor.findCurve(EQController::kStereo, 1),
                                           f.editor.findCurve(EQController::kLeft, 1),
                                           f.editor.findCurve(EQController::kRight, 1)};
    for (auto* r : curves) ASSERT_NE(r, nullptr);
    struct Case {
        const char* what;
        int focused, hovered, grabState, matchMode;
        float widths[3]; // Stereo (the default curve), Left, Right
    };
    const Case cases[] = {
        {"the default curve and the focused band's", 1, -1, 0, 0, {2.0f, 2.0f, 1.5f}},
        {"and the hovered band's", 1, 2, 0, 0, {2.0f, 2.0f, 2.0f}},
        {"nothing focused or hovered", -1, -1, 0, 0, {2.0f, 1.5f, 1.5f}},
        {"the spectrum grabbed", 1, 2, 2, 0, {1.0f, 1.0f, 1.0f}},
        {"matching", 1, 2, 0, 1, {1.0f, 1.0f, 1.0f}},
        {"the match shown", 1, -1, 0, 2, {2.0f, 2.0f, 1.5f}},
        {"the focus moves on", 2, -1, 0, 0, {2.0f, 1.5f, 2.0f}},
    };
    for (const Case& c : cases) {
        f.editor.setFocusedBand(c.focused);
        f.editor.setHoveredBand(c.hovered);
        f.editor.grabState = c.grabState;
        f.editor.matchMode = c.matchMode;
        float before[3];
        for (int i = 0; i < 3; ++i) {
            // Taken before the update, because the half-way check needs the width at which this
            // fade started: from 1.5 to 2 it expects 1.75 after 100 ms.
            before[i] = curves[i]->shownLineWidth;
            f.editor.updateResultLook(*curves[i], false);
            EXPECT_FLOAT_EQ(curves[i]->lineWidth, c.widths[i]) << c.what << ", curve " << i;
        }
        // The drawn width follows over the animator's default 200 ms.
        f.ui.advance(100);
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(curves[i]->shownLineWidth, (before[i] + c.widths[i]) / 2.0f, 0.05f)
                << c.what << ", " << i;
        // One millisecond more than the remaining half, so the 200 ms fade is over and the shown
        // width must equal the target exactly.
        f.ui.advance(101);
        for (int i = 0; i < 3; ++i)
            EXPECT_FLOAT_EQ(curves[i]->shownLineWidth, c.widths[i]) << c.what << ", " << i;
    }
    f.editor.grabState = 0;
    f.editor.matchMode = 0;
}

// A press on the frequency strip captures the pointer. Until its release, moves, presses of either
// button and the wheel must not reach the band under them, even though these same events would
// hover, press or change it otherwise.
TEST(EQControllerEditing, theFrequencyStripsRangeDragTakesThePointerAndTheWheelUntilItsRelease) {
    EqualiserFixture f(1);
    // y = 200 is the last of the 201 rows, at the bottom edge where the strip lies.
    const gui::BasicPoint<float> strip{100.0f, 200.0f};
    ASSERT_TRUE(f.editor.isInSpectrumStrip(strip));
    f.editor.mouseDown(0, strip, 0);
    const gui::BasicPoint<float> band = handleOf(f.curve(0));
    const float q = f.curve(0).value(EQController::kQ);
    struct Event {
        const char* what;
        std::function<void()> send;
    };
    const Event events[] = {
        {"a move over the band", [&] { f.editor.mouseMove(band, 0); }},
        {"a right press on the band", [&] { f.editor.mouseDown(1, band, 0); }},
        {"a left press on the band", [&] { f.editor.mouseDown(0, band, gui::kMouseDoubleClick); }},
        {"the wheel over the band",
         [&] {
             f.editor.scrolled(gui::ScrollPhase::begin, band, 0, {0.0f, 0.0f}, {0.0f, 0.0f});
             f.editor.scrolled(gui::ScrollPhase::step, band, 0, {0.0f, 0.5f}, {0.0f, 25.0f});
             f.editor.scrolled(gui::ScrollPhase::end, band, 0, {0.0f, 0.0f}, {0.0f, 0.0f});
         }},
    };
    for (const Event& e : events) {
        e.send();
        EXPECT_EQ(f.editor.hoveredBand, -1) << e.what;
        EXPECT_EQ(f.editor.pressedBand, -1) << e.what;
        EXPECT_EQ(f.editor.mode, 0) << e.what;
        EXPECT_FLOAT_EQ(f.curve(0).value(EQController::kQ), q) << e.what;
    }
    EXPECT_EQ(f.sink.undoSteps, 0) << "no band was made or changed";
    // The release happens over the band, away from the strip, and must end the drag all the same.
    // The next move then hovers normally.
    f.editor.mouseUp(0, band, 0);
    f.editor.mouseMove(handleOf(f.curve(0)), 0);
    EXPECT_EQ(f.editor.hoveredBand, 0) << "after the release the editor hovers again";
}

// In normal use the content covers the full bounds. During MIDI learn its lower edge moves up to
// the y of minus the gain range, which leaves the 40-point reserve out. Two ranges are tried to
// show that the edge follows the range setting.
TEST(EQControllerEditing, duringMidiLearnTheContentEndsAtTheLowerEndOfTheGainScale) {
    struct Case {
        bool learning;
        float range;
    };
    for (const Case c : {Case{false, 30.0f}, Case{true, 30.0f}, Case{true, 12.0f}}) {
        EqualiserFixture f(1);
        f.editor.gainBottomReserve.set(40);
        f.editor.gainRange.set(c.range);
        f.editor.midiLearnActive = c.learning;
        const gui::BasicRect<float> content = f.editor.contentBounds();
        const gui::BasicRect<float> all = f.editor.bounds();
        EXPECT_FLOAT_EQ(content.top, all.top);
        EXPECT_FLOAT_EQ(content.bottom, c.learning ? f.editor.gainToY(-c.range) : all.bottom) << c.range;
        if (c.learning) {
            EXPECT_LT(content.bottom, all.bottom - 30.0f) << "above the reserve below the scale";
        }
    }
}

// A live level is added to the band's gain in the sum, so -4 gives 6 - 4 = 2 dB and +3 gives 9 dB.
// The band's own curve goes on showing the set gain of 6 dB.
TEST(EQControllerCurves, aLiveGainMovesTheSumOnTheAnimatorsTicksButNotTheBandsOwnCurve) {
    EqualiserFixture f(1, true);
    f.curve(0).setValue(EQController::kGain, 6.0f, 2);
    displays::testing::FakeLevel live;
    live.set(0.0f);
    f.curve(0).setLevelSource(&live);
    EQController::ResultCurve& sum = *f.editor.resultCurves().front();
    const int column = static_cast<int>(handleOf(f.curve(0)).x);
    const auto at = static_cast<std::size_t>(column + EQController::kMargin);
    struct Step {
        float liveDb;
        float summedDb; // at the band's column, after a tick
    };
    const Step steps[] = {{0.0f, 6.0f}, {-4.0f, 2.0f}, {3.0f, 9.0f}, {0.0f, 6.0f}};
    for (const Step& s : steps) {
        live.set(s.liveDb);
        // The animator ticks each millisecond, so 5 ms are enough for a new live value to be
        // picked up before the sum is calculated.
        f.ui.advance(5);
        f.editor.updateResultSum(sum);
        EXPECT_NEAR(sum.sum[at], s.summedDb, 0.05f) << "live " << s.liveDb;
        EXPECT_NEAR(f.editor.yToGain(f.curve(0).curveGraph[at]), 6.0f, 0.2f) << "the band's own curve stays";
    }
    // The level is a local declared after the fixture and is destroyed before it, so the curve has
    // to let go of the pointer first.
    f.curve(0).setLevelSource(nullptr);
}

// With permanent curves both result curves stay in the list, and only their opacity tells which is
// shown. The stereo curve shows when the bands act on all channels, and the left one when a band
// acts on its side only. In a mono layout the placement makes no difference, so the stereo curve
// shows again.
TEST(EQControllerCurves, permanentResultCurvesShowWhatTheBandsActOn) {
    EqualiserFixture f(2, true);
    f.curve(1).setValue(EQController::kStereoPlacement, EQController::kLeft, 2);
    f.editor.updateResultCurves();
    ASSERT_EQ(f.editor.resultCurves().size(), 2u);
    f.editor.permanentResultCurves = 2;
    EQController::ResultCurve* stereo = f.editor.findCurve(EQController::kStereo, 1);
    EQController::ResultCurve* left = f.editor.findCurve(EQController::kLeft, 1);
    f.editor.parameterChanged(-1); // the window opens: shown at once
    EXPECT_EQ(stereo->opacity, 0) << "a band acts on one channel only: the per-channel curves show";
    EXPECT_EQ(left->opacity, 255);
    struct Case {
        const char* what;
        int placement; // of band 1
        int layout;
        int stereoShown;
    };
    // The stereo curve starts hidden and each row flips it, so every row runs a full fade and none
    // passes by standing still.
    const Case cases[] = {
        {"every band on all channels", EQController::kStereo, 1, 255},
        {"one band on the left", EQController::kLeft, 1, 0},
        {"a mono layout has one channel", EQController::kLeft, 0, 255},
    };
    for (const Case& c : cases) {
        f.editor.setChannelLayout(c.layout);
        f.curve(1).setValue(EQController::kStereoPlacement, static_cast<float>(c.placement), 2);
        ASSERT_EQ(f.editor.resultCurves().size(), 2u) << "permanent curves stay";
        const int from = stereo->opacity;
        f.editor.updateResultLook(*stereo, false);
        f.editor.updateResultLook(*left, false);
        // visibility is the goal and changes at once, while opacity is what is drawn and follows
        // it over 400 ms. The two curves are opposites, so their goals add up to 255.
        EXPECT_EQ(stereo->visibility, c.stereoShown) << c.what;
        EXPECT_EQ(left->visibility, 255 - c.stereoShown) << c.what;
        f.ui.advance(200);
        EXPECT_NEAR(stereo->opacity, (from + c.stereoShown) / 2, 12) << c.what << ": 400 ms fades";
        // 200 + 201 ms is just past the 400 ms fade, so the opacity must have arrived exactly. It
        // is also the value that from picks up in the next row.
        f.ui.advance(201);
        EXPECT_EQ(stereo->opacity, c.stereoShown) << c.what;
    }
}
