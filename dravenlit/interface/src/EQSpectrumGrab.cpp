/*
 * Lets the user take hold of a displayed spectrum, labels its peaks, solos a band while the mouse
 * is held and computes the curve of the match mode. The grab runs on grabState: 0 is idle, 1 armed
 * and 2 grabbed. Hover, press and timer events all go through setGrabState(), which also sets the
 * plotter's damping, colours and hold. In state 2 updateSpectra() refreshes the peak labels, and
 * hovering snaps its marker to them. Solo runs from beginSolo() through soloDrag() to endSolo().
 * Working state for grab and solo is shared in the BandTools object.
 */
#include "dravenlit/interface/EQBandMenu.h"

#include "EQControllerShapes.h"

#include "dravenlit/core/AbstractPluginParameter.h"
#include "dravenlit/core/IntervalTimer.h"
#include "dravenlit/core/ValueFormatting.h"
#include "dravenlit/gui/Animator.h"
#include "dravenlit/gui/Bitmap.h"
#include "dravenlit/gui/Canvas.h"
#include "dravenlit/gui/HSLColor.h"
#include "dravenlit/gui/RootControl.h"
#include "dravenlit/gui/Text.h"
#include "dravenlit/gui/Timer.h"
#include "dravenlit/gui/UserInterface.h"
#include "dravenlit/interface/AnimateIntProperty.h"
#include "dravenlit/interface/SpectrumPlotter.h"
#include "dravenlit/interface/SpectrumPresenter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

using namespace eq_detail;

namespace {

// Arming needs the pointer within 16 points of the spectrum, while a grab lasts until it is 50
// away, so small movements at the edge do not switch the state back and forth. kKeepReach also
// limits how far an armed pointer may stray from its anchor.
constexpr float kArmReach = 16.0f;
constexpr float kKeepReach = 50.0f;
constexpr float kLineReach = 7.0f;
constexpr float kSnapReach = 10.0f;
constexpr int kFadeMs = 250;
constexpr int kSoloFadeMs = 100;
// Dragging 30 points up adds 3 to the solo gain.
constexpr float kSoloDbPerPoint = 0.1f;
constexpr float kDragThreshold = 4.0f;

// The slots' opacities live inside the editor's own tools, so their fades carry the editor's
// liveness token.
std::weak_ptr<const void> aliveOf(const EQController& e) {
    return e.liveness();
}

} // namespace

// ----- peak labels

EQController::SpectrumPeakLabels::SpectrumPeakLabels(EQController& owner)
    : editor(owner), stopwatch(owner.userInterface().createStopwatch()) {
    for (Slot& s : slots) {
        s.text = owner.userInterface().createText();
        s.text->size.set(9.0f);
    }
    // Distances here count display columns. update() uses the same kMinimumDistance as the limit
    // within which a slot follows a moving peak, so a change to it affects both the search and the
    // matching.
    finder.maxPeaks.set(kMaxPeaks);
    finder.minDistance.set(kMinimumDistance);
    finder.start.set(0);
    finder.threshold.set(kThresholdDb);
    finder.useMagnitude.set(false);
}

EQController::SpectrumPeakLabels::~SpectrumPeakLabels() = default;

// Column -1 marks a free slot. Setting due lets the next update() run at once instead of waiting
// for kRefreshMs; setGrabState() calls this on entering state 2, so labels start afresh with each
// grab.
void EQController::SpectrumPeakLabels::reset() {
    for (Slot& s : slots) {
        s.column = -1;
        s.shown = false;
        s.opacity = 1;
    }
    stopwatch->restart();
    due = true;
}

// Takes Hz, but the note formatter gets the base-2 logarithm. Below 1000 the fraction is cut off,
// not rounded: 440.6 gives "440 Hz".
std::string EQController::SpectrumPeakLabels::textFor(float hz) const {
    if (editor.showNoteNames) return formatNoteWithCents(std::log2(hz));
    if (hz >= 1000.0f) return formatNumber(hz / 1000.0f, "*1f") + " kHz";
    char text[32];
    std::snprintf(text, sizeof text, "%d", static_cast<int>(hz));
    return std::string(text) + " Hz";
}

// Assigns the found peaks to the slots in three steps: a peak first goes to the nearest slot
// already showing one close by, otherwise to a free slot, and slots left over fade out. This keeps
// a label attached to its peak while the peak drifts.
void EQController::SpectrumPeakLabels::update() {
    if (!due && stopwatch->elapsed() < kRefreshMs) return;
    const int p = editor.grabSpectrum;
    if (p < 0 || p >= static_cast<int>(editor.plotters().size())) return;
    // Cleared only after the plotter index has passed its check, so a refresh requested by reset()
    // stays pending until there is a spectrum to read.
    due = false;
    stopwatch->restart();
    ++updates;
    const SpectrumPresenter& presenter = editor.plotters()[static_cast<std::size_t>(p)]->spectrumPresenter();
    // The finder is given a bare pointer into this buffer, so it must not be resized between
    // setData() and findPeaks(). Keeping it in the tools lets its storage be reused from one
    // refresh to the next.
    std::vector<float>& levels = editor.bandTools().grabLevels;
    levels.resize(static_cast<std::size_t>(std::max(presenter.outputCount(), 0)));
    std::copy_n(presenter.output(), levels.size(), levels.begin());
    finder.setData(levels.data(), static_cast<std::int32_t>(levels.size()));
    finder.findPeaks();
    // order[given..] are the slots not given a peak yet; a slot keeps following the peak it showed.
    std::array<int, kSlotCount> order{};
    for (int i = 0; i < kSlotCount; ++i)
        order[static_cast<std::size_t>(i)] = i;
    int given = 0;
    const std::vector<float>& hz = editor.frequencyTable();
    gui::Animator* animator = editor.fadeAnimator();
    for (const PeakFinder::Peak& peak : finder.peaks()) {
        if (given >= kSlotCount) break;
        int chosen = -1;
        // The comparison below is strict, so a slot exactly kMinimumDistance columns away does not
        // follow the peak.
        int nearestDistance = kMinimumDistance;
        for (int k = given; k < kSlotCount; ++k) {
            const Slot& s = slots[static_cast<std::size_t>(order[static_cast<std::size_t>(k)])];
            if (s.column < 0) continue;
            const int d = std::abs(s.column - peak.index);
            if (d < nearestDistance) {
                nearestDistance = d;
                chosen = k;
            }
        }
        // Stops at the first free slot, and does not run at all if a nearby slot was found.
        for (int k = given; chosen < 0 && k < kSlotCount; ++k)
            if (slots[static_cast<std::size_t>(order[static_cast<std::size_t>(k)])].column < 0) chosen = k;
        // No slot is near and none is free, for instance because old labels are still fading out.
        // The peak goes unlabelled until a later refresh.
        if (chosen < 0) continue;
        // Moves the chosen slot into the assigned front part. With order 0, 1, 2 and nothing given
        // yet, choosing k = 2 yields 2, 1, 0, and the next peak looks at 1 and 0 only.
        std::swap(order[static_cast<std::size_t>(given)], order[static_cast<std::size_t>(chosen)]);
        Slot& s = slots[static_cast<std::size_t>(order[static_cast<std::size_t>(given)])];
        ++given;
        s.column = peak.index;
        // The frequency table has kMargin extra columns in front, hence the shift. A column past
        // its end gets its frequency from the axis mapping instead.
        const auto at = static_cast<std::size_t>(peak.index + kMargin);
        s.text->text.set(
            textFor(at < hz.size() ? hz[at] : std::exp2(editor.xToLog2(static_cast<float>(peak.index)))));
        // The fade-in starts only when a slot goes from hidden to shown; a label that follows its
        // peak is not animated again.
        if (!s.shown) {
            s.shown = true;
            gui::animateInt(animator, s.opacity, 255, &editor, 0, 1, aliveOf(editor));
        }
    }
    for (int k = given; k < kSlotCount; ++k) {
        Slot& s = slots[static_cast<std::size_t>(order[static_cast<std::size_t>(k)])];
        if (s.column < 0) continue;
        // The column is kept during the fade, so draw() still has a place for the label and a peak
        // returning nearby can take the same slot again. The slot becomes free once its opacity
        // reaches 0, here or in draw().
        s.shown = false;
        gui::animateInt(animator, s.opacity, 0, &editor, 0, 1, aliveOf(editor));
        if (s.opacity <= 0) s.column = -1;
    }
}

void EQController::SpectrumPeakLabels::draw(gui::Canvas& canvas) {
    const gui::Bitmap* mark = editor.images[kPeakMark].get();
    const gui::Bitmap* background = editor.images[kPeakLabelBackground].get();
    // updateSpectra() tests for the same bitmap before it calls update(), so without a background
    // labels are neither computed there nor drawn.
    if (background == nullptr || background->width() == 0) return;
    const float scale = editor.backingScale();
    for (Slot& s : slots) {
        if (s.column < 0) continue;
        if (!s.shown && s.opacity <= 0) {
            s.column = -1; // faded out: free again
            continue;
        }
        const float x = static_cast<float>(s.column);
        // The height is read from the current output at every draw, so mark and label ride on the
        // line between refreshes; only the column waits for update().
        const float y = editor.spectrumLevelY(editor.grabSpectrum, s.column);
        editor.drawCentred(canvas, mark, x, y, s.opacity);
        const float w = s.text->measuredWidth() + 18.0f;
        // Bitmap sizes are in pixels and the layout in points: a height of 40 at scale 2 takes 20
        // points.
        const float h = static_cast<float>(background->height()) / scale;
        const float centre = y - 24.0f;
        // Only the left and top edges are snapped, and the size is added afterwards, so rounding
        // cannot change the box's size as it moves. A text 40 wide at x = 100 gives a box 58 wide,
        // from 71 to 129 before snapping.
        const gui::BasicRect<float> box{editor.snap(x - w * 0.5f), editor.snap(centre - h * 0.5f),
                                        editor.snap(x - w * 0.5f) + w, editor.snap(centre - h * 0.5f) + h};
        canvas.drawStretchedBitmap(*background,
                                   {0.0f, 0.0f, static_cast<float>(background->width()) / scale, h}, box,
                                   s.opacity, 0.0f);
        canvas.drawText(
            *s.text,
            {editor.snap(x - s.text->measuredWidth() * 0.5f), editor.snap(centre - s.text->height() * 0.5f)},
            s.opacity);
    }
}

// Returns x unchanged unless a labelled column lies less than kSnapReach away. With labels at 94
// and 107, x = 100 becomes 94. Labels that are fading out still attract, as they keep their
// column.
float EQController::SpectrumPeakLabels::snapToPeak(float x) const {
    float best = x;
    float distance = kSnapReach;
    for (const Slot& s : slots) {
        if (s.column < 0) continue;
        const float d = std::abs(static_cast<float>(s.column) - x);
        if (d < distance) {
            distance = d;
            best = static_cast<float>(s.column);
        }
    }
    return best;
}

EQController::SpectrumPeakLabels& EQController::peakLabels() {
    return bandTools().labels;
}

// ----- spectrum grab

int EQController::grabPlotterIndex() const {
    // The second plotter is preferred while visible. The first is returned even if hidden, which
    // is why isUnderSpectrum() checks visibility itself; -1 means there are no plotters.
    const auto& list = plotters();
    if (list.size() >= 2 && list[1]->visible.get()) return 1;
    return list.empty() ? -1 : 0;
}

// An invalid plotter or column yields the height of level -180 instead of reading outside the
// output, so callers can pass a pointer position unchecked.
float EQController::spectrumLevelY(int plotter, int column) const {
    if (plotter < 0 || plotter >= static_cast<int>(plotters().size())) return levelToY(-180.0f);
    const SpectrumPresenter& presenter = plotters()[static_cast<std::size_t>(plotter)]->spectrumPresenter();
    if (column < 0 || column >= presenter.outputCount()) return levelToY(-180.0f);
    return levelToY(presenter.output()[column]);
}

// True if the spectrum reaches the point, with a tolerance of n points upwards and n columns to
// either side. With a maximum level of 0, a range of 60, an axis of 100 and margins totalling 10,
// y = 50 and n = 10 give level -30; one column at or above that is enough.
bool EQController::isUnderSpectrum(gui::BasicPoint<float> point, float n) const {
    const int p = grabPlotterIndex();
    if (p < 0 || !plotters()[static_cast<std::size_t>(p)]->visible.get()) return false;
    const float range = maximumLevel.get() - minimumLevel.get();
    const float axis = levelAxisHeight();
    if (!(range > 0.0f) || !(axis > 0.0f)) return false;
    // The level at y + n on the level axis: the spectrum lies above the point when it reaches it.
    const float level = maximumLevel.get() - (point.y + n - topMargin.get() - inset.get()) * range / axis;
    const SpectrumPresenter& presenter = plotters()[static_cast<std::size_t>(p)]->spectrumPresenter();
    const int count = presenter.outputCount();
    const int x = static_cast<int>(std::floor(point.x));
    const int reach = static_cast<int>(n);
    for (int c = std::max(x - reach, 0); c <= std::min(x + reach, count - 1); ++c)
        if (presenter.output()[c] >= level) return true;
    return false;
}

void EQController::setSpectrumEmphasis(bool on) {
    if (on == spectrumEmphasis) return;
    spectrumEmphasis = on;
    updatePlotterHold();
}

bool EQController::updateSpectra(float elapsedMs) {
    // The base class runs first, so the labels are taken from the output it has just refreshed.
    const bool changed = FrequencyGainDisplay::updateSpectra(elapsedMs);
    const gui::Bitmap* background = images[kPeakLabelBackground].get();
    if (changed && grabState == 2 && background != nullptr && background->width() > 0) peakLabels().update();
    return changed;
}

// Works out the hold from both causes together, so ending a grab does not release a spectrum that
// emphasis still holds, and the reverse. It must run after any change to spectrumEmphasis,
// grabState or grabSpectrum.
void EQController::updatePlotterHold() {
    for (std::size_t i = 0; i < plotters().size(); ++i)
        plotters()[i]->spectrumPresenter().hold.set(spectrumEmphasis ||
                                                    (grabState == 2 && static_cast<int>(i) == grabSpectrum));
}

void EQController::rememberPlotterColours() {
    // The product's colours of the first two plotters, as they were before the grab first recoloured one.
    if (plotters().empty()) return;
    BandTools& t = bandTools();
    // Taken once only: a second capture during a grab would store the grab's own colours as the
    // ones to return to.
    if (t.coloursRemembered) return;
    for (std::size_t i = 0; i < 2 && i < plotters().size(); ++i) {
        t.rememberedLine[i] = plotters()[i]->lineColor.get();
        t.rememberedFill[i] = plotters()[i]->fillColor.get();
    }
    t.coloursRemembered = true;
}

// Targets are derived from the remembered colours, not from the plotter's current ones, so
// repeated calls do not add up. A remembered fill alpha of 100 becomes 150 when armed, however
// often this runs, and 128 when grabbed; state 0 fades back to the remembered colours.
void EQController::updateGrabColours() {
    BandTools& t = bandTools();
    if (grabSpectrum < 0 || grabSpectrum >= static_cast<int>(plotters().size())) return;
    SpectrumPlotter& plotter = *plotters()[static_cast<std::size_t>(grabSpectrum)];
    rememberPlotterColours();
    const auto slot = static_cast<std::size_t>(std::min(grabSpectrum, 1));
    gui::Color line = t.rememberedLine[slot];
    gui::Color fill = t.rememberedFill[slot];
    if (grabState != 0) {
        line = gui::Color{255, 255, 255, 200};
        gui::HSLColor hsl = gui::HSLColor::fromColor(fill);
        hsl.saturation = 150.0f;
        hsl.lightness = 100.0f;
        hsl.alpha = std::min(hsl.alpha + 50.0f, 255.0f);
        // Hue alone marks a locked grab; an unlocked one keeps the hue of the remembered fill.
        if (grabLocked) hsl.hue = 210.0f;
        fill = hsl.toColor();
        if (grabState == 2) {
            line.alpha = 255;
            fill.alpha = 128;
        }
    }
    gui::animateColorProperty(fadeAnimator(), plotter.lineColor, line, this, kFadeMs);
    gui::animateColorProperty(fadeAnimator(), plotter.fillColor, fill, this, kFadeMs);
}

void EQController::setGrabState(int newState) {
    int next = newState;
    // A locked grab refuses every change, including the one to idle. Code that has to end it must
    // clear grabLocked first, as matchModeChanged() does.
    if (grabState == 2 && grabLocked) return;
    if (!spectrumGrabEnabled) next = 0;
    if (next == grabState || next < 0 || next > 2) return;
    BandTools& t = bandTools();
    // The index is at least 0 even without plotters, so each use of it still needs the size check.
    grabSpectrum = std::max(grabPlotterIndex(), 0);
    const int previous = grabState;
    grabState = next;
    gui::Animator* animator = fadeAnimator();
    if (grabSpectrum < static_cast<int>(plotters().size())) {
        SpectrumPlotter& plotter = *plotters()[static_cast<std::size_t>(grabSpectrum)];
        SpectrumPresenter& presenter = plotter.spectrumPresenter();
        // Keyed to the plotter's life: the window may drop it while the fade runs.
        gui::animateFloatProperty(animator, plotter.lineWidth, next == 2 ? 1.5f : 1.0f, this, kFadeMs,
                                  plotter.liveness());
        presenter.smoothingWidth.set(next == 2 ? 5 : 3);
        if (next == 1) gui::animateLimitedFloatProperty(animator, presenter.fallDamping, 1.0f, this, 1000);
        if (next == 0) {
            gui::animateLimitedFloatProperty(animator, presenter.riseDamping, 0.0f, this, kFadeMs);
            gui::animateLimitedFloatProperty(animator, presenter.fallDamping, 0.0f, this, kFadeMs);
            // The list holds bare pointers. The providers themselves stay in responseOffsets,
            // ready for grabBandCreated() to add again.
            presenter.offsetProviders.clear();
        }
    }
    if (next == 0) grabLocked = false;
    updatePlotterHold();
    updateGrabColours();
    gui::animateInt(animator, grabOverlayAlpha, next == 2 ? 255 : 0, this, kFadeMs, 1, liveness());
    if (next == 2) {
        if (bandValueDisplay() != nullptr) showBandValueDisplay(-1);
        grabMarkerX = -1.0f;
        t.labels.reset();
    }
    // Stopping first gives an armed state its full waiting time. On entering state 2 the timer
    // stays off, so the grab locks only after a press starts it again.
    t.grabTimer->stop();
    if (next == 1) t.grabTimer->start();
    // Listeners hear of entering or leaving state 2, not of arming or disarming.
    if ((previous == 2) != (next == 2)) t.spectrumModeChanged.fire(this);
    repaint();
}

// One timer serves two waits: in state 1 its end turns arming into a grab, in state 2 it turns a
// press into a lock.
void EQController::grabTimerFired() {
    BandTools& t = bandTools();
    if (grabState == 1) {
        setGrabState(2);
    } else if (grabState == 2) {
        t.grabTimer->stop();
        grabLocked = true;
        updateGrabColours();
    } else {
        t.grabTimer->stop();
    }
}

void EQController::grabHover(gui::BasicPoint<float> point, bool overBandOrCurve) {
    if (overBandOrCurve) {
        setGrabState(0);
        return;
    }
    if (grabState == 0) {
        if (isUnderSpectrum(point, kArmReach)) {
            grabAnchor = point;
            setGrabState(1);
        }
    } else if (grabState == 1) {
        // The distance is measured from where arming began, not from the last position, so a slow
        // drift also disarms once it exceeds 50 points on either axis.
        if (std::abs(point.x - grabAnchor.x) > kKeepReach || std::abs(point.y - grabAnchor.y) > kKeepReach)
            setGrabState(0);
    } else {
        const int column = static_cast<int>(std::floor(point.x));
        const float y0 = spectrumLevelY(grabSpectrum, column);
        // The marker needs a free band as well as a pointer near the line; -1 means no marker.
        const bool onLine = std::abs(y0 - point.y) < kLineReach && firstFreeBand(-1) >= 0;
        const float marker = onLine ? peakLabels().snapToPeak(point.x) : -1.0f;
        if (marker != grabMarkerX) repaint();
        grabMarkerX = marker;
        if (grabSpectrum < static_cast<int>(plotters().size())) {
            SpectrumPresenter& presenter =
                plotters()[static_cast<std::size_t>(grabSpectrum)]->spectrumPresenter();
            presenter.riseDamping.set(onLine ? 1.0f : 0.0f);
        }
        // Has no effect on a locked grab, as setGrabState() refuses the change.
        if (!isUnderSpectrum(point, kKeepReach)) setGrabState(0);
    }
}

void EQController::followGrabFocus(float x) {
    const bool armedOrHeld = grabState == 1 || grabState == 2;
    if (!armedOrHeld || grabSpectrum < 0 || grabSpectrum >= static_cast<int>(plotters().size())) return;
    // Rises and falls slow down around the pointer, so the part of the spectrum under it holds still.
    plotters()[static_cast<std::size_t>(grabSpectrum)]->spectrumPresenter().focusPoint.set(
        static_cast<std::int32_t>(x));
}

// Returns true only for a press within kLineReach of the line in state 2. Any other press may
// change the lock or the timer but returns false.
bool EQController::grabPress(gui::BasicPoint<float> point) {
    BandTools& t = bandTools();
    if (grabState == 1) {
        // The lock is set ahead of the grab: setGrabState() heeds it only in state 2, so the timer
        // can still lead from 1 to 2, and the grab then starts locked. Disarming clears it again.
        grabLocked = true;
        t.grabTimer->stop();
        t.grabTimer->start();
        return false;
    }
    if (grabState != 2) return false;
    const int column = static_cast<int>(std::floor(point.x));
    if (std::abs(spectrumLevelY(grabSpectrum, column) - point.y) < kLineReach) return true;
    // Away from the line a press releases an existing lock. Without one, a press under the
    // spectrum starts the wait after which grabTimerFired() locks.
    if (grabLocked) {
        grabLocked = false;
        updateGrabColours();
    } else if (isUnderSpectrum(point, 0.0f)) {
        t.grabTimer->stop();
        t.grabTimer->start();
    }
    return false;
}

namespace {

/** A band's response as an offset of the grabbed spectrum, per display column. */
class ResponseOffset final : public SpectrumPresenter::OffsetProvider {
public:
    // Keeps a reference, so the curve must outlive this object.
    explicit ResponseOffset(const EQController::Curve& c) : band(c) {}
    // The response has kMargin columns in front: index 12.7 reads response[12 + kMargin]. Negative
    // indices count as 0, and those past the end add nothing.
    float offsetAt(float index) override {
        // A band freed meanwhile leaves the spectrum as it was measured.
        const auto i = static_cast<std::size_t>(std::max(0.0f, index)) + EQController::kMargin;
        return band.isUsed() && i < band.response.size() ? band.response[i] : 0.0f;
    }
    const EQController::Curve& band;
};

} // namespace

// Makes the grabbed spectrum include the new band's response. There is one provider per band
// index, reused when that band is created again. The index is cast to an unsigned size, so it must
// not be negative.
void EQController::grabBandCreated(Curve& band) {
    if (grabState != 2 || grabSpectrum >= static_cast<int>(plotters().size())) return;
    BandTools& t = bandTools();
    auto& offsets = t.responseOffsets;
    if (static_cast<std::size_t>(band.index) >= offsets.size())
        offsets.resize(static_cast<std::size_t>(band.index) + 1);
    auto& offset = offsets[static_cast<std::size_t>(band.index)];
    if (!offset) offset = std::make_unique<ResponseOffset>(band);
    auto& list = plotters()[static_cast<std::size_t>(grabSpectrum)]->spectrumPresenter().offsetProviders;
    // The presenter's list stores addresses. Growing responseOffsets moves its owning pointers but
    // not the providers, so these stay valid. The search keeps a band from being added, and so
    // counted, twice.
    if (std::find(list.begin(), list.end(), offset.get()) == list.end()) list.push_back(offset.get());
}

// ----- solo

bool EQController::beginSolo(gui::BasicPoint<float> pressAt) {
    // Solos the band shown in the value display. Returns false, with nothing changed, if a solo is
    // already running, the band is unused or there is no parameter to solo it with.
    if (soloActive || valueDisplayBand < 0 || valueDisplayBand >= static_cast<int>(bandCurves.size()))
        return false;
    Curve& band = *bandCurves[static_cast<std::size_t>(valueDisplayBand)];
    if (!band.isUsed() || (soloParameter == nullptr && band.parameter(kSolo) == nullptr)) return false;
    BandTools& t = bandTools();
    soloActive = true;
    if (soloGainParameter != nullptr) soloGainParameter->setValue(0.0f, 0);
    // Solo is either one shared parameter holding the band's index, with -1 for none, or a switch
    // on each band. endSolo() makes the same choice to undo it.
    if (soloParameter != nullptr)
        soloParameter->setValue(static_cast<float>(band.index), 0);
    else
        band.parameter(kSolo)->setValue(1.0f, 0);
    pressedBand = soloBand = band.index;
    mode = 1;
    pressPoint = pressAt;
    t.soloStart = pressAt;
    // Read back after the reset above, so a drag starts from the value the parameter really took.
    t.soloStartGain = soloGainParameter != nullptr ? soloGainParameter->value() : 0.0f;
    t.soloStartX = log2ToX(band.value(kFrequency));
    t.soloStartFrequency = band.value(kFrequency);
    t.soloMoved = false;
    t.soloGainEditOpen = false;
    if (gui::RootControl* r = root(); r != nullptr && r->captured() != this) {
        r->setMouseCapture(this);
        // Records that the capture was taken here, so endSolo() leaves alone one that was already
        // held.
        t.soloCaptured = true;
    }
    gui::animateInt(fadeAnimator(), soloAlpha, 255, this, kSoloFadeMs, 1, liveness());
    repaint();
    return true;
}

void EQController::soloDrag(gui::BasicPoint<float> point) {
    if (!soloActive || soloBand < 0 || soloBand >= static_cast<int>(bandCurves.size()) || !tools) return;
    BandTools& t = *tools;
    // Movement of up to 4 points on both axes still counts as a plain press. Once past that, the
    // whole distance from the press applies, not just the excess.
    if (!t.soloMoved && std::abs(point.x - t.soloStart.x) <= kDragThreshold &&
        std::abs(point.y - t.soloStart.y) <= kDragThreshold)
        return;
    t.soloMoved = true;
    Curve& band = *bandCurves[static_cast<std::size_t>(soloBand)];
    // The band moves by the pointer's offset and does not jump to it: with the band at x = 300, a
    // press at 310 and a drag to 330 put it at 320.
    if (band.parameter(kFrequency) != nullptr)
        band.setValue(kFrequency, xToLog2(t.soloStartX + point.x - t.soloStart.x), 1);
    // Vertically only the solo gain moves: the band's gain and a cut's Q stay as they are.
    if (soloGainParameter != nullptr && isGainShape(band.shape())) {
        const float gain = std::clamp(t.soloStartGain - (point.y - t.soloStart.y) * kSoloDbPerPoint,
                                      soloGainParameter->minimum(), soloGainParameter->maximum());
        // The edit is opened once, before the first change, and soloGainEditOpen tells endSolo()
        // to close it.
        if (!t.soloGainEditOpen) {
            t.soloGainEditOpen = true;
            editSink.beginEdit(*soloGainParameter);
        }
        editSink.performEdit(*soloGainParameter, gain);
    }
    repaint();
}

void EQController::endSolo() {
    if (!soloActive) return;
    // Cleared first, so a call made again while this one is still running returns at once.
    soloActive = false;
    BandTools* t = tools.get();
    Curve* band = soloBand >= 0 && soloBand < static_cast<int>(bandCurves.size())
                      ? bandCurves[static_cast<std::size_t>(soloBand)].get()
                      : nullptr;
    if (soloParameter != nullptr)
        soloParameter->setValue(-1.0f, 0);
    else if (band != nullptr && band->parameter(kSolo) != nullptr)
        band->parameter(kSolo)->setValue(0.0f, 0);
    // Must be worked out before the flags are reset below. A press without a drag leaves both
    // conditions false and stores no undo state.
    const bool edited =
        t != nullptr &&
        (t->soloGainEditOpen || (band != nullptr && band->value(kFrequency) != t->soloStartFrequency));
    if (t != nullptr && t->soloGainEditOpen && soloGainParameter != nullptr)
        editSink.endEdit(*soloGainParameter);
    if (band != nullptr) band->closeEdits();
    if (edited) editSink.storeUndoState();
    mode = 0;
    pressedBand = -1;
    // While the tools are closing, the parameters and edits above are still finished, but
    // listeners, mouse capture and the fade are left alone.
    if (t == nullptr || t->closing) return;
    t->soloGainEditOpen = false;
    t->soloMoved = false;
    if (t->soloCaptured) {
        t->soloCaptured = false;
        if (gui::RootControl* r = root(); r != nullptr && r->captured() == this) r->setMouseCapture(nullptr);
    }
    // A listener may destroy the editor, so no member may be touched after the call until the
    // token has been checked.
    const std::weak_ptr<const void> alive = liveness();
    t->soloEnded.fire(this);
    if (alive.expired()) return;
    gui::animateInt(fadeAnimator(), soloAlpha, 0, this, kSoloFadeMs, 1, liveness());
    repaint();
}

void EQController::cancelMouse() {
    // A lost capture never brings the release that would end a held solo.
    endSolo();
    rangeDragging = false;
    FrequencyGainDisplay::cancelMouse();
}

// ----- EQ match mode

void EQController::setMatchMode(int newMode) {
    if (newMode == matchMode || newMode < 0 || newMode > 2) return;
    matchMode = newMode;
    matchModeChanged();
}

void EQController::updateMatchPlotterWidths() {
    if (plotters().size() <= 2) return;
    // The width is odd in every case: 1200 points give 4 and so 9, 600 give 2, raised to 3, and so
    // 7. Outside match mode it is 3.
    const int w = matchMode != 0 ? 2 * std::max(static_cast<int>(width() / 300.0f), 3) + 1 : 3;
    for (std::size_t i = 1; i <= 2; ++i)
        plotters()[i]->spectrumPresenter().smoothingWidth.set(w);
}

void EQController::matchModeChanged() {
    if (matchMode != 0) {
        // Without this, setGrabState(0) would refuse to end a locked grab.
        grabLocked = false;
        setGrabState(0);
        setHoveredBand(-1);
        if (bandValueDisplay() != nullptr) showBandValueDisplay(-1);
        // updateMatchCurve() leaves out bands whose matchAlpha is not 0, so this makes the bands
        // present now eligible for its sum.
        for (auto& c : bandCurves)
            c->matchAlpha = 0;
    }
    updateMatchPlotterWidths();
    for (std::size_t i = 1; i <= 2 && i < plotters().size(); ++i) {
        SpectrumPresenter& presenter = plotters()[i]->spectrumPresenter();
        // Both match modes accumulate; mode 2 also turns live off. Mode 0 restores live display
        // without accumulation.
        presenter.accumulate.set(matchMode != 0);
        presenter.live.set(matchMode != 2);
    }
    gui::animateInt(fadeAnimator(), matchOverlayAlpha, matchMode != 0 ? 255 : 0, this, kFadeMs, 1,
                    liveness());
    bandTools().spectrumModeChanged.fire(this);
    repaint();
}

// Builds the curve as the third plotter's spectrum minus the second's, plus the responses of the
// eligible bands, and stores it as y positions. The array has kMargin extra columns on both sides,
// as the responses do.
void EQController::updateMatchCurve() {
    const auto count = static_cast<std::size_t>(std::max(0.0f, width())) + 2 * kMargin;
    std::vector<float> difference(count, 0.0f);
    if (plotters().size() >= 3) {
        const SpectrumPresenter& first = plotters()[1]->spectrumPresenter();
        const SpectrumPresenter& second = plotters()[2]->spectrumPresenter();
        const int n = std::min(first.outputCount(), second.outputCount());
        // Both spectra need at least 9 points; otherwise the difference stays 0 and only the bands
        // shape the curve. The last test guarantees an inner column for the margins to copy.
        if (std::min(first.pointCount(), second.pointCount()) >= 9 && n > 0 && count > 2 * kMargin) {
            for (std::size_t i = kMargin; i < count - kMargin; ++i) {
                // Columns past the shorter output repeat its last value: with n = 500, column 700
                // reads 499.
                const int c = std::min(static_cast<int>(i) - kMargin, n - 1);
                difference[i] = second.output()[c] - first.output()[c];
            }
            // The margins continue the outermost values flat, so the curve does not drop to 0
            // beyond the edges.
            for (std::size_t i = 0; i < kMargin; ++i) {
                difference[i] = difference[kMargin];
                difference[count - 1 - i] = difference[count - 1 - kMargin];
            }
        }
    }
    const int target = defaultResultCurve();
    if (!bypassed.get())
        for (auto& c : bandCurves) {
            if (c->enableState() != 1 || c->matchAlpha != 0 || !appliesInLayout(*c) ||
                !c->appliesToResultCurve(target))
                continue;
            // Brings the response up to date before it is read below.
            c->updateGraph();
            for (std::size_t i = 0; i < count && i < c->response.size(); ++i)
                difference[i] += c->response[i];
        }
    matchGraph.resize(count);
    for (std::size_t i = 0; i < count; ++i)
        matchGraph[i] = gainToY(difference[i]);
}
