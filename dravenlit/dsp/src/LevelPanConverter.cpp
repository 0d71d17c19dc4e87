#include "dravenlit/dsp/LevelPanConverter.h"

#include "dravenlit/wave/Environment.h"
#include "dravenlit/wave/VectorKernels.h"

#include <algorithm>
#include <cmath>

LevelPanConverter::LevelPanConverter(wave::Environment& env)
    : MultiProducer(env), levelBus(env, 1.0f), panBus(env, 0.0f) {
    createOutputs(2);
    levelBus.parameter().setRange(0.0f, kMaxLevel);
    panBus.parameter().setRange(-1.0f, 1.0f);
}

void LevelPanConverter::renderAll(std::span<wave::BasicBlock<float>* const> blocks, std::int32_t count,
                                  std::int32_t) {
    wave::Producer& levelProducer = levelBus.producer();
    wave::Producer& panProducer = panBus.producer();
    const wave::BasicBlock<float>& levelBlock = levelProducer.pull(count);
    const wave::BasicBlock<float>& panBlock = panProducer.pull(count);
    const float* l = levelBlock.data();
    const float* p = panBlock.data();
    const bool isInverted = invert.get();

    if (panProducer.isConstant() && std::fabs(p[0]) <= wave::kNoChange) {
        // Centred: both gains are the level itself, shared rather than copied.
        const bool isSame = levelProducer.isConstant();
        if (isInverted) {
            wave::scaleBlock(l, -1.0f, blocks[0]->data(), count);
            setCurrentBlock(0, *blocks[0]);
            setCurrentBlock(1, *blocks[0]);
        } else {
            setCurrentBlock(0, levelBlock);
            setCurrentBlock(1, levelBlock);
        }
        setOutputConstant(0, isSame);
        setOutputConstant(1, isSame);
        return;
    }

    // Negation is exact, so the sign may go on the level before the pan factor without changing a bit.
    const float sign = isInverted ? -1.0f : 1.0f;
    float* first = blocks[0]->data();
    float* second = blocks[1]->data();
    for (std::int32_t i = 0; i < count; ++i) {
        const float gain = sign * l[i];
        // A pan bus driven by another node may leave its range: a gain never turns negative or above the level,
        // and a NaN pan counts as centred.
        const float pan = p[i] >= -1.0f ? std::min(p[i], 1.0f) : (p[i] < -1.0f ? -1.0f : 0.0f);
        first[i] = gain * (1.0f - std::max(pan, 0.0f));
        second[i] = gain * (1.0f + std::min(pan, 0.0f));
    }
    const bool isSame = levelProducer.isConstant() && panProducer.isConstant();
    setOutputConstant(0, isSame);
    setOutputConstant(1, isSame);
}
