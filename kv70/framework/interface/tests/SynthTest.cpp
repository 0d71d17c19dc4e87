/*
 * Drives a VST 2 adapter the way a host does, through its dispatcher and effect structure, and
 * checks what comes back. ScriptedHost supplies the host's answers, TableInstrument a small
 * instrument with known names, parameters and state, and Adapter joins the two around a Synth. The
 * host must exist, with its answers set, before an Adapter is made, because the Synth is
 * constructed on the host's callback. Tests that make Adapter(false) look at the Synth with no
 * instrument attached and init not called.
 */
#include "kv70/framework/interface/Synth.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "kv70/framework/interface/IInstrument.h"
#include "kv70/window/Module.h"
#include "platform/vst2/testing/ScriptedHost.h"

namespace {

using vst2::testing::ScriptedHost;
using Zh::VST::Synth;

/** An instrument with a 30-character program name, per-index step kinds and a state of a few bytes. */
class TableInstrument : public Zh::Trel::IInstrument {
public:
    explicit TableInstrument(Zh::Trel::InterfaceBase* base) : IInstrument(base, 4) {}
    void process() override {}
    void setSampleRate(std::uint32_t) override {}
    void suspend() override {}
    // Only index -1 gives the long name, so the text that comes back reveals which index the
    // adapter asked for.
    void getProgramName(std::int32_t index, Zh::Zbl::String& name) override {
        name = index == -1 ? Zh::Zbl::String(u"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123") : Zh::Zbl::String(u"Other");
    }
    void getParameterInfo(std::int32_t index, Zh::Trel::InstrumentParameterInfo& info) override {
        IInstrument::getParameterInfo(index, info);
        static const std::int32_t kinds[] = {0, 2, 5, 1};
        // The mask keeps the lookup inside the four entries for every index, negative ones
        // included: -1 & 3 is 3.
        info.stepKind = kinds[index & 3];
        info.label = u"Milliseconds";
    }
    bool writeState(Zh::Zbl::Stream& stream, bool) override {
        stream.writeInt32(state);
        return true;
    }
    // Reads into a local and stores it only once the stream has proved good, so a chunk that is
    // too short leaves the old state untouched.
    bool readState(Zh::Zbl::Stream& stream, bool) override {
        const std::int32_t value = stream.readInt32();
        if (!stream.isGood()) return false;
        state = value;
        return true;
    }
    std::int32_t writeHostState(Zh::Zbl::Stream& stream) override {
        stream.writeInt32(0x1234);
        return 1;
    }
    // The return value tells success (1) from a short read (2). Unlike readState it stores the
    // value before checking, so hostState means something only after a 1.
    std::int32_t readHostState(Zh::Zbl::Stream& stream) override {
        hostState = stream.readInt32();
        return stream.isGood() ? 1 : 2;
    }

    std::int32_t state = 7;
    std::int32_t hostState = 0;
};

struct Adapter {
    explicit Adapter(bool withInstrument = true, VstInt32 inputs = 2, VstInt32 outputs = 2)
        : synth(std::make_unique<Synth>(&ScriptedHost::callback, 0x5A68243E, 128, 4, inputs, outputs)) {
        if (withInstrument) {
            // The instrument takes the synth as its base, so the synth is made first; the
            // instrument is attached before init runs. The pointer is kept so that tests can look
            // into the instrument directly.
            instrument = new TableInstrument(synth.get());
            synth->setInstrument(instrument);
            synth->init();
        }
    }
    VstIntPtr dispatch(VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0, void* ptr = nullptr) {
        return synth->dispatcher(opcode, index, value, ptr, 0.0f);
    }
    std::unique_ptr<Synth> synth;
    TableInstrument* instrument = nullptr;
};

// The Cubase rows sit on both sides of each version step: 3700 and 3701, 5999 and 6000, 8199 to
// 8201. Nuendo with the vendor Audio Ease must give 20 and not 40, since its product entry matches
// before the vendor's. Code 99 is what a host without a match gets.
TEST(SynthHostDetection, CodesFollowTheHostTableFirstMatchFirst) {
    struct Case {
        const char* product;
        const char* vendor;
        VstIntPtr version;
        std::int32_t code;
    };
    const Case cases[] = {
        {"ZhHOST", "", 1, 1},           {"Zh-DXi", "", 1, 2},          {"Cubase VST", "", 3700, 10},
        {"Cubase VST", "", 3701, 11},   {"Cubase VST", "", 5999, 11},  {"Cubase VST", "", 6000, 12},
        {"Cubase VST", "", 8199, 12},   {"Cubase VST", "", 8200, 14},  {"Cubase VST", "", 8201, 19},
        {"Logic", "", 1, 30},           {"Nuendo", "Audio Ease", 1, 20}, {"Other", "Audio Ease", 1, 40},
        {"Live", "", 1, 50},            {"REAPER", "", 1, 51},         {"Tolvarne Studio 9", "", 1, 3},
        {"Tolvarn", "", 1, 99},         {"Dremel", "", 1, 4},          {"ScriptedHost", "Corvala Tests", 1, 99},
    };
    for (const Case& c : cases) {
        // A new host for each row keeps one row's strings from reaching the next; being declared
        // first, it also outlives the adapter that uses it.
        ScriptedHost host;
        host.setProductString(c.product);
        host.setVendorString(c.vendor);
        host.setVendorVersion(c.version);
        Adapter adapter(false);
        EXPECT_EQ(adapter.synth->hostDetection().hostCode, c.code) << c.product << " " << c.version;
        EXPECT_STREQ(adapter.synth->hostDetection().product, c.product);
    }
}

TEST(SynthHostDetection, AbilityBitsFollowTheCanDoAnswers) {
    ScriptedHost host;
    host.setCanDo("sendVstEvents", 1);
    host.setCanDo("sizeWindow", 1);
    host.setCanDo("closeFileSelector", -1);
    host.setCanDo("offline", 0);
    Adapter adapter(false);
    // The whole word is compared, so a bit set for an ability that is not scripted here fails the
    // test as well.
    EXPECT_EQ(adapter.synth->hostDetection().abilities, 0x1u | 0x100u | 0x8000u);
}

TEST(SynthTexts, NamesAreCutToTheirFieldsAndTerminated) {
    ScriptedHost host;
    Adapter adapter;
    char text[128];
    // Filling the buffer with x exposes a missing terminator: the comparison would run on into the
    // filler.
    std::memset(text, 'x', sizeof text);
    adapter.dispatch(effGetProgramName, 0, 0, text);
    // 23 of the 30 characters remain, which with the terminator fill a field of 24 bytes.
    EXPECT_STREQ(text, "ABCDEFGHIJKLMNOPQRSTUVW");
    std::memset(text, 'x', sizeof text);
    adapter.dispatch(effGetProgramNameIndexed, 3, -1, text);
    EXPECT_STREQ(text, "Other");
    std::memset(text, 'x', sizeof text);
    adapter.dispatch(effGetParamLabel, 0, 0, text);
    // Seven characters and the terminator, a field of 8 bytes.
    EXPECT_STREQ(text, "Millise");
    std::memset(text, 'x', sizeof text);
    adapter.dispatch(effGetParamName, 2, 0, text);
    EXPECT_STREQ(text, "Param 3");
    std::memset(text, 'x', sizeof text);
    adapter.dispatch(effGetEffectName, 0, 0, text);
    EXPECT_STREQ(text, "KV 70");
    adapter.dispatch(effGetVendorString, 0, 0, text);
    EXPECT_STREQ(text, "Quorvane GmbH");
    adapter.dispatch(effGetProductString, 0, 0, text);
    EXPECT_STREQ(text, "KV 70");
}

TEST(SynthTexts, WithoutInstrumentEveryAnswerIsNeutral) {
    ScriptedHost host;
    Adapter adapter(false);
    // Starts with text in it, so the empty name below must really have been written.
    char text[64] = "unchanged";
    adapter.dispatch(effGetProgramName, 0, 0, text);
    EXPECT_STREQ(text, "");
    EXPECT_EQ(adapter.synth->getParameter(0), 0.0f);
    EXPECT_EQ(adapter.dispatch(effGetProgram), 0);
    void* data = nullptr;
    EXPECT_EQ(adapter.dispatch(effGetChunk, 0, 0, &data), 0);
    VstParameterProperties properties{};
    EXPECT_EQ(adapter.dispatch(effGetParameterProperties, 0, 0, &properties), 0);
    EXPECT_EQ(adapter.dispatch(effGetProgramNameIndexed, 0, 0, text), 0);
}

TEST(SynthParameterProperties, StepKindDecidesFlagsAndRange) {
    struct Case {
        VstInt32 index;
        VstInt32 flags;
        VstInt32 maximum;
    };
    // The indices pick the kinds 0, 2, 5 and 1 from the instrument's table. Flags 11 for kind 2
    // are switch (1), integer range (2) and integer step (8), with a maximum of 1. Kind 5 has the
    // integer step alone and a maximum of 5. Kinds 0 and 1 are continuous and have only the float
    // step (4).
    const Case cases[] = {{0, 4, 0}, {1, 11, 1}, {2, 8, 5}, {3, 4, 0}};
    ScriptedHost host;
    Adapter adapter;
    for (const Case& c : cases) {
        VstParameterProperties properties{};
        ASSERT_EQ(adapter.dispatch(effGetParameterProperties, c.index, 0, &properties), 1);
        EXPECT_EQ(properties.flags, c.flags) << c.index;
        EXPECT_EQ(properties.maxInteger, c.maximum) << c.index;
        if (c.flags == 4) {
            EXPECT_FLOAT_EQ(properties.stepFloat, 0.001f);
            EXPECT_FLOAT_EQ(properties.largeStepFloat, 0.01f);
        } else {
            EXPECT_EQ(properties.minInteger, 0);
            EXPECT_EQ(properties.stepInteger, 1);
        }
        // Parameter names count from 1, and "Param 1" with its terminator just fills the 8 bytes
        // of a short label.
        EXPECT_STREQ(properties.shortLabel, ("Param " + std::to_string(c.index + 1)).c_str());
    }
}

TEST(SynthIdentity, PlugCategoryByFlagsAndPins) {
    struct Case {
        VstInt32 inputs;
        VstInt32 outputs;
        bool isSynth;
        VstIntPtr category;
    };
    // The first and last rows have the same pins and differ only in the synth flag. Among the
    // effects, more inputs than outputs is expected as surround, more outputs than inputs as a
    // spatialiser.
    const Case cases[] = {{2, 2, true, kPlugCategSynth}, {6, 2, false, kPlugCategSurroundFx},
                          {2, 8, false, kPlugCategSpacializer}, {2, 2, false, kPlugCategEffect}};
    ScriptedHost host;
    for (const Case& c : cases) {
        Adapter adapter(false, c.inputs, c.outputs);
        adapter.synth->isSynth(c.isSynth);
        EXPECT_EQ(adapter.dispatch(effGetPlugCategory), c.category);
        EXPECT_EQ(adapter.synth->getAeffect()->uniqueID, 0x5A68243E);
        // The editor flag is expected even though this adapter has no instrument.
        EXPECT_NE(adapter.synth->getAeffect()->flags & effFlagsHasEditor, 0);
    }
}

class VersionModule : public Zh::Rwo::AppModule {
public:
    bool onStartUp() override { return true; }
    void onShutDown(std::int32_t) override {}
};

TEST(SynthIdentity, VendorVersionComesFromTheModuleFileVersion) {
    ScriptedHost host;
    // The first module made is the process's instance for good: it outlives the test.
    static VersionModule module;
    // The address of a static is unique in the process, so it can serve as a module handle without
    // a library being loaded.
    static int anchor = 0;
    const auto handle = reinterpret_cast<Zh::Rwo::ModuleHandle>(&anchor);
    Zh::Rwo::registerModuleVersion(handle, "2.0.0.0");
    module.setInstanceHandle(handle);
    Adapter adapter(false);
    EXPECT_EQ(adapter.dispatch(effGetVendorVersion), 0x20000);
    // Registering the same handle again replaces its version, and the same adapter must report the
    // new one, so it may not keep the first answer.
    Zh::Rwo::registerModuleVersion(handle, "1.2.3.4");
    EXPECT_EQ(adapter.dispatch(effGetVendorVersion), 0x10203);
    // The module outlives this test, so its handle and the registered version are taken back to
    // keep them out of later tests.
    module.setInstanceHandle(0);
    Zh::Rwo::registerModuleVersion(handle, nullptr);
}

TEST(SynthChunks, GetAndSetGoThroughTheInstrumentsState) {
    ScriptedHost host;
    Adapter first;
    first.instrument->state = 42;
    void* data = nullptr;
    const VstIntPtr size = first.dispatch(effGetChunk, 0, 0, &data);
    ASSERT_EQ(size, 4);
    // The adapter hands out a pointer to memory of its own, so the bytes are copied before they go
    // to the second adapter, as a host does when it saves a project.
    std::vector<char> bytes(static_cast<const char*>(data), static_cast<const char*>(data) + size);

    Adapter second;
    // The answer is the number of bytes read, here the one 32-bit integer of the state.
    EXPECT_EQ(second.dispatch(effSetChunk, 0, size, bytes.data()), 4);
    EXPECT_EQ(second.instrument->state, 42);
    // A cut chunk is refused by the instrument; the host still sees where the stream stopped.
    second.instrument->state = 5;
    second.dispatch(effSetChunk, 0, 2, bytes.data());
    EXPECT_EQ(second.instrument->state, 5);
}

TEST(SynthVendorState, QueryNineWritesAndApplyEightReads) {
    ScriptedHost host;
    Adapter adapter;
    Zh::VST::HostStateRecord query{};
    // The high 16 bits of the index carry the request family, the low 16 the number within it.
    const VstInt32 queryIndex = static_cast<VstInt32>(Zh::Trel::InterfaceVST::kFamilyGet << 16 | 9);
    ASSERT_EQ(adapter.dispatch(effVendorSpecific, queryIndex, 0, &query), 1);
    EXPECT_EQ(query.size, 4);
    // result carries what the instrument's writeHostState returned, whereas the dispatcher's own 1
    // only says that the request was handled.
    EXPECT_EQ(query.result, 1);
    std::int32_t written = 0;
    std::memcpy(&written, query.data, sizeof written);
    EXPECT_EQ(written, 0x1234);

    std::int32_t payload = 0x55;
    Zh::VST::HostStateRecord apply{&payload, sizeof payload, 0};
    const VstInt32 applyIndex = static_cast<VstInt32>(Zh::Trel::InterfaceVST::kFamilySet << 16 | 8);
    ASSERT_EQ(adapter.dispatch(effVendorSpecific, applyIndex, 0, &apply), 1);
    EXPECT_EQ(apply.result, 1);
    EXPECT_EQ(adapter.instrument->hostState, 0x55);
    Zh::VST::HostStateRecord cut{&payload, 2, 0};
    // The cut record still counts as handled; the failure shows only in result, which is
    // readHostState's 2.
    ASSERT_EQ(adapter.dispatch(effVendorSpecific, applyIndex, 0, &cut), 1);
    EXPECT_EQ(cut.result, 2);
    // Without a record the request is not the adapter's.
    EXPECT_EQ(adapter.dispatch(effVendorSpecific, applyIndex, 0, nullptr), 0);
}

TEST(SynthParameters, TheHostReadsBackItsChangeUntilTheAudioThreadTookIt) {
    ScriptedHost host;
    Adapter adapter;
    adapter.synth->setSampleRate(44100.0f);
    adapter.synth->setBlockSize(64);
    // Value 1 switches the effect on. Sample rate and block size come first, as a VST host sets
    // them while the effect is off.
    adapter.dispatch(effMainsChanged, 0, 1);
    adapter.synth->getAeffect()->setParameter(adapter.synth->getAeffect(), 1, 0.75f);
    // The table instrument keeps no values: once the queue has been drained, the host reads the instrument's.
    EXPECT_FLOAT_EQ(adapter.synth->getAeffect()->getParameter(adapter.synth->getAeffect(), 1), 0.75f);
    std::vector<float> left(64), right(64);
    // The same buffers serve as input and output, so the block is processed in place.
    float* channels[] = {left.data(), right.data()};
    adapter.synth->processReplacing(channels, channels, 64);
    // After one block the host still reads its own 0.75. Only after the second does the
    // instrument's value, 0, take over.
    EXPECT_FLOAT_EQ(adapter.synth->getParameter(1), 0.75f);
    adapter.synth->processReplacing(channels, channels, 64);
    EXPECT_FLOAT_EQ(adapter.synth->getParameter(1), 0.0f);
    // -1 and 4 lie just outside the parameter range and must read as 0.
    EXPECT_FLOAT_EQ(adapter.synth->getParameter(-1), 0.0f);
    EXPECT_FLOAT_EQ(adapter.synth->getParameter(4), 0.0f);
}

// With no view to show, the editor requests are answered with 0 and no editor object is made.
TEST(SynthEditor, NoApplicationViewMeansNoEditor) {
    ScriptedHost host;
    Adapter adapter;
    ERect* rect = nullptr;
    EXPECT_EQ(adapter.dispatch(effEditGetRect, 0, 0, &rect), 0);
    EXPECT_EQ(adapter.dispatch(effEditOpen, 0, 0, nullptr), 0);
    EXPECT_EQ(adapter.synth->getEditor(), nullptr);
}

} // namespace
