/*
 * Drives a fake interface through its two event queues, its timers and tool tips, its window lock
 * and its teardown. Messages and deferred calls are posted to the timer or the frame queue and
 * wait there until processQueue runs that queue and hands them to listeners or target components.
 * Time moves through advance, so delays are exact and need no waiting. Components and roots made
 * with new and not deleted belong to the interface, whose destructor deletes them. The threaded
 * tests share the root's lock, which covers deferred posts, timer changes from other threads and
 * the handlers of a drained queue.
 */
#include "dravenlit/gui/UserInterface.h"

#include "dravenlit/core/CriticalSection.h"
#include "dravenlit/gui/Canvas.h"
#include "dravenlit/gui/Component.h"
#include "dravenlit/gui/RootControl.h"
#include "dravenlit/gui/Timer.h"
#include "dravenlit/gui/tests/FakeInterface.h"

#include "RealTimeProbe.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace gui;
using namespace gui::testing;

namespace {

using Kind = UserInterface::QueueKind;

/** Records its deferred calls into a shared list. */
class CallTarget : public Component {
public:
    CallTarget(UserInterface& ui, int targetId, std::vector<std::pair<int, int>>& calls)
        : Component(ui), id(targetId), log(calls) {}
    void handleDeferredCall(int code, int argument) override {
        log.push_back({id, code});
        (void)argument;
        // The hook runs after the entry is logged, so a hook that deletes or posts something
        // leaves its own call on record before the effects follow.
        if (onCall) onCall(code);
    }
    int id;
    std::vector<std::pair<int, int>>& log;
    std::function<void(int)> onCall;
};

} // namespace

TEST(UserInterface, deferredCallsRunOnlyWithTheirOwnQueueAndInOrder) {
    FakeInterface ui;
    std::vector<std::pair<int, int>> calls;
    auto* a = new CallTarget(ui, 1, calls);
    auto* b = new CallTarget(ui, 2, calls);
    // The calls are interleaved across the queues on purpose: the frame run must pick 20 from
    // between 10 and 11, and the timer run must then keep those two in posting order.
    ui.post(*a, 10, 0, Kind::timer);
    ui.post(*b, 20, 0, Kind::frame);
    ui.post(*b, 11, 0, Kind::timer);
    ui.processQueue(Kind::frame);
    EXPECT_EQ(calls, (std::vector<std::pair<int, int>>{{2, 20}}));
    ui.processQueue(Kind::timer);
    EXPECT_EQ(calls, (std::vector<std::pair<int, int>>{{2, 20}, {1, 10}, {2, 11}}));
    EXPECT_EQ(ui.pendingCalls(Kind::timer), 0u);
}

// In both cases the killer's call was posted first and must run, so the expected log is {1, 1}
// alone. The second case needs the target's life to be checked right before its call, since the
// victim still lives when the run begins.
TEST(UserInterface, aDeferredCallWhoseTargetDiedNeverRuns) {
    struct Case {
        bool diesBeforeTheRun;
        const char* catches;
    };
    const Case cases[] = {
        {true, "a target deleted before the queue runs"},
        {false, "a target deleted by an earlier call of the same run"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        FakeInterface ui;
        std::vector<std::pair<int, int>> calls;
        auto* killer = new CallTarget(ui, 1, calls);
        auto* victim = new CallTarget(ui, 2, calls);
        ui.post(*killer, 1, 0, Kind::frame);
        ui.post(*victim, 2, 0, Kind::frame);
        if (c.diesBeforeTheRun)
            delete victim;
        else
            killer->onCall = [victim](int) { delete victim; };
        ui.processQueue(Kind::frame);
        EXPECT_EQ(calls, (std::vector<std::pair<int, int>>{{1, 1}}));
    }
}

TEST(UserInterface, callsPostedWhileTheListRunsRunInTheSameRun) {
    FakeInterface ui;
    std::vector<std::pair<int, int>> calls;
    auto* a = new CallTarget(ui, 1, calls);
    a->onCall = [&](int code) {
        // The test for code 1 ends the chain. A call posted during a run joins that same run, so a
        // hook that posted at each call would keep processQueue busy forever.
        if (code == 1) ui.post(*a, 2, 0, Kind::frame);
    };
    ui.post(*a, 1, 0, Kind::frame);
    ui.processQueue(Kind::frame);
    EXPECT_EQ(calls, (std::vector<std::pair<int, int>>{{1, 1}, {1, 2}}));
}

TEST(UserInterface, messagesReachTheListenersTheLastRegisteredFirst) {
    FakeInterface ui;
    std::vector<std::pair<int, int>> order;
    struct Tagged : UserInterface::Listener {
        Tagged(int t, std::vector<std::pair<int, int>>& o) : tag(t), out(o) {}
        void handleMessage(int code, int) override { out.push_back({tag, code}); }
        void toolTipChanged(const std::string&) override {}
        int tag;
        std::vector<std::pair<int, int>>& out;
    };
    Tagged first(1, order), second(2, order);
    ui.addListener(first);
    ui.addListener(second);
    // Posted first but drained second: the order of the results follows the processQueue calls,
    // not the order of posting across queues. The negative code is an ordinary message.
    ui.postMessage(Kind::frame, -1025, 0);
    ui.postMessage(Kind::timer, 7, 3);
    ui.processQueue(Kind::timer);
    ui.processQueue(Kind::frame);
    EXPECT_EQ(order, (std::vector<std::pair<int, int>>{{2, 7}, {1, 7}, {2, -1025}, {1, -1025}}));
}

TEST(UserInterface, theQueueOutlivesTheInterfaceAndDropsWhatArrivesAfter) {
    // Declared outside the block so that this shared reference keeps the queue alive after the
    // interface's destructor has detached it, as a producer thread's reference would.
    std::shared_ptr<UserInterface::EventQueue> queue;
    {
        FakeInterface ui;
        queue = ui.eventQueue();
        EXPECT_TRUE(queue->isAttached());
    }
    EXPECT_FALSE(queue->isAttached());
    // Accepted though nobody will read it. False means a full queue, and a producer that retries
    // until its push is accepted would spin forever on a closed window.
    EXPECT_TRUE(queue->push(Kind::timer, 1, 2)) << "a late push is harmless";
}

TEST(UserInterface, toolTipsShowAfterTheDelayOfTheLastChange) {
    struct Change {
        std::uint32_t at;   // fake ms after the start
        const char* text;
    };
    // Changes must be in ascending time, because the loop below advances by the unsigned
    // difference to the previous one. Both the expected times and the change times count from the
    // start of the case.
    struct Case {
        std::vector<Change> changes;
        std::uint32_t until;
        std::vector<std::pair<std::string, std::uint32_t>> expected;
        const char* catches;
    };
    // For example A at 0 and B at 1000: B restarts the wait, so A does not show and B shows at
    // 1000 + 1500 = 2500. With B at 1600, A is already showing since 1500 and no new wait is
    // needed.
    const Case cases[] = {
        {{{0, "A"}}, 2000, {{"A", 1500}}, "a tool tip shows 1500 ms after it is set"},
        {{{0, "A"}, {1000, "B"}}, 3000, {{"B", 2500}}, "setting it again within 1500 ms restarts the wait"},
        {{{0, "A"}, {1600, "B"}}, 3000, {{"A", 1500}, {"B", 1600}}, "a change while one shows replaces it at once"},
        {{{0, "A"}, {1600, ""}}, 3000, {{"A", 1500}, {"", 1600}}, "an empty text withdraws a showing tip"},
        {{{0, "A"}, {700, ""}}, 3000, {{"", 700}}, "an empty text before the delay stops the wait"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        FakeInterface ui;
        RecordingListener listener;
        ui.addListener(listener);
        // The fake clock is not tied to this case's interface and may stand at any value here, so
        // the recorded times are compared relative to this reading.
        const std::uint32_t start = fakeClock();
        std::uint32_t now = 0;
        for (const Change& change : c.changes) {
            ui.advance(change.at - now);
            now = change.at;
            ui.setToolTip(change.text);
        }
        // Runs on past the last change to the end of the case, so that a pending tip gets the time
        // to show and an unexpected one would be recorded.
        ui.advance(c.until - now);
        std::vector<std::pair<std::string, std::uint32_t>> seen;
        for (const auto& t : listener.toolTips)
            seen.push_back({t.text, t.at - start});
        EXPECT_EQ(seen, c.expected);
    }
}

TEST(UserInterface, toolTipsCanBeSwitchedOff) {
    FakeInterface ui;
    RecordingListener listener;
    ui.addListener(listener);
    ui.toolTipsEnabled = false;
    ui.setToolTip("A");
    ui.advance(2000);
    EXPECT_TRUE(listener.toolTips.empty());
    // No timer exists at all, so switching tool tips off prevents the wait itself and does not
    // merely hide its result.
    EXPECT_EQ(ui.toolTipTimer(), nullptr);
}

TEST(UserInterface, modifierTextsJoinCtrlShiftAltInThatOrder) {
    struct Case {
        int flags;
        const char* expected;
    };
    // The flags add up: 1 is Shift, 2 is Alt and 4 is Ctrl, so 5 gives Ctrl+Shift. In 132 = 128 +
    // 4 the nameless flag still adds its separator, which leaves the trailing plus.
    const Case cases[] = {
        {0, ""}, {4, "Ctrl"}, {5, "Ctrl+Shift"}, {7, "Ctrl+Shift+Alt"}, {2, "Alt"}, {3, "Shift+Alt"},
        {8 | 16 | 256, ""},   // buttons and the Windows key have no part here
        {132, "Ctrl+"},       // 128 has no name on this platform, but a place
    };
    FakeInterface ui;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        EXPECT_EQ(ui.modifierKeysText(c.flags), c.expected);
    }
}

TEST(Timer, restartsFollowEnabledIntervalAndTheRenderLoop) {
    FakeInterface ui;
    // The cast reaches the fake's view of the system timer, such as systemRunning. It is unchecked
    // and relies on the fake interface making fake timers.
    auto* timer = static_cast<FakeTimer*>(ui.createTimer());
    int ticks = 0;
    struct Counter {
        int& n;
        void tick() { ++n; }
    };
    Counter counter{ticks};
    timer->tick.add(NotifyEvent::bind(counter, &Counter::tick));
    timer->interval.set(100);
    timer->start();
    EXPECT_TRUE(timer->systemRunning);
    // At an interval of 100 the ticks fall at 100, 200 and 300, so 350 gives three and leaves a
    // part interval over.
    ui.advance(350);
    EXPECT_EQ(ticks, 3);
    timer->interval.set(0);
    EXPECT_FALSE(timer->systemRunning) << "interval 0 stops it";
    ui.advance(500);
    EXPECT_EQ(ticks, 3);

    // No start() follows, yet the timer runs again: interval 0 halted the system timer but left
    // the timer enabled.
    timer->interval.set(100);
    timer->frameSynchronized.set(true);
    EXPECT_TRUE(timer->systemRunning) << "no render loop: a system timer";
    ui.frameLoopActive.set(true);
    EXPECT_TRUE(timer->systemRunning) << "a render loop starting later changes nothing until a restart";
    // The choice between a system timer and the render loop is made at a restart. From here the
    // interface holds the timer and fires it with the frame, so the system timer must be off or it
    // would tick twice.
    timer->restart();
    EXPECT_FALSE(timer->systemRunning);
    EXPECT_EQ(ui.heldTimers(), (std::vector<Timer*>{timer}));
    ui.fireHeldTimers();
    EXPECT_EQ(ticks, 4);
    // Stopping must also take the timer off the held list, or the next frame would still fire it.
    timer->stop();
    EXPECT_TRUE(ui.heldTimers().empty());
}

TEST(Timer, aChangeOffTheInterfaceThreadIsAppliedByTheInterfaceThread) {
    FakeInterface ui;
    auto* root = new RootControl(ui);
    auto* timer = static_cast<FakeTimer*>(ui.createTimer());
    auto* doomed = static_cast<FakeTimer*>(ui.createTimer());
    std::thread render([&] {
        // The render thread changes timers only while it holds the window's lock.
        ScopedLock lock(root->criticalSection());
        timer->interval.set(50);
        timer->enabled.set(true);
        doomed->enabled.set(true);
    });
    // Joined before the checks, so the plain fields of the fake timers are read with no other
    // thread at work.
    render.join();
    EXPECT_FALSE(timer->systemRunning) << "nothing is applied off the interface thread";
    // Deleted while its change from the render thread still waits. The queue run below must skip
    // it and still apply the change of the other timer.
    delete doomed;
    ui.processQueue(Kind::timer);
    // The interval and the enabling were set separately on the other thread; the run applies the
    // final state, a running timer at 50.
    EXPECT_TRUE(timer->systemRunning);
    EXPECT_EQ(timer->systemInterval, 50);
}

TEST(UserInterface, teardownDeletesWhatNobodyDeletedWithoutTouchingTheCapture) {
    /** Records every capture change, and those made during the teardown apart. */
    struct CaptureLog {
        int duringTeardown = 0;
        int before = 0;
    };
    class RecordingRoot : public RootControl {
    public:
        RecordingRoot(UserInterface& ui, CaptureLog& captureLog) : RootControl(ui), log(captureLog) {}
        // Counts first and then forwards, so the capture still works as usual. The interface's
        // destroying flag decides which counter takes the change.
        Control* setMouseCapture(Control* control) override {
            ++(userInterface().isDestroying() ? log.duringTeardown : log.before);
            return RootControl::setMouseCapture(control);
        }

    private:
        CaptureLog& log;
    };
    // Outlives the block below, because the root writes to it through a reference while the
    // interface is being destroyed.
    CaptureLog log;
    std::weak_ptr<const void> alive;
    {
        FakeInterface ui;
        auto* c = new Control(ui); // made before the root: deleted while the root still holds its capture
        auto* root = new RecordingRoot(ui, log);
        root->setFrame(0, 0, 100, 100);
        c->setFrame(0, 0, 50, 50);
        c->parent.set(root);
        // A weak reference to the control's life token: it does not keep the control alive and can
        // be asked after the interface is gone, when the pointer c may no longer be used.
        alive = c->liveness();
        // The point (10, 10) lies within the child's 50 x 50 frame, so the press gives the child
        // the capture. This sets up the situation the teardown must cope with: the root holding a
        // control that is deleted first.
        root->handleButtonDown(0, {10, 10}, 8);
        ASSERT_EQ(root->captured(), c);
        ASSERT_EQ(log.before, 1);
    }
    EXPECT_TRUE(alive.expired());
    EXPECT_EQ(log.duringTeardown, 0);
}

TEST(UserInterface, aBackingScaleChangeFiresItsEventOncePerRealChange) {
    FakeInterface ui;
    new RootControl(ui);
    int events = 0;
    struct Counter {
        int& n;
        void fired() { ++n; }
    };
    Counter counter{events};
    ui.backingScaleChangedEvent.add(NotifyEvent::bind(counter, &Counter::fired));
    ui.backing().setScaleFactor(2.0f);
    EXPECT_EQ(events, 1);
    // The same factor again. An event here would make listeners redo work that depends on the
    // scale for nothing.
    ui.backing().setScaleFactor(2.0f);
    EXPECT_EQ(events, 1) << "no change, no call";
}

TEST(EventQueue, threadsPostWhileTheInterfaceThreadDrains) {
    // Producers push messages lock-free; a render thread posts deferred calls under the window's lock;
    // the interface thread drains both queues. Every message arrives once, in each producer's order.
    constexpr int kProducers = 3;
    constexpr int kPerProducer = 2000;
    constexpr int kRenderCalls = 200;
    FakeInterface ui;
    auto* root = new RootControl(ui);
    struct Counts : UserInterface::Listener {
        void handleMessage(int code, int argument) override {
            // Also keeps the two array indexes below in range, since the code is used as the
            // producer's number.
            if (code < 0 || code >= kProducers) return;
            // Even arguments travel in the timer queue, odd ones in the frame queue: each queue keeps the order.
            int& last = lastSeen[static_cast<std::size_t>(code)][static_cast<std::size_t>(argument % 2)];
            inOrder = inOrder && argument > last;
            last = argument;
            ++received;
        }
        void toolTipChanged(const std::string&) override {}
        // Start values lie below the first argument of each slot: 0 in the timer queue and 1 in
        // the frame queue. The slots are separate because the two queues are drained in turn, so
        // order between them is not promised.
        std::array<std::array<int, 2>, kProducers> lastSeen{{{-2, -1}, {-2, -1}, {-2, -1}}};
        bool inOrder = true;
        int received = 0;
    } counts;
    ui.addListener(counts);
    std::vector<std::pair<int, int>> calls;
    auto* target = new CallTarget(ui, 1, calls);

    // Three producers and the render thread. Each counts itself out after its last post, and the
    // drain loop below runs until all four have done so.
    std::atomic<int> running{kProducers + 1};
    std::vector<std::thread> threads;
    for (int p = 0; p < kProducers; ++p) {
        threads.emplace_back([&, p] {
            for (int i = 0; i < kPerProducer; ++i) {
                // Must match the slot choice by argument % 2 in the listener, or the order check
                // would mix values from both queues.
                const Kind kind = (i % 2) == 0 ? Kind::timer : Kind::frame;
                while (!ui.postMessage(kind, p, i)) std::this_thread::yield();
            }
            running.fetch_sub(1);
        });
    }
    threads.emplace_back([&] {
        for (int i = 0; i < kRenderCalls; ++i) {
            ScopedLock lock(root->criticalSection());
            // The loop number travels as the code, not the argument, because the code is what the
            // target writes into its log.
            ui.post(*target, i, 0, Kind::frame);
        }
        running.fetch_sub(1);
    });
    // Draining has to go on while the producers run. They retry on a full queue, so joining them
    // first could wait forever for room that nobody makes.
    while (running.load() > 0) {
        ui.processQueue(Kind::timer);
        ui.processQueue(Kind::frame);
    }
    for (std::thread& t : threads)
        t.join();
    // A last value can be pushed after the loop's final pass over its queue but before its thread
    // counts itself out. These two runs collect what is left once all threads have ended.
    ui.processQueue(Kind::timer);
    ui.processQueue(Kind::frame);
    EXPECT_EQ(counts.received, kProducers * kPerProducer);
    EXPECT_TRUE(counts.inOrder);
    ASSERT_EQ(calls.size(), static_cast<std::size_t>(kRenderCalls));
    for (int i = 0; i < kRenderCalls; ++i)
        EXPECT_EQ(calls[static_cast<std::size_t>(i)].second, i);
    // The listener is destroyed before the interface, being declared after it, so it must leave
    // the interface's list first.
    ui.removeListener(counts);
}

TEST(UserInterface, aBackgroundPictureIsWidenedByRepeatingItsRightPart) {
    struct Probe {
        float x;
        float y;
        Color expected;
        const char* catches;
    };
    const Color red{255, 0, 0, 255}, green{0, 255, 0, 255}, blue{0, 0, 255, 255}, none{0, 0, 0, 0};
    FakeInterface ui;
    auto* root = new RootControl(ui);
    // The root's size has to be known before the picture is set, because the widened background is
    // made to fit it: 150 x 60 here.
    root->setFrame(0, 0, 150, 60);
    auto picture = ui.createBitmap();
    picture->setSize(100, 40);
    Canvas& canvas = picture->getCanvas();
    canvas.fillRect({0, 0, 60, 40}, red);
    canvas.fillRect({60, 0, 80, 40}, green);
    canvas.fillRect({80, 0, 100, 40}, blue);
    ui.setBackgroundImage(*picture);
    const Bitmap* background = ui.backgroundImage();
    ASSERT_NE(background, nullptr);
    EXPECT_EQ(background->width(), 150);
    EXPECT_EQ(background->height(), 60);
    // The missing 50 columns repeat the picture's last 50, from x = 50. So 105 shows column 55,
    // red; 115 shows 65, green; and 145 shows 95, blue. Rows from 40 down stay transparent, as the
    // height is not filled.
    const Probe probes[] = {
        {10, 10, red, "the picture is copied to the top-left"},
        {90, 10, blue, "up to its right edge"},
        {105, 10, red, "the band starts at x = 2 x 100 - 150 of the picture"},
        {115, 10, green, "and keeps the picture's columns"},
        {145, 39, blue, "down to the picture's last row"},
        {145, 45, none, "but not below the picture"},
        {10, 50, none, "nothing is stretched under the picture"},
    };
    for (const Probe& p : probes) {
        SCOPED_TRACE(p.catches);
        EXPECT_EQ(background->getPixel(static_cast<int>(p.x), static_cast<int>(p.y)), p.expected);
    }

    auto exact = ui.createBitmap();
    exact->setSize(150, 60);
    exact->getCanvas().fillRect({0, 0, 150, 60}, green);
    // Replaces the first background, so the image is asked for again below and the earlier pointer
    // is not used any more.
    ui.setBackgroundImage(*exact);
    EXPECT_EQ(ui.backgroundImage()->getPixel(149, 59), green) << "a picture of the root's size is used as it is";
    auto window = ui.createBitmap();
    window->setSize(150, 60);
    root->paintDirty(*window);
    EXPECT_EQ(window->getPixel(75, 30), green) << "the root paints the background";
}

TEST(UserInterface, withoutABackgroundPictureTheRootPaintsGrey) {
    FakeInterface ui;
    auto* root = new RootControl(ui);
    root->setFrame(0, 0, 20, 10);
    auto window = ui.createBitmap();
    window->setSize(20, 10);
    root->paintDirty(*window);
    // The last pixel of the bitmap: grey there shows that the paint reached the far corner of a
    // new root without a separate request to repaint.
    EXPECT_EQ(window->getPixel(19, 9), Color::grey(192));
}

TEST(UserInterface, aHandlerThatClosesTheWindowEndsTheQueueRunSafely) {
    // On the heap and without an owner in the test, because the handler deletes it in the middle
    // of processQueue. No line after that run may use the pointer.
    auto* ui = new FakeInterface;
    new RootControl(*ui);
    struct Closer : UserInterface::Listener {
        void handleMessage(int, int) override {
            // The listener is not part of the window, so its counter survives the delete. A second
            // call would delete the window twice, which is why the remaining message must be
            // dropped.
            ++calls;
            delete window;
        }
        void toolTipChanged(const std::string&) override {}
        FakeInterface* window = nullptr;
        int calls = 0;
    } closer;
    closer.window = ui;
    ui->addListener(closer);
    ui->postMessage(Kind::timer, 1, 0);
    ui->postMessage(Kind::timer, 2, 0);
    // Taken while the interface still exists. This reference lets the test ask the queue about its
    // state after the window is gone.
    const std::shared_ptr<UserInterface::EventQueue> queue = ui->eventQueue();
    ui->processQueue(Kind::timer);
    EXPECT_EQ(closer.calls, 1) << "the values after the window closed are dropped";
    EXPECT_FALSE(queue->isAttached());
}

TEST(UserInterface, onlyTheReservedCodeWithArgumentZeroIsTheMarker) {
    struct Case {
        int code;
        int argument;
        bool reachesListeners;
        const char* catches;
    };
    // Code and argument must both match for the marker. Argument 1 is the id of the timer made
    // below, so a queue that took it for a restart request would find a real timer and raise its
    // start count.
    const Case cases[] = {
        {UserInterface::kReservedCode, 0, false, "the marker runs the deferred calls and is no message"},
        {UserInterface::kReservedCode, 1, true, "any other argument is a message, not a timer restart"},
        {UserInterface::kReservedCode, -1, true, "a negative argument too"},
        {-1025, 0, true, "another code with argument 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        FakeInterface ui;
        new RootControl(ui);
        auto* timer = static_cast<FakeTimer*>(ui.createTimer());
        timer->interval.set(100);
        timer->start();
        ASSERT_EQ(timer->id(), 1) << "the argument names a timer that exists";
        // start() has already counted once, so the later check compares with this value and not
        // with 0.
        const int startsBefore = timer->systemStarts;
        RecordingListener listener;
        ui.addListener(listener);
        ui.postMessage(Kind::timer, c.code, c.argument);
        ui.processQueue(Kind::timer);
        EXPECT_EQ(listener.messages.size(), c.reachesListeners ? 1u : 0u);
        EXPECT_EQ(timer->systemStarts, startsBefore) << "nobody outside the toolkit restarts a timer";
        ui.removeListener(listener);
    }
}

TEST(UserInterface, aListenerRemovedByAnEarlierOneIsNotCalled) {
    FakeInterface ui;
    new RootControl(ui);
    struct Remover : UserInterface::Listener {
        void handleMessage(int, int) override {
            ++messages;
            // The list changes while the interface is walking through it. The walk must notice
            // that the next listener has gone, or it would call one that its owner may already
            // have destroyed.
            if (other != nullptr) ui->removeListener(*other);
        }
        void toolTipChanged(const std::string&) override {
            ++toolTips;
            if (other != nullptr) ui->removeListener(*other);
        }
        UserInterface* ui = nullptr;
        Remover* other = nullptr;
        int messages = 0;
        int toolTips = 0;
    };
    Remover first, last;
    first.ui = &ui;
    last.ui = &ui;
    ui.addListener(first);
    ui.addListener(last);
    // The link goes one way: first has no other and removes nobody, so a call that reached it
    // would show up in its counter.
    last.other = &first; // the last registered is told first and removes the other
    ui.postMessage(Kind::frame, 5, 0);
    ui.processQueue(Kind::frame);
    EXPECT_EQ(last.messages, 1);
    EXPECT_EQ(first.messages, 0);

    ui.addListener(first); // tool tips go from the first registered to the last: the other way round
    ui.setToolTip("tip");
    // Firing the timer by hand ends the delay at once, so the test does not depend on its length.
    ui.toolTipTimer()->fire();
    EXPECT_EQ(last.toolTips, 1);
    EXPECT_EQ(first.toolTips, 0);
}

TEST(EventQueue, aFullQueueDropsAndCountsWithoutLockingOrAllocating) {
    FakeInterface ui;
    const std::shared_ptr<UserInterface::EventQueue> queue = ui.eventQueue();
    int accepted = 0;
    // Starts as true, the wrong answer, so the check below fails if the push past the end never
    // ran.
    bool overflowAccepted = true;
    // Results go into plain variables and are checked after the run. A test assertion in here
    // could allocate or lock by itself and spoil the report.
    const auto push = [&] {
        for (int i = 0; i < UserInterface::EventQueue::kCapacity; ++i)
            accepted += queue->push(Kind::frame, 1, i) ? 1 : 0;
        // The argument -1 marks the value too many. It must be refused and counted, and must not
        // push out one that was already accepted.
        overflowAccepted = queue->push(Kind::frame, 1, -1);
    };
    const realtime::Report report = realtime::runAsAudioThread(push, std::chrono::seconds(10));
    EXPECT_EQ(report.allocations, 0u) << "the nodes are made with the queue";
    EXPECT_EQ(report.locks, 0u);
    // System calls are checked where the probe could trap them; elsewhere their count says
    // nothing.
    if (report.systemCallsTrapped) {
        EXPECT_EQ(report.systemCalls, 0u) << "first: " << report.firstSystemCall;
    }
    EXPECT_EQ(accepted, UserInterface::EventQueue::kCapacity);
    EXPECT_FALSE(overflowAccepted);
    EXPECT_EQ(queue->droppedCount(), 1u);
    EXPECT_TRUE(queue->push(Kind::timer, 1, 0)) << "each queue has its own room";

    RecordingListener listener;
    ui.addListener(listener);
    ui.processQueue(Kind::frame);
    ASSERT_EQ(listener.messages.size(), static_cast<std::size_t>(UserInterface::EventQueue::kCapacity));
    // The accepted arguments run from 0 to kCapacity - 1, so the last one delivered must be
    // kCapacity - 1 and not the refused -1.
    EXPECT_EQ(listener.messages.back().second, UserInterface::EventQueue::kCapacity - 1)
        << "the dropped value never arrives";
    EXPECT_TRUE(queue->push(Kind::frame, 1, 0)) << "a drained queue takes values again";
    ui.removeListener(listener);
}

TEST(EventQueue, theFrameQueuesTwoConsumersNeverOverlap) {
    // The interface thread and a painting thread both drain the frame queue while producers push: each value
    // arrives exactly once, and no two handlers run at the same time.
    constexpr int kProducers = 3;
    constexpr int kPerProducer = 3000;
    FakeInterface ui;
    auto* root = new RootControl(ui);
    struct Counts : UserInterface::Listener {
        void handleMessage(int code, int argument) override {
            // The exchange sets the flag and returns its old value in one step. An old value of
            // true means another handler is still between this line and the store, so two ran at
            // once.
            if (busy.exchange(true)) overlapped = true;
            seen[static_cast<std::size_t>(code)][static_cast<std::size_t>(argument)] += 1;
            ++received; // plain: the window's lock covers every handler
            busy.store(false);
        }
        void toolTipChanged(const std::string&) override {}
        std::array<std::array<int, kPerProducer>, kProducers> seen{};
        int received = 0;
        std::atomic<bool> busy{false};
        std::atomic<bool> overlapped{false};
    };
    // On the heap because the grid alone has 3 x 3000 = 9000 counters.
    auto counts = std::make_unique<Counts>();
    ui.addListener(*counts);
    std::atomic<int> producing{kProducers};
    std::atomic<bool> painting{true};
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p) {
        producers.emplace_back([&, p] {
            for (int i = 0; i < kPerProducer; ++i) {
                while (!ui.postMessage(Kind::frame, p, i))
                    std::this_thread::yield();
            }
            producing.fetch_sub(1);
        });
    }
    std::thread painter([&] {
        while (painting.load()) {
            // The painter drains with the window's lock already held, while the test's own thread
            // calls processQueue without taking it. Both ways must come out with one handler at a
            // time.
            RootControl::Lock lock(*root);
            ui.processQueue(Kind::frame);
        }
    });
    // This thread drains together with the painter for as long as values are produced, which makes
    // them compete for the same values.
    while (producing.load() > 0)
        ui.processQueue(Kind::frame);
    for (std::thread& t : producers)
        t.join();
    // Set after the producers are joined, so a consumer is running for as long as a producer may
    // be waiting for room. Values left when the painter stops are taken by the run below.
    painting.store(false);
    painter.join();
    ui.processQueue(Kind::frame);
    EXPECT_EQ(counts->received, kProducers * kPerProducer);
    EXPECT_FALSE(counts->overlapped.load());
    // Counts each value not seen exactly once, lost ones as well as repeated ones. The total alone
    // could hide one loss behind one repeat.
    int duplicates = 0;
    for (const auto& row : counts->seen) {
        for (const int n : row)
            duplicates += n != 1 ? 1 : 0;
    }
    EXPECT_EQ(duplicates, 0);
    ui.removeListener(*counts);
}

TEST(RootControl, theWindowLockCountsItsDepthAndSurvivesTheWindowClosingUnderIt) {
    auto* ui = new FakeInterface;
    auto* root = new RootControl(*ui);
    {
        RootControl::Lock outer(*root);
        {
            RootControl::Lock inner(*root);
            EXPECT_EQ(root->lockDepth(), 2);
            // Gives up both levels, not just its own. With one level left, the thread below could
            // not get the lock and the join would hang.
            inner.release(); // a modal loop: another thread may take the lock meanwhile
            EXPECT_EQ(root->lockDepth(), 0);
            std::thread([&] { RootControl::Lock other(*root); }).join();
            // Restores the depth of 2 that release gave up, so that the destructors of inner and
            // outer each find a level to undo.
            inner.reacquire();
            EXPECT_EQ(root->lockDepth(), 2);
        }
        EXPECT_EQ(root->lockDepth(), 1);
    }
    EXPECT_EQ(root->lockDepth(), 0);

    struct Closer : UserInterface::Listener {
        void handleMessage(int, int) override { delete window; }
        void toolTipChanged(const std::string&) override {}
        FakeInterface* window = nullptr;
    } closer;
    closer.window = ui;
    ui->addListener(closer);
    ui->postMessage(Kind::frame, 1, 0);
    {
        // The window layer holds the lock around the message; the handler deletes the window under it.
        RootControl::Lock windowLayer(*root);
        ui->processQueue(Kind::frame);
    }
    // Reaching this point is the result: touching the dead root would show as a crash or in a
    // memory checker, not as a failed comparison.
    SUCCEED() << "neither Lock touched the dead root";
}

TEST(RootControl, releaseLockLetsOtherThreadsInAndLeavesTheOpenLocksInert) {
    FakeInterface ui;
    auto* root = new RootControl(ui);
    // Held by pointer so that the test can end it at a chosen moment, before inner and while the
    // root still lives.
    auto outer = std::make_unique<RootControl::Lock>(*root);
    RootControl::Lock inner(*root);
    // Lets go of both levels from outside the Lock objects, which now stand for levels they no
    // longer hold.
    root->releaseLock();
    EXPECT_EQ(root->lockDepth(), 0);
    std::atomic<bool> entered{false};
    std::thread([&] {
        RootControl::Lock other(*root);
        entered.store(true);
    }).join();
    EXPECT_TRUE(entered.load());
    inner.reacquire(); // nothing: the lock was let go under it
    // The destructor must not undo a level that is already gone: the depth stays at 0 and does not
    // fall to -1.
    outer.reset();
    EXPECT_EQ(root->lockDepth(), 0);
    root->releaseLock(); // nothing at depth 0
    // Shows that the lock is still in balance after the calls without effect. Had one of them
    // taken it on this thread, the new thread would wait and the join would not return.
    std::thread([&] { RootControl::Lock again(*root); }).join();
}
