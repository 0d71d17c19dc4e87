// The editor shell's test plug-in in the scripted VST 2 host under a test X server: the editor in the host's
// window, keys of the focused host window and wheel turns over the editor, wheel turns over the host's own
// windows left to the host, a click on the switch reported to the host as an edit gesture, host automation
// shown on the switch, and opening and closing again, also on a parent that is gone.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "kv70/framework/gui/tests/product/ShellTestProtocol.h"
#include "kv70/window/EventTarget.h"
#include "platform/vst2/testing/Vst2EditorFixture.h"
#include "platform/x11/WindowTree.h"

#include <X11/XKBlib.h>
#include <X11/keysym.h>

namespace {

namespace x11 = platform::x11;
namespace x11test = platform::x11::testing;
using namespace shell_product;
using std::chrono::milliseconds;
using std::chrono::seconds;

// The host's window on the screen: away from the origin, so that client and screen coordinates differ.
constexpr int kHostLeft = 40;
// A screen position is the client position plus this offset: the wheel test points at 40 + 260 =
// 300 and 30 + 110 = 140 and expects the editor to report 260 and 110.
constexpr int kHostTop = 30;

// Input goes in through the injector connection, and what came of it is asked from the plug-in
// with effVendorSpecific. Between the two a test has to let the host turn, as the wait helpers
// below do through turnHostUntil.
class ShellTestPlugInTest : public vst2::testing::Vst2EditorFixture<::testing::Test> {
protected:
    // The tests of the suite share one server, so keyboard state and settings outlive a test. The
    // size matters too: focusHost parks the pointer at 790, 590, and the second host windows reach
    // to 420 + 320 = 740.
    static void SetUpTestSuite() { startServer({800, 600}); }
    static void TearDownTestSuite() { stopServer(); }

    // The editor stays closed here, because some tests open it in a parent of their own or ask for
    // its size first.
    void SetUp() override {
        ASSERT_TRUE(server->isRunning());
        openHost(x11::Rect::at(kHostLeft, kHostTop, kEditorWidth, kEditorHeight), "host");
        loadPlugin(KV70_SHELL_TEST_PLUGIN);
    }
    // Keys go up first, since a key still down after a failed assertion would stay down on the
    // shared server and disturb the next test.
    void TearDown() override {
        releaseKeys();
        Vst2EditorFixture::TearDown();
    }

    // The window id itself travels in the pointer argument, as effEditOpen expects; it is not the
    // address of an id.
    bool openEditor(x11::WindowId in) {
        return plugin->dispatch(effEditOpen, 0, 0, reinterpret_cast<void*>(in)) != 0;
    }
    bool openEditor() { return openEditor(parent->id()); }
    // The id comes back as the return value, and 0 means closed, so the tests also use this as
    // their check for an open editor.
    x11::WindowId editorId() {
        return static_cast<x11::WindowId>(plugin->dispatch(effVendorSpecific, kAskWindowId));
    }
    // The answer's return value is not looked at; a request that fills nothing in leaves the
    // record at zero, which reads like no selection and no windows.
    KeyCatchingState catching() {
        KeyCatchingState state;
        plugin->dispatch(effVendorSpecific, kAskKeyCatching, 0, &state);
        return state;
    }
    // The check is an EXPECT because a fatal assertion can't be used in a function that returns a
    // value. On failure the zeroed record goes back to the caller.
    SwitchState switchState() {
        SwitchState state;
        EXPECT_EQ(plugin->dispatch(effVendorSpecific, kAskSwitch, 0, &state), 1);
        return state;
    }
    /** Everything the editor heard so far, kept across calls. */
    const std::vector<EventEntry>& heard() {
        // Taking empties the plug-in's log, which holds up to 64 entries, so they are gathered in
        // heard_. The insertion may move the storage: a reference to an element is good until the
        // next call, an index stays good.
        EventLog log;
        if (plugin->dispatch(effVendorSpecific, kTakeEvents, 0, &log) == 1)
            heard_.insert(heard_.end(), log.entries, log.entries + log.count);
        return heard_;
    }
    // The search covers everything heard since the test began, so an earlier event with this id
    // counts too. With several matches the last one is returned.
    std::optional<EventEntry> waitFor(std::int32_t eventId, milliseconds limit = milliseconds{3000}) {
        std::optional<EventEntry> found;
        turnHostUntil(
            [&] {
                for (const EventEntry& entry : heard())
                    if (entry.eventId == eventId) found = entry;
                return found.has_value();
            },
            limit);
        return found;
    }
    /** The host's window takes the focus and the pointer leaves it, so that keys go to that window itself;
        the editor's next ticks select them. */
    void focusHost() {
        // X gives a key to the window under the pointer when that lies inside the focused window,
        // and to the focused window otherwise. With the pointer over the editor, the key would go
        // to the editor directly.
        XTestFakeMotionEvent(injector, -1, 790, 590, CurrentTime);
        XSetInputFocus(injector, parent->id(), RevertToParent, CurrentTime);
        // The injector is a connection of its own, so the server must have carried out its
        // requests before the host starts to wait for their effect.
        XSync(injector, False);
        // The outcome of the wait is dropped, so a test that depends on the selection has to
        // assert it, as the key down test does.
        turnHostUntil([&] { return catching().selectedWindow == parent->id(); }, seconds{3});
    }
    void key(KeySym symbol, bool isDown) {
        // The symbol is turned into a physical key, so the character typed depends on the
        // modifiers held: XK_a with Shift down types "A".
        XTestFakeKeyEvent(injector, XKeysymToKeycode(injector, symbol), isDown ? True : False, CurrentTime);
        XSync(injector, False);
        // A release does not take the symbol out again. Tests that release a key themselves
        // therefore clear the list, or TearDown would release it a second time.
        if (isDown) held.push_back(symbol);
    }
    void releaseKeys() {
        // GoogleTest runs TearDown even after a failed SetUp, when there may be no injector yet.
        if (injector == nullptr) return;
        for (const KeySym symbol : held)
            XTestFakeKeyEvent(injector, XKeysymToKeycode(injector, symbol), False, CurrentTime);
        XSync(injector, False);
        held.clear();
    }
    /** A capture once the editor's whole area shows no black (where nothing has drawn yet). */
    std::optional<x11::Image> paintedCapture() {
        std::optional<x11::Image> shot;
        // When the five seconds run out, the last capture is returned all the same. A value
        // therefore means that a capture was made, and the opening test counts the black pixels
        // again for this reason.
        turnHostUntil(
            [&] {
                shot = capture();
                return shot && x11test::countPixels(*shot, x11::Rect::at(0, 0, kEditorWidth, kEditorHeight),
                                                    0x000000, 4) == 0;
            },
            seconds{5});
        return shot;
    }
    // The record holds edges while Rect::at takes a size: edges 20, 20, 100, 60 would become a
    // rectangle of 80 by 40 at 20, 20.
    static x11::Rect rectOf(const SwitchState& state) {
        return x11::Rect::at(state.rect[0], state.rect[1], state.rect[2] - state.rect[0],
                             state.rect[3] - state.rect[1]);
    }

    std::vector<KeySym> held;

private:
    // GoogleTest makes a new fixture object for each test, so the list starts empty; within a test
    // it just grows.
    std::vector<EventEntry> heard_;
};

TEST_F(ShellTestPlugInTest, opensInTheHostsWindowWithTheFormAndBothControlsPaintedInTheirFrames) {
    ERect* rect = nullptr;
    // The size is asked before the editor is open, as a host does to size its window. The plug-in
    // sets the pointer whose address is passed.
    ASSERT_EQ(plugin->dispatch(effEditGetRect, 0, 0, &rect), 1);
    EXPECT_EQ(rect->right - rect->left, kEditorWidth);
    EXPECT_EQ(rect->bottom - rect->top, kEditorHeight);
    ASSERT_TRUE(openEditor());
    ASSERT_NE(editorId(), 0u);
    EXPECT_EQ(x11::parentOf(*hostConnection, editorId()), parent->id()) << "a child of the host's window";
    const std::optional<x11::Image> shot = paintedCapture();
    ASSERT_TRUE(shot);
    x11test::saveCapture(*shot, "kv70_shell_test_plugin_editor");
    const x11::Rect editor = x11::Rect::at(0, 0, kEditorWidth, kEditorHeight);
    EXPECT_EQ(x11test::countPixels(*shot, editor, 0x000000, 4), 0) << "no area is left unpainted";
    const x11::Rect toggle = rectOf(switchState());
    EXPECT_EQ(toggle.width(), 80);
    // The colour has to match on the whole area, 80 x 40 = 3200 pixels, so a wrong position or a
    // frame drawn around the switch would show up here.
    EXPECT_EQ(x11test::countPixels(*shot, toggle, kSwitchOff), toggle.width() * toggle.height())
        << "the switch fills its frame, off";
    EXPECT_EQ(x11test::countPixels(*shot, x11::Rect::at(140, 20, 80, 40), kHintedColour), 80 * 40)
        << "the hinted control";
    const int formPixels = x11test::countPixels(*shot, editor, kFormColour);
    // The editor has 320 x 160 = 51200 pixels and the two controls take 3200 each, which leaves
    // 44800. A stray pixel of another colour breaks the sum.
    EXPECT_EQ(formPixels, kEditorWidth * kEditorHeight - 2 * 80 * 40) << "the form's colour everywhere else";
}

TEST_F(ShellTestPlugInTest, aKeyOfTheFocusedHostWindowReachesTheEditorAsKeyDownCharacterAndKeyUp) {
    ASSERT_TRUE(openEditor());
    focusHost();
    ASSERT_EQ(catching().selectedWindow, parent->id()) << "the host's focused window's keys are selected";
    key(XK_a, true);
    // Id 1100 is the key down, 1102 the character and 1101 the key up.
    const std::optional<EventEntry> down = waitFor(1100);
    ASSERT_TRUE(down);
    EXPECT_EQ(down->keyCode, 'A') << "the window layer's code: the key's upper-case character";
    EXPECT_EQ(down->firstPress, 1);
    const std::optional<EventEntry> typed = waitFor(1102);
    ASSERT_TRUE(typed) << "unhandled, the key's text follows";
    EXPECT_STREQ(typed->text, "a");
    key(XK_a, false);
    held.clear();
    const std::optional<EventEntry> up = waitFor(1101);
    ASSERT_TRUE(up);
    EXPECT_EQ(up->keyCode, 'A');
}

TEST_F(ShellTestPlugInTest, aHeldModifierReachesTheEditorInTheKeyCodeAndARepeatIsNoFirstPress) {
    struct Case {
        const char* catches;
        KeySym modifier;
        std::int32_t code;
        const char* text; // null: not looked at
    };
    const Case cases[] = {
        {"Shift", XK_Shift_L, 'A' | static_cast<std::int32_t>(Zh::Rwo::kShiftBit), "A"},
        {"Ctrl", XK_Control_L, 'A' | static_cast<std::int32_t>(Zh::Rwo::kCtrlBit), nullptr},
    };
    // The server repeats a held key soon, so that a repeat arrives within the test's time.
    unsigned keptDelay = 0;
    // The repeat rate belongs to the shared server, so the old values are kept and set again at
    // the end of the test.
    unsigned keptInterval = 0;
    ASSERT_TRUE(XkbGetAutoRepeatRate(injector, XkbUseCoreKbd, &keptDelay, &keptInterval));
    // The first repeat comes after 100 ms and further ones 40 ms apart, well within the three
    // seconds allowed below.
    XkbSetAutoRepeatRate(injector, XkbUseCoreKbd, 100, 40);
    ASSERT_TRUE(openEditor());
    focusHost();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        // Earlier cases remain in the list, so each case looks from this index on.
        const std::size_t from = heard().size();
        std::vector<EventEntry> downs;
        std::vector<EventEntry> texts;
        // Both lists are built anew on each call, since the wait calls this repeatedly and would
        // otherwise count the same entries twice.
        const auto collect = [&] {
            downs.clear();
            texts.clear();
            for (std::size_t i = from; i < heard().size(); ++i) {
                const EventEntry& entry = heard()[i];
                // The modifier bits lie above the low 16, so the mask finds the letter with or
                // without them and leaves out the modifier key's own press.
                if (entry.eventId == 1100 && (entry.keyCode & 0xFFFF) == 'A') downs.push_back(entry);
                if (entry.eventId == 1102) texts.push_back(entry);
            }
        };
        key(c.modifier, true);
        key(XK_a, true);
        turnHostUntil(
            [&] {
                collect();
                return downs.size() >= 2;
            },
            seconds{3});
        releaseKeys();
        // The condition is never true, so the host simply turns for 60 ms. Late events of this
        // case arrive now and do not spill into the next one.
        turnHostUntil([] { return false; }, milliseconds{60});
        collect();
        ASSERT_GE(downs.size(), 2u) << "the held key repeats";
        EXPECT_EQ(downs[0].keyCode, c.code) << "the modifier's bit beside the key's code";
        EXPECT_EQ(downs[0].firstPress, 1);
        EXPECT_EQ(downs[1].keyCode, c.code);
        EXPECT_EQ(downs[1].firstPress, 0) << "a repeat of a key already down";
        if (c.text != nullptr) {
            ASSERT_FALSE(texts.empty());
            EXPECT_STREQ(texts.front().text, c.text);
        }
    }
    XkbSetAutoRepeatRate(injector, XkbUseCoreKbd, keptDelay, keptInterval);
    XSync(injector, False);
}

TEST_F(ShellTestPlugInTest, aKeyCaughtOnTheHostsWindowReachesTheEditorAsTheEditorsOwnWindowGivesIt) {
    struct Case {
        const char* catches;
        KeySym symbol;
        KeySym modifier; // NoSymbol: none
        bool hasScanCode;
    };
    const Case cases[] = {
        {"a letter", XK_a, NoSymbol, true},
        {"a letter with Shift", XK_a, XK_Shift_L, true},
        {"a named key", XK_F5, NoSymbol, true},
        {"an arrow", XK_Left, NoSymbol, true},
        {"the keypad's Home, with the keypad bit", XK_KP_Home, NoSymbol, true},
        {"the keypad's Enter, which has no scan code", XK_KP_Enter, NoSymbol, false},
    };
    ASSERT_TRUE(openEditor());
    ASSERT_TRUE(paintedCapture());
    /** The press and release of the case's key as the editor hears it. */
    const auto strike = [&](const Case& c) {
        // The same strike runs twice per case, first with the focus on the host's window and then
        // on the editor's, and the two results are compared.
        const std::size_t from = heard().size();
        if (c.modifier != NoSymbol) key(c.modifier, true);
        key(c.symbol, true);
        // The release follows at once, before the key can repeat, so one press and one release are
        // expected.
        key(c.symbol, false);
        if (c.modifier != NoSymbol) key(c.modifier, false);
        held.clear();
        std::vector<EventEntry> keys;
        turnHostUntil(
            [&] {
                keys.clear();
                for (std::size_t i = from; i < heard().size(); ++i)
                    if ((heard()[i].eventId == 1100 || heard()[i].eventId == 1101) &&
                        (heard()[i].keyCode & 0xFFFF) != 0)
                        keys.push_back(heard()[i]);
                return keys.size() >= 2;
            },
            seconds{3});
        return keys;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        // The case before left the focus on the editor's window, so it has to be moved back each
        // time.
        focusHost();
        const std::vector<EventEntry> caught = strike(c);
        XSetInputFocus(injector, editorId(), RevertToParent, CurrentTime);
        XSync(injector, False);
        const std::vector<EventEntry> own = strike(c);
        ASSERT_EQ(caught.size(), 2u);
        ASSERT_EQ(own.size(), 2u);
        for (std::size_t i = 0; i < 2; ++i) {
            EXPECT_EQ(caught[i].eventId, own[i].eventId);
            EXPECT_EQ(caught[i].keyCode, own[i].keyCode) << "code, keypad and modifier bits alike";
            EXPECT_EQ(caught[i].scanCode, own[i].scanCode);
        }
        // The comparison above would also pass if both sides lacked a scan code; this check rules
        // that out.
        EXPECT_EQ(caught[0].scanCode != 0, c.hasScanCode) << "the caught key has its scan code too";
    }
}

TEST_F(ShellTestPlugInTest, anEditorClosedByItsOwnKeyHandlerHearsNothingMoreOfThatKey) {
    ASSERT_TRUE(openEditor());
    focusHost();
    // The plug-in closes its editor on the press of X. Its log outlives the window, so the key
    // down can still be read afterwards.
    key(XK_x, true);
    ASSERT_TRUE(waitFor(1100));
    EXPECT_EQ(editorId(), 0u) << "the handler closed the editor";
    // That no character follows can be shown just by giving it time to arrive, here 100 ms.
    turnHostUntil([] { return false; }, milliseconds{100});
    for (const EventEntry& entry : heard())
        EXPECT_NE(entry.eventId, 1102) << "no character for a window that is gone";
    EXPECT_EQ(catching().windows, 0);
    EXPECT_EQ(catching().selectedWindow, 0u);
    ASSERT_TRUE(openEditor()) << "it opens again";
    EXPECT_TRUE(paintedCapture());
}

TEST_F(ShellTestPlugInTest, twoKeyCatchingEditorsShareOneSelectionThatGoesWithTheLast) {
    const std::unique_ptr<x11::Window> otherParent =
        makeHostWindow(x11::Rect::at(420, 30, kEditorWidth, kEditorHeight), "other host");
    // Declared after its parent window and so destroyed before it. Both instances report on common
    // key catching state, which is why the first one can be asked about two windows.
    vst2::testing::LoadedPlugin other(KV70_SHELL_TEST_PLUGIN);
    ASSERT_NE(other.effect(), nullptr) << other.error();
    other.dispatch(effOpen);
    ASSERT_TRUE(openEditor());
    ASSERT_EQ(other.dispatch(effEditOpen, 0, 0, reinterpret_cast<void*>(otherParent->id())), 1);
    focusHost();
    KeyCatchingState state = catching();
    EXPECT_EQ(state.windows, 2);
    EXPECT_EQ(state.selectedWindow, parent->id()) << "one selection, on the focused window";
    key(XK_c, true);
    EXPECT_TRUE(waitFor(1100));
    EventLog otherLog;
    // The second instance keeps a log of its own, which heard() does not read, so it is asked
    // directly.
    ASSERT_EQ(other.dispatch(effVendorSpecific, kTakeEvents, 0, &otherLog), 1);
    EXPECT_EQ(otherLog.count, 0) << "an editor outside the focused window hears none of its keys";
    key(XK_c, false);
    held.clear();

    other.dispatch(effEditClose);
    turnHostUntil([] { return false; }, milliseconds{100});
    state = catching();
    EXPECT_EQ(state.windows, 1);
    EXPECT_EQ(state.selectedWindow, parent->id()) << "kept while one editor is open";
    key(XK_b, true);
    EXPECT_TRUE(waitFor(1100)) << "and still heard";
    key(XK_b, false);
    held.clear();

    plugin->dispatch(effEditClose);
    // The host does not turn between the close and this question, so the selection must be gone
    // when effEditClose returns.
    state = catching();
    EXPECT_EQ(state.windows, 0);
    EXPECT_EQ(state.selectedWindow, 0u) << "gone with the last";
    other.close();
}

TEST_F(ShellTestPlugInTest, aWheelTurnOverTheEditorArrivesWithClientCoordinates) {
    ASSERT_TRUE(openEditor());
    paintedCapture();
    XTestFakeMotionEvent(injector, -1, kHostLeft + 260, kHostTop + 110, CurrentTime);
    XSync(injector, False);
    // The pointer's move gets time to be handled before the wheel turns.
    turnHostUntil([] { return false; }, milliseconds{60});
    // X reports the wheel as buttons: 4 is up, 5 down, 6 and 7 sideways. One press with its
    // release is one notch.
    XTestFakeButtonEvent(injector, 4, True, CurrentTime);
    XTestFakeButtonEvent(injector, 4, False, CurrentTime);
    XSync(injector, False);
    const std::optional<EventEntry> wheel = waitFor(1003);
    ASSERT_TRUE(wheel);
    EXPECT_EQ(wheel->x, 260);
    EXPECT_EQ(wheel->y, 110);
    EXPECT_EQ(wheel->delta, 120) << "one notch up";
}

/** A window of the host's own that keeps the wheel buttons (4 to 7) it receives. */
class WheelHearingWindow : public x11::Window {
public:
    struct Heard {
        bool isPress;
        int button;
        x11::Point at;
        friend bool operator==(const Heard&, const Heard&) = default;
        friend void PrintTo(const Heard& h, std::ostream* out) {
            *out << (h.isPress ? "press " : "release ") << h.button << " at " << h.at.x << "," << h.at.y;
        }
    };
    using Window::Window;
    void onButtonInput(bool isPress, int button, x11::Point at, const x11::InputDetails&) override {
        if (button >= 4 && button <= 7) heard.push_back({isPress, button, at});
    }
    std::vector<Heard> heard;
};

TEST_F(ShellTestPlugInTest, wheelTurnsOverTheHostsOwnWindowsStayTheHostsWhileTheirKeysAreCaught) {
    x11::WindowStyle style;
    // The editor's parent, wider than the editor, and another window of the host beside it.
    style.frame = x11::Rect::at(kHostLeft, 220, kEditorWidth + 120, kEditorHeight);
    WheelHearingWindow holder(*hostConnection, style);
    style.frame = x11::Rect::at(500, 220, 200, 120);
    WheelHearingWindow beside(*hostConnection, style);
    // The windows must exist on the server before the editor is opened in one of them.
    hostConnection->sync();
    ASSERT_TRUE(openEditor(holder.id()));
    struct Case {
        const char* catches;
        WheelHearingWindow& window;
        x11::Point at; // in that window
    };
    const Case cases[] = {
        {"the parent's area beside the editor", holder, {kEditorWidth + 60, 80}},
        {"another window of the host", beside, {100, 60}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        // The window holds the focus, so that the layer also selects its keys: its buttons stay the host's.
        XSetInputFocus(injector, c.window.id(), RevertToParent, CurrentTime);
        XSync(injector, False);
        ASSERT_TRUE(turnHostUntil([&] { return catching().selectedWindow == c.window.id(); }, seconds{3}));
        // The point is given within the window, so its frame is added: for the first case 40 + 380
        // = 420 and 220 + 80 = 300.
        const x11::Rect frame = c.window.frame();
        XTestFakeMotionEvent(injector, -1, frame.left + c.at.x, frame.top + c.at.y, CurrentTime);
        std::vector<WheelHearingWindow::Heard> expected;
        for (int button = 4; button <= 7; ++button) {
            XTestFakeButtonEvent(injector, static_cast<unsigned>(button), True, CurrentTime);
            XTestFakeButtonEvent(injector, static_cast<unsigned>(button), False, CurrentTime);
            expected.push_back({true, button, c.at});
            expected.push_back({false, button, c.at});
        }
        XSync(injector, False);
        // The injected turns are heard while the host turns below, so this drops older entries and
        // leaves the eight expected ones.
        c.window.heard.clear();
        const std::size_t from = heard().size();
        turnHostUntil([&] { return c.window.heard.size() >= expected.size(); }, seconds{3});
        EXPECT_EQ(c.window.heard, expected) << "every turn, up, down and sideways, pressed and released";
        for (std::size_t i = from; i < heard().size(); ++i)
            EXPECT_NE(heard()[i].eventId, 1003) << "the editor hears none of them";
    }
    // The editor's own area of the same parent: the turn is the editor's.
    holder.heard.clear();
    XTestFakeMotionEvent(injector, -1, holder.frame().left + 100, holder.frame().top + 80, CurrentTime);
    XTestFakeButtonEvent(injector, 5, True, CurrentTime);
    XTestFakeButtonEvent(injector, 5, False, CurrentTime);
    XSync(injector, False);
    const std::optional<EventEntry> wheel = waitFor(1003);
    ASSERT_TRUE(wheel);
    EXPECT_EQ(wheel->delta, -120) << "one notch down";
    EXPECT_TRUE(holder.heard.empty()) << "the editor's window takes its own turns";
    // The parent is a local of this test and goes before TearDown runs, so the editor is closed
    // while it still exists.
    plugin->dispatch(effEditClose);
}

TEST_F(ShellTestPlugInTest, aClickOnTheSwitchIsOneEditGestureWithItsNewValue) {
    ASSERT_TRUE(openEditor());
    ASSERT_TRUE(paintedCapture());
    // Calls made while the editor opened would otherwise count as part of the gesture.
    host.clearCalls();
    const x11::Rect toggle = rectOf(switchState());
    click(kHostLeft + toggle.left + 10, kHostTop + toggle.top + 10);
    // The end of the edit is the last call of the gesture, so once it is there the other two can
    // be checked. The host turns just when the call has not come yet.
    ASSERT_TRUE(host.waitForCalls(audioMasterEndEdit, 1, seconds{0}) ||
                turnHostUntil([&] { return !host.callsOf(audioMasterEndEdit).empty(); }, seconds{3}));
    std::vector<VstInt32> gesture;
    for (const auto& call : host.calls())
        if (call.opcode == audioMasterBeginEdit || call.opcode == audioMasterAutomate ||
            call.opcode == audioMasterEndEdit)
            gesture.push_back(call.opcode);
    EXPECT_EQ(gesture,
              (std::vector<VstInt32>{audioMasterBeginEdit, audioMasterAutomate, audioMasterEndEdit}));
    ASSERT_EQ(host.callsOf(audioMasterBeginEdit).size(), 1u);
    EXPECT_EQ(host.callsOf(audioMasterBeginEdit)[0].index, 0);
    ASSERT_EQ(host.automations().size(), 1u);
    EXPECT_EQ(host.automations()[0], (vst2::testing::ScriptedHost::Automation{0, 1.0f}));
    EXPECT_FLOAT_EQ(plugin->getParameter(0), 1.0f);
}

TEST_F(ShellTestPlugInTest, hostAutomationRedrawsTheSwitchWithinTwoTicks) {
    ASSERT_TRUE(openEditor());
    ASSERT_TRUE(paintedCapture());
    const SwitchState before = switchState();
    ASSERT_EQ(before.state, 0);
    plugin->setParameter(0, 1.0f);
    SwitchState after;
    ASSERT_TRUE(turnHostUntil(
        [&] {
            after = switchState();
            return after.shownChanges > before.shownChanges;
        },
        seconds{3}));
    EXPECT_EQ(after.state, 1);
    // With 10 ticks before the change, showing it at tick 11 or 12 passes and at 13 fails.
    EXPECT_LE(after.shownAtTick - before.ticks, 2) << "seen by the poll of the next tick or the one after";
    std::optional<x11::Image> shot;
    const x11::Rect toggle = rectOf(after);
    // The switch's state can change before its pixels do, so the picture gets a wait of its own.
    ASSERT_TRUE(turnHostUntil(
        [&] {
            shot = capture();
            return shot && x11test::countPixels(*shot, toggle, kSwitchOn) == toggle.width() * toggle.height();
        },
        seconds{3}));
    x11test::saveCapture(*shot, "kv70_shell_test_plugin_switch_on");
    EXPECT_EQ(x11test::countPixels(*shot, x11::Rect::at(0, 0, kEditorWidth, kEditorHeight), 0x000000, 4), 0);
}

TEST_F(ShellTestPlugInTest, anOpenOnAGoneParentAnswersFalseAndAParentGoneBeforeCloseLeavesACleanClose) {
    std::unique_ptr<x11::Window> gone = makeHostWindow(x11::Rect::at(420, 30, 100, 100), "gone");
    const x11::WindowId goneId = gone->id();
    gone.reset();
    // The destruction must have reached the server, or the id would still name a living window.
    hostConnection->sync();
    EXPECT_FALSE(openEditor(goneId));
    EXPECT_EQ(editorId(), 0u) << "no window left behind";
    EXPECT_EQ(catching().windows, 0);

    std::unique_ptr<x11::Window> doomed =
        makeHostWindow(x11::Rect::at(420, 30, kEditorWidth, kEditorHeight), "doomed");
    ASSERT_TRUE(openEditor(doomed->id()));
    turnHostUntil([] { return false; }, milliseconds{80});
    // X destroys a window's children with it, so the editor's window goes here without the plug-in
    // having closed it.
    doomed.reset();
    hostConnection->sync();
    turnHostUntil([] { return false; }, milliseconds{150});
    plugin->dispatch(effEditClose);
    EXPECT_EQ(editorId(), 0u);
    EXPECT_EQ(catching().windows, 0);
    ASSERT_TRUE(openEditor()) << "and the editor opens again elsewhere";
    EXPECT_TRUE(paintedCapture());
}

TEST_F(ShellTestPlugInTest, twentyOpensAndClosesLeaveNoWindowAndKeepTheSwitchFollowingItsParameter) {
    for (int cycle = 0; cycle < 20; ++cycle) {
        ASSERT_TRUE(openEditor()) << cycle;
        turnHostUntil([] { return false; }, milliseconds{10});
        plugin->dispatch(effEditClose);
        // The server itself is asked for the children, so a leftover window shows even if the
        // plug-in has forgotten it.
        ASSERT_EQ(x11test::children(server->displayName(), parent->id()).size(), 0u) << cycle;
    }
    EXPECT_EQ(catching().windows, 0);
    EXPECT_EQ(catching().selectedWindow, 0u);
    // The value changes while no editor is open, so the reopened form has to pick it up by itself.
    plugin->setParameter(0, 1.0f);
    ASSERT_TRUE(openEditor());
    ASSERT_TRUE(paintedCapture());
    const x11::Rect toggle = rectOf(switchState());
    std::optional<x11::Image> shot;
    EXPECT_TRUE(turnHostUntil(
        [&] {
            shot = capture();
            return shot && x11test::countPixels(*shot, toggle, kSwitchOn) == toggle.width() * toggle.height();
        },
        seconds{3}))
        << "a reopened form binds its poller again and shows the value";
}

} // namespace
