/*
 * Times audio graph nodes against hand-written loops and reports nanoseconds per sample. Node
 * benchmarks build an environment, set its rate, wire the nodes to noise sources and pull them
 * through hostBlock. Their references push the same kind of noise through a Ring or straight
 * through the arithmetic into a plain vector. Both sides take rate and block size from the
 * benchmark's two arguments and end in finish, so their figures have the same unit. State such as
 * ring contents, hop counters and ramps carries over from one iteration to the next. main
 * registers the pairs before the library runs them.
 */
#include "products/kel-n/nodes/AllpassCombFilter.h"
#include "products/kel-n/nodes/DelayLine.h"
#include "products/kel-n/nodes/EarlyReflectionSimulator.h"
#include "products/kel-n/nodes/EffectMixer.h"
#include "products/kel-n/nodes/MultiMixer.h"

#include "dravenlit/wave/Environment.h"
#include "dravenlit/wave/Source.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <utility>
#include <vector>

// Each node beside a plain scalar loop of the same arithmetic, per sample, at 44.1 and 96 kHz, for host blocks
// of 32, 256 and 1024 samples (the graph runs chunks of at most 256, as the processor splits them).
namespace {

// Also the length of the references' noise vectors, which they index with i % kChunk. A
// 1024-sample block therefore plays the same 256 samples four times.
constexpr std::int32_t kChunk = 256;

/** Noise made once; rendering leaves it in place. */
class Noise : public wave::Source {
public:
    explicit Noise(wave::Environment& env, std::uint32_t seed = 1) : Source(env, 0) {
        // Fills the whole block up to the environment's maximum, so a pull of any permitted length
        // finds noise there.
        for (std::int32_t i = 0; i < env.maxBlockSize(); ++i) {
            // Unsigned arithmetic wraps by definition, so the sequence is the same on each run.
            // The shift leaves 24 bits, which a float holds exactly; scaling by 2^-24 and
            // subtracting 0.5 gives values from -0.5 up to, but not including, 0.5.
            seed = seed * 1664525u + 1013904223u;
            (*ownBlock())[i] = static_cast<float>(seed >> 8) * (1.0f / 16777216.0f) - 0.5f;
        }
    }

protected:
    void render(wave::BasicBlock<float>*, std::int32_t, std::int32_t) override {}
};

// Uses the same recurrence as the Noise class, so equal seeds give a reference and a node the same
// samples. Keep the two in step when changing either.
std::vector<float> noise(std::int32_t n, std::uint32_t seed = 1) {
    std::vector<float> v(static_cast<std::size_t>(n));
    for (float& x : v) {
        seed = seed * 1664525u + 1013904223u;
        x = static_cast<float>(seed >> 8) * (1.0f / 16777216.0f) - 0.5f;
    }
    return v;
}

// Argument 0 is the rate and argument 1 the block size, in the order registerPairs passes them.
float rateOf(const benchmark::State& state) {
    return static_cast<float>(state.range(0));
}
std::int32_t blockOf(const benchmark::State& state) {
    return static_cast<std::int32_t>(state.range(1));
}

// The counter holds the samples processed times 1e-9; kIsRate divides it by the elapsed time and
// kInvert flips the quotient, which leaves nanoseconds per sample. For example, 1000 iterations of
// 256 samples in 2.56 ms give 2.56e-4 / 2.56e-3 = 0.1, inverted to 10 ns.
void finish(benchmark::State& state) {
    state.counters["ns_per_sample"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * static_cast<double>(blockOf(state)) * 1e-9,
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

/** One host block through the graph in chunks: fn pulls the node for a chunk. */
template <class Pull> void hostBlock(wave::Environment& env, std::int32_t block, Pull&& pull) {
    // The last chunk takes what is left: a block of 32 is one chunk of 32, a block of 1024 is four
    // of 256. The tick moves on before each pull, and the environment moves on by the same n
    // samples after it.
    for (std::int32_t done = 0; done < block; done += kChunk) {
        const std::int32_t n = std::min(kChunk, block - done);
        env.advanceTick();
        pull(n);
        env.advance(n, 0);
    }
}

// A plain ring for the references.
struct Ring {
    // Rounds the size up to a power of two so that "& mask" can wrap an index, negative ones
    // included. At 44.1 kHz a maximum of 2205 samples plus 256 gives 2461, hence 4096 slots and a
    // mask of 4095.
    explicit Ring(std::int32_t maximum)
        : data(std::bit_ceil(static_cast<std::uint32_t>(maximum + kChunk))), mask(static_cast<std::int32_t>(data.size()) - 1) {}
    // Must stay declared before mask, whose initialiser reads data.size(); members are initialised
    // in declaration order.
    std::vector<float> data;
    std::int32_t mask;
    // The slot the next push will fill, so the newest sample sits at write - 1.
    std::int32_t write = 0;
    // Number of slots written so far, capped at the ring's size. Writing starts at slot 0 and goes
    // upwards, so until the ring is full an index at or above this has never been written, and
    // readers output 0 for it. Once it is full the test passes for every masked index.
    std::int32_t filled = 0;
    void push(float x) {
        data[static_cast<std::size_t>(write)] = x;
        write = (write + 1) & mask;
        filled = std::min(filled + 1, mask + 1);
    }
};

// ---- interpolated and hopping reads: a delay moving between 10 and 30 ms ----

// Both ramp each block's target over 150 ms (the parameter's slowest automatic ramp): the node is given the
// time explicitly, as the reference's step is made from it.
constexpr float kDelayRampMs = 150.0f;

// t counts samples, so one sweep takes 2 pi / 1e-4, about 62832 samples, or 1.4 s at 44.1 kHz. The
// delay stays between 10 and 30 ms, inside the 50 ms the reference's ring is sized for.
float movingDelay(std::int64_t t) {
    return 20.0f + 10.0f * std::sin(static_cast<float>(t) * 1e-4f);
}

// Sets a new delay target before each host block, so the delay is still ramping whenever the node
// is pulled.
void delayNode(benchmark::State& state, DelayLine::ReadType type) {
    wave::Environment env;
    env.setSampleRate(rateOf(state));
    Noise in(env);
    DelayLine line(env, 50.0f);
    line.setInput(&in);
    line.readType.set(type);
    std::int64_t t = 0;
    for (auto _ : state) {
        line.delay.parameter().setTarget(movingDelay(t), kDelayRampMs);
        t += blockOf(state);
        hostBlock(env, blockOf(state), [&](std::int32_t n) { benchmark::DoNotOptimize(line.pull(n).data()); });
    }
    finish(state);
}

// Computes one delay per sample in three stages: a linear ramp in milliseconds, truncation to
// whole samples, and a second-order smoother. Both read types share these stages; isHopping only
// chooses how the ring is read at the result.
void delayReference(benchmark::State& state, bool isHopping) {
    const float rate = rateOf(state);
    const std::int32_t block = blockOf(state);
    const std::vector<float> x = noise(kChunk);
    Ring ring(static_cast<std::int32_t>(0.05 * rate));
    std::vector<float> out(static_cast<std::size_t>(block));
    // Coefficient of the smoother for 5 Hz at this rate, about 0.00071 at 44.1 kHz; the cap at
    // 0.95 would only matter at very low rates.
    const double k = std::min(2.0 * std::sin(std::numbers::pi * 5.0 / rate), 0.95);
    // Starts the smoother at rest on 20 ms in samples (882 at 44.1 kHz), which is movingDelay(0),
    // so the run doesn't begin with a glide up from zero.
    double low = 20.0 * rate * 0.001, band = 0.0;
    const auto length = static_cast<std::int32_t>(rate * 0.085f);
    std::int32_t heads[2] = {0, 0}, active = -1, counter = 0;
    std::int64_t t = 0;
    // The delay ramps as the node's smoothed parameter does: over a fixed time towards each block's target.
    float current = movingDelay(0);
    for (auto _ : state) {
        const float target = movingDelay(t);
        t += block;
        // The step is made anew for each block from the remaining gap. At 44.1 kHz the full ramp
        // is 6615 samples, so a block of 256 covers about 4 % of the gap and current trails the
        // moving target.
        const float step = (target - current) / (0.15f * rate);
        for (std::int32_t i = 0; i < block; ++i) {
            ring.push(x[static_cast<std::size_t>(i % kChunk)]);
            current += step;
            const double goal = std::trunc(static_cast<double>(current) * rate * 0.001);
            // low moves first and band then uses the new low, so this order is part of the filter.
            // The damping term 2.0 * band places the two poles almost together, and the delay
            // follows its goal without ringing.
            low += k * band;
            const auto s = static_cast<float>(low);
            band += (goal - 2.0 * band - low) * k;
            // Position of the sample just pushed; a delay of 0 would read the current input.
            const std::int32_t p = (ring.write - 1) & ring.mask;
            if (!isHopping) {
                // Adding the ring's size keeps q positive, so the cast below rounds down. With p =
                // 100, 4096 slots and s = 882.25, q is 3313.75: slot 3313 is read and moved 0.75
                // of the way towards slot 3314.
                const double q = static_cast<double>(p + ring.mask + 1) - s;
                const auto whole = static_cast<std::int32_t>(q);
                const auto f = static_cast<float>(q - whole);
                const std::int32_t i0 = whole & ring.mask;
                const float a = ring.data[static_cast<std::size_t>(i0)];
                out[static_cast<std::size_t>(i)] =
                    i0 < ring.filled ? a + (ring.data[static_cast<std::size_t>((i0 + 1) & ring.mask)] - a) * f : 0.0f;
                continue;
            }
            // First sample only: places the active head. As counter is still 0, the next line puts
            // the other head at the same spot.
            if (active < 0) {
                heads[0] = (p - static_cast<std::int32_t>(s)) & ring.mask;
                active = 0;
            }
            // Re-aims the idle head at the current delay. At counter 0 the weight w is exp(0) = 1,
            // so this head contributes nothing and its jump can't be heard.
            if (counter == 0) heads[1 - active] = (p - static_cast<std::int32_t>(s)) & ring.mask;
            const double l = 1.0 - static_cast<double>(counter) / length;
            // w is the outgoing head's share, falling from 1 towards 0 over length samples. The
            // two branches meet at l = 0.1: the exponent is -0.9 * 36 * 0.11513 = -3.73, which
            // gives 0.024, and the line gives 0.1 * 0.23988 = 0.024.
            const auto w = static_cast<float>(l > 0.1 ? std::exp((l - 1.0) * 36.0 * 0.1151292546497023) : l * 0.23988324);
            const std::int32_t a = heads[active], b = heads[1 - active];
            out[static_cast<std::size_t>(i)] = a < ring.filled && b < ring.filled
                                                   ? (1.0f - w) * ring.data[static_cast<std::size_t>(b)] + w * ring.data[static_cast<std::size_t>(a)]
                                                   : 0.0f;
            // Both heads advance with the writer, so each keeps a fixed delay during its hop; the
            // delay changes only by crossfading between them.
            heads[0] = (heads[0] + 1) & ring.mask;
            heads[1] = (heads[1] + 1) & ring.mask;
            // By now nearly all the weight is on the other head, so swapping roles and restarting
            // at w = 1 carries the sound on with hardly a step.
            if (++counter == length) {
                active = 1 - active;
                counter = 0;
            }
        }
        benchmark::DoNotOptimize(out.data());
    }
    finish(state);
}

void BM_InterpolatedRead(benchmark::State& state) { delayNode(state, DelayLine::ReadType::Interpolated); }
void BM_InterpolatedReadReference(benchmark::State& state) { delayReference(state, false); }
void BM_HoppingRead(benchmark::State& state) { delayNode(state, DelayLine::ReadType::Hopping); }
void BM_HoppingReadReference(benchmark::State& state) { delayReference(state, true); }

// ---- the hopping weights: the precomputed table against the exp() law ----

void BM_HoppingWeightTable(benchmark::State& state) {
    wave::Environment env;
    env.setSampleRate(rateOf(state));
    DelayLine line(env, 10.0f);
    const float* w = line.hoppingWeights().data();
    const std::int32_t length = line.hoppingLength();
    std::int32_t counter = 0;
    for (auto _ : state) {
        float sum = 0.0f;
        for (std::int32_t i = 0; i < blockOf(state); ++i) {
            sum += w[counter];
            // Wraps before the next read, so the index stays below length. The counter lives
            // outside the iteration loop, so successive blocks walk on through the weights.
            if (++counter == length) counter = 0;
        }
        benchmark::DoNotOptimize(sum);
    }
    finish(state);
}

void BM_HoppingWeightExp(benchmark::State& state) {
    const auto length = static_cast<std::int32_t>(rateOf(state) * 0.085f);
    std::int32_t counter = 0;
    for (auto _ : state) {
        float sum = 0.0f;
        for (std::int32_t i = 0; i < blockOf(state); ++i) {
            sum += DelayLine::hoppingWeight(counter, length);
            if (++counter == length) counter = 0;
        }
        benchmark::DoNotOptimize(sum);
    }
    finish(state);
}

// ---- the all-pass comb: 7 ms, gain 0.6 ----

void BM_AllpassComb(benchmark::State& state) {
    wave::Environment env;
    env.setSampleRate(rateOf(state));
    Noise in(env);
    AllpassCombFilter comb(env);
    comb.setInput(&in);
    comb.delayTime.parameter().setTarget(7.0f, 0.0f);
    comb.gain.parameter().setTarget(0.6f, 0.0f);
    for (auto _ : state)
        hostBlock(env, blockOf(state), [&](std::int32_t n) { benchmark::DoNotOptimize(comb.pull(n).data()); });
    finish(state);
}

void BM_AllpassCombReference(benchmark::State& state) {
    const float rate = rateOf(state);
    const std::int32_t block = blockOf(state);
    const std::vector<float> x = noise(kChunk);
    Ring ring(static_cast<std::int32_t>(0.04 * rate));
    // Truncates to whole samples: 308.7 becomes 308 at 44.1 kHz.
    const auto d = static_cast<std::int32_t>(rate * 7.0 * 0.001);
    const float g = 0.6f;
    std::vector<float> out(static_cast<std::size_t>(block));
    for (auto _ : state) {
        for (std::int32_t i = 0; i < block; ++i) {
            // write is the slot about to be filled, so write - d holds the value pushed d samples
            // ago. The read has to come before the push below, which moves write on.
            const std::int32_t p = (ring.write - d) & ring.mask;
            const float v = p < ring.filled ? ring.data[static_cast<std::size_t>(p)] : 0.0f;
            const float w = x[static_cast<std::size_t>(i % kChunk)] + g * v;
            // With g = 0.6, a single input of 1 gives -0.6 at once, then 1 - 0.6 * 0.6 = 0.64
            // after d samples and 0.6 - 0.6 * 0.36 = 0.384 after 2d. The ring stores w, not the
            // input, which is what makes the echoes recur.
            out[static_cast<std::size_t>(i)] = v - g * w;
            ring.push(w);
        }
        benchmark::DoNotOptimize(out.data());
    }
    finish(state);
}

// ---- early reflections: 8 outputs of 32 taps ----

void BM_EarlyReflections(benchmark::State& state) {
    wave::Environment env;
    env.setSampleRate(rateOf(state));
    Noise in(env);
    EarlyReflectionSimulator er(env);
    er.setInput(&in);
    er.generateTaps(68);
    er.fadePortion.set(0.6f);
    er.fadeLevel.set(0.1f);
    for (auto _ : state)
        hostBlock(env, blockOf(state), [&](std::int32_t n) { benchmark::DoNotOptimize(er.output(0).pull(n).data()); });
    finish(state);
}

void BM_EarlyReflectionsReference(benchmark::State& state) {
    const float rate = rateOf(state);
    const std::int32_t block = blockOf(state);
    wave::Environment env;
    env.setSampleRate(rate);
    EarlyReflectionSimulator taps(env); // only for the same tap pattern
    taps.generateTaps(68);
    std::vector<float> gains(EarlyReflectionSimulator::kTaps);
    std::vector<std::int32_t> delays(EarlyReflectionSimulator::kTaps);
    for (std::int32_t i = 0; i < EarlyReflectionSimulator::kTaps; ++i) {
        const EarlyReflectionSimulator::Tap& t = taps.tap(i);
        // Taps with a time up to 80 keep their base gain; later ones fall by a factor of ten per
        // 200. A time of 180 gives 0.1^0.5, about 0.32. The powers are worked out here, outside
        // the timed loop.
        gains[static_cast<std::size_t>(i)] = t.baseGain * std::pow(0.1f, std::max(t.time - 80.0f, 0.0f) / 200.0f);
        delays[static_cast<std::size_t>(i)] = t.delay;
    }
    const std::vector<float> x = noise(kChunk);
    Ring ring(static_cast<std::int32_t>(0.2 * rate));
    std::vector<float> out(static_cast<std::size_t>(block) * 8);
    for (auto _ : state) {
        for (std::int32_t i = 0; i < block; ++i) {
            ring.push(x[static_cast<std::size_t>(i % kChunk)]);
            const std::int32_t p = (ring.write - 1) & ring.mask;
            for (std::int32_t k = 0; k < 8; ++k) {
                float sum = 0.0f;
                // Output k sums taps k * 32 to k * 32 + 31, so the eight outputs read indices 0 to
                // 255 and kTaps must be at least 256.
                for (std::int32_t j = k * 32; j < k * 32 + 32; ++j) {
                    // The mask would fold a delay of the ring's size or more onto a newer sample,
                    // so the ring must be longer than the longest tap.
                    const std::int32_t q = (p - delays[static_cast<std::size_t>(j)]) & ring.mask;
                    if (q < ring.filled) sum += gains[static_cast<std::size_t>(j)] * ring.data[static_cast<std::size_t>(q)];
                }
                // Each output's samples lie together: output k starts at k * block.
                out[static_cast<std::size_t>(k * block + i)] = sum;
            }
        }
        benchmark::DoNotOptimize(out.data());
    }
    finish(state);
}

// ---- MultiMixer: 16 channels, 4 inputs ----

class Octet : public wave::MultiProducer {
public:
    explicit Octet(wave::Environment& env) : MultiProducer(env) { createOutputs(8); }

protected:
    // Its blocks keep what they hold: the mixer's work is what is measured.
    void renderAll(std::span<wave::BasicBlock<float>* const>, std::int32_t, std::int32_t) override {}
};

void BM_MultiMixer(benchmark::State& state) {
    wave::Environment env;
    env.setSampleRate(rateOf(state));
    Octet a(env), b(env);
    Noise c(env, 3), d(env, 4);
    MultiMixer mixer(env, 16);
    for (std::int32_t j = 0; j < 4; ++j)
        mixer.addInput();
    mixer.connect(0, 0, &a, 2);
    mixer.connect(1, 0, &b, -2);
    mixer.connect(2, 0, &c, 16);
    mixer.connect(3, 0, &d, 16);
    for (std::int32_t j = 0; j < 4; ++j)
        for (std::int32_t k = 0; k < 16; ++k)
            mixer.gain(j, k)->parameter().setTarget(0.1f * static_cast<float>(j + 1) - 0.01f * static_cast<float>(k), 0.0f);
    for (auto _ : state)
        hostBlock(env, blockOf(state), [&](std::int32_t n) {
            // All 16 channels are pulled within the same tick, so a chunk's cost covers the whole
            // mixer.
            for (std::int32_t k = 0; k < 16; ++k)
                benchmark::DoNotOptimize(mixer.output(k).pull(n).data());
        });
    finish(state);
}

void BM_MultiMixerReference(benchmark::State& state) {
    const std::int32_t block = blockOf(state);
    std::vector<std::vector<float>> x;
    for (std::uint32_t j = 0; j < 4; ++j)
        x.push_back(noise(kChunk, j + 1));
    // The same formula as the node's gains: input 0 runs from 0.1 on channel 0 down to -0.05 on
    // channel 15. Change both together.
    float gains[4][16];
    for (std::int32_t j = 0; j < 4; ++j)
        for (std::int32_t k = 0; k < 16; ++k)
            gains[j][k] = 0.1f * static_cast<float>(j + 1) - 0.01f * static_cast<float>(k);
    std::vector<float> out(static_cast<std::size_t>(block) * 16);
    for (auto _ : state) {
        for (std::int32_t k = 0; k < 16; ++k)
            for (std::int32_t i = 0; i < block; ++i) {
                const auto s = static_cast<std::size_t>(i % kChunk);
                out[static_cast<std::size_t>(k * block + i)] = x[0][s] * gains[0][k] + x[1][s] * gains[1][k] +
                                                               x[2][s] * gains[2][k] + x[3][s] * gains[3][k];
            }
        benchmark::DoNotOptimize(out.data());
    }
    finish(state);
}

// ---- EffectMixer: equal power, the mix ramping all the time ----

void BM_EffectMixer(benchmark::State& state) {
    wave::Environment env;
    env.setSampleRate(rateOf(state));
    Noise a(env, 1), b(env, 2);
    EffectMixer mixer(env);
    mixer.connect(&a);
    mixer.connect(&b);
    mixer.panningLaw.set(EffectMixer::PanningLaw::EqualPower);
    bool isUp = true;
    for (auto _ : state) {
        // Turns round as soon as a ramp has ended. This is checked once per host block, so the mix
        // rests at its target for whatever remains of the block in which it arrives.
        if (!mixer.mix.parameter().isRamping()) {
            mixer.mix.parameter().setTarget(isUp ? 0.9f : -0.9f, 100.0f);
            isUp = !isUp;
        }
        hostBlock(env, blockOf(state), [&](std::int32_t n) { benchmark::DoNotOptimize(mixer.pull(n).data()); });
    }
    finish(state);
}

void BM_EffectMixerReference(benchmark::State& state) {
    const std::int32_t block = blockOf(state);
    const std::vector<float> a = noise(kChunk, 1), b = noise(kChunk, 2);
    std::vector<float> out(static_cast<std::size_t>(block));
    // Covers the 1.8 between -0.9 and 0.9 in a tenth of a second, which is 4410 steps at 44.1 kHz.
    const float step = 1.8f / (0.1f * rateOf(state));
    float m = -0.9f, direction = 1.0f;
    for (auto _ : state) {
        for (std::int32_t i = 0; i < block; ++i) {
            m += direction * step;
            if (m > 0.9f || m < -0.9f) direction = -direction;
            // Maps m from -1..1 to an angle of 0..pi/2: m = 0 gives 0.707 for both inputs, and m =
            // -0.9 gives about 0.08 for b and 0.997 for a.
            const float gb = std::sin((m + 1.0f) * 0.25f * std::numbers::pi_v<float>);
            // Makes the squares of the gains add up to 1. The max keeps a rounding error from
            // passing a negative number to sqrt, which would give NaN.
            const float ga = std::sqrt(std::max(1.0f - gb * gb, 0.0f));
            const auto s = static_cast<std::size_t>(i % kChunk);
            out[static_cast<std::size_t>(i)] = a[s] * ga + b[s] * gb;
        }
        benchmark::DoNotOptimize(out.data());
    }
    finish(state);
}

// Each node runs right beside its reference, cell by cell (same rate and block), so that a ratio compares runs
// made under the same load on a shared machine.
struct Pair {
    const char* node;
    void (*nodeRun)(benchmark::State&);
    const char* reference;
    void (*referenceRun)(benchmark::State&);
};
constexpr Pair kPairs[] = {
    {"BM_InterpolatedRead", BM_InterpolatedRead, "BM_InterpolatedReadReference", BM_InterpolatedReadReference},
    {"BM_HoppingRead", BM_HoppingRead, "BM_HoppingReadReference", BM_HoppingReadReference},
    {"BM_HoppingWeightTable", BM_HoppingWeightTable, "BM_HoppingWeightExp", BM_HoppingWeightExp},
    {"BM_AllpassComb", BM_AllpassComb, "BM_AllpassCombReference", BM_AllpassCombReference},
    {"BM_EarlyReflections", BM_EarlyReflections, "BM_EarlyReflectionsReference", BM_EarlyReflectionsReference},
    {"BM_MultiMixer", BM_MultiMixer, "BM_MultiMixerReference", BM_MultiMixerReference},
    {"BM_EffectMixer", BM_EffectMixer, "BM_EffectMixerReference", BM_EffectMixerReference},
};

// The node/reference loop is innermost, which is what puts the two next to each other. Seven
// pairs, two rates, three block sizes and two runs each make 84 benchmarks; a new row in kPairs
// adds twelve.
void registerPairs() {
    for (const Pair& pair : kPairs)
        for (std::int64_t rate : {44100, 96000})
            for (std::int64_t block : {32, 256, 1024})
                for (const auto& [name, run] :
                     {std::pair{pair.node, pair.nodeRun}, std::pair{pair.reference, pair.referenceRun}})
                    benchmark::RegisterBenchmark(name, run)->Args({rate, block})->ArgNames({"rate", "block"});
}

} // namespace

int main(int argc, char** argv) {
    registerPairs();
    benchmark::Initialize(&argc, argv);
    // Initialize takes out the flags it knows, so whatever remains is reported as an error and
    // nothing is run.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
