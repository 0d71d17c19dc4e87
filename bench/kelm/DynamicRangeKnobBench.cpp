// The dynamic-range ring drawn on every frame of a drag (its turned copies and arc masks made again each
// frame) against a plain knob of the same size drawn through the same drag, and the ring on frames whose
// values do not change (which must make no copy at all: counted).
#include "dravenlit/core/MeasurementSources.h"
#include "dravenlit/gui/Bitmap.h"
#include "dravenlit/gui/Canvas.h"
#include "dravenlit/gui/tests/FakeInterface.h"
#include "products/kel-m/interface/DynamicRangeKnob.h"
#include "products/kel-m/interface/GainQKnob.h"
#include "products/kel-m/interface/tests/BandFixture.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

using kelmtest::BandFixture;

constexpr int kSteps = 36000;
/** One drag step per frame: about the speed of a quick turn at 60 frames a second. */
constexpr int kStepPerFrame = 97;

class SteadyLevel : public LevelSource {
public:
    std::int32_t levelInfo() const override { return 0; }
    float level(std::int32_t) const override { return gainDb; }
    void resetRequest() override {}
    void secondRequest() override {}
    float gainDb = -4.0f;
};

struct Scene {
    Scene() : f(1), gainStyle(new gui::Knob::Style(f.ui)), target(f.ui.createBitmap()) {
        gainStyle->setImages("KnobBandBackNormal.png", "KnobBandOverlayNormal.png", "KnobBandBackActive.png",
                             {}, {}, {});
        f.editor.setFocusedBand(0);
        gain = std::make_unique<GainQKnob>(f.editor, *gainStyle, GainQKnob::kGainRole, nullptr);
        ring = std::make_unique<DynamicRangeKnob>(f.ui, nullptr, nullptr);
        // The peer: a plain knob with the ring's own pictures.
        plain = std::make_unique<gui::Knob>(f.ui, const_cast<gui::Knob::Style&>(ring->style()));
        for (gui::Knob* k :
             {static_cast<gui::Knob*>(gain.get()), static_cast<gui::Knob*>(ring.get()), plain.get()}) {
            k->maximum.set(kSteps);
            k->defaultValue.set(kSteps / 2);
            k->value.set(kSteps / 2);
        }
        gain->value.set(kSteps * 3 / 5);
        ring->gainKnob = gain.get();
        ring->levelSource = &level;
        target->setSize(64.0f, 64.0f);
    }
    /** Walks a value back and forth over the upper part of its travel. */
    void step(gui::ValueControl& control) {
        phase = (phase + kStepPerFrame) % kSteps;
        control.value.set(kSteps / 2 + 1 + phase / 2);
    }
    BandFixture f;
    gui::Knob::Style* gainStyle; // the user interface deletes it
    std::unique_ptr<GainQKnob> gain;
    std::unique_ptr<DynamicRangeKnob> ring;
    std::unique_ptr<gui::Knob> plain;
    SteadyLevel level;
    std::unique_ptr<gui::Bitmap> target;
    int phase = 0;
};

void plainKnobDuringDrag(benchmark::State& state) {
    Scene s;
    for (auto _ : state) {
        s.step(*s.plain);
        s.plain->draw(s.target->getCanvas());
        benchmark::DoNotOptimize(s.target->pixels());
    }
}
BENCHMARK(plainKnobDuringDrag);

void ringDuringDrag(benchmark::State& state) {
    Scene s;
    const int before = s.ring->turnedCopyCount();
    for (auto _ : state) {
        s.step(*s.ring);
        s.level.gainDb = -4.0f - static_cast<float>(s.phase % 7);
        s.ring->animate();
        s.ring->draw(s.target->getCanvas());
        benchmark::DoNotOptimize(s.target->pixels());
    }
    state.counters["copiesPerFrame"] = benchmark::Counter(
        static_cast<double>(s.ring->turnedCopyCount() - before) / static_cast<double>(state.iterations()));
}
BENCHMARK(ringDuringDrag);

void ringUnchanged(benchmark::State& state) {
    Scene s;
    s.ring->value.set(kSteps * 4 / 5);
    s.ring->animate();
    s.ring->draw(s.target->getCanvas());
    const int before = s.ring->turnedCopyCount();
    const int masksBefore = s.ring->maskCount();
    for (auto _ : state) {
        s.ring->animate();
        s.ring->draw(s.target->getCanvas());
        benchmark::DoNotOptimize(s.target->pixels());
    }
    const int made = s.ring->turnedCopyCount() - before + s.ring->maskCount() - masksBefore;
    state.counters["copiesMade"] = made;
    if (made != 0) state.SkipWithError("an unchanged ring made a copy or a mask");
}
BENCHMARK(ringUnchanged);

} // namespace

BENCHMARK_MAIN();
