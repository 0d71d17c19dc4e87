/*
 * Runs the processor base with a signal path whose output can be predicted sample by sample. The
 * TestProcessor constructor builds one TestChannel per channel of the layout, ties each channel's
 * gain to the shared gain parameter and calls initialize last. While the base renders, the
 * overrides write to fixed-size logs, stamped with the environment's sample time, and then mostly
 * pass the call on to the base. HostBuffers and midiEvent make the input, and
 * RecordingProcessorAdapter logs what would go to the host.
 */
#pragma once

// A small product for the processor's tests: per channel an input, an optional latency delay and a smoothed
// gain; a gain, a bypass and a MIDI state parameter; and records of every hook the processor base calls, kept
// in fixed arrays so that recording on the audio thread allocates nothing.

#include "dravenlit/core/FloatPluginParameter.h"
#include "dravenlit/core/IndexedPluginParameter.h"
#include "dravenlit/plugin/GenericPluginProcessor.h"
#include "dravenlit/wave/DelayFilter.h"
#include "dravenlit/wave/Environment.h"
#include "dravenlit/wave/Filter.h"
#include "dravenlit/wave/FloatParameterBus.h"

#include <xmmintrin.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace testproduct {

/** Up to N entries; count goes on past N, so that an overflow shows. */
template <class T, std::size_t N> struct Log {
    std::array<T, N> items{};
    std::size_t count = 0;

    // A full log drops the item but still counts it: 9000 adds to a Log of 8192 keep the first
    // 8192 and leave count at 9000. Compare count with N before trusting the list to be complete.
    void add(const T& item) {
        if (count < N) items[count] = item;
        ++count;
    }
    // Only the count goes back; old items stay in the array until they are overwritten, and all()
    // does not show them.
    void clear() { count = 0; }
    // Allocates a vector, unlike add, so it belongs on the test's side and not in a hook on the
    // audio thread.
    std::vector<T> all() const {
        return {items.begin(), items.begin() + static_cast<std::ptrdiff_t>(std::min(count, N))};
    }
};

/** out = in × gain; the gain jumps to every new value, so that a change shows at the very sample it lands. */
class GainNode : public wave::Filter {
public:
    // Both ramps are set to zero because a ramped gain would spread a change over several samples
    // and hide where it landed.
    explicit GainNode(wave::Environment& env) : Filter(env), gain(env, 1.0f) {
        gain.parameter().setRange(0.0f, 2.0f);
        gain.parameter().fastRamp.set(0.0f);
        gain.parameter().slowRamp.set(0.0f);
    }

    FloatParameterBus gain;

protected:
    void process(const wave::BasicBlock<float>& in, wave::BasicBlock<float>& out, std::int32_t count,
                 std::int32_t) override {
        // Pulls the gain for the same count as the block, one value per sample, so a change in the
        // middle of a block is heard from its own sample on.
        const wave::BasicBlock<float>& g = gain.producer().pull(count);
        for (std::int32_t i = 0; i < count; ++i)
            out[i] = in[i] * g[i];
    }
};

/** Which host channel a test channel processes. */
enum class Source { main, sideChain, connectedSideChain };

struct Settings {
    std::int32_t layout = 1;
    std::int32_t latency = 0;
    std::int32_t tail = -1;
    std::int32_t inputKind = 1;
    std::int32_t flags = 0;
    Source source = Source::main;
};

class TestChannel : public GenericPluginProcessor::Channel {
public:
    // The pointer in stands for the end of the path built so far: it starts at the chosen host
    // input, moves on to the delay if there is one, and ends as the input of the gain.
    TestChannel(GenericPluginProcessor& owner, const Settings& settings)
        : Channel(owner), delay(owner.environment(), settings.latency), gainNode(owner.environment()) {
        wave::Producer* in = &mainInput;
        if (settings.source == Source::sideChain) in = &sideChainInput;
        if (settings.source == Source::connectedSideChain) in = &connectedSideChainInput;
        // With latency 0 the delay is left out of the path altogether; with 64 the path is input,
        // a delay of 64 samples, then gain.
        if (settings.latency > 0) {
            delay.setInput(in);
            delay.delayLine().setDelay(settings.latency);
            in = &delay;
        }
        gainNode.setInput(in);
        output = &gainNode;
    }

    void parameterApplied(std::int32_t) override { ++parametersApplied; }
    void sampleRateChanged() override { ++rateChanges; }

    wave::DelayFilter delay;
    GainNode gainNode;
    std::int32_t parametersApplied = 0;
    std::int32_t rateChanges = 0;
};

// Process-wide hooks of the product.
inline std::atomic<std::int32_t> firstInstanceInits{0};
inline std::atomic<std::int32_t> lastProcessorCloses{0};

class TestProcessor : public GenericPluginProcessor {
public:
    // Equality covers start and frames, so a whole list of chunks can be compared with an expected
    // one.
    struct Chunk {
        std::int64_t start;
        std::int32_t frames;
        bool operator==(const Chunk&) const = default;
    };
    struct Applied {
        std::int32_t index;
        std::int64_t at;
    };
    struct Note {
        bool on;
        std::int32_t note;
        float velocity;
        std::int64_t at;
    };

    // The order matters: range and base pointers first, then the channels, then the latency, and
    // initialize once all of it is in place.
    explicit TestProcessor(const Settings& chosen = {})
        : GenericPluginProcessor(chosen.layout), settings(chosen), gain(*this, "Gain"),
          bypassSwitch(*this, "Bypass", false), midiSwitch(*this, "MIDI", 0) {
        gain.setRange(0.0f, 2.0f, 1.0f);
        bypassParameter = &bypassSwitch;
        midiStateParameter = &midiSwitch;
        inputKind = chosen.inputKind;
        flags = chosen.flags;
        for (std::int32_t i = 0; i < channelCount(); ++i) {
            auto made = std::make_unique<TestChannel>(*this, chosen);
            // Connected before the move; moving the unique_ptr leaves the channel at its address,
            // so the listener stays valid.
            gain.addListener(made->gainNode.gain);
            addChannel(std::move(made));
        }
        // The same number the channels' delays were built with, so the reported latency matches
        // the delay in the signal.
        setLatency(chosen.latency);
        initialize();
    }
    // Tears down while the channels' owner is still a whole TestProcessor with its parameters and
    // logs; in the base's destructor they would be gone.
    ~TestProcessor() override { teardown(); }

    // The cast holds because the constructor adds nothing but TestChannels; i must be below
    // channelCount().
    TestChannel& testChannel(std::int32_t i) { return static_cast<TestChannel&>(*channel(i)); }

    std::int32_t tailLength() override { return settings.tail; }
    void firstInstanceInit(std::int32_t) override { ++firstInstanceInits; }
    void lastProcessorClosed() override { ++lastProcessorCloses; }
    void parameterChangedHook(int, float, std::int32_t) override { ++hooksCalled; }
    // Logs the index and sample time before the base applies the change, then lets a test forward
    // events from inside the apply step, with this processor as the argument.
    void applyParameter(std::int32_t index) override {
        applied.add({index, environment().sampleTime()});
        if (forwardOnApply != nullptr) forwardOnApply->forward(this);
        GenericPluginProcessor::applyParameter(index);
    }
    // Logged on entry, so start is the sample time before the base renders the chunk.
    void renderOutputs(const float** outputs, std::int32_t count, std::int32_t frames) override {
        chunks.add({environment().sampleTime(), frames});
        // The SSE control register belongs to the running thread, so it has to be read here,
        // during rendering, to show its denormal settings. Each chunk overwrites the value of the
        // one before.
        controlWordSeen = _mm_getcsr();
        GenericPluginProcessor::renderOutputs(outputs, count, frames);
    }
    void sampleRateChanged() override {
        ++rateChanges;
        GenericPluginProcessor::sampleRateChanged();
    }
    void noteOn(std::int32_t note, float velocity) override {
        notes.add({true, note, velocity, environment().sampleTime()});
    }
    void noteOff(std::int32_t note, float velocity) override {
        notes.add({false, note, velocity, environment().sampleTime()});
    }
    void midiStateHook(std::int32_t, float) override { ++midiStateHooks; }

    Settings settings;
    FloatPluginParameter gain;
    IndexedPluginParameter<bool> bypassSwitch;
    IndexedPluginParameter<int> midiSwitch;

    Log<Chunk, 8192> chunks;
    Log<Applied, 512> applied;
    Log<Note, 512> notes;
    /** Forwarded from every applied change, when set. */
    EventForwarder* forwardOnApply = nullptr;
    // Holds 0 until the first chunk is rendered.
    std::uint32_t controlWordSeen = 0;
    /** Counted on every thread that changes a parameter. */
    std::atomic<std::int32_t> hooksCalled{0};
    std::int32_t rateChanges = 0;
    std::int32_t midiStateHooks = 0;
};

/** The host adapter's side, recorded. */
class RecordingProcessorAdapter : public GenericPluginProcessor::ProcessorAdapter {
public:
    struct Program {
        std::int32_t bank;
        std::int32_t program;
    };

    void midiProgramChange(std::int32_t bank, std::int32_t program) override {
        programs.add({bank, program});
    }
    void messageToInterface(std::int32_t code) override { messages.add(code); }
    void processorParameterChanged(std::int32_t index) override { changed.add(index); }

    Log<Program, 64> programs;
    Log<std::int32_t, 256> messages;
    Log<std::int32_t, 4096> changed;
};

/** A MIDI event for the next block. */
inline GenericPluginProcessor::MidiEvent midiEvent(std::uint8_t status, std::uint8_t data1,
                                                   std::uint8_t data2, std::int32_t offset) {
    GenericPluginProcessor::MidiEvent event;
    event.message.status = status;
    event.message.data1 = data1;
    event.message.data2 = data2;
    event.offset = offset;
    return event;
}

/** Host buffers for one processor: channels of frames samples each, inputs filled by the test. */
class HostBuffers {
public:
    // The samples start at zero. The pointers are taken once all channels have their full size, so
    // a test may change samples but must not resize in, out or a channel afterwards: the pointers
    // would no longer fit.
    HostBuffers(std::int32_t inputChannels, std::int32_t outputChannels, std::int32_t frames)
        : in(static_cast<std::size_t>(inputChannels), std::vector<float>(static_cast<std::size_t>(frames))),
          out(static_cast<std::size_t>(outputChannels),
              std::vector<float>(static_cast<std::size_t>(frames))) {
        for (auto& channel : in)
            inputPointers.push_back(channel.data());
        for (auto& channel : out)
            outputPointers.push_back(channel.data());
    }

    std::int32_t inputCount() const { return static_cast<std::int32_t>(in.size()); }
    std::int32_t outputCount() const { return static_cast<std::int32_t>(out.size()); }
    const float* const* inputs() const { return inputPointers.data(); }
    float* const* outputs() { return outputPointers.data(); }

    std::vector<std::vector<float>> in;
    std::vector<std::vector<float>> out;

private:
    std::vector<const float*> inputPointers;
    std::vector<float*> outputPointers;
};

} // namespace testproduct
