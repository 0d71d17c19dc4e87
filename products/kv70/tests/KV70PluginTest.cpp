// The plug-in file as a host loads it: the instance count's start and stop of the libraries, the adapter's
// answers, the chunk between two instances and the window layer's tick with no editor.
#include <dlfcn.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/testing/TemporaryFolder.h"
#include "platform/vst2/testing/LoadedPlugin.h"
#include "platform/vst2/testing/ScriptedHost.h"

namespace {

using vst2::testing::LoadedPlugin;
using vst2::testing::ScriptedHost;

// The order is part of what is tested. kStopSteps is the exact mirror of this list, so a library
// goes down before the ones started ahead of it.
const std::vector<std::string> kStartSteps = {"Init_Zbl", "Registry::open", "Init_Trel", "Init_XML", "Init_Rwo",
                                              "Init_Vesk", "Init_MELO", "Init_Qaln", "setApplication"};
const std::vector<std::string> kStopSteps = {"destroyApplication", "Exit_Qaln", "Exit_MELO", "Exit_Vesk", "Exit_Rwo",
                                             "Exit_XML", "Exit_Trel", "Registry::close", "Exit_Zbl"};

// The left side is taken by value, so the constant lists stay as they are. Start and stop together
// make 18 names, the trace of a creation that started everything and then failed.
std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

/** The trace file of the module's steps, named in the environment for the test's length. */
class StepTrace {
public:
    // To be made before the first load, so that the variable is set when the module takes its
    // first step.
    explicit StepTrace(const platform::testing::TemporaryFolder& folder) : file(folder / "steps.txt") {
        ::setenv("KV70_TEST_STEP_TRACE", file.c_str(), 1);
    }
    // Unset so that a later test without a trace does not inherit the path of a folder that is
    // gone.
    ~StepTrace() { ::unsetenv("KV70_TEST_STEP_TRACE"); }
    /** The steps since the last call. */
    std::vector<std::string> take() {
        // A file that does not exist yet reads as no steps, which is what a test expects when
        // nothing was started.
        std::vector<std::string> steps;
        std::ifstream in(file);
        for (std::string line; std::getline(in, line);)
            steps.push_back(line);
        // Emptied after reading, so each call gives just the steps written since the one before.
        std::ofstream(file, std::ios::trunc);
        return steps;
    }

private:
    std::string file;
};

// The folder and the host are members and the plug-ins are locals of the tests, so each plug-in
// goes before the host it was created with.
class KV70Plugin : public ::testing::Test {
protected:
    // Hands back an object also when the plug-in refused to be created; the caller has to look at
    // effect() before using it.
    std::unique_ptr<LoadedPlugin> load() {
        auto plugin = std::make_unique<LoadedPlugin>(KV70_PLUGIN_FILE);
        return plugin;
    }
    static std::string parameterName(LoadedPlugin& plugin, VstInt32 index) {
        // Zeroed, so a query that writes nothing reads as an empty name and not as stray bytes.
        char text[64] = {};
        plugin.dispatch(effGetParamName, index, 0, text);
        return text;
    }
    static std::string programName(LoadedPlugin& plugin) {
        char text[64] = {};
        plugin.dispatch(effGetProgramName, 0, 0, text);
        return text;
    }

    platform::testing::TemporaryFolder folder;
    ScriptedHost host;
};

// Follows the count through 1, 2, 1, 0 and then 1, 0 again: the lists appear at the changes from
// and to zero, and the trace stays empty in between.
TEST_F(KV70Plugin, TwoInstancesStartTheLibrariesOnceAndTheLastCloseStopsThem) {
    StepTrace steps(folder);
    auto first = load();
    ASSERT_NE(first->effect(), nullptr) << first->error();
    EXPECT_EQ(steps.take(), kStartSteps);
    auto second = load();
    ASSERT_NE(second->effect(), nullptr) << second->error();
    EXPECT_TRUE(steps.take().empty());
    // The instance that started the libraries goes first. They must stay for the second, so the
    // stop hangs on the count and not on who did the start.
    first->close();
    EXPECT_TRUE(steps.take().empty());
    second->close();
    EXPECT_EQ(steps.take(), kStopSteps);
    // A full stop must leave the module able to start again in the same process.
    auto third = load();
    ASSERT_NE(third->effect(), nullptr) << third->error();
    EXPECT_EQ(steps.take(), kStartSteps);
    third->close();
    EXPECT_EQ(steps.take(), kStopSteps);
}

// Tries the refusal twice: with no other instance, where the failed creation must undo its own
// start, and beside a running one, where it must touch nothing.
TEST_F(KV70Plugin, ACreationThatFailsLeavesTheCountAsItWas) {
    StepTrace steps(folder);
    ::setenv("KV70_TEST_REFUSE_INIT", "1", 1);
    auto refused = load();
    EXPECT_EQ(refused->effect(), nullptr);
    // One take covers both lists: the libraries came up for the refused instance and went down
    // again before the load returned.
    EXPECT_EQ(steps.take(), kStartSteps + kStopSteps);

    ::unsetenv("KV70_TEST_REFUSE_INIT");
    auto running = load();
    ASSERT_NE(running->effect(), nullptr);
    EXPECT_EQ(steps.take(), kStartSteps);
    ::setenv("KV70_TEST_REFUSE_INIT", "1", 1);
    auto second = load();
    EXPECT_EQ(second->effect(), nullptr);
    ::unsetenv("KV70_TEST_REFUSE_INIT");
    // Not the first instance: the libraries stay, and the last close still stops them.
    EXPECT_TRUE(steps.take().empty());
    // Had the refused creation left the count one too high, this close would stop nothing; one too
    // low, and the libraries would have stopped before it.
    running->close();
    EXPECT_EQ(steps.take(), kStopSteps);
}

TEST_F(KV70Plugin, CreationsAndClosesOnTwoThreadsStartTheLibrariesOnceAtATime) {
    StepTrace steps(folder);
    // The file is loaded once: the threads call its entry and close what it made, as two host threads do.
    void* library = dlopen(KV70_PLUGIN_FILE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    using Entry = AEffect* (*)(audioMasterCallback);
    const auto entry = reinterpret_cast<Entry>(dlsym(library, "VSTPluginMain"));
    ASSERT_NE(entry, nullptr);
    // Fifteen creations for each of the two threads, 30 in all. How many overlap is up to the
    // scheduler, so the number of start and stop runs differs from one execution to the next.
    const auto round = [entry] {
        for (int i = 0; i < 15; ++i) {
            AEffect* effect = entry(&ScriptedHost::callback);
            EXPECT_NE(effect, nullptr);
            // The effect is closed on the thread that made it, and a failed creation is passed
            // over so that the loop goes on.
            if (effect != nullptr) effect->dispatcher(effect, effClose, 0, 0, nullptr, 0.0f);
        }
    };
    std::thread other(round);
    round();
    other.join();
    // Only after the join, as both threads run code of this library until then.
    dlclose(library);
    // Every start ran to its end before a stop, and every stop before the next start.
    const std::vector<std::string> trace = steps.take();
    ASSERT_FALSE(trace.empty());
    // The trace is read in blocks of nine, start and stop by turns. A trace of 36 lines is start,
    // stop, start, stop; a step of one run inside another shows as a mismatch at its block.
    std::size_t at = 0;
    bool isStarted = false;
    while (at < trace.size()) {
        const std::vector<std::string>& expected = isStarted ? kStopSteps : kStartSteps;
        // Has to end the test, since the next lines would otherwise form iterators past the end of
        // a trace cut short.
        ASSERT_LE(at + expected.size(), trace.size());
        EXPECT_EQ(std::vector<std::string>(trace.begin() + static_cast<std::ptrdiff_t>(at),
                                           trace.begin() + static_cast<std::ptrdiff_t>(at + expected.size())),
                  expected)
            << "at step " << at;
        at += expected.size();
        isStarted = !isStarted;
    }
    // The last block was a stop: with every instance closed nothing may be left running.
    EXPECT_FALSE(isStarted);
}

TEST_F(KV70Plugin, AHostWithoutVersionGetsNothingAndNothingStarts) {
    StepTrace steps(folder);
    // Set before the load, because the entry asks the host for its version while it creates the
    // instance.
    host.setVstVersion(0);
    auto plugin = load();
    EXPECT_EQ(plugin->effect(), nullptr);
    EXPECT_TRUE(steps.take().empty());
}

TEST_F(KV70Plugin, BothEntryNamesAreOneRoutine) {
    void* library = dlopen(KV70_PLUGIN_FILE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    // The same address is wanted, not just the same behaviour, so there is one creation path to
    // keep right.
    EXPECT_EQ(dlsym(library, "main"), dlsym(library, "VSTPluginMain"));
    EXPECT_NE(dlsym(library, "ZhCreatePlugInInstance"), nullptr);
    using Entry = AEffect* (*)(audioMasterCallback);
    for (const char* name : {"VSTPluginMain", "main"}) {
        auto entry = reinterpret_cast<Entry>(dlsym(library, name));
        AEffect* effect = entry(&ScriptedHost::callback);
        ASSERT_NE(effect, nullptr) << name;
        // The same number stands in the first four bytes of a chunk, where the chunk test reads
        // it.
        EXPECT_EQ(effect->uniqueID, 0x5A68243E);
        EXPECT_EQ(effect->numInputs, 2);
        EXPECT_EQ(effect->numOutputs, 2);
        EXPECT_EQ(effect->numParams, 15);
        EXPECT_EQ(effect->numPrograms, 128);
        // Four bits are looked at and three expected, so 0x100 must be clear. Flags outside the
        // mask are not judged.
        EXPECT_EQ(effect->flags & (0x10 | 0x20 | 0x8 | 0x100), 0x10 | 0x20 | 0x8);
        // Closes the instance before the other name is tried; the effect pointer is not used after
        // this.
        effect->dispatcher(effect, effClose, 0, 0, nullptr, 0.0f);
    }
    dlclose(library);
}

TEST_F(KV70Plugin, AnswersAsKV70WithItsEditor) {
    auto plugin = load();
    ASSERT_NE(plugin->effect(), nullptr);
    char text[80] = {};
    plugin->dispatch(effGetEffectName, 0, 0, text);
    EXPECT_STREQ(text, "KV 70");
    plugin->dispatch(effGetVendorString, 0, 0, text);
    EXPECT_STREQ(text, "Quorvane GmbH");
    EXPECT_EQ(plugin->dispatch(effGetVendorVersion), 0x70001);
    EXPECT_EQ(plugin->dispatch(effGetPlugCategory), kPlugCategEffect);
    const std::vector<std::string> names = {"Predelay", "Depth", "Intensity", "Modulation", "Bass", "Mid",
                                            "Crossover", "Hi Cut", "Algorithm", "Rev Color", "Mix Mode", "Mix",
                                            "Input", "Output", "Quantization N"};
    // Only the expected length is compared, so "Bass" also accepts a name that goes on after those
    // four letters.
    for (VstInt32 i = 0; i < 15; ++i)
        EXPECT_EQ(parameterName(*plugin, i).substr(0, names[static_cast<std::size_t>(i)].size()),
                  names[static_cast<std::size_t>(i)]);
    ERect* rect = nullptr;
    EXPECT_EQ(plugin->dispatch(effEditGetRect, 0, 0, &rect), 1);
    ASSERT_NE(rect, nullptr);
    EXPECT_GT(rect->right - rect->left, 0) << "the header's width at least";
    // A null parent window must be turned down, and with a plain 0.
    EXPECT_EQ(plugin->dispatch(effEditOpen, 0, 0, nullptr), 0) << "no window without the host's";
    // A publisher's host asking for the embedded view (vendor code 11 of 'zh', a fitting table) gets none.
    std::vector<std::uintptr_t> table(28, 0);
    EXPECT_EQ(plugin->dispatch(effVendorSpecific, 0x7A68 << 16 | 11, 116, table.data()), 0);
    // The table was all zeros, so anything but 0 here would have been written by the plug-in.
    EXPECT_EQ(table[2], 0u) << "no controller in the table";
}

TEST_F(KV70Plugin, TheColourSwapRunsWithNoEditorFromTheHostsQueries) {
    auto plugin = load();
    ASSERT_NE(plugin->effect(), nullptr);
    EXPECT_EQ(parameterName(*plugin, 9), "Rev Color");
    // Parameter 9's name depends on this one. The change is not expected at once: the loop asks
    // again every 50 ms, for about half a second at most.
    plugin->setParameter(8, 1.0f); // "Algorithm" = 2
    // The window layer's 40 ms tick and the audio unit's timer come due; the next query turns them.
    for (int i = 0; i < 10 && parameterName(*plugin, 9) != "-"; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // Asked once more outside the loop, so running out of tries shows as a failed comparison.
    EXPECT_EQ(parameterName(*plugin, 9), "-");
}

TEST_F(KV70Plugin, AChunkCarriesEveryParameterAndTheNameToAnotherInstance) {
    auto source = load();
    auto target = load();
    ASSERT_NE(source->effect(), nullptr);
    ASSERT_NE(target->effect(), nullptr);
    // Runs from 0.05 to 0.89 in steps of 0.06, so no two parameters are alike and a swapped pair
    // would show in the target.
    for (VstInt32 i = 0; i < 15; ++i)
        source->setParameter(i, 0.05f + 0.06f * static_cast<float>(i));
    char name[] = "Carried Over";
    source->dispatch(effSetProgramName, 0, 0, name);
    void* data = nullptr;
    const VstIntPtr size = source->dispatch(effGetChunk, 0, 0, &data);
    ASSERT_GT(size, 8);
    // A copy of the plug-in's memory, since the chunk is still needed after further dispatches.
    std::vector<char> chunk(static_cast<const char*>(data), static_cast<const char*>(data) + size);
    std::uint32_t id = 0;
    std::memcpy(&id, chunk.data(), 4);
    EXPECT_EQ(id, 0x5A68243Eu);

    // A good header over a cut repository image is refused whole.
    const std::string before = programName(*target);
    // The target's own state before the cut chunk. It differs from the source's, so a partly
    // applied chunk could not pass for an untouched one.
    std::vector<float> values;
    for (VstInt32 i = 0; i < 15; ++i)
        values.push_back(target->getParameter(i));
    // Half the bytes keep the header whole while the data after it ends early.
    std::vector<char> cut(chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(chunk.size() / 2));
    target->dispatch(effSetChunk, 0, static_cast<VstIntPtr>(cut.size()), cut.data());
    // Compared exactly: a refusal must not even write the old values back rounded. The accepted
    // chunk below is allowed 1e-6.
    for (VstInt32 i = 0; i < 15; ++i)
        EXPECT_EQ(target->getParameter(i), values[static_cast<std::size_t>(i)]) << i;
    EXPECT_EQ(programName(*target), before);

    EXPECT_NE(target->dispatch(effSetChunk, 0, size, chunk.data()), 0);
    for (VstInt32 i = 0; i < 15; ++i)
        EXPECT_NEAR(target->getParameter(i), source->getParameter(i), 1e-6f) << i;
    // Checked against what the source itself reports, so the test does not depend on how a name is
    // stored.
    EXPECT_EQ(programName(*target), programName(*source));
}

} // namespace
