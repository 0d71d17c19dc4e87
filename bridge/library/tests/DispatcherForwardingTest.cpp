/*
 * Calls a bridged effect through its AEffect dispatcher, as a DAW would, and checks the answers,
 * the shared block and the message boxes that result. Some tests let the auxiliary host and its
 * test plug-in answer. Others stop that host process and have StandInHost take the request off one
 * semaphore, write results into the block and release the other, so that late, contradictory or
 * missing results can be staged exactly. The proxy has to be started first, because the block, the
 * semaphore names and the host's process id come from it. Settings, environment variables and the
 * product string are put in place before the start they are meant for.
 */
#include "ProxyTestFixture.h"

#include "bridge/ipc/NamedSemaphore.h"
#include "bridge/ipc/RkSharedMemory.h"
#include "bridge/ipc/SharedPluginBlock.h"
#include "platform/ipc/SharedMemory.h"
#include "platform/system/Process.h"

#include <signal.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <optional>
#include <random>
#include <thread>
#include <vector>

using namespace bridge;
using bridge::test::ProxyFixture;
using namespace std::chrono_literals;

namespace {

/** Polls the condition until it holds or the time is up; true when it held. */
bool becomes(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    // The condition is tested before the clock, so it is evaluated at least once even with a
    // timeout of zero. Tests also use it negated: EXPECT_FALSE(becomes(..., 300ms)) watches for
    // 300 ms that something does not happen.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

/** The auxiliary host held still (stopped: alive, but it takes no request) while the test answers the
    proxy's dispatcher requests in its place, through the block and semaphores 0 and 1. The host goes on
    when the stand-in goes. */
class StandInHost {
public:
    // The members are initialised in declaration order, so b is bound before pid is read through
    // it. The proxy must already have its block, since the pointer is dereferenced here.
    explicit StandInHost(ProxyEffect& proxy) : b(*proxy.sharedBlock()), pid(b.get(block::kHostProcessId)) {
        const bool isOpen = posted.open(semaphoreName(kDispatcherPosted, proxy.blockName())) &&
                            done.open(semaphoreName(kDispatcherDone, proxy.blockName()));
        // A pid of zero or below would make kill() address a process group or many processes, so
        // it is ruled out before the signal is sent.
        isHolding = isOpen && pid > 0 && ::kill(pid, SIGSTOP) == 0;
        // kill() returns before the threads have necessarily stopped. Without this wait a host
        // thread still running could take the request meant for the test.
        isHolding = isHolding && becomes([&] { return isStopped(); }, 5s);
    }
    // Harmless after an explicit resume(), which has already cleared isHolding.
    ~StandInHost() { resume(); }
    StandInHost(const StandInHost&) = delete;
    StandInHost& operator=(const StandInHost&) = delete;

    // To be asserted before the first take(): when it is false the real host may still be running
    // and would compete for the requests.
    bool holds() const { return isHolding; }
    void resume() {
        if (isHolding) ::kill(pid, SIGCONT);
        isHolding = false;
    }
    /** Takes the next request within the time: its opcode, or none when no request came. */
    std::optional<std::int32_t> take(std::chrono::milliseconds timeout) {
        // The semaphore takes its limit as a plain count of milliseconds, so 5s arrives here as
        // 5000. Any result but kTaken counts as no request.
        if (posted.wait(static_cast<std::uint32_t>(timeout.count())) != NamedSemaphore::kTaken)
            return std::nullopt;
        // Kept from the moment of taking, so that answer() names this request even if it is called
        // long after the proxy gave up on it.
        takenId = b.get(block::kDispatcherRequestId);
        return b.get(block::kDispatcherOpcode);
    }
    /** Answers the request taken last, after its results have been written. */
    void answer() {
        // The id goes in before the release, because the release wakes the proxy, which then has
        // to find the id of the request it is waiting for.
        b.set(block::kDispatcherAnswerId, takenId);
        done.release();
    }
    /** The DAW's call, made on a thread of its own and served here: its request is taken, must be of the
        opcode, gets its results written and is answered. The call's answer. */
    VstIntPtr serve(const std::function<VstIntPtr()>& call, std::int32_t opcode,
                    const std::function<void()>& results) {
        // The dispatcher call blocks until its request is answered, so it needs a thread of its
        // own; made on this one, nobody would be left to answer it.
        auto pending = std::async(std::launch::async, call);
        const std::optional<std::int32_t> taken = take(5s);
        EXPECT_EQ(taken, std::optional<std::int32_t>(opcode)) << "the request that crossed";
        // Without a request there is no id to answer, so the results are left unwritten and the
        // call ends by the proxy's own time-out.
        if (taken) {
            results();
            answer();
        }
        // This only reports a slow call. The get() below still blocks until the call has returned,
        // so the references it captured stay valid.
        EXPECT_EQ(pending.wait_for(10s), std::future_status::ready) << "the call returns once answered";
        return pending.get();
    }

private:
    /** Every thread of the host has stopped. */
    bool isStopped() const {
        // With an error code the iterator does not throw when the directory cannot be opened; the
        // loop then has no entries and anyThread stays false.
        std::error_code error;
        bool anyThread = false;
        for (const auto& task :
             std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
            std::ifstream stat(task.path() / "stat");
            std::string line;
            std::getline(stat, line);
            // The thread's name stands in parentheses and may itself contain spaces or a ')', so
            // the state is looked up from the last one. In "812 (a) b) T 1" it is the character
            // two places after the second ')', the 'T'. A thread that ended meanwhile gives an
            // empty line, which counts as not stopped.
            const auto nameEnd = line.rfind(')');
            if (nameEnd == std::string::npos || nameEnd + 2 >= line.size()) return false;
            const char state = line[nameEnd + 2];
            // 'T' is a thread stopped by a signal, 't' one stopped by a tracer such as a debugger.
            if (state != 'T' && state != 't') return false;
            anyThread = true;
        }
        // A process without a readable thread is not reported as stopped.
        return anyThread;
    }

    // A reference into the proxy's block: the proxy must stay open for as long as this object is
    // used.
    SharedPluginBlock& b;
    int pid;
    NamedSemaphore posted;
    NamedSemaphore done;
    // True from the confirmed stop until resume(), which uses it to send SIGCONT no more than
    // once.
    bool isHolding = false;
    std::int32_t takenId = 0;
};

// The buffer starts zeroed, so a call that writes nothing yields an empty string and fails the
// comparison plainly.
std::string text(ProxyFixture&, AEffect* effect, VstInt32 opcode) {
    char answer[256] = {};
    effect->dispatcher(effect, opcode, 0, 0, answer, 0.0f);
    return answer;
}

/** An arrangement record of any channel count, speakers named after their index. */
std::vector<std::uint8_t> arrangement(std::int32_t channels, std::int32_t type) {
    // Eight bytes hold the type and the channel count, and the speakers follow. Room for at least
    // eight speakers is kept, as the fixed-size record has, so code that copies a whole record
    // from a two-channel arrangement stays inside the vector. Ten channels get room for ten.
    std::vector<std::uint8_t> bytes(8 + static_cast<std::size_t>(std::max(channels, 8)) * sizeof(VstSpeakerProperties));
    auto* record = reinterpret_cast<VstSpeakerArrangement*>(bytes.data());
    record->type = type;
    record->numChannels = channels;
    // Reached by offset instead of through the record's own array, which is declared with eight
    // elements and must not be indexed beyond them.
    auto* speakers = reinterpret_cast<VstSpeakerProperties*>(bytes.data() + 8);
    // The index in the name lets a test tell how far a copy went: with ten channels the last
    // speaker is "speaker 9".
    for (std::int32_t c = 0; c < channels; ++c) std::snprintf(speakers[c].name, sizeof speakers[c].name, "speaker %d", c);
    return bytes;
}

} // namespace

// Adds to the proxy fixture a start that hands out the effect the tests call.
class DispatcherForwarding : public ProxyFixture {
protected:
    // A failed expectation does not end the test, and the result is null when there is no proxy,
    // so callers assert on the pointer before they use it.
    AEffect* start() {
        startProxy(pluginPath);
        EXPECT_TRUE(proxy && proxy->isUsable());
        return proxy ? proxy->getAeffect() : nullptr;
    }
};

// The same plug-in is started under three product names. close() ends one proxy before the name
// changes, so the prefix rules are seen from a fresh start each time.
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

    // The two exemptions are separate: here the vendor is plain while the effect name keeps its
    // prefix.
    host.setProductString("Cubase VST 5");
    effect = start();
    EXPECT_EQ(text(*this, effect, effGetVendorString), "Corvala Tests") << "Cubase gets the plain vendor";
    EXPECT_EQ(text(*this, effect, effGetEffectName), "[Corvala]TestPlugin");
}

TEST_F(DispatcherForwarding, answersTheRealPluginsNumbersAndCachesItsVstVersion) {
    AEffect* effect = start();
    ASSERT_NE(effect, nullptr);
    EXPECT_EQ(effect->dispatcher(effect, effGetVstVersion, 0, 0, nullptr, 0.0f), 2400);
    // The answer is also left in the block's cache field, which a later test zeroes to force the
    // question again.
    EXPECT_EQ(block().get(block::kVstVersionCache), 2400);
    EXPECT_EQ(effect->dispatcher(effect, effGetVendorVersion, 0, 0, nullptr, 0.0f), 1000);
    EXPECT_EQ(effect->dispatcher(effect, effGetPlugCategory, 0, 0, nullptr, 0.0f), kPlugCategEffect);
    char yes[] = "receiveVstMidiEvent";
    char no[] = "offline";
    EXPECT_EQ(effect->dispatcher(effect, effCanDo, 0, 0, yes, 0.0f), 1);
    // A refusal is -1 and not 0, so the answer has to cross with its sign.
    EXPECT_EQ(effect->dispatcher(effect, effCanDo, 0, 0, no, 0.0f), -1);
    // Two is neither the first program nor a default answer of 0, so reading it back shows that
    // the value argument crossed.
    effect->dispatcher(effect, effSetProgram, 0, 2, nullptr, 0.0f);
    EXPECT_EQ(effect->dispatcher(effect, effGetProgram, 0, 0, nullptr, 0.0f), 2);
    char name[64] = "Renamed";
    effect->dispatcher(effect, effSetProgramName, 0, 0, name, 0.0f);
    char back[64] = {};
    effect->dispatcher(effect, effGetProgramName, 0, 0, back, 0.0f);
    EXPECT_STREQ(back, "Renamed");
}

// The plug-in, told by the environment variable, reports the last pan law it received as its
// product string, which makes text() the way to see what arrived on the far side.
TEST_F(DispatcherForwarding, carriesThePanLawsTypeAndGainToThePlugin) {
    // Set only around the start, so that a host launched by it inherits the variable and later
    // starts do not.
    setenv("TESTPLUGIN_TELL_PAN_LAW", "1", 1);
    host.setProductString("Drem2 Studio");   // the product text without the bridge's prefix
    AEffect* effect = start();
    unsetenv("TESTPLUGIN_TELL_PAN_LAW");
    ASSERT_NE(effect, nullptr);
    // Before the first call the plug-in reports no pan law, so the texts compared below come from
    // the calls in the loop.
    ASSERT_EQ(text(*this, effect, effGetProductString), "pan none");
    struct Case {
        VstIntPtr type;
        float gain;
        VstIntPtr expected;
        const char* received;
        const char* catches;
    };
    // Nine significant digits are enough to tell any two floats apart, so 0.70710677f must come
    // back as "0.707106769"; a gain that lost bits on the way would print differently. The rows
    // run on one effect, and each changes the type or the gain of the row before, so a stale value
    // would show.
    const Case cases[] = {
        {kEqualPowerPanLaw, 0.70710677f, 1, "pan 1 0.707106769",
         "the equal-power law at -3 dB, every bit of the gain"},
        {kLinearPanLaw, 0.5f, 1, "pan 0 0.5", "the linear law: a type of 0 and a new gain both cross"},
        {7, -0.25f, 0, "pan 7 -0.25", "a type the plug-in refuses: its no comes back"},
        {kEqualPowerPanLaw, 1.0f, 1, "pan 1 1", "a yes after a no"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        EXPECT_EQ(effect->dispatcher(effect, effSetPanLaw, 0, c.type, nullptr, c.gain), c.expected);
        EXPECT_EQ(text(*this, effect, effGetProductString), c.received);
    }
}

TEST_F(DispatcherForwarding, carriesAMebibyteChunkBothWaysUnchanged) {
    AEffect* effect = start();
    ASSERT_NE(effect, nullptr);
    // 1 << 20 is 1048576 bytes.
    std::vector<std::uint8_t> chunk(1 << 20);
    // A fixed seed gives the same bytes in each run, so a failure can be repeated, while irregular
    // content exposes shifted or repeated parts that a constant fill would hide.
    std::mt19937 random(1234);
    for (auto& byte : chunk) byte = static_cast<std::uint8_t>(random());
    effect->dispatcher(effect, effSetChunk, 0, static_cast<VstIntPtr>(chunk.size()), chunk.data(), 0.0f);
    // For this opcode the pointer argument is the address of a pointer, which the proxy sets to
    // memory of its own; the size is the return value.
    void* data = nullptr;
    const VstIntPtr size = effect->dispatcher(effect, effGetChunk, 0, 0, &data, 0.0f);
    ASSERT_EQ(size, static_cast<VstIntPtr>(chunk.size()));
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(std::memcmp(data, chunk.data(), chunk.size()), 0);
}

TEST_F(DispatcherForwarding, carriesLargeArrangementsInTheirBuffersAndSmallOnesInline) {
    AEffect* effect = start();
    ASSERT_NE(effect, nullptr);
    // Ten comes first so that the eight-channel exchange follows a wide one on the same effect: a
    // count or speakers left over from the wide one would fail the checks.
    for (const std::int32_t channels : {10, 8}) {
        SCOPED_TRACE(channels);
        auto input = arrangement(channels, kSpeakerArrUserDefined);
        auto output = arrangement(channels, kSpeakerArrUserDefined);
        EXPECT_EQ(effect->dispatcher(effect, effSetSpeakerArrangement, 0, reinterpret_cast<VstIntPtr>(input.data()),
                                     output.data(), 0.0f),
                  1);
        VstSpeakerArrangement* gotIn = nullptr;
        VstSpeakerArrangement* gotOut = nullptr;
        // Both results are pointers to be filled in: the address of the input pointer travels in
        // the value argument, that of the output pointer in the pointer argument.
        ASSERT_EQ(effect->dispatcher(effect, effGetSpeakerArrangement, 0, reinterpret_cast<VstIntPtr>(&gotIn), &gotOut, 0.0f), 1);
        ASSERT_NE(gotIn, nullptr);
        ASSERT_NE(gotOut, nullptr);
        ASSERT_EQ(gotOut->numChannels, channels);
        const auto* speakers = reinterpret_cast<const VstSpeakerProperties*>(reinterpret_cast<const std::uint8_t*>(gotOut) + 8);
        // The last speaker is the telling one: for ten channels it is "speaker 9", which the eight
        // inline speakers cannot hold.
        EXPECT_STREQ(speakers[channels - 1].name, ("speaker " + std::to_string(channels - 1)).c_str())
            << "the speakers beyond eight cross in their own buffer";
    }
}

TEST_F(DispatcherForwarding, refusesAnArrangementClaimingImpossiblyManyChannels) {
    AEffect* effect = start();
    ASSERT_NE(effect, nullptr);
    auto input = arrangement(8, kSpeakerArrUserDefined);
    auto output = arrangement(8, kSpeakerArrUserDefined);
    // Only the count is raised; the vector still has room for eight speakers. Copying as many as
    // it claims would read far past its end, so the call has to be refused by the number alone.
    reinterpret_cast<VstSpeakerArrangement*>(input.data())->numChannels = 100000;
    EXPECT_EQ(effect->dispatcher(effect, effSetSpeakerArrangement, 0, reinterpret_cast<VstIntPtr>(input.data()),
                                 output.data(), 0.0f),
              0);
}

// The plug-in is started without an editor, so the rectangle in the block is the host's default,
// and the proxy's answer is compared with it.
TEST_F(DispatcherForwarding, addsItsStripBelowTheDefaultRectangleOfAPluginWithoutOne) {
    setenv("TESTPLUGIN_NO_EDITOR", "1", 1);
    AEffect* effect = start();
    unsetenv("TESTPLUGIN_NO_EDITOR");
    ASSERT_NE(effect, nullptr);
    ERect* rect = nullptr;
    EXPECT_EQ(effect->dispatcher(effect, effEditGetRect, 0, 0, &rect, 0.0f), 1);
    ASSERT_NE(rect, nullptr);
    const SharedPluginBlock& b = block();
    // Elements 2 and 3 of the stored rectangle are its bottom and right. Only the height grows: a
    // stored bottom of 300 would be answered as 334, with the right edge unchanged.
    EXPECT_EQ(rect->bottom, b.element(block::kEditorRect, 2) + 34);
    EXPECT_EQ(rect->right, b.element(block::kEditorRect, 3));
    EXPECT_GT(rect->right, rect->left) << "the host's default rectangle, never an empty one";
}

// The number at the end of a buffer's name goes from 0 to 1 with the new block size, so the two
// sizes never share a name.
TEST_F(DispatcherForwarding, renamesTheAudioBuffersWhenTheBlockSizeChanges) {
    AEffect* effect = start();
    ASSERT_NE(effect, nullptr);
    const std::string name = proxy->blockName();
    effect->dispatcher(effect, effSetBlockSize, 0, 512, nullptr, 0.0f);
    effect->dispatcher(effect, effMainsChanged, 0, 1, nullptr, 0.0f);
    EXPECT_TRUE(platform::SharedMemory::sizeOf("ABIF" + name + "0").has_value());
    EXPECT_TRUE(platform::SharedMemory::sizeOf("ABOF" + name + "0").has_value());
    EXPECT_FALSE(platform::SharedMemory::sizeOf("ABID" + name + "0").has_value()) << "no double precision";
    // The effect is switched off before the size changes and on again after it; the buffers of the
    // new size are looked for once it is on.
    effect->dispatcher(effect, effMainsChanged, 0, 0, nullptr, 0.0f);
    effect->dispatcher(effect, effSetBlockSize, 0, 1024, nullptr, 0.0f);
    effect->dispatcher(effect, effMainsChanged, 0, 1, nullptr, 0.0f);
    const auto resized = platform::SharedMemory::sizeOf("ABIF" + name + "1");
    ASSERT_TRUE(resized.has_value());
    // A lower bound of 2 * 1024 * 4 = 8192 bytes, so an object that is larger than the samples
    // need still passes.
    EXPECT_GE(*resized, 2u * 1024u * sizeof(float));
}

// The plug-in's delay of 6500 ms outlasts the 5 s time-out, so its answer lands about 1.5 s after
// the proxy has given up, while the next request is under way.
TEST_F(DispatcherForwarding, neverTakesALateAnswerForALaterRequest) {
    setenv("TESTPLUGIN_LATE_MS", "6500", 1);
    AEffect* effect = start();
    unsetenv("TESTPLUGIN_LATE_MS");
    ASSERT_NE(effect, nullptr);
    EXPECT_EQ(effect->dispatcher(effect, effGetProgram, 0, 0, nullptr, 0.0f), 0);
    // Program 2 differs from both the initial 0 and the late answer of 1000, so the later read
    // shows which answer was taken.
    effect->dispatcher(effect, effSetProgram, 0, 2, nullptr, 0.0f);
    // The real plug-in answers this one only after its 5 s time-out.
    effect->dispatcher(effect, effGetVendorVersion, 0, 0, nullptr, 0.0f);
    ASSERT_FALSE(boxes.messages().empty());
    EXPECT_EQ(boxes.messages().back().text,
              "\nDispatcher opcode 49 failed (TestPlugin/" + std::to_string(fourCharId('T', 's', 'T', '1')) + ").");
    EXPECT_EQ(effect->dispatcher(effect, effGetProgram, 0, 0, nullptr, 0.0f), 2)
        << "the late answer to the vendor version must not be read as this request's";
    // The link is in step again: the same opcode now gets its own answer.
    EXPECT_EQ(effect->dispatcher(effect, effGetVendorVersion, 0, 0, nullptr, 0.0f), 1000);
}

TEST_F(DispatcherForwarding, answersTheCrashQueryAndNothingElseOnceTheHostIsGone) {
    AEffect* effect = start();
    ASSERT_NE(effect, nullptr);
    // The crash query is a vendor-specific call with exactly these arguments. It answers 0 while
    // the host lives and 1 once it is gone.
    const auto crashed = [&] { return effect->dispatcher(effect, effVendorSpecific, 654987, 998723, nullptr, 0.5f); };
    EXPECT_EQ(crashed(), 0);
    EXPECT_EQ(effect->dispatcher(effect, effVendorSpecific, 654987, 998723, nullptr, 0.25f), 0);
    ASSERT_EQ(::kill(block().get(block::kHostProcessId), SIGKILL), 0);

    // Three seconds is less than the 5 s a request waits for a live host, so passing means the
    // proxy saw that the process was gone and did not merely time out.
    const auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(effect->dispatcher(effect, effGetProgram, 0, 0, nullptr, 0.0f), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds{3}) << "a dead host is noticed within its slice";
    EXPECT_EQ(crashed(), 1);
    // From here the host is known to be dead; two requests together must stay under 100 ms, so
    // neither may wait for an answer again.
    const auto after = std::chrono::steady_clock::now();
    EXPECT_EQ(effect->dispatcher(effect, effMainsChanged, 0, 1, nullptr, 0.0f), 0);
    EXPECT_EQ(effect->dispatcher(effect, effGetVendorVersion, 0, 0, nullptr, 0.0f), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - after, std::chrono::milliseconds{100}) << "every request answers at once";
}

// If the next request were written at once, the late tail size would land on top of it: the 2 of
// effSetProgram in the value field would become 0, and the plug-in would be given the wrong
// program.
TEST_F(DispatcherForwarding, writesNothingOfTheNextRequestBeforeALateAnswerHasLanded) {
    install->writeSettings("TestPlugin", "CRASH_DETECTION 0\n");
    AEffect* effect = start();
    ASSERT_NE(effect, nullptr);
    StandInHost standIn(*proxy);
    ASSERT_TRUE(standIn.holds());
    // Taken below but left unanswered, so that the proxy gives up on it while the answer is still
    // owed.
    auto tail = std::async(std::launch::async, [&] { return dispatch(effGetTailSize); });
    ASSERT_EQ(standIn.take(5s), std::optional<std::int32_t>(effGetTailSize));
    ASSERT_EQ(tail.wait_for(15s), std::future_status::ready) << "the tail size gives up after 5 s";
    ASSERT_FALSE(boxes.messages().empty());
    // Searching backwards from position 0 can match only at the start, so this is a test for a
    // prefix.
    EXPECT_EQ(boxes.messages().back().text.rfind("\nDispatcher opcode 52 failed", 0), 0u);

    auto setProgram = std::async(std::launch::async, [&] { return dispatch(effSetProgram, 0, 2); });
    // The opcode field still shows the tail size while nothing new has been written; it would turn
    // to effSetProgram as soon as the waiting request started.
    EXPECT_FALSE(becomes([&] { return block().get(block::kDispatcherOpcode) != effGetTailSize; }, 300ms))
        << "the next request waits for the late answer before it writes anything";
    // The plug-in's tail size comes late, into the value field.
    block().set(block::kDispatcherValue, 0);
    // Carries the id of the tail size request, the last one taken, and so settles what the waiting
    // request is held up by.
    standIn.answer();
    // The real host goes on only after the late answer is in; it then serves the waiting
    // effSetProgram and the effGetProgram below.
    standIn.resume();
    ASSERT_EQ(setProgram.wait_for(20s), std::future_status::ready);
    EXPECT_EQ(dispatch(effGetProgram), 2) << "the program is the one asked for, not the late tail size";
}

// Both opcodes pass their pin record through the same field of the block, so requests that
// overlapped would overwrite each other's label. The labels show whose record is there at each
// step.
TEST_F(DispatcherForwarding, servesTwoThreadsOneAfterTheOther) {
    install->writeSettings("TestPlugin", "CRASH_DETECTION 0\n");
    AEffect* effect = start();
    ASSERT_NE(effect, nullptr);
    StandInHost standIn(*proxy);
    ASSERT_TRUE(standIn.holds());
    const auto pinLabel = [&] {
        VstPinProperties pin{};
        block().read(block::kPinProperties, &pin);
        // The length is bounded by the array, since a label that fills it has no terminating zero.
        return std::string(pin.label, strnlen(pin.label, sizeof pin.label));
    };
    // The record and the result flag are written before the answer is released, because the
    // waiting thread may read them as soon as it wakes.
    const auto answerPin = [&](const char* label) {
        VstPinProperties pin{};
        std::snprintf(pin.label, sizeof pin.label, "%s", label);
        block().write(block::kPinProperties, &pin);
        block().set(block::kDispatcherBoolResult, 1);
        standIn.answer();
    };
    VstPinProperties first{};
    std::snprintf(first.label, sizeof first.label, "first");
    VstPinProperties second{};
    std::snprintf(second.label, sizeof second.label, "second");

    // Taken but not yet answered, which keeps the first request out while the second thread tries
    // to start its own.
    auto one = std::async(std::launch::async, [&] { return dispatch(effGetInputProperties, 0, 0, &first); });
    ASSERT_EQ(standIn.take(5s), std::optional<std::int32_t>(effGetInputProperties));
    auto other =
        std::async(std::launch::async, [&] { return dispatch(effGetOutputProperties, 0, 0, &second); });
    EXPECT_FALSE(becomes([&] { return pinLabel() != "first"; }, 300ms))
        << "the second thread writes nothing while the first one's request is out";
    answerPin("first answered");
    ASSERT_EQ(one.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(one.get(), 1);
    EXPECT_STREQ(first.label, "first answered") << "the first thread reads its own answer";

    // The second request is posted once the first has been answered, and its record must have
    // arrived unmixed.
    ASSERT_EQ(standIn.take(5s), std::optional<std::int32_t>(effGetOutputProperties));
    EXPECT_EQ(pinLabel(), "second");
    answerPin("second answered");
    ASSERT_EQ(other.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(other.get(), 1);
    EXPECT_STREQ(second.label, "second answered");
}

// The block carries eight speakers inline and wider arrangements come in a buffer of their own, so
// the proxy has two records to compare. A buffer that differs in type or count is refused, whereas
// a buffer that is absent only shortens the result to eight.
TEST_F(DispatcherForwarding, refusesAWideArrangementWhoseBufferDisagreesWithTheBlock) {
    install->writeSettings("TestPlugin", "CRASH_DETECTION 0\n");
    AEffect* effect = start();
    ASSERT_NE(effect, nullptr);
    StandInHost standIn(*proxy);
    ASSERT_TRUE(standIn.holds());
    // Above eight, so that the buffer matters.
    constexpr std::int32_t kChannels = 10;
    struct Case {
        std::int32_t bufferType;
        std::int32_t bufferChannels; // 0: no buffer
        VstIntPtr expected;
        std::int32_t expectedChannels;
        const char* catches;
    };
    const Case cases[] = {
        {kSpeakerArrUserDefined, kChannels, 1, kChannels, "a buffer that agrees with the block"},
        {kSpeakerArrUserDefined, 12, 0, 0, "a buffer that claims more speakers than the block checked"},
        {kSpeakerArr71Music, kChannels, 0, 0, "a buffer of another type"},
        {kSpeakerArrUserDefined, 0, 1, 8, "no buffer: the eight speakers the block carries"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        // Both pointers start at this record, so any pointer the proxy replaced is recognised by
        // no longer pointing here.
        VstSpeakerArrangement dawRecord{};
        dawRecord.type = kSpeakerArrUserDefined;
        VstSpeakerArrangement* input = &dawRecord;
        VstSpeakerArrangement* output = &dawRecord;
        // Owned out here because the buffer must still exist when the call reads its answer, which
        // is after the results lambda has returned.
        std::unique_ptr<RkSharedMemory> buffer;
        const VstIntPtr answer = standIn.serve(
            [&] {
                return dispatch(effGetSpeakerArrangement, 0, reinterpret_cast<VstIntPtr>(&input), &output);
            },
            effGetSpeakerArrangement,
            [&] {
                const auto record = arrangement(kChannels, kSpeakerArrUserDefined);
                block().write(block::kInputArrangement, record.data());
                // The first integer of the record is its type, and kNoArrangement there marks the
                // whole record as absent.
                block().set(block::Int32Field{block::kOutputArrangement.offset}, block::kNoArrangement);
                block().set(block::kDispatcherBoolResult, 1);
                if (c.bufferChannels == 0) return;
                auto wide = arrangement(kChannels, c.bufferType);
                // The buffer is built with ten speakers and its count is changed afterwards, so in
                // the second case it claims 12 while ten were written.
                reinterpret_cast<VstSpeakerArrangement*>(wide.data())->numChannels = c.bufferChannels;
                // More than the 8 + 10 speakers that wide holds, so the copy below fits.
                const auto bytes = static_cast<std::uint32_t>(904 + kChannels * sizeof(VstSpeakerProperties));
                buffer = std::make_unique<RkSharedMemory>();
                ASSERT_TRUE(buffer->create("_effGSAIn" + proxy->blockName(), bytes));
                std::memcpy(buffer->data(), wide.data(), wide.size());
            });
        EXPECT_EQ(answer, c.expected);
        EXPECT_EQ(output, &dawRecord) << "no output arrangement: the DAW's pointer stays";
        if (c.expected == 0) {
            EXPECT_EQ(input, &dawRecord) << "a refusal leaves the DAW's pointers alone";
            continue;
        }
        ASSERT_NE(input, &dawRecord);
        ASSERT_EQ(input->numChannels, c.expectedChannels);
        const auto* speakers =
            reinterpret_cast<const VstSpeakerProperties*>(reinterpret_cast<const std::uint8_t*>(input) + 8);
        // The last speaker counted must be a real one: "speaker 9" from the buffer, or "speaker 7"
        // when only the inline eight are there.
        EXPECT_STREQ(speakers[c.expectedChannels - 1].name,
                     ("speaker " + std::to_string(c.expectedChannels - 1)).c_str());
    }
}

// The length, the flag and the buffer are set independently here, so each can contradict the
// others. A buffer that cannot be opened at the stated length falls back to the cached chunk and
// shows a message; a length out of range or a missing chunk answers 0 without one.
TEST_F(DispatcherForwarding, checksTheChunkLengthTheHostAnswersBeforeMappingIt) {
    install->writeSettings("TestPlugin", "CRASH_DETECTION 0\n");
    AEffect* effect = start();
    ASSERT_NE(effect, nullptr);
    StandInHost standIn(*proxy);
    ASSERT_TRUE(standIn.holds());
    std::vector<std::uint8_t> kept(16);
    for (std::size_t i = 0; i < kept.size(); ++i)
        kept[i] = static_cast<std::uint8_t>(i + 1);
    const std::string name = "GCB" + proxy->blockName();
    struct Case {
        std::uint32_t bufferBytes; // 0: no buffer
        std::int32_t length;
        std::uint8_t isGiven;
        VstIntPtr expected;
        bool shows;
        const char* catches;
    };
    // The order matters: the first case fills the cache, and the second and third are answered
    // from it with its 16 bytes. In the fourth, 300 * 1024 * 1024 = 314572800 exceeds the limit of
    // 268435456, and there the cache is not used.
    const Case cases[] = {
        {16, 16, 1, 16, false, "a chunk that crosses, and fills the cache"},
        {16, 4096, 1, 16, true, "a length the buffer does not back: refused, the cached chunk answered"},
        {0, 64, 1, 16, true, "no buffer at all: the cached chunk"},
        {16, 300 * 1024 * 1024, 1, 0, false, "a length above 256 MiB is never mapped"},
        {16, -5, 1, 0, false, "a negative length"},
        {16, 16, 0, 0, false, "the host gave no chunk"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        // Messages pile up over the cases, so each is judged by how many it adds.
        const std::size_t boxesBefore = boxes.messages().size();
        void* data = nullptr;
        std::unique_ptr<RkSharedMemory> buffer;
        const VstIntPtr size =
            standIn.serve([&] { return dispatch(effGetChunk, 0, 0, &data); }, effGetChunk,
                          [&] {
                              if (c.bufferBytes > 0) {
                                  buffer = std::make_unique<RkSharedMemory>();
                                  ASSERT_TRUE(buffer->create(name, c.bufferBytes));
                                  std::memcpy(buffer->data(), kept.data(),
                                              std::min<std::size_t>(kept.size(), c.bufferBytes));
                              }
                              block().set(block::kGetChunkLength, c.length);
                              block().set(block::kDispatcherBoolResult, c.isGiven);
                          });
        EXPECT_EQ(size, c.expected);
        // A size of 16 comes either from the new buffer or from the cache, and both must hold the
        // same bytes 1 to 16.
        if (size == 16) {
            ASSERT_NE(data, nullptr);
            EXPECT_EQ(std::memcmp(data, kept.data(), kept.size()), 0);
        }
        const auto shown = boxes.messages();
        EXPECT_EQ(shown.size(), boxesBefore + (c.shows ? 1u : 0u));
        if (c.shows && !shown.empty()) {
            EXPECT_EQ(shown.back().text, "\ngetChunk() - failed to open buffer.");
        }
    }
}

// A DAW may pass null for one side. Setting is tried without an input and getting without a place
// for the output; in both the other side still has to cross.
TEST_F(DispatcherForwarding, forwardsAnArrangementOfOneDirectionOnly) {
    install->writeSettings("TestPlugin", "CRASH_DETECTION 0\n");
    AEffect* effect = start();
    ASSERT_NE(effect, nullptr);
    StandInHost standIn(*proxy);
    ASSERT_TRUE(standIn.holds());
    auto output = arrangement(2, kSpeakerArrStereo);
    const VstIntPtr set = standIn.serve(
        [&] { return dispatch(effSetSpeakerArrangement, 0, 0, output.data()); }, effSetSpeakerArrangement,
        [&] {
            SharedPluginBlock& b = block();
            EXPECT_EQ(b.get(block::Int32Field{block::kInputArrangement.offset}), block::kNoArrangement)
                << "the missing input crosses as none";
            EXPECT_EQ(b.get(block::Int32Field{block::kOutputArrangement.offset}), kSpeakerArrStereo);
            // The channel count follows the type, four bytes into the record.
            EXPECT_EQ(b.get(block::Int32Field{block::kOutputArrangement.offset + 4}), 2);
            b.set(block::kDispatcherBoolResult, 1);
        });
    EXPECT_EQ(set, 1);

    VstSpeakerArrangement* input = nullptr;
    // With a null output pointer the proxy has nowhere to store that side and must leave it out.
    const VstIntPtr got = standIn.serve(
        [&] { return dispatch(effGetSpeakerArrangement, 0, reinterpret_cast<VstIntPtr>(&input), nullptr); },
        effGetSpeakerArrangement,
        [&] {
            const auto record = arrangement(2, kSpeakerArrStereo);
            block().write(block::kInputArrangement, record.data());
            block().set(block::Int32Field{block::kOutputArrangement.offset}, block::kNoArrangement);
            block().set(block::kDispatcherBoolResult, 1);
        });
    EXPECT_EQ(got, 1);
    ASSERT_NE(input, nullptr);
    EXPECT_EQ(input->type, kSpeakerArrStereo);
    EXPECT_EQ(input->numChannels, 2);
}

// A freshly started plug-in that was given no arrangement answers 0, and the pointers must then
// keep what the DAW put in them.
TEST_F(DispatcherForwarding, leavesTheDawsArrangementPointersAloneWhenThePluginGivesNone) {
    AEffect* effect = start();
    ASSERT_NE(effect, nullptr);
    VstSpeakerArrangement dawRecord{};
    VstSpeakerArrangement* input = &dawRecord;
    VstSpeakerArrangement* output = &dawRecord;
    EXPECT_EQ(dispatch(effGetSpeakerArrangement, 0, reinterpret_cast<VstIntPtr>(&input), &output), 0);
    EXPECT_EQ(input, &dawRecord);
    EXPECT_EQ(output, &dawRecord);
}

TEST_F(DispatcherForwarding, noticesACrashedHostInTheCrashQueryItself) {
    install->writeSettings("TestPlugin", "CRASH_DETECTION 0\n");
    AEffect* effect = start();
    ASSERT_NE(effect, nullptr);
    const int pid = block().get(block::kHostProcessId);
    ASSERT_EQ(::kill(pid, SIGKILL), 0);
    // kill() can return before the process is gone, and the query would then rightly answer 0.
    ASSERT_TRUE(becomes([&] { return !platform::isAlive(pid); }, 5s));
    // No request came before to discover the crash, so the query has to look at the host process
    // itself.
    EXPECT_EQ(effect->dispatcher(effect, effVendorSpecific, 654987, 998723, nullptr, 0.5f), 1)
        << "with no request between the crash and the query";
}

TEST_F(DispatcherForwarding, tellsEveryHostButCubaseThatAGonePluginIsUnableToSave) {
    struct Case {
        const char* product;
        const char* text;
        VstIntPtr expected;
        const char* catches;
    };
    const Case cases[] = {
        {"ScriptedHost", "ttsUnableToSave", 1, "the question, asked once the host is gone"},
        {"Cubase VST 5", "ttsUnableToSave", 0, "Cubase is never told"},
        {"ScriptedHost", "ttsUnableToSaveX", 0, "that text only"},
        {"ScriptedHost", "receiveVstMidiEvent", 0, "anything else answers nothing, as every request does"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        // Set before the start, since every case runs under the product name its own proxy was
        // started with.
        host.setProductString(c.product);
        AEffect* effect = start();
        ASSERT_NE(effect, nullptr);
        const int pid = block().get(block::kHostProcessId);
        ASSERT_EQ(::kill(pid, SIGKILL), 0);
        ASSERT_TRUE(becomes([&] { return !platform::isAlive(pid); }, 5s));
        // This request is what discovers the dead host and marks the block; effCanDo is then
        // answered by the proxy alone.
        dispatch(effGetProgram);
        ASSERT_NE(block().get(block::kDead), 0) << "the request found the host gone";
        // The dispatcher takes a pointer to writable memory, so the constant text is copied.
        char text[64] = {};
        std::snprintf(text, sizeof text, "%s", c.text);
        EXPECT_EQ(dispatch(effCanDo, 0, 0, text), c.expected);
        close();
    }
}

TEST_F(DispatcherForwarding, givesTheFruityWrapperAtMostOneDisplayUpdatePerTenthOfASecond) {
    struct Case {
        const char* product;
        bool isLimited;
    };
    for (const Case& c : {Case{"Fruity Wrapper", true}, Case{"ScriptedHost", false}}) {
        SCOPED_TRACE(c.product);
        host.setProductString(c.product);
        AEffect* effect = start();
        ASSERT_NE(effect, nullptr);
        const auto updates = [&] { return host.callsOf(audioMasterUpdateDisplay).size(); };
        // Updates made during the start are already in the count, so later checks are relative to
        // it.
        const std::size_t before = updates();
        block().set(block::kUpdateDisplay, 1);
        // Read before the first update, while second is read after the next one. The span between
        // them encloses the proxy's own interval, so it cannot come out shorter than that
        // interval.
        const auto first = std::chrono::steady_clock::now();
        dispatch(effEditIdle);
        ASSERT_EQ(updates(), before + 1);
        block().set(block::kUpdateDisplay, 1);
        dispatch(effEditIdle);
        // On a slow machine the second idle call may itself come after the tenth of a second, when
        // the update is rightly passed on. The check that it is held back is therefore made only
        // below 90 ms, which leaves a margin.
        const bool isQuick = std::chrono::steady_clock::now() - first < 90ms;
        if (!c.isLimited) {
            EXPECT_EQ(updates(), before + 2);
        } else {
            if (isQuick) {
                EXPECT_EQ(updates(), before + 1) << "the second update waits for the interval";
            }
            std::chrono::steady_clock::time_point second;
            EXPECT_TRUE(becomes(
                [&] {
                    // The update is passed on from within an idle call, so the polling has to make
                    // these calls itself. The flag is not set again: the held-back wish must have
                    // been kept.
                    dispatch(effEditIdle);
                    second = std::chrono::steady_clock::now();
                    return updates() == before + 2;
                },
                2s))
                << "and a later idle call passes it on";
            EXPECT_GE(second - first, 100ms);
        }
        close();
    }
}

TEST_F(DispatcherForwarding, passesPendingIdleAndEventWishesOnWhetherTheEffectGoesOnOrOff) {
    AEffect* effect = start();
    ASSERT_NE(effect, nullptr);
    // The effect is switched off first and then on, with the wishes set anew for each.
    for (const VstIntPtr mains : {0, 1}) {
        SCOPED_TRACE(mains);
        // The counts below are to cover this one call and not the start or the previous round.
        host.clearCalls();
        block().set(block::kNeedIdle, 1);
        block().set(block::kWantEventsPending, 1);
        block().set(block::kWantEventsArgument, 1);
        dispatch(effMainsChanged, 0, mains);
        EXPECT_EQ(host.callsOf(audioMasterNeedIdle).size(), 1u);
        const auto wishes = host.callsOf(audioMasterWantMidi);
        ASSERT_EQ(wishes.size(), 1u);
        EXPECT_EQ(wishes[0].value, 1);
        // Both flags are cleared once passed on, or the next request would repeat the wishes to
        // the DAW.
        EXPECT_EQ(block().get(block::kNeedIdle), 0);
        EXPECT_EQ(block().get(block::kWantEventsPending), 0);
    }
}

// The answer alone cannot tell who gave it: 'ZhKr' is asked and 'ZhKq' is not, yet both give 2400.
// The block's last opcode field decides, as it changes only when a request crosses.
TEST_F(DispatcherForwarding, answersSomePluginsAndHostsWithoutAskingTheRealPlugin) {
    struct Case {
        VstInt32 uniqueId; // 0: the test plug-in's own
        const char* product;
        VstInt32 opcode;
        const char* text;
        VstIntPtr expected;
        bool asks;
        const char* catches;
    };
    const Case cases[] = {
        {fourCharId('Z', 'h', 'K', 'o'), "ScriptedHost", effGetVstVersion, nullptr, 2400, false,
         "'ZhKo' is 2.4"},
        {fourCharId('Z', 'h', 'K', 'p'), "ScriptedHost", effGetVstVersion, nullptr, 2400, false,
         "'ZhKp' is 2.4"},
        {fourCharId('Z', 'h', 'K', 'q'), "ScriptedHost", effGetVstVersion, nullptr, 2400, false,
         "'ZhKq' is 2.4"},
        {fourCharId('Z', 'h', 'K', 'r'), "ScriptedHost", effGetVstVersion, nullptr, 2400, true,
         "'ZhKr' is asked"},
        {0, "Cubase VST 5", effCanDo, "hasCockosExtensions", 0, false,
         "Cubase hears of no Cockos extensions"},
        {0, "Cubase VST 5", effCanDo, "hasCockosViewAsConfig", 0, false, "nor of the Cockos view"},
        {0, "Cubase VST 5", effCanDo, "receiveVstMidiEvent", 1, true, "other texts are asked in Cubase"},
        {0, "REAPER", effCanDo, "hasCockosExtensions", 0, true, "other hosts ask"},
        {fourCharId('G', 'A', 'R', 'a'), "ScriptedHost", effGetSpeakerArrangement, nullptr, 0, false,
         "'GARa' has no arrangement to give"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        host.setProductString(c.product);
        // The variable carries the four-character id as a decimal number, and is removed after the
        // start so that the next case gets the plug-in's own id again.
        if (c.uniqueId != 0) setenv("TESTPLUGIN_UNIQUEID", std::to_string(c.uniqueId).c_str(), 1);
        AEffect* effect = start();
        unsetenv("TESTPLUGIN_UNIQUEID");
        ASSERT_NE(effect, nullptr);
        // No opcode is -1, so the field still holding it afterwards means that nothing crossed.
        block().set(block::kLastDispatcherOpcode, -1);
        // A version already cached would be answered without a request, and the 'ZhKr' case, which
        // expects to be asked, would fail.
        block().set(block::kVstVersionCache, 0);
        char text[64] = {};
        VstSpeakerArrangement dawRecord{};
        VstSpeakerArrangement* input = &dawRecord;
        VstSpeakerArrangement* output = &dawRecord;
        VstIntPtr answer = 0;
        if (c.opcode == effCanDo) {
            std::snprintf(text, sizeof text, "%s", c.text);
            answer = dispatch(effCanDo, 0, 0, text);
        } else if (c.opcode == effGetSpeakerArrangement) {
            answer = dispatch(effGetSpeakerArrangement, 0, reinterpret_cast<VstIntPtr>(&input), &output);
            EXPECT_EQ(input, &dawRecord);
            EXPECT_EQ(output, &dawRecord);
        } else {
            answer = dispatch(c.opcode);
        }
        EXPECT_EQ(answer, c.expected);
        // For the cases that ask, the field must hold the very opcode sent; for the others it
        // keeps the marker.
        EXPECT_EQ(block().get(block::kLastDispatcherOpcode), c.asks ? c.opcode : -1);
        close();
    }
}
