/*
 * Scales a signal by a gain and, if present, a modulation signal. Mute is tested before the base
 * class renders, near-zero gain during processing; both complete with the environment's zero block
 * and mark the output constant.
 */
#include "dravenlit/wave/VolumeFilter.h"

#include "dravenlit/wave/Environment.h"
#include "dravenlit/wave/VectorKernels.h"

#include <cmath>

VolumeFilter::VolumeFilter(wave::Environment& env) : Filter(env), gainBus(env, 1.0f) {}

void VolumeFilter::render(wave::BasicBlock<float>* block, std::int32_t count, std::int32_t flags) {
    // A muted node does not render its input at all.
    if (mute != nullptr && mute->isMuted()) {
        complete(environment.zeroBlock());
        setConstant(true);
        return;
    }
    Filter::render(block, count, flags);
}

void VolumeFilter::process(const wave::BasicBlock<float>& in, wave::BasicBlock<float>& out,
                           std::int32_t count, std::int32_t) {
    wave::Producer& gainProducer = gainBus.producer();
    const float* g = gainProducer.pull(count).data();
    const bool isGainConstant = gainProducer.isConstant();
    // g[0] speaks for the whole block only when the gain is constant, so a ramp starting at 0
    // still gets multiplied.
    if (isGainConstant && std::fabs(g[0]) <= wave::kNoChange) {
        complete(environment.zeroBlock());
        setConstant(true);
        return;
    }

    const float* m = nullptr;
    // Every factor must be constant: a steady gain of 0.5 over a varying input still varies.
    bool isSame = isGainConstant && (input() == nullptr || input()->isConstant());
    if (modulationProducer != nullptr) {
        m = modulationProducer->pull(count).data();
        isSame = isSame && modulationProducer->isConstant();
    }
    setConstant(isSame);

    const float* x = in.data();
    float* y = out.data();
    // A steady gain of about 1 needs no multiply, leaving just the modulation or the input itself.
    if (!isGainConstant || std::fabs(g[0] - 1.0f) > wave::kNoChange) {
        if (isGainConstant)
            wave::scaleBlock(x, g[0], y, count);
        else
            wave::multiplyBlocks(x, g, y, count);
        // y already holds input times gain, so this multiplies in place.
        if (m != nullptr) wave::multiplyBlocks(y, m, y, count);
        return;
    }
    if (m != nullptr)
        wave::multiplyBlocks(x, m, y, count);
    else
        complete(in);
}
