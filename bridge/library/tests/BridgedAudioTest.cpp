/*
 * Plays the DAW against a proxy whose plug-in runs in a separate host process, and compares the
 * audio, MIDI, texts and latency that come back with the same plug-in loaded directly, with fixed
 * values, or with the input where a block has to pass through. A test puts its settings and
 * environment in place, starts the proxy, brings it to the running state and then makes its calls
 * on the AEffect. The failure tests take the host's process id from the shared block and stop,
 * resume or kill that process between calls. Exact sample comparison shows whether a block was
 * processed, passed through or answered with another block's output.
 */
#include "ProxyTestFixture.h"

#include "bridge/ipc/NamedSemaphore.h"
#include "bridge/ipc/SharedDataBuffer.h"
#include "bridge/ipc/SharedPluginBlock.h"
#include "platform/system/Process.h"
#include "platform/testing/ScopedEnvironment.h"
#include "platform/vst2/testing/LoadedPlugin.h"

#include <signal.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <random>
#include <thread>
#include <vector>

using namespace bridge;
using bridge::test::endsWithin;
using bridge::test::ProxyFixture;
namespace fs = std::filesystem;

using platform::testing::ScopedEnvironment;

namespace {

// At the 48000 Hz that resume sets, 256 frames last about 5.3 ms. The limits in the tests below
// are much longer than that.
constexpr VstInt32 kFrames = 256;

/** Channel buffers for one block, filled with a fixed-seed signal (seed 0: silence). */
template <typename Sample> struct Channels {
    Channels(VstInt32 channels, unsigned seed, VstInt32 frames = kFrames)
        : samples(static_cast<std::size_t>(channels), std::vector<Sample>(static_cast<std::size_t>(frames))) {
        // One generator runs through the channels in turn, so they differ from each other and a
        // swapped channel shows up in a comparison. The same seed gives the same signal again.
        std::mt19937 random(seed);
        std::uniform_real_distribution<Sample> signal(-1, 1);
        for (auto& channel : samples)
            for (Sample& s : channel)
                s = seed == 0 ? Sample{0} : signal(random);
        // The pointers are taken once the sample vectors have their final size. They refer to this
        // object's own samples: moving the object keeps them valid, while a copy's pointers would
        // still lead to the source's samples. Resizing a channel later would leave its pointer
        // dangling.
        for (auto& channel : samples)
            pointers.push_back(channel.data());
    }
    Sample** data() { return pointers.data(); }
    std::vector<std::vector<Sample>> samples;
    std::vector<Sample*> pointers;
};
using Block = Channels<float>;

// Compares bit for bit in value, without a tolerance, and stops at the first difference. The loops
// follow the shape of expected, so actual needs at least as many channels and frames, and channels
// it has beyond those are not looked at.
template <typename Sample>
::testing::AssertionResult sameSamples(const Channels<Sample>& actual, const Channels<Sample>& expected) {
    for (std::size_t c = 0; c < expected.samples.size(); ++c)
        for (std::size_t i = 0; i < expected.samples[c].size(); ++i)
            if (actual.samples[c][i] != expected.samples[c][i])
                return ::testing::AssertionFailure()
                       << "channel " << c << " frame " << i << ": " << actual.samples[c][i] << " instead of "
                       << expected.samples[c][i];
    return ::testing::AssertionSuccess();
}

/** What a dead host's proxy gives: each output its input of the same number, extra outputs silent. */
template <typename Sample> Channels<Sample> passedThrough(const Channels<Sample>& in, VstInt32 outputs) {
    // Seed 0 makes the outputs silent first, and the copy then stops at the smaller channel count.
    // With 2 inputs and 6 outputs, outputs 0 and 1 carry the input and 2 to 5 stay silent; with
    // 300 inputs and 2 outputs, inputs 2 to 299 are dropped. At least one input channel is needed,
    // since the frame count comes from channel 0.
    Channels<Sample> out(outputs, 0, static_cast<VstInt32>(in.samples[0].size()));
    for (std::size_t c = 0; c < out.samples.size() && c < in.samples.size(); ++c)
        out.samples[c] = in.samples[c];
    return out;
}

/** SIGSTOP takes effect a moment after kill returns: true once every thread of the process has stopped. */
bool stopProcess(int pid) {
    if (::kill(pid, SIGSTOP) != 0) return false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds{10};
    const fs::path tasks = "/proc/" + std::to_string(pid) + "/task";
    for (;;) {
        bool isStopped = true;
        std::error_code error;
        // The threads are listed afresh on each pass, and a single one that is not in state T
        // sends the loop round again. A thread that ended after the listing gives an empty line,
        // which counts as not stopped and is settled by the next pass.
        for (const auto& task : fs::directory_iterator(tasks, error)) {
            std::ifstream stat(task.path() / "stat");
            std::string line;
            std::getline(stat, line);
            // The state letter follows the thread's name, which stands in parentheses and may
            // itself contain a parenthesis and a space. Searching from the end finds the right
            // one: in "12 (a) b) T 1" the last ") " is followed by T, two characters on.
            const auto state = line.rfind(") ");
            isStopped =
                isStopped && state != std::string::npos && state + 2 < line.size() && line[state + 2] == 'T';
        }
        if (!error && isStopped) return true;
        // An error means that the task directory could not be read, for instance because the
        // process is gone, so waiting longer would not help.
        if (error || std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds{1});
    }
}

} // namespace

// Adds to the proxy fixture the steps a DAW takes before its first block, and access to the
// semaphores shared with the host. The inherited proxy pointer stands for the one proxy made by
// startProxy; a test that needs a second one creates it itself and passes it to resume.
class BridgedAudio : public ProxyFixture {
protected:
    // Returns null only when there is no proxy at all, which is what the callers assert on. A
    // proxy that exists but is not usable fails the expectation here and is still resumed and
    // returned.
    AEffect* start(const std::string& path, VstInt32 frames = kFrames) {
        startProxy(path);
        EXPECT_TRUE(proxy && proxy->isUsable());
        if (!proxy) return nullptr;
        return resume(proxy, frames);
    }

    // Sample rate and block size go in before effMainsChanged switches processing on, because a
    // VST2 plug-in expects both to be settled while it is suspended. It takes the proxy as an
    // argument so that a second proxy goes through the same steps.
    static AEffect* resume(ProxyEffect* started, VstInt32 frames) {
        AEffect* effect = started->getAeffect();
        effect->dispatcher(effect, effOpen, 0, 0, nullptr, 0.0f);
        effect->dispatcher(effect, effSetSampleRate, 0, 0, nullptr, 48000.0f);
        effect->dispatcher(effect, effSetBlockSize, 0, frames, nullptr, 0.0f);
        effect->dispatcher(effect, effMainsChanged, 0, 1, nullptr, 0.0f);
        return effect;
    }

    /** One of the proxy's semaphores, opened as the other side would. */
    std::unique_ptr<NamedSemaphore> openSemaphore(int index) {
        auto opened = std::make_unique<NamedSemaphore>();
        // A failed open marks the test as failed without ending it, so the caller still gets an
        // object to call.
        EXPECT_TRUE(opened->open(semaphoreName(index, proxy->blockName())));
        return opened;
    }
};

/** The same exchange with a plug-in of this word size and with one of the other. */
class BridgedAudioWordSizes : public BridgedAudio, public ::testing::WithParamInterface<bool> {};

TEST_P(BridgedAudioWordSizes, givesTheRealPluginsAudioSampleForSample) {
    const bool other = GetParam();
    if (other && *VST2_PEER_TESTPLUGIN_PATH == '\0') GTEST_SKIP() << "no peer build configured";
    const std::string plugin = other ? install->addPlugin(VST2_PEER_TESTPLUGIN_PATH, "Peer.so") : pluginPath;
    AEffect* effect = start(plugin);
    ASSERT_NE(effect, nullptr);
    effect->setParameter(effect, 0, 0.3f);
    EXPECT_FLOAT_EQ(effect->getParameter(effect, 0), 0.3f);

    // The reference runs inside the test process, so it has to be the build of the test's own word
    // size even when the bridged plug-in is the other one. Both get the same parameter value, and
    // the outputs must then agree exactly.
    vst2::testing::LoadedPlugin direct(VST2_TESTPLUGIN_PATH);
    ASSERT_NE(direct.effect(), nullptr);
    direct.setParameter(0, 0.3f);
    // Each round has its own seed, 100 to 103, so a block that came back one round late or twice
    // would not match.
    for (unsigned round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        Block in(2, 100 + round), bridged(2, 0), expected(2, 0);
        effect->processReplacing(effect, in.data(), bridged.data(), kFrames);
        direct.processReplacing(in.data(), expected.data(), kFrames);
        for (int c = 0; c < 2; ++c)
            for (VstInt32 i = 0; i < kFrames; ++i)
                ASSERT_EQ(bridged.samples[c][i], expected.samples[c][i]) << c << ":" << i;
    }
}

// Covers both TEST_P tests of this suite, also the one further down, because GoogleTest joins
// tests and parameters when it is initialized rather than at this line.
INSTANTIATE_TEST_SUITE_P(WordSizes, BridgedAudioWordSizes, ::testing::Values(false, true),
                         [](const auto& param) { return param.param ? "otherWordSize" : "sameWordSize"; });

TEST_F(BridgedAudio, carriesParameterTextsFromTheRealPlugin) {
    AEffect* effect = start(pluginPath);
    ASSERT_NE(effect, nullptr);
    effect->setParameter(effect, 1, 0.25f);
    // The zeros make a text that was not filled in compare as empty instead of as whatever lay on
    // the stack.
    char name[64] = {}, label[64] = {}, display[64] = {};
    effect->dispatcher(effect, effGetParamName, 1, 0, name, 0.0f);
    effect->dispatcher(effect, effGetParamLabel, 1, 0, label, 0.0f);
    effect->dispatcher(effect, effGetParamDisplay, 1, 0, display, 0.0f);
    EXPECT_STREQ(name, "Param1");
    EXPECT_STREQ(label, "%");
    EXPECT_STREQ(display, "25.00");
}

// The first block proves that the plug-in really processes: output 5 is input 1 times 0.75, which
// pass-through would leave silent. After the kill the same input has to come back on outputs 0 and
// 1, with silence on the other four.
TEST_F(BridgedAudio, passesTheInputsThroughOnceTheHostIsGone) {
    const std::string plugin = install->addPlugin(VST2_MIDITESTPLUGIN_PATH, "MidiTestPlugin.so");
    AEffect* effect = start(plugin);
    ASSERT_NE(effect, nullptr);
    ASSERT_EQ(effect->numOutputs, 6);
    Block in(2, 7), out(6, 0);
    effect->processReplacing(effect, in.data(), out.data(), kFrames);
    EXPECT_EQ(out.samples[5][10], in.samples[1][10] * 0.75f) << "the real plug-in's own output first";

    // SIGKILL cannot be caught, so the host gets no chance to announce its end and the proxy has
    // to find out by itself.
    ASSERT_EQ(::kill(block().get(block::kHostProcessId), SIGKILL), 0);
    Block after(6, 0);
    effect->processReplacing(effect, in.data(), after.data(), kFrames);
    for (int c = 0; c < 6; ++c)
        for (VstInt32 i = 0; i < kFrames; ++i)
            ASSERT_EQ(after.samples[c][i], c < 2 ? in.samples[c][i] : 0.0f) << c << ":" << i;

    // The block above may still have spent time finding the host dead. From here on a dispatcher
    // call, a parameter read and a block together must stay under one second, with 0 as the answer
    // to the first two.
    const auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(effect->dispatcher(effect, effGetProgram, 0, 0, nullptr, 0.0f), 0);
    EXPECT_EQ(effect->getParameter(effect, 0), 0.0f);
    Block again(6, 0);
    effect->processReplacing(effect, in.data(), again.data(), kFrames);
    EXPECT_EQ(again.samples[1][3], in.samples[1][3]);
    // The shortest wait for an answer on these paths is seconds; a 32-bit proxy under emulation and load may
    // need a good part of a second for the calls themselves.
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::milliseconds{1000})
        << "nothing waits any more";
}

// The plug-in has no latency of its own here, so the delay reported is exactly one block of 256
// frames. Parameter 0 is left at its default, at which the plug-in returns channel 0 unchanged;
// that is why the second output can be compared directly with the first input.
TEST_F(BridgedAudio, reportsAndAppliesTheBlockOfLatencyOfPerformanceMode) {
    install->writeSettings("TestPlugin", "PERFORMANCE_MODE 1\n");
    AEffect* effect = start(pluginPath);
    ASSERT_NE(effect, nullptr);
    effect->dispatcher(effect, effGetProgram, 0, 0, nullptr, 0.0f); // any call refreshes the record
    EXPECT_EQ(effect->initialDelay, kFrames);
    Block first(2, 1), second(2, 2), out1(2, 0), out2(2, 0);
    effect->processReplacing(effect, first.data(), out1.data(), kFrames);
    effect->processReplacing(effect, second.data(), out2.data(), kFrames);
    for (VstInt32 i = 0; i < kFrames; ++i) {
        ASSERT_EQ(out1.samples[0][i], 0.0f) << "the first block comes back silent";
        ASSERT_EQ(out2.samples[0][i], first.samples[0][i]) << "each block returns the one before";
    }
}

// Events handed over by effProcessEvents travel with the next block. Of the 600 sent, the queue
// takes 512 and the proxy counts the remaining 88 as dropped; the plug-in then echoes the 512
// during the processReplacing that follows.
TEST_F(BridgedAudio, carriesMidiBothWaysAndCountsWhatTheQueueCannotHold) {
    const std::string plugin = install->addPlugin(VST2_MIDITESTPLUGIN_PATH, "MidiTestPlugin.so");
    AEffect* effect = start(plugin);
    ASSERT_NE(effect, nullptr);
    constexpr int kSent = 600;
    std::vector<VstMidiEvent> notes(kSent);
    // VstEvents declares only a short pointer array at its end, so the list needs storage for the
    // header plus 600 pointers. The notes vector has its full size already and must not grow,
    // since the list points into it.
    std::vector<std::uint8_t> list(sizeof(VstEvents) + kSent * sizeof(VstEvent*));
    auto* events = reinterpret_cast<VstEvents*>(list.data());
    events->numEvents = kSent;
    for (int i = 0; i < kSent; ++i) {
        notes[i].type = kVstMidiType;
        notes[i].byteSize = sizeof(VstMidiEvent);
        // Keeps the offset inside the block of 256 frames: event 300 gets 44 and event 511 gets
        // 255. The note numbers stay below 100, so that an octave more, 111 at most, is still a
        // valid MIDI note.
        notes[i].deltaFrames = i % kFrames;
        notes[i].midiData[0] = static_cast<char>(0x90);
        notes[i].midiData[1] = static_cast<char>(i % 100);
        notes[i].midiData[2] = 100;
        events->events[i] = reinterpret_cast<VstEvent*>(&notes[i]);
    }
    // Drops what the start-up recorded, so that the echoes counted below come from this block.
    host.clearCalls();
    EXPECT_EQ(effect->dispatcher(effect, effProcessEvents, 0, 0, events, 0.0f), 1);
    EXPECT_EQ(proxy->droppedMidiEvents(), static_cast<std::uint64_t>(kSent - 512));
    Block in(2, 3), out(6, 0);
    effect->processReplacing(effect, in.data(), out.data(), kFrames);
    const auto echoes = host.midiEvents();
    ASSERT_EQ(echoes.size(), 512u)
        << "every event of the block reaches the plug-in and comes back to the DAW";
    EXPECT_EQ(echoes[0].midiData[1], 12) << "one octave up, as the plug-in sends it";
    EXPECT_EQ(echoes[511].deltaFrames, 511 % kFrames);
}

TEST_F(BridgedAudio, endsAnUnansweringHostOfItsOwnWhenDestroyed) {
    install->writeSettings("TestPlugin", "DIRTY_CLOSE 1\n");
    AEffect* effect = start(pluginPath);
    ASSERT_NE(effect, nullptr);
    const int hostPid = block().get(block::kHostProcessId);
    // A stopped process runs none of its code, so it cannot answer a request to close. It has to
    // be ended from outside, within the 15 seconds allowed below.
    ASSERT_EQ(::kill(hostPid, SIGSTOP), 0);
    close();
    EXPECT_TRUE(endsWithin(hostPid, std::chrono::seconds{15}));
}

// Stops the host twice. During the first stop one block times out and another finds the audio lock
// taken; both pass through. The second stop comes when the answer to the late block is ready, and
// shows that it is not handed to the next block. Four ordinary blocks follow, compared with a
// reference that has not seen the three earlier ones, so the comparison rests on a plug-in whose
// output depends on the current block alone.
TEST_P(BridgedAudioWordSizes, passesALateBlockThroughAndAnswersEveryLaterBlockWithItsOwnOutput) {
    const bool other = GetParam();
    if (other && *VST2_PEER_TESTPLUGIN_PATH == '\0') GTEST_SKIP() << "no peer build configured";
    const std::string plugin = other ? install->addPlugin(VST2_PEER_TESTPLUGIN_PATH, "Peer.so") : pluginPath;
    AEffect* effect = start(plugin);
    ASSERT_NE(effect, nullptr);
    // A gain that is not 1, so that processed output is never mistaken for passed-through input.
    effect->setParameter(effect, 0, 0.3f);
    vst2::testing::LoadedPlugin direct(VST2_TESTPLUGIN_PATH);
    ASSERT_NE(direct.effect(), nullptr);
    direct.setParameter(0, 0.3f);
    const int hostPid = block().get(block::kHostProcessId);
    const auto audioLock = openSemaphore(kAudioLock);
    // Lets the stopped host finish the block it holds; it gives the audio lock back last, and borrowing
    // the lock tells when.
    const auto resumeHost = [&] {
        // A failed ASSERT in a lambda leaves only the lambda, and the test goes on after the call.
        // The lock has to be released right after it is taken, or the proxy's next block would
        // find it held.
        ASSERT_EQ(::kill(hostPid, SIGCONT), 0);
        ASSERT_EQ(audioLock->wait(10000), NamedSemaphore::kTaken);
        audioLock->release();
    };

    // Waits for the threads to have stopped, because one that was still running could answer the
    // late block in time.
    ASSERT_TRUE(stopProcess(hostPid));
    Block late(2, 11), lateOut(2, 0);
    effect->processReplacing(effect, late.data(), lateOut.data(), kFrames);
    EXPECT_TRUE(sameSamples(lateOut, late)) << "a block the host does not answer in time passes through";
    // The stopped host keeps the audio lock: the next block passes through without touching the buffers.
    Block locked(2, 12), lockedOut(2, 0);
    effect->processReplacing(effect, locked.data(), lockedOut.data(), kFrames);
    EXPECT_TRUE(sameSamples(lockedOut, locked));
    // Opens the proxy's input buffer by name, as the host would. It holds 2 channels of 256
    // floats, 2048 bytes in all.
    SharedDataBuffer sharedInputs("ABIF" + proxy->blockName() + "0", nullptr, 2 * kFrames * sizeof(float));
    ASSERT_NE(sharedInputs.data(), nullptr);
    const auto* shared = reinterpret_cast<const float*>(sharedInputs.data());
    // The channels lie one after the other, so channel 1 starts at index 256. Finding the late
    // block's samples there shows that the locked block did not overwrite input the host had yet
    // to read.
    for (VstInt32 i = 0; i < kFrames; ++i)
        ASSERT_EQ(shared[kFrames + i], late.samples[1][static_cast<std::size_t>(i)])
            << "the late block's input stays";
    resumeHost();

    // The late block's answer stands now; a host that cannot answer the next block shows whether it is taken.
    ASSERT_TRUE(stopProcess(hostPid));
    // With the host stopped, the only finished output around is that of the late block. A proxy
    // that accepted it would return the processed seed 11 signal instead of passing seed 13
    // through.
    Block next(2, 13), nextOut(2, 0);
    effect->processReplacing(effect, next.data(), nextOut.data(), kFrames);
    EXPECT_TRUE(sameSamples(nextOut, next)) << "the late block's output never answers a later block";
    resumeHost();
    // The answer to the second unanswered block is now left over as well, so round 0 would already
    // fail if the proxy took it for its own.
    for (unsigned round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        Block in(2, 20 + round), bridged(2, 0), expected(2, 0);
        effect->processReplacing(effect, in.data(), bridged.data(), kFrames);
        direct.processReplacing(in.data(), expected.data(), kFrames);
        ASSERT_TRUE(sameSamples(bridged, expected)) << "each block gets its own output, not the one before";
    }
    // This query gives 0 as long as the proxy has not found its host dead. The tests that kill the
    // host expect 1 from the same call.
    EXPECT_EQ(effect->dispatcher(effect, effVendorSpecific, 654987, 998723, nullptr, 0.5f), 0)
        << "not taken for a crash";
}

TEST_F(BridgedAudio, waitsForAnOfflineBlockAsLongAsTheHostLivesAndPassesItThroughWhenItDies) {
    AEffect* effect = start(pluginPath);
    ASSERT_NE(effect, nullptr);
    effect->setParameter(effect, 0, 0.3f);
    vst2::testing::LoadedPlugin direct(VST2_TESTPLUGIN_PATH);
    direct.setParameter(0, 0.3f);
    // Set after the start, so the proxy has to notice the change of level while it is running. The
    // block that follows shows that a living host still delivers processed output offline.
    host.setProcessLevel(kVstProcessLevelOffline);
    Block first(2, 1), firstOut(2, 0), expected(2, 0);
    effect->processReplacing(effect, first.data(), firstOut.data(), kFrames);
    direct.processReplacing(first.data(), expected.data(), kFrames);
    EXPECT_TRUE(sameSamples(firstOut, expected));

    const int hostPid = block().get(block::kHostProcessId);
    ASSERT_TRUE(stopProcess(hostPid));
    Block in(2, 2), out(2, 0);
    // The call is expected to block, so it runs on a thread of its own while this one watches and
    // then kills the host. The buffers are declared before the future and therefore outlive the
    // thread.
    auto rendered = std::async(std::launch::async,
                               [&] { effect->processReplacing(effect, in.data(), out.data(), kFrames); });
    // This waits 768 ms, far beyond the 5.3 ms that the block lasts at 48 kHz.
    EXPECT_EQ(rendered.wait_for(std::chrono::milliseconds{3 * kFrames}), std::future_status::timeout)
        << "offline, a block is not given up after its own length";
    // SIGKILL also ends a process that is stopped, so no SIGCONT is needed first.
    ASSERT_EQ(::kill(hostPid, SIGKILL), 0);
    if (rendered.wait_for(std::chrono::seconds{5}) != std::future_status::ready) {
        // The destructor of a future from std::async waits for its thread. Without this release a
        // block that hangs would keep the whole test program from ending, instead of failing one
        // test.
        openSemaphore(kAudioDone)->release(); // frees the block, so that the test can end
        rendered.wait();
        FAIL() << "an offline block waits for a dead host for good";
    }
    EXPECT_TRUE(sameSamples(out, in));
    EXPECT_EQ(effect->dispatcher(effect, effVendorSpecific, 654987, 998723, nullptr, 0.5f), 1);
}

// Two proxies share one host process. After the kill the first proxy is made to discover the
// death, and the second, which has made no call since, must profit from that and pass its block
// through without a wait of its own.
TEST_F(BridgedAudio, passesAudioThroughAtOnceWhenAnotherProxyFoundTheirSharedHostDead) {
    // Blocks long enough that waiting for one of them is unmistakable.
    constexpr VstInt32 kLongBlock = 4096;
    const std::string first = install->addPlugin(VST2_TESTPLUGIN_PATH, "First.so");
    const std::string second = install->addPlugin(VST2_TESTPLUGIN_PATH, "Second.so");
    install->writeSettings("First", "RUN_IN_EXISTING_KESTRUN 1\n");
    install->writeSettings("Second", "RUN_IN_EXISTING_KESTRUN 1\n");
    AEffect* a = start(first, kLongBlock);
    ASSERT_NE(a, nullptr);
    ProxyEffect* proxyA = proxy;
    // Made by calling beer directly and not through startProxy, so that the inherited proxy
    // pointer keeps leading to the first proxy. The test therefore also has to close this one
    // itself.
    auto* proxyB =
        static_cast<ProxyEffect*>(beer(&vst2::testing::ScriptedHost::callback, second.c_str(), nullptr));
    ASSERT_TRUE(proxyB && proxyB->isUsable());
    AEffect* b = resume(proxyB, kLongBlock);
    const int hostPid = block().get(block::kHostProcessId);
    ASSERT_EQ(proxyB->sharedBlock()->get(block::kHostProcessId), hostPid) << "both proxies share one host";
    Block in(2, 5, kLongBlock), out(2, 0, kLongBlock);
    // One block with the host alive, so that the second proxy has a working exchange behind it
    // when the host dies.
    b->processReplacing(b, in.data(), out.data(), kLongBlock);

    ASSERT_EQ(::kill(hostPid, SIGKILL), 0);
    EXPECT_EQ(a->dispatcher(a, effGetProgram, 0, 0, nullptr, 0.0f), 0);
    EXPECT_EQ(a->dispatcher(a, effVendorSpecific, 654987, 998723, nullptr, 0.5f), 1)
        << "the first proxy finds it dead";
    a->processReplacing(a, in.data(), out.data(), kLongBlock);
    // The clock starts after the first proxy has made its calls, so the time it needed to find the
    // host dead is not counted. The limit below is 4096 / 2 = 2048 ms.
    const auto before = std::chrono::steady_clock::now();
    Block afterwards(2, 0, kLongBlock);
    b->processReplacing(b, in.data(), afterwards.data(), kLongBlock);
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::milliseconds{kLongBlock / 2})
        << "the second proxy does not wait for a block of a host known to be dead";
    EXPECT_TRUE(sameSamples(afterwards, in));
    EXPECT_EQ(b->dispatcher(b, effVendorSpecific, 654987, 998723, nullptr, 0.5f), 1);
    // Ends the second proxy, so neither b nor proxyB may be used after this line.
    b->dispatcher(b, effClose, 0, 0, nullptr, 0.0f);
    EXPECT_EQ(proxy, proxyA);
}

TEST_F(BridgedAudio, replacesTheOutputsInTheAccumulatingCall) {
    AEffect* effect = start(pluginPath);
    ASSERT_NE(effect, nullptr);
    effect->setParameter(effect, 0, 0.3f);
    vst2::testing::LoadedPlugin direct(VST2_TESTPLUGIN_PATH);
    direct.setParameter(0, 0.3f);
    // The outputs start out with a signal of their own, seed 32. In VST2 the old process call adds
    // to its outputs, and any such adding would show against the reference, which comes from
    // processReplacing into silence.
    Block in(2, 31), bridged(2, 32), expected(2, 0);
    effect->process(effect, in.data(), bridged.data(), kFrames);
    direct.processReplacing(in.data(), expected.data(), kFrames);
    EXPECT_TRUE(sameSamples(bridged, expected)) << "what the outputs held before is not added to";
}

// VST2 allows eight characters for these texts, but plug-ins exceed that. The three expected here
// are 21, 17 and 13 characters long, so a cut at eight anywhere on the way would be seen.
TEST_F(BridgedAudio, carriesParameterTextsLongerThanEightCharacters) {
    AEffect* effect = start(install->addPlugin(VST2_MIDITESTPLUGIN_PATH, "MidiTestPlugin.so"));
    ASSERT_NE(effect, nullptr);
    effect->setParameter(effect, 0, 0.25f);
    struct TextCase {
        VstInt32 opcode;
        const char* expected;
    };
    constexpr TextCase kTexts[] = {
        {effGetParamName, "Stored value number 1"},
        {effGetParamLabel, "of the full range"},
        {effGetParamDisplay, "25.00 percent"},
    };
    for (const TextCase& c : kTexts) {
        SCOPED_TRACE(c.opcode);
        char text[128] = {};
        effect->dispatcher(effect, c.opcode, 0, 0, text, 0.0f);
        EXPECT_STREQ(text, c.expected);
    }
}

// The answer comes after 5600 ms, about 600 ms after the proxy gave up, and so falls into the time
// of the following request. The variable is set before the start so that it is there when the host
// is launched.
TEST_F(BridgedAudio, neverTakesALateParameterAnswerForTheNextRequest) {
    // Past the proxy's five seconds, so that the first read of parameter 1 is answered late.
    const ScopedEnvironment slowRead("MIDITESTPLUGIN_SLOW_READ_MS", "5600");
    AEffect* effect = start(install->addPlugin(VST2_MIDITESTPLUGIN_PATH, "MidiTestPlugin.so"));
    ASSERT_NE(effect, nullptr);
    effect->setParameter(effect, 0, 0.25f);
    effect->setParameter(effect, 1, 0.75f);
    effect->getParameter(effect, 1); // times out: its answer comes while the next request is made
    // The two parameters hold different values so that a mix-up is visible: taking the late answer
    // would give 0.75 here.
    EXPECT_FLOAT_EQ(effect->getParameter(effect, 0), 0.25f);
    char name[64] = {};
    effect->dispatcher(effect, effGetParamName, 1, 0, name, 0.0f);
    EXPECT_STREQ(name, "Stored value number 2") << "every later answer is its own request's";
    EXPECT_FLOAT_EQ(effect->getParameter(effect, 1), 0.75f);
    // An answer that comes too late is not a dead host, so the crash query still gives 0.
    EXPECT_EQ(effect->dispatcher(effect, effVendorSpecific, 654987, 998723, nullptr, 0.5f), 0);
}

TEST_F(BridgedAudio, passesThroughWhenTheHostClaimsMoreChannelsThanItsBuffersHold) {
    struct CountCase {
        const char* claimedInputs;
        const char* pluginFile;
        const char* catches;
    };
    // 16777217 is 2^24 + 1. Times 256 frames that is 2^32 + 256, which is cut to 256 in 32 bits: a
    // buffer that small would pass for enough while the channel count stays huge.
    constexpr CountCase kCounts[] = {
        {"16777217", "Wrapping.so",
         "a count whose product with the frames wraps in 32 bits makes no tiny buffer"},
        {"2000", "Many.so", "a count above the host's limit gets no buffer, as in the host"},
    };
    for (const CountCase& c : kCounts) {
        SCOPED_TRACE(c.catches);
        const ScopedEnvironment inputs("MIDITESTPLUGIN_INPUTS", c.claimedInputs);
        AEffect* effect = start(install->addPlugin(VST2_MIDITESTPLUGIN_PATH, c.pluginFile));
        ASSERT_NE(effect, nullptr);
        ASSERT_EQ(effect->numInputs, std::atoi(c.claimedInputs));
        // A DAW that believes the count: a pointer for every input the proxy could read.
        Block in(1, 41);
        // All 1024 pointers lead to the same channel, so pass-through gives that one signal on all
        // six outputs, whichever inputs they are taken from.
        std::vector<float*> manyInputs(1024, in.samples[0].data());
        Block out(6, 0);
        effect->processReplacing(effect, manyInputs.data(), out.data(), kFrames);
        Block expected(6, 0);
        for (std::size_t o = 0; o < expected.samples.size(); ++o)
            expected.samples[o] = in.samples[0];
        EXPECT_TRUE(sameSamples(out, expected));
        // Closes the proxy while this round's environment value still stands, before the next
        // round starts another.
        close();
    }
}

TEST_F(BridgedAudio, refusesARunOfChannelsBeyondItsBuffersAfterTheCountChanged) {
    AEffect* effect = start(pluginPath);
    ASSERT_NE(effect, nullptr);
    // The host's count grows after the buffers were made for two inputs.
    block().set(block::kEffectInputs, 300);
    effect->dispatcher(effect, effGetProgram, 0, 0, nullptr, 0.0f); // any call refreshes the record
    ASSERT_EQ(effect->numInputs, 300);
    // The input really has 300 channels, so the count the proxy now believes matches the pointers
    // it is given. The two outputs must carry inputs 0 and 1.
    Block in(300, 51), out(2, 0);
    effect->processReplacing(effect, in.data(), out.data(), kFrames);
    EXPECT_TRUE(sameSamples(out, passedThrough(in, 2)));
}

/** The second plug-in (2 inputs, 6 outputs, MIDI both ways, both precisions, a latency) in a host of this
    word size and in one of the other. */
class BridgedMidiPluginWordSizes : public BridgedAudio, public ::testing::WithParamInterface<bool> {};

// The bridged and the direct instance get the same blocks in the same order, first in float and
// then in double, so their outputs stay comparable even if the plug-in carries state from one
// block to the next.
TEST_P(BridgedMidiPluginWordSizes, carriesSixOutputsInBothPrecisionsMidiAndTheLatency) {
    const bool other = GetParam();
    if (other && *VST2_PEER_MIDITESTPLUGIN_PATH == '\0') GTEST_SKIP() << "no peer build configured";
    AEffect* effect = start(install->addPlugin(
        other ? VST2_PEER_MIDITESTPLUGIN_PATH : VST2_MIDITESTPLUGIN_PATH, "MidiTestPlugin.so"));
    ASSERT_NE(effect, nullptr);
    effect->dispatcher(effect, effGetProgram, 0, 0, nullptr, 0.0f); // any call refreshes the record
    EXPECT_EQ(effect->initialDelay, 64);
    ASSERT_EQ(effect->numOutputs, 6);
    ASSERT_NE(effect->flags & effFlagsCanDoubleReplacing, 0);
    vst2::testing::LoadedPlugin direct(VST2_MIDITESTPLUGIN_PATH);
    ASSERT_NE(direct.effect(), nullptr);

    Block in(2, 61), bridged(6, 0), expected(6, 0);
    effect->processReplacing(effect, in.data(), bridged.data(), kFrames);
    direct.processReplacing(in.data(), expected.data(), kFrames);
    EXPECT_TRUE(sameSamples(bridged, expected));
    Channels<double> inD(2, 62), bridgedD(6, 0), expectedD(6, 0);
    effect->processDoubleReplacing(effect, inD.data(), bridgedD.data(), kFrames);
    direct.processDoubleReplacing(inD.data(), expectedD.data(), kFrames);
    EXPECT_TRUE(sameSamples(bridgedD, expectedD));

    VstMidiEvent note{};
    note.type = kVstMidiType;
    note.byteSize = sizeof(VstMidiEvent);
    note.deltaFrames = 17;
    note.midiData[0] = static_cast<char>(0x90);
    note.midiData[1] = 60;
    note.midiData[2] = 99;
    // The struct's own array has room for this single event, so the larger storage of the
    // 600-event test is not needed.
    VstEvents events{};
    events.numEvents = 1;
    events.events[0] = reinterpret_cast<VstEvent*>(&note);
    host.clearCalls();
    effect->dispatcher(effect, effProcessEvents, 0, 0, &events, 0.0f);
    Block more(2, 63), moreOut(6, 0);
    effect->processReplacing(effect, more.data(), moreOut.data(), kFrames);
    const auto echoes = host.midiEvents();
    ASSERT_EQ(echoes.size(), 1u);
    EXPECT_EQ(echoes[0].deltaFrames, 17);
    // Note 60 comes back an octave higher as 72, while offset 17 and velocity 99 return unchanged.
    EXPECT_EQ(echoes[0].midiData[1], 72);
    EXPECT_EQ(echoes[0].midiData[2], 99);
}

INSTANTIATE_TEST_SUITE_P(WordSizes, BridgedMidiPluginWordSizes, ::testing::Values(false, true),
                         [](const auto& param) { return param.param ? "otherWordSize" : "sameWordSize"; });

// The plug-in's own 64 frames and the mode's one block add up to 64 + 256 = 320.
TEST_F(BridgedAudio, reportsPerformanceModesBlockOnTopOfThePluginsOwnLatency) {
    install->writeSettings("MidiTestPlugin", "PERFORMANCE_MODE 1\n");
    AEffect* effect = start(install->addPlugin(VST2_MIDITESTPLUGIN_PATH, "MidiTestPlugin.so"));
    ASSERT_NE(effect, nullptr);
    effect->dispatcher(effect, effGetProgram, 0, 0, nullptr, 0.0f);
    EXPECT_EQ(effect->initialDelay, 64 + kFrames);
}
