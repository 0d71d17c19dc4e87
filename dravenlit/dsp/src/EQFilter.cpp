/*
 * Turns the frequency, gain and q inputs of an equalizer band into biquad coefficients and tells
 * the processor how many samples each set lasts. computeCoefficients() compares the inputs with
 * those last used; a change leads through updateFrequencyDerived() and updateCoefficients() to
 * designAtGain(), which designs an analog prototype and converts it. The result is written in
 * place into current, where the processor reads it. For per-sample gain, moveGainBracket() keeps
 * two sets one dB apart to interpolate between, which saves most designs. Setting lastFrequency to
 * -1 is the common way to ask for a fresh design.
 */
#include "dravenlit/dsp/EQFilter.h"

#include "dravenlit/wave/Environment.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

using Shape = AnalogFilterPrototype::Shape;

// An absolute tolerance. From 2 upwards neighbouring floats lie further apart than this, so there
// it amounts to a plain test for inequality.
constexpr float kNoChange = 1.1920929e-7F;
constexpr float kFrequencyJump = 0.1F;                // octaves: a larger move is followed every 4 samples
constexpr std::int32_t kJumpInterval = 4;             // samples between checks for a frequency jump
constexpr std::int32_t kGlideInterval = 32;           // samples between designs of a small glide
constexpr float kFadedGain = 0.05F;                   // dB: below this the band fades towards the dry signal
constexpr float kMinDesignGain = 0.01F;               // dB: the smallest gain a band is designed at
constexpr float kBracketWidth = 1.0F;                 // dB between the two sets of the gain interpolation
constexpr float kBracketNearZero = 1.01F;             // far end of the brackets next to 0 dB
constexpr double kPivotRadiansHz = 4021.238596594935; // 2 pi x 640 Hz, the centre of FlatTilt
constexpr float kMaxWarpedFrequency = 3.1315928F;
constexpr float kLn10Over20 = 0.115129255F;
constexpr float kQWarp = 0.13554251F; // 0.5 / ln 40
constexpr float kTiltSlope = 0.2F;    // dB per octave per dB of tilt gain
constexpr float kMaxTilt = 30.0F;
constexpr std::int32_t kRecordSize = 5;

// Both tables are indexed by slope up to and including Brickwall, which therefore may not exceed
// 9. They differ in the last entry alone, 16 against 12, and that makes isSlopeApplicable() refuse
// index 9 for band shapes.
constexpr std::int32_t kNominalOrders[10] = {1, 2, 3, 4, 5, 6, 8, 12, 16, 16};
constexpr std::int32_t kSlopeOrders[10] = {1, 2, 3, 4, 5, 6, 8, 12, 16, 12};

bool isBandShape(Shape shape) {
    return shape == AnalogFilterPrototype::Bell || shape == AnalogFilterPrototype::BandPass ||
           shape == AnalogFilterPrototype::Notch;
}

bool isShelfShape(Shape shape) {
    return shape == AnalogFilterPrototype::LowShelf || shape == AnalogFilterPrototype::LowShelfCentred ||
           shape == AnalogFilterPrototype::HighShelf || shape == AnalogFilterPrototype::HighShelfCentred;
}

// Shelves and tilts squeeze q into a narrower range: 1/40 gives 0.125, 1 gives 0.125 * sqrt(32) =
// 0.707 and 40 gives 4. The logarithm needs a q above 0.
float designQ(Shape shape, float q) {
    if (isShelfShape(shape) || shape == AnalogFilterPrototype::TiltShelf ||
        shape == AnalogFilterPrototype::FlatTilt)
        return 0.125F * std::pow(32.0F, kQWarp * std::log(q) + 0.5F);
    return AnalogFilterPrototype::kButterworthQ * q;
}

// Values from a bus that another producer drives may lie outside the bus range or be NaN: each is kept in
// its range (NaN at the lower end) before a design sees it.
float clampOrLowest(float x, float lowest, float highest) {
    return x >= lowest ? (x <= highest ? x : highest) : lowest;
}

bool differs(float a, float b) {
    return std::fabs(a - b) > kNoChange;
}

} // namespace

// A granularity other than 1 becomes 4. Frequency is held as the base-2 logarithm of hertz, so the
// starting value 10 means 1024 Hz.
EQFilter::EQFilter(wave::Environment& env, std::int32_t maxSections, std::int32_t granularitySamples)
    : BiquadFilter(env, std::clamp(maxSections, 1, kMaxSections), granularitySamples == 1 ? 1 : 4),
      frequency(env, 10.0F), gain(env, 0.0F), q(env, 1.0F), granularity(granularitySamples == 1 ? 1 : 4) {
    initializeParameterRanges();
}

// Takes over the granularity, but frequency, gain and q begin at the defaults and not at the
// original's values.
EQFilter::EQFilter(EQFilter& original)
    : BiquadFilter(original.environment, original), frequency(original.environment, 10.0F),
      gain(original.environment, 0.0F), q(original.environment, 1.0F), granularity(original.granularity) {
    initializeParameterRanges();
}

// The inputs begin at the targets of the model's parameters, so a value still moving in the model
// starts at its destination here.
EQFilter::EQFilter(const EQFilter& model, KeepConfiguration)
    : BiquadFilter(model), coefficientCalculation(this, model.coefficientCalculation.get()),
      frequency(environment, model.frequency.parameter().target()),
      gain(environment, model.gain.parameter().target()),
      sampleAccurateGain(this, model.sampleAccurateGain.get()), q(environment, model.q.parameter().target()),
      shape(this, model.shape.get()), slope(this, model.slope.get()), granularity(model.granularity) {
    initializeParameterRanges();
}

EQFilter::~EQFilter() = default;

void EQFilter::initializeParameterRanges() {
    mix = 1.0F;
    interpolating = false;
    frequency.parameter().setRange(kMinFrequency, kMaxFrequency);
    gain.parameter().setRange(kMinGain, kMaxGain);
    q.parameter().setRange(kMinQ, kMaxQ);
    processor().resetMode.set(BiquadProcessor::ResetToFirstSample);
    // Named with its class because this runs during construction, when no override of a derived
    // class could be reached.
    EQFilter::reset();
}

void EQFilter::reset() {
    BiquadFilter::reset();
    // -1 stands for no valid design. It has to lie below kMinFrequency by more than
    // kFrequencyJump, so that the next block sees a jump and designs at its first sample.
    lastFrequency = -1.0F;
    lowerGain = upperGain = lastGain = 0.0F;
    interpolating = false;
    lastQ = 1.0F;
    w0 = 1.0F;
    // The pivot in radians per sample, about 0.0838 at 48000 Hz. It depends on the sample rate and
    // so is worked out again at each reset.
    pivot = static_cast<float>(kPivotRadiansHz / static_cast<double>(environment.sampleRate()));
}

void EQFilter::unlink() {
    BiquadFilter::unlink();
    lastFrequency = -1.0F;
}

// computeCoefficients() looks for changes in the inputs only, and a new property value leaves
// those as they were. A branch that alters the resulting coefficients therefore has to invalidate
// lastFrequency itself.
void EQFilter::propertyChanged(AbstractProperty& property) {
    noteChange();
    if (&property == &enabled) {
        BiquadFilter::propertyChanged(property);
        if (enabled.get()) lastFrequency = -1.0F;
    } else if (&property == &shape || &property == &slope) {
        lastFrequency = -1.0F;
        processor().requestSoftReset();
        // The structure follows the shape as well: a gain shape with per-sample gain interpolates in
        // state-variable form, whatever was set first.
        if (&property == &shape) applyStructure();
    } else if (&property == &sampleAccurateGain) {
        applyStructure();
        lastFrequency = -1.0F;
    } else if (&property == &coefficientCalculation) {
        // Steady inputs would otherwise keep the old calculation until they move.
        lastFrequency = -1.0F;
    }
}

// The processor is given the address of current, so designs may change the contents of that array
// but not its place.
void EQFilter::applyStructure() {
    const bool stateVariable = sampleAccurateGain.get() && isGainShape(shape.get());
    processor().setStructure(stateVariable, &current[0].c[0]);
}

bool EQFilter::isGainShape(Shape s) {
    return isShelfShape(s) || s == AnalogFilterPrototype::TiltShelf || s == AnalogFilterPrototype::Bell ||
           s == AnalogFilterPrototype::FlatTilt;
}

// Band shapes need an even order, so index 2 gives 3 for a shelf but 4 for a bell. An index
// outside the table falls back to 2, and FlatTilt ignores the slope.
std::int32_t EQFilter::filterOrder(Shape s, std::int32_t slopeIndex) {
    if ((s == AnalogFilterPrototype::LowPass || s == AnalogFilterPrototype::HighPass) &&
        slopeIndex == Brickwall)
        return 12;
    if (s == AnalogFilterPrototype::FlatTilt) return 6;
    std::int32_t order = slopeIndex >= 0 && slopeIndex <= Brickwall ? kNominalOrders[slopeIndex] : 2;
    if (isBandShape(s) && order % 2 != 0) ++order;
    return order;
}

// A slope applies to a band shape only if rounding to an even order leaves it alone: index 2 asks
// for 3 and gets 4, so it is refused, while index 3 asks for 4 and passes.
bool EQFilter::isSlopeApplicable(Shape s, std::int32_t slopeIndex) {
    if (s == AnalogFilterPrototype::AllPass || s == AnalogFilterPrototype::FlatTilt) return false;
    if (!isBandShape(s)) return true;
    if (slopeIndex < 0 || slopeIndex > Brickwall) return false;
    return filterOrder(s, slopeIndex) == kSlopeOrders[slopeIndex];
}

// bandW0 and tiltPivot are in radians per sample and must be above 0, as they are inverted and go
// into a logarithm. FlatTilt is designed at the pivot and then shifted in level; the other shapes
// are designed at bandW0 itself.
void EQFilter::configurePrototype(Shape s, std::int32_t slopeIndex, float gainDb, float bandQ, float bandW0,
                                  AnalogFilterPrototype& target, float tiltPivot) {
    AnalogFilterPrototype::Family family = AnalogFilterPrototype::Butterworth;
    if ((s == AnalogFilterPrototype::LowPass || s == AnalogFilterPrototype::HighPass) &&
        slopeIndex == Brickwall) {
        family = AnalogFilterPrototype::Elliptic;
        bandQ = 1.0F;
    }
    float g = gainDb;
    // NaN is caught first because std::clamp would let it through.
    if (isGainShape(s)) g = std::isnan(g) ? kMinGain : std::clamp(g, kMinGain, kMaxGain);
    // Moving the crossing away from the pivot pushes one end further out whichever way it moves and whatever
    // the sign of the gain, so the scaling applies in both directions.
    if (s == AnalogFilterPrototype::FlatTilt && bandW0 != tiltPivot) {
        // Keeps the tilt plus its shift within 30 dB. With g = 20 and a crossing 5 octaves from
        // the pivot, the shift is 0.2 * 20 * 5 = 20 dB and l = 40, so g becomes 20 * 30 / 40 = 15;
        // shift and gain are then 15 dB each.
        const float x = std::log2(bandW0 / tiltPivot);
        const float l = std::fabs(x * std::fabs(kTiltSlope * g)) + std::fabs(g);
        g = g * kMaxTilt / std::max(l, kMaxTilt);
    }
    const float linear = std::exp(g * kLn10Over20);
    target.design(family, s, filterOrder(s, slopeIndex), designQ(s, bandQ), linear);
    if (s != AnalogFilterPrototype::FlatTilt) {
        target.setFrequency(bandW0, 1.0 / static_cast<double>(bandW0));
        return;
    }
    target.setFrequency(tiltPivot, 1.0 / static_cast<double>(tiltPivot));
    const float x = std::log2(bandW0 / tiltPivot);
    // The tilt has 0.2 * g * x dB at bandW0, so lowering the whole response by that amount puts
    // the 0 dB crossing there. With g = 10 and x = 2 this is 4 dB, shared equally among the
    // sections by taking the root.
    const float u = std::pow(std::exp(-kTiltSlope * g * x * kLn10Over20),
                             1.0F / static_cast<float>(std::max(target.sectionCount, 1)));
    for (std::int32_t i = 0; i < target.sectionCount; ++i) {
        AnalogFilterPrototype::BiquadPrototype& section = target.sections[i];
        section.b2 *= u;
        section.b1 *= u;
        section.b0 *= u;
        section.invalidate();
    }
}

// Finds the edges as a pair whose geometric mean is bandFrequency, since (g + f) * (g - f) = 1.
// For f = 0.75, g is 1.25, and a band at 1000 Hz reaches from 500 to 2000 Hz. At slope index 0 q
// has no effect.
void EQFilter::bandEdges(float bandQ, float bandFrequency, Shape s, float& lowerEdge, float& upperEdge,
                         std::int32_t slopeIndex) {
    if (slopeIndex == 0) bandQ = 1.0F;
    float f = 0.5F / designQ(s, bandQ);
    const auto order = static_cast<float>(filterOrder(s, slopeIndex));
    if (isShelfShape(s))
        f *= 2.0F / order;
    else if (s == AnalogFilterPrototype::Bell)
        f *= 2.0F / order + 1.0F;
    const float g = std::sqrt(f * f + 1.0F);
    upperEdge = (g + f) * bandFrequency;
    lowerEdge = (g - f) * bandFrequency;
}

// Spreads q evenly on a logarithmic scale: 0 gives 1/40, 0.5 gives 1 and 1 gives 40.
// qToNormalized() is the inverse and needs a q above 0.
float EQFilter::qFromNormalized(float x) {
    return std::pow(40.0F, 2.0F * x - 1.0F);
}

float EQFilter::qToNormalized(float bandQ) {
    return kQWarp * std::log(bandQ) + 0.5F;
}

// Has to run after lastFrequency or lastQ changes and before a design, because designAtGain()
// reads w0 and designQInput and not the inputs themselves.
void EQFilter::updateFrequencyDerived() {
    const float hz = std::max(std::exp2(lastFrequency), 1.0F);
    w0 = static_cast<float>(2.0 * std::numbers::pi * static_cast<double>(hz) /
                            static_cast<double>(environment.sampleRate()));
    designQInput = lastQ;
    // The bilinear transform narrows bands towards the Nyquist frequency, so q is lowered to widen
    // them again: at w0 = pi / 2 the factor is 0.785 / tan(0.785) = 0.785. The limit just below pi
    // keeps the tangent finite and positive.
    if (coefficientCalculation.get() == BilinearWarpedQ && isBandShape(shape.get()))
        designQInput = lastQ * (0.5F * w0) / std::tan(0.5F * std::min(w0, kMaxWarpedFrequency));
}

// Overwrites set with one record per section of the processor, so the section count and structure
// have to be settled beforehand. The structure also decides what the five numbers of a record
// mean.
void EQFilter::designAtGain(float gainDb, wave::BiquadCoefficients* set) {
    configurePrototype(shape.get(), slope.get(), gainDb, designQInput, w0, prototype, pivot);
    const bool stateVariable = processor().isStateVariable();
    wave::computeDigitalCoefficients(prototype, set, coefficientCalculation.get(), stateVariable);
    ++designs;
    // A record that is not finite (or a section the design did not fill) passes its input: one bad section
    // must never put a NaN into the state.
    const std::int32_t sections = processor().sectionCount();
    for (std::int32_t i = 0; i < sections; ++i) {
        bool finite = i < prototype.sectionCount;
        for (std::int32_t k = 0; finite && k < kRecordSize; ++k)
            finite = std::isfinite(set[i].c[k]);
        if (!finite)
            set[i] = stateVariable ? wave::BiquadCoefficients{{0.0, 0.0, 0.0, 0.0, 1.0}}
                                   : wave::BiquadCoefficients{};
    }
}

bool EQFilter::isStateVariableSets() const {
    return processor().isStateVariable();
}

bool EQFilter::moveGainBracket(float g) {
    if (interpolating && lowerGain <= g && g <= upperGain) return true;
    float bottom = 0.0F;
    float top = 0.0F;
    bool atLimit = false;
    if (g > lowerGain) {
        bottom = upperGain;
        top = upperGain + kBracketWidth;
        if (top > kMaxGain) {
            bottom = kMaxGain - kBracketWidth;
            top = kMaxGain;
            atLimit = true;
        }
    } else {
        bottom = lowerGain - kBracketWidth;
        top = lowerGain;
        if (bottom < kMinGain) {
            bottom = kMinGain;
            top = kMinGain + kBracketWidth;
            atLimit = true;
        }
    }
    // No set is ever designed at 0 dB: the two brackets next to it stop 0.01 dB short.
    if (!atLimit && bottom <= 0.0F && 0.0F <= top) {
        bottom = g < 0.0F ? -kBracketNearZero : kMinDesignGain;
        top = g < 0.0F ? -kMinDesignGain : kBracketNearZero;
    }
    if (g < bottom || g > top) return false;

    const std::int32_t sections = processor().sectionCount();
    // A bracket that shares an end with the old one needs one design, not two. interpolating still
    // describes the previous state here: if it is false, the set for the shared gain is in
    // current. The copy comes first because the design then overwrites its source.
    if (std::fabs(top - lowerGain) <= kNoChange) {
        std::copy(interpolating ? lower : current, (interpolating ? lower : current) + sections, upper);
        designAtGain(bottom, lower);
    } else if (std::fabs(bottom - upperGain) <= kNoChange) {
        std::copy(interpolating ? upper : current, (interpolating ? upper : current) + sections, lower);
        designAtGain(top, upper);
    } else {
        designAtGain(bottom, lower);
        designAtGain(top, upper);
    }
    lowerGain = bottom;
    upperGain = top;

    if (isStateVariableSets()) {
        // A flat section (g = 0) takes the other end's structure with weights that keep it flat, so that
        // both ends interpolate smoothly.
        const auto adopt = [](wave::BiquadCoefficients& flat, const wave::BiquadCoefficients& other) {
            // With 0.1 and 0.3 as the other end's first two values, a flat record {0, 0, 0, 0, 1}
            // becomes {0.1, 0.3, 1, 0.2, 1}. Interpolation then leaves the first two values fixed
            // instead of pulling them towards 0.
            const double k = other.c[1] - other.c[0];
            flat.c[0] = other.c[0];
            flat.c[1] = other.c[1];
            flat.c[2] = flat.c[4];
            flat.c[3] = k * flat.c[4];
        };
        for (std::int32_t i = 0; i < sections; ++i) {
            if (lower[i].c[0] == 0.0 && upper[i].c[0] != 0.0)
                adopt(lower[i], upper[i]);
            else if (upper[i].c[0] == 0.0 && lower[i].c[0] != 0.0)
                adopt(upper[i], lower[i]);
        }
    }
    return true;
}

// Near 0 dB the band is faded through mix while the design stays at 0.01 dB or more: a gain of
// 0.02 gives a mix of 0.4, and 0.005 gives a mix of 0.1 with a design at 0.01. lastGain keeps the
// true gain, so later comparisons are not misled by the substitute.
void EQFilter::updateCoefficients(bool interpolate) {
    float g = lastGain;
    mix = 1.0F;
    if (isGainShape(shape.get()) && std::fabs(g) < kFadedGain) {
        mix = std::fabs(g) / kFadedGain;
        if (std::fabs(g) < kMinDesignGain) g = g < 0.0F ? -kMinDesignGain : kMinDesignGain;
    }
    interpolating = interpolate && moveGainBracket(g);
    const std::int32_t sections = processor().sectionCount();
    if (interpolating) {
        // The distance in dB serves directly as the fraction because each bracket is exactly 1 dB
        // wide, those next to 0 dB included (0.01 to 1.01). Another width would need a division
        // here.
        const double t = static_cast<double>(g - lowerGain);
        for (std::int32_t i = 0; i < sections; ++i)
            for (std::int32_t k = 0; k < kRecordSize; ++k)
                current[i].c[k] = lower[i].c[k] + (upper[i].c[k] - lower[i].c[k]) * t;
    } else {
        designAtGain(g, current);
        // Equal ends record that current was designed at this gain, which lets the next bracket
        // start from it without designing that end again.
        lowerGain = upperGain = g;
    }
}

// Only records the values. updateFrequencyDerived() and updateCoefficients() have to follow, or
// the next comparison would take the old coefficients for up to date.
void EQFilter::takeInputs(float frequencyValue, float gainValue, float qValue) {
    lastFrequency = frequencyValue;
    lastGain = gainValue;
    lastQ = qValue;
}

// Answers whether the coming block can go on with the present coefficients. An interpolated set
// does not qualify, since the steady branch would replace it with an exact design, nor does a band
// that is partly faded.
bool EQFilter::keepsCoefficients(std::int32_t count) {
    // As the steady branch of computeCoefficients finds it, without appending its record again.
    if (interpolating || mix != 1.0F ||
        (filterOrder(shape.get(), slope.get()) + 1) / 2 != processor().sectionCount())
        return false;
    const auto isSteadyAt = [count](FloatParameterBus& input, float last, float lowest, float highest) {
        wave::Producer& driver = input.producer();
        float value = 0.0F;
        // An own input at rest is read without filling its block.
        if (&driver != &input.embeddedSource() || !input.embeddedSource().restingValue(count, value)) {
            value = driver.pull(count).data()[0];
            if (!driver.isConstant()) return false;
        }
        return !differs(clampOrLowest(value, lowest, highest), last);
    };
    // A shape without gain is compared with 0, the value computeCoefficients() uses for it. A
    // lastGain left over from a gain shape thus still calls for a new design.
    return isSteadyAt(frequency, lastFrequency, kMinFrequency, kMaxFrequency) &&
           isSteadyAt(q, lastQ, kMinQ, kMaxQ) &&
           (isGainShape(shape.get()) ? isSteadyAt(gain, lastGain, kMinGain, kMaxGain)
                                     : !differs(0.0F, lastGain));
}

// The pointers are kept but not owned, so the sources have to outlive their use here. A null first
// entry means that there are none; the other two may be null.
void EQFilter::setGainRestSources(FloatParameterSource* first, FloatParameterSource* second,
                                  FloatParameterSource* third) {
    gainRestSources[0] = first;
    gainRestSources[1] = second;
    gainRestSources[2] = third;
    noteChange();
}

// Lists the sources whose rest means that this band's inputs rest, and returns their number, or -1
// if an input is driven by something that cannot be listed or room is too small. Counting goes on
// past room without writing, so out may be partly filled on failure. Gain adds one entry, or up to
// three when driven from outside, so five places are enough.
std::int32_t EQFilter::steadySources(FloatParameterSource** out, std::int32_t room) {
    std::int32_t n = 0;
    const auto add = [&](FloatParameterSource* held) {
        if (n < room) out[n] = held;
        ++n;
    };
    for (FloatParameterBus* input : {&frequency, &q}) {
        if (&input->producer() != &input->embeddedSource()) return -1;
        add(&input->embeddedSource());
    }
    if (isGainShape(shape.get())) {
        if (&gain.producer() == &gain.embeddedSource()) {
            add(&gain.embeddedSource());
        } else {
            if (gainRestSources[0] == nullptr) return -1;
            for (FloatParameterSource* held : gainRestSources)
                if (held != nullptr) add(held);
        }
    }
    return n <= room ? n : -1;
}

// Divides the block into runs of unchanged coefficients whose lengths add up to count. A jump at
// sample 20 of 64 gives runs of 20 and 44.
void EQFilter::computeCoefficients(std::int32_t count, BiquadProcessor& target) {
    wave::Producer& frequencySource = frequency.producer();
    wave::Producer& qSource = q.producer();
    // isConstant() is asked after pull() because producing a block is what settles the flag, as
    // Detector::process() shows.
    const float* frequencies = frequencySource.pull(count).data();
    const bool isFrequencyConstant = frequencySource.isConstant();
    const float* qs = qSource.pull(count).data();
    const bool isQConstant = qSource.isConstant();
    const bool hasGain = isGainShape(shape.get());
    const float* gains = environment.zeroBlock().data();
    bool isGainConstant = true;
    if (hasGain) {
        wave::Producer& gainSource = gain.producer();
        gains = gainSource.pull(count).data();
        isGainConstant = gainSource.isConstant();
    }
    const auto frequencyAt = [&](std::int32_t j) {
        return clampOrLowest(frequencies[j], kMinFrequency, kMaxFrequency);
    };
    const auto gainAt = [&](std::int32_t j) { return clampOrLowest(gains[j], kMinGain, kMaxGain); };
    const auto qAt = [&](std::int32_t j) { return clampOrLowest(qs[j], kMinQ, kMaxQ); };

    // Two orders share a section and an odd one takes a section of its own, so order 3 needs 2.
    // The count is set before any design, because designAtGain() fills as many records as it says.
    const std::int32_t sections = (filterOrder(shape.get(), slope.get()) + 1) / 2;
    target.setSectionCount(sections);
    const double* set = &current[0].c[0];

    if (isFrequencyConstant && isQConstant && isGainConstant) {
        const float f = frequencyAt(0), g = gainAt(0), qValue = qAt(0);
        // A set left over from interpolation is replaced even if the inputs have not moved since,
        // so a resting band ends on an exact design.
        if (interpolating || differs(f, lastFrequency) || differs(g, lastGain) || differs(qValue, lastQ)) {
            takeInputs(f, g, qValue);
            updateFrequencyDerived();
            updateCoefficients(false);
        }
        target.appendSegment(count, set, mix);
        return;
    }

    std::int32_t appended = 0;
    if (sampleAccurateGain.get() && !isGainConstant) {
        for (std::int32_t j = 0; j < count; ++j) {
            bool frequencyChanged = false;
            if (j % kJumpInterval == 0) {
                const float f = frequencyAt(j), qValue = qAt(j);
                // A move of more than 0.1 octave is followed within 4 samples, while a smaller
                // one, or a change of q, waits for a multiple of 32: a drift of 0.02 octaves seen
                // at sample 8 takes effect at 32.
                frequencyChanged =
                    std::fabs(f - lastFrequency) > kFrequencyJump ||
                    (j % kGlideInterval == 0 && (differs(f, lastFrequency) || differs(qValue, lastQ)));
                if (frequencyChanged) {
                    lastFrequency = f;
                    lastQ = qValue;
                    updateFrequencyDerived();
                }
            }
            // A band of coarse granularity takes a new gain every 4 samples only: its run list has room for
            // no more runs than that.
            if (!frequencyChanged && j % granularity != 0) continue;
            const float g = gainAt(j);
            if (frequencyChanged || differs(g, lastGain)) {
                // The samples before j are handed over with the old set and mix before current is
                // overwritten. A change at j = 0 gives a run of length 0.
                target.appendSegment(j - appended, set, mix);
                appended = j;
                lastGain = g;
                // After a frequency change the two bracket sets belong to the old frequency, so
                // this design starts afresh instead of interpolating.
                updateCoefficients(!frequencyChanged);
            }
        }
    } else {
        // Without per-sample gain, a change in gain or q alone is taken up every 32 samples; only
        // a frequency jump acts sooner, and it brings the current gain and q along.
        for (std::int32_t j = 0; j < count; j += kJumpInterval) {
            const float f = frequencyAt(j), g = gainAt(j), qValue = qAt(j);
            const bool jump = std::fabs(f - lastFrequency) > kFrequencyJump;
            const bool glide = j % kGlideInterval == 0 && (interpolating || differs(f, lastFrequency) ||
                                                           differs(g, lastGain) || differs(qValue, lastQ));
            if (jump || glide) {
                target.appendSegment(j - appended, set, mix);
                appended = j;
                takeInputs(f, g, qValue);
                updateFrequencyDerived();
                updateCoefficients(false);
            }
        }
    }
    // Hands over what is left after the last change, or the whole block if there was none.
    target.appendSegment(count - appended, set, mix);
}
