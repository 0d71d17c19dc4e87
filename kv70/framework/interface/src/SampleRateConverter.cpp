/*
 * Converts multichannel float audio between two sample rates by plain copy, by a polyphase filter
 * for whole-number ratios or by polynomial interpolation for other ratios. init() picks the method
 * and builds its tables and one history per channel; process() then alternates between making an
 * output and taking the inputs that have come due. Two values drive that loop and survive between
 * calls: phaseSum, the output's fractional place between inputs, and owed, the inputs still to be
 * taken. Output never waits for input: a shortage stays in owed and is settled first in the next
 * call.
 */
#include "kv70/framework/interface/SampleRateConverter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <new>
#include <numeric>

#include "kv70/framework/interface/ConverterKernels.h"

namespace Zh::Trel {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr std::int32_t kSincLength = 16;
constexpr double kKaiserBeta = 8.0;
constexpr std::int32_t kPhaseTaps = 16;    // coefficients of one phase
constexpr std::int32_t kUpsamplingDelay = 8; // input samples; downsampling delays 8 p
constexpr std::uint32_t kZeroFloats = SampleRateConverter::kZeroBlockBytes / sizeof(float);
// Outputs whose tap weights are made together: their Horner chains overlap.
constexpr std::int32_t kWeightBatch = 4;
// Floats of the arbitrary-ratio history beyond its taps (at least as many as the taps): the window slides over
// them one input at a time and moves back to the start only when it reaches their end.
constexpr std::int32_t kWindowSlack = 256;
// Largest table of weights by phase (floats): 128 KiB, kept warm in the second-level cache.
constexpr std::int64_t kMaxPhaseWeights = 32768;

// Guards the two variables below, which change together: the zero block exists from the first live
// instance to the last.
std::mutex zeroBlockLock;
std::uint32_t instances = 0;
float* sharedZeros = nullptr;

/** The modified Bessel function of order 0 by Abramowitz and Stegun's polynomials 9.8.1 and 9.8.2. */
double besselI0(double x) {
    const double ax = std::fabs(x);
    if (ax < 3.75) {
        const double t = (ax / 3.75) * (ax / 3.75);
        return 1.0 + t * (3.5156229 + t * (3.0899424 + t * (1.2067492 + t * (0.2659732 +
                                                                              t * (0.0360768 + t * 0.0045813)))));
    }
    // The window's normalising value, besselI0(8), comes from this branch; the window's edges,
    // where the argument nears 0, use the one above.
    const double t = 3.75 / ax;
    const double p = 0.39894228 +
                     t * (0.01328592 +
                          t * (0.00225319 +
                               t * (-0.00157565 +
                                    t * (0.00916281 +
                                         t * (-0.02057706 + t * (0.02635537 + t * (-0.01647633 + t * 0.00392377)))))));
    return p * std::exp(ax) / std::sqrt(ax);
}

/** The Kaiser-windowed sinc of length 16 and beta 8. */
double windowedSinc(double t) {
    // The limit of sin(x)/x at 0, where the formula below would divide zero by zero.
    if (t == 0.0) return 1.0;
    const double r = 2.0 * t / kSincLength;
    // Outside the window, |t| >= 8, the weight is zero, and the square root below would get a
    // negative argument. The phase tables stay inside: they ask for i + d with i from -8 to 7 and
    // 0 < d < 1.
    if (r * r >= 1.0) return 0.0;
    const double window = besselI0(kKaiserBeta * std::sqrt(1.0 - r * r)) / besselI0(kKaiserBeta);
    return window * std::sin(kPi * t) / (kPi * t);
}

/** The arbitrary-ratio kernels: N points, pieces on unit intervals of |x|, ascending powers. */
struct Kernel {
    std::int32_t points;
    std::int32_t order;
    // Row n holds the polynomial for n <= |x| < n + 1. Just the first points / 2 rows are filled,
    // and tapPolynomial() returns before it reads past them.
    double pieces[4][6];
};
constexpr Kernel kKernels[] = {
    {4, 3, {{1, 0, -2.5, 1.5}, {2, -4, 2.5, -0.5}}},
    {6, 3, {{1, 0, -2.3333333, 1.3333334}, {2.5, -4.9166665, 3, -0.5833333}, {-1.5, 1.75, -0.6666667, 0.083333336}}},
    {8,
     5,
     {{1, 0, -1.873024, -0.0835108, 1.574846, -0.6183112},
      {0.45144168, 3.104338, -8.846037, 7.734081, -2.8158584, 0.3720349},
      {9.009386, -21.727526, 19.6527, -8.481408, 1.7671506, -0.143384},
      {-5.9098186, 10.349684, -6.880883, 2.204634, -0.3435896, 0.020964433}}},
};

// Multiplying before dividing keeps each intermediate result a whole number: binomial(5, 2) goes
// 1, 4, then 4 * 5 / 2 = 10.
double binomial(std::int32_t n, std::int32_t k) {
    double b = 1.0;
    for (std::int32_t i = 1; i <= k; ++i)
        b = b * (n - k + i) / i;
    return b;
}

/** The weight of a tap whose kernel argument is scale x (offset + phase), as a polynomial of the phase on a
    stretch of phases where |x| stays in one piece; ascending powers, scaled by gain. */
void tapPolynomial(const Kernel& kernel, double scale, double offset, double phaseInside, double gain,
                   double* out) {
    std::fill_n(out, kernel.order + 1, 0.0);
    // phaseInside only selects the piece and the sign, so it must lie strictly inside the stretch;
    // at its edge, floor() could pick the neighbouring piece.
    const double x = scale * (offset + phaseInside);
    const double sign = x < 0.0 ? -1.0 : 1.0;
    const auto piece = static_cast<std::int32_t>(std::floor(std::fabs(x)));
    if (piece >= kernel.points / 2) return;
    // |x| = alpha + beta phase on this stretch; each power of |x| expands binomially.
    const double alpha = sign * scale * offset;
    // With scale 1 and offset -1, phase 0.5 gives x = -0.5, so alpha = 1 and beta = -1: |x| = 1 -
    // phase. An offset of 0 makes alpha 0, and the expansion then relies on std::pow(0, 0) being
    // 1.
    const double beta = sign * scale;
    for (std::int32_t k = 0; k <= kernel.order; ++k) {
        const double c = kernel.pieces[piece][k];
        for (std::int32_t i = 0; i <= k; ++i)
            out[i] += gain * c * binomial(k, i) * std::pow(alpha, k - i) * std::pow(beta, i);
    }
}

} // namespace

SampleRateConverter::SampleRateConverter() {
    const std::lock_guard guard(zeroBlockLock);
    if (instances++ == 0) sharedZeros = static_cast<float*>(std::calloc(kZeroFloats, sizeof(float)));
}

SampleRateConverter::~SampleRateConverter() {
    // The instance frees its own buffers first and gives up its share of the zero block last.
    release();
    const std::lock_guard guard(zeroBlockLock);
    if (--instances == 0) {
        std::free(sharedZeros);
        sharedZeros = nullptr;
    }
}

std::uint32_t SampleRateConverter::instanceCount() {
    const std::lock_guard guard(zeroBlockLock);
    return instances;
}

const float* SampleRateConverter::zeroBlock() {
    const std::lock_guard guard(zeroBlockLock);
    return sharedZeros;
}

SampleRateConverter::AlignedFloats SampleRateConverter::allocateAligned(std::size_t count) {
    // std::aligned_alloc wants a size that is a multiple of the alignment, so 5 floats (20 bytes)
    // become 32 bytes. The minimum of 4 floats keeps a count of zero from requesting an empty
    // block.
    const std::size_t bytes = (std::max<std::size_t>(count, 4) * sizeof(float) + 15) / 16 * 16;
    auto* p = static_cast<float*>(std::aligned_alloc(16, bytes));
    if (p == nullptr) throw std::bad_alloc();
    std::memset(p, 0, bytes);
    return AlignedFloats(p);
}

// The delay is counted in input samples for each kind of conversion; copying and a converter that
// is not set up have none.
double SampleRateConverter::delay() const {
    switch (setUpKind) {
    case kArbitrary: return halfWidth;
    case kUpsampling:
    case kUpsamplingBy2: return kUpsamplingDelay;
    case kDownsampling:
    case kDownsamplingBy2: return double{kUpsamplingDelay} * integerFactor;
    default: return 0.0;
    }
}

std::int32_t SampleRateConverter::init(float from, float to, std::uint32_t channelCount, std::int32_t quality) {
    // Repeating the current rates and channel count keeps the tables and the running history.
    // Quality is not compared, so a new quality takes effect only with other rates or channels, or
    // after release().
    if (setUpKind != kNotSetUp && from == fromRate && to == toRate && channelCount == channels) return 0;
    release();
    // The negated comparisons also reject NaN. After such a call the converter stays not set up,
    // and process() returns without writing output.
    if (!(from > 0.0f) || !(to > 0.0f) || !std::isfinite(from) || !std::isfinite(to)) return 0;
    channels = channelCount;
    fromRate = from;
    toRate = to;
    ratio = to / from;
    step = 0;
    numerator = from;
    // Splits from / to into whole inputs per output and a remainder: 48000 to 44100 gives step 1
    // and numerator 3900, while 44100 to 48000 gives step 0 and numerator 44100.
    while (numerator >= to) {
        ++step;
        numerator -= to;
    }
    denominator = to;
    const double up = static_cast<double>(to) / from;
    const double down = static_cast<double>(from) / to;
    if (up == 1.0) {
        setUpKind = kCopy;
    } else if (up == std::floor(up)) {
        setUpKind = up == 2.0 ? kUpsamplingBy2 : kUpsampling;
        integerFactor = static_cast<std::int32_t>(up);
        // The phase now counts output steps within one input, small whole numbers that a float
        // holds exactly, and produce() can use it directly as a table index.
        numerator = 1.0f;
        denominator = static_cast<float>(integerFactor);
    } else if (down == std::floor(down)) {
        // The loop above has already left step at the factor and numerator at 0. From 96000 to
        // 48000 each output therefore owes exactly two inputs, and the phase never moves.
        setUpKind = down == 2.0 ? kDownsamplingBy2 : kDownsampling;
        integerFactor = static_cast<std::int32_t>(down);
    } else {
        setUpKind = kArbitrary;
    }
    // Copying needs no tables or histories; process() handles this kind before it touches the
    // per-channel pointers.
    if (setUpKind == kCopy) return 0;
    if (setUpKind == kArbitrary)
        buildTapTable(std::clamp(quality, 0, 2));
    else
        buildPhaseTable();
    histories.clear();
    for (std::uint32_t c = 0; c < channels; ++c)
        histories.push_back(allocateAligned(static_cast<std::size_t>(vectors) * 4));
    inputPointers.assign(channels, nullptr);
    outputPointers.assign(channels, nullptr);
    historyPointers.assign(channels, nullptr);
    for (std::uint32_t c = 0; c < channels; ++c)
        historyPointers[c] = histories[c].get();
    channelStates.assign(channels, 0.0f);
    reset();
    return 0;
}

void SampleRateConverter::buildPhaseTable() {
    const std::int32_t p = integerFactor;
    const bool isUp = setUpKind == kUpsampling || setUpKind == kUpsamplingBy2;
    gain = ratio;
    // Phase 0 has no row because it falls exactly on a sample: the windowed sinc is 1 there and 0
    // at the other whole distances. produce() and take() handle it without a product, and row q -
    // 1 serves phase q.
    coefficients = allocateAligned(static_cast<std::size_t>(p - 1) * kPhaseTaps);
    for (std::int32_t q = 1; q < p; ++q) {
        // Upsampling measures the output's distance past the older of its two middle samples.
        // Downsampling measures from an input forwards to the next output, hence the complement.
        const double d = isUp ? static_cast<double>(q) / p : 1.0 - static_cast<double>(q) / p;
        float* phase = coefficients.get() + static_cast<std::size_t>(q - 1) * kPhaseTaps;
        for (std::int32_t i = -8; i <= 7; ++i) {
            // Upsampling meets the newest history sample last: its table runs backwards.
            const std::int32_t slot = isUp ? 7 - i : i + 8;
            phase[slot] = static_cast<float>(windowedSinc(i + d));
        }
    }
    // The histories use 16 floats; even the smallest factor, 2, gives 6 vectors or 24 floats.
    vectors = 4 * p - 2;
}

void SampleRateConverter::buildTapTable(std::int32_t quality) {
    const Kernel& kernel = kKernels[quality];
    order = kernel.order;
    const bool isUp = ratio > 1.0f;
    // When the rate falls, the kernel is stretched by 1 / ratio, which lowers its cutoff to suit
    // the output rate. It then covers more inputs, and gain scales the larger sum back down.
    const double scale = isUp ? 1.0 : static_cast<double>(ratio);
    tapCount = isUp ? kernel.points
                    : static_cast<std::int32_t>(std::ceil(kernel.points * static_cast<double>(fromRate) / toRate));
    gain = isUp ? 1.0f : ratio;
    halfWidth = kernel.points / (2.0 * scale);
    // Weights are stored in groups of four, so the taps are padded to a multiple of four. From
    // 48000 to 44100 the 4-point kernel needs 5 taps, padded to 8; the extra ones fall outside the
    // kernel and get zero polynomials.
    paddedTaps = (tapCount + 3) / 4 * 4;
    reciprocal = 1.0f / denominator;
    const std::int32_t groups = paddedTaps / 4;
    coefficients = allocateAligned(static_cast<std::size_t>(groups) * weightGroupFloats(order));
    splitPoints.assign(static_cast<std::size_t>(paddedTaps), 2.0f);
    weights = allocateAligned(static_cast<std::size_t>(kWeightBatch) * paddedTaps);
    for (std::int32_t j = 0; j < paddedTaps; ++j) {
        // The history's slot j holds the sample paddedTaps - 1 - j before the newest; the output lies
        // halfWidth before the newest plus the phase.
        const double offset = (paddedTaps - 1 - j) - halfWidth;
        // A tap's argument moves by at most 1 as the phase goes from 0 to 1, so it crosses at most
        // one whole number, where the polynomial piece or the sign changes. The value 2 lies
        // beyond the phases and means no crossing.
        double split = 2.0;
        for (double b = std::floor(scale * offset) - 1; b <= std::ceil(scale * (offset + 1)) + 1; ++b) {
            // Solves scale * (offset + phase) = b for the phase. From 48000 to 44100 with 4
            // points, slot 6 has offset -1.1769 and meets b = -1 at phase 0.0884. The tolerance
            // drops crossings that rounding puts just inside the ends.
            const double at = std::fabs(b) / scale * (b < 0 ? -1.0 : 1.0) - offset;
            if (at > 1e-9 && at < 1.0 - 1e-9) split = at;
        }
        double first[6];
        double second[6];
        // Each polynomial is probed at the middle of its stretch. Without a crossing both probe
        // 0.5 and come out equal, so either one gives the right weight.
        tapPolynomial(kernel, scale, offset, split < 2.0 ? split / 2 : 0.5, gain, first);
        tapPolynomial(kernel, scale, offset, split < 2.0 ? (split + 1) / 2 : 0.5, gain, second);
        float* group = coefficients.get() + static_cast<std::size_t>(j / 4) * weightGroupFloats(order);
        const std::int32_t lane = j % 4;
        // A coefficient left by cancellation below the normal floats would make every product denormal.
        auto coefficient = [](double c) { return std::fabs(c) < 1e-30 ? 0.0f : static_cast<float>(c); };
        // Within a group the four taps' coefficients are interleaved, highest power first as
        // Horner evaluation wants. At order 3 the first polynomials fill floats 0 to 15, the
        // second 16 to 31 and the splits 32 to 35.
        for (std::int32_t k = 0; k <= order; ++k) {
            group[4 * k + lane] = coefficient(first[order - k]);
            group[4 * (order + 1) + 4 * k + lane] = coefficient(second[order - k]);
        }
        group[8 * (order + 1) + lane] = static_cast<float>(split);
        splitPoints[static_cast<std::size_t>(j)] = static_cast<float>(split);
    }
    // The slack is never shorter than the taps, which slideWindow() needs after moving the window
    // back. Both terms are multiples of four, so the division is exact: 8 taps give 264 floats or
    // 66 vectors.
    vectors = (paddedTaps + std::max(kWindowSlack, paddedTaps)) / 4;
    buildWeightTable();
}

// Stores finished weights for each phase that can occur, if they are few enough. From 48000 to
// 44100 the divisor of 3900 and 44100 is 300, giving 148 rows. An early return leaves phaseWeights
// null, and processArbitrary() then evaluates weights as it goes.
void SampleRateConverter::buildWeightTable() {
    // Whole rates below 2^24 keep the phase an exact multiple of the two rates' common divisor.
    const float whole = 16777216.0f;
    if (fromRate != std::floor(fromRate) || toRate != std::floor(toRate) || fromRate >= whole || toRate >= whole)
        return;
    const auto n = static_cast<std::int64_t>(numerator);
    const auto d = static_cast<std::int64_t>(denominator);
    const std::int64_t divisor = std::gcd(n, d);
    if (divisor <= 0) return;
    const std::int64_t rows = d / divisor + 1; // a phase may equal the denominator
    if (rows * paddedTaps > kMaxPhaseWeights) return;
    phaseWeights = allocateAligned(static_cast<std::size_t>(rows * paddedTaps));
    for (std::int64_t row = 0; row < rows; ++row) {
        // The very product the per-output evaluation would form for this phase.
        const float phase = static_cast<float>(row * divisor) * reciprocal;
        evaluateWeights(coefficients.get(), static_cast<std::uint32_t>(paddedTaps / 4), static_cast<std::uint32_t>(order),
                        &phase, 1, phaseWeights.get() + row * paddedTaps);
    }
    phaseToRow = 1.0f / static_cast<float>(divisor);
}

void SampleRateConverter::reset() {
    for (std::uint32_t c = 0; c < histories.size(); ++c) {
        std::memset(histories[c].get(), 0, static_cast<std::size_t>(vectors) * 4 * sizeof(float));
        historyPointers[c] = histories[c].get();
    }
    std::fill(channelStates.begin(), channelStates.end(), 0.0f);
    phaseSum = 0.0f;
    // The first output needs the first input, so process() takes one sample before it produces
    // anything.
    owed = 1;
}

void SampleRateConverter::release() {
    setUpKind = kNotSetUp;
    channels = 0;
    fromRate = toRate = ratio = 0.0f;
    step = 0;
    numerator = denominator = 0.0f;
    inputPointers.clear();
    outputPointers.clear();
    historyPointers.clear();
    coefficients.reset();
    histories.clear();
    weights.reset();
    phaseWeights.reset();
    phaseToRow = 0.0f;
    vectors = 0;
    owed = 0;
    phaseSum = 0.0f;
    tapCount = order = paddedTaps = integerFactor = 0;
    reciprocal = gain = 0.0f;
    halfWidth = 0.0;
    splitPoints.clear();
    channelStates.clear();
}

void SampleRateConverter::take(std::uint32_t channelsUsed, std::int32_t count) {
    if (count <= 0) return;
    // The shared counters move once for all channels, so each channel must read from this saved
    // start and not from inputIndex.
    const std::int32_t first = inputIndex;
    inputIndex += count;
    owed -= count;
    const bool isUp = setUpKind == kUpsampling || setUpKind == kUpsamplingBy2;
    for (std::uint32_t c = 0; c < channelsUsed; ++c) {
        const float* in = inputPointers[c];
        float* history = historyPointers[c];
        auto sample = [&](std::int32_t i) {
            // The index wraps within the zero block, so a silent input may be longer than the
            // block. Reading without the lock works because this live instance keeps the block
            // allocated.
            return in != nullptr ? in[i] : sharedZeros[static_cast<std::uint32_t>(i) % kZeroFloats];
        };
        if (setUpKind == kArbitrary) {
            slideWindow(c, in, first, count);
            continue;
        }
        if (isUp) {
            // The newest sample sits at the end of the history; the shift copies forwards, a few floats.
            const std::int32_t length = kPhaseTaps;
            if (count == 1) {
                shiftIn(history, static_cast<std::uint32_t>(length), in != nullptr ? in[first] : 0.0f);
                continue;
            }
            // With 3 new samples, 13 old ones move down and the new ones fill slots 13 to 15. With
            // 16 or more nothing is kept, and just the last 16 inputs are copied.
            const std::int32_t kept = std::max(length - count, 0);
            for (std::int32_t i = 0; i < kept; ++i)
                history[i] = history[i + (length - kept)];
            if (in != nullptr) {
                for (std::int32_t i = kept; i < length; ++i)
                    history[i] = in[first + count - (length - i)];
            } else {
                std::fill(history + kept, history + length, 0.0f);
            }
            continue;
        }
        // Downsampling: each input adds into the sixteen outputs it reaches (transposed form).
        float& r = channelStates[c];
        for (std::int32_t i = first; i < first + count; ++i) {
            const auto phase = static_cast<std::int32_t>(r);
            if (phase == 0)
                history[8] += sample(i);
            else
                addScaled(history, coefficients.get() + static_cast<std::size_t>(phase - 1) * kPhaseTaps,
                          sample(i), kPhaseTaps);
            r = phase + 1 < integerFactor ? static_cast<float>(phase + 1) : 0.0f; // no division per sample
        }
    }
}

void SampleRateConverter::slideWindow(std::uint32_t c, const float* in, std::int32_t first, std::int32_t count) {
    float* base = histories[c].get();
    float*& window = historyPointers[c];
    const std::int32_t length = paddedTaps;
    if (count >= length) { // the window holds only this block's last samples
        if (in != nullptr)
            std::memcpy(base, in + first + count - length, static_cast<std::size_t>(length) * sizeof(float));
        else
            std::fill_n(base, length, 0.0f);
        window = base;
        return;
    }
    // Here count is below length, so after the move back the window and the new samples fit. With
    // 8 taps in 264 floats, single samples can slide 256 times before the window has to return.
    if ((window - base) + length + count > vectors * 4) {
        std::memmove(base, window, static_cast<std::size_t>(length) * sizeof(float));
        window = base;
    }
    float* end = window + length;
    if (in != nullptr)
        std::memcpy(end, in + first, static_cast<std::size_t>(count) * sizeof(float));
    else
        std::fill_n(end, count, 0.0f);
    window += count;
}

void SampleRateConverter::produce(std::uint32_t channelsUsed, std::int32_t frame) {
    switch (setUpKind) {
    // The output lies between slots 7 and 8 of the history. A phase equal to the factor means slot
    // 8 itself, because advance() delays the carry; with a factor of 4 the phases run 0, 1, 2, 3,
    // 4, 1, 2.
    case kUpsampling:
    case kUpsamplingBy2: {
        const auto q = static_cast<std::int32_t>(phaseSum);
        for (std::uint32_t c = 0; c < channelsUsed; ++c) {
            const float* history = historyPointers[c];
            float y;
            if (q <= 0)
                y = history[kPhaseTaps - 1 - kUpsamplingDelay];
            else if (q >= integerFactor)
                y = history[kPhaseTaps - kUpsamplingDelay];
            else
                y = dotProduct(coefficients.get() + static_cast<std::size_t>(q - 1) * kPhaseTaps, history,
                               kPhaseTaps);
            if (outputPointers[c] != nullptr) outputPointers[c][frame] = y;
        }
        break;
    }
    // Downsampling ends up here: slot 0 has received all its inputs and is the finished output.
    // The shift is done even without an output buffer, or later inputs would add into the wrong
    // outputs.
    default: {
        for (std::uint32_t c = 0; c < channelsUsed; ++c) {
            float* accumulators = historyPointers[c];
            if (outputPointers[c] != nullptr) outputPointers[c][frame] = accumulators[0] * gain;
            std::memmove(accumulators, accumulators + 1, (kPhaseTaps - 1) * sizeof(float));
            accumulators[kPhaseTaps - 1] = 0.0f;
        }
        break;
    }
    }
}

void SampleRateConverter::advance() {
    phaseSum += numerator;
    owed += step;
    // A phase equal to the denominator carries only at the next output.
    if (phaseSum > denominator) {
        ++owed;
        phaseSum -= denominator;
    }
}

// Does the work of outputFrames calls of advance() and the matching takes in one step, for calls
// with no channels. From 48000 to 44100, 100 outputs after a reset give 8 carries and phase 37200;
// the position is 1 + 8 + 100 = 109, less the inputs supplied.
void SampleRateConverter::keepTime(std::int32_t inputFrames, std::int32_t outputFrames) {
    const double growth = static_cast<double>(numerator) * outputFrames;
    auto carries = static_cast<std::int64_t>(growth / denominator);
    double rest = phaseSum + (growth - static_cast<double>(carries) * denominator);
    // Unlike advance(), this carries at equality too. It is the same moment in time: phase 0 with
    // one more input owed instead of a full phase.
    if (rest >= denominator) {
        ++carries;
        rest -= denominator;
    }
    phaseSum = static_cast<float>(rest);
    // A negative result means surplus input; later outputs then take nothing until advance()
    // brings owed above zero.
    const std::int64_t position = owed + carries + std::int64_t{outputFrames} * step - inputFrames;
    owed = static_cast<std::int32_t>(std::clamp<std::int64_t>(position, INT32_MIN, INT32_MAX));
}

void SampleRateConverter::process(const float* const* inputs, std::int32_t inputFrames, float* const* outputs,
                                  std::int32_t outputFrames, std::uint32_t channelCount) {
    if ((inputFrames == 0 && outputFrames == 0) || setUpKind == kNotSetUp) return;
    inputFrames = std::max(inputFrames, 0);
    outputFrames = std::max(outputFrames, 0);
    const std::uint32_t used = std::min(channelCount, channels);
    callChannels = static_cast<std::int32_t>(used);
    callInputFrames = inputFrames;
    callOutputFrames = outputFrames;
    if (setUpKind == kCopy) {
        const std::int32_t frames = std::min(inputFrames, outputFrames);
        for (std::uint32_t c = 0; c < used; ++c) {
            if (outputs == nullptr || outputs[c] == nullptr) continue;
            const float* in = inputs != nullptr ? inputs[c] : nullptr;
            if (in != nullptr)
                std::memmove(outputs[c], in, static_cast<std::size_t>(frames) * sizeof(float));
            else
                std::fill_n(outputs[c], frames, 0.0f);
        }
        return;
    }
    if (used == 0) {
        keepTime(inputFrames, outputFrames);
        return;
    }
    for (std::uint32_t c = 0; c < used; ++c) {
        inputPointers[c] = inputs != nullptr ? inputs[c] : nullptr;
        outputPointers[c] = outputs != nullptr ? outputs[c] : nullptr;
    }
    inputIndex = 0;
    // Settles what the last call left owed, or the first sample after a reset. Afterwards either
    // nothing is owed or this block's input is used up.
    take(used, std::min(owed, inputFrames));
    if (setUpKind == kArbitrary) {
        processArbitrary(used, inputFrames, outputFrames);
        return;
    }
    for (std::int32_t frame = 0; frame < outputFrames; ++frame) {
        produce(used, frame);
        advance();
        // Input left over after the last output is not stored, so the caller has to supply frame
        // counts that match the ratio over time.
        take(used, std::min(owed, inputFrames - inputIndex));
    }
}

void SampleRateConverter::processArbitrary(std::uint32_t used, std::int32_t inputFrames, std::int32_t outputFrames) {
    const auto taps = static_cast<std::uint32_t>(paddedTaps);
    if (phaseWeights != nullptr) {
        // The block's input is copied behind the window a stretch at a time, and taking a sample only moves the
        // window: no output reads a float stored just before it.
        const std::int32_t stretch = vectors * 4 - paddedTaps;
        std::int32_t ready = 0; // copied behind the window, not yet taken
        for (std::int32_t frame = 0; frame < outputFrames; ++frame) {
            // Adding a half before truncation rounds to the nearest row, which absorbs the error
            // of multiplying by a reciprocal: with a divisor of 300, phase 7800 gives row 26.
            const auto row = static_cast<std::size_t>(phaseSum * phaseToRow + 0.5f);
            const float* w = phaseWeights.get() + row * taps;
            for (std::uint32_t c = 0; c < used; ++c) {
                const float y = dotProduct(w, historyPointers[c], taps);
                if (outputPointers[c] != nullptr) outputPointers[c][frame] = y;
            }
            advance();
            const std::int32_t count = std::min(owed, inputFrames - inputIndex);
            if (count <= 0) continue;
            // Starts a new stretch at the first input not yet taken; floats copied earlier but not
            // taken are simply copied again. One stretch is enough for count, which is at most
            // step + 1 here and thus below the number of taps.
            if (count > ready) {
                ready = std::min(stretch, inputFrames - inputIndex);
                for (std::uint32_t c = 0; c < used; ++c) {
                    float* base = histories[c].get();
                    std::memmove(base, historyPointers[c], taps * sizeof(float));
                    historyPointers[c] = base;
                    if (inputPointers[c] != nullptr)
                        std::memcpy(base + taps, inputPointers[c] + inputIndex, static_cast<std::size_t>(ready) * sizeof(float));
                    else
                        std::fill_n(base + taps, ready, 0.0f);
                }
            }
            for (std::uint32_t c = 0; c < used; ++c)
                historyPointers[c] += count;
            ready -= count;
            inputIndex += count;
            owed -= count;
        }
        return;
    }
    const auto groups = static_cast<std::uint32_t>(paddedTaps / 4);
    for (std::int32_t frame = 0; frame < outputFrames;) {
        const std::int32_t batch = std::min(kWeightBatch, outputFrames - frame);
        // The phases of the next outputs, by the same steps as advance().
        float phases[kWeightBatch];
        float ahead = phaseSum;
        // Weights depend on the phase alone, so a batch can be made before its inputs are taken.
        // This loop has to mirror advance(), strict comparison included, or the weights would not
        // match the samples in the window.
        for (std::int32_t b = 0; b < batch; ++b) {
            phases[b] = ahead * reciprocal;
            ahead += numerator;
            if (ahead > denominator) ahead -= denominator;
        }
        evaluateWeights(coefficients.get(), groups, static_cast<std::uint32_t>(order), phases,
                        static_cast<std::uint32_t>(batch), weights.get());
        for (std::int32_t b = 0; b < batch; ++b) {
            const float* w = weights.get() + static_cast<std::size_t>(b) * static_cast<std::size_t>(paddedTaps);
            for (std::uint32_t c = 0; c < used; ++c) {
                const float y = dotProduct(w, historyPointers[c], static_cast<std::uint32_t>(paddedTaps));
                if (outputPointers[c] != nullptr) outputPointers[c][frame + b] = y;
            }
            advance();
            const std::int32_t count = std::min(owed, inputFrames - inputIndex);
            take(used, count);
        }
        frame += batch;
    }
}

} // namespace Zh::Trel
