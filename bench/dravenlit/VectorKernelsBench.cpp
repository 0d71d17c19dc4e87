// The main vector kernels, each as the SSE kernel and as its scalar reference in the same run, on one chunk
// of 256 samples (the FFT passes and the spectrum product on 4096 values).
#include "dravenlit/wave/VectorKernels.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <numbers>
#include <random>
#include <vector>
#include <xmmintrin.h>

namespace {

// Both arms are compiled whatever useSse is, so a kernel must exist in wave::sse and wave::scalar
// under one name, take the same arguments and return compatible types. As useSse is a template
// argument at each use, the choice is a constant and puts no branch of its own into the timed
// loop. The macro is an expression, so a returned result can go straight into DoNotOptimize.
#define KERNEL(useSse, name, ...) ((useSse) ? wave::sse::name(__VA_ARGS__) : wave::scalar::name(__VA_ARGS__))

constexpr int kChunk = 256;
// A power of two: fftScatterPass reverses exactly 12 bits (4096 = 2^12), and twiddleRecords builds
// its table up to a quarter of this, so a change here must reach the bit count there and the Arg
// values of the FFT passes.
constexpr int kSpectrum = 4096;
constexpr float kRate = 48000.0f;

/** A 32-byte aligned array filled from [low, high] with a fixed seed. */
class Block {
public:
    // Rounding down to a multiple of 8 floats keeps the byte size a multiple of 32, which
    // aligned_alloc asks for, and leaves at least 57 floats past count. For 256 samples, (256 +
    // 64) & ~7 = 320 floats, or 1280 bytes.
    Block(int count, float low, float high)
        : data(static_cast<float*>(std::aligned_alloc(32, static_cast<std::size_t>((count + 64) & ~7) * 4))) {
        // The seed depends only on the arguments, for example 256 + 100 = 356 for 256 samples from
        // -1 to 1. The scalar and the SSE run of a kernel therefore get the same input, and two
        // blocks built alike hold equal values.
        std::mt19937 random(static_cast<unsigned>(count) + static_cast<unsigned>(high * 100));
        std::uniform_real_distribution<float> uniform(low, high);
        // The spare floats past count are filled too, so that no part of the allocation is left
        // uninitialised.
        for (int i = 0; i < ((count + 64) & ~7); ++i)
            data[i] = uniform(random);
    }
    ~Block() { std::free(data); }
    // The destructor frees data, so a copy would free the same memory twice.
    Block(const Block&) = delete;
    Block& operator=(const Block&) = delete;
    float* data;
};

// The framework's control word on the audio thread: denormals flushed, all exceptions masked.
struct AudioControlWord {
    // The control word belongs to the calling thread, so the object covers only code run on the
    // thread that made it, until it is destroyed.
    AudioControlWord() : saved(_mm_getcsr()) { _mm_setcsr(0x9FC0); }
    ~AudioControlWord() { _mm_setcsr(saved); }
    unsigned saved;
};

template <bool useSse> void addBlocks(benchmark::State& state) {
    Block a(kChunk, -1, 1), b(kChunk, -1, 1), out(kChunk, 0, 0);
    for (auto _ : state) {
        KERNEL(useSse, addBlocks, a.data, b.data, out.data, kChunk);
        // Together with ClobberMemory this makes the output count as used, so that the compiler
        // can't drop the stores or the repeated calls as dead work.
        benchmark::DoNotOptimize(out.data);
        benchmark::ClobberMemory();
    }
}

template <bool useSse> void multiplyAddScalar(benchmark::State& state) {
    Block a(kChunk, -1, 1), b(kChunk, -1, 1), out(kChunk, 0, 0);
    for (auto _ : state) {
        KERNEL(useSse, multiplyAddScalar, a.data, 0.7f, b.data, out.data, kChunk);
        benchmark::DoNotOptimize(out.data);
        benchmark::ClobberMemory();
    }
}

template <bool useSse> void levelToDecibels(benchmark::State& state) {
    Block in(kChunk, -1, 1), out(kChunk, 0, 0);
    for (auto _ : state) {
        KERNEL(useSse, levelToDecibels, in.data, out.data, kChunk);
        benchmark::DoNotOptimize(out.data);
        benchmark::ClobberMemory();
    }
}

template <bool useSse> void compressorGain(benchmark::State& state) {
    // Each parameter is a block with its own value for every sample, not one setting for the
    // chunk.
    Block in(kChunk, -1, 1), threshold(kChunk, -30, -10), knee(kChunk, 0, 12), ratio(kChunk, 1, 10),
        range(kChunk, 10, 40), out(kChunk, 0, 0);
    for (auto _ : state) {
        KERNEL(useSse, compressorGain, in.data, threshold.data, knee.data, ratio.data, range.data, out.data,
               kChunk);
        benchmark::DoNotOptimize(out.data);
        benchmark::ClobberMemory();
    }
}

template <bool useSse> void compressorGainHardKnee(benchmark::State& state) {
    Block in(kChunk, -1, 1), threshold(kChunk, -30, -10), ratio(kChunk, 1, 10), out(kChunk, 0, 0);
    for (auto _ : state) {
        KERNEL(useSse, compressorGainHardKnee, in.data, threshold.data, ratio.data, out.data, kChunk);
        benchmark::DoNotOptimize(out.data);
        benchmark::ClobberMemory();
    }
}

template <bool useSse> void ceilingReduction(benchmark::State& state) {
    Block in(kChunk, -1, 1), ceiling(kChunk, -12, 0), out(kChunk, 0, 0);
    for (auto _ : state) {
        KERNEL(useSse, ceilingReduction, in.data, ceiling.data, out.data, kChunk);
        benchmark::DoNotOptimize(out.data);
        benchmark::ClobberMemory();
    }
}

template <bool useSse> void expanderGain(benchmark::State& state) {
    Block in(kChunk, -1, 1), threshold(kChunk, -30, -10), hysteresis(kChunk, 0, 6), knee(kChunk, 0, 12),
        ratio(kChunk, 1, 4), range(kChunk, 10, 40), out(kChunk, 0, 0);
    // Set once before the loop; no iteration resets it.
    int flag = 0;
    for (auto _ : state) {
        KERNEL(useSse, expanderGain, in.data, threshold.data, hysteresis.data, knee.data, ratio.data,
               range.data, out.data, kChunk, flag);
        benchmark::DoNotOptimize(out.data);
        benchmark::ClobberMemory();
    }
}

template <bool useSse> void envelopeFollower(benchmark::State& state) {
    Block in(kChunk, -1, 1), out(kChunk, 0, 0);
    // Constant over the chunk and eight values beyond it, unlike the times of
    // stereoEnvelopeFollower, which differ from sample to sample.
    std::vector<float> attack(kChunk + 8, 0.005f),
        release(kChunk + 8, 0.2f); // held times, as a node passes them
    // Passed by address and not reset between iterations, so each call starts from whatever the
    // last one left here.
    double y = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(KERNEL(useSse, envelopeFollower, in.data, attack.data(), release.data(),
                                        out.data, kRate, &y, kChunk));
    }
}

template <bool useSse> void stereoEnvelopeFollower(benchmark::State& state) {
    Block left(kChunk, -1, 1), right(kChunk, -1, 1), outLeft(kChunk, 0, 0), outRight(kChunk, 0, 0);
    Block attack(kChunk, 0.001f, 0.01f), release(kChunk, 0.05f, 0.3f);
    wave::StereoFollowerTimes times;
    // Both channels read the same two time blocks; only their samples, outputs and states are
    // separate.
    times.attack[0] = times.attack[1] = attack.data;
    times.release[0] = times.release[1] = release.data;
    const float* const in[2] = {left.data, right.data};
    float* const out[2] = {outLeft.data, outRight.data};
    double y[2] = {0, 0};
    for (auto _ : state) {
        KERNEL(useSse, stereoEnvelopeFollower, in, out, times, kRate, y, kChunk);
        benchmark::DoNotOptimize(out[0]);
        benchmark::ClobberMemory();
    }
}

const double kBiquad[5] = {0.0200833656, 0.0401667311, 0.0200833656, -1.5610180758, 0.6413515381};
// The only entry equals the chunk length, so the filter benchmarks run the whole chunk as one
// segment with one set of coefficients.
const std::int32_t kOneSegment[1] = {kChunk};

template <bool useSse> void biquadSegments(benchmark::State& state) {
    Block in(kChunk, -1, 1), out(kChunk, 0, 0);
    double filterState[4] = {};
    for (auto _ : state) {
        KERNEL(useSse, biquadSegments, in.data, out.data, kChunk, kOneSegment, kBiquad, 0, filterState);
        benchmark::DoNotOptimize(out.data);
        benchmark::ClobberMemory();
    }
}

template <bool useSse> void biquadSegmentsStereo(benchmark::State& state) {
    Block left(kChunk, -1, 1), right(kChunk, -1, 1), outLeft(kChunk, 0, 0), outRight(kChunk, 0, 0);
    const float* const in[2] = {left.data, right.data};
    float* const out[2] = {outLeft.data, outRight.data};
    double stateLeft[4] = {}, stateRight[4] = {};
    // Four doubles for each channel, in separate arrays, zeroed before the loop and not between
    // iterations.
    double* const states[2] = {stateLeft, stateRight};
    for (auto _ : state) {
        KERNEL(useSse, biquadSegmentsStereo, in, out, kChunk, kOneSegment, kBiquad, 0, states);
        benchmark::DoNotOptimize(out[0]);
        benchmark::ClobberMemory();
    }
}

template <bool useSse> void firConvolve4(benchmark::State& state) {
    constexpr int kTaps = 64;
    Block history(kChunk + kTaps, -1, 1), kernel(kTaps, -0.1f, 0.1f), out(kChunk, 0, 0);
    for (auto _ : state) {
        // The input pointer starts 64 samples into a block of 320, so the kernel can read up to 64
        // earlier samples for the first output and still stay inside the block. The offset is 256
        // bytes, which keeps the 32-byte alignment.
        KERNEL(useSse, firConvolve4, history.data + kTaps, out.data, kChunk, kernel.data, kTaps);
        benchmark::DoNotOptimize(out.data);
        benchmark::ClobberMemory();
    }
}

template <bool useSse> void spectrumMultiplyAccumulate(benchmark::State& state) {
    // Zeroed once before the loop, so no clearing is timed.
    Block x(kSpectrum, -1, 1), y(kSpectrum, -1, 1), acc(kSpectrum, 0, 0);
    for (auto _ : state) {
        KERNEL(useSse, spectrumMultiplyAccumulate, x.data, y.data, acc.data, kSpectrum, 0, kSpectrum);
        benchmark::DoNotOptimize(acc.data);
        benchmark::ClobberMemory();
    }
}

template <bool useSse> void findFirstDifferent(benchmark::State& state) {
    // Every value equals the one compared with, so there is no difference to stop at and the
    // search has to cover the whole chunk.
    Block values(kChunk, 0.25f, 0.25f);
    for (auto _ : state)
        benchmark::DoNotOptimize(KERNEL(useSse, findFirstDifferent, values.data, kChunk, 0.25f));
}

// For each h = 4, 8, ... n / 4 the table holds h / 4 records of eight floats: four sines, then the
// four cosines of the same angles 2 pi k / (4h). With h = 4 the angles are 0, pi/8, pi/4 and 3
// pi/8. The records for h start at float 2h - 8, so at 120 for h = 64, and n = 4096 gives 4088
// floats in all.
std::vector<float> twiddleRecords(int n) {
    std::vector<float> table;
    for (int h = 4; h <= n / 4; h *= 2)
        for (int k0 = 0; k0 < h; k0 += 4) {
            for (int i = 0; i < 4; ++i)
                table.push_back(static_cast<float>(std::sin(2 * std::numbers::pi * (k0 + i) / (4.0 * h))));
            for (int i = 0; i < 4; ++i)
                table.push_back(static_cast<float>(std::cos(2 * std::numbers::pi * (k0 + i) / (4.0 * h))));
        }
    return table;
}

/** One forward or inverse pass over kSpectrum values with half state.range(0). */
template <bool useSse, bool isForward> void fftPass(benchmark::State& state) {
    // Has to be an h that twiddleRecords covers, a power of two from 4 to 1024.
    const int half = static_cast<int>(state.range(0));
    const auto records = twiddleRecords(kSpectrum);
    Block twiddles(static_cast<int>(records.size()), 0, 0), source(kSpectrum, -1, 1),
        destination(kSpectrum, 0, 0);
    // Copied because the vector's storage isn't sure to have the 32-byte alignment that Block
    // gives.
    std::copy(records.begin(), records.end(), twiddles.data);
    for (auto _ : state) {
        if (isForward)
            KERNEL(useSse, fftForwardPass, source.data, destination.data, 0, kSpectrum, half, twiddles.data);
        else
            KERNEL(useSse, fftInversePass, source.data, destination.data, 0, kSpectrum, half, twiddles.data);
        benchmark::DoNotOptimize(destination.data);
        benchmark::ClobberMemory();
    }
}

template <bool useSse> void fftScatterPass(benchmark::State& state) {
    std::vector<std::int32_t> index(kSpectrum);
    for (int i = 0; i < kSpectrum; ++i) {
        // Bit b moves to bit 11 - b, so 1 becomes 2048 and 6 becomes 1024 + 512 = 1536. Each index
        // from 0 to 4095 comes up exactly once.
        int reversed = 0;
        for (int b = 0; b < 12; ++b)
            reversed |= ((i >> b) & 1) << (11 - b);
        index[static_cast<std::size_t>(i)] = reversed;
    }
    Block source(kSpectrum, -1, 1), destination(kSpectrum, 0, 0);
    for (auto _ : state) {
        KERNEL(useSse, fftScatterPass, source.data, destination.data, 0, kSpectrum, index.data());
        benchmark::DoNotOptimize(destination.data);
        benchmark::ClobberMemory();
    }
}

// Registers the scalar run just before the SSE run, under names such as addBlocks/scalar and
// addBlocks/sse. The last statement has no semicolon, as the caller writes it.
#define BOTH(name)                                                                                           \
    BENCHMARK_TEMPLATE(name, false)->Name(#name "/scalar");                                                  \
    BENCHMARK_TEMPLATE(name, true)->Name(#name "/sse")

BOTH(addBlocks);
BOTH(multiplyAddScalar);
BOTH(levelToDecibels);
BOTH(compressorGain);
BOTH(compressorGainHardKnee);
BOTH(ceilingReduction);
BOTH(expanderGain);
BOTH(envelopeFollower);
BOTH(stereoEnvelopeFollower);
BOTH(biquadSegments);
BOTH(biquadSegmentsStereo);
BOTH(firConvolve4);
BOTH(spectrumMultiplyAccumulate);
BOTH(findFirstDifferent);
// Written out because BOTH passes a single template argument and takes the name from the function.
// The values are the smallest half in the table, a middle one and the largest, and each is added
// to the reported name, as in fftForwardPass/scalar/4.
BENCHMARK_TEMPLATE(fftPass, false, true)->Name("fftForwardPass/scalar")->Arg(4)->Arg(64)->Arg(1024);
BENCHMARK_TEMPLATE(fftPass, true, true)->Name("fftForwardPass/sse")->Arg(4)->Arg(64)->Arg(1024);
BENCHMARK_TEMPLATE(fftPass, false, false)->Name("fftInversePass/scalar")->Arg(4)->Arg(64)->Arg(1024);
BENCHMARK_TEMPLATE(fftPass, true, false)->Name("fftInversePass/sse")->Arg(4)->Arg(64)->Arg(1024);
BOTH(fftScatterPass);

} // namespace

int main(int argc, char** argv) {
    // Has to be a named object made before the benchmarks run: an unnamed temporary would restore
    // the old control word at the end of its own statement.
    const AudioControlWord controlWord;
    benchmark::Initialize(&argc, argv);
    // Initialize has already removed the flags it knows from argv, so whatever is left besides the
    // program name is an error.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
