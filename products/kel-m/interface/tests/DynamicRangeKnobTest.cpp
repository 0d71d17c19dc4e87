/*
 * Checks the ring that shows a band's dynamic range around its Gain knob, mostly by painting both
 * into a 64-point bitmap and reading single pixels back. The ring's value counts from its middle:
 * at 0.7 it means 0.2 of the travel above the gain, so gain and ring together decide where the arc
 * ends. RingFixture sets up, places and paints the two knobs, and FakeLevel supplies the live
 * gain. A test sets positions, calls animate() when the live gain matters, then renders, because
 * the ring takes in the level in animate().
 */
#include "products/kel-m/interface/DynamicRangeKnob.h"

#include "dravenlit/core/MeasurementSources.h"
#include "dravenlit/gui/Animator.h"
#include "products/kel-m/interface/GainQKnob.h"
#include "products/kel-m/interface/ThresholdSlider.h"
#include "products/kel-m/interface/tests/BandFixture.h"
#include "products/kel-m/interface/tests/CaptureFile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>

namespace {

using kelmtest::BandFixture;

// Index 0 carries the level a test puts in gainDb and other indices read 0, so a ring that asked
// for another slot would miss the level.
class FakeLevel : public LevelSource {
public:
    std::int32_t levelInfo() const override { return 0; }
    float level(std::int32_t index) const override { return index == 0 ? gainDb : 0.0f; }
    void resetRequest() override {}
    void secondRequest() override {}
    float gainDb = 0.0f;
};

// An even count, so kSteps / 2 = 18000 is exactly the middle of the travel, with no rounding.
constexpr int kSteps = 36000;

/** A Gain knob of 40 points and the ring of 64 points around it, both over 36000 steps with the origin in the
    middle, as the window sets them up. */
struct RingFixture {
    // The band fixture f is the first member, so its user interface exists by the time the style
    // and the knobs are built on it.
    explicit RingFixture(gui::Animator* animator = nullptr) : f(1), gainStyle(new gui::Knob::Style(f.ui)) {
        gainStyle->setImages("KnobBandBackNormal.png", "KnobBandOverlayNormal.png", "KnobBandBackActive.png",
                             {}, {}, {});
        f.editor.setFocusedBand(0);
        gain = std::make_unique<GainQKnob>(f.editor, *gainStyle, GainQKnob::kGainRole, nullptr);
        ring = std::make_unique<DynamicRangeKnob>(f.ui, animator, nullptr);
        // The casts give the list a single element type; two different pointer types could not
        // form one initialiser list.
        for (gui::Knob* k : {static_cast<gui::Knob*>(gain.get()), static_cast<gui::Knob*>(ring.get())}) {
            k->maximum.set(kSteps);
            k->defaultValue.set(kSteps / 2);
            k->value.set(kSteps / 2);
        }
        ring->gainKnob = gain.get();
    }
    /** Positions of the travel, 0..1. */
    void set(float gainPosition, float ringPosition) {
        // Each knob turns the position into steps itself, which needs the maximum set by the
        // constructor.
        gain->value.set(gain->valueFromPosition(gainPosition));
        ring->value.set(ring->valueFromPosition(ringPosition));
    }
    std::unique_ptr<gui::Bitmap> render() {
        auto b = f.ui.createBitmap();
        b->setSize(64.0f, 64.0f);
        b->clear();
        gui::Canvas& canvas = b->getCanvas();
        // An offset of (64 - 40) / 2 = 12 centres the gain knob in the ring. The gain is drawn
        // first, so what the ring paints lies over it.
        canvas.origin.set({12.0f, 12.0f});
        gain->draw(canvas);
        canvas.origin.set({0.0f, 0.0f});
        ring->draw(canvas);
        return b;
    }
    /** The pixel at a radius and an angle (turns, clockwise from up) of the ring. */
    static gui::Color at(const gui::Bitmap& b, float radius, float turns) {
        // Sine goes to x and minus cosine to y because y grows downward. With a radius of 27, turn
        // 0 reads pixel (32, 5) and a quarter turn reads (59, 32).
        const double a = static_cast<double>(turns) * 2.0 * std::numbers::pi;
        return b.getPixel(static_cast<int>(32.0 + std::sin(a) * radius),
                          static_cast<int>(32.0 - std::cos(a) * radius));
    }
    /** The range arc is orange: red well above blue. */
    static bool isArc(gui::Color c) { return c.alpha > 200 && c.red > c.blue + 80 && c.green < c.red; }

    BandFixture f;
    gui::Knob::Style* gainStyle; // the user interface deletes it
    std::unique_ptr<GainQKnob> gain;
    // Declared after the gain knob and so destroyed before it, while the ring's gainKnob pointer
    // still has its target.
    std::unique_ptr<DynamicRangeKnob> ring;
};

TEST(DynamicRangeKnob, takesTheMouseInsideItsCircleOnly) {
    struct Case {
        gui::BasicPoint<float> point;
        int alpha;
    };
    // Distances are taken from the centre (32, 32) against a radius of 32. The edge counts as
    // inside: (32, 0) is exactly 32 away. (55, 56) is 23 and 24 off, about 33.2 away, so it lies
    // just outside although it is well within the square.
    const Case cases[] = {{{32.0f, 32.0f}, 255}, {{32.0f, 0.0f}, 255}, {{64.0f, 32.0f}, 255},
                          {{2.0f, 2.0f}, 0},     {{55.0f, 56.0f}, 0},  {{63.0f, 63.0f}, 0}};
    RingFixture r;
    for (const Case& c : cases)
        EXPECT_EQ(r.ring->alphaAt(c.point), c.alpha) << c.point.x << "," << c.point.y;
}

TEST(DynamicRangeKnob, showsTheRangeOnlyAwayFromItsOrigin) {
    RingFixture r;
    EXPECT_FALSE(r.ring->isActive());
    EXPECT_EQ(r.ring->activeAlphaLevel(), 0);
    r.set(0.5f, 0.7f);
    EXPECT_TRUE(r.ring->isActive());
    EXPECT_EQ(r.ring->activeAlphaLevel(), 255) << "without an animator at once";
    const auto shown = r.render();
    // The expression comes to 0.06 of a turn, about 21.6 degrees clockwise from straight up, which
    // is where the gain's pointer stands at 0.5.
    EXPECT_TRUE(RingFixture::isArc(RingFixture::at(*shown, 27.0f, 0.1f / 300.0f * 360.0f * 0.5f)))
        << "the arc runs clockwise from the gain's pointer";
    EXPECT_FALSE(RingFixture::isArc(RingFixture::at(*shown, 27.0f, -0.05f))) << "and not the other way";
    r.set(0.5f, 0.5f);
    EXPECT_FALSE(r.ring->isActive());
    const auto plain = r.render();
    // Probes go right round the circle. At radius 27 a step of 0.02 turns is about 3.4 pixels, so
    // an arc of any real length would be hit.
    for (float t = 0.0f; t < 1.0f; t += 0.02f)
        EXPECT_FALSE(RingFixture::isArc(RingFixture::at(*plain, 27.0f, t))) << t;
    // The plain pointer at the gain: straight up for a gain in the middle of the travel.
    EXPECT_GT(RingFixture::at(*plain, 26.0f, 0.0f).red, RingFixture::at(*plain, 26.0f, 0.05f).red + 60);
}

TEST(DynamicRangeKnob, aDisabledRingShowsThePlainPointerAtTheGainsOrigin) {
    RingFixture r;
    // Both positions lie off the middle, so an enabled ring would show a range here; the missing
    // arc is therefore due to the disabling.
    r.set(0.8f, 0.9f);
    r.ring->showDefaultWhenDisabled.set(true);
    r.ring->enabled.set(false);
    const auto b = r.render();
    for (float t = 0.0f; t < 1.0f; t += 0.02f)
        EXPECT_FALSE(RingFixture::isArc(RingFixture::at(*b, 27.0f, t))) << t;
    // The ring's pointer overlay (alpha 160 of 255 at rest) stands at the origin, straight up, not at the
    // gain.
    EXPECT_GT(RingFixture::at(*b, 26.0f, 0.0f).red,
              RingFixture::at(*b, 26.0f, r.ring->angleOfPosition(0.8f)).red + 60);
}

TEST(DynamicRangeKnob, fadesBetweenRangeAndPlainPointerOnTheAnimator) {
    // Declared before the ring fixture, so the interface and the animator made on it outlive the
    // ring that was given the animator.
    BandFixture base(0);
    auto animator = std::make_unique<gui::Animator>(base.ui);
    RingFixture r(animator.get());
    animator->running.set(true);
    r.set(0.5f, 0.8f);
    // The fade has begun but not landed; without an animator the level would read 255 at this
    // point.
    EXPECT_LT(r.ring->activeAlphaLevel(), 255);
    // The animator was made on base.ui and the ring on r.f.ui. Both interfaces are advanced so
    // that the fade can finish whichever of them drives it.
    r.f.ui.advance(1000);
    base.ui.advance(1000);
    EXPECT_EQ(r.ring->activeAlphaLevel(), 255);
    r.set(0.5f, 0.5f);
    r.f.ui.advance(1000);
    base.ui.advance(1000);
    EXPECT_EQ(r.ring->activeAlphaLevel(), 0);
    r.ring.reset();
}

TEST(DynamicRangeKnob, overlayOpacityFollowsTheRolloverAndTheRange) {
    struct Case {
        int rollover;
        int activeAlpha;
        int alpha;
    };
    // At rest 160, highlighted 255, hidden once the range shows fully.
    const Case cases[] = {{0, 0, 160}, {255, 0, 255}, {0, 255, 0}, {255, 255, 0}, {128, 128, 103}};
    // The mixed case applies both rules: a rollover of 128 lifts 160 to about 160 + 95 * 128 / 255
    // = 207.7, and the range then leaves 127 / 255 of that, about 103.
    for (const Case& c : cases)
        EXPECT_EQ(DynamicRangeKnob::overlayAlpha(c.rollover, c.activeAlpha), c.alpha)
            << c.rollover << " " << c.activeAlpha;
}

TEST(DynamicRangeKnob, remakesTurnedCopiesAndMasksOnlyWhenWhatTheyShowChanges) {
    struct Step {
        float gain;
        float ring;
        float levelDb;
        int newCopies;
        int newMasks;
        const char* catches;
    };
    // The counts are what each step adds to the one before, on the same ring, so the order of the
    // rows matters. The third step, for example, keeps the gain at 0.5: the gain's marker is
    // reused and two copies are made instead of three.
    const Step steps[] = {
        {0.5f, 0.7f, 3.0f, 3, 2,
         "the first frame turns arc and both markers (the overlay is hidden) and masks both arcs"},
        {0.5f, 0.7f, 3.0f, 0, 0, "an unchanged frame makes none"},
        {0.5f, 0.75f, 3.0f, 2, 1, "a new range end turns arc and range marker, and masks the arc"},
        {0.5f, 0.75f, -6.0f, 0, 1, "a new live gain only masks the level arc"},
        {0.6f, 0.75f, -6.0f, 3, 2, "a new gain moves both ends"},
    };
    RingFixture r;
    FakeLevel level;
    r.ring->levelSource = &level;
    int copies = 0, masks = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.catches);
        r.set(s.gain, s.ring);
        level.gainDb = s.levelDb;
        // The new level has to be read before painting, or the level arc's mask would still belong
        // to the previous step.
        r.ring->animate();
        r.render();
        EXPECT_EQ(r.ring->turnedCopyCount() - copies, s.newCopies);
        EXPECT_EQ(r.ring->maskCount() - masks, s.newMasks);
        copies = r.ring->turnedCopyCount();
        masks = r.ring->maskCount();
    }
    // Nothing else changed since the last step, so the three new copies come from the cleared
    // caches alone.
    r.ring->backingScaleChanged();
    r.render();
    EXPECT_EQ(r.ring->turnedCopyCount() - copies, 3) << "a new backing scale clears the caches";
}

TEST(DynamicRangeKnob, readsTheLiveGainOnEveryAnimationFrame) {
    RingFixture r;
    FakeLevel level;
    // The ring has no level source yet; animate() must cope with the null pointer and leave the
    // level at 0.
    r.ring->animate();
    EXPECT_FLOAT_EQ(r.ring->dynamicLevel, 0.0f) << "no source, nothing read";
    r.ring->levelSource = &level;
    level.gainDb = -4.5f;
    r.ring->animate();
    EXPECT_FLOAT_EQ(r.ring->dynamicLevel, -4.5f);
    level.gainDb = -4.5f + 1e-7f;
    r.ring->animate();
    EXPECT_FLOAT_EQ(r.ring->dynamicLevel, -4.5f) << "a change within the threshold is none";
}

TEST(DynamicRangeKnob, keepsTheRangeEndWithinTheTravel) {
    RingFixture r;
    // Unlimited, the end would be 1.0 + (0.9 - 0.5) = 1.4 of the travel; it has to stop at 1.0, so
    // the gap past the top stays empty.
    r.set(1.0f, 0.9f); // the gain at its top, a range further up
    const auto b = r.render();
    const float end = r.ring->angleOfPosition(1.0f);
    for (float beyond = 0.01f; beyond < 0.15f; beyond += 0.02f)
        EXPECT_FALSE(RingFixture::isArc(RingFixture::at(*b, 27.0f, end + beyond))) << beyond;
    // Here the end would be 0.2 + (0.1 - 0.5) = -0.2 and stops at 0. The arc then runs from 0.2
    // down to the bottom, which the probe just inside the start confirms.
    r.set(0.2f, 0.1f); // a range below the bottom of the travel
    const auto low = r.render();
    const float start = r.ring->angleOfPosition(0.0f);
    EXPECT_TRUE(RingFixture::isArc(RingFixture::at(*low, 27.0f, start + 0.05f))) << "it reaches the bottom";
    for (float beyond = 0.01f; beyond < 0.15f; beyond += 0.02f)
        EXPECT_FALSE(RingFixture::isArc(RingFixture::at(*low, 27.0f, start - beyond))) << beyond;
}

TEST(DynamicRangeKnob, capturesTheKnobsAndTheThresholdSlider) {
    struct Panel {
        float gain;
        float ring;
        float levelDb;
    };
    // In order: no range, a range upward to 0.6 + 0.35 = 0.95, one downward to 0.7 - 0.25 = 0.45,
    // and one that would pass the top at 1.3.
    const Panel panels[] = {
        {0.5f, 0.5f, 0.0f}, {0.6f, 0.85f, 7.0f}, {0.7f, 0.25f, -9.0f}, {1.0f, 0.8f, 0.0f}};
    RingFixture r;
    FakeLevel level;
    ThresholdSlider slider(r.f.ui);
    slider.maximum.set(kSteps);
    slider.value.set(kSteps * 2 / 3);
    auto sheet = r.f.ui.createBitmap();
    sheet->setSize(4 * 72.0f + 30.0f, 130.0f);
    sheet->clear();
    for (int i = 0; i < 4; ++i) {
        const Panel& p = panels[i];
        // A level of 0 stands for a ring without a source, so the first and last panels are
        // animated without one.
        r.ring->levelSource = p.levelDb != 0.0f ? &level : nullptr;
        level.gainDb = p.levelDb;
        r.ring->animate();
        r.set(p.gain, p.ring);
        const auto b = r.render();
        // Each panel gets a column of 72 points and is drawn 64 wide: panel 1 covers x from 76 to
        // 140. The slider takes the 30 points left at the right.
        sheet->getCanvas().drawBitmap(
            *b, {4.0f + 72.0f * static_cast<float>(i), 30.0f, 68.0f + 72.0f * static_cast<float>(i), 94.0f},
            {0.0f, 0.0f}, 255);
        if (i == 1) {
            // The range arc shows clockwise from the gain, the level arc inside it.
            const float r0 = r.ring->angleOfPosition(p.gain),
                        r1 = r.ring->angleOfPosition(p.gain + p.ring - 0.5f);
            EXPECT_TRUE(RingFixture::isArc(RingFixture::at(*b, 27.0f, (r0 + r1) / 2.0f)));
            // Probes the smaller radius 22.3, at 0.6 + 3 / 60 = 0.65 of the travel. Green above
            // red tells this arc from the range arc, for which isArc() wants green below red.
            const gui::Color inner =
                RingFixture::at(*b, 22.3f, r.ring->angleOfPosition(p.gain + 3.0f / 60.0f));
            EXPECT_GT(inner.green, inner.red) << "the level arc is green";
        }
    }
    gui::Canvas& canvas = sheet->getCanvas();
    canvas.origin.set({4 * 72.0f + 5.0f, 3.0f});
    slider.draw(canvas);
    ASSERT_TRUE(kelmtest::writeCapture(*sheet, "kel-m-knobs.png", 3));
}

} // namespace
