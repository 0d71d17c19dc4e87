/*
 * Paints line series over two axes with grids and labels, and turns a mouse drag into a zoom or
 * its undoing. Painting and zooming share one set of mappings: xOfValue and yOfValue lead from
 * values to form pixels, valueOfX and valueOfY lead back. Mouse positions come in the chart's own
 * pixels, so Left and Top are added before they are mapped. A zoom writes new ranges into the
 * axes, and the next paint takes them from there; copies of both axes from before the first zoom
 * serve the undo.
 */
#include "platform/vcl/Chart.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace vcl {
namespace {

constexpr int kLeftMargin = 24;
constexpr int kTopMargin = 6;
constexpr int kRightMargin = 8;
constexpr int kBottomMargin = 13;

std::string numberText(double value) {
    char buffer[32];
    // Repeated adding of a step can miss zero by a tiny rest, which would be labelled as something
    // like "1e-17".
    const double rounded = std::fabs(value) < 1e-9 ? 0.0 : value;
    auto result = std::to_chars(buffer, buffer + sizeof buffer, rounded, std::chars_format::general, 6);
    return std::string(buffer, result.ptr);
}

// Clamped before the conversion, as a value far outside the plot would not fit an int.
int clampPixel(double p) { return static_cast<int>(std::lround(std::clamp(p, -100000.0, 100000.0))); }

} // namespace

TFastLineSeries& TChart::addSeries() {
    lines.push_back(std::make_unique<TFastLineSeries>());
    return *lines.back();
}

Rect TChart::plotArea() const {
    // Right and bottom are exclusive: a chart of 200 by 100 at (0, 0) plots in x 24..191 and y
    // 6..86.
    return Rect{Left + kLeftMargin, Top + kTopMargin, Left + Width - kRightMargin, Top + Height - kBottomMargin};
}

void TChart::leftRange(double& minimum, double& maximum) const {
    minimum = LeftAxis.Minimum;
    maximum = LeftAxis.Maximum;
    if (!LeftAxis.Automatic) return;
    bool isFirst = true;
    for (const auto& line : lines)
        for (const auto& p : line->data()) {
            if (!std::isfinite(p.y)) continue;
            // The first finite value replaces the axis's own bounds, which therefore remain when
            // there is no data.
            minimum = isFirst ? p.y : std::min(minimum, p.y);
            maximum = isFirst ? p.y : std::max(maximum, p.y);
            isFirst = false;
        }
    // A flat line has no span to divide by: data at 5 throughout is shown in 4..6.
    if (maximum - minimum < 1e-6) {
        minimum -= 1.0;
        maximum += 1.0;
    }
}

double TChart::xOfValue(double value) const {
    const Rect plot = plotArea();
    const double span = plot.width() - 1;
    double t;
    if (BottomAxis.Logarithmic) {
        // Zero and less have no logarithm; such a value goes far to the left, where the clip cuts
        // it.
        if (value <= 0.0 || BottomAxis.Minimum <= 0.0) return -100000.0;
        // On an axis of 20..20000 the value 200 lies a third of the way: log(10) / log(1000).
        t = std::log(value / BottomAxis.Minimum) / std::log(BottomAxis.Maximum / BottomAxis.Minimum);
    } else {
        t = (value - BottomAxis.Minimum) / (BottomAxis.Maximum - BottomAxis.Minimum);
    }
    return plot.left + t * span;
}

double TChart::valueOfX(int x) const {
    const Rect plot = plotArea();
    const double t = (x - plot.left) / static_cast<double>(std::max(1, plot.width() - 1));
    if (BottomAxis.Logarithmic && BottomAxis.Minimum > 0.0)
        return BottomAxis.Minimum * std::pow(BottomAxis.Maximum / BottomAxis.Minimum, t);
    return BottomAxis.Minimum + t * (BottomAxis.Maximum - BottomAxis.Minimum);
}

double TChart::yOfValue(double value) const {
    const Rect plot = plotArea();
    double minimum = 0.0, maximum = 1.0;
    leftRange(minimum, maximum);
    // Pixels grow downwards, so the minimum is on the plot's last row and the maximum on its
    // first.
    return plot.bottom - 1 - (value - minimum) / (maximum - minimum) * (plot.height() - 1);
}

double TChart::valueOfY(int y) const {
    const Rect plot = plotArea();
    double minimum = 0.0, maximum = 1.0;
    leftRange(minimum, maximum);
    return minimum + (plot.bottom - 1 - y) / static_cast<double>(std::max(1, plot.height() - 1)) * (maximum - minimum);
}

void TChart::paint(Canvas& canvas) {
    const Rect saved = canvas.clip();
    const Rect area = bounds();
    // Cut with the clip found here, so that painting part of the form does not touch the rest.
    canvas.setClip(Rect{std::max(area.left, saved.left), std::max(area.top, saved.top),
                        std::min(area.right, saved.right), std::min(area.bottom, saved.bottom)});
    canvas.fill(area, BackColor);
    const Rect plot = plotArea();
    const platform::x11::Font* font = fontOf(axisFontName, axisFontHeight);

    // Left axis: a major step of Increment times 1, 2, 5, 10 ... so that labels never overlap.
    double minimum = 0.0, maximum = 1.0;
    leftRange(minimum, maximum);
    const double pixelsPerUnit = (plot.height() - 1) / (maximum - minimum);
    // Without an Increment the base is a tenth of the range's power of ten: a range of 50 gives 1.
    const double base = LeftAxis.Increment > 0.0 ? LeftAxis.Increment : std::pow(10.0, std::floor(std::log10(maximum - minimum)) - 1);
    const int textHeight = font != nullptr ? font->height() : 10;
    double step = base;
    for (const double factor : {1.0, 2.0, 5.0, 10.0, 20.0, 50.0, 100.0, 200.0, 500.0, 1000.0}) {
        step = base * factor;
        // With a base of 1, 1.6 pixels per unit and text 11 high, 5 gives 8 pixels and 10 gives
        // 16, so the step is 10. If no factor suffices, the largest stays.
        if (step * pixelsPerUnit >= textHeight + 2) break;
    }
    const int minorCount = std::max(0, LeftAxis.MinorTickCount);
    // Starts a step early for the minor lines below the first major one: with a minimum of 3 and a
    // step of 10, v begins at 0 and the lines at 5 and 7.5 are drawn.
    for (double v = std::ceil(minimum / step) * step - step; v <= maximum + 1e-9; v += step) {
        for (int m = 1; m <= minorCount; ++m) {
            const double minor = v + step * m / (minorCount + 1);
            if (minor <= minimum || minor >= maximum) continue;
            const int y = clampPixel(yOfValue(minor));
            canvas.line({plot.left, y}, {plot.right - 1, y}, LeftAxis.minorGridColour);
        }
    }
    // The small allowance keeps the line at the minimum when the division comes out slightly above
    // a whole number.
    for (double v = std::ceil(minimum / step - 1e-9) * step; v <= maximum + 1e-9; v += step) {
        const int y = clampPixel(yOfValue(v));
        canvas.line({plot.left, y}, {plot.right - 1, y}, LeftAxis.gridColour);
        if (font != nullptr) {
            const std::string text = numberText(v);
            const int width = font->textWidth(text);
            canvas.text(*font, {plot.left - 3 - width, y + font->ascent() / 2}, text, axisLabelColour);
        }
    }

    // Bottom axis: decades as the grid with their minor ticks (2 .. 9 of each decade on a logarithmic axis);
    // the minor values are labelled too where they fit, as when zoomed inside one decade.
    struct Tick {
        double value;
        bool isMajor;
    };
    std::vector<Tick> ticks;
    if (BottomAxis.Logarithmic && BottomAxis.Minimum > 0.0) {
        // Begins at the power of ten at or below the minimum; for 20..20000 that is 10, which the
        // range test then drops.
        for (double decade = std::pow(10.0, std::floor(std::log10(BottomAxis.Minimum)));
             decade <= BottomAxis.Maximum * (1 + 1e-9); decade *= 10.0)
            for (int m = 1; m <= 9; ++m) {
                const double v = decade * m;
                if (v >= BottomAxis.Minimum * (1 - 1e-9) && v <= BottomAxis.Maximum * (1 + 1e-9))
                    ticks.push_back({v, m == 1});
            }
    }
    // A linear axis, or a logarithmic one zoomed inside a decade: steps of 1, 2 or 5 fill the range.
    if (std::count_if(ticks.begin(), ticks.end(), [](const Tick& t) { return t.isMajor; }) < 2 || ticks.size() < 3) {
        // The range 200..800 holds no power of ten, so its ticks are made anew here. A linear axis
        // arrives with none.
        ticks.clear();
        const double span = BottomAxis.Maximum - BottomAxis.Minimum;
        // A span of 600 gives the unit 100 and six steps, which is accepted; a span of 900 would
        // give nine, so its step becomes 200.
        const double unit = std::pow(10.0, std::floor(std::log10(span / 4.0)));
        double major = unit;
        for (const double factor : {1.0, 2.0, 5.0, 10.0})
            if (span / (unit * factor) <= 6.0) {
                major = unit * factor;
                break;
            }
        for (double v = std::ceil(BottomAxis.Minimum / major) * major; v <= BottomAxis.Maximum * (1 + 1e-12); v += major)
            ticks.push_back({v, true});
    }
    for (const Tick& t : ticks) {
        const int x = clampPixel(xOfValue(t.value));
        canvas.line({x, plot.top}, {x, plot.bottom - 1}, t.isMajor ? BottomAxis.gridColour : BottomAxis.minorGridColour);
    }
    if (font != nullptr) {
        std::vector<std::pair<int, int>> placed;
        // Major labels take their places first; minor ones get what room is left.
        for (const bool isMajorPass : {true, false})
            for (const Tick& t : ticks) {
                if (t.isMajor != isMajorPass) continue;
                const std::string text = numberText(t.value);
                const int width = font->textWidth(text);
                const int x = clampPixel(xOfValue(t.value)) - width / 2;
                const bool isFree = std::none_of(placed.begin(), placed.end(), [&](const auto& p) {
                    return x < p.second + 4 && x + width + 4 > p.first;
                });
                if (!isFree || x < Left || x + width > Left + Width) continue;
                placed.push_back({x, x + width});
                canvas.text(*font, {x, plot.bottom + font->ascent() + 1}, text, axisLabelColour);
            }
    }

    // Narrowed only now, since the labels above lie outside the plot.
    canvas.setClip(Rect{std::max(plot.left, saved.left), std::max(plot.top, saved.top),
                        std::min(plot.right, saved.right), std::min(plot.bottom, saved.bottom)});
    for (const auto& line : lines) {
        const auto& points = line->data();
        for (std::size_t i = 1; i < points.size(); ++i)
            canvas.line({clampPixel(xOfValue(points[i - 1].x)), clampPixel(yOfValue(points[i - 1].y))},
                        {clampPixel(xOfValue(points[i].x)), clampPixel(yOfValue(points[i].y))}, line->SeriesColor);
    }
    // Only a drag to the right and down shows a frame, as the other directions undo the zoom.
    if (isDragging && dragTo.x > dragFrom.x && dragTo.y > dragFrom.y)
        canvas.frame(Rect{Left + dragFrom.x, Top + dragFrom.y, Left + dragTo.x + 1, Top + dragTo.y + 1}, 0xFFFFFF);
    canvas.setClip(saved);
}

void TChart::mouseDown(TMouseButton button, TShiftState shift, Point at) {
    TControl::mouseDown(button, shift, at);
    // A press in the margins starts no drag, so its release neither zooms nor undoes.
    isDragging = button == TMouseButton::mbLeft && plotArea().contains({at.x + Left, at.y + Top});
    dragFrom = dragTo = at;
}

void TChart::mouseMove(TShiftState /*shift*/, Point at) {
    if (!isDragging) return;
    dragTo = at;
    invalidate();
}

void TChart::mouseUp(TMouseButton button, TShiftState shift, Point at) {
    if (isDragging) {
        isDragging = false;
        dragTo = at;
        invalidate();
        // A zoom needs the distance in both directions, an undo in one. With 3 pixels, a drag by
        // (40, 2) does nothing and one by (40, -5) undoes.
        if (at.x - dragFrom.x >= MinimumPixels && at.y - dragFrom.y >= MinimumPixels)
            ZoomRect(Rect{dragFrom.x, dragFrom.y, at.x, at.y});
        else if (dragFrom.x - at.x >= MinimumPixels || dragFrom.y - at.y >= MinimumPixels)
            UndoZoom();
    }
    TControl::mouseUp(button, shift, at);
}

void TChart::ZoomRect(const Rect& area) {
    // A zoom within a zoom keeps the first copies, so one undo leads all the way back.
    if (!hasZoom) {
        bottomBeforeZoom = BottomAxis;
        leftBeforeZoom = LeftAxis;
    }
    // All four values are read before an axis changes, because the mappings depend on the axes.
    double top = valueOfY(area.top + Top), bottom = valueOfY(area.bottom + Top);
    const double left = valueOfX(area.left + Left), right = valueOfX(area.right + Left);
    BottomAxis.SetMinMax(left, right);
    // While automatic, leftRange would take the data's range over the bounds set here.
    LeftAxis.Automatic = false;
    LeftAxis.SetMinMax(bottom, top);
    hasZoom = true;
    invalidate();
    if (OnZoom) OnZoom(*this);
}

void TChart::UndoZoom() {
    if (hasZoom) {
        BottomAxis = bottomBeforeZoom;
        LeftAxis = leftBeforeZoom;
        hasZoom = false;
    }
    invalidate();
    // Runs even when there was no zoom to undo.
    if (OnUndoZoom) OnUndoZoom(*this);
}

} // namespace vcl
