/*
 * Shows two sets of bands over one frequency plot: decay bands on a percentage scale spaced in
 * octaves, and post bands on the gain axis of the base class. Each set has its own result curve
 * and layer opacity, and updateLayerAlphas dims the set that the pointer is not on. A change of
 * size, margins or decay limits goes through updateDecayScale, which sets the scale and marks what
 * depends on it as outdated; the label picture is rebuilt when next drawn. While snapshots are
 * shown, updateSpectra turns the summed decay bands into one factor per column before it advances
 * them.
 */
#include "products/kel-n/interface/ReverbDisplay.h"

#include "products/kel-n/interface/DecibelKernels.h"

#include "dravenlit/core/AbstractPluginParameter.h"
#include "dravenlit/dsp/AnalogFilterPrototype.h"
#include "dravenlit/dsp/EQFilter.h"
#include "dravenlit/gui/Animator.h"
#include "dravenlit/gui/Bitmap.h"
#include "dravenlit/gui/Canvas.h"
#include "dravenlit/gui/Text.h"
#include "dravenlit/gui/UserInterface.h"
#include "dravenlit/interface/AnimateIntProperty.h"
#include "dravenlit/interface/GenericPluginInterface.h"
#include "dravenlit/interface/MidiLearnController.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

namespace {

constexpr float kWholeNumberTolerance = 1.1920929e-7f;
// In octaves. It lets the lowest label survive rounding errors in decayLabelValues and decides
// which line counts as 100 %.
constexpr float kLabelStepSlack = 0.001f;
constexpr int kUnityLineAlpha = 200;
constexpr int kScaleLineAlpha = 80;
/** Between a decay label's text and its line below it. */
constexpr float kLabelLineGap = 1.0f;
/** Around a text that the vertical grid lines leave out. */
constexpr float kGridClearance = 1.0f;
// Flags of createBandAt: the band is made by a drag from a result curve.
constexpr int kMadeByDrag = 1;
constexpr int kMatchMode = 2;

// The shapes whose Q a decay band limits in setValue.
bool isShelfShape(int shape) {
    return shape == AnalogFilterPrototype::LowShelf || shape == AnalogFilterPrototype::LowShelfCentred ||
           shape == AnalogFilterPrototype::HighShelf || shape == AnalogFilterPrototype::HighShelfCentred;
}

bool isCutShape(int shape) {
    return shape == AnalogFilterPrototype::LowPass || shape == AnalogFilterPrototype::HighPass;
}

// Multiplies two opacities of 0 to 255 and divides by 255 with rounding, without a real division
// by 255. For 255 and 200, t is 51128, t / 256 is 199, and (199 + 51128) / 256 gives 200, so full
// opacity leaves the other value unchanged.
int mul8(int x, int y) {
    const int t = x * y + 128;
    return (t / 256 + t) / 256;
}

/** The grid step of the base's gain axis for a range in whole dB. */
int gainGridStep(int range) {
    // A range of 12 gives steps of 3 and a range of 30 steps of 10. The decay labels use the same
    // step, so that their lines can fall on the gain grid.
    if (range >= 20) return 10;
    if (range >= 13) return 6;
    if (range >= 7) return 3;
    return 1;
}

} // namespace

// ----- curves

ReverbDisplay::DecayCurve::DecayCurve(ReverbDisplay& owner) : Curve(owner), display(owner) {}

EQController::GainLine ReverbDisplay::DecayCurve::valueLine() const {
    return display.decayLine();
}

// The rate is in octaves, the base-2 logarithm of the decay factor: 0 stands for 100 % and 1 for
// 200 %.
float ReverbDisplay::DecayCurve::valueToY(float rate) const {
    return display.decayLine().y(rate);
}

float ReverbDisplay::DecayCurve::yToValue(float y) const {
    // A flat scale has no pixels per octave to divide by, so each y then means 0. Otherwise the
    // top of the plot is decayTop: with a top of 2 and 50 pixels per octave, a point 100 pixels
    // below it gives 0.
    if (!(display.decayPixelsPerOctave > 0.0f)) return 0.0f;
    return (display.topMargin.get() + display.inset.get() - y) / display.decayPixelsPerOctave +
           display.decayTop;
}

float ReverbDisplay::DecayCurve::responseScale() const {
    return shape() == AnalogFilterPrototype::Notch ? kNotchResponseScale : 0.5f;
}

void ReverbDisplay::DecayCurve::setValue(int slot, float value, int mode) {
    // The limit goes by the shape the band has when its Q is written. Other slots pass through
    // unchanged.
    if (slot == kQ && isShelfShape(shape())) value = std::min(value, kShelfQLimit);
    Curve::setValue(slot, value, mode);
    // Whatever a decay band changes, the snapshots decay by the new sum from the next frame on.
    display.invalidateDecayFactors();
}

ReverbDisplay::DecayResultCurve::DecayResultCurve(ReverbDisplay& owner)
    : ResultCurve(owner, kStereo, 1), display(owner) {}

EQController::GainLine ReverbDisplay::DecayResultCurve::valueLine() const {
    return display.decayLine();
}

// Outside the cut shapes the slope parameter has no say and the fixed slope is reported; the
// stored value is not touched.
std::int32_t ReverbDisplay::PostEQCurve::slope() const {
    return isCutShape(shape()) ? Curve::slope() : EQFilter::Slope12;
}

ReverbDisplay::ReverbParameterValueDisplay::ReverbParameterValueDisplay(ReverbDisplay& owner)
    : EQParameterValueDisplay(owner), display(owner) {}

void ReverbDisplay::ReverbParameterValueDisplay::mouseEntered() {
    // The base class call may end this pop-up's life. The token is taken beforehand and checked
    // afterwards, because display is a member and must not be read once the pop-up is gone.
    const std::weak_ptr<const void> living = liveness();
    EQParameterValueDisplay::mouseEntered();
    if (!living.expired()) display.updateLayerAlphas();
}

// ----- the display

ReverbDisplay::ReverbDisplay(gui::UserInterface& userInterface, gui::Animator* animator, EditSink& edits)
    : EQController(userInterface, animator, edits), decayScaleBitmap(userInterface.createBitmap()),
      decayTitle(userInterface.createText()), postTitle(userInterface.createText()) {
    decayTitle->text.set("Decay Rate EQ");
    postTitle->text.set("Post EQ");
    // The post curve is appended first and the decay curve second. Keep this order, as the rest of
    // the code tells the two apart by index.
    appendPermanentResultCurve(std::make_unique<ResultCurve>(*this, kStereo, 1));
    appendPermanentResultCurve(std::make_unique<DecayResultCurve>(*this));
    updateDecayScale();
    scaleReserve.set(0);
}

/** Stands for the pop-up line of a parameter on the learn overlay: the line's picture where the line is. */
class ReverbDisplay::ParameterValueDisplayGhostControl : public MidiLearnController::ParameterGhostControl {
public:
    ParameterValueDisplayGhostControl(std::int32_t parameter, ReverbDisplay& owner, int lineNumber)
        : ParameterGhostControl(parameter), display(owner), line(lineNumber) {}

    // Looked up anew on each call, so the ghost follows the pop-up as it moves or its text
    // changes. Without a pop-up, or for a line it does not have, the rectangle is empty. The
    // result is in window coordinates.
    gui::BasicRect<float> bounds() const override {
        const EQParameterValueDisplay* popup = display.bandValueDisplay();
        if (popup == nullptr || line >= popup->lineCapacity()) return {};
        gui::Text& text = popup->line(line);
        const gui::BasicPoint<float> at = popup->localToWindow(popup->linePosition(line));
        return {at.x, at.y, at.x + text.measuredWidth(), at.y + text.height()};
    }
    // Compares with lineCount, the lines in use, where bounds compares with lineCapacity: a line
    // can exist in the pop-up and still not be shown for the current shape.
    bool isVisible() const override {
        const EQParameterValueDisplay* popup = display.bandValueDisplay();
        return popup != nullptr && popup->visible.get() && line < popup->lineCount.get();
    }
    void draw(gui::Canvas& canvas) override {
        const EQParameterValueDisplay* popup = display.bandValueDisplay();
        if (popup == nullptr || line >= popup->lineCapacity()) return;
        const gui::BasicRect<float> at = bounds();
        canvas.drawText(popup->line(line), {at.left, at.top}, 255);
    }

private:
    ReverbDisplay& display;
    int line;
};

ReverbDisplay::~ReverbDisplay() {
    // The window would otherwise go on calling a display that no longer exists. A display that was
    // never attached has no handler to remove.
    if (window != nullptr)
        window->midiLearnChanged.remove(*NotifyEvent::bind(*this, &ReverbDisplay::midiLearnSwitched));
    // The layer fades write into this display: they end with it.
    if (gui::Animator* a = fadeAnimator()) a->startAnimation(nullptr, nullptr, &postLayerAlpha);
}

// Can be negative in a very low display, so callers clamp it or test it before dividing. A height
// of 300 with an inset of 10, a top margin of 5 and no reserves leaves 274.
float ReverbDisplay::plotHeight() const {
    return height() - 2.0f * inset.get() - static_cast<float>(scaleReserve.get()) - topMargin.get() -
           static_cast<float>(gainBottomReserve.get()) - 1.0f;
}

// Fits the decay limits into the plot height. Limits of 4 and 0.25 span 4 octaves, so a plot 200
// high has 50 pixels per octave and the 100 % line lies 100 below the top. Whatever was computed
// with the old scale is then marked as outdated; the graphs of post bands stay, as they do not use
// it.
void ReverbDisplay::updateDecayScale() {
    const float top = std::log2(maximumDecayFactor.get());
    const float span = top - std::log2(minimumDecayFactor.get());
    decayTop = std::isfinite(top) ? top : 0.0f;
    // Factors that span nothing (or are not positive) leave the scale flat rather than infinite.
    decayPixelsPerOctave = span > 0.0f && std::isfinite(span) ? std::max(plotHeight(), 0.0f) / span : 0.0f;
    invalidateDecayFactors();
    for (const auto& c : curves())
        if (c->acceptsResultCurve(kDecayResultCurve)) c->invalidate();
    for (const auto& r : resultCurves())
        r->valid = false;
}

// Gives the label positions in octaves from the top down. For limits 4 and 0.25 and a range of 12
// there are 8 grid intervals over 4 octaves, a whole ratio, so the step is 0.5 and nine labels run
// from 2 to -2. For a range of 30 the ratio is 6 / 4, so the step is the top itself and the labels
// are 2, 0 and -2, which keeps one on 100 %.
std::vector<float> ReverbDisplay::decayLabelValues(float maximumFactor, float minimumFactor, int range) {
    std::vector<float> values;
    const float top = std::log2(maximumFactor);
    const float bottom = std::log2(minimumFactor);
    const float span = top - bottom;
    // A maximum not above the minimum, or factors that are not positive, give no scale to label.
    if (!std::isfinite(top) || !std::isfinite(bottom) || !(span > 0.0f) || range <= 0) return values;
    const int intervals = 2 * range / gainGridStep(range);
    const float ratio = static_cast<float>(intervals) / span;
    const float step =
        ratio - std::floor(ratio) <= kWholeNumberTolerance ? span / static_cast<float>(intervals) : top;
    // A step of 0 or less would never leave the loop.
    if (!(step > 0.0f)) return values;
    for (float v = top; v > bottom - kLabelStepSlack; v -= step)
        values.push_back(v);
    return values;
}

// Rounds to tens above 50 %, to fives above 25 % and to ones below. Adding a quarter before the
// cut rounds up only from three quarters of a step: 1.414 becomes 14.39 tens and reads 140%, while
// 0.177 becomes 17.95 and reads 17%.
std::string ReverbDisplay::decayLabelText(float factor) {
    const int rounding = factor > 0.5f ? 10 : factor > 0.25f ? 5 : 1;
    char text[24];
    std::snprintf(text, sizeof text, "%d%%",
                  rounding * static_cast<int>(factor * 100.0f / static_cast<float>(rounding) + 0.25f));
    return text;
}

void ReverbDisplay::renderDecayScale() {
    const int range = static_cast<int>(std::lround(shownRange()));
    // The range is compared in whole dB, so a change that rounds to the same number keeps the
    // picture. The drawing methods can therefore each call this first at little cost.
    if (decayScaleValid && range == renderedRange) return;
    decayScaleValid = true;
    renderedRange = range;
    // Emptied before the height test, so that a display without height keeps no labels or lines
    // from an earlier size.
    labels.clear();
    decayScaleLines.clear();
    decayScaleBitmap->setSize(kDecayScaleWidth, std::max(height(), 0.0f));
    decayScaleBitmap->clear();
    if (height() <= 0.0f) return;
    const float half = std::trunc(plotHeight() * 0.5f);
    const int step = gainGridStep(range);
    auto percentText = userInterface().createText();
    percentText->color.set(decayColour.get());
    gui::Canvas& canvas = decayScaleBitmap->getCanvas();
    for (const float v : decayLabelValues(maximumDecayFactor.get(), minimumDecayFactor.get(), range)) {
        const float y = decayLine().y(v);
        labels.push_back({v, y, decayLabelText(std::exp2(v)), {}});
        percentText->text.set(labels.back().text);
        // Above its line rather than across it: the 0 dB line and a flat result curve run along it.
        const gui::BasicPoint<float> at{kTitleInset, y - percentText->height() - kLabelLineGap};
        const float top = at.y + percentText->baselineOffset();
        // Kept for drawGridLine, which interrupts the vertical lines around this box.
        labels.back().box = {at.x, top, at.x + percentText->measuredWidth(), top + percentText->height()};
        canvas.drawText(*percentText, at, 255);
        // With less than one unit to the 0 dB line the gain cannot be worked out by division, and
        // each label gets a line of its own.
        if (half >= 1.0f) {
            const float r = shownRange();
            const float gain = r - (y - inset.get() - topMargin.get()) * r / half;
            // A line is added only where the gain grid has none. With a range of 12 and half a
            // plot of 100, a label 50 below the top lies at 6 dB, a multiple of 3, and is skipped;
            // one 40 below lies at 7.2, rounds to 7 and gets its line.
            if (std::lround(gain) % step != 0) decayScaleLines.push_back({y, std::abs(v) <= kLabelStepSlack});
        } else {
            decayScaleLines.push_back({y, std::abs(v) <= kLabelStepSlack});
        }
    }
}

// Adds up the decay bands' responses column by column and turns the sum into gain factors. The
// size test catches a change of width even when nothing else has marked the factors as outdated.
void ReverbDisplay::updateDecayFactors() {
    const auto count = static_cast<std::size_t>(std::max(0.0f, width())) + 2 * kMargin;
    if (decayFactorsValid && decayFactors.size() == count) return;
    decayFactorsValid = true;
    bool any = false;
    for (const auto& c : curves()) {
        if (c->enableState() != 1 || !appliesInLayout(*c) || !c->acceptsResultCurve(kDecayResultCurve))
            continue;
        // Must come before the response is read, as the band's graph may still be outdated.
        c->updateGraph();
        if (!any) {
            decayFactors.assign(count, 0.0f);
            any = true;
        }
        // A response with fewer columns than the display adds nothing to the rest instead of being
        // read past its end.
        const std::size_t n = std::min(count, c->response.size());
        for (std::size_t i = 0; i < n; ++i)
            decayFactors[i] += c->response[i];
    }
    if (!any) {
        // Without an active decay band each column gets the neutral factor 1, the same as a sum of
        // 0 dB would give.
        decayFactors.assign(count, 1.0f);
        return;
    }
    for (float& x : decayFactors)
        x *= kDecaySumScale;
    reverb::decibelsToGain(decayFactors.data(), decayFactors.data(), static_cast<int>(decayFactors.size()));
}

// ----- layers

void ReverbDisplay::fadeLayer(bool decay, bool full) {
    // The flag holds the state the layer is heading for, so the repeated calls during a mouse move
    // do not restart a running fade.
    bool& active = decay ? decayLayerActive : postLayerActive;
    if (active == full) return;
    active = full;
    const int target = full ? kFullLayerAlpha : kDimmedLayerAlpha;
    // The decay opacity is a plain integer, so its fade is given the alive token; the post opacity
    // is a property, and its changes arrive in propertyChanged.
    if (decay)
        gui::animateInt(fadeAnimator(), decayLayerAlpha, target, this, kLayerFadeMs, 1, alive);
    else
        gui::animateIntProperty(fadeAnimator(), postLayerAlpha, target, this, kLayerFadeMs, 1);
}

void ReverbDisplay::updateLayerAlphas() {
    // A result curve under the pointer comes first, then a highlighted one, and only without
    // either the hovered band. At most one layer is dimmed, and with nothing hovered or
    // highlighted both are full.
    const int h = hoveredResultCurve >= 0 ? hoveredResultCurve : highlightedResultCurve;
    const int b = hoveredBand;
    bool decayFull = true;
    bool postFull = true;
    if (h == kPostResultCurve) {
        decayFull = false;
    } else if (h == kDecayResultCurve) {
        postFull = false;
    } else if (b >= 0 && b < static_cast<int>(curves().size())) {
        if (curves()[static_cast<std::size_t>(b)]->acceptsResultCurve(kDecayResultCurve))
            postFull = false;
        else
            decayFull = false;
    }
    fadeLayer(true, decayFull);
    fadeLayer(false, postFull);
}

int ReverbDisplay::resultCurveAlphaForBand(const Curve& band) const {
    return band.acceptsResultCurve(kDecayResultCurve) ? decayLayerAlpha : postLayerAlpha.get();
}

int ReverbDisplay::resultCurveAlpha(const ResultCurve& curve) const {
    return curve.index == kDecayResultCurve ? decayLayerAlpha : postLayerAlpha.get();
}

float ReverbDisplay::gainProximityFactor(float x, int resultCurve) const {
    const float f = EQController::gainProximityFactor(x, resultCurve);
    return resultCurve == kDecayResultCurve ? f * kDecayProximityFactor : f;
}

// The lower fifth of the display makes decay bands: at height 500 that is from y 400 down. A
// result curve the caller names is kept, and in match mode or during a drag the choice is left to
// the base class.
int ReverbDisplay::createBandAt(gui::BasicPoint<float> point, int flags, int resultCurve) {
    // At or below 80 % of the height, compared without rounding: 5 y >= 4 h.
    if (resultCurve < 0 && matchMode != kMatchMode && (flags & kMadeByDrag) == 0 &&
        point.y * 5.0f >= height() * 4.0f)
        resultCurve = kDecayResultCurve;
    return EQController::createBandAt(point, flags, resultCurve);
}

void ReverbDisplay::attachToWindow(GenericPluginInterface& owner) {
    // Drops the handler on the former window first, so that moving to another window, or attaching
    // twice to the same one, leaves a single handler.
    if (window != nullptr)
        window->midiLearnChanged.remove(*NotifyEvent::bind(*this, &ReverbDisplay::midiLearnSwitched));
    window = &owner;
    window->midiLearnChanged.add(NotifyEvent::bind(*this, &ReverbDisplay::midiLearnSwitched));
}

void ReverbDisplay::midiLearnSwitched(void*) {
    // When learning ends the pop-up is hidden. When it starts, each pop-up line that has a
    // parameter gets a ghost, which the overlay then owns; without a pop-up or a fitting overlay
    // nothing is added.
    if (window == nullptr) return;
    if (!window->midiLearnActive.get()) {
        showBandValueDisplay(-1);
        return;
    }
    auto* overlay = dynamic_cast<MidiLearnController*>(window->midiLearnOverlay);
    const EQParameterValueDisplay* popup = bandValueDisplay();
    if (overlay == nullptr || popup == nullptr) return;
    // Entry i is line i, behind the note line while it shows.
    const int noteLine = popup->showNote.get() ? 1 : 0;
    for (std::size_t i = 0; i < popup->lines.size(); ++i)
        if (const AbstractPluginParameter* p = popup->lines[i].parameter) {
            const int line = static_cast<int>(i) + (i > 0 ? noteLine : 0);
            overlay->addGhostControl(
                std::make_unique<ParameterValueDisplayGhostControl>(p->index(), *this, line));
        }
}

EQController::EQParameterValueDisplay* ReverbDisplay::createValueDisplay() {
    return new ReverbParameterValueDisplay(*this);
}

// ----- events

void ReverbDisplay::propertyChanged(AbstractProperty& property) {
    EQController::propertyChanged(property);
    if (&property == &postLayerAlpha) {
        // The range selector belongs to the gain axis and fades with the post layer.
        if (rangeSelector != nullptr) rangeSelector->opacity.set(postLayerAlpha.get());
        repaint();
    } else if (&property == &decayColour || &property == &gainRange) {
        // The gain range decides the label steps and which decay lines the gain grid already
        // covers, so the picture is redrawn although the decay scale itself stays.
        decayScaleValid = false;
        repaint();
    } else if (&property == &maximumDecayFactor || &property == &minimumDecayFactor) {
        decayScaleValid = false;
        updateDecayScale();
        repaint();
    } else if (&property == &showDecaySnapshots) {
        updateAnimationRegistration();
        // Switching on starts from an empty set, so that no snapshots from an earlier showing
        // appear.
        if (showDecaySnapshots.get()) clearSnapshots();
        repaint();
    } else if (&property == &inset || &property == &topMargin || &property == &gainBottomReserve ||
               &property == &scaleReserve) {
        updateDecayScale();
        decayScaleValid = false;
    }
}

void ReverbDisplay::resized() {
    // The scale is renewed before the base class reacts to the new size, so that whatever it
    // computes from the decay axis there uses the current one.
    updateDecayScale();
    decayScaleValid = false;
    EQController::resized();
    // No time passes in this call; it brings the spectra and, if shown, the snapshots to the new
    // width.
    updateSpectra(0.0f);
}

void ReverbDisplay::backingScaleChanged() {
    EQController::backingScaleChanged();
    for (const auto& r : resultCurves())
        r->valid = false;
    decayScaleValid = false;
}

void ReverbDisplay::mouseMove(gui::BasicPoint<float> point, int flags) {
    EQController::mouseMove(point, flags);
    // Read after the base class call, so that hoveredBand is current. A band under the pointer
    // wins over a result curve, and outside mode 0 the hovered curve stays as it was.
    if (mode == 0) hoveredResultCurve = hoveredBand < 0 ? resultCurveAt(point) : -1;
    updateLayerAlphas();
}

void ReverbDisplay::mouseExited() {
    EQController::mouseExited();
    hoveredResultCurve = -1;
    updateLayerAlphas();
}

// ----- drawing

void ReverbDisplay::drawSpectra(gui::Canvas& canvas, int alpha) {
    // Fills decayScaleLines, which the loop below reads. The scale lines go first, so the
    // snapshots and then the spectra lie over them.
    renderDecayScale();
    const gui::Bitmap& line = horizontalGridLine();
    const float w = line.pointBounds().right;
    const float h = line.pointBounds().bottom;
    for (const ScaleLine& l : decayScaleLines)
        canvas.drawBitmap(line, {0.0f, l.y, w, l.y + h}, {0.0f, 0.0f},
                          l.isUnity ? kUnityLineAlpha : kScaleLineAlpha);
    if (showDecaySnapshots.get()) drawSnapshots(canvas, alpha);
    EQController::drawSpectra(canvas, alpha);
}

void ReverbDisplay::drawGridLine(gui::Canvas& canvas, int frequency) {
    renderDecayScale();
    const float x = frequencyToX(static_cast<float>(frequency));
    // The line is one device pixel wide: at a backing scale of 2 its column spans half a unit.
    const float right = x + 1.0f / backingScale();
    // The spans of the line's column that texts take, each widened by the clearance; at most the labels, the
    // two titles and the window's box.
    constexpr std::size_t kMaximumGaps = 16;
    std::array<std::pair<float, float>, kMaximumGaps> gaps{};
    std::size_t count = 0;
    // Notes the vertical span of a text only if its widened box touches this column. Empty boxes
    // are ignored, and so are further ones once the array is full.
    const auto leaveOut = [&](const gui::BasicRect<float>& box) {
        if (box.isEmpty() || count == kMaximumGaps || box.right + kGridClearance <= x ||
            box.left - kGridClearance >= right)
            return;
        gaps[count++] = {box.top - kGridClearance, box.bottom + kGridClearance};
    };
    for (const DecayLabel& label : labels) leaveOut(label.box);
    const float titleTop = static_cast<float>(decayTitleY.get()) + decayTitle->baselineOffset();
    leaveOut({kTitleInset, titleTop, kTitleInset + decayTitle->measuredWidth(), titleTop + decayTitle->height()});
    const float postTop = static_cast<float>(postTitleY.get()) + postTitle->baselineOffset();
    const float postLeft = width() - postTitle->measuredWidth() - kTitleInset;
    leaveOut({postLeft, postTop, postLeft + postTitle->measuredWidth(), postTop + postTitle->height()});
    leaveOut(keptClear);
    if (count == 0) {
        EQController::drawGridLine(canvas, frequency);
        return;
    }
    // Sorted from the top down, since the loop below walks the line in one pass.
    std::sort(gaps.begin(), gaps.begin() + static_cast<std::ptrdiff_t>(count));
    // The line is drawn whole through a clip of each span between the gaps, so that its fades stay in place.
    const gui::BasicRect<float> clip = canvas.clip.get();
    float from = 0.0f;
    const auto drawSpan = [&](float to) {
        if (to > from) {
            // Narrows the caller's clip rather than replacing it, so that nothing is drawn outside
            // the area being painted. The caller's clip is put back at the end.
            canvas.clip.set(gui::intersect(clip, gui::BasicRect<float>{x, from, right, to}));
            EQController::drawGridLine(canvas, frequency);
        }
    };
    // With gaps from 10 to 25 and from 20 to 40 in a height of 300, the line is drawn from 0 to 10
    // and from 40 to 300. The overlap leaves no span between them, and the maximum stops a gap
    // inside a longer one from moving the start back up.
    for (std::size_t i = 0; i < count; ++i) {
        drawSpan(gaps[i].first);
        from = std::max(from, gaps[i].second);
    }
    drawSpan(height());
    canvas.clip.set(clip);
}

void ReverbDisplay::drawGainLabels(gui::Canvas& canvas, int gainAlpha, int levelAlpha) {
    // No analyser level labels: the decay scale takes the left edge.
    static_cast<void>(levelAlpha);
    // The gain labels belong to the post layer and fade with it: its opacity is multiplied into
    // the one passed in.
    EQController::drawGainLabels(canvas, mul8(gainAlpha, postLayerAlpha.get()), 0);
    renderDecayScale();
    // The picture holds the labels at full opacity and is dimmed only here, so a fade does not
    // need it rendered again.
    canvas.drawBitmap(*decayScaleBitmap, {0.0f, 0.0f, kDecayScaleWidth, height()}, {0.0f, 0.0f},
                      decayLayerAlpha);
    // Written only on a real change, so that a steady colour sets no property during drawing.
    if (decayTitle->color.get() != decayColour.get()) decayTitle->color.set(decayColour.get());
    if (postTitle->color.get() != gainLabelColor.get()) postTitle->color.set(gainLabelColor.get());
    canvas.drawText(*decayTitle, {kTitleInset, static_cast<float>(decayTitleY.get())}, decayLayerAlpha);
    canvas.drawText(
        *postTitle,
        {width() - postTitle->measuredWidth() - kTitleInset, static_cast<float>(postTitleY.get())},
        postLayerAlpha.get());
}

bool ReverbDisplay::anyPlotterVisible() const {
    // Snapshots count as a plotter of their own, even when the base class has none to show.
    return EQController::anyPlotterVisible() || showDecaySnapshots.get();
}

bool ReverbDisplay::updateSpectra(float elapsedMs) {
    bool changed = EQController::updateSpectra(elapsedMs);
    if (showDecaySnapshots.get()) {
        updateDecayFactors();
        // The factors are brought up to date first. updateSnapshots stands left of the || so that
        // it runs even when the base class has already reported a change.
        changed = updateSnapshots(elapsedMs) || changed;
    }
    return changed;
}
