// One drag step of the framework's knob, from the mouse move reaching its form to the engine's parameter (the
// selector's drag, its report, the parameter set and applied to the engine), beside the same values set
// directly on the component's parameter. A knob of 60 x 60 bound to one parameter, the mouse held.
#include "bench/common/ProcessorMain.h"

#include <benchmark/benchmark.h>

#include "kv70/framework/component/tests/TestComponent.h"
#include "kv70/framework/gui/SelectorControlQaln.h"
#include "kv70/toolkit/Forms/Form.h"
#include "kv70/window/EventTarget.h"
#include "kv70/window/WindowEvents.h"

namespace {

constexpr std::int32_t kKnobX = 70;
constexpr std::int32_t kKnobY = 70;
/** Far enough that every step changes the value. */
constexpr std::int32_t kStepPixels = 10;

struct Scene {
    Scene()
        : component([](Qaln::COMP::ComponentAudioBase& a) {
              a.createFloatParameter(new Qaln::COMP::testing::FloatAdaptor, Qaln::COMP::testing::name("Gain"),
                                     Qaln::COMP::testing::name("gain"), nullptr, true, true);
          }) {
        component.init({nullptr});
        form.setSize({200, 200});
        form.loadResources();
        knob = new Qaln::GUI::SelectorControlQaln;
        knob->setId(1);
        knob->setRect({40, 40, 100, 100});
        knob->setStepCount(1000);
        form.addControl(knob);
        knob->attach(parameter());
        parameter().setFloat(0.5f);
        Zh::Rwo::MouseEvent press{kKnobX, kKnobY, 0, 1, 1};
        form.sendEvent(Zh::Rwo::kMouseButtonEvent, &press);
    }
    Qaln::COMP::ParameterBase& parameter() { return *component.audio()->parameters()[0]; }
    float engineValue() { return component.dsp().core().values[3].load(); }
    int engineSets() { return component.dsp().core().sets.load(); }

    Qaln::COMP::testing::TestComponent component;
    Vesk::Form form;
    Qaln::GUI::SelectorControlQaln* knob = nullptr;
};

Scene& scene() {
    static Scene* kept = new Scene;
    return *kept;
}

void knobDragStep(benchmark::State& state) {
    Scene& s = scene();
    const int setsBefore = s.engineSets();
    bool up = true;
    for (auto _ : state) {
        // Up and back down: the vertical knob moves by 10 of its 128 pixels a step.
        Zh::Rwo::MouseMoveEvent move{kKnobX, up ? kKnobY - kStepPixels : kKnobY, 0};
        up = !up;
        s.form.sendEvent(Zh::Rwo::kMouseMoveEvent, &move);
        benchmark::DoNotOptimize(s.engineValue());
    }
    // Every step reaches the engine once.
    state.counters["engineSetsPerStep"] =
        static_cast<double>(s.engineSets() - setsBefore) / static_cast<double>(state.iterations());
}

void directParameterSet(benchmark::State& state) {
    Scene& s = scene();
    const float top = s.parameter().asFloat() + static_cast<float>(kStepPixels) / 128.0f;
    const float bottom = s.parameter().asFloat();
    const int setsBefore = s.engineSets();
    bool up = true;
    for (auto _ : state) {
        s.parameter().setFloat(up ? top : bottom);
        up = !up;
        benchmark::DoNotOptimize(s.engineValue());
    }
    state.counters["engineSetsPerStep"] =
        static_cast<double>(s.engineSets() - setsBefore) / static_cast<double>(state.iterations());
}

} // namespace

BENCHMARK(knobDragStep)->Unit(benchmark::kMicrosecond);
BENCHMARK(directParameterSet)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
    return benchmain::run(argc, argv);
}
