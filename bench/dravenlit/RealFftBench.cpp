// RealFft forward and inverse beside FFTW's single-precision real transforms (the halfcomplex r2r and the
// r2c/c2r pair, both planned with FFTW_MEASURE), sizes 256 to 16384, in the same run; "ratio/" runs RealFft
// and FFTW's r2c or c2r in alternating batches at 1024 to 65536 and reports RealFft's time over FFTW's.
// "granular/" times one pass of an FFTBuffer transform stepped a slice of work units at a time, as the
// convolution steps it, and reports the time per work unit: the weights are meant to make that alike in
// every pass.
#include "bench/common/ProcessorMain.h"
#include "dravenlit/dsp/BiquadProcessor.h"
#include "dravenlit/dsp/FFTPlan.h"
#include "dravenlit/dsp/RealFft.h"

#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <vector>
#include <xmmintrin.h>

namespace {

/** Input and output arrays from FFTW's allocator (aligned for its SIMD and ours), the input random. */
struct Arrays {
    explicit Arrays(int size)
        : n(size), in(fftwf_alloc_real(static_cast<std::size_t>(size) + 2)),
          out(fftwf_alloc_real(static_cast<std::size_t>(size) + 2)) {
        std::mt19937 random(1);
        std::uniform_real_distribution<float> uniform(-1, 1);
        for (int i = 0; i < n + 2; ++i)
            in[i] = uniform(random), out[i] = 0;
    }
    ~Arrays() {
        fftwf_free(in);
        fftwf_free(out);
    }
    Arrays(const Arrays&) = delete;
    Arrays& operator=(const Arrays&) = delete;
    int n;
    float* in;
    float* out;
};

// Denormals flushed as on the framework's audio thread; FFTW's inverse overwrites its input, so repeated runs
// work on whatever it left there.
struct AudioControlWord {
    AudioControlWord() : saved(_mm_getcsr()) { _mm_setcsr(0x9FC0); }
    ~AudioControlWord() { _mm_setcsr(saved); }
    unsigned saved;
};

template <bool isForward> void realFft(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    Arrays arrays(n);
    auto fft = RealFft::create(n);
    for (auto _ : state) {
        if (isForward)
            fft->forward(arrays.in, arrays.out);
        else
            fft->inverse(arrays.in, arrays.out);
        benchmark::DoNotOptimize(arrays.out);
        benchmark::ClobberMemory();
    }
}

template <bool isForward> void fftwHalfcomplex(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    Arrays arrays(n);
    fftwf_plan plan =
        fftwf_plan_r2r_1d(n, arrays.in, arrays.out, isForward ? FFTW_R2HC : FFTW_HC2R, FFTW_MEASURE);
    for (auto _ : state) {
        fftwf_execute(plan);
        benchmark::DoNotOptimize(arrays.out);
        benchmark::ClobberMemory();
    }
    fftwf_destroy_plan(plan);
}

template <bool isForward> void fftwComplex(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    Arrays arrays(n);
    auto* spectrum = reinterpret_cast<fftwf_complex*>(isForward ? arrays.out : arrays.in);
    fftwf_plan plan = isForward ? fftwf_plan_dft_r2c_1d(n, arrays.in, spectrum, FFTW_MEASURE)
                                : fftwf_plan_dft_c2r_1d(n, spectrum, arrays.out, FFTW_MEASURE);
    for (auto _ : state) {
        fftwf_execute(plan);
        benchmark::DoNotOptimize(arrays.out);
        benchmark::ClobberMemory();
    }
    fftwf_destroy_plan(plan);
}

/** Both transforms in turns of a few runs each, so that the load of a shared machine falls on both alike. An
    iteration is one turn of each; the counters give the time per transform of both and RealFft's over FFTW's.
 */
template <bool isForward> void ratioToFftw(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    const int n = static_cast<int>(state.range(0));
    // Turns of well under a millisecond: after that long without 256-bit work a Xeon powers its upper lanes
    // down, and FFTW's first turn after an SSE2 one would run at their warm-up rate.
    const int kTurn = std::max(1, 32768 / n);
    Arrays ours(n), theirs(n);
    auto fft = RealFft::create(n);
    auto* spectrum = reinterpret_cast<fftwf_complex*>(isForward ? theirs.out : theirs.in);
    fftwf_plan plan = isForward ? fftwf_plan_dft_r2c_1d(n, theirs.in, spectrum, FFTW_MEASURE)
                                : fftwf_plan_dft_c2r_1d(n, spectrum, theirs.out, FFTW_MEASURE);
    std::chrono::duration<double> oursTotal{0}, theirsTotal{0};
    for (auto _ : state) {
        const auto start = Clock::now();
        for (int i = 0; i < kTurn; ++i) {
            if (isForward)
                fft->forward(ours.in, ours.out);
            else
                fft->inverse(ours.in, ours.out);
            benchmark::DoNotOptimize(ours.out);
            benchmark::ClobberMemory();
        }
        const auto middle = Clock::now();
        for (int i = 0; i < kTurn; ++i) {
            fftwf_execute(plan);
            benchmark::DoNotOptimize(theirs.out);
            benchmark::ClobberMemory();
        }
        const auto end = Clock::now();
        oursTotal += middle - start;
        theirsTotal += end - middle;
    }
    fftwf_destroy_plan(plan);
    const double transforms = static_cast<double>(state.iterations()) * kTurn;
    state.counters["realfft_ns"] = oursTotal.count() / transforms * 1e9;
    state.counters["fftw_ns"] = theirsTotal.count() / transforms * 1e9;
    state.counters["ratio"] = oursTotal.count() / theirsTotal.count();
}

/** Pass range(1) of a forward (or inverse) transform of size range(0), stepped 1024 units at a time; the
    passes before it run untimed on fresh random data in every iteration. */
template <bool isForward> void granularPass(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    constexpr std::int32_t kSlice = 1024;
    const auto n = static_cast<std::int32_t>(state.range(0));
    const auto pass = static_cast<std::int32_t>(state.range(1));
    FFTPlan plan(n);
    plan.setSize(n);
    FFTBuffer buffer(plan);
    std::vector<float> samples(static_cast<std::size_t>(n));
    std::mt19937 random(1);
    std::uniform_real_distribution<float> uniform(-1, 1);
    for (float& x : samples)
        x = uniform(random);
    std::int32_t before = 0;
    if (isForward)
        for (std::int32_t p = 1; p < pass; ++p)
            before += plan.passWork(p);
    else
        for (std::int32_t p = plan.levels() - 1; p > pass; --p)
            before += plan.passWork(p);
    const std::int32_t units = plan.passWork(pass);
    std::chrono::duration<double> timed{0};
    for (auto _ : state) {
        std::copy(samples.begin(), samples.end(), buffer.data());
        if (isForward) {
            buffer.beginForward();
            buffer.forwardStep(before);
        } else {
            buffer.beginInverse();
            buffer.inverseStep(before);
        }
        const auto start = Clock::now();
        for (std::int32_t done = 0; done < units; done += kSlice) {
            if (isForward)
                buffer.forwardStep(std::min(kSlice, units - done));
            else
                buffer.inverseStep(std::min(kSlice, units - done));
        }
        benchmark::DoNotOptimize(buffer.data());
        benchmark::ClobberMemory();
        timed += Clock::now() - start;
    }
    state.counters["ns_per_unit"] = timed.count() * 1e9 / (static_cast<double>(state.iterations()) * units);
    state.counters["us_per_half_n"] =
        timed.count() * 1e6 / static_cast<double>(state.iterations()) * (n / 2) / units;
}

void granularPasses(benchmark::internal::Benchmark* b) {
    for (const int n : {4096, 32768})
        for (int pass = 1; (1 << (pass + 1)) <= n; ++pass)
            b->Args({n, pass});
}

void ratioSizes(benchmark::internal::Benchmark* b) {
    for (const int n : {1024, 4096, 16384, 65536})
        b->Arg(n);
}

void sizes(benchmark::internal::Benchmark* b) {
    for (int n = 256; n <= 16384; n *= 2)
        b->Arg(n);
}

BENCHMARK_TEMPLATE(realFft, true)->Name("forward/RealFft")->Apply(sizes);
BENCHMARK_TEMPLATE(fftwHalfcomplex, true)->Name("forward/fftw_r2r")->Apply(sizes);
BENCHMARK_TEMPLATE(fftwComplex, true)->Name("forward/fftw_r2c")->Apply(sizes);
BENCHMARK_TEMPLATE(realFft, false)->Name("inverse/RealFft")->Apply(sizes);
BENCHMARK_TEMPLATE(fftwHalfcomplex, false)->Name("inverse/fftw_r2r")->Apply(sizes);
BENCHMARK_TEMPLATE(fftwComplex, false)->Name("inverse/fftw_c2r")->Apply(sizes);
BENCHMARK_TEMPLATE(ratioToFftw, true)->Name("ratio/forward_r2c")->Apply(ratioSizes);
BENCHMARK_TEMPLATE(ratioToFftw, false)->Name("ratio/inverse_c2r")->Apply(ratioSizes);
BENCHMARK_TEMPLATE(granularPass, true)->Name("granular/passCost/forward")->Apply(granularPasses);
BENCHMARK_TEMPLATE(granularPass, false)->Name("granular/passCost/inverse")->Apply(granularPasses);

} // namespace

int main(int argc, char** argv) {
    const AudioControlWord controlWord;
    // DRAVENLIT_KERNELS may force a narrower form of the passes than the processor's.
    benchmark::AddCustomContext("processor", benchmain::processorName());
    benchmark::AddCustomContext("fft passes", wave::kernelFormName(RealFft::create(1024)->form()));
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
