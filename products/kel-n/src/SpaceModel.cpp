/*
 * Turns the settings for space, distance, decay, brightness, character and width into concrete
 * values for the reverb's engines and its input and output stages. Each change handler runs the
 * steps that depend on its setting. The steps also pass values to one another through the engines:
 * stereoWidth stores the feeds that tapBank multiplies in, while toneAndDamping stores the
 * darkness and decayTimes the late decay time that outputLevels reads back. A handler that
 * refreshes such a value for a later step must therefore keep that order, and all of these values
 * must have been set once before the reading steps give meaningful results.
 */
#include "products/kel-n/SpaceModel.h"

#include "products/kel-n/KelNReverb.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float kEpsilon = 1.1920929e-7f;
constexpr float kHalfPi = 1.5707963267948966f;
constexpr float kSqrtHalf = 0.70710677f;

constexpr float kDecayScale = 1.15f;
constexpr float kShortestDecayMs = 200.0f;
constexpr float kShortDecayShare = 0.7959184f;

// Late all-pass frequencies (Hz) for delays 1, 5, 9 and 13, per engine.
constexpr float kAllPassHz[2][4] = {{6573.7f, 1968.5f, 11700.0f, 16.47f}, {996.29f, 1536.5f, 14300.0f, 52.05f}};
constexpr float kInvertAboveLog2Hz = 11.688251f; // 3300 Hz
// The shortest possible length of each late delay (ms), which bounds its modulation depth.
constexpr float kShortestLateLengthMs[16] = {33.63f, 37.8f,  42.49f, 47.76f, 53.68f, 60.34f, 67.82f, 76.23f,
                                             85.69f, 14.84f, 16.68f, 18.75f, 21.07f, 23.69f, 26.62f, 29.92f};
// Indexed by engine, then by short delay. The factors scale the common length in shortNetwork, so
// the engines' short delays have four different lengths.
constexpr float kShortFactors[2][2] = {{0.84798f, 2.35336f}, {1.44891f, 2.61484f}};

constexpr float kToneTopLog2Hz = 14.13571f;  // 18 kHz
constexpr float kTone4TopLog2Hz = 13.872675f; // 15 kHz
constexpr float kDampingHz[4] = {11200.0f, 9200.0f, 7800.0f, 3930.0f};
constexpr float kDampingDb[4] = {-6.1f, -3.8f, -4.9f, -2.6f};
// Indexed by 2 * engine + 4 * band + side, and halved to get a late damping filter. Engine 0 reads
// the pairs 0/7, 1/4, 2/5 and 3/6, engine 1 the pairs 2/1, 3/6, 4/7 and 5/0. Each engine thus sets
// all eight filters exactly once, which an edit to the list must preserve.
constexpr std::int32_t kDampingPairList[16] = {0, 14, 4, 2, 2, 8, 6, 12, 4, 10, 8, 14, 6, 12, 10, 0};

constexpr float kTapSigns[2][16] = {{1, -1, -1, 1, -1, -1, 1, -1, -1, 1, -1, 1, 1, -1, 1, -1},
                                    {1, 1, -1, -1, 1, -1, 1, -1, -1, 1, 1, -1, -1, -1, 1, 1}};
constexpr float kCrossA0[2] = {-0.28f, 0.25f};
constexpr float kCrossA1[2] = {-0.9333333f, 0.8333333f};
constexpr float kCrossDelayFactor[2] = {1.3f, 0.7f};
constexpr float kFirstDiffuserBaseMs[2] = {5.68f, 5.32f};

float sizeCurve(const SpaceModel::Inputs& in) {
    // Rises from 0 at space 0 to 1 at space 1, quickly at first: space 0.5 already gives about
    // 0.785. Space must not be negative, as the fractional power would then be NaN.
    return std::sin(kHalfPi * std::pow(in.space, 0.8f));
}

void setBus(FloatParameterBus& bus, float value) {
    bus.setValue(value, nullptr);
}

float target(FloatParameterBus& bus) {
    return bus.parameter().target();
}

} // namespace

// decayTimes comes before outputLevels because the late output gain is computed from the decay
// time just stored.
void SpaceModel::spaceChanged(const Inputs& in) {
    earlyReflectionLength(in);
    lateLengths(in);
    tapBank(in);
    shortNetwork(in);
    decayTimes(in);
    toneAndDamping(in);
    outputLevels(in);
}

void SpaceModel::distanceChanged(const Inputs& in) {
    earlyReflectionLength(in);
    lateLengths(in);
    tapBank(in);
    shortNetwork(in);
    toneAndDamping(in);
    outputLevels(in);
}

// The tap bank is left alone because its gains and its decay time follow spaceMs, not the decay
// rate.
void SpaceModel::decayRateChanged(const Inputs& in) {
    decayTimes(in);
    outputLevels(in);
}

// toneAndDamping has to run first, since outputLevels reads the darkness it stores.
void SpaceModel::brightnessChanged(const Inputs& in) {
    toneAndDamping(in);
    outputLevels(in);
}

// outputLevels may precede toneAndDamping here: the darkness it reads depends on brightness alone,
// which this change does not touch.
void SpaceModel::characterChanged(const Inputs& in) {
    modulation(in);
    tapBank(in);
    outputLevels(in);
    toneAndDamping(in);
}

// The feeds must be stored before tapBank runs, because it multiplies them into the column gains.
// In the other order the taps would keep the old width.
void SpaceModel::stereoWidthChanged(const Inputs& in) {
    stereoWidth(in);
    tapBank(in);
}

// The decay rate is in octaves and stretches the late and short networks but not the taps. With
// spaceMs 1000 and rate 1, t is 1150 ms: the late network gets 2300, the taps 1150 and the short
// network (950 * 0.796 + 200) * 2, about 1912 ms.
void SpaceModel::decayTimes(const Inputs& in) {
    const float r = std::exp2(in.decayRate);
    const float t = kDecayScale * in.spaceMs;
    for (std::int32_t e = 0; e < KelNReverb::kEngines; ++e) {
        ReverbEngine& engine = wet.engine(e);
        engine.lateNetwork->decayTime.set(t * r);
        engine.tapBank->decayTime.set(t);
        engine.shortNetwork->decayTime.set(((t - kShortestDecayMs) * kShortDecayShare + kShortestDecayMs) * r);
    }
}

// Picks sixteen consecutive steps of a geometric length scale, starting later for a larger space
// or distance. Space 0.5 gives n = 10, so the first step is 19, 20 or 21 depending on distance.
// The start stays at 24 or below.
void SpaceModel::lateLengths(const Inputs& in) {
    const auto n = static_cast<std::int32_t>(std::floor(14.0f * sizeCurve(in)));
    std::int32_t first = n + 10;
    if (in.distance < 0.25f) first = n + 9;
    if (in.distance > 0.75f) first = std::min(n + 11, 24);
    for (std::int32_t e = 0; e < KelNReverb::kEngines; ++e) {
        ReverbEngine& engine = wet.engine(e);
        // The second engine sits half a step higher, so its lengths fall between those of the
        // first.
        const double offset = e == 0 ? 0.0 : 0.5;
        for (std::int32_t c = first; c < first + ReverbEngine::kLateDelays; ++c) {
            // Wrapping the step number keeps most delays still when the window moves. Going from
            // first = 10 to 11 changes delay 10 alone, from step 10 to step 26, and the other
            // fifteen keep their lengths.
            const std::int32_t i = c % ReverbEngine::kLateDelays;
            engine.lateNetwork->delay(i).length.set(
                static_cast<float>(kShortestLateMs * std::pow(kLengthStep, static_cast<double>(c) + offset)));
            if (i % 4 != 1) continue;
            FirstOrderAllPassFilter& allPass = engine.lateAllPass((i - 1) / 4);
            const float hz = kAllPassHz[e][(i - 1) / 4];
            // A zero in the table means no all-pass for that delay, and leaving here also keeps
            // zero out of the logarithm.
            if (std::fabs(hz) <= kEpsilon) {
                allPass.enabled.set(false);
                continue;
            }
            const float log2Hz = std::log2(hz);
            allPass.enabled.set(true);
            setBus(allPass.frequency, log2Hz);
            allPass.invert.set(log2Hz > kInvertAboveLog2Hz);
        }
    }
    modulation(in);
}

// Depths are limited per delay so that the modulation cannot use up the delay's length. Late
// delays are limited by their shortest possible length, so that limit holds for whatever window
// lateLengths has chosen, while taps are limited by their present length.
void SpaceModel::modulation(const Inputs& in) {
    const float ch = in.character;
    const float lateRate =
        std::fabs(ch) <= kEpsilon ? 1.0f : std::pow(std::min(std::max(ch - 0.3f, 0.0f), 0.6f), 2.0f) * 1.3888888f + 0.25f;
    // Both branches give 2.5 at character 0.3, so the depth has no jump there. At character 1 it
    // reaches 16.22, which the limit below cuts to 8.84 for delay 9.
    const float lateDepth = ch >= 0.3f ? std::pow(ch - 0.3f, 3.0f) * 40.0f + 2.5f : ch * 8.333333f;
    const float tapRate = ch < 0.5f ? 1.0f : std::pow(std::max(ch - 0.6f, 0.0f), 2.0f) * 2.1875f + 0.25f;
    // Taps stay unmodulated up to character 0.5, then the depth grows with the square to 20 at
    // character 1.
    const float tapDepth = std::pow(2.0f * std::max(ch - 0.5f, 0.0f), 2.0f) * 20.0f;
    for (std::int32_t e = 0; e < KelNReverb::kEngines; ++e) {
        ReverbEngine& engine = wet.engine(e);
        for (std::int32_t i = 0; i < ReverbEngine::kLateDelays; ++i)
            engine.lateNetwork->delay(i).setModulation(std::min(kShortestLateLengthMs[i] - 6.0f, lateDepth),
                                                       lateRate);
        for (std::int32_t j = 0; j < ReverbEngine::kTaps; ++j) {
            FeedbackDelayNetwork::Delay& tap = engine.tapBank->delay(j);
            tap.setModulation(std::min(tap.length.get() - 0.1f, tapDepth), tapRate);
        }
    }
}

void SpaceModel::shortNetwork(const Inputs& in) {
    const float s = sizeCurve(in);
    // At space 0 the common length is 20 ms, giving about 17 and 47 ms in engine 0 and 29 and 52
    // ms in engine 1. The cap of 200 ms applies before the factors, so a delay can still be longer
    // than that.
    const auto c = static_cast<float>(std::min(20.0 * std::pow(kLengthStep, 24.0 * static_cast<double>(s)), 200.0));
    for (std::int32_t e = 0; e < KelNReverb::kEngines; ++e) {
        ReverbEngine& engine = wet.engine(e);
        for (std::int32_t i = 0; i < ReverbEngine::kShortDelays; ++i)
            engine.shortNetwork->delay(i).length.set(c * kShortFactors[e][i]);
        setBus(engine.shortDampingFilter(0).gain, -1.7f - 6.0f * s * s);
        setBus(engine.shortDampingFilter(1).gain, -1.3f - 7.0f * s * s);
        setBus(*engine.reflectionMixer->gain(0), 0.5f);
        setBus(*engine.reflectionMixer->gain(1), 0.5f);
        setBus(*engine.reflectionMixer->gain(2), 0.4f - 0.25f * in.space);
    }
}

void SpaceModel::earlyReflectionLength(const Inputs& in) {
    // Grows from 80 ms and stops at 200 ms, reached at a space of about 0.545.
    const float length = std::min(in.space * 220.0f + 80.0f, 200.0f);
    for (std::int32_t e = 0; e < KelNReverb::kEngines; ++e)
        wet.engine(e).earlyReflections->time.set(length);
}

void SpaceModel::toneAndDamping(const Inputs& in) {
    for (std::int32_t e = 0; e < KelNReverb::kEngines; ++e) {
        ReverbEngine& engine = wet.engine(e);
        // Darkness falls from 1 at brightness 0 to 0 at brightness 0.7, while the boost starts at
        // 0.6 and reaches 1 at brightness 1. Both are stored in the engine for use outside this
        // method.
        const float darkness = 1.0f - std::min(in.brightness * 1.4285715f, 1.0f);
        const float boost = std::pow(std::max((in.brightness - 0.6f) * 2.5f, 0.0f), 2.0f);
        engine.darkness = darkness;
        engine.brightBoost = boost;
        setBus(engine.tone(3).gain, -8.0f * boost);

        setBus(engine.tone(0).frequency, kToneTopLog2Hz - 4.0f * darkness);
        setBus(engine.tone(0).q, 1.0f - 0.6f * std::sqrt(darkness));
        // Distance lets the darkness through to the second tone filter. A character of 0.5 holds
        // back the most: at distance 0.5 it leaves 1 - 0.5, half the darkness, while below 0.3 or
        // above 0.7 all of it passes.
        const float d2 = std::min(std::max(2.0f * in.distance -
                                               (0.2f - std::min(std::fabs(in.character - 0.5f), 0.2f)) * 2.5f,
                                           0.0f),
                                  1.0f) *
                         darkness;
        // Works in octaves and needs the first filter's new target, so tone(0) must be set before.
        // At full darkness and d2 = 0 the cap wins: 1.5 octaves below 18 kHz, about 6.4 kHz.
        setBus(engine.tone(1).frequency, std::min(kToneTopLog2Hz - 4.0f * d2, target(engine.tone(0).frequency) + 2.5f));
        setBus(engine.tone(1).q, 1.0f - 0.6f * std::sqrt(d2));
        const float f1 = target(engine.tone(1).frequency);
        const float q1 = target(engine.tone(1).q);
        // Lies 70 percent of the way from the second filter to the first, in octaves and in Q, so
        // both must already have their new targets.
        setBus(engine.tone(2).frequency, f1 + 0.7f * (target(engine.tone(0).frequency) - f1));
        setBus(engine.tone(2).q, q1 + 0.7f * (target(engine.tone(0).q) - q1));
        setBus(engine.tone(4).frequency, kTone4TopLog2Hz - 2.0f * darkness);
        setBus(engine.tone(4).q, 0.5f);

        for (std::int32_t i = 0; i < 4; ++i) {
            const float frequency = std::log2(kDampingHz[i]) - darkness;
            const float gainDb = kDampingDb[i] - 12.0f * darkness;
            for (std::int32_t side = 0; side < 2; ++side) {
                EQFilter& damping = engine.lateDampingFilter(kDampingPairList[2 * e + 4 * i + side] / 2);
                setBus(damping.frequency, frequency);
                setBus(damping.gain, gainDb);
            }
        }
        setBus(engine.tone(5).frequency, target(engine.tone(0).frequency));
    }
}

void SpaceModel::outputLevels(const Inputs& in) {
    const float e = (std::min(in.character * 3.3333333f, 1.0f) * 0.9f + 0.1f) * std::min(in.space + 0.1f, 0.85f);
    const float q = std::sqrt(in.distance);
    // This expands to 1 - x * x / 2, where x = (0.3 * q + 0.25) * e is the second output's gain
    // before scaling. Both outputs are multiplied by h, so the late output drops as the second one
    // rises. Change the constants here and in that gain together. With q = 1 and e = 0.85, x is
    // 0.4675 and h about 0.89.
    const float h = 1.0f - ((0.045f * q + 0.0375f) * e * q + (0.0375f * q + 0.03125f) * e) * e;
    const float t = std::pow(std::max(2.0f * in.distance - 1.0f, 0.0f), 2.0f);
    for (std::int32_t k = 0; k < KelNReverb::kEngines; ++k) {
        ReverbEngine& engine = wet.engine(k);
        engine.outputMixer->setGainRange(-1.0f, 3.0f);
        setBus(*engine.outputMixer->gain(1), (0.3f * q + 0.25f) * e * h);
        // Must already be set and above zero, as it is a divisor below. Shorter decays get more
        // gain: 250 ms gives a factor of 2.3, and very long ones approach 1.3.
        const float late = engine.lateNetwork->decayTime.get();
        setBus(*engine.outputMixer->gain(0),
               (std::pow(250.0f / late, 0.7f) + 1.3f) * (0.5f * engine.darkness + 1.0f) * h);
        engine.diffuser(0).amount.set(0.75f * t);
        engine.diffuser(0).size.set(34.0f * std::sqrt(in.space) * t + kFirstDiffuserBaseMs[k]);
    }
}

void SpaceModel::tapBank(const Inputs& in) {
    for (std::int32_t e = 0; e < KelNReverb::kEngines; ++e)
        tapBank(in, wet.engine(e));
}

// Shapes the gains around two chosen taps, g for the early peak and p for the main one. Each tap
// gets a direct gain v, a reflection gain j and a late gain r, and the last two are split between
// this engine and the other by the stored feeds.
void SpaceModel::tapBank(const Inputs& in, ReverbEngine& engine) {
    const std::int32_t e = engine.index();
    // Falls from 2.5 at 200 ms to 1.7 at 400 ms and stays at 1 from 575 ms on.
    const float a = std::max(2.5f - (in.spaceMs - 200.0f) / (400.0f - 200.0f) * 0.8f, 1.0f);
    const float s = sizeCurve(in);
    float d = 9.1f * s;
    float early = 0.3f * d;
    if (e == 1) {
        early = std::min(0.45f * d, 1.3f * d);
        d = 1.3f * d + 1.0f;
    }
    const auto g = static_cast<std::int32_t>(early);
    // Keeps the main tap behind the early one. At space 1 engine 0 has g = 2 and p = 9, engine 1
    // has g = 4 and p = 12. At space 0 both have g = 0 and p = 1, so the branches below that
    // divide by early or d are not entered.
    const std::int32_t p = std::max(static_cast<std::int32_t>(std::floor(d)), g + 1);
    FeedbackDelayNetwork& taps = *engine.tapBank;
    setBus(engine.crossDelay->delay, taps.delay(p).length.get() * kCrossDelayFactor[e]);

    const float level = 1.5f - std::min(in.distance, 0.5f);
    const float hm = HadamardFeedbackMatrix::gainFor(ReverbEngine::kLateDelays);
    const float w = in.channels == 1 ? 0.0f : std::min(in.stereoWidth, 1.0f);
    const float near = 1.5f - std::max(in.distance, 0.5f);
    for (std::int32_t i = 0; i < ReverbEngine::kTaps; ++i) {
        const auto fi = static_cast<float>(i);
        float m = (i < p || i <= g) ? 0.66f * level : 1.0f / (level * level);
        if (i < g)
            m *= (1.0f - fi / early) * 0.35f;
        else if (g < i && i < p)
            m *= (1.0f - fi / d) * 0.6f;
        else if (i > p)
            m *= std::pow(1.0f - (fi - d) / (16.0f - d), 2.0f) * 0.6f;
        if (i == p) {
            const float ch = in.character;
            // Loudest near character 0.5 at about 1.33, falling to 0.5 at character 0 and 0.83 at
            // character 1.
            m *= (ch >= 0.5f ? 1.33f - (ch - 0.5f) : 1.6666666f * ch + 0.5f) * near;
            if (e == 1) m *= 0.8f;
        } else if (i == g) {
            m *= near;
        }
        float v = (0.6f - 0.4f * std::sqrt((std::min(in.space, 0.5f) * 1.8f + 0.1f) * in.distance)) * m;
        if (e == 1 && i == g) v *= 1.5f - 0.5f * std::sqrt(in.space);

        // Restarts the reflection fade near the main tap. With p = 9 and space 0.8 or more, tap 9
        // counts as 1.8, so its fade factor is about 0.62 instead of 0.04.
        const float f = i >= p ? fi - std::min(in.space, 0.8f) * static_cast<float>(p) : fi;
        const float j = std::pow(1.0f - f / 16.0f, 4.0f) * hm *
                        (in.distance >= 0.5f ? (1.5f - in.distance) * (1.5f - in.distance) : 1.5f - in.distance) *
                        0.75f;
        const float length = taps.delay(i).length.get() * (i >= p ? 1.5f : 1.0f);
        // The gain left after this length in a decay that loses 60 dB in 0.3 * spaceMs + 1000 ms.
        // Its square is used below, which doubles the loss in dB.
        const float q = std::pow(10.0f, -3.0f * length / (0.3f * in.spaceMs + 1000.0f));
        const float r = std::pow(in.distance + 0.5f, in.distance >= 0.5f ? 0.25f : 0.7f) * q * q * a * 0.425f * hm;

        taps.setColumnGain(ReverbEngine::kTapInputColumn, i, v);
        taps.setColumnGain(ReverbEngine::kTapOwnReflections, i, j * engine.directFeed);
        taps.setColumnGain(ReverbEngine::kTapOwnLate, i, r * engine.directFeed);
        // The cross-delay feed is constant up to width 0.7 and fades to zero at width 1 in both
        // engines: -0.28 + 0.3 * 0.9333 = 0 and 0.25 - 0.3 * 0.8333 = 0.
        taps.setColumnGain(ReverbEngine::kTapCrossDelay, i, v * (kCrossA0[e] - std::max(w - 0.7f, 0.0f) * kCrossA1[e]));
        taps.setColumnGain(ReverbEngine::kTapOtherReflections, i, j * engine.crossFeed);
        taps.setColumnGain(ReverbEngine::kTapOtherLate, i, r * engine.crossFeed);
        taps.outputMixer().gain(i)->setValue(0.5f * kTapSigns[e][i], nullptr);
    }
}

// Splits each engine's feed so that the squares of directFeed and crossFeed add up to 1. Width 1
// gives 1 and 0, width 0 gives 0.707 each with opposite cross signs in the two engines. Anything
// but two channels counts as width 0. Callers must run tapBank afterwards, as it holds products of
// these feeds.
void SpaceModel::stereoWidth(const Inputs& in) {
    const float a = in.channels == 2 ? in.stereoWidth : 0.0f;
    const float b = a - 1.0f;
    const float x = std::sqrt(std::fabs(b));
    for (std::int32_t e = 0; e < KelNReverb::kEngines; ++e) {
        ReverbEngine& engine = wet.engine(e);
        const float sign = e == 0 ? 1.0f : -1.0f;
        engine.crossFeed = sign * kSqrtHalf * x;
        engine.directFeed = std::sqrt(1.0f - std::fabs(b) / 2.0f);
        engine.lateNetwork->setColumnGain(0, engine.directFeed * 0.25f);
        engine.lateNetwork->setColumnGain(1, engine.crossFeed * 0.25f);
        // The squares of the two short-network gains add up to 0.5 for any x from 0 to 1, so the
        // width moves the energy between them without changing the sum.
        engine.shortNetwork->setColumnGain(0, kSqrtHalf * std::sqrt(1.0f - x / 2.0f));
        engine.shortNetwork->setColumnGain(1, kSqrtHalf * sign * kSqrtHalf * std::sqrt(x));
    }
    wet.inputStage->sideGain().setValue(
        std::min(std::pow(2.0f * std::min(a, 1.0f) - 0.8f, 2.0f) + 0.21f, 1.0f), nullptr);
    float mid = 1.0f;
    float side = 1.0f;
    // The branches meet at width 0.7 with both gains at 1. Below it side falls to 0 while mid
    // rises to about 1.33. Above width 1 mid falls and side rises: width 1.4 gives 0.5 and 1.2.
    if (a >= 0.7f) {
        mid = 1.0f - 1.25f * std::max(b, 0.0f);
        side = 1.0f + 0.5f * std::max(b, 0.0f);
    } else {
        side = a * 1.4285715f;
        mid = 1.0f + 0.8f * (std::sqrt(2.0f - a * a * 2.0408163f) - 1.0f);
    }
    // Beyond width 1.8 the mid formula turns negative, and the clamp holds it at 0 instead of
    // inverting the phase.
    wet.outputStage->midGain().setValue(std::clamp(mid, 0.0f, KelNReverb::kLargestStageGain), nullptr);
    wet.outputStage->sideGain().setValue(std::clamp(side, 0.0f, KelNReverb::kLargestStageGain), nullptr);
}
