/*
 * Tests HostSession from both of its sides: the test calls hostCallback() as a plug-in would and
 * fills or reads the shared block as the proxy would. Many opcodes are answered from the block
 * alone. Others are forwarded: the host writes a numbered request, posts kCallbackPosted and waits
 * for kCallbackDone, so a test that wants an answer runs serveCallback() on a second thread. A
 * session needs its command line before openBlock(), and openSemaphores() before it can forward
 * anything. The remaining tests cover the automation and MIDI queues, and instances that end while
 * a callback is inside.
 */
#include "bridge/host/HostSession.h"

#include "bridge/host/HostCallback.h"
#include "bridge/host/tests/ProxySide.h"
#include "platform/system/MessageBox.h"
#include "platform/system/KnownFolders.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <thread>
#include <vector>

using bridge::HostSession;
using bridge::SharedPluginBlock;
using bridge::test::ProxySide;
using namespace bridge;
using namespace std::chrono_literals;

namespace {

/** A host instance over a block of the test's making, with no plug-in and no program around it: the
    callback is called as a plug-in would call it. */
class HostSessionTest : public ::testing::Test {
protected:
    // The block is found by the proxy's name, so the name must be set before openBlock(). The
    // semaphores are left closed; tests that forward a callback or send MIDI open them themselves.
    void SetUp() override {
        session.setCommandLine(proxy.blockName());
        ASSERT_TRUE(session.openBlock());
    }

    // Calls the session directly with no effect record, so the lookup by effect in
    // audioMasterEntry is not involved. Opcodes that answer with a text or a record return its
    // address as an integer, which the tests cast back.
    VstIntPtr call(VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0, void* ptr = nullptr,
                   float opt = 0.0f) {
        return session.hostCallback(nullptr, opcode, index, value, ptr, opt);
    }
    // The proxy's view of the block: a write here plays the proxy, and what the host writes can be
    // read back at once.
    SharedPluginBlock& block() { return proxy.block(); }

    // Declared first and therefore destroyed last, so it still catches message boxes raised while
    // the session is ending.
    platform::CapturedMessages boxes;
    // Must come before the session, which opens the block made here and is destroyed ahead of it.
    // The path only names a plug-in; none is loaded.
    ProxySide proxy{"/plugins/Unused.so"};
    HostSession session;
};

/** The proxy's callback thread for one callback: waits for it, lets serve() look at the block and write the
    answer, then answers with the callback's own number as the proxy does. False when none came in time. */
template <typename Serve>
bool serveCallback(ProxySide& proxy, Serve serve, std::chrono::milliseconds timeout = 5s) {
    // Taking the semaphore uses up the post, so one call serves one callback. On a timeout the
    // block is left untouched.
    if (!proxy.waitFor(kCallbackPosted, timeout)) return false;
    SharedPluginBlock& b = proxy.block();
    // Read before serve() runs, so that nothing serve() writes can change the number the answer
    // carries.
    const std::int32_t id = b.get(block::kCallbackRequestId);
    serve(b);
    // Must be written before the semaphore is released: the host compares the number when it wakes
    // and would find an older one.
    b.set(block::kCallbackAnswerId, id);
    proxy.semaphore(kCallbackDone).release();
    return true;
}

/** An effect record with recognisable numbers, never called. */
AEffect recordWithNumbers() {
    // The empty braces set every function pointer of the record to null, so it serves as data
    // only.
    AEffect record{};
    record.magic = kEffectMagic;
    // The counts all differ, so two fields swapped on their way into the block would show.
    record.numInputs = 4;
    record.numOutputs = 6;
    record.numParams = 9;
    record.numPrograms = 11;
    record.flags = 0x1011;
    record.initialDelay = 64;
    record.uniqueID = fourCharId('R', 'e', 'c', '1');
    record.version = 1234;
    // 0.5 has an exact value as a float, so the tests can compare it for equality.
    record.ioRatio = 0.5f;
    return record;
}

} // namespace

// Shows the state a session has right after openBlock(), before any audio cycle has run or the
// proxy has sent a time record.
TEST_F(HostSessionTest, openingTheBlockMarksTheHostStartedAndResetsTheTimeInformation) {
    EXPECT_EQ(block().get(block::kHostStarted), 1);
    // Host and proxy both run in this process here, so the host's id and the DAW's id below are
    // one and the same.
    EXPECT_EQ(block().get(block::kHostProcessId), getpid());
    EXPECT_EQ(block().get(block::kBlockFrames), HostSession::kStartFrames);
    EXPECT_EQ(block().get(block::kMaxBlockSize), HostSession::kStartFrames);
    EXPECT_EQ(session.dawProcessId(), getpid());
    const auto* time = reinterpret_cast<const VstTimeInfo*>(call(audioMasterGetTime));
    ASSERT_NE(time, nullptr);
    // These are the host's own start values, which a plug-in gets when it asks for the time before
    // the first cycle.
    EXPECT_EQ(time->sampleRate, 44100.0);
    EXPECT_EQ(time->tempo, 120.0);
    EXPECT_EQ(time->timeSigNumerator, 4);
    EXPECT_EQ(time->timeSigDenominator, 4);
}

// Each refused name must leave the session without a block and raise one message box.
TEST(HostSession, refusesANameThatIsNoBlockWithoutOpeningAnything) {
    platform::CapturedMessages boxes;
    for (const char* name : {"", "not a block", "1234abcdef01", "ANALYZE"}) {
        // A new session for each name, so that no refusal can lean on the state left by the one
        // before.
        HostSession session;
        session.setCommandLine(name);
        EXPECT_FALSE(session.openBlock()) << name;
        EXPECT_EQ(session.block(), nullptr);
    }
    HostSession missing;
    // A process id followed by 16 hex digits has the form of a block name, so this one passes a
    // check of the form and fails only because no such memory exists.
    missing.setCommandLine(std::to_string(getpid()) + "00000000DEADBEEF");
    EXPECT_FALSE(missing.openBlock()) << "a well-formed name of no block";
    const auto shown = boxes.messages();
    // Four malformed names and one missing block, each with a box of its own.
    ASSERT_EQ(shown.size(), 5u);
    for (const auto& box : shown) {
        EXPECT_EQ(box.caption, "kestrun");
        EXPECT_EQ(box.text, "Failed to open data structures");
    }
    // A plug-in could still call in after a failed start, so hostCallback() must cope without a
    // block and answer 0.
    EXPECT_EQ(missing.hostCallback(nullptr, audioMasterVersion, 0, 0, nullptr, 0.0f), 0)
        << "no block: nothing is read";
}

// A table of opcodes that are answered without the proxy's help; no thread serves callbacks here
// and the semaphores are not even open.
TEST_F(HostSessionTest, answersTheDawsFactsFromTheBlock) {
    block().set(block::kHostVendorVersion, 7001);
    block().set(block::kHostLanguage, kVstLangGerman);
    // Pins 3 and 127 are set on different sides. In the table the callback's index picks the pin
    // and its value the side, 0 for input and 1 for output.
    block().setElement(block::kInputPinConnected, 3, 1);
    block().setElement(block::kOutputPinConnected, 127, 1);
    struct Case {
        VstInt32 opcode, index;
        VstIntPtr value, expected;
        const char* catches;
    };
    const Case cases[] = {
        {audioMasterVersion, 0, 0, 2400, "the DAW's version as the proxy stored it"},
        {audioMasterGetVendorVersion, 0, 0, 7001, "vendor version"},
        {audioMasterGetLanguage, 0, 0, kVstLangGerman, "language"},
        {audioMasterGetBlockSize, 0, 0, HostSession::kStartFrames, "block size before the first audio cycle"},
        {audioMasterGetCurrentProcessLevel, 0, 0, 1, "process level taken when the block was opened"},
        {audioMasterPinConnected, 3, 0, 1, "input pin byte"},
        {audioMasterPinConnected, 127, 1, 1, "output pin byte, last index"},
        {audioMasterPinConnected, 128, 1, 0, "an index past the pins reads nothing"},
        {audioMasterPinConnected, 3, 2, 0, "neither input nor output"},
        {audioMasterGetChunkFile, 0, 0, 0, "48 is answered, with 0"},
        {49, 0, 0, 0, "above 48 everything answers 0"},
        {-3, 0, 0, 0, "a negative opcode answers 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        EXPECT_EQ(call(c.opcode, c.index, c.value), c.expected);
        // Holds for the refused opcodes 49 and -3 as well, so the note must be made before the
        // range of the opcode is checked.
        EXPECT_EQ(block().get(block::kLastCallbackOpcode), c.opcode) << "every call is noted in the block";
    }
}

// The answer is an integer while the block keeps a float, so both are checked: the fallback is
// also written back to the block, other rates stay as they were.
TEST_F(HostSessionTest, sampleRateFallsBackTo48000WhenTheProxyLeftIt0) {
    struct Case {
        float inBlock;
        VstIntPtr answer;
        float afterwards;
    };
    // 44100.7 is answered as 44100, so the fraction is cut off; rounding would give 44101.
    for (const Case& c :
         {Case{0.0f, 48000, 48000.0f}, Case{96000.0f, 96000, 96000.0f}, Case{44100.7f, 44100, 44100.7f}}) {
        block().set(block::kSampleRate, c.inBlock);
        EXPECT_EQ(call(audioMasterGetSampleRate), c.answer) << c.inBlock;
        EXPECT_EQ(block().get(block::kSampleRate), c.afterwards) << c.inBlock;
    }
}

// Reading a latency uses it up. The host answers the stored 128 and leaves -1 behind, and -1 is
// answered as 0 until the proxy writes a new value.
TEST_F(HostSessionTest, aLatencyIsAnsweredOnceThen0UntilTheProxyRefreshesIt) {
    for (const auto& [opcode, field] : {std::pair{audioMasterGetInputLatency, block::kInputLatency},
                                        std::pair{audioMasterGetOutputLatency, block::kOutputLatency}}) {
        block().set(field, 128);
        EXPECT_EQ(call(opcode), 128);
        EXPECT_EQ(block().get(field), -1) << "marked for the proxy to refresh";
        EXPECT_EQ(call(opcode), 0);
        block().set(field, 64);
        EXPECT_EQ(call(opcode), 64);
    }
}

// The table is searched from the front, and an entry matches when it begins with the text asked
// for. "sendVstMidi" thus gets the 103 of an entry that may go on after it, while
// "shellCategory#0" passes over the shorter entry before it and gets 101.
TEST_F(HostSessionTest, canDoAnswersByTheDawsTableWithTheLeadingPartRule) {
    struct Case {
        const char* text;
        VstIntPtr expected;
        const char* catches;
    };
    // The proxy side stores answer 100 + i for table entry i.
    const Case cases[] = {
        {"", 100, "the empty text is a leading part of the first entry, shellCategory"},
        {"shellCategory", 100, "first match wins"},
        {"shellCategory#0", 101, "a longer text does not match the shorter entry"},
        {"sendVstMidi", 103, "a leading part matches its entry"},
        {"receiveVstTimeInfo", 107, "a whole entry"},
        {"manageZenAssets", 123, "the last entry"},
        {"hasCockos", 119, "only the two exact Cockos texts are refused"},
        {"hasCockosExtensions", 0, "in the table, yet answered 0"},
        {"hasCockosViewAsConfig", 0, "in the table, yet answered 0"},
        {"editFile", 0, "file selectors are never forwarded"},
        {"openFileSelector", 0, "file selectors are never forwarded"},
        {"closeFile", 0, "a leading part of a file selector"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        // The callback takes a pointer to non-const data, so the text is copied into a string that
        // may be written to.
        std::string text = c.text;
        EXPECT_EQ(call(audioMasterCanDo, 0, 0, text.data()), c.expected);
    }
    // Asked before the shell text is sent, so that the mark seen afterwards can only come from
    // that question.
    EXPECT_FALSE(session.isShell());
    std::string shell = "supportShell";
    EXPECT_EQ(call(audioMasterCanDo, 0, 0, shell.data()), 114);
    EXPECT_TRUE(session.isShell()) << "asking for shell support marks the instance a shell";
    // A plug-in may pass no text at all; the answer is 0.
    EXPECT_EQ(call(audioMasterCanDo, 0, 0, nullptr), 0);
}

// A text that matches nothing in the table is the one case where canDo has to ask the proxy.
TEST_F(HostSessionTest, anUnknownCanDoIsForwardedAndTheProxysAnswerReturned) {
    session.openSemaphores();
    // The proxy's part needs its own thread, because call() blocks on this one until the answer
    // arrives.
    std::thread proxyCallbackThread([&] {
        serveCallback(proxy, [](SharedPluginBlock& b) {
            // Answers 1 only for the expected opcode; any other would surface as -7 in the
            // comparison below.
            b.set(block::kCallbackResult, b.get(block::kCallbackOpcode) == audioMasterCanDo ? 1 : -7);
        });
    });
    std::string text = "receiveVstSysexEvents";
    EXPECT_EQ(call(audioMasterCanDo, 0, 0, text.data()), 1);
    proxyCallbackThread.join();
    // The request's number fields have no room for a text, so it travels in a field of its own.
    EXPECT_EQ(block().text(block::kPluginCanDoText), text);
}

// No thread plays the proxy at first. The forward has to return by itself, and must leave nothing
// locked that would block the next one.
TEST_F(HostSessionTest, anUnansweredForwardGivesUpAfterFiveSecondsAndFreesTheChannel) {
    session.openSemaphores();
    const auto before = std::chrono::steady_clock::now();
    EXPECT_FALSE(session.forwardCallback(audioMasterIdle, 0, 0, 0.0f)) << "unanswered: no";
    const auto waited = std::chrono::steady_clock::now() - before;
    // A little less than 5 s allows for timer tolerance; the upper limit of 8 s leaves room for a
    // busy machine.
    EXPECT_GE(waited, 4900ms);
    EXPECT_LT(waited, 8s);
    // Also takes the post of the abandoned request. Otherwise the answering thread below would
    // wake for that one and answer before the second request is made.
    EXPECT_TRUE(proxy.waitFor(kCallbackPosted, 0ms)) << "the request was posted";
    // The lock is free again: a second forward posts at once (and is answered here).
    std::thread answer([&] { serveCallback(proxy, [](SharedPluginBlock&) {}); });
    EXPECT_TRUE(session.forwardCallback(audioMasterSizeWindow, 1, 2, 0.0f));
    answer.join();
}

// The semaphore only says that some answer came. The request number in the block says which one,
// and this test shows that the host compares it.
TEST_F(HostSessionTest, aLateAnswerIsNeverTakenForALaterCallback) {
    session.openSemaphores();
    // The proxy takes the first callback but answers it only after the host's round trip gave up on it.
    EXPECT_EQ(call(audioMasterOfflineGetCurrentPass), 0);
    ASSERT_TRUE(proxy.waitFor(kCallbackPosted, 0ms));
    block().set(block::kCallbackResult, 111);
    // No newer request exists yet, so this is still the number of the callback that was given up.
    block().set(block::kCallbackAnswerId, block().get(block::kCallbackRequestId));
    // Leaves the semaphore at 1. The next callback's wait is therefore satisfied at once by the
    // wrong answer, and the host must see the old number and go on waiting.
    proxy.semaphore(kCallbackDone).release();

    // The next callback is not answered: it waits out its own second instead of taking the late answer.
    const auto before = std::chrono::steady_clock::now();
    // Answering 111 here would mean that the result of the earlier callback had been handed to
    // this one.
    EXPECT_EQ(call(audioMasterOfflineGetCurrentMetaPass), 0);
    EXPECT_GE(std::chrono::steady_clock::now() - before, 900ms) << "the late answer was taken for this one";
    // Takes the second unanswered post, so that the thread below wakes for the third callback and
    // not for this one.
    ASSERT_TRUE(proxy.waitFor(kCallbackPosted, 0ms));

    // Answers that carry their own callback's number are taken as before.
    std::thread proxyCallbackThread(
        [&] { serveCallback(proxy, [](SharedPluginBlock& b) { b.set(block::kCallbackResult, 333); }); });
    EXPECT_EQ(call(audioMasterOfflineGetCurrentPass), 333);
    proxyCallbackThread.join();
}

namespace {

/** A process that has ended, for a DAW that is gone. */
int endedProcess() {
    const pid_t child = fork();
    // _exit ends the child without running the exit handlers or flushing the buffers it inherited
    // from the test program.
    if (child == 0) _exit(0);
    int status = 0;
    // Collecting the child matters: an ended process that nobody has waited for still holds its id
    // and would look alive to a check by id.
    waitpid(child, &status, 0);
    return child;
}

/** Asks audioMasterSetTime on a thread of the plug-in while nobody answers the callback channel; after the
    callback is posted, whileInside() runs. True when the call returned within the time. */
template <typename Action>
bool setTimeReturnsWithin(HostSession& session, ProxySide& proxy, Action whileInside,
                          std::chrono::milliseconds limit) {
    // Lives on this function's stack and is read by the plug-in's thread, so the function must not
    // return before that thread has ended.
    VstTimeInfo time{};
    time.tempo = 100.0;
    std::promise<void> returned;
    std::future<void> hasReturned = returned.get_future();
    std::thread plugin([&] {
        session.hostCallback(nullptr, audioMasterSetTime, 0, kVstTempoValid, &time, 0.0f);
        returned.set_value();
    });
    // Makes sure the call is really waiting inside the host before whileInside() changes anything.
    const bool isPosted = proxy.waitFor(kCallbackPosted, 5s);
    whileInside();
    // If nothing was posted, the result is false without a further wait.
    const bool isBack = isPosted && hasReturned.wait_for(limit) == std::future_status::ready;
    if (!isBack) {
        // The proxy's answer is the only thing left that ends the call.
        SharedPluginBlock& b = proxy.block();
        // The number is written first and the semaphore released after it, so the waiting call
        // accepts the answer as its own.
        b.set(block::kCallbackAnswerId, b.get(block::kCallbackRequestId));
        proxy.semaphore(kCallbackDone).release();
    }
    // Joined on both paths, since the thread refers to locals of this function.
    plugin.join();
    return isBack;
}

} // namespace

// Three sessions differ only in who could still answer: an ending instance, a DAW that is gone,
// and a live pair. The first two must let the call go without an answer, the third must keep it
// waiting.
TEST(HostSessionSetTime, stopsWaitingForTheProxyOnceNobodyIsLeftToAnswer) {
    platform::CapturedMessages boxes;
    {
        SCOPED_TRACE("the instance is being ended");
        ProxySide proxy{"/plugins/Unused.so"};
        HostSession session;
        session.setCommandLine(proxy.blockName());
        ASSERT_TRUE(session.openBlock());
        session.openSemaphores();
        // markEnding() runs only after the callback has been posted, so it has to reach a wait
        // that has already begun.
        EXPECT_TRUE(setTimeReturnsWithin(session, proxy, [&] { session.markEnding(); }, 3s));
    }
    {
        SCOPED_TRACE("the DAW's process is gone");
        ProxySide proxy{"/plugins/Unused.so"};
        // Set before openBlock(), so the session sees an ended process from its start; no further
        // action is needed while the call waits.
        proxy.block().set(block::kDawProcessId, endedProcess());
        HostSession session;
        session.setCommandLine(proxy.blockName());
        ASSERT_TRUE(session.openBlock());
        session.openSemaphores();
        EXPECT_TRUE(setTimeReturnsWithin(session, proxy, [] {}, 3s));
    }
    {
        SCOPED_TRACE("while the instance lives, the proxy's answer is waited for");
        ProxySide proxy{"/plugins/Unused.so"};
        HostSession session;
        session.setCommandLine(proxy.blockName());
        ASSERT_TRUE(session.openBlock());
        session.openSemaphores();
        // False is the wanted result: after 1.5 s the call is still inside, and the helper then
        // answers it so that its thread can end.
        EXPECT_FALSE(setTimeReturnsWithin(session, proxy, [] {}, 1500ms));
        VstTimeInfo sent{};
        proxy.block().read(block::kTimeInfo, &sent);
        EXPECT_EQ(sent.tempo, 100.0) << "the time information went to the proxy";
        // The flags the plug-in passed as the value tell the proxy which parts of the record to
        // take.
        EXPECT_EQ(proxy.block().get(block::kCallbackResult), kVstTempoValid);
    }
}

// The end of an instance and a callback on a plug-in's thread can overlap. dispose() has to hold
// back the deletion until the callback has left.
TEST(HostSessionEnd, waitsForACallbackOfItsPluginThatIsStillInside) {
    platform::CapturedMessages boxes;
    ProxySide proxy{"/plugins/Unused.so"};
    // Held by a plain pointer because dispose() takes it over and frees it; a smart pointer would
    // free it a second time.
    auto* session = new HostSession;
    session->setCommandLine(proxy.blockName());
    ASSERT_TRUE(session->openBlock());
    session->openSemaphores();
    AEffect effect = recordWithNumbers();
    // This field links an effect to its instance; audioMasterEntry uses it to find the session to
    // call.
    effect.resvd2 = reinterpret_cast<VstIntPtr>(session);
    // A thread of the plug-in's own asks for something the proxy never answers: it stays inside for 5 s.
    std::thread plugin([&] { audioMasterEntry(&effect, audioMasterSizeWindow, 10, 20, nullptr, 0.0f); });
    ASSERT_TRUE(proxy.waitFor(kCallbackPosted, 5s)) << "the callback is inside the instance";
    std::atomic<bool> isDisposed{false};
    std::thread disposer([&] {
        HostSession::dispose(session);
        isDisposed = true;
    });
    // The callback waits seconds for its answer; the end of the instance must wait with it.
    std::this_thread::sleep_for(300ms);
    // By now the callback has been inside for about 300 ms of its 5 s wait, so a dispose() that
    // had finished would have freed the session under it.
    EXPECT_FALSE(isDisposed) << "the instance was freed under a callback";
    // Returns only after the callback has given up waiting, so this join takes most of those 5 s.
    disposer.join();
    plugin.join();
    // The effect still holds the old address, so the entry must recognise an ended instance
    // without reading through it.
    EXPECT_EQ(audioMasterEntry(&effect, audioMasterVersion, 0, 0, nullptr, 0.0f), 0)
        << "the instance is gone";
}

// Two records are kept: the one of the current cycle and the one before it. Performance mode
// switches the answers to the older one.
TEST_F(HostSessionTest, timeInformationIsTheCurrentRecordOrThePreviousInPerformanceMode) {
    VstTimeInfo proxyTime{};
    proxyTime.tempo = 90.0;
    proxyTime.sampleRate = 48000.0;
    block().write(block::kTimeInfo, &proxyTime);
    block().set(block::kProcessLevel, kVstProcessLevelOffline);
    // Takes the record and process level just written as the current ones and moves the start
    // values, tempo 120 and level 1, to the previous place.
    session.shiftCycleHistory();

    const auto* current = reinterpret_cast<const VstTimeInfo*>(call(audioMasterGetTime));
    ASSERT_NE(current, nullptr);
    EXPECT_EQ(current->tempo, 90.0);
    // The tempo is answered as an integer in units of 1/10000: 90.0 gives 900000 and, further
    // down, 120.0 gives 1200000.
    EXPECT_EQ(call(audioMasterTempoAt), 900000);
    EXPECT_EQ(block().get(block::kCallbackResult), 900000);
    EXPECT_EQ(call(audioMasterGetCurrentProcessLevel), kVstProcessLevelOffline);

    // No new cycle is started, so the different answers below come from this switch alone.
    block().set(block::kPerformanceMode, 1);
    const auto* previous = reinterpret_cast<const VstTimeInfo*>(call(audioMasterGetTime));
    ASSERT_NE(previous, nullptr);
    EXPECT_EQ(previous->tempo, 120.0) << "one block behind: the record before this cycle";
    EXPECT_EQ(call(audioMasterTempoAt), 1200000);
    EXPECT_EQ(call(audioMasterGetCurrentProcessLevel), 1);
}

// The queue is usable only while kLoaded is set and kSluggishGuiFix is not; each condition is then
// broken on its own.
TEST_F(HostSessionTest, gesturesAreQueuedForTheProxyOnlyWhileThePluginRuns) {
    block().set(block::kLoaded, 1);
    EXPECT_EQ(call(audioMasterAutomate, 3, 0, nullptr, 0.25f), 1);
    EXPECT_EQ(call(audioMasterBeginEdit, 4), 1);
    EXPECT_EQ(call(audioMasterEndEdit, 4), 1);
    ASSERT_EQ(block().get(block::kAutomationCount), 3);
    EXPECT_EQ(block().element(block::kAutomationType, 0), 0);
    EXPECT_EQ(block().element(block::kAutomationIndex, 0), 3);
    EXPECT_EQ(block().floatElement(block::kAutomationValue, 0), 0.25f);
    // Entries for the edit gestures carry 43 and 44, the opcodes of begin and end edit; a
    // parameter change carries 0.
    EXPECT_EQ(block().element(block::kAutomationType, 1), 43);
    EXPECT_EQ(block().element(block::kAutomationType, 2), 44);
    EXPECT_EQ(block().get(block::kAutomationPending), 1);

    struct Gate {
        block::ByteField field;
        std::uint8_t value;
        const char* catches;
    };
    for (const Gate& g : {Gate{block::kLoaded, 0, "the plug-in is not running"},
                          Gate{block::kSluggishGuiFix, 1, "SLUGGISH_GUI_FIX holds gestures back"}}) {
        SCOPED_TRACE(g.catches);
        // Both conditions are put back in order before one of them is broken, so each pass tests a
        // single cause.
        block().set(block::kLoaded, 1);
        block().set(block::kSluggishGuiFix, 0);
        block().set(g.field, g.value);
        EXPECT_EQ(call(audioMasterAutomate, 1, 0, nullptr, 0.5f), 0);
        // The count stays at the three entries queued above, which shows that a refused gesture
        // leaves no trace.
        EXPECT_EQ(block().get(block::kAutomationCount), 3);
    }
}

// The queue has 512 places but takes 511 entries, 0 to 510. The last place stays empty, so a
// reader that stops at the first empty entry finds an end.
TEST_F(HostSessionTest, theAutomationQueueDropsThe512thEntry) {
    block().set(block::kLoaded, 1);
    for (int i = 0; i < 511; ++i)
        ASSERT_EQ(call(audioMasterAutomate, i, 0, nullptr, 0.5f), 1);
    // Cleared by hand, since the earlier entries have set it; if it were 1 afterwards, the dropped
    // entry would have set it.
    block().set(block::kAutomationPending, 0);
    // The plug-in still gets 1 for the dropped entry, so the answer does not tell it that the
    // queue is full.
    EXPECT_EQ(call(audioMasterAutomate, 600, 0, nullptr, 0.5f), 1);
    EXPECT_EQ(block().get(block::kAutomationCount), 511);
    EXPECT_EQ(block().element(block::kAutomationType, 511), block::kEmptyEntry);
    EXPECT_EQ(block().get(block::kAutomationPending), 0) << "a dropped entry marks nothing";
}

// Covers a normal text, an empty one, a missing buffer and a text longer than the plug-in's buffer
// may hold.
TEST_F(HostSessionTest, dawTextsAreCopiedCutToTheInterfacesSizeWithQuestionMarkForEmpty) {
    block().setText(block::kHostVendor, "DawCo");
    block().setText(block::kHostProduct, "");
    // Larger than the 64 bytes the host may fill and preset with 'x', so that a write past the
    // limit is visible and stays inside the array.
    char vendor[80];
    std::memset(vendor, 'x', sizeof vendor);
    EXPECT_EQ(call(audioMasterGetVendorString, 0, 0, vendor), 1);
    EXPECT_STREQ(vendor, "DawCo");
    char product[80];
    EXPECT_EQ(call(audioMasterGetProductString, 0, 0, product), 1);
    EXPECT_STREQ(product, "?");
    EXPECT_EQ(call(audioMasterGetProductString, 0, 0, nullptr), 0);

    // Of the 95 characters 63 are copied, which leaves the 64th byte for the terminator; byte 64,
    // the first one past the limit, must keep its 'x'.
    block().setText(block::kHostVendor, std::string(95, 'v'));
    std::memset(vendor, 'x', sizeof vendor);
    EXPECT_EQ(call(audioMasterGetVendorString, 0, 0, vendor), 1);
    EXPECT_EQ(std::strlen(vendor), static_cast<std::size_t>(kVstMaxVendorStrLen - 1));
    EXPECT_EQ(vendor[kVstMaxVendorStrLen], 'x') << "nothing written past the plug-in's 64 bytes";
}

// Goes to hostCallback() directly, because call() passes no effect and there would be nothing to
// publish.
TEST_F(HostSessionTest, currentIdPublishesTheEffectsNumbersOnlyWhenTheDawHasAnId) {
    AEffect record = recordWithNumbers();
    EXPECT_EQ(session.hostCallback(&record, audioMasterCurrentId, 0, 0, nullptr, 0.0f), 0);
    // The answer 0 alone is not enough: without an id from the DAW the effect's numbers must not
    // reach the block either.
    EXPECT_EQ(block().get(block::kEffectInputs), 0);
    block().set(block::kHostUniqueId, fourCharId('S', 'h', 'l', '1'));
    EXPECT_EQ(session.hostCallback(&record, audioMasterCurrentId, 0, 0, nullptr, 0.0f),
              fourCharId('S', 'h', 'l', '1'));
    EXPECT_EQ(block().get(block::kEffectInputs), 4);
    EXPECT_EQ(block().get(block::kEffectOutputs), 6);
    EXPECT_EQ(block().get(block::kEffectParameters), 9);
    EXPECT_EQ(block().get(block::kEffectPrograms), 11);
    EXPECT_EQ(block().get(block::kEffectFlags), 0x1011);
    EXPECT_EQ(block().get(block::kEffectUniqueId), fourCharId('R', 'e', 'c', '1'));
    EXPECT_EQ(block().get(block::kEffectVersion), 1234);
    EXPECT_EQ(block().get(block::kEffectIoRatio), 0.5f);
}

TEST_F(HostSessionTest, ioChangedCopiesTheCallingEffectsCountsAndFlagsTheChange) {
    AEffect record = recordWithNumbers();
    EXPECT_EQ(session.hostCallback(&record, audioMasterIOChanged, 0, 0, nullptr, 0.0f), 1);
    EXPECT_EQ(block().get(block::kEffectInputs), 4);
    EXPECT_EQ(block().get(block::kEffectOutputs), 6);
    EXPECT_EQ(block().get(block::kEffectInitialDelay), 64);
    EXPECT_EQ(block().get(block::kIoChanged), 1);
}

// These requests are not carried out by the host; it leaves a mark in the block for the proxy to
// find.
TEST_F(HostSessionTest, deprecatedRequestsSetTheProxysFlags) {
    EXPECT_EQ(call(audioMasterWantMidi, 0, 3), 1);
    EXPECT_EQ(block().get(block::kWantEventsPending), 1);
    EXPECT_EQ(block().get(block::kWantEventsArgument), 3);
    // The same opcode is asked twice, with the option off and on, and the mark must appear only
    // the second time.
    EXPECT_EQ(call(audioMasterNeedIdle), 0) << "only with USE_DEPRECATED_OPCODES";
    EXPECT_EQ(block().get(block::kNeedIdle), 0);
    block().set(block::kUseDeprecatedOpcodes, 1);
    EXPECT_EQ(call(audioMasterNeedIdle), 1);
    EXPECT_EQ(block().get(block::kNeedIdle), 1);
    EXPECT_EQ(call(audioMasterUpdateDisplay), 0);
    EXPECT_EQ(block().get(block::kUpdateDisplay), 1);
}

TEST_F(HostSessionTest, offlineRequestsAreReportedAsNotImplemented) {
    for (VstInt32 opcode : {audioMasterOfflineStart, audioMasterOfflineRead, audioMasterOfflineWrite})
        EXPECT_EQ(call(opcode), 0);
    const auto shown = boxes.messages();
    ASSERT_EQ(shown.size(), 3u);
    // The second box belongs to audioMasterOfflineRead, whose number 26 appears in its text.
    EXPECT_EQ(shown[1].caption, "kestrun");
    EXPECT_EQ(shown[1].text, "\nAudiomaster opcode 26 not implemented, please report, refering the host and "
                             "the plugin you are using.");
}

TEST_F(HostSessionTest, directoryIsTheHostsCurrentFolder) {
    const auto* text = reinterpret_cast<const char*>(call(audioMasterGetDirectory));
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::string(text), platform::currentDirectory());
}

// Sends more events than the queue holds. The first 512 must be kept in order, the rest counted as
// dropped, and the lock given back.
TEST_F(HostSessionTest, midiFromThePluginFillsAndCountsAll512EntriesAndCountsTheRest) {
    session.openSemaphores();
    // Never resized after this, so the pointers collected below stay valid. Each event's delta is
    // its own position, which later shows which event landed in which place.
    std::vector<VstMidiEvent> midi(600);
    std::vector<VstEvent*> pointers;
    for (std::size_t i = 0; i < midi.size(); ++i) {
        midi[i].type = kVstMidiType;
        midi[i].byteSize = sizeof(VstMidiEvent);
        midi[i].deltaFrames = static_cast<VstInt32>(i);
        midi[i].midiData[0] = static_cast<char>(0x90);
        midi[i].midiData[1] = static_cast<char>(i % 128);
        midi[i].midiData[2] = 100;
        pointers.push_back(reinterpret_cast<VstEvent*>(&midi[i]));
    }
    VstEvent sysex{};
    sysex.type = kVstSysExType;
    // Put in front, so that a place wasted on it would shift every later entry: place 0 must hold
    // delta 0 of the first MIDI event.
    pointers.insert(pointers.begin(), &sysex);
    // VstEvents declares only a short array at its end, so the room for all 601 pointers is added
    // behind it.
    std::vector<std::byte> storage(sizeof(VstEvents) + pointers.size() * sizeof(VstEvent*));
    auto* events = reinterpret_cast<VstEvents*>(storage.data());
    events->numEvents = static_cast<VstInt32>(pointers.size());
    std::memcpy(&events->events[0], pointers.data(), pointers.size() * sizeof(VstEvent*));

    EXPECT_EQ(call(audioMasterProcessEvents, 0, 0, events), 1);
    EXPECT_EQ(block().get(block::kMidiOutputSent), 1);
    EXPECT_EQ(block().get(block::kMidiOutCount), 512);
    EXPECT_EQ(block().element(block::kMidiOutDelta, 0), 0) << "the sysex event is skipped";
    EXPECT_EQ(block().element(block::kMidiOutByte0, 10), 0x90);
    EXPECT_EQ(block().element(block::kMidiOutByte1, 10), 10);
    // Contrast with the automation queue: the count tells the reader where this one ends, so its
    // last place is used as well.
    EXPECT_EQ(block().element(block::kMidiOutDelta, 511), 511) << "the 512th entry is the 512th event";
    EXPECT_EQ(block().element(block::kMidiOutByte1, 511), 511 % 128) << "never overwritten by a later one";
    // 600 - 512 = 88 dropped; the sysex event is skipped but not counted among them.
    EXPECT_EQ(session.droppedMidiOutEvents(), 600u - 512u);
    // Succeeds at once only if the host has released the lock. The check itself takes the lock, so
    // it must be released again before the next call.
    ASSERT_TRUE(proxy.waitFor(kMidiOutLock, 0ms)) << "the queue's lock was given back";
    proxy.semaphore(kMidiOutLock).release();

    // A full queue takes nothing more until the proxy has drained it.
    events->numEvents = 2;
    EXPECT_EQ(call(audioMasterProcessEvents, 0, 0, events), 1);
    EXPECT_EQ(block().get(block::kMidiOutCount), 512);
    EXPECT_EQ(block().element(block::kMidiOutDelta, 511), 511);
    EXPECT_EQ(session.droppedMidiOutEvents(), 600u - 512u + 1u);
}

namespace {

// One replayed entry. The test below numbers its entries through index, which makes loss,
// repetition and order visible.
struct AutomationEntry {
    std::int32_t type;
    std::int32_t index;
    float value;
};

/** The proxy's replay of the automation queue, as the proxy does it: under the queue's lock it takes the
    entries up to the first empty one, marks them empty and resets the count and the pending byte. */
std::vector<AutomationEntry> takeAutomation(ProxySide& proxy) {
    SharedPluginBlock& b = proxy.block();
    std::vector<AutomationEntry> taken;
    // A look without the lock is enough to leave early when nothing is marked as waiting.
    if (b.get(block::kAutomationPending) == 0) return taken;
    // The result is kept so that a lock which was not obtained within the second is not released
    // further down.
    const bool isLocked = proxy.waitFor(kReserved11, 1s);
    for (std::uint32_t i = 0; i < block::kQueueLength; ++i) {
        const std::int32_t type = b.element(block::kAutomationType, i);
        if (type == block::kEmptyEntry) break;
        taken.push_back(
            {type, b.element(block::kAutomationIndex, i), b.floatElement(block::kAutomationValue, i)});
        // Each place is emptied as it is read, so that neither a second replay nor an older entry
        // behind a shorter new run can bring it back.
        b.setElement(block::kAutomationType, i, block::kEmptyEntry);
    }
    // If nothing was found, count and pending mark stay as they are; they are reset only together
    // with entries that were taken.
    if (!taken.empty()) {
        b.set(block::kAutomationCount, 0);
        b.set(block::kAutomationPending, 0);
    }
    if (isLocked) proxy.semaphore(kReserved11).release();
    return taken;
}

} // namespace

// Host and replay work on the queue from two threads at full speed. Every entry must come through
// once and in order, which holds only if appending and emptying exclude each other.
TEST_F(HostSessionTest, noAutomationEntryIsLostOrReplayedTwiceWhileTheProxyReplays) {
    session.openSemaphores();
    // With 511 entries at most in the queue, 400000 need at least 783 replays, so the two sides
    // meet often.
    constexpr std::int32_t kEntries = 400000;
    // Runs through 0, 43 and 44 in turn, so the type can be worked out again from the entry's
    // number.
    const auto typeOf = [](std::int32_t i) { return i % 3 == 0 ? 0 : (i % 3 == 1 ? 43 : 44); };
    std::atomic<std::int32_t> appended{0};
    std::atomic<bool> isStalled{false};
    std::thread plugin([&] {
        // isStalled is tested here and in the retry loop, because either one could otherwise keep
        // the thread from ending.
        for (std::int32_t i = 0; i < kEntries && !isStalled.load(); ++i) {
            // A full queue refuses the entry; the plug-in's side tries again once the proxy has taken some.
            while (!session.queueAutomation(typeOf(i), i, static_cast<float>(i) * 0.5f) && !isStalled.load())
                std::this_thread::yield();
            // Stored after the entry is in the queue; the replaying side uses it only to see that
            // something still moves.
            appended.store(i + 1);
        }
    });
    // The proxy replays until every entry came, or nothing moved for a while (a lost entry can leave the
    // queue stuck).
    std::vector<AutomationEntry> seen;
    auto lastMove = std::chrono::steady_clock::now();
    std::int32_t lastAppended = 0;
    while (seen.size() < static_cast<std::size_t>(kEntries)) {
        const std::vector<AutomationEntry> taken = takeAutomation(proxy);
        seen.insert(seen.end(), taken.begin(), taken.end());
        const auto now = std::chrono::steady_clock::now();
        // Progress on either side restarts the 5 s, so a slow machine does not count as a stall.
        if (!taken.empty() || appended.load() != lastAppended) {
            lastAppended = appended.load();
            lastMove = now;
        } else if (now - lastMove > 5s) {
            // Must be set before the join below, since the plug-in's thread may be trying again
            // and again on a full queue.
            isStalled.store(true);
            break;
        }
    }
    plugin.join();
    EXPECT_FALSE(isStalled.load()) << "the queue got stuck after " << seen.size() << " entries";
    for (std::size_t i = 0; i < seen.size(); ++i) {
        const auto expected = static_cast<std::int32_t>(i);
        ASSERT_EQ(seen[i].index, expected) << "lost, doubled or out of order";
        ASSERT_EQ(seen[i].type, typeOf(expected));
        // Halves up to 200000 are exact in a float, so comparing for equality is valid.
        ASSERT_EQ(seen[i].value, static_cast<float>(expected) * 0.5f);
    }
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(kEntries));
    EXPECT_TRUE(proxy.waitFor(kReserved11, 0ms)) << "the queue's lock was given back";
}

// Checks only the transport: forwardCallback() passes opcode and arguments on as they are, and the
// proxy's thread records what it finds in the block.
TEST_F(HostSessionTest, aForwardedCallbackCarriesItsArgumentsAndIsAnsweredYes) {
    session.openSemaphores();
    struct Seen {
        std::int32_t opcode = 0, index = 0, value = 0;
        float opt = 0.0f;
    } seen;
    // The proxy's callback thread: it performs the call and answers on semaphore 3.
    std::thread proxyCallbackThread([&] {
        serveCallback(proxy, [&](SharedPluginBlock& b) {
            seen = {b.get(block::kCallbackOpcode), b.get(block::kCallbackIndex), b.get(block::kCallbackValue),
                    b.get(block::kCallbackOpt)};
        });
    });
    // The arguments all differ, and one is negative, so a swapped field or a lost sign would show
    // below.
    EXPECT_TRUE(session.forwardCallback(audioMasterGetTime, 7, -9, 0.75f));
    // seen is a plain struct written by the other thread; the join has to come before it is read.
    proxyCallbackThread.join();
    EXPECT_EQ(seen.opcode, audioMasterGetTime);
    EXPECT_EQ(seen.index, 7);
    EXPECT_EQ(seen.value, -9);
    EXPECT_EQ(seen.opt, 0.75f);
}

// audioMasterEntry is the one function a plug-in gets, so it has to find the right session for
// each call: by the effect's link, or the current one when there is no effect.
TEST_F(HostSessionTest, theEntryRoutesByTheEffectAndRefusesAnEndedInstance) {
    AEffect mine = recordWithNumbers();
    mine.resvd2 = reinterpret_cast<VstIntPtr>(&session);
    EXPECT_EQ(audioMasterEntry(&mine, audioMasterVersion, 0, 0, nullptr, 0.0f), 2400);
    EXPECT_EQ(audioMasterEntry(nullptr, audioMasterVersion, 0, 0, nullptr, 0.0f), 2400)
        << "no effect yet: the current instance";

    AEffect orphan = recordWithNumbers();
    {
        ProxySide other{"/plugins/Other.so"};
        auto ended = std::make_unique<HostSession>();
        ended->setCommandLine(other.blockName());
        ASSERT_TRUE(ended->openBlock());
        // The session is destroyed at the end of this scope and before its proxy, so the record
        // outside keeps an address behind which nothing lives.
        orphan.resvd2 = reinterpret_cast<VstIntPtr>(ended.get());
    }
    // The fixture's own session is still alive, so the 0 also shows that the call is not passed on
    // to the current instance instead.
    EXPECT_EQ(audioMasterEntry(&orphan, audioMasterVersion, 0, 0, nullptr, 0.0f), 0);
}
