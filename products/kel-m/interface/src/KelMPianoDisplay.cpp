/*
 * Shows the equaliser's bands as markers on a piano keyboard, lets the selected ones be dragged
 * from key to key and names the note under the mouse. Moving the mouse sets hoveredBand, a press
 * on that band begins edits for the selection, further moves write frequencies snapped to notes,
 * and the release ends the edits and stores one undo state. dragState decides how a move is read,
 * and dragged lists the bands whose edits are still open. Horizontal positions are linear in log2
 * of the frequency, with the range copied from the curve editor.
 */
#include "products/kel-m/interface/KelMPianoDisplay.h"

#include "dravenlit/core/AbstractPluginParameter.h"
#include "dravenlit/core/ValueFormatting.h"
#include "dravenlit/gui/Animator.h"
#include "dravenlit/gui/Bitmap.h"
#include "dravenlit/gui/Canvas.h"
#include "dravenlit/gui/Gradient.h"
#include "dravenlit/gui/MultiLabel.h"
#include "dravenlit/gui/Text.h"
#include "dravenlit/gui/Timer.h"
#include "dravenlit/gui/UserInterface.h"
#include "products/kel-m/interface/src/BandOrder.h"

#include <algorithm>
#include <cmath>

namespace {

/** 1 / kNoteZeroHz and 12 / ln 2: the nearest note as one logarithm. */
constexpr float kInverseNoteZero = 0.122312196f;
constexpr float kSemitonesPerLn = 17.31234f;
constexpr int kSnapToSemitone = 2;
constexpr int kFocusedPlacement = 8;
constexpr float kLabelRightInset = 2.0f;
constexpr float kLabelHeightReserve = 60.0f;
constexpr float kLabelTopMinimum = 4.0f;
constexpr int kLabelTakesNoMouse = 255;
constexpr float kMaskFadeEnd = 0.25f;
constexpr int kTopDownGradient = 3;

// The right and bottom edges are excluded, so an empty rectangle contains no point. markerRect
// relies on this when it returns an empty one for an unused band.
bool contains(const gui::BasicRect<float>& r, gui::BasicPoint<float> p) {
    return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}

} // namespace

// Copies the frequency range and inset from the editor, so that a frequency has the same
// horizontal place in both. They are read once here, and later changes in the editor are not
// followed by this code.
KelMPianoDisplay::KelMPianoDisplay(gui::UserInterface& userInterface, EQController& editor,
                                   gui::Animator* windowAnimator, PopupHost* popups)
    : PianoDisplay(userInterface), controller(editor), animatorPtr(windowAnimator), popupHost(popups),
      noteLabel(new gui::Label(userInterface)), noteTimer(userInterface.createTimer()) {
    minimumFrequency.set(editor.minimumFrequency.get());
    maximumFrequency.set(editor.maximumFrequency.get());
    inset.set(editor.inset.get());
    highlightColor.set(gui::Color{255, 255, 255, 150});
    const gui::BasicRect<float>& e = editor.frame.get();
    // The strip covers the lowest kHeight points of the editor's frame rather than sitting below
    // it.
    setFrame(e.left, e.bottom - kHeight, e.width(), kHeight);
    autoresize.set(gui::kAnchorLeft | gui::kAnchorRight | gui::kAnchorBottom);

    auto background = userInterface.createBitmap();
    background->loadImage("PianoDisplayLabel.png");
    noteLabel->setBackgroundImage(std::move(background));
    noteLabel->alignment.set(gui::Alignment::centre);
    noteLabel->minimumWidth.set(kLabelMinimumWidth);
    // The label starts invisible; propertyChanged fades it in when a note becomes highlighted.
    noteLabel->opacity.set(0);
    noteLabel->hitThreshold.set(kLabelTakesNoMouse);
    noteLabel->animator.set(windowAnimator);
    noteLabel->parent.set(this);

    noteTimer->interval.set(kNoteDelayMs);
    noteTimer->tick.add(NotifyEvent::bind(*this, &KelMPianoDisplay::noteTimerFired));
    editor.mouseMovedEvent.add(NotifyEvent::bind(*this, &KelMPianoDisplay::editorMouseMoved));
    editor.mouseExitedEvent.add(NotifyEvent::bind(*this, &KelMPianoDisplay::editorMouseExited));
}

// The editor must still exist at this point, because its events are unsubscribed and open edits
// are ended through it. Each binding added in the constructor needs its matching removal here, or
// the editor would later call a destroyed strip.
KelMPianoDisplay::~KelMPianoDisplay() {
    controller.mouseMovedEvent.remove(*NotifyEvent::bind(*this, &KelMPianoDisplay::editorMouseMoved));
    controller.mouseExitedEvent.remove(*NotifyEvent::bind(*this, &KelMPianoDisplay::editorMouseExited));
    // A drag cut short by the window closing still ends what it began.
    for (const int b : std::vector<int>(std::move(dragged)))
        if (AbstractPluginParameter* p =
                controller.curves()[static_cast<std::size_t>(b)]->parameter(EQController::kFrequency))
            controller.editSink.endEdit(*p);
    delete noteTimer;
    delete noteLabel;
}

// Computes 12 * log2(f / f0) with a single natural logarithm. For 440 Hz, 440 * 0.1223 is about
// 53.8, its logarithm is about 3.986, and times 17.312 that gives note 69. Zero, negative and NaN
// input fails the comparison and yields 0, so the logarithm never sees it.
int KelMPianoDisplay::nearestNote(float frequencyHz) {
    if (!(frequencyHz > 0.0f)) return 0;
    return static_cast<int>(std::round(std::log(frequencyHz * kInverseNoteZero) * kSemitonesPerLn));
}

// Each step of one note adds kSemitoneLn to the exponent, so neighbouring notes differ by a fixed
// ratio. Combined with nearestNote this snaps a frequency: 450 Hz is nearest to note 69 and
// becomes 440 Hz.
float KelMPianoDisplay::noteFrequency(int note) {
    return kNoteZeroHz * std::exp(static_cast<float>(note) * kSemitoneLn);
}

int KelMPianoDisplay::noteAtX(float x) const {
    const float span = maximumFrequency.get() - minimumFrequency.get();
    // A 24th of an octave is half a semitone, and adding it turns the truncation below into
    // rounding for positive notes. A point exactly on note 69 gives 69.5 and so 69; a point 0.6
    // semitones lower gives 68.9 and so 68.
    const float log2Hz =
        (x + octaveWidth() / 24.0f - inset.get()) * span / axisLength() + minimumFrequency.get();
    return static_cast<int>(std::trunc((log2Hz - kLog2Of440) * 12.0f + 69.0f));
}

// The strip and the editor have different origins, so positions pass through window coordinates.
// Only the horizontal part counts, and stripX is the way back.
float KelMPianoDisplay::editorX(float x) const {
    return controller.windowToLocal(localToWindow({x, 0.0f})).x;
}

float KelMPianoDisplay::stripX(float editorXPosition) const {
    return windowToLocal(controller.localToWindow({editorXPosition, 0.0f})).x;
}

gui::BasicRect<float> KelMPianoDisplay::markerRect(EQController::Curve& band) const {
    if (!band.isUsed()) return {};
    const int n = nearestNote(kelm::detail::bandFrequencyHz(band));
    const gui::BasicRect<float> key = keyRect(n);
    // Refreshes the tinted pictures before one is fetched. draw depends on this too, as it asks
    // for the picture only after calling markerRect.
    band.updateTintedImages();
    const gui::Bitmap* image = band.handleImage();
    const float w = image != nullptr ? image->pointBounds().width() : 0.0f;
    const float h = image != nullptr ? image->pointBounds().height() : 0.0f;
    // Centres the marker on its key: for a key from 100 to 110 and a picture 14 wide, it runs from
    // 98 to 112. On black keys the marker's middle lies at the key's lower end, on white keys at a
    // fixed distance above the strip's bottom.
    const float left = (key.left + key.right) / 2.0f - w / 2.0f;
    const float middle = isBlackKey(n) ? blackKeyHeight.get() * height() : height() - kWhiteMarkerLift;
    const float top = std::trunc(middle - h / 2.0f);
    return {left, top, left + w, top + h};
}

// Animates the level that draw uses as the marker's opacity. The index is not checked here, so
// callers have to keep it below kBandCount.
void KelMPianoDisplay::fadeHighlight(std::size_t band, bool on) {
    BandHighlight& h = bandHighlights[band];
    h.shown = on;
    gui::animateInt(animatorPtr, h.level, on ? h.highlightLevel : h.normalLevel, this, 0, 1);
}

// Moves the highlight from the old band to the new one and refills the pop-up. Nothing happens
// when the band is unchanged, so repeated mouse moves over one marker do not restart the fade or
// the pop-up.
void KelMPianoDisplay::setHoveredBand(EQController::Curve* band) {
    if (band == hoveredBand) return;
    if (hoveredBand != nullptr && hoveredBand->index >= 0 &&
        hoveredBand->index < static_cast<int>(kBandCount) &&
        bandHighlights[static_cast<std::size_t>(hoveredBand->index)].shown)
        fadeHighlight(static_cast<std::size_t>(hoveredBand->index), false);
    hoveredBand = band;
    if (band != nullptr && band->index >= 0 && band->index < static_cast<int>(kBandCount))
        fadeHighlight(static_cast<std::size_t>(band->index), true);
    if (popupHost == nullptr) return;
    ParameterValueDisplay& popup = popupHost->valueDisplay();
    // A pop-up that is being edited or lies under the mouse keeps its content and only has its
    // hide timer restarted.
    if (popup.editingLine() >= 0 || popup.isHovered())
        popup.restartHideTimer();
    else
        popup.dropContent();
    if (band != nullptr)
        if (const AbstractPluginParameter* frequency = band->parameter(EQController::kFrequency))
            popup.addParameter(*this, *frequency);
}

// The pop-up reports to this strip because setHoveredBand passes it along with the parameter.
// These calls go on to the host's own listener, so a value edited here is handled in the same way
// as there.
void KelMPianoDisplay::valueEdited(ParameterValueDisplay& display, int line, float value) {
    if (popupHost != nullptr) popupHost->popupListener().valueEdited(display, line, value);
}

bool KelMPianoDisplay::canEditLine(ParameterValueDisplay& display, int line) {
    return popupHost != nullptr && popupHost->popupListener().canEditLine(display, line);
}

bool KelMPianoDisplay::parseLine(ParameterValueDisplay& display, int line, const std::string& text,
                                 float& value) {
    return popupHost != nullptr && popupHost->popupListener().parseLine(display, line, text, value);
}

// The host's listener runs first, then the line count, the note text and the position are set on
// top of its result.
void KelMPianoDisplay::displayUpdated(ParameterValueDisplay& display) {
    if (popupHost == nullptr) return;
    popupHost->popupListener().displayUpdated(display);
    if (hoveredBand == nullptr || display.lines.empty()) return;
    display.lineCount.set(kPopupLines);
    display.line(kPopupLines - 1).text.set(formatNoteWithCents(display.lines.front().value));
    const gui::BasicRect<float> marker = markerRect(*hoveredBand);
    // Takes the higher of the marker's top and the top of a marker on a black key, so the pop-up
    // keeps its height as the band changes keys. With a strip 60 high, a black key share of 0.6
    // and a marker 10 high, that is 36 - 5 = 31, even for a white key marker starting at 45.
    const float top = std::min(marker.top, blackKeyHeight.get() * height() - marker.height() / 2.0f);
    const gui::BasicPoint<float> at = localToWindow({std::trunc(marker.left), std::trunc(top)});
    const gui::BasicPoint<float> end = localToWindow({std::trunc(marker.right), std::trunc(marker.bottom)});
    popupHost->positionValueDisplay({at.x, at.y, end.x, end.y});
}

// Opens an edit for each selected band and snaps it to its nearest note at once, even before the
// mouse moves. The start position is that of the snapped note, so later offsets count from the key
// and not from the former frequency.
void KelMPianoDisplay::startBandDrag() {
    const float scale = axisLength() / (maximumFrequency.get() - minimumFrequency.get());
    for (EQController::Curve* band : kelm::detail::bandsInFrequencyOrder(controller)) {
        if (!band->selected.get() || band->index < 0 || band->index >= static_cast<int>(kBandCount)) continue;
        // An edit is begun only for a band not yet in the list, which keeps begin and end calls in
        // pairs.
        if (std::find(dragged.begin(), dragged.end(), band->index) == dragged.end()) {
            setBandFrequency(0, *band, 0.0f);
            dragged.push_back(band->index);
        }
        setBandFrequency(1, *band, kelm::detail::bandFrequencyHz(*band));
        const float snapped = noteFrequency(nearestNote(kelm::detail::bandFrequencyHz(*band)));
        dragStartX[static_cast<std::size_t>(band->index)] =
            scale * (std::log2(snapped) - minimumFrequency.get()) + inset.get();
    }
    dragState = kDraggingBands;
}

// Phase 0 begins an edit, 2 ends it and 1 writes a value; the frequency matters only for 1. A band
// without a frequency parameter has no edit to begin or end, and its value is written directly to
// the curve as log2.
void KelMPianoDisplay::setBandFrequency(int phase, EQController::Curve& band, float frequencyHz) {
    AbstractPluginParameter* p = band.parameter(EQController::kFrequency);
    if (phase == 0 || phase == 2) {
        if (p == nullptr) return;
        if (phase == 0)
            controller.editSink.beginEdit(*p);
        else
            controller.editSink.endEdit(*p);
        return;
    }
    const float snapped = noteFrequency(nearestNote(frequencyHz));
    if (p == nullptr) {
        band.setValue(EQController::kFrequency, std::log2(snapped), 2);
        return;
    }
    const float value = p->plainToValue(snapped);
    controller.editSink.performEdit(*p, value);
    if (popupHost != nullptr) {
        ParameterValueDisplay& popup = popupHost->valueDisplay();
        // Updates any pop-up line showing this parameter, so its text and position follow the
        // drag.
        for (ParameterValueDisplay::Line& line : popup.lines)
            if (line.parameter == p) {
                line.value = value;
                popup.updateValueTexts();
                if (popup.active) displayUpdated(popup);
            }
    }
    controller.parameterChanged(p->index());
}

void KelMPianoDisplay::mouseDown(int button, gui::BasicPoint<float> point, int flags) {
    // The base class call may destroy this strip. The weak pointer reveals that afterwards, before
    // any member is touched; mouseMove and mouseUp take the same care.
    const std::weak_ptr<const void> alive = liveness();
    PianoDisplay::mouseDown(button, point, flags);
    if (alive.expired() || button != gui::kLeftButton) return;
    pressPoint = point;
    if (hoveredBand != nullptr) {
        controller.setFocusedBand(hoveredBand->index);
        startBandDrag();
        return;
    }
    if ((flags & gui::kMouseDoubleClick) != 0) {
        // The new band is placed at a gain of 0 under the clicked position. If none can be created
        // the result is negative, and the press is treated like one on the bare keyboard.
        const int created = controller.createBandAt({editorX(point.x), controller.gainToY(0.0f)},
                                                    kSnapToSemitone | kFocusedPlacement, -1);
        if (created >= 0) {
            controller.setFocusedBand(created);
            setHoveredBand(controller.curves()[static_cast<std::size_t>(created)].get());
            // The new band moves only once the drag threshold is exceeded, so a slight tremble
            // during the double click does not shift it.
            dragState = kPressedOnNewBand;
            return;
        }
    }
    dragState = kPressedOnKeyboard;
}

void KelMPianoDisplay::mouseMove(gui::BasicPoint<float> point, int flags) {
    const std::weak_ptr<const void> alive = liveness();
    PianoDisplay::mouseMove(point, flags);
    if (alive.expired()) return;
    if (dragState == kPressedOnKeyboard) {
        if (gui::dragThresholdExceeded(pressPoint, point)) {
            // A drag begun on the bare keyboard belongs to the editor, which receives the original
            // press point as well. The state is reset beforehand, as this strip may be gone when
            // the call returns.
            dragState = kIdle;
            gui::Control::handOverMouse(*this, controller, pressPoint, point, flags);
            if (alive.expired()) return;
        }
    } else if (dragState == kPressedOnNewBand) {
        if (gui::dragThresholdExceeded(pressPoint, point)) startBandDrag();
    } else if (dragState == kDraggingBands) {
        // All bands share one offset from their own start positions. At 100 points per octave a
        // semitone is about 8.3 points, so a move of 4 still snaps back to the starting key, 5
        // reaches the next one and 25 makes three semitones.
        const float d = std::trunc(point.x - pressPoint.x);
        const float perPoint = (maximumFrequency.get() - minimumFrequency.get()) / axisLength();
        for (const int b : dragged) {
            EQController::Curve& band = *controller.curves()[static_cast<std::size_t>(b)];
            // A band freed or deselected meanwhile stays where it is; its edit still ends at the release.
            if (!band.isUsed() || !band.selected.get()) continue;
            const float x = dragStartX[static_cast<std::size_t>(b)] + d;
            setBandFrequency(1, band, std::exp2((x - inset.get()) * perPoint + minimumFrequency.get()));
        }
    } else {
        EQController::Curve* found = nullptr;
        // The last match wins. draw paints in the same order, so where markers overlap this picks
        // the one on top.
        for (EQController::Curve* band : kelm::detail::bandsInFrequencyOrder(controller))
            if (contains(markerRect(*band), point)) found = band;
        setHoveredBand(found);
    }
    // Comes after the hover update, because showNote suppresses the note while a band is hovered.
    showNote(noteAtX(point.x));
}

void KelMPianoDisplay::mouseUp(int button, gui::BasicPoint<float> point, int flags) {
    const std::weak_ptr<const void> alive = liveness();
    PianoDisplay::mouseUp(button, point, flags);
    if (alive.expired()) return;
    if (dragState == kDraggingBands || !dragged.empty()) {
        // The list is moved out first, so dragged is already empty while the edits are being
        // ended.
        for (const int b : std::vector<int>(std::move(dragged)))
            setBandFrequency(2, *controller.curves()[static_cast<std::size_t>(b)], 0.0f);
        dragged.clear();
        controller.editSink.storeUndoState();
    }
    dragState = kIdle;
}

void KelMPianoDisplay::mouseExited() {
    PianoDisplay::mouseExited();
    setHoveredBand(nullptr);
}

void KelMPianoDisplay::editorMouseMoved(void*) {
    const gui::BasicPoint<float> point = controller.lastMousePoint();
    // A strip that is fully transparent shows no note, nor does a position the editor does not
    // accept for its readout.
    if (opacity.get() > 0 && controller.acceptsReadout(point))
        showNote(noteAtX(stripX(point.x)));
    else
        showNote(kNoHighlight);
}

void KelMPianoDisplay::editorMouseExited() {
    // Without stopping the timer, a pending tick would highlight a key after the mouse has left.
    noteTimer->stop();
    highlightedNote.set(kNoHighlight);
}

void KelMPianoDisplay::showNote(int note) {
    if (!showMouseNote.get() || note == kNoHighlight || hoveredBand != nullptr) {
        noteTimer->stop();
        highlightedNote.set(kNoHighlight);
    } else if (highlightedNote.get() == kNoHighlight) {
        // Until a note is lit, each move replaces the pending one but does not restart the timer.
        // The delay therefore counts from the first move and ends on the latest note; from then on
        // the highlight follows the mouse directly.
        pendingNote = note;
        if (!noteTimer->isRunning()) noteTimer->start();
    } else {
        highlightedNote.set(note);
    }
}

void KelMPianoDisplay::noteTimerFired() {
    // Stopping the timer makes it fire once per wait instead of repeating.
    noteTimer->stop();
    highlightedNote.set(pendingNote);
}

void KelMPianoDisplay::propertyChanged(AbstractProperty& property) {
    PianoDisplay::propertyChanged(property);
    if (&property != &highlightedNote) return;
    const int note = highlightedNote.get();
    gui::fadeTo(animatorPtr, *noteLabel, note != kNoHighlight ? 255 : 0, 0);
    // The text and position stay as they are while the label fades out, so it does not change
    // before it disappears.
    if (note == kNoHighlight) return;
    noteLabel->line(0).text.set(formatNoteName(static_cast<float>(note)));
    // The label begins 2 points inside the key's right edge. Its top is (80 - 60) / 2 = 10 for a
    // strip 80 high, while a height of 60 would give 0 and is raised to 4.
    noteLabel->setPosition({keyRect(note).right - kLabelRightInset,
                            std::max((height() - kLabelHeightReserve) / 2.0f, kLabelTopMinimum)});
}

// Fills the mask from transparent at the top to opaque at a quarter of the height, so at a height
// of 80 it is opaque from 20 downwards. Without a height the bitmap is left as it was.
void KelMPianoDisplay::renderMask(gui::Bitmap& bitmap) {
    if (height() <= 0.0f) return;
    bitmap.setSize(width(), height());
    bitmap.clear();
    gui::Gradient fade;
    fade.addStop(gui::Color{0, 0, 0, 0}, 0.0f);
    fade.addStop(gui::Color{0, 0, 0, 255}, kMaskFadeEnd);
    fade.addStop(gui::Color{0, 0, 0, 255}, 1.0f);
    bitmap.fillGradient(bitmap.pointBounds(), fade, kTopDownGradient);
}

// The markers are drawn after the base class, so they lie over the keys.
void KelMPianoDisplay::draw(gui::Canvas& canvas) {
    PianoDisplay::draw(canvas);
    for (EQController::Curve* band : kelm::detail::bandsInFrequencyOrder(controller)) {
        const gui::BasicRect<float> r = markerRect(*band);
        const gui::Bitmap* image = band->handleImage();
        if (image == nullptr || band->index < 0 || band->index >= static_cast<int>(kBandCount)) continue;
        canvas.drawBitmap(*image, r, {0.0f, 0.0f},
                          bandHighlights[static_cast<std::size_t>(band->index)].level);
    }
}
