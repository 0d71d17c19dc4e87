/*
 * Opens OpenGL windows on a 320 by 240 virtual X server and checks which pixels reach the screen.
 * The suite shares one server, and the setup of a test opens a fresh connection to it. A drawing
 * test pumps that connection until its window has been painted, syncs it, and then captures the
 * window by display name and counts pixels of the clear colour. Tests are skipped when the server
 * does not run or has no format for the default request.
 */
#include "platform/x11/GlWindow.h"

#include "platform/x11/Canvas.h"
#include "platform/x11/Connection.h"
#include "platform/x11/testing/XServer.h"

#include <gtest/gtest.h>

#include <GL/gl.h>

#include <memory>

namespace platform::x11 {

namespace xt = testing;

namespace {

// The grey background differs from the clear colours used below, so pixels that OpenGL did not
// draw can be told from those it did.
WindowStyle styleAt(const Rect& frame, platform::x11::WindowId parent = 0) {
    WindowStyle style;
    style.frame = frame;
    style.parent = parent;
    style.background = 0x808080;
    return style;
}

/** Clears itself to its colour whenever it is painted, as an OpenGL editor does. */
struct ClearingWindow : GlWindow {
    ClearingWindow(Connection& connection, const WindowStyle& style, const GlFormat& format,
                   Colour clearColour)
        : GlWindow(connection, style, format), colour(clearColour) {}
    void onPaint(Canvas& canvas) override {
        ++paints;
        canvasSize = canvas.size();
        // The paint is counted and the canvas size stored before this check, so a window without a
        // context still reports its paints.
        if (!makeCurrent()) return;
        glViewport(0, 0, clientSize().width, clientSize().height);
        // Splits the colour into channels between 0 and 1: 0xFF0000 gives 255 / 255 = 1 for red
        // and 0 for green and blue.
        glClearColor(static_cast<float>((colour >> 16) & 0xFF) / 255.0F,
                     static_cast<float>((colour >> 8) & 0xFF) / 255.0F,
                     static_cast<float>(colour & 0xFF) / 255.0F, 1.0F);
        glClear(GL_COLOR_BUFFER_BIT);
        swapBuffers();
        // Returns only when the OpenGL commands issued so far are complete, so a test that has
        // seen paints rise does not capture half-done drawing.
        glFinish();
    }
    Colour colour;
    int paints = 0;
    // Starts at a size no paint stores, so the check for an empty canvas cannot pass by default.
    Size canvasSize{-1, -1};
};

class GlWindowTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { server = std::make_unique<xt::XServer>(Size{320, 240}); }
    static void TearDownTestSuite() { server.reset(); }
    void SetUp() override {
        if (!server->isRunning()) GTEST_SKIP() << "Xvfb could not be started";
        connection = Connection::open(server->displayName());
        // A fatal failure or a skip in SetUp keeps the test body from running, so the bodies use
        // connection without a null check.
        ASSERT_NE(connection, nullptr);
        if (!GlWindow::isFormatAvailable(*connection, GlFormat{}))
            GTEST_SKIP() << "the server offers no GLX format";
    }

    static std::unique_ptr<xt::XServer> server;
    std::unique_ptr<Connection> connection;
};
std::unique_ptr<xt::XServer> GlWindowTest::server;

} // namespace

TEST_F(GlWindowTest, showsWhatItClearsToAfterASwap) {
    ClearingWindow window(*connection, styleAt(Rect::at(10, 10, 64, 48)), GlFormat{}, 0xFF0000);
    ASSERT_TRUE(window.hasContext());
    ASSERT_TRUE(xt::pumpUntil(*connection, [&] { return window.paints >= 1; }));
    EXPECT_EQ(window.canvasSize, (Size{0, 0})) << "a GL window's canvas is not shown";
    connection->sync();
    const auto image = xt::capture(server->displayName(), window.id());
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(xt::countPixels(*image, Rect::at(0, 0, 64, 48), 0xFF0000, 0), 64 * 48);
    EXPECT_NE(GlWindow::extensions().find("GL_"), std::string::npos);
    EXPECT_EQ(connection->errorCount(), 0U);
}

TEST_F(GlWindowTest, showsInsideItsParentWindow) {
    Window parent(*connection, styleAt(Rect::at(0, 0, 120, 100)));
    ClearingWindow window(*connection, styleAt(Rect::at(20, 30, 40, 30), parent.id()), GlFormat{}, 0x00FF00);
    ASSERT_TRUE(window.hasContext());
    ASSERT_TRUE(xt::pumpUntil(*connection, [&] { return window.paints >= 1; }));
    connection->sync();
    const auto image = xt::capture(server->displayName(), parent.id());
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(xt::countPixels(*image, Rect::at(20, 30, 40, 30), 0x00FF00, 0), 40 * 30);
    // The child covers 40 * 30 = 1200 of the parent's 12000 pixels. The other 10800 must keep the
    // grey, which shows that the child's clear does not spill into its parent.
    EXPECT_EQ(xt::countPixels(*image, Rect::at(0, 0, 120, 100), 0x808080, 0), 120 * 100 - 40 * 30);
}

TEST_F(GlWindowTest, getsAMultisampledFormatOnlyWhereTheServerOffersOne) {
#if defined(PROJECT_SANITIZER_ADDRESS)
    GTEST_SKIP() << "after Mesa's multisampled context, LeakSanitizer's exit check now and then reads a bogus "
                    "dynamic TLS range from the thread's vector and faults in its own tracer, ending a run that "
                    "passed";
#endif
    GlFormat format;
    format.colourBits = 24;
    format.samples = 4;
    // Asked before the window is made, so that the answer decides which of the two outcomes below
    // is expected. The window itself must exist in both.
    const bool isOffered = GlWindow::isFormatAvailable(*connection, format);
    ClearingWindow window(*connection, styleAt(Rect::at(0, 0, 32, 32)), format, 0x0000FF);
    EXPECT_TRUE(window.exists());
    if (isOffered) {
        ASSERT_TRUE(window.hasContext());
        EXPECT_GE(window.samples(), 4);
        ASSERT_TRUE(xt::pumpUntil(*connection, [&] { return window.paints >= 1; }));
        connection->sync();
        const auto image = xt::capture(server->displayName(), window.id());
        ASSERT_TRUE(image.has_value());
        EXPECT_EQ(xt::countPixels(*image, Rect::at(0, 0, 32, 32), 0x0000FF, 0), 32 * 32);
    } else {
        // Mesa's software renderer under Xvfb may offer none: the window is made without a context.
        EXPECT_FALSE(window.hasContext());
        EXPECT_EQ(window.samples(), 0);
        EXPECT_FALSE(window.makeCurrent());
    }
}

TEST_F(GlWindowTest, isNotMultisampledWithoutAsking) {
    ClearingWindow window(*connection, styleAt(Rect::at(0, 0, 32, 32)), GlFormat{}, 0x0000FF);
    ASSERT_TRUE(window.hasContext());
    EXPECT_EQ(window.samples(), 0);
}

TEST_F(GlWindowTest, refusesAFormatNoServerOffers) {
    GlFormat format;
    format.samples = 1024;
    EXPECT_FALSE(GlWindow::isFormatAvailable(*connection, format));
}

} // namespace platform::x11
