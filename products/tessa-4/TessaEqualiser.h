#pragma once

#include "products/tessa-4/TessaParameters.h"

#include <array>
#include <atomic>
#include <cstdint>

namespace tessa4 {

/** The values the host and the editor write and the processing takes up at its next block: each value is
    written whole, its changed flag set after it. Owned by the plug-in; any thread. */
struct ParameterState {
    std::array<std::atomic<float>, kParameterCount> values{};
    std::array<std::atomic<bool>, kParameterCount> changed{};

    void markAll() {
        for (auto& flag : changed)
            flag.store(true, std::memory_order_release);
    }
};

/** Tessa-4's signal path, per channel a low cut, five bands, a high cut, an output gain and a peak meter, in
    double precision; every derived quantity glides to its target through a first-order smoother and the gliding
    section is redesigned on every sample of its glide (once for a stretch while its smoothers have settled, which
    gives the same design on every sample). Owned by the plug-in; resume, suspend and the blocks
    run on the host's audio thread (or its interface thread before processing starts), never at once; the meter
    levels may be read from any thread. Nothing here allocates, locks or calls the system. */
class Equaliser {
public:
    /** One second-order (or first-order) section in direct form II. */
    struct Section {
        double b0 = 0, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
        double w1 = 0, w2 = 0;

        double run(double x) {
            const double w = x - a1 * w1 - a2 * w2;
            const double y = b0 * w + b1 * w1 + b2 * w2;
            w2 = w1;
            w1 = w;
            return y;
        }
        void clear() { w1 = w2 = 0; }
    };

    /** The first-order smoother's state: y is the smoothed value. */
    struct Smoother {
        double w1 = 0;
        double y = 0;
    };

    struct Cut {
        int order = 0; // 0 off, 1, 2, 4 or 8
        double targetK = 0;
        double targetStage = 0; // the stage factor the Butterworth factors are scaled by
        Smoother k, stage;
        int glide = 0;
        std::array<Section, 4> sections{};
    };

    struct Band {
        double targetK = 0, targetQ = 0, targetGain = 1;
        Smoother k, q, gain;
        int glide = 0;
        Section section;
    };

    struct Output {
        double target = 1;
        Smoother gain;
        int glide = 0;
    };

    struct Channel {
        Cut lowCut, highCut;
        std::array<Band, 5> bands{};
        Output output;
    };

    /** seed: the dither generator's start. */
    Equaliser(ParameterState& state, std::uint64_t seed);

    /** Stores the rate for the next resume (the caller marks every parameter changed). */
    void setSampleRate(double hz);
    double sampleRate() const { return fs.load(std::memory_order_relaxed); }

    void resume();
    void suspend();
    /** Takes up the changed parameters: at the start of every block. */
    void updateTargets();
    void processFrame(float inL, float inR, float& outL, float& outR);
    /** updateTargets, then every frame, written (replacing) or added (accumulating) to the outputs. */
    void processBlock(const float* inL, const float* inR, float* outL, float* outR, int frames, bool isAdding);

    /** The output meters, 0..: rise at once, fall with a 200 ms time constant. */
    float meterLevel(int channel) const { return meters[channel & 1].load(std::memory_order_relaxed); }

    // What the tests look at.
    int smoothLength() const { return n; }
    const Channel& channel(int index) const { return channels[index & 1]; }
    /** The frequency the design uses for a wanted one: limited to fs / 2.205. */
    double limitedFrequency(double hz) const;
    /** Whether stretches run two sections of both channels a step in 256-bit registers (AVX), and gliding
        sections are designed two frames at a time. Both forms give the very samples of frame-by-frame
        processing. */
    bool usesWideRegisters() const { return isWide; }
    /** From now on runs the blocks in 128-bit registers, as on a processor without AVX. */
    void useNarrowRegisters() { isWide = false; }

private:
    double smooth(Smoother& s, double target) const {
        const double w = target - a1 * s.w1;
        s.y = c0 * w + c1 * s.w1;
        s.w1 = w;
        return s.y;
    }
    double cutoffFactor(double hz) const;
    void designCut(Cut& cut, double k, double stage, bool isHighPass) const;
    void designBand(Band& band, int bandIndex, double k, double q) const;
    void targetCut(Cut& cut, int offset, bool isLow);
    void targetBand(int ch, int band);
    double runCut(Cut& cut, double x, bool isHighPass);
    void clearSmoothers();
    double nextDither();
    /** Frames from the block's start for which no glide ends: every glide of them stays on or off throughout. */
    int steadyStretch(int frames) const;
    /** A stretch with both channels side by side, the frame-by-frame arithmetic in the same order. */
    void processStretch(const float* inL, const float* inR, float* outL, float* outR, int frames, bool isAdding);
    float value(int index) const { return state.values[static_cast<std::size_t>(index)].load(std::memory_order_relaxed); }

    static constexpr int kSectionsAtMost = 13; // per channel: two cuts of four, five bands
    static constexpr int kDesignChunk = 16;    // frames designed at once, ahead of their steps
    static constexpr int kDesignsAhead = 32;   // a power of two for a chunk and the frames still in sections
    /** A gliding section's coefficients, both channels (the left first) for each of kDesignsAhead frames,
        designed ahead of their run: each coefficient's frames side by side, so that one store takes several. */
    struct alignas(64) DesignRing {
        double b0[kDesignsAhead][2], b1[kDesignsAhead][2], b2[kDesignsAhead][2], a1[kDesignsAhead][2],
            a2[kDesignsAhead][2], gainLessOne[kDesignsAhead][2];
    };

    ParameterState& state;
    std::array<DesignRing, kSectionsAtMost + 1> designs{}; // the last all zero: the wide form's unused lanes
    bool isWide = false;
    std::atomic<double> fs{44100.0};
    std::atomic<bool> isRateChanged{true};
    bool isWarmUpPending = true;
    int n = 0; // the glide length in samples
    double c0 = 0, c1 = 0, a1 = 0;
    double meterRelease = 0;
    double rate = 44100.0; // the rate the coefficients were made for
    bool isLowShelf = false, isHighShelf = false;
    std::array<bool, 5> isBandOn{};
    std::array<Channel, 2> channels{};
    std::array<float, 2> levels{};
    std::array<std::atomic<float>, 2> meters{};
    std::uint64_t random;
};

} // namespace tessa4
