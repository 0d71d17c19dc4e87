/*
 * Runs each vector kernel in its SSE and its scalar form, and compares them with each other and,
 * for most groups of kernels, with formulas worked out in double. The first test sweeps a table of
 * kernels over block lengths and alignments with random input; the later ones check what the
 * values must be: level and gain curves, envelope followers, filters, convolution, spectra and FFT
 * passes. Blocks come from GuardedBlock, whose floats behind the padding reveal a write too far.
 * State such as filter memory or a gate flag goes in and out by pointer or reference, so each run
 * starts from its own copy.
 */
#include "dravenlit/wave/VectorKernels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <complex>
#include <cstdint>
#include <functional>
#include <limits>
#include <numbers>
#include <random>
#include <string>
#include <vector>

namespace {

// Calls the SSE or the scalar kernel of the same name.
#define KERNEL(useSse, name, ...) ((useSse) ? wave::sse::name(__VA_ARGS__) : wave::scalar::name(__VA_ARGS__))

// Nothing at all, less than one group of four, exactly one, one with a tail, and the same edges
// around 256 and in a long block: 4099 is 1024 groups and three samples.
constexpr int kCounts[] = {0, 1, 3, 4, 5, 255, 256, 257, 4099};
// In floats from a 32-byte boundary: 1 and 3 put a block 4 and 12 bytes off, where an aligned
// 16-byte load would fault.
constexpr int kOffsets[] = {0, 1, 3};
constexpr int kGuardFloats = 8;
constexpr float kGuard = -31415.926f;
// sse against scalar, and both against double oracles: |got - expected| <= tolerance * max(1, |expected|).
constexpr double kTolerance = 2e-5;

// Absolute up to 1 and relative above it: at the default tolerance, 0.01 may be off by 2e-5 and
// 100 by 2e-3. An expected NaN demands a NaN, and a NaN against a number fails because the
// comparison is false.
bool near(double got, double expected, double tolerance = kTolerance) {
    if (std::isnan(expected)) return std::isnan(got);
    return std::fabs(got - expected) <= tolerance * std::max(1.0, std::fabs(expected));
}

// 0 stays 0, 4 stays 4 and 5 becomes 8. Clearing the two low bits works because four is a power of
// two.
int roundUp4(int count) {
    return (count + 3) & ~3;
}

/** A block as the graph hands it to a kernel: 32-byte aligned plus `offset` floats, `lead` readable floats
    before index 0, padded to a multiple of four past count, then guard floats that nothing may touch. */
class GuardedBlock {
public:
    // The members are initialized in the order of their declaration, so padded and the others must
    // stay declared before storage, whose size is computed from them. The history is rounded up to
    // eight floats, 32 bytes, so that index 0 keeps its alignment: a lead of 36 takes 40. The last
    // 8 floats are room for the shift to a 32-byte boundary, which is at most 7. The storage is
    // guard value throughout at first.
    explicit GuardedBlock(int samples, int misalignment = 0, int history = 0)
        : count(samples), offset(misalignment), lead(history), padded(roundUp4(count)),
          storage(static_cast<std::size_t>(((lead + 7) & ~7) + offset + padded + kGuardFloats + 8), kGuard) {
        const auto address = reinterpret_cast<std::uintptr_t>(storage.data());
        // Floats to skip up to the next 32-byte boundary: an address 16 bytes past one gives 4, an
        // address on one gives 0 through the second remainder.
        const std::size_t skip = ((32 - address % 32) % 32) / sizeof(float);
        start = storage.data() + skip + ((lead + 7) & ~7) + offset;
        // Zeroes the history, the samples and the padding; what lies behind keeps the guard value.
        std::fill(start - lead, start + padded, 0.0f);
    }
    // A copy allocates its own storage, which may sit differently against a 32-byte boundary. So
    // it works out its own start and copies the values relative to it; copying the vector and the
    // offset as they are could lose the alignment. The guard floats come along, so damage to them
    // stays visible in the copy.
    GuardedBlock(const GuardedBlock& other) : GuardedBlock(other.count, other.offset, other.lead) {
        std::copy(other.start - lead, other.start + padded + kGuardFloats, start - lead);
    }
    GuardedBlock(GuardedBlock&&) = default; // the storage moves with its pointer
    GuardedBlock& operator=(const GuardedBlock&) = delete;

    float* data() { return start; }
    const float* data() const { return start; }
    float& operator[](int i) { return start[i]; }
    float operator[](int i) const { return start[i]; }
    // Looks at the floats behind the padding. A kernel that finishes its last group of four writes
    // into the padding, which is allowed and passes here.
    bool guardsIntact() const {
        return std::all_of(start + padded, start + padded + kGuardFloats,
                           [](float v) { return v == kGuard; });
    }

private:
    int count;
    int offset;
    int lead;
    int padded;
    std::vector<float> storage;
    // Points into storage at index 0. It is valid as long as that buffer lives, and may be indexed
    // down to -lead.
    float* start = nullptr;
};

enum class Draw { uniform, level, held };

/** How one input block is filled: uniform in [low, high]; a level (magnitude log-uniform from 1e-12 to high,
    random sign, some exact zeros); or uniform values held for eight samples (exercises coefficient caches).
 */
struct InputShape {
    float low;
    float high;
    Draw draw = Draw::uniform;
    // Floats filled before index 0, for kernels that read back in time: a convolution with 37
    // coefficients needs 36.
    int lead = 0;
};

// Fills the history and the padding too. Kernels may load whole groups of four, so with five
// samples the lanes 5 to 7 also hold values from the same range and not zeros, which could hide a
// lane that leaks into a result.
void fill(GuardedBlock& block, const InputShape& shape, int count, std::mt19937& random) {
    std::uniform_real_distribution<float> uniform(shape.low, shape.high);
    std::uniform_real_distribution<float> exponent(-12.0f, std::log10(shape.high));
    float held = uniform(random);
    for (int i = -shape.lead; i < roundUp4(count); ++i) {
        switch (shape.draw) {
        case Draw::uniform:
            block[i] = uniform(random);
            break;
        case Draw::level:
            // About one draw in sixteen is an exact zero, the case a logarithm must survive. The
            // others have a uniform exponent, so each decade from 1e-12 up is equally likely; a
            // uniform draw would almost never produce a quiet level.
            block[i] = (random() % 16 == 0)
                           ? 0.0f
                           : std::pow(10.0f, exponent(random)) * (random() % 2 ? 1.0f : -1.0f);
            break;
        case Draw::held:
            // A new value at each multiple of eight spans two groups of four, so a kernel that
            // keeps coefficients while its times stay the same meets both a hit and a change.
            if (i % 8 == 0) held = uniform(random);
            block[i] = held;
            break;
        }
    }
}

using Inputs = std::vector<const float*>;
using Outputs = std::vector<float*>;

/** One kernel under the sse-against-scalar comparison: it returns any state it carries past the block. */
struct KernelCase {
    // inputs has one shape for each block that run reads, in the order of its indices; outputs is
    // the number of blocks it writes. allowsUnaligned set to false would restrict the kernel to
    // offset 0. run returns 0 when the kernel carries no state.
    const char* name;
    std::vector<InputShape> inputs;
    int outputs;
    bool allowsUnaligned;
    std::function<double(bool useSse, const Inputs&, const Outputs&, int count)> run;
};

constexpr float kRate = 48000.0f;

// Sets lie back to back, five doubles each, so the second starts at + 5 and the third at + 10. The
// low-pass passes a constant unchanged: its b values add up to 0.0803335, and so does 1 + a1 + a2.
const double kBiquadSets[] = {
    // Low-pass, peaking and high-shelf sets (b0, b1, b2, a1, a2), all stable.
    0.0200833656, 0.0401667311, 0.0200833656, -1.5610180758, 0.6413515381, 1.0305,  -1.8950, 0.8720,
    -1.8950,      0.9025,       1.4110,       -2.2170,       0.8880,       -1.4360, 0.5180,
};
// The same stride of five as above. k already contains g: it is twice the damping plus g, as in 2
// * 0.35 + 0.0657.
const double kSvfSets[] = {
    // (g, k, mLow, mBand, mHigh): low-pass, band-pass and notch-like mixes.
    0.0657, 2 * 0.35 + 0.0657, 1.0, 0.0, 0.0, 0.3249, 2 * 0.10 + 0.3249, 0.0, 2 * 0.10, 0.0,
    0.7265, 2 * 0.70 + 0.7265, 1.0, 0.0, 1.0,
};

// Three segments over the block, the last taking the rest.
std::vector<std::int32_t> thirds(int count) {
    // The lengths always add up to count: 257 gives 85, 64 and 108. Short blocks produce empty
    // segments, as 1 gives 0, 0 and 1, so a kernel must step over a segment of length zero.
    return {count / 3, count / 4, count - count / 3 - count / 4};
}

// Folds the four state values into one number to compare. Their weights differ, so two values that
// changed places still show, which a plain sum would miss.
double filterState(double* state) {
    return state[0] + 2 * state[1] + 3 * state[2] + 4 * state[3];
}

const InputShape kSignal{-1.0f, 1.0f};
// Goes up to 4, about 12 dB above unity, so the gain kernels also meet signals beyond full scale.
const InputShape kLevel{0.0f, 4.0f, Draw::level};

// The table behind the sweep of all kernels. The shapes of an entry and the in[] indices in its
// lambda belong together: a shape added or moved needs the same change in the call. Kernels that
// take a state or a flag create it inside the lambda, so the scalar and the SSE run start alike.
std::vector<KernelCase> kernelCases() {
    // Ratios run up to 120 so that some pass 99.9999, from which the curve counts a ratio as
    // infinite.
    const InputShape threshold{-40.0f, 0.0f}, knee{0.0f, 20.0f}, ratio{1.0f, 120.0f}, range{0.0f, 60.0f};
    const InputShape attack{0.0f, 0.02f, Draw::held}, release{0.005f, 0.5f, Draw::held};
    const InputShape jump{0.0f, 0.05f, Draw::held};
    return {
        {"addBlocks",
         {kSignal, kSignal},
         1,
         true,
         [](bool sse, const Inputs& in, const Outputs& out, int n) {
             KERNEL(sse, addBlocks, in[0], in[1], out[0], n);
             return 0.0;
         }},
        {"multiplyAddScalar",
         {kSignal, kSignal},
         1,
         true,
         [](bool sse, const Inputs& in, const Outputs& out, int n) {
             KERNEL(sse, multiplyAddScalar, in[0], 0.7f, in[1], out[0], n);
             return 0.0;
         }},
        {"multiplyBlocks",
         {kSignal, kSignal},
         1,
         true,
         [](bool sse, const Inputs& in, const Outputs& out, int n) {
             KERNEL(sse, multiplyBlocks, in[0], in[1], out[0], n);
             return 0.0;
         }},
        {"scaleBlock",
         {kSignal},
         1,
         true,
         [](bool sse, const Inputs& in, const Outputs& out, int n) {
             KERNEL(sse, scaleBlock, in[0], -1.3f, out[0], n);
             return 0.0;
         }},
        {"levelToDecibels",
         {kLevel},
         1,
         true,
         [](bool sse, const Inputs& in, const Outputs& out, int n) {
             KERNEL(sse, levelToDecibels, in[0], out[0], n);
             return 0.0;
         }},
        {"compressorCurveDecibels",
         {{-100.0f, 10.0f}, threshold, knee, ratio, range},
         1,
         true,
         [](bool sse, const Inputs& in, const Outputs& out, int n) {
             KERNEL(sse, compressorCurveDecibels, in[0], in[1], in[2], in[3], in[4], out[0], n);
             return 0.0;
         }},
        {"compressorGain",
         {kLevel, threshold, knee, ratio, range},
         1,
         true,
         [](bool sse, const Inputs& in, const Outputs& out, int n) {
             KERNEL(sse, compressorGain, in[0], in[1], in[2], in[3], in[4], out[0], n);
             return 0.0;
         }},
        {"compressorGainHardKnee",
         {kLevel, threshold, ratio},
         1,
         true,
         [](bool sse, const Inputs& in, const Outputs& out, int n) {
             KERNEL(sse, compressorGainHardKnee, in[0], in[1], in[2], out[0], n);
             return 0.0;
         }},
        {"ceilingReduction",
         {kLevel, {-20.0f, 6.0f}},
         1,
         true,
         [](bool sse, const Inputs& in, const Outputs& out, int n) {
             KERNEL(sse, ceilingReduction, in[0], in[1], out[0], n);
             return 0.0;
         }},
        {"expanderCurveDecibels",
         {{-100.0f, 0.0f}, {-60.0f, -20.0f}, {0.0f, 10.0f}, {0.0f, 12.0f}, {1.0f, 8.0f}, {0.0f, 80.0f}},
         1,
         true,
         [](bool sse, const Inputs& in, const Outputs& out, int n) {
             // Starts passing here, while the expanderGain case below starts expanding, so both
             // initial gate states are swept. The flag goes back as the carried state and must
             // agree between the two kernels.
             int flag = 1;
             KERNEL(sse, expanderCurveDecibels, in[0], in[1], in[2], in[3], in[4], in[5], out[0], n, flag);
             return static_cast<double>(flag);
         }},
        {"expanderGain",
         {kLevel, {-60.0f, -20.0f}, {0.0f, 10.0f}, {0.0f, 12.0f}, {1.0f, 8.0f}, {0.0f, 80.0f}},
         1,
         true,
         [](bool sse, const Inputs& in, const Outputs& out, int n) {
             int flag = 0;
             KERNEL(sse, expanderGain, in[0], in[1], in[2], in[3], in[4], in[5], out[0], n, flag);
             return static_cast<double>(flag);
         }},
        {"envelopeFollower",
         {kSignal, attack, release},
         1,
         true,
         [](bool sse, const Inputs& in, const Outputs& out, int n) {
             double state = 0.25;
             // Both the returned last output and the state count as carried; adding them checks
             // the two in one comparison.
             const float last = KERNEL(sse, envelopeFollower, in[0], in[1], in[2], out[0], kRate, &state, n);
             return state + last;
         }},
        {"stereoEnvelopeFollower",
         {kSignal, kSignal, attack, attack, release, release},
         2,
         true,
         [](bool sse, const Inputs& in, const Outputs& out, int n) {
             const float* const ins[2] = {in[0], in[1]};
             float* const outs[2] = {out[0], out[1]};
             wave::StereoFollowerTimes times;
             times.attack[0] = in[2], times.attack[1] = in[3], times.release[0] = in[4],
             times.release[1] = in[5];
             times.attackShape = 0.8f, times.releaseShape = 1.3f;
             double state[2] = {0.1, -0.2};
             KERNEL(sse, stereoEnvelopeFollower, ins, outs, times, kRate, state, n);
             // The right channel counts double, so that states written to the wrong channel do not
             // cancel out.
             return state[0] + 2 * state[1];
         }},
        {"stereoEnvelopeFollowerShaped",
         {kSignal, kSignal, attack, attack, release, release, jump, jump, jump, jump},
         2,
         true,
         [](bool sse, const Inputs& in, const Outputs& out, int n) {
             const float* const ins[2] = {in[0], in[1]};
             float* const outs[2] = {out[0], out[1]};
             wave::StereoFollowerTimes times;
             times.attack[0] = in[2], times.attack[1] = in[3], times.release[0] = in[4],
             times.release[1] = in[5];
             // The inputs after the four attack and release blocks are the jump times, one per
             // direction and channel.
             times.attackJump[0] = in[6], times.attackJump[1] = in[7];
             times.releaseJump[0] = in[8], times.releaseJump[1] = in[9];
             times.attackShape = 0.8f, times.releaseShape = 1.3f;
             double state[2] = {0.1, -0.2};
             KERNEL(sse, stereoEnvelopeFollowerShaped, ins, outs, times, kRate, state, n);
             return state[0] + 2 * state[1];
         }},
        {"biquadSegments",
         {kSignal},
         1,
         true,
         [](bool sse, const Inputs& in, const Outputs& out, int n) {
             const auto lengths = thirds(n);
             // A filter that starts with memory shows at once whether the kernel loads its state;
             // from zeros a kernel that ignored it would pass.
             double state[4] = {0.1, -0.2, 0.3, 0.05};
             // 5 is the step from one segment's set to the next, so segment j runs with the set at
             // 5 * j.
             KERNEL(sse, biquadSegments, in[0], out[0], n, lengths.data(), kBiquadSets, 5, state);
             return filterState(state);
         }},
        {"svfSegments",
         {kSignal},
         1,
         true,
         [](bool sse, const Inputs& in, const Outputs& out, int n) {
             const auto lengths = thirds(n);
             double state[4] = {0.1, -0.2, 0.3, 0.05};
             KERNEL(sse, svfSegments, in[0], out[0], n, lengths.data(), kSvfSets, 5, state);
             return filterState(state);
         }},
        {"biquadSegmentsStereo",
         {kSignal, kSignal},
         2,
         true,
         [](bool sse, const Inputs& in, const Outputs& out, int n) {
             const auto lengths = thirds(n);
             double left[4] = {0.1, -0.2, 0.3, 0.05}, right[4] = {0, 0, 0, 0};
             double* const states[2] = {left, right};
             const float* const ins[2] = {in[0], in[1]};
             float* const outs[2] = {out[0], out[1]};
             KERNEL(sse, biquadSegmentsStereo, ins, outs, n, lengths.data(), kBiquadSets, 5, states);
             // The factor 10 keeps the channels apart, as the weights in filterState keep the four
             // values apart.
             return filterState(left) + 10 * filterState(right);
         }},
        {"biquadSegmentsStereoSplit",
         {kSignal, kSignal},
         2,
         true,
         [](bool sse, const Inputs& in, const Outputs& out, int n) {
             const auto leftLengths = thirds(n);
             // The right channel gets its own segment ends: for 257 samples 128, 0 and 129 against
             // 85, 64 and 108 on the left. The empty segment in the middle still uses up a set.
             const std::vector<std::int32_t> rightLengths = {n / 2, 0, n - n / 2};
             const std::int32_t* const lengths[2] = {leftLengths.data(), rightLengths.data()};
             const double* const sets[2] = {kBiquadSets, kBiquadSets + 10};
             const int steps[2] = {5, -5}; // the right channel walks its sets backwards
             double left[4] = {0.1, -0.2, 0.3, 0.05}, right[4] = {0, 0.5, 0, 0};
             double* const states[2] = {left, right};
             const float* const ins[2] = {in[0], in[1]};
             float* const outs[2] = {out[0], out[1]};
             KERNEL(sse, biquadSegmentsStereoSplit, ins, outs, n, lengths, sets, steps, states);
             return filterState(left) + 10 * filterState(right);
         }},
        {"svfSegmentsStereo",
         {kSignal, kSignal},
         2,
         true,
         [](bool sse, const Inputs& in, const Outputs& out, int n) {
             const auto lengths = thirds(n);
             double left[4] = {0.1, -0.2, 0.3, 0.05}, right[4] = {0, 0, 0, 0};
             double* const states[2] = {left, right};
             const float* const ins[2] = {in[0], in[1]};
             float* const outs[2] = {out[0], out[1]};
             KERNEL(sse, svfSegmentsStereo, ins, outs, n, lengths.data(), kSvfSets, 5, states);
             return filterState(left) + 10 * filterState(right);
         }},
        {"firConvolve",
         {{-1.0f, 1.0f, Draw::uniform, 36}, {-0.5f, 0.5f}},
         1,
         true,
         [](bool sse, const Inputs& in, const Outputs& out, int n) {
             // 37 coefficients are nine groups of four and one over. The input shape provides 36
             // floats of history, since the first output reaches back to index -36.
             std::vector<float> kernel(37);
             for (std::size_t j = 0; j < kernel.size(); ++j)
                 kernel[j] = std::sin(0.3f * static_cast<float>(j)) / static_cast<float>(j + 1);
             KERNEL(sse, firConvolve, in[0], out[0], n, kernel.data(), 37);
             return 0.0;
         }},
        {"firConvolve4",
         {{-1.0f, 1.0f, Draw::uniform, 63}},
         1,
         true,
         [](bool sse, const Inputs& in, const Outputs& out, int n) {
             std::vector<float> kernel(64);
             for (std::size_t j = 0; j < kernel.size(); ++j)
                 kernel[j] = std::cos(0.2f * static_cast<float>(j)) / static_cast<float>(j + 1);
             KERNEL(sse, firConvolve4, in[0], out[0], n, kernel.data(), 64);
             return 0.0;
         }},
        {"firConvolve4 with a length off the group of four",
         {{-1.0f, 1.0f, Draw::uniform, 6}},
         1,
         true,
         [](bool sse, const Inputs& in, const Outputs& out, int n) {
             // Seven coefficients are one group of four and three over, and need the six floats of
             // history in the shape.
             const float kernel[7] = {0.5f, -0.25f, 0.125f, 1.0f, -1.0f, 0.3f, 0.2f};
             KERNEL(sse, firConvolve4, in[0], out[0], n, kernel, 7);
             return 0.0;
         }},
    };
}

// For each kernel, length and offset, the scalar and the SSE form read the same input blocks and
// write to separate outputs. The scalar result is the reference. Afterwards the carried state, the
// untouched inputs, the guards and the samples are checked; lanes in the padding are not compared,
// because their content is free.
TEST(VectorKernels, sseMatchesScalarOverEveryCountAndAlignmentAndStaysInsideThePadding) {
    for (const KernelCase& kernel : kernelCases()) {
        for (int count : kCounts) {
            for (int offset : kOffsets) {
                if (offset != 0 && !kernel.allowsUnaligned) continue;
                SCOPED_TRACE(testing::Message()
                             << kernel.name << ", count " << count << ", offset " << offset);
                // The seed depends on length and offset alone, so a failing combination gives the
                // same numbers when it is run again.
                std::mt19937 random(static_cast<unsigned>(count * 31 + offset));
                std::vector<GuardedBlock> inputs;
                Inputs inputPointers;
                for (const InputShape& shape : kernel.inputs) {
                    inputs.emplace_back(count, offset, shape.lead);
                    fill(inputs.back(), shape, count, random);
                }
                for (GuardedBlock& block : inputs)
                    inputPointers.push_back(block.data());
                // A deep copy taken before the first run. Both kernels read the same inputs, so a
                // write into one would also feed the second kernel wrong data.
                const std::vector<GuardedBlock> untouchedInputs = inputs;
                std::vector<GuardedBlock> results[2];
                double carried[2] = {0, 0};
                for (int useSse = 0; useSse < 2; ++useSse) {
                    Outputs outputPointers;
                    for (int o = 0; o < kernel.outputs; ++o)
                        results[useSse].emplace_back(count, offset);
                    for (GuardedBlock& block : results[useSse])
                        outputPointers.push_back(block.data());
                    carried[useSse] = kernel.run(useSse != 0, inputPointers, outputPointers, count);
                }
                // The scalar state is the expected one. Kernels without state return 0 twice and
                // pass here.
                EXPECT_TRUE(near(carried[1], carried[0]))
                    << "state after the block " << carried[1] << " vs " << carried[0];
                for (std::size_t b = 0; b < inputs.size(); ++b) {
                    EXPECT_TRUE(inputs[b].guardsIntact());
                    for (int i = 0; i < count; ++i)
                        ASSERT_EQ(inputs[b][i], untouchedInputs[b][i])
                            << "input " << b << " written at " << i;
                }
                for (int o = 0; o < kernel.outputs; ++o) {
                    EXPECT_TRUE(results[0][static_cast<std::size_t>(o)].guardsIntact())
                        << "scalar output " << o;
                    EXPECT_TRUE(results[1][static_cast<std::size_t>(o)].guardsIntact()) << "sse output " << o;
                    for (int i = 0; i < count; ++i) {
                        const float expected = results[0][static_cast<std::size_t>(o)][i];
                        const float got = results[1][static_cast<std::size_t>(o)][i];
                        ASSERT_TRUE(near(got, expected))
                            << "output " << o << " at " << i << ": " << got << " vs " << expected;
                    }
                }
            }
        }
    }
}

// ---- Level and gain conversions
// -------------------------------------------------------------------------------

TEST(VectorKernels, logAndExpHoldFloatPrecisionAndTheirLimits) {
    for (int useSse = 0; useSse < 2; ++useSse) {
        SCOPED_TRACE(useSse ? "sse" : "scalar");
        for (double e = -37.0; e < 38.0; e += 0.173) {
            // Four different factors, so that a result landing in the wrong lane is noticed. The
            // range stays among normal floats: the smallest value is about 7e-38, the largest
            // about 2.5e38.
            float v[4] = {static_cast<float>(std::pow(10.0, e)), static_cast<float>(std::pow(10.0, e) * 1.37),
                          static_cast<float>(std::pow(10.0, e) * 0.7071),
                          static_cast<float>(std::pow(10.0, e) * 3.1)};
            // The kernel works in place, so the arguments are kept for the reference.
            const float original[4] = {v[0], v[1], v[2], v[3]};
            KERNEL(useSse, logApprox4, v);
            for (int i = 0; i < 4; ++i)
                ASSERT_TRUE(near(v[i], std::log(static_cast<double>(original[i])), 1e-6)) << original[i];
        }
        // One special value in each lane: a lane that gives NaN must not disturb its neighbours.
        // The subnormal FLT_MIN / 8 reads as FLT_MIN, with a logarithm of about -87.34, and 1 must
        // give exactly 0.
        float special[4] = {0.0f, -1.0f, FLT_MIN / 8, 1.0f};
        KERNEL(useSse, logApprox4, special);
        EXPECT_TRUE(std::isnan(special[0]) && std::isnan(special[1])) << "values <= 0 give NaN";
        EXPECT_TRUE(near(special[2], std::log(static_cast<double>(FLT_MIN)), 1e-6))
            << "subnormals rise to FLT_MIN";
        EXPECT_EQ(special[3], 0.0f);

        // Below e^-87.3 the result would be subnormal: it flushes to 0 (checked at -100 below).
        for (double w = -87.3; w < 88.0; w += 0.37) {
            float v[4] = {static_cast<float>(w), static_cast<float>(w + 0.1), static_cast<float>(w + 0.2),
                          static_cast<float>(w + 0.3)};
            const float original[4] = {v[0], v[1], v[2], v[3]};
            KERNEL(useSse, expApprox4, v);
            // The results span some 76 powers of ten, so their quotient with the reference is
            // compared with 1; an absolute tolerance would accept anything for the small ones.
            for (int i = 0; i < 4; ++i)
                ASSERT_NEAR(v[i] / std::exp(static_cast<double>(original[i])), 1.0, 1e-6) << original[i];
        }
        // 100 is clamped to the limit, so its result must be the very float that the limit gives.
        // e^-100 is about 3.7e-44, below the smallest normal float, and 0 gives exactly 1.
        float limits[4] = {100.0f, wave::kExponentLimit, -100.0f, 0.0f};
        KERNEL(useSse, expApprox4, limits);
        EXPECT_NEAR(limits[0] / std::exp(static_cast<double>(wave::kExponentLimit)), 1.0, 1e-6)
            << "clamped, and finite at the top of the range";
        EXPECT_EQ(limits[0], limits[1]);
        EXPECT_LT(limits[2], 1e-38f);
        EXPECT_EQ(limits[3], 1.0f);
    }
}

struct DecibelCase {
    float level;
    float decibels;
    const char* catches;
};
constexpr DecibelCase kDecibelCases[] = {
    {0.0f, -180.0f, "silence is floored at -180 dB"},
    {1.0f, 0.0f, "unity is 0 dB"},
    {-1.0f, 0.0f, "the magnitude counts, not the sign"},
    {0.5f, -6.0206f, "20 log10, not 10 log10"},
    {-2.0f, 6.0206f, "levels above unity stay positive"},
    {1e-8f, -160.0f, "levels above the floor are not clipped"},
    {1e-10f, -180.0f, "the 1e-10 minimum (-200 dB) is floored"},
};

TEST(VectorKernels, levelToDecibelsFloorsAtMinus180) {
    for (int useSse = 0; useSse < 2; ++useSse) {
        for (const DecibelCase& c : kDecibelCases) {
            SCOPED_TRACE(c.catches);
            // A block of one sample has three padding lanes of zeros, which read as -180 dB; a
            // lane taken from the wrong place would show as that floor.
            GuardedBlock in(1), out(1);
            in[0] = c.level;
            KERNEL(useSse != 0, levelToDecibels, in.data(), out.data(), 1);
            EXPECT_NEAR(out[0], c.decibels, 2e-4);
        }
    }
}

struct CurveCase {
    float level, threshold, knee, ratio, range;
    float reduction;
    const char* catches;
};
// With a soft knee of width W, a level e above the threshold gives (e + W/2)^2 / 2W inside the
// knee. For W = 10 and ratio 2, factor 0.5: at e = 0 that is 25 / 20 * 0.5 = 0.625, and at e = 5
// it is 100 / 20 * 0.5 = 2.5, the same as the straight line gives there.
constexpr CurveCase kCurveCases[] = {
    {-10, -20, 0, 4, 60, 7.5f, "hard knee above the threshold: (L - T)(1 - 1/R)"},
    {-30, -20, 0, 4, 60, 0.0f, "hard knee below the threshold reduces nothing"},
    {0, -20, 0, 100, 60, 20.0f, "a ratio of 100 limits: factor 1"},
    {0, -20, 0, 99.9999f, 60, 20.0f, "99.9999 already counts as infinite"},
    {0, -20, 0, 99.9f, 60, 20.0f * (1.0f - 1.0f / 99.9f), "99.9 still compresses"},
    {-20, -20, 10, 2, 60, 0.625f, "at the threshold a soft knee gives (W/2)^2 / 2W times the factor"},
    {-25, -20, 10, 2, 60, 0.0f, "the bottom of the knee joins the flat part"},
    {-15, -20, 10, 2, 60, 2.5f, "the top of the knee joins the straight line"},
    {-14, -20, 10, 2, 60, 3.0f, "above the knee the line holds"},
    {-19.99999f, -20, 0.0f, 4, 60, 0.0000075f, "a zero knee never divides by zero"},
    {0, -40, 0, 4, 5, 5.0f, "the range caps the reduction"},
};

TEST(VectorKernels, compressorCurveFollowsKneeRatioAndRange) {
    for (int useSse = 0; useSse < 2; ++useSse) {
        for (const CurveCase& c : kCurveCases) {
            SCOPED_TRACE(c.catches);
            // Four floats each, room for a whole group although one sample is asked for. The
            // unused ratios are 1 and not 0, so that the spare lanes have no division by zero.
            float level[4] = {c.level}, threshold[4] = {c.threshold}, knee[4] = {c.knee},
                  ratio[4] = {c.ratio, 1, 1, 1}, range[4] = {c.range}, out[4] = {};
            KERNEL(useSse != 0, compressorCurveDecibels, level, threshold, knee, ratio, range, out, 1);
            EXPECT_NEAR(out[0], c.reduction, 1e-5);
        }
    }
}

// Double-precision oracles of the gain computers.
double oracleDecibels(double x) {
    // The inner maximum keeps the logarithm finite at 0, the outer one is the floor: 1e-10 would
    // be -200 dB and becomes -180.
    return std::max(20.0 * std::log10(std::max(std::fabs(x), 1e-10)), -180.0);
}

double oracleCurve(double level, double threshold, double knee, double ratio, double range) {
    const double e = level - threshold;
    double r = e;
    // Within half a knee of the threshold the parabola replaces the line. Below the knee r stays
    // negative and the maximum with 0 removes it; a knee of practically zero skips the branch and
    // with it the division.
    if (knee > 1.1920929e-7 && std::fabs(e) <= knee / 2) r = (e + knee / 2) * (e + knee / 2) / (2 * knee);
    // The order counts: the ratio is applied first and the range caps the result. A ratio of 4
    // keeps three quarters of the excess, so 10 dB over the threshold is reduced by 7.5 dB.
    return std::min(std::max(r * (ratio >= 99.9999 ? 1.0 : 1.0 - 1.0 / ratio), 0.0), range);
}

double fromDecibels(double db) {
    return std::pow(10.0, db / 20.0);
}

TEST(VectorKernels, gainComputersMatchTheirFormulasInDouble) {
    std::mt19937 random(7);
    constexpr int n = 1024;
    // Each parameter has its own block and changes from sample to sample, so lanes of one group
    // need different branches of the curve at the same time.
    GuardedBlock x(n), threshold(n), knee(n), ratio(n), range(n), ceiling(n), out(n);
    fill(x, kLevel, n, random);
    fill(threshold, {-40.0f, 0.0f}, n, random);
    fill(knee, {0.0f, 20.0f}, n, random);
    fill(ratio, {1.0f, 120.0f}, n, random);
    fill(range, {0.0f, 60.0f}, n, random);
    fill(ceiling, {-20.0f, 6.0f}, n, random);
    for (int useSse = 0; useSse < 2; ++useSse) {
        SCOPED_TRACE(useSse ? "sse" : "scalar");
        KERNEL(useSse != 0, compressorGain, x.data(), threshold.data(), knee.data(), ratio.data(),
               range.data(), out.data(), n);
        for (int i = 0; i < n; ++i) {
            const double r = oracleCurve(oracleDecibels(x[i]), threshold[i], knee[i], ratio[i], range[i]);
            // The compressor kernels give the share taken away and not the gain: a reduction of 20
            // dB gives 1 - 0.1 = 0.9, no reduction gives 0.
            ASSERT_TRUE(near(out[i], 1.0 - fromDecibels(-r))) << "compressorGain at " << i;
        }
        KERNEL(useSse != 0, compressorGainHardKnee, x.data(), threshold.data(), ratio.data(), out.data(), n);
        for (int i = 0; i < n; ++i) {
            const double factor = ratio[i] >= 99.9999 ? 1.0 : 1.0 - 1.0 / ratio[i];
            // Hard knee and no range: below the threshold the excess is cut to 0, above it nothing
            // limits the reduction.
            const double r = factor * std::max(oracleDecibels(x[i]) - threshold[i], 0.0);
            ASSERT_TRUE(near(out[i], 1.0 - fromDecibels(-r))) << "compressorGainHardKnee at " << i;
        }
        KERNEL(useSse != 0, ceilingReduction, x.data(), ceiling.data(), out.data(), n);
        for (int i = 0; i < n; ++i) {
            // g is the ceiling as a linear level. A signal of 2 under a ceiling of 0 dB gives 1 -
            // 1 / 2 = 0.5, and a signal at or under the ceiling gives 1 - g / g = 0.
            const double g = fromDecibels(ceiling[i]);
            ASSERT_TRUE(near(out[i], 1.0 - g / std::max(g, std::fabs(static_cast<double>(x[i])))))
                << "ceilingReduction at " << i;
        }
    }
}

/** The expander's double oracle, gate included. */
std::vector<double> oracleExpansion(const std::vector<float>& level, float threshold, float hysteresis,
                                    float knee, float ratio, float range, int& passingFlag) {
    std::vector<double> e(level.size());
    // The flag is 1 while the gate passes and 0 while it expands; it is turned round here and
    // turned back at the end.
    bool on = passingFlag == 0;
    for (std::size_t i = 0; i < level.size(); ++i) {
        const double d = static_cast<double>(threshold) - level[i];
        // d is the distance below the threshold. More than the hysteresis starts the expansion,
        // above the threshold ends it, and in between the previous state holds. With -40 and 6, a
        // level of -44 has d = 4 and changes nothing.
        if (d > hysteresis) on = true;
        if (d < 0) on = false;
        double v = 0;
        if (on) {
            // The parabola and the line meet at d = knee, where both give knee / 2. The excess is
            // then multiplied by ratio - 1 and capped by the range: with knee 4 and ratio 3, d = 7
            // gives (7 - 2) * 2 = 10 dB.
            v = (d >= 0 && d <= knee) ? d * d / (2.0 * knee) : d - knee / 2.0;
            v = std::min(std::max(v * (ratio - 1.0), 0.0), static_cast<double>(range));
        }
        e[i] = v;
    }
    passingFlag = on ? 0 : 1;
    return e;
}

TEST(VectorKernels, expanderGateKeepsItsStateInsideTheHysteresisAndAcrossBlocks) {
    // Threshold -40, hysteresis 6: the gate closes below -46 and opens again only above -40.
    const std::vector<float> levels = {-30, -44, -47, -44, -41, -39, -45, -50, -20, -42, -60, -43, -43};
    // The level -44 appears twice with different answers: passing after -30, expanding after -47.
    // -41 still expands, -39 ends it, and -45 then passes because it is not yet below -46.
    const std::vector<bool> expanding = {false, false, true,  true, true, false, false,
                                         true,  false, false, true, true, true};
    constexpr float kThreshold = -40, kHysteresis = 6, kKnee = 4, kRatio = 3, kRange = 30;
    for (int useSse = 0; useSse < 2; ++useSse) {
        // 13 is the whole block in one call; 1 and 5 end inside a group of four, 8 ends on one.
        // The second call starts from the flag and the samples where the first stopped, so
        // together they must equal a single call.
        for (int split : {13, 1, 5, 8}) {
            SCOPED_TRACE(testing::Message() << (useSse ? "sse" : "scalar") << ", split after " << split);
            const int n = static_cast<int>(levels.size());
            GuardedBlock level(n), threshold(n), hysteresis(n), knee(n), ratio(n), range(n), out(n);
            for (int i = 0; i < roundUp4(n); ++i) {
                // The padding repeats the last level, so the lanes past the end hold an ordinary
                // value.
                level[i] = levels[static_cast<std::size_t>(std::min(i, n - 1))];
                threshold[i] = kThreshold, hysteresis[i] = kHysteresis, knee[i] = kKnee, ratio[i] = kRatio;
                range[i] = kRange;
            }
            int flag = 1;
            KERNEL(useSse != 0, expanderCurveDecibels, level.data(), threshold.data(), hysteresis.data(),
                   knee.data(), ratio.data(), range.data(), out.data(), split, flag);
            // The flag must come from the last counted sample and not from the last lane. With a
            // split after 1, the same group also holds -47, which would start the expansion, yet
            // the flag must still say passing. With a split after 5, the next lane holds -39,
            // which would end it.
            EXPECT_EQ(flag, expanding[static_cast<std::size_t>(split - 1)] ? 0 : 1)
                << "the flag after a block";
            if (split < n)
                KERNEL(useSse != 0, expanderCurveDecibels, level.data() + split, threshold.data(),
                       hysteresis.data(), knee.data(), ratio.data(), range.data(), out.data() + split,
                       n - split, flag);
            int oracleFlag = 1;
            const auto expected =
                oracleExpansion(levels, kThreshold, kHysteresis, kKnee, kRatio, kRange, oracleFlag);
            EXPECT_EQ(flag, oracleFlag);
            for (int i = 0; i < n; ++i) {
                // The gate is checked by itself before the amount, since the expansion is above 0
                // here exactly while the gate expands.
                EXPECT_EQ(out[i] > 0, expanding[static_cast<std::size_t>(i)]) << "gate at " << i;
                EXPECT_TRUE(near(out[i], expected[static_cast<std::size_t>(i)])) << "expansion at " << i;
            }
        }
    }
}

TEST(VectorKernels, expanderGainIsTenToMinusExpansionOverTwenty) {
    std::mt19937 random(11);
    constexpr int n = 301;
    GuardedBlock x(n), threshold(n), hysteresis(n), knee(n), ratio(n), range(n), out(n);
    fill(x, {0.0f, 1.0f, Draw::level}, n, random);
    std::vector<float> levels;
    for (int i = 0; i < roundUp4(n); ++i) {
        threshold[i] = -50, hysteresis[i] = 3, knee[i] = 0, ratio[i] = 2.5f, range[i] = 40;
        // Only the real samples go to the oracle. With the padding included, its gate would run on
        // past the block and its final flag would belong to a sample the kernel does not count.
        if (i < n) levels.push_back(static_cast<float>(oracleDecibels(x[i])));
    }
    for (int useSse = 0; useSse < 2; ++useSse) {
        SCOPED_TRACE(useSse ? "sse" : "scalar");
        int flag = 0, oracleFlag = 0;
        KERNEL(useSse != 0, expanderGain, x.data(), threshold.data(), hysteresis.data(), knee.data(),
               ratio.data(), range.data(), out.data(), n, flag);
        const auto e = oracleExpansion(levels, -50, 3, 0, 2.5f, 40, oracleFlag);
        EXPECT_EQ(flag, oracleFlag);
        for (int i = 0; i < n; ++i)
            ASSERT_TRUE(near(out[i], fromDecibels(-e[static_cast<std::size_t>(i)]))) << "at " << i;
    }
}

/** One step of an expander gate: a five-sample block (a whole group and a tail lane) at one input. */
struct GateEdgeCase {
    // Chooses the kernel and with it the unit of input: a signal goes through the conversion to
    // decibels first, a level is compared as it is.
    bool isSignal; // expanderGain on a signal, else expanderCurveDecibels on a level in dB
    float input;
    float threshold, hysteresis;
    int flagBefore; // 0: expanding, 1: passing
    int flagAfter;
    const char* catches;
};

TEST(VectorKernels, expanderGateOpensOnlyBeyondThresholdMinusHysteresisAndClosesOnlyAboveTheThreshold) {
    // The neighbouring floats on either side. The gate compares strictly on both edges, and one
    // float beyond an edge is the smallest step that must change the answer.
    const auto below = [](float v) { return std::nextafter(v, -1000.0f); };
    const auto above = [](float v) { return std::nextafter(v, 1000.0f); };
    // A signal of 1 is exactly 0 dB: the edge of a gate with threshold minus hysteresis at 0 dB, or with
    // its threshold there.
    const GateEdgeCase cases[] = {
        {false, -46, -40, 6, 1, 1, "a level exactly at threshold minus hysteresis does not open the gate"},
        {false, below(-46), -40, 6, 1, 0, "the next level below opens it"},
        {false, -46, -40, 6, 0, 0, "an open gate stays open there"},
        {false, -40, -40, 6, 0, 0, "a level exactly at the threshold does not close the gate"},
        {false, above(-40), -40, 6, 0, 1, "the next level above closes it"},
        {false, -40, -40, 0, 1, 1, "without hysteresis, a level at the threshold keeps a passing gate"},
        {false, -40, -40, 0, 0, 0, "... and an expanding one"},
        {false, below(-40), -40, 0, 1, 0, "without hysteresis, the next level below opens"},
        {true, 1.0f, 6, 6, 1, 1, "a signal exactly at threshold minus hysteresis does not open the gate"},
        {true, -1.0f, 6, 6, 1, 1, "nor does its negative"},
        {true, below(1.0f), 6, 6, 1, 0, "the next float below opens it"},
        {true, 1.0f, 0, 6, 0, 0, "a signal exactly at the threshold does not close the gate"},
        {true, above(1.0f), 0, 6, 0, 1, "the next float above closes it"},
    };
    constexpr int n = 5;
    for (const GateEdgeCase& c : cases) {
        GuardedBlock in(n), threshold(n), hysteresis(n), knee(n), ratio(n), range(n);
        // The lanes are alike, padding included, so whichever lane decides the final flag meets
        // the same edge.
        for (int i = 0; i < roundUp4(n); ++i) {
            in[i] = c.input, threshold[i] = c.threshold, hysteresis[i] = c.hysteresis;
            knee[i] = 4, ratio[i] = 3, range[i] = 60;
        }
        GuardedBlock out[2] = {GuardedBlock(n), GuardedBlock(n)};
        for (int useSse = 0; useSse < 2; ++useSse) {
            SCOPED_TRACE(testing::Message() << c.catches << (useSse ? ", sse" : ", scalar"));
            // The flag is read and written by the kernel, so it is set back to the case's start
            // for each of the two.
            int flag = c.flagBefore;
            if (c.isSignal)
                KERNEL(useSse != 0, expanderGain, in.data(), threshold.data(), hysteresis.data(), knee.data(),
                       ratio.data(), range.data(), out[useSse].data(), n, flag);
            else
                KERNEL(useSse != 0, expanderCurveDecibels, in.data(), threshold.data(), hysteresis.data(),
                       knee.data(), ratio.data(), range.data(), out[useSse].data(), n, flag);
            EXPECT_EQ(flag, c.flagAfter);
            EXPECT_TRUE(out[useSse].guardsIntact());
        }
        for (int i = 0; i < n; ++i)
            EXPECT_TRUE(near(out[1][i], out[0][i])) << c.catches << ": sse and scalar apart at " << i;
    }
}

TEST(VectorKernels, expanderGainDecidesItsGateAsItsReferenceDoesOnSignalsAroundTheEdges) {
    // Signals a few floats around the levels of both edges, each decided from a fresh gate state: a level
    // computed one rounding apart in the two kernels opens one gate and not the other.
    constexpr int n = 2;
    // Two samples: the first brings the gate into a known state, the second is the signal under
    // test.
    GuardedBlock in(n), threshold(n), hysteresis(n), knee(n), ratio(n), range(n), out(n);
    for (int i = 0; i < roundUp4(n); ++i)
        knee[i] = 0, ratio[i] = 3, range[i] = 60;
    int disagreements = 0;
    for (int t = -100; t <= 0; ++t) {
        for (float h : {0.0f, 3.0f, 6.0f, 10.0f}) {
            for (int isClosing = 0; isClosing < 2; ++isClosing) {
                // The edge in decibels: the threshold itself when the gate closes, threshold minus
                // hysteresis when it opens, such as -40 and -46 for a hysteresis of 6.
                const float edge = isClosing ? static_cast<float>(t) : static_cast<float>(t) - h;
                float x = std::pow(10.0f, edge / 20.0f);
                // Moves four floats below the edge, from where the loop climbs through nine
                // neighbouring floats. The rounding of the power does not matter, as the window
                // covers both sides of it.
                for (int k = 0; k < 4; ++k)
                    x = std::nextafter(x, 0.0f);
                for (int k = -4; k <= 4; ++k, x = std::nextafter(x, 2.0f)) {
                    for (int i = 0; i < roundUp4(n); ++i)
                        threshold[i] = static_cast<float>(t), hysteresis[i] = h;
                    // The first sample sets the gate against the edge under test: open before the closing
                    // edge, passing before the opening one.
                    in[0] = isClosing ? 1e-9f : 1.0f;
                    in[1] = x;
                    int flags[2] = {0, 0};
                    float gains[2] = {0, 0};
                    for (int useSse = 0; useSse < 2; ++useSse) {
                        KERNEL(useSse != 0, expanderGain, in.data(), threshold.data(), hysteresis.data(),
                               knee.data(), ratio.data(), range.data(), out.data(), n, flags[useSse]);
                        gains[useSse] = out[1];
                    }
                    // The kernels are compared with each other and not with the oracle: this close
                    // to an edge, rounding decides, and what counts is that both decide alike.
                    if (flags[0] != flags[1] || !near(gains[1], gains[0])) {
                        ++disagreements;
                        ADD_FAILURE() << "threshold " << t << ", hysteresis " << h << ", signal " << x
                                      << ": scalar flag " << flags[0] << " gain " << gains[0] << ", sse flag "
                                      << flags[1] << " gain " << gains[1];
                    }
                    // Ends the test at ten reports; the loops try 7272 signals, and one wrong
                    // rounding could otherwise fill the log.
                    ASSERT_LT(disagreements, 10);
                }
            }
        }
    }
}

/** One kernel fed a signal or level that is not finite, with fixed parameters: threshold -20 dB, knee 6 dB,
    range 30 dB, ceiling 0 dB; the expander's threshold -40 dB, hysteresis 6 dB, knee 4 dB. */
struct NonFiniteCase {
    const char* kernel;
    float input;
    float ratio;
    int flagBefore;
    // The expected value in the unit of the named kernel: a logarithm or power, decibels, the
    // share taken away by a compressor, or the gain of expanderGain.
    float expected; // NaN: NaN expected
    int flagAfter;  // the expanders' gate after the sample; -1 for the others
    const char* catches;
};

/** Runs the named kernel on one sample (four lanes, all alike); answers its output and updates flag. */
float runOnOneSample(bool useSse, const NonFiniteCase& c, int& flag) {
    // A std::string, so that the comparisons below compare the text and not the addresses of two
    // literals.
    const std::string name = c.kernel;
    float in[4], out[4] = {}, threshold[4], knee[4], ratio[4], range[4], hysteresis[4];
    for (int i = 0; i < 4; ++i) {
        // out starts as a copy of the input, because logApprox4 and expApprox4 work in place; the
        // other kernels write over it.
        in[i] = out[i] = c.input, ratio[i] = c.ratio, range[i] = 30;
        // Searching backwards from position 0 finds the word only at the very start, so this is a
        // test for a prefix.
        const bool isExpander = name.rfind("expander", 0) == 0;
        threshold[i] = isExpander ? -40.0f : -20.0f;
        knee[i] = isExpander ? 4.0f : 6.0f;
        hysteresis[i] = 6;
    }
    const float ceiling[4] = {0, 0, 0, 0};
    if (name == "logApprox4") {
        KERNEL(useSse, logApprox4, out);
    } else if (name == "expApprox4") {
        KERNEL(useSse, expApprox4, out);
    } else if (name == "levelToDecibels") {
        KERNEL(useSse, levelToDecibels, in, out, 1);
    } else if (name == "compressorCurveDecibels") {
        KERNEL(useSse, compressorCurveDecibels, in, threshold, knee, ratio, range, out, 1);
    } else if (name == "compressorGain") {
        KERNEL(useSse, compressorGain, in, threshold, knee, ratio, range, out, 1);
    } else if (name == "compressorGainHardKnee") {
        KERNEL(useSse, compressorGainHardKnee, in, threshold, ratio, out, 1);
    } else if (name == "ceilingReduction") {
        KERNEL(useSse, ceilingReduction, in, ceiling, out, 1);
    } else if (name == "expanderCurveDecibels") {
        KERNEL(useSse, expanderCurveDecibels, in, threshold, hysteresis, knee, ratio, range, out, 1, flag);
    } else if (name == "expanderGain") {
        KERNEL(useSse, expanderGain, in, threshold, hysteresis, knee, ratio, range, out, 1, flag);
    } else {
        // A misspelt kernel name in the table must not pass unnoticed: out still holds the input
        // here, which could happen to match the expected value.
        ADD_FAILURE() << "no kernel " << name;
    }
    return out[0];
}

TEST(VectorKernels, nonFiniteInputsGiveTheSameFiniteLevelsAndGainsInBothKernels) {
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    constexpr float inf = std::numeric_limits<float>::infinity();
    // About 770.6 dB, the level of the largest finite float, which stands in for both infinities.
    const float loudest = static_cast<float>(20.0 * std::log10(static_cast<double>(FLT_MAX)));
    const float rangeGain = static_cast<float>(fromDecibels(-30.0)); // 30 dB down
    // The two expander kernels treat NaN differently. The curve gets a level, finds both
    // comparisons false and keeps its gate. The gain kernel converts the signal first, NaN becomes
    // -180 dB, and that lies far below the threshold: the gate starts to expand and the range
    // applies. At ratio 1 an infinite excess meets the factor 0, a product that would be NaN, so
    // the result must be forced to 0.
    const NonFiniteCase cases[] = {
        {"logApprox4", nan, 4, 0, nan, -1, "the logarithm of NaN is NaN"},
        {"logApprox4", inf, 4, 0, static_cast<float>(std::log(static_cast<double>(FLT_MAX))), -1,
         "+inf is taken as the largest float"},
        {"logApprox4", -inf, 4, 0, nan, -1, "-inf is below 0"},
        {"expApprox4", nan, 4, 0, nan, -1, "e^NaN is NaN, not e^88"},
        {"expApprox4", inf, 4, 0, static_cast<float>(std::exp(static_cast<double>(wave::kExponentLimit))), -1,
         "+inf is clamped like any large w"},
        {"expApprox4", -inf, 4, 0, 0.0f, -1, "-inf gives 0"},
        {"levelToDecibels", nan, 4, 0, -180.0f, -1, "NaN reads as silence"},
        {"levelToDecibels", inf, 4, 0, loudest, -1, "+inf reads as the largest float, not 770.6 by chance"},
        {"levelToDecibels", -inf, 4, 0, loudest, -1, "-inf too, by its magnitude"},
        {"levelToDecibels", 0.0f, 4, 0, -180.0f, -1, "0 is floored"},
        {"levelToDecibels", -0.5f, 4, 0, -6.0206f, -1, "a negative value counts by its magnitude"},
        {"compressorCurveDecibels", nan, 4, 0, 0.0f, -1, "a NaN level reduces nothing"},
        {"compressorCurveDecibels", inf, 4, 0, 30.0f, -1, "+inf reduces by the range"},
        {"compressorCurveDecibels", inf, 1, 0, 0.0f, -1, "+inf at ratio 1 reduces nothing: 0 times inf"},
        {"compressorCurveDecibels", -inf, 4, 0, 0.0f, -1, "-inf reduces nothing"},
        {"compressorGain", nan, 4, 0, 0.0f, -1, "a NaN signal takes nothing away"},
        {"compressorGain", inf, 4, 0, 1.0f - rangeGain, -1, "+inf takes the range away"},
        {"compressorGain", -inf, 4, 0, 1.0f - rangeGain, -1, "-inf too"},
        {"compressorGain", inf, 1, 0, 0.0f, -1, "ratio 1 takes nothing away, even from +inf"},
        {"compressorGainHardKnee", nan, 4, 0, 0.0f, -1, "a NaN signal takes nothing away"},
        {"compressorGainHardKnee", inf, 4, 0, 1.0f, -1, "+inf takes all away"},
        {"compressorGainHardKnee", inf, 1, 0, 0.0f, -1, "ratio 1 takes nothing away, even from +inf"},
        {"ceilingReduction", nan, 4, 0, 0.0f, -1, "a NaN signal is not reduced, and no NaN gain"},
        {"ceilingReduction", inf, 4, 0, 1.0f, -1, "+inf is reduced entirely"},
        {"ceilingReduction", -inf, 4, 0, 1.0f, -1, "-inf too"},
        {"expanderCurveDecibels", nan, 3, 1, 0.0f, 1, "a NaN level expands nothing; a passing gate stays"},
        {"expanderCurveDecibels", nan, 3, 0, 0.0f, 0, "an expanding gate stays too"},
        {"expanderCurveDecibels", -inf, 3, 1, 30.0f, 0, "-inf opens the gate, expansion by the range"},
        {"expanderCurveDecibels", -inf, 1, 1, 0.0f, 0, "at ratio 1 nothing: 0 times inf"},
        {"expanderCurveDecibels", inf, 3, 0, 0.0f, 1, "+inf closes the gate"},
        {"expanderGain", nan, 3, 1, rangeGain, 0, "a NaN signal reads as silence: gate open, range"},
        {"expanderGain", inf, 3, 0, 1.0f, 1, "+inf closes the gate: gain 1"},
        {"expanderGain", -inf, 3, 0, 1.0f, 1, "-inf too"},
    };
    for (const NonFiniteCase& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.kernel << " of " << c.input << ", ratio " << c.ratio << ": " << c.catches);
        float results[2] = {0, 0};
        for (int useSse = 0; useSse < 2; ++useSse) {
            int flag = c.flagBefore;
            results[useSse] = runOnOneSample(useSse != 0, c, flag);
            EXPECT_TRUE(near(results[useSse], c.expected))
                << (useSse ? "sse " : "scalar ") << results[useSse] << ", expected " << c.expected;
            // -1 marks kernels without a gate, whose flag is passed along untouched.
            if (c.flagAfter >= 0) {
                EXPECT_EQ(flag, c.flagAfter) << (useSse ? "sse" : "scalar");
            }
        }
        EXPECT_TRUE(near(results[1], results[0])) << "sse " << results[1] << ", scalar " << results[0];
    }
}

// ---- Envelope followers
// ------------------------------------------------------------------------------------------

TEST(VectorKernels, envelopeFollowerReachesNinetyPercentInItsTimeAndFollowsAtOnceWithAttackZero) {
    constexpr int n = 400;
    for (int useSse = 0; useSse < 2; ++useSse) {
        SCOPED_TRACE(useSse ? "sse" : "scalar");
        GuardedBlock in(n), attack(n), release(n), out(n);
        // A step with attack time 100 samples, then silence with release time 50 samples.
        for (int i = 0; i < roundUp4(n); ++i) {
            in[i] = i < 200 ? 1.0f : 0.0f;
            attack[i] = 100.0f / kRate;
            // Times are in seconds, so 50 / kRate is 50 samples. Each sample keeps 0.1^(1/50) of
            // the distance to the input, and after 50 samples a tenth of it is left.
            release[i] = 50.0f / kRate;
        }
        double state = 0;
        const float last = KERNEL(useSse != 0, envelopeFollower, in.data(), attack.data(), release.data(),
                                  out.data(), kRate, &state, n);
        EXPECT_NEAR(out[99], 0.9, 1e-5) << "90 % after t * rate samples";
        // Two attack times leave a tenth of a tenth: 1 - 0.01 = 0.99. The release then starts from
        // there and reaches 0.099 after its own 50 samples.
        EXPECT_NEAR(out[199], 1.0 - std::pow(0.1, 2.0), 1e-5);
        EXPECT_NEAR(out[249], out[199] * 0.1, 1e-5) << "release after its own time";
        EXPECT_EQ(last, out[n - 1]);
        // The state is a double and the output its rounding to float, so the equality is exact.
        EXPECT_EQ(static_cast<float>(state), last) << "y stays in the state";

        // Attack time 0 follows a rising input at once; falling input still takes the release time.
        for (int i = 0; i < roundUp4(n); ++i) {
            in[i] = static_cast<float>(std::sin(i * 0.05));
            attack[i] = 0.0f;
        }
        // The state still holds the end of the first run; the comparison at index 0 takes the
        // previous output to be 0.
        state = 0;
        KERNEL(useSse != 0, envelopeFollower, in.data(), attack.data(), release.data(), out.data(), kRate,
               &state, n);
        for (int i = 0; i < n; ++i) {
            // A rising or equal input must be matched exactly. A falling one leaves the envelope
            // strictly above the input, since the release time is still in force.
            if (in[i] >= (i ? out[i - 1] : 0.0f))
                ASSERT_EQ(out[i], in[i]) << "at " << i;
            else
                ASSERT_GT(out[i], in[i]) << "at " << i;
        }
    }
}

TEST(VectorKernels, envelopeFollowerTakesNewTimesInTheMiddleOfABlock) {
    // The SSE kernel caches coefficients per group of four: a change inside a group must still count.
    constexpr int n = 16;
    for (int useSse = 0; useSse < 2; ++useSse) {
        GuardedBlock in(n), attack(n), release(n), out(n);
        for (int i = 0; i < n; ++i) {
            in[i] = 1.0f;
            // The attack time changes at sample 6, the third lane of the second group.
            // Coefficients computed once for the whole group would still be those of a one-second
            // attack there.
            attack[i] = i < 6 ? 1.0f : 0.0f;
            release[i] = 1.0f;
        }
        double state = 0;
        KERNEL(useSse != 0, envelopeFollower, in.data(), attack.data(), release.data(), out.data(), kRate,
               &state, n);
        // One second is 48000 samples, so after six of them the envelope has reached only about
        // 0.0003. The seventh sample has attack 0 and must jump to exactly 1.
        EXPECT_LT(out[5], 0.01f);
        EXPECT_EQ(out[6], 1.0f) << (useSse ? "sse" : "scalar");
    }
}

/** The stereo followers' double oracle. */
void oracleStereoFollower(const std::vector<float> in[2], std::vector<double> out[2],
                          const float* const times[8], double attackShape, double releaseShape, bool isShaped,
                          double state[2]) {
    for (int c = 0; c < 2; ++c) {
        double y = state[c];
        for (std::size_t i = 0; i < in[c].size(); ++i) {
            const double delta = in[c][i] - y;
            const bool rising = delta > 0;
            // times holds pairs of left and right: attack at 0 and 1, release at 2 and 3, attack
            // jump at 4 and 5, release jump at 6 and 7. Whether the input lies above the envelope
            // decides the direction anew at each sample.
            const double u = rising ? times[c][i] : times[2 + c][i];
            const double v = 0.1 * std::fabs(delta) * u;
            // A tenth of the time, weighted by the size of the jump, is exempt from the shape.
            // With shape 0.7 and a jump of 1, tau is 0.7 * 0.9 u + 0.1 u = 0.73 u; with shape 1 it
            // is u for any jump.
            double tau = (rising ? attackShape : releaseShape) * (u - v) + v;
            // The extra time counts fully for the smallest wobbles and fades as the jump grows: at
            // a jump of 1 about 37 % of it is left.
            if (isShaped) tau += (rising ? times[4 + c][i] : times[6 + c][i]) * std::exp(-std::fabs(delta));
            // Dividing ln(10) by the time in samples makes tau the time to cover 90 % of a step.
            // The lower bound keeps a time of 0 from dividing by zero: w is then about -88, e^w
            // practically 0, and the envelope lands on the input.
            const double w = -std::log(10.0) / std::max(tau * kRate, 0.0261658);
            y += (1 - std::exp(w)) * delta;
            out[c].push_back(y);
        }
        state[c] = y;
    }
}

TEST(VectorKernels, stereoFollowersMatchTheirFormulaInDouble) {
    constexpr int n = 512;
    std::mt19937 random(5);
    std::vector<GuardedBlock> times;
    const float* timePointers[8];
    for (int t = 0; t < 8; ++t) {
        times.emplace_back(n);
        // The first two blocks are the attack times, up to 2 ms; releases and jump times go up to
        // 50 ms.
        fill(times.back(), {0.0f, t < 2 ? 0.002f : 0.05f}, n, random);
    }
    for (int t = 0; t < 8; ++t)
        timePointers[t] = times[static_cast<std::size_t>(t)].data();
    std::vector<float> signal[2];
    GuardedBlock in[2] = {GuardedBlock(n), GuardedBlock(n)}, out[2] = {GuardedBlock(n), GuardedBlock(n)};
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < n; ++i) {
            // Bursts: big jumps and small wobbles, so that both branches and the jump weighting matter.
            in[c][i] = ((i / 64) % 2 ? 0.9f : 0.05f) + 0.02f * static_cast<float>(std::sin(i * (0.3 + c)));
            signal[c].push_back(in[c][i]);
        }
    for (int shaped = 0; shaped < 2; ++shaped) {
        double oracleState[2] = {0.2, 0.0};
        std::vector<double> expected[2];
        // The oracle appends to expected and advances its state, so both are created anew for each
        // of the two rounds.
        oracleStereoFollower(signal, expected, timePointers, 0.7, 1.4, shaped != 0, oracleState);
        for (int useSse = 0; useSse < 2; ++useSse) {
            SCOPED_TRACE(testing::Message() << (useSse ? "sse" : "scalar") << (shaped ? ", shaped" : ""));
            wave::StereoFollowerTimes settings;
            for (int c = 0; c < 2; ++c) {
                settings.attack[c] = timePointers[c];
                settings.release[c] = timePointers[2 + c];
                // The jump times are set in both rounds. In the unshaped one the oracle leaves
                // them out, so a plain follower that read them would fail.
                settings.attackJump[c] = timePointers[4 + c];
                settings.releaseJump[c] = timePointers[6 + c];
            }
            settings.attackShape = 0.7f;
            settings.releaseShape = 1.4f;
            const float* const ins[2] = {in[0].data(), in[1].data()};
            float* const outs[2] = {out[0].data(), out[1].data()};
            double state[2] = {0.2, 0.0};
            if (shaped)
                KERNEL(useSse != 0, stereoEnvelopeFollowerShaped, ins, outs, settings, kRate, state, n);
            else
                KERNEL(useSse != 0, stereoEnvelopeFollower, ins, outs, settings, kRate, state, n);
            for (int c = 0; c < 2; ++c) {
                EXPECT_NEAR(state[c], oracleState[c], 1e-7);
                for (int i = 0; i < n; ++i)
                    ASSERT_NEAR(out[c][i], expected[c][static_cast<std::size_t>(i)], 1e-6)
                        << c << " at " << i;
            }
        }
    }
}

// ---- Filters
// -----------------------------------------------------------------------------------------------------

/** Amplitude and phase of a filter's steady-state answer to a sine, measured by correlation over whole
 * periods. */
std::complex<double> measuredResponse(const std::function<void(const float*, float*, int)>& filter,
                                      double cycles, int period) {
    // 40 periods let the answer to the sudden start die away, then 20 periods are measured: with a
    // period of 64 the sum runs from 2560 to 3840. A whole number of periods is essential, because
    // the mirrored component at twice the frequency then adds up to zero.
    const int settle = 40 * period, n = settle + 20 * period;
    std::vector<float> in(static_cast<std::size_t>(roundUp4(n))), out(in.size());
    const double omega = 2 * std::numbers::pi * cycles / period;
    for (int i = 0; i < n; ++i)
        in[static_cast<std::size_t>(i)] = static_cast<float>(std::sin(omega * i));
    filter(in.data(), out.data(), n);
    std::complex<double> sum;
    for (int i = settle; i < n; ++i)
        sum += static_cast<double>(out[static_cast<std::size_t>(i)]) * std::polar(1.0, -omega * i);
    // sin(wi) correlates to 1/(2i) per sample.
    return sum / static_cast<double>(n - settle) * std::complex<double>(0, 2);
}

TEST(VectorKernels, biquadAnswersASineWithItsTransferFunction) {
    // One set of five; the denominator's leading coefficient is 1 and is not stored.
    const double* set = kBiquadSets + 5; // the peaking set
    for (int useSse = 0; useSse < 2; ++useSse) {
        // cycles / period is the frequency as a fraction of the sample rate. Three cycles in seven
        // samples lie close to half the rate, while the samples still repeat exactly after a whole
        // number.
        for (const auto& [cycles, period] : {std::pair{1.0, 64}, std::pair{1.0, 17}, std::pair{3.0, 7}}) {
            SCOPED_TRACE(testing::Message() << (useSse ? "sse" : "scalar") << ", period " << period / cycles);
            const double omega = 2 * std::numbers::pi * cycles / period;
            // z1 is the delay of one sample at this frequency and z2 the delay of two, so the
            // transfer function can be evaluated directly.
            const std::complex<double> z1 = std::polar(1.0, -omega), z2 = z1 * z1;
            const std::complex<double> expected =
                (set[0] + set[1] * z1 + set[2] * z2) / (1.0 + set[3] * z1 + set[4] * z2);
            const auto got = measuredResponse(
                [&](const float* in, float* out, int n) {
                    const std::int32_t lengths[1] = {n};
                    double state[4] = {0, 0, 0, 0};
                    // A single segment never moves on to another set, so a step of 0 is enough.
                    KERNEL(useSse != 0, biquadSegments, in, out, n, lengths, set, 0, state);
                },
                cycles, period);
            EXPECT_NEAR(std::abs(got - expected), 0.0, 1e-4) << got << " vs " << expected;
        }
    }
}

TEST(VectorKernels, stateVariableFilterOutputsMatchTheAnalogPrototypesAtPrewarpedFrequencies) {
    // g = tan(pi fc / fs), k = 2R + g: low, band (scaled by 2R) and high outputs of 1 / (s^2 + 2Rs + 1).
    constexpr double kDamping = 0.25;
    // A corner at one sixteenth of the sample rate. The filter maps frequencies through the
    // tangent, so digital and analog responses agree once both frequencies go through it.
    const double g = std::tan(std::numbers::pi / 16);
    struct Mix {
        double low, band, high;
        const char* name;
    };
    const Mix mixes[] = {
        {1, 0, 0, "low"}, {0, 2 * kDamping, 0, "band"}, {0, 0, 1, "high"}, {1, 0, 1, "notch"}};
    for (int useSse = 0; useSse < 2; ++useSse) {
        for (const Mix& mix : mixes) {
            for (const auto& [cycles, period] :
                 {std::pair{1.0, 16}, std::pair{1.0, 64}, std::pair{3.0, 10}}) {
                SCOPED_TRACE(testing::Message()
                             << (useSse ? "sse " : "scalar ") << mix.name << ", period " << period / cycles);
                const double coefficients[5] = {g, 2 * kDamping + g, mix.low, mix.band, mix.high};
                // The analog frequency in units of the corner. With one cycle in 16 samples s is
                // exactly i: the low output is then 1 / 0.5i = -2i, the band output 1 and the
                // notch 0.
                const std::complex<double> s(0, std::tan(std::numbers::pi * cycles / period) / g);
                const std::complex<double> expected =
                    (mix.low + mix.band * s + mix.high * s * s) / (s * s + 2 * kDamping * s + 1.0);
                const auto got = measuredResponse(
                    [&](const float* in, float* out, int n) {
                        const std::int32_t lengths[1] = {n};
                        double state[4] = {0, 0, 0, 0};
                        KERNEL(useSse != 0, svfSegments, in, out, n, lengths, coefficients, 0, state);
                    },
                    cycles, period);
                EXPECT_NEAR(std::abs(got - expected), 0.0, 1e-4) << got << " vs " << expected;
            }
        }
    }
}

TEST(VectorKernels, segmentedFiltersSwitchSetsAtSegmentEndsAndKeepTheLastInputsInTheirState) {
    constexpr int n = 100;
    std::vector<float> in(n), whole(n), pieces(n);
    for (int i = 0; i < n; ++i)
        in[static_cast<std::size_t>(i)] = static_cast<float>(std::sin(i * 0.7) + 0.3 * std::cos(i * 2.1));
    struct Kind {
        const char* name;
        const double* sets;
        // Both kernels have the same signature, so a table of pointers lets one test body run over
        // all four.
        void (*scalarKernel)(const float*, float*, int, const std::int32_t*, const double*, int, double*);
        void (*sseKernel)(const float*, float*, int, const std::int32_t*, const double*, int, double*);
    };
    const Kind kinds[] = {{"biquad", kBiquadSets, wave::scalar::biquadSegments, wave::sse::biquadSegments},
                          {"svf", kSvfSets, wave::scalar::svfSegments, wave::sse::svfSegments}};
    for (const Kind& kind : kinds) {
        for (int useSse = 0; useSse < 2; ++useSse) {
            SCOPED_TRACE(testing::Message() << kind.name << (useSse ? " sse" : " scalar"));
            const auto kernel = useSse ? kind.sseKernel : kind.scalarKernel;
            // One call over three segments against three calls of one segment each, the state carried.
            const std::int32_t lengths[3] = {30, 0, 70};
            double state[4] = {0, 0, 0, 0};
            // The middle segment is empty, but it still moves on to the next set: the 70 samples
            // after it run with the third set.
            kernel(in.data(), whole.data(), n, lengths, kind.sets, 5, state);
            double pieceState[4] = {0, 0, 0, 0};
            const std::int32_t first[1] = {30}, rest[1] = {70};
            kernel(in.data(), pieces.data(), 30, first, kind.sets, 0, pieceState);
            // The set at + 10 is named directly here, and the state continues from the first 30
            // samples. A kernel that reset its memory at a segment end or call would differ from
            // sample 30 on.
            kernel(in.data() + 30, pieces.data() + 30, 70, rest, kind.sets + 10, 0, pieceState);
            // Exact equality, since both ways do the same arithmetic in the same order on the same
            // doubles.
            for (int i = 0; i < n; ++i)
                ASSERT_EQ(whole[static_cast<std::size_t>(i)], pieces[static_cast<std::size_t>(i)])
                    << "at " << i;
            for (int j = 0; j < 4; ++j)
                EXPECT_EQ(state[j], pieceState[j]);
            EXPECT_EQ(state[0], in[n - 1]) << "x1 is the last input";
            EXPECT_EQ(state[1], in[n - 2]) << "x2 the one before";
        }
    }
}

TEST(VectorKernels, stereoFiltersRunEachChannelAsTheMonoKernelWould) {
    constexpr int n = 257;
    std::vector<float> in[2] = {std::vector<float>(n), std::vector<float>(n)};
    for (int i = 0; i < n; ++i) {
        in[0][static_cast<std::size_t>(i)] = static_cast<float>(std::sin(i * 0.3));
        in[1][static_cast<std::size_t>(i)] = static_cast<float>(std::cos(i * 1.1));
    }
    // The split lists end their segments at different places, so runs end at the union of both.
    const std::int32_t lengths[2][3] = {{100, 57, 100}, {5, 250, 2}};
    const std::int32_t* const splitLists[2] = {lengths[0], lengths[1]};
    const double* const splitSets[2] = {kBiquadSets, kBiquadSets + 10};
    const int splitSteps[2] = {5, -5};
    enum class Kind { biquad, svf, split };
    for (Kind kind : {Kind::biquad, Kind::svf, Kind::split}) {
        for (int useSse = 0; useSse < 2; ++useSse) {
            SCOPED_TRACE(testing::Message() << static_cast<int>(kind) << (useSse ? " sse" : " scalar"));
            std::vector<float> out[2] = {std::vector<float>(n), std::vector<float>(n)};
            // The channels start with memory in different places, so a kernel that mixed up the
            // two states would not pass.
            double left[4] = {0.5, 0, 0, 0}, right[4] = {0, 0, -0.5, 0};
            double* const states[2] = {left, right};
            const float* const ins[2] = {in[0].data(), in[1].data()};
            float* const outs[2] = {out[0].data(), out[1].data()};
            if (kind == Kind::biquad)
                KERNEL(useSse != 0, biquadSegmentsStereo, ins, outs, n, lengths[0], kBiquadSets, 5, states);
            else if (kind == Kind::svf)
                KERNEL(useSse != 0, svfSegmentsStereo, ins, outs, n, lengths[0], kSvfSets, 5, states);
            else
                KERNEL(useSse != 0, biquadSegmentsStereoSplit, ins, outs, n, splitLists, splitSets,
                       splitSteps, states);
            for (int c = 0; c < 2; ++c) {
                std::vector<float> mono(n);
                // The same start as the stereo call gave this channel.
                double state[4] = {c == 0 ? 0.5 : 0, 0, c == 0 ? 0 : -0.5, 0};
                if (kind == Kind::biquad)
                    KERNEL(useSse != 0, biquadSegments, in[c].data(), mono.data(), n, lengths[0], kBiquadSets,
                           5, state);
                else if (kind == Kind::svf)
                    KERNEL(useSse != 0, svfSegments, in[c].data(), mono.data(), n, lengths[0], kSvfSets, 5,
                           state);
                else
                    KERNEL(useSse != 0, biquadSegments, in[c].data(), mono.data(), n, lengths[c],
                           splitSets[c], splitSteps[c], state);
                // Compared bit for bit with the mono kernel of the same form, SSE with SSE and
                // scalar with scalar. Differences between the two forms are not the subject here.
                EXPECT_EQ(out[c], mono) << "channel " << c;
                EXPECT_EQ(std::vector<double>(states[c], states[c] + 4),
                          std::vector<double>(state, state + 4));
            }
        }
    }
}

// ---- Convolution, history and spectra
// ----------------------------------------------------------------------------

TEST(VectorKernels, firConvolutionSumsTheKernelOverTheHistory) {
    // A single coefficient needs no history; 3 is less than a group of four, 8 and 64 are whole
    // groups, and 13 leaves one over.
    for (int length : {1, 3, 8, 13, 64}) {
        constexpr int n = 37;
        GuardedBlock history(n, 0, length - 1);
        std::mt19937 random(static_cast<unsigned>(length));
        fill(history, {-1.0f, 1.0f, Draw::uniform, length - 1}, n, random);
        std::vector<float> kernel(static_cast<std::size_t>(length));
        for (float& k : kernel)
            k = std::uniform_real_distribution<float>(-1, 1)(random);
        // Even variants are scalar and odd ones SSE; the first two call firConvolve, the last two
        // firConvolve4. All must give the same sums, whatever the length.
        for (int variant = 0; variant < 4; ++variant) {
            SCOPED_TRACE(testing::Message() << "length " << length << ", variant " << variant);
            GuardedBlock out(n);
            const bool useSse = variant % 2 != 0;
            if (variant < 2)
                KERNEL(useSse, firConvolve, history.data(), out.data(), n, kernel.data(), length);
            else
                KERNEL(useSse, firConvolve4, history.data(), out.data(), n, kernel.data(), length);
            for (int i = 0; i < n; ++i) {
                double expected = 0;
                // Coefficient j meets the sample j steps back, so output 0 reads down to index
                // -(length - 1), exactly the history the block provides.
                for (int j = 0; j < length; ++j)
                    expected += static_cast<double>(kernel[static_cast<std::size_t>(j)]) * history[i - j];
                ASSERT_NEAR(out[i], expected, 1e-5) << "at " << i;
            }
            EXPECT_TRUE(out.guardsIntact());
        }
    }
}

TEST(VectorKernels, mirroredHistoryKeepsTheNewestSamplesContiguous) {
    constexpr int kLength = 64;
    for (int useSse = 0; useSse < 2; ++useSse) {
        SCOPED_TRACE(useSse ? "sse" : "scalar");
        // The window's storage with guards on both sides of [base - length, base + 2 length).
        std::vector<float> storage(kGuardFloats + 3 * kLength + kGuardFloats, kGuard);
        std::fill(storage.begin() + kGuardFloats, storage.end() - kGuardFloats, 0.0f);
        // The base lies one length into the usable storage and the position starts at -length. The
        // first window is thus the zeros before the base, the silence that precedes the first
        // sample.
        wave::MirroredHistory window{storage.data() + kGuardFloats + kLength, kLength, -kLength};
        std::vector<float> stream;
        std::mt19937 random(3);
        for (int round = 0; round < 200; ++round) {
            // From 0 to 64 samples in a round: an empty write must change nothing, and one of the
            // full length replaces the whole window.
            const int count = static_cast<int>(random() % (kLength + 1));
            std::vector<float> samples(static_cast<std::size_t>(count));
            for (float& s : samples)
                s = static_cast<float>(stream.size() + (&s - samples.data()) + 1);
            KERNEL(useSse != 0, mirroredHistoryWrite, window, samples.data(), count);
            stream.insert(stream.end(), samples.begin(), samples.end());
            ASSERT_GE(window.position, -kLength);
            ASSERT_LT(window.position, kLength);
            // The newest length samples end at base[position + length]; zeros stand for samples not yet seen.
            for (int i = 0; i < kLength; ++i) {
                // The window's place i belongs to this sample of the stream. After ten samples
                // places 0 to 53 come out negative, which means silence, and place 54 is sample 0.
                const long source = static_cast<long>(stream.size()) - kLength + i;
                const float expected = source >= 0 ? stream[static_cast<std::size_t>(source)] : 0.0f;
                ASSERT_EQ(window.base[window.position + i], expected)
                    << "round " << round << ", sample " << i;
            }
        }
        EXPECT_TRUE(std::all_of(storage.begin(), storage.begin() + kGuardFloats,
                                [](float v) { return v == kGuard; }));
        EXPECT_TRUE(
            std::all_of(storage.end() - kGuardFloats, storage.end(), [](float v) { return v == kGuard; }));
        EXPECT_TRUE(std::all_of(storage.begin() + kGuardFloats, storage.begin() + kGuardFloats + kLength,
                                [](float v) { return v == 0.0f; }))
            << "nothing is written before the base";
    }
}

struct MultiplyCase {
    int n, start, count;
    const char* catches;
};
constexpr MultiplyCase kMultiplyCases[] = {
    {64, 0, 64, "the whole spectrum, DC and Nyquist real"},
    {64, 0, 16, "a range from 0 still fixes DC and Nyquist"},
    {64, 0, 7, "fewer than four bins from 0 round down to nothing"},
    {64, 8, 24, "a range away from 0 leaves DC and Nyquist alone"},
    {64, 13, 30, "odd grains round down to bins in fours"},
    {64, 40, 100, "a range past the end stops at n/2"},
    {4096, 0, 4096, "a long spectrum"},
};

TEST(VectorKernels, spectrumMultiplyAccumulateAddsComplexProductsOverItsBins) {
    for (const MultiplyCase& c : kMultiplyCases) {
        SCOPED_TRACE(c.catches);
        std::mt19937 random(static_cast<unsigned>(c.n + c.start));
        GuardedBlock x(c.n), y(c.n), initial(c.n);
        fill(x, kSignal, c.n, random);
        fill(y, kSignal, c.n, random);
        fill(initial, kSignal, c.n, random);
        const int half = c.n / 2;
        // start and count are in floats of the packed spectrum; halving gives bins, and both ends
        // go down to a multiple of four. 13 and 30 give bins 4 to 19. 40 and 100 would end at 68
        // and stop at 32, half of 64.
        const int first = (c.start / 2) & ~3, last = std::min(((c.start + c.count) / 2) & ~3, half);
        std::vector<double> expected(static_cast<std::size_t>(c.n));
        for (int i = 0; i < c.n; ++i)
            expected[static_cast<std::size_t>(i)] = initial[i];
        for (int k = first; k < last; ++k) {
            // Index 0 holds the real value of DC and index half that of Nyquist, where other bins
            // have their imaginary part. The two are multiplied as separate real numbers; a
            // complex product would mix them.
            if (k == 0) {
                expected[0] += static_cast<double>(x[0]) * y[0];
                expected[static_cast<std::size_t>(half)] += static_cast<double>(x[half]) * y[half];
                continue;
            }
            const std::complex<double> product =
                std::complex<double>(x[k], x[half + k]) * std::complex<double>(y[k], y[half + k]);
            expected[static_cast<std::size_t>(k)] += product.real();
            expected[static_cast<std::size_t>(half + k)] += product.imag();
        }
        for (int useSse = 0; useSse < 2; ++useSse) {
            // A fresh copy for each form, because the kernel adds to what is already there; the
            // second run would otherwise accumulate on top of the first.
            GuardedBlock acc = initial;
            KERNEL(useSse != 0, spectrumMultiplyAccumulate, x.data(), y.data(), acc.data(), c.n, c.start,
                   c.count);
            for (int i = 0; i < c.n; ++i)
                ASSERT_NEAR(acc[i], expected[static_cast<std::size_t>(i)], 1e-6)
                    << (useSse ? "sse" : "scalar") << " at " << i;
            EXPECT_TRUE(acc.guardsIntact());
        }
    }
}

struct DifferentCase {
    int count;
    int differentAt; // -1: none
    float difference;
    int expected;
    const char* catches;
};
constexpr DifferentCase kDifferentCases[] = {
    {256, -1, 0, 256, "a block that is entirely v gives count"},
    {0, -1, 0, 0, "an empty block gives 0"},
    {256, 0, 1, 0, "the very first value"},
    {256, 6, -1, 6, "inside the second group, lowest lane of the mask"},
    {256, 255, 1e-3f, 255, "the last value"},
    {256, 100, 1e-7f, 256, "differences up to 1.1920929e-7 count as none"},
    {5, 6, 1, 5, "a difference in the padding does not count"},
    {4099, 4097, 1, 4097, "in the tail group"},
};

TEST(VectorKernels, findFirstDifferentReturnsTheFirstIndexBeyondTheTolerance) {
    for (const DifferentCase& c : kDifferentCases) {
        SCOPED_TRACE(c.catches);
        // At least eight values, so the case with five samples and a difference at index 6 stays
        // inside the block, in the padding lanes.
        GuardedBlock values(std::max(c.count, 8));
        for (int i = 0; i < roundUp4(std::max(c.count, 8)); ++i)
            values[i] = 0.5f;
        if (c.differentAt >= 0) {
            // -1 turns 0.5 into -0.5, which a comparison of magnitudes would miss. 1e-7 is rounded
            // to two float steps at 0.5, exactly 1.1920929e-7, so this case sits on the tolerance
            // itself and shows that the limit still counts as equal.
            values[c.differentAt] += c.difference;
            // A later difference in the same group must not hide the first.
            if (c.expected == c.differentAt) values[c.differentAt + 1] += 1.0f;
        }
        for (int useSse = 0; useSse < 2; ++useSse)
            EXPECT_EQ(KERNEL(useSse != 0, findFirstDifferent, values.data(), c.count, 0.5f), c.expected)
                << (useSse ? "sse" : "scalar");
    }
}

// ---- FFT passes
// ---------------------------------------------------------------------------------------------------

/** Packed spectrum of a real sequence, in double: imaginary parts of the e^(+2 pi i k t / n) transform. */
std::vector<double> packedDft(const std::vector<double>& x) {
    const std::size_t n = x.size();
    std::vector<double> packed(n);
    // Real parts go to 0 to n/2, and imaginary parts of the bins between go to n/2 + k. Those of
    // bin 0 and n/2 are zero for a real sequence and have no place. Four samples give re0, re1,
    // re2, im1.
    for (std::size_t k = 0; k <= n / 2; ++k) {
        double re = 0, im = 0;
        for (std::size_t t = 0; t < n; ++t) {
            // Reducing k * t modulo n leaves the angle the same but keeps it below a full turn,
            // where sine and cosine lose no accuracy.
            const double angle =
                2 * std::numbers::pi * static_cast<double>((k * t) % n) / static_cast<double>(n);
            re += x[t] * std::cos(angle);
            im += x[t] * std::sin(angle);
        }
        packed[k == n / 2 ? n / 2 : k] = re;
        if (k > 0 && k < n / 2) packed[n / 2 + k] = im;
    }
    return packed;
}

/** Twiddle records laid out as the passes read them, for transforms of up to n points. */
std::vector<float> twiddleTable(int n) {
    // For each half h from 4 up, records of four sines and then four cosines of the angle 2 pi k /
    // 4h, which takes 2h floats. The table for a smaller transform is the beginning of that for a
    // larger one, so the records for h start at 2h - 8: 0 for 4, 8 for 8, 24 for 16.
    std::vector<float> table;
    for (int h = 4; h <= n / 4; h *= 2)
        for (int k0 = 0; k0 < h; k0 += 4) {
            for (int i = 0; i < 4; ++i)
                table.push_back(static_cast<float>(std::sin(2 * std::numbers::pi * (k0 + i) / (4.0 * h))));
            for (int i = 0; i < 4; ++i)
                table.push_back(static_cast<float>(std::cos(2 * std::numbers::pi * (k0 + i) / (4.0 * h))));
        }
    table.resize(table.size() + 8); // keeps the vector non-empty and aligned reads inside
    return table;
}

/** Aligned copy of a twiddle table (std::vector gives no 16-byte promise). */
struct AlignedTwiddles {
    // The block needs its size when it is constructed, so the table is built once for the length
    // and once for the values.
    explicit AlignedTwiddles(int n) : block(static_cast<int>(twiddleTable(n).size())) {
        const auto table = twiddleTable(n);
        std::copy(table.begin(), table.end(), block.data());
    }
    GuardedBlock block;
};

struct PassData {
    GuardedBlock source;
    std::vector<double> expected;
};

/** Blocks of 4h values filled for one pass over n values: forward sources are pairs of half spectra of random
    sequences and expect the whole spectrum; inverse sources the reverse, scaled by 2. */
PassData passData(int n, int h, bool isForward, unsigned seed) {
    // n must be a multiple of 4h, the size of one butterfly block: n = 64 with h = 4 gives four
    // independent blocks of 16.
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> uniform(-1, 1);
    PassData data{GuardedBlock(n), std::vector<double>(static_cast<std::size_t>(n))};
    for (int block = 0; block < n / (4 * h); ++block) {
        std::vector<double> samples(static_cast<std::size_t>(4 * h)), even, odd;
        for (std::size_t t = 0; t < samples.size(); ++t) {
            samples[t] = uniform(random);
            (t % 2 ? odd : even).push_back(samples[t]);
        }
        // The spectrum of 4h samples can be built from those of its even and odd samples, 2h each.
        // That identity gives the expected values: a forward pass joins the two and an inverse
        // pass takes them apart again.
        const auto whole = packedDft(samples), x = packedDft(even), y = packedDft(odd);
        for (int i = 0; i < 4 * h; ++i) {
            const auto at = static_cast<std::size_t>(i);
            const double halves = i < 2 * h ? x[at] : y[at - static_cast<std::size_t>(2 * h)];
            data.source[block * 4 * h + i] = static_cast<float>(isForward ? halves : whole[at]);
            // The inverse pass does not divide by two, so its halves come out twice as large. The
            // factor builds up over the passes and is left to the caller.
            data.expected[static_cast<std::size_t>(block * 4 * h + i)] = isForward ? whole[at] : 2 * halves;
        }
    }
    return data;
}

void expectSpectrum(const GuardedBlock& got, const std::vector<double>& expected) {
    // The error allowed follows the largest value of the whole spectrum, because sums of large
    // terms leave rounding in small bins too; a bin near zero could not meet a tolerance of its
    // own size.
    const double scale = *std::max_element(expected.begin(), expected.end(),
                                           [](double a, double b) { return std::fabs(a) < std::fabs(b); });
    for (std::size_t i = 0; i < expected.size(); ++i)
        ASSERT_NEAR(got.data()[i], expected[i], 1e-5 * std::max(1.0, std::fabs(scale))) << "at " << i;
    EXPECT_TRUE(got.guardsIntact());
}

TEST(FftPasses, forwardAndInversePassesJoinAndSplitHalfSpectraAsTheDirectDftDoes) {
    for (int n : {16, 64, 256, 1024}) {
        const AlignedTwiddles twiddles(n);
        // Halves from 4 to n/4, the sizes between the four-point spectra and the full transform;
        // each half is checked by itself, not as a chain of passes.
        for (int h = 4; h <= n / 4; h *= 2) {
            for (int forward = 0; forward < 2; ++forward) {
                const PassData data = passData(n, h, forward != 0, static_cast<unsigned>(n + h));
                for (int useSse = 0; useSse < 2; ++useSse) {
                    SCOPED_TRACE(testing::Message()
                                 << (forward ? "forward" : "inverse") << (useSse ? " sse" : " scalar")
                                 << ", n " << n << ", half " << h);
                    GuardedBlock out(n);
                    if (forward)
                        KERNEL(useSse != 0, fftForwardPass, data.source.data(), out.data(), 0, n, h,
                               twiddles.block.data());
                    else
                        KERNEL(useSse != 0, fftInversePass, data.source.data(), out.data(), 0, n, h,
                               twiddles.block.data());
                    expectSpectrum(out, data.expected);
                }
            }
        }
    }
}

std::vector<std::int32_t> bitReversal(int n) {
    std::vector<std::int32_t> table(static_cast<std::size_t>(n));
    // The number of index bits, which is right only for a power of two. For 16 it is 4, so index 1
    // (0001) goes to 8 (1000) and 4 (0100) to 2 (0010).
    const int bits = std::countr_zero(static_cast<unsigned>(n));
    for (int i = 0; i < n; ++i) {
        int reversed = 0;
        for (int b = 0; b < bits; ++b)
            reversed |= ((i >> b) & 1) << (bits - 1 - b);
        table[static_cast<std::size_t>(i)] = reversed;
    }
    return table;
}

TEST(FftPasses, scatterPassTurnsFourPointSpectraIntoSamplesAtTheIndexTablesPlaces) {
    for (int n : {16, 128, 1024}) {
        const auto index = bitReversal(n);
        std::mt19937 random(static_cast<unsigned>(n));
        std::uniform_real_distribution<double> uniform(-1, 1);
        GuardedBlock source(n);
        // 99 marks a place not yet assigned. Expected samples lie between -4 and 4, so any 99 left
        // over means that the index table does not reach every place.
        std::vector<double> expected(static_cast<std::size_t>(n), 99.0);
        const int d = n / 4;
        for (int p = 0; p < n; p += 4) {
            std::vector<double> samples = {uniform(random), uniform(random), uniform(random),
                                           uniform(random)};
            const auto spectrum = packedDft(samples);
            for (int i = 0; i < 4; ++i) {
                source[p + i] = static_cast<float>(spectrum[static_cast<std::size_t>(i)]);
                // The four samples of a group land a quarter of the block apart. For n = 16 the
                // group at 4 has index 2 and fills 2, 6, 10 and 14. Its samples come out four
                // times as large, as the kernel does not scale.
                expected[static_cast<std::size_t>(index[static_cast<std::size_t>(p)] + i * d)] =
                    4 * samples[static_cast<std::size_t>(i)];
            }
        }
        ASSERT_EQ(std::count(expected.begin(), expected.end(), 99.0), 0) << "every sample has its place";
        for (int useSse = 0; useSse < 2; ++useSse) {
            SCOPED_TRACE(testing::Message() << (useSse ? "sse" : "scalar") << ", n " << n);
            GuardedBlock out(n);
            KERNEL(useSse != 0, fftScatterPass, source.data(), out.data(), 0, n, index.data());
            expectSpectrum(out, expected);
        }
    }
}

TEST(FftPasses, aPassSplitIntoSeveralCallsGivesTheSameValuesAsOneCall) {
    constexpr int n = 512;
    const AlignedTwiddles twiddles(n);
    const auto index = bitReversal(n);
    std::mt19937 random(17);
    for (int pass = 0; pass < 3; ++pass) {
        // The unrolled halves and the general loop.
        for (int h : {4, 8, 16, 32, 128}) {
            if (pass == 2 && h != 4) continue; // the scatter pass has no half
            // The scatter pass takes the same data as the inverse pass. Only agreement between one
            // call and several is tested, so the meaning of the values does not matter and
            // expected stays unread.
            const PassData data = passData(n, h, pass == 0, 9);
            for (int useSse = 0; useSse < 2; ++useSse) {
                const auto run = [&](float* out, int start, int end) {
                    if (pass == 0)
                        KERNEL(useSse != 0, fftForwardPass, data.source.data(), out, start, end, h,
                               twiddles.block.data());
                    else if (pass == 1)
                        KERNEL(useSse != 0, fftInversePass, data.source.data(), out, start, end, h,
                               twiddles.block.data());
                    else
                        KERNEL(useSse != 0, fftScatterPass, data.source.data(), out, start, end,
                               index.data());
                };
                GuardedBlock once(n);
                // The whole range in one call of the same kernel is the reference; its correctness
                // is checked by the tests before.
                run(once.data(), 0, n);
                for (int eightsOnly = 0; eightsOnly < 2; ++eightsOnly) {
                    SCOPED_TRACE(testing::Message()
                                 << "pass " << pass << ", half " << h << (useSse ? " sse" : " scalar")
                                 << (eightsOnly ? ", multiples of eight" : ", anywhere"));
                    // 0 and n stay in the list, so the pieces cover the range without gaps once
                    // sorted. Equal cuts give an empty piece, where start is end, and must write
                    // nothing that matters.
                    std::vector<int> cuts = {0, n};
                    for (int c = 0; c < 12; ++c) {
                        const int cut = static_cast<int>(random() % static_cast<unsigned>(n));
                        // Clearing three bits gives multiples of eight; otherwise a cut may fall
                        // inside a group of four, and the kernel must begin and end a piece in the
                        // middle of it.
                        cuts.push_back(eightsOnly ? cut & ~7 : cut);
                    }
                    std::sort(cuts.begin(), cuts.end());
                    GuardedBlock pieces(n);
                    for (std::size_t c = 0; c + 1 < cuts.size(); ++c)
                        run(pieces.data(), cuts[c], cuts[c + 1]);
                    // Exact equality: where a value is computed, in a full group or at the edge of
                    // a piece, must not change its rounding.
                    for (int i = 0; i < n; ++i)
                        ASSERT_EQ(pieces[i], once[i]) << "at " << i;
                }
            }
        }
    }
}

} // namespace
