#pragma once

#include "products/kel-n/FeedbackDelayEQ.h"
#include "products/kel-n/FeedbackDelayNetwork.h"
#include "products/kel-n/HadamardFeedbackMatrix.h"
#include "products/kel-n/nodes/DelayLine.h"
#include "products/kel-n/nodes/Diffuser.h"
#include "products/kel-n/nodes/EarlyReflectionSimulator.h"
#include "products/kel-n/nodes/FirstOrderAllPassFilter.h"

#include "dravenlit/dsp/EQFilter.h"
#include "dravenlit/wave/Mixer.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

class KelNParameters;
class KelNReverb;
class ManagedObject;

/** One side of the reverb's stereo image (engine 0 left, engine 1 right): a diffusion chain, six tone
    filters, early reflections, a two-delay and a sixteen-delay feedback network with their decay EQs, and a
    sixteen-tap modulated echo bank that gathers the late sound. The space model sets its values; the other
    engine couples into it through the matrices, early reflections and cross delay. Owned by the reverb;
    built off the audio thread, rendered and set on it. */
class ReverbEngine {
public:
    static constexpr std::int32_t kToneFilters = 6;
    static constexpr std::int32_t kDiffusers = 4;
    static constexpr std::int32_t kShortDelays = 2;
    static constexpr std::int32_t kLateDelays = 16;
    static constexpr std::int32_t kTaps = 16;
    static constexpr std::int32_t kLateDamping = 8;
    static constexpr std::int32_t kLateAllPasses = 4;
    static constexpr float kCrossDelayMaximumMs = 190.0f;

    /** Tap bank columns; 3 to 5 exist once the other engine is built. */
    static constexpr std::int32_t kTapInputColumn = 0;
    static constexpr std::int32_t kTapOwnReflections = 1;
    static constexpr std::int32_t kTapOwnLate = 2;
    static constexpr std::int32_t kTapCrossDelay = 3;
    static constexpr std::int32_t kTapOtherReflections = 4;
    static constexpr std::int32_t kTapOtherLate = 5;

    /** Builds engine index (0 or 1) of reverb, wired to the reverb's stages; engine 1 couples to engine 0
        (other). The decay bands of parameters drive both decay EQs. Throws std::bad_alloc. */
    ReverbEngine(KelNReverb& reverb, std::int32_t index, KelNParameters& parameters, ReverbEngine* other);
    ~ReverbEngine();
    ReverbEngine(const ReverbEngine&) = delete;
    ReverbEngine& operator=(const ReverbEngine&) = delete;

    std::int32_t index() const { return engineIndex; }
    EQFilter& tone(std::int32_t i) { return *toneFilters[static_cast<std::size_t>(i)]; }
    Diffuser& diffuser(std::int32_t i) { return *diffusers[static_cast<std::size_t>(i)]; }
    /** Damping filter k serves late delay 2k. */
    EQFilter& lateDampingFilter(std::int32_t k) { return *lateDamping[static_cast<std::size_t>(k)]; }
    EQFilter& shortDampingFilter(std::int32_t i) { return *shortDamping[static_cast<std::size_t>(i)]; }
    /** All-pass k serves late delay 4k + 1. */
    FirstOrderAllPassFilter& lateAllPass(std::int32_t k) { return *lateAllPasses[static_cast<std::size_t>(k)]; }

    // In order of construction; torn down in reverse.
    std::unique_ptr<DelayLine> crossDelay;
    std::vector<std::unique_ptr<Diffuser>> diffusers;
    std::unique_ptr<EarlyReflectionSimulator> earlyReflections;
    std::unique_ptr<FeedbackDelayNetwork> shortNetwork;
    std::unique_ptr<FeedbackDelayEQ> shortEQ;
    std::unique_ptr<Mixer> reflectionMixer;
    std::unique_ptr<HadamardFeedbackMatrix> shortMatrix;
    std::vector<std::unique_ptr<EQFilter>> toneFilters;
    std::unique_ptr<FirstOrderAllPassFilter> dcAllPass;
    std::unique_ptr<FeedbackDelayNetwork> lateNetwork;
    std::unique_ptr<FeedbackDelayEQ> lateEQ;
    std::unique_ptr<HadamardFeedbackMatrix> lateMatrix;
    std::unique_ptr<Mixer> outputMixer;
    std::unique_ptr<FeedbackDelayNetwork> tapBank;
    std::vector<std::unique_ptr<EQFilter>> lateDamping;
    std::vector<std::unique_ptr<FirstOrderAllPassFilter>> lateAllPasses;
    std::vector<std::unique_ptr<EQFilter>> shortDamping;
    // The decay bands' state adapters.
    std::vector<std::unique_ptr<ManagedObject>> adapters;

    // Kept by the space model between its procedures.
    /** Signed: negative for engine 1. */
    float crossFeed = 0.0f;
    float directFeed = 1.0f;
    float darkness = 0.0f;
    float brightBoost = 0.0f;

private:
    void connectDecayBands(KelNParameters& parameters);
    void setUpLateNetwork();
    void setUpTapBank();
    void setUpShortNetwork();
    void coupleWith(ReverbEngine& other);
    void linkFilters(ReverbEngine* other);

    KelNReverb& owner;
    std::int32_t engineIndex;
};
