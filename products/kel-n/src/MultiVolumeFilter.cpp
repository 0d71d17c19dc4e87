/*
 * Applies channel gains and mid/side gains to a stereo pair, in the order processingOrder selects.
 * The inputs are copied into the output blocks and both gain steps then work there in place.
 * Entries 0 and 1 of gains are mid and side, 2 and 3 the two channels.
 */
#include "products/kel-n/MultiVolumeFilter.h"

#include "dravenlit/wave/Environment.h"

#include <algorithm>

MultiVolumeFilter::MultiVolumeFilter(wave::Environment& env)
    : MultiProducer(env), gains{FloatParameterBus(env, 1.0f), FloatParameterBus(env, 1.0f),
                                FloatParameterBus(env, 1.0f), FloatParameterBus(env, 1.0f)} {
    createOutputs(kChannels);
    for (FloatParameterBus& g : gains)
        g.parameter().setRange(0.0f, 1.0f);
}

void MultiVolumeFilter::setInput(std::int32_t index, wave::Producer* producer) {
    if (index < 0 || index >= kChannels) return;
    inputs[static_cast<std::size_t>(index)] = producer;
}

const float* MultiVolumeFilter::gainBlock(FloatParameterBus& bus, std::int32_t count, bool& constant,
                                          float& value) {
    // The block is pulled before isConstant is asked, so the answer belongs to this block. The
    // value stands for the whole block only when constant is set; otherwise the caller reads the
    // samples.
    wave::Producer& p = bus.producer();
    const wave::BasicBlock<float>& block = p.pull(count);
    constant = p.isConstant();
    value = block[0];
    return block.data();
}

void MultiVolumeFilter::applyChannelGains(float* x0, float* x1, std::int32_t count) {
    bool constant0 = false;
    bool constant1 = false;
    float c = 1.0f;
    float d = 1.0f;
    const float* g0 = gainBlock(gains[2], count, constant0, c);
    const float* g1 = gainBlock(gains[3], count, constant1, d);
    // Both gains have been pulled by now, so their buses advance even when unity gains leave the
    // audio untouched.
    if (constant0 && constant1 && c == 1.0f && d == 1.0f) return;
    for (std::int32_t i = 0; i < count; ++i) {
        x0[i] *= constant0 ? c : g0[i];
        x1[i] *= constant1 ? d : g1[i];
    }
}

void MultiVolumeFilter::applyMidSide(float* x0, float* x1, std::int32_t count) {
    bool constantA = false;
    bool constantB = false;
    float a = 1.0f;
    float b = 1.0f;
    const float* ga = gainBlock(gains[0], count, constantA, a);
    const float* gb = gainBlock(gains[1], count, constantB, b);
    if (constantA && constantB && a == 1.0f && b == 1.0f) return;
    for (std::int32_t i = 0; i < count; ++i) {
        // Side is x1 minus x0, so x0 is rebuilt as m - s and x1 as m + s. For x0 = 1 and x1 = 0,
        // unity gains give m = 0.5 and s = -0.5 and return the input; a side gain of 0 puts 0.5 in
        // both.
        const float m = (x0[i] + x1[i]) * 0.5f * (constantA ? a : ga[i]);
        const float s = (x1[i] - x0[i]) * 0.5f * (constantB ? b : gb[i]);
        x0[i] = m - s;
        x1[i] = m + s;
    }
}

void MultiVolumeFilter::renderAll(std::span<wave::BasicBlock<float>* const> blocks, std::int32_t count,
                                  std::int32_t) {
    float* x[kChannels] = {blocks[0]->data(), blocks[1]->data()};
    for (std::size_t k = 0; k < kChannels; ++k) {
        // An unconnected input is rendered as silence, since the output block may hold older
        // samples.
        if (inputs[k] == nullptr) {
            std::fill_n(x[k], count, 0.0f);
        } else {
            const float* in = inputs[k]->pull(count).data();
            std::copy_n(in, count, x[k]);
        }
    }
    if (processingOrder.get() == ProcessingOrder::channelsFirst) {
        applyChannelGains(x[0], x[1], count);
        applyMidSide(x[0], x[1], count);
    } else {
        applyMidSide(x[0], x[1], count);
        applyChannelGains(x[0], x[1], count);
    }
}
