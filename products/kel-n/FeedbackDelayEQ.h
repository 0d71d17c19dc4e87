#pragma once

#include "products/kel-n/FeedbackDelayNetwork.h"

#include "dravenlit/core/Property.h"
#include "dravenlit/dsp/AnalogFilterPrototype.h"
#include "dravenlit/wave/MultiProducer.h"

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

/** The tone control that makes a network's decay frequency dependent: six decay bands, each a factor on the
    decay time near its frequency, turned into a chain of six band filters inside every loop, designed per
    delay from the delay's length and the decay time; it also gives each delay its broadband loop gain.
    Built with its engine and attached once; its bands change on the thread that owns the graph, between
    blocks. */
class FeedbackDelayEQ : public FeedbackDelayNetwork::ToneControl, public PropertyOwner {
public:
    static constexpr std::int32_t kBandCount = 6;
    static constexpr std::int32_t kGridPoints = 128;

    /** One decay band; its owner is the EQ, so that any change reaches it. */
    struct DecayBand {
        explicit DecayBand(PropertyOwner* owner);

        /** The factor on the decay time at the band (above 1: longer there). */
        LimitedProperty<float> rate;
        Property<bool> enabled;
        /** log2 Hz, 10 Hz .. 30 kHz. */
        LimitedProperty<float> frequency;
        LimitedProperty<float> q;
        Property<AnalogFilterPrototype::Shape> shape;
        AnalogFilterPrototype prototype;
        /** |H|² as (n0 + n1 s + n2 s²) / (d0 + d1 s + d2 s²), s = sin²(ω/2). */
        double n0 = 1.0, n1 = 0.0, n2 = 0.0, d0 = 1.0, d1 = 0.0, d2 = 0.0;
    };

    /** One band's filter for every delay of the network: a biquad per delay in double precision, with a blend
        weight towards the unfiltered input. Rendered on the audio thread without allocating. */
    class MultiEQFilter : public wave::MultiProducer, public PropertyOwner {
    public:
        /** channels: the network's delay count. Throws std::bad_alloc. */
        MultiEQFilter(wave::Environment& env, std::int32_t channels);

        void setInput(std::int32_t channel, wave::Producer* producer);
        wave::Producer* input(std::int32_t channel) const {
            return inputs[static_cast<std::size_t>(channel)];
        }
        /** b0, b1, b2, a1, a2 (a0 = 1) of the channel's section, and its blend weight. */
        void setSection(std::int32_t channel, const double* coefficients, float weight);
        const double* section(std::int32_t channel) const {
            return &coefficients[5 * static_cast<std::size_t>(channel)];
        }
        float blendWeight(std::int32_t channel) const { return weights[static_cast<std::size_t>(channel)]; }
        /** Clears every biquad state. */
        void reset() override;
        void propertyChanged(AbstractProperty&) override {}

        /** Off: each output is its input unchanged. */
        Property<bool> enabled{this, false};

    protected:
        void renderAll(std::span<wave::BasicBlock<float>* const> blocks, std::int32_t count,
                       std::int32_t flags) override;

    private:
        const float* inputSamples(std::int32_t channel, std::int32_t count, float* scratch);
        void filter(std::int32_t channel, const float* in, float* out, std::int32_t count);
        void filterPair(std::int32_t first, const float* inA, const float* inB, float* outA, float* outB,
                        std::int32_t count);
        /** Channels first to first + 3 at once, two to a vector, with the same arithmetic as filter. */
        void filterQuad(std::int32_t first, const float* const* in, float* const* out, std::int32_t count);
        void blend(std::int32_t channel, const float* in, float* out, std::int32_t count) const;

        std::vector<wave::Producer*> inputs;
        std::vector<double> coefficients;
        std::vector<float> weights;
        std::vector<double> states;
        std::vector<float> constantScratch;
    };

    /** One delay's view of the chain. */
    class Processor : public FeedbackDelayNetwork::ToneControl::DelayProcessor {
    public:
        Processor(FeedbackDelayEQ& owner, std::int32_t delay) : eq(owner), index(delay) {}
        wave::Producer& output() override;
        void setInput(wave::Producer* source) override;
        float feedbackGain(float lengthMs, float decayMs) override;

    private:
        FeedbackDelayEQ& eq;
        std::int32_t index;
    };

    FeedbackDelayEQ();
    ~FeedbackDelayEQ() override;

    void attach(FeedbackDelayNetwork& network) override;
    void propertyChanged(AbstractProperty& property) override;

    DecayBand& band(std::int32_t b) { return *bands[static_cast<std::size_t>(b)]; }
    MultiEQFilter& filter(std::int32_t b) { return *filters[static_cast<std::size_t>(b)]; }
    /** The largest magnitude of the combined boost response (computed when a change made it invalid). */
    float peakFactor();
    /** How often the peak factor was computed since construction. */
    std::int64_t peakComputations() const { return computations; }
    /** The grid's angular frequencies (radians per sample) at the current rate. */
    const std::array<float, kGridPoints>& grid() const { return omegas; }
    /** The grid points in log2 Hz for a sample rate. */
    static std::array<float, kGridPoints> gridPoints(float sampleRate);

    /** The loop gain for delay index, with that delay's band sections designed. */
    float feedbackGain(std::int32_t delay, float lengthMs, float decayMs);

private:
    void rebuildGrid();
    void sampleRateChanged(void* sender);
    void computePeakFactor();
    /** Designs band b at omega with gainDb and q into prototype; writes the section's bilinear image. */
    void designBand(const DecayBand& b, AnalogFilterPrototype& prototype, float gainDb, float q, float omega,
                    double* section) const;
    double combinedResponse(double omega) const;
    double goldenSectionMaximum(double a, double b) const;
    float sampleRate() const;

    FeedbackDelayNetwork* network = nullptr;
    std::vector<std::unique_ptr<DecayBand>> bands;
    std::vector<std::unique_ptr<MultiEQFilter>> filters;
    std::vector<std::unique_ptr<Processor>> processors;
    std::vector<const DecayBand*> contributing;
    float peak = 1.0f;
    bool peakValid = false;
    std::int64_t computations = 0;
    std::array<float, kGridPoints> omegas{};
    std::array<float, kGridPoints> response{};
};
