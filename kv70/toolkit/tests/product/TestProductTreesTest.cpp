// The toolkit test product's trees-and-boxes page in the scripted VST 2 host under a test X server, driven
// with XTest: its tree expands and selects by clicks, typing into its object box opens the drop-down with the
// best match highlighted and Return takes it, its scope and level monitor show, and its Open switch runs the
// file dialog over the editor, which a double click, a save under a long path and Cancel end.
#include <gtest/gtest.h>

#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "kv70/toolkit/tests/product/TestProductPageFixture.h"
#include "platform/x11/WindowTree.h"

namespace trees_page {
namespace {

namespace fs = std::filesystem;
namespace x11 = platform::x11;
namespace x11test = platform::x11::testing;
namespace tp = toolkit_product;

using tp::rectFrom;

constexpr std::uint32_t kPaper = tp::kFieldPaper & 0xFFFFFFu;
constexpr std::uint32_t kTrace = tp::kTraceColour & 0xFFFFFFu;

/** A system path in the platform library's text form. */
std::string shownPath(const fs::path& path) {
    std::string text = path.string();
    for (char& c : text)
        if (c == '/') c = '\\';
    return "C:" + text;
}

x11::Rect frameOf(const std::atomic<std::int32_t> (&r)[4]) {
    return x11::Rect{r[0].load(), r[1].load(), r[2].load(), r[3].load()};
}

class TestProductTreesTest : public tp::TestProductPageFixture {
protected:
    void SetUp() override {
        openPage(tp::kTreesPage);
        if (HasFatalFailure()) return;
        ASSERT_TRUE(captureWhen([&](const x11::Image& shot) {
            return ink(shot, rectFrom(page(0).line)) > 20;
        })) << "the page shows";
        root = fs::temp_directory_path() / ("kv70-trees-page-" + std::to_string(::getpid()));
        fs::remove_all(root);
        fs::create_directories(root);
        for (const char* name : {"take.wav", "loop.aif"})
            std::ofstream(root / name) << "x";
    }
    void TearDown() override {
        plugin->dispatch(effVendorSpecific, tp::kWatchDialog, 0, nullptr);
        std::error_code error;
        fs::remove_all(root, error);
        Vst2EditorFixture::TearDown();
    }
    tp::TreesPageQuery page(std::int32_t node = 0) {
        tp::TreesPageQuery query;
        query.node = node;
        EXPECT_EQ(plugin->dispatch(effVendorSpecific, tp::kAskTreesPage, 0, &query), 1);
        return query;
    }

    /** What another client saw of the dialog while the plug-in's run turned its loop on this thread. */
    struct Seen {
        x11::WindowId dialog = 0;
        ::Window owner = 0;
        std::optional<x11::Rect> frame;
        int listInk = 0;
        int buttonInk = 0;
        bool acted = false;
    };
    /** Runs the dialog that start asks for (the Open switch when none), acting on it from another thread
        once the row named in the watch and the buttons show; a dialog still open after that is closed. */
    Seen runDialog(const std::string& captureName, const std::function<void()>& start, const std::string& row,
                   const std::function<void(Display*, tp::DialogWatch&)>& act) {
        Seen seen;
        tp::DialogWatch watch;
        std::snprintf(watch.row, sizeof watch.row, "%s", row.c_str());
        EXPECT_EQ(plugin->dispatch(effVendorSpecific, tp::kWatchDialog, 0, &watch), 1);
        const std::string display = server->displayName();
        const std::int32_t runsBefore = page().dialogRuns;
        std::thread actor([&] {
            const auto ready = [&] {
                return watch.window.load() != 0 && !frameOf(watch.okFrame).isEmpty() &&
                       (row.empty() || !frameOf(watch.rowFrame).isEmpty());
            };
            for (int i = 0; i < 500 && !ready(); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds{10});
            if (!ready()) return;
            seen.dialog = watch.window.load();
            seen.frame = x11test::rootFrame(display, seen.dialog);
            const auto local = [&](const x11::Rect& r) {
                return x11::Rect{r.left - seen.frame->left, r.top - seen.frame->top,
                                 r.right - seen.frame->left, r.bottom - seen.frame->top};
            };
            // The dialog may be mapped before it is first painted (slowly under a sanitizer): the capture is
            // taken again until its buttons show their captions, for two seconds at most.
            std::optional<x11::Image> shot;
            for (int i = 0; i < 200 && seen.frame; ++i) {
                shot = x11test::capture(display, seen.dialog);
                if (shot) {
                    seen.listInk = row.empty() ? 0 : ink(*shot, local(frameOf(watch.rowFrame)));
                    seen.buttonInk = ink(*shot, local(frameOf(watch.okFrame))) +
                                     ink(*shot, local(frameOf(watch.cancelFrame)));
                    if (seen.buttonInk > 20 && (row.empty() || seen.listInk > 10)) break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds{10});
            }
            Display* other = XOpenDisplay(display.c_str());
            if (other == nullptr) return;
            XGetTransientForHint(other, seen.dialog, &seen.owner);
            if (shot && seen.frame) x11test::saveCapture(*shot, captureName);
            act(other, watch);
            seen.acted = true;
            XCloseDisplay(other);
            for (int i = 0; i < 300 && watch.window.load() != 0; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds{10});
            if (watch.window.load() != 0) x11test::sendClose(display, seen.dialog);
        });
        start();
        turnHostUntil([&] { return page().dialogRuns > runsBefore; }, std::chrono::seconds{10});
        actor.join();
        plugin->dispatch(effVendorSpecific, tp::kWatchDialog, 0, nullptr);
        return seen;
    }
    static void clickFrame(Display* other, const x11::Rect& r, int times) {
        XTestFakeMotionEvent(other, -1, (r.left + r.right) / 2, (r.top + r.bottom) / 2, CurrentTime);
        XSync(other, False);
        std::this_thread::sleep_for(std::chrono::milliseconds{30});
        for (int i = 0; i < times; ++i) {
            XTestFakeButtonEvent(other, 1, True, CurrentTime);
            XTestFakeButtonEvent(other, 1, False, CurrentTime);
        }
        XSync(other, False);
    }
    void askDialog(std::int32_t mode, const std::string& start) {
        std::string text = start;
        EXPECT_EQ(plugin->dispatch(effVendorSpecific, tp::kAskDialog, mode, text.data()), 1);
    }

    fs::path root;
};

TEST_F(TestProductTreesTest, itsTreeExpandsAndSelectsByClicksWithItsRowsIndentedByDepth) {
    tp::TreesPageQuery first = page(0);
    EXPECT_EQ(first.lineCount, 3) << "the groups, the root hidden";
    EXPECT_STREQ(first.text, "Instruments");
    clickIn(rectFrom(first.icon));
    ASSERT_TRUE(turnHostUntil([&] { return page(0).lineCount == 5; }, std::chrono::seconds{3}))
        << "a click on the icon shows the group's kinds";
    EXPECT_TRUE(page(0).expanded);
    EXPECT_EQ(page(0).treeNotices[8], 1) << "one 100108";
    EXPECT_STREQ(page(1).text, "Keys");
    clickIn(rectFrom(page(1).icon));
    ASSERT_TRUE(turnHostUntil([&] { return page(0).lineCount == 8; }, std::chrono::seconds{3}));
    const tp::TreesPageQuery piano = page(2);
    EXPECT_STREQ(piano.text, "Grand Piano");
    clickIn(rectFrom(piano.line), rectFrom(piano.icon).right - rectFrom(piano.line).left + 20);
    ASSERT_TRUE(turnHostUntil([&] { return page(2).selected; }, std::chrono::seconds{3}))
        << "a click on the text selects";
    EXPECT_EQ(page(0).treeNotices[6], 1) << "one 100106";
    clickIn(rectFrom(piano.line), rectFrom(piano.icon).right - rectFrom(piano.line).left + 20);
    EXPECT_TRUE(page(2).selected);
    EXPECT_EQ(page(0).treeNotices[6], 1) << "a second click keeps it selected, quietly";

    std::optional<x11::Image> shot;
    turnHostUntil(
        [&] {
            shot = capture();
            return shot && x11test::countPixels(*shot, rectFrom(page(2).line), kSelection, 24) > 40;
        },
        std::chrono::seconds{3});
    ASSERT_TRUE(shot);
    x11test::saveCapture(*shot, "kv70_toolkit_test_product_tree");
    // Looked at in the capture: Instruments, Keys and its three sounds, Strings, Effects and Sounds, each
    // level 16 pixels further right with its "+", Grand Piano white on the selection blue, the rest dark on
    // the paper.
    for (std::int32_t node = 0; node < 8; ++node) {
        SCOPED_TRACE("line " + std::to_string(node));
        const tp::TreesPageQuery line = page(node);
        const x11::Rect icon = rectFrom(line.icon);
        EXPECT_EQ(icon.left, rectFrom(first.icon).left + 16 * (line.depth - 1)) << "indented by depth";
        EXPECT_GT(ink(*shot, icon), 2) << "its +";
        const x11::Rect indent{rectFrom(line.line).left, icon.top, icon.left, icon.bottom};
        EXPECT_EQ(ink(*shot, indent), 0) << "nothing left of its indent";
        const x11::Rect text{icon.right + 3, icon.top, icon.right + 60, icon.bottom};
        if (line.selected)
            EXPECT_GT(x11test::countPixels(*shot, text, 0xFFFFFF, 40), 10) << "white on the selection";
        else
            EXPECT_GT(ink(*shot, text), 10) << "its text";
    }
}

TEST_F(TestProductTreesTest, typingIntoTheObjectBoxOpensItsDropDownWithTheBestMatchAndReturnTakesIt) {
    const x11::Rect box = rectFrom(page().box);
    clickIn(box);
    key(XK_b);
    key(XK_a);
    ASSERT_TRUE(turnHostUntil([&] { return page().dropDownOpen; }, std::chrono::seconds{3}))
        << "typed: " << page().boxText;
    tp::TreesPageQuery state = page();
    EXPECT_EQ(state.matchCount, 3) << "Bamboo Flute, Baritone Sax, Bass Drum";
    EXPECT_EQ(state.bestMatch, 0);
    EXPECT_EQ(state.highlightedRow, 0);
    EXPECT_STREQ(state.bestText, "Bamboo Flute");
    const x11::Rect dropDown = rectFrom(state.dropDown);
    EXPECT_EQ(dropDown.left, box.left);
    EXPECT_EQ(dropDown.top, box.bottom) << "below the field";
    EXPECT_LE(dropDown.right, kWidth);
    EXPECT_LE(dropDown.bottom, kHeight) << "inside the window";
    key(XK_Down);
    state = page();
    EXPECT_EQ(state.bestMatch, 1);
    EXPECT_EQ(state.highlightedRow, 1);
    std::optional<x11::Image> shot;
    turnHostUntil(
        [&] {
            shot = capture();
            return shot && ink(*shot, rectFrom(state.bestRow)) > 10;
        },
        std::chrono::seconds{3});
    ASSERT_TRUE(shot);
    x11test::saveCapture(*shot, "kv70_toolkit_test_product_object_box");
    // Looked at in the capture: "ba" in the field, the three names in a white list right under it with
    // Baritone Sax on the grey highlight, inside the window.
    const x11::Rect best = rectFrom(state.bestRow);
    const x11::Rect first{best.left, best.top - best.height(), best.right, best.top};
    EXPECT_GT(ink(*shot, first), 10) << "the first name shows";
    const auto whiteIn = [&](const x11::Rect& r) { return x11test::countPixels(*shot, r, 0xFFFFFF, 4); };
    EXPECT_LT(whiteIn(best), whiteIn(first) / 2) << "the highlighted name stands out";

    key(XK_Return);
    ASSERT_TRUE(turnHostUntil([&] { return !page().dropDownOpen; }, std::chrono::seconds{3}));
    state = page();
    EXPECT_EQ(state.boxCommits, 1);
    EXPECT_STREQ(state.boxText, "Baritone Sax") << "Return takes the highlighted name";
}

TEST_F(TestProductTreesTest, itsScopeDrawsItsTraceWithAGapAndItsMeterShowsItsFrames) {
    const tp::TreesPageQuery state = page();
    const std::optional<x11::Image> shot = capture();
    ASSERT_TRUE(shot);
    x11test::saveCapture(*shot, "kv70_toolkit_test_product_displays");
    // Looked at in the capture: two green periods of a sine on the dark scope with a gap in the middle, the
    // meter lit two thirds up with its red clip light, all under the blue shade.
    const x11::Rect scope = rectFrom(state.scope);
    const int middle = (scope.left + scope.right) / 2;
    const auto traceIn = [&](int left, int right) {
        return x11test::countPixels(*shot, x11::Rect{left, scope.top, right, scope.bottom}, kTrace, 90);
    };
    EXPECT_GT(traceIn(scope.left, middle - 2), 60) << "the trace";
    EXPECT_EQ(traceIn(middle + 2, middle + 10), 0) << "the gap";
    EXPECT_GT(traceIn(middle + 14, scope.right), 60);
    EXPECT_EQ(state.meterFrames[1], 1) << "the clip light on at the range";
    EXPECT_GT(state.meterFrames[0], 4);
    const x11::Rect meter = rectFrom(state.meter);
    const auto greenish = [&](const x11::Rect& r) {
        int count = 0;
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x) {
                const std::uint32_t c = shot->at(x, y);
                count += (c >> 8 & 0xFF) > (c >> 16 & 0xFF) + 40 && (c >> 8 & 0xFF) > (c & 0xFF) + 20 ? 1 : 0;
            }
        return count;
    };
    const auto reddish = [&](const x11::Rect& r) {
        int count = 0;
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x) {
                const std::uint32_t c = shot->at(x, y);
                count += (c >> 16 & 0xFF) > (c >> 8 & 0xFF) + 60 ? 1 : 0;
            }
        return count;
    };
    const int half = (meter.top + meter.bottom) / 2;
    EXPECT_GT(greenish({meter.left, half, meter.right, meter.bottom}), 100) << "the lower half lit";
    EXPECT_EQ(greenish({meter.left, meter.top, meter.right, meter.top + 12}), 0) << "the top dark";
    EXPECT_GT(reddish({meter.left, meter.top, meter.right, meter.top + 10}), 10) << "the clip light";
}

TEST_F(TestProductTreesTest, itsOpenSwitchRunsTheDialogOverTheEditorAndADoubleClickReturnsTheFile) {
    askDialog(-1, root.string() + "/");
    const Seen seen = runDialog(
        "kv70_toolkit_test_product_dialog_open", [&] { clickIn(rectFrom(page().openSwitch)); }, "take.wav",
        [](Display* other, tp::DialogWatch& watch) { clickFrame(other, frameOf(watch.rowFrame), 2); });
    ASSERT_NE(seen.dialog, 0u) << "the dialog opened";
    EXPECT_EQ(seen.owner, static_cast<::Window>(parent->id())) << "transient for the host's window";
    ASSERT_TRUE(seen.frame);
    EXPECT_GE(seen.frame->left, 0);
    EXPECT_GE(seen.frame->top, 0);
    EXPECT_LE(seen.frame->right, 800) << "over the editor";
    // Looked at in its capture: the folder line, "..", loop.aif and take.wav, the filter list with the
    // audio entry and both buttons with their captions.
    EXPECT_GT(seen.listInk, 10) << "the file's row is legible";
    EXPECT_GT(seen.buttonInk, 20) << "the buttons' captions";
    const tp::TreesPageQuery state = page();
    EXPECT_TRUE(state.dialogChosen);
    EXPECT_EQ(state.dialogOutcome, 1);
    EXPECT_EQ(std::string(state.dialogResult), shownPath(root / "take.wav"));
}

TEST_F(TestProductTreesTest, aSaveUnderALongPathReturnsItWholeAndCancelAnswersFalseWithNothing) {
    fs::path deep = root;
    while (deep.string().size() + 21 < 240)
        deep /= std::string(20, 'd');
    fs::create_directories(deep);
    const std::string name(70, 'n');
    const Seen saved = runDialog(
        "kv70_toolkit_test_product_dialog_save", [&] { askDialog(1, (deep / name).string()); }, "",
        [](Display* other, tp::DialogWatch& watch) { clickFrame(other, frameOf(watch.okFrame), 1); });
    ASSERT_TRUE(saved.acted);
    tp::TreesPageQuery state = page();
    EXPECT_TRUE(state.dialogChosen);
    const std::string expected = shownPath(deep / (name + ".wav"));
    ASSERT_GT(expected.size(), 300u);
    EXPECT_EQ(std::string(state.dialogResult), expected) << "whole, with the filter's extension";

    const Seen cancelled = runDialog(
        "kv70_toolkit_test_product_dialog_cancel", [&] { askDialog(0, root.string() + "/"); }, "",
        [](Display* other, tp::DialogWatch& watch) { clickFrame(other, frameOf(watch.cancelFrame), 1); });
    ASSERT_TRUE(cancelled.acted);
    state = page();
    EXPECT_FALSE(state.dialogChosen);
    EXPECT_EQ(state.dialogOutcome, 2) << "a cancel, not a failure";
    EXPECT_STREQ(state.dialogResult, "");
}

} // namespace
} // namespace trees_page
