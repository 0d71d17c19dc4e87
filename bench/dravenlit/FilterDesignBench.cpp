// A full redesign of a 24-band equaliser at 48 kHz: per band the analog prototype, its frequency and the
// digital sections, analog-matched and bilinear, in direct and state-variable form; the prototype alone is
// the baseline of the same run. "blockFraction" is the share of a 64-sample block at 48 kHz (1.333 ms) that
// one redesign takes.
#include "dravenlit/dsp/BiquadDesign.h"

#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <numbers>

namespace {

using Shape = AnalogFilterPrototype::Shape;

constexpr double kSampleRate = 48000.0;
constexpr double kBlockSeconds = 64.0 / kSampleRate;
constexpr std::int32_t kBandCount = 24;

struct Band {
    Shape shape;
    std::int32_t order;
    float gainDb;
    float q;
    double hz;
};

// The equaliser's nine shapes with mixed orders (even for the band shapes, 6 for the flat tilt), gains, Qs
// and frequencies across the audio range, some close to Nyquist.
constexpr std::array<Band, kBandCount> kBands{{
    {Shape::Bell, 2, 6.0F, 1.0F, 100.0},
    {Shape::LowShelfCentred, 2, -4.0F, 0.7F, 80.0},
    {Shape::HighPass, 4, 0.0F, 1.0F, 30.0},
    {Shape::HighShelfCentred, 2, 3.0F, 1.0F, 12000.0},
    {Shape::LowPass, 8, 0.0F, 1.0F, 18000.0},
    {Shape::Notch, 2, 0.0F, 8.0F, 50.0},
    {Shape::BandPass, 4, 0.0F, 2.0F, 1000.0},
    {Shape::TiltShelf, 1, 5.0F, 1.0F, 800.0},
    {Shape::FlatTilt, 6, 4.0F, 1.0F, 640.0},
    {Shape::Bell, 4, -9.0F, 4.0F, 250.0},
    {Shape::Bell, 6, 12.0F, 0.5F, 3000.0},
    {Shape::Bell, 2, 9.0F, 1.0F, 18000.0},
    {Shape::LowShelfCentred, 5, 7.0F, 2.0F, 200.0},
    {Shape::HighShelfCentred, 8, -6.0F, 0.5F, 8000.0},
    {Shape::HighPass, 3, 0.0F, 0.6F, 120.0},
    {Shape::LowPass, 12, 0.0F, 1.0F, 10000.0},
    {Shape::Notch, 6, 0.0F, 20.0F, 60.0},
    {Shape::BandPass, 2, 0.0F, 0.3F, 5000.0},
    {Shape::TiltShelf, 2, -3.0F, 1.5F, 2000.0},
    {Shape::Bell, 8, 4.0F, 10.0F, 440.0},
    {Shape::Bell, 2, -15.0F, 0.2F, 7000.0},
    {Shape::HighShelfCentred, 1, 10.0F, 1.0F, 20000.0},
    {Shape::LowShelfCentred, 16, -12.0F, 3.0F, 40.0},
    {Shape::HighPass, 16, 0.0F, 1.0F, 22000.0},
}};

bool isShelf(Shape shape) {
    return shape == Shape::LowShelf || shape == Shape::LowShelfCentred || shape == Shape::HighShelf ||
           shape == Shape::HighShelfCentred || shape == Shape::TiltShelf || shape == Shape::FlatTilt;
}

/** The band's design Q, linear gain and frequency in radians per sample, as the band filter prepares them. */
struct Prepared {
    float designQ;
    float gain;
    double w0;
};

std::array<Prepared, kBandCount> prepare() {
    std::array<Prepared, kBandCount> prepared{};
    for (std::size_t i = 0; i < kBands.size(); ++i) {
        const Band& band = kBands[i];
        const double q = band.q;
        prepared[i].designQ = static_cast<float>(
            isShelf(band.shape) ? 0.125 * std::pow(32.0, 0.13554251 * std::log(q) + 0.5) : 0.70710677 * q);
        prepared[i].gain = static_cast<float>(std::pow(10.0, band.gainDb / 20.0));
        prepared[i].w0 = 2.0 * std::numbers::pi * band.hz / kSampleRate;
    }
    return prepared;
}

/** Times the loop itself: a rate counter would print the fraction with a unit of seconds. */
class BlockFraction {
public:
    BlockFraction() : start(std::chrono::steady_clock::now()) {}
    void report(benchmark::State& state) const {
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        const double iterations = static_cast<double>(state.iterations());
        state.counters["blockFraction"] = iterations > 0 ? elapsed.count() / iterations / kBlockSeconds : 0.0;
    }

private:
    std::chrono::steady_clock::time_point start;
};

void prototypesOnly(benchmark::State& state) {
    const auto prepared = prepare();
    std::array<AnalogFilterPrototype, kBandCount> prototypes;
    const BlockFraction fraction;
    for (auto _ : state) {
        for (std::size_t i = 0; i < kBands.size(); ++i) {
            prototypes[i].design(AnalogFilterPrototype::Butterworth, kBands[i].shape, kBands[i].order,
                                 prepared[i].designQ, prepared[i].gain);
            prototypes[i].setFrequency(prepared[i].w0, 1.0 / prepared[i].w0);
        }
        benchmark::DoNotOptimize(prototypes.data());
        benchmark::ClobberMemory();
    }
    fraction.report(state);
}

/** calculation 0 is analog-matched, 1 bilinear. */
template <std::int32_t calculation, bool isStateVariableForm> void fullRedesign(benchmark::State& state) {
    const auto prepared = prepare();
    std::array<AnalogFilterPrototype, kBandCount> prototypes;
    std::array<std::array<wave::BiquadCoefficients, AnalogFilterPrototype::kMaxSections>, kBandCount>
        records{};
    const BlockFraction fraction;
    for (auto _ : state) {
        for (std::size_t i = 0; i < kBands.size(); ++i) {
            prototypes[i].design(AnalogFilterPrototype::Butterworth, kBands[i].shape, kBands[i].order,
                                 prepared[i].designQ, prepared[i].gain);
            prototypes[i].setFrequency(prepared[i].w0, 1.0 / prepared[i].w0);
            wave::computeDigitalCoefficients(prototypes[i], records[i].data(), calculation,
                                             isStateVariableForm);
        }
        benchmark::DoNotOptimize(records.data());
        benchmark::ClobberMemory();
    }
    fraction.report(state);
}

} // namespace

BENCHMARK(prototypesOnly);
BENCHMARK(fullRedesign<0, false>)->Name("fullRedesign/matched/direct");
BENCHMARK(fullRedesign<0, true>)->Name("fullRedesign/matched/stateVariable");
BENCHMARK(fullRedesign<1, false>)->Name("fullRedesign/bilinear/direct");
BENCHMARK(fullRedesign<1, true>)->Name("fullRedesign/bilinear/stateVariable");

BENCHMARK_MAIN();
