#include "products/duskhall/CrowdEngine.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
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

constexpr float kTwoPi = 2.0f * std::numbers::pi_v<float>;
constexpr float kPi = std::numbers::pi_v<float>;

double frac(double y) {
    return y - std::trunc(y);
}

/** A stored value as the derivations read it: in 0 to 1, and 0 for what is not a number. */
float unitValue(float v) {
    return v >= 0.0f ? std::min(v, 1.0f) : 0.0f;
}

float panLaw(float x) {
    const float a = x > 1.0f ? 2.0f - x : x;
    return 1.5f * a - 0.5f * a * a * a;
}

int stageLength(int x, float rate) {
    return static_cast<int>(static_cast<double>(x) * 0.0005 * 0.001 * static_cast<double>(rate));
}

int ringSizeFor(float rate) {
    // The longest delay plus its modulation and the interpolation's neighbour never reach the write point.
    const int longest = static_cast<int>(rate * kDelayScale) + static_cast<int>(kDelayModSamples) + 4;
    int size = CrowdEngine::kMinimumRingSize;
    while (size < longest)
        size *= 2;
    return size;
}

} // namespace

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
            const float y = s.coefficient * (input - s.previousOutput) + s.previousInput;
            s.previousInput = input;
            s.previousOutput = y;
            input = y;
        }
        return input;
    };
    a = run(chainA, x);
    b = run(chainB, x);
}

CrowdEngine::CrowdEngine() {
    initialise();
}

CrowdEngine::~CrowdEngine() = default;

int CrowdEngine::nextPrime(int x) {
    for (;;) {
        bool isPrime = x >= 2;
        const int root = static_cast<int>(std::sqrt(static_cast<double>(x)));
        for (int d = 2; isPrime && d <= root; ++d)
            if (x % d == 0) isPrime = false;
        if (isPrime) return x;
        ++x;
    }
}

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
            stage.buffer = std::make_unique<float[]>(static_cast<std::size_t>(longest + 1));
            stage.capacity = longest;
            stage.length = std::min(stage.length, longest);
            stage.index = std::min(stage.index, stage.length - 1);
        }
    preparedRate = r;
}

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
    for (int k = 0; k < kMemberCount; ++k) {
        PersonVoice& voice = voices[static_cast<std::size_t>(k)];
        const float angle = generator.unit() * kTwoPi;
        voice.carrierSin = std::sin(angle);
        voice.carrierCos = std::cos(angle);
        voice.pan[0] = static_cast<float>(k) / 59.0f;
        voice.pan[1] = 1.0f - static_cast<float>(k) / 59.0f;
        voice.fadeLevel = 1.0f;
        voice.fadeStep = 0.0f;
    }
    writeIndex = 0;
}

void CrowdEngine::setValue(int index, float value) {
    if (index < 0 || index >= kParameterCount) return;
    if (index == kPopulation || index == kSolo || index == kAllpassSpread)
        fadeRequested.store(true, std::memory_order_relaxed);
    program().set(index, value);
    changed[static_cast<std::size_t>(index)].store(1, std::memory_order_release);
}

float CrowdEngine::getValue(int index) const {
    if (index < 0 || index >= kParameterCount) return 0.0f;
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

void CrowdEngine::applyParameter(int index) {
    const float r = sampleRate();
    const Program& p = program();
    const float v = unitValue(p.get(index));
    if (index < kFirstMember) {
        switch (index) {
        case kPopulation:
            populationCount = std::min(static_cast<int>(60.0f * v + 0.5f) + 1, 59);
            break;
        case kPersonSelected:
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
    PersonVoice& voice = voices[static_cast<std::size_t>(member)];
    const auto fieldValue = [&](int j) { return unitValue(p.get(memberIndex(member, j))); };
    switch (field) {
    case kPitchShift:
        voice.shiftCoefficient = 2.0f * std::sin(kPi * (v - 0.5f) * 160.0f / r);
        break;
    case kPitchModGain:
    case kPitchModSpeed: {
        const float s = fieldValue(kPitchModSpeed);
        voice.shiftLfoCoefficient = 2.0f * std::sin(kPi * (2.6f * s * s * s + 0.2f) / r);
        voice.shiftModDepth = fieldValue(kPitchModGain) * 0.01f;
        break;
    }
    case kDelayTime:
        voice.pendingDelay = static_cast<int>(v * r * kDelayScale);
        voice.fadeStep = -kFadeStep;
        break;
    case kDelayModGain:
    case kDelayModSpeed: {
        const float s = fieldValue(kDelayModSpeed);
        voice.delayLfoCoefficient = 2.0f * std::sin(kPi * (2.0f * s * s * s * s + 0.1f) / r);
        voice.delayModDepth = fieldValue(kDelayModGain) * kDelayModSamples;
        break;
    }
    case kPan:
        voice.pan[0] = panLaw(v + 1.0f);
        voice.pan[1] = panLaw(v);
        break;
    case kGain:
        voice.gain = (0.8f * v + 0.2f) * 0.5f;
        break;
    default:
        break;
    }
}

void CrowdEngine::setDiffuserSpread(float s) {
    const double spreadS = 300.0 * static_cast<double>(s) * static_cast<double>(s) + 1.0;
    double c = kGeneratorStart;
    for (int i = 0; i < kGeneratorWarmUp; ++i)
        c = frac(c * c) + 19.0;
    const float r = sampleRate();
    for (auto& channel : diffusers)
        for (int i = 0; i < kStages; ++i) {
            const auto random = static_cast<float>(frac(c * c));
            c = static_cast<double>(random) + 19.0;
            const int x = static_cast<int>(spreadS / std::pow(33.0, i / 8.0) * 2000.0 +
                                           static_cast<double>(random) * 500.0);
            DiffuserAllpass& stage = channel[static_cast<std::size_t>(i)];
            stage.gain = kStageGain;
            // The buffer was sized for the longest spread at the prepared rate; a later, higher rate is held
            // to it.
            stage.length = std::clamp(stageLength(nextPrime(x), r), 2, stage.capacity);
            std::fill_n(stage.buffer.get(), static_cast<std::size_t>(stage.length + 1), 0.0f);
            stage.index = 1;
        }
    generatorState = c;
}

void CrowdEngine::resetState() {
    const auto angle = [this] { return static_cast<float>(generator.next()) * kTwoPi / 32768.0f; };
    for (PersonVoice& voice : voices) {
        const float carrier = angle();
        voice.carrierSin = std::sin(carrier);
        voice.carrierCos = std::cos(carrier);
        const float shift = angle();
        voice.shiftLfoSin = std::sin(shift);
        voice.shiftLfoCos = std::cos(shift);
        const float delay = angle();
        voice.delayLfoSin = std::sin(delay);
        voice.delayLfoCos = std::cos(delay);
        voice.activeDelay = voice.pendingDelay;
    }
    std::fill_n(ring.get(), static_cast<std::size_t>((ringMask + 1 + kGuardSamples) * kRingLanes), 0.0f);
    for (auto& channel : diffusers)
        for (DiffuserAllpass& stage : channel)
            std::fill_n(stage.buffer.get(), static_cast<std::size_t>(stage.length + 1), 0.0f);
    for (QuadratureSplitter& splitter : splitters)
        splitter.clear();
}

void CrowdEngine::applyChangedParameters() {
    for (int i = 0; i < kParameterCount; ++i) {
        auto& flag = changed[static_cast<std::size_t>(i)];
        if (flag.load(std::memory_order_acquire) == 0) continue;
        flag.store(0, std::memory_order_relaxed);
        applyParameter(i);
    }
}

void CrowdEngine::applyAllParameters() {
    for (int i = 0; i < kParameterCount; ++i)
        applyParameter(i);
}

void CrowdEngine::process(const float* const* inputs, float* const* outputs, int inputCount, int outputCount,
                          int frames) {
    if (!isReady || inputs == nullptr || outputs == nullptr || frames <= 0) return;
    inputCount = std::clamp(inputCount, 1, 2);
    outputCount = std::clamp(outputCount, 1, 2);
    if (fadeRequested.exchange(false, std::memory_order_acquire)) masterFadeStep = -kFadeStep;
    if (masterFadeStep == 0.0f) applyChangedParameters();

    const int mask = ringMask;
    const int ringSize = mask + 1;
    // The wet level moves only with the parameters: at the block's start and at a fade's bottom.
    const auto wetLevel = [this] {
        return wetGain * (solo != 0 ? 1.0f : 1.0f / std::sqrt(static_cast<float>(populationCount))) * kWetBoost;
    };
    float wet = wetLevel();
    for (int n = 0; n < frames; ++n) {
        if (masterFadeStep != 0.0f) {
            masterFadeLevel += masterFadeStep;
            if (masterFadeLevel <= 0.0f) {
                masterFadeLevel = 0.0f;
                masterFadeStep = kFadeStep;
                resetState();
                applyAllParameters();
                wet = wetLevel();
            } else if (masterFadeLevel >= 1.0f) {
                masterFadeLevel = 1.0f;
                masterFadeStep = 0.0f;
            }
        }
        float dry[2];
        for (int c = 0; c < outputCount; ++c)
            dry[c] = inputs[c < inputCount ? c : c - 1][n];

        float* const frame = ring.get() + static_cast<std::ptrdiff_t>(writeIndex) * kRingLanes;
        for (int c = 0; c < outputCount; ++c) {
            float x = dry[c];
            if (diffuserSpread > 0.0f)
                for (DiffuserAllpass& stage : diffusers[static_cast<std::size_t>(c)])
                    x = stage.process(x) + kAntiDenormal;
            splitters[static_cast<std::size_t>(c)].process(x + kAntiDenormal, frame[2 * c], frame[2 * c + 1]);
        }
        if (writeIndex == 0)
            std::copy_n(frame, kRingLanes, ring.get() + static_cast<std::ptrdiff_t>(ringSize) * kRingLanes);

        // Each member's modulations step, then its shifted copy is read and added; the members are
        // independent, so one pass does both.
        // The crowd's values held apart from the members' stores, which the compiler cannot tell from them.
        const int members = populationCount;
        const int soloMember = solo != 0 ? selectedMember : -1;
        const float pitchAll = pitchAllCoefficient;
        const float* const rings = ring.get();
        float sum[2] = {0.0f, 0.0f};
        for (int k = 0; k < members; ++k) {
            PersonVoice& voice = voices[static_cast<std::size_t>(k)];
            voice.delayLfoSin -= voice.delayLfoCoefficient * voice.delayLfoCos;
            voice.delayLfoCos += voice.delayLfoCoefficient * voice.delayLfoSin;
            voice.shiftLfoSin -= voice.shiftLfoCoefficient * voice.shiftLfoCos;
            voice.shiftLfoCos += voice.shiftLfoCoefficient * voice.shiftLfoSin;
            float position = voice.delayModDepth * voice.delayLfoSin + static_cast<float>(voice.activeDelay);
            // Held inside the ring: a delay never reads past the write point.
            position = std::clamp(position, 1.0f, static_cast<float>(ringSize - 2));
            const int whole = static_cast<int>(position);
            voice.readFraction = position - static_cast<float>(whole);
            voice.readIndex = (writeIndex - whole) & mask;
            if (soloMember >= 0 && k != soloMember) continue;

            const float step = voice.shiftModDepth * voice.shiftLfoSin + voice.shiftCoefficient + pitchAll;
            voice.carrierSin -= step * voice.carrierCos;
            voice.carrierCos += step * voice.carrierSin;
            const float amplitude = voice.fadeLevel * voice.gain;
            const float* const older = rings + static_cast<std::ptrdiff_t>(voice.readIndex) * kRingLanes;
            const float* const newer = older + kRingLanes;
            // Both rings of both channels interpolated at once, then turned by the carrier.
            float lanes[kRingLanes];
            for (int l = 0; l < kRingLanes; ++l)
                lanes[l] = newer[l] + (older[l] - newer[l]) * voice.readFraction;
            sum[0] += (lanes[0] * voice.carrierSin + lanes[1] * voice.carrierCos) * voice.pan[0] * amplitude;
            sum[1] += (lanes[2] * voice.carrierSin + lanes[3] * voice.carrierCos) * voice.pan[1] * amplitude;
            if (voice.fadeStep != 0.0f) {
                voice.fadeLevel += voice.fadeStep;
                if (voice.fadeLevel < 0.0f) {
                    voice.fadeStep = kFadeStep;
                    voice.activeDelay = voice.pendingDelay;
                } else if (voice.fadeLevel > 1.0f) {
                    voice.fadeLevel = 1.0f;
                    voice.fadeStep = 0.0f;
                }
            }
        }

        for (int c = 0; c < outputCount; ++c) {
            const float out = (dry[c] * dryGain + wet * sum[c]) * masterFadeLevel;
            outputs[c][n] = out;
            // Negative peaks clip as well as positive ones.
            if (out >= 1.0f || out <= -1.0f) clip.store(true, std::memory_order_relaxed);
        }
        writeIndex = (writeIndex + 1) & mask;
    }
}

} // namespace duskhall
