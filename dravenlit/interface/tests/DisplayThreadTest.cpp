// An audio thread records into the real-time audio buffer while the interface thread's display locks the
// analyser and updates its plotters: ThreadSanitizer must find nothing.
#include "DisplayFakes.h"
#include "dravenlit/dsp/RealTimeAudioBuffer.h"
#include "dravenlit/dsp/RealTimeFrequencyAnalyzer.h"
#include "dravenlit/gui/tests/FakeInterface.h"
#include "dravenlit/interface/FrequencySpectrumDisplay.h"
#include "dravenlit/interface/SpectrumPlotter.h"
#include "dravenlit/wave/Environment.h"
#include "dravenlit/wave/Source.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

namespace {

class Sine : public wave::Source {
public:
    explicit Sine(wave::Environment& env) : Source(env, 0) {}

protected:
    void render(wave::BasicBlock<float>* block, std::int32_t count, std::int32_t) override {
        for (std::int32_t i = 0; i < count; ++i) (*block)[i] = 0.5f * std::sin(phase += 0.0627f);
    }

private:
    float phase = 0.0f;
};

TEST(DisplayThreads, audioThreadFillsTheAnalyserWhileADisplayUpdates) {
    gui::testing::FakeInterface ui;
    wave::Environment env;
    Sine sine(env);
    RealTimeAudioBuffer buffer(env, 1, 256, 16, 2);
    buffer.stopWhenFull.set(false);
    buffer.measurement(0).setInput(0, &sine);
    RealTimeFrequencyAnalyzer analyzer;
    // The analyser runs only when every one of its measurements has a source.
    analyzer.measurement(0).setSource(&buffer.measurement(0));
    analyzer.measurement(1).setSource(&buffer.measurement(1));
    FrequencySpectrumDisplay display(ui, nullptr);
    display.setSize(400.0f, 100.0f);
    SpectrumPlotter plotter(display, &analyzer.measurement(0));
    display.addPlotter(plotter);
    plotter.visible.set(true);

    std::atomic<bool> running{true};
    std::thread audio([&] {
        while (running.load(std::memory_order_acquire)) {
            env.advanceTick();
            sine.pull(256);
            env.advance(256, 0);
        }
    });
    // At least 200 frames overlap the recording; bounded by time, since under emulation the audio thread may
    // need many frames to fill a hop.
    const auto tone = static_cast<std::size_t>(display.frequencyToX(440.0f)); // the sine's 0.0627 rad per sample
    bool shown = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    int frames = 0;
    while ((!shown || frames < 200) && std::chrono::steady_clock::now() < deadline) {
        const bool any = display.updateSpectra(20.0f);
        shown = shown || (any && plotter.spectrumPresenter().output()[tone] > -60.0f);
        ++frames;
        std::this_thread::yield();
    }
    running.store(false, std::memory_order_release);
    audio.join();
    // The tone reached the display through the analyser, so the frames really overlapped the recording.
    EXPECT_TRUE(shown) << frames << " frames";
    EXPECT_GE(display.lastLockHoldNs(), 0);
    display.removePlotter(plotter);
}

} // namespace
