// A component form without a window: the event routing of its scrollable base, the poll and its pollers.
#include "kv70/framework/gui/ComponentUI.h"

#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kv70/framework/gui/tests/FakeFrame.h"

#include "TestControls.h"
#include "kv70/framework/component/tests/TestComponent.h"
#include "kv70/framework/gui/ParameterPoller.h"
#include "kv70/toolkit/Forms/FormManager.h"
#include "kv70/toolkit/Frame.h"
#include "kv70/window/EventTarget.h"
#include "kv70/window/WindowEvents.h"

namespace Qaln::GUI {
namespace {

using Zh::Zbl::Point;
using Zh::Zbl::Rect;

using testing::FakeFrame;

/** Logs each handler as "name:arguments" and answers what it is told. */
class LoggingForm : public EasyScrollableForm {
public:
    bool onLeftDown(std::int32_t x, std::int32_t y, std::int32_t s) override { return log("leftDown", x, y, s); }
    bool onLeftUp(std::int32_t x, std::int32_t y, std::int32_t s) override { return log("leftUp", x, y, s); }
    bool onRightDown(std::int32_t x, std::int32_t y, std::int32_t s) override { return log("rightDown", x, y, s); }
    bool onRightUp(std::int32_t x, std::int32_t y, std::int32_t s) override { return log("rightUp", x, y, s); }
    bool onDoubleClick(std::int32_t x, std::int32_t y, std::int32_t s) override { return log("double", x, y, s); }
    bool onMouseMove(std::int32_t, std::int32_t, std::int32_t x, std::int32_t y, std::int32_t s) override {
        return log("move", x, y, s);
    }
    bool onLeftDrag(std::int32_t, std::int32_t, std::int32_t x, std::int32_t y, std::int32_t s) override {
        return log("leftDrag", x, y, s);
    }
    bool onWheel(std::int32_t amount) override { return log("wheel", amount); }
    bool onKeyDown(std::int32_t code) override { return log("keyDown", code); }
    bool onKeyUp(std::int32_t code) override { return log("keyUp", code); }
    bool onChar(void*) override { return log("char"); }
    bool onDrop(void*) override { return log("drop"); }

    std::vector<std::string> calls;
    bool answer = true;
    // Makes the handlers throw before anything is logged, so calls stays as it was.
    bool throws = false;
    // The button bits currentMouseState() reports. A test sets them by hand, as sending a press
    // does not change them.
    std::int32_t buttons = 0;

protected:
    // Overriding the query keeps the real mouse and keyboard out: the buttons come from the field,
    // and Ctrl and Shift from the event's modifiers.
    std::int32_t currentMouseState(std::uint32_t modifiers) const override {
        return buttons | ((modifiers & Zh::Rwo::kCtrlBit) != 0 ? kCtrlState : 0) |
               ((modifiers & Zh::Rwo::kShiftBit) != 0 ? kShiftState : 0);
    }

private:
    template <class... Values>
    bool log(const char* handler, Values... values) {
        if (throws)
            throw std::runtime_error("handler");
        // The fold appends each value after a colon, so leftDown with 40, 30 and 9 becomes
        // leftDown:40:30:9, and a handler without values logs its bare name.
        std::string call = handler;
        ((call += ":" + std::to_string(values)), ...);
        calls.push_back(call);
        return answer;
    }
};

class EasyScrollableFormFixture : public ::testing::Test {
protected:
    void SetUp() override {
        form.setSize({300, 200});
        manager.addForm(&form, 0, 0, 300, 200, true);
    }
    bool send(std::int32_t eventId, void* payload) { return form.handleEvent(eventId, payload); }
    // Buttons are 1 for left, 2 for right and 4 for middle; action 1 is a press and 2 a release.
    // The point is fixed at 40, 30.
    bool button(std::int32_t which, std::int32_t action, std::uint32_t modifiers = 0) {
        Zh::Rwo::MouseEvent event{40, 30, modifiers, which, action};
        return send(Zh::Rwo::kMouseButtonEvent, &event);
    }
    bool capturing() { return manager.getCaptureForm() == &form; }

    LoggingForm form; // outlives the manager that holds it
    Vesk::FormManager manager;
    FakeFrame frame{&manager};
};

struct WheelCase {
    std::int32_t delta;
    const char* expected;
    const char* catches;
};
// The amount is a quarter of the delta: 120 / 4 = 30 and -240 / 4 = -60.
constexpr WheelCase kWheels[] = {
    {120, "wheel:30", "one notch is 30"},
    {-240, "wheel:-60", "two notches down keep their sign"},
};

struct KeyCase {
    std::int32_t eventId;
    std::int32_t keyCode;
    const char* expected;
    const char* catches;
};
// The mask is 0x1FFFF: the high part of 0x7FFE0041 starts at bit 17 and drops out, leaving 0x41,
// which is 65, while 0x1FFFF passes whole as 131071.
constexpr KeyCase kKeys[] = {
    {Zh::Rwo::kKeyDownEvent, 0x41, "keyDown:65", "a plain key"},
    {Zh::Rwo::kKeyDownEvent, 0x7FFE0041, "keyDown:65", "only the low 17 bits of the code"},
    {Zh::Rwo::kKeyUpEvent, 0x1FFFF, "keyUp:131071", "all 17 bits on a release"},
};

TEST_F(EasyScrollableFormFixture, wheelAndKeyEventsReachTheirHandlersScaledAndMasked) {
    for (const WheelCase& c : kWheels) {
        SCOPED_TRACE(c.catches);
        form.calls.clear();
        Zh::Rwo::WheelEvent wheel{10, 10, 0, c.delta, 1};
        EXPECT_TRUE(send(Zh::Rwo::kWheelEvent, &wheel));
        ASSERT_EQ(form.calls.size(), 1u);
        EXPECT_EQ(form.calls[0], c.expected);
    }
    for (const KeyCase& c : kKeys) {
        SCOPED_TRACE(c.catches);
        form.calls.clear();
        Zh::Rwo::KeyEvent key{c.keyCode, 0, true};
        EXPECT_TRUE(send(c.eventId, &key));
        ASSERT_EQ(form.calls.size(), 1u);
        EXPECT_EQ(form.calls[0], c.expected);
    }
}

TEST_F(EasyScrollableFormFixture, aHandledPressCapturesAndItsReleaseOrAChildsValueChangeLetsGo) {
    // The state 9 is the left bit 1 plus the Shift bit 8. The buttons field is still 0 here, so
    // the left bit comes from the press itself and not from currentMouseState().
    EXPECT_TRUE(button(1, 1, Zh::Rwo::kShiftBit));
    EXPECT_EQ(form.calls.back(), "leftDown:40:30:9") << "left with Shift";
    EXPECT_TRUE(capturing());
    EXPECT_TRUE(form.isDragging());
    // A move event names no button, so the left bit the drag handler receives comes from
    // currentMouseState().
    form.buttons = EasyScrollableForm::kLeftState;
    Zh::Rwo::MouseMoveEvent move{50, 35, 0};
    send(Zh::Rwo::kMouseMoveEvent, &move);
    EXPECT_EQ(form.calls.back(), "leftDrag:50:35:1");
    // Cleared before the release, so the release is logged with state 0 and the next move is free
    // of the left bit.
    form.buttons = 0;
    EXPECT_TRUE(button(1, 2));
    EXPECT_EQ(form.calls.back(), "leftUp:40:30:0");
    EXPECT_FALSE(capturing());
    send(Zh::Rwo::kMouseMoveEvent, &move);
    EXPECT_EQ(form.calls.back(), "move:50:35:0") << "no drag after the release";

    // A fresh press takes the capture again; its end must then come from the value change alone,
    // as no release is sent.
    button(1, 1);
    ASSERT_TRUE(capturing());
    EXPECT_TRUE(send(EasyScrollableForm::kValueChangedEvent, nullptr));
    EXPECT_FALSE(capturing()) << "a child's value change ends the form's drag";

    // The handler still runs but answers false, and the capture depends on that answer.
    form.answer = false;
    button(1, 1);
    EXPECT_FALSE(capturing()) << "an unhandled press takes no capture";
}

TEST_F(EasyScrollableFormFixture, aReleaseWithTheCaptureStillHeldReleasesIt) {
    // The right button takes the capture here, so the left release below is not the one that
    // matches it.
    button(2, 1);
    ASSERT_TRUE(capturing());
    form.calls.clear();
    button(1, 2);
    EXPECT_FALSE(capturing()) << "a left release while the right drag holds it";
    // The capture is taken straight from the manager, so the next release starts from a held one
    // without a press.
    ASSERT_TRUE(manager.captureMouse(&form));
    button(4, 2);
    EXPECT_FALSE(capturing()) << "a middle release, which no handler hears";
    ASSERT_TRUE(manager.captureMouse(&form));
    // The capture must go even when the release handler throws, or the form would keep hold of the
    // mouse.
    form.throws = true;
    button(1, 2);
    EXPECT_FALSE(capturing()) << "a handler that throws still lets it go";
}

TEST_F(EasyScrollableFormFixture, anExceptionInAHandlerAnswersNotHandled) {
    form.throws = true;
    Zh::Rwo::WheelEvent wheel{10, 10, 0, 120, 1};
    // Reaching this check at all shows that the exception stays inside handleEvent().
    EXPECT_FALSE(send(Zh::Rwo::kWheelEvent, &wheel));
    Zh::Rwo::KeyEvent key{0x41, 0, true};
    EXPECT_FALSE(send(Zh::Rwo::kKeyDownEvent, &key));
}

using COMP::testing::name;

/** A component form that records the parameters its poll hands it. */
class RecordingUI : public COMP::ComponentUI {
public:
    using ComponentUI::ComponentUI;
    void onParameterChanged(COMP::ParameterBase& parameter) override {
        changed.push_back(&parameter);
        ComponentUI::onParameterChanged(parameter);
    }
    // The true answer travels back to the control's notifyListeners() call, where a test can see
    // it.
    bool onValueChanged(std::int32_t controlId, void*) override {
        valueChanges.push_back(controlId);
        return true;
    }
    std::vector<COMP::ParameterBase*> changed;
    std::vector<std::int32_t> valueChanges;
};

class ComponentUIFixture : public ::testing::Test {
protected:
    void SetUp() override {
        // The component runs without a host, and any change flags raised by setting up are cleared
        // below so that a test's first poll finds nothing.
        ASSERT_TRUE(component.init({nullptr}));
        for (const auto& parameter : component.audio()->parameters())
            parameter->clearChanged();
    }
    // In the order of creation: 0 is Gain, 1 is Switch.
    COMP::ParameterBase& parameter(std::size_t i) { return *component.audio()->parameters()[i]; }

    COMP::testing::TestComponent component{[](COMP::ComponentAudioBase& a) {
        a.createFloatParameter(new COMP::testing::FloatAdaptor, name("Gain"), name("gain"), nullptr, true, true);
        a.createBoolParameter(new COMP::testing::BoolAdaptor, name("Switch"), name("switch"), nullptr, true, true);
    }};
};

TEST_F(ComponentUIFixture, eachChangedParameterReachesTheFormOnceOnTheNextPoll) {
    RecordingUI ui(&component);
    // Polled before the change, after it and once more, expecting 0, 1 and still 1 recorded
    // parameters.
    ui.pollParameters();
    EXPECT_TRUE(ui.changed.empty());
    parameter(1).setBool(true);
    ui.pollParameters();
    ASSERT_EQ(ui.changed.size(), 1u);
    EXPECT_EQ(ui.changed[0], &parameter(1));
    ui.pollParameters();
    EXPECT_EQ(ui.changed.size(), 1u) << "the flag is cleared by the poll";
}

TEST_F(ComponentUIFixture, itsControlsValueChangesReachItAndUnloadingDetachesItsPollers) {
    RecordingUI ui(&component);
    ui.setSize({100, 80});
    auto* control = new toolkit_test::TestControl;
    control->setId(7);
    ui.addControl(control);
    ui.loadResources();
    // No listener is added by hand, so an answer of true shows that the form listens to its own
    // controls. The neighbouring event id must get false and record nothing.
    EXPECT_TRUE(control->notifyListeners(EasyScrollableForm::kValueChangedEvent, nullptr, false));
    EXPECT_FALSE(control->notifyListeners(EasyScrollableForm::kValueChangedEvent + 1, nullptr, false));
    EXPECT_EQ(ui.valueChanges, std::vector<std::int32_t>{7});

    auto* poller = new ParameterPoller;
    poller->attach(parameter(0));
    // The bit is noted while the poller is attached; a new poller on the same parameter can get it
    // again only once the first has let it go.
    const std::uint32_t bit = poller->mask();
    ui.addPoller(poller);
    ui.unloadResources();
    EXPECT_EQ(ui.pollerCount(), 0u);
    EXPECT_TRUE(ui.getControls().empty());
    ParameterPoller next;
    next.attach(parameter(0));
    EXPECT_EQ(next.mask(), bit) << "the unloaded form's poller gave its bit back";
}

} // namespace
} // namespace Qaln::GUI
