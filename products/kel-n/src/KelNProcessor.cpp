/*
 * Runs the reverb's audio side: it turns parameter changes into settings of the signal graph and
 * wires that graph for each channel. Input passes the predelay, the shared reverb, the post EQ
 * bands and a compensation gain, is mixed with the dry signal and leaves through the output level.
 * Forwarders call the handlers: those for the space go through SpaceModel, while the post EQ
 * handler recomputes band responses on a frequency grid and derives one gain for the channels. The
 * constructor builds the converters, analyser and reverb before the channels, which connect to
 * them as they are made.
 */
#include "products/kel-n/KelNProcessor.h"

#include "products/kel-n/KelNPlugin.h"

#include "dravenlit/core/ItemEnableState.h"
#include "dravenlit/core/ManagedObject.h"
#include "dravenlit/core/ParameterChangeForwarder.h"
#include "dravenlit/core/UpdatedObject.h"
#include "dravenlit/dsp/LoudnessWeighting.h"
#include "dravenlit/wave/Environment.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

constexpr float kEpsilon = 1.1920929e-7f;
constexpr double kTiltPivotHz = 640.0;
constexpr float kMillisecondsPerMinute = 60000.0f;

/** The value a parameter's listeners receive. */
float listenerValue(const FloatPluginParameter& p) {
    const FloatPluginParameter::Curve& curve = p.curve();
    const float x = p.value();
    // The curve comes first, then scale and offset; a curve without a forward function is linear.
    // A value of 0.5 with scale 200 and offset 10 gives 110.
    return (curve.forward ? curve.forward(x) : x) * curve.scale + curve.offset;
}

/** The cut shapes keep their slope; every other shape is designed at 12 dB/oct. */
EQFilter::Slope effectiveSlope(AnalogFilterPrototype::Shape shape, EQFilter::Slope slope) {
    // Both the audio filters (through SlopeAdapter) and the response used for compensation take
    // their slope from here, so the gain is computed for the filter that is actually heard.
    return shape == AnalogFilterPrototype::LowPass || shape == AnalogFilterPrototype::HighPass ? slope
                                                                                                : EQFilter::Slope12;
}

/** Hands a post EQ filter the slope of its band as effectiveSlope gives it. */
class SlopeAdapter : public ManagedObject {
public:
    // The two ears are registered by reference, so the adapter has to live as long as the
    // parameters may notify it; the channel keeps it in its adapters list.
    SlopeAdapter(EQFilter& target, PostEQParameterSet& set)
        : filter(target), shapeEar(*this), slopeEar(*this), shape(set.shape.entry()), slope(set.slope.entry()) {
        set.shape.addListener(shapeEar);
        set.slope.addListener(slopeEar);
    }

private:
    struct ShapeEar : ValueAssignable<AnalogFilterPrototype::Shape> {
        explicit ShapeEar(SlopeAdapter& a) : adapter(a) {}
        void setValue(const AnalogFilterPrototype::Shape& value, const void*) override {
            adapter.shape = value;
            adapter.apply();
        }
        SlopeAdapter& adapter;
    };
    struct SlopeEar : ValueAssignable<EQFilter::Slope> {
        explicit SlopeEar(SlopeAdapter& a) : adapter(a) {}
        void setValue(const EQFilter::Slope& value, const void*) override {
            adapter.slope = value;
            adapter.apply();
        }
        SlopeAdapter& adapter;
    };

    // Each ear delivers only one of the two values, so both are remembered and combined here. A
    // slope chosen under another shape is held back as 12 dB/oct and takes effect once the shape
    // becomes LowPass or HighPass.
    void apply() { filter.slope.set(effectiveSlope(shape, slope)); }

    EQFilter& filter;
    ShapeEar shapeEar;
    SlopeEar slopeEar;
    AnalogFilterPrototype::Shape shape;
    EQFilter::Slope slope;
};

} // namespace

// ---- Processor -----------------------------------------------------------------------------------------

KelNProcessor::KelNProcessor(bool stereo)
    : GenericPluginProcessor(stereo ? KelNPlugin::kStereoLayout : KelNPlugin::kMonoLayout),
      KelNParameters(static_cast<GenericPluginBase&>(*this)), grid(kGridPoints), postEQProduct(kGridPoints, 1.0f) {
    // Two separate functions with nearly the same name; both calls are needed.
    initialise();
    // The weighting table is built under the process-wide lock before anything reads it.
    initialize();
    buildFrequencyGrid();
    wave::Environment& env = environment();

    for (std::int32_t b = 0; b < kBandCount; ++b) {
        auto band = std::make_unique<PostBand>();
        band->parameters = postBands.set(b);
        // A squared magnitude of 1 is neutral in the product that updateCompensation forms.
        band->response.assign(kGridPoints, 1.0f);
        postBandRecords.push_back(std::move(band));
    }

    analyserBuffer = std::make_unique<RealTimeAudioBuffer>(env, channelCount(), kAnalyserBlock, kAnalyserGroups,
                                                           kSharedAudioSources);
    analyserBuffer->setProcessPriority(2);
    for (std::int32_t m = 0; m < analyserBuffer->measurementCount(); ++m)
        if (static_cast<std::size_t>(m) < audioSources.size())
            audioSources[static_cast<std::size_t>(m)] = &analyserBuffer->measurement(m);
    // The converters exist only in stereo. In mono the reverb and the channel find a null pointer
    // and connect the level parameters straight to their gains.
    if (channelCount() == 2) {
        inputConverter = std::make_unique<LevelPanConverter>(env);
        outputConverter = std::make_unique<LevelPanConverter>(env);
        inputLevel.addListener(inputConverter->level());
        inputPan.addListener(inputConverter->pan());
        outputLevel.addListener(outputConverter->level());
        outputPan.addListener(outputConverter->pan());
    }

    bindParameters();

    // The order matters: the model refers to the reverb, and a channel's constructor reads the
    // reverb, the output converter and the analyser buffer.
    reverb = std::make_unique<KelNReverb>(env, *this, channelCount(), inputConverter.get());
    model = std::make_unique<SpaceModel>(*reverb);
    for (std::int32_t c = 0; c < channelCount(); ++c) {
        auto made = std::make_unique<KelNChannel>(*this, c);
        // The record is added before the next channel is made, because channel 1 looks up channel
        // 0 to pair its filters.
        kelnChannels.push_back(made.get());
        addChannel(std::move(made));
    }

    // Every binding and space-model procedure runs once, on the values the parameters hold.
    const UpdatedObject::Hold batch(forwarders);
    for (int i = 0; i < parameterCount(); ++i) {
        AbstractPluginParameter* p = parameter(i);
        p->notifyListeners(p->value());
        applyParameter(i);
    }
}

KelNProcessor::~KelNProcessor() {
    teardown();
    environment().beginTeardown();
}

void KelNProcessor::bindParameters() {
    // Makes one forwarder per handler and returns it, so that a parameter that is not a float,
    // such as predelaySync, can be added to the same one.
    auto bind = [this](void (KelNProcessor::*handler)(void*), std::initializer_list<FloatPluginParameter*> list) {
        ParameterChangeForwarder& f = ParameterChangeForwarder::make(forwarders, *this, handler);
        for (FloatPluginParameter* p : list)
            f.addParameter(*p);
        return &f;
    };
    bind(&KelNProcessor::spaceChanged, {&space});
    bind(&KelNProcessor::distanceChanged, {&distance});
    bind(&KelNProcessor::decayRateChanged, {&decayRate});
    bind(&KelNProcessor::brightnessChanged, {&brightness});
    bind(&KelNProcessor::characterChanged, {&character});
    bind(&KelNProcessor::stereoWidthChanged, {&stereoWidth});
    bind(&KelNProcessor::predelayChanged, {&predelay, &predelayOffset})->addParameter(predelaySync);

    ParameterChangeForwarder& post = ParameterChangeForwarder::make(forwarders, *this, &KelNProcessor::postEQChanged);
    for (std::int32_t b = 0; b < kBandCount; ++b) {
        PostEQParameterSet& set = *postBands.set(b);
        post.addParameter(set.state);
        post.addParameter(set.shape);
        post.addParameter(set.slope);
        post.addParameter(set.frequency);
        post.addParameter(set.gain);
        post.addParameter(set.q);
    }
    ParameterChangeForwarder::make(forwarders, *this, &KelNProcessor::analyzerModeChanged).addParameter(analyzerMode);
}

SpaceModel::Inputs KelNProcessor::spaceInputs() const {
    SpaceModel::Inputs in;
    in.space = space.value();
    // The model gets the space twice: the raw parameter value above and here the value mapped
    // through the curve.
    in.spaceMs = listenerValue(space);
    in.decayRate = decayRate.value();
    in.brightness = brightness.value();
    in.character = character.value();
    in.distance = distance.value();
    in.stereoWidth = stereoWidth.value();
    in.channels = channelCount();
    return in;
}

void KelNProcessor::spaceChanged(void*) {
    model->spaceChanged(spaceInputs());
}

void KelNProcessor::distanceChanged(void*) {
    model->distanceChanged(spaceInputs());
}

void KelNProcessor::decayRateChanged(void*) {
    model->decayRateChanged(spaceInputs());
}

void KelNProcessor::brightnessChanged(void*) {
    model->brightnessChanged(spaceInputs());
}

void KelNProcessor::characterChanged(void*) {
    model->characterChanged(spaceInputs());
}

void KelNProcessor::stereoWidthChanged(void*) {
    model->stereoWidthChanged(spaceInputs());
}

void KelNProcessor::predelayChanged(void*) {
    updatePredelay();
}

void KelNProcessor::analyzerModeChanged(void*) {
    const bool on = analyzerMode.entry() != AnalyzerMode::off;
    for (std::int32_t m = 0; m < analyserBuffer->measurementCount(); ++m)
        analyserBuffer->measurement(m).active.set(on);
}

void KelNProcessor::tempoChanged(float bpm) {
    // The finite test has to stand on its own: the comparison is false for NaN, which would
    // otherwise be stored as the tempo. An unchanged tempo ends here, so the delays are not set
    // again.
    if (!std::isfinite(bpm) || std::fabs(bpm - tempo) <= kEpsilon) return;
    tempo = bpm;
    updatePredelay();
}

void KelNProcessor::setTransportHook(double hostTempo, double) {
    tempoChanged(static_cast<float>(hostTempo));
}

// With sync at 0 this is the free predelay. Otherwise the offset counts beats, halved for each
// sync step above 1: offset 1, sync 3 and 120 bpm give 1 / 4 * 60000 / 120 = 125 ms. The synced
// value is capped at the length the channels' delay lines are made with, since a slow tempo could
// exceed it.
float KelNProcessor::predelayMs() const {
    float p = listenerValue(predelay);
    const auto sync = static_cast<std::int32_t>(predelaySync.entry());
    // A host that reports no tempo (0 or below) leaves the free predelay, never a negative one.
    if (sync > 0 && tempo > kEpsilon) {
        const float offset = listenerValue(predelayOffset);
        p = std::min(offset / std::exp2(static_cast<float>(sync - 1)) * kMillisecondsPerMinute / tempo,
                     kLongestPredelayMs);
    }
    return p;
}

void KelNProcessor::updatePredelay() {
    const float p = predelayMs();
    for (KelNChannel* c : kelnChannels)
        c->predelay->delay.setValue(p, nullptr);
}

// The sender is the address of the changed parameter, so only the band that owns it is designed
// again. A null sender stands for all bands. The compensation is recomputed either way, because it
// depends on the product over the bands.
void KelNProcessor::postEQChanged(void* sender) {
    for (const std::unique_ptr<PostBand>& band : postBandRecords) {
        const PostEQParameterSet& set = *band->parameters;
        const bool concerned = sender == nullptr || sender == &set.state || sender == &set.shape ||
                               sender == &set.slope || sender == &set.frequency || sender == &set.gain ||
                               sender == &set.q;
        if (concerned) updateBandResponse(*band);
    }
    updateCompensation();
}

void KelNProcessor::updateBandResponse(PostBand& band) {
    const PostEQParameterSet& set = *band.parameters;
    // A disabled band keeps its old response, which updateCompensation leaves out. Enabling it
    // arrives here with its state as the sender, so the response is current before it counts
    // again.
    if (set.state.entry() != ItemEnableState::enabled) return;
    const double rate = environment().sampleRate();
    const double twoPi = 2.0 * std::numbers::pi;
    const AnalogFilterPrototype::Shape shape = set.shape.entry();
    // The frequency parameter holds log2 of Hz, and the design wants radians per sample: a value
    // of 10 is 1024 Hz, which at 48 kHz gives about 0.134.
    const auto w0 = static_cast<float>(twoPi * std::exp2(static_cast<double>(set.frequency.value())) / rate);
    const auto pivot = static_cast<float>(twoPi * kTiltPivotHz / rate);
    EQFilter::configurePrototype(shape, effectiveSlope(shape, set.slope.entry()), set.gain.value(),
                                 listenerValue(set.q), w0, band.prototype, pivot);
    // The result is squared magnitude, so bands combine by multiplication and the root is left to
    // updateCompensation.
    band.prototype.magnitudesSquared(grid.data(), band.response.data(), kGridPoints);
}

// Multiplies the responses of the enabled bands, takes the loudness-weighted sum of the amplitudes
// and uses its inverse as the gain. If the bands raise every point to a squared magnitude of 4,
// the amplitude is 2, the sum is twice that of a flat EQ and the gain is half, as long as the sum
// stays above the floor. With no band enabled the product stays 1 throughout.
void KelNProcessor::updateCompensation() {
    std::fill(postEQProduct.begin(), postEQProduct.end(), 1.0f);
    for (const std::unique_ptr<PostBand>& band : postBandRecords) {
        if (band->parameters->state.entry() != ItemEnableState::enabled) continue;
        for (std::size_t k = 0; k < postEQProduct.size(); ++k)
            postEQProduct[k] *= band->response[k];
    }
    const std::array<float, kGridPoints>& weights = LoudnessWeighting::weights();
    double sum = 0.0;
    for (std::size_t k = 0; k < postEQProduct.size(); ++k)
        sum += static_cast<double>(weights[k]) * std::sqrt(static_cast<double>(std::max(postEQProduct[k], 0.0f)));
    // The floor keeps the division finite when the bands remove nearly everything.
    const float gain = 1.0f / std::max(static_cast<float>(sum), kCompensationSumFloor);
    for (KelNChannel* c : kelnChannels)
        c->compensation->gain().setValue(gain, nullptr);
}

// The grid is in radians per sample, the unit of w0 in updateBandResponse, so it holds for one
// sample rate only. A point at 1000 Hz becomes about 0.131 at 48 kHz.
void KelNProcessor::buildFrequencyGrid() {
    const double rate = environment().sampleRate();
    for (std::int32_t k = 0; k < kGridPoints; ++k)
        grid[static_cast<std::size_t>(k)] = static_cast<float>(2.0 * std::numbers::pi * LoudnessWeighting::gridHz(k) / rate);
}

void KelNProcessor::sampleRateChanged() {
    GenericPluginProcessor::sampleRateChanged();
    buildFrequencyGrid();
    // The responses were computed on the old grid: every band is designed anew for the new rate.
    if (reverb != nullptr) postEQChanged(nullptr);
}

void KelNProcessor::firstInstanceInit(std::int32_t) {
    // Made here, before any audio thread reads them.
    LoudnessWeighting::weights();
}

const std::array<float, KelNProcessor::kGridPoints>& KelNProcessor::loudnessWeights() {
    return LoudnessWeighting::weights();
}

// Limits a chunk to the shortest distance at which a feedback network reads behind its write
// position, so that a delay does not need samples of the chunk still being computed. Rates from
// kFullChunkRate upwards use the fixed maximum.
std::int32_t KelNProcessor::maximumChunkSize() {
    wave::Environment& env = environment();
    if (env.sampleRate() >= kFullChunkRate) return kMaximumChunk;
    const std::int32_t largest = env.maxBlockSize();
    std::int32_t shortest = largest;
    for (std::int32_t e = 0; e < KelNReverb::kEngines; ++e) {
        ReverbEngine& engine = reverb->engine(e);
        shortest = std::min({shortest, engine.lateNetwork->shortestReadDistance(),
                             engine.shortNetwork->shortestReadDistance()});
    }
    // Rounds down to a multiple of 4 but not below 4, then caps at the block size: 39 becomes 36,
    // and 3 would become 0 and is raised to 4.
    return std::min(std::max(shortest & ~3, 4), largest);
}

// ---- Channel -------------------------------------------------------------------------------------------

KelNProcessor::KelNChannel::KelNChannel(KelNProcessor& owner, std::int32_t channelIndex)
    : Channel(owner), index(channelIndex) {
    wave::Environment& env = owner.environment();
    mixer = std::make_unique<EffectMixer>(env);
    mixer->mix.parameter().setRange(-1.0f, 1.0f);

    EQFilter prototypeFilter(env, kPostFilterSections);
    for (std::int32_t b = 0; b < kBandCount; ++b)
        postEQ.push_back(std::make_unique<EQFilter>(prototypeFilter, EQFilter::KeepConfiguration{}));
    // predelayMs caps the synced delay at this same constant; the two have to stay equal.
    predelay = std::make_unique<DelayLine>(env, kLongestPredelayMs);
    compensation = std::make_unique<VolumeFilter>(env);
    outputLevel = std::make_unique<VolumeFilter>(env);
    outputLevel->gain().parameter().setRange(0.0f, kLargestOutputGain);
    compensation->gain().parameter().setRange(kLowestCompensation, kHighestCompensation);

    if (owner.outputConverter != nullptr)
        outputLevel->gain().setProducer(&owner.outputConverter->output(index));
    else
        owner.outputLevel.addListener(outputLevel->gain());

    predelay->readType.set(DelayLine::ReadType::Crossfaded);
    // With both ramps at 0 a new time reaches the line at once, and the crossfaded read covers the
    // jump instead of a glide that would bend the pitch.
    predelay->delay.parameter().slowRamp.set(0.0f);
    predelay->delay.parameter().fastRamp.set(0.0f);
    predelay->setInput(&mainInput);
    KelNReverb& wet = *owner.reverb;
    wet.inputStage->setInput(index, predelay.get());
    // In mono the single channel feeds both inputs of the stage, because each of the two engines
    // reads its own output of it.
    if (owner.channelCount() == 1) wet.inputStage->setInput(1, predelay.get());

    for (std::int32_t b = 0; b < kBandCount; ++b) {
        EQFilter& filter = postFilter(b);
        filter.setInput(b == 0 ? static_cast<wave::Producer*>(&wet.outputStage->output(index)) : &postFilter(b - 1));
        // Nothing but the next band reads a band: the chain's plain passes go as one cascade.
        if (b > 0) postFilter(b - 1).setChainNext(&filter);
        PostEQParameterSet& set = *owner.postBands.set(b);
        auto enabled = std::make_unique<ItemEnableStateToEnabledAdapter>(filter.enabled);
        set.state.addListener(*enabled);
        adapters.push_back(std::move(enabled));
        set.frequency.addListener(filter.frequency);
        set.gain.addListener(filter.gain);
        set.q.addListener(filter.q);
        set.shape.addListener(filter.shape);
        adapters.push_back(std::make_unique<SlopeAdapter>(filter, set));
        // Channel 0 already exists at this point. Sharing one set of coefficients is valid because
        // both sides listen to the same band parameters.
        if (index == 1) {
            EQFilter& left = owner.kelnChannel(0).postFilter(b);
            filter.setPartner(&left);
            left.setPartner(&filter);
            filter.link(BiquadFilter::kSharedCoefficients);
        }
    }

    mixer->panningLaw.set(EffectMixer::PanningLaw::EqualPower);
    // The dry signal is connected first and the wet one second. Keep this order: connect takes no
    // index that would tell them apart.
    mixer->connect(&mainInput);
    compensation->setInput(&postFilter(kBandCount - 1));
    mixer->connect(compensation.get());
    outputLevel->setInput(mixer.get());
    output = outputLevel.get();
    owner.mix.addListener(mixer->mix);

    // The analyser compares the delayed input as it enters the reverb with the wet signal after EQ
    // and compensation, before mix and output level act on it.
    owner.analyserBuffer->measurement(0).setInput(index, &wet.inputStage->output(index));
    owner.analyserBuffer->measurement(1).setInput(index, compensation.get());
}

KelNProcessor::KelNChannel::~KelNChannel() = default;
