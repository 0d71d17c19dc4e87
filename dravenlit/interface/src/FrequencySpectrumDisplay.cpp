/*
 * Draws live spectra over the logarithmic frequency axis, with fading grid lines, frequency
 * labels, a read-out at the mouse and a strip along the bottom for zooming and panning. animate is
 * the entry for each frame: it passes the elapsed time to the plotters while their sources are
 * locked and asks for a repaint if one of them changed. Grid lines are rendered into bitmaps as
 * soon as their inputs change; labels, read-out and edge fades wait behind flags for the next
 * draw. Drags and scrolling in the strip end in setRangeAround, which keeps the frequency under
 * the mouse in place as far as the limits allow.
 */
#include "dravenlit/interface/FrequencySpectrumDisplay.h"

#include "dravenlit/core/IntervalTimer.h"
#include "dravenlit/core/MeasurementSources.h"
#include "dravenlit/core/ValueFormatting.h"
#include "dravenlit/gui/Bitmap.h"
#include "dravenlit/gui/Canvas.h"
#include "dravenlit/gui/Gradient.h"
#include "dravenlit/gui/Text.h"
#include "dravenlit/gui/Timer.h"
#include "dravenlit/gui/UserInterface.h"
#include "dravenlit/interface/SpectrumKernels.h"
#include "dravenlit/interface/SpectrumPlotter.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace {

constexpr float kLowestLog2 = 3.321928f;  // 10 Hz
constexpr float kHighestLog2 = 14.872675f; // 30 kHz
constexpr float kFadeStripWidth = 150.0f;
constexpr float kFadeAlphaPerOctave = 120.0f;
constexpr float kLabelSnap = 20.0f;
constexpr float kLabelFadeDistance = 60.0f;
// Share of the newest mouse movement in the running average that tells zooming from panning.
constexpr float kMotionSmoothing = 0.1f;
// Octaves of span change per point, as a power of two: 100 points double or halve the span.
constexpr float kZoomPerPoint = 0.01f;
constexpr float kWheelOctaves = 5.0f;

// Picks the multiples of a decade that get a label, more of them the more room there is.
bool labelledDigit(int digit, int density) {
    if (density >= 2) return true;
    if (density == 1) return digit == 1 || digit == 2 || digit == 3 || digit == 5 || digit == 7;
    return digit == 1 || digit == 2 || digit == 5;
}

} // namespace

FrequencySpectrumDisplay::FrequencySpectrumDisplay(gui::UserInterface& userInterface, gui::Animator* animator)
    : FrequencyDisplay(userInterface), animatorPtr(animator), scaleBackground(userInterface.createBitmap()),
      labelsBitmap(userInterface.createBitmap()), horizontalLine(userInterface.createBitmap()),
      verticalLine(userInterface.createBitmap()), readoutBitmap(userInterface.createBitmap()),
      leftFade(userInterface.createBitmap()), rightFade(userInterface.createBitmap()), text(userInterface.createText()),
      readoutTimer(userInterface.createTimer()), stopwatch(userInterface.createStopwatch()) {
    // The timer measures how long the mouse has rested before the read-out appears.
    readoutTimer->interval.set(kReadoutDelayMs);
    readoutTimer->tick.add(NotifyEvent::bind(*this, &FrequencySpectrumDisplay::readoutTimerFired));
    minimumFrequency.set(kLowestLog2);
    maximumFrequency.set(kHighestLog2);
    renderGridBitmaps();
}

FrequencySpectrumDisplay::~FrequencySpectrumDisplay() {
    // The animator was given this object's address, so it has to let go before the object
    // disappears.
    if (registered && animatorPtr != nullptr) animatorPtr->removeAnimation(this);
    // The display owns the timer through a plain pointer.
    delete readoutTimer;
}

void FrequencySpectrumDisplay::propertyChanged(AbstractProperty& property) {
    if (&property == &fadeLength || &property == &gridColor) {
        // Rendered at once, since the grid bitmaps have no flag that drawing could check.
        renderGridBitmaps();
    } else if (&property == &scaleColor || &property == &scaleSpacing || &property == &scaleBackgroundFade) {
        labelsRendered = false;
        readoutValid = false;
    } else if (&property == &scaleAlpha) {
        // While the mouse is over the strip the labels stay at full strength, whatever the new
        // value.
        labelAlpha = hovering ? 255 : scaleAlpha.get();
    } else if (&property == &topMargin || &property == &scaleReserve || &property == &minimumLevel) {
        repaint();
    } else if (isRangeProperty(property)) {
        // Label positions and the choice of labels depend on the range.
        labelsRendered = false;
    } else if (&property == &zoomable && zoomable.get()) {
        // Switching zooming on makes the current range the widest one: lowest() and highest() then
        // serve as the limits for zooming, for the double click and for the edge fades. Both ends
        // are read before either limit is set.
        const float low = minimumFrequency.get();
        const float high = maximumFrequency.get();
        minimumFrequency.setRange(low, high);
        maximumFrequency.setRange(low, high);
    }
    FrequencyDisplay::propertyChanged(property);
}

void FrequencySpectrumDisplay::resized() {
    gui::Control::resized();
    // Fits the curves to the new size without letting any time pass for them.
    updateSpectra(0.0f);
    renderGridBitmaps();
    labelsRendered = false;
    fadesRendered = false;
}

void FrequencySpectrumDisplay::backingScaleChanged() {
    gui::Control::backingScaleChanged();
    renderGridBitmaps();
    labelsRendered = false;
    fadesRendered = false;
    readoutValid = false;
}

// ----- plotters and frames

void FrequencySpectrumDisplay::addPlotter(SpectrumPlotter& plotter) {
    // Only the address is kept, so a plotter has to be removed before it is destroyed.
    plotterList.push_back(&plotter);
    updateAnimationRegistration();
}

void FrequencySpectrumDisplay::removePlotter(SpectrumPlotter& plotter) {
    std::erase(plotterList, &plotter);
    updateAnimationRegistration();
}

bool FrequencySpectrumDisplay::anyPlotterVisible() const {
    return std::any_of(plotterList.begin(), plotterList.end(),
                       [](const SpectrumPlotter* p) { return p->visible.get(); });
}

void FrequencySpectrumDisplay::updateAnimationRegistration() {
    const bool wanted = anyPlotterVisible() && animatorPtr != nullptr;
    // Starts or removes the animation only on a change, so repeated calls do not register the
    // display twice.
    if (wanted == registered) return;
    registered = wanted;
    if (wanted) {
        animatorPtr->startAnimation(this, this, this);
    } else {
        if (animatorPtr != nullptr) animatorPtr->removeAnimation(this);
        // No more frames will come, so this clears the last curve from the screen.
        repaint();
    }
}

bool FrequencySpectrumDisplay::updateSpectra(float elapsedMs) {
    const auto start = std::chrono::steady_clock::now();
    // All sources are locked before the first update and released after the last, so that the
    // spectra shown together belong to the same moment. A source shared by several plotters is
    // locked and unlocked once for each of them.
    for (SpectrumPlotter* plotter : plotterList)
        if (SpectrumSource* s = plotter->spectrumPresenter().spectrumSource()) s->lock();
    bool any = false;
    // The call stands left of the operator on purpose: the other way round, plotters after the
    // first changed one would be skipped.
    for (SpectrumPlotter* plotter : plotterList) any = plotter->update(elapsedMs) || any;
    for (SpectrumPlotter* plotter : plotterList)
        if (SpectrumSource* s = plotter->spectrumPresenter().spectrumSource()) s->unlock();
    // Includes the time spent waiting for the locks, as the clock starts before the first of them.
    lockHoldNs = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count();
    return any;
}

void FrequencySpectrumDisplay::animate() {
    if (!plotterList.empty()) {
        const float elapsed = static_cast<float>(stopwatch->elapsed());
        // Restarted right after reading, so the time spent in the update counts toward the next
        // frame.
        stopwatch->restart();
        if (updateSpectra(elapsed)) {
            repaint();
            return;
        }
    }
    // mouseMove leaves its repaint to the next frame while the display is animated, which joins
    // several mouse events into one repaint.
    if (readoutNeedsRepaint) {
        readoutNeedsRepaint = false;
        repaint();
    }
}

// ----- level axis

float FrequencySpectrumDisplay::levelAxisHeight() const {
    // One point less than the space left by margins and reserves, so that the minimum level still
    // lies inside it.
    return height() - 2.0f * inset.get() - bottomMargin.get() - static_cast<float>(scaleReserve.get()) -
           topMargin.get() - 1.0f;
}

float FrequencySpectrumDisplay::levelToY(float level) const {
    const float range = maximumLevel.get() - minimumLevel.get();
    const float axis = levelAxisHeight();
    // No level axis: nothing rises above the bottom.
    if (!(range > 0.0f) || !(axis > 0.0f)) return std::trunc(height());
    // Higher levels have smaller y: with levels from 0 to -100 on an axis of 200 points, -25 lies
    // 50 points below the top.
    return topMargin.get() + inset.get() + (maximumLevel.get() - level) * axis / range;
}

bool FrequencySpectrumDisplay::buildCurve(std::vector<float>& graph, const float* levels, std::int32_t count,
                                          const spectrum::Kernels* rows) const {
    const auto lead = static_cast<std::size_t>(SpectrumPlotter::kLeadValues);
    const float bottom = std::trunc(height());
    // Room for the lead values before and after the curve; the ones after it keep the bottom value
    // set here.
    graph.assign(static_cast<std::size_t>(count) + 2 * lead, bottom);
    const float range = maximumLevel.get() - minimumLevel.get();
    const float axis = levelAxisHeight();
    bool above = false;
    // Without a level axis every y stays at the bottom, as levelToY puts it.
    if (count > 0 && range > 0.0f && axis > 0.0f)
        above = (rows != nullptr ? *rows : spectrum::defaultKernels())
                    .curve(levels, count, topMargin.get() + inset.get(), maximumLevel.get(), axis, range, bottom,
                           graph.data() + lead);
    const float first = count > 0 ? graph[lead] : bottom;
    // Repeats the first curve value ahead of the curve, so that it enters at that height instead
    // of climbing from the bottom.
    std::fill_n(graph.begin(), lead, first);
    return above;
}

// ----- grid

void FrequencySpectrumDisplay::renderFadeBitmap(gui::Bitmap& bitmap, bool vertical, gui::Color color) {
    const float scale = backingScale();
    const float pixel = 1.0f / scale;
    // Vertical lines span the whole height, horizontal ones stop before the reserve at the right.
    const float length = vertical ? height() : width() - rightReserve.get();
    if (length <= 0.0f) {
        bitmap.setSize(0.0f, 0.0f);
        return;
    }
    bitmap.setSize(vertical ? pixel : length, vertical ? length : pixel);
    bitmap.clear();
    color.alpha = static_cast<std::uint8_t>(scaledLineAlpha(color.alpha, scale));
    // Limits each ramp to about half the line so that short lines still fade at both ends: length
    // 100 at scale 2 with a fade of 80 gives 50.
    const float m = std::trunc(std::min(fadeLength.get(), (length + pixel) / 2.0f));
    // Same colour with alpha 0, so the ramp changes only the opacity and not the hue.
    gui::Color clear = color;
    clear.alpha = 0;
    gui::Gradient ramp;
    ramp.addStop(clear, 0.0f);
    ramp.addStop(color, 1.0f);
    const auto span = [&](float from, float to) -> gui::BasicRect<float> {
        return vertical ? gui::BasicRect<float>{0.0f, from, pixel, to} : gui::BasicRect<float>{from, 0.0f, to, pixel};
    };
    if (m > 0.0f) {
        bitmap.fillGradient(span(0.0f, m), ramp, vertical ? 3 : 1);
        bitmap.fillGradient(span(length - m, length), ramp, vertical ? 2 : 0);
    }
    // The stretch between the two ramps has the full colour.
    bitmap.getCanvas().fillRect(span(m, length - m), color);
}

void FrequencySpectrumDisplay::renderGridBitmaps() {
    renderFadeBitmap(*verticalLine, true, gridColor.get());
    renderFadeBitmap(*horizontalLine, false, gridColor.get());
}

void FrequencySpectrumDisplay::drawGridLine(gui::Canvas& canvas, int frequency) {
    const float x = frequencyToX(static_cast<float>(frequency));
    // Distance to the nearer side, never negative.
    const float d = std::max(0.0f, std::min(width() - rightReserve.get() - x, x + 1.0f));
    // The bitmap already fades toward top and bottom; this adds the fade toward the sides. With a
    // fade of 60 and a distance of 30 it gives 128, and a gridAlpha of 100 then becomes 50. A fade
    // length of 0 takes the first case, so there is no division by zero.
    const int edge = d >= fadeLength.get() ? 255 : static_cast<int>(std::lround(d * 255.0f / fadeLength.get()));
    const int alpha = gridAlpha.get() * edge / 255;
    if (alpha <= 0) return;
    canvas.drawBitmap(*verticalLine, {x, 0.0f, x + 1.0f / backingScale(), height()}, {0.0f, 0.0f}, alpha);
}

// ----- scale

float FrequencySpectrumDisplay::labelRowHeight() {
    // Overwrites the text object shared with labels and read-out, so callers must set their own
    // text after this call.
    text->text.set("0");
    return text->height() + text->baselineOffset();
}

void FrequencySpectrumDisplay::setScaleBackground(const gui::Bitmap* image, gui::BasicPoint<float> sourceOffset) {
    // The image is only referenced and must stay alive while it is set. The labels' flag is
    // cleared too because renderScale also renders the background.
    scaleImage = image;
    scaleImageOffset = sourceOffset;
    labelsRendered = false;
    fadesRendered = false;
}

void FrequencySpectrumDisplay::renderScale() {
    labelsRendered = true;
    labels.clear();
    const float fade = scaleBackgroundFade.get();
    if (scaleImage != nullptr && fade > 0.0f) {
        // At least one full fade high, otherwise the reserve and inset plus half the fade: a fade
        // of 20 over a reserve of 30 gives 40 rows.
        const float rowsHigh = std::trunc(std::max(fade, static_cast<float>(scaleReserve.get()) + inset.get() + fade / 2.0f));
        scaleBackground->setSize(width(), rowsHigh);
        scaleBackground->clear();
        gui::Canvas& canvas = scaleBackground->getCanvas();
        for (int r = 0; r < static_cast<int>(rowsHigh); ++r) {
            const float y = static_cast<float>(r);
            // Each row is copied with its own alpha, from 0 at the top to 255 once the fade length
            // is reached: row 5 of a fade of 20 gets 63.
            const int alpha = static_cast<int>(std::min(y, fade) * 255.0f / fade);
            // The source offset lines the last row up with the bottom of the display, so the image
            // continues without a shift.
            canvas.drawBitmap(*scaleImage, {0.0f, y, width(), y + 1.0f},
                              {scaleImageOffset.x, scaleImageOffset.y + height() - rowsHigh + y}, alpha);
        }
    } else {
        scaleBackground->setSize(0.0f, 0.0f);
    }
    if (!hasAxis()) {
        // drawScale takes the zero width as the sign that there are no labels.
        labelsBitmap->setSize(0.0f, 0.0f);
        return;
    }
    // Measures the room between 900 and 1000 Hz, the narrowest gap within a decade: 20 points give
    // density 1, and 40 or more give 2.
    const int density = std::min(2, static_cast<int>((frequencyToX(1000.0f) - frequencyToX(900.0f)) * 0.05f));
    text->color.set(scaleColor.get());
    const float rowHeight = labelRowHeight();
    labelsBitmap->setSize(width(), rowHeight);
    labelsBitmap->clear();
    gui::Canvas& canvas = labelsBitmap->getCanvas();
    const float limit = width() - 2.0f * inset.get();
    // The last step makes decade 1000000000, which still fits a 32-bit int before the loop ends.
    for (int decade = 10; decade <= 100000000; decade *= 10) {
        bool stop = false;
        for (int digit = 1; digit <= 9; ++digit) {
            const int frequency = digit * decade;
            const float x = frequencyToX(static_cast<float>(frequency));
            // x grows with the frequency, so the first label past the limit ends both loops.
            if (x > limit) {
                stop = true;
                break;
            }
            if (!(x > 2.0f * inset.get()) || !labelledDigit(digit, density)) continue;
            // From 1000 on each frequency is a whole multiple of 1000, so the division loses
            // nothing: 20000 becomes 20k.
            const std::string shown =
                frequency < 1000 ? std::to_string(frequency) : std::to_string(frequency / 1000) + "k";
            text->text.set(shown);
            const float w = text->measuredWidth();
            canvas.drawText(*text, {x - w / 2.0f, 0.0f}, 255);
            // Position and width are kept for drawScale, which cuts single labels out of the
            // bitmap, and for snapping.
            labels.push_back({std::log2(static_cast<float>(frequency)), x, w, shown});
        }
        if (stop) break;
    }
}

const std::vector<FrequencySpectrumDisplay::ScaleLabel>& FrequencySpectrumDisplay::scaleLabels() {
    if (!labelsRendered) renderScale();
    return labels;
}

std::string FrequencySpectrumDisplay::readoutText(float x) const {
    return formatNumber(std::exp2(static_cast<double>(xToLog2(x))), "*3f") + " Hz";
}

void FrequencySpectrumDisplay::drawScale(gui::Canvas& canvas) {
    if (!labelsRendered) renderScale();
    if (scaleBackground->width() > 0) {
        const float h = scaleBackground->pointBounds().bottom;
        canvas.drawBitmap(*scaleBackground, {0.0f, height() - h, width(), height()}, {0.0f, 0.0f}, 255);
    }
    if (labelsBitmap->width() == 0) return;
    const float rowHeight = labelsBitmap->pointBounds().bottom;
    const float top = height() - rowHeight - scaleSpacing.get();
    const int a = labelAlpha;
    const int r = readoutLevel;
    // Without a read-out all labels share one alpha and go out in a single call.
    if (r <= 0) {
        canvas.drawBitmap(*labelsBitmap, {0.0f, top, width(), top + rowHeight}, {0.0f, 0.0f}, a);
        return;
    }
    // The read-out is rendered again only after its position or look has changed, not for each
    // step of its fade.
    if (!readoutValid) {
        text->color.set(readoutColor.get());
        text->text.set(readoutText(readoutX));
        const float w = text->measuredWidth();
        readoutBitmap->setSize(w, rowHeight);
        readoutBitmap->clear();
        readoutBitmap->getCanvas().drawText(*text, {0.0f, 0.0f}, 255);
        // The text object is shared with the labels, so it gets their colour back.
        text->color.set(scaleColor.get());
        readoutValid = true;
    }
    const float w = readoutBitmap->pointBounds().right;
    const float left = readoutX - w / 2.0f;
    const float right = readoutX + w / 2.0f;
    // Labels near the read-out fade with it; those under it give way.
    const auto fadeAt = [&](float gap) {
        // 60 points times 4.25 make 255, so labels that far away are untouched. With read-out and
        // labels at 255, a gap of 30 leaves alpha 127 and a gap of 0 leaves none.
        const float k = (255.0f - std::clamp(gap, 0.0f, kLabelFadeDistance) * 4.25f) * static_cast<float>(r) / 255.0f;
        return static_cast<int>((255.0f - k) * static_cast<float>(a) / 255.0f);
    };
    for (const ScaleLabel& label : labels) {
        // One point of margin on each side, so that glyph edges reaching past the measured width
        // are not cut off.
        const float labelLeft = label.x - label.width / 2.0f - 1.0f;
        const float labelRight = label.x + label.width / 2.0f + 1.0f;
        int alpha;
        if (labelRight <= left)
            alpha = fadeAt(left - labelRight);
        else if (labelLeft >= right)
            alpha = fadeAt(labelLeft - right);
        else
            alpha = (255 - r) * a / 255;
        if (alpha > 0)
            canvas.drawBitmap(*labelsBitmap, {labelLeft, top, labelRight, top + rowHeight}, {labelLeft, 0.0f}, alpha);
    }
    canvas.drawBitmap(*readoutBitmap, {left, top, right, top + rowHeight}, {0.0f, 0.0f}, a * r / 255);
}

void FrequencySpectrumDisplay::drawEdgeFades(gui::Canvas& canvas) {
    if (scaleImage == nullptr) return;
    if (!fadesRendered) {
        leftFade->setSize(kFadeStripWidth, height());
        leftFade->clear();
        leftFade->getCanvas().drawBitmap(*scaleImage, {0.0f, 0.0f, kFadeStripWidth, height()}, scaleImageOffset, 255);
        rightFade->setSize(kFadeStripWidth, height());
        // The right strip is made from the left one, so the left has to be rendered first.
        rightFade->copyMirrored(*leftFade, 1);
        fadesRendered = true;
    }
    // The strip shows that the range goes on beyond the edge: none at the limit, 120 after one
    // octave and full strength from 2.125 octaves on.
    const int leftAlpha = std::min(
        255, static_cast<int>((minimumFrequency.get() - minimumFrequency.lowest()) * kFadeAlphaPerOctave));
    const int rightAlpha = std::min(
        255, static_cast<int>((maximumFrequency.highest() - maximumFrequency.get()) * kFadeAlphaPerOctave));
    if (leftAlpha > 0) canvas.drawBitmap(*leftFade, {0.0f, 0.0f, kFadeStripWidth, height()}, {0.0f, 0.0f}, leftAlpha);
    if (rightAlpha > 0)
        canvas.drawBitmap(*rightFade, {width() - kFadeStripWidth, 0.0f, width(), height()}, {0.0f, 0.0f}, rightAlpha);
}

void FrequencySpectrumDisplay::drawSpectra(gui::Canvas& canvas, int alpha) {
    for (SpectrumPlotter* plotter : plotterList)
        if (plotter->visible.get()) plotter->draw(canvas, alpha);
}

void FrequencySpectrumDisplay::draw(gui::Canvas& canvas) {
    // A display without an axis or a level range has nothing to place.
    if (!hasAxis()) return;
    drawGrid(canvas);
    if (levelAxisHeight() > 0.0f && maximumLevel.get() > minimumLevel.get()) {
        // Each spectrum's fill covers most of the display: drawn strip by strip of rows, all in one pass.
        const gui::Canvas::Batch batch(canvas);
        drawSpectra(canvas, 255);
    }
    // After the spectra, so that the labels stay readable on top of them.
    drawScale(canvas);
    if (zoomable.get()) drawEdgeFades(canvas);
}

// ----- read-out and navigation

bool FrequencySpectrumDisplay::acceptsReadout(gui::BasicPoint<float> point) {
    return !isInSpectrumStrip(point);
}

bool FrequencySpectrumDisplay::isInSpectrumStrip(gui::BasicPoint<float> point) {
    if (!zoomable.get()) return false;
    // The strip covers the label row and the space below it, counted from the bottom edge.
    // Measuring the row changes the shared text object, which is why this method is not const.
    const float strip = std::trunc(labelRowHeight() + scaleSpacing.get());
    return point.x >= 0.0f && point.x < width() && point.y >= height() - strip && point.y < height();
}

void FrequencySpectrumDisplay::readoutTimerFired() {
    // Stopped first, so one rest of the mouse triggers one read-out.
    readoutTimer->stop();
    if (readoutShown) return;
    readoutShown = true;
    // readoutLevel is both the opacity of the read-out and the measure of how far nearby labels
    // give way.
    gui::animateInt(animatorPtr, readoutLevel, 255, this, kReadoutFadeMs, 1);
    repaint();
}

void FrequencySpectrumDisplay::hideReadout() {
    if (!readoutShown) return;
    readoutShown = false;
    gui::animateInt(animatorPtr, readoutLevel, 0, this, kReadoutFadeMs, 1);
    repaint();
}

void FrequencySpectrumDisplay::mouseMove(gui::BasicPoint<float> point, int flags) {
    gui::Control::mouseMove(point, flags);
    if (dragMode != DragMode::none) {
        // A running average, so that a single jerk does not switch the mode: a 10 point move after
        // rest counts as 1.
        smoothedMotion.x = kMotionSmoothing * (point.x - dragLast.x) + (1.0f - kMotionSmoothing) * smoothedMotion.x;
        smoothedMotion.y = kMotionSmoothing * (point.y - dragLast.y) + (1.0f - kMotionSmoothing) * smoothedMotion.y;
        dragLast = point;
        const DragMode mode = std::abs(smoothedMotion.y) > std::abs(smoothedMotion.x) ? DragMode::zoom : DragMode::pan;
        // The direction with more movement decides, vertical for zoom and horizontal for pan, but
        // only once the two averages lie more than half a point apart. The drag then starts afresh
        // from here, so the range does not jump.
        if (mode != dragMode && std::abs(smoothedMotion.x - smoothedMotion.y) > 0.5f) startDrag(point, mode);
        if (dragMode == DragMode::zoom) {
            // Computed from the span at the start of the drag, so errors do not add up: 100 points
            // down double it, 100 points up halve it.
            setRangeAround(anchorFrequency, anchorFraction,
                           dragSpan * std::exp2((point.y - dragStartPoint.y) * kZoomPerPoint));
        } else {
            // The content follows the mouse: on an axis of 300 points showing 10 octaves, 30
            // points to the right move the range down by one octave.
            const float moved = (dragStartPoint.x - point.x) * dragSpan / axisLength();
            setRangeAround(anchorFrequency + moved, anchorFraction, dragSpan);
        }
        return;
    }
    if (zoomable.get()) {
        const bool over = isInSpectrumStrip(point);
        if (over != hovering) {
            hovering = over;
            labelAlpha = over ? 255 : scaleAlpha.get();
            repaint();
        }
    }
    const float x = point.x;
    // Leaves a margin at both sides and keeps the read-out away from the zoom strip.
    const bool may = showMouseFrequency.get() && x >= inset.get() + kReadoutMargin &&
                     x < width() - inset.get() - kReadoutMargin && acceptsReadout(point);
    if (!may) {
        readoutTimer->stop();
        hideReadout();
    } else {
        const float moved = std::abs(x - settledX);
        // Small movements let the wait run on; a larger one starts it again from the new place and
        // hides the read-out.
        if (moved > kReadoutMargin || !readoutTimer->enabled.get()) {
            settledX = x;
            readoutTimer->restart();
            readoutTimer->start();
            if (moved > kReadoutMargin) hideReadout();
        }
    }
    if (x != readoutX) {
        readoutX = x;
        // The text depends on the position, so it is rendered again even if the read-out is hidden
        // for now.
        readoutValid = false;
        if (readoutLevel > 0) {
            // An animated display repaints in its next frame; without frames it has to ask for
            // itself.
            if (registered)
                readoutNeedsRepaint = true;
            else
                repaint();
        }
    }
}

void FrequencySpectrumDisplay::mouseExited() {
    if (hovering) {
        hovering = false;
        labelAlpha = scaleAlpha.get();
    }
    // Stopped so that no read-out appears after the mouse has left.
    readoutTimer->stop();
    hideReadout();
    gui::Control::mouseExited();
}

float FrequencySpectrumDisplay::snappedFrequencyAt(float x) {
    // Near a label the exact labelled frequency becomes the anchor, so zooming around 1k really
    // holds 1000 Hz. Labels are in ascending order, and the first one close enough wins.
    for (const ScaleLabel& label : scaleLabels())
        if (std::abs(label.x - x) <= kLabelSnap) return label.frequency;
    return xToLog2(x);
}

void FrequencySpectrumDisplay::startDrag(gui::BasicPoint<float> point, DragMode mode) {
    dragStartPoint = point;
    dragLast = point;
    dragSpan = maximumFrequency.get() - minimumFrequency.get();
    anchorFrequency = snappedFrequencyAt(point.x);
    // The anchor's place within the range, which setRangeAround preserves: 9 in a range from 4 to
    // 14 gives 0.5.
    anchorFraction = dragSpan > 0.0f ? (anchorFrequency - minimumFrequency.get()) / dragSpan : 0.0f;
    dragMode = mode;
}

void FrequencySpectrumDisplay::mouseDown(int button, gui::BasicPoint<float> point, int flags) {
    gui::Control::mouseDown(button, point, flags);
    if (!isInSpectrumStrip(point) || !hasAxis()) return;
    // A double click returns to the full range and does not begin a drag.
    if ((flags & gui::kMouseDoubleClick) != 0) {
        minimumFrequency.set(minimumFrequency.lowest());
        maximumFrequency.set(maximumFrequency.highest());
        return;
    }
    smoothedMotion = {0.0f, 0.0f};
    // Every drag begins as a zoom; mouseMove turns it into a pan if the movement is mainly
    // sideways.
    startDrag(point, DragMode::zoom);
}

void FrequencySpectrumDisplay::mouseUp(int button, gui::BasicPoint<float> point, int flags) {
    dragMode = DragMode::none;
    gui::Control::mouseUp(button, point, flags);
}

bool FrequencySpectrumDisplay::scrollBySpeed(gui::BasicPoint<float> point, int flags, float amount, int axis) {
    if (!isInSpectrumStrip(point) || !hasAxis()) return gui::Control::scrollBySpeed(point, flags, amount, axis);
    const float span = maximumFrequency.get() - minimumFrequency.get();
    const float anchor = snappedFrequencyAt(point.x);
    // hasAxis above makes sure that the span is not zero. An amount of 0.1 narrows the range by
    // half an octave, a negative one widens it.
    setRangeAround(anchor, (anchor - minimumFrequency.get()) / span, span - kWheelOctaves * amount);
    return true;
}

void FrequencySpectrumDisplay::setRangeAround(float anchor, float fraction, float span) {
    span = std::max(span, kMinimumSpanOctaves);
    // Shifts the range down where it would pass the upper limit: with a limit of 14, anchor 13 at
    // fraction 0.5 and span 4 would begin at 11, but begins at 10.
    const float low = std::min(anchor - fraction * span, maximumFrequency.highest() - span);
    minimumFrequency.set(low);
    // Uses the minimum as stored and not low, so the span is kept even if the property held the
    // value at its lower limit.
    maximumFrequency.set(minimumFrequency.get() + span);
}
