/*
 * Fills a row of graph values from a spectrum presenter and paints it as a curve or as a colour
 * strip. Each update first hands the presenter the display's axis, width and sample rate, so that
 * value i belongs to column i, and then turns the returned levels into values, which draw reads
 * later without touching the levels. What values holds depends on the representation: curve values
 * made by the display, or intensities from 0 to 1.
 */
#include "dravenlit/interface/SpectrumPlotter.h"

#include "dravenlit/gui/Canvas.h"
#include "dravenlit/gui/UserInterface.h"
#include "dravenlit/interface/FrequencySpectrumDisplay.h"
#include "dravenlit/interface/SpectrumKernels.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float kVisibleIntensity = 0.01f;

// Adding 127 before the division rounds to the nearest step, and an alpha of 255 leaves the colour
// unchanged.
gui::Color scaledAlpha(gui::Color color, int alpha) {
    color.alpha = static_cast<std::uint8_t>((color.alpha * alpha + 127) / 255);
    return color;
}

// Differences are taken in float because a channel may fall: 200 to 100 at t = 0.25 gives 175. t
// must lie in 0 to 1 to keep the result within a byte.
gui::Color mix(gui::Color a, gui::Color b, float t) {
    const auto channel = [t](std::uint8_t x, std::uint8_t y) {
        return static_cast<std::uint8_t>(std::lround(static_cast<float>(x) + (static_cast<float>(y) - static_cast<float>(x)) * t));
    };
    return {channel(a.red, b.red), channel(a.green, b.green), channel(a.blue, b.blue), channel(a.alpha, b.alpha)};
}

} // namespace

// The averaging length is half the given fraction of the row: 600 values at 0.125 give 37. A
// length below 2 or beyond the row copies the row unchanged.
void smoothRow(const float* row, float* out, std::int32_t count, float fraction, const spectrum::Kernels* rows) {
    const auto b = static_cast<std::int32_t>(static_cast<float>(count) * fraction * 0.5f);
    if (b < 2 || b > count) {
        std::copy_n(row, count, out);
        return;
    }
    (rows != nullptr ? *rows : spectrum::defaultKernels()).boxAverage(row, out, count, b);
}

SpectrumPlotter::SpectrumPlotter(FrequencySpectrumDisplay& spectrumDisplay, SpectrumSource* source)
    : gui::Component(spectrumDisplay.userInterface()), display(spectrumDisplay),
      presenter(source, spectrumDisplay.userInterface().createStopwatch()) {
    // graph refers to the vector itself, so values may be reassigned freely, but the offset must
    // match the lead that sizeGraph reserves.
    graph.offset = kLeadValues;
    graph.samples = &values;
    if (source != nullptr) update(0.0f);
}

SpectrumPlotter::~SpectrumPlotter() = default;

void SpectrumPlotter::propertyChanged(AbstractProperty& property) {
    if (&property == &visible)
        display.updateAnimationRegistration();
    else if (&property == &representation && presenter.spectrumSource() != nullptr)
        update(0.0f);
}

void SpectrumPlotter::sizeGraph(std::int32_t count) {
    values.assign(static_cast<std::size_t>(count + 2 * kLeadValues), 0.0f);
}

bool SpectrumPlotter::update(float elapsedMs) {
    if (!display.hasAxis()) return false;
    const FrequencySpectrumDisplay& d = display;
    const float span = d.maximumFrequency.get() - d.minimumFrequency.get();
    const float axis = d.axisLength();
    const float w = std::trunc(d.width());
    // The range is widened past the axis by the inset, so that value 0 falls on column 0 and the
    // last one on column w - 1. With a span of 10, an axis of 500 and an inset of 20, the minimum
    // drops by 0.4 octaves.
    presenter.minimumFrequency.set(d.minimumFrequency.get() - span * d.inset.get() / axis);
    presenter.maximumFrequency.set(d.minimumFrequency.get() + (w - 1.0f - d.inset.get()) * span / axis);
    presenter.sampleRate.set(display.sampleRateOf());
    presenter.resolution.set(static_cast<std::int32_t>(w));
    // The floor level is the level at height y0, two points below the display, so that a resting
    // curve lies out of sight.
    float y0 = std::trunc(d.height() + 2.0f);
    if (d.hasScaleBackground()) y0 -= std::max(0.0f, d.inset.get() - d.scaleBackgroundFade.get() / 2.0f);
    const float levels = d.maximumLevel.get() - d.minimumLevel.get();
    const float levelAxis = d.levelAxisHeight();
    if (levelAxis > 0.0f)
        presenter.floorLevel.set(d.maximumLevel.get() -
                                 levels * (y0 - d.inset.get() - d.topMargin.get()) / levelAxis);
    const float* row = presenter.update(elapsedMs);
    if (representation.get() == Representation::curve)
        return display.buildCurve(values, row, presenter.outputCount(), &presenter.kernels());
    return buildIntensity();
}

bool SpectrumPlotter::buildIntensity() {
    const std::int32_t count = presenter.outputCount();
    sizeGraph(count);
    const float range = maximumLevel.get() - minimumLevel.get();
    const float* row = presenter.output();
    bool any = false;
    for (std::int32_t i = 0; i < count; ++i) {
        const float g = range > 0.0f ? std::clamp((row[i] - minimumLevel.get()) / range, 0.0f, 1.0f) : 0.0f;
        // Squaring darkens the lower levels, 0.5 becoming 0.25, while the visibility test below
        // uses the unsquared value.
        values[static_cast<std::size_t>(i + kLeadValues)] = g * g;
        any = any || g > kVisibleIntensity;
    }
    std::fill_n(values.begin(), kLeadValues, values[kLeadValues]);
    return any;
}

void SpectrumPlotter::draw(gui::Canvas& canvas, int alpha) {
    // Until a row has been built there is nothing between the lead and the tail.
    if (values.size() <= static_cast<std::size_t>(2 * kLeadValues)) return;
    const gui::BasicRect<float> area = display.bounds();
    if (representation.get() == Representation::curve) {
        gui::Canvas::GraphStyle style;
        style.graphCount = 1;
        style.graphs[0].curve = &graph;
        style.graphs[0].lineColor = scaledAlpha(lineColor.get(), alpha);
        style.graphs[0].belowColor = scaledAlpha(fillColor.get(), alpha);
        style.graphs[0].lineWidth = lineWidth.get();
        style.bottomColor = scaledAlpha(secondColor.get(), alpha);
        canvas.drawGraphs(style, area, {0.0f, 0.0f}, 0);
        return;
    }
    // The strip: each point's colour runs from the second colour at no intensity to the fill at full.
    const int opacity = alpha * canvas.opacity.get() / 255;
    const gui::Color full = scaledAlpha(fillColor.get(), opacity);
    const gui::Color none = scaledAlpha(secondColor.get(), opacity);
    const auto count = static_cast<std::int32_t>(values.size()) - 2 * kLeadValues;
    for (std::int32_t i = 0; i < count && static_cast<float>(i) < area.right; ++i) {
        const gui::Color c = mix(none, full, values[static_cast<std::size_t>(i + kLeadValues)]);
        if (c.alpha == 0) continue;
        const auto x = static_cast<float>(i);
        canvas.fillRect({x, area.top, x + 1.0f, area.bottom}, c);
    }
}
