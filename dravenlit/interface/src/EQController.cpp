/*
 * Keeps an equaliser display in step with its parameters: bands cache slot values, handle
 * positions and a response in dB per pixel column, and result curves add up the bands that apply
 * to them. Changes arrive through setValue, parameterChanged, property changes or live levels,
 * which store the new state and mark caches stale. The work is done later, when updateResultSum
 * has each contributing band run updateGraph. That step relies on the shared frequency table,
 * which updateFrequencyGrid must have built for the current width, and on result curve indices
 * matching their list positions. Edits made here go out through the edit sink as begin, perform
 * and end.
 */
#include "dravenlit/interface/EQController.h"

#include "EQControllerShapes.h"
#include "FourWideDecibels.h"

#include "dravenlit/core/AbstractPluginParameter.h"
#include "dravenlit/core/IndexedPluginParameter.h"
#include "dravenlit/core/ItemEnableState.h"
#include "dravenlit/core/MeasurementSources.h"
#include "dravenlit/dsp/EQFilter.h"
#include "dravenlit/gui/Bitmap.h"
#include "dravenlit/gui/Canvas.h"
#include "dravenlit/gui/Graph.h"
#include "dravenlit/gui/Timer.h"
#include "dravenlit/gui/UserInterface.h"
#include "dravenlit/gui/ValueDragTracker.h"

#include <algorithm>
#include <cmath>
#include <emmintrin.h>

namespace {

// Differences up to this size count as no change. It is the float step just above 1, so for values
// of 2 or more two distinct floats already lie further apart.
constexpr float kChange = 1.1920929e-7f;
constexpr float kLowCutFraction = 0.102564104f;   // 4/39 of the width
constexpr float kLowShelfFraction = 0.15384616f;  // 6/39 of the width
constexpr float kNotchFraction = 0.2f;            // the lowest fifth

using ShapeParameter = IndexedPluginParameter<AnalogFilterPrototype::Shape>;
using SlopeParameter = IndexedPluginParameter<EQFilter::Slope>;
using EnableParameter = IndexedPluginParameter<ItemEnableState>;

using namespace eq_detail;

// Rounds up to whole lanes of four: 5 gives 8, 8 stays 8 and 0 stays 0.
std::size_t padded(std::size_t n) {
    return (n + 3) / 4 * 4;
}


/** Magnitudes squared to dB in place (floored at 1e-10, then -180 dB before the scale and kMinimumDb after),
    and with y the same row on line. Lanes of four; the tail goes through a padded block. */
void decibelRow(float* row, float* y, std::size_t count, float scale, FrequencyGainDisplay::GainLine line) {
    // Clears the sign bit, so a slightly negative squared magnitude is treated by its size.
    const __m128 absMask = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
    const __m128 floor = _mm_set1_ps(1e-10f);
    const __m128 lowest = _mm_set1_ps(-180.0f);
    const __m128 minimum = _mm_set1_ps(EQController::kMinimumDb);
    const __m128 s = _mm_set1_ps(scale);
    const __m128 top = _mm_set1_ps(line.top), k = _mm_set1_ps(line.scale), range = _mm_set1_ps(line.range);
    // Loads a lane completely before storing it, which is why in and db may be the same address,
    // as in the main loop below.
    const auto block = [&](const float* in, float* db, float* at) {
        // max with the floor second: a NaN lane becomes the floor.
        const __m128 v = _mm_max_ps(_mm_and_ps(_mm_loadu_ps(in), absMask), floor);
        // The first limit applies before the scale and the second after it, so no scale can take
        // the result below kMinimumDb.
        const __m128 d = _mm_max_ps(_mm_mul_ps(_mm_max_ps(fourwide::decibels(v), lowest), s), minimum);
        _mm_storeu_ps(db, d);
        if (at != nullptr) _mm_storeu_ps(at, _mm_add_ps(top, _mm_mul_ps(k, _mm_sub_ps(range, d))));
    };
    std::size_t i = 0;
    for (; i + 4 <= count; i += 4) block(row + i, row + i, y != nullptr ? y + i : nullptr);
    if (i == count) return;
    // Unused lanes hold 1, an ordinary input whose results are thrown away. With 6 columns the
    // loop does 0 to 3, and this block carries columns 4 and 5 plus two fillers.
    float in[4] = {1.0f, 1.0f, 1.0f, 1.0f}, db[4], at[4];
    std::copy(row + i, row + count, in);
    block(in, db, y != nullptr ? at : nullptr);
    // Copies back just the real columns, so neither row nor y is written past count.
    std::copy(db, db + (count - i), row + i);
    if (y != nullptr) std::copy(at, at + (count - i), y + i);
}

} // namespace

// ----- band curve

EQController::Curve::Curve(EQController& owner)
    : editor(owner), slopeStepper(std::make_unique<gui::ValueDragTracker>(owner.userInterface())) {}

EQController::Curve::~Curve() = default;

void EQController::Curve::fade(int& value, int end, int durationMs) {
    gui::animateInt(editor.fadeAnimator(), value, end, &editor, durationMs, 1, alive);
}

void EQController::Curve::propertyChanged(AbstractProperty& property) {
    if (&property == &selected) {
        editor.bandSelectionChanged(*this);
    } else if (&property == &highlighted) {
        // A highlighted band fades to full opacity, the others rest at about half (128 of 255).
        fade(lineOpacity, highlighted.get() ? 255 : 128, kLineFadeMs);
        editor.updateIdleFill();
    }
    editor.repaint();
}

// Reads the parameter's value straight into the cache instead of using setValue, so binding opens
// no edit. Binding null detaches the slot but leaves its last value in place. A slot out of range
// is ignored.
void EQController::Curve::bind(int slot, AbstractPluginParameter* bound) {
    if (slot < 0 || slot >= kSlotCount) return;
    parameters[static_cast<std::size_t>(slot)] = bound;
    if (bound != nullptr) values[static_cast<std::size_t>(slot)] = bound->value();
    invalidate();
}

// Indexed parameters store a position in a table, not the shape, slope or state itself. This looks
// the position up: if the table holds shape 5 at position 2, a cached 2.0 gives 5.0. Unbound slots
// and parameters of other types give v back unchanged.
float EQController::Curve::resolveSlotValue(int slot, float v) const {
    if (slot < 0 || slot >= kSlotCount) return v;
    const AbstractPluginParameter* p = parameters[static_cast<std::size_t>(slot)];
    if (p == nullptr) return v;
    if (slot == kShape) {
        if (const auto* s = dynamic_cast<const ShapeParameter*>(p)) return static_cast<float>(s->valueAt(nearest(v)));
    } else if (slot == kSlope) {
        if (const auto* s = dynamic_cast<const SlopeParameter*>(p)) return static_cast<float>(s->valueAt(nearest(v)));
    } else if (slot == kEnabled) {
        if (const auto* s = dynamic_cast<const EnableParameter*>(p)) return static_cast<float>(s->valueAt(nearest(v)));
    }
    return v;
}

AnalogFilterPrototype::Shape EQController::Curve::shape() const {
    // The clamp keeps the cast inside the enumeration even when an unbound slot holds an odd
    // value.
    const int s = std::clamp(nearest(resolveSlotValue(kShape, values[kShape])), 0, AnalogFilterPrototype::kShapeCount - 1);
    return static_cast<AnalogFilterPrototype::Shape>(s);
}

std::int32_t EQController::Curve::slope() const {
    return std::clamp(nearest(resolveSlotValue(kSlope, values[kSlope])), 0, static_cast<int>(EQFilter::Brickwall));
}

// Combines two slots into one state from 0 to 2. An unused band answers 2 whatever its enabled
// slot says; state 1 is the one updateResultSum adds.
int EQController::Curve::enableState() const {
    if (nearest(values[kUsed]) == 0) return 2;
    return std::clamp(nearest(resolveSlotValue(kEnabled, values[kEnabled])), 0, 2);
}

// Without a bound parameter the shape cannot be changed, so just the current one is available.
// With one, the shape must be in its table and its position must also lie within the parameter's
// minimum and maximum, which may cover less than the table.
bool EQController::Curve::isShapeAvailable(int s) const {
    const AbstractPluginParameter* p = parameters[kShape];
    if (p == nullptr) return s == static_cast<int>(shape());
    int position = s;
    if (const auto* table = dynamic_cast<const ShapeParameter*>(p)) {
        position = table->indexOfValue(static_cast<AnalogFilterPrototype::Shape>(s));
        // indexOfValue answers the first index for a shape the table lacks.
        if (table->valueAt(position) != s) return false;
    }
    return position >= static_cast<int>(p->minimum()) && position <= static_cast<int>(p->maximum());
}

bool EQController::Curve::isZeroLineShape() const {
    const int s = shape();
    return !isGainShape(s) && !isCut(s);
}

// With a used parameter bound, state 2 is expressed through that slot alone and the enabled slot
// keeps its value. Without one, state 2 is written to the enabled slot like the others.
void EQController::Curve::setEnableState(int state) {
    if (state < 0 || state > 2 || enableState() == state) return;
    if (parameters[kUsed] != nullptr) {
        setValue(kUsed, state == 2 ? 0.0f : 1.0f, 2);
        if (state == 2) return;
    }
    float v = static_cast<float>(state);
    // The inverse of the lookup in resolveSlotValue: the slot must receive the table position, not
    // the state.
    if (const auto* p = dynamic_cast<const EnableParameter*>(parameters[kEnabled]))
        v = static_cast<float>(p->indexOfValue(static_cast<ItemEnableState>(state)));
    setValue(kEnabled, v, 2);
}

// Mode 0 just stores the value, for changes coming from the parameters. Mode 1 also sends it to
// the edit sink and leaves the edit open, for a gesture in progress; mode 2 sends it and ends the
// edit. An unchanged value returns early in each mode, so an edit opened by mode 1 may still be
// open after a mode 2 call, and closeEdits is there to end it.
void EQController::Curve::setValue(int slot, float v, int mode) {
    if (slot < 0 || slot >= kSlotCount || std::isnan(v)) return;
    const auto i = static_cast<std::size_t>(slot);
    AbstractPluginParameter* p = parameters[i];
    // Limits before comparing: with a maximum of 1 and a cached 1, a request for 1.5 becomes 1 and
    // sends nothing.
    if (p != nullptr) v = std::clamp(v, p->minimum(), p->maximum());
    if (std::abs(v - values[i]) <= kChange) return;
    // Both are read before the store, because isUsed and enableState are worked out from the
    // values about to change.
    const bool wasUsed = isUsed();
    const int stateBefore = enableState();
    values[i] = v;
    invalidate();
    if (p != nullptr && mode >= 1) {
        // One begin covers all the mode 1 calls of a gesture, so the sink sees a single edit with
        // many values.
        if (!editOpen[i]) {
            editOpen[i] = true;
            editor.editSink.beginEdit(*p);
        }
        editor.editSink.performEdit(*p, v);
        if (mode == 2) {
            editOpen[i] = false;
            editor.editSink.endEdit(*p);
        }
    }
    if ((slot == kEnabled || slot == kUsed) && wasUsed && !isUsed()) {
        // Must be remembered here, since focusedBand is reset to -1 before the new focus is
        // chosen.
        const bool wasFocused = editor.focusedBand == index;
        selected.set(false);
        focused.set(false);
        highlighted.set(false);
        if (editor.focusedBand == index) editor.focusedBand = -1;
        if (wasFocused) {
            // The focus goes to the highest band left, so that the band controls keep showing a band.
            const Curve* highest = nullptr;
            // This band's new value is already stored, so isUsed leaves it out of the search. On
            // equal frequencies the later band wins.
            for (const auto& c : editor.bandCurves)
                if (c->isUsed() && (highest == nullptr || c->values[kFrequency] >= highest->values[kFrequency]))
                    highest = c.get();
            if (highest != nullptr) editor.setFocusedBand(highest->index);
        }
    }
    if ((slot == kEnabled || slot == kUsed) && wasUsed && !isUsed() && editor.grabState == 2) {
        // Its response left the grabbed spectrum: nothing may still add it there.
        std::fill(response.begin(), response.end(), 0.0f);
    }
    if ((slot == kEnabled || slot == kUsed) && editor.matchMode == 2 && enableState() != stateBefore) {
        // Bands the match makes or drops fade in and out over the match curve.
        matchAlpha = 1;
        fade(matchAlpha, enableState() == 1 ? 255 : 0, 0);
    }
    // The dynamic range handle shows for a gain shape with a range that is not zero, so a change
    // of shape can show or hide it too.
    if (slot == kDynamicRange || slot == kShape) fade(secondaryVisibility, isDynamic() ? 255 : 0, 0);
    // All sums are marked, not just the current one: a changed placement takes the band out of one
    // curve and puts it into another.
    for (auto& r : editor.results) r->valid = false;
    editor.repaint();
}

// Ends each edit that is still open. The flag is cleared before the sink is called, so a call back
// into this method cannot end the same edit twice.
void EQController::Curve::closeEdits() {
    for (int s = 0; s < kSlotCount; ++s) {
        const auto i = static_cast<std::size_t>(s);
        if (!editOpen[i] || parameters[i] == nullptr) continue;
        editOpen[i] = false;
        editor.editSink.endEdit(*parameters[i]);
    }
}

bool EQController::Curve::isDynamic() const {
    return isGainShape(shape()) && std::abs(values[kDynamicRange]) > kChange;
}

// Limits the gain reached, not the range itself, and returns what is left of the range. With a
// gain 3 dB below the limit and a range of 10 dB the answer is 3.
float EQController::Curve::effectiveDynamicRange() const {
    if (!isGainShape(shape())) return 0.0f;
    const float gain = values[kGain];
    return std::clamp(gain + values[kDynamicRange], -kGainLimitDb, kGainLimitDb) - gain;
}

// Shapes 7, 8 and 9 have a Q at any slope and shape 11 has none. For the rest it depends on the
// slope: neither the 6 dB nor the brickwall setting has one.
bool EQController::Curve::hasQ() const {
    const int s = shape();
    if (s == 7 || s == 8 || s == 9) return true;
    const int k = slope();
    return s != 11 && k != EQFilter::Slope6 && k != EQFilter::Brickwall;
}

// Places gain and Q on one vertical axis by their position within their own ranges: a gain at unit
// position 0.5 gives the Q at 0.5. Both slots must be bound, otherwise the answer is 0.
// mapSecondaryToPrimary goes the other way, and layoutHandle uses that for cut handles.
float EQController::Curve::mapPrimaryToSecondary(float gain) const {
    if (parameters[kGain] == nullptr || parameters[kQ] == nullptr) return 0.0f;
    return parameters[kQ]->fromUnitRange(parameters[kGain]->toUnitRange(gain));
}

float EQController::Curve::mapSecondaryToPrimary(float q) const {
    if (parameters[kGain] == nullptr || parameters[kQ] == nullptr) return 0.0f;
    return parameters[kGain]->fromUnitRange(parameters[kQ]->toUnitRange(q));
}

bool EQController::Curve::acceptsResultCurve(int) const {
    return true;
}

// Permanent curves take in stereo bands as well as those of their own placement, and any band when
// there are fewer than two channels. The curves that bands bring are stricter: placement and
// speakers must both match, so each shows one group alone.
bool EQController::Curve::appliesToResultCurve(int curveIndex) const {
    if (!acceptsResultCurve(curveIndex) || curveIndex < 0 ||
        curveIndex >= static_cast<int>(editor.results.size()))
        return false;
    if (!editor.appliesInLayout(*this)) return false;
    const ResultCurve& r = *editor.results[static_cast<std::size_t>(curveIndex)];
    const int placement = nearest(values[kStereoPlacement]);
    if (curveIndex < editor.permanentResultCurves)
        return editor.channelCount < 2 || placement == kStereo || placement == r.placement;
    return placement == r.placement && nearest(values[kSpeakers]) == r.speakers;
}

EQController::GainLine EQController::Curve::valueLine() const {
    return editor.gainLine();
}

float EQController::Curve::valueToY(float db) const {
    return valueLine().y(db);
}

float EQController::Curve::yToValue(float y) const {
    return editor.yToGain(y);
}

// The ratio between the parameter's greatest gain and the range on screen: a maximum of 30 dB with
// 6 dB shown gives 5. A missing parameter or a range of zero gives 1, which avoids the division.
float EQController::Curve::verticalDragScale() const {
    const float r = editor.shownRange();
    if (parameters[kGain] == nullptr || std::abs(r) <= kChange) return 1.0f;
    return parameters[kGain]->maximum() / r;
}

// Must run before computeResponse, which reads the frequency back from handleX, and before
// updateGraph converts gainY and dynamicY back to gains. The curve thus follows the snapped handle
// rather than the exact parameter value.
void EQController::Curve::layoutHandle() {
    layoutValid = true;
    const int s = shape();
    const float gain = values[kGain];
    const float range = effectiveDynamicRange();
    handleX = editor.snap(editor.log2ToX(values[kFrequency]));
    gainY = editor.snap(valueToY(gain));
    dynamicY = editor.snap(valueToY(gain + range));
    // A cut has no gain, so its height shows the Q mapped onto the gain axis, or the zero line
    // when its slope has no Q.
    if (isCut(s))
        handleY = editor.snap(valueToY(hasQ() ? mapSecondaryToPrimary(values[kQ]) : 0.0f));
    else if (s == 7)
        handleY = gainY;
    else if (s == 6 || s == 11)
        handleY = editor.snap(valueToY(gain));
    else if (isShelf(s))
        handleY = editor.snap(valueToY(gain * 0.5f));
    else
        handleY = editor.snap(valueToY(0.0f));
    secondaryX = handleX;
    // A shelf's handles sit halfway up the step. With a gain of 8 dB and a range of 4 dB the
    // primary handle is at 4 dB and the secondary at 6 dB.
    secondaryY = isShelf(s) ? editor.snap(valueToY(gain * 0.5f + range * 0.5f)) : dynamicY;
}

// Builds the response as squared magnitudes and then converts it in place to dB. It overwrites
// response on each call, also when graph is null, so the last call decides what updateResultSum
// adds.
void EQController::Curve::computeResponse(float gainDb, std::vector<float>* graph) {
    const std::vector<float>& table = editor.frequencies;
    // The row has kMargin extra columns at either side, so pixel column c is at index c + kMargin.
    const auto count = static_cast<std::size_t>(std::max(0.0f, editor.width())) + 2 * kMargin;
    // A squared magnitude of 1 is 0 dB, the neutral start before the filter sections are applied.
    response.assign(padded(count), 1.0f);
    if (table.size() < padded(count)) return;
    const float frequency = std::exp2(editor.xToLog2(handleX));
    const float q = parameters[kQ] != nullptr ? parameters[kQ]->valueToPlain(values[kQ]) : values[kQ];
    // The display's gain scale comes first and the limit second, so scaling up cannot exceed
    // kGainLimitDb.
    const float g = std::clamp(gainDb * editor.gainScale.get(), -kGainLimitDb, kGainLimitDb);
    AnalogFilterPrototype prototype;
    const AnalogFilterPrototype::Shape s = shape();
    EQFilter::configurePrototype(s, slope(), g, q, frequency, prototype, kTiltReferenceHz);
    for (std::int32_t k = 0; k < prototype.sectionCount; ++k)
        prototype.sections[k].applyMagnitudeSquared(table.data(), response.data(),
                                                    static_cast<std::int32_t>(response.size()));
    // A narrow peak must never fall between two columns.
    const int column = static_cast<int>(handleX);
    if (column >= 0 && static_cast<float>(column) < editor.width()) {
        const auto at = static_cast<std::size_t>(column + kMargin);
        if (s == AnalogFilterPrototype::Bell) {
            // From dB to a squared magnitude, the unit of the row at this point: 6 dB gives a
            // factor of about 2 and a square of about 4.
            const float linear = std::pow(10.0f, g / 20.0f);
            response[at] = linear * linear;
        } else if (s == AnalogFilterPrototype::Notch) {
            // Zero has no logarithm; decibelRow raises it to its floor before converting.
            response[at] = 0.0f;
        }
    }
    if (graph != nullptr) graph->resize(count);
    decibelRow(response.data(), graph != nullptr ? graph->data() : nullptr, count, responseScale(), valueLine());
    // Drops the padding that was needed for whole lanes, leaving one dB value for each column of
    // the row.
    response.resize(count);
}

void EQController::Curve::updateGraph() {
    const bool animating = editor.isRangeAnimating();
    // While the range is animated the graph is rebuilt at each call. rangeStable stays false until
    // a call after the animation has ended, which gives one more rebuild at the final range.
    if (!responseValid || animating || !rangeStable || !layoutValid) {
        responseValid = true;
        layoutHandle();
        // The dynamic curve has to come first: both calls write into response, and the static
        // gain's row must be the one that remains.
        if (isDynamic())
            computeResponse(yToValue(dynamicY), &dynamicGraph);
        else
            dynamicGraph.clear();
        computeResponse(yToValue(gainY), &curveGraph);
        // With no live offset the static response is already the right one, so the second pass
        // below is skipped. Otherwise that pass replaces it.
        liveOffsetApplied = std::abs(liveOffset) <= kChange;
        rangeStable = !animating;
    }
    if (!liveOffsetApplied) {
        // Only the summed response shows what a dynamic band does now; its own curve keeps the static gain.
        computeResponse(yToValue(gainY) + liveOffset);
        liveOffsetApplied = true;
    }
}

// ----- result curve

EQController::ResultCurve::ResultCurve(EQController& owner, int curvePlacement, int curveSpeakers)
    : editor(owner), placement(curvePlacement), speakers(curveSpeakers) {}

EQController::GainLine EQController::ResultCurve::valueLine() const {
    return editor.gainLine();
}

// ----- editor

EQController::EQController(gui::UserInterface& userInterface, gui::Animator* animator, EditSink& edits)
    : FrequencyGainDisplay(userInterface, animator), editSink(edits), editorAnimator(animator),
      editorAnimatorAlive(animator != nullptr ? animator->liveness() : std::weak_ptr<const void>{}),
      selectionEvent(std::make_unique<NotifyEvent>()), centreEvent(std::make_unique<NotifyEvent>()) {
    zoomable.set(true);
    updateFrequencyGrid();
    makeTimer(fadeTimer, selectionFadeTime.get() / 2, &EQController::selectionFadeFired);
    makeTimer(highlightTimer, kUnhighlightMs, &EQController::unhighlightFired);
    makeTimer(clickTimer, userInterface.doubleClickTime(), &EQController::singleClickFired);
}

EQController::~EQController() {
    // A timer can be gone before the editor is. An expired token means the pointer is dangling, so
    // it must not be deleted again.
    for (OwnedTimer* t : {&fadeTimer, &highlightTimer, &clickTimer})
        if (!t->alive.expired()) delete t->timer;
}

gui::Timer* EQController::makeTimer(OwnedTimer& owned, int intervalMs, void (EQController::*fired)(void*)) {
    owned.timer = userInterface().createTimer();
    // The token is kept beside the raw pointer so that the destructor and the timer getters can
    // tell whether the timer still exists.
    owned.alive = owned.timer->liveness();
    owned.timer->interval.set(intervalMs);
    owned.timer->tick.setHandler(NotifyEvent::bind(*this, fired));
    return owned.timer;
}

gui::Timer* EQController::selectionFadeTimer() const {
    return fadeTimer.alive.expired() ? nullptr : fadeTimer.timer;
}

gui::Timer* EQController::unhighlightTimer() const {
    return highlightTimer.alive.expired() ? nullptr : highlightTimer.timer;
}

gui::Timer* EQController::singleClickTimer() const {
    return clickTimer.alive.expired() ? nullptr : clickTimer.timer;
}

NotifyEvent& EQController::selectionChanged() {
    return *selectionEvent;
}

float EQController::snap(float v) const {
    const float s = backingScale();
    // Rounds to device pixels, moving up from a fraction of a quarter onwards. At a scale of 2,
    // 10.1 becomes 20.2 and lands on 10.0, while 10.2 becomes 20.4 and lands on 10.5. The scale
    // must not be zero.
    return std::floor(v * s + 0.75f) / s;
}

void EQController::propertyChanged(AbstractProperty& property) {
    if (&property == &bypassed || &property == &gainScale || &property == &gainBottomReserve) {
        for (auto& c : bandCurves) c->invalidate();
        for (auto& r : results) r->valid = false;
        repaint();
    } else if (isRangeProperty(property)) {
        // The range decides which frequency each column stands for, so the table is rebuilt along
        // with the caches. The properties in the branch above affect gain alone and leave the
        // table as it is.
        updateFrequencyGrid();
        for (auto& c : bandCurves) c->invalidate();
        for (auto& r : results) r->valid = false;
        updateSelectionCentre();
    }
    FrequencyGainDisplay::propertyChanged(property);
}

void EQController::resized() {
    // The table's length follows the width, and computeResponse stops early if the table is too
    // short for the row.
    updateFrequencyGrid();
    for (auto& c : bandCurves) c->invalidate();
    for (auto& r : results) r->valid = false;
    updateSelectionCentre();
    updateMatchPlotterWidths();
    FrequencyGainDisplay::resized();
}

void EQController::updateFrequencyGrid() {
    const auto count = static_cast<std::size_t>(std::max(0.0f, width())) + 2 * kMargin;
    const float low = minimumFrequency.get();
    const float span = maximumFrequency.get() - low;
    const float axis = axisLength();
    frequencies.assign(padded(count), std::exp2(low));
    // An empty axis or range keeps every column at the lowest frequency rather than dividing by zero.
    if (!(axis > 0.0f) || !(span > 0.0f)) return;
    // Entry i belongs to column i - kMargin, so the first entries lie left of the display. The
    // range is in octaves: from 4 with a span of 10, an axis of 1000 pixels and no inset, column
    // 100 gives 2 to the power of 5, or 32 Hz. The padding gets real frequencies too.
    for (std::size_t i = 0; i < frequencies.size(); ++i) {
        const float c = static_cast<float>(static_cast<int>(i) - kMargin);
        frequencies[i] = std::exp2(low + (c - inset.get()) * span / axis);
    }
}

EQController::Curve& EQController::appendCurve(std::unique_ptr<Curve> curve) {
    // The index is the band's position in the list; focusedBand refers to bands by it.
    curve->index = static_cast<int>(bandCurves.size());
    // The band must be in the list before updateResultCurves runs, since that walks the list to
    // see which curves are needed. The returned reference stays good when the list grows, because
    // the list holds pointers.
    bandCurves.push_back(std::move(curve));
    updateAnimationRegistration();
    updateResultCurves();
    repaint();
    return *bandCurves.back();
}

// An index of -1 reloads all bands. Otherwise a band is reloaded if one of its slots is bound to
// that parameter, and then all its bound slots are read again. Mode 0 keeps these values from
// going back to the edit sink.
void EQController::parameterChanged(int parameterIndex) {
    for (auto& c : bandCurves) {
        bool bound = parameterIndex == -1;
        for (AbstractPluginParameter* p : c->parameters)
            bound = bound || (p != nullptr && p->index() == parameterIndex);
        // A band the mouse drags keeps its own values: the echo of its edits would lag behind the pointer.
        if (!bound || (c->dragKind != 0 && c->dragKind != 4)) continue;
        for (int s = 0; s < kSlotCount; ++s)
            if (AbstractPluginParameter* p = c->parameters[static_cast<std::size_t>(s)]) c->setValue(s, p->value(), 0);
    }
    if (valueDisplayBand >= 0) refreshValueDisplayTexts();
    // Use, placement or speakers may have changed, and with them the set of curves the bands need.
    updateResultCurves();
    if (!parametersSeen) {
        // The state the window opens with shows at once, without fading in.
        parametersSeen = true;
        for (auto& r : results) updateResultLook(*r, true);
        rememberPlotterColours();
    }
    updateSelectionCentre();
}

EQController::ResultCurve& EQController::appendPermanentResultCurve(std::unique_ptr<ResultCurve> curve) {
    // Permanent curves lead the list: the curves the bands bring follow them.
    const auto at = results.begin() + std::clamp<std::ptrdiff_t>(permanentResultCurves, 0,
                                                                 static_cast<std::ptrdiff_t>(results.size()));
    ResultCurve& added = **results.insert(at, std::move(curve));
    ++permanentResultCurves;
    // Inserting shifts the curves behind it. appliesToResultCurve looks curves up by index, so the
    // numbers must match the positions again.
    for (std::size_t i = 0; i < results.size(); ++i) {
        results[i]->index = static_cast<int>(i);
        results[i]->valid = false;
    }
    repaint();
    return added;
}

EQController::ResultCurve* EQController::findCurve(int placement, int speakers) const {
    for (const auto& r : results)
        if (r->placement == placement && r->speakers == speakers) return r.get();
    return nullptr;
}

// Prefers the stereo curve with speakers 1 over the one with speakers 0, and answers -1 when the
// list has neither.
int EQController::defaultResultCurve() const {
    if (const ResultCurve* r = findCurve(kStereo, 1)) return r->index;
    if (const ResultCurve* r = findCurve(kStereo, 0)) return r->index;
    return -1;
}

namespace {

/** The number of channels a result curve acts on in the layout: narrower curves sort first. */
int sortKey(const EQController::ResultCurve& r, int layout, int channels) {
    // Above 1 the result does not depend on the layout: 1 or 0 for the three values tested below,
    // 2 or 1 for the rest, with stereo the higher of each.
    if (r.speakers > 1) {
        if (r.speakers == 2 || r.speakers == 3 || r.speakers == 9) return r.placement == EQController::kStereo ? 1 : 0;
        return r.placement == EQController::kStereo ? 2 : 1;
    }
    // The layout's front and back channels that no pair of speakers covers (its centre, its rear centre).
    int f = 0, b = 0;
    switch (layout) {
    case 2: case 5: case 9: case 10: case 13: b = 1; break;
    case 6: case 11: case 12: case 14: f = 1; b = 1; break;
    case 7: b = 2; break;
    case 8: f = 1; b = 2; break;
    default: break;
    }
    const int c = std::max(channels, 0);
    if (r.placement == EQController::kStereo) return r.speakers == 1 ? c - f : c;
    // One side gets half of what is left without the centre channels. Plain two-channel audio
    // gives 1 here against 2 for stereo, so the side sorts first. With 6 channels, f = 1 and b =
    // 1, this gives 6 - 1 - 2 - 1 = 2, against 5 or 6 for stereo.
    return c - b - (c - b - f) / 2 - f;
}

} // namespace

// Makes the list hold the permanent curves plus one for each placement and speakers pair that a
// used band needs. Existing curves are reused, so their state survives; if nothing is added or
// removed, order, colours and sums stay untouched.
void EQController::updateResultCurves() {
    for (auto& r : results) r->needed = false;
    bool changed = false;
    bool any = false;
    const auto need = [&](int placement, int speakers) {
        if (ResultCurve* r = findCurve(placement, speakers)) {
            r->needed = true;
            return;
        }
        auto made = std::make_unique<ResultCurve>(*this, placement, speakers);
        made->needed = true;
        if (placementColors != nullptr && placement >= 0 && placement < 5) {
            const gui::Color base = placementColors[placement];
            made->color.set(base);
            gui::Color fill = base;
            fill.alpha = static_cast<std::uint8_t>(
                mul8(base.alpha, placement == kStereo && (speakers == 0 || speakers == 1) ? 50 : 30));
            made->fillColor.set(fill);
        }
        results.push_back(std::move(made));
        changed = true;
    };
    for (auto& c : bandCurves) {
        if (!c->isUsed() || !appliesInLayout(*c)) continue;
        any = true;
        need(nearest(c->values[kStereoPlacement]), nearest(c->values[kSpeakers]));
    }
    // With no band in use there is still one stereo curve, so the display keeps a line to draw.
    if (!any) need(kStereo, 1);
    const std::size_t before = results.size();
    // Runs backwards so that erasing does not move entries still to be visited, and stops before
    // the permanent curves. With 5 curves of which 2 are permanent it visits 4, 3 and 2.
    for (std::size_t i = results.size(); i-- > static_cast<std::size_t>(std::max(permanentResultCurves, 0));)
        if (!results[i]->needed) results.erase(results.begin() + static_cast<std::ptrdiff_t>(i));
    // The size shows removals alone, as it was taken after the additions; those have already set
    // changed.
    changed = changed || results.size() != before;
    if (!changed) return;
    const int layout = channelLayout;
    const int channels = channelLayout < 0 ? 0 : channelCount;
    // More visible curves come first, then those acting on fewer channels. The old index settles
    // ties, so equal curves keep their order.
    std::stable_sort(results.begin(), results.end(), [layout, channels](const auto& a, const auto& b) {
        if (a->visibility != b->visibility) return a->visibility > b->visibility;
        const int ka = sortKey(*a, layout, channels);
        const int kb = sortKey(*b, layout, channels);
        if (ka != kb) return ka < kb;
        return a->index < b->index;
    });
    int total[5] = {};
    for (const auto& r : results)
        if (r->placement >= 0 && r->placement < 5) ++total[r->placement];
    int met[5] = {};
    for (std::size_t i = 0; i < results.size(); ++i) {
        ResultCurve& r = *results[i];
        // Index and validity are renewed before the colour test, because a curve without a palette
        // colour has moved as well.
        r.index = static_cast<int>(i);
        r.valid = false;
        if (placementColors == nullptr || r.placement < 0 || r.placement >= 5) continue;
        const int o = total[r.placement];
        const int k = met[r.placement]++;
        const gui::Color from = placementColors[r.placement];
        if (o < 2) {
            r.color.set(from);
            continue;
        }
        const gui::Color to = placementColors[r.placement + 5];
        // Spreads curves of one placement between two shades, the last keeping the base colour.
        // Three curves get 1, 0.5 and 0; the divisor of at least 2 gives two curves 0.5 and 0, so
        // a pair never reaches the far shade.
        const float t = static_cast<float>(o - k - 1) / static_cast<float>(std::max(o - 1, 2));
        const auto lerp = [t](std::uint8_t a, std::uint8_t b) {
            return static_cast<std::uint8_t>(static_cast<float>(a) + (static_cast<float>(b) - static_cast<float>(a)) * t);
        };
        r.color.set(gui::Color{lerp(from.red, to.red), lerp(from.green, to.green), lerp(from.blue, to.blue),
                               lerp(from.alpha, to.alpha)});
    }
}

// Adds the bands in dB, which equals multiplying their magnitudes: +6 and -2 give +4. The curve's
// index must be current, since it decides which bands apply. When bypassed, the sum stays at zero
// and draws a flat line.
void EQController::updateResultSum(ResultCurve& curve) {
    const auto count = static_cast<std::size_t>(std::max(0.0f, width())) + 2 * kMargin;
    curve.sum.assign(count, 0.0f);
    if (!bypassed.get())
        for (auto& c : bandCurves) {
            if (c->enableState() != 1 || !c->appliesToResultCurve(curve.index)) continue;
            // Brings the band's response up to date just before it is read; for a band with valid
            // caches this costs almost nothing.
            c->updateGraph();
            const std::size_t n = std::min(count, c->response.size());
            for (std::size_t i = 0; i < n; ++i) curve.sum[i] += c->response[i];
        }
    curve.graph.resize(count);
    const GainLine line = curve.valueLine();
    for (std::size_t i = 0; i < count; ++i) curve.graph[i] = line.y(curve.sum[i]);
    curve.valid = true;
}

// Takes the current level of each band that has a source and reports whether one moved by more
// than kChange.
bool EQController::readLiveLevels() {
    bool changed = false;
    for (auto& c : bandCurves) {
        if (c->levelSource == nullptr) continue;
        const float live = c->levelSource->level(0);
        if (std::abs(live - c->liveOffset) <= kChange) continue;
        c->liveOffset = live;
        // Marks the summed response alone as stale. responseValid is left as it is, so updateGraph
        // need not rebuild the band's own curve for each new level.
        c->liveOffsetApplied = false;
        changed = true;
    }
    if (changed)
        for (auto& r : results) r->valid = false;
    return changed;
}

void EQController::animate() {
    FrequencyGainDisplay::animate();
    if (readLiveLevels()) repaint();
}

bool EQController::anyPlotterVisible() const {
    if (FrequencyGainDisplay::anyPlotterVisible()) return true;
    // A band with a level source counts as something visible, since its level has to be read while
    // the display is animated.
    return std::any_of(bandCurves.begin(), bandCurves.end(),
                       [](const auto& c) { return c->levelSource != nullptr; });
}

void EQController::Curve::setLevelSource(LevelSource* source) {
    // The pointer is used by readLiveLevels for as long as it is set, so the source must stay
    // alive until another one or null replaces it.
    levelSource = source;
    editor.updateAnimationRegistration();
}

// Picks a shape from where the point lies. The order matters: the bottom fifth wins over the
// edges, and the narrow cut zones are tested before the shelf zones that contain them. At a width
// of 390, below 40 is a high pass and below 60 a low shelf; from 330 it is a high shelf and from
// 350 a low pass. An unavailable shape falls through to the next test and finally to a bell.
int EQController::shapeForNewBand(gui::BasicPoint<float> point, int flags, const Curve* band) const {
    const auto available = [band](int s) { return band == nullptr || band->isShapeAvailable(s); };
    const float w = width();
    const float h = height();
    if (grabState == 2) return AnalogFilterPrototype::Bell;
    // Flag 4 rules out the notch and both cuts, flag 1 just the cuts; the shelves stay possible
    // with either. The low pass test below checks both bits at once with 5.
    if ((flags & 4) == 0) {
        if (point.y >= h - kNotchFraction * h && available(AnalogFilterPrototype::Notch))
            return AnalogFilterPrototype::Notch;
        if ((flags & 1) == 0 && point.x < kLowCutFraction * w && available(AnalogFilterPrototype::HighPass))
            return AnalogFilterPrototype::HighPass;
    }
    if (point.x < kLowShelfFraction * w && available(AnalogFilterPrototype::LowShelfCentred))
        return AnalogFilterPrototype::LowShelfCentred;
    if ((flags & 5) == 0 && point.x >= w - kLowCutFraction * w && available(AnalogFilterPrototype::LowPass))
        return AnalogFilterPrototype::LowPass;
    if (point.x >= w - kLowShelfFraction * w && available(AnalogFilterPrototype::HighShelfCentred))
        return AnalogFilterPrototype::HighShelfCentred;
    return AnalogFilterPrototype::Bell;
}
