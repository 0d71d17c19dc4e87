/*
 * Runs real windows on an Xvfb server and compares what their handlers recorded with what the
 * server holds, read back from outside. RecordingWindow logs its callbacks, and WindowTest gives
 * each test its own connection to a server that the suite shares. Events reach the handlers as the
 * connection is pumped, so tests pump until a condition holds, then sync before another client
 * looks at the result. The tests of shared pictures count the System V mappings of this process to
 * see when memory is taken and released.
 */
#include "platform/x11/Window.h"

#include "platform/x11/Canvas.h"
#include "platform/x11/Connection.h"
#include "platform/x11/FocusWatch.h"
#include "platform/x11/testing/SharedMappings.h"
#include "platform/x11/testing/XServer.h"

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

using namespace std::chrono_literals;
using platform::x11::Canvas;
using platform::x11::Colour;
using platform::x11::Connection;
using platform::x11::Point;
using platform::x11::Rect;
using platform::x11::Size;
using platform::x11::Window;
using platform::x11::WindowId;
using platform::x11::WindowStyle;
namespace xt = platform::x11::testing;

namespace {

// Colours hold no alpha byte and so compare equal to captured pixels; code that writes into a
// shared picture adds 0xFF000000 itself.
constexpr Colour kRed = 0xFF0000;
constexpr Colour kGreen = 0x00FF00;
constexpr Colour kBlue = 0x0000FF;
constexpr Colour kGrey = 0x808080;

/** Records what reaches its handlers; paints its background and, when asked, a block. */
struct RecordingWindow : Window {
    RecordingWindow(Connection& connection, const WindowStyle& style) : Window(connection, style) {}

    // A paint counts even without a block, so waitForPaint also works for a window that shows
    // nothing but its background.
    void onPaint(Canvas& canvas) override {
        ++paints;
        if (!block.isEmpty()) canvas.fill(block, blockColour);
    }
    // Mouse and key handlers append to one list, which lets a test check the order across kinds of
    // event. A press of button 1 at 12,34 reads "down 1 12,34".
    void onMouseDown(int button, Point at) override { events.push_back("down " + describe(button, at)); }
    void onMouseUp(int button, Point at) override { events.push_back("up " + describe(button, at)); }
    // A move has no button, so 0 stands in its place.
    void onMouseMove(Point at) override { events.push_back("move " + describe(0, at)); }
    void onMouseWheel(int steps, Point at) override { events.push_back("wheel " + describe(steps, at)); }
    void onKeyDown(unsigned keySym, unsigned character) override {
        events.push_back("key " + std::to_string(keySym) + " " + std::to_string(character));
    }
    void onMove(Point topLeft) override { moves.push_back(topLeft); }
    void onResize(Size size) override { sizes.push_back(size); }
    void onShow(bool isShown) override { shows.push_back(isShown); }
    void onFocusChange(bool isFocused) override { focus.push_back(isFocused); }
    // The base handler has to run as well: it is what ends the window, and the close test expects
    // the window to be gone after a single request.
    void onClose() override {
        ++closes;
        Window::onClose();
    }
    // Several windows can point to the same order list, which then shows the sequence of their
    // ends; the counter shows whether one end was reported twice.
    void onDestroyed() override {
        ++destroyedReports;
        if (order != nullptr) order->push_back(name);
    }

    static std::string describe(int number, Point at) {
        return std::to_string(number) + " " + std::to_string(at.x) + "," + std::to_string(at.y);
    }

    Rect block;
    Colour blockColour = kRed;
    int paints = 0;
    int closes = 0;
    int destroyedReports = 0;
    std::vector<std::string> events;
    std::vector<Point> moves;
    std::vector<Size> sizes;
    std::vector<bool> shows;
    std::vector<bool> focus;
    std::vector<std::string>* order = nullptr;
    std::string name;
};

// A parent of 0 makes a top-level window. With a parent given, the frame's position is relative to
// that parent.
WindowStyle styleAt(const Rect& frame, Colour background, WindowId parent = 0, std::string title = {}) {
    WindowStyle style;
    style.frame = frame;
    style.background = background;
    style.parent = parent;
    style.title = std::move(title);
    return style;
}

// The server is started once for the suite, while the connection is new for each test, so the
// error count a test checks comes from its own requests.
class WindowTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { server = std::make_unique<xt::XServer>(Size{640, 480}); }
    static void TearDownTestSuite() { server.reset(); }
    void SetUp() override {
        if (!server->isRunning()) GTEST_SKIP() << "Xvfb could not be started";
        connection = Connection::open(server->displayName());
        ASSERT_NE(connection, nullptr);
    }
    const std::string& display() const { return server->displayName(); }

    /** Turns the pump until the window was painted and the server has drawn it. */
    void waitForPaint(RecordingWindow& window, int paints = 1) {
        // The count is the total since the window was made: 2 waits for the second paint, not for
        // two more. A failed assertion here leaves this helper alone, and the calling test goes
        // on.
        ASSERT_TRUE(xt::pumpUntil(*connection, [&] { return window.paints >= paints; }));
        // The handler having run means that the drawing was requested. The sync makes the server
        // carry it out before another client captures the window.
        connection->sync();
    }
    /** Injected input arrives through the server: turns the pump until count events reached the window. */
    void waitForEvents(RecordingWindow& window, std::size_t count) {
        // More events than asked for also end the wait; a test catches extras by comparing the
        // whole list afterwards.
        EXPECT_TRUE(xt::pumpUntil(*connection, [&] { return window.events.size() >= count; }));
    }

    static std::unique_ptr<xt::XServer> server;
    std::unique_ptr<Connection> connection;
};
std::unique_ptr<xt::XServer> WindowTest::server;

// Reads a property over a connection of its own, so it sees what the server holds and not what the
// window's connection still has queued. Each item is followed by a space, which is why the
// expected strings end with one. A property that is not set gives an empty string.
std::string propertyAtoms(const std::string& display, WindowId window, const char* property) {
    auto connection = Connection::open(display);
    Display* x = connection->display();
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    std::string names;
    if (XGetWindowProperty(x, window, XInternAtom(x, property, False), 0, 64, False, AnyPropertyType, &type,
                           &format, &count, &after, &data) == Success &&
        data != nullptr && format == 32) {
        // Xlib hands out format 32 items as C longs, which take 8 bytes each on 64-bit Linux;
        // reading them as 32-bit integers would split them.
        const auto* values = reinterpret_cast<const unsigned long*>(data);
        for (unsigned long i = 0; i < count; ++i) {
            // Values of other types, such as window ids and size hints, are written as decimal
            // numbers.
            if (type == XA_ATOM) {
                char* name = XGetAtomName(x, values[i]);
                names += std::string(name) + " ";
                XFree(name);
            } else {
                names += std::to_string(values[i]) + " ";
            }
        }
    }
    if (data != nullptr) XFree(data);
    return names;
}

/** The process's mappings of System V shared segments. */
int sharedMappings() {
    std::ifstream maps("/proc/self/maps");
    int count = 0;
    // Linux names these mappings with "SYSV" in the process's map list. One line is one mapping,
    // and others may exist already, so tests compare with a count taken beforehand.
    for (std::string line; std::getline(maps, line);)
        count += line.find("SYSV") != std::string::npos ? 1 : 0;
    return count;
}

} // namespace

TEST_F(WindowTest, showsWhatItPaintsOnTheScreen) {
    RecordingWindow window(*connection, styleAt(Rect::at(20, 30, 100, 80), kGrey));
    window.block = Rect::at(10, 20, 30, 15);
    waitForPaint(window);

    const auto image = xt::capture(display(), window.id());
    ASSERT_TRUE(image.has_value());
    ASSERT_EQ(image->width, 100);
    ASSERT_EQ(image->height, 80);
    // The block covers 30 * 15 = 450 pixels. Finding 450 red ones in the whole window and again
    // inside the block proves that none lie outside it.
    EXPECT_EQ(xt::countPixels(*image, Rect::at(0, 0, 100, 80), kRed, 0), 30 * 15);
    EXPECT_EQ(xt::countPixels(*image, window.block, kRed, 0), 30 * 15);
    EXPECT_EQ(xt::countPixels(*image, Rect::at(0, 0, 100, 80), kGrey, 0), 100 * 80 - 30 * 15);
    const auto frame = xt::rootFrame(display(), window.id());
    ASSERT_TRUE(frame.has_value());
    EXPECT_EQ(*frame, Rect::at(20, 30, 100, 80));
}

TEST_F(WindowTest, showsALargePaintAsWholeAsASmallOne) {
    // Large paints go through shared memory where the server reaches it, small ones over the socket.
    RecordingWindow window(*connection, styleAt(Rect::at(0, 0, 400, 300), kGrey));
    // Leaves a thin grey edge, so a picture shifted or cut by a pixel changes the counts: 120000
    // pixels less 397 * 295 = 117115 leaves 2885 grey.
    window.block = Rect::at(1, 2, 397, 295);
    waitForPaint(window);
    window.blockColour = kGreen;
    // The block starts at 1,2, so the 200 by 100 area holds 199 * 98 = 19502 of its pixels. The
    // handler fills the full block again, and clipping to the area is what keeps the rest red.
    window.invalidate(Rect::at(0, 0, 200, 100));
    waitForPaint(window, 2);
    const auto image = xt::capture(display(), window.id());
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(xt::countPixels(*image, Rect::at(0, 0, 400, 300), kGrey, 0), 400 * 300 - 397 * 295);
    // Only the invalid area shows the second paint.
    EXPECT_EQ(xt::countPixels(*image, Rect::at(0, 0, 400, 300), kGreen, 0), 199 * 98);
    EXPECT_EQ(xt::countPixels(*image, Rect::at(0, 0, 400, 300), kRed, 0), 397 * 295 - 199 * 98);
    EXPECT_EQ(connection->errorCount(), 0U);
}

TEST_F(WindowTest, showsLargePaintsInQuickSuccessionEachInItsPlace) {
    // The shared images are used in turn without a round trip between paints: each band keeps its own.
    RecordingWindow window(*connection, styleAt(Rect::at(0, 0, 400, 300), kGrey));
    window.block = Rect::at(0, 0, 400, 300);
    waitForPaint(window);
    // The first paint was red throughout, so even the grey band has to come from its own paint and
    // cannot be leftover background.
    const Colour colours[] = {kGreen, kBlue, kGrey, kGreen, kBlue};
    for (int band = 0; band < 5; ++band) {
        window.blockColour = colours[band];
        window.invalidate(Rect::at(0, band * 60, 400, 60));
        // Paints at once, without waiting for the server. An image filled again before the server
        // had read it would give an earlier band a later colour.
        window.update();
    }
    connection->sync();
    const auto image = xt::capture(display(), window.id());
    ASSERT_TRUE(image.has_value());
    for (int band = 0; band < 5; ++band)
        EXPECT_EQ(xt::countPixels(*image, Rect::at(0, band * 60, 400, 60), colours[band], 0), 400 * 60) << band;
    EXPECT_EQ(connection->errorCount(), 0U);
}

TEST_F(WindowTest, keepsNoSharedSegmentOnceItsLastWindowIsGone) {
    const int before = sharedMappings();
    // Repeating the cycle catches a segment that stays behind after each window and adds up.
    for (int cycle = 0; cycle < 3; ++cycle) {
        auto window = std::make_unique<RecordingWindow>(*connection, styleAt(Rect::at(0, 0, 400, 300), kGrey));
        window->block = Rect::at(0, 0, 400, 300);
        waitForPaint(*window);
        EXPECT_EQ(sharedMappings(), before + 1);
        window.reset();
        // Checked without a sync or pump after the reset: the mapping has to go with the window
        // object itself.
        EXPECT_EQ(sharedMappings(), before) << cycle;
    }
    EXPECT_EQ(connection->errorCount(), 0U);
}

TEST_F(WindowTest, showsItsTwoSharedPicturesInTurnEachWithWhatWasDrawnIntoIt) {
    constexpr Size kSize{400, 300};
    RecordingWindow window(*connection, styleAt(Rect::at(0, 0, 400, 300), kGrey));
    waitForPaint(window);
    // A null result is the answer where shared memory cannot be used; the test then has nothing to
    // show.
    if (window.sharedPicture(0, kSize) == nullptr) GTEST_SKIP() << "the server reaches no shared memory";
    // Each step draws a block into one picture (alpha bytes set, as pictures have them) and shows an area of
    // it; a picture keeps what was drawn into it before, and only the area shown reaches the window, a wide
    // one with the rest of its rows.
    struct Step {
        int picture;
        Rect drawn;
        Colour colour;
        Rect shown;
        Rect reached;
    };
    // Step 3 draws nothing and shows rows 140 to 179 of picture 0, which must still hold the red
    // of step 0 and the green of step 2. Step 4 asks for x 100 to 299, yet whole rows arrive:
    // green up to x 299 and, beyond it, the blue left in picture 1 by step 1. The narrow area of
    // step 2 arrives exactly as asked.
    const Step steps[] = {
        {0, Rect::at(0, 0, 400, 300), kRed, Rect::at(0, 0, 400, 300), Rect::at(0, 0, 400, 300)},
        {1, Rect::at(0, 0, 400, 300), kBlue, Rect::at(0, 0, 400, 100), Rect::at(0, 0, 400, 100)},
        {0, Rect::at(10, 150, 50, 20), kGreen, Rect::at(10, 150, 50, 20), Rect::at(10, 150, 50, 20)},
        {0, {}, 0, Rect::at(0, 140, 400, 40), Rect::at(0, 140, 400, 40)},
        {1, Rect::at(0, 200, 300, 50), kGreen, Rect::at(100, 200, 200, 50), Rect::at(0, 200, 400, 50)},
    };
    // A model of the window, which starts as plain background. The two vectors below model the
    // pictures, so each step can be predicted without reading shared memory back.
    std::vector<Colour> expected(static_cast<std::size_t>(kSize.width * kSize.height), kGrey);
    std::vector<Colour> drawn[2];
    for (auto& picture : drawn)
        picture.assign(expected.size(), 0);
    for (std::size_t i = 0; i < std::size(steps); ++i) {
        const Step& step = steps[i];
        std::uint32_t* pixels = window.sharedPicture(step.picture, kSize);
        ASSERT_NE(pixels, nullptr) << i;
        for (int y = step.drawn.top; y < step.drawn.bottom; ++y)
            for (int x = step.drawn.left; x < step.drawn.right; ++x) {
                // Rows follow each other without padding, so the pixel at x,y is at y * 400 + x.
                // The model keeps the colour without alpha, as a capture returns it.
                pixels[y * kSize.width + x] = 0xFF000000U | step.colour;
                drawn[step.picture][static_cast<std::size_t>(y * kSize.width + x)] = step.colour;
            }
        window.showPixels({pixels, kSize.width, kSize.height, kSize.width}, step.shown);
        for (int y = step.reached.top; y < step.reached.bottom; ++y)
            for (int x = step.reached.left; x < step.reached.right; ++x) {
                const auto at = static_cast<std::size_t>(y * kSize.width + x);
                // Copied after this step's drawing, from the picture as a whole: older content
                // inside the reached area counts too.
                expected[at] = drawn[step.picture][at];
            }
        connection->sync();
        const auto image = xt::capture(display(), window.id());
        ASSERT_TRUE(image.has_value());
        // Counting the differences gives one failure per step instead of up to 120000 messages.
        int wrong = 0;
        for (std::size_t at = 0; at < expected.size(); ++at)
            wrong += image->pixels[at] != expected[at] ? 1 : 0;
        EXPECT_EQ(wrong, 0) << "step " << i;
    }
    EXPECT_EQ(connection->errorCount(), 0U);
}

TEST_F(WindowTest, releasesItsSharedPicturesWhenTheirSizeChangesAndWhenItGoes) {
    // Small enough for its own paints to go over the socket: the segments counted are the pictures'.
    const int before = sharedMappings();
    RecordingWindow window(*connection, styleAt(Rect::at(0, 0, 100, 100), kGrey));
    waitForPaint(window);
    // A width of 0 is refused before anything is mapped, as the unchanged count shows.
    EXPECT_EQ(window.sharedPicture(0, {0, 10}), nullptr) << "an empty size";
    EXPECT_EQ(sharedMappings(), before);
    if (window.sharedPicture(0, {100, 100}) == nullptr) GTEST_SKIP() << "the server reaches no shared memory";
    EXPECT_EQ(sharedMappings(), before + 1);
    // Asking for another size replaces the segment, even under another index. Pointers obtained
    // for the old size are dead from here on.
    EXPECT_NE(window.sharedPicture(1, {300, 200}), nullptr);
    EXPECT_EQ(sharedMappings(), before + 1) << "the pictures of the old size went";
    // Destroying the window releases the mapping at once, although the window object lives on
    // until the end of the test.
    window.destroy();
    EXPECT_EQ(sharedMappings(), before);
    EXPECT_EQ(window.sharedPicture(0, {100, 100}), nullptr) << "nothing once the window is gone";
    EXPECT_EQ(sharedMappings(), before);
    EXPECT_EQ(connection->errorCount(), 0U);
}

TEST_F(WindowTest, mapsAsManySharedPicturesAsItsUserAsksFor) {
    constexpr Size kSize{100, 100};
    // Four bytes for each pixel, so 40000 bytes per picture.
    constexpr std::size_t kPictureBytes = 100 * 100 * 4;
    RecordingWindow window(*connection, styleAt(Rect::at(0, 0, 100, 100), kGrey));
    waitForPaint(window);
    if (window.sharedPicture(0, kSize, 1) == nullptr) GTEST_SKIP() << "the server reaches no shared memory";
    // Taken after the first picture was given, so it already includes the window's one segment and
    // has to stay the same through all steps.
    const int before = sharedMappings();
    // Each step asks on the segment the steps before it left; a refused one leaves it as it was.
    struct Step {
        int index;
        int count;
        bool isGiven;
        /** Pictures that the segment maps after the step. */
        std::size_t mapped;
    };
    // An index has to lie from 0 up to, but not including, the count. A count of 0 is refused, and
    // so is 3, although index 2 would lie within it. The last step goes from two pictures back to
    // one, which shrinks the mapping.
    const Step steps[] = {
        {0, 1, true, 1},
        {1, 1, false, 1}, // beyond its count
        {1, 2, true, 2},  // another count: the segment is made again
        {0, 2, true, 2},
        {0, 0, false, 2},
        {2, 3, false, 2},
        {-1, 2, false, 2},
        {0, 1, true, 1},
    };
    // A refused step returns null, so the last pointer given is kept to look up the segment that
    // should still be mapped. The first step is a granted one and sets it before its first use.
    const std::uint32_t* last = nullptr;
    for (std::size_t i = 0; i < std::size(steps); ++i) {
        const Step& step = steps[i];
        const std::uint32_t* pixels = window.sharedPicture(step.index, kSize, step.count);
        EXPECT_EQ(pixels != nullptr, step.isGiven) << "step " << i;
        if (pixels != nullptr) last = pixels;
        // A mapping covers whole pages and 40000 is no multiple of 4096, so the expected size goes
        // through mappedBytesOf as well.
        EXPECT_EQ(xt::sharedMappingBytes(last), xt::mappedBytesOf(step.mapped * kPictureBytes)) << "step " << i;
        EXPECT_EQ(sharedMappings(), before) << "one segment at a time, step " << i;
    }
    EXPECT_EQ(connection->errorCount(), 0U);
}

TEST(WindowLoss, releasesItsSharedPicturesWhenTheServerEnds) {
    // A server of this test's own, because the test ends it; stopping the suite's server would
    // take it from the other tests.
    xt::XServer server;
    if (!server.isRunning()) GTEST_SKIP() << "Xvfb could not be started";
    auto connection = Connection::open(server.displayName());
    ASSERT_NE(connection, nullptr);
    const int before = sharedMappings();
    RecordingWindow window(*connection, styleAt(Rect::at(0, 0, 100, 100), kGrey));
    connection->sync();
    std::uint32_t* pixels = window.sharedPicture(0, {100, 100});
    if (pixels == nullptr) GTEST_SKIP() << "the server reaches no shared memory";
    window.showPixels({pixels, 100, 100, 100}, Rect::at(0, 0, 100, 100));
    EXPECT_EQ(sharedMappings(), before + 1);
    server.stop();
    // The loss is noticed while pumping. By then the window must have let go of its segment,
    // though its object still exists.
    ASSERT_TRUE(xt::pumpUntil(*connection, [&] { return connection->isLost(); }));
    EXPECT_EQ(sharedMappings(), before);
    EXPECT_EQ(window.sharedPicture(1, {100, 100}), nullptr);
}

TEST_F(WindowTest, mergesTheInvalidationsOfOneTurnIntoOnePaint) {
    RecordingWindow window(*connection, styleAt(Rect::at(0, 0, 50, 50), kGrey));
    waitForPaint(window);
    const int paints = window.paints;
    window.invalidate(Rect::at(0, 0, 5, 5));
    window.invalidate(Rect::at(40, 40, 5, 5));
    window.invalidate();
    // Three invalidations, one of them of the whole window, wait for this turn and become a single
    // paint. The second pump shows that none was left over.
    connection->pump();
    EXPECT_EQ(window.paints, paints + 1);
    connection->pump();
    EXPECT_EQ(window.paints, paints + 1);
}

TEST_F(WindowTest, paintsAtOnceOnUpdate) {
    RecordingWindow window(*connection, styleAt(Rect::at(0, 0, 50, 50), kGrey));
    waitForPaint(window);
    const int paints = window.paints;
    window.block = Rect::at(0, 0, 50, 50);
    window.blockColour = kBlue;
    window.invalidate();
    // The paint happens inside this call, so the count is checked without a pump in between.
    window.update();
    EXPECT_EQ(window.paints, paints + 1);
    connection->sync();
    const auto image = xt::capture(display(), window.id());
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(xt::countPixels(*image, Rect::at(0, 0, 50, 50), kBlue, 0), 50 * 50);
}

TEST_F(WindowTest, passesInjectedClicksWithTheirButtonsAndPlaces) {
    RecordingWindow window(*connection, styleAt(Rect::at(40, 40, 200, 100), kGrey));
    waitForPaint(window);
    // Places are relative to the window: its own position of 40,40 does not show in the results,
    // and 150,99 is on its last row.
    xt::sendClick(display(), window.id(), {12, 34}, 1);
    xt::sendClick(display(), window.id(), {150, 99}, 3);
    xt::sendClick(display(), window.id(), {5, 6}, 2);
    waitForEvents(window, 6);
    // Buttons 4 and 5 are the wheel in X and arrive as one step of 1 or -1, with no separate event
    // for the release. Two of them and the move therefore bring the count from 6 to 9.
    xt::sendClick(display(), window.id(), {7, 8}, 4);
    xt::sendClick(display(), window.id(), {9, 10}, 5);
    xt::sendMouseMove(display(), window.id(), {77, 88});
    waitForEvents(window, 9);
    const std::vector<std::string> expected = {"down 1 12,34", "up 1 12,34",    "down 3 150,99",
                                               "up 3 150,99",  "down 2 5,6",    "up 2 5,6",
                                               "wheel 1 7,8",  "wheel -1 9,10", "move 0 77,88"};
    EXPECT_EQ(window.events, expected);
}

TEST_F(WindowTest, passesKeysWithTheirSymbolAndLatin1Character) {
    RecordingWindow window(*connection, styleAt(Rect::at(0, 0, 50, 50), kGrey));
    waitForPaint(window);
    // A second client sends the keys, so they travel through the server as events from outside
    // would.
    auto sender = Connection::open(display());
    Display* x = sender->display();
    // Zeroed, so no modifier is held and the key gives 'a', not 'A'.
    XEvent event{};
    event.xkey.type = KeyPress;
    event.xkey.display = x;
    event.xkey.window = window.id();
    event.xkey.root = DefaultRootWindow(x);
    // Events carry keycodes, which depend on the server's keyboard mapping. The window has to turn
    // them back into the symbol and its character: 97 for 'a' and 13 for Return.
    event.xkey.keycode = XKeysymToKeycode(x, XK_a);
    event.xkey.same_screen = True;
    XSendEvent(x, window.id(), False, KeyPressMask, &event);
    event.xkey.keycode = XKeysymToKeycode(x, XK_Return);
    XSendEvent(x, window.id(), False, KeyPressMask, &event);
    sender->sync();
    waitForEvents(window, 2);
    // Guards the indexing below, since waitForEvents records a timeout but lets the test continue.
    ASSERT_EQ(window.events.size(), 2U);
    EXPECT_EQ(window.events[0], "key " + std::to_string(XK_a) + " 97");
    EXPECT_EQ(window.events[1], "key " + std::to_string(XK_Return) + " 13");
}

TEST_F(WindowTest, closesOnTheCloseBoxAndReportsItsEnd) {
    RecordingWindow window(*connection, styleAt(Rect::at(0, 0, 50, 50), kGrey, 0, "close me"));
    waitForPaint(window);
    EXPECT_EQ(xt::findWindowByTitle(display(), "close me"), window.id());
    EXPECT_EQ(propertyAtoms(display(), window.id(), "WM_PROTOCOLS"), "WM_DELETE_WINDOW ");

    xt::sendClose(display(), window.id());
    // By the time the handler has been counted, the base handler has also ended the window, so its
    // end can be checked without another pump.
    ASSERT_TRUE(xt::pumpUntil(*connection, [&] { return window.closes == 1; }));
    EXPECT_FALSE(window.exists());
    EXPECT_EQ(window.destroyedReports, 1);
    // The server has to process the destruction before another client searches for the title.
    connection->sync();
    EXPECT_EQ(xt::findWindowByTitle(display(), "close me"), 0U);
    EXPECT_EQ(connection->errorCount(), 0U);
}

// A dialog's owner, state, type and fixed size have to be stored as window properties. The size
// hint flags add up to 1 + 4 + 8 + 16 + 32 = 61, and equal minimum and maximum sizes hold the
// dialog at 120 by 90. The comparison takes 30 characters, the length of the nine numbers it
// expects, and ignores the fields after them.
TEST_F(WindowTest, describesATopLevelWindowToTheWindowManager) {
    RecordingWindow owner(*connection, styleAt(Rect::at(0, 0, 50, 50), kGrey, 0, "owner"));
    WindowStyle style = styleAt(Rect::at(10, 10, 120, 90), kGrey, 0, "dialog");
    style.owner = owner.id();
    style.isTopmost = true;
    style.isDialogFrame = true;
    RecordingWindow dialog(*connection, style);
    connection->sync();
    EXPECT_EQ(propertyAtoms(display(), dialog.id(), "WM_TRANSIENT_FOR"), std::to_string(owner.id()) + " ");
    EXPECT_EQ(propertyAtoms(display(), dialog.id(), "_NET_WM_STATE"), "_NET_WM_STATE_ABOVE ");
    EXPECT_EQ(propertyAtoms(display(), dialog.id(), "_NET_WM_WINDOW_TYPE"), "_NET_WM_WINDOW_TYPE_DIALOG ");
    // The size hints: position, size, and a minimum and maximum of the window's size.
    // flags USPosition | PPosition | PSize | PMinSize | PMaxSize.
    EXPECT_EQ(propertyAtoms(display(), dialog.id(), "WM_NORMAL_HINTS").substr(0, 30),
              "61 10 10 120 90 120 90 120 90 ");
    dialog.setTopmost(false); // mapped: a request to the window manager, none here
    connection->sync();
    EXPECT_EQ(connection->errorCount(), 0U);
}

TEST_F(WindowTest, reportsMovesResizesAndShowing) {
    RecordingWindow window(*connection, styleAt(Rect::at(0, 0, 50, 50), kGrey));
    waitForPaint(window);
    // Creation has left reports of its own in these lists; without clearing them, the waits below
    // could end before the new frame is reported.
    window.sizes.clear();
    window.moves.clear();
    window.shows.clear();
    window.setFrame(Rect::at(15, 25, 70, 60));
    // The new frame can be read right after the call, while the handlers learn of it later, from
    // the server's events. Showing and hiding below work the same way.
    EXPECT_EQ(window.frame(), Rect::at(15, 25, 70, 60));
    ASSERT_TRUE(xt::pumpUntil(*connection, [&] { return !window.sizes.empty() && !window.moves.empty(); }));
    EXPECT_EQ(window.sizes.back(), (Size{70, 60}));
    EXPECT_EQ(window.moves.back(), (Point{15, 25}));
    window.show(false);
    EXPECT_FALSE(window.isShown());
    ASSERT_TRUE(xt::pumpUntil(*connection, [&] { return !window.shows.empty(); }));
    EXPECT_EQ(window.shows, std::vector<bool>{false});
    // Makes sure the server has unmapped the window before the capture, which then has nothing to
    // read.
    connection->sync();
    EXPECT_FALSE(xt::capture(display(), window.id()).has_value());
    window.show(true);
    ASSERT_TRUE(xt::pumpUntil(*connection, [&] { return window.shows.size() == 2; }));
    EXPECT_TRUE(window.isShown());
}

TEST_F(WindowTest, tellsItsParentWindowAmongThisConnectionsWindows) {
    RecordingWindow parent(*connection, styleAt(Rect::at(0, 0, 100, 100), kGrey));
    RecordingWindow child(*connection, styleAt(Rect::at(10, 10, 20, 20), kRed, parent.id()));
    // The lookup yields the window object itself, not just an id. A top-level window's parent is
    // the root, which has no such object, hence null.
    EXPECT_EQ(child.parentWindow(), &parent);
    EXPECT_EQ(parent.parentWindow(), nullptr);
    EXPECT_EQ(connection->find(child.id()), &child);
    connection->sync();
    EXPECT_EQ(xt::children(display(), parent.id()), std::vector<WindowId>{child.id()});
}

TEST_F(WindowTest, reportsTheEndOfItsChildrenBeforeItsOwn) {
    std::vector<std::string> order;
    RecordingWindow parent(*connection, styleAt(Rect::at(0, 0, 100, 100), kGrey));
    RecordingWindow child(*connection, styleAt(Rect::at(10, 10, 50, 50), kRed, parent.id()));
    RecordingWindow grandchild(*connection, styleAt(Rect::at(1, 1, 5, 5), kBlue, child.id()));
    // One list for all three, so that it records their order relative to each other.
    parent.order = child.order = grandchild.order = &order;
    parent.name = "parent";
    child.name = "child";
    grandchild.name = "grandchild";
    parent.destroy();
    EXPECT_EQ(order, (std::vector<std::string>{"grandchild", "child", "parent"}));
    EXPECT_FALSE(child.exists());
    connection->sync();
    // The server's own notices of the destruction arrive here, after the windows have already
    // reported their end. They must not cause a second report.
    connection->pump();
    EXPECT_EQ(child.destroyedReports, 1);
    EXPECT_EQ(connection->errorCount(), 0U);
}

TEST_F(WindowTest, failsInAParentThatDoesNotExist) {
    // The parent is an id that no window has. The error code is read straight afterwards, so the
    // constructor has to have received the server's answer by then.
    RecordingWindow window(*connection, styleAt(Rect::at(0, 0, 10, 10), kGrey, 0x1234567));
    EXPECT_FALSE(window.exists());
    EXPECT_EQ(connection->lastErrorCode(), BadWindow);
    // Calls on a window that could not be made have no effect: nothing is painted and the test
    // goes on.
    window.show(true);
    window.invalidate();
    connection->pump();
    EXPECT_EQ(window.paints, 0);
}

TEST_F(WindowTest, dropsACallPostedToAWindowThatIsGone) {
    int runs = 0;
    RecordingWindow window(*connection, styleAt(Rect::at(0, 0, 10, 10), kGrey));
    window.post([&] { ++runs; });
    connection->pump();
    EXPECT_EQ(runs, 1);
    // Queued while the window exists but due after its end, so the next pump has to drop it. The
    // first call ran, which shows that posting itself works.
    window.post([&] { ++runs; });
    window.destroy();
    connection->pump();
    EXPECT_EQ(runs, 1);

    auto deleted = std::make_unique<RecordingWindow>(*connection, styleAt(Rect::at(0, 0, 10, 10), kGrey));
    deleted->post([&] { ++runs; });
    deleted.reset();
    // A window object made afterwards (perhaps at the same address) is not the one the call was for.
    RecordingWindow successor(*connection, styleAt(Rect::at(0, 0, 10, 10), kGrey));
    connection->pump();
    EXPECT_EQ(runs, 1);
}

TEST_F(WindowTest, survivesAWindowDeletedInsideItsOwnHandler) {
    // Deleting the window through holder ends the object while its handler is still on the stack.
    // After the handler returns, the code that called it must not touch the window again.
    struct SelfDeleting : RecordingWindow {
        using RecordingWindow::RecordingWindow;
        void onMouseDown(int, Point) override { holder->reset(); }
        std::unique_ptr<SelfDeleting>* holder = nullptr;
    };
    auto window = std::make_unique<SelfDeleting>(*connection, styleAt(Rect::at(0, 0, 60, 60), kGrey));
    window->holder = &window;
    // A timer, and further input below, give the connection work that is still addressed to the
    // window when it disappears.
    window->setTimer(1, 5ms);
    window->invalidate();
    // Copied now, because the window is null by the time the id is looked up.
    const WindowId id = window->id();
    waitForPaint(*window);
    xt::sendClick(display(), id, {5, 5});
    ASSERT_TRUE(xt::pumpUntil(*connection, [&] { return window == nullptr; }));
    // The release, the window's end and its timer find nothing.
    connection->wait(50ms);
    connection->sync();
    connection->pump();
    EXPECT_EQ(connection->find(id), nullptr);
    EXPECT_TRUE(xt::children(display(), id).empty());
}

TEST_F(WindowTest, followsTheFocusOfAnotherConnectionsWindowAndLeavesThatConnectionsOwnEvents) {
    // The second connection stands in for a host: the watch follows its top-level window.
    auto other = Connection::open(display());
    ASSERT_NE(other, nullptr);
    RecordingWindow host(*other, styleAt(Rect::at(20, 20, 200, 150), kBlue));
    RecordingWindow inside(*other, styleAt(Rect::at(10, 10, 50, 50), kGreen, host.id()));
    // X refuses the input focus to a window that is not viewable, so both windows have to be up
    // before the steps begin.
    ASSERT_TRUE(xt::pumpUntil(*other, [&] { return host.paints >= 1 && inside.paints >= 1; }));
    std::vector<bool> watched;
    auto watch = platform::x11::watchFocus(*connection, host.id(), [&](bool isFocused) { watched.push_back(isFocused); });
    ASSERT_NE(watch, nullptr);
    Display* x = other->display();
    // The order matters: the first sync makes the server change the focus, the second brings the
    // resulting events to the watching connection, and the pumps then deliver them on both sides.
    const auto focusAndSettle = [&](WindowId window) {
        XSetInputFocus(x, window, RevertToNone, CurrentTime);
        other->sync();
        connection->sync();
        connection->pump();
        other->pump();
    };
    struct Step {
        WindowId to;
        std::vector<bool> watched;
        const char* catches;
    };
    // Each row holds the whole history so far, not just the new report. Going from the host to the
    // window inside it adds nothing, while leaving for the root adds false whichever of the two
    // had the focus.
    const Step steps[] = {
        {host.id(), {true}, "the focus comes to it"},
        {inside.id(), {true}, "a move inside it changes nothing"},
        {DefaultRootWindow(x), {true, false}, "it leaves it from a window inside"},
        {inside.id(), {true, false, true}, "straight into a window inside it"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.catches);
        focusAndSettle(step.to);
        EXPECT_EQ(watched, step.watched);
    }
    // Watching from another connection must not take events away from the host's own connection,
    // so both histories have to be equal.
    EXPECT_EQ(host.focus, watched) << "the host's own focus events as before";
    watch.reset();
    // The host loses the focus once more. Its own list grows to four entries, while the ended
    // watch stays at three.
    focusAndSettle(DefaultRootWindow(x));
    EXPECT_EQ(watched.size(), 3U) << "an ended watch hears nothing";
    EXPECT_EQ(host.focus, (std::vector<bool>{true, false, true, false})) << "nor does the host lose its own";
    EXPECT_EQ(connection->errorCount(), 0U);
}

TEST_F(WindowTest, showsAnotherConnectionsWindowReparentedIntoItsWindow) {
    // The second connection stands in for another process: an editor of the auxiliary host.
    auto other = Connection::open(display());
    ASSERT_NE(other, nullptr);
    auto host = std::make_unique<RecordingWindow>(*connection, styleAt(Rect::at(50, 50, 200, 150), kBlue));
    RecordingWindow editor(*other, styleAt(Rect::at(300, 300, 80, 60), kGreen));
    waitForPaint(*host);
    other->sync();

    // Moves the editor from the screen to 30,40 inside the host's window. The host belongs to the
    // other connection, so just its id is known here.
    editor.reparent(host->id(), {30, 40});
    other->sync();
    // Reparenting a mapped window makes the server unmap it and map it again. A further show
    // report or a second paint is the sign that this has come through.
    ASSERT_TRUE(xt::pumpUntil(*other, [&] { return editor.paints >= 2 || editor.shows.size() >= 2; }));
    // Finishes work that is still waiting, such as a paint, so that the capture sees the final
    // picture.
    ASSERT_TRUE(xt::pumpUntil(*other, [&] { return !other->hasWork(); }));
    other->sync();
    const auto image = xt::capture(display(), host->id());
    ASSERT_TRUE(image.has_value());
    // The editor covers 80 * 60 = 4800 of the host's 30000 pixels, which leaves 25200 blue. Any
    // other number means a wrong place or a missing paint.
    EXPECT_EQ(xt::countPixels(*image, Rect::at(30, 40, 80, 60), kGreen, 0), 80 * 60);
    EXPECT_EQ(xt::countPixels(*image, Rect::at(0, 0, 200, 150), kBlue, 0), 200 * 150 - 80 * 60);
    EXPECT_EQ(xt::children(display(), host->id()), std::vector<WindowId>{editor.id()});

    // The host's window goes, and the editor with it: the other connection learns it and carries on.
    host->destroy();
    connection->sync();
    // X destroys child windows along with their parent, even those of another client. The editor's
    // connection did not ask for this and learns it from an event.
    ASSERT_TRUE(xt::pumpUntil(*other, [&] { return editor.destroyedReports == 1; }));
    EXPECT_FALSE(editor.exists());
    EXPECT_FALSE(other->isLost());
    // A new window that gets painted proves that the connection still works after losing one to
    // somebody else.
    RecordingWindow next(*other, styleAt(Rect::at(0, 0, 30, 30), kGreen));
    ASSERT_TRUE(xt::pumpUntil(*other, [&] { return next.paints >= 1; }));
    EXPECT_TRUE(next.exists());
    EXPECT_EQ(other->errorCount(), 0U);
    EXPECT_EQ(connection->errorCount(), 0U);
}
