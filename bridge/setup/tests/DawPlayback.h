#pragma once

#include "platform/vst2/AEffect.h"
#include "platform/vst2/testing/LoadedPlugin.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

// A DAW that loads a bridging file as it loads any plug-in and plays a tone through it.
namespace bridge::setup::test {

/** Loads the bridging file through "VSTPluginMain" and plays blocks of a tone through it with the test
    plug-in's gain parameter at 0.25: the real plug-in halves every sample, exactly, where a bridge that
    passed the inputs through (a host that never answered) would not. A ScriptedHost must be active. */
inline void expectPlaysThroughTheTestPlugin(const std::string& bridgingFile) {
    constexpr VstInt32 kFrames = 256;
    vst2::testing::LoadedPlugin plugin(bridgingFile);
    AEffect* effect = plugin.effect();
    ASSERT_NE(effect, nullptr) << plugin.error();
    ASSERT_EQ(effect->magic, kEffectMagic);
    EXPECT_EQ(effect->uniqueID, fourCharId('T', 's', 'T', '1'));
    plugin.dispatch(effOpen);
    plugin.dispatch(effSetSampleRate, 0, 0, nullptr, 48000.0f);
    plugin.dispatch(effSetBlockSize, 0, kFrames);
    plugin.dispatch(effMainsChanged, 0, 1);
    plugin.setParameter(0, 0.25f);
    std::vector<float> left(kFrames), right(kFrames), outLeft(kFrames), outRight(kFrames);
    float* inputs[2] = {left.data(), right.data()};
    float* outputs[2] = {outLeft.data(), outRight.data()};
    for (int block = 0; block < 4; ++block) {
        for (VstInt32 i = 0; i < kFrames; ++i) {
            const auto n = static_cast<std::size_t>(i);
            left[n] = static_cast<float>(0.5 * std::sin(0.13 * (block * kFrames + i)));
            right[n] = -left[n];
        }
        plugin.processReplacing(inputs, outputs, kFrames);
        for (std::size_t i = 0; i < static_cast<std::size_t>(kFrames); ++i) {
            ASSERT_EQ(outLeft[i], left[i] * 0.5f) << "block " << block << ", frame " << i;
            ASSERT_EQ(outRight[i], right[i] * 0.5f) << "block " << block << ", frame " << i;
        }
    }
    plugin.dispatch(effMainsChanged, 0, 0);
}

} // namespace bridge::setup::test
