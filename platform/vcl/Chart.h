#pragma once

#include "platform/vcl/Controls.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vcl {

/** One axis of a chart: its range (fixed, or taken from the data while Automatic), linear or logarithmic,
    grid and minor grid colours, the major step (Increment, 0: chosen to fit the labels) and the minor ticks
    between two major ones. */
class TChartAxis {
public:
    /** Sets both bounds; a bound that would pass the other is not refused here (the chart's zoom checks). */
    void SetMinMax(double minimum, double maximum) {
        Minimum = minimum;
        Maximum = maximum;
    }

    double Minimum = 0.0;
    double Maximum = 1.0;
    bool Automatic = true;
    bool Logarithmic = false;
    double Increment = 0.0;
    Colour gridColour = 0x808080;
    Colour minorGridColour = 0x404040;
    int MinorTickCount = 3;
};

/** A line through points in the order they were added, without marks. */
class TFastLineSeries {
public:
    struct PointXY {
        double x, y;
    };
    void Clear() { points.clear(); }
    void AddXY(double x, double y) { points.push_back({x, y}); }
    /** Room for count points, so that adding them never allocates. */
    void setCapacity(std::size_t count) { points.reserve(count); }
    const std::vector<PointXY>& data() const { return points; }

    std::string Title;
    Colour SeriesColor = 0x00C800;

private:
    std::vector<PointXY> points;
};

/** A 2D chart: back colour, a bottom and a left axis with grids and labels, fast line series, and the
    mouse's drag rectangle: dragged right and down it zooms both axes to the rectangle (OnZoom), dragged left
    or up it undoes the zoom (OnUndoZoom). */
class TChart : public TControl {
public:
    using NotifyEvent = std::function<void(TChart& sender)>;

    TFastLineSeries& addSeries();
    TFastLineSeries& series(int index) { return *lines[static_cast<std::size_t>(index)]; }

    void paint(Canvas& canvas) override;
    void mouseDown(TMouseButton button, TShiftState shift, Point at) override;
    void mouseMove(TShiftState shift, Point at) override;
    void mouseUp(TMouseButton button, TShiftState shift, Point at) override;

    /** Zooms both axes to a rectangle of the chart's own pixels, then OnZoom. */
    void ZoomRect(const Rect& area);
    /** Puts back the ranges of before the first zoom, then OnUndoZoom. */
    void UndoZoom();
    bool isZoomed() const { return hasZoom; }
    /** Repaints (after the series changed). */
    void Repaint() { invalidate(); }

    /** The plotting area in the form's pixels. */
    Rect plotArea() const;
    /** Pixel and value along the bottom and the left axis (form pixels). */
    double valueOfX(int x) const;
    double xOfValue(double value) const;
    double yOfValue(double value) const;
    /** The left axis's range as shown (the data's while it is automatic). */
    void leftRange(double& minimum, double& maximum) const;

    TChartAxis BottomAxis;
    TChartAxis LeftAxis;
    Colour BackColor = 0xFFFFFF;
    std::string axisFontName = "Arial";
    int axisFontHeight = 9;
    Colour axisLabelColour = 0xC0C0C0;
    NotifyEvent OnZoom;
    NotifyEvent OnUndoZoom;
    /** Pixels a drag must span before it counts. */
    int MinimumPixels = 3;

private:
    double valueOfY(int y) const;

    std::vector<std::unique_ptr<TFastLineSeries>> lines;
    bool isDragging = false;
    Point dragFrom, dragTo; // chart pixels
    bool hasZoom = false;
    TChartAxis bottomBeforeZoom, leftBeforeZoom;
};

} // namespace vcl
