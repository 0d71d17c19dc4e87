#include "dravenlit/plugin/GenericPluginProcessor.h"

#include "dravenlit/wave/Delay.h"
#include "dravenlit/wave/Environment.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

namespace {

// A change of at most this much counts as no change, here as everywhere in the framework.
constexpr float kNoChange = 1.1920929e-7f;

void copySamples(const float* from, float* to, std::int32_t count) {
    // A skipped graph passes the input itself on, which is the output too when the host works in place.
    if (from != to) std::memmove(to, from, static_cast<std::size_t>(count) * sizeof(float));
}

} // namespace

/** One dry line per layout channel, all able to serve the same largest latency. */
struct GenericPluginProcessor::BypassProcessor::DryLines {
    DryLines(wave::Environment& env, std::int32_t channelCount, std::int32_t maximum)
        : maximumDelay(maximum) {
        delays.reserve(static_cast<std::size_t>(channelCount));
        for (std::int32_t i = 0; i < channelCount; ++i)
            delays.push_back(std::make_unique<wave::Delay>(env, maximum));
    }

    std::vector<std::unique_ptr<wave::Delay>> delays;
    std::int32_t maximumDelay;
};

GenericPluginProcessor::BypassProcessor::BypassProcessor(GenericPluginProcessor& owner)
    : processor(owner), mix(owner.environment(), 0.0f), dryScratch(&owner.environment()) {
    if (!prepareDelays(owner.latency())) throw std::bad_alloc();
}

GenericPluginProcessor::BypassProcessor::~BypassProcessor() {
    delete lines;
    delete offered.load(std::memory_order_acquire);
    delete returned.load(std::memory_order_acquire);
}

bool GenericPluginProcessor::BypassProcessor::prepareDelays(std::int32_t latency) {
    const std::scoped_lock guard(preparation);
    delete returned.exchange(nullptr, std::memory_order_acq_rel);
    bool prepared = true;
    if (processor.inputKind != 0 && latency > preparedLength) {
        try {
            auto fresh =
                std::make_unique<DryLines>(processor.environment(), processor.channelCount(), latency);
            // Lines offered earlier and never taken are simply replaced.
            delete offered.exchange(fresh.release(), std::memory_order_acq_rel);
            preparedLength = latency;
        } catch (const std::bad_alloc&) {
            prepared = false;
        }
    }
    // The audio thread may have handed back the lines it replaced while this ran: they go now, so that the
    // offer just made is never held up behind them.
    delete returned.exchange(nullptr, std::memory_order_acq_rel);
    return prepared;
}

void GenericPluginProcessor::BypassProcessor::takeOfferedLines() {
    // One pair in flight at a time: the old lines wait in `returned` until the next preparation frees them.
    if (returned.load(std::memory_order_acquire) != nullptr) return;
    DryLines* fresh = offered.exchange(nullptr, std::memory_order_acq_rel);
    if (fresh == nullptr) return;
    returned.store(lines, std::memory_order_release);
    lines = fresh;
    dryLength = -1;
}

void GenericPluginProcessor::BypassProcessor::followLatency() {
    const std::int32_t wanted = processor.inputKind != 0 ? processor.latency() : 0;
    if (wanted == dryLength) return;
    if (wanted <= 0) {
        dryLength = 0;
        return;
    }
    // Lines for a longer latency are not handed over yet: the present length serves one chunk more.
    if (lines == nullptr || wanted > lines->maximumDelay) return;
    for (const std::unique_ptr<wave::Delay>& delay : lines->delays) {
        delay->setDelay(wanted);
        delay->clearHistory();
    }
    dryLength = wanted;
}

const float* GenericPluginProcessor::BypassProcessor::inputAt(const float* const* inputs,
                                                              std::int32_t inputCount, std::int32_t channel,
                                                              std::int32_t offset) const {
    if (inputs != nullptr && channel < inputCount && inputs[channel] != nullptr)
        return inputs[channel] + offset;
    return processor.environment().zeroBlock().data();
}

void GenericPluginProcessor::BypassProcessor::jumpTo(float value) {
    if (std::fabs(value - mix.target()) <= kNoChange) {
        if (!mix.isRamping()) return;
        // A target equal to the present one is no change to the parameter: away first, then back.
        mix.setTarget(value > 0.5f ? 0.0f : 1.0f, 0.0f);
    }
    mix.setTarget(value, 0.0f);
}

void GenericPluginProcessor::BypassProcessor::rampTo(float target) {
    // A reversal in the middle of a ramp starts from where the amount is, never from the old target.
    if (mix.isRamping()) jumpTo(lastAmount);
    mix.setTarget(target, kCrossFadeMs);
}

void GenericPluginProcessor::BypassProcessor::change(bool bypassedNow) {
    const std::int32_t latency = processor.latency();
    delayCountdown = latency;
    waitingForLatency = !bypassedNow && latency >= 1;
    bypassed = bypassedNow;
    if (!waitingForLatency) rampTo(bypassedNow ? 1.0f : 0.0f);
    // The graph resumes from a cleared state.
    if (!bypassedNow) processor.environment().reset(wave::Environment::kResetActive);
}

void GenericPluginProcessor::BypassProcessor::process(const float* const* inputs, std::int32_t inputCount,
                                                      float* const* outputs, std::int32_t count,
                                                      std::int32_t offset, std::int32_t frames,
                                                      std::int32_t& word) {
    wave::Environment& env = processor.environment();
    const std::int32_t n = std::clamp(frames, 0, env.maxBlockSize());
    if (n == 0) return;
    count = std::clamp(count, 0, kMaximumChannels);

    takeOfferedLines();
    followLatency();
    env.advanceTick();

    if (resetPending.exchange(false, std::memory_order_acq_rel)) {
        const bool endsWait = waitingForLatency;
        waitingForLatency = false;
        jumpTo(endsWait ? 0.0f : mix.target());
        if (lines != nullptr)
            for (const std::unique_ptr<wave::Delay>& delay : lines->delays)
                delay->clearHistory();
    }
    if (waitingForLatency) {
        // The graph refills its latency first; the ramp starts only once that much has passed.
        if (delayCountdown > 0) {
            delayCountdown -= n;
        } else {
            rampTo(0.0f);
            waitingForLatency = false;
        }
    }

    const bool constant = mix.renderBlock(n);
    const float* amount = mix.block().data();
    lastAmount = amount[n - 1];

    const bool delayed = dryLength > 0 && lines != nullptr;
    if (delayed) {
        const auto lineCount = static_cast<std::int32_t>(lines->delays.size());
        for (std::int32_t i = 0; i < lineCount; ++i)
            lines->delays[static_cast<std::size_t>(i)]->write(inputAt(inputs, inputCount, i, offset), n);
    }

    const bool fullyBypassed = constant && std::fabs(amount[0] - 1.0f) <= kNoChange;
    const bool mixing = !fullyBypassed;
    const bool runs = mixing || waitingForLatency;
    bool rendered = false;
    if (runs) {
        bool skipped = false;
        if ((word & kInputSilent) != 0) {
            if (tailLeft < 0) {
                const std::int32_t tail = processor.tailSamples();
                // A negative tail is endless: the graph never stops.
                tailLeft = tail < 0 ? -1
                                    : static_cast<std::int32_t>(
                                          std::min<std::int64_t>(std::int64_t{tail} + processor.latency(),
                                                                 std::numeric_limits<std::int32_t>::max()));
            }
            skipped = tailLeft == 0;
        } else {
            tailLeft = -1;
        }
        if (skipped) {
            for (std::int32_t i = 0; i < count; ++i)
                wetChannels[static_cast<std::size_t>(i)] = inputAt(inputs, inputCount, i, offset);
        } else {
            processor.positionInputs(offset);
            processor.renderOutputs(wetChannels.data(), count, n);
            if (tailLeft > 0) tailLeft = std::max(tailLeft - n, 0);
            word &= ~kOutputSilent;
            rendered = true;
        }
    }
    env.advance(n, rendered ? 0 : wave::Environment::kSkipProcessList);

    const bool processedOnly = constant && std::fabs(amount[0]) <= kNoChange;
    const float* zero = env.zeroBlock().data();
    for (std::int32_t i = 0; i < count; ++i) {
        float* out = outputs[i] != nullptr ? outputs[i] + offset : nullptr;
        if (out == nullptr) continue;
        const float* wet = wetChannels[static_cast<std::size_t>(i)];
        if (wet == nullptr) wet = zero;
        if (processedOnly) {
            copySamples(wet, out, n);
            continue;
        }
        const float* dry = zero;
        if (processor.inputKind != 0) {
            if (delayed && i < static_cast<std::int32_t>(lines->delays.size())) {
                lines->delays[static_cast<std::size_t>(i)]->read(dryScratch.data(), n);
                dry = dryScratch.data();
            } else {
                dry = inputAt(inputs, inputCount, i, offset);
            }
        }
        if (!mixing) {
            copySamples(dry, out, n);
            continue;
        }
        for (std::int32_t k = 0; k < n; ++k)
            out[k] = wet[k] + (dry[k] - wet[k]) * amount[k];
    }
}
