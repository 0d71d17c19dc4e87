/*
 * Runs the host's loop on the test's own thread together with an EPT and judges the outcome by the
 * loop's exit code. EndOfProcessRun owns the application, the timing and the EPT, and a watchdog
 * thread ends the loop with kNotEnded if the EPT has not done so in time. The first test varies
 * whether an instance and its DAW exist. The second holds the hand-over lock throughout, so the
 * EPT has to time out, report it and still end the host.
 */
#include "bridge/host/EPT.h"

#include "bridge/host/HostApplication.h"
#include "bridge/host/HostSession.h"
#include "bridge/host/tests/ProxySide.h"
#include "platform/ipc/GlobalLock.h"
#include "platform/ipc/RuntimeFolder.h"
#include "platform/system/MessageBox.h"
#include "platform/testing/ChildProcess.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

using namespace bridge;
using bridge::test::ProxySide;
using platform::testing::ChildProcess;
using namespace std::chrono_literals;

namespace {

/** The exit code a loop ends with when the EPT did not end it in time. */
constexpr int kNotEnded = 99;

/** Runs the host's loop on this (the main) thread with an EPT of short passes and a hand-over lock of the
    test's own, until the EPT ends it or the time is up. */
class EndOfProcessRun {
public:
    // Process id and test name make the lock name unique, so test processes running side by side
    // never wait for each other's lock.
    explicit EndOfProcessRun(std::optional<platform::ProcessId> daw,
                             std::chrono::milliseconds lockWait = 200ms)
        : timing{20ms, lockWait, "kestrunOP" + std::to_string(getpid()) + ProxySide::currentTestName()},
          endThread(app, daw, timing) {}

    /** The hand-over lock's file is the test's own: it goes with the run. */
    ~EndOfProcessRun() {
        if (const auto folder = platform::runtimeFolder())
            ::unlink((*folder + "/" + lockName() + ".lock").c_str());
    }

    const std::string& lockName() const { return timing.handOverLockName; }

    /** The loop's exit code: 0 when the EPT ended it, kNotEnded when limit passed first. */
    int run(std::chrono::milliseconds limit) {
        // Good for one run per object: isEnded is never reset, so the watchdog of a second run
        // would return at once.
        std::thread watchdog([&] {
            std::unique_lock lock(mutex);
            // The predicate covers a loop that ended before this wait began, as well as spurious
            // wake-ups.
            if (!ended.wait_for(lock, limit, [&] { return isEnded; }))
                app.postTask([this] { app.endHost(kNotEnded); });
        });
        EXPECT_TRUE(endThread.start());
        app.setBusy(true);
        app.run();
        {
            // Set under the mutex, or the change could fall between the watchdog's check and its
            // sleep, and the notification would be lost.
            std::lock_guard lock(mutex);
            isEnded = true;
        }
        ended.notify_all();
        watchdog.join();
        EXPECT_TRUE(endThread.stopPasses(5s));
        return app.exitCode();
    }

private:
    // The order matters: endThread is constructed from app and timing, so both must come before
    // it, and they outlive it on destruction.
    HostApplication app;
    EPT::Timing timing;
    EPT endThread;
    std::mutex mutex;
    std::condition_variable ended;
    bool isEnded = false;
};

} // namespace

TEST(EPT, endsTheHostOnceNoInstanceIsLeftOrTheDawIsGone) {
    platform::CapturedMessages boxes;
    ChildProcess daw("/bin/sleep", {"60"});
    // Identified while the process still runs; after the kill and the wait, the same identity
    // stands for a DAW that has ended.
    const std::optional<platform::ProcessId> gone = platform::identify(daw.processId());
    ASSERT_TRUE(gone.has_value());
    daw.kill();
    ASSERT_TRUE(daw.wait(5s).has_value());
    struct Case {
        bool hasInstance;
        bool isDawAlive;
        int expected;
        const char* catches;
    };
    const Case cases[] = {
        {false, true, 0, "no instance left"},
        {true, false, 0, "the DAW is gone though an instance lives"},
        {true, true, kNotEnded, "an instance and its DAW keep the host"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        ProxySide proxy("/plugins/Unused.so");
        // Declared before the run, so the instance stays open until the run is over. It only opens
        // the block and is never started.
        std::unique_ptr<HostSession> session;
        if (c.hasInstance) {
            session = std::make_unique<HostSession>();
            session->setCommandLine(proxy.blockName());
            ASSERT_TRUE(session->openBlock());
        }
        EndOfProcessRun run(c.isDawAlive ? platform::identify(getpid()) : gone);
        // An expected end may take up to 5 s but returns as soon as it comes; the case that must
        // keep running costs its full 500 ms, many times the 20 ms pass.
        EXPECT_EQ(run.run(c.expected == 0 ? 5000ms : 500ms), c.expected);
    }
    EXPECT_TRUE(boxes.messages().empty());
}

TEST(EPT, waitsForTheHandOverLockThenSaysSoAndDecidesAllTheSame) {
    platform::CapturedMessages boxes;
    EndOfProcessRun run(platform::identify(getpid()), 300ms);
    int error = 0;
    // Opened under the run's own lock name, so the run has to exist first.
    std::optional<platform::GlobalLock> proxyHolds = platform::GlobalLock::open(run.lockName(), error);
    ASSERT_TRUE(proxyHolds && proxyHolds->lock(0ms)) << "a proxy hands an instance over and keeps the lock";

    ::testing::internal::CaptureStdout();
    const auto before = std::chrono::steady_clock::now();
    const int code = run.run(5s);
    const auto waited = std::chrono::steady_clock::now() - before;
    const std::string said = ::testing::internal::GetCapturedStdout();

    EXPECT_EQ(code, 0) << "no instance: the host ends after the wait";
    EXPECT_GE(waited, 300ms);
    EXPECT_NE(said.find("kestrunaccess timeout!!!!!!!!!!!\n"), std::string::npos) << said;
    const auto shown = boxes.messages();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].caption, "kestrun");
    EXPECT_EQ(shown[0].text, "end thread timeout!");
    EXPECT_TRUE(proxyHolds->isHeld()) << "a lock it never got is not released";
}
