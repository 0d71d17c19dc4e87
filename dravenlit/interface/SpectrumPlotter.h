#pragma once

#include "dravenlit/core/Property.h"
#include "dravenlit/gui/Color.h"
#include "dravenlit/gui/Component.h"
#include "dravenlit/gui/Graph.h"
#include "dravenlit/interface/SpectrumPresenter.h"

#include <cstdint>
#include <vector>

class FrequencySpectrumDisplay;
class SpectrumSource;

namespace gui {
class Canvas;
}

/** One spectrum on a frequency spectrum display: owns the presenter fed by one source, keeps the presenter's
    range, resolution, sample rate and floor in step with the display, and draws the row as a filled curve on
    the level axis or as an intensity strip. Made by the window that shows it and added to the display's
    list; interface thread, its source locked by the display around update. */
class SpectrumPlotter : public gui::Component {
public:
    enum class Representation : std::int32_t { curve = 0, intensity = 1 };
    static constexpr std::int32_t kLeadValues = 2;

    /** source: not owned; with one, the presenter is laid out at once. */
    SpectrumPlotter(FrequencySpectrumDisplay& display, SpectrumSource* source);
    ~SpectrumPlotter() override;

    void propertyChanged(AbstractProperty& property) override;
    /** One frame after elapsedMs; true when there is something to show. */
    virtual bool update(float elapsedMs);
    void draw(gui::Canvas& canvas, int alpha);
    bool buildIntensity();

    SpectrumPresenter& spectrumPresenter() { return presenter; }
    const SpectrumPresenter& spectrumPresenter() const { return presenter; }
    /** Graph values: kLeadValues lead-in values, one per display point, kLeadValues run-out values. */
    const std::vector<float>& graphValues() const { return values; }

    Property<gui::Color> lineColor{nullptr, gui::Color{255, 255, 255, 90}};
    Property<bool> visible{this, false};
    Property<gui::Color> fillColor{nullptr, gui::Color{255, 255, 255, 20}};
    Property<gui::Color> secondColor{nullptr, gui::Color{0, 0, 0, 0}};
    Property<float> maximumLevel{nullptr, 0.0f};
    Property<float> minimumLevel{nullptr, -60.0f};
    Property<Representation> representation{this, Representation::curve};
    Property<float> lineWidth{this, 1.0f};

protected:
    /** Resizes the graph for count points. */
    void sizeGraph(std::int32_t count);

    FrequencySpectrumDisplay& display;
    std::vector<float> values;
    gui::Graph graph;
    SpectrumPresenter presenter;
};

/** A box average of n values over n x fraction / 2 of them, in double precision (the collision plotter's
    smoothing); a box under 2 copies the row. rows: the row operations (null: the four-wide ones). */
void smoothRow(const float* row, float* out, std::int32_t count, float fraction,
               const spectrum::Kernels* rows = nullptr);
