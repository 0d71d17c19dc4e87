// The component form's timer tick with 24 and 100 controls each following its own parameter through a poller,
// with nothing changed and with every parameter changed and the controls' regions redrawn, beside the toolkit's
// full repaint of the same form, and the changes alone. A form of 1000 x 700 with opaque control faces over a coloured background.
#include "bench/common/ProcessorMain.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "kv70/framework/component/tests/TestComponent.h"
#include "kv70/framework/gui/ComponentUI.h"
#include "kv70/framework/gui/ParameterPoller.h"
#include "kv70/platform/Region.h"
#include "kv70/toolkit/Controls/Control.h"
#include "kv70/window/Picture.h"

namespace {

using Zh::Rwo::Picture;
using Zh::Zbl::Rect;
using Zh::Zbl::Region;

constexpr std::int32_t kWidth = 1000;
constexpr std::int32_t kHeight = 700;
// Scene's component gets this many parameters whatever the number of controls, and control i
// follows parameter i, so a scene may hold at most this many controls.
constexpr std::int32_t kMostControls = 100;

/** A knob face copied from a picture. */
class FaceControl : public Vesk::Control {
public:
    // Copies from the face's top left corner at the control's own size, so the face has to be at
    // least as large as the rectangle. Scene makes both 90 x 60.
    void draw(Picture& picture) override {
        const Rect& r = getRect();
        picture.blit(r.left, r.top, r.width(), r.height(), *face, 0, 0);
    }
    // Not owned. draw() uses it without a null check, so it must be set before the first drawing.
    const Picture* face = nullptr;
};

/** A poller that marks its control for redrawing when its parameter changed. */
class ControlPoller : public Qaln::GUI::ParameterPoller {
public:
    explicit ControlPoller(Vesk::Control& shown) : control(shown) {}
    // An unchanged parameter leaves the control unmarked, which is what keeps its rectangle out of
    // the region that Scene::tick collects.
    void poll() {
        if (hasChanged())
            control.invalidate(0);
    }

private:
    // Held by reference, so the control has to outlive its poller.
    Vesk::Control& control;
};

class BenchUI : public Qaln::COMP::ComponentUI {
public:
    using ComponentUI::ComponentUI;
    // Polls before handing on to the base class, so the controls of changed parameters are marked
    // by the time this returns and their regions can be collected in the same tick.
    bool onTimer(std::int32_t unused) override {
        for (ControlPoller* poller : followers)
            poller->poll();
        return ComponentUI::onTimer(unused);
    }
    // The pollers given to addPoller, kept by their own type as well so that onTimer can call
    // poll(). Entry i follows parameter i, and changeAll relies on that order.
    std::vector<ControlPoller*> followers;
};

struct Scene {
    explicit Scene(std::int32_t controls)
        : component([](Qaln::COMP::ComponentAudioBase& a) {
              for (std::int32_t i = 0; i < kMostControls; ++i)
                  a.createFloatParameter(new Qaln::COMP::testing::FloatAdaptor, Qaln::COMP::testing::name("P"),
                                         Qaln::COMP::testing::name("p"), nullptr, true, true);
          }) {
        component.init({nullptr});
        face.resize(90, 60, true);
        face.clear(0xFF7090B0);
        ui = std::make_unique<BenchUI>(&component);
        ui->getBackground().setColour(0xFF202428);
        ui->setSize({kWidth, kHeight});
        ui->loadResources();
        // The viewport as the window's container would size it: the whole form in view.
        ui->resize({kWidth, kHeight});
        for (std::int32_t i = 0; i < controls; ++i) {
            auto* control = new FaceControl;
            control->face = &face;
            control->setId(i + 1);
            const std::int32_t column = i % 10;
            const std::int32_t row = i / 10;
            // Ten columns 100 apart and rows 69 apart, each control 90 x 60, so none overlap.
            // Control 99 is column 9, row 9, at 905, 626 to 995, 686, still inside the form; 24
            // controls fill two rows and four places of the third.
            control->setRect({5 + column * 100, 5 + row * 69, 95 + column * 100, 65 + row * 69});
            ui->addControl(control);
            auto* poller = new ControlPoller(*control);
            poller->attach(*component.audio()->parameters()[static_cast<std::size_t>(i)]);
            ui->addPoller(poller);
            ui->followers.push_back(poller);
        }
        picture.resize(kWidth, kHeight, true);
        // Draws and clears what construction left invalid, so that this work does not fall into
        // the first measured tick.
        tick();
    }
    // One turn of the editor: the timer event lets the pollers mark controls, then the marked
    // regions are collected, drawn and cleared. The order matters, since a region collected before
    // the event would miss this tick's changes.
    void tick() {
        Zh::Rwo::TimerEvent event;
        ui->handleEvent(Zh::Rwo::kTimerEvent, &event);
        Region region;
        if (ui->collectInvalidRegion(region, 0))
            ui->draw(picture, region);
        // Without this the next tick would collect and draw the same regions again.
        ui->clearInvalidRegion();
    }
    // Counts by the pollers, not the parameters, so the scene of 24 controls changes 24 of its 100
    // parameters.
    void changeAll(float value) {
        for (std::size_t i = 0; i < ui->followers.size(); ++i)
            component.audio()->parameters()[i]->setFloat(value);
    }

    // Declared before ui, which is built with its address, so it is destroyed after ui. The same
    // holds for face, which the controls point to.
    Qaln::COMP::testing::TestComponent component;
    Picture face;
    std::unique_ptr<BenchUI> ui;
    Picture picture;
};

// Both scenes are built at the first call, whichever is asked for, and are kept for the life of
// the process. The benchmarks call this before their loops, so building is not timed, but they
// share the scenes and must leave no changes pending. A count other than 24 gets the large scene.
Scene& scene(std::int32_t controls) {
    static Scene* small = new Scene(24);
    static Scene* large = new Scene(kMostControls);
    return controls == 24 ? *small : *large;
}

void tickNothingChanged(benchmark::State& state) {
    Scene& s = scene(static_cast<std::int32_t>(state.range(0)));
    for (auto _ : state) {
        s.tick();
        benchmark::ClobberMemory();
    }
}

void tickAllChanged(benchmark::State& state) {
    Scene& s = scene(static_cast<std::int32_t>(state.range(0)));
    float value = 0.25f;
    for (auto _ : state) {
        // Two iterations running never set the same value: the first sets 0.75, the second 0.25,
        // and so on.
        value = value == 0.25f ? 0.75f : 0.25f;
        s.changeAll(value);
        s.tick();
        benchmark::ClobberMemory();
    }
}

// The changes alone, without the tick: what tickAllChanged spends outside the editor.
void changeAllOnly(benchmark::State& state) {
    Scene& s = scene(static_cast<std::int32_t>(state.range(0)));
    float value = 0.25f;
    for (auto _ : state) {
        value = value == 0.25f ? 0.75f : 0.25f;
        s.changeAll(value);
        benchmark::ClobberMemory();
    }
    // Takes up the pending changes after the timed loop, so that the next benchmark on this scene
    // does not pay for them.
    s.tick();
}

// Sends no timer event, so the pollers do not run and the time is that of marking, collecting,
// drawing and clearing the whole form.
void fullRepaint(benchmark::State& state) {
    Scene& s = scene(static_cast<std::int32_t>(state.range(0)));
    for (auto _ : state) {
        s.ui->invalidateAll();
        Region region;
        if (s.ui->collectInvalidRegion(region, 0))
            s.ui->draw(s.picture, region);
        s.ui->clearInvalidRegion();
        benchmark::ClobberMemory();
    }
}

} // namespace

BENCHMARK(tickNothingChanged)->Arg(24)->Arg(100)->Unit(benchmark::kMicrosecond);
BENCHMARK(tickAllChanged)->Arg(24)->Arg(100)->Unit(benchmark::kMicrosecond);
BENCHMARK(changeAllOnly)->Arg(24)->Arg(100)->Unit(benchmark::kMicrosecond);
BENCHMARK(fullRepaint)->Arg(24)->Arg(100)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
    return benchmain::run(argc, argv);
}
