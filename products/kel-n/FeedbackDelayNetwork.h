#pragma once

#include "products/kel-n/nodes/ModulatingDelayLine.h"
#include "products/kel-n/nodes/MultiMixer.h"

#include "dravenlit/core/Property.h"
#include "dravenlit/wave/FilterBase.h"
#include "dravenlit/wave/Mixer.h"

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

/** The recirculating core of the reverb: N delay lines, each fed by a mixer row that sums columns of input
    sources with per-delay gains, their outputs summed into the node's output. Every delay's input gains carry
    its loop gain, the attenuation a pass must suffer for 60 dB of decay over decayTime; a tone control can
    replace that broadband gain by a per-delay EQ. The node's own input is the external input. Built and
    wired off the audio thread; rendered, and its properties set, on the thread that owns the graph. */
class FeedbackDelayNetwork : public wave::FilterBase, public PropertyOwner {
public:
    /** Construction flags: the lines run in feedback mode; the network has an external input (column 0). */
    static constexpr std::int32_t kFeedback = 1;
    static constexpr std::int32_t kExternalInput = 2;
    static constexpr float kInitialDecayTimeMs = 1000.0f;

    /** What makes the decay frequency dependent: a processor per delay between the mixer row and the line. */
    class ToneControl {
    public:
        /** One delay's filter chain. */
        class DelayProcessor {
        public:
            virtual ~DelayProcessor() = default;
            /** The producer that feeds the delay's line. */
            virtual wave::Producer& output() = 0;
            /** The mixer row the processor filters. */
            virtual void setInput(wave::Producer* source) = 0;
            /** The broadband loop gain for the delay; the processor's own gains follow as a side effect. */
            virtual float feedbackGain(float lengthMs, float decayMs) = 0;
        };

        virtual ~ToneControl() = default;
        /** Builds a processor per delay of network and installs them. */
        virtual void attach(FeedbackDelayNetwork& network) = 0;
    };

    /** One delay of the network. */
    class Delay : public PropertyOwner {
    public:
        Delay(FeedbackDelayNetwork& owner, std::int32_t row, float maximumMs, bool isFeedback);

        void propertyChanged(AbstractProperty& property) override;
        /** Depth (ms, held in [0, maximum delay]) and rate (Hz, held in [0, 10]) of the line's modulation;
            nothing while modulationEnabled is false. */
        void setModulation(float depthMs, float rateHz);
        /** Recomputes the loop gain and writes every mixer gain of the delay's row. */
        void updateGain();
        /** Installs the tone control's processor (null removes it): it reads the mixer row and feeds the
            line. */
        void setProcessor(ToneControl::DelayProcessor* delayProcessor);

        ModulatingDelayLine& line() { return *delayLine; }
        const ModulatingDelayLine& line() const { return *delayLine; }
        /** What feeds the line; a filter spliced in front keeps the previous source as its input. */
        wave::Producer* lineInput() const { return delayLine->input(); }
        void setLineInput(wave::Producer* source) { delayLine->setInput(source); }
        ToneControl::DelayProcessor* processor() const { return toneProcessor; }
        float gain() const { return loopGain; }
        float columnGain(std::int32_t column) const;
        std::int32_t index() const { return row; }

        /** ms, held in [0, the line's maximum delay]. */
        LimitedProperty<float> length;
        Property<bool> modulationEnabled{this, false};
        /** The weight of the external input into this delay. */
        Property<float> inputGain{this, 1.0f};

    private:
        friend class FeedbackDelayNetwork;

        FeedbackDelayNetwork& network;
        std::unique_ptr<ModulatingDelayLine> delayLine;
        ToneControl::DelayProcessor* toneProcessor = nullptr;
        float loopGain = 1.0f;
        std::vector<float> columnGains;
        std::int32_t row;
    };

    /** count delays from 1, maximum delay of delay i lengths[i] ms (lengths holds count values); flags as
        above. Throws std::invalid_argument for a bad count or too few lengths, std::bad_alloc. */
    FeedbackDelayNetwork(wave::Environment& env, std::int32_t count, std::span<const float> lengths,
                         std::int32_t flags);
    ~FeedbackDelayNetwork() override;

    /** A new column: a multi-output source's outputs in order (reversed: the last first), repeated until the
        N rows are covered, or, without a source, an empty column for connectColumn. Answers the column
        number counted after the external input, or -1 with nothing changed when the mixer is full. */
    std::int32_t addInputColumn(wave::MultiProducer* source, bool reversed);
    /** Entries of a column made without a source: a multi-output source from row on (repeat < 0: reversed),
        or one producer over rows consecutive rows. false, with nothing changed, for bad arguments. */
    bool connectColumn(std::int32_t column, std::int32_t row, wave::MultiProducer* source,
                       std::int32_t repeat);
    bool connectColumn(std::int32_t column, std::int32_t row, wave::Producer* producer, std::int32_t rows);
    /** Every delay's gain for the column; the mixer gain becomes gain × the delay's loop gain. false for a
        column that does not exist. */
    bool setColumnGain(std::int32_t column, float gain);
    /** The same for one delay only (the tap bank weighs each tap apart). false for a column or delay that
        does not exist. */
    bool setColumnGain(std::int32_t column, std::int32_t delay, float gain);
    /** The fewest samples any line reads back: its delay less its modulation depth, both in samples. */
    std::int32_t shortestReadDistance() const;
    /** Every delay's loop gain anew (a tone control's settings changed). */
    void updateAllGains();

    std::int32_t delayCount() const { return static_cast<std::int32_t>(delays.size()); }
    Delay& delay(std::int32_t i) { return *delays[static_cast<std::size_t>(i)]; }
    const Delay& delay(std::int32_t i) const { return *delays[static_cast<std::size_t>(i)]; }
    bool hasExternalInput() const { return externalColumns == 1; }
    std::int32_t columnCount() const { return mixer.inputRecords() - externalColumns; }
    MultiMixer& inputMixer() { return mixer; }
    /** Gains limited to [-1, 1] unless the user widens them. */
    Mixer& outputMixer() { return outputs; }
    wave::Environment& processingEnvironment() { return environment; }

    void propertyChanged(AbstractProperty& property) override;

    /** The loop decay time, ms. */
    Property<float> decayTime{this, kInitialDecayTimeMs};

protected:
    void render(wave::BasicBlock<float>* block, std::int32_t count, std::int32_t flags) override;

private:
    /** The node's own input as a producer of the mixer's column 0. */
    class ExternalInput : public wave::Producer {
    public:
        explicit ExternalInput(FeedbackDelayNetwork& owner)
            : Producer(owner.environment, kNoOwnBlock), network(owner) {}

    protected:
        void render(wave::BasicBlock<float>* block, std::int32_t count, std::int32_t flags) override;

    private:
        FeedbackDelayNetwork& network;
    };

    ExternalInput external;
    MultiMixer mixer;
    Mixer outputs;
    std::vector<std::unique_ptr<Delay>> delays;
    std::int32_t externalColumns;
};
