// The OpenGL window in a real parent window under a test X server of its own (Mesa's software rasteriser):
// its render thread, its fall-back to software, its waits, and what it leaves on the screen.
#include "dravenlit/gui/linux/AcceleratedLinuxWindowControl.h"

#include "dravenlit/core/GraphicsSettings.h"
#include "dravenlit/core/NotifyEvent.h"
#include "dravenlit/gui/Bitmap.h"
#include "dravenlit/gui/Canvas.h"
#include "dravenlit/gui/Control.h"
#include "dravenlit/gui/Timer.h"
#include "dravenlit/gui/linux/AcceleratedBitmap.h"
#include "dravenlit/gui/linux/LinuxInterface.h"
#include "dravenlit/gui/linux/NativeLinuxWindowControl.h"
#include "dravenlit/gui/tests/FakeInterface.h"

#include "platform/testing/ScopedEnvironment.h"
#include "platform/x11/Connection.h"
#include "platform/x11/MessageBox.h"
#include "platform/x11/Window.h"
#include "platform/x11/testing/XServer.h"

#include <gtest/gtest.h>

// After the test framework: Xlib's macros (None, Bool) would break its templates.
#include <GL/gl.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace xt = platform::x11::testing;
using gui::AcceleratedLinuxWindowControl;
using gui::BasicRect;

constexpr int kWindowWidth = 200;
constexpr int kWindowHeight = 100;

/** Paints its left half in one colour and its right half in another; the colours change on request, and an
    optional bitmap is drawn at its top-left corner. */
class Scene : public gui::Control {
public:
    explicit Scene(gui::UserInterface& ui) : Control(ui) {}

    void draw(gui::Canvas& canvas) override {
        const BasicRect<float>& all = bounds();
        const float middle = all.left + all.width() / 2.0f;
        canvas.fillRect({all.left, all.top, middle, all.bottom}, left);
        canvas.fillRect({middle, all.top, all.right, all.bottom}, right);
        if (picture) canvas.drawBitmap(*picture, {0.0f, 0.0f, 10.0f, 10.0f}, {0.0f, 0.0f}, 255);
    }
    void paint(gui::Color newLeft, gui::Color newRight) {
        left = newLeft;
        right = newRight;
        invalidateRect(bounds());
    }
    /** A frame-synchronised timer's tick: the scene changes every frame, as an animation does. */
    void animate() {
        ticks.fetch_add(1);
        invalidateRect(bounds());
    }

    gui::Color left{0x30, 0x70, 0xC0, 255};
    gui::Color right{0xE0, 0x80, 0x20, 255};
    std::unique_ptr<gui::Bitmap> picture;
    std::atomic<int> ticks{0};
};

constexpr platform::x11::Colour kBlue = 0x3070C0;
constexpr platform::x11::Colour kOrange = 0xE08020;
constexpr platform::x11::Colour kGreen = 0x20A040;
constexpr platform::x11::Colour kPurple = 0x8030A0;

/** Keeps the process-wide graphics mode for the test and puts the default back. */
class ScopedGraphicsMode {
public:
    explicit ScopedGraphicsMode(std::int32_t mode) {
        setGraphicsAccelerationMode(GraphicsAccelerationMode{mode});
    }
    ~ScopedGraphicsMode() { setGraphicsAccelerationMode(kDefaultGraphicsAcceleration); }
    ScopedGraphicsMode(const ScopedGraphicsMode&) = delete;
    ScopedGraphicsMode& operator=(const ScopedGraphicsMode&) = delete;
};

class AcceleratedLinuxWindowControlTest : public ::testing::Test {
public:
    static void SetUpTestSuite() { server = std::make_unique<xt::XServer>(platform::x11::Size{640, 480}); }
    static void TearDownTestSuite() { server.reset(); }

    void SetUp() override {
        if (!server->isRunning()) GTEST_SKIP() << "Xvfb could not be started";
        displayVariable.emplace("DISPLAY", server->displayName());
        host = platform::x11::Connection::open(server->displayName());
        ASSERT_TRUE(host);
        platform::x11::WindowStyle style;
        style.frame = platform::x11::Rect::at(0, 0, 320, 200);
        style.title = "Host";
        style.background = 0xD0D0D0;
        hostWindow = std::make_unique<platform::x11::Window>(*host, style);
        host->sync();
        injector = XOpenDisplay(server->displayName().c_str());
        ASSERT_NE(injector, nullptr);
    }
    void TearDown() override {
        close();
        hostWindow.reset();
        host.reset();
        if (injector != nullptr) XCloseDisplay(injector);
        displayVariable.reset();
    }

    /** Opens the interface in the host's window (200 x 100 pixels) with the scene over all of it; prepare
        runs before the window is first pumped. */
    void open(float scale, const std::function<void()>& prepare = {}) {
        ui = std::make_unique<gui::LinuxInterface>(
            hostWindow->id(), BasicRect<float>{0, 0, kWindowWidth, kWindowHeight}, scale);
        ASSERT_NE(ui->windowControl(), nullptr);
        ASSERT_TRUE(ui->windowControl()->exists());
        accelerated = dynamic_cast<AcceleratedLinuxWindowControl*>(ui->windowControl());
        gui::RootControl::Lock held(*ui->windowControl());
        scene = new Scene(*ui);
        scene->setFrame(0, 0, ui->windowControl()->bounds().width(), ui->windowControl()->bounds().height());
        scene->parent.set(ui->windowControl());
        if (prepare) prepare();
    }
    /** What the host editor does: the lock and the render thread go, then the interface. */
    void close() {
        if (!ui) return;
        if (gui::LinuxWindowControl* control = ui->windowControl()) control->releaseLock();
        ui.reset();
        accelerated = nullptr;
        scene = nullptr;
    }

    /** Pumps both sides until done answers true, at most for the time given. */
    bool turnUntil(const std::function<bool()>& done,
                   std::chrono::milliseconds limit = std::chrono::seconds{5}) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            host->pump();
            if (ui && ui->windowControl() != nullptr) ui->windowControl()->waitAndPump(5);
            if (done()) return true;
        }
        return done();
    }

    std::optional<platform::x11::Image> shot() const {
        return xt::capture(server->displayName(), hostWindow->id());
    }

    static std::unique_ptr<xt::XServer> server;
    std::optional<platform::testing::ScopedEnvironment> displayVariable;
    std::unique_ptr<platform::x11::Connection> host;
    std::unique_ptr<platform::x11::Window> hostWindow;
    Display* injector = nullptr;
    std::unique_ptr<gui::LinuxInterface> ui;
    AcceleratedLinuxWindowControl* accelerated = nullptr;
    Scene* scene = nullptr;
};

std::unique_ptr<xt::XServer> AcceleratedLinuxWindowControlTest::server;

struct ScaleCase {
    float scale;
    const char* name;
};

TEST_F(AcceleratedLinuxWindowControlTest, drawsTheTreeWithOpenGLInTheHostsWindowAtEachScale) {
    const ScaleCase cases[] = {{1.0f, "AcceleratedLinuxWindowControl-scale1"},
                               {2.0f, "AcceleratedLinuxWindowControl-scale2"}};
    const ScopedGraphicsMode mode(1);
    for (const ScaleCase& c : cases) {
        SCOPED_TRACE(c.name);
        open(c.scale);
        ASSERT_NE(accelerated, nullptr) << "the setting 1 on llvmpipe gives the OpenGL kind";
        EXPECT_TRUE(ui->frameLoopActive.get());
        EXPECT_EQ(accelerated->bounds().width(), kWindowWidth / c.scale);
        ASSERT_TRUE(turnUntil([&] { return accelerated->presentedFrames() >= 1; }))
            << "the render thread presents";
        // Only the render thread paints from here: the new colours are OpenGL's drawing.
        {
            gui::RootControl::Lock held(*accelerated);
            scene->paint({0x20, 0xA0, 0x40, 255}, {0x80, 0x30, 0xA0, 255});
        }
        const platform::x11::Rect leftHalf = platform::x11::Rect::at(0, 0, kWindowWidth / 2, kWindowHeight);
        const platform::x11::Rect rightHalf =
            platform::x11::Rect::at(kWindowWidth / 2, 0, kWindowWidth / 2, kWindowHeight);
        std::optional<platform::x11::Image> image;
        ASSERT_TRUE(turnUntil([&] {
            image = shot();
            return image &&
                   xt::countPixels(*image, leftHalf, kGreen) == leftHalf.width() * leftHalf.height() &&
                   xt::countPixels(*image, rightHalf, kPurple) == rightHalf.width() * rightHalf.height();
        })) << "each half of the window in its colour, the halves in points at the display scale";
        EXPECT_FALSE(xt::saveCapture(*image, c.name).empty());
        EXPECT_EQ(xt::countPixels(*image, platform::x11::Rect::at(kWindowWidth, 0, 120, 200), kGreen), 0);
        EXPECT_EQ(xt::countPixels(*image, platform::x11::Rect::at(0, kWindowHeight, 320, 100), kPurple), 0)
            << "nothing is drawn outside the window's rectangle";
        close();
    }
}

TEST_F(AcceleratedLinuxWindowControlTest, drawsWithOpenGLFullScreenAndBackInTheWindow) {
    const ScopedGraphicsMode mode(1);
    open(1.0f);
    ASSERT_NE(accelerated, nullptr);
    ASSERT_TRUE(turnUntil([&] { return accelerated->presentedFrames() >= 1; }));
    const auto textures = accelerated->textureList();
    std::uint64_t framesBefore = 0;
    {
        gui::RootControl::Lock held(*accelerated);
        // Counted under the lock: the render thread may present the full screen before the lock below is left.
        framesBefore = accelerated->presentedFrames();
        accelerated->fullScreen.set(true);
        scene->setFrame(0, 0, accelerated->bounds().width(), accelerated->bounds().height());
        scene->paint({0x20, 0xA0, 0x40, 255}, {0x80, 0x30, 0xA0, 255});
    }
    ASSERT_TRUE(accelerated->isShownFullScreen());
    EXPECT_EQ(accelerated->textureList(), textures) << "the textures are kept across the switch";
    // The popup reaches past the screen's bottom edge, where nothing can be read back: the screen is.
    const platform::x11::Rect leftHalf = platform::x11::Rect::at(0, 0, 320, 480);
    const platform::x11::Rect rightHalf = platform::x11::Rect::at(320, 0, 320, 480);
    std::optional<platform::x11::Image> image;
    const auto shows = [&](::Window window, const platform::x11::Rect& left, platform::x11::Colour leftColour,
                           const platform::x11::Rect& right, platform::x11::Colour rightColour) {
        return turnUntil([&] {
            image = xt::capture(server->displayName(), window);
            return image && xt::countPixels(*image, left, leftColour) == left.width() * left.height() &&
                   xt::countPixels(*image, right, rightColour) == right.width() * right.height();
        });
    };
    EXPECT_TRUE(shows(DefaultRootWindow(injector), leftHalf, kGreen, rightHalf, kPurple))
        << "the render thread draws the whole monitor, its top row included";
    // The screen can show the swap before the render thread has counted it.
    EXPECT_TRUE(turnUntil([&] { return accelerated->presentedFrames() > framesBefore; }))
        << "and it is OpenGL that draws there";
    if (image) xt::saveCapture(*image, "AcceleratedLinuxWindowControl-fullscreen");

    {
        gui::RootControl::Lock held(*accelerated);
        accelerated->fullScreen.set(false);
        scene->setFrame(0, 0, accelerated->bounds().width(), accelerated->bounds().height());
        scene->paint({0x30, 0x70, 0xC0, 255}, {0xE0, 0x80, 0x20, 255});
    }
    EXPECT_FALSE(accelerated->isShownFullScreen());
    EXPECT_TRUE(shows(static_cast<::Window>(hostWindow->id()),
                      platform::x11::Rect::at(0, 0, kWindowWidth / 2, kWindowHeight), kBlue,
                      platform::x11::Rect::at(kWindowWidth / 2, 0, kWindowWidth / 2, kWindowHeight), kOrange))
        << "back in the host's window, OpenGL draws there again";
}

TEST_F(AcceleratedLinuxWindowControlTest, showsTheFirstPaintInSoftwareBeforeTheRenderThreadRuns) {
    const ScopedGraphicsMode mode(1);
    open(1.0f);
    ASSERT_NE(accelerated, nullptr);
    EXPECT_FALSE(accelerated->isRenderThreadRunning());
    // The first paint's image, before a frame of the render thread.
    ASSERT_TRUE(turnUntil([&] { return accelerated->isRenderThreadRunning(); }));
    const auto image = shot();
    ASSERT_TRUE(image);
    EXPECT_EQ(xt::countPixels(*image, platform::x11::Rect::at(0, 0, 100, 100), kBlue), 100 * 100);
    EXPECT_EQ(xt::countPixels(*image, platform::x11::Rect::at(100, 0, 100, 100), kOrange), 100 * 100);
}

TEST_F(AcceleratedLinuxWindowControlTest, makesNoContextWithTheSettingZero) {
    const ScopedGraphicsMode mode(0);
    open(1.0f);
    EXPECT_EQ(accelerated, nullptr);
    EXPECT_NE(dynamic_cast<gui::NativeLinuxWindowControl*>(ui->windowControl()), nullptr);
    EXPECT_FALSE(ui->frameLoopActive.get());
    close();
    // Made directly, the OpenGL kind does not even choose a configuration: its window has the screen's
    // visual.
    gui::testing::FakeInterface fake;
    auto* direct = new AcceleratedLinuxWindowControl(fake, hostWindow->id(), BasicRect<float>{0, 0, 50, 50});
    EXPECT_FALSE(direct->isSetUp());
    XWindowAttributes attributes{};
    ASSERT_NE(XGetWindowAttributes(injector, static_cast<::Window>(direct->nativeWindow()), &attributes), 0);
    EXPECT_EQ(XVisualIDFromVisual(attributes.visual), XVisualIDFromVisual(DefaultVisual(injector, 0)));
    delete direct;
}

TEST_F(AcceleratedLinuxWindowControlTest, fallsBackToSoftwareWhenTheRendererRefusesTheContext) {
    // Mesa reads the override once per process: the window opens in a process of its own.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            ::setenv("MESA_GL_VERSION_OVERRIDE", "1.2", 1);
            const ScopedGraphicsMode mode(1);
            open(1.0f);
            const bool isSoftware =
                accelerated == nullptr &&
                dynamic_cast<gui::NativeLinuxWindowControl*>(ui->windowControl()) != nullptr &&
                !ui->frameLoopActive.get() && ui->windowControl()->exists();
            const bool isDrawn = turnUntil([&] {
                const auto image = shot();
                return image &&
                       xt::countPixels(*image, platform::x11::Rect::at(0, 0, 100, 100), kBlue) == 100 * 100;
            });
            close();
            hostWindow.reset();
            host.reset();
            // The child's own server goes with it: left running, it would hold the parent's pipe open.
            server.reset();
            std::_Exit(isSoftware && isDrawn ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(AcceleratedLinuxWindowControlTest, returnsFromAResizeOnlyAfterAFrame) {
    const ScopedGraphicsMode mode(1);
    open(1.0f);
    ASSERT_NE(accelerated, nullptr);
    ASSERT_TRUE(turnUntil([&] { return accelerated->presentedFrames() >= 1; }));
    for (const float width : {150.0f, 180.0f, 120.0f}) {
        SCOPED_TRACE(width);
        const std::uint64_t before = accelerated->presentedFrames();
        const auto start = std::chrono::steady_clock::now();
        {
            // As a handler does: the resize lets the lock go while it waits.
            gui::RootControl::Lock held(*accelerated);
            accelerated->setSize(width, 80.0f);
            EXPECT_EQ(accelerated->lockDepth(), 1);
        }
        // A render thread starved by a loaded machine may miss the wait's limit: then the wait lasted it.
        const auto waited = std::chrono::steady_clock::now() - start;
        EXPECT_TRUE(accelerated->presentedFrames() > before ||
                    waited >= gui::AcceleratedLinuxWindowControl::kFrameWaitLimit)
            << "a frame of the new size was presented, or the resize waited its whole limit for one";
        EXPECT_LT(waited, std::chrono::seconds{2});
    }
}

TEST_F(AcceleratedLinuxWindowControlTest, aResizeFromAFrameHandlerReachesTheWindowThroughTheInterfaceThread) {
    const ScopedGraphicsMode mode(1);
    struct Resizer {
        void tick() {
            if (isDone.exchange(true)) return;
            // On the render thread, inside its frame: the X window is the interface thread's to change.
            window->setSize(150.0f, 70.0f);
        }
        gui::Control* window = nullptr;
        std::atomic<bool> isDone{false};
    } resizer;
    gui::Timer* animation = nullptr;
    open(1.0f, [&] {
        resizer.window = ui->windowControl();
        animation = ui->createTimer();
        animation->frameSynchronized.set(true);
        animation->interval.set(16);
        animation->tick.add(NotifyEvent::bind(resizer, &Resizer::tick));
        animation->enabled.set(true);
    });
    ASSERT_NE(accelerated, nullptr);
    EXPECT_TRUE(turnUntil([&] {
        const auto frame = xt::rootFrame(server->displayName(), accelerated->nativeWindow());
        return resizer.isDone.load() && frame && frame->width() == 150 && frame->height() == 70;
    })) << "the native window takes the size the handler set";
    const gui::RootControl::Lock held(*accelerated);
    delete animation;
}

TEST_F(AcceleratedLinuxWindowControlTest, deletesItsTexturesOnTheRenderThreadWhenClosed) {
    const ScopedGraphicsMode mode(1);
    struct Deleted {
        std::thread::id thread;
        std::vector<std::uint32_t> names;
        std::vector<bool> stillTextures;
    };
    auto deleted = std::make_shared<std::optional<Deleted>>();
    open(1.0f, [&] {
        if (accelerated == nullptr) return;
        accelerated->texturesDeleted = [deleted](const std::vector<std::uint32_t>& names) {
            Deleted d{std::this_thread::get_id(), names, {}};
            for (std::uint32_t name : names)
                d.stillTextures.push_back(glIsTexture(name) == GL_TRUE);
            *deleted = d;
        };
        scene->picture = ui->createBitmap();
        scene->picture->setPixelSize(10, 10);
        scene->picture->getCanvas().fillRect({0, 0, 10, 10}, gui::Color{255, 255, 255, 255});
    });
    ASSERT_NE(accelerated, nullptr);
    const std::shared_ptr<gui::TextureList> textures = accelerated->textureList();
    ASSERT_TRUE(turnUntil([&] { return !textures->liveNames().empty(); })) << "the bitmap became a texture";
    const std::vector<std::uint32_t> live = textures->liveNames();
    const std::thread::id interfaceThread = std::this_thread::get_id();
    {
        gui::RootControl::Lock held(*accelerated);
        accelerated->releaseLock();
    }
    EXPECT_FALSE(accelerated->isRenderThreadRunning()) << "the render thread ended within its bound";
    ASSERT_TRUE(deleted->has_value()) << "the thread deleted the textures before it ended";
    EXPECT_NE((*deleted)->thread, interfaceThread);
    EXPECT_EQ((*deleted)->names, live);
    EXPECT_EQ((*deleted)->stillTextures, std::vector<bool>(live.size(), false));
    EXPECT_TRUE(textures->liveNames().empty());
    EXPECT_TRUE(textures->pendingNames().empty());
}

TEST_F(AcceleratedLinuxWindowControlTest,
       aStalledRenderThreadIsLetGoAsTheWindowIsDeletedAndNoFrameRunsUnderTheCloseStep) {
    const ScopedGraphicsMode mode(1);
    // The render thread's frame handler. One frame waits a while for the interface thread's close step to
    // begin, which the step's lock must keep out until the frame ends; the first frame after the step stalls
    // past the thread's end limit.
    struct Frames {
        void tick() {
            ticks.fetch_add(1);
            if (waitForClosing.exchange(false)) {
                isInFrame.store(true);
                const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds{200};
                while (std::chrono::steady_clock::now() < until && !isClosing.load())
                    std::this_thread::sleep_for(std::chrono::milliseconds{1});
                if (isClosing.load()) overlapping.fetch_add(1);
            }
            if (!stallNext.exchange(false)) return;
            hasStalled.store(true);
            std::this_thread::sleep_for(2 * AcceleratedLinuxWindowControl::kThreadEndLimit);
        }
        std::atomic<bool> waitForClosing{false};
        std::atomic<bool> isInFrame{false};
        std::atomic<bool> isClosing{false};
        std::atomic<bool> stallNext{false};
        std::atomic<bool> hasStalled{false};
        std::atomic<int> overlapping{0};
        std::atomic<int> ticks{0};
    } frames;
    open(1.0f, [&] {
        gui::Timer* animation = ui->createTimer();
        animation->frameSynchronized.set(true);
        animation->interval.set(16);
        animation->tick.add(NotifyEvent::bind(frames, &Frames::tick));
        animation->enabled.set(true);
    });
    ASSERT_NE(accelerated, nullptr);
    ASSERT_TRUE(turnUntil([&] { return frames.ticks.load() >= 2 && accelerated->presentedFrames() >= 1; }));
    frames.waitForClosing.store(true);
    ASSERT_TRUE(turnUntil([&] { return frames.isInFrame.load(); }));
    ::testing::internal::CaptureStderr();
    {
        // The editor's close step: the controller changes the tree under the window's lock, then the window
        // is deleted, which lets the lock go and ends the render thread; its next frame stalls meanwhile.
        gui::RootControl::Lock held(*accelerated);
        frames.isClosing.store(true);
        scene->paint({0x20, 0xA0, 0x40, 255}, {0x80, 0x30, 0xA0, 255});
        frames.stallNext.store(true);
        // Long enough that the render thread's next pass waits for the lock.
        std::this_thread::sleep_for(std::chrono::milliseconds{100});
        ui.reset();
        accelerated = nullptr;
        scene = nullptr;
    }
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(frames.overlapping.load(), 0)
        << "the frame under way keeps the close step waiting for the lock";
    EXPECT_TRUE(frames.hasStalled.load());
    EXPECT_NE(said.find("it is let go"), std::string::npos) << "the stalled thread outlived its end limit";
    // The thread let go ends its run on its own and draws no frame of the deleted window.
    const int ticksWhenDeleted = frames.ticks.load();
    std::this_thread::sleep_for(AcceleratedLinuxWindowControl::kThreadEndLimit);
    EXPECT_EQ(frames.ticks.load(), ticksWhenDeleted);
}

TEST_F(AcceleratedLinuxWindowControlTest, keepsDrawingWhileAMessageBoxWaits) {
    const ScopedGraphicsMode mode(1);
    gui::Timer* animation = nullptr;
    open(1.0f, [&] {
        animation = ui->createTimer();
        animation->frameSynchronized.set(true);
        animation->interval.set(16);
        animation->tick.add(NotifyEvent::bind(*scene, &Scene::animate));
        animation->enabled.set(true);
    });
    ASSERT_NE(accelerated, nullptr);
    ASSERT_TRUE(turnUntil([&] { return scene->ticks.load() >= 2; }))
        << "the render thread fires the animation";
    constexpr std::uint64_t kFramesUnderTheBox = 5;
    std::optional<std::uint64_t> atFirstTurn;
    std::uint64_t framesUnderTheBox = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds{5};
    platform::x11::setMessageBoxLoop(
        {[] {},
         [&] {
             const std::uint64_t now = accelerated->presentedFrames();
             if (!atFirstTurn) atFirstTurn = now;
             framesUnderTheBox = now - *atFirstTurn;
             const platform::x11::WindowId box = xt::findWindowByTitle(server->displayName(), "Information");
             XWindowAttributes attributes{};
             if (box == 0 || XGetWindowAttributes(injector, box, &attributes) == 0 ||
                 attributes.map_state != IsViewable)
                 return;
             if (framesUnderTheBox < kFramesUnderTheBox && std::chrono::steady_clock::now() < deadline)
                 return;
             XSetInputFocus(injector, box, RevertToParent, CurrentTime);
             XTestFakeKeyEvent(injector, XKeysymToKeycode(injector, XK_Return), True, 0);
             XTestFakeKeyEvent(injector, XKeysymToKeycode(injector, XK_Return), False, 0);
             XSync(injector, False);
         },
         [] {}});
    {
        // A handler asks: it holds the window's lock, which the box lets go while it waits.
        gui::RootControl::Lock held(*accelerated);
        ui->messageBox("Animating?", 1);
    }
    platform::x11::setMessageBoxLoop({});
    EXPECT_GE(framesUnderTheBox, kFramesUnderTheBox) << "the render thread presented frames under the box";
    delete animation;
}

TEST_F(AcceleratedLinuxWindowControlTest, presentsNothingMoreWhileTheTreeDoesNotChange) {
    const ScopedGraphicsMode mode(1);
    open(1.0f);
    ASSERT_NE(accelerated, nullptr);
    ASSERT_TRUE(turnUntil([&] { return accelerated->presentedFrames() >= 1; }));
    // The first paints' exposures may still ask for a frame or two; then the window rests.
    std::uint64_t passes = accelerated->framePasses();
    ASSERT_TRUE(turnUntil([&] { return accelerated->framePasses() >= passes + 5; }));
    const std::uint64_t presented = accelerated->presentedFrames();
    passes = accelerated->framePasses();
    ASSERT_TRUE(turnUntil([&] { return accelerated->framePasses() >= passes + 20; }));
    EXPECT_EQ(accelerated->presentedFrames(), presented);
}

// Pacing.

struct SkipCase {
    double refreshHz;
    std::int32_t setting;
    int skip;
    const char* catches;
};

TEST(AcceleratedLinuxWindowControlPacing, skipsPassesSoThatTheFrameRateFitsTheRefresh) {
    const SkipCase cases[] = {
        {60.0, 3, 2, "20 frames per second at 60 Hz: every third pass"},
        {144.0, 2, 4, "30 frames per second at 144 Hz"},
        {120.0, 1, 1, "60 frames per second at 120 Hz: every other pass"},
        {60.0, 1, 0, "60 at 60: every pass"},
        {60.0, 2, 1, "30 at 60"},
        {144.0, 1, 1, "60 at 144 gives 72 frames per second"},
        {60.0, 0x12, 1, "bit 0x10 does not change the rate"},
        {60.0, 7, 0, "an unknown rate is 60 frames per second"},
    };
    for (const SkipCase& c : cases) {
        SCOPED_TRACE(c.catches);
        const double period =
            AcceleratedLinuxWindowControl::framePeriodMs(GraphicsAccelerationMode{c.setting});
        EXPECT_EQ(AcceleratedLinuxWindowControl::frameSkip(1000.0 / c.refreshHz, period), c.skip);
    }
    EXPECT_EQ(AcceleratedLinuxWindowControl::frameSkip(0.0, 16.666666), 0)
        << "an unread refresh skips nothing";
}

} // namespace
