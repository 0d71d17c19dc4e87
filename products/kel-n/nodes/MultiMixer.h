#pragma once

#include "dravenlit/core/Property.h"
#include "dravenlit/wave/FloatParameterSource.h"
#include "dravenlit/wave/MultiProducer.h"

#include <cstdint>
#include <memory>
#include <vector>

/** A mixer of N channels at once: each input maps a multi-output node (or one plain node) onto the channels
    in runs and has a smoothed gain per channel; output channel k is the weighted sum of channel k of every
    input. The feedback delay network feeds its lines through one. Inputs are added and connected while not
    processing; rendered and given gains on the audio thread, without allocating. */
class MultiMixer : public wave::MultiProducer, public PropertyOwner {
public:
    static constexpr std::int32_t kMaxInputs = 16;

    /** The run that starts at one channel: the outputs of source repeated |count| times (reversed within
        each repetition for a negative count), or producer over count channels. */
    struct Connection {
        wave::MultiProducer* source = nullptr;
        wave::Producer* producer = nullptr;
        std::int32_t count = 0;
    };

    /** channels from 1. Throws std::bad_alloc. */
    MultiMixer(wave::Environment& env, std::int32_t channels);
    ~MultiMixer() override;

    /** Appends an input with unit gains and no connections; answers its index, or -1 with nothing changed
        when 16 inputs exist. Throws std::bad_alloc. */
    std::int32_t addInput();
    /** A run of source's outputs from channel on. false, with nothing changed, for a bad input or channel,
        no source, a source without outputs or a count of 0. */
    bool connect(std::int32_t input, std::int32_t channel, wave::MultiProducer* source, std::int32_t count);
    /** producer over count channels from channel on. false, with nothing changed, for a bad input or
        channel, no producer or a run that is empty or leaves the channels. */
    bool connect(std::int32_t input, std::int32_t channel, wave::Producer* producer, std::int32_t count);
    /** The gain of input j on channel k; null out of range. */
    FloatParameterSource* gain(std::int32_t input, std::int32_t channel);
    const Connection* connection(std::int32_t input, std::int32_t channel) const;
    std::int32_t channelCount() const { return channels; }
    std::int32_t inputRecords() const { return static_cast<std::int32_t>(inputs.size()); }

    void propertyChanged(AbstractProperty& property) override;

    /** 0 to 16. Off the audio thread: a change makes or deletes input records. */
    LimitedProperty<std::int32_t> inputCount{this, 0, kMaxInputs, 0};

protected:
    void renderAll(std::span<wave::BasicBlock<float>* const> blocks, std::int32_t count,
                   std::int32_t flags) override;

private:
    struct InputRecord {
        InputRecord(wave::Environment& env, std::int32_t channels);
        ~InputRecord();
        InputRecord(const InputRecord&) = delete;
        InputRecord& operator=(const InputRecord&) = delete;
        // The gains of all channels side by side in one allocation: every chunk reads each of them, and so
        // they take a few adjacent cache lines instead of lying one by one between their value blocks.
        FloatParameterSource* gains = nullptr;
        std::int32_t gainCount = 0;
        std::vector<Connection> slots;

    private:
        void releaseGains() noexcept;
    };

    /** One input of an output channel in the current chunk: its block and its gain (per sample in g, or
        the constant c). */
    struct Term {
        const float* x;
        const float* g;
        float c;
        bool isGainConstant;
    };

    /** out = the sum of x g over the terms, in their order, over count rounded up to four. */
    static void mixTerms(const Term* terms, std::int32_t used, float* out, std::int32_t count);
    /** The general step for one channel: ramping gains are pulled and mixed per sample. */
    void renderChannel(std::int32_t channel, std::int32_t count, float* out);
    /** Notes the producer of each channel of input j (null: no run covers it) and the producers its runs
        pull, in run order. */
    void map(std::int32_t j);

    std::vector<std::unique_ptr<InputRecord>> inputs;
    std::int32_t channels;
    // Channel by channel, input by input (kMaxInputs a channel), made with the inputs: each gain, and the
    // producer the map found for it. One channel's terms then sit side by side.
    std::vector<FloatParameterSource*> gainTable;
    std::vector<wave::Producer*> producerTable;
    // What the gather pulls in each chunk, input by input and run by run; remade (within its capacity, made
    // with the mixer) when a connection or the inputs change, as the connections do not change otherwise.
    std::vector<wave::Producer*> pullList;
    // Each channel's covered terms packed to the front of its row (in input order) with their number: a
    // chunk whose gains all rest reads only these.
    std::vector<wave::Producer*> termInputs;
    std::vector<FloatParameterSource*> termGains;
    std::vector<std::int32_t> termCounts;
    // The chunk's mixes with gains at rest, gathered over all channels and then mixed in one pass: blocks and
    // gains term by term, and per mix its output and the end of its terms.
    std::vector<const float*> mixInputs;
    std::vector<float> mixGains;
    std::vector<float*> mixOutputs;
    std::vector<std::int32_t> mixEnds;
    bool isMapStale = true;
};
