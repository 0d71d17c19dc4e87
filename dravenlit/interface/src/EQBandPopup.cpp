/*
 * Shows a band's frequency, gain and Q in a pop-up beside its handle and takes edits made there.
 * showBandValueDisplay chooses the band, setBand builds one entry per value, and displayUpdated
 * writes the texts and places the pop-up. Typed values and resets go through the edit sink to the
 * parameter, after which readBandBack brings the band and pop-up up to date. The pop-up also holds
 * a solo button, whose held state must end together with the editor's solo, and passes drags on to
 * the editor. Pop-up lines and entries are numbered differently once the note line is shown, so
 * line numbers go through valueDisplayEntry.
 */
#include "dravenlit/interface/EQBandPopup.h"

#include "EQControllerShapes.h"

#include "dravenlit/core/AbstractPluginParameter.h"
#include "dravenlit/core/NotifyEvent.h"
#include "dravenlit/core/ValueFormatting.h"
#include "dravenlit/gui/Animator.h"
#include "dravenlit/gui/Bitmap.h"
#include "dravenlit/gui/MultiLabel.h"
#include "dravenlit/gui/Text.h"
#include "dravenlit/gui/UserInterface.h"
#include "dravenlit/interface/EQBandMenu.h"
#include "dravenlit/interface/GenericPluginInterface.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

using namespace eq_detail;

// Distance kept between the pop-up and the area around the handle.
constexpr float kPlacementGap = 8.0f;
/** Between the last line's text and the hint. */
constexpr float kHintGap = 4.0f;
// Only an editor taller than this puts the pop-up below a band with negative gain; at exactly this
// height it still goes above.
constexpr float kTallDisplay = 250.0f;
/** The drawn handle without an image is 8 points square. */
constexpr float kPlainHandleHalf = 4.0f;
/** Lines pass no click only where they are fully transparent: the pop-up takes presses, unlike the window's.
 */
constexpr int kTakesClicks = 16;

// The smallest rectangle that covers both.
gui::BasicRect<float> unite(const gui::BasicRect<float>& a, const gui::BasicRect<float>& b) {
    return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
            std::max(a.bottom, b.bottom)};
}

/** The pop-up's band takes its parameters' values again after the pop-up edited them. */
void readBandBack(EQController& editor, EQController::Curve& band, ParameterValueDisplay& popup) {
    // Values are read from the parameters and not taken from the edit, so the band shows what each
    // parameter now holds. displayUpdated comes last because it draws from the band's slots filled
    // here.
    for (ParameterValueDisplay::Line& l : popup.lines)
        if (l.parameter != nullptr) l.value = l.parameter->value();
    for (int s = 0; s < EQController::kSlotCount; ++s)
        if (AbstractPluginParameter* p = band.parameter(s)) band.setValue(s, p->value(), 0);
    band.invalidate();
    editor.updateResultCurves();
    editor.repaint();
    editor.displayUpdated(popup);
}

} // namespace

// ----- edit sink

void EQController::EditSink::editParameterGroup(AbstractPluginParameter& parameter, float value) {
    // Begin and end enclose the single value, so a typed entry or a reset forms one complete edit
    // of the parameter.
    beginEdit(parameter);
    performEdit(parameter, value);
    endEdit(parameter);
}

// ----- solo button

EQController::EQParameterValueDisplay::SoloButton::SoloButton(EQParameterValueDisplay& owner,
                                                              gui::Button::Style* look)
    : gui::Button(owner.userInterface(), look), popup(owner) {}

EQController::EQParameterValueDisplay::SoloButton::~SoloButton() {
    // A solo never outlives the button that holds it.
    if (holding) {
        // Cleared before endSolo: if the editor reports the end through soloEnded, release() then
        // finds nothing held and leaves the dying button alone.
        holding = false;
        popup.editor.endSolo();
    }
}

void EQController::EQParameterValueDisplay::SoloButton::mouseDown(int button, gui::BasicPoint<float> point,
                                                                  int flags) {
    // The base class's handling may lead to the button's destruction, so the liveness token is
    // taken first and tested before any member is touched again.
    const std::weak_ptr<const void> alive = liveness();
    gui::Button::mouseDown(button, point, flags);
    if (alive.expired() || button != gui::kLeftButton || holding) return;
    // The point goes from the button through the window into the editor's coordinates. The button
    // counts as held only if the editor accepts the solo.
    holding = popup.editor.beginSolo(popup.editor.windowToLocal(localToWindow(point)));
}

void EQController::EQParameterValueDisplay::SoloButton::release() {
    // Makes a second call harmless. endHeldSolo relies on this, because the editor's event may
    // already have released the button.
    if (!holding) return;
    holding = false;
    // The editor holds the capture by now; this only drops the pressed look.
    cancelMouse();
}

// ----- pop-up

EQController::EQParameterValueDisplay::EQParameterValueDisplay(EQController& owner)
    : ParameterValueDisplay(owner.userInterface()), modifierHint(new gui::Label(owner.userInterface())),
      editor(owner) {
    listener = &owner;
    hitThreshold.set(kTakesClicks);
    modifierHint->autoSize.set(false);
    modifierHint->alignment.set(gui::Alignment::centre);
    modifierHint->opacity.set(255);
    // As high as a text line, because layoutHint places it on the last one.
    modifierHint->setSize(kHintWidth, line(0).height());
    modifierHint->line(0).text.set(userInterface().modifierKeysText(gui::kMouseCtrl));
    const gui::Color text = line(0).color.get();
    // Half the text's alpha, for example 127 for opaque text. showBandValues borrows this colour
    // for the Q line of a band without a Q.
    modifierHint->setTextColor({text.red, text.green, text.blue, static_cast<std::uint8_t>(text.alpha / 2)});
    // Presses on the hint belong to the Q line under it.
    modifierHint->hitThreshold.set(255);
    modifierHint->visible.set(false);
    modifierHint->parent.set(this);
    // Has the pop-up told when the hint is deleted, so that componentDeleted can forget the
    // pointer.
    gui::Component::bind(*this, *modifierHint);
    // Asking the editor for this event also creates its band tools if they do not exist yet.
    editor.soloEnded().add(NotifyEvent::bind(*this, &EQParameterValueDisplay::soloEnded));
}

EQController::EQParameterValueDisplay::~EQParameterValueDisplay() {
    // Unsubscribed before the parts are deleted: destroying a held solo button ends the solo, and
    // that event must not come back into a pop-up that is being torn down.
    editor.soloEnded().remove(*NotifyEvent::bind(*this, &EQParameterValueDisplay::soloEnded));
    delete std::exchange(soloButton, nullptr);
    delete std::exchange(modifierHint, nullptr);
}

// The pop-up deletes both parts itself, so a part that dies earlier must be forgotten here.
// Otherwise the destructor would delete it a second time.
void EQController::EQParameterValueDisplay::componentDeleted(gui::Component& dying) {
    if (&dying == soloButton) soloButton = nullptr;
    if (&dying == modifierHint) modifierHint = nullptr;
    ParameterValueDisplay::componentDeleted(dying);
}

// The pop-up takes ownership of the button and deletes the one it replaces, which ends a solo that
// a SoloButton still holds. Null just removes the button, and passing the current one changes
// nothing.
void EQController::EQParameterValueDisplay::setSoloButton(gui::Control* button) {
    if (button == soloButton) return;
    delete std::exchange(soloButton, button);
    if (button == nullptr) return;
    button->parent.set(this);
    button->autoresize.set(gui::kAnchorRight | gui::kAnchorTop);
    gui::Component::bind(*this, *button);
    resized();
}

// Any control can serve as the button, but only a SoloButton can hold a solo; another kind counts
// as not held.
bool EQController::EQParameterValueDisplay::isSoloHeld() const {
    const auto* button = dynamic_cast<const SoloButton*>(soloButton);
    return button != nullptr && button->isHolding();
}

void EQController::EQParameterValueDisplay::endHeldSolo() {
    if (!isSoloHeld()) return;
    editor.endSolo();
    // An editor that did not report the end still gets its button back.
    if (auto* button = dynamic_cast<SoloButton*>(soloButton)) button->release();
}

void EQController::EQParameterValueDisplay::soloEnded() {
    if (auto* button = dynamic_cast<SoloButton*>(soloButton)) button->release();
}

void EQController::EQParameterValueDisplay::setBand(int band) {
    if (band < 0 || band >= static_cast<int>(editor.curves().size())) return;
    const Curve& c = *editor.curves()[static_cast<std::size_t>(band)];
    // While this is set needsRebuild answers no, so a refresh caused by the half-built lines
    // cannot start another build.
    building = true;
    showNote.set(editor.showNoteNames);
    const bool gainShape = isGainShape(c.shape());
    // One entry per shown value line, without a parameter where the band has none to edit.
    std::vector<const AbstractPluginParameter*> wanted{c.parameter(kFrequency)};
    if (gainShape) wanted.push_back(c.parameter(kGain));
    // The Q line stays even when the band has no Q. Its entry then has no parameter, which makes
    // canEditLine refuse it.
    wanted.push_back(c.hasQ() ? c.parameter(kQ) : nullptr);
    const auto first = std::find_if(wanted.begin(), wanted.end(), [](auto* p) { return p != nullptr; });
    // Through addParameter: it drops stale content, holds the pop-up and stops its hide timer.
    if (first != wanted.end()) addParameter(editor, **first);
    // Drops what addParameter put in, so that the entries match the wanted list one to one,
    // including those without a parameter.
    lines.clear();
    for (const AbstractPluginParameter* p : wanted)
        lines.push_back({p, p != nullptr ? p->value() : 0.0f, false});
    active = true;
    listener = &editor;
    // The note has a line but no entry. A gain shape with notes shown has three entries and four
    // lines: frequency, note, gain and Q.
    lineCount.set(static_cast<int>(wanted.size()) + (showNote.get() ? 1 : 0));
    building = false;
    layoutHint();
}

// Compares the entries with what setBand would build now. A change of shape, a Q that came or went
// and a switched note line call for a rebuild; changed values alone do not.
bool EQController::EQParameterValueDisplay::needsRebuild(int band) const {
    if (building || band < 0 || band >= static_cast<int>(editor.curves().size())) return false;
    const Curve& c = *editor.curves()[static_cast<std::size_t>(band)];
    if (c.parameter(kQ) == nullptr || c.parameter(kGain) == nullptr) return false;
    const bool gainShape = isGainShape(c.shape());
    if (gainShape && (lines.size() < 2 || lines[1].parameter != c.parameter(kGain))) return true;
    if (c.hasQ()) {
        // Entry 0 is the frequency. Q follows at 2 when the gain is shown and at 1 when it is not.
        const std::size_t q = gainShape ? 2 : 1;
        if (lines.size() <= q || lines[q].parameter != c.parameter(kQ)) return true;
    }
    // A gain line that a shape without gain still shows, a Q that went, or the note switched.
    const std::size_t expected = gainShape ? 3 : 2;
    return lines.size() != expected || (!c.hasQ() && lines.back().parameter != nullptr) ||
           showNote.get() != editor.showNoteNames;
}

// Writes the texts from the band's current slot values, not from the values stored in the entries.
// The order must match setBand: frequency, note if shown, gain if the shape has one, then Q.
void EQController::EQParameterValueDisplay::showBandValues(int band) {
    if (band < 0 || band >= static_cast<int>(editor.curves().size())) return;
    const Curve& c = *editor.curves()[static_cast<std::size_t>(band)];
    int n = 0;
    const auto put = [&](std::string text) {
        // The counter moves on even past the last available line, so qLine stays correct and can
        // be tested against the capacity before it is used.
        if (n < lineCapacity()) line(n).text.set(std::move(text));
        ++n;
    };
    const AbstractPluginParameter* frequency = c.parameter(kFrequency);
    put(frequency != nullptr ? frequency->displayText(c.value(kFrequency))
                             : formatFiveDigits(std::exp2(c.value(kFrequency))) + " Hz");
    if (showNote.get()) put(formatNoteWithCents(c.value(kFrequency)));
    if (isGainShape(c.shape())) {
        const AbstractPluginParameter* gain = c.parameter(kGain);
        put(gain != nullptr ? gain->displayText(c.value(kGain))
                            : formatDecibels(c.value(kGain), 2, 0) + " dB");
    }
    const int qLine = n;
    const AbstractPluginParameter* q = c.parameter(kQ);
    // A band without a Q still names the Q its filter runs at.
    put("Q: " + (q != nullptr ? q->displayText(c.hasQ() ? c.value(kQ) : q->plainToValue(1.0f))
                              : formatNumber(c.value(kQ), "%.3f")));
    setTextColor(line(0).color.get());
    if (!c.hasQ() && modifierHint != nullptr && qLine < lineCapacity())
        line(qLine).color.set(modifierHint->line(0).color.get());
    layoutHint();
}

void EQController::EQParameterValueDisplay::layoutHint() {
    if (modifierHint == nullptr) return;
    const int band = editor.valueDisplayBand;
    // The hint belongs to the Q line of a band whose shape has a gain. An empty entry list means
    // that no band is shown, even if valueDisplayBand still names one.
    const bool shows = lineCount.get() >= 2 && !lines.empty() && band >= 0 &&
                       band < static_cast<int>(editor.curves().size()) &&
                       isGainShape(editor.curves()[static_cast<std::size_t>(band)]->shape());
    modifierHint->visible.set(shows);
    if (!shows) return;
    const int last = lineCount.get() - 1;
    const gui::BasicPoint<float> at = linePosition(last);
    modifierHint->line(0).size.set(line(last).size.get());
    modifierHint->line(0).bold.set(line(last).bold.get());
    const float w = modifierHint->bounds().width();
    const float popupWidth = bounds().width();
    float x = popupWidth - w;
    // Beside a solo button the hint sits centred under it.
    if (soloButton != nullptr)
        x = popupWidth - ((w + soloButton->bounds().width()) * 0.5f + soloButtonMargin);
    modifierHint->setFrame(x, at.y, w, line(last).height());
}

// The hint is placed from the pop-up's width, so it follows each change of size. The button is
// moved only while it is anchored to the right; without that anchor it keeps its place.
void EQController::EQParameterValueDisplay::resized() {
    ParameterValueDisplay::resized();
    layoutHint();
    if (soloButton != nullptr && (soloButton->autoresize.get() & gui::kAnchorRight) != 0)
        soloButton->setX(bounds().width() - soloButton->bounds().width() - soloButtonMargin);
}

float EQController::EQParameterValueDisplay::contentWidth() const {
    const float base = ParameterValueDisplay::contentWidth();
    if (modifierHint == nullptr || !modifierHint->visible.get() || lineCount.get() < 1) return base;
    float widest = minimumWidth.get();
    for (int i = 0; i < lineCount.get(); ++i)
        widest = std::max(widest, line(i).measuredWidth());
    // What the base width adds around its widest line, found by subtraction so that the hint
    // calculation can use the same edges.
    const float edges = base - widest;
    // A centred last line needs the hint's room on both sides to clear it.
    const float room =
        modifierHint->bounds().width() * (alignment.get() == gui::Alignment::centre ? 2.0f : 1.0f);
    // The last line must have room for its text and the hint. With edges of 10, a last line of 80
    // and a hint of 30, it needs 80 + 30 + 4 + 10 = 124, or 154 when centred. The base width still
    // wins if it is larger.
    return std::max(base, line(lineCount.get() - 1).measuredWidth() + room + kHintGap + edges);
}

void EQController::EQParameterValueDisplay::doubleClicked() {
    // Which lines take a typed value is the editor's answer (mouseDown), not every line's.
    gui::AnimatedControl::doubleClicked();
}

// A left press has three meanings: a double click on a line opens it for typing if it can be
// edited and selects the band, Ctrl resets the line's value, and a plain press is remembered as a
// possible drag.
void EQController::EQParameterValueDisplay::mouseDown(int button, gui::BasicPoint<float> point, int flags) {
    const std::weak_ptr<const void> alive = liveness();
    const int at = lineAt(point);
    const bool twice = (flags & gui::kMouseDoubleClick) != 0;
    if (editingLine() < 0 && button == gui::kLeftButton && twice && at >= 0 && canEditLine(at)) editLine(at);
    // Opening the entry can run code that removes the pop-up, and so can the base handler below.
    // The token is therefore tested after each.
    if (alive.expired()) return;
    ParameterValueDisplay::mouseDown(button, point, flags);
    if (alive.expired() || button != gui::kLeftButton) return;
    const int band = editor.valueDisplayBand;
    const bool bandShown = band >= 0 && band < static_cast<int>(editor.curves().size()) && !lines.empty();
    if (twice && at >= 0) {
        if (bandShown) {
            editor.setFocusedBand(band);
            editor.selectFocusedBandOnly();
        }
        return;
    }
    if ((flags & gui::kMouseCtrl) != 0 && at >= 0) {
        const int entry = editor.valueDisplayEntry(at);
        if (!bandShown || entry < 0 || lines[static_cast<std::size_t>(entry)].parameter == nullptr) return;
        Curve& c = *editor.curves()[static_cast<std::size_t>(band)];
        // The entry holds a pointer to const, so the same parameter is looked up among the band's
        // slots to get one that can be edited.
        for (int s = 0; s < kSlotCount; ++s) {
            AbstractPluginParameter* p = c.parameter(s);
            if (p == nullptr || p != lines[static_cast<std::size_t>(entry)].parameter) continue;
            editor.editSink.editParameterGroup(*p, p->defaultValue());
            editor.editSink.storeUndoState();
            readBandBack(editor, c, *this);
            return;
        }
        return;
    }
    // Nothing is passed on yet. mouseMove hands the press to the editor once the pointer has moved
    // far enough, and mouseUp drops it.
    pressPending = true;
    pressPoint = point;
}

void EQController::EQParameterValueDisplay::mouseMove(gui::BasicPoint<float> point, int flags) {
    if (pressPending && gui::dragThresholdExceeded(point, pressPoint)) {
        pressPending = false;
        // The original press point goes along with the current one, so the editor can start the
        // drag where the button went down and not where the threshold was passed.
        gui::Control::handOverMouse(*this, editor, pressPoint, point, flags);
        return;
    }
    ParameterValueDisplay::mouseMove(point, flags);
}

void EQController::EQParameterValueDisplay::mouseUp(int button, gui::BasicPoint<float> point, int flags) {
    pressPending = false;
    ParameterValueDisplay::mouseUp(button, point, flags);
}

void EQController::EQParameterValueDisplay::mouseEntered() {
    const std::weak_ptr<const void> alive = liveness();
    ParameterValueDisplay::mouseEntered();
    // An empty entry list means the pop-up is on its way out, so the pointer passing over it must
    // not bring the band back.
    if (alive.expired() || lines.empty()) return;
    const int band = editor.valueDisplayBand;
    // Entering the pop-up keeps its band shown and hovered, as if the pointer were still on the
    // handle.
    editor.showBandValueDisplay(band);
    editor.setHoveredBand(band);
    if (band >= 0 && band < static_cast<int>(editor.curves().size()))
        editor.highlightResultCurve(editor.curves()[static_cast<std::size_t>(band)]->resultCurveIndex());
    editor.beginInteraction();
    interacting = true;
}

void EQController::EQParameterValueDisplay::mouseExited() {
    const std::weak_ptr<const void> alive = liveness();
    // A held solo drags from here on: the pop-up stays, without its hide timer, until the editor's release
    // ends the solo.
    const bool soloHeld = isSoloHeld();
    if (soloHeld)
        gui::MultiLabel::mouseExited();
    else
        ParameterValueDisplay::mouseExited();
    if (alive.expired()) return;
    // Without a held solo, leaving the pop-up ends the hover and hides the band's values.
    if (!soloHeld) {
        editor.setHoveredBand(-1);
        editor.showBandValueDisplay(-1);
    }
    // The flag pairs endInteraction with the beginInteraction of mouseEntered. An exit after an
    // entry that returned early therefore does not end an interaction that never began.
    if (interacting) {
        interacting = false;
        editor.endInteraction();
    }
}

// ----- the editor's side

EQController::EQParameterValueDisplay* EQController::createValueDisplay() {
    return new EQParameterValueDisplay(*this);
}

void EQController::ValueDisplayDeleter::operator()(EQParameterValueDisplay* popup) const {
    delete popup;
}

void EQController::setValueDisplay(EQParameterValueDisplay* popup) {
    // The editor owns the pop-up. Resetting the owner to the pointer it already holds would delete
    // the pop-up and keep a dangling address.
    if (popup == valueDisplay.get()) return;
    valueDisplay.reset(popup);
}

int EQController::valueDisplayEntry(int line) const {
    if (valueDisplay == nullptr || line < 0) return -1;
    int entry = line;
    if (valueDisplay->showNote.get() && line > 0) entry = line == 1 ? -1 : line - 1;
    return entry < static_cast<int>(valueDisplay->lines.size()) ? entry : -1;
}

// Shows the given band's values, or hides the pop-up for -1. The pop-up is created on the first
// call.
void EQController::showBandValueDisplay(int band) {
    if (valueDisplay == nullptr) setValueDisplay(createValueDisplay());
    if (valueDisplay == nullptr) return;
    EQParameterValueDisplay& popup = *valueDisplay;
    // While the grab state is 2, and for an index out of range, the request turns into hiding.
    if (grabState == 2 || band < -1 || band >= static_cast<int>(bandCurves.size())) band = -1;
    const bool holdsBand = popup.active && !popup.lines.empty();
    // Nothing to do when the pop-up is already hidden or already holds this band. A caller that
    // needs fresh content for the same band has to hide first, as displayUpdated does, or refresh
    // the texts itself.
    if (band == -1 ? popup.lines.empty() : holdsBand && band == valueDisplayBand) return;
    // A typed line keeps its band until its entry ends.
    if (popup.editingLine() >= 0) return;
    // A held solo ends when the pop-up changes band or hides; showing the same band again leaves
    // it running.
    if (band != valueDisplayBand || band == -1) popup.endHeldSolo();
    popup.lines.clear();
    if (band == -1) {
        popup.active = false;
        popup.currentPopup = nullptr;
        popup.layoutHint();
        popup.updateVisibility(0);
        return;
    }
    // Only reached when showing, so after hiding this still names the last band. That is why
    // mouseEntered and displayUpdated also test whether the entries are empty.
    valueDisplayBand = band;
    // Sized once for the new lines, not once per line.
    popup.autoSize.set(false);
    refreshValueDisplayBand();
    popup.autoSize.set(true);
    if (gui::Control* button = popup.soloControl()) {
        const int end = button->visible.get() ? 255 : 0;
        button->opacity.set(end);
        gui::fadeTo(fadeAnimator(), *button, end, 0);
    }
    popup.updateVisibility(0);
}

void EQController::refreshValueDisplayBand() {
    if (valueDisplay != nullptr && valueDisplayBand >= 0) valueDisplay->setBand(valueDisplayBand);
}

// Goes through displayUpdated, so besides new texts this can also rebuild, move or hide the
// pop-up. With nothing shown it does nothing.
void EQController::refreshValueDisplayTexts() {
    if (valueDisplay != nullptr && !valueDisplay->lines.empty()) displayUpdated(*valueDisplay);
}

void EQController::editValueDisplayLine(int line) {
    if (valueDisplay != nullptr && !valueDisplay->lines.empty()) valueDisplay->editLine(line);
}

void EQController::Curve::refreshValueDisplay() {
    // Only the hovered band may bring up its values, and not while displays are switched off or
    // MIDI learn is active.
    if (!editor.showComponentDisplays || editor.midiLearnActive || editor.hoveredBand != index) return;
    editor.showBandValueDisplay(index);
    // The call above returns early when the band is already shown, so the texts need their own
    // refresh.
    editor.refreshValueDisplayTexts();
}

void EQController::Curve::placeValueDisplay(EQParameterValueDisplay& popup) {
    // Brings the handle positions up to date before they are read below.
    updateGraph();
    const float scale = editor.backingScale() > 0.0f ? editor.backingScale() : 1.0f;
    // Bitmap sizes are in pixels and the layout is in points. An image 32 pixels wide at a scale
    // of 2 covers 16 points, so it reaches 8 to either side of the handle.
    const auto around = [scale](const gui::Bitmap* image, float x, float y) {
        const float hw =
            image != nullptr ? static_cast<float>(image->width()) / scale * 0.5f : kPlainHandleHalf;
        const float hh =
            image != nullptr ? static_cast<float>(image->height()) / scale * 0.5f : kPlainHandleHalf;
        return gui::BasicRect<float>{x - hw, y - hh, x + hw, y + hh};
    };
    gui::BasicRect<float> target = around(handleImage(), handleX, handleY);
    if (isDynamic())
        target = unite(target, around(editor.images[kSecondaryHandle].get(), secondaryX, secondaryY));
    // The speaker label hangs below the handle: the pop-up keeps clear of it too.
    if (const gui::Bitmap* label = editor.images[kSpeakerLabelBackground].get();
        label != nullptr && editor.tools) {
        const auto& texts = editor.tools->speakerLabels;
        if (static_cast<std::size_t>(index) < texts.size() && texts[static_cast<std::size_t>(index)] &&
            !texts[static_cast<std::size_t>(index)]->text.get().empty())
            target.bottom += static_cast<float>(label->height()) / scale;
    }
    const gui::BasicPoint<float> topLeft = editor.localToWindow({target.left, target.top});
    // Only the corner is converted. Width and height still come from the old rectangle, because
    // the new one is complete before it is assigned.
    target = {topLeft.x, topLeft.y, topLeft.x + target.width(), topLeft.y + target.height()};
    // A band with negative gain gets the pop-up below its handle if the editor is tall enough. A
    // gain of exactly 0 and shapes without gain put it above.
    const bool below = isGainShape(shape()) && value(kGain) < 0.0f && editor.height() > kTallDisplay;
    const gui::BasicPoint<float> origin = editor.localToWindow({0.0f, 0.0f});
    const float scaleBottom = editor.gainToY(-editor.gainRange.get()) + editor.inset.get();
    const gui::BasicRect<float>& m = editor.valueDisplayMargins;
    // The pop-up may use the editor's area down to the bottom of the gain scale, widened on each
    // side by the margins.
    const gui::BasicRect<float> bounds{origin.x - m.left, origin.y - m.top,
                                       origin.x + editor.width() + m.right,
                                       origin.y + scaleBottom + m.bottom};
    GenericPluginInterface::placePopupNear(
        popup, target, below ? GenericPluginInterface::below : GenericPluginInterface::above, kPlacementGap,
        bounds);
}

// Receives a value entered in the pop-up. Calls from another display, for the note line or without
// a valid band are ignored; otherwise the parameter is edited, an undo step is stored and the
// result is read back.
void EQController::valueEdited(ParameterValueDisplay& display, int line, float value) {
    const int entry = valueDisplayEntry(line);
    const int band = valueDisplayBand;
    if (&display != valueDisplay.get() || entry < 0 || band < 0 ||
        band >= static_cast<int>(bandCurves.size()))
        return;
    const AbstractPluginParameter* shown = valueDisplay->lines[static_cast<std::size_t>(entry)].parameter;
    Curve& c = *bandCurves[static_cast<std::size_t>(band)];
    for (int s = 0; s < kSlotCount; ++s) {
        AbstractPluginParameter* p = c.parameter(s);
        if (p == nullptr || p != shown) continue;
        editSink.editParameterGroup(*p, value);
        editSink.storeUndoState();
        readBandBack(*this, c, *valueDisplay);
        return;
    }
}

// The note line has no entry, and a band without a Q leaves its Q entry without a parameter;
// neither can be edited.
bool EQController::canEditLine(ParameterValueDisplay& display, int line) {
    if (&display != valueDisplay.get()) return false;
    const int entry = valueDisplayEntry(line);
    return entry >= 0 && valueDisplay->lines[static_cast<std::size_t>(entry)].parameter != nullptr;
}

bool EQController::parseLine(ParameterValueDisplay& display, int line, const std::string& typed,
                             float& value) {
    // This test also guards the next statement, which uses the entry index and the parameter
    // without checking them again.
    if (!canEditLine(display, line)) return false;
    return valueDisplay->lines[static_cast<std::size_t>(valueDisplayEntry(line))].parameter->parseText(typed,
                                                                                                       value);
}

void EQController::displayUpdated(ParameterValueDisplay& display) {
    // The editor is the listener of the pop-up, but only the one it currently owns is served.
    if (&display != valueDisplay.get()) return;
    EQParameterValueDisplay& popup = *valueDisplay;
    if (popup.shown) popup.opacity.set(EQParameterValueDisplay::kRefreshedOpacity);
    const int band = valueDisplayBand;
    if (band < 0 || band >= static_cast<int>(bandCurves.size()) || popup.lines.empty()) return;
    Curve& c = *bandCurves[static_cast<std::size_t>(band)];
    // A grabbed spectrum never has the pop-up over it, however the pop-up came to be refreshed.
    if (!c.isUsed() || grabState == 2) {
        // A typed line hides the pop-up when its entry ends, which refreshes it again.
        if (popup.editingLine() < 0) showBandValueDisplay(-1);
        return;
    }
    if (popup.needsRebuild(band)) {
        // Hiding first is necessary, because showBandValueDisplay returns early for a band the
        // pop-up already holds. It also ends a held solo.
        showBandValueDisplay(-1);
        showBandValueDisplay(band);
        return;
    }
    // Texts come before placement, because new texts can change the size that the position depends
    // on.
    popup.showBandValues(band);
    c.placeValueDisplay(popup);
}
