/*
 * Feeds parallel delay lines from the rows of one shared mixer. The mixer's columns are an
 * optional external input, followed by those that addInputColumn appends. A mixer gain is the
 * column's own gain times the row's loop gain, which follows from the delay's length and the
 * network's decay time, so a change of either pushes new gains into the mixer. Sound is pulled
 * backwards: render pulls the outputs, which draw on the delay lines, which draw on the mixer
 * rows, through a tone processor where one is set.
 */
#include "products/kel-n/FeedbackDelayNetwork.h"

#include "dravenlit/wave/Environment.h"
#include "dravenlit/wave/FloatParameterSource.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace {

constexpr float kLargestModulationRateHz = 10.0f;
constexpr float kOutputGainLimit = 1.0f;

/** Sets a smoothed gain, widening its range when the gain lies outside. */
void setSmoothed(FloatParameterSource* source, float gain) {
    // A gain that is not finite is dropped and the former target stays. This happens when length
    // and decay are both 0, as 0/0 in the loop gain is NaN.
    if (source == nullptr || !std::isfinite(gain)) return;
    FloatParameter& parameter = source->parameter();
    if (gain < parameter.minimum() || gain > parameter.maximum())
        parameter.setRange(std::min(gain, parameter.minimum()), std::max(gain, parameter.maximum()));
    source->setValue(gain, nullptr);
}

/** 60 dB of attenuation over decayMs, per pass through a delay of lengthMs. */
float broadbandLoopGain(float lengthMs, float decayMs) {
    // With 50 ms and a decay of 1000 ms the exponent is -0.15 and the gain about 0.708. Twenty
    // passes then take 1000 ms and multiply to 0.001, which is -60 dB.
    return static_cast<float>(
        std::pow(10.0, -3.0 * static_cast<double>(lengthMs) / static_cast<double>(decayMs)));
}

} // namespace

// ---- Delay ---------------------------------------------------------------------------------------------

FeedbackDelayNetwork::Delay::Delay(FeedbackDelayNetwork& owner, std::int32_t index, float maximumMs,
                                   bool isFeedback)
    : length(this, 0.0f, maximumMs, 0.0f), network(owner),
      delayLine(std::make_unique<ModulatingDelayLine>(owner.environment, maximumMs, isFeedback)), row(index) {
}

void FeedbackDelayNetwork::Delay::propertyChanged(AbstractProperty& property) {
    // A new length moves the read position and also changes the loop gain, because a longer delay
    // makes fewer passes within the decay time and must lose more on each.
    if (&property == &length) delayLine->delayTime.set(length.get());
    if (&property == &length || &property == &inputGain) updateGain();
}

void FeedbackDelayNetwork::Delay::setModulation(float depthMs, float rateHz) {
    // While modulation is disabled the call is ignored, so the line keeps the depth and rate it
    // had.
    if (!modulationEnabled.get()) return;
    delayLine->modulationDepth.set(std::clamp(depthMs, 0.0f, delayLine->maximumTime()));
    delayLine->modulationRate.set(std::clamp(rateHz, 0.0f, kLargestModulationRateHz));
}

float FeedbackDelayNetwork::Delay::columnGain(std::int32_t column) const {
    if (column < 0 || column >= static_cast<std::int32_t>(columnGains.size())) return 0.0f;
    return columnGains[static_cast<std::size_t>(column)];
}

// Pushes the row's gains again from the stored, unscaled column gains. Scaling the mixer's present
// values instead would pile up factors with each update.
void FeedbackDelayNetwork::Delay::updateGain() {
    const float decay = network.decayTime.get();
    loopGain = toneProcessor != nullptr ? toneProcessor->feedbackGain(length.get(), decay)
                                        : broadbandLoopGain(length.get(), decay);
    if (network.hasExternalInput()) setSmoothed(network.mixer.gain(0, row), inputGain.get() * loopGain);
    for (std::size_t c = 0; c < columnGains.size(); ++c)
        setSmoothed(network.mixer.gain(static_cast<std::int32_t>(c) + network.externalColumns, row),
                    columnGains[c] * loopGain);
}

// Puts the processor between the mixer row and the delay line, or joins the two directly on null.
// The pointer is kept for later gain updates, so the processor must outlive its use here. The
// gains are refreshed last because the processor also decides the loop gain.
void FeedbackDelayNetwork::Delay::setProcessor(ToneControl::DelayProcessor* delayProcessor) {
    toneProcessor = delayProcessor;
    wave::Producer* rowOutput = &network.mixer.output(row);
    if (toneProcessor != nullptr) {
        toneProcessor->setInput(rowOutput);
        delayLine->setInput(&toneProcessor->output());
    } else {
        delayLine->setInput(rowOutput);
    }
    updateGain();
}

// ---- Network -------------------------------------------------------------------------------------------

void FeedbackDelayNetwork::ExternalInput::render(wave::BasicBlock<float>*, std::int32_t count, std::int32_t) {
    wave::Producer* source = network.input();
    if (source == nullptr) {
        // Without a source the shared zero block is handed on, marked constant so that readers may
        // take its first sample for the whole block.
        complete(environment.zeroBlock());
        setConstant(true);
        return;
    }
    complete(source->pull(count));
    setConstant(source->isConstant());
}

namespace {

std::int32_t checkedCount(std::int32_t count, std::span<const float> lengths) {
    // The test for less than 1 comes first, so the cast to an unsigned type sees only positive
    // counts. Surplus lengths are accepted and ignored.
    if (count < 1 || static_cast<std::size_t>(count) > lengths.size())
        throw std::invalid_argument("a network needs at least one delay and a length for each");
    return count;
}

} // namespace

FeedbackDelayNetwork::FeedbackDelayNetwork(wave::Environment& env, std::int32_t count,
                                           std::span<const float> lengths, std::int32_t flags)
    : FilterBase(env, kNoOwnBlock), external(*this), mixer(env, checkedCount(count, lengths)),
      outputs(env, count), externalColumns((flags & kExternalInput) != 0 ? 1 : 0) {
    const bool isFeedback = (flags & kFeedback) != 0;
    outputs.setGainRange(-kOutputGainLimit, kOutputGainLimit);
    if (externalColumns == 1) {
        mixer.addInput();
        // The external input takes mixer column 0 and feeds all rows, which is why later columns
        // are shifted by externalColumns.
        mixer.connect(0, 0, &external, count);
    }
    delays.reserve(static_cast<std::size_t>(count));
    for (std::int32_t i = 0; i < count; ++i) {
        delays.push_back(std::make_unique<Delay>(*this, i, lengths[0], isFeedback));
        Delay& d = *delays.back();
        d.line().setMaximumTime(lengths[static_cast<std::size_t>(i)]);
        // The upper limit is read back from the line after it has been given its own maximum, so
        // the property follows what the line reports.
        d.length.setRange(0.0f, d.line().maximumTime());
        outputs.setInput(i, &d.line());
        d.setProcessor(nullptr);
    }
}

FeedbackDelayNetwork::~FeedbackDelayNetwork() = default;

void FeedbackDelayNetwork::propertyChanged(AbstractProperty& property) {
    if (&property == &decayTime) updateAllGains();
}

void FeedbackDelayNetwork::updateAllGains() {
    for (const std::unique_ptr<Delay>& d : delays)
        d->updateGain();
}

std::int32_t FeedbackDelayNetwork::addInputColumn(wave::MultiProducer* columnSource, bool reversed) {
    const std::int32_t input = mixer.addInput();
    if (input < 0) return -1;
    if (columnSource != nullptr && columnSource->outputCount() > 0) {
        // Division rounded up, so the source's outputs cover all rows: 12 delays on 8 outputs give
        // 11 / 8 + 1 = 2 repeats.
        const std::int32_t repeats = (delayCount() - 1) / columnSource->outputCount() + 1;
        mixer.connect(input, 0, columnSource, reversed ? -repeats : repeats);
    }
    for (const std::unique_ptr<Delay>& d : delays) {
        // One gain per column is kept in each delay, in step with the mixer. A column therefore
        // starts at unity times the loop gain.
        d->columnGains.push_back(1.0f);
        d->updateGain();
    }
    return input - externalColumns;
}

bool FeedbackDelayNetwork::connectColumn(std::int32_t column, std::int32_t row,
                                         wave::MultiProducer* columnSource, std::int32_t repeat) {
    if (column < 0 || column >= columnCount()) return false;
    return mixer.connect(column + externalColumns, row, columnSource, repeat);
}

bool FeedbackDelayNetwork::connectColumn(std::int32_t column, std::int32_t row, wave::Producer* producer,
                                         std::int32_t rows) {
    if (column < 0 || column >= columnCount()) return false;
    return mixer.connect(column + externalColumns, row, producer, rows);
}

bool FeedbackDelayNetwork::setColumnGain(std::int32_t column, float gain) {
    if (column < 0 || column >= columnCount()) return false;
    for (const std::unique_ptr<Delay>& d : delays) {
        // The plain gain is stored and only the scaled one goes to the mixer: 0.5 with a loop gain
        // of 0.7 sets 0.35.
        d->columnGains[static_cast<std::size_t>(column)] = gain;
        setSmoothed(mixer.gain(column + externalColumns, d->index()), gain * d->gain());
    }
    return true;
}

bool FeedbackDelayNetwork::setColumnGain(std::int32_t column, std::int32_t delay, float gain) {
    if (column < 0 || column >= columnCount() || delay < 0 || delay >= delayCount()) return false;
    Delay& d = *delays[static_cast<std::size_t>(delay)];
    d.columnGains[static_cast<std::size_t>(column)] = gain;
    setSmoothed(mixer.gain(column + externalColumns, delay), gain * d.gain());
    return true;
}

// Finds the smallest distance in samples between writing and reading, taking off the full
// modulation depth. At 48000 Hz, 10 ms with 1 ms of depth gives 480 - 48 = 432. The result can be
// zero or negative when the depth reaches the length.
std::int32_t FeedbackDelayNetwork::shortestReadDistance() const {
    const double rate = static_cast<double>(environment.sampleRate());
    std::int32_t shortest = std::numeric_limits<std::int32_t>::max();
    for (const std::unique_ptr<Delay>& d : delays) {
        const ModulatingDelayLine& line = d->line();
        const auto samples = static_cast<std::int32_t>(
            std::min(std::floor(static_cast<double>(d->length.get()) * 0.001 * rate),
                     static_cast<double>(line.delayLine().maximumDelay())));
        const auto depth = static_cast<std::int32_t>(
            std::floor(static_cast<double>(line.modulationDepth.get()) * 0.001 * rate));
        shortest = std::min(shortest, samples - depth);
    }
    return shortest;
}

void FeedbackDelayNetwork::render(wave::BasicBlock<float>*, std::int32_t count, std::int32_t) {
    complete(outputs.pull(count));
    setConstant(outputs.isConstant());
}
