// The framework's VST 2 entry and adapter as a host meets them: the test product's plug-in file (see
// product/TestProduct.cpp) loaded with the scripted DAW, copied under other names where its name matters.

#include "dravenlit/plugin/Vst2PluginAdapter.h"
#include "dravenlit/plugin/src/Vst2Text.h"

#include "platform/vst2/testing/LoadedPlugin.h"
#include "platform/vst2/testing/ScriptedHost.h"

#include "TestFiles.h"
#include "Vst2TestProduct.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using vst2::testing::LoadedPlugin;
using vst2::testing::ScriptedHost;

// What the test product's gain entry shows for a gain of 2 (range 0 to 4).
constexpr float kGainOfTwo = 0.5f;

// Spells an id with its highest byte first: 0x44747354 becomes "DtsT". The unsigned copy keeps the
// shifts free of sign bits.
std::string idText(VstInt32 id) {
    const auto bits = static_cast<std::uint32_t>(id);
    return {static_cast<char>(bits >> 24), static_cast<char>((bits >> 16) & 0xFF),
            static_cast<char>((bits >> 8) & 0xFF), static_cast<char>(bits & 0xFF)};
}

using testfiles::f32;
using testfiles::le32;
using testfiles::le32Text;

/** Environment switches of the test product, restored when the test ends. */
class ProductSwitches {
public:
    // Has to be spelled out, since declaring the copy constructor, even as deleted, suppresses the
    // implicit default one.
    ProductSwitches() = default;
    ProductSwitches(const ProductSwitches&) = delete;
    ProductSwitches& operator=(const ProductSwitches&) = delete;
    // Puts back each variable as it was before its first change. One that did not exist is removed
    // and not set to an empty text, which a program can tell apart.
    ~ProductSwitches() {
        for (const auto& [name, old] : saved) {
            if (old)
                setenv(name.c_str(), old->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
    }

    /** A null value removes the switch. */
    void set(const std::string& name, const char* value) {
        // Only the first change of a name saves the old value. A test that sets the same switch
        // for case after case therefore still restores what was there before the test, not the
        // value of its last but one case.
        if (saved.find(name) == saved.end()) {
            const char* old = std::getenv(name.c_str());
            // Copies the text at once, because the pointer getenv gives may not outlive the setenv
            // below.
            saved[name] = old != nullptr ? std::optional<std::string>(old) : std::nullopt;
        }
        if (value != nullptr)
            setenv(name.c_str(), value, 1);
        else
            unsetenv(name.c_str());
    }

private:
    // An empty optional means that the variable did not exist, as opposed to existing with an
    // empty value.
    std::map<std::string, std::optional<std::string>> saved;
};

/** One host channel set: input and output channels of `frames` samples, with room behind every output that
    must stay untouched. */
struct HostChannels {
    static constexpr std::size_t kGuard = 64;
    // Far above what the tests can render: the inputs stay below 2 and the largest gain used is 2,
    // so a guard sample that was written to shows up.
    static constexpr float kGuardValue = 1234.5f;

    // Input c starts at 0.1 * (c + 1) and climbs by 0.001 a sample, starting over every 97
    // samples. Sample 10 is 0.11 on channel 0 and 0.31 on channel 2, so swapped channels or
    // shifted positions change the result. None of the block lengths used here is a multiple of
    // 97, so a block does not simply repeat the one before.
    HostChannels(std::int32_t inputCount, std::int32_t outputCount, std::int32_t frameCount)
        : frames(static_cast<std::size_t>(frameCount)) {
        for (std::int32_t c = 0; c < inputCount; ++c) {
            std::vector<float> channel(frames);
            for (std::size_t k = 0; k < frames; ++k)
                channel[k] = 0.001f * static_cast<float>(k % 97) + 0.1f * static_cast<float>(c + 1);
            in.push_back(std::move(channel));
        }
        // The whole output, not just the guard, starts at the guard value, so a frame the plug-in
        // leaves unwritten is as visible as one written too far.
        out.assign(static_cast<std::size_t>(outputCount), std::vector<float>(frames + kGuard, kGuardValue));
        for (auto& channel : in)
            inputs.push_back(channel.data());
        for (auto& channel : out)
            outputs.push_back(channel.data());
    }

    // Fills the frames only and leaves the guard behind them alone. Accumulating tests need it,
    // since process adds to what the buffer already holds.
    void fillOutputs(float value) {
        for (auto& channel : out)
            std::fill(channel.begin(), channel.begin() + static_cast<std::ptrdiff_t>(frames), value);
    }
    // An exact comparison is right here: the guard is stored and read back, with no arithmetic in
    // between.
    bool guardsIntact() const {
        for (const auto& channel : out)
            for (std::size_t k = frames; k < channel.size(); ++k)
                if (channel[k] != kGuardValue) return false;
        return true;
    }

    std::size_t frames;
    std::vector<std::vector<float>> in;
    std::vector<std::vector<float>> out;
    // Pointers into in and out, as the host would pass them. A test may redirect single entries,
    // for example to make two inputs share a buffer; the samples in in stay as they are.
    std::vector<float*> inputs;
    std::vector<float*> outputs;
};

// Gives each test its own scripted host, its own environment switches and an empty folder. A
// LoadedPlugin made inside a test body is destroyed before TearDown removes the folder and before
// host and switches go, so the plug-in's file and host last as long as it does.
class Vst2PluginAdapterTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Process id and test name together keep test processes that run at the same time out of
        // each other's folders.
        folder =
            fs::temp_directory_path() / ("dravenlit-vst2-" + std::to_string(getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Process ids come round again, so a folder left by an earlier run may carry the same
        // name.
        fs::remove_all(folder);
        fs::create_directories(folder);
    }
    void TearDown() override {
        std::error_code ignored;
        // The overload with an error code does not throw when the folder cannot be removed, so
        // cleaning up does not fail a test that passed.
        fs::remove_all(folder, ignored);
    }

    /** A copy of the product's file at relativePath in the test's folder: loaded afresh, with process-wide
        objects of its own. */
    std::string productCopy(const std::string& relativePath) {
        const fs::path to = folder / relativePath;
        // relativePath may name a folder of its own, as "(SC)/DravenlitTestProduct.so" does.
        fs::create_directories(to.parent_path());
        // Overwriting is needed because one test may ask for the same name several times.
        fs::copy_file(kProductPath, to, fs::copy_options::overwrite_existing);
        return to.string();
    }

    // Asks for a text into 256 zeroed bytes, more than the bounds tested here, so an opcode that
    // writes nothing gives an empty text.
    static std::string text(LoadedPlugin& plugin, VstInt32 opcode, VstInt32 index = 0) {
        std::vector<char> buffer(256, '\0');
        plugin.dispatch(opcode, index, 0, buffer.data());
        return buffer.data();
    }

    // The plug-in answers with a pointer to memory of its own, so the bytes are copied before
    // another call can change them. No size or no pointer gives an empty string, which a test
    // reads as "no chunk".
    static std::string chunkOf(LoadedPlugin& plugin) {
        void* data = nullptr;
        const auto size = plugin.dispatch(effGetChunk, 0, 0, &data);
        if (size <= 0 || data == nullptr) return {};
        return std::string(static_cast<const char*>(data), static_cast<std::size_t>(size));
    }

    // Sample rate and block size go in before the plug-in is switched on, as a host does it. The
    // rate travels in the float argument, the block size in the value argument.
    static void resume(LoadedPlugin& plugin, VstInt32 blockSize) {
        plugin.dispatch(effSetSampleRate, 0, 0, nullptr, 44100.0f);
        plugin.dispatch(effSetBlockSize, 0, blockSize);
        plugin.dispatch(effMainsChanged, 0, 1);
    }

    ScriptedHost host;
    ProductSwitches switches;
    fs::path folder;
};

// ---- Entry and identity
// -------------------------------------------------------------------------------------

TEST_F(Vst2PluginAdapterTest, buildsNothingWhenTheHostAnswersVersionZero) {
    host.setVstVersion(0);
    // The host's answer is set before the load, because the entry asks for it while the plug-in is
    // being built.
    LoadedPlugin plugin(kProductPath);
    EXPECT_EQ(plugin.effect(), nullptr);
    EXPECT_EQ(plugin.error(), "the plug-in's entry answered null");
}

// One way of naming the file and what the host should then see: id, channel counts and both texts.
// Inputs include the side chain, so 4 inputs to 2 outputs means a stereo build that has one.
struct IdentityCase {
    const char* relativePath;
    const char* productName; // null: the product's own
    bool noSideChainDefault;
    const char* uniqueId;
    VstInt32 inputs;
    VstInt32 outputs;
    const char* productString;
    const char* effectName; // at most 31 characters
    const char* catches;
};

TEST_F(Vst2PluginAdapterTest, takesItsIdentityFromItsFileNameOnly) {
    // Each pair of build words has its own id: plain is DtsT, Mono is Dts2, Mono SC is Dts3 and SC
    // is Dts4. The long Mono SC text has 33 characters; the effect name keeps 31 of them, so it
    // ends in "(Mono S".
    const IdentityCase cases[] = {
        {"DravenlitTestProduct.so", nullptr, false, "DtsT", 4, 2, "Dravenlit TestProduct 2",
         "Dravenlit TestProduct 2", "a plain name keeps the id; the side chain stays on by default"},
        {"DravenlitTestProduct.so", nullptr, true, "DtsT", 2, 2, "Dravenlit TestProduct 2",
         "Dravenlit TestProduct 2", "while VST 2 builds start without a side chain, only SC has one"},
        {"DravenlitTestProduct (SC).so", nullptr, true, "Dts4", 4, 2, "Dravenlit TestProduct 2 (SC)",
         "Dravenlit TestProduct 2 (SC)", "SC"},
        {"DravenlitTestProduct (Mono).so", nullptr, false, "Dts2", 2, 1, "Dravenlit TestProduct 2 (Mono)",
         "Dravenlit TestProduct 2 (Mono)", "Mono: one output, one input and its side chain"},
        {"DravenlitTestProduct (Mono SC).so", nullptr, true, "Dts3", 2, 1,
         "Dravenlit TestProduct 2 (Mono SC)", "Dravenlit TestProduct 2 (Mono S",
         "Mono SC; the effect name is cut to its 32 bytes"},
        {"(SC)/DravenlitTestProduct.so", nullptr, true, "DtsT", 2, 2, "Dravenlit TestProduct 2",
         "Dravenlit TestProduct 2", "a folder named (SC) leaves the identity alone"},
        {"(Mono)x/DravenlitTestProduct (SC).so", nullptr, true, "Dts4", 4, 2, "Dravenlit TestProduct 2 (SC)",
         "Dravenlit TestProduct 2 (SC)", "the file's own words count, not the folder's"},
        {"DravenlitTestProduct )Mono(.so", nullptr, false, "DtsT", 4, 2, "Dravenlit TestProduct 2",
         "Dravenlit TestProduct 2", "a ')' before the '(' gives no build words"},
        {"Vyr (Mono).so", "Vyr", false, "DQ02", 2, 1, "Dravenlit Vyr 2 (Mono)", "Dravenlit Vyr 2 (Mono)",
         "the product Vyr keeps the id it was first published with"},
    };
    for (const IdentityCase& c : cases) {
        SCOPED_TRACE(c.catches);
        // Every case sets both switches, with null removing one, so nothing carries over from the
        // case before.
        switches.set("DRAVENLIT_TESTPRODUCT_NAME", c.productName);
        switches.set("DRAVENLIT_TESTPRODUCT_NO_SIDECHAIN_DEFAULT", c.noSideChainDefault ? "1" : nullptr);
        // Loads a copy, because the name and folder of the file are the very input under test.
        LoadedPlugin plugin(productCopy(c.relativePath));
        ASSERT_NE(plugin.effect(), nullptr) << plugin.error();
        const AEffect& effect = *plugin.effect();
        EXPECT_EQ(effect.magic, kEffectMagic);
        EXPECT_EQ(idText(effect.uniqueID), c.uniqueId);
        EXPECT_EQ(effect.numInputs, c.inputs);
        EXPECT_EQ(effect.numOutputs, c.outputs);
        // Compares all the flags and not single bits, so an additional flag fails the test as
        // well.
        EXPECT_EQ(effect.flags, effFlagsCanReplacing | effFlagsProgramChunks) << "no editor in this build";
        EXPECT_EQ(text(plugin, effGetProductString), c.productString);
        EXPECT_EQ(text(plugin, effGetEffectName), c.effectName);
    }
}

struct BuildFlagsCase {
    const char* path;
    std::int32_t flags;
    const char* catches;
};

// Calls the static function directly, with no plug-in loaded, so paths that exist nowhere will do.
TEST_F(Vst2PluginAdapterTest, readsTheBuildWordsOfTheLastParenthesesOfTheFileName) {
    constexpr std::int32_t mono = Vst2PluginAdapter::kBuildMono;
    constexpr std::int32_t sc = Vst2PluginAdapter::kBuildSideChain;
    // The folder part is cut off before the parentheses are looked for. In "/a (Mono/b) Kel-M.so"
    // the file name is "b) Kel-M.so", whose ')' has no '(' before it, so the answer is 0.
    const BuildFlagsCase cases[] = {
        {"/p/Kel-M 3 (Mono SC).so", mono | sc, "both words"},
        {"/p/Kel-M (beta) (Mono).so", mono, "only the last parentheses count"},
        {"/p/Kel-M (SC)x.so", sc, "words need not end the name"},
        {"/plug-ins (SC)/Kel-M.so", 0, "a folder's parentheses are no build words"},
        {"/a (Mono/b) Kel-M.so", 0, "'(' in a folder and ')' in the file name pair with nothing"},
        {"Kel-M (Mono).so", mono, "a bare file name"},
        {"", 0, "no path at all"},
    };
    for (const BuildFlagsCase& c : cases) {
        SCOPED_TRACE(c.catches);
        EXPECT_EQ(Vst2PluginAdapter::buildFlagsOf(c.path), c.flags);
    }
}

// ---- Answers
// ------------------------------------------------------------------------------------------------

TEST_F(Vst2PluginAdapterTest, answersCanDoVendorAndVersions) {
    LoadedPlugin plugin(kProductPath);
    ASSERT_NE(plugin.effect(), nullptr) << plugin.error();
    // The first answer has its top bit set, so as a 32-bit number it is negative. The check below
    // narrows the plug-in's wider answer to the same type, and it does not matter how the upper
    // half was filled.
    const std::pair<const char*, VstInt32> canDo[] = {
        {"hasCockosViewAsConfig", static_cast<VstInt32>(0xBEEF0000u)},
        {"receiveVstMidiEvent", 1},
        {"supportsViewDpiScaling", 1},
        {"sendVstMidiEvent", -1},
        {"", -1},
    };
    for (const auto& [question, answer] : canDo) {
        char asked[64];
        // dispatch takes a pointer to writable memory, so the question is copied out of its
        // literal.
        std::snprintf(asked, sizeof asked, "%s", question);
        EXPECT_EQ(static_cast<VstInt32>(plugin.dispatch(effCanDo, 0, 0, asked)), answer) << question;
    }
    // A null question counts as an unknown one and must not be read.
    EXPECT_EQ(plugin.dispatch(effCanDo, 0, 0, nullptr), -1);
    EXPECT_EQ(text(plugin, effGetVendorString), "Dravenlit");
    // The version is packed in decimal places: 2 * 1000 + 3 * 100 + 4 * 10 = 2340.
    EXPECT_EQ(plugin.dispatch(effGetVendorVersion), 2340) << "2.3.4";
    EXPECT_EQ(plugin.dispatch(effGetVstVersion), 2400);
    EXPECT_EQ(plugin.dispatch(effEditOpen), 0) << "no editor";
}

struct CategoryCase {
    const char* category; // null: the base's answer
    bool instrument;
    VstIntPtr plugCategory;
};

// Both switches are read by a plug-in loaded anew for each case. Being an instrument wins over the
// category: "5" alone is unknown, "5" on an instrument is a synth. An instrument also has no
// inputs, where the effect has 4.
TEST_F(Vst2PluginAdapterTest, mapsTheProductCategoryToAPlugCategory) {
    const CategoryCase cases[] = {
        {"2", false, kPlugCategEffect},    {"6", false, kPlugCategEffect},
        {"3", false, kPlugCategRoomFx},    {"8", false, kPlugCategRoomFx},
        {"4", false, kPlugCategMastering}, {"7", false, kPlugCategAnalysis},
        {"5", false, kPlugCategUnknown},   {nullptr, false, kPlugCategUnknown},
        {nullptr, true, kPlugCategSynth},  {"5", true, kPlugCategSynth},
    };
    for (const CategoryCase& c : cases) {
        SCOPED_TRACE(std::string(c.category != nullptr ? c.category : "base") +
                     (c.instrument ? " instrument" : ""));
        switches.set("DRAVENLIT_TESTPRODUCT_CATEGORY", c.category);
        switches.set("DRAVENLIT_TESTPRODUCT_INSTRUMENT", c.instrument ? "1" : nullptr);
        LoadedPlugin plugin(kProductPath);
        ASSERT_NE(plugin.effect(), nullptr) << plugin.error();
        EXPECT_EQ(plugin.dispatch(effGetPlugCategory), c.plugCategory);
        EXPECT_EQ(plugin.effect()->numInputs, c.instrument ? 0 : 4);
        EXPECT_EQ((plugin.effect()->flags & effFlagsIsSynth) != 0, c.instrument);
    }
}

TEST_F(Vst2PluginAdapterTest, answersTheDravenlitVendorQueries) {
    LoadedPlugin plugin(kProductPath);
    ASSERT_NE(plugin.effect(), nullptr) << plugin.error();
    plugin.setParameter(0, kGainOfTwo);
    // Vendor queries carry this id in the value argument; the index argument picks the query and
    // the float argument its parameter.
    const VstIntPtr drav = fourCharId('D', 'r', 'a', 'v');

    // Query 0 writes a text into the caller's buffer, whereas the numbered queries below write a
    // single float.
    char key[128] = {};
    EXPECT_EQ(plugin.dispatch(effVendorSpecific, 0, drav, key), 1);
    EXPECT_STREQ(key, "Software\\Dravenlit\\TestProduct\\2.0");

    // opt is the query's parameter, a frequency or the number of a value; answer is the return
    // value and value what the caller's float holds afterwards.
    struct ValueCase {
        VstInt32 index;
        float opt;
        VstIntPtr answer;
        float value;
        const char* catches;
    };
    // The gain was set to 2 above, about 6.02 dB, and 10^(6.02 / 20) brings back the 2 the first
    // case expects. The return value alone does not tell whether something was written: number 3
    // of query 2 answers 1 and leaves the float as it was.
    const ValueCase cases[] = {
        {1, 1000.0f, 1, 2.0f, "the response in decibels comes back as an amplitude"},
        {2, 1.0f, 1, 0.5f, "the second of three values"},
        {2, 3.0f, 1, -1.0f, "no fourth value: answered, nothing written"},
        {2, -0.5f, 1, 0.25f, "the number is cut towards zero: -0.5 names the first value"},
        {3, 500.0f, 1, 0.5f, "kind 1 at the frequency given"},
        {4, 0.0f, 0, -1.0f, "an unknown query"},
    };
    for (const ValueCase& c : cases) {
        SCOPED_TRACE(c.catches);
        // -1 is none of the values the queries write, so finding it afterwards means that nothing
        // was written.
        float value = -1.0f;
        EXPECT_EQ(plugin.dispatch(effVendorSpecific, c.index, drav, &value, c.opt), c.answer);
        EXPECT_NEAR(value, c.value, 1e-5f);
    }
    EXPECT_EQ(plugin.dispatch(effVendorSpecific, 1, drav, nullptr, 1000.0f), 0) << "nowhere to write";
    EXPECT_EQ(plugin.dispatch(effVendorSpecific, fourCharId('P', 'r', 'e', 'S'),
                              fourCharId('A', 'e', 'C', 's'), nullptr, 2.0f),
              0)
        << "a content scale without an editor";
}

// A host by its names and version, with the delay and inputs the plug-in should show directly
// after loading, before it is resumed.
struct QuirkCase {
    const char* vendor;
    const char* product;
    VstIntPtr vendorVersion;
    VstInt32 delayAtStart;
    VstInt32 inputs;
    const char* catches;
};

TEST_F(Vst2PluginAdapterTest, followsTheQuirksOfKnownHosts) {
    // A latency of 64 samples for all cases, so the cases differ only in when the host sees it.
    switches.set("DRAVENLIT_TESTPRODUCT_LATENCY", "64");
    const QuirkCase cases[] = {
        {"Corvala Tests", "ScriptedHost", 1, 64, 4, "another host gets the latency at once"},
        {"Ableton AG", "Live 11", 1, 0, 4, "Live hears of the latency only once resumed"},
        {"Steinberg Media", "WaveLab Pro", 6000, 64, 2,
         "an old WaveLab takes the side chain from the file name"},
        {"Steinberg Media", "WaveLab Pro", 7000, 64, 4, "a newer WaveLab does not"},
    };
    for (const QuirkCase& c : cases) {
        SCOPED_TRACE(c.catches);
        // The host's names and version have to be in place before the load, since the checks
        // straight after it depend on them.
        host.setVendorString(c.vendor);
        host.setProductString(c.product);
        host.setVendorVersion(c.vendorVersion);
        LoadedPlugin plugin(kProductPath);
        ASSERT_NE(plugin.effect(), nullptr) << plugin.error();
        EXPECT_EQ(plugin.effect()->initialDelay, c.delayAtStart);
        EXPECT_EQ(plugin.effect()->numInputs, c.inputs);
        resume(plugin, 512);
        // After the resume the hosts are alike again: the one that first saw 0 has now been given
        // 64 too.
        EXPECT_EQ(plugin.effect()->initialDelay, 64);
    }
}

TEST_F(Vst2PluginAdapterTest, reportsALatencyChangedOnAnotherThreadAtTheNextHostCallWithoutAnEditor) {
    // With this switch the latency is 200 times the host value of parameter 1: 0.75 gives 150
    // samples and 0.25 gives 50.
    switches.set("DRAVENLIT_TESTPRODUCT_LATENCY_FOLLOWS_WIDTH", "1");
    LoadedPlugin plugin(kProductPath);
    ASSERT_NE(plugin.effect(), nullptr) << plugin.error();
    resume(plugin, 512);
    // Loading and resuming may already have told the host of a change, so the test counts from
    // here and not from zero.
    const std::size_t before = host.callsOf(audioMasterIOChanged).size();

    // The host's automation or audio thread moves the parameter: the host must not hear of it there.
    std::thread automation([&] { plugin.setParameter(1, 0.75f); });
    // Joining first makes the next check certain: the parameter change is over, and still the host
    // has heard nothing.
    automation.join();
    EXPECT_EQ(host.callsOf(audioMasterIOChanged).size(), before);

    // The opcode does not matter; a dispatch on the host's thread is what delivers the waiting
    // notice.
    plugin.dispatch(effGetVendorVersion);
    EXPECT_EQ(host.callsOf(audioMasterIOChanged).size(), before + 1) << "the next call on the host's thread";
    EXPECT_EQ(plugin.effect()->initialDelay, 150);
    // A second call shows that the notice was used up by the first and is not repeated.
    plugin.dispatch(effGetVendorVersion);
    EXPECT_EQ(host.callsOf(audioMasterIOChanged).size(), before + 1) << "once";

    // This time the change comes on the thread that loaded the plug-in, so no further dispatch is
    // needed.
    plugin.setParameter(1, 0.25f);
    EXPECT_EQ(host.callsOf(audioMasterIOChanged).size(), before + 2) << "on the host's own thread at once";
    EXPECT_EQ(plugin.effect()->initialDelay, 50);
}

TEST_F(Vst2PluginAdapterTest, aHostThatLoadsOnAnotherThreadGetsTheLatencyOnTheThreadOfItsIdleCalls) {
    switches.set("DRAVENLIT_TESTPRODUCT_LATENCY_FOLLOWS_WIDTH", "1");
    // Held by pointer so that it can be constructed on the loader thread and go on living on this
    // one.
    std::unique_ptr<LoadedPlugin> plugin;
    std::thread loader([&] { plugin = std::make_unique<LoadedPlugin>(kProductPath); });
    loader.join();
    ASSERT_NE(plugin->effect(), nullptr) << plugin->error();
    // Until now the plug-in has only seen the loader thread, which has ended. The idle call moves
    // the host's thread to this one; without it the later dispatch would come from a thread the
    // plug-in does not take for the host's.
    plugin->dispatch(effIdle); // the host's own thread from now on
    resume(*plugin, 512);
    const std::size_t before = host.callsOf(audioMasterIOChanged).size();

    std::thread automation([&] { plugin->setParameter(1, 0.75f); });
    automation.join();
    EXPECT_EQ(host.callsOf(audioMasterIOChanged).size(), before);
    // The notice arrives on this thread, although the plug-in was built on another.
    plugin->dispatch(effGetVendorVersion);
    EXPECT_EQ(host.callsOf(audioMasterIOChanged).size(), before + 1);
    EXPECT_EQ(plugin->effect()->initialDelay, 150);
}

// ---- Texts
// --------------------------------------------------------------------------------------------------

struct TextCase {
    VstInt32 opcode;
    VstInt32 index;
    const char* expected;
    // Bytes from here to the end of the test's larger buffer must stay untouched, the final zero
    // included in the count.
    std::size_t capacity; // what the interface promises for that text
    const char* catches;
};

TEST_F(Vst2PluginAdapterTest, writesParameterTextsWholeAndTheOtherTextsToTheirOwnBounds) {
    // A product name that takes the texts of the product past their bounds: "Dravenlit " and 52 letters
    // fill 62 bytes, so the product string's cut at 63 falls inside the two bytes of the "é".
    const std::string productName = std::string(52, 'x') + "é and more";
    // Set before the load and read from a file copied under its plain name, so no build words are
    // added to the texts.
    switches.set("DRAVENLIT_TESTPRODUCT_NAME", productName.c_str());
    LoadedPlugin plugin(productCopy("DravenlitTestProduct.so"));
    ASSERT_NE(plugin.effect(), nullptr) << plugin.error();
    // 29 characters; the program name keeps 23 of them, which ends it after "thirty".
    char longName[] = "A preset name of thirty chars";
    plugin.dispatch(effSetProgramName, 0, 0, longName);
    // 62 bytes: the "é" would take bytes 63 and 64, and as only 63 fit, it is left out whole.
    const std::string named = "Dravenlit " + std::string(52, 'x');
    // 10 + 21 = 31 bytes, the most that fit before the zero.
    const std::string effectName = "Dravenlit " + std::string(21, 'x');

    const TextCase cases[] = {
        {effGetParamName, 0, "Gain", kParameterTextBytes, "a short name whole"},
        {effGetParamName, 1, "Weite Öffnung", kParameterTextBytes,
         "a name past the interface's 8 bytes whole"},
        {effGetParamName, 99, "", kParameterTextBytes, "no entry: empty"},
        {effGetParamDisplay, 0, "1.00 times", kParameterTextBytes, "a display text past 8 bytes whole"},
        {effGetParamDisplay, 2, "Off", kParameterTextBytes, "an entry name"},
        {effGetParamDisplay, -1, "", kParameterTextBytes, "no entry: empty"},
        {effGetParamLabel, 0, "", kParameterTextBytes, "labels are empty"},
        {effGetProgramName, 0, "A preset name of thirty", kVstMaxProgNameLen, "23 characters and the zero"},
        {effGetEffectName, 0, effectName.c_str(), kVstMaxEffectNameLen,
         "the effect name: 31 bytes and the zero"},
        {effGetProductString, 0, named.c_str(), kVstMaxProductStrLen,
         "the product string: 63 bytes at most, never half of a character"},
        {effGetVendorString, 0, "Dravenlit", kVstMaxVendorStrLen, "the vendor"},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.catches);
        // Filled with '#' and not zeros, so that a missing final zero and a byte written past the
        // bound both show.
        std::vector<char> buffer(256, '#');
        plugin.dispatch(c.opcode, c.index, 0, buffer.data());
        EXPECT_STREQ(buffer.data(), c.expected);
        // Checks everything behind the promised capacity, up to the end of the 256 bytes.
        EXPECT_TRUE(std::all_of(buffer.begin() + static_cast<std::ptrdiff_t>(c.capacity), buffer.end(),
                                [](char byte) { return byte == '#'; }))
            << "written past the " << c.capacity << " bytes of the buffer";
    }
    // Exactly as large as the interface promises, as a host would pass it.
    char indexed[kVstMaxProgNameLen] = {};
    EXPECT_EQ(plugin.dispatch(effGetProgramNameIndexed, 0, 0, indexed), 1);
    EXPECT_STREQ(indexed, "A preset name of thirty");
    EXPECT_EQ(plugin.dispatch(effGetProgramNameIndexed, 1, 0, indexed), 0) << "one program only";
}

// A text and what is left of it in a buffer of kParameterTextBytes.
struct BoundedTextCase {
    std::string text;
    std::string expected;
    const char* catches;
};

TEST(Vst2Text, writesAParameterTextWholeUpTo63BytesAndCutsALongerOneOnACharacterBoundary) {
    const std::string a62(62, 'a');
    const std::string a63(63, 'a');
    // The cut falls after 63 bytes, and a character is kept only if it ends by then. After 61
    // letters a two-byte "é" ends at byte 63 and stays; a three-byte "€" would end at 64, so the
    // text goes back to 61 letters.
    const BoundedTextCase cases[] = {
        {"Band 1 Frequency", "Band 1 Frequency", "a short text whole"},
        {"", "", "an empty text stays empty"},
        {a63, a63, "exactly 63 bytes: whole, the zero in the last byte"},
        {a63 + "b", a63, "64 bytes: the last one gives way to the zero"},
        {a63 + std::string(200, 'b'), a63, "far longer: still 63 bytes"},
        {std::string(61, 'a') + "é", std::string(61, 'a') + "é", "a two-byte character ending at byte 63"},
        {a62 + "é", a62, "a two-byte character across the cut is left out whole"},
        {std::string(61, 'a') + "€", std::string(61, 'a'), "a three-byte character across the cut"},
        {std::string(60, 'a') + "\xF0\x9F\x8E\xB5", std::string(60, 'a'), "a four-byte character across it"},
    };
    for (const BoundedTextCase& c : cases) {
        SCOPED_TRACE(c.catches);
        // The 16 bytes behind the bound catch a write past it without leaving the vector.
        std::vector<char> buffer(kParameterTextBytes + 16, '#');
        copyBoundedText(buffer.data(), c.text, kParameterTextBytes);
        EXPECT_EQ(std::string(buffer.data()), c.expected);
        EXPECT_TRUE(std::all_of(buffer.begin() + static_cast<std::ptrdiff_t>(kParameterTextBytes),
                                buffer.end(), [](char byte) { return byte == '#'; }))
            << "written past " << kParameterTextBytes << " bytes";
    }
}

TEST_F(Vst2PluginAdapterTest, readsTypedValuesAndTellsWhichEntriesAutomate) {
    LoadedPlugin plugin(kProductPath);
    ASSERT_NE(plugin.effect(), nullptr) << plugin.error();
    char typed[] = "2.5";
    EXPECT_EQ(plugin.dispatch(effString2Parameter, 0, 0, typed), 1);
    // The typed text is in the parameter's own units, while getParameter answers from 0 to 1: 2.5
    // in a range up to 4 is 0.625.
    EXPECT_NEAR(plugin.getParameter(0), 2.5f / 4.0f, kTolerance);
    char nonsense[] = "loud";
    // The opcode is answered with 1 as before, so only the value shows that the text was not
    // taken.
    EXPECT_EQ(plugin.dispatch(effString2Parameter, 0, 0, nonsense), 1);
    EXPECT_NEAR(plugin.getParameter(0), 2.5f / 4.0f, kTolerance)
        << "a text that does not read changes nothing";

    EXPECT_EQ(plugin.dispatch(effCanBeAutomated, 0), 1);
    EXPECT_EQ(plugin.dispatch(effCanBeAutomated, 2), 0) << "Locked is not automatable";
    EXPECT_EQ(plugin.dispatch(effCanBeAutomated, 3), 0) << "no entry";
    EXPECT_EQ(plugin.getParameter(3), 0.0f);
    // setParameter returns nothing, so the check is that both calls come back: one index lies
    // below the table of three entries, the other just past it.
    plugin.setParameter(-1, 0.5f);
    plugin.setParameter(3, 0.5f);
}

// ---- Chunks and programs
// ------------------------------------------------------------------------------------

TEST_F(Vst2PluginAdapterTest, handsOutTheStateBlobFollowedByTheInstanceRecordAndNothingElse) {
    // Loaded from a copy, so that the process-wide objects are new and no earlier load can have
    // left anything in the record.
    LoadedPlugin plugin(productCopy("DravenlitTestProduct.so"));
    ASSERT_NE(plugin.effect(), nullptr) << plugin.error();
    char name[] = "Warm Room";
    plugin.dispatch(effSetProgramName, 0, 0, name);
    plugin.setParameter(0, kGainOfTwo);
    plugin.setParameter(1, 0.25f);

    // The blob is tag, version, count and the values in the parameters' own units: host value 0.5
    // of gain becomes 2.0, host value 0.25 of parameter 1 becomes 0.5. The instance record follows
    // directly and opens with the product's id. Comparing whole strings also rules out extra bytes
    // at the end.
    const std::string expected = std::string("DQBS") + le32(1) + le32(3) + f32(2.0f) + f32(0.5f) + f32(0.0f) +
                                 "DtsT" + le32(1) + le32Text("Warm Room") + le32(0) + le32(1) + le32Text("");
    EXPECT_EQ(chunkOf(plugin), expected);
}

struct RefusedChunk {
    std::string bytes;
    const char* catches;
};

// Takes one good chunk, damages it in a different way for each case, and checks three places after
// each refusal: the state blob, the host's parameter value and the sound. The good chunk comes
// last, which shows that the refusals left the plug-in able to load.
TEST_F(Vst2PluginAdapterTest, takesAWholeChunkAndRefusesAForeignOrShortOneWithNothingChanged) {
    std::string good;
    {
        // The source plug-in lives only in this block; the chunk is copied out of it and goes into
        // another instance.
        LoadedPlugin source(kProductPath);
        ASSERT_NE(source.effect(), nullptr) << source.error();
        char name[] = "Warm Room";
        source.dispatch(effSetProgramName, 0, 0, name);
        source.setParameter(0, kGainOfTwo);
        good = chunkOf(source);
    }
    // The edits below reach into the record, and string::replace throws if its position lies past
    // the end.
    ASSERT_GT(good.size(), 24u);
    // The blob's header takes 12 bytes (tag, version, count) and its three floats another 12, so
    // the record's tag starts at byte 24.
    const std::size_t recordStart = 12 + 3 * 4;
    std::string foreignRecord = good;
    foreignRecord.replace(recordStart, 4, "DK3p");
    std::string foreignBlob = good;
    foreignBlob[0] = 'X';
    std::string promisingMore = good;
    // Byte 8 is the count: it now promises 1000 values where three follow.
    promisingMore.replace(8, 4, le32(1000));

    LoadedPlugin plugin(kProductPath);
    ASSERT_NE(plugin.effect(), nullptr) << plugin.error();
    resume(plugin, 64);
    HostChannels channels(4, 2, 64);
    // Renders a block and divides the output by main input plus side chain, which leaves the gain.
    // Sample 10 of the two inputs is 0.11 and 0.31, so the divisor is 0.42 and not near zero.
    const auto gainHeard = [&] {
        plugin.processReplacing(channels.inputs.data(), channels.outputs.data(), 64);
        return channels.out[0][10] / (channels.in[0][10] + channels.in[2][10]);
    };
    const std::string before = chunkOf(plugin);
    const RefusedChunk cases[] = {
        {foreignRecord, "another product's record after a good blob"},
        {good.substr(0, good.size() - 1), "the record cut by one byte"},
        {good.substr(0, recordStart), "a blob without its record"},
        {foreignBlob, "not a state blob"},
        {promisingMore, "a blob that promises more values than the chunk holds"},
        {good.substr(0, 10), "shorter than a blob's header"},
    };
    for (const RefusedChunk& c : cases) {
        SCOPED_TRACE(c.catches);
        // A fresh copy for each case, since dispatch takes a writable pointer.
        std::string bytes = c.bytes;
        EXPECT_EQ(plugin.dispatch(effSetChunk, 0, static_cast<VstIntPtr>(bytes.size()), bytes.data()), 0);
        EXPECT_EQ(chunkOf(plugin), before) << "the core's values and preset name";
        // The default gain of 1 in a range up to 4.
        EXPECT_NEAR(plugin.getParameter(0), 0.25f, kTolerance) << "the host value";
        EXPECT_NEAR(gainHeard(), 1.0f, kTolerance) << "the processor";
    }

    std::string bytes = good;
    plugin.dispatch(effSetChunk, 0, static_cast<VstIntPtr>(bytes.size()), bytes.data());
    EXPECT_NEAR(plugin.getParameter(0), kGainOfTwo, kTolerance);
    EXPECT_NEAR(gainHeard(), 2.0f, kTolerance);
    EXPECT_EQ(text(plugin, effGetProgramName), "Warm Room");
}

TEST_F(Vst2PluginAdapterTest, leavesParametersAProgramDoesNotSetAtTheirDefaults) {
    constexpr std::int32_t asChunk = 0x80;
    // The two sets of flags differ in the chunk bit alone. The switch gets them as decimal text,
    // "14" and "142".
    for (const std::int32_t flags : {0x0E, 0x0E | asChunk}) {
        const bool chunks = (flags & asChunk) != 0;
        SCOPED_TRACE(chunks ? "state kept as a chunk" : "state kept in parameters");
        switches.set("DRAVENLIT_TESTPRODUCT_FLAGS", std::to_string(flags).c_str());
        LoadedPlugin plugin(kProductPath);
        ASSERT_NE(plugin.effect(), nullptr) << plugin.error();
        // Moves parameter 1 off its default beforehand; otherwise a reset to 0.5 could not be told
        // from no change.
        plugin.setParameter(1, 0.9f);
        plugin.dispatch(effBeginSetProgram);
        plugin.setParameter(0, kGainOfTwo);
        plugin.dispatch(effEndSetProgram);
        EXPECT_NEAR(plugin.getParameter(0), kGainOfTwo, kTolerance);
        // Without chunks a program is the set of values sent between begin and end, so parameter
        // 1, which was not sent, goes back to 0.5. With chunks the bracket resets nothing and the
        // 0.9 stays.
        EXPECT_NEAR(plugin.getParameter(1), chunks ? 0.9f : 0.5f, kTolerance);
        EXPECT_EQ(chunkOf(plugin).empty(), !chunks);
    }
}

// ---- Audio
// --------------------------------------------------------------------------------------------------

TEST_F(Vst2PluginAdapterTest, processesReplacingAndAccumulatingWithAnAutomatedGainFromItsSamplePosition) {
    constexpr std::int32_t kFrames = 512;
    constexpr std::int32_t kChangeAt = 100;
    for (const bool accumulating : {false, true}) {
        SCOPED_TRACE(accumulating ? "accumulating" : "replacing");
        LoadedPlugin plugin(kProductPath);
        ASSERT_NE(plugin.effect(), nullptr) << plugin.error();
        resume(plugin, kFrames);
        HostChannels channels(4, 2, kFrames);
        // Accumulating starts from 0.5 in the outputs, so a call that overwrote them would come
        // out 0.5 too low.
        channels.fillOutputs(accumulating ? 0.5f : 0.0f);
        // Processes a stretch of the buffers by moving every channel pointer on by from samples,
        // as a host does when it splits a block at an automation point.
        const auto run = [&](std::int32_t from, std::int32_t frames) {
            std::vector<float*> in, out;
            for (float* channel : channels.inputs)
                in.push_back(channel + from);
            for (float* channel : channels.outputs)
                out.push_back(channel + from);
            if (accumulating)
                plugin.process(in.data(), out.data(), frames);
            else
                plugin.processReplacing(in.data(), out.data(), frames);
        };
        run(0, kChangeAt);
        // Set between the two calls, so samples 0 to 99 keep gain 1 and sample 100 is the first
        // with gain 2, without a ramp.
        plugin.setParameter(0, kGainOfTwo);
        run(kChangeAt, kFrames - kChangeAt);

        for (std::size_t c = 0; c < 2; ++c) {
            for (std::size_t k = 0; k < static_cast<std::size_t>(kFrames); ++k) {
                const float gain = k < static_cast<std::size_t>(kChangeAt) ? 1.0f : 2.0f;
                // Each output is the gain times its main input plus its side chain input, two
                // channels further on, on top of what the buffer held.
                const float expected =
                    (accumulating ? 0.5f : 0.0f) + gain * (channels.in[c][k] + channels.in[2 + c][k]);
                ASSERT_NEAR(channels.out[c][k], expected, kTolerance) << "channel " << c << ", sample " << k;
            }
        }
        EXPECT_TRUE(channels.guardsIntact());
    }
}

TEST_F(Vst2PluginAdapterTest, followsTheLastOfMoreChangesThanTheProcessorQueueHoldsWithNoBlockBetween) {
    // A host automating a suspended plug-in or a disabled track: far more changes than the processor's queue
    // has room for (65534), with no block to drain it.
    constexpr int kBurst = 70000;
    constexpr std::int32_t kFrames = 64;
    constexpr float kLastGain = 2.0f; // kGainOfTwo on the gain entry
    // What the host does between the burst and the next block, each a different way for the last
    // value to get lost.
    enum class After { nothing, suspendAndResume, sameValueAgain };
    struct BurstCase {
        After after;
        const char* catches;
    };
    const BurstCase cases[] = {
        {After::nothing, "a change the full queue could not take reaches the audio at the next block"},
        {After::suspendAndResume, "a resume, which drains the queue itself, still ends on the last value"},
        {After::sameValueAgain, "the host repeating its last value is no change, yet the audio follows it"},
    };
    for (const BurstCase& c : cases) {
        SCOPED_TRACE(c.catches);
        LoadedPlugin plugin(kProductPath);
        ASSERT_NE(plugin.effect(), nullptr) << plugin.error();
        resume(plugin, kFrames);
        // 69999 changes that alternate between two values, so that each one differs from the one
        // before and counts as a change.
        for (int i = 0; i < kBurst - 1; ++i)
            plugin.setParameter(0, i % 2 == 0 ? 0.1f : 0.2f);
        // The 70000th change, long after the queue's 65534 places were taken, and the only one
        // with gain 2. Hearing 2 below proves that this value got through although it found no
        // place.
        plugin.setParameter(0, kGainOfTwo);
        if (c.after == After::suspendAndResume) {
            plugin.dispatch(effMainsChanged, 0, 0);
            plugin.dispatch(effMainsChanged, 0, 1);
        }
        if (c.after == After::sameValueAgain) plugin.setParameter(0, kGainOfTwo);

        HostChannels channels(4, 2, kFrames);
        // Renders one block and checks every sample, the first included, so a gain that arrived
        // late in the block fails. An assertion ends only this lambda; the caller goes on.
        const auto expectGain = [&](float gain) {
            plugin.processReplacing(channels.inputs.data(), channels.outputs.data(), kFrames);
            for (std::size_t ch = 0; ch < 2; ++ch)
                for (std::size_t k = 0; k < static_cast<std::size_t>(kFrames); ++k)
                    ASSERT_NEAR(channels.out[ch][k], gain * (channels.in[ch][k] + channels.in[2 + ch][k]),
                                kTolerance)
                        << "gain " << gain << ", channel " << ch << ", sample " << k;
        };
        expectGain(kLastGain);
        expectGain(kLastGain); // no older value still queued takes over in a later block
        // An ordinary change after the burst: host value 0.25 is gain 1, so the queue takes
        // changes again.
        plugin.setParameter(0, 0.25f);
        expectGain(1.0f);
    }
}

TEST_F(Vst2PluginAdapterTest, splitsAnAccumulatingCallLongerThanThePreparedBlock) {
    constexpr std::int32_t kFrames = 1000;
    LoadedPlugin plugin(kProductPath);
    ASSERT_NE(plugin.effect(), nullptr) << plugin.error();
    // Prepares for 64 samples, while the call below brings 1000. As 15 * 64 = 960, cutting at 64
    // leaves a shorter piece of 40 at the end.
    resume(plugin, 64);
    plugin.setParameter(0, kGainOfTwo);
    HostChannels channels(4, 2, kFrames);
    // With 0.5 in the outputs, a piece that was left out, added twice or written over the buffer
    // shows in its samples.
    channels.fillOutputs(0.5f);
    plugin.process(channels.inputs.data(), channels.outputs.data(), kFrames);
    for (std::size_t c = 0; c < 2; ++c)
        for (std::size_t k = 0; k < static_cast<std::size_t>(kFrames); ++k)
            ASSERT_NEAR(channels.out[c][k], 0.5f + 2.0f * (channels.in[c][k] + channels.in[2 + c][k]),
                        kTolerance)
                << "channel " << c << ", sample " << k;
    EXPECT_TRUE(channels.guardsIntact());
}

TEST_F(Vst2PluginAdapterTest, hearsTheSideChainOnlyWhenTheHostConnectsItsOwnBuffers) {
    for (const bool repeatsFirstInput : {false, true}) {
        SCOPED_TRACE(repeatsFirstInput ? "side chain buffers repeat the main ones"
                                       : "side chain buffers of its own");
        LoadedPlugin plugin(kProductPath);
        ASSERT_NE(plugin.effect(), nullptr) << plugin.error();
        resume(plugin, 64);
        HostChannels channels(4, 2, 64);
        if (repeatsFirstInput) {
            // Some buffers have to go somewhere when nothing is connected; here the side chain
            // pins point at the main inputs. Only the pointers change, so the plug-in must tell
            // from the addresses.
            channels.inputs[2] = channels.inputs[0];
            channels.inputs[3] = channels.inputs[1];
        }
        plugin.processReplacing(channels.inputs.data(), channels.outputs.data(), 64);
        for (std::size_t c = 0; c < 2; ++c) {
            // For channel 0, sample 5, separate buffers give 0.105 + 0.305 = 0.41; repeated ones
            // give 0.105 alone and not the doubled 0.21.
            const float sideChain = repeatsFirstInput ? 0.0f : channels.in[2 + c][5];
            EXPECT_NEAR(channels.out[c][5], channels.in[c][5] + sideChain, kTolerance);
        }
    }
}

// ---- Arrangements and pins
// ----------------------------------------------------------------------------------

struct PinCase {
    bool input;
    VstInt32 index;
    VstIntPtr answer;
    const char* label;
    VstInt32 flags;
};

TEST_F(Vst2PluginAdapterTest, namesThePinsOfItsLayout) {
    LoadedPlugin plugin(kProductPath);
    ASSERT_NE(plugin.effect(), nullptr) << plugin.error();
    constexpr VstInt32 mono = kVstPinIsActive | kVstPinUseSpeaker;
    // Only the first pin of a pair carries the stereo flag, which tells the host that the next pin
    // belongs to it.
    constexpr VstInt32 stereo = mono | kVstPinIsStereo;
    const PinCase cases[] = {
        {true, 0, 1, "Stereo Input", stereo},
        {true, 1, 1, "Stereo Input", mono},
        {true, 2, 1, "Stereo Side Chain", stereo},
        {true, 3, 1, "Stereo Side Chain", mono},
        {true, 4, 0, "", 0},
        {false, 0, 1, "Stereo Out", stereo},
        {false, 1, 1, "Stereo Out", mono},
        {false, 2, 0, "", 0},
    };
    for (const PinCase& c : cases) {
        SCOPED_TRACE(std::string(c.input ? "input " : "output ") + std::to_string(c.index));
        // Zeroed first, so a refused index must leave an empty label and no flags.
        VstPinProperties pin{};
        EXPECT_EQ(plugin.dispatch(c.input ? effGetInputProperties : effGetOutputProperties, c.index, 0, &pin),
                  c.answer);
        EXPECT_STREQ(pin.label, c.label);
        EXPECT_EQ(pin.flags, c.flags);
        if (c.answer == 1) {
            EXPECT_EQ(pin.arrangementType, kSpeakerArrStereo);
        }
    }
}

// One arrangement a host asks for and whether it is taken; outputs is the count afterwards, which
// stays at 2 when it is refused.
struct ArrangementCase {
    const char* flags; // null: the product's own (mono, surround, side chain)
    VstInt32 type;
    VstInt32 speakers;
    VstInt32 speakerType; // of the first speaker
    bool taken;
    VstInt32 outputs;
    const char* catches;
};

TEST_F(Vst2PluginAdapterTest, takesTheArrangementsItsFlagsAllowAndRefusesTheRestUnchanged) {
    // The flags are decimal texts: "12" is 8 + 4 and lacks the 2 that allows mono, "10" is 8 + 2
    // and lacks the 4 that allows surround, and "8" keeps the side chain only. Stereo needs no
    // flag.
    const ArrangementCase cases[] = {
        {nullptr, kSpeakerArr51, 6, kSpeakerL, true, 6, "5.1 with surround allowed"},
        {nullptr, kSpeakerArrMono, 1, kSpeakerM, true, 1, "mono with mono allowed"},
        {nullptr, kSpeakerArrUserDefined, 1, kSpeakerC, true, 1, "one centre speaker counts as mono"},
        {nullptr, kSpeakerArr102, 12, kSpeakerL, false, 2, "no layout has that arrangement"},
        {"12", kSpeakerArrMono, 1, kSpeakerM, false, 2, "mono refused without the mono flag"},
        {"10", kSpeakerArr51, 6, kSpeakerL, false, 2, "surround refused without the surround flag"},
        {"8", kSpeakerArrStereo, 2, kSpeakerL, true, 2, "stereo always"},
    };
    for (const ArrangementCase& c : cases) {
        SCOPED_TRACE(c.catches);
        switches.set("DRAVENLIT_TESTPRODUCT_FLAGS", c.flags);
        LoadedPlugin plugin(kProductPath);
        ASSERT_NE(plugin.effect(), nullptr) << plugin.error();
        VstSpeakerArrangement arrangement{};
        arrangement.type = c.type;
        // The record has room for eight speakers, so the arrangement of 12 claims no more than
        // that and has to be refused for its type.
        arrangement.numChannels = std::min(c.speakers, 8);
        arrangement.speakers[0].type = c.speakerType;
        // The input record travels as a number in the value argument, the output record in the
        // pointer argument; here both are the same record.
        EXPECT_EQ(plugin.dispatch(effSetSpeakerArrangement, 0, reinterpret_cast<VstIntPtr>(&arrangement),
                                  &arrangement),
                  c.taken ? 1 : 0);
        EXPECT_EQ(plugin.effect()->numOutputs, c.outputs);
        EXPECT_EQ(plugin.effect()->numInputs, 2 * c.outputs) << "with the side chain";
        // The plug-in fills in pointers to records of its own, so the test passes the addresses of
        // two pointers and frees nothing.
        VstSpeakerArrangement* input = nullptr;
        VstSpeakerArrangement* output = nullptr;
        EXPECT_EQ(plugin.dispatch(effGetSpeakerArrangement, 0, reinterpret_cast<VstIntPtr>(&input), &output),
                  1);
        ASSERT_NE(output, nullptr);
        // A refused request leaves the stereo arrangement in place, which the host can read back.
        EXPECT_EQ(output->type, c.taken ? c.type : kSpeakerArrStereo);

        // The processor of the new layout takes every channel with its own side chain, in host order.
        resume(plugin, 64);
        // Sized from the layout now in force: for 5.1 that is 12 inputs, six main and six side
        // chain, to 6 outputs.
        HostChannels channels(2 * c.outputs, c.outputs, 64);
        plugin.processReplacing(channels.inputs.data(), channels.outputs.data(), 64);
        // Channels have different levels, so an output that got another channel's input, or
        // another's side chain, misses its sum. Output 0 at sample 7 in 5.1 is 0.107 + 0.707 =
        // 0.814.
        for (std::size_t k = 0; k < static_cast<std::size_t>(c.outputs); ++k)
            EXPECT_NEAR(channels.out[k][7],
                        channels.in[k][7] + channels.in[static_cast<std::size_t>(c.outputs) + k][7],
                        kTolerance)
                << "host channel " << k;
    }
}

TEST_F(Vst2PluginAdapterTest, refusesRecordsThatLieAboutTheirChannelsAndTakesItsOwnRecordBack) {
    LoadedPlugin plugin(kProductPath);
    ASSERT_NE(plugin.effect(), nullptr) << plugin.error();
    // Wraps the opcode's two argument places, so the calls below read as input and output.
    const auto set = [&plugin](VstSpeakerArrangement* input, VstSpeakerArrangement* output) {
        return plugin.dispatch(effSetSpeakerArrangement, 0, reinterpret_cast<VstIntPtr>(input), output);
    };

    // The type is one the plug-in would accept; only the channel count is impossible, so the
    // refusal must come from the count.
    VstSpeakerArrangement lying{};
    lying.type = kSpeakerArr51;
    lying.numChannels = 200;
    EXPECT_EQ(set(&lying, &lying), 0) << "a 5.1 record claiming 200 channels is not read";
    EXPECT_EQ(plugin.effect()->numOutputs, 2);

    VstSpeakerArrangement* input = nullptr;
    VstSpeakerArrangement* output = nullptr;
    ASSERT_EQ(plugin.dispatch(effGetSpeakerArrangement, 0, reinterpret_cast<VstIntPtr>(&input), &output), 1);
    // The records passed in are the plug-in's own, so it reads from the same memory it may be
    // writing. The type checked next shows that they came through whole.
    EXPECT_EQ(set(input, output), 1) << "the record it gave the host, handed back unchanged";
    EXPECT_EQ(output->type, kSpeakerArrStereo);

    VstSpeakerArrangement surround{};
    surround.type = kSpeakerArr51;
    surround.numChannels = 6;
    // From here the plug-in counts as processing, until it is switched off below.
    resume(plugin, 64);
    EXPECT_EQ(set(&surround, &surround), 0) << "no processor is replaced while the host processes";
    EXPECT_EQ(plugin.effect()->numOutputs, 2);
    // The same record that was just refused is accepted once the plug-in is switched off, so the
    // refusal was about the state and not the arrangement.
    plugin.dispatch(effMainsChanged, 0, 0);
    EXPECT_EQ(set(&surround, &surround), 1);
    EXPECT_EQ(plugin.effect()->numOutputs, 6);
}

} // namespace
