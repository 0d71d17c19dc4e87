// The toolkit test product's value-controls page in the scripted VST 2 host under a test X server, driven
// with XTest: what the page shows, a drag on its knob, typing into, selecting in, committing and copying
// between its text fields, and its About box opened over the editor and closed by its own switch.
#include <gtest/gtest.h>

#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "kv70/toolkit/tests/product/TestProductPageFixture.h"
#include "platform/x11/WindowTree.h"

namespace {

namespace x11 = platform::x11;
namespace x11test = platform::x11::testing;
namespace tp = toolkit_product;

class TestProductValuesTest : public tp::TestProductPageFixture {
protected:
    void SetUp() override {
        openPage(tp::kValuesPage);
        if (HasFatalFailure()) return;
        ASSERT_TRUE(captureWhen([&](const x11::Image& shot) {
            return x11test::countPixels(shot, x11::Rect::at(0, 0, kWidth - 12, kHeight - 12), 0x000000, 4) ==
                       0 &&
                   ink(shot, rectOf(tp::kFirstLabel + 3)) > 20;
        })) << "the page shows";
    }
    tp::ControlQuery query(std::int32_t controlId) { return control(tp::kValuesPage, controlId); }
    x11::Rect rectOf(std::int32_t controlId) { return tp::rectFrom(query(controlId).rect); }
    bool showsText(std::int32_t controlId, const char* text) {
        return turnHostUntil([&] { return std::string(query(controlId).text) == text; },
                             std::chrono::seconds{5});
    }
    /** Turns the host until a report of the control and event arrives; all reports taken meanwhile. */
    std::vector<tp::ControlReport> reportsUntil(std::int32_t controlId, std::int32_t eventId) {
        std::vector<tp::ControlReport> all;
        turnHostUntil(
            [&] {
                const std::vector<tp::ControlReport> more = takeReports();
                all.insert(all.end(), more.begin(), more.end());
                return std::any_of(more.begin(), more.end(), [&](const tp::ControlReport& r) {
                    return r.controlId == controlId && r.eventId == eventId;
                });
            },
            std::chrono::seconds{5});
        return all;
    }
    static x11::Rect inset(const x11::Rect& r, int by) {
        return x11::Rect{r.left + by, r.top + by, r.right - by, r.bottom - by};
    }
    /** The ink of the rectangle's frame of the given width just inside its edges. */
    static int inkOnEdges(const x11::Image& shot, const x11::Rect& r, int width) {
        return ink(shot, r) - ink(shot, inset(r, width));
    }
    /** The tallest run of ink in one column of the rectangle: the caret's, where the text has no ascenders.
     */
    static int tallestInkColumn(const x11::Image& shot, const x11::Rect& r) {
        int tallest = 0;
        for (int x = r.left; x < r.right; ++x)
            tallest = std::max(tallest, ink(shot, x11::Rect{x, r.top, x + 1, r.bottom}));
        return tallest;
    }
    void clickAt(const x11::Rect& r, int dx = -1) {
        click(dx < 0 ? (r.left + r.right) / 2 : r.left + dx, (r.top + r.bottom) / 2);
        settle();
    }
    void typeLetters(const char* letters) {
        for (const char* c = letters; *c != 0; ++c)
            key(XStringToKeysym(std::string(1, *c).c_str()));
    }
};

std::vector<tp::ControlReport> of(const std::vector<tp::ControlReport>& reports, std::int32_t controlId,
                                  std::int32_t eventId) {
    std::vector<tp::ControlReport> out;
    for (const tp::ControlReport& r : reports)
        if (r.controlId == controlId && r.eventId == eventId) out.push_back(r);
    return out;
}

TEST_F(TestProductValuesTest, showsItsCaptionsTextsAndValuesInsideTheirControls) {
    const std::optional<x11::Image> shot = capture();
    ASSERT_TRUE(shot);
    x11test::saveCapture(*shot, "kv70_toolkit_test_product_values");
    // Looked at in the capture: the seven captions centred whole in their buttons, the knob's pointer at
    // its start, the slider's handle at the track's foot, the six value fields with 0.00, 0, C-2, omni, 0.00
    // and 0, the single-line text, the notes wrapped on three lines, six asterisks and four whole labels.
    struct Case {
        std::int32_t id;
        int leastInk;
        const char* what;
    };
    std::vector<Case> cases;
    for (std::int32_t id = 1; id <= tp::kAboutSwitch; ++id)
        cases.push_back({id, 25, "a switch's caption"});
    for (std::int32_t kind = 0; kind < tp::kValueKinds - 1; ++kind)
        cases.push_back({tp::kFirstValueField + kind, 8, "a value field's number"});
    cases.push_back({tp::kSingleLineField, 25, "the single-line text"});
    cases.push_back({tp::kMultiLineField, 400, "the wrapped notes"});
    cases.push_back({tp::kPasswordField, 10, "the asterisks"});
    for (std::int32_t id = tp::kFirstLabel; id < tp::kFirstLabel + 4; ++id)
        cases.push_back({id, 25, "a label's text"});
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.what) + " of control " + std::to_string(c.id));
        const x11::Rect r = rectOf(c.id);
        EXPECT_GE(ink(*shot, r), c.leastInk) << "the text shows";
        EXPECT_EQ(inkOnEdges(*shot, r, 1), 0) << "and is not cut at the control's edges";
        const x11::Rect around{r.left - 3, r.top - 3, r.right + 3, r.bottom + 3};
        EXPECT_EQ(ink(*shot, around), ink(*shot, r)) << "nothing of it outside";
    }
    const x11::Rect password = rectOf(tp::kPasswordField);
    const int middle = (password.top + password.bottom) / 2 + 1;
    EXPECT_EQ(ink(*shot, x11::Rect{password.left, middle, password.right, password.bottom}), 0)
        << "asterisks stand in the line's upper half, where letters would reach the baseline";
    const x11::Rect multi = rectOf(tp::kMultiLineField);
    EXPECT_GT(ink(*shot, x11::Rect{multi.left, multi.top + 45, multi.right, multi.bottom}), 100)
        << "the notes wrap onto more lines";
}

TEST_F(TestProductValuesTest, aDragOnTheKnobReportsChangingValuesBetweenOneBeginAndOneEnd) {
    const x11::Rect knob = rectOf(tp::kKnob);
    takeReports();
    drag((knob.left + knob.right) / 2, knob.bottom - 6, knob.bottom - 30);
    const std::vector<tp::ControlReport> reports = reportsUntil(tp::kKnob, 100005);
    std::vector<std::int32_t> events;
    std::vector<double> values;
    for (const tp::ControlReport& r : reports) {
        ASSERT_EQ(r.controlId, tp::kKnob);
        events.push_back(r.eventId);
        if (r.eventId == 100001) values.push_back(r.value);
    }
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events.front(), 100004);
    EXPECT_EQ(events.back(), 100005);
    EXPECT_EQ(std::count(events.begin(), events.end(), 100004), 1);
    EXPECT_EQ(std::count(events.begin(), events.end(), 100005), 1);
    ASSERT_GE(values.size(), 3u) << "the press, the moves and the release";
    EXPECT_TRUE(std::is_sorted(values.begin(), values.end())) << "a drag up only raises it";
    EXPECT_GT(values.back(), values.front() + 0.3) << "24 pixels of the knob's 39";
}

TEST_F(TestProductValuesTest, typedTextShowsWithItsCaretReturnCommitsItAndItPastesIntoTheNotes) {
    const x11::Rect single = rectOf(tp::kSingleLineField);
    const x11::Rect notes = rectOf(tp::kMultiLineField);
    takeReports();
    clickAt(single, 100);
    key(XK_a, true);
    std::optional<x11::Image> selected;
    turnHostUntil(
        [&] {
            selected = capture();
            return selected && x11test::countPixels(*selected, single, kSelection, 24) > 100;
        },
        std::chrono::seconds{5});
    ASSERT_TRUE(selected);
    x11test::saveCapture(*selected, "kv70_toolkit_test_product_selected");
    // Looked at: "Hall" white on the blue selection, one line high, inside the field.
    EXPECT_GT(x11test::countPixels(*selected, single, kSelection, 24), 100) << "the selection shows";
    EXPECT_EQ(x11test::countPixels(*selected, x11::Rect::at(0, 0, kWidth, kHeight), kSelection, 24),
              x11test::countPixels(*selected, single, kSelection, 24))
        << "only inside its field";

    typeLetters("warm"); // no ascenders: the caret is the field's one tall column of ink
    ASSERT_TRUE(showsText(tp::kSingleLineField, "warm")) << query(tp::kSingleLineField).text;
    std::optional<x11::Image> typed;
    const x11::Rect line = inset(single, 2);
    turnHostUntil(
        [&] {
            typed = capture();
            return typed && tallestInkColumn(*typed, line) >= 13;
        },
        std::chrono::seconds{5});
    ASSERT_TRUE(typed);
    x11test::saveCapture(*typed, "kv70_toolkit_test_product_typed");
    // Looked at: "warm" at the field's start, the caret right after it, nothing else in the field.
    EXPECT_GE(tallestInkColumn(*typed, line), 13) << "the caret shows";
    EXPECT_GT(ink(*typed, x11::Rect{single.left, single.top, single.left + 50, single.bottom}), 40)
        << "the typed text at the field's start";
    EXPECT_EQ(ink(*typed, x11::Rect{single.left + 60, single.top, single.right, single.bottom}), 0);
    EXPECT_EQ(inkOnEdges(*typed, single, 1), 0);
    key(XK_Return);
    std::vector<tp::ControlReport> commits =
        of(reportsUntil(tp::kSingleLineField, 100001), tp::kSingleLineField, 100001);
    ASSERT_EQ(commits.size(), 1u);
    EXPECT_STREQ(commits[0].text, "warm");

    clickAt(single, 100);
    key(XK_a, true);
    key(XK_c, true);
    clickAt(notes);
    key(XK_a, true);
    key(XK_v, true);
    EXPECT_TRUE(showsText(tp::kMultiLineField, "warm")) << query(tp::kMultiLineField).text;
    // The keyboard going back to the single-line field commits the notes.
    clickAt(single, 100);
    commits = of(reportsUntil(tp::kMultiLineField, 100001), tp::kMultiLineField, 100001);
    ASSERT_EQ(commits.size(), 1u);
    EXPECT_STREQ(commits[0].text, "warm") << "pasted through CLIPBOARD in place of the notes";
    key(XK_Escape);
}

TEST_F(TestProductValuesTest, itsAboutBoxOpensOverTheEditorWithItsLabelsAndItsCloseSwitchEndsIt) {
    struct Seen {
        x11::WindowId dialog = 0;
        x11::WindowId owner = 0;
        std::optional<x11::Rect> frame;
        int versionInk = 0;
        int processorInk = 0;
        int captionInk = 0;
        bool endedByClick = false;
    } seen;
    const std::string display = server->displayName();
    const x11::WindowId hostWindow = parent->id();
    // The About box's run turns the plug-in's loop on this thread: another client looks at it and clicks.
    std::thread actor([&seen, display, hostWindow] {
        for (int i = 0; i < 500 && seen.dialog == 0; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds{10});
            seen.dialog = x11test::findWindowByTitle(display, tp::kAboutTitle);
        }
        if (seen.dialog == 0) return;
        const x11::Rect version = x11::Rect::at(20, 20, 280, 24);
        const x11::Rect processor = x11::Rect::at(20, 52, 280, 24);
        const x11::Rect close = x11::Rect::at(tp::kAboutClosePosition.width, tp::kAboutClosePosition.height,
                                              tp::kButtonSize.width, tp::kButtonSize.height);
        std::optional<x11::Image> shot;
        for (int i = 0; i < 300; ++i) {
            shot = x11test::capture(display, seen.dialog);
            if (shot && ink(*shot, version) > 20 && ink(*shot, processor) > 20 && ink(*shot, close) > 20)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds{10});
        }
        Display* other = XOpenDisplay(display.c_str());
        if (other == nullptr) return;
        ::Window owner = 0;
        XGetTransientForHint(other, seen.dialog, &owner);
        seen.owner = owner;
        seen.frame = x11test::rootFrame(display, seen.dialog);
        if (shot) {
            x11test::saveCapture(*shot, "kv70_toolkit_test_product_about");
            seen.versionInk = ink(*shot, version);
            seen.processorInk = ink(*shot, processor);
            seen.captionInk = ink(*shot, close) - inkOnEdges(*shot, close, 1);
        }
        if (seen.frame) {
            XTestFakeMotionEvent(other, -1, seen.frame->left + close.left + 60,
                                 seen.frame->top + close.top + 14, CurrentTime);
            XSync(other, False);
            std::this_thread::sleep_for(std::chrono::milliseconds{50});
            XTestFakeButtonEvent(other, 1, True, CurrentTime);
            XTestFakeButtonEvent(other, 1, False, CurrentTime);
            XSync(other, False);
        }
        XCloseDisplay(other);
        // A box that the click did not end is closed as the window manager would, so that the test fails
        // instead of waiting in its run for ever.
        for (int i = 0; i < 300 && x11test::findWindowByTitle(display, tp::kAboutTitle) != 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds{10});
        seen.endedByClick = x11test::findWindowByTitle(display, tp::kAboutTitle) == 0;
        if (!seen.endedByClick) x11test::sendClose(display, seen.dialog);
    });
    clickAt(rectOf(tp::kAboutSwitch));
    tp::AboutState state;
    turnHostUntil(
        [&] {
            plugin->dispatch(effVendorSpecific, tp::kAskAboutState, 0, &state);
            return state.endedRuns == 1;
        },
        std::chrono::seconds{10});
    actor.join();
    ASSERT_NE(seen.dialog, 0u) << "the About box opened";
    EXPECT_TRUE(seen.endedByClick) << "its close switch ended it";
    EXPECT_EQ(state.endedRuns, 1);
    EXPECT_EQ(seen.owner, hostWindow) << "it belongs to the host's window";
    ASSERT_TRUE(seen.frame);
    EXPECT_GE(seen.frame->left, 0);
    EXPECT_LE(seen.frame->right, kWidth) << "over the editor";
    EXPECT_LE(seen.frame->bottom, kHeight);
    EXPECT_EQ(seen.frame->width(), tp::kAboutSize.width);
    EXPECT_EQ(seen.frame->height(), tp::kAboutSize.height);
    EXPECT_STREQ(state.version, "1.0.0.0") << "the module's version";
    EXPECT_EQ(std::strncmp(state.processor, "IA32", 4), 0) << state.processor;
    // Looked at in its capture: the version and processor lines and the Close caption whole on the panel.
    EXPECT_GT(seen.versionInk, 20);
    EXPECT_GT(seen.processorInk, 20);
    EXPECT_GT(seen.captionInk, 20) << "the caption inside its switch";
}

} // namespace
