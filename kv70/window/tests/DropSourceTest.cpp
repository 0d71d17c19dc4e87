/*
 * Checks when a mouse press turns into a drag. The tests feed a press and then moves to
 * trackDragGesture, which answers that it is not involved, still tracking, or that the drag
 * starts. The gesture's state lives in the source between calls, so a move counts only after an
 * accepted press. A fake clock replaces the real one, which makes the delay exact without waiting.
 */
#include "kv70/window/DropSource.h"

#include "kv70/window/WindowEvents.h"

#include <gtest/gtest.h>

using namespace Zh::Rwo;

namespace {

// The clock is installed as a plain function, so its time lies in a global that the tests set and
// advance.
std::uint32_t fakeNow = 1000;
std::uint32_t fakeClock() {
    return fakeNow;
}

// Agrees only left of x = 100, so a press at 50 can be tracked and one at 150 is refused.
class Draggable : public DropSource {
public:
    bool canStartDrag(const MouseEvent& event) override { return event.x < 100; }
};

// The clock is shared by all sources, so the destructor takes the fake one out even when an ASSERT
// leaves the test early.
struct ClockScope {
    ClockScope() { DropSource::setClock(fakeClock); }
    ~ClockScope() { DropSource::setClock(nullptr); }
};

// The tests use action 1 for a press, 2 for a release and 3 for a double click.
MouseEvent press(std::int32_t x, std::int32_t y, std::int32_t action = 1) {
    return {x, y, 0, 1, action};
}

std::int32_t moveTo(DropSource& source, std::int32_t x, std::int32_t y) {
    const MouseMoveEvent move{x, y, 0};
    return source.trackDragGesture(kMouseMoveEvent, &move);
}

struct GestureCase {
    const char* catches;
    std::int32_t delay;
    std::int32_t dx, dy;
    std::uint32_t after; // ms after the press
    std::int32_t expected;
};

} // namespace

TEST(DropSource, startsTheDragBeyondTheDistanceOnceTheDelayPassed) {
    ClockScope clock;
    // An offset of 2, 1 gives 4 + 1 = 5 and keeps tracking, while 2, 2 gives 4 + 4 = 8 and starts.
    // The delay is inclusive: 200 ms after the press is enough for a delay of 200, but 100 ms is
    // not, however far the pointer went.
    const GestureCase cases[] = {
        {"squared distance 5 keeps tracking", 0, 2, 1, 0, DropSource::kTracking},
        {"squared distance 7 is still inside", 0, 1, 2, 0, DropSource::kTracking},
        {"squared distance 8 starts the drag", 0, 2, 2, 0, DropSource::kStartDrag},
        {"a far move before the delay keeps tracking", 200, 30, 0, 100, DropSource::kTracking},
        {"a far move after the delay starts the drag", 200, 30, 0, 250, DropSource::kStartDrag},
        {"exactly the delay starts it", 200, 0, -30, 200, DropSource::kStartDrag},
    };
    for (const GestureCase& c : cases) {
        SCOPED_TRACE(c.catches);
        Draggable source;
        source.setDragDelay(c.delay);
        // The time is reset for each case before the press, so the later step counts from that
        // press.
        fakeNow = 5000;
        MouseEvent down = press(50, 50);
        ASSERT_EQ(source.trackDragGesture(kMouseButtonEvent, &down), DropSource::kTracking);
        fakeNow += c.after;
        EXPECT_EQ(moveTo(source, 50 + c.dx, 50 + c.dy), c.expected);
    }
}

TEST(DropSource, tracksOnlyAnEnabledSinglePressThatTheControlAgreesTo) {
    ClockScope clock;
    Draggable source;
    MouseEvent doubleClick = press(50, 50, 3);
    EXPECT_EQ(source.trackDragGesture(kMouseButtonEvent, &doubleClick), DropSource::kNotInvolved);
    EXPECT_EQ(moveTo(source, 90, 90), DropSource::kNotInvolved) << "a double click never starts tracking";

    // The position fails canStartDrag, so the press is refused although the source is enabled.
    MouseEvent outside = press(150, 50);
    EXPECT_EQ(source.trackDragGesture(kMouseButtonEvent, &outside), DropSource::kNotInvolved);

    source.setEnabled(false);
    MouseEvent down = press(50, 50);
    EXPECT_EQ(source.trackDragGesture(kMouseButtonEvent, &down), DropSource::kNotInvolved);
    source.setEnabled(true);

    // A release, or the pointer leaving, ends the tracking.
    ASSERT_EQ(source.trackDragGesture(kMouseButtonEvent, &down), DropSource::kTracking);
    MouseEvent up = press(50, 50, 2);
    EXPECT_EQ(source.trackDragGesture(kMouseButtonEvent, &up), DropSource::kNotInvolved);
    EXPECT_EQ(moveTo(source, 90, 90), DropSource::kNotInvolved);
    ASSERT_EQ(source.trackDragGesture(kMouseButtonEvent, &down), DropSource::kTracking);
    MouseMoveEvent left;
    EXPECT_EQ(source.trackDragGesture(kMouseLeaveEvent, &left), DropSource::kNotInvolved);
    EXPECT_EQ(moveTo(source, 90, 90), DropSource::kNotInvolved);

    // The drag starts once: the tracking ends with it.
    ASSERT_EQ(source.trackDragGesture(kMouseButtonEvent, &down), DropSource::kTracking);
    EXPECT_EQ(moveTo(source, 90, 90), DropSource::kStartDrag);
    // A further move without a new press must not start a second drag.
    EXPECT_EQ(moveTo(source, 95, 95), DropSource::kNotInvolved);
    EXPECT_EQ(source.trackDragGesture(kKeyDownEvent, &down), DropSource::kNotInvolved);
}
