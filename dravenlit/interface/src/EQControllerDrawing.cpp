/*
 * Paints the equalizer display back to front: grid, spectra, band curves, result curves, frequency
 * scale, handles, labels, then the rubber band and the grab or match overlays. draw() drives each
 * pass, and the passes share the fade values (solo, match, grab, idle fill), which turn into line
 * and fill alphas just before painting. Curves arrive as lists of y positions, one per column with
 * kMargin extra columns on the left, and are refreshed on demand by updateGraph() or
 * updateResultSum(). Two helpers do the curve painting: fillToZero() shades towards 0 dB and
 * strokeGraph() draws the line, both trimming their rectangle to what can show. Tinted bitmaps are
 * cached and remade only when colour, scale or source changes.
 */
#include "dravenlit/interface/EQController.h"

#include "EQControllerShapes.h"

#include "dravenlit/core/AbstractPluginParameter.h"
#include "dravenlit/dsp/EQFilter.h"
#include "dravenlit/interface/EQBandMenu.h"
#include "dravenlit/gui/Text.h"

#include "dravenlit/gui/Animator.h"
#include "dravenlit/gui/Bitmap.h"
#include "dravenlit/gui/UserInterface.h"
#include "dravenlit/gui/Canvas.h"
#include "dravenlit/gui/Graph.h"

#include <algorithm>
#include <cmath>
#include <utility>

using namespace eq_detail;

namespace {

// Fully transparent, passed as both fill colours when strokeGraph() wants the line alone.
constexpr gui::Color kNone{0, 0, 0, 0};

/** Short names of the speaker sets under a handle; set 1 (all but the LFE) shows none. */
const char* const kSpeakerShortNames[11] = {"All+LFE", "", "LFE", "Center", "L/R", "Lc/Rc", "Lss/Rss", "Ls/Rs",
                                            "Lsr/Rsr", "Cs", "Lts/Rts"};

// A soloed band of these shapes is drawn at full strength out to the left edge of the display, and
// so gets no edge mark at its lower frequency.
bool isLowSide(int shape) {
    return shape == 3 || shape == 1 || shape == 2;   // Low Cut and the low shelves
}

// The counterpart of isLowSide(): the full-strength part reaches the right edge and no mark is
// drawn at the upper frequency.
bool isHighSide(int shape) {
    return shape == 0 || shape == 4 || shape == 5;   // High Cut and the high shelves
}

/** Narrows the canvas's clip to the columns from x0 to x1 (the control's points) while it lives. */
class ColumnClip {
public:
    // The clip is in canvas coordinates while x0 and x1 are relative to the origin, so the origin
    // is added first. With an origin at 100, a clip from 0 to 500 and columns 20 to 60, the clip
    // becomes 120 to 160.
    ColumnClip(gui::Canvas& c, float x0, float x1) : canvas(c), saved(c.clip.get()) {
        const gui::BasicPoint<float> o = c.origin.get();
        gui::BasicRect<float> r = saved;
        r.left = std::max(r.left, x0 + o.x);
        r.right = std::min(r.right, x1 + o.x);
        // Columns wholly outside the old clip would give a right edge left of the left one; this
        // makes the width zero, which empty() reports.
        if (r.right < r.left) r.right = r.left;
        canvas.clip.set(r);
    }
    // Puts back the clip found at construction, so instances must end in the reverse order of
    // their creation and before the canvas goes.
    ~ColumnClip() { canvas.clip.set(saved); }
    // A copy would restore the clip a second time, at a moment when someone else may have changed
    // it.
    ColumnClip(const ColumnClip&) = delete;
    ColumnClip& operator=(const ColumnClip&) = delete;
    bool empty() const { return !(canvas.clip.get().right > canvas.clip.get().left); }

private:
    gui::Canvas& canvas;
    gui::BasicRect<float> saved;
};

// The fade arithmetic can leave the 0 to 255 range. Without the clamp an alpha of 300 would wrap
// to 44 in the byte instead of stopping at 255.
gui::Color withAlpha(gui::Color c, int alpha) {
    c.alpha = static_cast<std::uint8_t>(std::clamp(alpha, 0, 255));
    return c;
}

} // namespace

// The target bitmap is made on the first call and recoloured in place afterwards, so pointers to
// it stay good across tints.
void EQController::tint(std::unique_ptr<gui::Bitmap>& into, const gui::Bitmap& source, gui::Color color) {
    if (!into) into = userInterface().createBitmap();
    into->colorize(source, color, 0);
    ++tintCount;
}

// Keeps this band's handle and halo in its own colour. Both are remade together when the colour or
// the backing scale differs from that of the last tint, so calling it at every paint costs only a
// comparison.
void EQController::Curve::updateTintedImages() {
    const gui::Bitmap* handle = editor.images[kHandleImage].get();
    const gui::Bitmap* halo = editor.images[kHaloImage].get();
    const gui::Color c = color.get();
    const float scale = editor.backingScale();
    if (tintedHandle && c == tintedColor && scale == tintedScale) return;
    tintedColor = c;
    tintedScale = scale;
    if (handle != nullptr) editor.tint(tintedHandle, *handle, c);
    if (halo != nullptr) editor.tint(tintedHalo, *halo, c);
}

// Some images are not loaded but made from others: the mirrored solo edge and the white grab
// marker. This has to run again whenever their sources change, or the old pictures stay on screen.
void EQController::remakeDerivedImages() {
    if (images[kSoloEdgeMark]) {
        if (!images[kMirroredSoloEdgeMark]) images[kMirroredSoloEdgeMark] = userInterface().createBitmap();
        images[kMirroredSoloEdgeMark]->copyMirrored(*images[kSoloEdgeMark], 1);
    }
    if (images[kHandleImage]) tint(images[kGrabMarker], *images[kHandleImage], gui::Color{255, 255, 255, 255});
    // The result curves' markers are not remade here; clearing the flag lets draw() tint each one
    // when it is next shown.
    for (auto& r : results) r->markerTinted = false;
}

// The base class deals with the new scale first, and the derived images are then made from the
// images as it leaves them.
void EQController::backingScaleChanged() {
    FrequencyGainDisplay::backingScaleChanged();
    remakeDerivedImages();
    repaint();
}

// A band dims together with the result curve it sums into. A band that belongs to no curve (index
// -1) stays at full strength.
int EQController::resultCurveAlphaForBand(const Curve& band) const {
    const int i = band.resultCurveIndex();
    return i < 0 ? 255 : results[static_cast<std::size_t>(i)]->highlight;
}

// Shades the area between a curve and the 0 dB line in up to two calls, one for the part above the
// line and one for the part below. Samples are y positions, so a smaller value lies higher.
void EQController::fillToZero(gui::Canvas& canvas, const std::vector<float>& samples, gui::Color color) {
    if (color.alpha == 0 || samples.empty()) return;
    gui::Graph graph;
    // The samples begin kMargin columns left of the display, so sample kMargin belongs to the
    // first visible column.
    graph.offset = kMargin;
    graph.samples = &samples;
    const gui::BasicRect<float> area = bounds();
    const float zero = gainToY(0.0f);
    // Each fill covers only the columns where the curve leaves 0 dB, by more than a 256th of a device pixel
    // (which shades no pixel), plus the segment on either side that leads there.
    const float epsilon = 1.0f / (256.0f * std::max(backingScale(), 1.0f));
    // Sign 1 looks for columns above the 0 dB line and -1 for columns below it. If samples kMargin
    // + 10 to kMargin + 20 qualify and the area starts at 0, the result is 9 to 21. Without such
    // columns both ends are equal, and the caller's test for to > from skips the call.
    const auto columns = [&](float sign) -> std::pair<float, float> {
        int first = -1, last = -1;
        for (int i = 0; i < static_cast<int>(samples.size()); ++i)
            if (sign * (zero - samples[static_cast<std::size_t>(i)]) > epsilon) {
                if (first < 0) first = i;
                last = i;
            }
        if (first < 0) return {0.0f, 0.0f};
        const float from = std::max(area.left, area.left + static_cast<float>(first - kMargin - 1));
        const float to = std::min(area.right, area.left + static_cast<float>(last - kMargin + 1));
        // When the columns found all lie in the margins the clamped ends can cross; this returns
        // an empty span instead of a negative one.
        return {from, std::max(from, to)};
    };
    // Above the line the fill runs from the curve down to 0 dB, below it from 0 dB down to the curve; the far
    // side is the brighter one, so a boost and a cut read alike.
    const gui::Color faint = withAlpha(color, color.alpha / 2);
    // The rectangle stops at the 0 dB line. The point after it tells how far the rectangle starts
    // from the left of the graph; without it the samples would be shifted sideways.
    if (const auto [from, to] = columns(1.0f); to > from) {
        gui::Canvas::GraphStyle above;
        above.graphs[0].curve = &graph;
        above.graphs[0].lineWidth = 0.0f;
        above.graphs[0].belowColor = color;
        above.bottomColor = faint;
        canvas.drawGraphs(above, {from, area.top, to, zero}, {from - area.left, 0.0f}, 0);
    }
    // This rectangle starts at the 0 dB line, so its offset has a vertical part too, which keeps
    // the curve at its true height.
    if (const auto [from, to] = columns(-1.0f); to > from) {
        gui::Canvas::GraphStyle below;
        below.topColor = faint;
        below.graphs[0].curve = &graph;
        below.graphs[0].lineWidth = 0.0f;
        below.graphs[0].aboveColor = color;
        canvas.drawGraphs(below, {from, zero, to, area.bottom}, {from - area.left, zero - area.top}, 0);
    }
}

// Draws only the line of a curve, in a rectangle cut down to the rows the curve spans.
void EQController::strokeGraph(gui::Canvas& canvas, const std::vector<float>& samples, gui::Color color,
                               float lineWidth) {
    if (color.alpha == 0) return;
    if (samples.empty()) return;
    gui::Graph graph;
    graph.offset = kMargin;
    graph.samples = &samples;
    // A line without fills needs only the rows it crosses: the renderer walks every row of its rectangle.
    const gui::BasicRect<float> area = bounds();
    // The margins are searched along with the visible columns, so the rows found can be more than
    // needed but not fewer.
    const auto [low, high] = std::minmax_element(samples.begin(), samples.end());
    // For samples between 40.3 and 80.6 and a line width of 2 the rows run from 37 to 84: the line
    // width and one more point are added on both sides before the edges of the display limit them.
    const float top = std::max(area.top, std::floor(*low - lineWidth - 1.0f));
    const float bottom = std::min(area.bottom, std::ceil(*high + lineWidth + 1.0f));
    // Nothing is left when the whole curve lies above or below the display.
    if (!(bottom > top)) return;
    canvas.drawGraph(graph, {area.left, top, area.right, bottom}, {0.0f, top - area.top}, color, kNone, kNone,
                     lineWidth, 0);
}

// Bitmap sizes are in device pixels and positions in points, hence the division by the scale: a 30
// pixel image at scale 2 is 15 points wide and starts 7.5 points left of x. The corner is then
// snapped, and the size is left as it is.
void EQController::drawCentred(gui::Canvas& canvas, const gui::Bitmap* image, float x, float y, int alpha) {
    if (image == nullptr || alpha <= 0 || image->width() == 0) return;
    const float s = backingScale();
    const float w = static_cast<float>(image->width()) / s;
    const float h = static_cast<float>(image->height()) / s;
    const float left = snap(x - w * 0.5f);
    const float top = snap(y - h * 0.5f);
    canvas.drawBitmap(*image, {left, top, left + w, top + h}, {0.0f, 0.0f}, alpha);
}

// The order of the calls is the stacking order, so moving one changes what covers what. Each pass
// reads the fade values as they stand at this paint.
void EQController::draw(gui::Canvas& canvas) {
    // No frequency axis or gain axis: nothing to place, nothing to divide by.
    if (!hasAxis() || !hasGainAxis()) return;
    // The spectra, bands and result curves cover the display many times over: a software renderer draws
    // them strip by strip of rows, which stay in the cache.
    const gui::Canvas::Batch batch(canvas);
    drawGrid(canvas);
    drawGainGrid(canvas);
    // Both conditions keep the level axis from being empty; drawing a spectrum on a range or a
    // height of zero has no meaning.
    const bool spectra = levelAxisHeight() > 0.0f && maximumLevel.get() > minimumLevel.get();
    if (spectra) drawSpectra(canvas, 255);
    {
        // The curves end at the level labels' column: the flat 0 dB line would strike through a label there.
        const gui::BasicRect<float> clip = canvas.clip.get();
        // Intersected with the clip found here rather than replacing it, so a partial repaint
        // stays partial; the old clip is put back after the last curve.
        canvas.clip.set(gui::intersect(clip, gui::BasicRect<float>{0.0f, 0.0f, curvesRight(), height()}));
        for (auto& c : bandCurves) drawBand(canvas, *c);
        for (auto& r : results) drawResult(canvas, *r);
        canvas.clip.set(clip);
    }
    drawScale(canvas);
    // The marker shows where a band could be pulled out of a result curve. It rides on the curve:
    // its height is read from the graph at the marker's column, which is up to date because
    // drawResult() has just run.
    if (markerCurve >= 0 && markerCurve < static_cast<int>(results.size())) {
        ResultCurve& r = *results[static_cast<std::size_t>(markerCurve)];
        if (r.opacity > 0 && images[kHandleImage]) {
            if (!r.markerTinted) {
                tint(r.markerImage, *images[kHandleImage], r.color.get());
                r.markerTinted = true;
            }
            const auto column = static_cast<std::size_t>(std::clamp(static_cast<int>(markerX) + kMargin, 0,
                                                                    static_cast<int>(r.graph.size()) - 1));
            if (!r.graph.empty()) drawCentred(canvas, r.markerImage.get(), markerX, r.graph[column], 255);
        }
    }
    // The handles come in a loop of their own, after all curves, so that no band's fill or line
    // covers another band's handle.
    for (auto& c : bandCurves) drawHandles(canvas, *c);
    if (zoomable.get()) drawEdgeFades(canvas);
    drawGainLabels(canvas, 255, 255);
    if (rubberBandActive) {
        canvas.fillRect(rubberBand, withAlpha(selectionRectColor, selectionRectColor.alpha / 2));
        canvas.frameRect(rubberBand, selectionRectColor, 1.0f);
    }
    if (spectra && (grabOverlayAlpha > 0 || matchMode == 1))
        drawSpectra(canvas, std::max(grabOverlayAlpha, matchOverlayAlpha));
    // The match curve is recalculated only while its overlay is visible at all, and its fill and
    // line fade in and out with the overlay.
    if (matchOverlayAlpha > 0) {
        updateMatchCurve();
        int line = mul8(matchLineColor.alpha, matchOverlayAlpha);
        if (matchMode == 2) line /= 2;
        fillToZero(canvas, matchGraph, withAlpha(matchFillColor, mul8(matchFillColor.alpha, matchOverlayAlpha)));
        strokeGraph(canvas, matchGraph, withAlpha(matchLineColor, line), 2.0f);
    }
    // The peak labels and the marker belong to a fully grabbed spectrum only. A negative
    // grabMarkerX means there is no marker to show.
    if (grabState == 2 && spectra) {
        if (images[kPeakLabelBackground] && images[kPeakLabelBackground]->width() > 0) peakLabels().draw(canvas);
        if (grabMarkerX >= 0.0f)
            drawCentred(canvas, images[kGrabMarker].get(), grabMarkerX,
                        spectrumLevelY(grabSpectrum, static_cast<int>(grabMarkerX)), 255);
    }
}

// Works out one line alpha and one fill alpha by applying the fades one after another, then paints
// the curve with them, in one piece or, for the soloed band, in three.
void EQController::drawBand(gui::Canvas& canvas, Curve& c) {
    const bool free = !c.isUsed();
    // An unused band has nothing to draw except while a match is previewed: then a band that the
    // match would use shows as far as its matchAlpha allows.
    if (free && !(matchMode != 0 && matchOverlayAlpha > 0 && c.matchAlpha > 0)) return;
    c.updateGraph();
    const int a = c.color.get().alpha;
    const int lo = c.lineOpacity;
    const int s = c.selectionAlpha;
    const bool active = c.enableState() == 1 && !bypassed.get() && appliesInLayout(c);
    // The line starts at the band's own opacity and rises towards full as the selection fade goes
    // from 0 to 255.
    int line = mul8(lo + mul8(255 - lo, s), a);
    int fill = 0;
    // A band that is off, bypassed or outside the layout has no fill and half the line. For an
    // active one with lineOpacity 255 the fill is 90, or 150 when selected; at an opacity of 128
    // or less only the selection adds any. Both figures are before the colour's own alpha.
    if (active)
        fill = mul8(std::max(0, (lo - 128) * 90 / 127 + s * 60 / 255), a);
    else
        line /= 2;
    // A grab or match overlay takes the fill away completely but leaves about half of the line: at
    // full overlay the factor is 128, without one it is 255.
    const int l = std::max(matchOverlayAlpha, grabOverlayAlpha);
    fill = mul8(fill, 255 - l);
    line = mul8(line, (255 - l) / 2 + 128);
    if (matchOverlayAlpha > 0) {
        const int target = mul8(c.matchAlpha / 2, a);
        // Moves the line from its normal alpha to the match preview's alpha in step with the
        // overlay, reaching the target exactly at 255.
        line += (target - line) * matchOverlayAlpha / 255;
    }
    // At full solo the other bands keep a quarter of their line (255 - 191 = 64) and lose their
    // fill.
    if (soloAlpha > 0 && c.index != soloBand) {
        line = mul8(line, 255 - soloAlpha * 191 / 255);
        fill = mul8(fill, 255 - soloAlpha);
    }
    const int rc = resultCurveAlphaForBand(c);
    if (rc < 255) {
        line = mul8(line, rc);
        fill = mul8(fill, rc);
    }
    const gui::Color colour = c.color.get();
    const int shape = c.shape();
    const bool dynamic = !c.dynamicGraph.empty();
    // A plug-in without this parameter counts as having its dynamics switched on.
    const bool dynamicsOn = c.parameter(kDynamicsEnabled) == nullptr || nearest(c.value(kDynamicsEnabled)) == 1;
    // Paints the curve once under the clip in force. The solo view calls it once for each part
    // with other alphas, so it must not depend on having the full width.
    const auto paint = [&](int lineAlpha, int fillAlpha) {
        if (dynamic && dynamicsOn) {
            // While the secondary handle shows, the static fill steps back to 150 of 255, so the
            // band between the two curves stands out.
            fillAlpha = fillAlpha * (255 - c.secondaryVisibility * 105 / 255) / 255;
            // The band between the static and the dynamic curve, whichever lies higher.
            gui::Graph upper, lower;
            upper.offset = lower.offset = kMargin;
            const gui::BasicRect<float> area = bounds();
            const float epsilon = 1.0f / (256.0f * std::max(backingScale(), 1.0f));
            // The two curves may cross, so each takes a turn as the upper one, and each turn
            // shades only the columns where that holds.
            for (int order = 0; order < 2; ++order) {
                const std::vector<float>& up = order == 0 ? c.curveGraph : c.dynamicGraph;
                const std::vector<float>& down = order == 0 ? c.dynamicGraph : c.curveGraph;
                upper.samples = &up;
                lower.samples = &down;
                // Only the columns (and rows) where this curve lies above the other have an area between them,
                // plus the segment on either side that leads there: elsewhere the call would shade nothing.
                int first = -1, last = -1;
                // The rows start inverted, top at the bottom edge and bottom at the top edge, so
                // the first sample sets both.
                float top = area.bottom, bottom = area.top;
                const int n = static_cast<int>(std::min(up.size(), down.size()));
                for (int i = 0; i < n; ++i) {
                    const float u = up[static_cast<std::size_t>(i)], d = down[static_cast<std::size_t>(i)];
                    if (d - u > epsilon) {
                        if (first < 0) first = i;
                        last = i;
                    }
                }
                // In this order the curve never lies above the other one; the other turn covers
                // whatever area there is.
                if (first < 0) continue;
                // One column more on either side takes in the segment that leads from the crossing
                // to the first and last column found, limited to samples that exist.
                first = std::max(0, first - 1);
                last = std::min(n - 1, last + 1);
                for (int i = first; i <= last; ++i) {
                    top = std::min(top, up[static_cast<std::size_t>(i)]);
                    bottom = std::max(bottom, down[static_cast<std::size_t>(i)]);
                }
                const float from = std::max(area.left, area.left + static_cast<float>(first - kMargin));
                const float to = std::min(area.right, area.left + static_cast<float>(last - kMargin + 1));
                const float y0 = std::max(area.top, std::floor(top) - 1.0f);
                const float y1 = std::min(area.bottom, std::ceil(bottom) + 1.0f);
                if (to <= from || y1 <= y0) continue;
                gui::Canvas::GraphStyle between;
                between.graphCount = 2;
                between.graphs[0].curve = &upper;
                between.graphs[0].lineWidth = 0.0f;
                between.graphs[0].belowColor = withAlpha(colour, mul8(lineAlpha, 150));
                between.graphs[1].curve = &lower;
                between.graphs[1].lineWidth = 0.0f;
                between.graphs[1].aboveColor = withAlpha(colour, mul8(lineAlpha, 100));
                canvas.drawGraphs(between, {from, y0, to, y1}, {from - area.left, y0 - area.top}, 0);
            }
        }
        fillToZero(canvas, c.curveGraph, withAlpha(colour, fillAlpha));
        strokeGraph(canvas, c.curveGraph, withAlpha(colour, lineAlpha), 1.0f);
        // With the dynamics switched off the dynamic curve remains as a faint line, with no area
        // between the curves.
        if (dynamic && !dynamicsOn)
            strokeGraph(canvas, c.dynamicGraph, withAlpha(colour, mul8(lineAlpha, 100)), 1.0f);
    };
    // Tilt shelves are left to the plain branch and are not split. Every other shape is divided at
    // the edges of the range it acts on.
    if (soloAlpha > 0 && c.index == soloBand && shape != AnalogFilterPrototype::TiltShelf) {
        // The soloed band in three parts: what it acts on at full strength, the rest dimmed like the others.
        float lowerHz = std::exp2(c.value(kFrequency));
        float upperHz = lowerHz;
        // A cut has no band of its own: both edges stay at its frequency, so the middle part is
        // empty. Other shapes get two edges from their Q, which is converted to its plain value
        // first.
        if (!isCut(shape)) {
            const AbstractPluginParameter* q = c.parameter(kQ);
            const float plainQ = q != nullptr ? q->valueToPlain(c.value(kQ)) : c.value(kQ);
            EQFilter::bandEdges(plainQ, lowerHz, static_cast<AnalogFilterPrototype::Shape>(shape), lowerHz, upperHz,
                                c.slope());
        }
        // The floor keeps the logarithm finite should an edge come out as zero.
        const float lowerX = log2ToX(std::log2(std::max(lowerHz, 1.0e-3f)));
        const float upperX = log2ToX(std::log2(std::max(upperHz, 1.0e-3f)));
        const int dim = 255 - soloAlpha * 191 / 255;
        const gui::BasicRect<float> area = bounds();
        // For a Low Cut the left part is at full strength, the middle has no width and the right
        // is dimmed. For a bell only the middle is at full strength.
        const struct {
            float from, to;
            bool full;
        } parts[] = {{area.left, lowerX, isLowSide(shape)},
                     {lowerX, upperX, true},
                     {upperX, area.right, isHighSide(shape)}};
        for (const auto& part : parts) {
            const ColumnClip clip(canvas, part.from, part.to);
            // Drops the zero-width middle of a cut as well as parts that lie outside the area
            // being repainted.
            if (clip.empty()) continue;
            paint(part.full ? line : mul8(line, dim), part.full ? fill : mul8(fill, dim));
        }
        // Stretches the edge picture over the whole height of the display, centred on the edge's
        // x, and lets it fade with the solo.
        const auto edge = [&](int image, float x) {
            const gui::Bitmap* mark = images[static_cast<std::size_t>(image)].get();
            if (mark == nullptr || mark->width() == 0) return;
            const float w = static_cast<float>(mark->width()) / backingScale();
            const float h = static_cast<float>(mark->height()) / backingScale();
            const float left = snap(x - w * 0.5f);
            canvas.drawStretchedBitmap(*mark, {0.0f, 0.0f, w, h}, {left, area.top, left + w, area.bottom}, soloAlpha,
                                       0.0f);
        };
        if (!isLowSide(shape)) edge(kMirroredSoloEdgeMark, lowerX);
        if (!isHighSide(shape)) edge(kSoloEdgeMark, upperX);
    } else {
        paint(line, fill);
    }
    // For these shapes the handle need not lie on the curve, so a thin line ties it to the curve
    // at the handle's column. The column is clamped because a handle can lie beyond the display's
    // sides.
    const bool joined = isCut(shape) || shape == 8 || shape == 9 || shape == 10 || shape == 6 || shape == 11;
    if (joined && !c.curveGraph.empty()) {
        const auto column = static_cast<std::size_t>(
            std::clamp(static_cast<int>(c.handleX) + kMargin, 0, static_cast<int>(c.curveGraph.size()) - 1));
        canvas.drawLine({c.handleX, c.handleY}, {c.handleX, c.curveGraph[column]}, withAlpha(colour, line), 1.0f);
        if (dynamic && (shape == 6 || shape == 11))
            canvas.drawLine({c.secondaryX, c.secondaryY}, {c.secondaryX, c.curveGraph[column]},
                            withAlpha(colour, line), 1.0f);
    }
}

// Returns the opacity a result curve should fade to, either 255 or 0. Curves after the permanent
// ones are always shown.
int EQController::resultVisibility(const ResultCurve& r) const {
    if (r.index >= permanentResultCurves) return 255;
    // The permanent curves: the one of all channels while every band acts on all of them, else the others.
    int used = 0, everywhere = 0;
    for (const auto& c : bandCurves) {
        if (!c->isUsed()) continue;
        ++used;
        const bool allChannels =
            nearest(c->value(kStereoPlacement)) == kStereo && nearest(c->value(kSpeakers)) == 1;
        if (channelCount < 2 || allChannels) ++everywhere;
    }
    // With three bands in use and one of them on the left channel, everywhere is 2: the stereo
    // curve hides and the others show. With no band in use both counts are 0 and the stereo curve
    // shows.
    const bool stereoShown = used == everywhere || channelCount <= 1;
    return (r.placement == kStereo) == stereoShown ? 255 : 0;
}

// Wider lines mark the curves that matter now: permanent curves, a sole curve, the default one,
// and the curve of the hovered or focused band. The rest get 1.5 points.
float EQController::resultLineWidth(const ResultCurve& r) const {
    // Thin while a spectrum is what the user works on.
    if (grabState == 2 || matchMode == 1) return 1.0f;
    if (r.index < permanentResultCurves || results.size() == 1 || r.index == defaultResultCurve())
        return 2.0f;
    for (const int band : {hoveredBand, focusedBand})
        if (band >= 0 && band < static_cast<int>(bandCurves.size()) &&
            bandCurves[static_cast<std::size_t>(band)]->resultCurveIndex() == r.index)
            return 2.0f;
    return 1.5f;
}

// Runs at every paint but starts a fade only when the wanted visibility or width differs from the
// one last asked for; otherwise each paint would start the fade afresh.
void EQController::updateResultLook(ResultCurve& r, bool atOnce) {
    const int visibility = resultVisibility(r);
    if (visibility != r.visibility || atOnce) {
        r.visibility = visibility;
        if (atOnce)
            r.opacity = visibility;
        else
            gui::animateInt(fadeAnimator(), r.opacity, visibility, this, kLineFadeMs, 1, r.alive);
    }
    const float width = resultLineWidth(r);
    if (width == r.lineWidth) return;
    r.lineWidth = width;
    gui::Animator* animator = fadeAnimator();
    // Without an animator the new width applies straight away.
    if (animator == nullptr) {
        r.shownLineWidth = width;
    } else if (r.shownLineWidth == width) {
        animator->startAnimation(nullptr, nullptr, &r.shownLineWidth);
    } else {
        // Deletes itself at its end, when replaced, or when the curve goes.
        new gui::ValueAnimation<float, float>(*animator, r.shownLineWidth, width, this, r.alive);
    }
}

// The look is settled first because the opacity tested below depends on it. The sum is refreshed
// even for a curve that turns out to be invisible.
void EQController::drawResult(gui::Canvas& canvas, ResultCurve& r) {
    updateResultLook(r, false);
    if (!r.valid) updateResultSum(r);
    if (r.opacity <= 0) return;
    // While matching in mode 1 the match overlay dims the curves, otherwise the grab overlay does.
    // The factor m runs from 255 without an overlay down to 64 at full overlay, so the curves
    // never vanish behind it.
    const int w = 255 - (matchMode == 1 ? matchOverlayAlpha : grabOverlayAlpha);
    const int m = (w * 3 / 4 + 64);
    // Only the fill follows the idle fade and disappears under a solo; the line keeps a quarter of
    // its strength there.
    int fill = mul8(mul8(mul8(mul8(r.fillColor.get().alpha, r.opacity), idleFillAlpha), 255 - soloAlpha), m);
    int line = mul8(mul8(mul8(r.color.get().alpha, r.opacity), 255 - soloAlpha * 191 / 255), m);
    if (const int alpha = resultCurveAlpha(r); alpha < 255) {
        fill = mul8(fill, alpha);
        line = mul8(line, alpha);
    }
    fillToZero(canvas, r.graph, withAlpha(r.fillColor.get(), fill));
    strokeGraph(canvas, r.graph, withAlpha(r.color.get(), line), r.shownLineWidth);
}

// Draws the handle with all that hangs on it: secondary handle, placement mark, halo and speaker
// label. One alpha d carries the shared fades, and the parts derive theirs from it, except the
// speaker label.
void EQController::drawHandles(gui::Canvas& canvas, Curve& c) {
    if (!c.isUsed()) return;
    c.updateGraph();
    c.updateTintedImages();
    const int l = std::max(matchOverlayAlpha, grabOverlayAlpha);
    const bool active = c.enableState() == 1 && !bypassed.get() && appliesInLayout(c);
    int d = mul8(active ? 255 : 128, 255 - l);
    // Slides from the normal alpha to the band's match alpha as the overlay appears, so handles of
    // bands without a part in the match fade away.
    if (matchOverlayAlpha > 0) d += (c.matchAlpha - d) * matchOverlayAlpha / 255;
    if (c.index != soloBand) d = mul8(d, 255 - soloAlpha * 191 / 255);
    d = mul8(d, resultCurveAlphaForBand(c));
    // Drawn before the main handle, which therefore covers it where the two overlap. It is halved
    // when the band has no dynamics or they are switched off.
    if (c.secondaryVisibility > 0) {
        int secondary = mul8(mul8(d, c.secondaryVisibility), c.secondaryHover);
        const bool dynamicsOn = c.parameter(kDynamicsEnabled) == nullptr || nearest(c.value(kDynamicsEnabled)) == 1;
        if (!c.isDynamic() || !dynamicsOn) secondary /= 2;
        drawCentred(canvas, images[kSecondaryHandle].get(), c.secondaryX, c.secondaryY, secondary);
    }
    const int placement = nearest(c.value(kStereoPlacement));
    const gui::Bitmap* handle = c.handleImage();
    // Without a handle image 5 points stand in for its half width, so the mark and the label still
    // get a place.
    const float half = handle != nullptr ? static_cast<float>(handle->width()) / backingScale() * 0.5f : 5.0f;
    // Puts a mark directly beside the handle, touching its edge: side -1 is left and 1 is right.
    const auto mark = [&](int image, float side) {
        const gui::Bitmap* m = images[static_cast<std::size_t>(image)].get();
        if (m == nullptr) return;
        const float mw = static_cast<float>(m->width()) / backingScale();
        drawCentred(canvas, m, c.handleX + side * (half + mw * 0.5f), c.handleY, d);
    };
    // In stereo mode 1 the left and right placements take the mid and side marks too; the side the
    // mark sits on stays the same.
    if (placement == kLeft || placement == kMid)
        mark(placement == kMid || stereoMode == 1 ? kMidMark : kLeftMark, -1.0f);
    else if (placement == kRight || placement == kSide)
        mark(placement == kSide || stereoMode == 1 ? kSideMark : kRightMark, 1.0f);
    // The halo goes under the handle and appears with the selection fade.
    if (c.selectionAlpha > 0) drawCentred(canvas, c.haloImage(), c.handleX, c.handleY, mul8(d, c.selectionAlpha));
    // Without an image a square of 8 by 8 points in the band's colour takes the handle's place.
    if (handle != nullptr)
        drawCentred(canvas, handle, c.handleX, c.handleY, d);
    else
        canvas.fillRect({c.handleX - 4.0f, c.handleY - 4.0f, c.handleX + 4.0f, c.handleY + 4.0f},
                        withAlpha(c.color.get(), mul8(c.color.get().alpha, d)));
    drawSpeakerLabel(canvas, c, half);
}

// Draws the name of the band's speaker set below its handle, on a background stretched to fit the
// text.
void EQController::drawSpeakerLabel(gui::Canvas& canvas, Curve& c, float handleHalf) {
    const gui::Bitmap* background = images[kSpeakerLabelBackground].get();
    const int set = nearest(c.value(kSpeakers));
    if (background == nullptr || background->width() == 0 || set < 0 || set > 10 || kSpeakerShortNames[set][0] == 0)
        return;
    auto& texts = bandTools().speakerLabels;
    // The texts are kept between paints, one per band index, and are made only for bands that ever
    // need a label.
    if (texts.size() <= static_cast<std::size_t>(c.index)) texts.resize(static_cast<std::size_t>(c.index) + 1);
    auto& label = texts[static_cast<std::size_t>(c.index)];
    if (!label) {
        label = userInterface().createText();
        label->size.set(7.0f);
    }
    // Sets the text only when the set has changed, so an unchanged label is not laid out again at
    // each paint.
    if (label->text.get() != kSpeakerShortNames[set]) label->text.set(kSpeakerShortNames[set]);
    const int alpha = resultCurveAlphaForBand(c);
    const float h = static_cast<float>(background->height()) / backingScale();
    // A text of 30 points on a background of 20 gets 36, which leaves 3 points on either side; a
    // short text keeps the background's own width.
    const float w = std::max(static_cast<float>(background->width()) / backingScale(), label->measuredWidth() + 6.0f);
    const float top = snap(c.handleY + handleHalf + 1.0f);
    const float left = snap(c.handleX - w * 0.5f);
    canvas.drawStretchedBitmap(*background,
                               {0.0f, 0.0f, static_cast<float>(background->width()) / backingScale(), h},
                               {left, top, left + w, top + h}, alpha, 0.0f);
    canvas.drawText(*label, {snap(c.handleX - label->measuredWidth() * 0.5f), snap(top + (h - label->height()) * 0.5f)},
                    alpha);
}
