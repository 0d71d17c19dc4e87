/*
 * Builds one of the reverb's two engines and wires its signal graph. The input is diffused and
 * filtered, then feeds the early reflections, a late feedback network and a short one. The tap
 * bank collects diffused input, reflections and the late matrix, and goes with the short network
 * into the output mixer, which feeds the reverb's output stage. The engine built second gets the
 * first as other and adds the cross-connections and filter pairs for both, so the engines have to
 * be made in that order.
 */
#include "products/kel-n/ReverbEngine.h"

#include "products/kel-n/KelNParameters.h"
#include "products/kel-n/KelNReverb.h"

#include "dravenlit/core/ItemEnableState.h"
#include "dravenlit/wave/Environment.h"

#include <cmath>

namespace {

constexpr std::int32_t kNetworkFlags = FeedbackDelayNetwork::kFeedback | FeedbackDelayNetwork::kExternalInput;

constexpr float kDiffuserRatio[2] = {2.341647f, 1.643172f};
// Diffusers 1 to 3: total delay (ms) per engine, and diffusion.
constexpr float kDiffuserSizeMs[2][3] = {{6.3f, 30.7f, 19.5f}, {6.6f, 30.3f, 18.5f}};
constexpr float kDiffusion[3] = {0.6f, 0.7f, 0.5f};

constexpr float kShortMaximaMs[2][2] = {{170.0f, 471.0f}, {290.0f, 523.0f}};
// One row per engine, one column per delay, in ms.
constexpr float kLateMaximaMs[2][16] = {
    {219, 246, 276, 311, 349, 392, 441, 495, 86, 97, 109, 122, 137, 154, 173, 195},
    {232, 261, 293, 329, 370, 416, 467, 525, 91, 103, 115, 130, 146, 164, 184, 206}};
constexpr float kTapLengthsMs[2][16] = {
    {1.0f, 5.6512f, 12.673f, 22.78f, 39.0283f, 58.4907f, 77.6444f, 98.0044f, 116.058f, 134.457f, 152.076f,
     175.008f, 198.658f, 227.33f, 253.46f, 286.377f},
    {3.00014f, 7.19211f, 15.8412f, 27.123f, 43.4931f, 65.4332f, 86.1367f, 105.507f, 126.006f, 142.265f,
     163.341f, 182.24f, 210.01f, 234.585f, 268.915f, 294.013f}};

constexpr float kShortDampingHz[2][2] = {{2921.0f, 2347.0f}, {3336.0f, 1947.0f}};
// Some gains are negative, and the largest magnitude is 1.21; kShortOutputGainLimit has to stay
// above it.
constexpr float kShortOutputGains[2][2] = {{0.81f, -1.21f}, {-0.99f, 1.18f}};
constexpr float kShortOutputGainLimit = 1.5f;

constexpr float kLowShelfLog2Hz = 7.643856f; // 200 Hz
constexpr float kLowShelfQ = 0.3f;
constexpr float kDcAllPassLog2Hz = 4.3923173f; // 21 Hz
constexpr std::int32_t kReflectionSeedBase = 68;
constexpr float kReflectionFadePortion = 0.6f;
constexpr float kReflectionFadeLevel = 0.1f;

// Late damping pairs by delay index (engine 0, engine 1); the space model gives both the same settings.
constexpr std::int32_t kDampingPairs[2][4][2] = {{{0, 14}, {2, 8}, {4, 10}, {6, 12}},
                                                 {{4, 2}, {6, 12}, {8, 14}, {10, 0}}};
constexpr float kLinkTolerance = 1.1920929e-7f;

// Reads count entries from maxima, so a delay count may not exceed the columns of the table row
// passed in.
std::unique_ptr<FeedbackDelayNetwork> makeNetwork(wave::Environment& env, const float* maxima,
                                                  std::int32_t count, std::int32_t flags) {
    return std::make_unique<FeedbackDelayNetwork>(env, count, std::span<const float>(maxima, count), flags);
}

void setValue(FloatParameterBus& bus, float value) {
    bus.setValue(value, nullptr);
}

// Partners are set in both directions, but the link is made once, through a. Shared mode is right
// only while both filters have equal settings.
void pair(BiquadFilter& a, BiquadFilter& b, std::int32_t mode) {
    a.setPartner(&b);
    b.setPartner(&a);
    a.link(mode);
}

} // namespace

ReverbEngine::ReverbEngine(KelNReverb& reverb, std::int32_t index, KelNParameters& parameters,
                           ReverbEngine* other)
    : owner(reverb), engineIndex(index) {
    wave::Environment& env = reverb.processingEnvironment();
    const auto e = static_cast<std::size_t>(index);

    crossDelay = std::make_unique<DelayLine>(env, kCrossDelayMaximumMs);
    Diffuser prototypeDiffuser(env);
    // Set on the prototype before the copies are made, so that all diffusers of the engine take
    // the ratio over.
    prototypeDiffuser.ratio.set(kDiffuserRatio[e]);
    for (std::int32_t i = 0; i < kDiffusers; ++i)
        diffusers.push_back(std::make_unique<Diffuser>(prototypeDiffuser));
    earlyReflections = std::make_unique<EarlyReflectionSimulator>(env);
    shortNetwork = makeNetwork(env, kShortMaximaMs[e], kShortDelays, kNetworkFlags);
    shortEQ = std::make_unique<FeedbackDelayEQ>();
    reflectionMixer = std::make_unique<Mixer>(env, 3);
    shortMatrix = std::make_unique<HadamardFeedbackMatrix>(env, kShortDelays);
    EQFilter prototypeTone(env, 1);
    for (std::int32_t i = 0; i < kToneFilters; ++i)
        toneFilters.push_back(std::make_unique<EQFilter>(prototypeTone, EQFilter::KeepConfiguration{}));
    dcAllPass = std::make_unique<FirstOrderAllPassFilter>(env);
    lateNetwork = makeNetwork(env, kLateMaximaMs[e], kLateDelays, kNetworkFlags);
    lateEQ = std::make_unique<FeedbackDelayEQ>();
    lateMatrix = std::make_unique<HadamardFeedbackMatrix>(env, kLateDelays);
    outputMixer = std::make_unique<Mixer>(env, 2);
    // Flags of 0 leave out feedback and the external input: the tap bank only delays what its
    // columns bring, and setUpTapBank adds them.
    tapBank = makeNetwork(env, kTapLengthsMs[e], kTaps, 0);

    for (std::unique_ptr<EQFilter>& t : toneFilters) {
        t->shape.set(AnalogFilterPrototype::LowPass);
        t->slope.set(EQFilter::Slope12);
    }
    // Overrides the low-pass given to every tone filter just above; filters 4 and 5 likewise get a
    // gentler slope further down.
    tone(3).shape.set(AnalogFilterPrototype::LowShelfCentred);
    setValue(tone(3).frequency, kLowShelfLog2Hz);
    setValue(tone(3).q, kLowShelfQ);

    for (std::int32_t i = 1; i < kDiffusers; ++i) {
        // The tables start at diffuser 1, hence i - 1: diffuser 1 of engine 0 gets 6.3 ms and 0.6.
        // Diffuser 0 is given neither here.
        diffuser(i).size.set(kDiffuserSizeMs[e][i - 1]);
        diffuser(i).amount.set(kDiffusion[i - 1]);
    }

    // The front end.
    diffuser(0).setInput(&reverb.inputStage->output(index));
    // Diffuser 0 splits three ways: filter 1 goes to the first taps, filter 2 through diffuser 1
    // to the remaining taps, and filter 3 through filter 0 to the reflections, the all-pass and
    // the short network's mixer.
    tone(1).setInput(&diffuser(0));
    tone(2).setInput(&diffuser(0));
    tone(3).setInput(&diffuser(0));
    tone(0).setInput(&tone(3));
    diffuser(1).setInput(&tone(2));
    diffuser(2).setInput(&tone(4));
    // The engine does not read its own cross delay; coupleWith connects it to the other engine's
    // tap bank.
    crossDelay->setInput(&diffuser(2));
    crossDelay->readType.set(DelayLine::ReadType::Crossfaded);
    reverb.outputStage->setInput(index, outputMixer.get());

    // The EQs are attached and the gains computed before the decay parameters are connected, so a
    // band change finds a network to act on.
    lateEQ->attach(*lateNetwork);
    shortEQ->attach(*shortNetwork);
    lateNetwork->updateAllGains();
    shortNetwork->updateAllGains();
    connectDecayBands(parameters);

    earlyReflections->setInput(&tone(0));
    // Engine 0 passes 68 and engine 1 passes 69, so the two do not ask for the same set of taps.
    earlyReflections->generateTaps(index + kReflectionSeedBase);
    earlyReflections->fadePortion.set(kReflectionFadePortion);
    earlyReflections->fadeLevel.set(kReflectionFadeLevel);

    setUpLateNetwork();
    setValue(dcAllPass->frequency, kDcAllPassLog2Hz);
    dcAllPass->setInput(&tone(0));
    // The late network's feed runs from filter 0 through the all-pass and filter 4; diffuser 2,
    // and with it the cross delay, branches off the same filter.
    tone(4).slope.set(EQFilter::Slope6);
    tone(4).setInput(dcAllPass.get());
    lateNetwork->setInput(&tone(4));

    setUpTapBank();
    outputMixer->setInput(0, tapBank.get());
    setUpShortNetwork();
    outputMixer->setInput(1, shortNetwork.get());

    // Comes after the set-up calls: coupling needs the matrices and tap banks of both engines, and
    // linking needs the damping and all-pass filters those calls create.
    if (other != nullptr) coupleWith(*other);
    linkFilters(other);
}

ReverbEngine::~ReverbEngine() = default;

void ReverbEngine::connectDecayBands(KelNParameters& parameters) {
    for (std::int32_t b = 0; b < FeedbackDelayEQ::kBandCount; ++b) {
        DecayEQParameterSet& set = *parameters.decayBands.set(b);
        // The late and the short EQ follow the same parameters, so a decay band shapes both
        // networks alike.
        for (FeedbackDelayEQ* eq : {lateEQ.get(), shortEQ.get()}) {
            FeedbackDelayEQ::DecayBand& band = eq->band(b);
            auto adapter = std::make_unique<ItemEnableStateToEnabledAdapter>(band.enabled);
            set.state.addListener(*adapter);
            // The parameter was given a reference to the adapter, so the engine keeps it alive.
            adapters.push_back(std::move(adapter));
            set.frequency.addListener(band.frequency);
            set.rate.addListener(band.rate);
            set.q.addListener(band.q);
            set.shape.addListener(band.shape);
        }
    }
}

void ReverbEngine::setUpLateNetwork() {
    wave::Environment& env = owner.processingEnvironment();
    EQFilter prototypeDamping(env, 1);
    prototypeDamping.shape.set(AnalogFilterPrototype::HighShelf);
    prototypeDamping.slope.set(EQFilter::Slope6);
    for (std::int32_t k = 0; k < kLateDamping; ++k)
        lateDamping.push_back(std::make_unique<EQFilter>(prototypeDamping, EQFilter::KeepConfiguration{}));
    for (std::int32_t k = 0; k < kLateAllPasses; ++k)
        lateAllPasses.push_back(std::make_unique<FirstOrderAllPassFilter>(env));
    for (std::int32_t i = 0; i < kLateDelays; ++i) {
        FeedbackDelayNetwork::Delay& d = lateNetwork->delay(i);
        BiquadFilter* spliced = nullptr;
        // Even delays get a damping filter, and every fourth delay from 1 an all-pass: delay 4
        // takes damping filter 2, delay 5 takes all-pass 1, and delay 7 takes neither.
        if (i % 2 == 0) spliced = &lateDampingFilter(i / 2);
        if (i % 4 == 1) spliced = &lateAllPass((i - 1) / 4);
        if (spliced != nullptr) {
            // The filter takes over the line's present input before it becomes that input itself.
            // In the reverse order it would be connected to its own output.
            spliced->setInput(d.lineInput());
            d.setLineInput(spliced);
        }
        // Only the even delays, the ones with damping, are modulated.
        d.modulationEnabled.set(i % 2 == 0);
    }
    lateMatrix->connectTo(*lateNetwork);
}

void ReverbEngine::setUpTapBank() {
    const auto e = static_cast<std::size_t>(engineIndex);
    for (std::int32_t i = 0; i < kTaps; ++i) {
        FeedbackDelayNetwork::Delay& d = tapBank->delay(i);
        d.modulationEnabled.set(true);
        d.length.set(kTapLengthsMs[e][static_cast<std::size_t>(i)]);
    }
    // The column is made without a source and then filled in two parts: taps 0 to 3 from tone
    // filter 1, the rest from diffuser 1.
    const std::int32_t inputs = tapBank->addInputColumn(nullptr, false);
    tapBank->connectColumn(inputs, 0, &tone(1), 4);
    tapBank->connectColumn(inputs, 4, &diffuser(1), kTaps - 4);
    tapBank->addInputColumn(earlyReflections.get(), false);
    tapBank->addInputColumn(lateMatrix.get(), true);
}

void ReverbEngine::setUpShortNetwork() {
    wave::Environment& env = owner.processingEnvironment();
    const auto e = static_cast<std::size_t>(engineIndex);
    EQFilter prototypeDamping(env, 1);
    prototypeDamping.shape.set(AnalogFilterPrototype::HighShelf);
    prototypeDamping.slope.set(EQFilter::Slope6);
    // The range is widened before the loop below writes the gains, as a gain of -1.21 needs a
    // range that reaches below zero.
    shortNetwork->outputMixer().setGainRange(-kShortOutputGainLimit, kShortOutputGainLimit);
    for (std::int32_t i = 0; i < kShortDelays; ++i) {
        const auto k = static_cast<std::size_t>(i);
        shortDamping.push_back(std::make_unique<EQFilter>(prototypeDamping, EQFilter::KeepConfiguration{}));
        // The filter's frequency is log2 of Hz, so 2921 Hz is stored as about 11.51.
        setValue(shortDamping.back()->frequency, std::log2(kShortDampingHz[e][k]));
    }
    for (std::int32_t i = 0; i < kShortDelays; ++i) {
        FeedbackDelayNetwork::Delay& d = shortNetwork->delay(i);
        setValue(*shortNetwork->outputMixer().gain(i), kShortOutputGains[e][static_cast<std::size_t>(i)]);
        EQFilter& damping = shortDampingFilter(i);
        // Same splice as in the late network: first the filter takes the line's input, then the
        // line takes the filter.
        damping.setInput(d.lineInput());
        d.setLineInput(&damping);
    }
    shortMatrix->connectTo(*shortNetwork);

    reflectionMixer->setInput(0, &tone(0));
    reflectionMixer->setInput(1, &earlyReflections->output(0));
    // This reads a line inside the tap bank, at delay 4, rather than the bank's mixed output. The
    // short network is therefore also fed by diffuser 1 and whatever else enters that tap.
    reflectionMixer->setInput(2, &tapBank->delay(4).line());
    diffuser(3).setInput(reflectionMixer.get());
    tone(5).slope.set(EQFilter::Slope6);
    tone(5).setInput(&diffuser(3));
    shortNetwork->setInput(&tone(5));
}

// Called once, from the second engine's constructor, and adds the connections for both directions;
// calling it from each engine would add every column twice.
void ReverbEngine::coupleWith(ReverbEngine& other) {
    // Each network's column 1 is the other engine's matrix.
    for (auto [late, matrix] : {std::pair{other.lateNetwork.get(), lateMatrix.get()},
                                std::pair{lateNetwork.get(), other.lateMatrix.get()},
                                std::pair{other.shortNetwork.get(), shortMatrix.get()},
                                std::pair{shortNetwork.get(), other.shortMatrix.get()}}) {
        const std::int32_t column = late->addInputColumn(matrix, false);
        // The column uses the gain of the matrix it comes from, so the coupling follows that
        // matrix's own setting.
        late->setColumnGain(column, matrix->gain());
    }
    for (auto [mine, theirs] : {std::pair{this, &other}, std::pair{&other, this}}) {
        const std::int32_t cross = mine->tapBank->addInputColumn(nullptr, false);
        // One cross delay feeds all taps of the opposite engine, beside that engine's reflections
        // and late matrix.
        mine->tapBank->connectColumn(cross, 0, theirs->crossDelay.get(), kTaps);
        mine->tapBank->addInputColumn(theirs->earlyReflections.get(), false);
        mine->tapBank->addInputColumn(theirs->lateMatrix.get(), true);
    }
}

// Pairs filters so that they are processed together. The late damping pairs lie within one engine;
// the other pairs join the two engines and are made only when other is given.
void ReverbEngine::linkFilters(ReverbEngine* other) {
    const auto e = static_cast<std::size_t>(engineIndex);
    for (const auto& delays : kDampingPairs[e]) {
        // The table names delays, and only even ones carry damping, so halving gives the filter:
        // the pair {2, 8} means filters 1 and 4.
        EQFilter& a = lateDampingFilter(delays[0] / 2);
        EQFilter& b = lateDampingFilter(delays[1] / 2);
        // Targets are compared, not the current values, so a ramp still running does not decide
        // the outcome. Frequency and gain must both match before one filter may use the other's
        // coefficients.
        const bool agree = std::fabs(a.frequency.parameter().target() - b.frequency.parameter().target()) <=
                               kLinkTolerance &&
                           std::fabs(a.gain.parameter().target() - b.gain.parameter().target()) <= kLinkTolerance;
        if (agree) {
            pair(a, b, BiquadFilter::kSharedCoefficients);
        } else {
            // Both the link and the partners are cleared, so a pair whose settings have drifted
            // apart does not keep sharing coefficients.
            a.unlink();
            b.unlink();
            a.setPartner(nullptr);
            b.setPartner(nullptr);
        }
    }
    if (other == nullptr) return;
    // The tone filters carry equal settings on both sides; the short damping and all-pass frequencies differ
    // per engine, so those pairs are processed together but design their own coefficients.
    for (std::int32_t i = 0; i < kShortDelays; ++i)
        pair(shortDampingFilter(i), other->shortDampingFilter(i), BiquadFilter::kSeparateCoefficients);
    for (std::int32_t i = 0; i < kToneFilters; ++i)
        pair(tone(i), other->tone(i), BiquadFilter::kSharedCoefficients);
    for (std::int32_t i = 0; i < kLateAllPasses; ++i)
        pair(lateAllPass(i), other->lateAllPass(i), BiquadFilter::kSeparateCoefficients);
}
