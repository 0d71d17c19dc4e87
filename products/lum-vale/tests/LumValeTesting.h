#pragma once

// Lum Vale's processor and views as the tests hold them: JUCE started on the test's thread (its message
// thread), messages pumped by hand, and blocks played through the processor directly.
#include "products/lum-vale/WendrakeAudioProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

namespace juce {
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
}

namespace lumvale::testing {

/** JUCE's interface layer, started once for the test program on its main thread. */
class JuceEnvironment : public ::testing::Environment {
public:
    void SetUp() override { juce = std::make_unique<::juce::ScopedJuceInitialiser_GUI>(); }
    void TearDown() override { juce.reset(); }

private:
    std::unique_ptr<::juce::ScopedJuceInitialiser_GUI> juce;
};

/** Delivers every message posted so far (and those they post), then returns. */
inline void pumpMessages() {
    for (int i = 0; i < 1000 && juce::dispatchNextMessageOnSystemQueue(true); ++i) {
    }
}

/** Pumps until `done` holds; false after the time-out. */
inline bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        juce::dispatchNextMessageOnSystemQueue(true);
        juce::Thread::sleep(1);
    }
    return true;
}

/** A processor prepared as a host prepares it. */
struct PreparedProcessor {
    explicit PreparedProcessor(double rate = 44100.0, int block = 512) : blockSize(block) {
        processor.setRateAndBufferSizeDetails(rate, block);
        processor.prepareToPlay(rate, block);
    }
    ~PreparedProcessor() { processor.releaseResources(); }

    /** Plays the two inputs through processBlock in blocks of `block`; answers both outputs. */
    std::vector<std::vector<float>> play(const std::vector<float>& left, const std::vector<float>& right,
                                         int block = 0) {
        if (block == 0)
            block = blockSize;
        std::vector<std::vector<float>> out{left, right};
        juce::MidiBuffer midi;
        for (std::size_t at = 0; at < left.size(); at += static_cast<std::size_t>(block)) {
            const int n = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(block), left.size() - at));
            float* channels[2] = {out[0].data() + at, out[1].data() + at};
            juce::AudioBuffer<float> buffer(channels, 2, n);
            processor.processBlock(buffer, midi);
        }
        return out;
    }

    WendrakeAudioProcessor processor;
    int blockSize;
};

} // namespace lumvale::testing
