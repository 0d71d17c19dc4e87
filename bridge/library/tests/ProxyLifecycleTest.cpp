/*
 * Plays the auxiliary host's part on the callback channel of a started proxy: a request is written
 * into the shared block, one semaphore announces it, and another reports the answer, which is then
 * read from the block. The scripted DAW records the calls the proxy makes on the way. The later
 * tests cover the end of a proxy whose DAW does not return from a call, or whose host has stopped
 * answering. The semaphores are opened by start(), so it has to run before a request is posted or
 * awaited.
 */
#include "ProxyTestFixture.h"

#include "bridge/ipc/BridgeNames.h"
#include "bridge/ipc/NamedSemaphore.h"
#include "bridge/ipc/SharedPluginBlock.h"
#include "platform/system/Process.h"

#include <signal.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <string>
#include <thread>
#include <vector>

using namespace bridge;
using namespace std::chrono_literals;
using bridge::test::ProxyFixture;
using vst2::testing::ScriptedHost;
namespace fs = std::filesystem;

namespace {

/** Checks the condition until it holds or the time is up. */
template <typename Condition> bool holdsWithin(Condition condition, std::chrono::milliseconds limit) {
    // The condition is tested before the clock, so one that already holds costs no wait, and one
    // that turns true during the last sleep still counts. The call can outlast the limit by about
    // one sleep of 20 ms.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

/** The threads of this process that carry the name. */
int threadsNamed(const std::string& name) {
    // Linux keeps at most 15 characters of a thread's name. "CorvalaCallback" has exactly 15; a
    // longer name would be cut and never match.
    int count = 0;
    std::error_code error;
    // If the folder cannot be opened, the error code makes the loop empty and the count 0 instead
    // of throwing.
    for (const auto& task : fs::directory_iterator("/proc/self/task", error)) {
        // A thread may end between the listing and this open. The name then stays empty and is not
        // counted.
        std::ifstream comm(task.path() / "comm");
        std::string threadName;
        std::getline(comm, threadName);
        if (threadName == name) ++count;
    }
    return count;
}

} // namespace

/** A started proxy whose callback channel the test drives as the auxiliary host would. */
class ProxyLifecycle : public ProxyFixture {
protected:
    // The join timeout is static and so shared by all proxies. One test shortens it, and without
    // this reset the short value would carry over into the tests after it.
    void TearDown() override {
        ProxyFixture::TearDown();
        ProxyEffect::setThreadJoinTimeout(15s);
    }

    // Opens the callback semaphores of the current proxy, so it is called again for each new one.
    // A failed assertion here leaves only this method, and the calling test goes on.
    void start() {
        ASSERT_NE(startProxy(pluginPath), nullptr);
        ASSERT_TRUE(proxy->isUsable());
        ASSERT_TRUE(posted.open(semaphoreName(kCallbackPosted, proxy->blockName())));
        ASSERT_TRUE(done.open(semaphoreName(kCallbackDone, proxy->blockName())));
    }

    /** Posts a callback as the host does, numbered; nothing is waited for. */
    std::int32_t post(std::int32_t opcode, std::int32_t index = 0, std::int32_t value = 0) {
        // The fields are filled before the release, because the proxy may read them as soon as the
        // semaphore is free. Only one request fits into the block, so a second post before the
        // answer overwrites the first.
        SharedPluginBlock& b = block();
        b.set(block::kCallbackOpcode, opcode);
        b.set(block::kCallbackIndex, index);
        b.set(block::kCallbackValue, value);
        b.set(block::kCallbackRequestId, ++lastId);
        posted.release();
        return lastId;
    }

    /** True when the proxy answered this callback, with its number, within the time. */
    bool answered(std::int32_t id, std::chrono::milliseconds limit = 5s) {
        // One deadline covers the whole loop: answers to other requests use up the time but do not
        // extend it.
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            // The test for zero comes before the conversion to unsigned: -5 ms would otherwise
            // become a wait of 4294967291 ms, about 49 days.
            if (left.count() <= 0 ||
                done.wait(static_cast<std::uint32_t>(left.count())) != NamedSemaphore::kTaken)
                return false;
            // A signal with another number belongs to a different request. It has been taken by
            // then, and the loop waits for the next one.
            if (block().get(block::kCallbackAnswerId) == id) return true;
        }
    }

    // Released by the test to announce a request; done is the opposite direction, released by the
    // proxy and waited for here.
    NamedSemaphore posted;
    NamedSemaphore done;
    // Raised before each use, so the first request carries 1048577. It is not reset when a new
    // proxy starts within one test.
    std::int32_t lastId = 1 << 20;
};

namespace {

/** One callback as the host forwards it: what the DAW and the block say before, and what must follow. */
struct ServedCallback {
    // before may be empty, check may not. Calls the DAW receives during before are cleared and do
    // not count in check.
    const char* catches;
    std::int32_t opcode;
    std::int32_t index;
    std::int32_t value;
    std::function<void(ScriptedHost&, SharedPluginBlock&)> before;
    std::function<void(ScriptedHost&, SharedPluginBlock&)> check;
};

/** The DAW's answers to the opcodes ScriptedHost leaves to a handler. */
const std::map<VstInt32, VstIntPtr> kHandlerAnswers = {
    {audioMasterTempoAt, 1234567},
    {audioMasterIOChanged, 1},
    {audioMasterNeedIdle, 1},
    {audioMasterOfflineGetCurrentPass, 5},
    {audioMasterOfflineGetCurrentMetaPass, 6},
    {audioMasterUpdateDisplay, 1},
};

std::size_t callsOf(ScriptedHost& host, VstInt32 opcode) {
    return host.callsOf(opcode).size();
}

const std::vector<ServedCallback>& servedCallbacks() {
    using B = SharedPluginBlock;
    using H = ScriptedHost;
    // Built on the first call and kept, so the returned reference stays valid. The rows share one
    // proxy and one DAW, so a value set by one row is still there for the next unless it sets its
    // own.
    static const std::vector<ServedCallback> cases = {
        {"the DAW's version", audioMasterVersion, 0, 0, [](H& h, B&) { h.setVstVersion(2300); },
         [](H&, B& b) { EXPECT_EQ(b.get(block::kHostVstVersion), 2300); }},
        {"the DAW's current ID", audioMasterCurrentId, 0, 0, [](H& h, B&) { h.setCurrentUniqueId(0x1234); },
         [](H&, B& b) { EXPECT_EQ(b.get(block::kCallbackValue), 0x1234); }},
        {"idle reaches the DAW", audioMasterIdle, 0, 0, nullptr,
         [](H& h, B&) { EXPECT_EQ(callsOf(h, audioMasterIdle), 1u); }},
        {"the wish for MIDI reaches the DAW", audioMasterWantMidi, 0, 0, nullptr,
         [](H& h, B&) { EXPECT_EQ(callsOf(h, audioMasterWantMidi), 1u); }},
        {"the DAW's time record is copied, asked with the block's filter", audioMasterGetTime, 0,
         kVstTempoValid | kVstPpqPosValid,
         [](H& h, B&) {
             VstTimeInfo time{};
             time.tempo = 97.5;
             h.setTimeInfo(time);
         },
         [](H& h, B& b) {
             VstTimeInfo copied{};
             b.read(block::kTimeInfo, &copied);
             EXPECT_EQ(copied.tempo, 97.5);
             const auto calls = h.callsOf(audioMasterGetTime);
             ASSERT_EQ(calls.size(), 1u);
             // The filter travels in the block's value field and has to reach the DAW unchanged.
             EXPECT_EQ(calls[0].value, kVstTempoValid | kVstPpqPosValid);
         }},
        {"no time record from the DAW leaves the block's as it was", audioMasterGetTime, 0, 0,
         [](H& h, B& b) {
             // The DAW now has no record to give. The tempo of 55 in the block must survive,
             // rather than be replaced by zeros.
             h.clearTimeInfo();
             VstTimeInfo time{};
             time.tempo = 55.0;
             b.write(block::kTimeInfo, &time);
         },
         [](H&, B& b) {
             VstTimeInfo kept{};
             b.read(block::kTimeInfo, &kept);
             EXPECT_EQ(kept.tempo, 55.0);
         }},
        {"set time waits for the next block and asks the DAW nothing now", audioMasterSetTime, 0, 0,
         [](H&, B& b) {
             VstTimeInfo time{};
             time.tempo = 61.0;
             b.write(block::kTimeInfo, &time);
             // For this opcode the result field carries the filter flags towards the proxy; it is
             // an input here and not an answer.
             b.set(block::kCallbackResult, kVstTempoValid);
         },
         [](H& h, B&) { EXPECT_EQ(callsOf(h, audioMasterSetTime), 0u); }},
        {"the tempo at a position", audioMasterTempoAt, 4096, 0, nullptr,
         [](H& h, B& b) {
             // Comes from the handler's table. The field held -12345 before, so the number can
             // only have been written for this request.
             EXPECT_EQ(b.get(block::kCallbackResult), 1234567);
             const auto calls = h.callsOf(audioMasterTempoAt);
             ASSERT_EQ(calls.size(), 1u);
             EXPECT_EQ(calls[0].value, 4096) << "the position travels in the index";
         }},
        {"changed pins reach the DAW", audioMasterIOChanged, 0, 0, nullptr,
         [](H& h, B& b) {
             EXPECT_EQ(b.get(block::kCallbackBoolResult), 1);
             EXPECT_EQ(callsOf(h, audioMasterIOChanged), 1u);
         }},
        {"the wish for idle calls", audioMasterNeedIdle, 0, 0, nullptr,
         [](H&, B& b) { EXPECT_EQ(b.get(block::kCallbackBoolResult), 1); }},
        {"a window size is kept for the editor, not sent to the DAW", audioMasterSizeWindow, 300, 234,
         nullptr, [](H& h, B&) { EXPECT_EQ(callsOf(h, audioMasterSizeWindow), 0u); }},
        {"the DAW's sample rate", audioMasterGetSampleRate, 0, 0, [](H& h, B&) { h.setSampleRate(88200); },
         [](H&, B& b) { EXPECT_EQ(b.get(block::kSampleRate), 88200.0f); }},
        {"the input latency", audioMasterGetInputLatency, 0, 0, [](H& h, B&) { h.setInputLatency(64); },
         [](H&, B& b) { EXPECT_EQ(b.get(block::kCallbackResult), 64); }},
        {"the output latency", audioMasterGetOutputLatency, 0, 0, [](H& h, B&) { h.setOutputLatency(96); },
         [](H&, B& b) { EXPECT_EQ(b.get(block::kCallbackResult), 96); }},
        {"the automation state", audioMasterGetAutomationState, 0, 0,
         [](H& h, B&) { h.setAutomationState(kVstAutomationRead); },
         [](H&, B& b) { EXPECT_EQ(b.get(block::kCallbackResult), kVstAutomationRead); }},
        {"the process level", audioMasterGetCurrentProcessLevel, 0, 0,
         [](H& h, B&) { h.setProcessLevel(kVstProcessLevelOffline); },
         [](H&, B& b) { EXPECT_EQ(b.get(block::kProcessLevel), kVstProcessLevelOffline); }},
        {"the off-line pass", audioMasterOfflineGetCurrentPass, 0, 0, nullptr,
         [](H&, B& b) { EXPECT_EQ(b.get(block::kCallbackResult), 5); }},
        {"the off-line meta pass", audioMasterOfflineGetCurrentMetaPass, 0, 0, nullptr,
         [](H&, B& b) { EXPECT_EQ(b.get(block::kCallbackResult), 6); }},
        {"the DAW's vendor", audioMasterGetVendorString, 0, 0,
         [](H& h, B&) { h.setVendorString("Vendor X"); },
         [](H&, B& b) {
             EXPECT_EQ(b.text(block::kHostVendor), "Vendor X");
             EXPECT_EQ(b.get(block::kCallbackBoolResult), 1);
         }},
        {"the DAW's product", audioMasterGetProductString, 0, 0,
         [](H& h, B&) { h.setProductString("Studio Y"); },
         [](H&, B& b) {
             EXPECT_EQ(b.text(block::kHostProduct), "Studio Y");
             EXPECT_EQ(b.get(block::kCallbackBoolResult), 1);
         }},
        {"the DAW's version number", audioMasterGetVendorVersion, 0, 0,
         [](H& h, B&) { h.setVendorVersion(7); },
         [](H&, B& b) { EXPECT_EQ(b.get(block::kHostVendorVersion), 7); }},
        {"a canDo the DAW affirms in any way is yes", audioMasterCanDo, 0, 0,
         [](H& h, B& b) {
             // The DAW's answer of -1 becomes 1 in the block: anything the DAW knows counts as
             // yes, and only 0 stays no.
             h.setCanDo("receiveVstSysexEvent", -1);
             b.setText(block::kPluginCanDoText, "receiveVstSysexEvent");
         },
         [](H&, B& b) { EXPECT_EQ(b.get(block::kCallbackResult), 1); }},
        {"a canDo the DAW does not know is no", audioMasterCanDo, 0, 0,
         [](H&, B& b) { b.setText(block::kPluginCanDoText, "somethingNobodyCanDo"); },
         [](H&, B& b) { EXPECT_EQ(b.get(block::kCallbackResult), 0); }},
        {"the DAW's language", audioMasterGetLanguage, 0, 0, [](H& h, B&) { h.setLanguage(kVstLangGerman); },
         [](H&, B& b) { EXPECT_EQ(b.get(block::kCallbackResult), kVstLangGerman); }},
        {"a display update reaches the DAW", audioMasterUpdateDisplay, 0, 0, nullptr,
         [](H&, B& b) { EXPECT_EQ(b.get(block::kCallbackBoolResult), 1); }},
        {"an opcode the proxy does not serve is answered untouched", audioMasterVendorSpecific, 1, 2, nullptr,
         [](H& h, B& b) {
             // An opcode that is not served still gets its done signal, so the host does not wait
             // in vain, but neither the DAW nor the result field is touched.
             EXPECT_TRUE(h.calls().empty());
             EXPECT_EQ(b.get(block::kCallbackResult), -12345);
         }},
    };
    return cases;
}

} // namespace

// Runs the whole table over one proxy. The handler supplies the answers from kHandlerAnswers and 0
// for other opcodes that reach it.
TEST_F(ProxyLifecycle, servesEachCallbackOnTheDawAndWritesItsAnswerIntoTheBlock) {
    start();
    host.setHandler([](AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float) -> VstIntPtr {
        const auto found = kHandlerAnswers.find(opcode);
        return found != kHandlerAnswers.end() ? found->second : 0;
    });
    for (const ServedCallback& c : servedCallbacks()) {
        SCOPED_TRACE(c.catches);
        SharedPluginBlock& b = block();
        // Both results start with values no case expects from the DAW, so a 1 in the flag or a
        // number in the result proves that the proxy wrote it.
        b.set(block::kCallbackResult, -12345);
        b.set(block::kCallbackBoolResult, std::uint8_t{7});
        if (c.before) c.before(host, b);
        // Must stand between the preparation and the post, so that check sees only the calls this
        // one request caused.
        host.clearCalls();
        // check may read the block only after the answer has arrived; before that the proxy could
        // still be writing.
        ASSERT_TRUE(answered(post(c.opcode, c.index, c.value)));
        c.check(host, b);
    }
}

// Two blocks are processed after one set-time callback: the first has to carry the time to the DAW
// and the second must not repeat it.
TEST_F(ProxyLifecycle, handsTheTimeSetByThePluginToTheDawWithTheNextBlock) {
    start();
    AEffect* effect = proxy->getAeffect();
    // Follows the usual VST order of open, block size, then switching on, before audio is
    // processed.
    effect->dispatcher(effect, effOpen, 0, 0, nullptr, 0.0f);
    effect->dispatcher(effect, effSetBlockSize, 0, 64, nullptr, 0.0f);
    effect->dispatcher(effect, effMainsChanged, 0, 1, nullptr, 0.0f);
    VstTimeInfo time{};
    time.tempo = 61.0;
    block().write(block::kTimeInfo, &time);
    block().set(block::kCallbackResult, kVstTempoValid);
    // The answer must be in before the first block, or the block could run before the proxy has
    // noted the new time.
    ASSERT_TRUE(answered(post(audioMasterSetTime)));

    std::array<float, 64> silence{};
    std::array<float, 64> left{};
    std::array<float, 64> right{};
    // Both input channels may share one buffer, as they are only silence. The outputs need one
    // each, and every buffer holds the 64 frames announced above.
    std::array<float*, 2> inputs{silence.data(), silence.data()};
    std::array<float*, 2> outputs{left.data(), right.data()};
    host.clearCalls();
    effect->processReplacing(effect, inputs.data(), outputs.data(), 64);
    effect->processReplacing(effect, inputs.data(), outputs.data(), 64);
    const auto calls = host.callsOf(audioMasterSetTime);
    ASSERT_EQ(calls.size(), 1u) << "once, with the block after the callback";
    // The flags that the block held in its result field arrive as the value of the DAW's call.
    EXPECT_EQ(calls[0].value, kVstTempoValid);
}

namespace {

// The two kinds differ in what is left to do when the DAW returns: nothing for a plain callback,
// one more gesture for a replay.
struct HeldCallback {
    const char* catches;
    VstInt32 heldOpcode; // the DAW call that does not return before the proxy is gone
    bool isReplay;       // a replay of two queued gestures, held in the first
};

constexpr HeldCallback kHeldCallbacks[] = {
    {"a callback the DAW answers late", audioMasterOfflineGetCurrentPass, false},
    {"a replay with a gesture still to come", audioMasterAutomate, true},
};

} // namespace

// Destroys the proxy while its callback thread is still inside a DAW call. The thread then has to
// end by itself, without touching the proxy or calling the DAW again.
TEST_F(ProxyLifecycle, aCallbackThreadThatTheDawHoldsPastTheDestructionEndsWithoutTheProxy) {
    // Set before the proxies start, and far below the 10 s allowed for the close, so a join that
    // runs into its timeout still passes.
    ProxyEffect::setThreadJoinTimeout(200ms);
    for (const HeldCallback& c : kHeldCallbacks) {
        SCOPED_TRACE(c.catches);
        std::promise<void> letGo;
        std::shared_future<void> released = letGo.get_future().share();
        // The DAW holds the call until the proxy is gone, as one that needs its own thread back would.
        host.setHandler([released, held = c.heldOpcode](AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*,
                                                        float) -> VstIntPtr {
            // The future is captured by copy and so outlives this round's variables. The limit of
            // 10 s keeps a failing run from hanging, because the release comes only after the
            // close.
            if (opcode == held) released.wait_for(10s);
            return 0;
        });
        // Cleared before the start, or the held call of the previous round would satisfy the wait
        // and the final count below.
        host.clearCalls();
        start();
        if (c.isReplay) {
            // Both gestures are queued before the single post, so one replay finds the two of them
            // and is held in the first.
            block().appendAutomation(0, 1, 0.25f);
            block().appendAutomation(0, 2, 0.5f);
        }
        post(c.isReplay ? audioMasterAutomate : c.heldOpcode);
        // The close may begin only once the thread is inside the DAW's call; otherwise the test
        // could pass without anything being held.
        ASSERT_TRUE(host.waitForCalls(c.heldOpcode, 1, 5s));
        // Also proves that the thread is found under this name, without which the count of 0 below
        // would mean nothing.
        ASSERT_EQ(threadsNamed("CorvalaCallback"), 1);

        const auto before = std::chrono::steady_clock::now();
        close();
        EXPECT_LT(std::chrono::steady_clock::now() - before, 10s)
            << "the destruction waited for the DAW's call";
        // Releases the DAW's call after the proxy is gone, which is the moment the thread has to
        // manage alone.
        letGo.set_value();
        EXPECT_TRUE(holdsWithin([] { return threadsNamed("CorvalaCallback") == 0; }, 5s))
            << "the callback thread ends once the DAW lets it go";
        // Read after the thread has ended, so no late call can be missed. For the replay it means
        // that the second gesture was dropped.
        EXPECT_EQ(host.callsOf(c.heldOpcode).size(), 1u) << "nothing more reached the DAW";
    }
}

namespace {

// settings is the text of the plug-in's settings file. It decides whether the proxy gets a host of
// its own or joins a shared one.
struct UnansweredEnd {
    const char* catches;
    const char* settings;
    bool isHostEnded;
};

constexpr UnansweredEnd kUnansweredEnds[] = {
    {"a host of its own is ended once the end request times out", "", true},
    {"a shared host is never ended by a proxy", "RUN_IN_EXISTING_KESTRUN 1\n", false},
};

} // namespace

// A stopped process stays alive but answers nothing, so the end request always runs into its
// timeout. What differs between the cases is whether the host is still there afterwards.
TEST_F(ProxyLifecycle, waitsFiveSecondsForTheEndRequestAndEndsOnlyAHostOfItsOwn) {
    for (const UnansweredEnd& c : kUnansweredEnds) {
        SCOPED_TRACE(c.catches);
        install->writeSettings("TestPlugin", c.settings);
        ASSERT_NE(startProxy(pluginPath), nullptr);
        ASSERT_TRUE(proxy->isUsable());
        // Read now, because the block goes away with the proxy.
        const int hostPid = block().get(block::kHostProcessId);
        // The host closes the plug-in, then stops answering before the end request arrives.
        proxy->close();
        ASSERT_EQ(::kill(hostPid, SIGSTOP), 0);
        const auto before = std::chrono::steady_clock::now();
        delete proxy;
        // Cleared so that the fixture does not delete the proxy a second time.
        proxy = nullptr;
        // The bound lies 100 ms under the five seconds to allow for small differences in timing.
        EXPECT_GE(std::chrono::steady_clock::now() - before, 4900ms) << "the end request was given its 5 s";
        // For a host of its own this returns as soon as the process is gone. For a shared one it
        // waits out the full 2 s, to show that nothing ends it late.
        EXPECT_EQ(holdsWithin([&] { return !platform::isAlive(hostPid); }, 2s), c.isHostEnded);
        ::kill(hostPid, SIGKILL);
        // A stopped process can still be killed, so the shared host ends here and is not left for
        // a later test to join. The first case's host is already gone, and the check passes at
        // once.
        EXPECT_TRUE(holdsWithin([&] { return !platform::isAlive(hostPid); }, 5s));
    }
}
