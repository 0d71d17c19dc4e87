/*
 * Checks the named semaphore's result codes, its limit of one, and its handling of existing,
 * missing and overlong names. Most tests wait with a timeout of 0, which asks for the state
 * without blocking.
 */
#include "bridge/ipc/NamedSemaphore.h"
#include "bridge/ipc/tests/TestNames.h"
#include "platform/system/MessageBox.h"
#include "platform/testing/ChildProcess.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>

using bridge::NamedSemaphore;
using bridge::test::uniqueName;

namespace {
constexpr const char* kSemaphorePrefix = "nst";
} // namespace

TEST(NamedSemaphore, answersTheDesignsWaitCodes) {
    NamedSemaphore taken, free;
    // The second argument tells whether the semaphore starts out taken: true gives a count of 0,
    // false a count of 1.
    ASSERT_TRUE(taken.create(uniqueName(kSemaphorePrefix, "a"), true));
    ASSERT_TRUE(free.create(uniqueName(kSemaphorePrefix, "b"), false));
    EXPECT_EQ(taken.wait(0), NamedSemaphore::kTimedOut);
    EXPECT_EQ(free.wait(0), NamedSemaphore::kTaken);
    EXPECT_EQ(free.wait(0), NamedSemaphore::kTimedOut) << "a taken semaphore leaves the count at 0";
    NamedSemaphore never;
    // This one was neither created nor opened, so the wait has to fail rather than time out.
    EXPECT_EQ(never.wait(0), NamedSemaphore::kFailed);
}

TEST(NamedSemaphore, refusesAReleaseAboveTheMaximumCount) {
    NamedSemaphore s;
    ASSERT_TRUE(s.create(uniqueName(kSemaphorePrefix, "c"), false));
    // The semaphore starts free with its count at the maximum, so this release changes nothing and
    // returns 0. After one wait there is room again, and a successful release returns the same
    // value as a successful wait.
    EXPECT_EQ(s.release(), 0);
    EXPECT_EQ(s.wait(0), NamedSemaphore::kTaken);
    EXPECT_EQ(s.release(), NamedSemaphore::kTaken);
    EXPECT_EQ(s.wait(0), NamedSemaphore::kTaken);
}

TEST(NamedSemaphore, reportsAnExistingNameButKeepsAUsableHandle) {
    // Must exist before the second create, whose message it collects for the checks below.
    platform::CapturedMessages boxes;
    NamedSemaphore first, second;
    const std::string name = uniqueName(kSemaphorePrefix, "d");
    ASSERT_TRUE(first.create(name, true));
    EXPECT_FALSE(second.create(name, true));
    EXPECT_EQ(second.errorCode(), 183);
    ASSERT_EQ(boxes.messages().size(), 1u);
    EXPECT_EQ(boxes.messages()[0].caption, "test");
    EXPECT_EQ(boxes.messages()[0].text, "\nThe specified semaphore already exists (" + name + ")");
    // The semaphore was created taken, so the wait on first can only succeed through this release
    // by second.
    EXPECT_EQ(second.release(), NamedSemaphore::kTaken);
    EXPECT_EQ(first.wait(0), NamedSemaphore::kTaken) << "both objects name one semaphore";
}

TEST(NamedSemaphore, failsToOpenAMissingNameAndRecordsWhy) {
    NamedSemaphore s;
    EXPECT_FALSE(s.open(uniqueName(kSemaphorePrefix, "missing")));
    EXPECT_NE(s.errorCode(), 0);
    EXPECT_FALSE(s.isValid());
}

TEST(NamedSemaphore, refusesOverlongNames) {
    NamedSemaphore s;
    // One character above the limit, the shortest name that must be refused.
    EXPECT_FALSE(s.create(std::string(NamedSemaphore::kMaxNameLength + 1, 'x'), true));
    EXPECT_FALSE(s.isValid());
}

TEST(NamedSemaphore, waitsAboutTheGivenTime) {
    NamedSemaphore s;
    ASSERT_TRUE(s.create(uniqueName(kSemaphorePrefix, "e"), true));
    const auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(s.wait(150), NamedSemaphore::kTimedOut);
    const auto waited = std::chrono::steady_clock::now() - before;
    EXPECT_GE(waited, std::chrono::milliseconds{150});
    // The upper bound leaves 1000 ms beyond the timeout for a busy machine to wake the thread.
    EXPECT_LT(waited, std::chrono::milliseconds{1150});
}
