/*
 * Exercises the host's side of a plug-in's editor window against an X server. Most tests run a
 * session in this process through EditorSession; the KestrunEditor tests start a kestrun child and
 * speak to it as its proxy. A test serves effEditOpen or effEditClose and then compares what the
 * shared block says, which id is published under the GUI_HANDLE name, which windows the X server
 * reports and what the fixture plug-in logged. Window changes arrive on their own time, so they
 * are awaited: pumpUntil() while the session lives in this process, waitUntil() where another
 * process does the work.
 */
#include "bridge/host/HostDisplay.h"
#include "bridge/host/HostSession.h"
#include "bridge/host/tests/EditorSession.h"
#include "bridge/host/tests/KestrunInstance.h"
#include "platform/ipc/SharedMemory.h"
#include "platform/x11/Controls.h"
#include "platform/x11/testing/XServer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <sstream>
#include <thread>

using namespace bridge;
using namespace bridge::test;
using namespace std::chrono_literals;
namespace xt = platform::x11::testing;

namespace {

/** Every instance the host's tests start, in this process and in kestrun children, keeps its per-user
    settings files in a documents folder of the run's own, never in the user's. */
class RunDocumentsFolder : public ::testing::Environment {
public:
    // gtest sets its environments up before the first test, so the variable stands before a
    // session exists or a child is started. The last argument of setenv, 1, replaces a value the
    // user's own environment already has.
    void SetUp() override {
        folder = std::make_unique<TemporaryFolder>();
        ::setenv("XDG_DOCUMENTS_DIR", folder->file("Documents").c_str(), 1);
    }
    // Drops the folder as soon as the last test is done; the variable keeps its value, so nothing
    // may start an instance after this point.
    void TearDown() override { folder.reset(); }

private:
    // Filled in SetUp() and not in a constructor, because the environment object itself is already
    // made during static initialisation.
    std::unique_ptr<TemporaryFolder> folder;
};
// The initialiser is what matters: it registers the environment before main() can run the tests.
// gtest takes ownership of the pointer, so it must not be deleted here.
[[maybe_unused]] ::testing::Environment* const kRunDocuments =
    ::testing::AddGlobalTestEnvironment(new RunDocumentsFolder);

// Height in pixels that the host's strip adds to a panel: an editor of 240 gives a panel of 274,
// and a panel without an editor is 34 high.
constexpr int kStrip = 34;
// An upper limit and not a delay: the waits it is passed to also take a condition that can end
// them sooner.
constexpr auto kWindowWait = 5s;

// Builds the log line expected for an opening, lower case and without padding: 255 gives "open
// 0xff". Tests compare it with whole log lines, so prefix and number format must match the fixture
// plug-in's exactly.
std::string hexId(std::uintptr_t id) {
    std::ostringstream text;
    text << "open 0x" << std::hex << id;
    return text.str();
}

/** The window id the host published for the panel, read in this build's width from an 8-byte buffer. */
std::uintptr_t publishedHandle(const std::string& blockName) {
    // Has to be passed to open(), but the reason for a failure makes no difference to the callers.
    int error = 0;
    auto buffer = platform::SharedMemory::open("GUI_HANDLE" + blockName, 8, error);
    // 0 stands for a missing block as well as for a stored 0, so callers check for 0 before they
    // use the id as a window.
    if (!buffer) return 0;
    std::uintptr_t id = 0;
    // Copies all 8 bytes in a 64-bit build and the first 4 in a 32-bit one; the size asked for
    // above covers both.
    std::memcpy(&id, buffer->data(), sizeof id);
    return id;
}

/** Polls a condition of another process's making; true when it holds within the time. */
bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    // Taken from the steady clock, so that a change of the system time can neither shorten nor
    // stretch the wait.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // The condition is tested before the clock: it runs at least once even for a timeout of 0, and
    // a state reached during the last sleep still counts as success.
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        // Only sleeps and handles no window events, so it suits a kestrun child with a loop of its
        // own. A session in this process would make no progress here and needs pumpUntil().
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// Gives each test a fresh display, since gtest builds a new fixture object per test. The sessions
// are locals of the test bodies and are therefore gone before the display member is destroyed.
class HostEditor : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip in SetUp() keeps the test body from running, so the bodies may use the display
        // without asking again.
        if (!display.isRunning()) GTEST_SKIP() << "no X server (Xvfb) can be started here";
    }
    /** A session of the editor fixture, its editor opened. */
    std::unique_ptr<EditorSession> open(EditorSession::Options options) {
        // Suits tests whose block can keep its start values. One that must write to the block or
        // start a thread before effEditOpen makes its EditorSession itself and serves the opening
        // later.
        auto made = std::make_unique<EditorSession>(options);
        // A session that did not start comes back without an editor, which is why the tests assert
        // started() before they look at a window.
        if (made->started()) made->serve(effEditOpen);
        return made;
    }

    // Built before SetUp() and asked there whether it runs; its name() is what the xt helpers use
    // to look at the same server as the host.
    TestDisplay display;
};

} // namespace

// Default options give the integrated mode. The test follows one panel id through the places that
// must agree: the session, the published memory, the plug-in's log and the window tree.
TEST_F(HostEditor, publishesThePanelWithItsIdInTheHostsWidthAndTheEditorInIt) {
    auto editor = open({});
    ASSERT_TRUE(editor->started());
    const std::uintptr_t panel = editor->session.editorWindowId();
    ASSERT_NE(panel, 0u);
    EXPECT_EQ(editor->block().get(block::kEditorHandlePublished), 1);
    EXPECT_EQ(editor->block().get(block::kEditorOpen), 1);
    // The published memory is found by the block's name, which is also the session's command line,
    // so both sides reach it without passing a further name.
    EXPECT_EQ(publishedHandle(editor->session.commandLine()), panel) << "the id the proxy re-parents";
    // Comparing the whole log with a list of one line also proves that the plug-in was opened once
    // and told nothing else.
    EXPECT_EQ(editor->log(), std::vector<std::string>{hexId(panel)}) << "effEditOpen got the panel's id";
    EXPECT_EQ(xt::children(display.name(), panel).size(), 5u) << "the strip's four controls and the editor";
    const auto frame = xt::rootFrame(display.name(), panel);
    ASSERT_TRUE(frame.has_value());
    EXPECT_EQ(frame->width(), 320);
    EXPECT_EQ(frame->height(), 240 + kStrip) << "the strip of 34 pixels below the editor";
    // The children are compared as a whole list, so a second window left under the main window
    // would fail here too.
    const std::uintptr_t hidden = HostDisplay::existing()->mainWindowId();
    EXPECT_EQ(xt::children(display.name(), hidden), std::vector<platform::x11::WindowId>{panel})
        << "the panel waits under the host's hidden main window";
}

// A panel that still waits under the hidden main window is not on the screen, so the test plays
// the DAW first and takes the panel into a window of its own before it captures pixels.
TEST_F(HostEditor, thePanelShowsTheEditorAboveTheStripOnceADawWindowHoldsIt) {
    auto editor = open({});
    ASSERT_TRUE(editor->started());
    const std::uintptr_t panel = editor->session.editorWindowId();
    DawWindow daw(display.name());
    daw.adopt(panel);
    // Kept outside the wait, so that the checks below judge the last capture even when the time
    // ran out; they then report how many of the 76800 pixels were missing.
    std::optional<platform::x11::Image> shot;
    // The editor's own connection and the panel paint on their own: looked at until both show.
    editor->pumpUntil(
        [&] {
            shot = xt::capture(display.name(), panel);
            return shot && xt::countPixels(*shot, platform::x11::Rect::at(0, 0, 320, 240), kEditorColour) ==
                               320 * 240;
        },
        kWindowWait);
    ASSERT_TRUE(shot.has_value());
    EXPECT_EQ(shot->height, 240 + kStrip);
    EXPECT_EQ(xt::countPixels(*shot, platform::x11::Rect::at(0, 0, 320, 240), kEditorColour), 320 * 240)
        << "the editor fills its rectangle";
    // Rows 240 to 273 of the capture belong to the strip; a single pixel of the editor's colour
    // there means the editor reaches below its rectangle.
    EXPECT_EQ(xt::countPixels(*shot, platform::x11::Rect::at(0, 240, 320, 240 + kStrip), kEditorColour), 0)
        << "the strip below it is the host's";
    xt::saveCapture(*shot, "kestrun-panel");
}

// The product word keeps its place at x 38 and the Settings button its place at x 78: the word is fitted
// between them, so that its last letter shows whole with clear pixels before the button.
TEST_F(HostEditor, theStripsProductWordEndsBeforeTheSettingsButton) {
    auto editor = open({});
    ASSERT_TRUE(editor->started());
    const std::uintptr_t panel = editor->session.editorWindowId();
    DawWindow daw(display.name());
    daw.adopt(panel);
    // Together with kButtonLeft this leaves the word the 40 columns 38 to 77; the search below
    // looks at no others.
    constexpr int kWordLeft = 38;
    constexpr int kButtonLeft = 78;
    // The word's rows, above the version's line at 18 pixels below the editor.
    const platform::x11::Rect word{kWordLeft, 240 + 4, kButtonLeft, 240 + 18};
    // Counts a pixel as ink when its three channels add up to less than 384, an average below 128.
    // Grey 0x60 gives 288 and is ink, 0xC0 gives 576 and is background, so the pale edges of
    // smoothed letters do not widen the word.
    const auto isInk = [](platform::x11::Colour pixel) {
        return ((pixel >> 16) & 0xFF) + ((pixel >> 8) & 0xFF) + (pixel & 0xFF) < 3 * 128;
    };
    std::optional<platform::x11::Image> shot;
    // -1 means that no ink was found; columns in the capture start at 0, so it cannot be mistaken
    // for one.
    int first = -1;
    int last = -1;
    editor->pumpUntil(
        [&] {
            shot = xt::capture(display.name(), panel);
            if (!shot) return false;
            // Each attempt starts over, because the extent must come from one capture and not from
            // a mixture of several.
            first = last = -1;
            // Columns are the outer loop and run from left to right: the first ink met is the
            // leftmost column, and the last assignment leaves the rightmost one.
            for (int x = word.left; x < word.right; ++x)
                for (int y = word.top; y < word.bottom; ++y)
                    if (isInk(shot->at(x, y))) {
                        if (first < 0) first = x;
                        last = x;
                    }
            return first >= 0;
        },
        kWindowWait);
    // Must stop the test: with first and last still at -1, the two upper limits that follow would
    // hold although nothing was drawn.
    ASSERT_GE(first, 0) << "the word is drawn";
    // The search begins at column 38, so this allows 38, 39 or 40 as the word's first inked
    // column.
    EXPECT_LT(first, kWordLeft + 3) << "at its place";
    // Column 76 is the last one allowed, which leaves at least column 77 clear before the button
    // at 78.
    EXPECT_LT(last, kButtonLeft - 1) << "its extent ends before the button, not under it";
    // A word cut off on the right would pass the check above as well, so a least extent is needed
    // too: with first at 38, last must be 66 or more.
    EXPECT_GE(last - first, 28) << "the whole word of seven letters";
    if (shot) xt::saveCapture(*shot, "kestrun-strip");
}

// Walks one session through open, open, close, close, open. Each repeated request must leave the
// log, the window and the count as they were.
TEST_F(HostEditor, openingTwiceMakesOneWindowAndClosingClosesThePluginsEditorOnce) {
    auto editor = open({});
    ASSERT_TRUE(editor->started());
    const std::uintptr_t first = editor->session.editorWindowId();
    // The count belongs to HostSession as a whole and not to this object, so only differences from
    // a value read here are compared, never an absolute number.
    const int count = HostSession::openEditorCount();
    editor->serve(effEditOpen);
    EXPECT_EQ(editor->session.editorWindowId(), first);
    EXPECT_EQ(editor->countLog("open"), 1);
    EXPECT_EQ(HostSession::openEditorCount(), count);

    editor->serve(effEditClose);
    EXPECT_EQ(editor->countLog("close"), 1);
    EXPECT_EQ(editor->block().get(block::kEditorOpen), 0);
    EXPECT_EQ(editor->session.editorWindowId(), 0u);
    EXPECT_EQ(HostSession::openEditorCount(), count - 1);
    // Asks for the size instead of opening the memory: an empty answer shows that the name is
    // gone, so the proxy cannot pick up the id of a closed panel.
    EXPECT_FALSE(platform::SharedMemory::sizeOf("GUI_HANDLE" + editor->session.commandLine()).has_value())
        << "the published handle goes with the panel";
    // The session forgets the id at once, but the X server carries out the destruction in its own
    // time, hence the wait. No frame for the old id means that the window no longer exists.
    EXPECT_TRUE(
        editor->pumpUntil([&] { return !xt::rootFrame(display.name(), first).has_value(); }, kWindowWait))
        << "the panel's window is destroyed";
    editor->serve(effEditClose);
    EXPECT_EQ(editor->countLog("close"), 1) << "closing a closed editor does nothing";

    editor->serve(effEditOpen);
    EXPECT_NE(editor->session.editorWindowId(), 0u) << "the editor opens again";
    EXPECT_EQ(editor->countLog("open"), 2);
    // Checked last, so that it covers the whole sequence: no step may have raised a message box.
    EXPECT_TRUE(editor->messages().empty());
}

// Covers a panel that disappears without a request from the proxy: the session has to notice the
// loss, tell the plug-in and stay able to open again.
TEST_F(HostEditor, aPanelWhoseDawWindowWentAwayIsForgottenAndTheEditorOpensAgain) {
    auto editor = open({});
    ASSERT_TRUE(editor->started());
    const std::uintptr_t panel = editor->session.editorWindowId();
    {
        DawWindow daw(display.name());
        daw.adopt(panel);
        // The X server destroys a window's children along with it, so the panel goes although the
        // host never asked for that.
        daw.destroy();
    }
    // No request is served here; pumping events alone must bring the session to drop the id.
    EXPECT_TRUE(editor->pumpUntil([&] { return editor->session.editorWindowId() == 0; }, kWindowWait))
        << "the server destroyed the panel with the DAW's window";
    EXPECT_EQ(editor->countLog("close"), 1) << "the plug-in learns its editor is closed";
    EXPECT_EQ(editor->block().get(block::kEditorOpen), 0);
    // The DAW's regular close can still follow the loss. The plug-in has been told already, so the
    // log must stay at one close.
    editor->serve(effEditClose);
    EXPECT_EQ(editor->countLog("close"), 1);
    editor->serve(effEditOpen);
    const std::uintptr_t again = editor->session.editorWindowId();
    EXPECT_NE(again, 0u);
    EXPECT_NE(again, panel);
    // The new id has to replace the old one in the published memory, or the proxy would re-parent
    // a window that is gone.
    EXPECT_EQ(publishedHandle(editor->session.commandLine()), again);
    editor->serve(effEditClose);
    EXPECT_EQ(editor->countLog("close"), 2);
    EXPECT_TRUE(editor->messages().empty());
}

// A plug-in without an editor: the proxy reports one all the same, so the host shows the strip alone in the
// integrated mode (the Settings button within reach), and no empty window in the separated mode, where the
// proxy's own panel is all there is.
TEST_F(HostEditor, aPluginWithoutAnEditorGetsTheStripAloneOrNoWindow) {
    // The options are, in order, the integrated mode, the fixture's environment variables and the
    // plug-in's path; this plug-in brings no editor.
    auto integrated = open({true, {}, FIXTURE_PLUGIN_PATH});
    ASSERT_TRUE(integrated->started());
    const std::uintptr_t panel = integrated->session.editorWindowId();
    ASSERT_NE(panel, 0u) << "not the empty DAW window of a panel never made";
    EXPECT_EQ(integrated->block().get(block::kEditorHandlePublished), 1);
    EXPECT_EQ(xt::children(display.name(), panel).size(), 4u) << "the strip's four controls, no editor";
    const auto frame = xt::rootFrame(display.name(), panel);
    ASSERT_TRUE(frame.has_value());
    EXPECT_EQ(frame->height(), kStrip);
    // Elements 2 and 3 of the rectangle are height and width. The height leaves the strip out, so
    // it is 0 here while the panel itself is 34 high.
    EXPECT_EQ(integrated->block().element(block::kEditorRect, 2), 0)
        << "the proxy adds the strip to a 0 height";
    EXPECT_EQ(integrated->block().element(block::kEditorRect, 3), frame->width());
    integrated->serve(effEditClose);
    EXPECT_EQ(integrated->session.editorWindowId(), 0u);
    EXPECT_TRUE(integrated->messages().empty());
    // Ends the first session before the count is read, so that its end cannot shift the baseline
    // of the separated case.
    integrated.reset();

    const int count = HostSession::openEditorCount();
    auto separated = open({false, {}, FIXTURE_PLUGIN_PATH});
    ASSERT_TRUE(separated->started());
    EXPECT_EQ(separated->session.editorWindowId(), 0u) << "no 800 x 600 window with nothing in it";
    EXPECT_EQ(separated->block().get(block::kEditorOpen), 0);
    EXPECT_EQ(HostSession::openEditorCount(), count);
    // Closing an editor that never got a window must not lower the count either.
    separated->serve(effEditClose);
    EXPECT_EQ(HostSession::openEditorCount(), count);
    EXPECT_TRUE(separated->messages().empty());
}

// In the separated mode the host makes a window of its own with scroll bars, so the frame is the
// content plus one bar's thickness in each direction.
TEST_F(HostEditor, theSeparatedWindowIsSizedFromTheRectangleOr800By600WithoutOne) {
    struct Case {
        const char* rect;
        int width, height;
        const char* catches;
    };
    const Case cases[] = {
        {"320x240", 320, 240, "the plug-in's rectangle sizes the content"},
        {"none", 800, 600, "no rectangle: 800 x 600"},
    };
    // Taken from the control itself, so the expected frames follow if the bar's thickness changes.
    const int bar = platform::x11::ScrollBar::thickness();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        auto editor = open({false, {{"EDITOR_FIXTURE_RECT", c.rect}}});
        ASSERT_TRUE(editor->started());
        const std::uintptr_t window = editor->session.editorWindowId();
        ASSERT_NE(window, 0u);
        EXPECT_EQ(editor->block().get(block::kEditorHandlePublished), 0) << "nothing is published";
        // Looks the window up by its title and expects the session's id, which checks the title
        // and the window in one step.
        EXPECT_EQ(xt::findWindowByTitle(display.name(), "[Corvala 1.74]EditorPlugin"), window);
        std::optional<platform::x11::Rect> frame;
        // The result of the wait is not used: after a timeout the two comparisons below say which
        // measure is wrong.
        editor->pumpUntil(
            [&] {
                frame = xt::rootFrame(display.name(), window);
                return frame && frame->width() == c.width + bar && frame->height() == c.height + bar;
            },
            kWindowWait);
        ASSERT_TRUE(frame.has_value());
        EXPECT_EQ(frame->width(), c.width + bar) << "the content and a vertical bar";
        EXPECT_EQ(frame->height(), c.height + bar) << "the content and a horizontal bar";
        EXPECT_EQ(editor->countLog("open"), 1);
        editor->serve(effEditClose);
        EXPECT_EQ(editor->countLog("close"), 1);
    }
}

// The value 2 is in the list because a test for "not 0" would pass with 0 and 1 alone; only
// exactly 1 may keep the window above.
TEST_F(HostEditor, theSeparatedWindowIsKeptAboveOnlyForValue1) {
    for (const std::uint8_t value : {std::uint8_t{0}, std::uint8_t{1}, std::uint8_t{2}}) {
        SCOPED_TRACE(static_cast<int>(value));
        // Made without open(), because the value must be in the block before effEditOpen creates
        // the window.
        auto editor = std::make_unique<EditorSession>(EditorSession::Options{false, {}});
        ASSERT_TRUE(editor->started());
        editor->block().set(block::kGuiAlwaysOnTop, value);
        editor->serve(effEditOpen);
        const std::uintptr_t window = editor->session.editorWindowId();
        ASSERT_NE(window, 0u);
        EXPECT_EQ(isKeptAbove(display.name(), window), value == 1);
        // Each opening makes its window anew, with the value the block holds then.
        editor->serve(effEditClose);
        editor->serve(effEditOpen);
        EXPECT_EQ(isKeptAbove(display.name(), editor->session.editorWindowId()), value == 1)
            << "second opening";
    }
}

// Closing from the window itself reaches the host as an X event and not as a request, yet the
// plug-in must see the same single close as with effEditClose.
TEST_F(HostEditor, theCloseBoxClosesThePluginsEditorExactlyOnceAndTheWindowComesBackWhereItWas) {
    auto editor = open({false, {}});
    ASSERT_TRUE(editor->started());
    const std::uintptr_t window = editor->session.editorWindowId();
    ASSERT_NE(window, 0u);
    std::optional<platform::x11::Rect> before;
    // The condition stores the frame as it tests it, so the size from before the close is at hand
    // for the comparison at the end.
    editor->pumpUntil([&] { return (before = xt::rootFrame(display.name(), window)).has_value(); },
                      kWindowWait);
    // Read while the window is open. effEditClose would lower this count by one; the close box
    // must leave it alone.
    const int count = HostSession::openEditorCount();
    xt::sendClose(display.name(), window);
    EXPECT_TRUE(editor->pumpUntil([&] { return editor->session.editorWindowId() == 0; }, kWindowWait));
    EXPECT_EQ(editor->countLog("close"), 1);
    EXPECT_EQ(editor->block().get(block::kEditorOpen), 0);
    EXPECT_EQ(HostSession::openEditorCount(), count)
        << "a window closed on its own does not change the count";
    editor->serve(effEditClose);
    EXPECT_EQ(editor->countLog("close"), 1) << "the DAW's close after the close box closes nothing twice";

    editor->serve(effEditOpen);
    const std::uintptr_t again = editor->session.editorWindowId();
    ASSERT_NE(again, 0u);
    std::optional<platform::x11::Rect> after;
    editor->pumpUntil([&] { return (after = xt::rootFrame(display.name(), again)).has_value(); },
                      kWindowWait);
    // Both frames are dereferenced below, so the test has to stop if either window never showed
    // up.
    ASSERT_TRUE(before && after);
    EXPECT_EQ(after->width(), before->width()) << "a later opening keeps the remembered size";
    EXPECT_EQ(after->height(), before->height());
    EXPECT_EQ(editor->countLog("open"), 2);
}

// The plug-in asks for its size while its editor opens, or later from its idle call: either way the size
// goes on to the DAW with the strip added, and the panel takes it.
TEST_F(HostEditor, thePanelFollowsTheSizeThePluginAsksFor) {
    // The two variables make the fixture plug-in ask at different moments: the first while
    // effEditOpen is still being served, the second from a later idle call.
    for (const char* variable : {"EDITOR_FIXTURE_RESIZE", "EDITOR_FIXTURE_RESIZE_ON_IDLE"}) {
        SCOPED_TRACE(variable);
        // Made without open(), since the answering thread below has to run before the editor
        // opens.
        auto editor = std::make_unique<EditorSession>(EditorSession::Options{true, {{variable, "400x300"}}});
        ASSERT_TRUE(editor->started());
        // The proxy's callback thread.
        std::atomic<std::int32_t> forwardedHeight{0};
        // Must be started before effEditOpen: the request can come while that call still occupies
        // this thread, and the host then waits for an answer that only another thread can give.
        std::thread callbackThread([&] {
            ProxySide& proxy = editor->proxySide();
            // The limit makes sure the thread ends, and the join below returns, even if the
            // plug-in never asks.
            if (!proxy.waitFor(kCallbackPosted, 10s)) return;
            SharedPluginBlock& b = proxy.block();
            // audioMasterSizeWindow carries the width as index and the height as value, so the
            // value is where the added strip shows: 300 becomes 334.
            if (b.get(block::kCallbackOpcode) == audioMasterSizeWindow)
                forwardedHeight = b.get(block::kCallbackValue);
            // The answer must carry the number of the request and be written before the semaphore
            // is released, because the host looks at it as soon as it wakes.
            b.set(block::kCallbackAnswerId, b.get(block::kCallbackRequestId));
            proxy.semaphore(kCallbackDone).release();
        });
        editor->serve(effEditOpen);
        const std::uintptr_t panel = editor->session.editorWindowId();
        std::optional<platform::x11::Rect> frame;
        DawWindow daw(display.name());
        daw.adopt(panel);
        // Waits for both effects: a forwarded height other than 0 shows that the DAW was asked,
        // the frame of 400 x 334 that the panel itself took the size.
        EXPECT_TRUE(editor->pumpUntil(
            [&] {
                frame = xt::rootFrame(display.name(), panel);
                return forwardedHeight.load() != 0 && frame && frame->width() == 400 &&
                       frame->height() == 300 + kStrip;
            },
            kWindowWait))
            << (frame ? std::to_string(frame->width()) + "x" + std::to_string(frame->height()) : "gone");
        // The thread uses the session through a reference, so it has to end before this pass of
        // the loop destroys the session.
        callbackThread.join();
        EXPECT_EQ(forwardedHeight.load(), 300 + kStrip);
    }
}

// Without a display no panel can be made, for a plug-in with an editor or without one (whose panel would be
// the strip alone): the proxy is told there is none, and the host says so.
TEST(HostEditorWithoutDisplay, opensNoEditorAndSaysSo) {
    // Points the host at a display it cannot reach. The change lasts for the scope of this object,
    // so later tests get their display back.
    platform::testing::ScopedEnvironment noDisplay("DISPLAY", ":65000");
    for (const char* plugin : {EDITOR_PLUGIN_PATH, FIXTURE_PLUGIN_PATH}) {
        SCOPED_TRACE(plugin);
        EditorSession editor({true, {}, plugin});
        ASSERT_TRUE(editor.started());
        // Set to 1 beforehand, so that the 0 read afterwards proves that the host wrote it and did
        // not just leave a start value.
        editor.block().set(block::kEditorHandlePublished, 1);
        editor.serve(effEditOpen);
        EXPECT_EQ(editor.block().get(block::kEditorHandlePublished), 0)
            << "16112 tells the proxy there is none";
        EXPECT_EQ(editor.session.editorWindowId(), 0u);
        EXPECT_EQ(editor.countLog("open"), 0) << "the plug-in never gets a parent";
        const auto shown = editor.messages();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].caption, "kestrun");
        EXPECT_EQ(shown[0].text, "Unable to obtain handle for child window");
        editor.serve(effEditClose);
        EXPECT_EQ(editor.block().get(block::kEditorOpen), 0);
        // HostDisplay is shared by the whole process; ending it here keeps the failed attempt from
        // being carried into the next pass or a later test.
        HostDisplay::shutDown();
    }
}

// Runs the same opening and closing across a process border. It does not use the HostEditor
// fixture, so it makes its own display and skips for itself.
TEST(KestrunEditor, publishesThePanelBeforeItAnswersAndClosesTheEditorOnRequest) {
    TestDisplay display;
    if (!display.isRunning()) GTEST_SKIP() << "no X server (Xvfb) can be started here";
    TemporaryFolder folder;
    const std::string log = folder.file("editor.log");
    // The child's surroundings are set by environment variables, among them the log file through
    // which this process learns what the plug-in was told. The function at the end sets the
    // integrated mode, without which no panel would be published.
    KestrunInstance host(KESTRUN_PATH, EDITOR_PLUGIN_PATH, kOwnWordSize,
                         {{"DISPLAY", display.name()},
                          {"WINPLATFORM_MESSAGES", "stderr"},
                          {"EDITOR_FIXTURE_LOG", log},
                          {"XDG_DOCUMENTS_DIR", folder.file("Documents")}},
                         [](SharedPluginBlock& b) { b.set(block::kIntegratedMode, 1); });
    ASSERT_TRUE(host.started());
    // isAnswered turns false when the time runs out, so a child that hangs fails the test instead
    // of blocking it.
    ASSERT_TRUE(host.proxy().request(effEditOpen, 0, 0, 20s).isAnswered);
    ASSERT_EQ(host.block().get(block::kEditorHandlePublished), 1);
    const std::uintptr_t panel = publishedHandle(host.proxy().blockName());
    ASSERT_NE(panel, 0u);
    // Synced before the answer: the proxy can move the panel at once.
    EXPECT_TRUE(xt::rootFrame(display.name(), panel).has_value());
    EXPECT_EQ(readLines(log), std::vector<std::string>{hexId(panel)});
    DawWindow daw(display.name());
    daw.adopt(panel);
    ASSERT_TRUE(host.proxy().request(effEditClose, 0, 0, 25s).isAnswered);
    // The opening and the closing make two lines; a close delivered twice would give a third.
    EXPECT_EQ(readLines(log).size(), 2u);
    EXPECT_EQ(readLines(log).back(), "close");
    EXPECT_EQ(host.block().get(block::kEditorOpen), 0);
}

// The loss of the DAW's window as a separate kestrun process meets it: its own event loop has to
// notice, and the process must live on and serve the next opening.
TEST(KestrunEditor, aPanelWhoseDawWentAwayIsForgottenAndTheNextOpenPublishesANewOne) {
    TestDisplay display;
    if (!display.isRunning()) GTEST_SKIP() << "no X server (Xvfb) can be started here";
    TemporaryFolder folder;
    const std::string log = folder.file("editor.log");
    KestrunInstance host(KESTRUN_PATH, EDITOR_PLUGIN_PATH, kOwnWordSize,
                         {{"DISPLAY", display.name()},
                          {"WINPLATFORM_MESSAGES", "stderr"},
                          {"EDITOR_FIXTURE_LOG", log},
                          {"XDG_DOCUMENTS_DIR", folder.file("Documents")}},
                         [](SharedPluginBlock& b) { b.set(block::kIntegratedMode, 1); });
    ASSERT_TRUE(host.started());
    ASSERT_TRUE(host.proxy().request(effEditOpen, 0, 0, 20s).isAnswered);
    const std::uintptr_t first = publishedHandle(host.proxy().blockName());
    ASSERT_NE(first, 0u);
    {
        // The DAW's connection closes with the panel in its window, as when the DAW dies.
        DawWindow daw(display.name());
        // The window object ends with this scope, and the panel is inside it at that moment.
        daw.adopt(first);
    }
    // The host learns it from the server on its own, without a request.
    EXPECT_TRUE(waitUntil(
        [&] { return readLines(log).size() == 2 && host.block().get(block::kEditorOpen) == 0; }, 10s))
        << "the plug-in's editor is closed";
    ASSERT_TRUE(host.proxy().request(effEditClose, 0, 0, 25s).isAnswered);
    EXPECT_EQ(readLines(log).size(), 2u) << "the DAW's own close after that closes nothing";
    ASSERT_TRUE(host.proxy().request(effEditOpen, 0, 0, 20s).isAnswered);
    // Published under the same block name as before, so the proxy finds the new panel without
    // being told of a change.
    const std::uintptr_t second = publishedHandle(host.proxy().blockName());
    EXPECT_NE(second, 0u);
    EXPECT_NE(second, first);
    EXPECT_TRUE(xt::rootFrame(display.name(), second).has_value());
    EXPECT_EQ(readLines(log).back(), hexId(second));
    ASSERT_TRUE(host.proxy().request(effEditClose, 0, 0, 25s).isAnswered);
    // Neither the lost window nor the second close may have ended the process.
    EXPECT_TRUE(host.isRunning());
}

// Follows one content window through a line step, a page step and a resize, reading its place from
// the X server instead of from the scroll bar.
TEST_F(HostEditor, theSeparatedWindowsBarsScrollTheEditorAndAResizeScrollsItBack) {
    // A height of 900 leaves plenty to scroll: with the 300 visible rows set below, 600 rows are
    // out of sight.
    auto editor = open({false, {{"EDITOR_FIXTURE_RECT", "320x900"}}});
    ASSERT_TRUE(editor->started());
    const std::uintptr_t window = editor->session.editorWindowId();
    ASSERT_NE(window, 0u);
    const int bar = platform::x11::ScrollBar::thickness();
    const auto parts =
        xt::children(display.name(), window); // the viewport, then the vertical and horizontal bars
    ASSERT_EQ(parts.size(), 3u);
    const platform::x11::WindowId viewport = parts[0];
    const platform::x11::WindowId vertical = parts[1];
    const auto content = xt::children(display.name(), viewport);
    ASSERT_EQ(content.size(), 1u);
    // Distance from the viewport's top to the content's top: 0 unscrolled, negative once the
    // content has moved up. It is empty if either window is gone, and an empty value equals no
    // number, so the waits below then fail.
    const auto contentOffset = [&]() -> std::optional<int> {
        const auto inner = xt::rootFrame(display.name(), content[0]);
        const auto outer = xt::rootFrame(display.name(), viewport);
        if (!inner || !outer) return std::nullopt;
        return inner->top - outer->top;
    };

    // The bar's thickness is added on both sides so that exactly 320 x 300 remains for the
    // viewport.
    resizeWindow(display.name(), window, 320 + bar, 300 + bar);
    ASSERT_TRUE(editor->pumpUntil(
        [&] {
            const auto frame = xt::rootFrame(display.name(), vertical);
            return frame && frame->height() == 300;
        },
        kWindowWait))
        << "the bars follow the window's size";
    // Lets window changes still under way arrive, because the clicks below are aimed at fixed
    // places on the bar.
    editor->pumpFor(100ms);
    xt::sendClick(display.name(), vertical, {bar / 2, 300 - bar / 2}); // the down arrow: one line
    // One line is one pixel here, so a single click moves the content to -1.
    EXPECT_TRUE(editor->pumpUntil([&] { return contentOffset() == -1; }, kWindowWait))
        << contentOffset().value_or(0);
    xt::sendClick(display.name(), vertical, {bar / 2, 300 - bar - 4}); // the track below the thumb: one page
    // A page is the 300 visible rows, added to the pixel already scrolled: -1 - 300 = -301.
    EXPECT_TRUE(editor->pumpUntil([&] { return contentOffset() == -301; }, kWindowWait))
        << contentOffset().value_or(0);

    resizeWindow(display.name(), window, 320 + bar, 400 + bar);
    // At 400 visible rows an offset of -301 would still fit, since 900 - 400 = 500 rows can be
    // scrolled. Going back to 0 is therefore a deliberate reset and not the effect of a limit.
    EXPECT_TRUE(editor->pumpUntil([&] { return contentOffset() == 0; }, kWindowWait))
        << "a new size scrolls the content back to its start";
    editor->serve(effEditClose);
}

// The DAW's window records how the panel leaves it. Depending on one byte of the block, the panel
// is destroyed in place or first moved back under the host's main window.
TEST_F(HostEditor, listedPluginsAndPreventMainHostControlTakeThePanelOutOfTheDawsWindowBeforeItIsDestroyed) {
    struct Case {
        std::uint8_t preventMainHostControl;
        const char* departure;
        const char* catches;
    };
    const Case cases[] = {
        {0, "destroyed", "the panel goes inside the DAW's window"},
        {1, "moved out", "the panel goes back under the host's main window first"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        auto editor = open({});
        ASSERT_TRUE(editor->started());
        // Written after the editor has opened, so the host must read it when it closes the editor.
        editor->block().set(block::kPreventMainWindowControl, c.preventMainHostControl);
        const std::uintptr_t panel = editor->session.editorWindowId();
        DawWindow daw(display.name());
        daw.adopt(panel);
        // Called only to take out what was recorded up to here, so that the list below begins with
        // the departure caused by the close.
        daw.departures();
        editor->serve(effEditClose);
        std::vector<std::pair<std::string, unsigned long>> seen;
        editor->pumpUntil(
            [&] {
                for (auto& departure : daw.departures())
                    seen.push_back(departure);
                return !seen.empty();
            },
            kWindowWait);
        ASSERT_FALSE(seen.empty());
        // Only the first departure is compared, since the order is the point: a panel that must be
        // moved out may not be destroyed inside the DAW's window first.
        EXPECT_EQ(seen.front(), (std::pair<std::string, unsigned long>{c.departure, panel}));
        EXPECT_EQ(editor->countLog("close"), 1);
        EXPECT_TRUE(editor->messages().empty()) << "the move back succeeds";
    }
}
