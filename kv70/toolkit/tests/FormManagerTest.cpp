// The form container and manager without a window: routing with local points, capture, the keyboard target,
// stacking and auto-fit, hints and the full table.
#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

#include "TestControls.h"
#include "kv70/toolkit/Controls/Control.h"
#include "kv70/toolkit/Forms/FormManager.h"
#include "kv70/toolkit/Frame.h"
#include "kv70/window/WindowEvents.h"

using Vesk::Form;
using Vesk::FormManager;
using Zh::Zbl::Point;

namespace {

struct Received {
    std::int32_t id;
    Point point;
};

/** Logs the events that reach it with their points; answers hint queries with its hint when it has one. */
class RecordingForm : public Form {
public:
    bool handleEvent(std::int32_t eventId, void* payload) override {
        const std::int32_t eventClass = Zh::Rwo::getEventClass(eventId);
        // Only these payloads are read as a point. Other events may come with a null payload or
        // one without a point, so they are logged with a default point.
        if (eventClass == Zh::Rwo::kMouseButtonEvent || eventId == Vesk::kHintQueryEvent)
            received.push_back({eventId, Vesk::payloadPoint(payload)});
        else
            received.push_back({eventId, {}});
        // Without a hint the query goes on to Form, so an empty hint does not count as an answer.
        if (eventId == Vesk::kHintQueryEvent && hint.size() > 0) {
            auto& query = *static_cast<Vesk::HintQuery*>(payload);
            query.answer = hint;
            query.answered = true;
            return true;
        }
        return Form::handleEvent(eventId, payload);
    }
    std::vector<std::int32_t> ids() const {
        std::vector<std::int32_t> all;
        for (const Received& r : received)
            all.push_back(r.id);
        return all;
    }
    std::vector<Received> received;
    Zh::Zbl::String hint;
};

/** A frame without a native window of its own: it records the services asked of it. */
class FakeFrame : public Vesk::Frame {
public:
    // Handing the manager to the Frame constructor is what connects the two. From then on the
    // manager's capture and sizing requests arrive here.
    explicit FakeFrame(FormManager* manager) : Frame(nullptr, manager, false) {}
    Zh::Rwo::EventTarget* getEventTarget() override { return nullptr; }
    Zh::Rwo::WindowBase* getWindow() override { return nullptr; }
    bool isWindowMissing() override { return false; }
    void takeKeyboardFocus() override { ++focusTaken; }
    bool releaseKeyboardFocus() override { return true; }
    void captureMouse() override { capturing = true; }
    void releaseMouse() override { capturing = false; }
    // Answers whatever was last stored in client. A test plays a user resizing the window by
    // writing client directly and then sending kResizedEvent.
    Point getClientSize() override { return client; }
    void setClientSize(Point size) override {
        client = size;
        ++sizeSets;
    }
    void pointToScreen(Point&) override {}
    void repaint() override { ++repaints; }
    void repaintRect(const Zh::Zbl::Rect&) override {}
    void setCursor(Zh::Rwo::CursorHandle) override {}
    void resetCursor() override {}

    Point client;
    std::int32_t sizeSets = 0;
    std::int32_t repaints = 0;
    std::int32_t focusTaken = 0;
    bool capturing = false;
};

// Replaces the display of hints with a log, so the countdowns can be tested without a hint window.
// The flag kept with each position tells the first showing from a repeated one.
class HintManager : public FormManager {
public:
    void showHint(Point position, const Zh::Zbl::String& text, bool first) override {
        shown.push_back({position, first});
        lastText = text;
    }
    void hideHint() override { ++hides; }
    std::vector<std::pair<Point, bool>> shown;
    Zh::Zbl::String lastText;
    std::int32_t hides = 0;
};

/** Counts input-ended events. */
class KeyTarget : public Zh::Rwo::EventTarget {
public:
    bool handleEvent(std::int32_t eventId, void*) override {
        if (eventId == Vesk::kKeyboardInputEndedEvent) ++ended;
        return false;
    }
    std::int32_t ended = 0;
};

// Two forms stacked in one window: a covers rows 0 to 49 at width 100, and b covers rows 50 to 79
// at width 120. Window points and b's local points thus differ by 50 in y, while a's are the same.
class FormManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        a.setSize({100, 50});
        b.setSize({120, 30});
        manager.addForm(&a, 0, 0, 100, 50, true);
        manager.addForm(&b, 0, 50, 120, 80, true);
        // Drops whatever arrived while the forms were added, so each test sees only the events it
        // causes.
        a.received.clear();
        b.received.clear();
    }
    bool move(std::int32_t x, std::int32_t y) {
        // The manager gives forms local points through this same payload, so it has to put the
        // window's point back before it returns. Otherwise a caller that goes on using the event
        // would see shifted coordinates.
        Zh::Rwo::MouseMoveEvent event{x, y, 0};
        const bool handled = manager.handleEvent(Zh::Rwo::kMouseMoveEvent, &event);
        EXPECT_EQ(event.x, x); // the payload's point is restored
        EXPECT_EQ(event.y, y);
        return handled;
    }
    void tick(std::int32_t times) {
        for (std::int32_t i = 0; i < times; ++i) {
            Zh::Rwo::TimerEvent event;
            manager.handleEvent(Zh::Rwo::kTimerEvent, &event);
        }
    }

    RecordingForm a; // the forms outlive the manager that holds them
    RecordingForm b;
    // Members are destroyed in reverse order: the frame first, then the manager it was built with,
    // then the forms.
    HintManager manager;
    FakeFrame frame{&manager};
};

TEST_F(FormManagerTest, aMoveAcrossFormsLeavesTheOldBeforeEnteringTheNewWithLocalPoints) {
    move(10, 10);
    a.received.clear();
    move(30, 60);
    ASSERT_EQ(a.ids(), (std::vector<std::int32_t>{Zh::Rwo::kMouseLeaveEvent}));
    // The leave carries the new pointer position, not the last one inside the form. For a that is
    // (30, 60), which is below its bottom edge at 50.
    EXPECT_EQ(a.received[0].point, (Point{30, 60}));
    ASSERT_EQ(b.ids(), (std::vector<std::int32_t>{Zh::Rwo::kMouseEnterEvent, Zh::Rwo::kMouseMoveEvent}));
    // b starts at row 50, so the window's y of 60 becomes 10, for the enter as well as for the
    // move that follows it.
    EXPECT_EQ(b.received[0].point, (Point{30, 10}));
    EXPECT_EQ(b.received[1].point, (Point{30, 10}));
    EXPECT_EQ(manager.getHoverForm(), &b);
}

TEST_F(FormManagerTest, theCaptureFormGetsEventsOutsideItsRectangleWithoutEnterOrLeave) {
    move(10, 10);
    EXPECT_TRUE(manager.captureMouse(&a));
    // A second capture is refused even for the form that already has it, so a true answer means
    // the capture began with this call.
    EXPECT_FALSE(manager.captureMouse(&a));
    EXPECT_TRUE(frame.capturing);
    a.received.clear();
    // This point lies over b, but the capture keeps the hover logic out of it: a gets no leave and
    // b gets no enter.
    move(30, 70);
    Zh::Rwo::MouseEvent press{200, 300, 0, 1, 1};
    manager.handleEvent(Zh::Rwo::kMouseButtonEvent, &press);
    ASSERT_EQ(a.ids(), (std::vector<std::int32_t>{Zh::Rwo::kMouseMoveEvent, Zh::Rwo::kMouseButtonEvent}));
    EXPECT_EQ(a.received[0].point, (Point{30, 70}));
    EXPECT_EQ(a.received[1].point, (Point{200, 300}));
    EXPECT_TRUE(b.received.empty());
    EXPECT_TRUE(manager.releaseMouse());
    EXPECT_FALSE(frame.capturing);
    EXPECT_FALSE(manager.releaseMouse());
}

TEST_F(FormManagerTest, aPressOutsideEveryFormEndsKeyboardInputUnhandled) {
    KeyTarget target;
    EXPECT_TRUE(manager.setKeyboardTarget(&a, &target, true));
    // The last value is the action, 2 for a release and 1 for a press. The point is outside both
    // forms, so no form can handle either event.
    Zh::Rwo::MouseEvent release{300, 300, 0, 1, 2};
    EXPECT_FALSE(manager.handleEvent(Zh::Rwo::kMouseButtonEvent, &release));
    EXPECT_EQ(manager.keyboardTarget(), &target); // a release ends nothing
    Zh::Rwo::MouseEvent press{300, 300, 0, 1, 1};
    EXPECT_FALSE(manager.handleEvent(Zh::Rwo::kMouseButtonEvent, &press));
    EXPECT_EQ(target.ended, 1);
    EXPECT_EQ(manager.keyboardTarget(), nullptr);
}

TEST_F(FormManagerTest, stackedFormsMakeTheWindowTheirUnionAndAResizedWindowResizesNeither) {
    // The union is as wide as the widest form, max(100, 120) = 120, and as high as both together,
    // 50 + 30 = 80.
    EXPECT_EQ(frame.client, (Point{120, 80}));
    EXPECT_EQ(manager.getMaxFormSize(), (Point{120, 80}));
    manager.setFormVisible(&a, false);
    EXPECT_EQ(manager.getEntry(1).top, 0); // the hidden form's place is closed
    EXPECT_EQ(frame.client, (Point{120, 30}));
    manager.setFormVisible(&a, true);
    // Only a window with a single resizable form passes its size on. With two forms stacked there
    // is no one form to stretch, so both keep their sizes.
    frame.client = {400, 300};
    manager.handleEvent(Zh::Rwo::kResizedEvent, nullptr);
    EXPECT_EQ(a.getSize(), (Point{100, 50}));
    EXPECT_EQ(b.getSize(), (Point{120, 30}));
}

TEST(FormManagerSingleForm, aSingleResizableFormFollowsTheWindowAndGivesItsLimits) {
    Form form;
    FormManager manager;
    FakeFrame frame{&manager};
    form.setResizable(true, {50, 40});
    form.setDefaultSize({150, 90});
    form.setSize({100, 60});
    manager.addForm(&form, 0, 0, 100, 60, true);
    EXPECT_EQ(frame.client, (Point{100, 60}));
    frame.client = {300, 200};
    manager.handleEvent(Zh::Rwo::kResizedEvent, nullptr);
    EXPECT_EQ(form.getSize(), (Point{300, 200}));
    // The form follows the window, and fitting the window to the form afterwards must not pull it
    // back to 100 by 60. Auto-fit stays on throughout.
    EXPECT_EQ(frame.client, (Point{300, 200}));
    EXPECT_TRUE(manager.isAutoFit());
    Zh::Rwo::SizeLimits limits;
    EXPECT_TRUE(manager.handleEvent(Zh::Rwo::kSizeLimitsEvent, &limits));
    EXPECT_EQ(limits.flags, Zh::Rwo::SizeLimits::kHasMinimum);
    EXPECT_EQ(limits.minWidth, 50);
    EXPECT_EQ(limits.minHeight, 40);
    Point preferred;
    EXPECT_TRUE(manager.handleEvent(Zh::Rwo::kPreferredSizeEvent, &preferred));
    // The preferred size is the default size set above, not the 300 by 200 the form has by now.
    EXPECT_EQ(preferred, (Point{150, 90}));
}

TEST_F(FormManagerTest, aRestingPointerShowsTheHintAfterTwelveTicksAndQueriesItEveryTwelve) {
    b.hint = u"Gain";
    manager.setHintsEnabled(true);
    EXPECT_FALSE(move(30, 60));
    EXPECT_EQ(manager.getShowCountdown(), 12);
    // The hint is placed 10 to the right of the pointer and 10 above it: (30 + 10, 60 - 10).
    EXPECT_EQ(manager.getHintPosition(), (Point{40, 50}));
    const auto queries = [&] {
        std::int32_t n = 0;
        for (const Received& r : b.received)
            n += r.id == Vesk::kHintQueryEvent ? 1 : 0;
        return n;
    };
    // The move itself already asks once, to learn whether there is a hint worth counting down for.
    // That is why the move starts the countdown and is still answered as unhandled.
    EXPECT_EQ(queries(), 1);
    EXPECT_EQ(b.received.back().point, (Point{30, 10}));
    tick(11);
    EXPECT_TRUE(manager.shown.empty());
    tick(1);
    ASSERT_EQ(manager.shown.size(), 1u);
    // The twelfth tick asks again before showing, which makes two queries. From there each further
    // twelve ticks bring one more, at ticks 24 and 36.
    EXPECT_EQ(manager.shown[0], std::make_pair(Point{40, 50}, true));
    EXPECT_EQ(queries(), 2);
    tick(11);
    EXPECT_EQ(queries(), 2);
    tick(1);
    EXPECT_EQ(queries(), 3);
    ASSERT_EQ(manager.shown.size(), 2u);
    EXPECT_FALSE(manager.shown[1].second);
    tick(12);
    EXPECT_EQ(queries(), 4);

    // The earlier steps may have hidden hints too, so the press is measured against the count so
    // far.
    const std::int32_t hides = manager.hides;
    Zh::Rwo::MouseEvent press{30, 60, 0, 1, 1};
    manager.handleEvent(Zh::Rwo::kMouseButtonEvent, &press);
    EXPECT_EQ(manager.hides, hides + 1);
    EXPECT_EQ(manager.getShowCountdown(), -1);
    EXPECT_EQ(manager.getRepeatCountdown(), -1);
    // Thirty ticks are more than two full rounds of twelve, so a countdown still running would
    // show up as another query.
    tick(30);
    EXPECT_EQ(queries(), 4);
}

TEST_F(FormManagerTest, aPointerWithoutAHintLeavesTheCountdownsIdle) {
    manager.setHintsEnabled(true);
    move(10, 10);
    // The form leaves the query unanswered, so no countdown starts and -1 marks it as idle.
    EXPECT_EQ(manager.getShowCountdown(), -1);
    tick(20);
    EXPECT_TRUE(manager.shown.empty());
}

TEST(FormContainerTable, aFullTableAddsNothingAndAnswersTheCount) {
    std::vector<std::unique_ptr<Form>> forms; // outlive the manager, which they are in
    Form extra;
    FormManager manager;
    for (std::int32_t i = 0; i < Vesk::FormContainer::kMaxForms; ++i) {
        forms.push_back(std::make_unique<Form>());
        EXPECT_EQ(manager.appendForm(forms.back().get(), true), i + 1);
    }
    // On success the answer is the new count. A full table answers the same count as before, so a
    // caller has to compare it or look at the form's container to see that nothing was added.
    EXPECT_EQ(manager.addForm(&extra, 0, 0, 10, 10, true), Vesk::FormContainer::kMaxForms);
    EXPECT_EQ(extra.getContainer(), nullptr);
    manager.removeForm(forms[0].get());
    EXPECT_EQ(manager.getFormCount(), Vesk::FormContainer::kMaxForms - 1);
    // Removing the first entry moves the later ones down, so indexes held from before no longer
    // name the same form.
    EXPECT_EQ(manager.getEntry(0).form, forms[1].get());
    EXPECT_EQ(manager.getEntry(0).top, 0); // re-stacked from the top
    EXPECT_EQ(forms[0]->getContainer(), nullptr) << "a removed form forgets the container";
}

TEST_F(FormManagerTest, theFirstCollectionCoversTheWholeAreaAndLaterOnesTheChanges) {
    Zh::Zbl::Region region;
    manager.collectInvalidRegion(region);
    EXPECT_EQ(region.getBounds(), (Zh::Zbl::Rect{0, 0, 120, 80}));
    // Drawing ends the first pass over the whole area. Together with clearing both forms' own
    // regions, it leaves b's rectangle as the only change for the second collection.
    manager.drawForms(*std::make_unique<Zh::Rwo::Picture>(), region);
    Zh::Zbl::Region next;
    a.clearInvalidRegion();
    b.clearInvalidRegion();
    b.invalidateRect({5, 5, 15, 10});
    manager.collectInvalidRegion(next);
    // b reports in its own coordinates and the manager shifts by its top of 50: rows 5 to 10
    // become 55 to 60.
    EXPECT_EQ(next.getBounds(), (Zh::Zbl::Rect{5, 55, 15, 60}));
}

TEST_F(FormManagerTest, theOverlayDrawsOnlyItsControlOverTheForms) {
    constexpr std::uint32_t kFormColour = 0xFF203040;
    constexpr std::uint32_t kControlColour = 0xFFE0C020;
    a.getBackground().setColour(kFormColour);
    auto control = std::unique_ptr<toolkit_test::TestControl>(
        toolkit_test::plainControl(7, {10, 10, 30, 30}, 0, true, kControlColour));
    ASSERT_TRUE(manager.showOverlay(control.get()));
    Zh::Rwo::Picture picture;
    ASSERT_TRUE(picture.resize(120, 80, true));
    Zh::Zbl::Region region;
    manager.collectInvalidRegion(region);
    manager.drawForms(picture, region);
    EXPECT_EQ(picture.pixelAt(20, 20), kControlColour) << "the overlay's control";
    EXPECT_EQ(picture.pixelAt(60, 20), kFormColour) << "the form beside it, not the overlay's background";
    // The test keeps ownership of the control and destroys it before the fixture's manager goes.
    // Hiding the overlay first means the manager no longer refers to it by then.
    manager.hideOverlay();
}

} // namespace
