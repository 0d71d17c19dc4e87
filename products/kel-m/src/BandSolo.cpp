/*
 * Lets one band be heard alone on a channel by fading out the mixer's normal input and opening one
 * fed through the solo filters. setSoloBand picks the filter shape and slope, updateSoloFilter
 * follows the band's frequency, Q and gain, and updateSoloGain sets the level and ties the channel
 * to the shared limiter. A negative band index means no solo.
 */
#include "products/kel-m/KelMProcessor.h"

#include <algorithm>
#include <cmath>

namespace {

/** Shelves are heard through at least 48 dB/oct. */
constexpr EQFilter::Slope kSteepestShelfSolo = EQFilter::Slope48;
constexpr float kBellPreFilterQ = 0.4f;
constexpr float kNotchPreFilterQ = 0.9f;

bool isShelf(AnalogFilterPrototype::Shape shape) {
    return shape == AnalogFilterPrototype::LowShelf || shape == AnalogFilterPrototype::LowShelfCentred ||
           shape == AnalogFilterPrototype::HighShelf || shape == AnalogFilterPrototype::HighShelfCentred;
}

/** The filter that lets the band's region through. */
AnalogFilterPrototype::Shape soloShape(AnalogFilterPrototype::Shape shape) {
    // A cut is heard through its opposite: a HighPass band gives a LowPass, so the ear gets the
    // region the band removes. A shelf gives the side it raises or lowers.
    switch (shape) {
    case AnalogFilterPrototype::LowShelf:
    case AnalogFilterPrototype::LowShelfCentred:
    case AnalogFilterPrototype::HighPass:
        return AnalogFilterPrototype::LowPass;
    case AnalogFilterPrototype::LowPass:
    case AnalogFilterPrototype::HighShelf:
    case AnalogFilterPrototype::HighShelfCentred:
        return AnalogFilterPrototype::HighPass;
    case AnalogFilterPrototype::TiltShelf:
        return AnalogFilterPrototype::TiltShelf;
    default:
        return AnalogFilterPrototype::BandPass;
    }
}

float decibelsToGain(float db) {
    return std::pow(10.0f, db / 20.0f);
}

} // namespace

// Repeating the current index does nothing, so later edits of the soloed band have to come through
// updateSoloFilter and updateSoloGain.
void KelMProcessor::KelMChannel::setSoloBand(std::int32_t b) {
    if (b == soloBandIndex) return;
    soloBandIndex = b;
    if (b < 0) {
        channelMixer->gain(0)->assign(1.0f);
    } else {
        // On a channel where the band is inactive the filters keep their old settings;
        // updateSoloGain mutes the stage there.
        if (isBandActive(b)) {
            const EQParameterSet& set = *processor.bandSets.set(b);
            const AnalogFilterPrototype::Shape shape = set.shape.entry();
            EQFilter::Slope slope = set.slope.entry();
            if (isShelf(shape)) slope = std::max(slope, kSteepestShelfSolo);
            soloFilter->slope.set(slope);
            soloFilter->shape.set(soloShape(shape));
            updateSoloFilter();
        }
        channelMixer->gain(0)->assign(0.0f);
    }
    updateSoloGain();
}

void KelMProcessor::KelMChannel::updateSoloFilter() {
    if (soloBandIndex < 0) return;
    const EQParameterSet& set = *processor.bandSets.set(soloBandIndex);
    const AnalogFilterPrototype::Shape shape = set.shape.entry();
    const EQFilter::Slope slope = set.slope.entry();
    const float q = EQFilter::qFromNormalized(set.q.value());
    const float frequency = set.frequency.value();

    float soloFrequency = frequency;
    // A shelf is heard up to, or from, the far edge of its transition instead of its centre.
    // Frequencies are kept as log2 Hz while bandEdges works in Hz, hence the conversions; the 1 Hz
    // minimum keeps the logarithm from going below 0.
    if (isShelf(shape)) {
        float lower = 0.0f;
        float upper = 0.0f;
        EQFilter::bandEdges(q, std::exp2(frequency), shape, lower, upper, slope);
        const bool isLow =
            shape == AnalogFilterPrototype::LowShelf || shape == AnalogFilterPrototype::LowShelfCentred;
        soloFrequency = std::log2(std::max(isLow ? upper : lower, 1.0f));
    }
    soloFilter->frequency.assign(soloFrequency);

    const bool bell = shape == AnalogFilterPrototype::Bell;
    const bool pre = bell || shape == AnalogFilterPrototype::Notch;
    soloPreFilter->enabled.set(pre);
    float soloQ = 1.0f;
    if (pre) {
        soloPreFilter->frequency.assign(frequency);
        soloPreFilter->q.assign(q * (bell ? kBellPreFilterQ : kNotchPreFilterQ));
        const auto order = static_cast<float>(std::max(EQFilter::filterOrder(shape, slope), 1));
        // Low orders get a narrower solo filter: order 2 gives 3q, order 4 gives 2q, order 8 gives
        // 1.5q. An order below 1 counts as 1, so the division holds.
        soloQ = (4.0f / order + 1.0f) * q;
    } else if (shape == AnalogFilterPrototype::TiltShelf || shape == AnalogFilterPrototype::BandPass) {
        soloQ = q;
    }
    soloFilter->q.assign(soloQ);
    soloFilter->gain.assign(set.gain.value());
}

// A boosting bell is heard with its boost, a cutting one at unity: at a solo gain of 0 dB, +6 dB
// gives 1.995 and -6 dB gives 1.
void KelMProcessor::KelMChannel::updateSoloGain() {
    float weight = 0.0f;
    if (soloBandIndex >= 0) {
        const EQParameterSet& set = *processor.bandSets.set(soloBandIndex);
        weight = 1.0f;
        if (set.shape.entry() == AnalogFilterPrototype::Bell)
            weight = std::max(decibelsToGain(set.gain.value()), 1.0f);
        weight *= decibelsToGain(processor.soloGain.value());
        if (isBandActive(soloBandIndex)) {
            // The channel enters the limiter's measure with the same weight it is heard with, and
            // the limiter drives the stage's gain.
            processor.soloMixer->gain(index)->assign(weight);
            soloStage->gain().setProducer(processor.soloLimiter.get());
        } else {
            // This channel plays no part: silent, and out of the limiter's measure.
            processor.soloMixer->gain(index)->assign(0.0f);
            soloStage->gain().setProducer(nullptr);
            soloStage->gain().assign(0.0f);
        }
    }
    // Without a solo the weight is still 0 and closes the solo input.
    channelMixer->gain(1)->assign(weight);
}
