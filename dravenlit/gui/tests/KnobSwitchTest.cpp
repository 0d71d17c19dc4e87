/*
 * Drives knobs and switches with simulated mouse input and checks their values, their geometry and
 * what a host hears of them. Most tests use a fixture with one root window and a fake interface
 * whose clock moves only on request. They send tables of inputs through the root, as a window
 * would, and compare the log of gestures with the expected one: a begin, the changes, an end.
 * Pictures for the styles are drawn in code, so that sizes and hit areas are known. A last test
 * paints a small panel and compares it with a reference image.
 */
#include "dravenlit/core/Resources.h"
#include "dravenlit/gui/Bitmap.h"
#include "dravenlit/gui/Knob.h"
#include "dravenlit/gui/MemoryBitmap.h"
#include "dravenlit/gui/RootControl.h"
#include "dravenlit/gui/Switch.h"
#include "dravenlit/gui/tests/BitmapFixture.h"
#include "dravenlit/gui/tests/FakeInterface.h"
#include "dravenlit/gui/tests/GoldenCompare.h"
#include "dravenlit/gui/tests/PngBuilder.h"
#include "dravenlit/gui/tests/PngFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace gui {
namespace {

/** The host's view of one control: "b", "c+5" (change by 5), "c0" (absolute set) and "e". */
class KnobSwitchHost : public ValueControlListener {
public:
    int maxLinkedChange(ValueControl&, int) override { return 0; }
    // A negative delta brings its own minus sign, so only the plus has to be added; 0 stays bare
    // and reads as "c0". A phase that is neither begin nor change is logged as an end.
    void valueGesture(ValueControl&, int phase, int delta) override {
        if (phase == kGestureBegin) {
            entries.push_back("b");
        } else if (phase == kGestureChange) {
            entries.push_back("c" + std::string(delta > 0 ? "+" : "") + std::to_string(delta));
        } else {
            entries.push_back("e");
        }
    }
    // Compares whole entries, so looking for "c+1" does not count "c+10".
    int count(const std::string& entry) const {
        return static_cast<int>(std::count(entries.begin(), entries.end(), entry));
    }

    std::vector<std::string> entries;
};

/** began and ended events of a control. */
struct KnobSwitchEvents {
    // The control keeps callbacks to this very object, so it must not be moved or copied and has
    // to exist as long as the control can fire. The tests delete the control inside the scope in
    // which this object was declared.
    explicit KnobSwitchEvents(ValueControl& control) {
        control.began.add(NotifyEvent::bind(*this, &KnobSwitchEvents::onBegan));
        control.ended.add(NotifyEvent::bind(*this, &KnobSwitchEvents::onEnded));
    }
    void onBegan() { ++began; }
    void onEnded() { ++ended; }
    int began = 0;
    int ended = 0;
};

/** One input of a table: a press, a move, a release, a wheel step or a pause (the fake clock moves). */
struct KnobSwitchInput {
    enum Kind { down, move, up, wheel, wait } kind;
    BasicPoint<float> at; // window points; for wait, x is the milliseconds
    // Buttons and keys held at the event. A press includes its own button, a release leaves it
    // out, so the release of the only button has 0.
    int flags = 0;
    int button = kLeftButton;
};
using KsInput = KnobSwitchInput;
// Flag for the held left button, short for the tables; it is distinct from kLeftButton, which
// names the button that a press or release is about.
constexpr int kKsLeft = kMouseLeftButton;

/** A disc of a colour with a soft edge and a lighter top, as a knob's body is drawn. */
std::unique_ptr<Bitmap> knobDiscPicture(UserInterface& ui, float side, Color color) {
    std::unique_ptr<Bitmap> b = ui.createBitmap();
    b->setSize(side, side);
    // Pixels without coverage are skipped below, so the clearing is what makes the corners
    // transparent.
    b->clear();
    // The loops count pixels while the shape is meant in points, so the margin grows with the
    // scale. For 60 points at scale 1 the centre is 30 and the radius 29, one point inside the
    // edge, which leaves room for the soft rim.
    const float scale = ui.backing().scaleFactor;
    const float centre = static_cast<float>(b->width()) / 2.0f, radius = centre - scale;
    for (int y = 0; y < b->height(); ++y) {
        for (int x = 0; x < b->width(); ++x) {
            const float dx = static_cast<float>(x) + 0.5f - centre,
                        dy = static_cast<float>(y) + 0.5f - centre;
            // The rim fades over one pixel, measured from pixel centres: with radius 29 a distance
            // of 28.5 or less is full, 29 is half and 29.5 is nothing.
            const float coverage = std::clamp(radius - std::sqrt(dx * dx + dy * dy) + 0.5f, 0.0f, 1.0f);
            if (coverage <= 0.0f) continue;
            // Runs from about 1 at the top to about 0.65 at the bottom; the middle row gets 1 -
            // 0.35 / 2 = 0.825.
            const float light = 1.0f - 0.35f * (dy / radius + 1.0f) / 2.0f;
            b->plotPixel(x, y,
                         {static_cast<std::uint8_t>(static_cast<float>(color.red) * light),
                          static_cast<std::uint8_t>(static_cast<float>(color.green) * light),
                          static_cast<std::uint8_t>(static_cast<float>(color.blue) * light),
                          static_cast<std::uint8_t>(255.0f * coverage)});
        }
    }
    return b;
}

/** A pointer picture: a rounded bar from near the centre up to near the top edge, on transparency. */
std::unique_ptr<Bitmap> knobPointerPicture(UserInterface& ui, float side, Color color) {
    std::unique_ptr<Bitmap> b = ui.createBitmap();
    b->setSize(side, side);
    b->clear();
    const float scale = ui.backing().scaleFactor;
    const float cx = static_cast<float>(b->width()) / 2.0f, half = 1.5f * scale;
    // The axis of the bar, for 60 points at scale 1, runs from y = 4 to y = 26 at x = 30. The side
    // must be at least 16 points; below that the top would lie under the bottom, which std::clamp
    // does not allow.
    const float top = 4.0f * scale, bottom = static_cast<float>(b->height()) / 2.0f - 4.0f * scale;
    for (int y = 0; y < b->height(); ++y) {
        for (int x = 0; x < b->width(); ++x) {
            const float px = static_cast<float>(x) + 0.5f, py = static_cast<float>(y) + 0.5f;
            // The nearest point of the axis has this height, so the distance to it gives straight
            // sides along the bar and round caps beyond its ends.
            const float sy = std::clamp(py, top, bottom);
            const float d = std::sqrt((px - cx) * (px - cx) + (py - sy) * (py - sy));
            const float coverage = std::clamp(half - d + 0.5f, 0.0f, 1.0f);
            if (coverage > 0.0f)
                b->plotPixel(
                    x, y, {color.red, color.green, color.blue, static_cast<std::uint8_t>(255.0f * coverage)});
        }
    }
    return b;
}

/** A framed rectangle picture for tracks and handles. */
void fillSwitchPicture(Bitmap& b, float width, float height, Color fill, Color frame) {
    b.setSize(width, height);
    b.clear();
    b.fillRect({0, 0, width, height}, frame);
    // Drawn second and one point smaller on each side, so that a one-point frame of the first fill
    // remains. Width and height must be above 2 points for any of this fill to show.
    b.fillRect({1, 1, width - 1, height - 1}, fill);
}

/** A window of 200 x 200 points with a host listening to every control. */
class KnobSwitchFixture : public ::testing::Test {
protected:
    KnobSwitchFixture()
        : root(new RootControl(ui)), knobStyle(new Knob::Style(ui)), switchStyle(new Switch::Style(ui)) {
        root->setFrame(0, 0, 200, 200);
        knobStyle->body = knobDiscPicture(ui, 60, {90, 90, 100, 255});
        knobStyle->bodyHighlight = knobDiscPicture(ui, 60, {140, 140, 160, 255});
        knobStyle->pointer = knobPointerPicture(ui, 60, {240, 240, 240, 255});
        knobStyle->outerRadius.set(28);
        fillSwitchPicture(*switchStyle->track, 20, 120, {60, 60, 60, 255}, {20, 20, 20, 255});
        fillSwitchPicture(*switchStyle->handle, 20, 20, {200, 200, 200, 255}, {20, 20, 20, 255});
    }
    // The body runs before the members are destroyed, so the root goes while the interface and the
    // listening host still exist.
    ~KnobSwitchFixture() override { delete root; }

    /** A knob of 60 x 60 at (20, 20), range 0 to 200, at 100 (pointer straight up), acceleration off. */
    Knob& knob() {
        // The maximum is set before the value, so that 100 lies inside the range. With
        // acceleration off, one point of vertical drag is one step, which the tables rely on. The
        // listener comes last and so hears nothing of this setup.
        auto* k = new Knob(ui, *knobStyle);
        k->setFrame(20, 20, 60, 60);
        k->parent.set(root);
        k->maximum.set(200);
        k->value.set(100);
        k->acceleration.set(false);
        k->listener = &host;
        return *k;
    }
    /** A switch at (20, 20) from the fixture's 20 x 120 track and 20 x 20 handle, of maximum steps. */
    Switch& slider(int steps, bool autoSize) {
        // The number of steps is the highest value: 2 steps mean the positions 0, 1 and 2.
        auto* s = new Switch(ui, *switchStyle);
        s->autoSize.set(autoSize);
        s->setPosition({20, 20});
        s->parent.set(root);
        s->maximum.set(steps);
        s->listener = &host;
        return *s;
    }
    // Sends the inputs to the root and not to the control, so finding the control under the
    // pointer and keeping it during a drag are tested too. That is why the tables start with a
    // move, as a real pointer would, before they press.
    void play(const std::vector<KsInput>& inputs) {
        for (const KsInput& input : inputs) {
            switch (input.kind) {
            case KsInput::down:
                root->handleButtonDown(input.button, input.at, input.flags);
                break;
            case KsInput::move:
                root->handleMouseMove(input.at, input.flags);
                break;
            case KsInput::up:
                root->handleButtonUp(input.button, input.at, input.flags);
                break;
            case KsInput::wheel:
                // Each wheel input is the same notch upwards: 0.05 of a range of 200 is the +10 of
                // the knob tables, and of 100 the +5 of the fine slider. A coarse switch goes one
                // position per notch instead.
                root->handleScroll(input.at, input.flags, {0, 0.05f}, {0, 25});
                break;
            case KsInput::wait:
                ui.advance(static_cast<std::uint32_t>(input.at.x));
                break;
            }
        }
    }

    // Declared first, because the root and the styles are built from it in the constructor; for
    // the same reason it is destroyed last.
    testing::FakeInterface ui;
    RootControl* root;
    Knob::Style* knobStyle; // the interface deletes the styles
    Switch::Style* switchStyle;
    KnobSwitchHost host;
};

/** The smallest distance of two angles in degrees, across the wrap. */
double degreesApart(double a, double b) {
    // 359 and 1 degrees differ by 358, and the shorter way round is 360 - 358 = 2.
    const double d = std::fmod(std::fabs(a - b), 360.0);
    return std::min(d, 360.0 - d);
}

TEST_F(KnobSwitchFixture, theArcIsCentredOnTheOffsetDirection) {
    struct Case {
        float range;
        float offset;
        int value;
        double degrees;
        const char* catches;
    };
    // The angle is the offset plus (value / 200 - 0.5) times the range, counted clockwise from
    // straight up. Range 270 at value 0 gives -135, which is 225; range 300 with offset 90 at
    // value 0 gives 90 - 150 = -60, which is 300.
    const Case cases[] = {
        {270, 0, 0, 225, "range 270: the minimum at 225 degrees"},
        {270, 0, 200, 135, "range 270: the maximum at 135 degrees"},
        {270, 0, 100, 0, "range 270: the middle straight up"},
        {300, 0, 0, 210, "range 300: the minimum at 7 o'clock"},
        {300, 0, 200, 150, "range 300: the maximum at 5 o'clock"},
        {300, 90, 100, 90, "offset 90 centres the arc on 90 degrees"},
        {300, 90, 0, 300, "the arc turns with its centre"},
        {300, -90, 100, 270, "a negative offset turns anticlockwise"},
        {360, 0, 0, 180, "a full circle starts at the bottom"},
    };
    Knob& k = knob();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        k.rotationRange.set(c.range);
        k.rotationOffset.set(c.offset);
        k.value.set(c.value);
        // The rotation is a fraction of a full turn. Comparing across the wrap keeps a result just
        // below 360 degrees from failing against an expected 0, while the next two checks hold the
        // fraction itself to 0 up to, but not including, 1.
        EXPECT_LT(degreesApart(k.rotation() * 360.0, c.degrees), 1e-3) << k.rotation() * 360.0;
        EXPECT_GE(k.rotation(), 0.0f);
        EXPECT_LT(k.rotation(), 1.0f);
        EXPECT_EQ(k.valueForRotation(k.rotation()), c.value) << "the rotation leads back to the value";
    }
}

TEST_F(KnobSwitchFixture, rangesAndOffsetsAreKeptToWholeDegreesInTheirLimits) {
    struct Case {
        float range;
        float offset;
        float keptRange;
        float keptOffset;
        const char* catches;
    };
    // Fractions are cut off, not rounded: 45.7 becomes 45. Offsets are held at their limit and not
    // wrapped, so 400 becomes 359 and not 40.
    const Case cases[] = {
        {400, 0, 360, 0, "a range beyond a full turn is a full turn"},
        {-0.5f, 0, 1, 0, "a range below one degree is one degree"},
        {45.7f, 12.9f, 45, 12, "whole degrees"},
        {300, 400, 300, 359, "an offset beyond 359 is 359"},
        {300, -400, 300, -359, "an offset below -359 is -359"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        Knob& k = knob();
        k.rotationRange.set(c.range);
        k.rotationOffset.set(c.offset);
        EXPECT_EQ(k.rotationRange.get(), c.keptRange);
        EXPECT_EQ(k.rotationOffset.get(), c.keptOffset);
        delete &k;
    }
}

TEST_F(KnobSwitchFixture, rotationsInTheGapGiveTheNearerEndAndDisabledKnobsMayShowTheirDefault) {
    Knob& k = knob();
    k.rotationRange.set(270);
    // A range of 270 leaves a gap from 135 to 225 degrees, or 0.375 to 0.625 of a turn. 0.45 is
    // 162 degrees, nearer to the maximum's end at 135; 0.55 is 198, nearer to the minimum's end at
    // 225. Exactly in the middle the minimum wins.
    EXPECT_EQ(k.valueForRotation(0.5f), 0) << "straight down lies in the gap";
    EXPECT_EQ(k.valueForRotation(0.45f), 200) << "right of the bottom is past the maximum";
    EXPECT_EQ(k.valueForRotation(0.55f), 0) << "left of the bottom is below the minimum";
    EXPECT_EQ(k.valueForRotation(0.25f), 167) << "90 degrees: 225 of 270 degrees along, rounded";

    // The value stays 100, so the two checks below must differ: 0 for the value itself and 0.625
    // for the default of 0.
    k.defaultValue.set(0);
    k.showDefaultWhenDisabled.set(true);
    EXPECT_NEAR(k.rotation(), 0.0f, 1e-6f) << "enabled: the value";
    k.enabled.set(false);
    EXPECT_NEAR(k.rotation(), 0.625f, 1e-6f) << "disabled: the default, at 225 degrees";
}

TEST_F(KnobSwitchFixture, everyKnobActionIsOneGestureForTheHost) {
    // The knob covers (20, 20) to (80, 80); its centre is (50, 50), its pointer straight up at (50, 28).
    struct Case {
        std::vector<KsInput> inputs;
        std::vector<std::string> expected;
        int value;
        const char* catches;
    };
    // With the range of 300 degrees a knob starts with, a quarter turn is 90 / 300 * 200 = 60
    // steps, so turning from 100 ends at 160. A body drag gives one step per point, hence +10 and
    // +5 for moves to 40 and 35. With Shift the same 10 points give 1 step. A reset to the default
    // of 20 is logged as an absolute set, "c0", not as a difference of -80.
    const Case cases[] = {
        {{{KsInput::move, {50, 50}},
          {KsInput::down, {50, 50}, kKsLeft},
          {KsInput::move, {50, 40}, kKsLeft},
          {KsInput::move, {50, 35}, kKsLeft},
          {KsInput::up, {50, 35}}},
         {"b", "c+10", "c+5", "e"},
         115,
         "a vertical drag from the body: upwards increases"},
        {{{KsInput::move, {50, 28}},
          {KsInput::down, {50, 28}, kKsLeft},
          {KsInput::move, {72, 50}, kKsLeft},
          {KsInput::up, {72, 50}}},
         {"b", "c+60", "e"},
         160,
         "grabbed at the pointer it turns to 90 degrees"},
        {{{KsInput::move, {50, 28}},
          {KsInput::down, {50, 28}, kKsLeft | kMouseShift},
          {KsInput::move, {50, 18}, kKsLeft | kMouseShift},
          {KsInput::up, {50, 18}}},
         {"b", "c+1", "e"},
         101,
         "Shift over the pointer drags finely instead of turning"},
        {{{KsInput::move, {50, 50}},
          {KsInput::down, {50, 50}, kKsLeft | kMouseCtrl},
          {KsInput::move, {50, 30}, kKsLeft},
          {KsInput::up, {50, 30}}},
         {"b", "c0", "e"},
         20,
         "Ctrl-click resets and does not drag"},
        {{{KsInput::move, {50, 50}}, {KsInput::down, {50, 50}, kKsLeft}, {KsInput::up, {50, 50}}},
         {"b", "e"},
         100,
         "a click that changes nothing"},
        {{{KsInput::move, {50, 50}},
          {KsInput::down, {50, 50}, kKsLeft | kMouseDoubleClick},
          {KsInput::move, {50, 40}, kKsLeft},
          {KsInput::up, {50, 40}}},
         {"b", "e"},
         100,
         "a double-click press only opens and closes"},
        {{{KsInput::move, {50, 50}},
          {KsInput::down, {50, 50}, kKsLeft},
          {KsInput::wheel, {50, 50}},
          {KsInput::move, {50, 45}, kKsLeft},
          {KsInput::up, {50, 45}},
          {KsInput::wait, {600, 0}}},
         {"b", "c+5", "e"},
         105,
         "the wheel during a drag moves nothing and opens nothing"},
        {{{KsInput::move, {50, 50}},
          {KsInput::wheel, {50, 50}},
          {KsInput::wheel, {50, 50}},
          {KsInput::wait, {600, 0}}},
         {"b", "c+10", "c+10", "e"},
         120,
         "wheel steps within 500 ms are one gesture"},
        {{{KsInput::move, {50, 50}},
          {KsInput::wheel, {50, 50}},
          {KsInput::down, {50, 50}, kKsLeft},
          {KsInput::up, {50, 50}},
          {KsInput::wait, {600, 0}}},
         {"b", "c+10", "e", "b", "e"},
         110,
         "a press ends the wheel's gesture before it opens its own"},
        {{{KsInput::move, {50, 50}},
          {KsInput::down, {50, 50}, kKsLeft},
          {KsInput::move, {50, 45}, kKsLeft},
          {KsInput::down, {50, 45}, kKsLeft | kMouseRightButton, kRightButton},
          {KsInput::up, {50, 45}, kKsLeft, kRightButton},
          {KsInput::move, {50, 40}, kKsLeft},
          {KsInput::up, {50, 40}}},
         {"b", "c+5", "c+5", "e"},
         110,
         "a right press during a drag belongs to the drag"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        Knob& k = knob();
        // Unlike the value of 100 and unlike 0, so a reset cannot be mistaken for an untouched or
        // an emptied knob.
        k.defaultValue.set(20);
        KnobSwitchEvents events(k);
        // Drops whatever the setup has reported, so the log holds the played inputs alone.
        host.entries.clear();
        play(c.inputs);
        EXPECT_EQ(host.entries, c.expected);
        EXPECT_EQ(k.value.get(), c.value);
        // The control's own events and the host's log are separate paths; both must open and close
        // equally often, or one listener would be left with an open gesture.
        EXPECT_EQ(events.began, host.count("b"));
        EXPECT_EQ(events.ended, host.count("e"));
        EXPECT_EQ(host.count("b"), host.count("e"));
        EXPECT_FALSE(k.isDragging());
        EXPECT_EQ(k.dragMode(), Knob::DragMode::none);
        // Takes the pointer off the knob before it is deleted, so the next row starts outside and
        // its first move enters a new knob.
        root->handleMouseMove({190, 190}, 0);
        delete &k;
    }
}

TEST_F(KnobSwitchFixture, turningAcrossTheGapDoesNotJumpWhileNoJumpIsSet) {
    for (const bool noJump : {true, false}) {
        SCOPED_TRACE(noJump ? "noJump" : "jumps allowed");
        Knob& k = knob();
        k.noJump.set(noJump);
        k.value.set(200); // pointer at 150 degrees: (50 + 22 sin 150, 50 - 22 cos 150)
        host.entries.clear();
        // The grip lies 22 points from the centre at 150 degrees, about (61, 69), on the pointer
        // of a knob at its maximum. A press there turns the knob instead of dragging it.
        const BasicPoint<float> grip{50.0f + 22.0f * 0.5f, 50.0f + 22.0f * 0.8660254f};
        // (50, 72) is straight down, in the middle of the gap from 150 to 210 degrees. (39, 69)
        // lies 11 left of and 19 below the centre, at about 210 degrees, where the arc begins:
        // read by angle alone that is the minimum, so without noJump the value falls from 200 to
        // 0.
        play({{KsInput::move, grip},
              {KsInput::down, grip, kKsLeft},
              {KsInput::move, {50, 72}, kKsLeft},
              {KsInput::move, {39, 69}, kKsLeft},
              {KsInput::up, {39, 69}}});
        EXPECT_EQ(k.value.get(), noJump ? 200 : 0) << "through the bottom to 210 degrees";
        EXPECT_EQ(host.count("b"), 1);
        EXPECT_EQ(host.count("e"), 1);
        root->handleMouseMove({190, 190}, 0);
        delete &k;
    }
}

TEST_F(KnobSwitchFixture, aBodylessKnobIsHitOnlyOnItsRingAndAClickSetsTheAngleAfterTheGesture) {
    // A bitmap without a size stands for a missing body. What is left to hit is the band between
    // the inner radius of 20 and the fixture's outer radius of 28.
    knobStyle->body = ui.createBitmap();
    knobStyle->innerRadius.set(20);
    Knob& k = knob();
    k.rotationRange.set(270); // with the 30-degree margins the ring spans 195 degrees round to 165
    struct Point {
        BasicPoint<float> at;
        int alpha;
        const char* catches;
    };
    // Points are relative to the knob, whose centre is (30, 30). The slanted ones lie 24 points
    // out, in the middle of the band, so only their angle decides; (59, 30) is 29 points out and
    // just misses.
    const Point points[] = {
        {{30, 5}, 255, "on the ring straight up"},
        {{30, 30}, 0, "the centre lies inside the inner radius"},
        {{30, 12}, 0, "18 points out is inside the inner radius"},
        {{30, 55}, 0, "straight down is the gap"},
        {{30.0f - 24.0f * 0.7071068f, 30.0f + 24.0f * 0.7071068f}, 255, "225 degrees: the arc's start"},
        {{30.0f - 24.0f * 0.3420201f, 30.0f + 24.0f * 0.9396926f}, 255, "200 degrees: within the margin"},
        {{30.0f - 24.0f * 0.2079117f, 30.0f + 24.0f * 0.9781476f}, 0, "192 degrees: beyond the margin"},
        {{30.0f + 24.0f * 0.3420201f, 30.0f + 24.0f * 0.9396926f},
         255,
         "160 degrees: within the other margin"},
        {{59, 30}, 0, "beyond the outer radius"},
    };
    for (const Point& p : points) {
        SCOPED_TRACE(p.catches);
        EXPECT_EQ(k.alphaAt(p.at), p.alpha);
    }

    host.entries.clear();
    play({{KsInput::move, {50, 50}}, {KsInput::down, {50, 50}, kKsLeft}, {KsInput::up, {50, 50}}});
    EXPECT_TRUE(host.entries.empty()) << "a press in the middle misses the knob";

    // 90 degrees on the ring, far from the pointer (straight up): a click, not a turn.
    play({{KsInput::move, {74, 50}}, {KsInput::down, {74, 50}, kKsLeft}, {KsInput::up, {74, 50}}});
    // The click's value is set after the gesture has closed and arrives as an absolute set, so
    // "c0" comes after "e" here. A reset, below, sets its value inside the gesture.
    EXPECT_EQ(host.entries, (std::vector<std::string>{"b", "e", "c0"}));
    EXPECT_EQ(k.value.get(), 167) << "225 of 270 degrees along the arc";
    EXPECT_FALSE(k.isDragging());

    host.entries.clear();
    // The same click with Ctrl. The default was left at 0, so a reset that still applied the angle
    // on release would end at 167 again.
    play({{KsInput::move, {74, 50}},
          {KsInput::down, {74, 50}, kKsLeft | kMouseCtrl},
          {KsInput::up, {74, 50}}});
    EXPECT_EQ(host.entries, (std::vector<std::string>{"b", "c0", "e"}))
        << "Ctrl resets; the release sets nothing";
    EXPECT_EQ(k.value.get(), 0);
}

// The counterpart of the knob with a body, where Shift over the pointer means a fine drag. Without
// a body no such drag exists, so the ring keeps turning: (50, 26) is 24 points straight above the
// centre and (74, 50) is a quarter turn on, which takes 100 to 160.
TEST_F(KnobSwitchFixture, theRingOfABodylessKnobTurnsEvenWithShift) {
    knobStyle->body = ui.createBitmap();
    knobStyle->innerRadius.set(20);
    Knob& k = knob();
    play({{KsInput::move, {50, 26}, kMouseShift}});
    // The zone is settled by the move, before any button is down, with Shift already held.
    EXPECT_EQ(k.hoverMode(), Knob::HoverMode::grabZone);
    play({{KsInput::down, {50, 26}, kKsLeft | kMouseShift}});
    EXPECT_EQ(k.dragMode(), Knob::DragMode::turning);
    play({{KsInput::move, {74, 50}, kKsLeft | kMouseShift}, {KsInput::up, {74, 50}}});
    EXPECT_EQ(k.value.get(), 160);
}

TEST_F(KnobSwitchFixture, setImagesLoadsByNameAndTakesTheOuterRadiusFromTheBody) {
    // Builds a square with four equal samples for each pixel. The two files get different sides,
    // 40 and 36, so each check shows which picture it is looking at.
    auto solid = [](std::uint32_t side) {
        test::PngPlan plan;
        plan.width = plan.height = side;
        plan.samples.assign(static_cast<std::size_t>(side) * side * 4, 200);
        return test::encodePng(plan);
    };
    setEmbeddedFile("KnobSwitchBody.png", solid(40));
    setEmbeddedFile("KnobSwitchPointer.png", solid(36));
    Knob::Style style(ui);
    // Set by hand beforehand, with a size of its own, to show that an empty name neither clears
    // nor replaces a picture.
    style.pointerHover = knobDiscPicture(ui, 10, {1, 2, 3, 255});
    style.setImages("KnobSwitchBody.png", "KnobSwitchPointer.png", "", "", "", "");
    EXPECT_EQ(style.body->pointBounds().width(), 40.0f);
    EXPECT_EQ(style.pointer->pointBounds().width(), 36.0f);
    EXPECT_EQ(style.pointerHover->pointBounds().width(), 10.0f) << "an empty name leaves the picture";
    EXPECT_EQ(style.outerRadius.get(), 18.0f);
    // From here on the radius is a chosen one; loading pictures again must not work it out anew.
    style.outerRadius.set(12);
    style.setImages("", "KnobSwitchPointer.png", "", "", "", "");
    EXPECT_EQ(style.outerRadius.get(), 12.0f) << "a set radius stays";
    EXPECT_THROW(style.setImages("", "", "", "", "", ""), EResource) << "the pointer is always loaded";
    // Declared after the style, so it is destroyed first and never refers to a style that has
    // gone. With no frame given, it takes its size from a picture.
    Knob k(ui, style);
    EXPECT_EQ(k.bounds(), (BasicRect<float>{0, 0, 36, 36})) << "the pointer's size";
    // A failed EXPECT does not leave the test, so these lines still run and clear the shared
    // table.
    removeEmbeddedFile("KnobSwitchBody.png");
    removeEmbeddedFile("KnobSwitchPointer.png");
}

TEST_F(KnobSwitchFixture, autoSizeFitsTheStepsAlongTheAxis) {
    struct Case {
        float trackLength;
        float handleLength;
        int steps;
        float startInset;
        float endInset;
        bool vertical;
        float length;
        const char* catches;
    };
    // One step is as long as the track less the handle, and the handle comes on top once: 3 * (40
    // - 10) + 10 = 100, with insets of 5 and 7 it is 112. For a single step the sum is 30 + 10,
    // the track's own 40.
    const Case cases[] = {
        {40, 10, 3, 0, 0, true, 100, "3 steps on a 40-point track with a 10-point handle"},
        {40, 10, 3, 5, 7, true, 112, "plus the insets"},
        {40, 10, 3, 2, 3, false, 105, "along x for a horizontal switch"},
        {40, 10, 1, 0, 0, true, 40, "a two-position switch is as long as its track"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        // The picture decides the direction: a track longer in y than in x makes a vertical
        // switch, the reverse a horizontal one. Nothing else about the switch is told which way it
        // runs.
        if (c.vertical) {
            switchStyle->track->setSize(20, c.trackLength);
            switchStyle->handle->setSize(20, c.handleLength);
        } else {
            switchStyle->track->setSize(c.trackLength, 20);
            switchStyle->handle->setSize(c.handleLength, 20);
        }
        Switch& s = slider(c.steps, true);
        // The insets change after the switch has taken its size, so the length must be worked out
        // again on each of them, with the start held at 20 and the far end moving.
        s.startInset.set(c.startInset);
        s.endInset.set(c.endInset);
        EXPECT_EQ(s.isVertical(), c.vertical);
        EXPECT_FLOAT_EQ(c.vertical ? s.bounds().height() : s.bounds().width(), c.length);
        EXPECT_FLOAT_EQ(c.vertical ? s.frame.get().top : s.frame.get().left, 20.0f) << "the start stays";
        delete &s;
    }
}

TEST_F(KnobSwitchFixture, aHandleThatFillsItsTrackIgnoresDrags) {
    struct Case {
        float trackLength;
        int steps;
        BasicPoint<float> press;
        const char* catches;
    };
    // The switch sits at (20, 20); its 20-point handle at the top (coarse) or bottom (fine).
    const Case cases[] = {
        {20, 1, {30, 30}, "a coarse switch whose handle fills its track"},
        {20, 100, {30, 30}, "a fine slider whose handle fills its track"},
        {12, 100, {30, 25}, "a handle longer than its track"},
        {12, 2, {30, 25}, "a coarse switch with negative travel, pressed beside its handle"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        switchStyle->track->setSize(20, c.trackLength);
        Switch& s = slider(c.steps, false);
        // Automatic size is off, so the switch is made as long as its track by hand.
        s.setSize(20, c.trackLength);
        s.value.set(c.steps / 2);
        // Guards the setup: with some travel left the drag below would rightly move the handle and
        // the row would test nothing.
        ASSERT_LE(s.travel(), 0.0f);
        host.entries.clear();
        // Goes 30 points up and then 60 points below the press, beyond both ends, so a change in
        // either direction would be logged.
        play({{KsInput::move, c.press},
              {KsInput::down, c.press, kKsLeft},
              {KsInput::move, {c.press.x, c.press.y - 30}, kKsLeft},
              {KsInput::move, {c.press.x, c.press.y + 60}, kKsLeft},
              {KsInput::up, {c.press.x, c.press.y + 60}}});
        EXPECT_EQ(host.entries, (std::vector<std::string>{"b", "e"}));
        EXPECT_EQ(s.value.get(), c.steps / 2);
        // Dividing by a travel of 0 would show here as an infinity or a NaN.
        EXPECT_TRUE(std::isfinite(s.handleOffset()));
        root->handleMouseMove({190, 190}, 0);
        delete &s;
    }
}

TEST_F(KnobSwitchFixture, everySwitchActionIsOneGestureForTheHost) {
    // The switch sits at (20, 20): fine (100 steps) 20 x 120, travel 100, handle at the bottom at 0;
    // coarse (2 steps, auto size) 20 x 100, travel 80, handle at the top at 0, 40 points per step.
    struct Case {
        int steps;
        int start;
        std::vector<KsInput> inputs;
        std::vector<std::string> expected;
        int value;
        const char* catches;
    };
    // On the fine slider 100 points of travel carry 100 steps, so a point is a step and upwards is
    // more. In the second row the handle starts at 95, with 5 steps left: 20 points up give only
    // +5, yet the 15 beyond the end are remembered, so 20 points back give -5 and not -20. On the
    // coarse switch the last position covers y 100 to 120, so a press at 110 beside the handle
    // snaps to 2 on release.
    const Case cases[] = {
        {100,
         0,
         {{KsInput::move, {30, 130}},
          {KsInput::down, {30, 130}, kKsLeft},
          {KsInput::move, {30, 120}, kKsLeft},
          {KsInput::move, {30, 100}, kKsLeft},
          {KsInput::up, {30, 100}}},
         {"b", "c+10", "c+20", "e"},
         30,
         "a fine slider grows upwards, following the pointer"},
        {100,
         95,
         {{KsInput::move, {30, 35}},
          {KsInput::down, {30, 35}, kKsLeft},
          {KsInput::move, {30, 15}, kKsLeft},
          {KsInput::move, {30, 35}, kKsLeft},
          {KsInput::up, {30, 35}}},
         {"b", "c+5", "c-5", "e"},
         95,
         "back from beyond the end the handle is under the pointer again"},
        {100,
         40,
         {{KsInput::move, {30, 80}},
          {KsInput::down, {30, 80}, kKsLeft | kMouseCtrl},
          {KsInput::move, {30, 60}, kKsLeft},
          {KsInput::up, {30, 60}}},
         {"b", "c0", "e"},
         10,
         "Ctrl-click resets a fine slider"},
        {2,
         0,
         {{KsInput::move, {30, 30}},
          {KsInput::down, {30, 30}, kKsLeft},
          {KsInput::move, {30, 70}, kKsLeft},
          {KsInput::up, {30, 70}}},
         {"b", "c+2", "e"},
         2,
         "a coarse switch grows downwards"},
        {2,
         0,
         {{KsInput::move, {30, 30}},
          {KsInput::down, {30, 30}, kKsLeft | kMouseCtrl},
          {KsInput::up, {30, 30}}},
         {"b", "e"},
         0,
         "a coarse switch ignores the reset"},
        {2,
         0,
         {{KsInput::move, {30, 110}}, {KsInput::down, {30, 110}, kKsLeft}, {KsInput::up, {30, 110}}},
         {"b", "c+2", "e"},
         2,
         "a press beside the handle snaps on release, inside the gesture"},
        {2,
         0,
         {{KsInput::move, {30, 30}}, {KsInput::down, {30, 30}, kKsLeft}, {KsInput::up, {30, 30}}},
         {"b", "e"},
         0,
         "a click on the handle snaps nowhere"},
        {2,
         0,
         {{KsInput::move, {30, 110}}, {KsInput::down, {30, 110}, kKsLeft}, {KsInput::up, {150, 110}}},
         {"b", "e"},
         0,
         "a release outside the switch snaps nowhere"},
        {2,
         2,
         {{KsInput::move, {30, 30}}, {KsInput::wheel, {30, 30}}, {KsInput::wait, {600, 0}}},
         {"b", "c-1", "e"},
         1,
         "a wheel notch up moves a coarse switch one position up"},
        {100,
         50,
         {{KsInput::move, {30, 30}},
          {KsInput::wheel, {30, 30}},
          {KsInput::wheel, {30, 30}},
          {KsInput::wait, {600, 0}}},
         {"b", "c+5", "c+5", "e"},
         60,
         "wheel steps on a fine slider are one gesture"},
        {100,
         0,
         {{KsInput::move, {30, 130}},
          {KsInput::down, {30, 130}, kKsLeft},
          {KsInput::wheel, {30, 130}},
          {KsInput::up, {30, 130}},
          {KsInput::wait, {600, 0}}},
         {"b", "e"},
         0,
         "the wheel during a drag opens nothing"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        // A coarse track of 60 points less the handle of 20 makes a step of 40, and the automatic
        // size 2 * 40 + 20 = 100. The fine slider keeps the plain track of 120.
        switchStyle->track->setSize(20, c.steps < 100 ? 60.0f : 120.0f);
        Switch& s = slider(c.steps, c.steps < 100);
        s.defaultValue.set(10);
        s.value.set(c.start);
        KnobSwitchEvents events(s);
        host.entries.clear();
        play(c.inputs);
        EXPECT_EQ(host.entries, c.expected);
        EXPECT_EQ(s.value.get(), c.value);
        // Each row of this table is written as exactly one gesture, so the count is fixed and not
        // taken from the log.
        EXPECT_EQ(events.began, 1);
        EXPECT_EQ(events.ended, 1);
        EXPECT_FALSE(s.isDragging());
        // A press beside the handle of a fine slider switches acceleration on for that drag only;
        // left on, it would falsify the next drag on the handle.
        EXPECT_FALSE(s.tracker().acceleration.get()) << "acceleration is back off after the drag";
        root->handleMouseMove({190, 190}, 0);
        delete &s;
    }
}

TEST_F(KnobSwitchFixture, pressingTheTrackOfAFineSliderDragsWithAcceleration) {
    Switch& s = slider(100, false);
    s.value.set(50); // handle at 50 of 100 travel: window y 70 to 90
    // y 40 lies above the handle, on the bare track, and this is what turns acceleration on.
    play({{KsInput::move, {30, 40}}, {KsInput::down, {30, 40}, kKsLeft}});
    EXPECT_TRUE(s.tracker().acceleration.get());
    // 6 points in 600 ms (past the double-click guard): 0.19 of the full rate.
    play({{KsInput::wait, {600, 0}}, {KsInput::move, {30, 34}, kKsLeft}});
    // 6 points at 0.19 of the full rate are 1.14, of which one whole step counts: 50 becomes 51.
    EXPECT_EQ(s.value.get(), 51) << "a slow drag beside the handle moves less than the pointer";
    play({{KsInput::up, {30, 34}}});
    EXPECT_FALSE(s.tracker().acceleration.get());

    // At 51 the handle covers y 69 to 89, so a press at 80 is on it. The same slow 6 points now
    // count in full and lead from 51 to 57.
    play({{KsInput::move, {30, 80}}, {KsInput::down, {30, 80}, kKsLeft}});
    EXPECT_FALSE(s.tracker().acceleration.get()) << "on the handle it follows the pointer";
    play({{KsInput::wait, {600, 0}}, {KsInput::move, {30, 74}, kKsLeft}, {KsInput::up, {30, 74}}});
    EXPECT_EQ(s.value.get(), 57);
}

TEST_F(KnobSwitchFixture, theHandleHighlightsUnderTheMouseAndHandleOnlyHitLimitsTheHits) {
    Switch& s = slider(100, false);
    s.value.set(100); // handle at the top
    // With the handle at y 20 to 40 this point is over the switch but not over the handle, which
    // is what separates the highlight from mere hovering.
    play({{KsInput::move, {30, 100}}});
    EXPECT_EQ(s.rollover().level(), 0) << "over the track";
    play({{KsInput::move, {30, 25}}});
    EXPECT_EQ(s.rollover().level(), 255) << "over the handle, without an animator at once";
    play({{KsInput::move, {190, 190}}});
    EXPECT_EQ(s.rollover().level(), 0);

    // Set in the shared style while the switch exists, so the switch must look it up at each hit
    // and not keep an earlier answer. Positions here are relative to the switch: y 10 is on the
    // handle, y 60 on the track.
    switchStyle->handleOnlyHit.set(true);
    EXPECT_EQ(s.alphaAt({10, 10}), 255);
    EXPECT_EQ(s.alphaAt({10, 60}), 0);
    EXPECT_EQ(s.contentBounds(), (BasicRect<float>{0, 0, 20, 20}));
    switchStyle->handleOnlyHit.set(false);
    EXPECT_EQ(s.alphaAt({10, 60}), 255);
}

/** Three knobs and a coarse horizontal switch, drawn on a panel at scale 2. */
test::Image knobSwitchScene(testing::FakeInterface& ui) {
    Knob::Style knobLook(ui);
    knobLook.body = knobDiscPicture(ui, 40, {70, 80, 110, 255});
    knobLook.bodyHighlight = knobDiscPicture(ui, 40, {110, 130, 180, 255});
    knobLook.pointer = knobPointerPicture(ui, 40, {250, 200, 60, 255});
    Switch::Style switchLook(ui);
    fillSwitchPicture(*switchLook.track, 60, 16, {40, 40, 40, 255}, {10, 10, 10, 255});
    fillSwitchPicture(*switchLook.handle, 20, 16, {220, 220, 220, 255}, {10, 10, 10, 255});

    Control panel(ui);
    panel.setFrame(0, 0, 160, 80);
    // Declared after the styles and the panel, so the controls are destroyed before all of them.
    std::vector<std::unique_ptr<Control>> controls;
    // With a maximum of 300 and the starting range of 300 degrees a step is a degree, counted from
    // 210: the pointers stand at 210, 0 and 80 degrees.
    const int values[] = {0, 150, 230};
    for (int i = 0; i < 3; ++i) {
        auto k = std::make_unique<Knob>(ui, knobLook);
        k->maximum.set(300);
        k->value.set(values[i]);
        k->setPosition({8.0f + 50.0f * static_cast<float>(i), 4});
        k->parent.set(&panel);
        controls.push_back(std::move(k));
    }
    // The second entry is a knob because the knobs go into the list before the switch; the cast
    // depends on that order. It makes the picture cover the highlighted body too.
    static_cast<Knob&>(*controls[1]).highlighted.set(true);
    auto s = std::make_unique<Switch>(ui, switchLook);
    s->maximum.set(2);
    s->value.set(1);
    s->setPosition({50, 56});
    s->parent.set(&panel);
    controls.push_back(std::move(s));

    MemoryBitmap target(ui.backing());
    target.setSize(160, 80);
    // An opaque ground comes first, because the knob pictures are transparent in their corners and
    // have soft edges that need something to blend with.
    target.fillRect(target.pointBounds(), {200, 205, 210, 255});
    // Paints the panel and its children straight into the bitmap, without a root window or any
    // input.
    Control::paintTree(panel, target.getCanvas());
    return test::imageOf(target);
}

TEST(KnobSwitchGolden, knobsAtDifferentValuesAndASwitchMatchTheirReference) {
    testing::FakeInterface ui;
    // Must come before the scene is built, since the pictures are drawn for the scale the
    // interface has at that time. The 160 x 80 points become 320 x 160 pixels.
    ui.backing().setScaleFactor(2.0f);
    const test::Image image = knobSwitchScene(ui);
    const std::string name = "knobs-and-switch";
    // Written on each run, matching or not, so the current rendering can be looked at even when
    // the comparison passes.
    test::writePng(::testing::TempDir() + "gui-control-" + name + ".png", image);
    // The same image serves as the tested and as the plain one, so an update writes exactly what
    // was rendered here.
    EXPECT_EQ(
        test::compareWithReference(image, image, std::string(GUI_GOLDEN_DIR) + "/" + name + ".png", name),
        "");
}

} // namespace
} // namespace gui
