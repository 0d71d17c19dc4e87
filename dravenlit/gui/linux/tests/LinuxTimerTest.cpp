// The timer's hand-over to its host: when the host is asked to run or stop it, and its identifier.
#include "dravenlit/gui/linux/LinuxTimer.h"

#include "dravenlit/gui/tests/FakeInterface.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace gui::test {
namespace {

/** Records what the timers ask and numbers them as the window control does. */
class RecordingHost : public LinuxTimerHost {
public:
    void startTimer(LinuxTimer& timer) override {
        if (timer.systemTimerId() == 0) timer.setSystemTimerId(++lastId);
        running.push_back(&timer);
        intervals.push_back(timer.systemInterval().count());
    }
    void stopTimer(LinuxTimer& timer) override {
        ++stops;
        std::erase(running, &timer);
    }
    int lastId = 1;
    int stops = 0;
    std::vector<LinuxTimer*> running;
    std::vector<long long> intervals;
};

class LinuxTimerFixture : public ::testing::Test {
protected:
    gui::testing::FakeInterface ui;
    RecordingHost host;
};

TEST_F(LinuxTimerFixture, startsAndStopsOnTheHostKeepingItsIdentifier) {
    auto timer = std::make_unique<LinuxTimer>(ui, &host);
    EXPECT_EQ(timer->systemTimerId(), 0);
    timer->interval.set(40);
    timer->start();
    ASSERT_EQ(host.running.size(), 1u);
    EXPECT_TRUE(timer->isActive());
    EXPECT_EQ(timer->systemTimerId(), 2);
    EXPECT_EQ(host.intervals.back(), 40);

    // A new interval restarts it: one deadline, the same identifier.
    timer->interval.set(25);
    EXPECT_EQ(host.running.size(), 1u);
    EXPECT_EQ(host.intervals.back(), 25);
    timer->stop();
    EXPECT_TRUE(host.running.empty());
    EXPECT_FALSE(timer->isActive());
    timer->start();
    EXPECT_EQ(timer->systemTimerId(), 2);
    timer->setSystemTimerId(9); // an identifier once given stays
    EXPECT_EQ(timer->systemTimerId(), 2);

    // Deleted while running: the host lets it go.
    timer.reset();
    EXPECT_TRUE(host.running.empty());
}

TEST_F(LinuxTimerFixture, stoppingWhatNeverRanOrCannotRunDoesNothing) {
    LinuxTimer idle(ui, &host);
    idle.stop();
    idle.interval.set(0); // a changed property restarts it: stopped, and 0 ms keeps it so
    idle.start();
    EXPECT_EQ(host.stops, 0);
    EXPECT_TRUE(host.running.empty());

    LinuxTimer orphan(ui, nullptr);
    orphan.start();
    EXPECT_FALSE(orphan.isActive());

    // A host that goes first detaches its timers: they never call it again.
    LinuxTimer detached(ui, &host);
    detached.start();
    detached.detachHost();
    host.running.clear();
    detached.stop();
    detached.start();
    EXPECT_EQ(host.stops, 0);
    EXPECT_TRUE(host.running.empty());
    EXPECT_EQ(detached.host(), nullptr);
}

} // namespace
} // namespace gui::test
