// The editor window of the window layer's test plug-in in the scripted VST 2 host under a test X server:
// where it opens, the events X input gives, the host's keys, resizing through the host, and its lifetime.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "kv70/window/tests/product/EditorProtocol.h"
#include "platform/vst2/testing/Vst2EditorFixture.h"
#include "platform/x11/Pointer.h"
#include "platform/x11/WindowManagerHints.h"
#include "platform/x11/WindowTree.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

namespace {

using window_test::RecordedEvent;

// Input goes to the X server over the injector connection, the host is turned so that the plug-in
// can handle it, and the recorded events are then fetched through effVendorSpecific. Events are
// compared by their literal ids and not by the layer's constants, so a changed id fails the tests.
class EditorWindowTest : public vst2::testing::Vst2EditorFixture<::testing::Test> {
protected:
    // One server serves the whole suite, so a test that changes server-wide state, such as key
    // repeat, has to put it back.
    static void SetUpTestSuite() { startServer({1024, 768}); }
    static void TearDownTestSuite() { stopServer(); }

    void SetUp() override {
        ASSERT_TRUE(server->isRunning());
        // The host's window sits at the screen's origin and the editor at its origin, so screen
        // coordinates equal the editor's client coordinates. The editor covers 320 by 200 of the
        // 400 by 300, which leaves a strip on the right and one below for pointer positions beside
        // it.
        openHost(platform::x11::Rect::at(0, 0, 400, 300), "host");
        pointerSettle = std::chrono::milliseconds{30};
        loadPlugin(KV70_EDITOR_TEST_PLUGIN);
    }
    // Sends the switches first, because the plug-in applies the capture switch while opening.
    // Calling it without an argument resets switches set by an earlier call.
    bool openEditor(window_test::EditorSwitches switches = {}) {
        plugin->dispatch(effVendorSpecific, window_test::kSetSwitches, 0, &switches);
        return plugin->dispatch(effEditOpen, 0, 0, reinterpret_cast<void*>(parent->id())) != 0;
    }
    platform::x11::WindowId editorId() {
        return static_cast<platform::x11::WindowId>(plugin->dispatch(effVendorSpecific, window_test::kWindowId));
    }
    // Fetching empties the plug-in's record, so each event is seen by one call only.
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
        // The wait gives up after three seconds and still returns what came, so callers have to
        // check the count themselves.
        turnHostUntil(
            [&] {
                // Each take empties the record, so the events are gathered here across the turns
                // of the host.
                for (RecordedEvent& event : takeEvents())
                    all.push_back(event);
                return eventsOf(id, all).size() >= count;
            },
            std::chrono::seconds{3});
        return all;
    }
    // The server treats this as real input and gives it to the window under the pointer, so moveTo
    // decides who hears it. The XSync makes sure the server has processed it before the test goes
    // on.
    void press(int xButton, bool isDown) {
        XTestFakeButtonEvent(injector, static_cast<unsigned>(xButton), isDown ? True : False, CurrentTime);
        XSync(injector, False);
    }
    void moveTo(int x, int y) {
        XTestFakeMotionEvent(injector, -1, x, y, CurrentTime);
        XSync(injector, False);
    }
    // Goes to whichever window has the input focus, so tests that type into the editor set the
    // focus first.
    void key(unsigned keySym, bool isDown) {
        XTestFakeKeyEvent(injector, XKeysymToKeycode(injector, keySym), isDown ? True : False, CurrentTime);
        XSync(injector, False);
    }
    // Goes straight into the plug-in's dispatcher without the X server, so neither focus nor
    // pointer matters and the events are recorded by the time it returns.
    VstIntPtr hostKey(VstInt32 opcode, VstInt32 character, VstIntPtr virt, float modifier) {
        return plugin->dispatch(opcode, character, virt, nullptr, modifier);
    }

    /** Runs the editor's dialog; during runs once it is shown, with its window id. */
    window_test::DialogScript runDialog(window_test::DialogScript script,
                                        std::function<void(platform::x11::WindowId)> during) {
        // A lambda without captures converts to the plain function pointer the script needs; the
        // real callback travels through the context pointer.
        script.onShown = [](void* context, std::uintptr_t dialog) {
            (*static_cast<std::function<void(platform::x11::WindowId)>*>(context))(dialog);
        };
        // Points to this function's own parameter, which is valid because the dispatch below
        // returns only when the dialog is over. The context in the returned copy must not be used.
        script.context = &during;
        plugin->dispatch(effVendorSpecific, window_test::kRunDialog, 0, &script);
        return script;
    }
    /** The window manager's close box. */
    void closeBox(platform::x11::WindowId window) {
        XEvent event{};
        // A window manager asks a window to close with this WM_PROTOCOLS message, so sending it
        // directly needs no window manager on the test server.
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = XInternAtom(injector, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = static_cast<long>(XInternAtom(injector, "WM_DELETE_WINDOW", False));
        event.xclient.data.l[1] = CurrentTime;
        // With an empty event mask the server delivers the message to the client that created the
        // window.
        XSendEvent(injector, window, False, NoEventMask, &event);
        XSync(injector, False);
    }
    // Addressed to the dialog's window itself, unlike key(), so it arrives whether or not the
    // dialog has the focus.
    void escape(platform::x11::WindowId window) {
        XEvent event{};
        event.xkey.type = KeyPress;
        event.xkey.window = window;
        event.xkey.root = DefaultRootWindow(injector);
        event.xkey.keycode = XKeysymToKeycode(injector, XK_Escape);
        event.xkey.same_screen = True;
        XSendEvent(injector, window, False, KeyPressMask, &event);
        XSync(injector, False);
    }
    /** The resize that ends a dialog still open after its request. */
    void endByResize(platform::x11::WindowId window, const window_test::DialogScript& script) {
        // Must match the width ScriptedDialog checks for: 200 + 17 = 217 with the default script.
        XResizeWindow(injector, window, static_cast<unsigned>(script.width + window_test::kEndingWidthStep),
                      static_cast<unsigned>(script.height));
        XSync(injector, False);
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
    // rfind with position 0 can match only at the start, so this is a prefix check; the next line
    // makes sure something follows the prefix.
    EXPECT_EQ(className.rfind("ZhVSTChildWindow0x", 0), 0u) << className;
    EXPECT_GT(className.size(), std::string("ZhVSTChildWindow0x").size()) << "the module's address follows";
    const std::vector<RecordedEvent> events = takeEvents();
    ASSERT_FALSE(events.empty());
    // The created event must be the very first one, before any focus or size event.
    EXPECT_EQ(events.front().id, 1000000);
}

TEST_F(EditorWindowTest, givesButtonsDoubleClicksAndTheFirstMove) {
    ASSERT_TRUE(openEditor());
    // Drops what opening recorded, so that the first event seen below comes from the pointer.
    takeEvents();
    moveTo(50, 60);
    std::vector<RecordedEvent> events = waitFor(1002, 1);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front().id, 1004) << "entering comes before the first move";
    struct Case {
        int xButton;
        std::int32_t button;
    };
    // X numbers the middle button 2 and the right one 3, while the layer reports right as 2 and
    // middle as 4.
    for (const Case& c : {Case{1, 1}, Case{3, 2}, Case{2, 4}}) {
        press(c.xButton, true);
        press(c.xButton, false);
        // Waiting for both the press and the release keeps one button's events out of the next
        // button's count.
        const std::vector<RecordedEvent> buttons = eventsOf(1000, waitFor(1000, 2));
        ASSERT_EQ(buttons.size(), 2u) << c.xButton;
        EXPECT_EQ(buttons[0].button, c.button);
        EXPECT_EQ(buttons[0].action, 1);
        EXPECT_EQ(buttons[1].action, 2);
        EXPECT_EQ(buttons[0].a, 50);
        EXPECT_EQ(buttons[0].b, 60);
        // Far enough apart in time that the next button starts a sequence of its own.
    }
    // Moves 70 pixels away from the clicks above, so the first press below cannot pair with one of
    // them.
    moveTo(120, 60);
    waitFor(1002, 1);
    for (int i = 0; i < 3; ++i) {
        press(1, true);
        press(1, false);
    }
    // Three clicks give six events with the presses at 0, 2 and 4; the releases lie between them.
    const std::vector<RecordedEvent> clicks = eventsOf(1000, waitFor(1000, 6));
    ASSERT_EQ(clicks.size(), 6u);
    EXPECT_EQ(clicks[0].action, 1);
    EXPECT_EQ(clicks[2].action, 3) << "the second press within the time and square";
    EXPECT_EQ(clicks[4].action, 1) << "a third press starts a new sequence";
}

// Runs the same drag with and without capture. Positions beyond 320 by 200 lie outside the editor
// but still inside the host's window.
TEST_F(EditorWindowTest, aDragOutOfTheWindowIsReportedOnlyWhileCaptured) {
    for (bool captures : {true, false}) {
        SCOPED_TRACE(captures);
        window_test::EditorSwitches switches;
        switches.capturesWhileButtonDown = captures;
        ASSERT_TRUE(openEditor(switches));
        moveTo(50, 50);
        waitFor(1002, 1);
        press(1, true);
        waitFor(1000, 1);
        moveTo(100, 100);
        moveTo(350, 250); // the host's window, beside the editor
        moveTo(360, 120);
        press(1, false);
        // Back inside with the button up, this is an ordinary move in both runs. Its x of 200
        // occurs nowhere else, so it marks the end of the drag.
        moveTo(200, 150);
        std::vector<RecordedEvent> events;
        turnHostUntil(
            [&] {
                // waitFor cannot be used here, because it counts events by id and the end marker
                // is told apart by its position.
                for (RecordedEvent& event : takeEvents())
                    events.push_back(event);
                for (const RecordedEvent& event : events)
                    if (event.id == 1002 && event.a == 200) return true;
                return false;
            },
            std::chrono::seconds{3});
        std::vector<RecordedEvent> drag;
        for (const RecordedEvent& event : events) {
            if (event.id == 1002 && event.a == 200) break;
            // Keeps captured and ordinary moves only; entering and leaving would have other ids in
            // either run.
            if (event.id == 1001 || event.id == 1002) drag.push_back(event);
        }
        // Even without capture the move to (100, 100) lies inside the editor, so an empty list
        // means the drag was not heard.
        ASSERT_FALSE(drag.empty());
        bool reachedOutside = false;
        for (const RecordedEvent& event : drag) {
            EXPECT_EQ(event.id, captures ? 1001 : 1002) << event.a << ", " << event.b;
            // Either coordinate is enough: (350, 250) is outside in both directions, (360, 120)
            // only to the right.
            if (event.a >= 320 || event.b >= 200) reachedOutside = true;
        }
        EXPECT_EQ(reachedOutside, captures) << "outside the window only a capture hears the pointer";
        // The next round needs a fresh window, since the capture switch is applied only while
        // opening.
        plugin->dispatch(effEditClose);
    }
}

TEST_F(EditorWindowTest, aHeldKeyRepeatsItsKeyDownAndEndsWithOneKeyUp) {
    ASSERT_TRUE(openEditor());
    moveTo(30, 30);
    waitFor(1002, 1);
    // Injected keys follow the input focus, which the editor does not have merely because the
    // pointer is over it.
    XSetInputFocus(injector, editorId(), RevertToParent, CurrentTime);
    XSync(injector, False);
    takeEvents();
    // The server repeats a held key as presses without releases (the layer asks for detectable repeats).
    unsigned delay = 0;
    unsigned interval = 0;
    // The rate belongs to the shared server, so it is read here and restored after the key is
    // released.
    XkbGetAutoRepeatRate(injector, XkbUseCoreKbd, &delay, &interval);
    // A delay of 40 ms and an interval of 20 ms bring the third key down about 60 ms after the
    // press, well within waitFor's limit.
    XkbSetAutoRepeatRate(injector, XkbUseCoreKbd, 40, 20);
    key(XK_w, true);
    std::vector<RecordedEvent> events = waitFor(1100, 3);
    key(XK_w, false);
    XkbSetAutoRepeatRate(injector, XkbUseCoreKbd, delay, interval);
    XSync(injector, False);
    // More repeats may arrive before the release, so these events are added to the earlier ones
    // before anything is counted.
    for (const RecordedEvent& event : waitFor(1101, 1))
        events.push_back(event);
    const std::vector<RecordedEvent> downs = eventsOf(1100, events);
    ASSERT_GE(downs.size(), 3u);
    EXPECT_EQ(downs[0].action, 1) << "the first press";
    // Action carries the first-press flag for key events: 1 for the real press, 0 for each repeat.
    for (std::size_t i = 1; i < downs.size(); ++i)
        EXPECT_EQ(downs[i].action, 0) << i;
    // A repeat reported as release and press would show up here as additional key ups.
    EXPECT_EQ(eventsOf(1101, events).size(), 1u);
    EXPECT_EQ(eventsOf(1102, events).size(), downs.size()) << "every repeat types its character";
}

// Each case sends one request and then the ending resize, so a dialog that refuses the request
// still ends and the run cannot hang. Which of the two ended it is read from endedByRequest.
TEST_F(EditorWindowTest, aDialogClosesOnlyWhenItsOwnerAnswersTheRequest) {
    ASSERT_TRUE(openEditor());
    enum class Request { closeBox, escape };
    struct Case {
        std::int32_t closeFlags;
        bool handlesRequests;
        Request request;
        bool closes;
    };
    // With flags 2 the close box is refused and Escape works; with flags 1 Escape is refused.
    // Flags 3 allow both, but only if the owner handles the request.
    const Case cases[] = {
        {3, false, Request::closeBox, false}, {3, true, Request::closeBox, true},
        {2, true, Request::closeBox, false},  {1, true, Request::escape, false},
        {3, true, Request::escape, true},     {2, true, Request::escape, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "flags " << c.closeFlags << ", handles " << c.handlesRequests
                                        << ", escape " << (c.request == Request::escape));
        window_test::DialogScript script;
        script.closeFlags = c.closeFlags;
        script.handlesRequests = c.handlesRequests;
        // The lambda uses the test's own script, which keeps its size during the run: runDialog
        // works on a copy and the result is assigned only afterwards.
        script = runDialog(script, [&](platform::x11::WindowId dialog) {
            if (c.request == Request::closeBox)
                closeBox(dialog);
            else
                escape(dialog);
            // Sent in every case. One connection's requests are processed in order, so the close
            // request comes first and the resize matters only if the dialog is still open.
            endByResize(dialog, script);
        });
        ASSERT_TRUE(script.ran);
        EXPECT_EQ(script.endedByRequest, c.closes);
        const std::int32_t request = c.request == Request::closeBox ? 1000011 : 1000012;
        // The request must reach the dialog exactly once even where it is refused; only its effect
        // differs.
        EXPECT_EQ(std::count(script.events.begin(), script.events.end(), request), 1);
        EXPECT_EQ(std::count(script.events.begin(), script.events.end(), 1000001), 1);
    }
}

TEST_F(EditorWindowTest, aDialogBelongsToTheHostsTopLevelWindowAndTakesTheEditorsInput) {
    ASSERT_TRUE(openEditor());
    for (bool hasParent : {true, false}) {
        SCOPED_TRACE(hasParent);
        takeEvents();
        window_test::DialogScript script;
        script.hasParent = hasParent;
        // The dialog's window exists only during the run, so its properties are collected in the
        // callback and checked afterwards.
        platform::x11::WindowId transientFor = 0;
        std::optional<platform::x11::Size> size;
        platform::x11::Point at;
        script = runDialog(script, [&](platform::x11::WindowId dialog) {
            ::Window owner = 0;
            // The hint names the window the dialog belongs to. It has to be the host's window in
            // both rounds, even when the script gives the dialog no parent.
            XGetTransientForHint(injector, dialog, &owner);
            transientFor = owner;
            size = platform::x11::outerSize(*hostConnection, dialog);
            at = platform::x11::screenPosition(*hostConnection, dialog);
            // Over the editor, which the dialog does not cover.
            moveTo(50, 50);
            // The centred dialog starts at (412, 334), so this click at (50, 50) lands on the
            // editor and must be ignored.
            press(1, true);
            press(1, false);
            closeBox(dialog);
        });
        ASSERT_TRUE(script.ran);
        EXPECT_TRUE(script.endedByRequest);
        EXPECT_EQ(transientFor, parent->id());
        // 200 * 4 / 8 = 100 and 100 * 8 / 16 = 50.
        EXPECT_EQ(script.dialogUnits, (std::pair<std::int32_t, std::int32_t>{100, 50})) << "base units 8 x 16";
        ASSERT_TRUE(size);
        EXPECT_EQ(size->width, 200);
        EXPECT_EQ(size->height, 100);
        // The work area is the whole 1024 by 768 screen here, which puts the dialog at (412, 334).
        EXPECT_EQ(at.x, (1024 - 200) / 2) << "centred in the work area";
        EXPECT_EQ(at.y, (768 - 100) / 2);
        // Shown, then the close request, then gone.
        const auto created = std::find(script.events.begin(), script.events.end(), 1000000);
        // Each search starts where the last one ended, so the checks prove the order as well as
        // the presence; a missing event makes the last search fail.
        const auto request = std::find(created, script.events.end(), 1000011);
        EXPECT_NE(std::find(request, script.events.end(), 1000001), script.events.end());
        EXPECT_TRUE(eventsOf(1000, takeEvents()).empty()) << "the editor takes no input under the dialog";
        // Once it is over the editor hears the pointer again.
        press(1, true);
        press(1, false);
        // The pointer has not moved since the ignored click, so the editor hears this one only if
        // its input was enabled again.
        EXPECT_EQ(eventsOf(1000, waitFor(1000, 2)).size(), 2u);
    }
}

// The callback runs on the thread that has to turn the dialog's loop, so it cannot wait there for
// the focus. A second thread acts as the other client while the loop runs.
TEST_F(EditorWindowTest, aDialogReportsAnotherClientsGrabAndTheFocusGoingElsewhere) {
    ASSERT_TRUE(openEditor());
    window_test::DialogScript script;
    std::thread actor;
    // Copied together with the window id, so the thread needs nothing from the fixture.
    const std::string displayName = server->displayName();
    const platform::x11::WindowId hostWindow = parent->id();
    script = runDialog(script, [&](platform::x11::WindowId dialog) {
        // The dialog's run turns the plug-in's loop on this thread: another client acts once it has the focus.
        actor = std::thread([displayName, dialog, hostWindow] {
            // A connection of its own makes this a separate client to the server and keeps the
            // injector's Display on one thread.
            Display* other = XOpenDisplay(displayName.c_str());
            if (other == nullptr) return;
            ::Window focused = 0;
            int revert = 0;
            // Polls for up to 300 * 10 ms = 3 seconds. Without the focus the dialog could not
            // report losing it.
            for (int i = 0; i < 300 && focused != dialog; ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds{10});
                XGetInputFocus(other, &focused, &revert);
            }
            ::Window child = 0;
            int x = 0, y = 0;
            // Turns the point (20, 20) inside the dialog into screen coordinates, which the
            // injected motion needs.
            XTranslateCoordinates(other, dialog, DefaultRootWindow(other), 20, 20, &x, &y, &child);
            XTestFakeMotionEvent(other, -1, x, y, CurrentTime);
            XSync(other, False);
            // The pointer is inside the dialog by now, so the grab takes it away from the dialog.
            XGrabPointer(other, DefaultRootWindow(other), False, ButtonPressMask, GrabModeAsync, GrabModeAsync, None,
                         None, CurrentTime);
            XSync(other, False);
            XUngrabPointer(other, CurrentTime);
            XSetInputFocus(other, hostWindow, RevertToNone, CurrentTime);
            XSync(other, False);
            // Built here and not with closeBox, which uses the injector. Sent last on this
            // connection, so the grab and the focus change are processed before it.
            XEvent close{};
            close.xclient.type = ClientMessage;
            close.xclient.window = dialog;
            close.xclient.message_type = XInternAtom(other, "WM_PROTOCOLS", False);
            close.xclient.format = 32;
            close.xclient.data.l[0] = static_cast<long>(XInternAtom(other, "WM_DELETE_WINDOW", False));
            XSendEvent(other, dialog, False, NoEventMask, &close);
            XSync(other, False);
            XCloseDisplay(other);
        });
    });
    // If the dialog was never shown no thread was started. A started one must be joined, because
    // destroying a joinable std::thread ends the process.
    if (actor.joinable()) actor.join();
    ASSERT_TRUE(script.ran);
    EXPECT_TRUE(script.endedByRequest);
    const auto request = std::find(script.events.begin(), script.events.end(), 1000011);
    // Counts only up to the close request, so that events caused by closing the dialog are left
    // out.
    EXPECT_EQ(std::count(script.events.begin(), request, 1000007), 1) << "the grab took the pointer";
    EXPECT_EQ(std::count(script.events.begin(), request, 1000008), 1) << "the focus went to the host's window";
}

// Walks the focus between the host's window, the editor and the root window, and compares the
// exact order of window and application events after each step.
TEST_F(EditorWindowTest, theHostWindowsFocusActivatesTheEditorAndTheApplication) {
    ASSERT_TRUE(openEditor());
    const platform::x11::WindowId editor = editorId();
    const platform::x11::WindowId root = DefaultRootWindow(injector);
    struct Step {
        platform::x11::WindowId focus;
        std::vector<std::int32_t> expected; // the focus events, in order; the last one is waited for
        const char* catches;
    };
    // A step that expects nothing has no event to wait for. It is checked by the following step,
    // where an event it caused by mistake would come first in the list and break the comparison.
    const Step steps[] = {
        {parent->id(), {1000005, 10000}, "the host's window takes the focus"},
        {editor, {}, "a move inside the host's window changes nothing"},
        {root, {1000008, 1000006, 10001}, "the focus leaves the editor and the host's window"},
        {editor, {1000005, 10000}, "straight into the editor from outside"},
        {root, {1000008, 1000006, 10001}, "and out again"},
    };
    takeEvents();
    std::vector<std::int32_t> pending;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.catches);
        XSetInputFocus(injector, step.focus, RevertToNone, CurrentTime);
        XSync(injector, False);
        pending.insert(pending.end(), step.expected.begin(), step.expected.end());
        if (pending.empty()) continue;
        std::vector<std::int32_t> seen;
        // Waits for the last expected event and then keeps only the ids of interest, so other
        // events recorded on the way do not matter.
        for (const RecordedEvent& event : waitFor(pending.back(), 1))
            if (event.id == 1000005 || event.id == 1000006 || event.id == 1000008 || event.id == 10000 ||
                event.id == 10001)
                seen.push_back(event.id);
        EXPECT_EQ(seen, pending);
        pending.clear();
    }
}

TEST_F(EditorWindowTest, reportsTheWheelAndShiftTurnsItSideways) {
    ASSERT_TRUE(openEditor());
    moveTo(30, 30);
    waitFor(1002, 1);
    // X reports a wheel step as a press and release of button 4 for up or 5 for down; the pair
    // must give one event of 120 or -120.
    press(4, true);
    press(4, false);
    std::vector<RecordedEvent> wheel = eventsOf(1003, waitFor(1003, 1));
    ASSERT_EQ(wheel.size(), 1u);
    EXPECT_EQ(wheel[0].delta, 120);
    EXPECT_EQ(wheel[0].vertical, 1);
    key(XK_Shift_L, true);
    press(5, true);
    press(5, false);
    // Releasing Shift before the host is turned is fine: the server stored the modifier state in
    // the button event when it was pressed.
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
    // The release comes last, so once it is recorded the key down and its character are as well.
    std::vector<RecordedEvent> events = waitFor(1101, 1);
    std::vector<RecordedEvent> downs = eventsOf(1100, events);
    std::vector<RecordedEvent> typed = eventsOf(1102, events);
    ASSERT_EQ(downs.size(), 1u);
    // The key code names the key and not the character: 0x51 is the capital Q although a small q
    // is typed.
    EXPECT_EQ(downs[0].a, 0x51);
    ASSERT_EQ(typed.size(), 1u);
    EXPECT_EQ(typed[0].text, u"q");
    key(XK_Shift_L, true);
    key(XK_q, true);
    key(XK_q, false);
    key(XK_Shift_L, false);
    // Two releases are expected, one for q and one for Shift.
    events = waitFor(1101, 2);
    typed = eventsOf(1102, events);
    downs = eventsOf(1100, events);
    ASSERT_GE(downs.size(), 2u);
    // Entry 0 is Shift's own key down, entry 1 is q with the Shift bit 0x10000000 added to 0x51.
    EXPECT_EQ(static_cast<std::uint32_t>(downs[1].a), 0x10000051u);
    // Shift alone types nothing, so the only character comes from q.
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
    // Modifier 1 adds 0x10000000 to the key code and makes the letter a capital; modifier 8 adds
    // 0x20000000 and leaves the character as it is. An empty text marks a key that must give no
    // character event.
    const Case cases[] = {
        {'a', 0, 0, 0x41, u"a"},         {'a', 0, 1, 0x10000041, u"A"}, {0, 7, 0, 32, u" "},
        {0, 19, 0, 5, u""},              {0, 51, 0, 0x1000C, u""},      {'a', 0, 8, 0x20000041, u"a"},
        {0, 24, 0, 0x800030, u""},
    };
    for (const Case& c : cases) {
        hostKey(effEditKeyDown, c.character, c.virt, c.modifier);
        // No waiting is needed, since the dispatch records its events before it returns.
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
    // A release gives a single event, even for a key that types a character when pressed.
    ASSERT_EQ(up.size(), 1u);
    EXPECT_EQ(up[0].id, 1101);
    EXPECT_EQ(up[0].a, 32);
}

// Asks for the same three sizes from a host that can size windows and from one that cannot. The
// editor's own window has to reach the new size either way; only the call to the host differs.
TEST_F(EditorWindowTest, resizesThroughTheHostOnlyWhenItCanSizeWindows) {
    for (VstIntPtr canSize : {1, 0}) {
        SCOPED_TRACE(canSize);
        host.setCanDo("sizeWindow", canSize);
        ASSERT_TRUE(openEditor());
        // The condition is never true, so this turns the host for the full 50 ms and lets the
        // opening settle before the calls are cleared.
        turnHostUntil([] { return false; }, std::chrono::milliseconds{50});
        host.clearCalls();
        std::int32_t same[2] = {320, 200};
        plugin->dispatch(effVendorSpecific, window_test::kAskSize, 1, same);
        std::int32_t windowSize[2] = {500, 260};
        plugin->dispatch(effVendorSpecific, window_test::kAskSize, 0, windowSize);
        // The host is asked only for a changed client size; 320 by 200 changes nothing, and 500 by
        // 260 is sent with value 0 as a window size.
        EXPECT_TRUE(host.callsOf(audioMasterSizeWindow).empty()) << "the current size, or a window size";
        std::int32_t bigger[2] = {360, 240};
        plugin->dispatch(effVendorSpecific, window_test::kAskSize, 1, bigger);
        const auto calls = host.callsOf(audioMasterSizeWindow);
        if (canSize != 0) {
            ASSERT_EQ(calls.size(), 1u);
            // audioMasterSizeWindow carries the width in index and the height in value.
            EXPECT_EQ(calls[0].index, 360);
            EXPECT_EQ(calls[0].value, 240);
        } else {
            EXPECT_TRUE(calls.empty());
        }
        // The layer's requests reach the server in their own time: another client's round trip does not wait.
        std::optional<platform::x11::Size> size;
        turnHostUntil(
            [&] {
                size = platform::x11::outerSize(*hostConnection, editorId());
                return size && size->width == 360;
            },
            std::chrono::seconds{2});
        ASSERT_TRUE(size);
        EXPECT_EQ(size->width, 360);
        EXPECT_EQ(size->height, 240);
        const auto hostSize = platform::x11::outerSize(*hostConnection, parent->id());
        ASSERT_TRUE(hostSize);
        // The scripted host records the call without acting on it, so a different width would mean
        // the layer had resized a window that is not its own.
        EXPECT_EQ(hostSize->width, 400) << "the host's own window is left alone";
        plugin->dispatch(effEditClose);
    }
}

TEST_F(EditorWindowTest, outlivesTheHostsWindowAndAGoneParentOpensNothing) {
    ASSERT_TRUE(openEditor());
    takeEvents();
    // Destroying an X window destroys its children too, so the editor loses its window without
    // effEditClose being sent.
    parent.reset();
    const std::vector<RecordedEvent> events = waitFor(1000001, 1);
    EXPECT_EQ(eventsOf(1000001, events).size(), 1u);
    EXPECT_EQ(editorId(), 0u);
    EXPECT_EQ(hostKey(effEditKeyDown, 'a', 0, 0), 0) << "no native window: the key is not used";
    // The host may still close an editor whose native window has already gone.
    plugin->dispatch(effEditClose);
    // A parent id that names no window any more.
    auto gone = makeHostWindow(platform::x11::Rect::at(0, 0, 100, 100), "gone");
    const platform::x11::WindowId goneId = gone->id();
    gone.reset();
    // Makes sure the server has destroyed the window before the plug-in, on another connection,
    // tries to use its id.
    hostConnection->sync();
    EXPECT_EQ(plugin->dispatch(effEditOpen, 0, 0, reinterpret_cast<void*>(goneId)), 0);
    // Editor::open drops its window object on failure, so no id is left to report.
    EXPECT_EQ(editorId(), 0u);
}

// An exception in a handler must not reach the host: the dispatch returns 0 and the editor goes on
// recording.
TEST_F(EditorWindowTest, aHandlerThatThrowsLeavesTheHostRunning) {
    window_test::EditorSwitches switches;
    switches.throwsOn = 1100;
    ASSERT_TRUE(openEditor(switches));
    takeEvents();
    EXPECT_EQ(hostKey(effEditKeyDown, 'a', 0, 0), 0);
    const std::vector<RecordedEvent> events = takeEvents();
    // The window records an event before it throws, so the failed key down is entry 0 and its
    // character entry 1.
    ASSERT_EQ(events.size(), 2u) << "the throwing key event counts as not handled: the character follows";
    EXPECT_EQ(events[1].id, 1102);
}

TEST_F(EditorWindowTest, openAndCloseCyclesLeaveNothingBehind) {
    for (int cycle = 0; cycle < 20; ++cycle) {
        ASSERT_TRUE(openEditor());
        // Gives the layer one turn per cycle, so that its event handling also runs between opening
        // and closing.
        plugin->dispatch(effEditIdle);
        plugin->dispatch(effEditClose);
    }
    hostConnection->sync();
    // The server itself is asked for the children of the host's window, so a leftover editor
    // window is found even if the plug-in has forgotten it.
    EXPECT_TRUE(platform::x11::testing::children(server->displayName(), parent->id()).empty());
}

} // namespace
