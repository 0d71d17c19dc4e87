#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

namespace Zh::Trel {

/** Converts several channels of float audio from one sample rate to another as a stream, block by block,
    keeping its filter history between blocks. One of six kinds follows from the two rates: a copy, four
    integer-ratio kinds (a polyphase Kaiser-windowed sinc) and an arbitrary-ratio kind (a piecewise-polynomial
    kernel with per-tap polynomials of the phase). init, reset and release on one thread (they allocate);
    process on the thread that converts (it never allocates). */
class SampleRateConverter {
public:
    enum Kind : std::int32_t {
        kNotSetUp = 0,
        kArbitrary = 1,
        kCopy = 2,
        kUpsampling = 3,
        kDownsampling = 4,
        kUpsamplingBy2 = 5,
        kDownsamplingBy2 = 6,
    };
    /** The zero block all converters share: a silent input channel reads from it. */
    static constexpr std::uint32_t kZeroBlockBytes = 32768;

    SampleRateConverter();
    SampleRateConverter(const SampleRateConverter&) = delete;
    SampleRateConverter& operator=(const SampleRateConverter&) = delete;
    ~SampleRateConverter();

    /** Rates in Hz; quality selects the arbitrary-ratio kernel: 0 four points, 1 six, 2 eight. Nothing
        changes when the rates and channels equal the current set-up; rates that are not positive leave the
        converter not set up. Answers 0. */
    std::int32_t init(float fromRate, float toRate, std::uint32_t channels, std::int32_t quality);
    void reset();
    /** Converts one block; a null input channel is silence, a null output channel is not written. With 0
        channels only the input position advances (the bookkeeping of a block without audio). Input owed at
        the end of a block is taken at the start of the next. */
    void process(const float* const* inputs, std::int32_t inputFrames, float* const* outputs,
                 std::int32_t outputFrames, std::uint32_t channels);
    void release();

    Kind kind() const { return setUpKind; }
    std::uint32_t channelCount() const { return channels; }
    /** Taps per output of the arbitrary-ratio kind. */
    std::int32_t taps() const { return tapCount; }
    /** The integer factor of kinds 3 to 6. */
    std::int32_t factor() const { return integerFactor; }
    /** Output delay in input samples. */
    double delay() const;
    /** Input samples still to take before the next output. */
    std::int32_t position() const { return owed; }
    float phase() const { return phaseSum; }

    /** Converters alive in the process, and the zero block they share (null when none is). */
    static std::uint32_t instanceCount();
    static const float* zeroBlock();

private:
    struct AlignedFree {
        void operator()(float* p) const { std::free(p); }
    };
    using AlignedFloats = std::unique_ptr<float[], AlignedFree>;
    static AlignedFloats allocateAligned(std::size_t count);

    void buildPhaseTable();
    void buildTapTable(std::int32_t quality);
    void buildWeightTable();
    void slideWindow(std::uint32_t channel, const float* in, std::int32_t first, std::int32_t count);
    void take(std::uint32_t channelsUsed, std::int32_t count);
    void produce(std::uint32_t channelsUsed, std::int32_t frame); // kinds 3 to 6
    void processArbitrary(std::uint32_t channelsUsed, std::int32_t inputFrames, std::int32_t outputFrames);
    void advance();
    void keepTime(std::int32_t inputFrames, std::int32_t outputFrames);

    Kind setUpKind = kNotSetUp;
    std::uint32_t channels = 0;
    float fromRate = 0.0f;
    float toRate = 0.0f;
    float ratio = 0.0f;
    std::int32_t step = 0;
    float numerator = 0.0f;
    float denominator = 0.0f;
    std::int32_t callChannels = 0;
    std::int32_t callInputFrames = 0;
    std::int32_t callOutputFrames = 0;
    std::vector<const float*> inputPointers;
    std::vector<float*> outputPointers;
    std::vector<float*> historyPointers;
    AlignedFloats coefficients;
    std::vector<AlignedFloats> histories;
    std::int32_t vectors = 0; // history length in groups of four floats
    std::int32_t owed = 0;    // the position
    float phaseSum = 0.0f;    // the phase
    std::int32_t tapCount = 0;
    std::int32_t order = 0;
    float reciprocal = 0.0f;
    std::vector<float> splitPoints;
    std::vector<float> channelStates;
    float gain = 0.0f;
    std::int32_t integerFactor = 0;
    // Working state of the arbitrary-ratio kind.
    std::int32_t paddedTaps = 0;
    double halfWidth = 0.0;
    AlignedFloats weights;
    // The weights of every phase the two rates can reach, made once when there are few enough of them; the
    // phase is then an index into it after a multiplication.
    AlignedFloats phaseWeights;
    float phaseToRow = 0.0f;
    std::int32_t inputIndex = 0; // inside the current call
};

} // namespace Zh::Trel
