// The reverb's two plug-in files loaded as hosts load them: the VST 2 file under each of its file names, the
// VST 3 module through the SDK's factory interfaces.

#include "dravenlit/core/tests/TemporarySettingsRoot.h"
#include "platform/system/Library.h"
#include "platform/vst2/AEffect.h"
#include "platform/vst2/testing/LoadedPlugin.h"
#include "platform/vst2/testing/ScriptedHost.h"
#include "platform/vst3/HostObjects.h"
#include "platform/vst3/Sdk.h"
#include "platform/vst3/Unknown.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

using namespace Steinberg;
using platform::vst3::Ref;

namespace {

namespace fs = std::filesystem;
using vst2::testing::LoadedPlugin;
using vst2::testing::ScriptedHost;

// Both paths must name built files: the tests load them from disk and reach the plug-in only
// through its exported entry points.
constexpr const char* kPluginPath = KELN_PLUGIN_PATH;
constexpr const char* kModulePath = KELN_VST3_MODULE_PATH;
// Hosts store these ids in their projects to find the plug-in again, so they have to stay the same
// from build to build.
constexpr const char* kProcessorClassId = "{036EB530-2A59-11E2-A281-70076288709B}";
constexpr const char* kControllerClassId = "{08C68382-2A59-11E2-B177-7F076288709B}";
constexpr std::size_t kHostTextBytes = 256;
constexpr VstInt32 kBlock = 64;

std::string hostText(LoadedPlugin& plugin, VstInt32 opcode) {
    // The buffer starts zeroed and strnlen stops at its end, so a text the plug-in leaves
    // unterminated is not read past the buffer.
    std::vector<char> buffer(kHostTextBytes, '\0');
    plugin.dispatch(opcode, 0, 0, buffer.data());
    return {buffer.data(), ::strnlen(buffer.data(), buffer.size())};
}

FUID registryId(const char* text) {
    FUID id;
    // A malformed id marks the test as failed but does not stop it; the caller still gets an FUID
    // to compare.
    EXPECT_TRUE(id.fromRegistryString(text)) << text;
    return id;
}

struct FileName {
    const char* name;
    const char* effectName;
    // The last character of the unique id, after D, Z and N; it is what tells the variants apart
    // for a host.
    char fourthCharacter;
    // Expected for the inputs and the outputs alike.
    int channels;
    const char* catches;
};

} // namespace

TEST(KelNPluginFile, eachFileNameBuildsItsVariantOfTheReverb) {
    // Declared first, so the directory outlives the plug-ins loaded from the copies in it.
    TemporarySettingsRoot settings;
    const FileName kNames[] = {
        {"Kel-N.so", "Dravenlit Kel-N", 'r', 2, "the plain stereo build keeps the plug-in id"},
        {"Kel-N (Mono).so", "Dravenlit Kel-N (Mono)", '2', 1, "a mono build"},
        {"Kel-N (Mono SC).so", "Dravenlit Kel-N (Mono SC)", '3', 1, "mono with side chain"},
        {"Kel-N (SC).so", "Dravenlit Kel-N (SC)", '4', 2, "stereo with side chain"},
    };
    for (const FileName& n : kNames) {
        SCOPED_TRACE(n.catches);
        const fs::path copy = settings.path() / n.name;
        // One binary serves the four cases. Only the name of the copy differs, so any difference
        // in id, channels or effect name comes from the file name.
        fs::copy_file(kPluginPath, copy, fs::copy_options::overwrite_existing);
        // Built before the plug-in and destroyed after it, so the host is there for calls made
        // during loading and unloading.
        ScriptedHost host;
        LoadedPlugin plugin(copy.string());
        ASSERT_NE(plugin.effect(), nullptr) << plugin.error();
        EXPECT_EQ(plugin.effect()->uniqueID, fourCharId('D', 'Z', 'N', n.fourthCharacter));
        EXPECT_EQ(plugin.effect()->numOutputs, n.channels);
        EXPECT_EQ(plugin.effect()->numInputs, n.channels) << "the reverb takes no side chain";
        EXPECT_EQ(plugin.dispatch(effGetPlugCategory), kPlugCategRoomFx);
        EXPECT_EQ(hostText(plugin, effGetEffectName), n.effectName);
        EXPECT_EQ(hostText(plugin, effGetVendorString), "Dravenlit");
        EXPECT_NE(plugin.effect()->flags & effFlagsHasEditor, 0) << "every variant opens the reverb's window";
    }
}

TEST(KelNPluginFile, theReverbRingsOnAfterItsInputStops) {
    TemporarySettingsRoot settings;
    ScriptedHost host;
    LoadedPlugin plugin(kPluginPath);
    ASSERT_NE(plugin.effect(), nullptr) << plugin.error();
    // Sample rate and block size are set while the plug-in is switched off; effMainsChanged with 1
    // then starts processing with them.
    plugin.dispatch(effSetSampleRate, 0, 0, nullptr, 44100.0f);
    plugin.dispatch(effSetBlockSize, 0, kBlock);
    plugin.dispatch(effMainsChanged, 0, 1);
    std::vector<float> left(kBlock), right(kBlock), outLeft(kBlock), outRight(kBlock);
    for (VstInt32 i = 0; i < kBlock; ++i) {
        left[static_cast<std::size_t>(i)] = std::sin(0.1f * static_cast<float>(i));
        // The right channel is the left one inverted at half level, so neither the sum nor the
        // difference of the two cancels.
        right[static_cast<std::size_t>(i)] = -0.5f * left[static_cast<std::size_t>(i)];
    }
    float* inputs[] = {left.data(), right.data()};
    float* outputs[] = {outLeft.data(), outRight.data()};
    plugin.processReplacing(inputs, outputs, kBlock);
    // The buffers are cleared in place, so the pointers in inputs stay valid and now deliver
    // silence.
    std::fill(left.begin(), left.end(), 0.0f);
    std::fill(right.begin(), right.end(), 0.0f);
    // The default space (2.5 s) still rings a quarter of a second after the input went silent.
    double tail = 0.0;
    // The 40 silent blocks are 2560 samples. The energy is summed from block 20 on, samples 1280
    // to 2559, which is about 29 to 58 ms at 44100 Hz.
    for (int block = 0; block < 40; ++block) {
        plugin.processReplacing(inputs, outputs, kBlock);
        for (VstInt32 i = 0; i < kBlock; ++i) {
            // Checked sample by sample, because an infinite value would make the energy infinite
            // and still pass the comparison after the loop.
            ASSERT_TRUE(std::isfinite(outLeft[static_cast<std::size_t>(i)]));
            ASSERT_TRUE(std::isfinite(outRight[static_cast<std::size_t>(i)]));
            if (block >= 20)
                tail += static_cast<double>(outLeft[static_cast<std::size_t>(i)]) * outLeft[static_cast<std::size_t>(i)] +
                        static_cast<double>(outRight[static_cast<std::size_t>(i)]) * outRight[static_cast<std::size_t>(i)];
        }
    }
    EXPECT_GT(tail, 1e-6);
    plugin.dispatch(effMainsChanged, 0, 0);
}

TEST(KelNPluginFile, theVst3FactoryRegistersTheReverbsTwoClassesUnderTheirIds) {
    TemporarySettingsRoot settings;
    std::string error;
    // The library is declared before the references taken from it. Locals are destroyed in reverse
    // order, so the factories, component and controller are released while their code is still
    // loaded.
    std::optional<platform::Library> library = platform::Library::open(kModulePath, error);
    ASSERT_TRUE(library) << error;
    const auto getFactory = reinterpret_cast<IPluginFactory* (*)()>(library->symbol("GetPluginFactory"));
    ASSERT_NE(getFactory, nullptr);

    // The function returns a reference that already belongs to the caller; adopt takes it over
    // without adding another.
    auto factory = Ref<IPluginFactory>::adopt(getFactory());
    auto again = Ref<IPluginFactory>::adopt(getFactory());
    ASSERT_TRUE(factory && again);
    EXPECT_NE(factory.get(), again.get()) << "each call makes a factory of its own";
    auto second = Ref<IPluginFactory2>::query(factory.get());
    ASSERT_TRUE(second);
    // An assertion, because the loop below reads exactly two records and the instances are made
    // from them.
    ASSERT_EQ(second->countClasses(), 2);

    struct Expected {
        const char* classId;
        const char* category;
        const char* subCategories;
    };
    const Expected kClasses[] = {
        {kProcessorClassId, "Audio Module Class", "Fx|Reverb"},
        {kControllerClassId, "Component Controller Class", ""},
    };
    PClassInfo2 records[2]{};
    for (int32 i = 0; i < 2; ++i) {
        SCOPED_TRACE(kClasses[i].category);
        ASSERT_EQ(second->getClassInfo2(i, &records[i]), kResultOk);
        EXPECT_EQ(FUID::fromTUID(records[i].cid), registryId(kClasses[i].classId));
        // The record holds character arrays; the std::string makes this a comparison of text
        // instead of addresses.
        EXPECT_EQ(std::string(records[i].category), kClasses[i].category);
        EXPECT_EQ(std::string(records[i].subCategories), kClasses[i].subCategories);
        EXPECT_EQ(std::string(records[i].name), "Dravenlit Kel-N") << "major version 1 adds no number";
        EXPECT_EQ(std::string(records[i].vendor), "Dravenlit");
        EXPECT_EQ(std::string(records[i].version), "1.0.0.0");
        EXPECT_EQ(records[i].cardinality, 0x7FFFFFFF);
        EXPECT_EQ(records[i].classFlags, 1u);
    }
    // A factory from a later call must list the classes too, not only the first one made.
    PClassInfo2 fromSecondFactory{};
    ASSERT_EQ(Ref<IPluginFactory2>::query(again.get())->getClassInfo2(0, &fromSecondFactory), kResultOk);
    EXPECT_EQ(FUID::fromTUID(fromSecondFactory.cid), registryId(kProcessorClassId));

    // The processor names the controller's id as its pair, not its own.
    auto application = Ref<platform::vst3::HostApplication>::adopt(new platform::vst3::HostApplication);
    // Reused for both instances, so each pointer is adopted before the next createInstance
    // overwrites it.
    void* made = nullptr;
    ASSERT_EQ(factory->createInstance(records[0].cid, Vst::IComponent::iid, &made), kResultOk);
    auto component = Ref<Vst::IComponent>::adopt(static_cast<Vst::IComponent*>(made));
    // The component is initialised before it is asked for its controller, and it is terminated at
    // the end before its reference goes.
    ASSERT_EQ(component->initialize(application.get()), kResultOk);
    TUID controllerId{};
    ASSERT_EQ(component->getControllerClassId(controllerId), kResultOk);
    EXPECT_EQ(FUID::fromTUID(controllerId), registryId(kControllerClassId));
    // The controller is made from the id the processor returned, not from the constant, which is
    // the route a host takes from one to the other.
    ASSERT_EQ(factory->createInstance(controllerId, Vst::IEditController::iid, &made), kResultOk);
    auto controller = Ref<Vst::IEditController>::adopt(static_cast<Vst::IEditController*>(made));
    ASSERT_EQ(controller->initialize(application.get()), kResultOk);
    EXPECT_EQ(controller->terminate(), kResultOk);
    EXPECT_EQ(component->terminate(), kResultOk);
}
