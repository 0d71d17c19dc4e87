// 10,000 parameter notices for a window of 358 bound controls. "queued": an automation thread posts them as
// the plug-in core does (pluginEvent) while the interface drains the frame queue, as the renderer does before
// each frame, until every notice is handled; the counters give the render lock's hold per drain (a frame).
// "direct": the same notices as plain parameterChanged calls on the interface thread, the baseline. Before each
// iteration every control is put off its parameter's value, so both runs move the controls the same way.
#include "dravenlit/core/FloatPluginParameter.h"
#include "dravenlit/gui/RootControl.h"
#include "dravenlit/gui/ValueControl.h"
#include "dravenlit/gui/tests/FakeInterface.h"
#include "dravenlit/interface/GenericPluginInterface.h"
#include "dravenlit/plugin/GenericPlugin.h"

#include "dravenlit/core/tests/TemporarySettingsRoot.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kParameters = 358;
constexpr int kNotices = 10000;

/** A product of 358 plain parameters. */
class WideProduct final : public GenericPlugin {
public:
    WideProduct() : GenericPlugin(1) {
        for (int i = 0; i < kParameters; ++i) {
            parameters.push_back(std::make_unique<FloatPluginParameter>(*this, "P" + std::to_string(i)));
            parameters.back()->setRange(0.0f, 1.0f, 0.5f);
        }
    }
    ~WideProduct() override { shutdown(); }
    std::string pluginId() const override { return "Wd58"; }

private:
    std::vector<std::unique_ptr<FloatPluginParameter>> parameters;
};

struct Window {
    Window() {
        plugin.initialize("Wide");
        auto made = std::make_unique<gui::testing::FakeInterface>();
        ui = made.get();
        auto* root = new gui::RootControl(*ui);
        root->setFrame(0, 0, 900, 540);
        window = std::make_unique<GenericPluginInterface>(std::move(made), plugin, nullptr);
        for (int i = 0; i < kParameters; ++i) {
            auto* control = new gui::ValueControl(*ui);
            control->parent.set(root);
            window->bindControl(i, control);
            controls.push_back(control);
        }
    }
    ~Window() {
        window.reset();
    }
    void displaceControls() {
        for (gui::ValueControl* control : controls) control->value.set(control->minimum.get());
    }

    TemporarySettingsRoot settings;
    WideProduct plugin;
    gui::testing::FakeInterface* ui = nullptr;
    std::unique_ptr<GenericPluginInterface> window;
    std::vector<gui::ValueControl*> controls;
};

Window& shared() {
    static Window made;
    return made;
}

/** The host's automation thread: it posts one burst of notices each time it is started, then says so. Made
    once, so that starting a thread is not measured. */
class AutomationThread {
public:
    explicit AutomationThread(GenericPluginInterface& target) : window(target), worker([this] { run(); }) {}
    ~AutomationThread() {
        stopping.store(true, std::memory_order_release);
        worker.join();
    }
    void start() {
        done.store(false, std::memory_order_relaxed);
        generation.fetch_add(1, std::memory_order_acq_rel);
    }
    bool isDone() const { return done.load(std::memory_order_acquire); }

private:
    void run() {
        std::uint64_t seen = 0;
        while (!stopping.load(std::memory_order_acquire)) {
            if (generation.load(std::memory_order_acquire) == seen) {
                std::this_thread::yield();
                continue;
            }
            ++seen;
            for (int i = 0; i < kNotices; ++i)
                window.pluginEvent(GenericPluginListener::kParametersChanged, i % kParameters);
            done.store(true, std::memory_order_release);
        }
    }

    GenericPluginInterface& window;
    std::atomic<std::uint64_t> generation{0};
    std::atomic<bool> done{true};
    std::atomic<bool> stopping{false};
    std::thread worker;
};

void queued(benchmark::State& state) {
    Window& w = shared();
    AutomationThread automation(*w.window);
    std::int64_t drains = 0;
    double heldTotalUs = 0.0;
    double heldLongestUs = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        w.displaceControls();
        state.ResumeTiming();
        automation.start();
        for (;;) {
            const bool last = automation.isDone();
            const auto start = std::chrono::steady_clock::now();
            w.ui->processQueue(gui::UserInterface::QueueKind::frame);
            const double held =
                std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
            ++drains;
            heldTotalUs += held;
            heldLongestUs = std::max(heldLongestUs, held);
            if (last) break;
        }
    }
    state.counters["lockHoldPerFrameUs"] = drains > 0 ? heldTotalUs / static_cast<double>(drains) : 0.0;
    state.counters["lockHoldLongestUs"] = heldLongestUs;
    state.counters["framesPerRun"] =
        static_cast<double>(drains) / static_cast<double>(std::max<std::int64_t>(state.iterations(), 1));
    state.counters["refusedPushes"] = static_cast<double>(w.window->refusedPushes());
    state.SetItemsProcessed(state.iterations() * kNotices);
}

void direct(benchmark::State& state) {
    Window& w = shared();
    for (auto _ : state) {
        state.PauseTiming();
        w.displaceControls();
        state.ResumeTiming();
        for (int i = 0; i < kNotices; ++i) w.window->parameterChanged(i % kParameters);
    }
    state.SetItemsProcessed(state.iterations() * kNotices);
}

BENCHMARK(direct)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(queued)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
