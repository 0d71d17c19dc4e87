/*
 * Checks how controller values become knob movements, button clicks and an on-screen hold picture.
 * controllerChanged takes a value, the controller map turns its number into an entry, and the
 * entry compares the value with its last one to move a knob relatively or click a button. On the
 * interface thread the effect is there when the call returns; from another thread it waits until
 * the timer queue is processed. The map is reached through a static function, not owned by the
 * fixture, so it is emptied before and after each test.
 */
#include "dravenlit/interface/MidiControlManager.h"

#include "dravenlit/gui/Animator.h"
#include "dravenlit/gui/Bitmap.h"
#include "dravenlit/gui/Image.h"
#include "dravenlit/gui/Menu.h"
#include "dravenlit/gui/RootControl.h"
#include "dravenlit/gui/Timer.h"
#include "dravenlit/gui/ValueControl.h"
#include "dravenlit/gui/tests/FakeInterface.h"
#include "dravenlit/interface/AnimateIntProperty.h"
#include "dravenlit/interface/GenericPluginInterface.h"
#include "dravenlit/plugin/ControllerMapping.h"
#include "dravenlit/plugin/tests/TestPlugin.h"

#include "MidiTestImages.h"
#include "RealTimeProbe.h"
#include "dravenlit/core/tests/TemporarySettingsRoot.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using gui::testing::FakeInterface;
// Targets from this base on are the manager's own entries in the order of addControl: the knob is
// the base itself, the button the base + 1. Smaller targets are plug-in parameters, such as 0 for
// Gain.
constexpr std::int32_t kEntry0 = MidiControlManager::kEntryTargetBase;

/** A value control that writes down its gesture phases. */
class GestureLoggingControl : public gui::ValueControl {
public:
    explicit GestureLoggingControl(gui::UserInterface& ui) : ValueControl(ui) {}
    void gesture(int phase, int delta) override {
        phases.push_back(phase);
        ValueControl::gesture(phase, delta);
    }
    int count(int phase) const { return static_cast<int>(std::count(phases.begin(), phases.end(), phase)); }
    std::vector<int> phases;
};

class ClickCounter {
public:
    void clicked() { ++clicks; }
    int clicks = 0;
};

class MidiControlManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Asymmetric, so that its mirror image can be told from it.
        images.add(MidiControlManager::kHoldImageName, 4, 2, {0, 0, 255, 255}, 1, {255, 0, 0, 255});
        plugin = TestPlugin::create(1);
        auto made = std::make_unique<FakeInterface>();
        ui = made.get();
        auto* root = new gui::RootControl(*ui);
        root->setFrame(0, 0, 900, 540);
        window = std::make_unique<GenericPluginInterface>(std::move(made), *plugin, nullptr);
        manager = std::make_unique<MidiControlManager>(*window);
        knob = new GestureLoggingControl(*ui);
        knob->parent.set(ui->rootControl());
        knob->maximum.set(1000);
        knob->value.set(500);
        button = new GestureLoggingControl(*ui);
        button->parent.set(ui->rootControl());
        // Both controls have the same class, and the manager takes the one with a click handler
        // for a button, so the handler has to be set before addControl.
        button->clickedEvent.setHandler(NotifyEvent::bind(counter, &ClickCounter::clicked));
        manager->addControl(*knob, "Band Gain");
        manager->addControl(*button, "Next Band");
        map().clear();
        map().assign(20, kEntry0);
        map().assign(21, kEntry0 + 1);
    }
    void TearDown() override {
        map().clear();
        // The manager goes before the window because it removes its decoder from the window's
        // midiReceivers, and the window goes before the plug-in it was built on.
        manager.reset();
        window.reset();
        plugin.reset();
    }
    static ControllerMapping& map() { return *GenericPlugin::controllerMap(); }
    void send(std::int32_t controller, std::initializer_list<int> values) {
        for (int v : values) manager->controllerChanged(controller, v);
    }
    const MidiControlManager::ControlEntry& entry(int k) const {
        return manager->entries()[static_cast<std::size_t>(k)];
    }

    MidiTestImages images;
    TemporarySettingsRoot settingsRoot;
    std::unique_ptr<TestPlugin> plugin;
    FakeInterface* ui = nullptr;
    std::unique_ptr<GenericPluginInterface> window;
    std::unique_ptr<MidiControlManager> manager;
    GestureLoggingControl* knob = nullptr;
    GestureLoggingControl* button = nullptr;
    ClickCounter counter;
};

TEST_F(MidiControlManagerTest, registersButtonsByTheirClickHandlerAndStartsIdle) {
    EXPECT_FALSE(entry(0).isButton);
    EXPECT_TRUE(entry(1).isButton);
    EXPECT_EQ(entry(0).lastValue, -1);
    EXPECT_EQ(entry(0).tracker.fineFactor.get(), 0.05f);
    EXPECT_EQ(entry(0).tracker.dragDistance.get(), 64.0f);
    EXPECT_EQ(manager->holdPicture().opacity.get(), 0);
}

TEST_F(MidiControlManagerTest, theFirstMessageAfterIdleOrAMapChangeOnlyOpensTheGestureAndSetsTheReference) {
    send(20, {64});
    EXPECT_EQ(knob->phases, (std::vector<int>{gui::kGestureBegin}));
    EXPECT_EQ(knob->value.get(), 500) << "the first message moves nothing";
    EXPECT_EQ(entry(0).state, MidiControlManager::moving);
    EXPECT_EQ(entry(0).lastValue, 64);
    // The reference is now 64, so 74 counts as a rise of 10, and 70 after it as a fall of 4. Only
    // the differences move the knob, not the absolute values.
    send(20, {74});
    EXPECT_GT(knob->value.get(), 500) << "a rise moves the control up";
    const int moved = knob->value.get();
    send(20, {70});
    EXPECT_LT(knob->value.get(), moved) << "a fall moves it down, relatively";
    // Drops the reference but not the gesture: 100 after 70 would otherwise be a jump of 30, yet
    // no second begin is sent.
    window->controllerMapChanged.fire(window.get());
    EXPECT_EQ(entry(0).lastValue, -1);
    const int before = knob->value.get();
    send(20, {100});
    EXPECT_EQ(knob->value.get(), before) << "after a map change the next message only sets the reference";
    EXPECT_EQ(knob->count(gui::kGestureBegin), 1) << "one gesture for the whole burst";
}

TEST_F(MidiControlManagerTest, theHardwareAtAnEndWithRoomLeftHoldsTheControlUntilItTurnsBack) {
    struct HoldCase {
        int start;
        std::initializer_list<int> approach;
        int end;
        int back;
        int resume;
        std::int32_t held;
        int picture;
        const char* catches;
    };
    const HoldCase cases[] = {
        {120, {120, 126}, 127, 120, 121, MidiControlManager::heldAtTop, 1, "at the top the mirrored picture"},
        {7, {7, 1}, 0, 6, 5, MidiControlManager::heldAtBottom, 0, "at the bottom the picture as stored"},
    };
    for (const HoldCase& c : cases) {
        SCOPED_TRACE(c.catches);
        // Longer than the one-second gesture end, so that each case starts from idle, without a
        // reference left by the one before.
        ui->advance(5000);
        knob->value.set(500);
        send(20, c.approach);
        // In the top case 120 sets the reference, 126 moves the knob, and 127 arrives while the
        // knob is still short of 1000, so it is held. Turning back to 120 moves nothing, and 121
        // then rises from there and resumes. The bottom case mirrors this with 7, 1, 0, 6 and 5.
        send(20, {c.end});
        EXPECT_EQ(entry(0).state, c.held);
        EXPECT_EQ(manager->shownHoldState(), c.held);
        const gui::Image& picture = manager->holdPicture();
        EXPECT_EQ(picture.opacity.get(), 255) << "no animator: shown at once";
        EXPECT_EQ(picture.picture().row(0)[0], manager->holdBitmap(c.picture).row(0)[0]);
        // Supports the check above: if the two bitmaps were alike in this pixel, it could not tell
        // the mirrored picture from the stored one.
        EXPECT_NE(manager->holdBitmap(0).row(0)[0], manager->holdBitmap(1).row(0)[0]);
        EXPECT_FLOAT_EQ(picture.frame.get().left, (900.0f - 4.0f) / 2.0f);
        EXPECT_EQ(ui->rootControl()->children().back(), &picture) << "on top of the window";
        const int stopped = knob->value.get();
        send(20, {c.back});
        EXPECT_EQ(knob->value.get(), stopped) << "turning back changes nothing";
        EXPECT_EQ(entry(0).state, c.held);
        send(20, {c.resume});
        EXPECT_EQ(entry(0).state, MidiControlManager::moving);
        EXPECT_NE(knob->value.get(), stopped) << "moving on the first way again resumes from where it stopped";
    }
    ui->advance(MidiControlManager::kGestureEndMs);
    EXPECT_EQ(manager->holdPicture().opacity.get(), 0) << "gone when no entry is held";
}

TEST_F(MidiControlManagerTest, anEndWithoutRoomLeftIsNoHold) {
    knob->value.set(1000);
    send(20, {120, 127});
    EXPECT_EQ(entry(0).state, MidiControlManager::moving);
    EXPECT_EQ(manager->shownHoldState(), MidiControlManager::moving);
}

TEST_F(MidiControlManagerTest, aButtonIsClickedOncePerRiseTo127) {
    // Clicks come at the first 127 and at the 127 after 64. The repeated 127 is no rise, 126 falls
    // short, and unlike a knob a button acts on its very first message.
    send(21, {127, 127, 100, 64, 127, 126});
    EXPECT_EQ(counter.clicks, 2);
    EXPECT_TRUE(button->phases.empty()) << "a button opens no gesture";
    EXPECT_FALSE(manager->endTimer().enabled.get());
}

TEST_F(MidiControlManagerTest, theGestureEndsOnceASecondAfterTheLastMessage) {
    send(20, {10, 20});
    ui->advance(999);
    // Sent at 999 ms, this moves the end from 1000 to 1999 ms. The next advance stops at 1998, and
    // the single millisecond after it reaches the end.
    send(20, {30});
    ui->advance(999);
    EXPECT_EQ(knob->count(gui::kGestureEnd), 0) << "each message restarts the second";
    ui->advance(1);
    EXPECT_EQ(knob->count(gui::kGestureEnd), 1);
    EXPECT_EQ(entry(0).state, MidiControlManager::idle);
    ui->advance(5000);
    EXPECT_EQ(knob->phases.back(), gui::kGestureEnd);
    EXPECT_EQ(knob->count(gui::kGestureEnd), 1) << "exactly once";
    EXPECT_EQ(knob->count(gui::kGestureBegin), 1);
}

TEST_F(MidiControlManagerTest, ignoresControllersBoundElsewhereOrBeyondTheEntries) {
    // Three ways to miss: a target one past the two entries, a target below the base, which is a
    // plug-in parameter, and an unassigned controller number above MIDI's highest, 127.
    map().assign(30, kEntry0 + 2);
    map().assign(31, 0);
    send(30, {1, 50, 127});
    send(31, {1, 50, 127});
    send(200, {1, 50});
    EXPECT_TRUE(knob->phases.empty());
    EXPECT_EQ(counter.clicks, 0);
}

TEST_F(MidiControlManagerTest, decodedChannelMessagesFromTheWindowsReceiversReachTheEntries) {
    ASSERT_EQ(window->midiReceivers.size(), 1u);
    // A control change packed with its status in the low byte: 0xB3 is a controller message on the
    // fourth channel, followed by controller 21 and value 127, together 0x7F15B3.
    const std::int32_t event[2] = {0xB3 | (21 << 8) | (127 << 16), 0};
    window->midiReceivers.front()(event);
    EXPECT_EQ(counter.clicks, 1);
    manager.reset();
    EXPECT_TRUE(window->midiReceivers.empty()) << "the manager takes its decoder with it";
}

TEST_F(MidiControlManagerTest, itsMenuItemsComeFirstUnderClearAsNumberAndName) {
    // 9 is lower than 20 and 21, so plain number order would put it first. It is bound to a
    // parameter and so follows the manager's own items.
    map().assign(9, 0);
    window->buildMidiMenu();
    gui::MenuItem* clear = window->midiMenuOf().item(0);
    ASSERT_NE(clear, nullptr);
    std::vector<std::string> texts;
    for (int i = 0; i < clear->count(); ++i) texts.push_back(clear->item(i)->text.get());
    EXPECT_EQ(texts, (std::vector<std::string>{"20: Band Gain", "21: Next Band", "9: Gain", "-", "Clear All"}));
    clear->item(0)->select();
    EXPECT_EQ(map().targetOf(20), ControllerMapping::kNoTarget);
}

TEST_F(MidiControlManagerTest, fromAnAudioLikeThreadItNeitherAllocatesNorLocksNorCallsTheSystem) {
    MidiControlManager& target = *manager;
    const realtime::Report report = realtime::runAsAudioThread(
        [&target] {
            // Runs off the interface thread, so these 64 values and the button's 127 only wait in
            // a queue. The knob moves and the button clicks when processQueue runs below.
            for (int v = 1; v <= 64; ++v) target.controllerChanged(20, v);
            target.controllerChanged(21, 127);
        },
        std::chrono::seconds{20});
    EXPECT_EQ(report.allocations, 0u);
    EXPECT_EQ(report.locks, 0u);
    EXPECT_EQ(report.systemCalls, 0u) << report.firstSystemCall;
    EXPECT_TRUE(knob->phases.empty()) << "nothing is applied off the interface thread";
    ui->processQueue(gui::UserInterface::QueueKind::timer);
    EXPECT_EQ(counter.clicks, 1);
    EXPECT_EQ(knob->count(gui::kGestureBegin), 1);
    EXPECT_GT(knob->value.get(), 500);
}

TEST_F(MidiControlManagerTest, messagesFromTwoThreadsReachTheInterfaceThreadWhileItDrains) {
    std::atomic<int> finished{0};
    const auto sender = [&](std::int32_t controller) {
        // 300 values run through 0 to 127 twice and then up to 43, so each sender reaches 127
        // exactly twice.
        for (int i = 0; i < 300; ++i) manager->controllerChanged(controller, i % 128);
        finished.fetch_add(1);
    };
    std::thread first(sender, 20);
    std::thread second(sender, 21);
    while (finished.load() < 2) ui->processQueue(gui::UserInterface::QueueKind::timer);
    first.join();
    second.join();
    // Values sent after the loop's last pass could still be waiting, so one more pass runs once
    // both senders have ended.
    ui->processQueue(gui::UserInterface::QueueKind::timer);
    EXPECT_EQ(counter.clicks, 2) << "two rises to 127 on the button's controller";
    EXPECT_EQ(knob->count(gui::kGestureBegin), 1);
}

TEST_F(MidiControlManagerTest, animateIntPropertyStepsTowardsItsEndAndCancelsOnAnEqualOne) {
    gui::Animator animator(*ui);
    animator.running.set(true);
    gui::Image& picture = manager->holdPicture();
    EXPECT_EQ(gui::animateIntProperty(nullptr, picture.opacity, 40, &picture, 0, 1), nullptr);
    EXPECT_EQ(picture.opacity.get(), 40) << "without an animator at once";
    ASSERT_NE(gui::animateIntProperty(&animator, picture.opacity, 240, &picture, 400, 1), nullptr);
    ui->advance(200);
    EXPECT_GT(picture.opacity.get(), 40);
    EXPECT_LT(picture.opacity.get(), 240) << "the given duration, not the default 200 ms";
    const int halfway = picture.opacity.get();
    // Asking for the value it already has starts nothing and returns null, but still stops the run
    // towards 240, so the second that follows leaves the opacity where it was.
    EXPECT_EQ(gui::animateIntProperty(&animator, picture.opacity, halfway, &picture, 0, 1), nullptr);
    ui->advance(1000);
    EXPECT_EQ(picture.opacity.get(), halfway) << "an equal end cancels the running transition";
}

} // namespace
