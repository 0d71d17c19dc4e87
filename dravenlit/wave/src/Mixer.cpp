/*
 * Combines a variable number of inputs, each with its own gain signal, into one block by a
 * selectable operation such as a sum, a product or a ratio. The input count is a property: a
 * change of it lands in propertyChanged, which resizes the records and lets updateSumming choose
 * the render path. renderSumming serves a plain sum of connected inputs through a plan of entries
 * and leaves out silent gains; renderGeneral serves the rest by folding one input after another
 * into the output.
 */
#include "dravenlit/wave/Mixer.h"

#include "dravenlit/wave/Environment.h"
#include "dravenlit/wave/VectorKernels.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// The smallest divisor the ratio operations divide by.
constexpr float kSmallestDivisor = 1e-9f;

// A varying gain is never taken as unity, even if its first sample is 1, since the later samples
// may differ.
bool isUnity(const float* gains, bool isConstant) {
    return isConstant && std::fabs(gains[0] - 1.0f) <= wave::kNoChange;
}

// A constant gain block holds its value in every sample; reading the first keeps it in a register.
float gainAt(const float* gains, bool isConstant, std::int32_t i) {
    return isConstant ? gains[0] : gains[i];
}

} // namespace

Mixer::Mixer(wave::Environment& env, std::int32_t count) : Source(env, 0) {
    if (count != 0) inputCount.set(count);
}

Mixer::~Mixer() {
    // The records go through the same path as any other change of the count.
    inputCount.set(0);
}

std::int32_t Mixer::addInput(wave::Producer* producer, float gain) {
    // Both refusals come before anything has changed: a gain that is not finite would spoil the
    // range widened below, and a count at its maximum would overflow on the increment.
    if (!std::isfinite(gain) || inputCount.get() == std::numeric_limits<std::int32_t>::max()) return -1;
    inputCount.set(inputCount.get() + 1);
    // Setting the count runs propertyChanged, which appends the record, so the new input is the
    // last one.
    InputRecord& added = *inputs.back();
    // The summing path was chosen during the resize, before this producer was known, so it has to
    // be chosen again.
    if (added.producer != producer) {
        added.producer = producer;
        updateSumming();
    }
    FloatParameter& value = added.gain.parameter();
    // Only the range of this input is widened to take in the gain: with limits of 0 and 1, a gain
    // of 2 gives it 0 to 2. The limits of the mixer stay as they are.
    value.setRange(std::min(lowestGain, gain), std::max(highestGain, gain));
    // The new gain's source has never rendered, so this jumps.
    value.setTarget(gain, -1.0f);
    return inputCount.get() - 1;
}

// A null producer disconnects the input but keeps its record and gain. The mixer then renders
// through the general path, which skips such inputs.
bool Mixer::setInput(std::int32_t index, wave::Producer* producer) {
    if (index < 0 || static_cast<std::size_t>(index) >= inputs.size()) return false;
    inputs[static_cast<std::size_t>(index)]->producer = producer;
    updateSumming();
    return true;
}

wave::Producer* Mixer::input(std::int32_t index) const {
    if (index < 0 || static_cast<std::size_t>(index) >= inputs.size()) return nullptr;
    return inputs[static_cast<std::size_t>(index)]->producer;
}

// The pointer leads into the record and holds until that input is removed. Adding inputs moves
// only the owning pointers, not the records themselves.
FloatParameterBus* Mixer::gain(std::int32_t index) {
    if (index < 0 || static_cast<std::size_t>(index) >= inputs.size()) return nullptr;
    return &inputs[static_cast<std::size_t>(index)]->gain;
}

bool Mixer::setGainRange(float minimum, float maximum) {
    // Negated so that a limit that is not a number is refused as well.
    if (!(minimum <= maximum)) return false;
    // Kept for inputs added later, which take these limits in resizeInputs.
    lowestGain = minimum;
    highestGain = maximum;
    for (const std::unique_ptr<InputRecord>& record : inputs)
        record->gain.parameter().setRange(minimum, maximum);
    return true;
}

void Mixer::propertyChanged(AbstractProperty& property) {
    if (&property == &inputCount) {
        const std::int32_t wanted = inputCount.get();
        const auto had = static_cast<std::int32_t>(inputs.size());
        // A count that cannot be is put back; the nested change re-evaluates the summing path.
        if (wanted < 0) {
            inputCount.set(had);
            return;
        }
        try {
            resizeInputs(static_cast<std::size_t>(wanted));
        } catch (...) {
            // resizeInputs throws before it touches the inputs, so the old count still matches
            // them and can be put back before the exception goes on.
            inputCount.set(had);
            throw;
        }
    }
    // Also needed when a property other than the count changes, since the operation has a say in
    // the choice of the path.
    updateSumming();
}

void Mixer::resizeInputs(std::size_t wanted) {
    if (wanted <= inputs.size()) {
        // Shrinking drops records from the end, so the remaining inputs keep their indices.
        inputs.resize(wanted);
        return;
    }
    // Made aside first, so that running out of memory leaves the inputs as they were.
    std::vector<std::unique_ptr<InputRecord>> added;
    added.reserve(wanted - inputs.size());
    for (std::size_t i = inputs.size(); i < wanted; ++i) {
        added.push_back(std::make_unique<InputRecord>(environment));
        added.back()->gain.parameter().setRange(lowestGain, highestGain);
    }
    // With the room reserved, moving the records over cannot fail, so either all of them arrive or
    // none.
    inputs.reserve(wanted);
    for (std::unique_ptr<InputRecord>& record : added)
        inputs.push_back(std::move(record));
}

// The summing path dereferences each producer unchecked and writes up to one plan entry per input,
// so it needs every input connected and no more than kMaxSummingInputs of them. It must be chosen
// anew whenever the operation, the count or a producer changes. A sum without inputs qualifies too
// and renders silence.
void Mixer::updateSumming() {
    summing =
        operation.get() == Operation::Sum && inputs.size() <= static_cast<std::size_t>(kMaxSummingInputs) &&
        std::all_of(inputs.begin(), inputs.end(),
                    [](const std::unique_ptr<InputRecord>& record) { return record->producer != nullptr; });
}

void Mixer::render(wave::BasicBlock<float>* block, std::int32_t count, std::int32_t) {
    if (block == nullptr) return;
    if (summing)
        renderSumming(*block, count);
    else
        renderGeneral(*block, count);
}

void Mixer::renderSumming(wave::BasicBlock<float>& block, std::int32_t count) {
    std::size_t entries = 0;
    bool isSame = true;
    for (const std::unique_ptr<InputRecord>& record : inputs) {
        wave::Producer& gainProducer = record->gain.producer();
        const float* g = gainProducer.pull(count).data();
        const bool isGainConstant = gainProducer.isConstant();
        // A silent gain leaves its input out without rendering it.
        if (isGainConstant && std::fabs(g[0]) <= wave::kNoChange) continue;
        const wave::BasicBlock<float>& x = record->producer->pull(count);
        // The block is kept beside its samples so that a lone input at unity gain can become the
        // output without a copy.
        plan[entries++] = {&x, x.data(), g, isGainConstant};
        // The gains count too: a ramping gain makes the sum vary even over constant inputs.
        isSame = isSame && record->producer->isConstant() && isGainConstant;
    }
    // Inputs left out above do not count against constancy, as they add nothing. With every input
    // left out isSame is still true, which fits the silence handed on below.
    setConstant(isSame);

    float* out = block.data();
    if (entries == 0) {
        complete(environment.zeroBlock());
        return;
    }
    if (entries == 1) {
        const PlanEntry& e = plan[0];
        if (!e.isGainConstant)
            wave::multiplyBlocks(e.samples, e.gains, out, count);
        else if (!isUnity(e.gains, true))
            wave::scaleBlock(e.samples, e.gains[0], out, count);
        else
            complete(*e.block);
        return;
    }
    // Two constant gains can use the block operations; as soon as one of them varies, both
    // products are formed sample by sample in a single pass.
    if (entries == 2) {
        const PlanEntry& a = plan[0];
        const PlanEntry& b = plan[1];
        if (isUnity(a.gains, a.isGainConstant) && isUnity(b.gains, b.isGainConstant)) {
            wave::addBlocks(a.samples, b.samples, out, count);
        } else if (a.isGainConstant && b.isGainConstant) {
            wave::scaleBlock(a.samples, a.gains[0], out, count);
            wave::multiplyAddScalar(b.samples, b.gains[0], out, out, count);
        } else {
            for (std::int32_t i = 0; i < count; ++i)
                out[i] = b.samples[i] * gainAt(b.gains, b.isGainConstant, i) +
                         a.samples[i] * gainAt(a.gains, a.isGainConstant, i);
        }
        return;
    }

    // Three inputs a pass: the first three make the sum, every further group is added to it.
    {
        // The cases of none, one and two entries have returned, so the first three entries of the
        // plan are filled.
        const PlanEntry& a = plan[0];
        const PlanEntry& b = plan[1];
        const PlanEntry& c = plan[2];
        for (std::int32_t i = 0; i < count; ++i)
            out[i] = b.samples[i] * gainAt(b.gains, b.isGainConstant, i) +
                     a.samples[i] * gainAt(a.gains, a.isGainConstant, i) +
                     c.samples[i] * gainAt(c.gains, c.isGainConstant, i);
    }
    // next is the first entry not yet in the sum. Seven entries, for example, are added as 0 to 2
    // above, 3 to 5 in this loop and 6 alone at the end; at most two can be left over.
    std::size_t next = 3;
    for (; next + 3 <= entries; next += 3) {
        const PlanEntry& a = plan[next];
        const PlanEntry& b = plan[next + 1];
        const PlanEntry& c = plan[next + 2];
        for (std::int32_t i = 0; i < count; ++i)
            out[i] = a.samples[i] * gainAt(a.gains, a.isGainConstant, i) + out[i] +
                     b.samples[i] * gainAt(b.gains, b.isGainConstant, i) +
                     c.samples[i] * gainAt(c.gains, c.isGainConstant, i);
    }
    if (next + 2 == entries) {
        const PlanEntry& a = plan[next];
        const PlanEntry& b = plan[next + 1];
        for (std::int32_t i = 0; i < count; ++i)
            out[i] = a.samples[i] * gainAt(a.gains, a.isGainConstant, i) + out[i] +
                     b.samples[i] * gainAt(b.gains, b.isGainConstant, i);
    } else if (next + 1 == entries) {
        const PlanEntry& a = plan[next];
        if (a.isGainConstant)
            wave::multiplyAddScalar(a.samples, a.gains[0], out, out, count);
        else
            for (std::int32_t i = 0; i < count; ++i)
                out[i] = a.samples[i] * a.gains[i] + out[i];
    }
}

// The first connected input sets the output and each further one is combined with it, so the order
// of the inputs matters: Difference over 5, 2 and 1 at unity gain gives 5 - 2 - 1 = 2. A single
// connected input passes with just its gain applied, and for some operations as a magnitude.
void Mixer::renderGeneral(wave::BasicBlock<float>& block, std::int32_t count) {
    const Operation op = operation.get();
    // These operations start from the magnitude of the first input. PeakMagnitude belongs here
    // although it divides nothing. The gain is applied after the magnitude is taken and keeps its
    // sign.
    const bool isRatio = op == Operation::PeakMagnitude || op == Operation::LimitedRatio ||
                         op == Operation::Ratio || op == Operation::HeldRatio;
    float* out = block.data();
    bool isFirst = true;
    bool isSame = true;
    for (const std::unique_ptr<InputRecord>& record : inputs) {
        if (record->producer == nullptr) continue;
        const float* x = record->producer->pull(count).data();
        wave::Producer& gainProducer = record->gain.producer();
        const float* g = gainProducer.pull(count).data();
        const bool gc = gainProducer.isConstant();
        const bool unity = isUnity(g, gc);
        // One varying input or gain is enough to make the result count as varying.
        isSame = isSame && record->producer->isConstant() && gc;

        if (isFirst) {
            isFirst = false;
            if (isRatio) {
                for (std::int32_t i = 0; i < count; ++i)
                    out[i] = unity ? std::fabs(x[i]) : std::fabs(x[i]) * gainAt(g, gc, i);
            } else if (gc) {
                wave::scaleBlock(x, g[0], out, count);
            } else {
                wave::multiplyBlocks(x, g, out, count);
            }
            continue;
        }

        switch (op) {
        case Operation::Sum:
            if (gc)
                wave::multiplyAddScalar(x, g[0], out, out, count);
            else
                for (std::int32_t i = 0; i < count; ++i)
                    out[i] = x[i] * g[i] + out[i];
            break;
        case Operation::Difference:
            if (gc)
                wave::multiplyAddScalar(x, -g[0], out, out, count);
            else
                for (std::int32_t i = 0; i < count; ++i)
                    out[i] = out[i] - x[i] * g[i];
            break;
        case Operation::PeakMagnitude:
            for (std::int32_t i = 0; i < count; ++i)
                out[i] = std::max(unity ? std::fabs(x[i]) : std::fabs(x[i]) * gainAt(g, gc, i), out[i]);
            break;
        case Operation::Product:
            for (std::int32_t i = 0; i < count; ++i)
                out[i] = out[i] * x[i] * gainAt(g, gc, i);
            break;
        case Operation::LimitedRatio:
            for (std::int32_t i = 0; i < count; ++i) {
                const float divisor = std::fabs(x[i] * gainAt(g, gc, i));
                // The -1 marks a zero divisor and turns into 0 on the next line, as does a
                // quotient that is negative or not a number. 0.5 over 0.25 is 2 and gets limited
                // to 1; 0.25 over 0.5 stays 0.5.
                const float quotient = divisor != 0.0f ? out[i] / divisor : -1.0f;
                out[i] = quotient >= 0.0f ? std::min(quotient, 1.0f) : 0.0f;
            }
            break;
        // Both sides are raised to at least kSmallestDivisor, so silence over silence gives 1, and
        // the division never meets a zero.
        case Operation::Ratio:
            // Exact division throughout, so that a constant input gives a constant ratio.
            for (std::int32_t i = 0; i < count; ++i)
                out[i] = std::max(out[i], kSmallestDivisor) /
                         std::max(std::fabs(x[i] * gainAt(g, gc, i)), kSmallestDivisor);
            break;
        case Operation::HeldRatio: {
            // The ratio of the sample before stands in while the divisor is too small; it carries over
            // chunks.
            float previous = held;
            for (std::int32_t i = 0; i < count; ++i) {
                const float divisor = std::fabs(x[i] * gainAt(g, gc, i));
                // Dividends 0.5 and 0.6 over divisors 0.25 and 0 give 2 and then 2 again. A
                // divisor that is not a number fails the comparison and also takes the previous
                // ratio.
                out[i] = divisor > kSmallestDivisor ? out[i] / divisor : previous;
                previous = out[i];
            }
            break;
        }
        case Operation::Maximum:
            for (std::int32_t i = 0; i < count; ++i)
                out[i] = std::max(unity ? x[i] : x[i] * gainAt(g, gc, i), out[i]);
            break;
        case Operation::Minimum:
            for (std::int32_t i = 0; i < count; ++i)
                out[i] = std::min(out[i], unity ? x[i] : x[i] * gainAt(g, gc, i));
            break;
        }
    }

    // No input had a producer, so out was never written and must not be used. Returning here also
    // leaves held untouched.
    if (isFirst) {
        complete(environment.zeroBlock());
        setConstant(true);
        return;
    }
    // The last ratio of this chunk seeds the next one. An empty chunk has no last sample and
    // leaves held as it was.
    if (op == Operation::HeldRatio && count > 0) held = out[count - 1];
    setConstant(isSame);
}
