/*
 * Turns one or two input channels into a crowd of delayed, frequency-shifted copies and mixes them
 * with the dry signal. process works in chunks: an optional diffuser and a quadrature splitter
 * feed the ring, and playCrowd reads it back once a frame. Stored values are derived into the
 * lanes at block starts, or together at the bottom of the master fade, where the crowd is also
 * reset. prepareBuffers has to run before a spread is derived or state is cleared, since both
 * write into its buffers.
 */
#include "products/duskhall/CrowdEngine.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <emmintrin.h> // SSE2: the x86-64 baseline, so no dispatch
#include <numbers>

namespace duskhall {

namespace {

using namespace layout;

constexpr double kPolesA[QuadratureSplitter::kSections] = {0.3609,  2.7412,   11.1573,
                                                           44.7581, 179.6242, 798.4578};
constexpr double kPolesB[QuadratureSplitter::kSections] = {1.2524,  5.5671,   22.3423,
                                                           89.6271, 364.7914, 2770.1114};
constexpr double kPoleScale = 15.0;

constexpr double kGeneratorStart = 19.19191919191919;
constexpr int kGeneratorWarmUp = 112;
constexpr int kStages = 8;
constexpr int kInitialStageLength = 8192;
constexpr float kStageGain = 0.63f;
// The largest stage length before the prime step: S = 301 at stage 0, r just below 1.
constexpr int kLongestStageBase = 301 * 2000 + 500;
constexpr float kAntiDenormal = 1e-20f;
constexpr float kDelayScale = 0.33333334f;
constexpr float kDelayModSamples = 550.0f;
constexpr float kWetBoost = 5.0f;
constexpr int kGuardSamples = 2;
constexpr int kRingLanes = 4; // A and B of channel 0, then of channel 1
// Frames whose input, diffusion and split run ahead of the crowd's frame-by-frame pass.
constexpr int kChunk = 128;
constexpr int kWidth = CrowdLanes::kWidth;

constexpr float kTwoPi = 2.0f * std::numbers::pi_v<float>;
constexpr float kPi = std::numbers::pi_v<float>;

constexpr auto kSmallPrimes = [] {
    std::array<int, 168> primes{}; // those below 1000, enough for stages up to a million
    std::size_t count = 0;
    for (int n = 2; count < primes.size(); ++n) {
        bool isPrime = true;
        for (std::size_t i = 0; i < count && primes[i] * primes[i] <= n; ++i)
            isPrime = isPrime && n % primes[i] != 0;
        if (isPrime) primes[count++] = n;
    }
    return primes;
}();
static_assert(kSmallPrimes.back() == 997);

double frac(double y) {
    return y - std::trunc(y);
}

/** A stored value as the derivations read it: in 0 to 1, and 0 for what is not a number. */
float unitValue(float v) {
    // NaN fails this comparison and lands on 0; std::min alone would hand it on into coefficients
    // and delay lengths.
    return v >= 0.0f ? std::min(v, 1.0f) : 0.0f;
}

// Folds x at 1 and bends the ramp: 0.5 gives 0.75 - 0.0625 = 0.6875, 1 gives 1 and 2 gives 0. The
// argument has to lie in 0 to 2.
float panLaw(float x) {
    const float a = x > 1.0f ? 2.0f - x : x;
    return 1.5f * a - 0.5f * a * a * a;
}

// x counts half microseconds: 2003 is 0.0010015 s, or 44 samples at 44100 after truncation. A
// small x gives 0, so setDiffuserSpread sets a floor.
int stageLength(int x, float rate) {
    return static_cast<int>(static_cast<double>(x) * 0.0005 * 0.001 * static_cast<double>(rate));
}

__m128 select(__m128 mask, __m128 yes, __m128 no) {
    return _mm_or_ps(_mm_and_ps(mask, yes), _mm_andnot_ps(mask, no));
}

__m128i selectInt(__m128i mask, __m128i yes, __m128i no) {
    return _mm_or_si128(_mm_and_si128(mask, yes), _mm_andnot_si128(mask, no));
}

int ringSizeFor(float rate) {
    // The longest delay plus its modulation and the interpolation's neighbour never reach the write point.
    const int longest = static_cast<int>(rate * kDelayScale) + static_cast<int>(kDelayModSamples) + 4;
    // Sizes stay powers of two because positions wrap with a mask. A rate of 44100 needs 14700 +
    // 550 + 4 = 15254 and gets the minimum; 192000 needs 64554 and gets 65536.
    int size = CrowdEngine::kMinimumRingSize;
    while (size < longest)
        size *= 2;
    return size;
}

} // namespace

// A pole's frequency f becomes b = pi f / rate and the coefficient -(1 - b) / (1 + b). Chain A
// starts at 15 x 0.3609 = 5.41 Hz, which at 44100 gives a coefficient near -0.9992. For any
// positive b the magnitude stays below 1, which keeps the recursion stable. Assigning whole
// sections also zeroes their memory.
void QuadratureSplitter::design(double reciprocalRate) {
    const auto designChain = [reciprocalRate](std::array<Section, kSections>& chain, const double* poles) {
        for (int i = 0; i < kSections; ++i) {
            const double f = kPoleScale * poles[i];
            const double rc = 1.0 / (2.0 * std::numbers::pi * f);
            const double alpha = 1.0 / rc;
            const double b = alpha * reciprocalRate * 0.5;
            const double beta = (1.0 - b) / (1.0 + b);
            chain[static_cast<std::size_t>(i)] = Section{static_cast<float>(-beta), 0.0f, 0.0f};
        }
    };
    designChain(chainA, kPolesA);
    designChain(chainB, kPolesB);
}

void QuadratureSplitter::clear() {
    for (auto* chain : {&chainA, &chainB})
        for (Section& s : *chain)
            s.previousInput = s.previousOutput = 0.0f;
}

void QuadratureSplitter::process(float x, float& a, float& b) {
    const auto run = [](std::array<Section, kSections>& chain, float input) {
        for (Section& s : chain) {
            // With c the coefficient this is (c + z^-1) / (1 + c z^-1), whose gain is 1 at all
            // frequencies: a section turns the phase and leaves the level alone.
            const float y = s.coefficient * (input - s.previousOutput) + s.previousInput;
            s.previousInput = input;
            s.previousOutput = y;
            input = y;
        }
        return input;
    };
    // Both chains get the same input; it is the difference between their phases, not either phase
    // alone, that stands near 90 degrees.
    a = run(chainA, x);
    b = run(chainB, x);
}

CrowdEngine::CrowdEngine() {
    initialise();
}

CrowdEngine::~CrowdEngine() = default;

// Answers x itself when it is prime; 2000 gives 2003. For the diffuser's largest base, 602500, the
// root is 776, so the table of small primes settles the question.
int CrowdEngine::nextPrime(int x) {
    // Trial division by primes only: a fade's bottom looks up sixteen of them near 600,000.
    const auto isPrime = [](int n) {
        if (n < 2) return false;
        const int root = static_cast<int>(std::sqrt(static_cast<double>(n)));
        for (const int p : kSmallPrimes) {
            if (p > root) return true;
            if (n % p == 0) return n == p;
        }
        for (int d = kSmallPrimes.back() + 2; d <= root; d += 2)
            if (n % d == 0) return false;
        return true;
    };
    while (!isPrime(x))
        ++x;
    return x;
}

// Replaces memory that process reads, hence the need for stopped processing. Buffers grow but do
// not shrink: a return to a lower rate keeps the larger ring and its mask.
void CrowdEngine::prepareBuffers() {
    const float r = sampleRate();
    if (r == preparedRate && ring) return;
    const int size = ringSizeFor(r);
    if (!ring || size > ringMask + 1) {
        ring = std::make_unique<float[]>(static_cast<std::size_t>((size + kGuardSamples) * kRingLanes));
        ringMask = size - 1;
        writeIndex = 0;
    }
    // The diffuser's buffers hold the longest stage a spread can ask for at this rate: the spread changes on
    // the audio thread, which never allocates.
    const int longest = std::max(kInitialStageLength, stageLength(nextPrime(kLongestStageBase), r) + 1);
    for (auto& channel : diffusers)
        for (DiffuserAllpass& stage : channel) {
            if (stage.buffer && stage.capacity >= longest) continue;
            // One float beyond the longest length, because clearing a stage fills length + 1
            // floats. At 44100 the longest is about 13285 samples, above the initial 8192.
            stage.buffer = std::make_unique<float[]>(static_cast<std::size_t>(longest + 1));
            stage.capacity = longest;
            stage.length = std::min(stage.length, longest);
            stage.index = std::min(stage.index, stage.length - 1);
        }
    preparedRate = r;
}

// The order matters: the factory programs are loaded before their values are derived, and
// resetState comes after that because it makes the newly derived delays the active ones. Until
// isReady is set, process returns at once.
void CrowdEngine::initialise() {
    programBank.initialise(generator);
    for (QuadratureSplitter& splitter : splitters)
        splitter.design(1.0 / static_cast<double>(sampleRate()));
    generatorState = kGeneratorStart;
    for (auto& channel : diffusers)
        for (DiffuserAllpass& stage : channel) {
            stage.length = kInitialStageLength;
            stage.index = 1;
        }
    isReady = false;
    prepareBuffers();
    initialiseVoices();
    clip.store(false);
    current.store(0);
    for (auto& flag : changed)
        flag.store(0, std::memory_order_relaxed);
    programBank.loadFactory();
    masterFadeStep = 0.0f;
    masterFadeLevel = 1.0f;
    applyAllParameters();
    resetState();
    isReady = true;
}

void CrowdEngine::initialiseVoices() {
    for (std::size_t k = 0; k < kMemberCount; ++k) {
        const float angle = generator.unit() * kTwoPi;
        lanes.carrierSin[k] = std::sin(angle);
        lanes.carrierCos[k] = std::cos(angle);
        lanes.pan0[k] = static_cast<float>(k) / 59.0f;
        lanes.pan1[k] = 1.0f - static_cast<float>(k) / 59.0f;
        lanes.fadeLevel[k] = 1.0f;
        lanes.fadeStep[k] = 0.0f;
        // An oscillator whose sine and cosine are both 0 would stay at 0, so the cosine starts at
        // 1.
        lanes.shiftLfoCos[k] = lanes.delayLfoCos[k] = 1.0f;
    }
    writeIndex = 0;
}

PersonVoice CrowdEngine::voice(int member) const {
    const auto k = static_cast<std::size_t>(member);
    PersonVoice v;
    v.activeDelay = lanes.activeDelay[k];
    v.pendingDelay = lanes.pendingDelay[k];
    v.gain = lanes.gain[k];
    v.pan[0] = lanes.pan0[k];
    v.pan[1] = lanes.pan1[k];
    v.carrierSin = lanes.carrierSin[k];
    v.carrierCos = lanes.carrierCos[k];
    v.shiftCoefficient = lanes.shiftCoefficient[k];
    v.shiftLfoSin = lanes.shiftLfoSin[k];
    v.shiftLfoCos = lanes.shiftLfoCos[k];
    v.shiftLfoCoefficient = lanes.shiftLfoCoefficient[k];
    v.delayLfoSin = lanes.delayLfoSin[k];
    v.delayLfoCos = lanes.delayLfoCos[k];
    v.delayLfoCoefficient = lanes.delayLfoCoefficient[k];
    v.shiftModDepth = lanes.shiftModDepth[k];
    v.delayModDepth = lanes.delayModDepth[k];
    v.fadeLevel = lanes.fadeLevel[k];
    v.fadeStep = lanes.fadeStep[k];
    return v;
}

void CrowdEngine::setValue(int index, float value) {
    if (index < 0 || index >= kParameterCount) return;
    // These three change which members sound or empty the diffuser, so they ask for the master
    // fade and its silent bottom.
    if (index == kPopulation || index == kSolo || index == kAllpassSpread)
        fadeRequested.store(true, std::memory_order_relaxed);
    program().set(index, value);
    // The flag goes up after the value: this release pairs with the acquire in
    // applyChangedParameters, so a thread that sees the flag sees this value or a newer one.
    changed[static_cast<std::size_t>(index)].store(1, std::memory_order_release);
}

float CrowdEngine::getValue(int index) const {
    if (index < 0 || index >= kParameterCount) return 0.0f;
    // Index 15 and fields 9 to 11 of member 0 (17 + 9 = 26) read as 0 whatever the program holds.
    if (index == 15 || index == 26 || index == 27 || index == 28) return 0.0f;
    return program().get(index);
}

void CrowdEngine::parameterName(int index, char* text) {
    constexpr int kLimit = 64;
    const char* fixed = "NONE";
    switch (index) {
    case kPopulation:
        fixed = "Population";
        break;
    case kPersonSelected:
        fixed = "Selected";
        break;
    case kGlobalWet:
        fixed = "Global Wet gain";
        break;
    case kGlobalDry:
        fixed = "Global Dry gain";
        break;
    case kSolo:
        fixed = "Solo";
        break;
    case kAllpassSpread:
        fixed = "Allpass Spread";
        break;
    case kPitchAll:
        fixed = "Allpass Gain";
        break;
    default:
        break;
    }
    if (index < kFirstMember || index > kParameterCount) {
        std::snprintf(text, kLimit, "%s", fixed);
        return;
    }
    static const char* const kFields[] = {"Pitch Shift %i", "Pitch M. Gain %i", "Pitch M. Speed %i",
                                          "Delay Time %i",  "Delay M. Gain %i", "Delay M. Speed %i",
                                          "Pan %i",         "Gain %i"};
    const int member = (index - kFirstMember) / kMemberFields + 1;
    const int field = (index - kFirstMember) % kMemberFields;
    // Fields 8 to 11 have no name: the text is empty rather than whatever the host's buffer held.
    if (field > kGain) {
        text[0] = '\0';
        return;
    }
    std::snprintf(text, kLimit, kFields[field], member);
}

// Takes the program and the rate independently and ignores an invalid one. Nothing is derived
// here, so the lanes keep their values until parameters are applied.
void CrowdEngine::selectProgram(int index, float sampleRateHz) {
    if (index >= 0 && index < kProgramCount) current.store(index, std::memory_order_relaxed);
    if (std::isfinite(sampleRateHz) && sampleRateHz > 0.0f)
        rate.store(sampleRateHz, std::memory_order_relaxed);
}

void CrowdEngine::startProgramFade(int index) {
    if (index < 0 || index >= kProgramCount) return;
    current.store(index, std::memory_order_relaxed);
    fadeRequested.store(true, std::memory_order_relaxed);
}

// Derives one stored value into the form the audio loop uses. Frequencies become 2 sin(pi f / r),
// the step with which playCrowd's oscillators turn at f Hz.
void CrowdEngine::applyParameter(int index) {
    const float r = sampleRate();
    const Program& p = program();
    const float v = unitValue(p.get(index));
    if (index < kFirstMember) {
        switch (index) {
        case kPopulation:
            // 0 gives 1 member, 0.5 gives 31, and 1 would give 61 but is held at 59.
            populationCount = std::min(static_cast<int>(60.0f * v + 0.5f) + 1, 59);
            break;
        case kPersonSelected:
            // Limited by populationCount, so the population must be derived first; both parameter
            // loops run upwards from index 0. With 31 members the highest selection is 29.
            selectedMember = static_cast<int>(60.0f * v + 0.5f);
            if (selectedMember >= populationCount - 1) selectedMember = populationCount - 2;
            // With one member the selection is that member, so that solo plays it.
            selectedMember = std::max(selectedMember, 0);
            break;
        case kGlobalWet:
            wetGain = 4.0f * v * v;
            break;
        case kGlobalDry:
            dryGain = 4.0f * v * v;
            break;
        case kSolo:
            // Truncation makes this a switch that is on at exactly 1; 0.99 is still off.
            solo = static_cast<int>(v);
            break;
        case kAllpassSpread:
            diffuserSpread = v;
            setDiffuserSpread(v);
            break;
        case kPitchAll:
            pitchAllCoefficient = 2.0f * std::sin(kPi * (v - 0.5f) * 880.0f / r);
            break;
        default:
            break;
        }
        return;
    }
    if (index >= kParameterCount) return;
    const int member = (index - kFirstMember) / kMemberFields;
    const int field = (index - kFirstMember) % kMemberFields;
    const auto k = static_cast<std::size_t>(member);
    const auto fieldValue = [&](int j) { return unitValue(p.get(memberIndex(member, j))); };
    switch (field) {
    case kPitchShift:
        // The centre 0.5 is no shift and the ends are 80 Hz either way. The crowd's common shift,
        // up to 440 Hz, is added to this as a coefficient.
        lanes.shiftCoefficient[k] = 2.0f * std::sin(kPi * (v - 0.5f) * 160.0f / r);
        break;
    case kPitchModGain:
    case kPitchModSpeed: {
        const float s = fieldValue(kPitchModSpeed);
        // The speed runs from 0.2 to 2.8 Hz along a cube. The depth is added straight to the
        // carrier's step, so full gain sways the shift by about 0.01 x 44100 / (2 pi) = 70 Hz at
        // 44100.
        lanes.shiftLfoCoefficient[k] = 2.0f * std::sin(kPi * (2.6f * s * s * s + 0.2f) / r);
        lanes.shiftModDepth[k] = fieldValue(kPitchModGain) * 0.01f;
        break;
    }
    case kDelayTime:
        // 0.5 gives 7350 samples at 44100. The new delay waits while the member fades out over 1 /
        // 0.0002 = 5000 frames; playCrowd swaps it in at the bottom, so that the read position
        // jumps where the member is silent.
        lanes.pendingDelay[k] = static_cast<int>(v * r * kDelayScale);
        lanes.fadeStep[k] = -kFadeStep;
        break;
    case kDelayModGain:
    case kDelayModSpeed: {
        const float s = fieldValue(kDelayModSpeed);
        lanes.delayLfoCoefficient[k] = 2.0f * std::sin(kPi * (2.0f * s * s * s * s + 0.1f) / r);
        lanes.delayModDepth[k] = fieldValue(kDelayModGain) * kDelayModSamples;
        break;
    }
    case kPan:
        // The left gain sees the curve folded, as 1 - v: 0 is left alone, 1 is right alone, and
        // 0.5 gives both sides 0.6875.
        lanes.pan0[k] = panLaw(v + 1.0f);
        lanes.pan1[k] = panLaw(v);
        break;
    case kGain:
        lanes.gain[k] = (0.8f * v + 0.2f) * 0.5f;
        break;
    default:
        break;
    }
}

// Gives the eight stages of each channel their lengths and empties them. S grows from 1 to 301
// with the square of the spread; stage i divides it by 33^(i/8), about 21 at stage 7, and adds up
// to 500 units at random.
void CrowdEngine::setDiffuserSpread(float s) {
    const double spreadS = 300.0 * static_cast<double>(s) * static_cast<double>(s) + 1.0;
    // The sequence starts from the same constant on every call, so a spread gives the same lengths
    // each time at one rate. It runs on from the first channel into the second, which therefore
    // gets other draws.
    double c = kGeneratorStart;
    for (int i = 0; i < kGeneratorWarmUp; ++i)
        c = frac(c * c) + 19.0;
    const float r = sampleRate();
    for (auto& channel : diffusers)
        for (int i = 0; i < kStages; ++i) {
            const auto random = static_cast<float>(frac(c * c));
            // The rounding to float is part of the sequence: squaring a number near 19 magnifies
            // differences, so keeping the double would soon lead to other lengths.
            c = static_cast<double>(random) + 19.0;
            const int x = static_cast<int>(spreadS / std::pow(33.0, i / 8.0) * 2000.0 +
                                           static_cast<double>(random) * 500.0);
            DiffuserAllpass& stage = channel[static_cast<std::size_t>(i)];
            stage.gain = kStageGain;
            // The buffer was sized for the longest spread at the prepared rate; a later, higher rate is held
            // to it.
            stage.length = std::clamp(stageLength(nextPrime(x), r), 2, stage.capacity);
            // The capacity leaves one float spare for this fill, and the floor of 2 keeps the
            // starting index 1 inside the stage. The prime was taken before the conversion, so the
            // length in samples need not be prime.
            std::fill_n(stage.buffer.get(), static_cast<std::size_t>(stage.length + 1), 0.0f);
            stage.index = 1;
        }
    generatorState = c;
}

void CrowdEngine::resetState() {
    resetCrowd();
    for (auto& channel : diffusers)
        for (DiffuserAllpass& stage : channel)
            std::fill_n(stage.buffer.get(), static_cast<std::size_t>(stage.length + 1), 0.0f);
}

// Puts each member's three oscillators at random phases on the unit circle, so that members do not
// sway together, and adopts the pending delays outright. Member fades in progress go on; delays
// derived later come in through them.
void CrowdEngine::resetCrowd() {
    const auto angle = [this] { return static_cast<float>(generator.next()) * kTwoPi / 32768.0f; };
    for (std::size_t k = 0; k < kMemberCount; ++k) {
        const float carrier = angle();
        lanes.carrierSin[k] = std::sin(carrier);
        lanes.carrierCos[k] = std::cos(carrier);
        const float shift = angle();
        lanes.shiftLfoSin[k] = std::sin(shift);
        lanes.shiftLfoCos[k] = std::cos(shift);
        const float delay = angle();
        lanes.delayLfoSin[k] = std::sin(delay);
        lanes.delayLfoCos[k] = std::cos(delay);
        lanes.activeDelay[k] = lanes.pendingDelay[k];
    }
    // Only the frames that a member can reach behind the write point are cleared: the others are written
    // again before any read reaches them. The reach has room for the longest delay at this rate or the
    // longest now set, and twice the modulation.
    const int size = ringMask + 1;
    const int longest = std::max(static_cast<int>(sampleRate() * kDelayScale),
                                 *std::max_element(lanes.activeDelay.begin(), lanes.activeDelay.end()));
    const int reach = std::min(longest + 2 * static_cast<int>(kDelayModSamples) + 8, size - 1);
    float* const frames = ring.get();
    const auto clear = [frames](int from, int to) {
        std::fill(frames + static_cast<std::ptrdiff_t>(from) * kRingLanes,
                  frames + static_cast<std::ptrdiff_t>(to) * kRingLanes, 0.0f);
    };
    // At 44100 with writeIndex 100 the reach is 14700 + 1100 + 8 = 15808 and oldest is -15708:
    // frames 0 to 100 are cleared, then 17060 to 32767, the part that wraps.
    const int oldest = writeIndex - reach;
    clear(std::max(oldest, 0), writeIndex + 1);
    if (oldest < 0) clear(size + oldest, size);
    clear(size, size + kGuardSamples);
    for (QuadratureSplitter& splitter : splitters)
        splitter.clear();
}

void CrowdEngine::applyChangedParameters() {
    for (int i = 0; i < kParameterCount; ++i) {
        auto& flag = changed[static_cast<std::size_t>(i)];
        if (flag.load(std::memory_order_acquire) == 0) continue;
        // Lowered before the value is read: a value stored in between raises the flag again for a
        // later block, while lowering it afterwards would lose that change.
        flag.store(0, std::memory_order_relaxed);
        applyParameter(i);
    }
}

void CrowdEngine::applyAllParameters() {
    for (int i = 0; i < kParameterCount; ++i) {
        // A modulation's gain and speed derive the same pair: its speed's field does it for both.
        const int field = (i - kFirstMember) % kMemberFields;
        if (i >= kFirstMember && (field == kPitchModGain || field == kDelayModGain)) continue;
        applyParameter(i);
    }
}

void CrowdEngine::process(const float* const* inputs, float* const* outputs, int inputCount, int outputCount,
                          int frames) {
    if (!isReady || inputs == nullptr || outputs == nullptr || frames <= 0) return;
    inputCount = std::clamp(inputCount, 1, 2);
    outputCount = std::clamp(outputCount, 1, 2);
    // The exchange takes a request once. A request during a fade turns it downwards from its
    // present level, so the level does not jump.
    if (fadeRequested.exchange(false, std::memory_order_acquire)) masterFadeStep = -kFadeStep;
    // While the master fade runs, single changes wait with their flags up; the bottom derives the
    // whole program anyway.
    if (masterFadeStep == 0.0f) applyChangedParameters();
    for (int start = 0; start < frames;)
        start +=
            processChunk(inputs, outputs, inputCount, outputCount, start, std::min(frames - start, kChunk));
}

int CrowdEngine::processChunk(const float* const* inputs, float* const* outputs, int inputCount,
                              int outputCount, int start, int limit) {
    // The master fade first: a chunk ends before a fade's bottom, so that the reset and the re-derivation
    // come before everything the bottom's frame computes.
    float level[kChunk];
    int count = 0;
    for (; count < limit; ++count) {
        if (masterFadeStep != 0.0f) {
            const float next = masterFadeLevel + masterFadeStep;
            if (next <= 0.0f) {
                // If the bottom would fall at frame 40, this chunk ends with 40 frames under the
                // old settings and the next begins with the reset, before anything is diffused or
                // split.
                if (count > 0) break;
                masterFadeLevel = 0.0f;
                masterFadeStep = kFadeStep;
                // The spread's derivation clears the diffuser at its new lengths.
                resetCrowd();
                applyAllParameters();
            } else if (next >= 1.0f) {
                masterFadeLevel = 1.0f;
                masterFadeStep = 0.0f;
            } else {
                masterFadeLevel = next;
            }
        }
        level[count] = masterFadeLevel;
    }
    // Computed after the loop, as the bottom may have changed the population. Uncorrelated members
    // add in power, hence the root: 25 members give 0.2 x 5 = 1 times wetGain. A soloist needs no
    // division.
    const float wet =
        wetGain * (solo != 0 ? 1.0f : 1.0f / std::sqrt(static_cast<float>(populationCount))) * kWetBoost;

    // The inputs are all read before any output is written: in place (or crossed) stays right.
    float dry[2][kChunk];
    float diffused[kChunk];
    alignas(16) float split[kChunk][kRingLanes];
    for (int c = 0; c < outputCount; ++c) {
        const float* const in = inputs[c < inputCount ? c : c - 1] + start;
        std::copy_n(in, count, dry[c]);
        std::copy_n(in, count, diffused);
        // Stage by stage over the chunk: each stage depends only on its own past and the stage before it.
        if (diffuserSpread > 0.0f)
            for (DiffuserAllpass& stage : diffusers[static_cast<std::size_t>(c)])
                for (int n = 0; n < count; ++n)
                    diffused[n] = stage.process(diffused[n]) + kAntiDenormal;
        QuadratureSplitter& splitter = splitters[static_cast<std::size_t>(c)];
        for (int n = 0; n < count; ++n)
            splitter.process(diffused[n] + kAntiDenormal, split[n][2 * c], split[n][2 * c + 1]);
    }

    bool isFading = false;
    for (int k = 0; k < populationCount; ++k)
        isFading = isFading || lanes.fadeStep[static_cast<std::size_t>(k)] != 0.0f;

    const int ringSize = ringMask + 1;
    float* const rings = ring.get();
    for (int n = 0; n < count; ++n) {
        float* const frame = rings + static_cast<std::ptrdiff_t>(writeIndex) * kRingLanes;
        // Written before the crowd reads, because the shortest delay takes this very frame as its
        // newer neighbour.
        std::copy_n(split[n], 2 * outputCount, frame);
        // Frame 0 is repeated past the end, so a read at the last index finds its newer neighbour
        // without wrapping.
        if (writeIndex == 0)
            std::copy_n(frame, kRingLanes, rings + static_cast<std::ptrdiff_t>(ringSize) * kRingLanes);
        float sum[2];
        playCrowd(writeIndex, isFading, sum[0], sum[1]);
        for (int c = 0; c < outputCount; ++c) {
            // The master level covers the dry signal too, so the whole output is 0 at the bottom.
            const float out = (dry[c][n] * dryGain + wet * sum[c]) * level[n];
            outputs[c][start + n] = out;
            // Negative peaks clip as well as positive ones.
            if (out >= 1.0f || out <= -1.0f) clip.store(true, std::memory_order_relaxed);
        }
        writeIndex = (writeIndex + 1) & ringMask;
    }
    return count;
}

// Advances the oscillators, turns them into a read position and four weights for each member, then
// sums the weighted reads. The frame at writeFrame must already be in the ring.
void CrowdEngine::playCrowd(int writeFrame, bool isFading, float& left, float& right) {
    const int members = populationCount;
    const int soloMember = solo != 0 ? selectedMember : -1;
    alignas(16) int readIndex[CrowdLanes::kLanes];
    alignas(16) float readFraction[CrowdLanes::kLanes];
    alignas(16) float weights[CrowdLanes::kLanes][kRingLanes];

    // Each member's modulations and carrier step, four members to a vector; a member outside the crowd (or
    // not the soloist) keeps what it had, as it would if it were skipped.
    const __m128 lowest = _mm_set1_ps(1.0f);
    const __m128 highest = _mm_set1_ps(static_cast<float>(ringMask + 1 - 2));
    const __m128 pitchAll = _mm_set1_ps(pitchAllCoefficient);
    const __m128i writePoint = _mm_set1_epi32(writeFrame);
    const __m128i mask = _mm_set1_epi32(ringMask);
    const __m128i memberCount = _mm_set1_epi32(members);
    const __m128i soloist = _mm_set1_epi32(soloMember);
    // The unmasked form serves groups wholly inside the crowd without a solo, where no lane needs
    // its old state back. base must be a multiple of four for the aligned loads.
    const auto step = [&]<bool kIsMasked>(int base) __attribute__((always_inline)) {
        const auto at = [base](auto& lane) { return lane.data() + base; };
        const __m128i memberOf = _mm_add_epi32(_mm_set1_epi32(base), _mm_setr_epi32(0, 1, 2, 3));
        const __m128 active = _mm_castsi128_ps(_mm_cmpgt_epi32(memberCount, memberOf));
        // Under solo the modulations of the whole crowd run on, but only the soloist's carrier and
        // fade move.
        const __m128 voiced = soloMember >= 0
                                  ? _mm_and_ps(active, _mm_castsi128_ps(_mm_cmpeq_epi32(memberOf, soloist)))
                                  : active;
        const auto keep = [](__m128 m, __m128 now, __m128 before) {
            if constexpr (kIsMasked) return select(m, now, before);
            return now;
        };

        const __m128 delayCoefficient = _mm_load_ps(at(lanes.delayLfoCoefficient));
        const __m128 delaySin0 = _mm_load_ps(at(lanes.delayLfoSin));
        const __m128 delayCos0 = _mm_load_ps(at(lanes.delayLfoCos));
        const __m128 delaySin = _mm_sub_ps(delaySin0, _mm_mul_ps(delayCoefficient, delayCos0));
        // The cosine uses the sine just updated. This staggering keeps the amplitude bounded; with
        // the old sine in its place it would grow by sqrt(1 + c^2) a frame.
        const __m128 delayCos = _mm_add_ps(delayCos0, _mm_mul_ps(delayCoefficient, delaySin));
        _mm_store_ps(at(lanes.delayLfoSin), keep(active, delaySin, delaySin0));
        _mm_store_ps(at(lanes.delayLfoCos), keep(active, delayCos, delayCos0));
        const __m128 shiftCoefficient = _mm_load_ps(at(lanes.shiftLfoCoefficient));
        const __m128 shiftSin0 = _mm_load_ps(at(lanes.shiftLfoSin));
        const __m128 shiftCos0 = _mm_load_ps(at(lanes.shiftLfoCos));
        const __m128 shiftSin = _mm_sub_ps(shiftSin0, _mm_mul_ps(shiftCoefficient, shiftCos0));
        const __m128 shiftCos = _mm_add_ps(shiftCos0, _mm_mul_ps(shiftCoefficient, shiftSin));
        _mm_store_ps(at(lanes.shiftLfoSin), keep(active, shiftSin, shiftSin0));
        _mm_store_ps(at(lanes.shiftLfoCos), keep(active, shiftCos, shiftCos0));

        // Held inside the ring: a delay never reads past the write point.
        const __m128i delay = _mm_load_si128(reinterpret_cast<const __m128i*>(at(lanes.activeDelay)));
        __m128 position =
            _mm_add_ps(_mm_mul_ps(_mm_load_ps(at(lanes.delayModDepth)), delaySin), _mm_cvtepi32_ps(delay));
        position = _mm_min_ps(highest, _mm_max_ps(lowest, position));
        const __m128i whole = _mm_cvttps_epi32(position);
        _mm_store_ps(readFraction + base, _mm_sub_ps(position, _mm_cvtepi32_ps(whole)));
        // The mask also wraps negative results: write point 5 less 100 is -95, which becomes 32673
        // in a ring of 32768.
        _mm_store_si128(reinterpret_cast<__m128i*>(readIndex + base),
                        _mm_and_si128(_mm_sub_epi32(writePoint, whole), mask));

        const __m128 shift = _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_load_ps(at(lanes.shiftModDepth)), shiftSin),
                                                   _mm_load_ps(at(lanes.shiftCoefficient))),
                                        pitchAll);
        const __m128 carrierSin0 = _mm_load_ps(at(lanes.carrierSin));
        const __m128 carrierCos0 = _mm_load_ps(at(lanes.carrierCos));
        const __m128 carrierSin = _mm_sub_ps(carrierSin0, _mm_mul_ps(shift, carrierCos0));
        const __m128 carrierCos = _mm_add_ps(carrierCos0, _mm_mul_ps(shift, carrierSin));
        _mm_store_ps(at(lanes.carrierSin), keep(voiced, carrierSin, carrierSin0));
        _mm_store_ps(at(lanes.carrierCos), keep(voiced, carrierCos, carrierCos0));

        // The weights of the member's four ring lanes, turned from member-per-lane to lane-per-member.
        const __m128 fade = _mm_load_ps(at(lanes.fadeLevel));
        const __m128 amplitude = _mm_mul_ps(fade, _mm_load_ps(at(lanes.gain)));
        const __m128 leftGain = _mm_mul_ps(_mm_load_ps(at(lanes.pan0)), amplitude);
        const __m128 rightGain = _mm_mul_ps(_mm_load_ps(at(lanes.pan1)), amplitude);
        // A and B are 90 degrees apart, so A times the sine plus B times the cosine cancels one
        // sideband: the spectrum moves by the carrier's frequency, without a mirror image beside
        // it.
        __m128 w0 = _mm_mul_ps(carrierSin, leftGain);
        __m128 w1 = _mm_mul_ps(carrierCos, leftGain);
        __m128 w2 = _mm_mul_ps(carrierSin, rightGain);
        __m128 w3 = _mm_mul_ps(carrierCos, rightGain);
        _MM_TRANSPOSE4_PS(w0, w1, w2, w3);
        _mm_store_ps(weights[base], w0);
        _mm_store_ps(weights[base + 1], w1);
        _mm_store_ps(weights[base + 2], w2);
        _mm_store_ps(weights[base + 3], w3);

        // This frame's position and weights are settled by now, so the fade and a swapped delay
        // count from the next frame.
        if (!isFading) return;
        const __m128 fadeStep = _mm_load_ps(at(lanes.fadeStep));
        const __m128 isMoving = _mm_and_ps(voiced, _mm_cmpneq_ps(fadeStep, _mm_setzero_ps()));
        const __m128 next = _mm_add_ps(fade, fadeStep);
        const __m128 isUnder = _mm_and_ps(isMoving, _mm_cmplt_ps(next, _mm_setzero_ps()));
        const __m128 isOver = _mm_and_ps(isMoving, _mm_cmpgt_ps(next, _mm_set1_ps(1.0f)));
        // At the bottom the member swaps to its new delay and climbs back; at the top it stops.
        _mm_store_ps(at(lanes.fadeLevel), select(isMoving, select(isOver, _mm_set1_ps(1.0f), next), fade));
        _mm_store_ps(at(lanes.fadeStep),
                     _mm_andnot_ps(isOver, select(isUnder, _mm_set1_ps(kFadeStep), fadeStep)));
        _mm_store_si128(reinterpret_cast<__m128i*>(at(lanes.activeDelay)),
                        selectInt(_mm_castps_si128(isUnder),
                                  _mm_load_si128(reinterpret_cast<const __m128i*>(at(lanes.pendingDelay))),
                                  delay));
    };
    // 31 members give 28 in full vectors and a masked group for 28 to 31, where member 31 keeps
    // its state. The lane count is a multiple of four, so the last group stays inside the arrays.
    const int whole = soloMember >= 0 ? 0 : members / kWidth * kWidth;
    for (int base = 0; base < whole; base += kWidth)
        step.template operator()<false>(base);
    for (int base = whole; base < members; base += kWidth)
        step.template operator()<true>(base);

    // Each member's two frames of all four lanes, interpolated and weighted; two sums hide the adds' latency.
    const float* const rings = ring.get();
    const auto read = [&](int k) {
        const float* const older = rings + static_cast<std::ptrdiff_t>(readIndex[k]) * kRingLanes;
        const __m128 o = _mm_loadu_ps(older);
        const __m128 n = _mm_loadu_ps(older + kRingLanes);
        // The fraction leans towards the older frame: position 100.25 takes 0.75 of the frame 99
        // back and 0.25 of the one 100 back, a delay of 99.25. The lowest position, 1, is
        // therefore no delay at all.
        const __m128 x = _mm_add_ps(n, _mm_mul_ps(_mm_sub_ps(o, n), _mm_set1_ps(readFraction[k])));
        return _mm_mul_ps(x, _mm_load_ps(weights[k]));
    };
    __m128 sums[2] = {_mm_setzero_ps(), _mm_setzero_ps()};
    if (soloMember >= 0) {
        if (soloMember < members) sums[0] = read(soloMember);
    } else {
        int k = 0;
        for (; k + 1 < members; k += 2) {
            sums[0] = _mm_add_ps(sums[0], read(k));
            sums[1] = _mm_add_ps(sums[1], read(k + 1));
        }
        if (k < members) sums[0] = _mm_add_ps(sums[0], read(k));
    }
    alignas(16) float total[kRingLanes];
    _mm_store_ps(total, _mm_add_ps(sums[0], sums[1]));
    // Adding the A and B lanes here completes the frequency shift for the whole crowd at once.
    left = total[0] + total[1];
    right = total[2] + total[3];
}

} // namespace duskhall
