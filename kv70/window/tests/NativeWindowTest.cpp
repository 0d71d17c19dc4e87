// The layer's own X windows under the tests' X server: the operations of top-level windows, child windows,
// where windows may be made, the dialog template and a dialog without a window to belong to.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <thread>

#include "LayerFixture.h"
#include "OtherClient.h"
#include "kv70/window/ChildWindow.h"
#include "kv70/window/Init_Rwo.h"
#include "kv70/window/Screens.h"
#include "kv70/window/Window.h"
#include "kv70/window/WindowParams.h"
#include "kv70/window/InterfaceThread.h"
#include "kv70/window/WindowEvents.h"
#include "kv70/window/src/DialogImplX11.h"
#include "kv70/window/src/LayerConnection.h"
#include "kv70/window/src/WindowImplX11.h"
#include "platform/testing/ScopedEnvironment.h"
#include "platform/x11/Connection.h"
#include "platform/x11/testing/XServer.h"

using namespace Zh::Rwo;
using Zh::Zbl::Point;
using Zh::Zbl::Rect;

namespace {

// The size of the test server's only screen. The placement test derives its limits from it: 800 -
// 4 = 796 across and 600 - 4 = 596 down.
constexpr std::int32_t kScreenWidth = 800;
constexpr std::int32_t kScreenHeight = 600;

/** A top-level window that records its events and answers its size limits. */
class RecordingWindow : public Window {
public:
    // Records the event before deciding on it, so answered and passed-on events both count. The
    // payload is taken as SizeLimits for kSizeLimitsEvent alone. With limits.flags at 0 even that
    // event goes to Window, so a window that was given no limits answers like a plain one.
    bool handleEvent(std::int32_t eventId, void* payload) override {
        events.push_back(eventId);
        if (eventId == kSizeLimitsEvent && limits.flags != 0) {
            *static_cast<SizeLimits*>(payload) = limits;
            return true;
        }
        return Window::handleEvent(eventId, payload);
    }
    // Counts over the window's whole life, creation included. Tests therefore take the count
    // before an action and compare with that count plus one, not with a fixed number.
    std::size_t count(std::int32_t eventId) const {
        return static_cast<std::size_t>(std::count(events.begin(), events.end(), eventId));
    }
    std::vector<std::int32_t> events;
    SizeLimits limits;
};

// One X server serves the whole suite, while the layer's connection and the windows last for one
// test. The server has to exist before DISPLAY is set, because its display name is the value.
class NativeWindowTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        server = std::make_unique<platform::x11::testing::XServer>(platform::x11::Size{kScreenWidth, kScreenHeight});
        display = std::make_unique<platform::testing::ScopedEnvironment>("DISPLAY", server->displayName());
    }
    static void TearDownTestSuite() {
        // The reverse of the set-up order: the object that holds DISPLAY goes before the server it
        // names.
        display.reset();
        server.reset();
    }
    void SetUp() override {
        // A skip here keeps the test body from running, but TearDown still runs, so it has to cope
        // with an empty window list and a layer that was never used.
        if (!server->isRunning()) GTEST_SKIP() << "Xvfb could not start";
        rebuildScreenList();
    }
    void TearDown() override {
        // The windows must go while the layer's connection is still open. Left to the fixture's
        // destructor, they would outlive it, since members are destroyed after TearDown.
        windows.clear();
        Exit_Rwo(); // closes the layer's connection
    }

    /** A hidden top-level window of the layer. */
    template <class Kind = Window> Kind& makeTopLevel(const Rect& rect) {
        // The fixture owns the window through the list. The reference handed out stays valid when
        // the list grows, because only the pointers move and not the windows behind them.
        auto& window = static_cast<Kind&>(*windows.emplace_back(std::make_unique<Kind>()));
        auto* native = new DETAIL::WindowImplX11(&window);
        window.setImpl(native);
        WindowParams params;
        // The rect holds edges in client coordinates, not a width and height: {20, 30, 220, 130}
        // is a client area of 200 by 100 at (20, 30).
        params.flags = WindowParams::kHasSize | WindowParams::kHasPosition | WindowParams::kClientSize |
                       WindowParams::kClientPosition;
        params.rect = rect;
        // An EXPECT, because gtest's ASSERT macros return without a value and cannot stand in a
        // function that returns a reference. A failed creation therefore still hands out the
        // window.
        EXPECT_TRUE(native->create(params, DETAIL::kNormalKind));
        return window;
    }
    /** Every event the server sent the layer before what other clients asked so far is handled. */
    static void settle() {
        // The order matters: the round trip first brings in what the server has already sent, then
        // the service call handles it. The other way round, an event could arrive after the
        // handling and be missed by the next check.
        DETAIL::layerConnection()->sync();
        serviceInterfaceThread();
    }
    // An unchecked downcast. It holds for windows whose native part is a WindowImplX11, such as
    // those of makeTopLevel and child windows that were opened; a window without a native part
    // must not be passed.
    static DETAIL::WindowImplX11& nativeOf(const WindowBase& window) {
        return *static_cast<DETAIL::WindowImplX11*>(window.getImpl());
    }

    static inline std::unique_ptr<platform::x11::testing::XServer> server;
    static inline std::unique_ptr<platform::testing::ScopedEnvironment> display;
    std::vector<std::unique_ptr<WindowBase>> windows;
};

// It is the window's top-left corner that is held back, not its far edge: asked for x 2000, the
// window lands at 796 with a 4 pixel strip on the screen. The expected values take the whole
// screen as the work area.
TEST_F(NativeWindowTest, keepsATopLevelWindowFourPixelsInsideTheWorkAreasRightEdge) {
    Window& window = makeTopLevel({20, 30, 220, 130});
    struct Case {
        Point asked;
        Point placed;
    };
    const Case cases[] = {
        {{2000, 40}, {kScreenWidth - 4, 40}},
        {{-50, 40}, {-50, 40}}, // left of the work area: kept
        {{100, 5000}, {100, kScreenHeight - 4}},
    };
    for (const Case& c : cases) {
        nativeOf(window).setPosition(c.asked, false);
        EXPECT_EQ(window.getPosition(false), c.placed) << c.asked.x << ", " << c.asked.y;
    }
}

TEST_F(NativeWindowTest, reportsARaiseByAnotherClientAndItsOwnRaiseOnce) {
    auto& lower = makeTopLevel<RecordingWindow>({0, 0, 100, 100});
    auto& upper = makeTopLevel<RecordingWindow>({50, 50, 150, 150});
    window_test::OtherClient other(server->displayName());
    ASSERT_TRUE(other.isOpen());
    // Handles the events left over from creating both windows, so that the counts taken next
    // change only through what the test does.
    settle();
    const std::size_t lowerBefore = lower.count(kRaisedEvent);
    other.raise(lower.getHandle());
    settle();
    EXPECT_EQ(lower.count(kRaisedEvent), lowerBefore + 1) << "another client raised it";

    // The layer's own raise is reported inside bringToTop, before the server's answer is read. The
    // second check, after settling, makes sure that the answer for the same raise is recognised
    // and not reported again.
    const std::size_t upperBefore = upper.count(kRaisedEvent);
    nativeOf(upper).bringToTop();
    EXPECT_EQ(upper.count(kRaisedEvent), upperBefore + 1) << "its own raise, at once";
    settle();
    EXPECT_EQ(upper.count(kRaisedEvent), upperBefore + 1) << "and the server's restack for it is not another";

    // Both requests change something without raising a window directly. Lowering the upper window
    // leaves the lower one on top, and the move changes its position, yet neither count may grow.
    const std::size_t lowered = lower.count(kRaisedEvent);
    other.lower(upper.getHandle());
    other.move(lower.getHandle(), 10, 10);
    settle();
    EXPECT_EQ(upper.count(kRaisedEvent), upperBefore + 1) << "lowered is not raised";
    EXPECT_EQ(lower.count(kRaisedEvent), lowered) << "moved is not raised";
}

TEST_F(NativeWindowTest, keepsATopLevelWindowInsideTheLimitsItsOwnerAnswersNow) {
    auto& window = makeTopLevel<RecordingWindow>({20, 30, 220, 130});
    DETAIL::WindowImplX11& native = nativeOf(window);
    window_test::OtherClient other(server->displayName());
    ASSERT_TRUE(other.isOpen());
    struct Case {
        SizeLimits limits;
        Point asked;
        Point got;
        const char* catches;
    };
    const Case cases[] = {
        {{}, {90, 40}, {90, 40}, "no limits"},
        {{SizeLimits::kHasMinimum, 150, 100, 0, 0}, {90, 40}, {150, 100}, "a minimum given after creation"},
        {{SizeLimits::kHasMinimum | SizeLimits::kHasMaximum, 150, 100, 300, 200}, {400, 400}, {300, 200}, "a maximum"},
        {{SizeLimits::kHasMaximum, 0, 0, 120, 80}, {200, 50}, {120, 50}, "each side on its own"},
    };
    // One window goes through all cases, so the limits change after its creation and have to be
    // asked for anew at each setSize. In the last case {200, 50} against a maximum of {120, 80}
    // gives {120, 50}: the width is cut and the height kept.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        window.limits = c.limits;
        native.setSize(c.asked, true);
        EXPECT_EQ(window.getSize(true), c.got);
        // Read through the second client, so this checks what the server holds for the window and
        // not what the layer remembers.
        const std::optional<window_test::OtherClient::SizeHints> hints = other.sizeHints(window.getHandle());
        if (c.limits.flags == 0) continue; // the hints of the creation stay
        ASSERT_TRUE(hints);
        // Compared both ways, so a limit that is no longer answered must also vanish from the
        // hints: the last case has no minimum, although the one before it set one.
        EXPECT_EQ(hints->hasMinimum, (c.limits.flags & SizeLimits::kHasMinimum) != 0);
        EXPECT_EQ(hints->hasMaximum, (c.limits.flags & SizeLimits::kHasMaximum) != 0);
        if (hints->hasMinimum) {
            EXPECT_EQ(hints->minWidth, c.limits.minWidth);
            EXPECT_EQ(hints->minHeight, c.limits.minHeight);
        }
        if (hints->hasMaximum) {
            EXPECT_EQ(hints->maxWidth, c.limits.maxWidth);
            EXPECT_EQ(hints->maxHeight, c.limits.maxHeight);
        }
    }
}

TEST_F(NativeWindowTest, showsTheModifiedStarInTheShownTitleOnly) {
    Window& window = makeTopLevel({20, 30, 220, 130});
    DETAIL::WindowImplX11& native = nativeOf(window);
    // Looks the title up on the server and compares the window found with this one. That shows the
    // title other clients see, whereas getTitle gives the one the owner set.
    const auto shownAs = [&](const std::string& title) {
        return platform::x11::testing::findWindowByTitle(server->displayName(), title) == window.getHandle();
    };
    native.setTitle(u"Song");
    native.setModified(true);
    EXPECT_TRUE(shownAs("Song*"));
    EXPECT_EQ(native.getTitle(), Zh::Zbl::String(u"Song"));
    // Set while the modified mark is still on. The star has to be added afresh to the new title,
    // and must not end up in what getTitle returns.
    native.setTitle(u"Mix");
    EXPECT_TRUE(shownAs("Mix*")) << "a new title keeps the star";
    EXPECT_EQ(native.getTitle(), Zh::Zbl::String(u"Mix"));
    native.setModified(false);
    EXPECT_TRUE(shownAs("Mix"));
}

TEST_F(NativeWindowTest, placesAndKeepsWhatAPlacementLeavesOut) {
    Window& window = makeTopLevel({20, 30, 220, 130});
    DETAIL::WindowImplX11& native = nativeOf(window);
    WindowPlacement placement;
    // The size comes back as width and height, worked out from the creation rect: 220 - 20 = 200
    // and 130 - 30 = 100.
    ASSERT_TRUE(native.getPlacement(placement));
    EXPECT_EQ(placement.state, 0) << "hidden";
    EXPECT_EQ(placement.width, 200);
    EXPECT_EQ(placement.height, 100);
    EXPECT_EQ(placement.layer, 0);

    // The values are state, x, y, width and height. An x of -10000 leaves out the whole position:
    // the y of 50 is ignored too and stays at 30, while the size is still applied.
    placement = {1, -10000, 50, 150, 90};
    ASSERT_TRUE(native.setPlacement(placement));
    EXPECT_EQ(window.getPosition(false), (Point{20, 30})) << "x -10000 keeps the position";
    EXPECT_EQ(window.getSize(true), (Point{150, 90}));
    // Builds on the step before: the size that a 0 by 0 placement must keep is the 150 by 90 set
    // there, not the 200 by 100 of the creation.
    placement = {1, 60, 70, 0, 0};
    ASSERT_TRUE(native.setPlacement(placement));
    EXPECT_EQ(window.getPosition(false), (Point{60, 70}));
    EXPECT_EQ(window.getSize(true), (Point{150, 90})) << "a size of 0 keeps the size";
    ASSERT_TRUE(native.getPlacement(placement));
    EXPECT_EQ(placement.state, 1) << "shown by the placement";
}

TEST_F(NativeWindowTest, aChildWindowFillsItsParentUnlessPlaced) {
    Window& parent = makeTopLevel({0, 0, 300, 200});
    struct Case {
        std::uint32_t flags;
        Rect rect;
        Rect placed;
    };
    const Case cases[] = {
        {0, {}, {0, 0, 300, 200}},
        {WindowParams::kHasSize, {10, 20, 60, 70}, {0, 0, 300, 200}}, // a size alone is not a place
        {WindowParams::kHasSize | WindowParams::kHasPosition, {10, 20, 110, 70}, {10, 20, 110, 70}},
    };
    // The children stay in the fixture's list, so all three live in the same parent at once. A
    // rect counts only with both the size and the position flag; with the size flag alone its 50
    // by 50 is dropped and the child covers the full 300 by 200.
    for (const Case& c : cases) {
        auto& child = static_cast<ChildWindow&>(*windows.emplace_back(std::make_unique<ChildWindow>()));
        WindowParams params;
        params.flags = c.flags | WindowParams::kHasParent;
        params.rect = c.rect;
        params.parent = &parent;
        ASSERT_TRUE(child.open(params)) << c.flags;
        Rect placed;
        child.getRect(placed, false);
        EXPECT_EQ(placed, c.placed) << c.flags;
        EXPECT_EQ(nativeOf(child).getKind(), DETAIL::kChildKind);
    }
    // Neither the parent flag nor a parent is given. The refused open must also leave no native
    // part behind.
    ChildWindow orphan;
    WindowParams params;
    EXPECT_FALSE(orphan.open(params)) << "a child window needs a parent";
    EXPECT_EQ(orphan.getImpl(), nullptr);
}

/** A window that marks its shared picture and reads the mark back when it is told the pictures go. */
class PictureWindow : public Window {
public:
    // Reads through the pointer while the memory should still be mapped, then clears it, so that a
    // second call is counted but does not touch memory that may be gone.
    void releaseSharedPictures() override {
        ++releases;
        if (picture != nullptr) seen = *picture;
        picture = nullptr;
    }
    std::uint32_t* picture = nullptr;
    std::uint32_t seen = 0;
    int releases = 0;
};

// Reading the mark after the segment went would fault: the window is told while its pictures are there.
TEST_F(NativeWindowTest, tellsAWindowBeforeItsNativePartTakesItsSharedPicturesAlong) {
    constexpr std::uint32_t kMark = 0xFF123456;
    Window& other = makeTopLevel({0, 0, 50, 50});
    struct Case {
        const char* name;
        std::function<void(PictureWindow&)> replace;
    };
    const Case cases[] = {
        {"another native part",
         [](PictureWindow& window) { window.setImpl(new DETAIL::WindowImplX11(&window)); }},
        {"another window wrapped",
         [&other](PictureWindow& window) { window.attachHandle(other.getHandle()); }},
        {"none", [](PictureWindow& window) { window.setImpl(nullptr); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs a window of its own, because the replacement uses up the native part and
        // the release count has to start from 0.
        auto& window = makeTopLevel<PictureWindow>({0, 0, 100, 80});
        window.picture = window.getSharedPicture(0, {100, 80});
        // Shared memory depends on the server, so a null picture skips the test instead of failing
        // it.
        if (window.picture == nullptr) GTEST_SKIP() << "the server reaches no shared memory";
        *window.picture = kMark;
        // Setting the native part the window already has must neither release the pictures nor
        // destroy that part; the replacement that follows still relies on both.
        window.setImpl(window.getImpl());
        EXPECT_EQ(window.releases, 0) << "the same native part stays";
        c.replace(window);
        EXPECT_EQ(window.releases, 1);
        EXPECT_EQ(window.seen, kMark);
    }
    PictureWindow bare;
    bare.setImpl(nullptr);
    EXPECT_EQ(bare.releases, 0) << "without a native part nothing goes";
}

TEST_F(NativeWindowTest, makesWindowsOnTheInterfaceThreadOnly) {
    makeTopLevel({0, 0, 100, 100}); // the connection belongs to this thread now
    // Starts as true, so that the expected false can only come from create() having run on the
    // other thread and refused.
    bool isMade = true;
    std::thread other([&] {
        Window window;
        auto* native = new DETAIL::WindowImplX11(&window);
        window.setImpl(native);
        WindowParams params;
        isMade = native->create(params, DETAIL::kNormalKind);
    });
    // The join comes before isMade is read, as nothing else orders the two threads' access to it.
    // The window and its native part have been destroyed on the other thread by then.
    other.join();
    EXPECT_FALSE(isMade);
}

TEST_F(NativeWindowTest, aDialogWithoutAWindowToBelongToDoesNotRun) {
    // The factory is global to the process, so the previous one is put back at the end. The checks
    // in between are EXPECTs, which do not leave the function, so a failed one does not skip that.
    const DETAIL::DialogImplFactory previous = DETAIL::setDialogImplFactory(&DETAIL::makeDialogImpl);
    Dialog dialog;
    WindowParams params;
    params.flags = WindowParams::kHasSize;
    params.rect = {0, 0, 200, 100};
    EXPECT_FALSE(dialog.runModal(params));
    // A refused run must not leave a dialog waiting to be picked up by a later window.
    EXPECT_EQ(DETAIL::DialogImplX11::pending(), nullptr);
    DETAIL::setDialogImplFactory(previous);
}

// Needs no X server and so no fixture: the template is worked out from the parameters alone.
// Pixels become half as many dialog units, so 200 by 100 gives 100 by 50 and (40, 32) gives (20,
// 16); without a size the template is 100 by 100 units.
TEST(DialogTemplate, takesTheFrameBitsAndDialogUnits) {
    using DETAIL::DialogTemplate;
    struct Case {
        std::uint32_t flags;
        std::uint32_t extraFlags;
        Rect rect;
        std::uint32_t style;
        std::int32_t x, y, cx, cy;
    };
    // The style most cases share. Extra flag 0x10 adds the system menu, 0x2 swaps the modal frame
    // for a thick one, and 0x8 with 0x80 leaves neither caption nor frame.
    const std::uint32_t captioned = DialogTemplate::kCaption | DialogTemplate::kCentre;
    const Case cases[] = {
        {0, 0, {}, captioned | DialogTemplate::kModalFrame, 0, 0, 100, 100},
        {WindowParams::kHasSize, 0x10, {0, 0, 200, 100}, captioned | DialogTemplate::kModalFrame |
                                                             DialogTemplate::kSystemMenu, 0, 0, 100, 50},
        {0, 0x2, {}, captioned | DialogTemplate::kThickFrame, 0, 0, 100, 100},
        {0, 0x8 | 0x80, {}, DialogTemplate::kPopup | DialogTemplate::kCentre, 0, 0, 100, 100},
        // A position takes the centring away.
        {WindowParams::kHasPosition | WindowParams::kHasSize, 0, {40, 32, 240, 132},
         DialogTemplate::kCaption | DialogTemplate::kModalFrame, 20, 16, 100, 50},
    };
    for (const Case& c : cases) {
        WindowParams params;
        params.flags = c.flags;
        params.extraFlags = c.extraFlags;
        params.rect = c.rect;
        const DialogTemplate shape = DETAIL::dialogTemplateOf(params);
        SCOPED_TRACE(testing::Message() << std::hex << c.flags << " " << c.extraFlags);
        EXPECT_EQ(shape.style, c.style);
        EXPECT_EQ(shape.x, c.x);
        EXPECT_EQ(shape.y, c.y);
        EXPECT_EQ(shape.cx, c.cx);
        EXPECT_EQ(shape.cy, c.cy);
    }
    // The way back doubles the units, the inverse of the halving in the table.
    EXPECT_EQ(DETAIL::dialogUnitsToPixels({100, 50}), (Point{200, 100}));
    WindowParams titled;
    titled.flags = WindowParams::kHasTitle;
    titled.title = Zh::Zbl::String(300, u'x');
    EXPECT_EQ(DETAIL::dialogTemplateOf(titled).title.size(), 256u) << "at most 256 characters";
}

} // namespace
