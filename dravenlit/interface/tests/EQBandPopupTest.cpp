/*
 * Drives the equaliser editor's band pop-up through a fake user interface and checks its lines,
 * typed values, placement, mouse handling, solo button and painted pixels. Each test builds its
 * own PopupFixture, in which the curves, the band parameters behind them and a recording sink are
 * wired to one editor. A test sets curve values, calls hover() to fill and place the pop-up, then
 * reads it or sends pointer events through the root control in window coordinates. Values changed
 * after hover() need a refresh call before the pop-up is read again.
 */
#include "dravenlit/interface/EQBandPopup.h"

#include "dravenlit/core/ValueFormatting.h"
#include "dravenlit/dsp/EQFilter.h"
#include "dravenlit/gui/Bitmap.h"
#include "dravenlit/gui/Canvas.h"
#include "dravenlit/gui/MultiLabel.h"
#include "dravenlit/gui/RootControl.h"
#include "dravenlit/gui/Text.h"
#include "dravenlit/gui/tests/FakeInterface.h"
#include "dravenlit/gui/tests/PngFile.h"
#include "dravenlit/interface/tests/FakeBandSets.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

using gui::testing::FakeInterface;
using Shape = AnalogFilterPrototype::Shape;
using Popup = EQController::EQParameterValueDisplay;
using eqtest::BandOwner;
using eqtest::EqualiserBand;

using eqtest::RecordingSink;

// Kept at namespace scope so the table outlives each editor that is given it.
const gui::Color kPopupPlacementColors[10] = {
    {200, 0, 0, 255}, {0, 200, 0, 255}, {255, 255, 255, 255}, {0, 0, 200, 255}, {200, 200, 0, 255},
    {100, 0, 0, 55},  {0, 100, 0, 255}, {128, 128, 128, 255}, {0, 0, 100, 255}, {100, 100, 0, 255}};

// Deliberately not the origin: handleX and handleY are in editor coordinates while pop-up frames
// are in window coordinates, so mixing the two up shows as an error of 20 or 30 points.
constexpr gui::BasicPoint<float> kEditorAt{20.0f, 30.0f};

/** An editor 600 points wide at (20, 30) in a 700 × 420 window, with n equaliser bands at 440 Hz. */
struct PopupFixture {
    // The editor gets its parent and frame before any curve is appended, so the curves join a
    // display that already has a size. Each band is bound to its curve before the curve's first
    // value is set, so that value reaches the band's parameter as well.
    explicit PopupFixture(int n, float height = 201.0f) {
        root = new gui::RootControl(ui);
        root->setFrame(0.0f, 0.0f, 700.0f, 420.0f);
        editor = std::make_unique<EQController>(ui, nullptr, sink);
        editor->parent.set(root);
        editor->setFrame(kEditorAt.x, kEditorAt.y, 600.0f, height);
        editor->placementColors = kPopupPlacementColors;
        for (int i = 0; i < n; ++i) {
            // The curves are bound to these objects and tests compare parameter addresses, so each
            // band is held by its own pointer and stays put while the vector grows.
            bands.push_back(std::make_unique<EqualiserBand>(owner));
            auto c = std::make_unique<EQController::Curve>(*editor);
            bands.back()->bindTo(*c);
            editor->appendCurve(std::move(c));
            // Frequencies are stored as base-2 logarithms: 440 Hz is about 8.78. Tests turn a
            // value back into hertz with exp2.
            curve(i).setValue(EQController::kFrequency, std::log2(440.0f), 2);
        }
        // Drops whatever the set-up recorded, so a test starts from an empty log.
        sink.log.clear();
    }
    // The editor goes before the bands, sink and interface it works with. A test may already have
    // reset it to act out a closed window; resetting an empty pointer does nothing.
    ~PopupFixture() { editor.reset(); }
    EQController::Curve& curve(int i) { return *editor->curves()[static_cast<std::size_t>(i)]; }
    EqualiserBand& band(int i) { return *bands[static_cast<std::size_t>(i)]; }
    void setShape(int i, Shape s) {
        // The curve takes a choice as its index in the band's own list, so the enum is looked up
        // there rather than cast. The pop-up is not refreshed here; a test calls hover() or
        // refreshValueDisplay() afterwards.
        curve(i).setValue(EQController::kShape, static_cast<float>(band(i).shape.indexOfValue(s)), 2);
    }
    void setSlope(int i, EQFilter::Slope s) {
        curve(i).setValue(EQController::kSlope, static_cast<float>(band(i).slope.indexOfValue(s)), 2);
    }
    /** The band under the pointer, as the editor's hover shows it. */
    Popup& hover(int i) {
        // The explicit refresh follows so that values set since the last hover are picked up even
        // when band i was hovered already. The same pop-up object serves all bands, so a reference
        // kept from an earlier call then shows the new band.
        editor->setHoveredBand(i);
        curve(i).refreshValueDisplay();
        return popup();
    }
    // Dereferences without a check, so the editor must already have made its pop-up.
    Popup& popup() { return *editor->bandValueDisplay(); }
    std::string text(int line) { return popup().line(line).text.get(); }
    /** A point on a pop-up line, in window coordinates. */
    gui::BasicPoint<float> onLine(int line) {
        // Worked out from the present layout: 2 points in from the start of the line and half its
        // height down. Take the point again after lines are added or dropped.
        const gui::BasicPoint<float> at = popup().linePosition(line);
        return popup().localToWindow({at.x + 2.0f, at.y + popup().line(line).height() * 0.5f});
    }
    // Moves the pointer there first with no button down, as a real pointer would arrive, then
    // presses. The extra flags are combined with the left button flag, for example Ctrl or a
    // double click.
    void press(gui::BasicPoint<float> at, int flags = 0) {
        root->handleMouseMove(at, 0);
        root->handleButtonDown(gui::kLeftButton, at, gui::kMouseLeftButton | flags);
    }
    void release(gui::BasicPoint<float> at) { root->handleButtonUp(gui::kLeftButton, at, 0); }
    void typeInto(int line, const std::string& typed) {
        popup().editLine(line);
        // The pop-up's editor member is the curve editor; the label's own editor() is the text field.
        auto* field =
            static_cast<gui::testing::FakeTextEditor*>(static_cast<gui::MultiLabel&>(popup()).editor());
        // A failed assertion here leaves this helper but not the calling test, which goes on with
        // nothing typed.
        ASSERT_NE(field, nullptr);
        field->field = typed;
        field->commit();
        field->endEditing();
    }

    FakeInterface ui;
    gui::RootControl* root = nullptr; // the user interface deletes it
    // Tests read the order of parameter edits from log and the number of undoable actions from
    // undoSteps, and fill links to couple parameters of different bands.
    RecordingSink sink;
    BandOwner owner;
    std::vector<std::unique_ptr<EqualiserBand>> bands;
    std::unique_ptr<EQController> editor;
};

TEST(EQBandPopupLines, followTheBandsShape) {
    // The line count is made up of the frequency, the note when names are on, the gain for shapes
    // that have one, and the Q last. A bell with note names therefore has 4 lines, a band pass
    // with note names 3.
    struct Case {
        const char* what;
        Shape shape;
        EQFilter::Slope slope;
        bool notes;
        int lines;
        bool hint;
        bool dimmedQ;
    };
    const Case cases[] = {
        {"notch", Shape::Notch, EQFilter::Slope12, false, 2, false, false},
        {"bell", Shape::Bell, EQFilter::Slope12, false, 3, true, false},
        {"bell with note names", Shape::Bell, EQFilter::Slope12, true, 4, true, false},
        {"low cut 6 dB/oct", Shape::HighPass, EQFilter::Slope6, false, 2, false, true},
        {"low cut 12 dB/oct", Shape::HighPass, EQFilter::Slope12, false, 2, false, false},
        {"high shelf", Shape::HighShelfCentred, EQFilter::Slope12, false, 3, true, false},
        {"band pass with note names", Shape::BandPass, EQFilter::Slope12, true, 3, false, false},
    };
    for (const Case& c : cases) {
        PopupFixture f(1);
        f.editor->showNoteNames = c.notes;
        f.setShape(0, c.shape);
        f.setSlope(0, c.slope);
        Popup& popup = f.hover(0);
        EXPECT_EQ(popup.lineCount.get(), c.lines) << c.what;
        EXPECT_TRUE(popup.shown) << c.what;
        // The Q is the last line whatever stands above it: index 1 for a notch, 3 for a bell with
        // note names.
        const int q = c.lines - 1;
        EXPECT_EQ(f.text(0), f.band(0).frequency.displayText(std::log2(440.0f))) << c.what;
        if (c.notes) {
            // 440 Hz is the standard pitch of A4, so the deviation reads zero.
            EXPECT_EQ(f.text(1), "A4 +00") << c.what;
        }
        EXPECT_EQ(f.text(q).substr(0, 3), "Q: ") << c.what;
        // Needed for a hidden hint too: its text and colour are compared below even where it is
        // not visible.
        ASSERT_NE(popup.modifierHint, nullptr);
        EXPECT_EQ(popup.modifierHint->visible.get(), c.hint) << c.what;
        EXPECT_EQ(popup.modifierHint->line(0).text.get(), "Ctrl") << c.what;
        const gui::Color qColour = popup.line(q).color.get();
        // A dimmed Q takes the colour of the hint, a usable one the colour of the frequency line.
        // Checking both comparisons also proves that the two colours differ.
        EXPECT_EQ(qColour == popup.modifierHint->line(0).color.get(), c.dimmedQ) << c.what;
        EXPECT_EQ(qColour == popup.line(0).color.get(), !c.dimmedQ) << c.what;
        // A band without a Q names the Q its filter runs at and offers no Q to type.
        if (c.dimmedQ) {
            // displayText() expects the parameter's stored value, so the plain Q of 1 is converted
            // first.
            EXPECT_EQ(f.text(q), "Q: " + f.band(0).q.displayText(f.band(0).q.plainToValue(1.0f))) << c.what;
        }
        EXPECT_EQ(f.editor->canEditLine(popup, q), !c.dimmedQ) << c.what;
        if (c.hint) {
            // The hint sits on the Q line at the right edge, clear of the Q text.
            const gui::BasicRect<float> hint = popup.modifierHint->frame.get();
            // The hint's frame is relative to the pop-up, so its right edge is compared with the
            // pop-up's width and not with a window position.
            EXPECT_NEAR(hint.right, popup.bounds().width(), 0.01f) << c.what;
            EXPECT_NEAR(hint.top, popup.linePosition(q).y, 0.01f) << c.what;
            EXPECT_FLOAT_EQ(hint.width(), Popup::kHintWidth) << c.what;
            EXPECT_LE(popup.linePosition(q).x + popup.line(q).measuredWidth(), hint.left + 0.01f) << c.what;
        }
    }
}

TEST(EQBandPopupLines, followChangesOfTheBand) {
    PopupFixture f(2);
    f.setShape(0, Shape::Bell);
    f.curve(0).setValue(EQController::kGain, 4.0f, 2);
    Popup& popup = f.hover(0);
    ASSERT_EQ(popup.lineCount.get(), 3);
    EXPECT_EQ(f.text(1), f.band(0).gain.displayText(4.0f));
    // Parameters changed from outside: the texts follow.
    f.band(0).gain.setValue(-2.0f, 0);
    // The curve holds a value of its own beside the band's parameter, so both are set before the
    // texts are refreshed.
    f.curve(0).setValue(EQController::kGain, -2.0f, 0);
    f.editor->refreshValueDisplayTexts();
    EXPECT_EQ(f.text(1), f.band(0).gain.displayText(-2.0f));
    // A Notch drops the gain line, a cut at 6 dB/oct then its Q, note names add a line.
    f.setShape(0, Shape::Notch);
    f.curve(0).refreshValueDisplay();
    EXPECT_EQ(popup.lineCount.get(), 2);
    // With the gain gone the Q moves up to index 1. The parameter stored with each line, not the
    // line's number, tells what it edits.
    EXPECT_EQ(popup.lines[1].parameter, &f.band(0).q);
    f.setShape(0, Shape::HighPass);
    f.setSlope(0, EQFilter::Slope6);
    f.curve(0).refreshValueDisplay();
    // The dimmed Q line is still there but has no parameter behind it, which is what makes it
    // uneditable.
    EXPECT_EQ(popup.lines.back().parameter, nullptr);
    f.editor->showNoteNames = true;
    f.curve(0).refreshValueDisplay();
    EXPECT_EQ(popup.lineCount.get(), 3);
    EXPECT_EQ(f.text(1), "A4 +00");
    // Another band replaces the content; a freed band's pop-up goes.
    f.hover(1);
    EXPECT_EQ(f.editor->valueDisplayBand, 1);
    EXPECT_EQ(popup.lines[0].parameter, &f.band(1).frequency);
    // Frees the band that is being shown. The update is then called by hand, and it has to notice
    // the unused band and empty the pop-up.
    f.curve(1).setValue(EQController::kUsed, 0.0f, 2);
    f.editor->displayUpdated(popup);
    EXPECT_TRUE(popup.lines.empty());
    EXPECT_FALSE(popup.shown);
}

TEST(EQBandPopupLines, neverShowInGrabStateTwoNorForABandThatIsNone) {
    PopupFixture f(1);
    f.editor->grabState = 2;
    f.editor->showBandValueDisplay(0);
    // The pop-up object exists even when it has nothing to show, so "not shown" means no lines and
    // a false shown flag, not a null pointer.
    ASSERT_NE(f.editor->bandValueDisplay(), nullptr);
    EXPECT_TRUE(f.popup().lines.empty());
    EXPECT_FALSE(f.popup().shown);
    f.editor->grabState = 0;
    // With one band just index 0 is valid: these are one below the range, the first past its end
    // and one far beyond it.
    for (const int band : {-7, 1, 99}) {
        f.editor->showBandValueDisplay(band);
        EXPECT_TRUE(f.popup().lines.empty()) << band;
    }
    // Shows that the same call does fill the pop-up outside the grab, so the empty result that
    // follows comes from the grab state.
    f.editor->showBandValueDisplay(0);
    EXPECT_FALSE(f.popup().lines.empty());
    f.editor->grabState = 2;
    f.editor->showBandValueDisplay(0);
    EXPECT_TRUE(f.popup().lines.empty());
    // One shown before the grab goes at its next refresh.
    f.editor->grabState = 0;
    f.editor->showBandValueDisplay(0);
    f.editor->grabState = 2;
    f.editor->refreshValueDisplayTexts();
    EXPECT_TRUE(f.popup().lines.empty());
    EXPECT_FALSE(f.popup().shown);
    // Hidden hover displays and MIDI learn keep the pop-up away as well.
    f.editor->grabState = 0;
    f.editor->showComponentDisplays = false;
    f.hover(0);
    EXPECT_TRUE(f.popup().lines.empty());
}

TEST(EQBandPopupTyping, goesToTheMappedLinesParameter) {
    PopupFixture f(1);
    f.editor->showNoteNames = true;
    f.setShape(0, Shape::Bell);
    f.curve(0).setValue(EQController::kQ, 0.3f, 2);
    Popup& popup = f.hover(0);
    ASSERT_EQ(popup.lineCount.get(), 4);
    EXPECT_FALSE(f.editor->canEditLine(popup, 1)); // the note
    EXPECT_TRUE(f.editor->canEditLine(popup, 2));
    f.sink.log.clear();
    f.typeInto(2, "-4.5");
    EXPECT_FLOAT_EQ(f.band(0).gain.value(), -4.5f);
    EXPECT_FLOAT_EQ(f.band(0).q.value(), 0.3f);
    EXPECT_FLOAT_EQ(f.curve(0).value(EQController::kGain), -4.5f);
    // The first entry opens the edit as a group named after the parameter, with the value to two
    // decimals. The whole edit counts as one undo step.
    EXPECT_EQ(f.sink.log.front(), "group Gain -4.50");
    EXPECT_EQ(f.sink.undoSteps, 1);
    EXPECT_EQ(f.text(2), f.band(0).gain.displayText(-4.5f));
    // Line 3 is the Q, line 0 the frequency.
    f.typeInto(3, "0.7");
    float typedQ = 0.0f;
    // The expected value comes from the parameter's own parser, so the test does not depend on how
    // a typed Q maps to the stored value. The next check makes sure it differs from the 0.3 set
    // earlier, or the edit would prove nothing.
    ASSERT_TRUE(f.band(0).q.parseText("0.7", typedQ));
    EXPECT_NE(typedQ, 0.3f);
    EXPECT_FLOAT_EQ(f.band(0).q.value(), typedQ);
    EXPECT_FLOAT_EQ(f.band(0).gain.value(), -4.5f);
    f.typeInto(0, f.band(0).frequency.displayText(std::log2(1000.0f)));
    // Allows 1 Hz because the typed text is the display form of 1000 Hz, which may be rounded.
    EXPECT_NEAR(std::exp2(f.curve(0).value(EQController::kFrequency)), 1000.0f, 1.0f);
}

TEST(EQBandPopupTyping, refusesWhatItCannotTake) {
    PopupFixture f(1);
    f.editor->showNoteNames = true;
    f.setShape(0, Shape::Bell);
    f.curve(0).setValue(EQController::kGain, 2.0f, 2);
    Popup& popup = f.hover(0);
    f.sink.log.clear();
    float value = 0.0f;
    EXPECT_FALSE(f.editor->parseLine(popup, 2, "loud", value));
    EXPECT_FALSE(f.editor->parseLine(popup, 1, "A4", value));
    for (const int line : {-1, 1, 4, 9})
        f.editor->valueEdited(popup, line, 12.0f);
    // The note line never opens for typing.
    popup.editLine(1);
    EXPECT_EQ(popup.editingLine(), -1);
    f.typeInto(2, "loud");
    EXPECT_FLOAT_EQ(f.band(0).gain.value(), 2.0f);
    EXPECT_TRUE(f.sink.log.empty());
    // Text that cannot be parsed must not leave an undo step that changes nothing.
    EXPECT_EQ(f.sink.undoSteps, 0);
    // Another pop-up is not the editor's to answer for.
    ParameterValueDisplay stranger(f.ui);
    EXPECT_FALSE(f.editor->canEditLine(stranger, 0));
}

TEST(EQBandPopupPlacement, sitsBelowACutOnlyOnTallDisplays) {
    struct Case {
        float height;
        float gain;
        bool below;
    };
    // Both conditions are needed: a -6 dB cut goes below at 300 points but not at 200, and a 6 dB
    // boost stays above even at 300. The last row shows that a cut of 1 dB is enough.
    const Case cases[] = {
        {300.0f, -6.0f, true}, {200.0f, -6.0f, false}, {300.0f, 6.0f, false}, {260.0f, -1.0f, true}};
    for (const Case& c : cases) {
        PopupFixture f(1, c.height);
        f.setShape(0, Shape::Bell);
        f.curve(0).setValue(EQController::kGain, c.gain, 2);
        Popup& popup = f.hover(0);
        const gui::BasicRect<float> frame = popup.frame.get();
        const float handleY = kEditorAt.y + f.curve(0).handleY;
        const std::string what = std::to_string(c.height) + " points, " + std::to_string(c.gain) + " dB";
        // The pop-up is a child of the root control, which starts at (0, 0), so its frame is in
        // window coordinates. That is why the editor's position is added to the handle's below.
        EXPECT_EQ(popup.attachedParent(), f.root) << what;
        ASSERT_GT(frame.height(), 0.0f) << what;
        if (c.below) {
            // Leaves at least 12 points between the handle's centre and the pop-up, less 0.01 for
            // rounding; the other branch asks for the same gap above.
            EXPECT_GE(frame.top, handleY + 4.0f + 8.0f - 0.01f) << what;
        } else {
            EXPECT_LE(frame.bottom, handleY - 4.0f - 8.0f + 0.01f) << what;
        }
        // Centred on the handle, inside the display and its margins.
        EXPECT_NEAR((frame.left + frame.right) * 0.5f, kEditorAt.x + f.curve(0).handleX, 0.5f) << what;
        // The pop-up may reach up to 12 points above the editor's top edge, here to 18 in window
        // coordinates.
        EXPECT_GE(frame.top, kEditorAt.y - 12.0f) << what;
    }
}

TEST(EQBandPopupPlacement, keepsClearOfTheSpeakerLabelBelowTheHandle) {
    PopupFixture f(1, 300.0f);
    f.setShape(0, Shape::Bell);
    f.curve(0).setValue(EQController::kGain, -6.0f, 2);
    f.curve(0).setValue(EQController::kSpeakers, 3.0f, 2); // "Center"
    auto label = f.ui.createBitmap();
    label->setSize(24.0f, 10.0f);
    label->clear();
    f.editor->images[EQController::kSpeakerLabelBackground] = std::move(label);
    auto target = f.ui.createBitmap();
    target->setSize(600.0f, 300.0f);
    // Has to run before hover(), since the placement can allow for the label only once drawing has
    // made it.
    f.editor->draw(target->getCanvas()); // makes the label
    Popup& popup = f.hover(0);
    // The label's 10 points are added to the usual gap, so the pop-up starts at least 22 points
    // below the handle's centre instead of 12.
    EXPECT_GE(popup.frame.get().top, kEditorAt.y + f.curve(0).handleY + 4.0f + 10.0f + 8.0f - 0.01f);
}

TEST(EQBandPopupPlacement, staysInsideTheDisplaysMargins) {
    PopupFixture f(1, 300.0f);
    f.setShape(0, Shape::Bell);
    // 20 Hz pushes the handle towards the left edge and the gain below pushes it to the top, so
    // one case tests both limits.
    f.curve(0).setValue(EQController::kFrequency, std::log2(20.0f), 2);
    f.curve(0).setValue(EQController::kGain, 30.0f, 2);
    Popup& popup = f.hover(0);
    // No room above a +30 dB handle: the pop-up turns to below it, and the left margin holds it.
    const gui::BasicRect<float> frame = popup.frame.get();
    EXPECT_GT(frame.top, kEditorAt.y + f.curve(0).handleY);
    // The margin lets the pop-up stick out past the editor's left edge by that many points and no
    // further.
    EXPECT_GE(frame.left, kEditorAt.x - f.editor->valueDisplayMargins.left - 0.01f);
}

TEST(EQBandPopupPress, ctrlClickResetsThroughTheLinkChain) {
    PopupFixture f(2);
    f.setShape(0, Shape::Bell);
    f.setShape(1, Shape::Bell);
    f.curve(0).setValue(EQController::kGain, 9.0f, 2);
    f.curve(1).setValue(EQController::kGain, 9.0f, 2);
    // Couples the two gains, so a reset on band 0 has to carry over to band 1 although that band
    // is not shown.
    f.sink.links.push_back({&f.band(0).gain, &f.band(1).gain});
    f.hover(0);
    f.sink.log.clear();
    f.press(f.onLine(1), gui::kMouseCtrl);
    f.release(f.onLine(1));
    EXPECT_FLOAT_EQ(f.band(0).gain.value(), 0.0f);
    EXPECT_FLOAT_EQ(f.band(1).gain.value(), 0.0f);
    EXPECT_FLOAT_EQ(f.curve(0).value(EQController::kGain), 0.0f);
    EXPECT_EQ(f.text(1), f.band(0).gain.displayText(0.0f));
    ASSERT_FALSE(f.sink.log.empty());
    EXPECT_EQ(f.sink.log.front(), "group Gain 0.00");
    // Resetting two linked parameters still makes a single undo step.
    EXPECT_EQ(f.sink.undoSteps, 1);
    // The dimmed Q of a 6 dB/oct cut has nothing to reset.
    f.setShape(0, Shape::HighPass);
    f.setSlope(0, EQFilter::Slope6);
    f.curve(0).refreshValueDisplay();
    f.sink.log.clear();
    f.press(f.onLine(1), gui::kMouseCtrl);
    f.release(f.onLine(1));
    EXPECT_TRUE(f.sink.log.empty());
    // Still the one step from the gain reset: clearing the log does not clear this count.
    EXPECT_EQ(f.sink.undoSteps, 1);
}

TEST(EQBandPopupPress, handsADragToTheEditorBeyondFourPoints) {
    PopupFixture f(1);
    f.setShape(0, Shape::Bell);
    f.hover(0);
    const gui::BasicPoint<float> at = f.onLine(0);
    f.press(at);
    EXPECT_TRUE(f.popup().pressPending);
    // Exactly 4 points on both axes is still a click. The straight distance is about 5.7 points,
    // so the limit applies to each axis by itself.
    f.root->handleMouseMove({at.x + 4.0f, at.y - 4.0f}, gui::kMouseLeftButton);
    EXPECT_TRUE(f.popup().pressPending);
    EXPECT_EQ(f.root->captured(), &f.popup());
    // Here 5 points upwards pass the limit, although the straight distance of about 5.4 is shorter
    // than in the move before.
    f.root->handleMouseMove({at.x + 2.0f, at.y - 5.0f}, gui::kMouseLeftButton);
    EXPECT_FALSE(f.popup().pressPending);
    // The editor takes over the mouse capture in the middle of the gesture, so the rest of the
    // drag and the release go to it and no longer to the pop-up.
    EXPECT_EQ(f.root->captured(), f.editor.get());
    f.release({at.x + 2.0f, at.y - 5.0f});
    EXPECT_EQ(f.root->captured(), nullptr);
    // A click that stays put is no drag.
    f.hover(0);
    f.press(at);
    EXPECT_TRUE(f.popup().pressPending);
    f.release(at);
    EXPECT_FALSE(f.popup().pressPending);
}

TEST(EQBandPopupPress, doubleClickTypesAValueOrFocusesTheBand) {
    PopupFixture f(3);
    f.editor->showNoteNames = true;
    // Selects another band beforehand, so the test can see the double click clear it.
    f.curve(2).selected.set(true);
    f.hover(1);
    // The note line takes no value: the double click focuses the band and selects it alone.
    f.press(f.onLine(1));
    f.release(f.onLine(1));
    // A double click arrives as a full press and release followed by a second press that carries
    // the flag.
    f.press(f.onLine(1), gui::kMouseDoubleClick);
    f.release(f.onLine(1));
    EXPECT_EQ(f.popup().editingLine(), -1);
    EXPECT_EQ(f.editor->focusedBand, 1);
    EXPECT_TRUE(f.curve(1).selected.get());
    EXPECT_FALSE(f.curve(2).selected.get());
    f.editor->editValueDisplayLine(1); // the note takes no value
    EXPECT_EQ(f.popup().editingLine(), -1);
    f.press(f.onLine(0));
    f.release(f.onLine(0));
    f.press(f.onLine(0), gui::kMouseDoubleClick);
    f.release(f.onLine(0));
    EXPECT_EQ(f.popup().editingLine(), 0);
    // While the value is typed, another band's hover leaves the typed line in place.
    f.editor->showBandValueDisplay(2);
    EXPECT_EQ(f.editor->valueDisplayBand, 1);
    EXPECT_FALSE(f.popup().lines.empty());
}

TEST(EQBandPopupPress, thePointerOverThePopupKeepsItsBandHovered) {
    PopupFixture f(2);
    f.hover(1);
    f.editor->setHoveredBand(-1); // the pointer left the band for the pop-up
    // Taken while no band is hovered. Entering the pop-up must raise the count by one and leaving
    // it must bring it back, or the editor would believe an interaction is still going on.
    const int interactions = f.editor->interactionCount;
    f.root->handleMouseMove(f.onLine(0), 0);
    EXPECT_EQ(f.editor->hoveredBand, 1);
    EXPECT_EQ(f.editor->interactionCount, interactions + 1);
    EXPECT_TRUE(f.popup().shown);
    // Inside the 700 × 420 window but clear of the editor, which ends at x = 620 and y = 231.
    f.root->handleMouseMove({690.0f, 410.0f}, 0);
    EXPECT_EQ(f.editor->hoveredBand, -1);
    EXPECT_EQ(f.editor->interactionCount, interactions);
    EXPECT_TRUE(f.popup().lines.empty());
    EXPECT_FALSE(f.popup().shown);
}

TEST(EQBandPopupSolo, aNewBandCutsTheButtonsFadeShort) {
    PopupFixture f(2);
    Popup& popup = f.hover(0);
    auto* button = new Popup::SoloButton(popup, new gui::Button::Style(f.ui));
    button->setFrame(0.0f, 0.0f, 20.0f, 12.0f);
    popup.setSoloButton(button);
    for (const bool visible : {true, false}) {
        button->visible.set(visible);
        // Stands for a fade caught halfway. Showing another band must jump to the end that matches
        // the visibility: 255 when visible, 0 when hidden.
        button->opacity.set(90);
        // Band 0 is shown at the start, so going to 1 and then back to 0 makes each round a real
        // change of band.
        f.hover(visible ? 1 : 0);
        EXPECT_EQ(button->opacity.get(), visible ? 255 : 0) << visible;
    }
    // A press that finds nothing to solo (no Solo parameter) holds nothing.
    f.curve(0).bind(EQController::kSolo, nullptr);
    // The loop left the button hidden; it has to be visible again to receive the press.
    button->visible.set(true);
    f.press(button->localToWindow({10.0f, 6.0f}));
    EXPECT_FALSE(button->isHolding());
    EXPECT_FALSE(f.editor->soloActive);
}

TEST(EQBandPopupSolo, buttonHoldsASoloUntilItEndsOrGoesAway) {
    // The editor's own release ends a solo too; that is the editor's part.
    enum class End { popupEmptied, anotherBandShown, pointerLeftThenEmptied, windowClosed };
    // Each way of ending gets a fresh fixture, so no held solo carries over into the next round.
    for (const End end :
         {End::popupEmptied, End::anotherBandShown, End::pointerLeftThenEmptied, End::windowClosed}) {
        PopupFixture f(2);
        f.setShape(0, Shape::Bell);
        Popup& popup = f.hover(0);
        auto* style = new gui::Button::Style(f.ui);
        auto* button = new Popup::SoloButton(popup, style);
        button->setFrame(0.0f, 0.0f, 20.0f, 12.0f);
        // Set before the button is handed over, because setSoloButton() places the button by this
        // margin. The left position of 0 given above is replaced; the size is kept.
        popup.soloButtonMargin = 6.0f;
        popup.setSoloButton(button);
        EXPECT_NEAR(button->frame.get().right, popup.bounds().width() - 6.0f, 0.01f);
        // The hint stands centred under the solo button.
        const gui::BasicRect<float> hint = popup.modifierHint->frame.get();
        EXPECT_NEAR((hint.left + hint.right) * 0.5f,
                    (button->frame.get().left + button->frame.get().right) * 0.5f, 0.01f);
        // Taken after the button has been placed; (10, 6) is the middle of its 20 × 12 frame.
        const gui::BasicPoint<float> at = button->localToWindow({10.0f, 6.0f});
        f.press(at);
        ASSERT_TRUE(button->isHolding());
        EXPECT_TRUE(popup.isSoloHeld());
        EXPECT_FLOAT_EQ(f.band(0).solo.value(), 1.0f);
        EXPECT_EQ(f.editor->soloBand, 0);
        switch (end) {
        case End::popupEmptied:
            f.editor->showBandValueDisplay(-1);
            break;
        case End::anotherBandShown:
            f.editor->showBandValueDisplay(1);
            EXPECT_EQ(f.editor->valueDisplayBand, 1);
            break;
        case End::pointerLeftThenEmptied:
            // Dragging off the pop-up keeps the solo: the pop-up stays while it is held.
            f.root->handleMouseMove({at.x, at.y + 60.0f}, gui::kMouseLeftButton);
            popup.mouseExited();
            EXPECT_FLOAT_EQ(f.band(0).solo.value(), 1.0f);
            EXPECT_FALSE(popup.lines.empty());
            f.editor->showBandValueDisplay(-1);
            break;
        case End::windowClosed:
            // Destroying the editor has to end the solo by itself. The band belongs to the fixture
            // and outlives it, so its parameter can still be read afterwards.
            f.editor.reset();
            break;
        }
        EXPECT_FLOAT_EQ(f.band(0).solo.value(), 0.0f) << static_cast<int>(end);
        // The editor is gone here, so neither it nor the pop-up and button may be touched any
        // more.
        if (end == End::windowClosed) continue;
        EXPECT_FALSE(button->isHolding()) << static_cast<int>(end);
        EXPECT_FALSE(f.editor->soloActive) << static_cast<int>(end);
    }
}

TEST(EQBandPopupCapture, showsTheBandBesideItsHandle) {
    PopupFixture f(2, 300.0f);
    f.editor->gridColor.set(gui::Color{200, 200, 200, 255});
    f.editor->showNoteNames = true;
    const gui::Color colours[] = {{255, 120, 60, 255}, {90, 200, 255, 255}};
    f.curve(0).color.set(colours[0]);
    f.curve(1).color.set(colours[1]);
    f.setShape(0, Shape::Bell);
    f.curve(0).setValue(EQController::kFrequency, std::log2(1000.0f), 2);
    f.curve(0).setValue(EQController::kGain, -9.0f, 2);
    f.curve(1).setValue(EQController::kFrequency, std::log2(120.0f), 2);
    f.curve(1).setValue(EQController::kGain, 6.0f, 2);
    // Brings the summed curves up to date with the values set above before anything is painted.
    f.editor->updateResultCurves();
    Popup& popup = f.hover(0);
    popup.backgroundColor.set({245, 245, 235, 255});
    popup.frameColor.set({0, 0, 0, 116});
    popup.setTextColor({0, 0, 0, 210});
    // The colours were changed after the hover, so the lines are refreshed to take them on. The
    // frame is read after that, in case the refresh places the pop-up again.
    f.curve(0).refreshValueDisplay();
    const gui::BasicRect<float> frame = popup.frame.get();
    auto target = f.ui.createBitmap();
    target->setSize(700.0f, 420.0f);
    target->clear();
    {
        gui::Canvas& canvas = target->getCanvas();
        // A dark ground, red 30, lets the pop-up's light background, red 245, be told apart by one
        // pixel.
        canvas.fillRect({0.0f, 0.0f, 700.0f, 420.0f}, {30, 30, 34, 255});
        gui::Control::paintTree(*f.root, canvas);
    }
    gui::test::Image image{target->width(), target->height(), {}};
    for (int y = 0; y < target->height(); ++y)
        for (int x = 0; x < target->width(); ++x) {
            const gui::Color c = target->getPixel(x, y);
            // Pixels go in row by row from the top, with alpha fixed at 255 so the picture is
            // opaque whatever the bitmap holds.
            image.rgba.insert(image.rgba.end(), {c.red, c.green, c.blue, 255});
        }
    // The capture goes to the directory named by this variable, or to the system's temporary
    // directory when it is unset. A file that cannot be written fails the test.
    const char* dir = std::getenv("DISPLAY_CAPTURE_DIR");
    const auto path =
        std::filesystem::path(dir != nullptr ? dir : std::filesystem::temp_directory_path().string()) /
        "eq-band-popup.png";
    ASSERT_TRUE(gui::test::writePng(path.string(), image));
    // Seen in the capture: the four lines in a light box below the -9 dB handle, the hint on the Q line at
    // its right edge, the box clear of the handle.
    const auto pixel = [&](float x, float y) {
        return target->getPixel(static_cast<int>(x), static_cast<int>(y));
    };
    EXPECT_EQ(popup.lineCount.get(), 4);
    EXPECT_GT(frame.top, kEditorAt.y + f.curve(0).handleY + 4.0f);
    // Two points in from the corner passes the frame line and lands on the background, ahead of
    // any text.
    EXPECT_GT(pixel(frame.left + 2.0f, frame.top + 2.0f).red, 200);
    const gui::BasicRect<float> hint = popup.modifierHint->frame.get();
    bool hintInked = false;
    // Walks along the middle of the hint, whose frame is relative to the pop-up and so is offset
    // by the pop-up's position. One pixel with red below 200 on the light background is enough to
    // show that the hint's text was painted.
    for (float x = frame.left + hint.left; x < frame.left + hint.right; x += 1.0f)
        hintInked = hintInked || pixel(x, frame.top + hint.top + hint.height() * 0.5f).red < 200;
    EXPECT_TRUE(hintInked);
}

} // namespace
