#pragma once

// The analysis display's test fixture: an impulse-response analyser whose result the test sets, a display of
// a size in a loaded form with the product's settings beside a real real-time analyser, and a tone fed to it.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

#include "kv70/framework/analysis/ImpulseResponseAnalyzerBase.h"
#include "kv70/framework/analysis/RealtimeAudioSpectrumAnalyzer.h"
#include "kv70/framework/gui/RealtimeAudioDisplayControl.h"
#include "kv70/toolkit/Forms/Form.h"

namespace display_testing {

using Qaln::COMP::RealtimeAudioSpectrumAnalyzer;
using Qaln::GUI::RealtimeAudioDisplayControl;

constexpr float kMaximumSeconds = 16.0f;

/** The impulse-response analyser as the display sees it: a response set by the test, published on demand. */
class FakeImpulse : public Qaln::COMP::ImpulseResponseAnalyzerBase {
public:
    explicit FakeImpulse(float rate) : maximum(static_cast<std::int32_t>(rate * kMaximumSeconds)) {}
    void publish(std::vector<float> response) {
        std::lock_guard guard(lock);
        result = std::move(response);
        fresh = true;
    }
    void readResult(float* destination) override {
        std::lock_guard guard(lock);
        std::copy(result.begin(), result.end(), destination);
        fresh = false;
    }
    void setLength(float) override {}
    std::int32_t resultLength() override {
        std::lock_guard guard(lock);
        return static_cast<std::int32_t>(result.size());
    }
    std::int32_t maximumLength() override { return maximum; }
    std::int32_t minimumLength() override { return 0; }
    bool hasNewResult() override {
        std::lock_guard guard(lock);
        return fresh;
    }
    void pause(bool) override {}

private:
    std::int32_t maximum;
    std::mutex lock;
    std::vector<float> result;
    bool fresh = false;
};

/** A display of the size in a loaded form, with the product's settings; configured by the tests. */
struct Display {
    Display(std::int32_t w, std::int32_t h, float rate) : impulse(rate) {
        form.setSize({w, h});
        form.loadResources();
        control = new RealtimeAudioDisplayControl;
        control->setRect({0, 0, w, h});
        control->setVisible(true);
        control->setColourWeights(5.2f, 0.35f, 0.15f);
        control->setLevels(-20.0f, 20.0f, 15.0f, 50.0f);
        control->setFrequencyRange(80.0f, 8000.0f);
        form.addControl(control);
    }
    void configure(float rate) { control->configure(&realtime, &impulse, rate); }

    RealtimeAudioSpectrumAnalyzer realtime;
    FakeImpulse impulse;
    Vesk::Form form;
    RealtimeAudioDisplayControl* control = nullptr;
};

/** A stereo tone of the frequency, as the audio thread feeds it. */
inline void feedTone(RealtimeAudioSpectrumAnalyzer& analyzer, float frequency, float rate, std::int32_t frames,
              std::int32_t& phase) {
    std::vector<float> left(static_cast<std::size_t>(frames));
    for (std::int32_t i = 0; i < frames; ++i)
        left[static_cast<std::size_t>(i)] =
            0.5f * std::sin(2.0f * 3.14159265f * frequency * static_cast<float>(phase + i) / rate);
    phase += frames;
    const float* channels[] = {left.data(), left.data()};
    analyzer.feed(channels, frames);
}

} // namespace display_testing
