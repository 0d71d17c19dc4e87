// The editor window of the window layer's test plug-in in the scripted VST 2 host under a test X server:
// where it opens, the events X input gives, the host's keys, resizing through the host, and its lifetime.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "kv70/window/tests/product/EditorProtocol.h"
#include "platform/vst2/testing/Vst2EditorFixture.h"
#include "platform/x11/WindowManagerHints.h"
#include "platform/x11/WindowTree.h"

#include <X11/keysym.h>

namespace {

using window_test::RecordedEvent;

class EditorWindowTest : public vst2::testing::Vst2EditorFixture<::testing::Test> {
protected:
    static void SetUpTestSuite() { startServer({1024, 768}); }
    static void TearDownTestSuite() { stopServer(); }

    void SetUp() override {
        ASSERT_TRUE(server->isRunning());
        openHost(platform::x11::Rect::at(0, 0, 400, 300), "host");
        pointerSettle = std::chrono::milliseconds{30};
        loadPlugin(KV70_EDITOR_TEST_PLUGIN);
    }
    bool openEditor(window_test::EditorSwitches switches = {}) {
        plugin->dispatch(effVendorSpecific, window_test::kSetSwitches, 0, &switches);
        return plugin->dispatch(effEditOpen, 0, 0, reinterpret_cast<void*>(parent->id())) != 0;
    }
    platform::x11::WindowId editorId() {
        return static_cast<platform::x11::WindowId>(plugin->dispatch(effVendorSpecific, window_test::kWindowId));
    }
    std::vector<RecordedEvent> takeEvents() {
        std::vector<RecordedEvent> events;
        plugin->dispatch(effVendorSpecific, window_test::kTakeEvents, 0, &events);
        return events;
    }
    std::vector<RecordedEvent> eventsOf(std::int32_t id, const std::vector<RecordedEvent>& events) {
        std::vector<RecordedEvent> found;
        for (const RecordedEvent& event : events)
            if (event.id == id) found.push_back(event);
        return found;
    }
    /** Turns the host until count events of id arrived; answers everything recorded meanwhile. */
    std::vector<RecordedEvent> waitFor(std::int32_t id, std::size_t count) {
        std::vector<RecordedEvent> all;
        turnHostUntil(
            [&] {
                for (RecordedEvent& event : takeEvents())
                    all.push_back(event);
                return eventsOf(id, all).size() >= count;
            },
            std::chrono::seconds{3});
        return all;
    }
    void press(int xButton, bool isDown) {
        XTestFakeButtonEvent(injector, static_cast<unsigned>(xButton), isDown ? True : False, CurrentTime);
        XSync(injector, False);
    }
    void moveTo(int x, int y) {
        XTestFakeMotionEvent(injector, -1, x, y, CurrentTime);
        XSync(injector, False);
    }
    void key(unsigned keySym, bool isDown) {
        XTestFakeKeyEvent(injector, XKeysymToKeycode(injector, keySym), isDown ? True : False, CurrentTime);
        XSync(injector, False);
    }
    VstIntPtr hostKey(VstInt32 opcode, VstInt32 character, VstIntPtr virt, float modifier) {
        return plugin->dispatch(opcode, character, virt, nullptr, modifier);
    }
};

TEST_F(EditorWindowTest, opensAsAChildOfTheHostsWindowAtTheClientSizeWithItsClass) {
    ASSERT_TRUE(openEditor());
    const platform::x11::WindowId editor = editorId();
    ASSERT_NE(editor, 0u);
    EXPECT_EQ(platform::x11::parentOf(*hostConnection, editor), parent->id());
    const std::optional<platform::x11::Size> size = platform::x11::outerSize(*hostConnection, editor);
    ASSERT_TRUE(size);
    EXPECT_EQ(size->width, 320);
    EXPECT_EQ(size->height, 200);
    const std::string className = platform::x11::windowClassName(*hostConnection, editor);
    EXPECT_EQ(className.rfind("ZhVSTChildWindow0x", 0), 0u) << className;
    EXPECT_GT(className.size(), std::string("ZhVSTChildWindow0x").size()) << "the module's address follows";
    const std::vector<RecordedEvent> events = takeEvents();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front().id, 1000000);
}

TEST_F(EditorWindowTest, givesButtonsDoubleClicksAndTheFirstMove) {
    ASSERT_TRUE(openEditor());
    takeEvents();
    moveTo(50, 60);
    std::vector<RecordedEvent> events = waitFor(1002, 1);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front().id, 1004) << "entering comes before the first move";
    struct Case {
        int xButton;
        std::int32_t button;
    };
    for (const Case& c : {Case{1, 1}, Case{3, 2}, Case{2, 4}}) {
        press(c.xButton, true);
        press(c.xButton, false);
        const std::vector<RecordedEvent> buttons = eventsOf(1000, waitFor(1000, 2));
        ASSERT_EQ(buttons.size(), 2u) << c.xButton;
        EXPECT_EQ(buttons[0].button, c.button);
        EXPECT_EQ(buttons[0].action, 1);
        EXPECT_EQ(buttons[1].action, 2);
        EXPECT_EQ(buttons[0].a, 50);
        EXPECT_EQ(buttons[0].b, 60);
        // Far enough apart in time that the next button starts a sequence of its own.
    }
    moveTo(120, 60);
    waitFor(1002, 1);
    for (int i = 0; i < 3; ++i) {
        press(1, true);
        press(1, false);
    }
    const std::vector<RecordedEvent> clicks = eventsOf(1000, waitFor(1000, 6));
    ASSERT_EQ(clicks.size(), 6u);
    EXPECT_EQ(clicks[0].action, 1);
    EXPECT_EQ(clicks[2].action, 3) << "the second press within the time and square";
    EXPECT_EQ(clicks[4].action, 1) << "a third press starts a new sequence";
}

TEST_F(EditorWindowTest, reportsTheWheelAndShiftTurnsItSideways) {
    ASSERT_TRUE(openEditor());
    moveTo(30, 30);
    waitFor(1002, 1);
    press(4, true);
    press(4, false);
    std::vector<RecordedEvent> wheel = eventsOf(1003, waitFor(1003, 1));
    ASSERT_EQ(wheel.size(), 1u);
    EXPECT_EQ(wheel[0].delta, 120);
    EXPECT_EQ(wheel[0].vertical, 1);
    key(XK_Shift_L, true);
    press(5, true);
    press(5, false);
    key(XK_Shift_L, false);
    wheel = eventsOf(1003, waitFor(1003, 1));
    ASSERT_EQ(wheel.size(), 1u);
    EXPECT_EQ(wheel[0].delta, -120);
    EXPECT_EQ(wheel[0].vertical, 0);
}

TEST_F(EditorWindowTest, typedKeysGiveKeyCodesAndTheirCharacters) {
    ASSERT_TRUE(openEditor());
    moveTo(30, 30);
    waitFor(1002, 1);
    XSetInputFocus(injector, editorId(), RevertToParent, CurrentTime);
    XSync(injector, False);
    key(XK_q, true);
    key(XK_q, false);
    std::vector<RecordedEvent> events = waitFor(1101, 1);
    std::vector<RecordedEvent> downs = eventsOf(1100, events);
    std::vector<RecordedEvent> typed = eventsOf(1102, events);
    ASSERT_EQ(downs.size(), 1u);
    EXPECT_EQ(downs[0].a, 0x51);
    ASSERT_EQ(typed.size(), 1u);
    EXPECT_EQ(typed[0].text, u"q");
    key(XK_Shift_L, true);
    key(XK_q, true);
    key(XK_q, false);
    key(XK_Shift_L, false);
    events = waitFor(1101, 3);
    typed = eventsOf(1102, events);
    downs = eventsOf(1100, events);
    ASSERT_GE(downs.size(), 2u);
    EXPECT_EQ(static_cast<std::uint32_t>(downs[1].a), 0x10000051u);
    ASSERT_EQ(typed.size(), 1u);
    EXPECT_EQ(typed[0].text, u"Q");
}

TEST_F(EditorWindowTest, hostKeysBecomeKeyAndCharacterEvents) {
    ASSERT_TRUE(openEditor());
    takeEvents();
    struct Case {
        VstInt32 character;
        VstIntPtr virt;
        float modifier;
        std::int32_t keyCode;
        std::u16string text;
    };
    const Case cases[] = {
        {'a', 0, 0, 0x41, u"a"},         {'a', 0, 1, 0x10000041, u"A"}, {0, 7, 0, 32, u" "},
        {0, 19, 0, 5, u""},              {0, 51, 0, 0x1000C, u""},      {'a', 0, 8, 0x20000041, u"a"},
        {0, 24, 0, 0x800030, u""},
    };
    for (const Case& c : cases) {
        hostKey(effEditKeyDown, c.character, c.virt, c.modifier);
        const std::vector<RecordedEvent> events = takeEvents();
        ASSERT_FALSE(events.empty()) << c.virt;
        EXPECT_EQ(events[0].id, 1100);
        EXPECT_EQ(events[0].a, c.keyCode) << c.virt;
        if (c.text.empty()) {
            EXPECT_EQ(events.size(), 1u) << "no character for virt " << c.virt;
        } else {
            ASSERT_EQ(events.size(), 2u);
            EXPECT_EQ(events[1].id, 1102);
            EXPECT_EQ(events[1].text, c.text);
        }
    }
    hostKey(effEditKeyUp, 0, 7, 0);
    const std::vector<RecordedEvent> up = takeEvents();
    ASSERT_EQ(up.size(), 1u);
    EXPECT_EQ(up[0].id, 1101);
    EXPECT_EQ(up[0].a, 32);
}

TEST_F(EditorWindowTest, resizesThroughTheHostOnlyWhenItCanSizeWindows) {
    for (VstIntPtr canSize : {1, 0}) {
        SCOPED_TRACE(canSize);
        host.setCanDo("sizeWindow", canSize);
        ASSERT_TRUE(openEditor());
        turnHostUntil([] { return false; }, std::chrono::milliseconds{50});
        host.clearCalls();
        std::int32_t same[2] = {320, 200};
        plugin->dispatch(effVendorSpecific, window_test::kAskSize, 1, same);
        std::int32_t windowSize[2] = {500, 260};
        plugin->dispatch(effVendorSpecific, window_test::kAskSize, 0, windowSize);
        EXPECT_TRUE(host.callsOf(audioMasterSizeWindow).empty()) << "the current size, or a window size";
        std::int32_t bigger[2] = {360, 240};
        plugin->dispatch(effVendorSpecific, window_test::kAskSize, 1, bigger);
        const auto calls = host.callsOf(audioMasterSizeWindow);
        if (canSize != 0) {
            ASSERT_EQ(calls.size(), 1u);
            EXPECT_EQ(calls[0].index, 360);
            EXPECT_EQ(calls[0].value, 240);
        } else {
            EXPECT_TRUE(calls.empty());
        }
        hostConnection->sync();
        const auto size = platform::x11::outerSize(*hostConnection, editorId());
        ASSERT_TRUE(size);
        EXPECT_EQ(size->width, 360);
        EXPECT_EQ(size->height, 240);
        const auto hostSize = platform::x11::outerSize(*hostConnection, parent->id());
        ASSERT_TRUE(hostSize);
        EXPECT_EQ(hostSize->width, 400) << "the host's own window is left alone";
        plugin->dispatch(effEditClose);
    }
}

TEST_F(EditorWindowTest, outlivesTheHostsWindowAndAGoneParentOpensNothing) {
    ASSERT_TRUE(openEditor());
    takeEvents();
    parent.reset();
    const std::vector<RecordedEvent> events = waitFor(1000001, 1);
    EXPECT_EQ(eventsOf(1000001, events).size(), 1u);
    EXPECT_EQ(editorId(), 0u);
    EXPECT_EQ(hostKey(effEditKeyDown, 'a', 0, 0), 0) << "no native window: the key is not used";
    plugin->dispatch(effEditClose);
    // A parent id that names no window any more.
    auto gone = makeHostWindow(platform::x11::Rect::at(0, 0, 100, 100), "gone");
    const platform::x11::WindowId goneId = gone->id();
    gone.reset();
    hostConnection->sync();
    EXPECT_EQ(plugin->dispatch(effEditOpen, 0, 0, reinterpret_cast<void*>(goneId)), 0);
    EXPECT_EQ(editorId(), 0u);
}

TEST_F(EditorWindowTest, aHandlerThatThrowsLeavesTheHostRunning) {
    window_test::EditorSwitches switches;
    switches.throwsOn = 1100;
    ASSERT_TRUE(openEditor(switches));
    takeEvents();
    EXPECT_EQ(hostKey(effEditKeyDown, 'a', 0, 0), 0);
    const std::vector<RecordedEvent> events = takeEvents();
    ASSERT_EQ(events.size(), 2u) << "the throwing key event counts as not handled: the character follows";
    EXPECT_EQ(events[1].id, 1102);
}

TEST_F(EditorWindowTest, openAndCloseCyclesLeaveNothingBehind) {
    for (int cycle = 0; cycle < 20; ++cycle) {
        ASSERT_TRUE(openEditor());
        plugin->dispatch(effEditIdle);
        plugin->dispatch(effEditClose);
    }
    hostConnection->sync();
    EXPECT_TRUE(platform::x11::testing::children(server->displayName(), parent->id()).empty());
}

} // namespace
