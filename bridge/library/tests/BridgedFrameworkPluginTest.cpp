// A framework plug-in file (the Dravenlit test product) bridged into kestrun64: it loads in the auxiliary
// host and its audio, parameters and texts come back as the plug-in loaded directly gives them.

#include "ProxyTestFixture.h"

#include "platform/vst2/testing/LoadedPlugin.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr VstInt32 kProductFrames = 256;
constexpr VstInt32 kInputs = 4; // stereo and its side chain
constexpr VstInt32 kOutputs = 2;

struct ProductChannels {
    explicit ProductChannels(VstInt32 count, float base)
        : samples(static_cast<std::size_t>(count), std::vector<float>(kProductFrames)) {
        for (std::size_t c = 0; c < samples.size(); ++c)
            for (std::size_t k = 0; k < samples[c].size(); ++k)
                samples[c][k] = base * static_cast<float>(c + 1) + 0.001f * static_cast<float>(k % 89);
        for (auto& channel : samples)
            pointers.push_back(channel.data());
    }
    float** data() { return pointers.data(); }
    std::vector<std::vector<float>> samples;
    std::vector<float*> pointers;
};

void prepare(AEffect* effect) {
    effect->dispatcher(effect, effOpen, 0, 0, nullptr, 0.0f);
    effect->dispatcher(effect, effSetSampleRate, 0, 0, nullptr, 48000.0f);
    effect->dispatcher(effect, effSetBlockSize, 0, kProductFrames, nullptr, 0.0f);
    effect->dispatcher(effect, effMainsChanged, 0, 1, nullptr, 0.0f);
}

std::string display(AEffect* effect, VstInt32 index) {
    char text[64] = {};
    effect->dispatcher(effect, effGetParamDisplay, index, 0, text, 0.0f);
    return text;
}

} // namespace

class BridgedFrameworkPlugin : public bridge::test::ProxyFixture {};

TEST_F(BridgedFrameworkPlugin, processesAndAnswersAsTheDirectlyLoadedPlugin) {
    const std::string path = install->addPlugin(DRAVENLIT_TESTPRODUCT_PATH, "DravenlitTestProduct.so");
    startProxy(path);
    ASSERT_TRUE(proxy != nullptr && proxy->isUsable());
    AEffect* bridged = proxy->getAeffect();
    vst2::testing::LoadedPlugin direct(DRAVENLIT_TESTPRODUCT_PATH);
    ASSERT_NE(direct.effect(), nullptr) << direct.error();

    EXPECT_EQ(bridged->uniqueID, fourCharId('D', 't', 's', 'T'));
    EXPECT_EQ(bridged->numInputs, kInputs);
    EXPECT_EQ(bridged->numOutputs, kOutputs);
    prepare(bridged);
    prepare(direct.effect());

    bridged->setParameter(bridged, 0, 0.5f);
    direct.setParameter(0, 0.5f);
    EXPECT_FLOAT_EQ(bridged->getParameter(bridged, 0), 0.5f);
    EXPECT_EQ(display(bridged, 0), display(direct.effect(), 0));

    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        ProductChannels in(kInputs, 0.1f * static_cast<float>(round + 1));
        ProductChannels viaBridge(kOutputs, 0.0f);
        ProductChannels expected(kOutputs, 0.0f);
        bridged->processReplacing(bridged, in.data(), viaBridge.data(), kProductFrames);
        direct.processReplacing(in.data(), expected.data(), kProductFrames);
        for (std::size_t c = 0; c < static_cast<std::size_t>(kOutputs); ++c)
            for (std::size_t k = 0; k < static_cast<std::size_t>(kProductFrames); ++k)
                ASSERT_EQ(viaBridge.samples[c][k], expected.samples[c][k]) << c << ":" << k;
        EXPECT_NEAR(expected.samples[0][10], 2.0f * (in.samples[0][10] + in.samples[2][10]), 1e-6f)
            << "the plug-in applied the gain of 2 to its input and side chain";
    }
}
