/*
 * Drives the keyboard strip under the equaliser curves with synthetic mouse events and checks that
 * band markers, frequencies, note highlights and the band pop-up follow. PianoFixture joins a
 * curve editor, a recording pop-up host and the strip; a test sends pointer moves, presses and
 * releases to the strip or the editor and moves the clock on by hand where a delay matters.
 * Results are read back from the band parameters, the strip's drag state and the sink, which
 * counts begins, ends and undo steps. Drag tests release the button before they count ends,
 * because an edit stays open for as long as the drag lasts.
 */
#include "products/kel-m/interface/KelMPianoDisplay.h"

#include "dravenlit/gui/MultiLabel.h"
#include "dravenlit/gui/Text.h"
#include "products/kel-m/interface/tests/BandFixture.h"
#include "products/kel-m/interface/tests/CaptureFile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

namespace {

using kelmtest::BandFixture;

/** The window's side of the band pop-up: its own handling writes the value lines; placements are recorded. */
class FakePopupHost : public KelMPianoDisplay::PopupHost, public ParameterValueDisplay::Listener {
public:
    explicit FakePopupHost(gui::UserInterface& ui) : popup(std::make_unique<ParameterValueDisplay>(ui)) {}
    ParameterValueDisplay& valueDisplay() override { return *popup; }
    // The host is its own listener, so the pop-up's callbacks arrive in the overrides below.
    ParameterValueDisplay::Listener& popupListener() override { return *this; }
    // Only stores the rectangle; the pop-up itself is not moved, so tests check the requested
    // place and not the pop-up's frame.
    void positionValueDisplay(gui::BasicRect<float> rect) override { placed.push_back(rect); }
    void valueEdited(ParameterValueDisplay&, int, float) override {}
    // Typing into a line is refused here and in parseLine, so the pop-up can only display values
    // in these tests.
    bool canEditLine(ParameterValueDisplay&, int) override { return false; }
    bool parseLine(ParameterValueDisplay&, int, const std::string&, float&) override { return false; }
    // Writes the lines on each update; the hover test reads its note and cents text from them.
    void displayUpdated(ParameterValueDisplay& display) override { display.updateValueTexts(); }

    std::unique_ptr<ParameterValueDisplay> popup;
    std::vector<gui::BasicRect<float>> placed;
};

/** A round handle of 10 points, as the window gives the editor. */
std::unique_ptr<gui::Bitmap> handleImage(gui::UserInterface& ui) {
    auto b = ui.createBitmap();
    b->setSize(10.0f, 10.0f);
    b->clear();
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x) {
            // Offsets from 4.5, the middle of pixel columns 0 to 9, keep the disc symmetric. The
            // limit 20.5 just admits the outermost pixels: at x = 0, y = 4 the sum is 20.25 +
            // 0.25.
            const float dx = static_cast<float>(x) - 4.5f, dy = static_cast<float>(y) - 4.5f;
            if (dx * dx + dy * dy <= 20.5f)
                b->plotPixel(x, y,
                             dy * dy + dx * dx <= 9.0f ? gui::Color{255, 96, 96, 255}
                                                       : gui::Color{60, 20, 20, 255});
        }
    return b;
}

/** The editor with n bands at the given frequencies and the strip along its bottom. */
struct PianoFixture {
    // The number of frequencies sets the number of bands, so an empty list gives an editor without
    // any.
    explicit PianoFixture(std::vector<float> hz) : f(static_cast<int>(hz.size())), host(f.ui) {
        f.editor.images[EQController::kHandleImage] = handleImage(f.ui);
        const gui::Color colours[] = {
            {255, 140, 60, 255}, {90, 200, 255, 255}, {160, 255, 120, 255}, {250, 90, 200, 255}};
        for (std::size_t i = 0; i < hz.size(); ++i) {
            // Colours repeat after four bands; band 1 is the blue one that the capture test looks
            // for.
            f.curve(static_cast<int>(i)).color.set(colours[i % 4]);
            // The frequency parameter holds the base-2 logarithm of the frequency, so 440 Hz is
            // stored as about 8.78; hz() converts it back.
            f.set(static_cast<int>(i), EQController::kFrequency, f.band(static_cast<int>(i)).frequency,
                  std::log2(hz[i]));
        }
        piano = std::make_unique<KelMPianoDisplay>(f.ui, f.editor, nullptr, &host);
        piano->parent.set(&f.root);
    }
    ~PianoFixture() {
        // Detaches the strip from the root while both still exist; the members are destroyed only
        // after this body.
        if (piano) piano->parent.set(nullptr);
    }
    float hz(int band) { return f.band(band).frequency.valueToPlain(f.band(band).frequency.value()); }
    // Worked out from the band's present frequency at each call. Snapping to the nearest note
    // leaves the result unchanged, since the marker already sits on that note's key. A free band
    // has an empty rectangle, so its centre means nothing.
    gui::BasicPoint<float> markerCentre(int band) {
        const gui::BasicRect<float> r = piano->markerRect(f.curve(band));
        return {(r.left + r.right) / 2.0f, (r.top + r.bottom) / 2.0f};
    }
    /** Hovers and presses a band's marker. */
    void pressMarker(int band) {
        // One point serves both events, so the press lands exactly where the hover found the
        // marker.
        const gui::BasicPoint<float> at = markerCentre(band);
        piano->mouseMove(at, 0);
        piano->mouseDown(gui::kLeftButton, at, gui::kMouseLeftButton);
    }
    // Central only from left to right; the point lies 3 points above the key's lower edge.
    gui::BasicPoint<float> keyCentre(int note) {
        const gui::BasicRect<float> k = piano->keyRect(note);
        return {(k.left + k.right) / 2.0f, k.bottom - 3.0f};
    }

    // Declaration order matters: host is built from f.ui, and the strip refers to both, so it
    // comes last and is destroyed first.
    BandFixture f;
    FakePopupHost host;
    std::unique_ptr<KelMPianoDisplay> piano;
};

// The tolerance is relative, about 0.0035 cents or 0.0009 Hz at 440 Hz. That leaves room for float
// rounding of the stored logarithm, but not for a frequency that is merely close to the note.
bool isExactNote(float hz, int note) {
    return std::fabs(hz / KelMPianoDisplay::noteFrequency(note) - 1.0f) < 2e-6f;
}

TEST(KelMPianoDisplay, putsEachMarkerOnTheNearestKey) {
    struct Case {
        float hz;
        int note;
        const char* catches;
    };
    // The cases stay near the rounding limits. 452 Hz is note 69.47 and rounds down, 454 Hz is
    // 69.54 and rounds up, and 30 Hz is 22.506, barely enough to reach 23.
    const Case cases[] = {
        {440.0f, 69, "A4 sits on its own key"},
        {452.0f, 69, "47 cents sharp is still A4"},
        {454.0f, 70, "54 cents sharp is A#4, a black key"},
        {261.63f, 60, "C4"},
        {30.0f, 23, "a low B0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        PianoFixture p({c.hz});
        EXPECT_EQ(KelMPianoDisplay::nearestNote(c.hz), c.note);
        const gui::BasicRect<float> key = p.piano->keyRect(c.note);
        const gui::BasicRect<float> marker = p.piano->markerRect(p.f.curve(0));
        EXPECT_NEAR((marker.left + marker.right) / 2.0f, (key.left + key.right) / 2.0f, 1e-3f);
        EXPECT_FLOAT_EQ(marker.width(), 10.0f);
        // Black keys carry their markers at 0.6 of the strip's height, white keys 32 points above
        // its bottom. The top edge is half a marker, 5 points, higher and cut to a whole point.
        const float middle = PianoDisplay::isBlackKey(c.note) ? 0.6f * KelMPianoDisplay::kHeight
                                                              : KelMPianoDisplay::kHeight - 32.0f;
        EXPECT_FLOAT_EQ(marker.top, std::trunc(middle - 5.0f));
    }
    PianoFixture p({440.0f});
    // State 2 turns the band free, and an empty rectangle is then expected.
    p.f.curve(0).setEnableState(2);
    EXPECT_TRUE(p.piano->markerRect(p.f.curve(0)).isEmpty()) << "a free band has no marker";
}

TEST(KelMPianoDisplay, pressingAMarkerSnapsEverySelectedBandAtOnce) {
    PianoFixture p({452.0f, 1000.0f, 3000.0f});
    p.f.curve(0).selected.set(true);
    p.f.curve(1).selected.set(true);
    p.pressMarker(0);
    EXPECT_EQ(p.piano->dragState, KelMPianoDisplay::kDraggingBands);
    EXPECT_EQ(p.f.editor.focusedBand, 0);
    EXPECT_FLOAT_EQ(p.hz(0), 440.0f) << "452 Hz becomes exactly 440 Hz";
    // Each band goes to its own nearest note instead of sharing the pressed band's ratio. 1000 Hz
    // is note 83.21 and becomes 83, about 987.8 Hz; scaling it by 440/452 would give 973.5 Hz,
    // which is no note.
    EXPECT_TRUE(isExactNote(p.hz(1), 83)) << p.hz(1);
    EXPECT_FLOAT_EQ(p.hz(2), 3000.0f) << "an unselected band stays";
    p.piano->mouseUp(gui::kLeftButton, p.markerCentre(0), 0);
    for (int b = 0; b < 2; ++b) {
        EXPECT_EQ(p.f.sink.count(p.f.band(b).frequency).begins, 1);
        EXPECT_EQ(p.f.sink.count(p.f.band(b).frequency).ends, 1);
    }
    // Two bands were edited, but the whole gesture makes a single undo step.
    EXPECT_EQ(p.f.sink.undoSteps, 1);
}

TEST(KelMPianoDisplay, dragsMoveBandsInExactSemitones) {
    struct Case {
        std::vector<int> semitones; // successive pointer positions, in semitones from the press
        const char* catches;
    };
    // Offsets count from the press, not from the previous position: after 12, the 5 brings band 0
    // back down from note 81 to 74.
    const Case cases[] = {
        {{1}, "one key width is one semitone"},
        {{-1}, "and downwards"},
        {{1, 2, 12, 5}, "every step lands on a note"},
        {{0}, "a press without movement only snaps"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        PianoFixture p({452.0f, 1100.0f});
        p.f.curve(0).selected.set(true);
    p.f.curve(1).selected.set(true);
        // 1100 Hz is note 84.86, so the second band starts from 85 and must keep that distance
        // from band 0 throughout the drag.
        const int start1 = KelMPianoDisplay::nearestNote(1100.0f);
        p.pressMarker(0);
        // Read after the press but still the press point, because 452 Hz and the snapped 440 Hz
        // share the A4 key.
        const gui::BasicPoint<float> press = p.markerCentre(0);
        const float semitone = p.piano->octaveWidth() / 12.0f;
        for (int k : c.semitones) {
            // The pointer moves by whole points, so the offset is seldom an exact multiple of a
            // semitone; the strip has to round to the nearest one for the checks below to hold.
            p.piano->mouseMove({press.x + std::round(static_cast<float>(k) * semitone), press.y + 1.0f},
                               gui::kMouseLeftButton);
            EXPECT_TRUE(isExactNote(p.hz(0), 69 + k)) << k << ": " << p.hz(0);
            EXPECT_TRUE(isExactNote(p.hz(1), start1 + k)) << k << ": " << p.hz(1);
        }
        p.piano->mouseUp(gui::kLeftButton, press, 0);
        for (int b = 0; b < 2; ++b) {
            EXPECT_EQ(p.f.sink.count(p.f.band(b).frequency).begins, 1);
            EXPECT_EQ(p.f.sink.count(p.f.band(b).frequency).ends, 1);
            EXPECT_EQ(p.f.sink.count(p.f.band(b).frequency).unmatched, 0);
        }
        EXPECT_EQ(p.f.sink.undoSteps, 1);
    }
}

TEST(KelMPianoDisplay, aDragEndsEveryEditItBeganWhenBandsChangeMeanwhile) {
    PianoFixture p({440.0f, 880.0f, 1760.0f});
    p.f.curve(0).selected.set(true);
    p.f.curve(1).selected.set(true);
    p.f.curve(2).selected.set(true);
    p.pressMarker(0);
    const gui::BasicPoint<float> press = p.markerCentre(0);
    // Both changes come after the press has begun an edit on all three bands. The bands must stop
    // following the pointer, yet each still needs its one end on release.
    p.f.curve(1).setEnableState(2);
    p.f.curve(2).selected.set(false);
    p.piano->mouseMove({press.x + 20.0f, press.y}, gui::kMouseLeftButton);
    EXPECT_TRUE(isExactNote(p.hz(1), 81)) << "a freed band stays where it was";
    EXPECT_TRUE(isExactNote(p.hz(2), 93)) << "a deselected band stays where it was";
    p.piano->mouseUp(gui::kLeftButton, press, 0);
    for (int b = 0; b < 3; ++b) {
        EXPECT_EQ(p.f.sink.count(p.f.band(b).frequency).ends, 1) << b;
        EXPECT_EQ(p.f.sink.count(p.f.band(b).frequency).unmatched, 0) << b;
    }
}

TEST(KelMPianoDisplay, aDoubleClickOnAKeyCreatesABandOnThatNote) {
    struct Case {
        int note;
        const char* catches;
    };
    const Case cases[] = {{64, "a white key"}, {66, "a black key"}, {45, "a low A"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        PianoFixture p({});
        // The fixture starts without bands, so one is added by hand: bound to its curve, given the
        // frequency unit that hz() relies on, then freed so that the double click has a band to
        // take into use.
        p.f.bands.push_back(std::make_unique<eqtest::EqualiserBand>(p.f.owner));
        auto curve = std::make_unique<EQController::Curve>(p.f.editor);
        p.f.bands.back()->bindTo(*curve);
        p.f.bands.back()->frequency.setUnit(FloatPluginParameterUnit::exponentialFrequency());
        p.f.editor.appendCurve(std::move(curve));
        p.f.curve(0).setEnableState(2);
        // At the note's own pitch, which lies on its key whatever the key's shape.
        const gui::BasicPoint<float> at{p.piano->frequencyToX(KelMPianoDisplay::noteFrequency(c.note)), 2.0f};
        p.piano->mouseDown(gui::kLeftButton, at, gui::kMouseLeftButton | gui::kMouseDoubleClick);
        ASSERT_TRUE(p.f.curve(0).isUsed());
        EXPECT_EQ(p.f.editor.focusedBand, 0);
        EXPECT_EQ(p.piano->hoveredBand, &p.f.curve(0));
        EXPECT_EQ(p.piano->dragState, KelMPianoDisplay::kPressedOnNewBand);
        // Ten times wider than isExactNote, because the pitch has passed through a horizontal
        // position and back.
        EXPECT_NEAR(p.hz(0) / KelMPianoDisplay::noteFrequency(c.note), 1.0f, 2e-5f) << p.hz(0);
        EXPECT_FLOAT_EQ(p.f.curve(0).value(EQController::kGain), 0.0f) << "on the 0 dB line";
        // Movement beyond 4 points turns the press into a drag of the new band.
        p.piano->mouseMove({at.x + 5.0f, at.y}, gui::kMouseLeftButton);
        EXPECT_EQ(p.piano->dragState, KelMPianoDisplay::kDraggingBands);
        p.piano->mouseUp(gui::kLeftButton, at, 0);
        // Compares ends with begins instead of fixing a number, since creating the band and then
        // dragging it may each open an edit.
        EXPECT_EQ(p.f.sink.count(p.f.band(0).frequency).ends, p.f.sink.count(p.f.band(0).frequency).begins);
    }
}

struct PressCounter {
    void pressed(void* sender) {
        ++presses;
        // Copies the sender's pointer position during the event; the editor's own value has
        // already moved on to the drag position when the test reads it.
        at = static_cast<gui::Control*>(sender)->lastMousePoint();
    }
    int presses = 0;
    gui::BasicPoint<float> at;
};

TEST(KelMPianoDisplay, aPressOnTheKeyboardHandsItsDragToTheEditor) {
    PianoFixture p({440.0f});
    PressCounter editorPresses;
    p.f.editor.mouseDownEvent.add(NotifyEvent::bind(editorPresses, &PressCounter::pressed));
    const gui::BasicPoint<float> at = p.keyCentre(50);
    p.piano->mouseDown(gui::kLeftButton, at, gui::kMouseLeftButton);
    EXPECT_EQ(p.piano->dragState, KelMPianoDisplay::kPressedOnKeyboard);
    // The distance is 4.24 points, yet no drag starts: the threshold of 4 applies to each axis by
    // itself. The next move passes it with 5 points vertically.
    p.piano->mouseMove({at.x + 3.0f, at.y - 3.0f}, gui::kMouseLeftButton);
    EXPECT_EQ(p.piano->dragState, KelMPianoDisplay::kPressedOnKeyboard) << "4 points is not yet a drag";
    p.piano->mouseMove({at.x + 3.0f, at.y - 5.0f}, gui::kMouseLeftButton);
    EXPECT_EQ(p.piano->dragState, KelMPianoDisplay::kIdle);
    const gui::BasicPoint<float> inEditor = p.f.editor.windowToLocal(p.piano->localToWindow(at));
    EXPECT_EQ(editorPresses.presses, 1);
    EXPECT_FLOAT_EQ(editorPresses.at.x, inEditor.x) << "the editor took the press where it began";
    EXPECT_FLOAT_EQ(editorPresses.at.y, inEditor.y);
    EXPECT_FLOAT_EQ(p.f.editor.lastMousePoint().y, inEditor.y - 5.0f) << "and the move that made it a drag";
    EXPECT_EQ(p.f.sink.count(p.f.band(0).frequency).begins, 0);
}

TEST(KelMPianoDisplay, lightsTheFirstHoveredKeyAfter150MsAndLaterOnesAtOnce) {
    struct Case {
        bool showMouseNote;
        int litAt149;
        int litAt150;
        int litAfterMove;
        const char* catches;
    };
    constexpr int kNone = PianoDisplay::kNoHighlight;
    const Case cases[] = {
        {true, kNone, 60, 62, "the first note waits 150 ms, the next follows at once"},
        {false, kNone, kNone, kNone, "with ShowMouseFrequency off no key lights up"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        // 3000 Hz puts the only marker on note 102, far from keys 60 and 62, so no hovered band
        // suppresses the highlight.
        PianoFixture p({3000.0f});
        p.piano->showMouseNote.set(c.showMouseNote);
        p.piano->mouseMove(p.keyCentre(60), 0);
        p.f.ui.advance(149);
        EXPECT_EQ(p.piano->highlightedNote.get(), c.litAt149);
        p.f.ui.advance(1);
        EXPECT_EQ(p.piano->highlightedNote.get(), c.litAt150);
        p.piano->mouseMove(p.keyCentre(62), 0);
        EXPECT_EQ(p.piano->highlightedNote.get(), c.litAfterMove);
        if (c.litAfterMove != kNone) {
            EXPECT_EQ(p.piano->label().line(0).text.get(), "D4");
            EXPECT_EQ(p.piano->label().opacity.get(), 255);
            EXPECT_FLOAT_EQ(p.piano->label().frame.get().left, p.piano->keyRect(62).right - 2.0f);
            EXPECT_FLOAT_EQ(p.piano->label().frame.get().top, 4.0f);
        }
        // Leaving the curve display hides the note; coming back waits again.
        p.f.editor.mouseExited();
        EXPECT_EQ(p.piano->highlightedNote.get(), kNone);
        EXPECT_EQ(p.piano->label().opacity.get(), 0);
    }
}

TEST(KelMPianoDisplay, namesTheNoteUnderTheEditorsPointer) {
    PianoFixture p({3000.0f});
    p.piano->showMouseNote.set(true);
    const float x = p.keyCentre(69).x;
    // Takes the x of a key in the strip as an editor coordinate, which relies on both having the
    // same left edge.
    p.f.editor.mouseMove({x, 60.0f}, 0);
    p.f.ui.advance(150);
    EXPECT_EQ(p.piano->highlightedNote.get(), 69);
    p.piano->opacity.set(0);
    // Repeats the same position on purpose: the move makes the strip look at its opacity again and
    // drop the note.
    p.f.editor.mouseMove({x, 60.0f}, 0);
    EXPECT_EQ(p.piano->highlightedNote.get(), PianoDisplay::kNoHighlight) << "a hidden strip names nothing";
}

TEST(KelMPianoDisplay, aHoveredMarkerShowsItsBandsNoteAndCents) {
    struct Case {
        float hz;
        const char* third;
    };
    // Cents count from the nearest note and are rounded: 452 Hz is 46.6 cents above A4. 427 Hz is
    // note 68.48, so it reads as G#4 +48 and not as A4 -52.
    const Case cases[] = {{440.0f, "A4 +00"}, {452.0f, "A4 +47"}, {427.0f, "G#4 +48"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.third);
        PianoFixture p({c.hz});
        p.piano->showMouseNote.set(true);
        p.piano->mouseMove(p.markerCentre(0), 0);
        // Longer than the 150 ms delay, so a missing highlight is due to the hovered band and not
        // to the wait.
        p.f.ui.advance(200);
        ASSERT_EQ(p.piano->hoveredBand, &p.f.curve(0));
        EXPECT_EQ(p.piano->highlightedNote.get(), PianoDisplay::kNoHighlight)
            << "a hovered band hides the note";
        ParameterValueDisplay& popup = p.host.valueDisplay();
        ASSERT_TRUE(popup.active);
        EXPECT_EQ(popup.lineCount.get(), 3);
        EXPECT_EQ(popup.line(0).text.get(), "Frequency");
        EXPECT_EQ(popup.line(2).text.get(), c.third);
        ASSERT_FALSE(p.host.placed.empty());
        const gui::BasicRect<float> marker = p.piano->markerRect(p.f.curve(0));
        const float origin = p.piano->frame.get().top;
        // The pop-up is placed from the higher of the marker's top and the black-key marker row,
        // with the strip's own top added to leave its local coordinates.
        EXPECT_FLOAT_EQ(p.host.placed.back().top,
                        origin + std::trunc(std::min(marker.top, 0.6f * KelMPianoDisplay::kHeight - 5.0f)));
        EXPECT_EQ(p.f.curve(0).value(EQController::kFrequency), p.f.band(0).frequency.value())
            << "hover edits nothing";
        // Leaving the marker clears the pop-up and fades the marker back.
        p.piano->mouseExited();
        EXPECT_EQ(p.piano->hoveredBand, nullptr);
        EXPECT_FALSE(popup.active);
        EXPECT_EQ(p.piano->bandHighlights[0].level, 128);
    }
}

TEST(KelMPianoDisplay, capturesTheStripWithMarkers) {
    PianoFixture p({55.0f, 440.0f, 466.16f, 3000.0f});
    p.piano->showMouseNote.set(true);
    p.piano->mouseMove(p.keyCentre(64), 0);
    p.f.ui.advance(150);
    p.piano->mouseMove(p.markerCentre(1), 0); // A4's marker lit, the others at their normal level
    p.piano->mouseMove(p.keyCentre(64), 0);
    // Hovering a band normally hides the note, so the band and the lit key are set directly to get
    // both into one picture.
    p.piano->setHoveredBand(&p.f.curve(1));
    p.piano->highlightedNote.set(52);
    auto target = p.f.ui.createBitmap();
    target->setSize(p.piano->width(), p.piano->height());
    target->clear();
    gui::Control::paintTree(*p.piano, target->getCanvas());
    ASSERT_TRUE(kelmtest::writeCapture(*target, "kel-m-piano.png", 2));
    // The keyboard fades in over the top quarter: transparent at the top, opaque from a quarter down.
    const int white = static_cast<int>(p.keyCentre(60).x);
    EXPECT_LT(target->getPixel(white, 0).alpha, 20);
    EXPECT_EQ(target->getPixel(white, 40).alpha, 255);
    // A4's marker is drawn at full opacity in its band's colour, the A#4 one at the normal level (128 of 255)
    // over its black key, so half as bright.
    const gui::BasicPoint<float> lit = p.markerCentre(1);
    const gui::Color hovered = target->getPixel(static_cast<int>(lit.x), static_cast<int>(lit.y));
    EXPECT_GT(hovered.blue, hovered.red + 60) << "band 1 is blue";
    const gui::BasicPoint<float> dim = p.markerCentre(2);
    const gui::Color normal = target->getPixel(static_cast<int>(dim.x), static_cast<int>(dim.y));
    const gui::Color full = p.f.curve(2).handleImage()->getPixel(5, 5);
    const gui::Color key =
        p.piano->keyboardBitmap().getPixel(static_cast<int>(dim.x), static_cast<int>(dim.y));
    // Plain alpha blending at 128 of 255: a marker value of 200 over a key value of 20 gives
    // (25600 + 2540) / 255 = 110. The margin of 4 absorbs rounding in the drawing.
    EXPECT_NEAR(normal.red, (full.red * 128 + key.red * 127) / 255, 4);
    EXPECT_NEAR(normal.blue, (full.blue * 128 + key.blue * 127) / 255, 4);
}

} // namespace
