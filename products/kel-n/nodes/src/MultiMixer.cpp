#include "products/kel-n/nodes/MultiMixer.h"

#include "dravenlit/wave/Environment.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace {

constexpr float kNoChange = 1.1920929e-7f;

} // namespace

// Blocks are padded for the rounding. Each sum is kept in a register until it is stored.
void MultiMixer::mixTerms(const Term* terms, std::int32_t used, float* out, std::int32_t count) {
    const std::int32_t n = (count + 3) & ~3;
#if defined(__SSE2__)
    bool isAllConstant = true;
    __m128 constants[MultiMixer::kMaxInputs];
    for (std::int32_t j = 0; j < used; ++j) {
        isAllConstant = isAllConstant && terms[j].isGainConstant;
        constants[j] = _mm_set1_ps(terms[j].c);
    }
    // Four registers of sums per step: the terms' loop runs once per sixteen samples.
    std::int32_t i = 0;
    if (isAllConstant) {
        for (; i + 16 <= n; i += 16) {
            __m128 v0 = _mm_mul_ps(_mm_load_ps(terms[0].x + i), constants[0]);
            __m128 v1 = _mm_mul_ps(_mm_load_ps(terms[0].x + i + 4), constants[0]);
            __m128 v2 = _mm_mul_ps(_mm_load_ps(terms[0].x + i + 8), constants[0]);
            __m128 v3 = _mm_mul_ps(_mm_load_ps(terms[0].x + i + 12), constants[0]);
            for (std::int32_t j = 1; j < used; ++j) {
                const float* x = terms[j].x + i;
                const __m128 g = constants[j];
                v0 = _mm_add_ps(_mm_mul_ps(_mm_load_ps(x), g), v0);
                v1 = _mm_add_ps(_mm_mul_ps(_mm_load_ps(x + 4), g), v1);
                v2 = _mm_add_ps(_mm_mul_ps(_mm_load_ps(x + 8), g), v2);
                v3 = _mm_add_ps(_mm_mul_ps(_mm_load_ps(x + 12), g), v3);
            }
            _mm_store_ps(out + i, v0);
            _mm_store_ps(out + i + 4, v1);
            _mm_store_ps(out + i + 8, v2);
            _mm_store_ps(out + i + 12, v3);
        }
    }
    for (; i < n; i += 4) {
        __m128 v = _mm_mul_ps(_mm_load_ps(terms[0].x + i),
                              terms[0].isGainConstant ? constants[0] : _mm_load_ps(terms[0].g + i));
        for (std::int32_t j = 1; j < used; ++j) {
            const __m128 g = terms[j].isGainConstant ? constants[j] : _mm_load_ps(terms[j].g + i);
            v = _mm_add_ps(_mm_mul_ps(_mm_load_ps(terms[j].x + i), g), v);
        }
        _mm_store_ps(out + i, v);
    }
#else
    for (std::int32_t i = 0; i < n; ++i) {
        float v = terms[0].x[i] * (terms[0].isGainConstant ? terms[0].c : terms[0].g[i]);
        for (std::int32_t j = 1; j < used; ++j)
            v = terms[j].x[i] * (terms[j].isGainConstant ? terms[j].c : terms[j].g[i]) + v;
        out[i] = v;
    }
#endif
}

MultiMixer::InputRecord::InputRecord(wave::Environment& env, std::int32_t channels)
    : channelProducers(static_cast<std::size_t>(channels), nullptr), slots(static_cast<std::size_t>(channels)) {
    gains.reserve(static_cast<std::size_t>(channels));
    for (std::int32_t k = 0; k < channels; ++k) {
        gains.push_back(std::make_unique<FloatParameterSource>(env, 1.0f));
        gains.back()->parameter().setRange(-1.0f, 1.0f);
    }
}

MultiMixer::MultiMixer(wave::Environment& env, std::int32_t channelCount)
    : MultiProducer(env), channels(std::max(channelCount, 1)) {
    createOutputs(channels);
    const auto n = static_cast<std::size_t>(channels);
    channelTerms.resize(n * kMaxInputs);
    termCounts.resize(n);
    sameFlags.resize(n);
    passedBlocks.resize(n);
}

MultiMixer::~MultiMixer() = default;

std::int32_t MultiMixer::addInput() {
    const auto had = static_cast<std::int32_t>(inputs.size());
    // The list and the count stay equal: a seventeenth input is refused, not added beside the count.
    if (had >= kMaxInputs) return -1;
    inputCount.set(had + 1);
    return static_cast<std::int32_t>(inputs.size()) == had + 1 ? had : -1;
}

void MultiMixer::propertyChanged(AbstractProperty& property) {
    if (&property != &inputCount) return;
    const auto wanted = static_cast<std::size_t>(inputCount.get());
    if (wanted < inputs.size()) {
        inputs.resize(wanted);
        return;
    }
    inputs.reserve(wanted);
    while (inputs.size() < wanted)
        inputs.push_back(std::make_unique<InputRecord>(environment, channels));
}

bool MultiMixer::connect(std::int32_t input, std::int32_t channel, wave::MultiProducer* source, std::int32_t count) {
    if (input < 0 || input >= inputRecords() || channel < 0 || channel >= channels) return false;
    if (source == nullptr || source->outputCount() == 0 || count == 0) return false;
    inputs[static_cast<std::size_t>(input)]->slots[static_cast<std::size_t>(channel)] = {source, nullptr, count};
    return true;
}

bool MultiMixer::connect(std::int32_t input, std::int32_t channel, wave::Producer* producer, std::int32_t count) {
    if (input < 0 || input >= inputRecords() || channel < 0 || channel >= channels) return false;
    if (producer == nullptr || count <= 0 || count > channels - channel) return false;
    inputs[static_cast<std::size_t>(input)]->slots[static_cast<std::size_t>(channel)] = {nullptr, producer, count};
    return true;
}

FloatParameterSource* MultiMixer::gain(std::int32_t input, std::int32_t channel) {
    if (input < 0 || input >= inputRecords() || channel < 0 || channel >= channels) return nullptr;
    return inputs[static_cast<std::size_t>(input)]->gains[static_cast<std::size_t>(channel)].get();
}

const MultiMixer::Connection* MultiMixer::connection(std::int32_t input, std::int32_t channel) const {
    if (input < 0 || input >= inputRecords() || channel < 0 || channel >= channels) return nullptr;
    return &inputs[static_cast<std::size_t>(input)]->slots[static_cast<std::size_t>(channel)];
}

void MultiMixer::gather(InputRecord& record, std::int32_t count) {
    std::int32_t c = 0;
    while (c < channels) {
        const Connection& slot = record.slots[static_cast<std::size_t>(c)];
        if (slot.source != nullptr && slot.source->outputCount() > 0 && slot.count != 0) {
            wave::MultiProducer& source = *slot.source;
            source.output(0).pull(count);
            const std::int32_t e = source.outputCount();
            for (std::int32_t r = std::abs(slot.count); r > 0 && c < channels; --r) {
                const std::int32_t k = std::min(e, channels - c);
                for (std::int32_t q = 0; q < k; ++q)
                    record.channelProducers[static_cast<std::size_t>(c + q)] =
                        &source.output(slot.count > 0 ? q : k - 1 - q);
                c += k;
            }
        } else if (slot.producer != nullptr && slot.count > 0) {
            slot.producer->pull(count);
            const std::int32_t end = std::min(c + slot.count, channels);
            for (; c < end; ++c)
                record.channelProducers[static_cast<std::size_t>(c)] = slot.producer;
        } else {
            // A channel that no run covers is silent; the gather moves on by one channel.
            record.channelProducers[static_cast<std::size_t>(c)] = nullptr;
            ++c;
        }
    }
}

void MultiMixer::takeTerms(InputRecord& record, bool isSingle, std::int32_t count) {
    wave::Producer* const* x = record.channelProducers.data();
    const std::unique_ptr<FloatParameterSource>* gains = record.gains.data();
    for (std::int32_t k = 0; k < channels; ++k) {
        // The gain of a channel that no run covers is not heard: it is not rendered either.
        if (x[k] == nullptr) continue;
        FloatParameterSource& gain = *gains[k];
        // A gain at rest is read once per chunk; only a ramping one renders its block.
        float c = 0.0f;
        const float* g = nullptr;
        bool isGainConstant = gain.restingValue(count, c);
        if (!isGainConstant) {
            g = gain.pull(count).data();
            isGainConstant = gain.isConstant();
            c = g[0];
        }
        if (isGainConstant && c == 0.0f) continue;
        const auto at = static_cast<std::size_t>(k);
        sameFlags[at] = sameFlags[at] != 0 && isGainConstant && x[k]->isConstant();
        // One input at a constant unit gain is passed on as it is.
        if (isSingle && isGainConstant && std::fabs(c - 1.0f) <= kNoChange) {
            passedBlocks[at] = &x[k]->outputBlock();
            continue;
        }
        channelTerms[at * kMaxInputs + static_cast<std::size_t>(termCounts[at]++)] = {
            x[k]->outputBlock().data(), g, c, isGainConstant};
    }
}

void MultiMixer::renderAll(std::span<wave::BasicBlock<float>* const> blocks, std::int32_t count, std::int32_t) {
    for (const std::unique_ptr<InputRecord>& record : inputs)
        gather(*record, count);
    std::fill(termCounts.begin(), termCounts.end(), 0);
    std::fill(sameFlags.begin(), sameFlags.end(), static_cast<unsigned char>(1));
    std::fill(passedBlocks.begin(), passedBlocks.end(), nullptr);
    // Input by input, each record's producers and gains are walked once.
    const bool isSingle = inputs.size() == 1;
    for (const std::unique_ptr<InputRecord>& record : inputs)
        takeTerms(*record, isSingle, count);

    const wave::BasicBlock<float>& silence = environment.zeroBlock();
    for (currentChannel = 0; currentChannel < channels; ++currentChannel) {
        const auto k = static_cast<std::size_t>(currentChannel);
        if (passedBlocks[k] != nullptr)
            setCurrentBlock(currentChannel, *passedBlocks[k]);
        else if (termCounts[k] > 0)
            mixTerms(&channelTerms[k * kMaxInputs], termCounts[k], blocks[k]->data(), count);
        else
            setCurrentBlock(currentChannel, silence);
        setOutputConstant(currentChannel, sameFlags[k] != 0);
    }
}
