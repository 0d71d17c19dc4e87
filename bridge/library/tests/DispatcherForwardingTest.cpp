#include "ProxyTestFixture.h"

#include "bridge/ipc/SharedPluginBlock.h"
#include "platform/ipc/SharedMemory.h"

#include <signal.h>

#include <cstring>
#include <random>
#include <thread>
#include <vector>

using namespace bridge;
using bridge::test::ProxyFixture;

namespace {

std::string text(ProxyFixture&, AEffect* effect, VstInt32 opcode) {
    char answer[256] = {};
    effect->dispatcher(effect, opcode, 0, 0, answer, 0.0f);
    return answer;
}

/** An arrangement record of any channel count, speakers named after their index. */
std::vector<std::uint8_t> arrangement(std::int32_t channels, std::int32_t type) {
    std::vector<std::uint8_t> bytes(8 + static_cast<std::size_t>(std::max(channels, 8)) * sizeof(VstSpeakerProperties));
    auto* record = reinterpret_cast<VstSpeakerArrangement*>(bytes.data());
    record->type = type;
    record->numChannels = channels;
    auto* speakers = reinterpret_cast<VstSpeakerProperties*>(bytes.data() + 8);
    for (std::int32_t c = 0; c < channels; ++c) std::snprintf(speakers[c].name, sizeof speakers[c].name, "speaker %d", c);
    return bytes;
}

} // namespace

class DispatcherForwarding : public ProxyFixture {
protected:
    AEffect* start() {
        startProxy(pluginPath);
        EXPECT_TRUE(proxy && proxy->isUsable());
        return proxy ? proxy->getAeffect() : nullptr;
    }
};

TEST_F(DispatcherForwarding, marksTheNamesAsBridgedUnlessTheHostAsksOtherwise) {
    AEffect* effect = start();
    ASSERT_NE(effect, nullptr);
    EXPECT_EQ(text(*this, effect, effGetEffectName), "[Corvala]TestPlugin");
    EXPECT_EQ(text(*this, effect, effGetProductString), "[Corvala]TestPlugin");
    EXPECT_EQ(text(*this, effect, effGetVendorString), "[Corvala]Corvala Tests");
    close();

    host.setProductString("Drem2 Studio");
    effect = start();
    EXPECT_EQ(text(*this, effect, effGetEffectName), "TestPlugin") << "Drem2 gets the plain names";
    close();

    host.setProductString("Cubase VST 5");
    effect = start();
    EXPECT_EQ(text(*this, effect, effGetVendorString), "Corvala Tests") << "Cubase gets the plain vendor";
    EXPECT_EQ(text(*this, effect, effGetEffectName), "[Corvala]TestPlugin");
}

TEST_F(DispatcherForwarding, answersTheRealPluginsNumbersAndCachesItsVstVersion) {
    AEffect* effect = start();
    ASSERT_NE(effect, nullptr);
    EXPECT_EQ(effect->dispatcher(effect, effGetVstVersion, 0, 0, nullptr, 0.0f), 2400);
    EXPECT_EQ(block().get(block::kVstVersionCache), 2400);
    EXPECT_EQ(effect->dispatcher(effect, effGetVendorVersion, 0, 0, nullptr, 0.0f), 1000);
    EXPECT_EQ(effect->dispatcher(effect, effGetPlugCategory, 0, 0, nullptr, 0.0f), kPlugCategEffect);
    char yes[] = "receiveVstMidiEvent";
    char no[] = "offline";
    EXPECT_EQ(effect->dispatcher(effect, effCanDo, 0, 0, yes, 0.0f), 1);
    EXPECT_EQ(effect->dispatcher(effect, effCanDo, 0, 0, no, 0.0f), -1);
    effect->dispatcher(effect, effSetProgram, 0, 2, nullptr, 0.0f);
    EXPECT_EQ(effect->dispatcher(effect, effGetProgram, 0, 0, nullptr, 0.0f), 2);
    char name[64] = "Renamed";
    effect->dispatcher(effect, effSetProgramName, 0, 0, name, 0.0f);
    char back[64] = {};
    effect->dispatcher(effect, effGetProgramName, 0, 0, back, 0.0f);
    EXPECT_STREQ(back, "Renamed");
}

TEST_F(DispatcherForwarding, carriesAMebibyteChunkBothWaysUnchanged) {
    AEffect* effect = start();
    ASSERT_NE(effect, nullptr);
    std::vector<std::uint8_t> chunk(1 << 20);
    std::mt19937 random(1234);
    for (auto& byte : chunk) byte = static_cast<std::uint8_t>(random());
    effect->dispatcher(effect, effSetChunk, 0, static_cast<VstIntPtr>(chunk.size()), chunk.data(), 0.0f);
    void* data = nullptr;
    const VstIntPtr size = effect->dispatcher(effect, effGetChunk, 0, 0, &data, 0.0f);
    ASSERT_EQ(size, static_cast<VstIntPtr>(chunk.size()));
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(std::memcmp(data, chunk.data(), chunk.size()), 0);
}

TEST_F(DispatcherForwarding, carriesLargeArrangementsInTheirBuffersAndSmallOnesInline) {
    AEffect* effect = start();
    ASSERT_NE(effect, nullptr);
    for (const std::int32_t channels : {10, 8}) {
        SCOPED_TRACE(channels);
        auto input = arrangement(channels, kSpeakerArrUserDefined);
        auto output = arrangement(channels, kSpeakerArrUserDefined);
        EXPECT_EQ(effect->dispatcher(effect, effSetSpeakerArrangement, 0, reinterpret_cast<VstIntPtr>(input.data()),
                                     output.data(), 0.0f),
                  1);
        VstSpeakerArrangement* gotIn = nullptr;
        VstSpeakerArrangement* gotOut = nullptr;
        ASSERT_EQ(effect->dispatcher(effect, effGetSpeakerArrangement, 0, reinterpret_cast<VstIntPtr>(&gotIn), &gotOut, 0.0f), 1);
        ASSERT_NE(gotIn, nullptr);
        ASSERT_NE(gotOut, nullptr);
        ASSERT_EQ(gotOut->numChannels, channels);
        const auto* speakers = reinterpret_cast<const VstSpeakerProperties*>(reinterpret_cast<const std::uint8_t*>(gotOut) + 8);
        EXPECT_STREQ(speakers[channels - 1].name, ("speaker " + std::to_string(channels - 1)).c_str())
            << "the speakers beyond eight cross in their own buffer";
    }
}

TEST_F(DispatcherForwarding, refusesAnArrangementClaimingImpossiblyManyChannels) {
    AEffect* effect = start();
    ASSERT_NE(effect, nullptr);
    auto input = arrangement(8, kSpeakerArrUserDefined);
    auto output = arrangement(8, kSpeakerArrUserDefined);
    reinterpret_cast<VstSpeakerArrangement*>(input.data())->numChannels = 100000;
    EXPECT_EQ(effect->dispatcher(effect, effSetSpeakerArrangement, 0, reinterpret_cast<VstIntPtr>(input.data()),
                                 output.data(), 0.0f),
              0);
}

TEST_F(DispatcherForwarding, addsItsStripBelowTheDefaultRectangleOfAPluginWithoutOne) {
    setenv("TESTPLUGIN_NO_EDITOR", "1", 1);
    AEffect* effect = start();
    unsetenv("TESTPLUGIN_NO_EDITOR");
    ASSERT_NE(effect, nullptr);
    ERect* rect = nullptr;
    EXPECT_EQ(effect->dispatcher(effect, effEditGetRect, 0, 0, &rect, 0.0f), 1);
    ASSERT_NE(rect, nullptr);
    const SharedPluginBlock& b = block();
    EXPECT_EQ(rect->bottom, b.element(block::kEditorRect, 2) + 34);
    EXPECT_EQ(rect->right, b.element(block::kEditorRect, 3));
    EXPECT_GT(rect->right, rect->left) << "the host's default rectangle, never an empty one";
}

TEST_F(DispatcherForwarding, renamesTheAudioBuffersWhenTheBlockSizeChanges) {
    AEffect* effect = start();
    ASSERT_NE(effect, nullptr);
    const std::string name = proxy->blockName();
    effect->dispatcher(effect, effSetBlockSize, 0, 512, nullptr, 0.0f);
    effect->dispatcher(effect, effMainsChanged, 0, 1, nullptr, 0.0f);
    EXPECT_TRUE(platform::SharedMemory::sizeOf("ABIF" + name + "0").has_value());
    EXPECT_TRUE(platform::SharedMemory::sizeOf("ABOF" + name + "0").has_value());
    EXPECT_FALSE(platform::SharedMemory::sizeOf("ABID" + name + "0").has_value()) << "no double precision";
    effect->dispatcher(effect, effMainsChanged, 0, 0, nullptr, 0.0f);
    effect->dispatcher(effect, effSetBlockSize, 0, 1024, nullptr, 0.0f);
    effect->dispatcher(effect, effMainsChanged, 0, 1, nullptr, 0.0f);
    const auto resized = platform::SharedMemory::sizeOf("ABIF" + name + "1");
    ASSERT_TRUE(resized.has_value());
    EXPECT_GE(*resized, 2u * 1024u * sizeof(float));
}

TEST_F(DispatcherForwarding, neverTakesALateAnswerForALaterRequest) {
    setenv("TESTPLUGIN_LATE_MS", "6500", 1);
    AEffect* effect = start();
    unsetenv("TESTPLUGIN_LATE_MS");
    ASSERT_NE(effect, nullptr);
    EXPECT_EQ(effect->dispatcher(effect, effGetProgram, 0, 0, nullptr, 0.0f), 0);
    effect->dispatcher(effect, effSetProgram, 0, 2, nullptr, 0.0f);
    // The real plug-in answers this one only after its 5 s time-out.
    effect->dispatcher(effect, effGetVendorVersion, 0, 0, nullptr, 0.0f);
    ASSERT_FALSE(boxes.messages().empty());
    EXPECT_EQ(boxes.messages().back().text,
              "\nDispatcher opcode 49 failed (TestPlugin/" + std::to_string(fourCharId('T', 's', 'T', '1')) + ").");
    EXPECT_EQ(effect->dispatcher(effect, effGetProgram, 0, 0, nullptr, 0.0f), 2)
        << "the late answer to the vendor version must not be read as this request's";
    EXPECT_EQ(effect->dispatcher(effect, effGetVendorVersion, 0, 0, nullptr, 0.0f), 1000);
}

TEST_F(DispatcherForwarding, answersTheCrashQueryAndNothingElseOnceTheHostIsGone) {
    AEffect* effect = start();
    ASSERT_NE(effect, nullptr);
    const auto crashed = [&] { return effect->dispatcher(effect, effVendorSpecific, 654987, 998723, nullptr, 0.5f); };
    EXPECT_EQ(crashed(), 0);
    EXPECT_EQ(effect->dispatcher(effect, effVendorSpecific, 654987, 998723, nullptr, 0.25f), 0);
    ASSERT_EQ(::kill(block().get(block::kHostProcessId), SIGKILL), 0);

    const auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(effect->dispatcher(effect, effGetProgram, 0, 0, nullptr, 0.0f), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds{3}) << "a dead host is noticed within its slice";
    EXPECT_EQ(crashed(), 1);
    const auto after = std::chrono::steady_clock::now();
    EXPECT_EQ(effect->dispatcher(effect, effMainsChanged, 0, 1, nullptr, 0.0f), 0);
    EXPECT_EQ(effect->dispatcher(effect, effGetVendorVersion, 0, 0, nullptr, 0.0f), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - after, std::chrono::milliseconds{100}) << "every request answers at once";
}
