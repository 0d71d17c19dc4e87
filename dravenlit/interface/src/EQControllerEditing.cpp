/*
 * Turns mouse, wheel and focus events into changes of the bands' parameters, selection and focus.
 * A press sets mode and pressedBand, a move past the drag threshold turns it into a band drag, a
 * new band or a rubber band, and the release finishes what the mode says. During a drag each
 * selected band gets the same pointer position through Curve::drag() and scales it by its own
 * dragScale, which updateDragScales() must have set before. Handlers raise selectionHolds while
 * they work, so listeners hear of the selection once, at the end, through
 * deliverSelectionChanged().
 */
#include "dravenlit/interface/EQController.h"

#include "EQControllerShapes.h"

#include "dravenlit/core/AbstractPluginParameter.h"
#include "dravenlit/core/IntervalTimer.h"
#include "dravenlit/dsp/Detector.h"
#include "dravenlit/dsp/EQFilter.h"
#include "dravenlit/gui/Bitmap.h"
#include "dravenlit/gui/Timer.h"
#include "dravenlit/gui/UserInterface.h"
#include "dravenlit/gui/ValueDragTracker.h"
#include "dravenlit/interface/EQBandMenu.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

using namespace eq_detail;

namespace {

// The float epsilon: differences this small count as no change.
constexpr float kChange = 1.1920929e-7f;
// A press becomes a drag only after more than this many points in x or y, so a slightly shaky
// click stays a click.
constexpr float kDragThreshold = 4.0f;
// After a press held longer than this before it moves, the drag is measured from the current
// position instead of the place of the press.
constexpr std::uint32_t kReanchorMs = 300;
// Pick radius of a handle, and also how far to the side the placement mark's own pick point lies.
constexpr float kHandleRadius = 10.0f;
// How far above or below a result curve, in points, the pointer still counts as on it.
constexpr float kCurveRadius = 7.0f;
constexpr float kSemitoneA4 = 8.78136f;   // log2 of 440 Hz

// The highlighted curve keeps its highlight up to this distance, well beyond the pick radius, so
// the highlight does not flicker between curves that lie close together.
constexpr float kResultCurveStickiness = 20.0f;
// Opacity, out of 255, of the result curves that are not highlighted.
constexpr int kResultCurveDimmed = 110;
constexpr float kFineFactor = 0.1f;
constexpr float kWheelQFactor = 2.0f;

float distance(gui::BasicPoint<float> a, gui::BasicPoint<float> b) {
    return std::hypot(a.x - b.x, a.y - b.y);
}

/** Whether the point's column lies inside the curve's points and its y is less than n points from the curve. */
bool isNear(const EQController::ResultCurve& r, gui::BasicPoint<float> point, float n) {
    // Rounding down matters left of the display: x = -0.5 belongs to the column before the first,
    // where a plain cast would give the first.
    const int column = static_cast<int>(std::floor(point.x)) + EQController::kMargin;
    if (column < 0 || column >= static_cast<int>(r.graph.size())) return false;
    return std::abs(r.graph[static_cast<std::size_t>(column)] - point.y) < n;
}

/** Runs its function when the scope ends: delivers what a mouse or wheel call left pending. */
template <class F> class AtScopeEnd {
public:
    // Because the function runs in the destructor, each early return of a handler delivers too.
    // Several in one scope run in reverse order of declaration.
    explicit AtScopeEnd(F function) : f(std::move(function)) {}
    ~AtScopeEnd() { f(); }
    // A copy would run the function a second time.
    AtScopeEnd(const AtScopeEnd&) = delete;
    AtScopeEnd& operator=(const AtScopeEnd&) = delete;

private:
    F f;
};

} // namespace

// ----- band

int EQController::Curve::resultCurveIndex() const {
    // Gives -1 when no result curve exists for this combination of placement and speakers; callers
    // must test before indexing.
    const ResultCurve* r = editor.findCurve(nearest(values[kStereoPlacement]), nearest(values[kSpeakers]));
    return r != nullptr ? r->index : -1;
}

// Kind 0 is the static value, 1 the dynamic range, 2 the value with the range added, and 3
// whichever end is farther from 0. With a gain of 6 and a range of -9 these are 6, -9, -3 and 6. A
// cut stands in with its Q mapped to the gain scale, and other shapes with 0.
float EQController::Curve::handleValue(int kind) const {
    const int s = shape();
    const float range = effectiveDynamicRange();
    if (kind == 1) return range;
    float v = 0.0f;
    if (isGainShape(s))
        v = values[kGain];
    else if (isCut(s))
        v = mapSecondaryToPrimary(values[kQ]);
    if (kind == 2) return v + range;
    if (kind == 3) return std::abs(v) > std::abs(v + range) ? v : v + range;
    return v;
}

// Where the two circles overlap the main handle wins, so a band whose handles lie close together
// can still be moved as a whole.
bool EQController::Curve::hitsSecondaryHandle(gui::BasicPoint<float> point) const {
    return isSecondaryShown() && distance(point, {handleX, handleY}) > kHandleRadius &&
           distance(point, {secondaryX, secondaryY}) <= kHandleRadius;
}

// Records what a vertical move is measured from: the pointer's y, the Q, and the value that the
// given kind of drag will change. Kind 4 is the wheel, which starts from the gain even during a
// solo or a drag of the dynamic range.
void EQController::Curve::takeVerticalStart(gui::BasicPoint<float> point, int kind, bool ctrl) {
    startY = point.y;
    startQ = values[kQ];
    const int s = shape();
    if (kind == 3)
        startValue = effectiveDynamicRange();
    else if (isGainShape(s) && editor.soloAlpha > 0 && editor.soloGainParameter != nullptr && kind != 4 &&
             !ctrl)
        startValue = editor.soloGainParameter->value();
    else if (isGainShape(s))
        startValue = kind != 4 && editor.dynamicDrag != 0 ? values[kDynamicRange] : values[kGain];
    else
        startValue = mapSecondaryToPrimary(values[kQ]);
    // In a Q drag the direction for bells comes from the focused band, so all selected bells
    // narrow or widen together, whether each one boosts or cuts.
    if (kind == 2 && editor.focusedBand >= 0) {
        const Curve& f = *editor.bandCurves[static_cast<std::size_t>(editor.focusedBand)];
        bellQSign = f.handleValue(editor.dynamicDrag != 0 ? 2 : 0) >= 0.0f ? 1.0f : -1.0f;
    }
}

// Step 0 takes the starting values, step 1 moves and step 2 closes the open edits. Kind 1 moves
// the band's main value, 2 its Q and 3 its dynamic range. New values are mostly computed from the
// start, so a pointer that returns also brings the band back.
void EQController::Curve::drag(int step, gui::BasicPoint<float> point, int flags) {
    // Called for each band in use; those outside the selection drop out here.
    if (!selected.get()) return;
    if (step == 2) {
        dragKind = 0;
        closeEdits();
        return;
    }
    const int s = shape();
    const bool ctrl = (flags & gui::kMouseCtrl) != 0;
    // Ctrl reverses the band's own mode, so in a band whose drag sets the Q by default it gives
    // the gain back.
    const bool qTest = ctrl != qMode.get();
    int kind;
    if (isGainShape(s) || isCut(s)) {
        kind = qTest ? 2 : (editor.dynamicDrag != 0 ? 3 : 1);
    } else if (qTest) {
        kind = 1;
    } else {
        // A shape without gain has its Q on the vertical axis. If a shape with gain or a cut is
        // selected along with it, kind 2 is chosen, which does nothing for such a shape, so
        // dragging the others' gain leaves its Q alone.
        bool gainShaped = false;
        for (const auto& c : editor.bandCurves)
            gainShaped = gainShaped || (c->selected.get() && (isGainShape(c->shape()) || isCut(c->shape())));
        kind = gainShaped ? 2 : 1;
    }
    const bool fine = (flags & gui::kMouseShift) != 0;
    // Pressing or releasing Shift starts a new measure from here. Otherwise the new factor would
    // apply to the whole way travelled: after 50 points the band would jump back to 5.
    if (step == 0 || fine != lastFine) {
        startX = point.x;
        startFrequencyX = editor.log2ToX(values[kFrequency]);
    }
    if (step == 0 || fine != lastFine || kind != lastKind) takeVerticalStart(point, kind, ctrl);
    lastFine = fine;
    lastKind = kind;
    dragKind = kind;
    if (step == 0) return;

    const float factor = fine ? 0.1f : 1.0f;
    const float dy = (point.y - startY) * factor;
    // On the secondary handle (dynamicDrag 2) the frequency stays and only the range follows the
    // pointer.
    if (parameters[kFrequency] != nullptr && editor.dynamicDrag != 2)
        setValue(kFrequency, editor.xToLog2(startFrequencyX + (point.x - startX) * factor), 1);
    if (kind == 1 || kind == 3) {
        const float g = valueToY(startValue);
        float h;
        if (s == 8 || s == 9 || s == 10) {
            h = verticalDragScale() * dy * (s == 8 ? -1.0f : 1.0f);
        } else {
            // A range of 0 has no points per decibel: the band then follows the pointer one for one.
            const float shown = editor.shownRange();
            // The display can change its range during the drag. With 12 at the press and 30 now
            // the factor is 0.4, so each point still means as many decibels as it did at the
            // press.
            float r = shown > kChange ? editor.rangeAtLastPress() / shown : 1.0f;
            if (editor.grabState == 2) {
                // A band pulled from the grabbed spectrum moves on the spectrum's level scale.
                const float levels = editor.maximumLevel.get() - editor.minimumLevel.get();
                const float axis = editor.levelAxisHeight();
                if (levels > 0.0f && axis > 0.0f) r = editor.gainLine().scale * levels / axis;
            }
            h = dy * dragScale * r;
        }
        const float v = yToValue(g + h);
        if (kind == 3) {
            setValue(kDynamicRange, v, 1);
        } else if (isGainShape(s) && editor.soloAlpha > 0) {
            // A solo held or fading out: the drag sets what is heard, 0.1 dB per point; the band stays.
            if (editor.soloGainParameter != nullptr)
                editor.soloGainParameter->setValue((startY - point.y) * 0.1f + startValue, 0);
        } else if (isGainShape(s)) {
            // The gain comes first, since the Q that follows it is worked out from the new gain.
            if (parameters[kGain] != nullptr) setValue(kGain, v, 1);
            applyGainQInteraction(kGain);
        } else if (parameters[kQ] != nullptr && hasQ() && (!isCut(s) || editor.soloAlpha == 0)) {
            // Shapes without gain, and cuts, turn the vertical position into a Q. A cut's Q is
            // left alone for as long as a solo is heard or still fading.
            setValue(kQ, mapPrimaryToSecondary(v), 1);
        }
    } else if (kind == 2 && isGainShape(s) && parameters[kQ] != nullptr) {
        // For a boosting bell 20 points downwards add 0.1 to the stored Q, or 0.01 with Shift; for
        // a cutting bell and for shelves the direction is the other way round.
        const float f = s == AnalogFilterPrototype::Bell ? bellQSign * 0.005f : -0.005f;
        setValue(kQ, values[kQ] + f * (point.y - startY) * factor, 1);
        // This branch adds small steps, so the measure moves along with the pointer; leaving
        // startY in place would count the same distance again at each move.
        startY = point.y;
        applyGainQInteraction(kQ);
    }
    refreshValueDisplay();
}

// Couples gain and Q of a bell when the option is on. The caller has already changed the given
// slot, and the other one follows.
void EQController::Curve::applyGainQInteraction(int slot) {
    if (!editor.gainQInteraction || shape() != AnalogFilterPrototype::Bell) return;
    if (slot == kGain && parameters[kQ] != nullptr) {
        // Worked out from the values at the start, so returning to the starting gain returns the Q
        // as well. Going from 0 dB to the gain limit adds the full 0.125.
        const float now = std::pow(std::abs(values[kGain] / kGainLimitDb), 1.3f);
        const float before = std::pow(std::abs(startValue / kGainLimitDb), 1.3f);
        setValue(kQ, startQ + 0.125f * (now - before), 1);
    } else if (slot == kQ && parameters[kGain] != nullptr) {
        // The difference of two points on the same curve: with the Q back at startQ it is zero and
        // the gain is back where it started.
        setValue(kGain,
                 startValue + gainQInteractionCurve(values[kQ], startValue) - gainQInteractionCurve(startQ, startValue),
                 1);
    }
}

// Handles one wheel event for this band. Cuts step their slope; other shapes change the Q, or the
// gain with Ctrl and the dynamic range with Alt, but during a drag it is the Q whatever the keys.
void EQController::Curve::wheel(gui::ScrollPhase phase, int flags, float speed, float pixels) {
    const int s = shape();
    const bool ctrl = (flags & gui::kMouseCtrl) != 0;
    const bool alt = (flags & gui::kMouseAlt) != 0;
    const bool dragging = editor.mode == 8;
    int slot = kQ;
    if (isCut(s)) {
        // Slopes step only while every selected band has one to step.
        for (const auto& c : editor.bandCurves)
            if (c->selected.get() && c->isUsed() && !isCut(c->shape())) return;
        slot = kSlope;
    } else if (!dragging) {
        slot = ctrl ? kGain : alt ? kDynamicRange : kQ;
    }
    AbstractPluginParameter* p = parameters[static_cast<std::size_t>(slot)];
    if (p == nullptr) return;
    if (phase == gui::ScrollPhase::begin) {
        slopeStepper->scrollSteps(phase, speed, pixels, flags);
        return;
    }
    // During a drag the edits stay open, since the drag goes on using them and closes them itself
    // at its end.
    if (phase == gui::ScrollPhase::end) {
        if (!dragging) closeEdits();
        return;
    }
    if (slot == kSlope) {
        // Tells the stepper how many slope positions there are, at least 1 even for a parameter
        // with a single value.
        slopeStepper->steps.set(std::max(1, nearest(p->maximum() - p->minimum())));
        const int steps = slopeStepper->scrollSteps(phase, speed, pixels, flags);
        // The slope moves in whole positions only; scrolling that does not yet make up a step
        // changes nothing.
        if (steps != 0) setValue(kSlope, static_cast<float>(nearest(values[kSlope]) + steps), 1);
        refreshValueDisplay();
        return;
    }
    const float a = speed * ((flags & gui::kMouseShift) != 0 ? kFineFactor : 1.0f);
    const bool keeping = slot == kGain && alt;
    // New start values are taken when the wheel begins to act on something else, as the coupling
    // of gain and Q is measured from them. Setting lastKind to 4 also makes the next mouse move of
    // a running drag take its vertical start again.
    if (lastKind != 4 || lastWheelKind != editor.wheelKind || keeping != lastGainKeeping)
        takeVerticalStart({0.0f, 0.0f}, 4);
    lastKind = 4;
    dragKind = 4;
    lastWheelKind = editor.wheelKind;
    lastGainKeeping = keeping;
    // Gain and range steps grow with the visible range and keep the selected bands in proportion.
    // With a range of 12, a speed of 0.05 and a dragScale of 0.5 the step is 0.3 dB.
    const float step = slot == kQ ? kWheelQFactor * a : editor.shownRange() * a * dragScale;
    // Kept so that the dynamic range can give back the difference actually stored in the gain, not
    // the step that was asked for.
    const float before = values[static_cast<std::size_t>(slot)];
    setValue(slot, before + step, 1);
    // Alt with Ctrl keeps where the dynamics end: the range gives back what the gain took.
    if (keeping && parameters[kDynamicRange] != nullptr)
        setValue(kDynamicRange, values[kDynamicRange] - (values[kGain] - before), 1);
    applyGainQInteraction(slot);
    refreshValueDisplay();
}

// ----- hit tests

int EQController::findBandAt(gui::BasicPoint<float> point, float radius) const {
    // Finds the band whose handle is closest within the radius, or -1. A radius of 0 or less
    // stands for the normal handle radius. While a spectrum is grabbed no band can be hit.
    if (grabState == 2 || !hasAxis() || !hasGainAxis()) return -1;
    if (radius <= 0.0f) radius = kHandleRadius;
    const gui::Bitmap* handle = images[kHandleImage].get();
    const float s = backingScale();
    const float hw = handle != nullptr ? static_cast<float>(handle->width()) / s * 0.5f : 5.0f;
    const float hh = handle != nullptr ? static_cast<float>(handle->height()) / s * 0.5f : 5.0f;
    const gui::BasicRect<float> area = bounds();
    int best = -1;
    // The radius is also the first distance to beat. Equal distances go to the later band, which
    // is the one drawn on top.
    float bestDistance = radius;
    for (const auto& c : bandCurves) {
        if (!c->isUsed()) continue;
        c->updateGraph();
        // Stays this large for a handle that lies entirely outside the display, so only its
        // secondary handle, if shown, can still be hit.
        float d = 1.0e9f;
        const gui::BasicRect<float> r{std::max(area.left, c->handleX - hw), std::max(area.top, c->handleY - hh),
                                      std::min(area.right, c->handleX + hw), std::min(area.bottom, c->handleY + hh)};
        if (r.left < r.right && r.top < r.bottom) {
            d = distance(point, {c->handleX, c->handleY});
            const int placement = nearest(c->value(kStereoPlacement));
            // The placement mark beside the handle counts as part of it: a second pick point lies
            // one handle radius to the left for left and mid, to the right for the others.
            if (channelCount > 1 && placement != kStereo) {
                const float side = placement == kLeft || placement == kMid ? -kHandleRadius : kHandleRadius;
                d = std::min(d, distance(point, {c->handleX + side, c->handleY}));
            }
        }
        if (c->isSecondaryShown()) d = std::min(d, distance(point, {c->secondaryX, c->secondaryY}));
        if (d <= bestDistance) {
            bestDistance = d;
            best = c->index;
        }
    }
    return best;
}

// Finds the visible result curve under the pointer, or -1. Handles go first, so a curve that runs
// through a handle cannot be picked there.
int EQController::resultCurveAt(gui::BasicPoint<float> point) const {
    if (grabState == 2 || findBandAt(point, 0.0f) >= 0) return -1;
    // The curves are summed only when someone needs them, and that may be this test, hence the
    // write access from a const method.
    auto* self = const_cast<EQController*>(this);
    if (highlightedResultCurve >= 0 && highlightedResultCurve < static_cast<int>(results.size())) {
        // Near the highlighted curve no other one is taken, however close it lies.
        ResultCurve& h = *results[static_cast<std::size_t>(highlightedResultCurve)];
        if (!h.valid) self->updateResultSum(h);
        // Between 7 and 20 points from the highlighted curve the answer is -1, even if another
        // curve lies right under the pointer.
        if (isNear(h, point, kResultCurveStickiness)) return isNear(h, point, kCurveRadius) ? h.index : -1;
    }
    // Searched backwards because later curves are painted over earlier ones.
    for (auto i = static_cast<int>(results.size()); i-- > 0;) {
        ResultCurve& r = *results[static_cast<std::size_t>(i)];
        if (r.visibility <= 0) continue;
        if (!r.valid) self->updateResultSum(r);
        if (isNear(r, point, kCurveRadius)) return i;
    }
    return -1;
}

// Tells whether the point lies in the area a band shades. It reads the stored graphs, so the
// caller must have run updateGraph() first.
bool EQController::hitsFilledArea(const Curve& band, gui::BasicPoint<float> point) const {
    // Written as a negated comparison so that an x that is not a number is refused too.
    if (!(point.x >= 0.0f) || point.x >= width()) return false;
    const int s = band.shape();
    if (s == 10) return false;
    const auto column = static_cast<std::size_t>(static_cast<int>(point.x) + kMargin);
    if (column >= band.curveGraph.size()) return false;
    const float curveY = band.curveGraph[column];
    // For cuts and band passes everything below the curve counts, down to the bottom of the
    // display.
    if (isCut(s) || s == AnalogFilterPrototype::BandPass) return point.y >= curveY;
    const float zeroY = band.valueToY(0.0f);
    float top = std::min(curveY, zeroY);
    float bottom = std::max(curveY, zeroY);
    // The dynamic curve widens the area. With the curve at y 80, 0 dB at 100 and the dynamic curve
    // at 120, points from 80 to 120 count as inside.
    if (column < band.dynamicGraph.size()) {
        top = std::min(top, band.dynamicGraph[column]);
        bottom = std::max(bottom, band.dynamicGraph[column]);
    }
    return point.y >= top && point.y <= bottom;
}

// An enable state of 2 marks a band not in use. Returns the first of these that may join the
// curve, or -1 when none is left; a negative curve means the default one.
int EQController::firstFreeBand(int resultCurve) const {
    if (resultCurve < 0) resultCurve = defaultResultCurve();
    for (const auto& c : bandCurves)
        if (c->enableState() == 2 && c->acceptsResultCurve(resultCurve)) return c->index;
    return -1;
}

// Gives a new band a higher Q the closer its neighbours on the same curve are. The distance is in
// octaves: half an octave gives 3, one and a half or more gives 1, and 0.3 or less gives the limit
// of 5.
float EQController::gainProximityFactor(float x, int resultCurve) const {
    const float at = xToLog2(x);
    float d = 1000.0f;
    for (const auto& c : bandCurves)
        if (c->isUsed() && c->appliesToResultCurve(resultCurve))
            d = std::min(d, std::abs(at - xToLog2(c->handleX)));
    return std::clamp(1.5f / std::max(d, 0.1f), 1.0f, 5.0f);
}

// ----- creating

int EQController::createBandAt(gui::BasicPoint<float> point, int flags, int resultCurve) {
    // Makes a band at the point and returns its index, or -1 if there is no free one. Flag 1 marks
    // a band pulled out by a drag, 2 rounds the frequency to a semitone, 4 puts the height into
    // the dynamic range instead of the gain, and 8 takes placement and speakers from the focused
    // band.
    if (!hasAxis() || !hasGainAxis()) return -1;
    int placement = kStereo;
    int speakers = 1;
    int band = -1;
    if ((flags & 8) != 0) {
        const int focusedCurve = focusedBand >= 0 ? bandCurves[static_cast<std::size_t>(focusedBand)]->resultCurveIndex() : -1;
        if (focusedCurve >= 0) {
            placement = results[static_cast<std::size_t>(focusedCurve)]->placement;
            speakers = results[static_cast<std::size_t>(focusedCurve)]->speakers;
        }
        band = firstFreeBand(focusedCurve);
    } else {
        // An explicit curve wins over the one under the point. With neither, the new band takes
        // after the last focused band when there are at least two channels.
        const int target = resultCurve >= 0 ? resultCurve : resultCurveAt(point);
        band = firstFreeBand(target);
        if (band < 0) return -1;
        if (target < 0) {
            if (lastFocusedBand >= 0 && channelCount >= 2) {
                const Curve& last = *bandCurves[static_cast<std::size_t>(lastFocusedBand)];
                placement = nearest(last.value(kStereoPlacement));
                speakers = nearest(last.value(kSpeakers));
            }
        } else {
            ResultCurve& r = *results[static_cast<std::size_t>(target)];
            placement = r.placement;
            speakers = r.speakers;
            // Left and right, or mid and side, are each other's opposites. When both curves run
            // within 1.5 points of each other here they look like one line, so the new band acts
            // on both channels.
            const int opposite = placement == kLeft ? kRight : placement == kRight ? kLeft
                               : placement == kMid  ? kSide : placement == kSide ? kMid : -1;
            if (ResultCurve* o = opposite >= 0 ? findCurve(opposite, speakers) : nullptr) {
                if (!o->valid) updateResultSum(*o);
                if (!r.valid) updateResultSum(r);
                const auto column = static_cast<std::size_t>(std::clamp(static_cast<int>(point.x) + kMargin, 0,
                                                                        static_cast<int>(r.graph.size()) - 1));
                if (column < o->graph.size() && std::abs(o->graph[column] - r.graph[column]) < 1.5f)
                    placement = kStereo;
            }
        }
    }
    if (band < 0) return -1;
    // From here on the change is open, and no return may come before endChange().
    Curve& c = *bandCurves[static_cast<std::size_t>(band)];
    // Every slot the new band gets is one change of the plug-in: one undo step, one host notification.
    editSink.beginChange();
    c.selected.set(false);
    // A plug-in without a dynamic range gets an ordinary gain band instead, and Alt keeps its
    // usual meaning in the drag that follows.
    if (c.parameter(kDynamicRange) == nullptr) flags &= ~4;

    // The band from the point.
    const int shape = shapeForNewBand(point, flags, &c);
    // The parameter may number its shapes differently, so this searches for the stored value that
    // resolves to the wanted shape and falls back to the shape number itself.
    const auto shapeValue = [&c](int s) {
        if (AbstractPluginParameter* p = c.parameter(kShape))
            for (int i = static_cast<int>(p->minimum()); i <= static_cast<int>(p->maximum()); ++i)
                if (nearest(c.resolveSlotValue(kShape, static_cast<float>(i))) == s) return static_cast<float>(i);
        return static_cast<float>(s);
    };
    const auto normalized = [&c](int slot, float plain) {
        AbstractPluginParameter* p = c.parameter(slot);
        return p != nullptr ? p->plainToValue(plain) : plain;
    };
    float frequency = xToLog2(point.x);
    // Rounds on the scale where 69 is the 440 Hz note and each semitone is a twelfth of an octave:
    // 445 Hz lies 0.2 above 69 and becomes 440 Hz.
    if ((flags & 2) != 0) {
        const float n = std::round((frequency - kSemitoneA4) * 12.0f + 69.0f);
        frequency = (n - 69.0f) / 12.0f + kSemitoneA4;
    }
    c.setValue(kFrequency, frequency, 2);
    c.setValue(kShape, shapeValue(shape), 2);
    c.setValue(kStereoPlacement, static_cast<float>(placement), 2);
    c.setValue(kSpeakers, static_cast<float>(speakers), 2);
    c.setValue(kSlope, 1.0f, 2);
    if (c.parameter(kThreshold) != nullptr) c.setValue(kThreshold, normalized(kThreshold, 0.0f), 2);
    if (c.parameter(kDynamicsEnabled) != nullptr) c.setValue(kDynamicsEnabled, 1.0f, 2);
    float v = c.yToValue(point.y);
    if (shape == AnalogFilterPrototype::Notch) {
        c.setValue(kGain, 0.0f, 2);
        c.setValue(kDynamicRange, 0.0f, 2);
        c.setValue(kQ, normalized(kQ, 5.0f), 2);
    } else if (isCut(shape)) {
        c.setValue(kGain, 0.0f, 2);
        // A cut made within a tenth of the display's height of the 0 dB line counts as made on it,
        // 40 points for a height of 400. Its Q then comes from the value 0 rather than from a
        // slightly missed click.
        if (std::abs(point.y - c.valueToY(0.0f)) <= 0.1f * height()) v = 0.0f;
        c.setValue(kQ, c.mapPrimaryToSecondary(v), 2);
        c.setValue(kDynamicRange, 0.0f, 2);
    } else {
        // With flag 4 the static gain stays at 0 and the whole height becomes range.
        c.setValue(kGain, (flags & 4) != 0 ? 0.0f : v, 2);
        c.setValue(kDynamicRange, (flags & 4) != 0 ? v : 0.0f, 2);
        if (AbstractPluginParameter* q = c.parameter(kQ)) {
            float value = q->defaultValue();
            if (isShelf(shape)) {
                value = q->plainToValue(0.3f);
            } else if (grabState == 2) {
                // From a grabbed spectrum the Q grows with the position, from 0.5 at the left edge
                // through 8 in the middle to 15.5 at the right.
                value = q->plainToValue(point.x * 15.0f / width() + 0.5f);
            } else if ((flags & 1) != 0) {
                const ResultCurve* r = findCurve(placement, speakers);
                value = q->plainToValue(r != nullptr ? gainProximityFactor(point.x, r->index) : 1.0f);
            }
            c.setValue(kQ, value, 2);
        }
    }
    // The band is switched on only after its slots are filled, so none of the previous values of a
    // reused band come into use.
    if (c.enableState() != 1) c.setEnableState(1);
    c.qMode.set(qDragByDefault);
    editSink.endChange();
    updateResultCurves();
    markerCurve = -1;
    repaint();
    // A band that is pulled out goes straight on into a drag, whose release stores the undo state
    // for both.
    if ((flags & 1) == 0) editSink.storeUndoState();
    // The Alt that made this band would also lock the drag to one axis. It is ignored until
    // dragBands() sees the key released.
    if ((flags & 4) != 0) altSuppress |= 4;
    anchorBand = band;
    setHoveredBand(band);
    return band;
}

// ----- focus and selection

void EQController::setFocusedBand(int band) {
    if (band < -1 || band >= static_cast<int>(bandCurves.size())) return;
    // Set before any selection changes: bandSelectionChanged() clears the focus when the focused
    // band is deselected, and by now the old band is no longer that one.
    focusedBand = band;
    for (auto& c : bandCurves) c->focused.set(c->index == band && c->isUsed());
    // Focusing a band outside the selection makes it the selection; inside it, the selection stays.
    if (band < 0 || !bandCurves[static_cast<std::size_t>(band)]->selected.get())
        for (auto& c : bandCurves) c->selected.set(c->index == band);
}

// Moves the highlight and the value display from one band to another. Anything outside the list
// counts as no band and takes the display away.
void EQController::setHoveredBand(int band) {
    if (band == hoveredBand) return;
    if (hoveredBand >= 0 && hoveredBand < static_cast<int>(bandCurves.size())) {
        Curve& left = *bandCurves[static_cast<std::size_t>(hoveredBand)];
        left.highlighted.set(false);
        if (left.secondaryHovered) {
            left.secondaryHovered = false;
            // The secondary handle falls back to its resting strength of 100; 255 is for the
            // pointer being on it.
            left.fade(left.secondaryHover, 100, 0);
        }
    }
    hoveredBand = band >= 0 && band < static_cast<int>(bandCurves.size()) ? band : -1;
    if (hoveredBand < 0) {
        showBandValueDisplay(-1);
        return;
    }
    Curve& hovered = *bandCurves[static_cast<std::size_t>(hoveredBand)];
    hovered.highlighted.set(true);
    hovered.refreshValueDisplay();
}

void EQController::selectFocusedBandOnly() {
    // The hold turns one change per band into a single event. It is counted, so this can run
    // inside a handler that holds already.
    ++selectionHolds;
    const AtScopeEnd done([this] {
        --selectionHolds;
        deliverSelectionChanged();
    });
    for (auto& c : bandCurves) c->selected.set(c->index == focusedBand);
}

// Selects the used bands whose handles lie between the anchor and the given band, ends included,
// whichever of the two is on the left.
void EQController::selectBandRange(int band) {
    if (anchorBand < 0 || band < 0 || band >= static_cast<int>(bandCurves.size())) return;
    ++selectionHolds;
    const AtScopeEnd done([this] {
        --selectionHolds;
        deliverSelectionChanged();
    });
    setFocusedBand(band);
    // Compared in whole columns, so a handle a fraction of a point beyond the end still belongs to
    // the range.
    const auto column = [this](int i) { return static_cast<int>(bandCurves[static_cast<std::size_t>(i)]->handleX); };
    const int lo = std::min(column(anchorBand), column(band));
    const int hi = std::max(column(anchorBand), column(band));
    for (auto& c : bandCurves)
        if (c->isUsed()) c->selected.set(static_cast<int>(c->handleX) >= lo && static_cast<int>(c->handleX) <= hi);
    focusLoudestSelected(-1);
}

// Moves the focus to the selected gain band with the largest gain, up or down. If all of them are
// at 0 dB the focus stays. The excluded band is one about to leave the selection.
void EQController::focusLoudestSelected(int excluded) {
    int best = -1;
    float loudest = 0.0f;
    for (const auto& c : bandCurves) {
        if (!c->selected.get() || c->index == excluded || !isGainShape(c->shape())) continue;
        const float v = std::abs(c->handleValue(0));
        if (v > loudest) {
            loudest = v;
            best = c->index;
        }
    }
    if (best >= 0 && best != focusedBand) setFocusedBand(best);
}

// Restores focus and selection from a record of 28 bytes: a 4-byte focus index, then one byte for
// each of 24 bands, where anything but 0 means selected. Shorter records are refused before
// anything changes.
bool EQController::applySelectionState(const std::uint8_t* record, std::size_t length) {
    constexpr std::size_t kRecordSize = 28;
    if (record == nullptr || length < kRecordSize) return false;
    ++selectionHolds;
    const AtScopeEnd done([this] {
        --selectionHolds;
        deliverSelectionChanged();
    });
    std::int32_t focus = 0;
    std::memcpy(&focus, record, sizeof focus);   // the record is little-endian, as every supported target
    const auto used = [this](int i) {
        return i >= 0 && i < static_cast<int>(bandCurves.size()) && bandCurves[static_cast<std::size_t>(i)]->isUsed();
    };
    // A focus on a band that is not in use is ignored and the present focus stays; -1 clears it.
    if (focus == -1 || used(focus)) {
        focusedBand = focus;
        for (auto& c : bandCurves) c->focused.set(c->index == focus);
    }
    // Bands from index 24 on have no byte in the record and become deselected, while unused bands
    // are not touched.
    for (auto& c : bandCurves)
        if (c->isUsed()) c->selected.set(c->index <= 23 && record[4 + static_cast<std::size_t>(std::max(c->index, 0) % 24)] != 0);
    return true;
}

int EQController::countSelectedBands() const {
    int n = 0;
    for (const auto& c : bandCurves)
        if (c->isUsed() && c->selected.get()) ++n;
    return n;
}

// ----- interaction, hover and fades

void EQController::bandSelectionChanged(Curve& band) {
    const bool on = band.selected.get();
    // The first band to be selected takes a vacant focus, and deselecting the focused band gives
    // the focus up without choosing another. Callers that want one call focusLoudestSelected().
    if (on && focusedBand < 0 && band.isUsed()) {
        focusedBand = band.index;
        band.focused.set(true);
    } else if (!on && focusedBand == band.index) {
        focusedBand = -1;
        band.focused.set(false);
    }
    band.fade(band.selectionAlpha, on ? 255 : 0, mode == 3 ? kRubberBandSelectionFadeMs : kSelectionFadeMs);
    updateIdleFill();
    updateSelectionCentre();
    // Marked first and delivered second: while a hold is in force the delivery returns at once,
    // and the mark waits for the last hold to end.
    selectionChangePending = true;
    deliverSelectionChanged();
}

NotifyEvent& EQController::selectionCentreChanged() {
    return *centreEvent;
}

// The centre is the mean x of the selected handles: 100, 200 and 600 give 300. Without a selection
// it is the middle of the display.
void EQController::updateSelectionCentre() {
    // While the band controls are in use the centre they are placed by stays put.
    if (externalInteractionCount > 0) return;
    float sum = 0.0f;
    int n = 0;
    for (auto& c : bandCurves) {
        if (!c->isUsed() || !c->selected.get()) continue;
        // A handle's position may be out of date after a parameter change, so it is laid out
        // before being read.
        if (!c->layoutValid) c->layoutHandle();
        sum += c->handleX;
        ++n;
    }
    const float now = n > 0 ? sum / static_cast<float>(n) : width() * 0.5f;
    if (std::abs(now - centre) <= kChange) return;
    centre = now;
    centreChangePending = true;
    deliverSelectionChanged();
}

// Tells listeners about pending changes once no handler holds them back. Handlers may call it
// freely, as nothing happens without a pending mark.
void EQController::deliverSelectionChanged() {
    if (selectionHolds > 0) return;
    if (selectionChangePending) {
        // A click on empty space holds its deselection back while it may still become a double click.
        if (const gui::Timer* t = singleClickTimer(); t != nullptr && t->isRunning()) return;
        // Cleared before firing, so that a change made by a listener leaves a new mark instead of
        // being wiped out.
        selectionChangePending = false;
        centreChangePending = false;   // the selection's listeners read the centre anyway
        selectionEvent->fire(this);
        return;
    }
    if (!centreChangePending) return;
    centreChangePending = false;
    centreEvent->fire(this);
}

// Steps through the used bands by frequency and wraps around at both ends. Bands at the same
// frequency keep the order of their indices.
void EQController::focusNextBand(bool forward) {
    std::vector<Curve*> used;
    for (auto& c : bandCurves)
        if (c->isUsed()) used.push_back(c.get());
    if (used.empty()) return;
    std::stable_sort(used.begin(), used.end(),
                     [](const Curve* a, const Curve* b) { return a->value(kFrequency) < b->value(kFrequency); });
    ++selectionHolds;
    const AtScopeEnd done([this] {
        --selectionHolds;
        deliverSelectionChanged();
    });
    const auto at = std::find_if(used.begin(), used.end(), [this](const Curve* c) { return c->index == focusedBand; });
    if (used.size() >= 2 && at != used.end()) {
        const auto n = static_cast<std::ptrdiff_t>(used.size());
        const std::ptrdiff_t i = at - used.begin();
        // Going back adds n - 1 instead of subtracting 1, which keeps the index positive: of three
        // bands, the step back from 0 gives 2.
        setFocusedBand(used[static_cast<std::size_t>((i + (forward ? 1 : n - 1)) % n)]->index);
        selectFocusedBandOnly();
        return;
    }
    // Without a focused band to step from, forward starts at the lowest band and backward at the
    // highest.
    Curve& next = forward ? *used.front() : *used.back();
    const bool wasSelected = next.selected.get();
    setFocusedBand(next.index);
    // A band that was already selected keeps the other selected bands with it.
    if (!wasSelected) selectFocusedBandOnly();
}

void EQController::doubleClickAt(gui::BasicPoint<float>) {
    // Mode 1 is a plain press on a band. A double click that opened the frequency for typing has
    // set the mode back to 0 and so gets no menu.
    if (mode == 1 && pressedBand >= 0) showBandMenu(localToWindow(pressPoint));
}

gui::BasicRect<float> EQController::contentBounds() const {
    gui::BasicRect<float> r = FrequencyGainDisplay::contentBounds();
    // MIDI learn marks the gain scale only: its lower end is the content's bottom.
    if (midiLearnActive && hasGainAxis()) r.bottom = std::clamp(gainToY(-gainRange.get()), r.top, r.bottom);
    return r;
}

bool EQController::acceptsReadout(gui::BasicPoint<float> point) {
    return !isInSpectrumStrip(point) && mode != 8 && findBandAt(point, 0.0f) < 0;
}

void EQController::singleClickFired(void*) {
    // The timer has to stop first: deliverSelectionChanged() keeps the deselection back for as
    // long as it runs.
    if (gui::Timer* t = singleClickTimer()) t->stop();
    deliverSelectionChanged();
}

// The result curves' fill fades out while the user works with a highlighted or selected band and
// comes back when the interaction ends.
void EQController::updateIdleFill() {
    bool active = false;
    if (interactionCount > 0)
        for (const auto& c : bandCurves)
            active = active || (c->isUsed() && (c->highlighted.get() || c->selected.get()));
    const int target = active ? 0 : 255;
    // A fade already under way keeps its pace: only a new target starts one.
    if (target == idleFillTarget) return;
    idleFillTarget = target;
    gui::animateInt(fadeAnimator(), idleFillAlpha, target, this,
                    active ? kIdleFillOutMs : selectionFadeTime.get() * 3 / 4, 1);
}

// Interactions are counted, because the mouse and the band controls can overlap. Only the first
// one starts the fades, but each one stops the timer that would hide the selection.
void EQController::beginInteraction() {
    ++interactionCount;
    if (gui::Timer* t = selectionFadeTimer()) t->stop();
    if (interactionCount != 1) return;
    updateIdleFill();
    for (auto& c : bandCurves)
        if (c->selected.get()) c->fade(c->selectionAlpha, 255, kSelectionFadeMs);
}

void EQController::endInteraction() {
    // An end without a matching beginning is ignored, so the count cannot drop below zero.
    if (interactionCount <= 0) return;
    if (--interactionCount != 0) return;
    updateIdleFill();
    if (gui::Timer* t = selectionFadeTimer()) {
        // Half of the fade time is spent waiting and the other half fading: for 1000 ms the
        // selection stays for 500 and then fades over 500. The minimum keeps the interval above
        // zero.
        t->interval.set(std::max(selectionFadeTime.get() / 2, 1));
        t->start();
    }
}

void EQController::selectionFadeFired(void*) {
    if (gui::Timer* t = selectionFadeTimer()) t->stop();
    for (auto& c : bandCurves)
        if (c->selected.get()) c->fade(c->selectionAlpha, 0, selectionFadeTime.get() / 2);
}

// Used by the band controls rather than by the display's own mouse. It counts as one ordinary
// interaction, however many of its own kind are nested.
void EQController::beginExternalInteraction() {
    ++externalInteractionCount;
    if (gui::Timer* t = unhighlightTimer()) t->stop();
    if (externalInteractionCount != 1) return;
    beginInteraction();
    for (auto& c : bandCurves)
        if (c->isUsed()) c->highlighted.set(c->selected.get());
}

void EQController::endExternalInteraction() {
    if (externalInteractionCount <= 0) return;
    if (--externalInteractionCount != 0) return;
    endInteraction();
    // The highlight is not dropped at once; the timer leaves time to begin again, which would stop
    // it.
    if (gui::Timer* t = unhighlightTimer()) t->start();
}

void EQController::unhighlightFired(void*) {
    if (gui::Timer* t = unhighlightTimer()) t->stop();
    for (auto& c : bandCurves)
        if (c->isUsed() && c->index != hoveredBand) c->highlighted.set(false);
    // What moved while the band controls were in use is told as a change of the selection.
    ++selectionHolds;
    // The hold keeps this call from firing the centre event by itself, so the change can go out as
    // one of the selection.
    updateSelectionCentre();
    --selectionHolds;
    if (centreChangePending) selectionChangePending = true;
    deliverSelectionChanged();
}

// Fades the other curves down to 110 and the given one to full. An index outside the list stands
// for none, which brings all curves back to full.
void EQController::highlightResultCurve(int index) {
    if (index < -1 || index >= static_cast<int>(results.size())) index = -1;
    if (index == highlightedResultCurve) return;
    highlightedResultCurve = index;
    for (auto& r : results)
        gui::animateInt(fadeAnimator(), r->highlight, index < 0 || r->index == index ? 255 : kResultCurveDimmed, this,
                        0, 1, r->alive);
}

// Chooses the curve to highlight as the pointer moves. With permanent curves there is no
// highlighting at all.
void EQController::updateResultCurveHighlight(gui::BasicPoint<float> point, bool inside) {
    if (permanentResultCurves > 0) return;
    if (!inside) {
        highlightResultCurve(-1);
        return;
    }
    if (highlightedResultCurve >= 0 && highlightedResultCurve < static_cast<int>(results.size()) &&
        isNear(*results[static_cast<std::size_t>(highlightedResultCurve)], point, kResultCurveStickiness))
        return;
    // The curve with the marker goes first, then the curve of the hovered band, then whatever
    // curve is under the pointer.
    int n = markerCurve;
    if (n < 0 && hoveredBand >= 0) n = bandCurves[static_cast<std::size_t>(hoveredBand)]->resultCurveIndex();
    if (n < 0) n = resultCurveAt(point);
    highlightResultCurve(n);
}

void EQController::mouseEntered() {
    FrequencyGainDisplay::mouseEntered();
    beginInteraction();
}

void EQController::mouseExited() {
    FrequencyGainDisplay::mouseExited();
    // Everything that hung on the pointer is taken back before endInteraction(), which then
    // decides on the idle fill with no band hovered.
    highlightResultCurve(-1);
    if (markerCurve >= 0) repaint();
    markerCurve = -1;
    setHoveredBand(-1);
    setGrabState(0);
    endInteraction();
}

// ----- drag scales

float EQController::maxAbsBandValue(int resultCurve, int kind) const {
    // The largest distance from 0 among the used bands on a curve, in the given kind of
    // handleValue(); 0 when the curve has no bands.
    float m = 0.0f;
    for (const auto& c : bandCurves)
        if (c->isUsed() && c->appliesToResultCurve(resultCurve)) m = std::max(m, std::abs(c->handleValue(kind)));
    return m;
}

// Sets how far each band moves for one point of the pointer, so that the selection keeps its
// proportions. When the loudest band, at 12 dB, is pressed, one at 6 moves at 0.5 and one at -6 at
// -0.5, away from the first.
void EQController::updateDragScales(Curve& band, int kind) {
    // A band outside the selection is turned on its own, as the wheel does, and needs no
    // proportion.
    if (!band.selected.get()) {
        band.dragScale = 1.0f;
        return;
    }
    // The default curve is preferred; failing that, the first curve the band takes part in.
    int curve = defaultResultCurve();
    if (!band.appliesToResultCurve(curve)) {
        curve = -1;
        for (const auto& r : results)
            if (band.appliesToResultCurve(r->index)) {
                curve = r->index;
                break;
            }
    }
    if (curve < 0) {
        // A band outside the channel layout sums into no curve: it alone follows the pointer.
        for (auto& c : bandCurves)
            if (c->isUsed()) c->dragScale = c.get() == &band ? 1.0f : 0.0f;
        return;
    }
    const float v = band.handleValue(kind);
    // The sign of the pressed band makes it follow the pointer's direction even when it cuts. A
    // value of 0 has no sign and makes all bands on the curve move alike.
    const float s = v > 0.0f ? 1.0f : v < 0.0f ? -1.0f : 0.0f;
    const float ms = maxAbsBandValue(curve, kind) * s;
    for (auto& c : bandCurves) {
        if (!c->isUsed()) continue;
        // Every band at 0 dB (or a range of nothing) leaves nothing to be proportional to.
        if (!c->appliesToResultCurve(curve))
            c->dragScale = 0.0f;
        else
            c->dragScale = std::abs(ms) <= kChange ? 1.0f : c->handleValue(kind) / ms;
    }
}

// ----- mouse

void EQController::beginBandDrag(int flags) {
    // Turns a press into a drag of the selection. Focus and selection must be settled before the
    // scales, and the scales before the bands take their starting values.
    if (pressedBand < 0) return;
    Curve& pressed = *bandCurves[static_cast<std::size_t>(pressedBand)];
    // Done before focusing, because setFocusedBand() would otherwise make this band the whole
    // selection.
    if (!pressed.selected.get() && ctrlAtPress) pressed.selected.set(true);
    setFocusedBand(pressedBand);
    // The press had opened an edit for its Alt click, but with the drag that click will not
    // happen, so the edit is closed again.
    if (mode == 9) pressed.closeEdits();
    updateDragScales(pressed, dynamicDrag != 0 ? 1 : 0);
    for (auto& c : bandCurves)
        if (c->isUsed()) c->drag(0, pressPoint, flags);
    mode = 8;
}

void EQController::dragBands(gui::BasicPoint<float> point, int flags) {
    const bool alt = (flags & gui::kMouseAlt) != 0;
    if (alt)
        flags &= ~altSuppress;
    else
        altSuppress &= ~4;
    gui::BasicPoint<float> at = point;
    // A band pulled from the grabbed spectrum stays at the frequency it was made at and moves only
    // up and down.
    if (grabState == 2) at.x = pressPoint.x;
    // The farthest reach on each axis since the press decides the Alt lock. After 30 points
    // sideways and 12 up, the height is held at that of the press; passing near the start again
    // does not switch the axis.
    lockExtent.x = std::max(lockExtent.x, std::abs(point.x - pressPoint.x));
    lockExtent.y = std::max(lockExtent.y, std::abs(point.y - pressPoint.y));
    if ((flags & gui::kMouseAlt) != 0) {
        if (lockExtent.x >= lockExtent.y)
            at.y = pressPoint.y;
        else
            at.x = pressPoint.x;
    }
    for (auto& c : bandCurves)
        if (c->isUsed()) c->drag(1, at, flags);
    const int d = defaultResultCurve();
    // Gives the gain axis the farthest end of any band on the default curve, dynamics included, so
    // that the range can adapt during the drag.
    if (d >= 0) adjustGainRange(maxAbsBandValue(d, 3));
    updateSelectionCentre();
    repaint();
}

// Sets the mode for the moves and the release to come: 1 plain press on a band, 2 empty space, 4
// and 7 Shift on an unselected or selected band, 5 and 6 the same for Ctrl, 9 an Alt click. Mode
// 3, the rubber band, and mode 8, the drag, are entered only by moving.
void EQController::mouseDown(int button, gui::BasicPoint<float> point, int flags) {
    const bool onStrip = isInSpectrumStrip(point);
    FrequencyGainDisplay::mouseDown(button, point, flags);
    // The strip's own press zooms and pans (a double click resets); until its release nothing else acts.
    if (onStrip && hasAxis() && (flags & gui::kMouseDoubleClick) == 0) rangeDragging = true;
    if (onStrip || rangeDragging || !hasAxis() || !hasGainAxis()) return;
    ++selectionHolds;
    const AtScopeEnd done([this] {
        --selectionHolds;
        deliverSelectionChanged();
    });
    int b = findBandAt(point, 0.0f);
    dynamicDrag = 0;
    // During MIDI learn, and for presses meant as something else, a band may still take the focus,
    // but no mode is set and so no drag can follow.
    if (midiLearnActive || (flags & (gui::kMouseEmulatedRight | gui::kMouseWindowsKey)) != 0) {
        if (button == 0 && b >= 0) setFocusedBand(b);
        return;
    }
    if (button != 0) {
        if (b < 0) return;
        pressedBand = b;
        showBandMenu(localToWindow(point));
        focusLoudestSelected(-1);
        return;
    }
    pressPoint = point;
    ctrlAtPress = (flags & gui::kMouseCtrl) != 0;
    lockExtent = {0.0f, 0.0f};
    if (!pressWatch) pressWatch = userInterface().createStopwatch();
    pressWatch->restart();
    // The first press while matching only ends the match; it does not reach the bands.
    if (matchMode != 0) {
        setMatchMode(0);
        return;
    }
    // A press on the grabbed spectrum's line counts as one on empty space: it creates a band there.
    pressOnGrabbedLine = grabPress(point);
    if (pressOnGrabbedLine) b = -1;
    const bool shift = (flags & gui::kMouseShift) != 0;
    const bool ctrl = (flags & gui::kMouseCtrl) != 0;
    const bool alt = (flags & gui::kMouseAlt) != 0;
    bool created = false;
    if (b < 0 && (flags & gui::kMouseDoubleClick) != 0 && !shift && !ctrl) {
        // The second click has come, so the deselection held back by the first need not wait any
        // longer. It goes out together with the new band's selection.
        if (gui::Timer* t = singleClickTimer()) t->stop();
        setGrabState(0);
        gui::BasicPoint<float> at = point;
        const int r = resultCurveAt(point);
        if (r >= 0) {
            const auto column = static_cast<std::size_t>(static_cast<int>(point.x) + kMargin);
            const std::vector<float>& graph = results[static_cast<std::size_t>(r)]->graph;
            // On a flat stretch of the curve, within 2 points of 0 dB, the band is made at exactly
            // 0 dB instead of a small stray gain.
            if (column < graph.size() && std::abs(graph[column] - gainToY(0.0f)) <= 2.0f) at.y = gainToY(0.0f);
        }
        b = createBandAt(at, alt ? 4 : 0, -1);
        created = b >= 0;
        if (created && alt && bandCurves[static_cast<std::size_t>(b)]->parameter(kDynamicRange) != nullptr)
            dynamicDrag = 1;
    }
    if (b >= 0) {
        Curve& c = *bandCurves[static_cast<std::size_t>(b)];
        mode = 1;
        pressedBand = b;
        if (c.hitsSecondaryHandle(point)) dynamicDrag = 2;
        if (alt && !created) {
            // Alt with Ctrl steps the shape and with Shift the slope. Alt alone switches the band,
            // or its dynamics when the press is on the secondary handle.
            altParameterSlot = ctrl ? kShape : shift ? kSlope : dynamicDrag == 2 ? kDynamicsEnabled : kEnabled;
            if (AbstractPluginParameter* p = c.parameter(altParameterSlot)) {
                // The edit opens at the press and the value changes at the release. The entry in
                // editOpen lets closeEdits() find it, whether the press ends as a click or as a
                // drag.
                editSink.beginEdit(*p);
                c.editOpen[static_cast<std::size_t>(altParameterSlot)] = true;
                mode = 9;
            }
        }
        if (shift && mode != 9) {
            // On a selected band the decision waits for the release, because the press may still
            // become a drag of the whole selection; an unselected one is taken in right away.
            if (c.selected.get()) {
                mode = 7;
            } else {
                selectBandRange(b);
                mode = 4;
            }
        }
        if (!ctrl && mode != 9) {
            setFocusedBand(b);
            // A double click on a band types its frequency into the pop-up.
            if ((flags & gui::kMouseDoubleClick) != 0 && !created && bandValueDisplay() != nullptr &&
                valueDisplayBand >= 0) {
                editValueDisplayLine(0);
                mode = 0;
            }
        } else if (ctrl && mode != 9) {
            // As with Shift, a selected band is deselected only at the release, so that it can
            // still be dragged with Ctrl held.
            if (c.selected.get()) {
                mode = 6;
            } else {
                c.selected.set(true);
                focusLoudestSelected(-1);
                mode = 5;
            }
        }
        return;
    }
    // Remembers what was selected for a rubber band that may follow. Without Shift or Ctrl it
    // starts from nothing, so the old selection is replaced.
    for (auto& c : bandCurves)
        if (static_cast<std::size_t>(c->index) < selectionSnapshot.size())
            selectionSnapshot[static_cast<std::size_t>(c->index)] = (shift || ctrl) && c->selected.get();
    rubberBandActive = false;
    pressedBand = -1;
    mode = 2;
    if (ctrlAtPress || hoveredBand < 0 || hoveredBand >= static_cast<int>(bandCurves.size())) return;
    // A press inside the hovered band's fill picks that band, as a press on its handle would.
    Curve& hovered = *bandCurves[static_cast<std::size_t>(hoveredBand)];
    if (!hovered.isUsed()) return;
    hovered.updateGraph();
    if (resultCurveAt(point) >= 0 || !hitsFilledArea(hovered, point)) return;
    // The mode stays 2, so moving can still pull a band or open a rubber band. With pressedBand
    // set, the release leaves the selection alone.
    pressedBand = hovered.index;
    setFocusedBand(pressedBand);
    selectFocusedBandOnly();
}

void EQController::updateRubberBand(gui::BasicPoint<float> point) {
    // The far edges are one point further out because the test below leaves them out; a rectangle
    // of no size would otherwise contain nothing.
    const gui::BasicRect<float> r{std::min(pressPoint.x, point.x), std::min(pressPoint.y, point.y),
                                  std::max(pressPoint.x, point.x) + 1.0f, std::max(pressPoint.y, point.y) + 1.0f};
    if (rubberBandActive && std::abs(r.left - rubberBand.left) <= 0.001f && std::abs(r.top - rubberBand.top) <= 0.001f &&
        std::abs(r.right - rubberBand.right) <= 0.001f && std::abs(r.bottom - rubberBand.bottom) <= 0.001f)
        return;
    rubberBand = r;
    rubberBandActive = true;
    float nearestX = width();
    for (auto& c : bandCurves) {
        if (!c->isUsed()) continue;
        const bool inside = c->handleX >= r.left && c->handleX < r.right && c->handleY >= r.top && c->handleY < r.bottom;
        const bool was = static_cast<std::size_t>(c->index) < selectionSnapshot.size() &&
                         selectionSnapshot[static_cast<std::size_t>(c->index)];
        // Inside the rectangle the remembered state is reversed, outside it is restored. A
        // selected band that the rectangle passes over and leaves is selected again. The pressed
        // band stays selected throughout.
        c->selected.set(inside != was || c->index == pressedBand);
        // The selected band closest to where the rectangle began becomes the anchor for a later
        // Shift click.
        if (c->selected.get() && std::abs(c->handleX - pressPoint.x) <= nearestX) {
            nearestX = std::abs(c->handleX - pressPoint.x);
            anchorBand = c->index;
        }
    }
    focusLoudestSelected(-1);
    repaint();
}

void EQController::mouseMove(gui::BasicPoint<float> point, int flags) {
    FrequencyGainDisplay::mouseMove(point, flags);
    if (midiLearnActive || matchMode != 0 || !hasAxis() || !hasGainAxis()) return;
    ++selectionHolds;
    const AtScopeEnd done([this] {
        --selectionHolds;
        deliverSelectionChanged();
    });
    // Declared after the delivery and therefore run before it, on each way out from here on.
    const AtScopeEnd focus([this, point] { followGrabFocus(point.x); });
    if (soloActive) {
        soloDrag(point);
        return;
    }
    if (mode == 0) {
        if (rangeDragging || isInSpectrumStrip(point)) {
            setHoveredBand(-1);
            return;
        }
        if (grabState == 2) {
            grabHover(point, false);
            return;
        }
        const int r = resultCurveAt(point);
        // The marker promises that a band can be pulled out here, so it shows only if a free band
        // is left for this curve.
        const int marker = r >= 0 && firstFreeBand(r) >= 0 ? r : -1;
        if (marker != markerCurve || (marker >= 0 && markerX != point.x)) repaint();
        markerCurve = marker;
        markerX = point.x;
        // Hovering reaches much farther than pressing: a band lights up within 100 points, but its
        // handle is hit only within 10.
        int c = findBandAt(point, 100.0f);
        if (c >= 0 && highlightedResultCurve >= 0) {
            // Near the handle every result curve shows fully; farther off only the highlighted curve's bands
            // are taken.
            if (findBandAt(point, kHandleRadius) == c)
                highlightResultCurve(-1);
            else if (bandCurves[static_cast<std::size_t>(c)]->resultCurveIndex() != highlightedResultCurve)
                c = -1;
        }
        setHoveredBand(c);
        updateResultCurveHighlight(point, true);
        if (c >= 0) {
            Curve& band = *bandCurves[static_cast<std::size_t>(c)];
            const bool near = band.hitsSecondaryHandle(point);
            if (near != band.secondaryHovered) {
                band.secondaryHovered = near;
                band.fade(band.secondaryHover, near ? 255 : 100, 0);
            }
        }
        grabHover(point, c >= 0 || r >= 0);
        return;
    }
    if (mode == 3) {
        updateRubberBand(point);
        return;
    }
    if (mode == 8) {
        dragBands(point, flags);
        return;
    }
    if (std::abs(point.x - pressPoint.x) <= kDragThreshold && std::abs(point.y - pressPoint.y) <= kDragThreshold)
        return;
    if (mode == 2) {
        // On the grabbed spectrum a band is made only from a press on its line, for the curve of all channels.
        const int target = grabState == 2 ? (pressOnGrabbedLine ? defaultResultCurve() : -1) : resultCurveAt(pressPoint);
        // A drag from empty space lets go of the grabbed spectrum, since a rubber band follows.
        if (target < 0) setGrabState(0);
        int band = -1;
        if (target >= 0) {
            const ResultCurve& r = *results[static_cast<std::size_t>(target)];
            const auto column = static_cast<std::size_t>(std::clamp(static_cast<int>(point.x) + kMargin, 0,
                                                                    static_cast<int>(r.graph.size()) - 1));
            const float y = r.graph.empty() ? gainToY(0.0f) : r.graph[column];
            const bool alt = (flags & gui::kMouseAlt) != 0;
            // Pulled from the grabbed spectrum, the band lands on the peak the pointer is beside.
            const float x = grabState == 2 ? peakLabels().snapToPeak(point.x) : point.x;
            band = createBandAt({x, y}, 1 | (alt ? 4 : 0), target);
            if (band >= 0 && alt && bandCurves[static_cast<std::size_t>(band)]->parameter(kDynamicRange) != nullptr)
                dynamicDrag = 1;
        }
        // There was no curve under the press or no free band for it, so the same drag opens a
        // rubber band.
        if (band < 0) {
            mode = 3;
            updateRubberBand(point);
            return;
        }
        setFocusedBand(band);
        selectFocusedBandOnly();
        pressedBand = band;
        Curve& made = *bandCurves[static_cast<std::size_t>(band)];
        if (grabState == 2) {
            made.updateGraph();
            grabBandCreated(made);
        }
        // The new band's handle becomes the place of the press, so the drag begins without a jump
        // although the real press was elsewhere.
        pressPoint = {point.x, made.handleY};
        // The drag starts and takes this very move at once, so the axis lock and the scales are
        // ready before the next event.
        beginBandDrag(flags);
        dragBands(point, flags);
        return;
    }
    // A press held still before moving starts from where the pointer is now, not where it went down.
    if (pressWatch && pressWatch->elapsed() > kReanchorMs) pressPoint = point;
    beginBandDrag(flags);
    dragBands(point, flags);
}

// Steps the parameter of an Alt click to its next usable value and wraps around after the last
// one. The press has already opened the edit, and it is closed here.
void EQController::cycleAltParameter() {
    if (pressedBand < 0 || altParameterSlot < 0) return;
    Curve& c = *bandCurves[static_cast<std::size_t>(pressedBand)];
    AbstractPluginParameter* p = c.parameter(altParameterSlot);
    if (p == nullptr) return;
    const int count = nearest(p->maximum()) + 1;
    int v = nearest(c.value(altParameterSlot));
    // At most one full round, so the search ends even if no value fits.
    for (int tries = 0; tries < count; ++tries) {
        v = (v + 1) % std::max(count, 1);
        const int resolved = nearest(c.resolveSlotValue(altParameterSlot, static_cast<float>(v)));
        // State 2 would take the band out of use, so with three states the click goes from 1 past
        // 2 to 0 and then back to 1.
        if (altParameterSlot == kEnabled && resolved == 2) continue;
        // Passes over slopes that the band's shape cannot have.
        if (altParameterSlot == kSlope && !EQFilter::isSlopeApplicable(c.shape(), resolved)) continue;
        break;
    }
    c.setValue(altParameterSlot, static_cast<float>(v), 2);
    c.closeEdits();
    editSink.storeUndoState();
}

// Finishes what the press and the moves have begun, according to the mode, and then clears the
// press state for the next one.
void EQController::mouseUp(int button, gui::BasicPoint<float> point, int flags) {
    rangeDragging = false;
    FrequencyGainDisplay::mouseUp(button, point, flags);
    ++selectionHolds;
    const AtScopeEnd done([this] {
        --selectionHolds;
        deliverSelectionChanged();
    });
    endSolo();
    switch (mode) {
    case 8:
        for (auto& c : bandCurves)
            if (c->isUsed()) {
                c->drag(2, point, flags);
                // The Q mode set for a new band holds for its first drag only.
                c->qMode.set(false);
            }
        focusLoudestSelected(-1);
        setGrabState(0);
        editSink.storeUndoState();
        break;
    case 2:
        setGrabState(0);
        // A Ctrl click on empty space makes a band, with Alt a dynamic one, at the place of the
        // press rather than of the release.
        if (ctrlAtPress) {
            const int b = createBandAt(pressPoint, (flags & gui::kMouseAlt) != 0 ? 4 : 0, -1);
            if (b >= 0) setFocusedBand(b);
        } else if (pressedBand < 0) {
            // Remembered because createBandAt() gives a new band the placement of this one, and
            // the next line clears the focus.
            lastFocusedBand = focusedBand;
            const bool wasPending = selectionChangePending;
            setFocusedBand(-1);
            const auto pressed = static_cast<int>(pressWatch ? pressWatch->elapsed() : 0u);
            // The time for a double click runs from the press: with 500 ms allowed and 120 already
            // held, the deselection waits 380 more.
            const int rest = userInterface().doubleClickTime() - pressed;
            // Waits only if this very click changed the selection. An older pending change goes
            // out without delay.
            if (gui::Timer* t = singleClickTimer(); t != nullptr && !wasPending && selectionChangePending && rest > 0) {
                t->interval.set(rest);
                t->start();
            }
        }
        break;
    case 3:
        // The bands were already selected during the move, so only the rectangle has to go.
        rubberBandActive = false;
        repaint();
        break;
    case 7:
        selectBandRange(pressedBand);
        break;
    case 9:
        cycleAltParameter();
        break;
    case 1:
    case 5:
    case 6:
        anchorBand = focusedBand;
        if (mode == 6 && pressedBand >= 0) {
            // The focus moves on while the band is still selected; deselecting first would leave
            // no focus at all.
            if (pressedBand == focusedBand) focusLoudestSelected(pressedBand);
            bandCurves[static_cast<std::size_t>(pressedBand)]->selected.set(false);
        } else if (mode == 1) {
            selectFocusedBandOnly();
        }
        break;
    default:
        break;
    }
    // These fields mean something only between press and release, and a value left over would
    // steer the next press.
    mode = 0;
    pressedBand = -1;
    dynamicDrag = 0;
    altParameterSlot = -1;
}

// ----- wheel

bool EQController::scrolled(gui::ScrollPhase phase, gui::BasicPoint<float> point, int flags,
                            gui::BasicPoint<float> speed, gui::BasicPoint<float> pixels) {
    // Decides which bands a wheel event reaches and in which direction. Returning true without
    // doing anything marks the event as handled.
    if (midiLearnActive) return true;
    if (isInSpectrumStrip(point) || rangeDragging)
        return FrequencyGainDisplay::scrolled(phase, point, flags, speed, pixels);
    if (!hasAxis() || !hasGainAxis()) return true;
    ++selectionHolds;
    const AtScopeEnd done([this] {
        --selectionHolds;
        deliverSelectionChanged();
    });
    // Turning the wheel while a band is held down counts as the start of a drag, so the press does
    // not end as a click afterwards.
    if (pressedBand >= 0 && mode != 0 && mode != 2 && mode != 3 && mode != 8) beginBandDrag(flags);
    // The band is picked at the start of the gesture and kept, so handles that move under the
    // pointer do not pass the wheel to another band.
    if (phase == gui::ScrollPhase::begin) wheelBand = findBandAt(point, 100.0f);
    if (wheelBand >= static_cast<int>(bandCurves.size())) wheelBand = -1;
    // Goes on only during a drag, or with nothing pressed and a band in reach.
    if (mode != 8 && (mode != 0 || wheelBand < 0)) return true;
    const bool ctrl = (flags & gui::kMouseCtrl) != 0;
    const bool alt = (flags & gui::kMouseAlt) != 0;
    Curve* under = wheelBand >= 0 ? bandCurves[static_cast<std::size_t>(wheelBand)].get() : nullptr;
    Curve* subject = under != nullptr ? under
                     : focusedBand >= 0 && focusedBand < static_cast<int>(bandCurves.size())
                         ? bandCurves[static_cast<std::size_t>(focusedBand)].get()
                         : nullptr;
    const int kind = phase == gui::ScrollPhase::end ? 0 : ctrl ? 1 : alt ? 3 : 2;
    // The proportions are taken once, when gain or range scrolling begins. Taking them again at
    // each step would let them drift with the changing values.
    if (kind != wheelKind && (alt || ctrl) && subject != nullptr) updateDragScales(*subject, alt && !ctrl ? 1 : 0);
    wheelKind = kind;
    float direction = 1.0f;
    if (subject != nullptr && subject->shape() == AnalogFilterPrototype::Bell && ((!alt && !ctrl) || mode == 8)) {
        // Turning the wheel up makes a boost's peak stand out more and a cut's dip likewise, whichever side of
        // 0 dB the bell lies.
        const float gain = subject->value(kGain);
        const float reach = gain + subject->effectiveDynamicRange();
        bool flip;
        // Without a drag, a boost that stays a boost is reversed. When the dynamics carry the band
        // across 0 dB, as a gain of 6 with a range of -9 does, the side the pointer is on decides.
        if (mode == 8)
            flip = (dynamicDrag != 0 ? gain : reach) > 0.0f;
        else
            flip = (gain >= 0.0f && reach >= 0.0f) || ((gain < 0.0f) != (reach < 0.0f) && yToGain(point.y) > 0.0f);
        if (flip) direction = -1.0f;
    }
    const float verticalSpeed = direction * speed.y;
    const float verticalPixels = direction * pixels.y;
    // A band outside the selection is scrolled alone and the selection stays as it was; otherwise
    // all selected bands turn together.
    if (mode != 8 && under != nullptr && !under->selected.get()) {
        under->wheel(phase, flags, verticalSpeed, verticalPixels);
    } else if (phase == gui::ScrollPhase::step || mode != 8) {
        for (auto& c : bandCurves)
            if (c->isUsed() && c->selected.get()) c->wheel(phase, flags, verticalSpeed, verticalPixels);
    }
    // One undo step for the whole gesture. During a drag the release of the mouse stores it
    // instead.
    if (phase == gui::ScrollPhase::end && mode != 8) editSink.storeUndoState();
    return true;
}
