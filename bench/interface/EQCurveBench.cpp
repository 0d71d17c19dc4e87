// The EQ curve editor's response path and one full editor frame.
// "EQResponses_editor": 24 band responses (two for each dynamic band), their graphs and the sums of every result
// curve, as a change of the display range makes the editor recompute them, at widths 872 and 1172.
// "EQResponses_complexReference": the same prototypes evaluated column by column with std::complex<double>,
// converted and summed alike; it also checks that both give the same decibels (counter maxDiffDb).
// "EQFrame": one frame of the editor at 1200 × 720 points, backing scale 2, on the software canvas: new
// spectra from three plotters, then the draw; argument 1 recomputes every band (a range change or a drag of
// all selected bands), 0 redraws with the responses cached. Every frame draws every layer again (the software
// canvas keeps nothing between frames); the frame goes to the bitmap as one batch, drawn strip by strip of rows.
// "EQFrame_layerByLayer": frame 0 through a renderer that hands each call to the bitmap at once, every layer
// over the whole bitmap before the next (the same pixels). "EQFrame_fourLanes": frame 1 with the graph
// renderer's four-lane forms, as on a processor without AVX2.
#include "dravenlit/core/FloatPluginParameter.h"
#include "dravenlit/core/GenericParameterOwner.h"
#include "dravenlit/core/IndexedPluginParameter.h"
#include "dravenlit/core/MeasurementSources.h"
#include "dravenlit/dsp/EQFilter.h"
#include "dravenlit/gui/Bitmap.h"
#include "dravenlit/gui/Canvas.h"
#include "dravenlit/gui/src/GraphKernels.h"
#include "dravenlit/gui/tests/FakeInterface.h"
#include "dravenlit/interface/EQController.h"
#include "dravenlit/interface/SpectrumPlotter.h"
#include "dravenlit/interface/tests/FakeBandSets.h"

#include "bench/interface/RotatingSpectrum.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

using Shape = AnalogFilterPrototype::Shape;
constexpr int kBands = 24;

class NullSink : public EQController::EditSink {
public:
    void beginEdit(AbstractPluginParameter&) override {}
    void performEdit(AbstractPluginParameter& p, float v) override { p.setValue(v, 0); }
    void endEdit(AbstractPluginParameter&) override {}
    void storeUndoState() override {}
};

const gui::Color kPlacementColors[10] = {
    {220, 80, 60, 255},  {60, 200, 90, 255},  {255, 255, 255, 255}, {80, 120, 230, 255}, {220, 200, 60, 255},
    {120, 40, 30, 255},  {30, 100, 45, 255},  {140, 140, 140, 255}, {40, 60, 120, 255},  {110, 100, 30, 255}};

using benchspectra::RotatingSpectrum;

/** 24 bands over the shapes, slopes and placements an equaliser session uses; every fourth Bell is dynamic. */
struct Session {
    Session(float width, float height, float scale) : editor(ui, nullptr, sink) {
        ui.backing().setScaleFactor(scale);
        editor.setSize(width, height);
        editor.placementColors = kPlacementColors;
        const int shapeIndex[kBands] = {2, 0, 0, 5, 0, 1, 0, 7, 0, 3, 0, 0, 6, 0, 8, 0, 4, 0, 0, 0, 2, 0, 3, 0};
        const int slopes[kBands] = {1, 1, 1, 1, 1, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 7, 1, 1, 1, 4, 1, 8, 1};
        const int placements[kBands] = {2, 2, 2, 2, 0, 2, 1, 2, 3, 2, 4, 2, 2, 0, 2, 1, 2, 2, 3, 2, 2, 4, 2, 2};
        for (int i = 0; i < kBands; ++i) {
            bands.push_back(std::make_unique<eqtest::EqualiserBand>(owner));
            auto c = std::make_unique<EQController::Curve>(editor);
            bands.back()->bindTo(*c);
            EQController::Curve& curve = editor.appendCurve(std::move(c));
            curve.color.set(kPlacementColors[i % 5]);
            curve.setValue(EQController::kShape, static_cast<float>(shapeIndex[i]), 0);
            curve.setValue(EQController::kSlope, static_cast<float>(slopes[i]), 0);
            curve.setValue(EQController::kStereoPlacement, static_cast<float>(placements[i]), 0);
            curve.setValue(EQController::kFrequency, std::log2(25.0f * std::pow(2.0f, 0.42f * static_cast<float>(i))), 0);
            curve.setValue(EQController::kGain, static_cast<float>((i * 7) % 25 - 12), 0);
            curve.setValue(EQController::kQ, 0.2f + 0.03f * static_cast<float>(i % 20), 0);
            if (shapeIndex[i] == 0 && i % 4 == 3) curve.setValue(EQController::kDynamicRange, -6.0f, 0);
        }
        editor.updateResultCurves();
    }
    void invalidateAll() {
        for (const auto& c : editor.curves()) c->invalidate();
        for (const auto& r : editor.resultCurves()) r->valid = false;
    }
    /** What the editor recomputes before a frame after a range change. */
    float editorPass() {
        invalidateAll();
        float checksum = 0.0f;
        for (const auto& r : editor.resultCurves()) {
            editor.updateResultSum(*r);
            checksum += r->graph[r->graph.size() / 2];
        }
        for (const auto& c : editor.curves()) c->updateGraph(); // bands no result curve took
        return checksum;
    }

    gui::testing::FakeInterface ui;
    NullSink sink;
    eqtest::BandOwner owner;
    std::vector<std::unique_ptr<eqtest::EqualiserBand>> bands;
    EQController editor;
};

/** The plain form: per column the product of the sections' complex responses, then its squared magnitude. */
struct Reference {
    explicit Reference(Session& s) : session(s) {
        const std::size_t n = s.editor.curves().size();
        responses.resize(n);
        curveGraphs.resize(n);
        dynamicGraphs.resize(n);
    }

    void response(const EQController::Curve& c, float gainDb, std::vector<float>& out) const {
        const EQController& e = session.editor;
        const std::vector<float>& table = e.frequencyTable();
        const std::size_t count = static_cast<std::size_t>(e.width()) + 2 * EQController::kMargin;
        out.resize(count);
        const float frequency = std::exp2(e.xToLog2(c.handleX));
        const AbstractPluginParameter* qp = c.parameter(EQController::kQ);
        const float q = qp != nullptr ? qp->valueToPlain(c.value(EQController::kQ)) : c.value(EQController::kQ);
        const float g = std::clamp(gainDb * e.gainScale.get(), -EQController::kGainLimitDb, EQController::kGainLimitDb);
        AnalogFilterPrototype prototype;
        const Shape shape = c.shape();
        EQFilter::configurePrototype(shape, c.slope(), g, q, frequency, prototype, EQController::kTiltReferenceHz);
        for (std::size_t i = 0; i < count; ++i) {
            const double w = table[i];
            std::complex<double> h{1.0, 0.0};
            for (std::int32_t k = 0; k < prototype.sectionCount; ++k) {
                const AnalogFilterPrototype::BiquadPrototype& b = prototype.sections[k];
                const double x = w * b.inverseFrequency;
                const std::complex<double> s{0.0, x};
                h *= (b.b2 * s * s + b.b1 * s + b.b0) / (b.a2 * s * s + b.a1 * s + b.a0);
            }
            out[i] = static_cast<float>(std::norm(h));
        }
        const int column = static_cast<int>(c.handleX);
        if (column >= 0 && static_cast<float>(column) < e.width()) {
            const auto at = static_cast<std::size_t>(column + EQController::kMargin);
            if (shape == Shape::Bell) out[at] = std::pow(std::pow(10.0f, g / 20.0f), 2.0f);
            if (shape == Shape::Notch) out[at] = 0.0f;
        }
        for (float& v : out)
            v = std::max(std::max(20.0f * std::log10(std::max(v, 1e-10f)), -180.0f) * c.responseScale(),
                         EQController::kMinimumDb);
    }

    float pass() {
        const EQController& e = session.editor;
        const auto& curves = e.curves();
        for (std::size_t b = 0; b < curves.size(); ++b) {
            const EQController::Curve& c = *curves[b];
            if (!c.isUsed()) continue;
            const auto toY = [&c](const std::vector<float>& from, std::vector<float>& to) {
                to.resize(from.size());
                for (std::size_t i = 0; i < from.size(); ++i) to[i] = c.valueToY(from[i]);
            };
            if (c.isDynamic()) {
                response(c, c.yToValue(c.dynamicY), responses[b]);
                toY(responses[b], dynamicGraphs[b]);
            }
            response(c, c.yToValue(c.gainY), responses[b]);
            toY(responses[b], curveGraphs[b]);
        }
        float checksum = 0.0f;
        const std::size_t count = static_cast<std::size_t>(e.width()) + 2 * EQController::kMargin;
        for (const auto& r : e.resultCurves()) {
            sum.assign(count, 0.0f);
            for (std::size_t b = 0; b < curves.size(); ++b) {
                if (curves[b]->enableState() != 1 || !curves[b]->appliesToResultCurve(r->index)) continue;
                for (std::size_t i = 0; i < count; ++i) sum[i] += responses[b][i];
            }
            graph.resize(count);
            for (std::size_t i = 0; i < count; ++i) graph[i] = e.gainToY(sum[i]);
            checksum += graph[count / 2];
        }
        return checksum;
    }

    /** The largest difference in dB between the editor's responses and these, where either is above -60 dB. */
    float maxDifference() const {
        float worst = 0.0f;
        const auto& curves = session.editor.curves();
        for (std::size_t b = 0; b < curves.size(); ++b)
            for (std::size_t i = 0; i < responses[b].size(); ++i) {
                const float a = curves[b]->response[i];
                const float r = responses[b][i];
                if (a > -60.0f || r > -60.0f) worst = std::max(worst, std::abs(a - r));
            }
        return worst;
    }

    Session& session;
    std::vector<std::vector<float>> responses, curveGraphs, dynamicGraphs;
    std::vector<float> sum, graph;
};

void BM_EQResponses_editor(benchmark::State& state) {
    Session session(static_cast<float>(state.range(0)), 300.0f, 1.0f);
    for (auto _ : state) benchmark::DoNotOptimize(session.editorPass());
    state.counters["resultCurves"] = static_cast<double>(session.editor.resultCurves().size());
}

void BM_EQResponses_complexReference(benchmark::State& state) {
    Session session(static_cast<float>(state.range(0)), 300.0f, 1.0f);
    session.editorPass();
    Reference reference(session);
    for (auto _ : state) benchmark::DoNotOptimize(reference.pass());
    state.counters["maxDiffDb"] = static_cast<double>(reference.maxDifference());
}

/** Hands every call straight to the bitmap and keeps no batch. */
class AtOnce final : public gui::Canvas::Owner {
public:
    explicit AtOnce(gui::Bitmap& bitmap) : target(bitmap) {}
    const float& backingScale() const override { return target.backingScale(); }
    void drawBitmap(const gui::Bitmap& s, const gui::BasicRect<float>& d, gui::BasicPoint<float> p, int a) override {
        target.drawBitmap(s, d, p, a);
    }
    void drawBitmapWithMask(const gui::Bitmap& s, const gui::BasicRect<float>& d, gui::BasicPoint<float> p,
                            const gui::Bitmap& m, gui::BasicPoint<float> mp, int a) override {
        target.drawBitmapWithMask(s, d, p, m, mp, a);
    }
    void fillCurveArea(const gui::Curve& c, const gui::BasicRect<float>& clip, const gui::BasicRect<float>& area,
                       gui::BasicPoint<float> p, gui::Color t, gui::Color b) override {
        target.fillCurveArea(c, clip, area, p, t, b);
    }
    void drawLine(const gui::BasicRect<float>& clip, gui::BasicPoint<float> from, gui::BasicPoint<float> to,
                  gui::Color c, float w) override {
        target.drawLine(clip, from, to, c, w);
    }
    void drawGraphs(const gui::Canvas::GraphStyle& s, const gui::BasicRect<float>& clip,
                    const gui::BasicRect<float>& area, gui::BasicPoint<float> p, int o, int op) override {
        target.drawGraphs(s, clip, area, p, o, op);
    }
    void fillRect(const gui::BasicRect<float>& r, gui::Color c) override { target.fillRect(r, c); }
    gui::Color colorAt(gui::BasicPoint<float> p) override { return target.colorAt(p); }
    void blendPixel(gui::BasicPoint<float> p, gui::Color c) override { target.blendPixel(p, c); }

private:
    gui::Bitmap& target;
};

void editorFrames(benchmark::State& state, bool batched = true) {
    Session session(1200.0f, 720.0f, 2.0f);
    EQController& editor = session.editor;
    editor.gridColor.set(gui::Color{200, 200, 200, 255});
    editor.gainLabelColor.set(gui::Color{230, 230, 230, 255});
    editor.minimumLevel.set(-120.0f);
    auto handle = session.ui.createBitmap();
    handle->setSize(14.0f, 14.0f);
    handle->getCanvas().fillRect({2.0f, 2.0f, 12.0f, 12.0f}, gui::Color{255, 255, 255, 255});
    editor.images[EQController::kHandleImage] = std::move(handle);
    auto halo = session.ui.createBitmap();
    halo->setSize(24.0f, 24.0f);
    halo->getCanvas().fillRect({0.0f, 0.0f, 24.0f, 24.0f}, gui::Color{255, 255, 255, 60});
    editor.images[EQController::kHaloImage] = std::move(halo);
    editor.remakeDerivedImages();
    for (int i = 0; i < kBands; i += 5) editor.curves()[static_cast<std::size_t>(i)]->selected.set(true);

    std::vector<std::unique_ptr<RotatingSpectrum>> sources;
    std::vector<std::unique_ptr<SpectrumPlotter>> plotters;
    for (std::uint32_t i = 0; i < 3; ++i) {
        sources.push_back(std::make_unique<RotatingSpectrum>(i == 0 ? 8192 : 2048, 17u + i));
        plotters.push_back(std::make_unique<SpectrumPlotter>(editor, sources.back().get()));
        editor.addPlotter(*plotters.back());
        plotters.back()->visible.set(true);
    }
    auto target = session.ui.createBitmap();
    target->setSize(1200.0f, 720.0f);
    AtOnce atOnce(*target);
    gui::Canvas layerByLayer(atOnce);
    layerByLayer.clip.set(target->pointBounds());
    const bool recompute = state.range(0) != 0;
    const auto frame = [&] {
        for (auto& s : sources) s->next();
        editor.updateSpectra(16.0f);
        if (recompute) session.invalidateAll();
        target->clear();
        editor.draw(batched ? target->getCanvas() : layerByLayer);
    };
    for (int i = 0; i < 30; ++i) frame();
    for (auto _ : state) {
        frame();
        benchmark::DoNotOptimize(target->getPixel(600, 360));
    }
    state.counters["devicePixels"] = static_cast<double>(target->width()) * static_cast<double>(target->height());
    for (auto& plotter : plotters) editor.removePlotter(*plotter);
}

void BM_EQFrame(benchmark::State& state) {
    editorFrames(state);
}

void BM_EQFrame_layerByLayer(benchmark::State& state) {
    editorFrames(state, false);
}

/** The same frames with the graph renderer held to four lanes, as on a processor without AVX2. */
void BM_EQFrame_fourLanes(benchmark::State& state) {
    gui::useWideGraphKernels(false);
    editorFrames(state);
    gui::useWideGraphKernels(true);
}

} // namespace

BENCHMARK(BM_EQResponses_editor)->Arg(872)->Arg(1172)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EQResponses_complexReference)->Arg(872)->Arg(1172)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EQFrame)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EQFrame_layerByLayer)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EQFrame_fourLanes)->Arg(1)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
