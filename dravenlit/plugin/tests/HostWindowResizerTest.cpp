/*
 * Checks how a new plug-in window size is carried up through the host's windows, and how sizes are
 * scaled. The table tests run resizeHostWindows over a fake tree held in a map and compare the
 * resizes it recorded. The X11 tests run the same walk over three nested windows on a real server,
 * which the test and the tree reach through separate connections. OwnDisplay has to exist before
 * X11Windows opens the display and before the tree is used, because it puts the server's name into
 * DISPLAY; these tests skip when the server is not running.
 */
#include "dravenlit/plugin/HostWindowResizer.h"

#include "FakeInterfaceWindow.h"

#include "platform/x11/testing/XServer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

// After every other header: Xlib's macros (None, Bool) clash with names in them.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {

using fakes::FakeHostWindowTree;
using Resize = FakeHostWindowTree::Resize;

constexpr std::uintptr_t kPlugin = 0x10;
constexpr std::uintptr_t kInner = 0x20;
constexpr std::uintptr_t kOuter = 0x30;
constexpr std::uintptr_t kTop = 0x40;
constexpr std::uintptr_t kFrame = 0x50;

} // namespace

TEST(HostWindowResizer, resizesEachCaptionlessParentByTheSameChangeUpToTheFirstOtherWindow) {
    struct Case {
        const char* catches;
        // Each node reads as parent window (0 for none), whether it is a captionless child, and
        // its size before the walk.
        std::map<std::uintptr_t, FakeHostWindowTree::Node> nodes;
        std::int32_t width;
        std::int32_t height;
        std::vector<Resize> expected;
    };
    // In the second case the plug-in window grows from 600x400 to 800x500, a change of +200 and
    // +100. Every window the walk reaches takes that same change: kInner goes from 620x430 to
    // 820x530. kTop is still resized because kOuter below it is captionless, but kTop is not
    // captionless itself, so the walk ends there and kFrame keeps its 700x560.
    const std::vector<Case> cases = {
        {"a plug-in window without a parent is the only one resized",
         {{kPlugin, {0, true, {600, 400}}}},
         800,
         500,
         {{kPlugin, 800, 500}}},
        {"each captionless parent keeps its margin around the window below; the captioned top takes its own",
         {{kPlugin, {kInner, true, {600, 400}}},
          {kInner, {kOuter, true, {620, 430}}},
          {kOuter, {kTop, true, {640, 470}}},
          {kTop, {kFrame, false, {660, 520}}},
          {kFrame, {0, true, {700, 560}}}},
         800,
         500,
         {{kPlugin, 800, 500}, {kInner, 820, 530}, {kOuter, 840, 570}, {kTop, 860, 620}}},
        {"a smaller size shrinks the parents by as much",
         {{kPlugin, {kInner, true, {600, 400}}},
          {kInner, {kTop, true, {610, 420}}},
          {kTop, {0, false, {700, 500}}}},
         300,
         200,
         {{kPlugin, 300, 200}, {kInner, 310, 220}, {kTop, 400, 300}}},
        {"a captionless chain that ends without a parent resizes its last window with the last margin",
         {{kPlugin, {kInner, true, {600, 400}}}, {kInner, {0, true, {650, 410}}}},
         800,
         500,
         {{kPlugin, 800, 500}, {kInner, 850, 510}}},
        {"a plug-in window that is itself no captionless child stops the walk at once",
         {{kPlugin, {kInner, false, {600, 400}}}, {kInner, {0, true, {650, 410}}}},
         800,
         500,
         {{kPlugin, 800, 500}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        FakeHostWindowTree tree;
        tree.nodes = c.nodes;
        resizeHostWindows(tree, kPlugin, c.width, c.height);
        // Comparing the whole list also fixes the order, plug-in window first and then upwards,
        // and fails on a resize of a window beyond the last expected one.
        EXPECT_EQ(tree.resizes, c.expected);
    }
}

TEST(HostWindowResizer, doesNothingWithoutAPluginWindow) {
    FakeHostWindowTree tree;
    // The fake gets a node for window 0, captionless and with a size, so an empty list shows that
    // the resizer itself refuses 0 and not that the fake had nothing to offer.
    tree.nodes[0] = {0, true, {10, 10}};
    resizeHostWindows(tree, 0, 800, 500);
    EXPECT_TRUE(tree.resizes.empty());
}

TEST(HostWindowResizer, scalesSizesRoundingHalfAwayFromZero) {
    struct Case {
        std::int32_t size;
        float scale;
        std::int32_t expected;
        const char* catches;
    };
    // 603 * 1.5 = 904.5 tells this rule from rounding to even, which would give 904. For the
    // negative size, -3 * 1.5 = -4.5 has to give -5, where adding a half and rounding down would
    // give -4.
    constexpr Case kCases[] = {
        {601, 1.5f, 902, "901.5 rounds up, not to even"},
        {603, 1.5f, 905, "904.5 rounds up as well"},
        {400, 1.0f, 400, "scale 1 keeps the size"},
        {-3, 1.5f, -5, "a negative half rounds away from zero"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.catches);
        EXPECT_EQ(scaledPixels(c.size, c.scale), c.expected);
    }
}

namespace {

/** The test's own connection to the display in DISPLAY, with a top-level window, a child and a grandchild. */
class X11Windows {
public:
    // XOpenDisplay(nullptr) takes the server from DISPLAY. When it fails, display stays null and
    // the window ids stay 0, so a test has to check display before it uses anything else here.
    X11Windows() : display(XOpenDisplay(nullptr)) {
        if (display == nullptr) return;
        const ::Window root = DefaultRootWindow(display);
        top = XCreateSimpleWindow(display, root, 0, 0, 500, 400, 0, 0, 0);
        // The sizes leave different margins at each level, so a mixed-up level shows: the child is
        // 20x40 smaller than the top, the grandchild 80x60 smaller than the child.
        child = XCreateSimpleWindow(display, top, 10, 10, 480, 360, 0, 0, 0);
        grandchild = XCreateSimpleWindow(display, child, 5, 5, 400, 300, 0, 0, 0);
        // Xlib buffers requests. The tree asks over another connection, so the server must have
        // created the windows before the constructor returns.
        XSync(display, False);
    }
    // Destroying the top-level window destroys its child and grandchild with it, so they need no
    // calls of their own.
    ~X11Windows() {
        if (display == nullptr) return;
        XDestroyWindow(display, top);
        XCloseDisplay(display);
    }
    X11Windows(const X11Windows&) = delete;
    X11Windows& operator=(const X11Windows&) = delete;

    // Asks over the test's own connection. It therefore sees a resize made by the tree only once
    // the server has handled the tree's request, which a caller ensures by asking the tree
    // something first.
    HostWindowTree::Size sizeOf(::Window window) const {
        XWindowAttributes attributes{};
        XGetWindowAttributes(display, window, &attributes);
        return {attributes.width, attributes.height};
    }
    // Puts the WM_STATE property on a window, as a window manager does for a client it manages,
    // without one having to run.
    void markManaged(::Window window) const {
        const Atom wmState = XInternAtom(display, "WM_STATE", False);
        // Format 32 data is passed to Xlib as an array of long, even where long has 64 bits; an
        // array of 32-bit integers would be read wrongly there.
        const long state[2] = {1, 0};
        XChangeProperty(display, window, wmState, wmState, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(state), 2);
        XSync(display, False);
    }

    Display* display;
    ::Window top = 0;
    ::Window child = 0;
    ::Window grandchild = 0;
};

/** An X server of the tests' own, named in DISPLAY while a test runs (the test program clears DISPLAY at its
    start, so that cores do not fit their sizes to the machine's monitors); empty() when Xvfb cannot start. One
    server for the whole program: the tree keeps the connection it opened first. */
class OwnDisplay {
public:
    OwnDisplay() {
        // The last argument lets setenv replace a value that is already there.
        if (!empty()) ::setenv("DISPLAY", server().displayName().c_str(), 1);
    }
    ~OwnDisplay() { ::unsetenv("DISPLAY"); }
    OwnDisplay(const OwnDisplay&) = delete;
    OwnDisplay& operator=(const OwnDisplay&) = delete;
    bool empty() const { return !server().isRunning(); }

private:
    // The server object is made on the first call and lives until the program exits, so it starts
    // only when an X11 test runs, and later tests get the same display name.
    static platform::x11::testing::XServer& server() {
        static platform::x11::testing::XServer shared;
        return shared;
    }
};

} // namespace

TEST(HostWindowResizer, walksTheDisplaysOwnTree) {
    // Declared before the windows: DISPLAY is set when they connect, and they are destroyed and
    // disconnected before it is cleared.
    const OwnDisplay display;
    if (display.empty()) GTEST_SKIP() << "Xvfb could not start";
    X11Windows windows;
    ASSERT_NE(windows.display, nullptr);
    HostWindowTree& tree = x11HostWindowTree();

    EXPECT_EQ(tree.parentOf(windows.grandchild), windows.child);
    EXPECT_EQ(tree.parentOf(windows.top), 0u) << "the root is no parent to walk into";
    EXPECT_TRUE(tree.isCaptionlessChild(windows.grandchild));
    EXPECT_FALSE(tree.isCaptionlessChild(windows.top)) << "a window of the root is a top-level window";
    EXPECT_EQ(tree.sizeOf(windows.child).width, 480);

    // The grandchild grows from 400x300 to 600x350, a change of +200 and +50. The child becomes
    // 680x410 and the top 700x450; the top is no captionless child, so it is the last one resized.
    resizeHostWindows(tree, windows.grandchild, 600, 350);
    // The tree's own question is a round trip on its connection: its resizes are done once it answers.
    EXPECT_EQ(tree.sizeOf(windows.top).width, 700);
    const HostWindowTree::Size grandchild = windows.sizeOf(windows.grandchild);
    const HostWindowTree::Size child = windows.sizeOf(windows.child);
    const HostWindowTree::Size top = windows.sizeOf(windows.top);
    EXPECT_EQ(grandchild.width, 600);
    EXPECT_EQ(grandchild.height, 350);
    EXPECT_EQ(child.width, 680);
    EXPECT_EQ(child.height, 410);
    EXPECT_EQ(top.width, 700);
    EXPECT_EQ(top.height, 450);
}

TEST(HostWindowResizer, takesAWindowTheWindowManagerManagesAsCaptioned) {
    const OwnDisplay display;
    if (display.empty()) GTEST_SKIP() << "Xvfb could not start";
    X11Windows windows;
    ASSERT_NE(windows.display, nullptr);
    // The mark has to be set before the walk. Without it the child would count as captionless and
    // the top would be resized too.
    windows.markManaged(windows.child);
    HostWindowTree& tree = x11HostWindowTree();
    EXPECT_FALSE(tree.isCaptionlessChild(windows.child))
        << "a client with WM_STATE has the manager's caption";

    resizeHostWindows(tree, windows.grandchild, 600, 350);
    // This question goes to the tree first, so its resizes are finished when the next line reads
    // the top's size over the test's connection.
    EXPECT_EQ(tree.sizeOf(windows.child).width, 680) << "the walk resizes the managed window and stops";
    EXPECT_EQ(windows.sizeOf(windows.top).width, 500);
}

TEST(HostWindowResizer, answersAsAnEmptyTreeForAWindowThatIsGone) {
    const OwnDisplay display;
    if (display.empty()) GTEST_SKIP() << "Xvfb could not start";
    ::Window gone = 0;
    {
        // The inner scope ends the windows' life: the destructor destroys them and closes the
        // connection, so gone keeps an id that no longer names a window.
        X11Windows windows;
        ASSERT_NE(windows.display, nullptr);
        gone = windows.grandchild;
    }
    HostWindowTree& tree = x11HostWindowTree();
    EXPECT_EQ(tree.parentOf(gone), 0u);
    EXPECT_FALSE(tree.isCaptionlessChild(gone));
    EXPECT_EQ(tree.sizeOf(gone).width, 0);
    // Xlib's default error handler ends the process, so reaching the lines below also shows that
    // the error for this missing window is caught.
    tree.resize(gone, 10, 10);
    // The server answers the resize with an error only later: the next round trip reads it, on the tree's
    // connection and not the process's, and the tree still answers.
    EXPECT_EQ(tree.sizeOf(gone).width, 0);
    EXPECT_EQ(tree.parentOf(gone), 0u);
}
