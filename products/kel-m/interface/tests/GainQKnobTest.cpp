/*
 * Checks how turning the Gain or Q knob of the focused band carries over to the selected Bell
 * bands: a gain turn moves their Q, a Q turn moves their gain. OwnParameterListener plays the
 * window and edits the knob's own parameter, while the knob itself edits the followers; both
 * report to the recording sink of the band fixture. Tests set band values directly, call
 * syncKnob(), and then run a gesture of begin, changes and end. The later tests alter the bands,
 * press again or delete the knob in mid-gesture, and count that begun edits are ended.
 */
#include "products/kel-m/interface/GainQKnob.h"

#include "dravenlit/dsp/Detector.h"
#include "products/kel-m/interface/tests/BandFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>

namespace {

using kelmtest::BandFixture;
using kelmtest::Shape;

/** The window's part of a knob gesture: the knob's own parameter (the focused band's Gain or Q) gets begin,
    value and end, as the window's value-control listener does. */
class OwnParameterListener : public gui::ValueControlListener {
public:
    OwnParameterListener(BandFixture& fixture, int slot) : f(fixture), ownSlot(slot) {}
    int maxLinkedChange(gui::ValueControl&, int) override { return 0; }
    // The parameter is chosen once, at the begin, and kept until the end. Looking up the focused
    // band on each call would send the end of an edit to another parameter if the focus moved in
    // between.
    void valueGesture(gui::ValueControl& control, int phase, int) override {
        // The window binds the knob to a parameter; a focus change rebinds it only between gestures.
        if (phase == gui::kGestureBegin) {
            // Without a focused band nothing is bound, and the change and end calls that follow
            // are ignored.
            bound = f.editor.focusedBand >= 0 ? f.curve(f.editor.focusedBand).parameter(ownSlot) : nullptr;
            if (bound != nullptr) f.sink.beginEdit(*bound);
        } else if (bound == nullptr) {
            return;
        } else if (phase == gui::kGestureChange) {
            f.sink.performEdit(*bound, bound->fromUnitRange(control.normalizedValue()));
        } else {
            f.sink.endEdit(*bound);
            // Cleared after the end, so a second end without a new begin does nothing.
            bound = nullptr;
        }
    }
    AbstractPluginParameter* bound = nullptr;

private:
    BandFixture& f;
    int ownSlot;
};

/** Four Bell bands (0 to 3) with band 0 focused; the knob of a role over them, bound as the window binds it.
 */
struct KnobFixture {
    explicit KnobFixture(int role)
        : f(4), style(new gui::Knob::Style(f.ui)),
          listener(f, role == GainQKnob::kGainRole ? EQController::kGain : EQController::kQ) {
        style->setImages("KnobBandBackNormal.png", "KnobBandOverlayNormal.png", "KnobBandBackActive.png", {},
                         {}, {});
        for (int i = 0; i < 4; ++i)
            f.curve(i).setValue(EQController::kFrequency, 6.0f + static_cast<float>(i), 2);
        // On by default for these tests, as without it a turn leaves the other setting alone; a
        // test that needs it off clears it.
        f.editor.gainQInteraction = true;
        // Focus comes before syncKnob() at the end of the constructor, which looks up the
        // parameter through the focused band.
        f.editor.setFocusedBand(0);
        knob = std::make_unique<GainQKnob>(f.editor, *style, role, nullptr);
        knob->maximum.set(36000);
        knob->listener = &listener;
        syncKnob();
    }
    // The parameter the knob stands for. During a gesture this is the bound one, because the focus
    // may have moved or be -1 by then, and -1 is no band to look up.
    AbstractPluginParameter& own() {
        if (listener.bound != nullptr) return *listener.bound;
        return *f.curve(f.editor.focusedBand)
                    .parameter(knob->role() == GainQKnob::kGainRole ? EQController::kGain : EQController::kQ);
    }
    // Needed after a test writes band values directly, since the knob does not follow them here by
    // itself.
    void syncKnob() { knob->value.set(knob->valueFromPosition(own().toUnitRange(own().value()))); }
    /** One drag step to the position of a value of the knob's parameter. */
    void turnTo(float v) {
        // A drag step is a difference, so the target is turned into knob steps and the current
        // drag value is taken off.
        knob->gesture(gui::kGestureChange, knob->valueFromPosition(own().toUnitRange(v)) - knob->dragValue());
    }
    void selectOnly(std::initializer_list<int> selected) {
        for (int i = 0; i < 4; ++i)
            f.curve(i).selected.set(false);
        for (int i : selected)
            f.curve(i).selected.set(true);
    }

    // First member and so the last one destroyed: the knob ends its open edits in the sink of this
    // fixture when it is deleted.
    BandFixture f;
    gui::Knob::Style* style; // the user interface deletes it
    OwnParameterListener listener;
    std::unique_ptr<GainQKnob> knob;
};

TEST(GainQKnob, gainTurnsRaiseTheQOfSelectedBellBandsByTheGainsSize) {
    struct Case {
        float gainStart;
        std::vector<float> path;
        float qStart;
        float qEnd;
        const char* catches;
    };
    // The rows follow a Q change of 0.125 * (size of gain / 30) ^ 1.3. In the fourth, 30 dB falls
    // to 15: 0.5 ^ 1.3 is about 0.406, worth 0.051, so Q ends near 0.6 + 0.051 - 0.125 = 0.526. In
    // the last, 0.95 + 0.125 = 1.075 is held at 1.
    const Case cases[] = {
        {0.0f, {30.0f}, 0.5f, 0.625f, "a full-size gain raises Q by exactly 0.125"},
        {0.0f, {-30.0f}, 0.5f, 0.625f, "a cut counts by its size, not its sign"},
        {0.0f, {12.0f, 30.0f, 0.0f}, 0.4f, 0.4f, "returning the gain to 0 dB restores the starting Q"},
        {30.0f,
         {15.0f},
         0.6f,
         0.6f + 0.125f * std::pow(0.5f, 1.3f) - 0.125f,
         "the change is taken from the start"},
        {0.0f, {30.0f}, 0.95f, 1.0f, "the Q stays in its range"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        KnobFixture k(GainQKnob::kGainRole);
        k.selectOnly({0, 1});
        // Band 0 is the focused one, band 1 just selected; both must end at the same Q.
        for (int b = 0; b < 2; ++b) {
            k.f.set(b, EQController::kGain, k.f.band(b).gain, c.gainStart);
            k.f.set(b, EQController::kQ, k.f.band(b).q, c.qStart);
        }
        // The knob is brought to the starting gain before the gesture begins, because the change
        // in Q is measured from there.
        k.syncKnob();
        k.knob->gesture(gui::kGestureBegin, 0);
        for (float g : c.path)
            k.turnTo(g);
        k.knob->gesture(gui::kGestureEnd, 0);
        EXPECT_NEAR(k.f.band(0).gain.value(), c.path.back(), 0.01f);
        for (int b = 0; b < 2; ++b)
            EXPECT_NEAR(k.f.band(b).q.value(), c.qEnd, 2e-4f) << "band " << b;
    }
}

TEST(GainQKnob, leavesOtherBandsAndSettingsAlone) {
    struct Case {
        bool interaction;
        Shape secondShape;
        bool secondSelected;
        bool secondMoves;
        const char* catches;
    };
    const Case cases[] = {
        {false, Shape::Bell, true, false, "with GainQInteraction off only Gain moves"},
        {true, Shape::LowShelfCentred, true, false, "a selected Low Shelf is left alone"},
        {true, Shape::Notch, true, false, "a selected Notch is left alone"},
        {true, Shape::Bell, false, false, "an unselected Bell is left alone"},
        {true, Shape::Bell, true, true, "a selected Bell follows"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        KnobFixture k(GainQKnob::kGainRole);
        k.f.editor.gainQInteraction = c.interaction;
        k.f.setShape(1, c.secondShape);
        k.selectOnly(c.secondSelected ? std::initializer_list<int>{0, 1} : std::initializer_list<int>{0});
        k.knob->gesture(gui::kGestureBegin, 0);
        k.turnTo(24.0f);
        k.knob->gesture(gui::kGestureEnd, 0);
        EXPECT_NEAR(k.f.band(0).gain.value(), 24.0f, 0.01f) << "the knob's own parameter always moves";
        // Compared with 0.5, the Q that the bands start with here.
        EXPECT_EQ(k.f.band(1).q.value() != 0.5f, c.secondMoves);
        // A band that does not follow must not even have an edit opened, as an empty begin and end
        // would still reach the sink.
        EXPECT_EQ(k.f.sink.count(k.f.band(1).q).begins, c.secondMoves ? 1 : 0);
        // The second band's own gain stays put: the knob passes its turn on as a change of Q, not
        // of gain.
        EXPECT_EQ(k.f.sink.count(k.f.band(1).gain).edits, 0);
    }
}

TEST(GainQKnob, qTurnsScaleTheGainOfSelectedBellBandsOnTheEnginesCurve) {
    struct Case {
        float qStart;
        float qEnd;
        float gainStart;
        const char* catches;
    };
    const Case cases[] = {
        {0.30f, 0.34f, 6.0f, "at or below 0.34 before and after, the gain stays"},
        {0.10f, 0.25f, -12.0f, "deep in the flat part, a cut stays too"},
        {0.50f, 0.80f, 6.0f, "above the fade, the gain scales with the curve"},
        {0.60f, 0.40f, -9.0f, "narrowing back into the fade, a cut follows the curve"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        KnobFixture k(GainQKnob::kQRole);
        k.selectOnly({0, 2});
        // Band 1 is left out of the selection and serves as the control, with its gain expected to
        // stay at 0.
        for (int b : {0, 2}) {
            k.f.set(b, EQController::kQ, k.f.band(b).q, c.qStart);
            k.f.set(b, EQController::kGain, k.f.band(b).gain, c.gainStart);
        }
        k.syncKnob();
        // Read back from the knob instead of taken from the table, because the knob moves in whole
        // steps and may stand slightly beside the value asked for. The same holds for q1.
        const float q0 = k.knob->currentPlainValue();
        k.knob->gesture(gui::kGestureBegin, 0);
        k.turnTo(c.qEnd);
        const float q1 = k.knob->currentPlainValue();
        k.knob->gesture(gui::kGestureEnd, 0);
        // The follower's gain shifts by the difference between the curve at the new and the old Q,
        // both taken for the starting gain, so going back to the old Q would give the starting
        // gain again.
        const float expected =
            gainQInteractionCurve(q1, c.gainStart) - gainQInteractionCurve(q0, c.gainStart) + c.gainStart;
        for (int b : {0, 2})
            EXPECT_NEAR(k.f.band(b).gain.value(), expected, 1e-4f) << "band " << b;
        // Both ends lie in the flat part, where the two curve values cancel, so the gain is
        // compared more tightly here.
        if (c.qStart <= 0.34f && c.qEnd <= 0.34f) {
            EXPECT_FLOAT_EQ(k.f.band(2).gain.value(), c.gainStart);
        }
        EXPECT_FLOAT_EQ(k.f.band(1).gain.value(), 0.0f) << "unselected";
    }
}

TEST(GainQKnob, aResetJumpMovesOnlyTheKnobsOwnParameter) {
    KnobFixture k(GainQKnob::kGainRole);
    k.selectOnly({0, 1});
    k.f.set(0, EQController::kGain, k.f.band(0).gain, 18.0f);
    k.syncKnob();
    // The middle of the travel is 0 dB, which makes the jump go from 18 dB to 0.
    k.knob->defaultValue.set(k.knob->valueFromPosition(0.5f));
    // Ctrl+click: the toolkit's jump to the default, inside the press's gesture.
    k.knob->mouseDown(gui::kLeftButton, {20.0f, 30.0f}, gui::kMouseCtrl | gui::kMouseLeftButton);
    k.knob->mouseUp(gui::kLeftButton, {20.0f, 30.0f}, gui::kMouseCtrl);
    EXPECT_NEAR(k.f.band(0).gain.value(), 0.0f, 0.01f);
    // An ordinary turn from 18 dB to 0 would have lowered this Q by 0.125 * 0.6 ^ 1.3, about
    // 0.064; the jump must not.
    EXPECT_FLOAT_EQ(k.f.band(0).q.value(), 0.5f);
    EXPECT_FLOAT_EQ(k.f.band(1).q.value(), 0.5f);
    EXPECT_EQ(k.f.sink.count(k.f.band(1).q).edits, 0);
    // Compares ends with begins instead of asking for none, so the knob is free to open a
    // follower's edit on the press as long as it closes it.
    EXPECT_EQ(k.f.sink.count(k.f.band(1).q).ends, k.f.sink.count(k.f.band(1).q).begins);
}

// Whatever happens to the bands while the knob is held, each parameter whose edit the gesture began gets
// exactly one end, and no edit reaches a band after it left the gesture.
TEST(GainQKnob, endsEveryEditItBeganWhenTheBandsChangeMeanwhile) {
    struct Case {
        const char* change;
        std::function<void(KnobFixture&)> apply;
        bool movesAfter; // band 1 still follows after the change
        bool viaNewPress = false;
    };
    // These live outside the loop because the case that rebinds a band captures them by reference
    // and leaves the band pointing at their parameters.
    eqtest::BandOwner spare;
    eqtest::EqualiserBand rebound(spare);
    const Case cases[] = {
        {"band freed", [](KnobFixture& k) { k.f.curve(1).setEnableState(2); }, false},
        {"band deselected", [](KnobFixture& k) { k.f.curve(1).selected.set(false); }, false},
        {"band reshaped", [](KnobFixture& k) { k.f.setShape(1, Shape::HighShelfCentred); }, false},
        {"band bound to other parameters (another layout)",
         [&rebound](KnobFixture& k) { rebound.bindTo(k.f.curve(1)); }, false},
        {"interaction switched off", [](KnobFixture& k) { k.f.editor.gainQInteraction = false; }, false},
        {"focus lost (which deselects every band)", [](KnobFixture& k) { k.f.editor.setFocusedBand(-1); },
         false},
        {"another band focused (which selects it alone)",
         [](KnobFixture& k) { k.f.editor.setFocusedBand(3); }, false},
        {"every band freed",
         [](KnobFixture& k) {
             for (int i = 0; i < 4; ++i)
                 k.f.curve(i).setEnableState(2);
         },
         false},
        {"a press without the release of the last", [](KnobFixture&) {}, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.change);
        KnobFixture k(GainQKnob::kGainRole);
        // Band 3 stays unselected, so that the case which focuses it really moves the selection
        // elsewhere.
        k.selectOnly({0, 1, 2});
        k.knob->gesture(gui::kGestureBegin, 0);
        // This turn comes before the change, so the followers already have open edits when their
        // band is altered.
        k.turnTo(12.0f);
        const float qBefore = k.f.band(1).q.value();
        c.apply(k);
        if (c.viaNewPress) {
            // The new press arrives while the first gesture is still open; the edits of the first
            // have to be ended before or as the second begins.
            k.knob->mouseDown(gui::kLeftButton, {20.0f, 30.0f}, gui::kMouseLeftButton);
        } else {
            // Another turn after the change would move band 1 further if it were still a follower.
            k.turnTo(24.0f);
        }
        k.knob->gesture(gui::kGestureEnd, 0);
        for (int b = 0; b < 3; ++b) {
            SCOPED_TRACE(b);
            const kelmtest::RecordingSink::Count q = k.f.sink.count(k.f.band(b).q);
            // At least one rather than exactly one, since a second press may begin an edit on the
            // same parameter again.
            EXPECT_GE(q.begins, 1);
            EXPECT_EQ(q.ends, q.begins);
            EXPECT_EQ(q.unmatched, 0);
            EXPECT_EQ(q.open, 0);
        }
        EXPECT_EQ(k.f.sink.count(k.f.band(0).gain).unmatched, 0) << "the knob's own edit stays whole too";
        EXPECT_EQ(k.f.sink.count(rebound.q).begins + k.f.sink.count(rebound.q).ends, 0)
            << "an end goes to the parameter that began, not to the band's new one";
        if (!c.viaNewPress) {
            EXPECT_EQ(k.f.band(1).q.value() != qBefore, c.movesAfter);
        }
        EXPECT_EQ(k.knob->openFollowerEdits(), 0u);
    }
}

TEST(GainQKnob, aKnobDeletedMidGestureEndsItsFollowers) {
    KnobFixture k(GainQKnob::kGainRole);
    k.selectOnly({0, 1});
    k.knob->gesture(gui::kGestureBegin, 0);
    k.turnTo(6.0f);
    // No end of the gesture is sent: the knob's destructor has to close the edits of both bands'
    // Q, each exactly once.
    k.knob.reset();
    for (int b = 0; b < 2; ++b) {
        EXPECT_EQ(k.f.sink.count(k.f.band(b).q).begins, 1);
        EXPECT_EQ(k.f.sink.count(k.f.band(b).q).ends, 1);
    }
}

} // namespace
