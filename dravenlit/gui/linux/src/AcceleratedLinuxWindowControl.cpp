#include "dravenlit/gui/linux/AcceleratedLinuxWindowControl.h"

#include "dravenlit/gui/UserInterface.h"
#include "dravenlit/gui/linux/AcceleratedBitmap.h"
#include "dravenlit/gui/linux/LinuxCompatibleBitmap.h"
#include "dravenlit/gui/linux/src/NativeInput.h"

#include "platform/x11/Connection.h"
#include "platform/x11/GlContext.h"

#include <GL/gl.h>
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <optional>
#include <string>

namespace gui {

namespace {

constexpr double kDefaultPeriodMs = 16.666666;
constexpr double kThirtyPeriodMs = 33.333332;
constexpr double kTwentyPeriodMs = 50.0;
constexpr std::int32_t kRateBits = 0x0F;
/** The refresh must cover the period by this many refreshes beyond the skipped ones. */
constexpr double kSkipMargin = 1.5;
/** A pass that leaves rendering to a later one sleeps this long. */
constexpr auto kSkippedPassSleep = std::chrono::milliseconds{1};
/** Thread names hold 15 characters. */
constexpr const char* kThreadName = "dravenlit-gl";

double elapsedMs(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since).count();
}

} // namespace

/** The configuration the window was made with: chosen before the window exists. */
struct AcceleratedLinuxWindowControl::Chosen {
    std::optional<platform::x11::GlVisual> visual;
};

/** What the render thread uses: shared with it, so that a thread that did not end in time can finish on its
    own after the control is gone. The control is reached only through the gate, which the control clears
    before it lets a thread go. */
struct AcceleratedLinuxWindowControl::Shared {
    // Set up before the first thread; read only after.
    std::string displayName;
    platform::x11::WindowId window = 0;
    int configId = 0;
    GraphicsAccelerationMode mode{};
    std::shared_ptr<TextureList> textures;

    std::mutex gate;
    AcceleratedLinuxWindowControl* control = nullptr; // under gate

    std::mutex mutex;
    std::condition_variable wakeChanged;
    bool wake = false; // manual reset, under mutex
    std::condition_variable frameChanged;
    std::uint64_t frameSerial = 0; // under mutex
    bool hasEnded = false;         // under mutex
    std::atomic<int> stopRequest{0};

    std::atomic<std::uint64_t> presented{0};
    std::atomic<std::uint64_t> passes{0};
    std::atomic<bool> isMeasured{false};
    std::atomic<std::int64_t> lastFrameMicroseconds{0};

    // The render threads' own, one thread after the other: kept between threads that keep the resources.
    std::unique_ptr<platform::x11::Connection> connection;
    std::unique_ptr<platform::x11::GlContext> context;
    bool isContextInitialized = false;

    void setWake(bool isSet) {
        {
            const std::lock_guard<std::mutex> hold(mutex);
            wake = isSet;
        }
        if (isSet) wakeChanged.notify_all();
    }
    /** Waits up to the time unless woken; true when woken. */
    bool waitForWake(std::chrono::milliseconds limit) {
        std::unique_lock<std::mutex> hold(mutex);
        return wakeChanged.wait_for(hold, limit, [this] { return wake; });
    }
    void frameDone() {
        {
            const std::lock_guard<std::mutex> hold(mutex);
            ++frameSerial;
        }
        frameChanged.notify_all();
    }
    std::uint64_t currentFrame() {
        const std::lock_guard<std::mutex> hold(mutex);
        return frameSerial;
    }
    void waitForFrameAfter(std::uint64_t serial, std::chrono::milliseconds limit) {
        std::unique_lock<std::mutex> hold(mutex);
        frameChanged.wait_for(hold, limit, [&] { return frameSerial != serial || hasEnded; });
    }
    void ended() {
        {
            const std::lock_guard<std::mutex> hold(mutex);
            hasEnded = true;
        }
        frameChanged.notify_all();
    }
    bool waitForEnd(std::chrono::milliseconds limit) {
        std::unique_lock<std::mutex> hold(mutex);
        return frameChanged.wait_for(hold, limit, [this] { return hasEnded; });
    }
};

double AcceleratedLinuxWindowControl::framePeriodMs(GraphicsAccelerationMode mode) {
    switch (static_cast<std::int32_t>(mode) & kRateBits) {
    case 2:
        return kThirtyPeriodMs;
    case 3:
        return kTwentyPeriodMs;
    default:
        return kDefaultPeriodMs;
    }
}

int AcceleratedLinuxWindowControl::frameSkip(double refreshMs, double periodMs) {
    if (!(refreshMs > 0.0) || !std::isfinite(periodMs)) return 0;
    // The closed form; a tiny tolerance keeps a period that is an exact multiple where it belongs.
    const double n = std::ceil(periodMs / refreshMs - kSkipMargin - 1e-9);
    return n > 0.0 ? static_cast<int>(std::min(n, 1000.0)) : 0;
}

AcceleratedLinuxWindowControl::AcceleratedLinuxWindowControl(UserInterface& owningInterface,
                                                             std::uintptr_t parentWindow,
                                                             const BasicRect<float>& pixels)
    : AcceleratedLinuxWindowControl(owningInterface, parentWindow, pixels, std::make_shared<Chosen>()) {}

AcceleratedLinuxWindowControl::AcceleratedLinuxWindowControl(UserInterface& owningInterface,
                                                             std::uintptr_t parentWindow,
                                                             const BasicRect<float>& pixels,
                                                             std::shared_ptr<Chosen> chosenVisual)
    : LinuxWindowControl(owningInterface, parentWindow, pixels,
                         [chosenVisual](platform::x11::Connection& x) -> const void* {
                             // Setting 0 makes no OpenGL at all, not even a configuration.
                             if (static_cast<std::int32_t>(graphicsAccelerationMode()) == 0) return nullptr;
                             chosenVisual->visual = platform::x11::chooseGlVisual(x);
                             return chosenVisual->visual ? chosenVisual->visual->visualInfo.get() : nullptr;
                         }),
      chosen(std::move(chosenVisual)), renderer(owningInterface.backing()),
      firstPaintBitmap(std::make_unique<LinuxCompatibleBitmap>(owningInterface.backing())) {
    createContext();
    if (!shared) return;
    // The first paint is an image in the screen's format; every later one is OpenGL's.
    if (chosen->visual->isScreenCompatible) showCanvas(true);
    RootControl::invalidateInParent(bounds());
}

AcceleratedLinuxWindowControl::~AcceleratedLinuxWindowControl() {
    if (isRenderThreadRunning()) releaseLock();
    if (shared) {
        const std::lock_guard<std::mutex> hold(shared->gate);
        shared->control = nullptr;
    }
}

void AcceleratedLinuxWindowControl::createContext() {
    const GraphicsAccelerationMode mode = graphicsAccelerationMode();
    if (static_cast<std::int32_t>(mode) == 0 || !chosen->visual || !exists() || x11Connection() == nullptr)
        return;
    // A trial on the interface thread's own connection, while no render thread runs: everything that can
    // refuse OpenGL refuses here, so that the interface can still choose the software kind.
    // The host's thread may have a context of its own current (the host's or another plug-in's drawing):
    // it is current again afterwards.
    const platform::x11::CurrentGlContext hosts = platform::x11::CurrentGlContext::save();
    std::unique_ptr<platform::x11::GlContext> trial =
        platform::x11::GlContext::create(*x11Connection(), nativeWindow(), chosen->visual->configId);
    bool isUsable = false;
    if (trial && trial->makeCurrent()) {
        isUsable = renderer.initialize();
        trial->release();
    }
    trial.reset();
    hosts.restore();
    if (!isUsable) return;
    auto made = std::make_shared<Shared>();
    made->displayName = x11Connection()->displayName();
    made->window = nativeWindow();
    made->configId = chosen->visual->configId;
    made->mode = mode;
    made->textures = renderer.textureList();
    made->control = this;
    shared = std::move(made);
}

bool AcceleratedLinuxWindowControl::isSetUp() const {
    return shared != nullptr;
}

std::uint64_t AcceleratedLinuxWindowControl::presentedFrames() const {
    return shared ? shared->presented.load(std::memory_order_acquire) : 0;
}

std::uint64_t AcceleratedLinuxWindowControl::framePasses() const {
    return shared ? shared->passes.load(std::memory_order_relaxed) : 0;
}

void AcceleratedLinuxWindowControl::measureFrames(bool isMeasured) {
    if (shared) shared->isMeasured.store(isMeasured);
}

std::chrono::microseconds AcceleratedLinuxWindowControl::lastFrameTime() const {
    return std::chrono::microseconds{shared ? shared->lastFrameMicroseconds.load() : 0};
}

std::shared_ptr<TextureList> AcceleratedLinuxWindowControl::textureList() const {
    return shared ? shared->textures : nullptr;
}

// Interface thread.

void AcceleratedLinuxWindowControl::paintWindow(std::uint32_t* pixels, int width, int height) {
    Lock held(*this);
    if (!shared) return;
    if (!isRenderThreadRunning()) {
        UserInterface& ui = userInterface();
        ui.processQueue(UserInterface::QueueKind::frame);
        ui.fireHeldTimers();
        if (pixels != nullptr) {
            firstPaintBitmap->setSize(bounds().width(), bounds().height());
            paintDirty(*firstPaintBitmap);
            const int rows = std::min(height, firstPaintBitmap->height());
            const int columns = std::min(width, firstPaintBitmap->width());
            for (int y = 0; y < rows; ++y) {
                const std::uint32_t* source = firstPaintBitmap->row(y);
                std::uint32_t* line = pixels + static_cast<std::ptrdiff_t>(y) * width;
                for (int x = 0; x < columns; ++x)
                    line[x] = source[x] & 0x00FFFFFFu;
            }
        }
    }
    // The render thread draws everything from here on.
    RootControl::invalidateInParent(bounds());
    if (!isRenderThreadRunning() && !isClosed) startRenderThread();
}

void AcceleratedLinuxWindowControl::startRenderThread() {
    showCanvas(false);
    {
        const std::lock_guard<std::mutex> hold(shared->mutex);
        shared->hasEnded = false;
        shared->wake = false;
    }
    shared->stopRequest.store(0);
    renderThread = std::thread(renderThreadBody, shared);
    renderThreadId = renderThread.get_id();
}

void AcceleratedLinuxWindowControl::stopRenderThread(StopRequest request) {
    if (!isRenderThreadRunning()) return;
    shared->stopRequest.store(static_cast<int>(request));
    shared->setWake(true);
    // Bounded: a thread stuck in the server is let go instead of hanging the host's interface thread.
    if (shared->waitForEnd(kThreadEndLimit)) {
        renderThread.join();
    } else {
        std::fprintf(stderr, "OpenGL window: the render thread did not end within %d ms; it is let go\n",
                     static_cast<int>(kThreadEndLimit.count()));
        {
            // Cut off before it is let go: once the gate is ours, the thread is in no frame of this control.
            const std::lock_guard<std::mutex> hold(shared->gate);
            shared->control = nullptr;
        }
        renderThread.detach();
        // The thread keeps what it uses; a later thread starts on resources of its own.
        auto fresh = std::make_shared<Shared>();
        fresh->displayName = shared->displayName;
        fresh->window = shared->window;
        fresh->configId = shared->configId;
        fresh->mode = shared->mode;
        fresh->textures = shared->textures;
        fresh->control = this;
        shared = std::move(fresh);
    }
    renderThreadId = {};
    shared->setWake(false);
    shared->stopRequest.store(0);
    if (request == StopRequest::deleteResources) isClosed = true;
}

void AcceleratedLinuxWindowControl::resized() {
    if (++resizeDepth == 1 && shared) shared->setWake(true);
    LinuxWindowControl::resized();
    // Everything is drawn again at the new size.
    RootControl::invalidateInParent(bounds());
    if (--resizeDepth != 0 || !shared) return;
    // A resize made by the render thread itself (a handler of its frame) cannot wait for its own frame.
    if (isRenderThreadRunning() && std::this_thread::get_id() != renderThreadId) {
        // The render thread sees the window's new size once the server has it.
        if (x11Connection() != nullptr) x11Connection()->sync();
        const std::uint64_t serial = shared->currentFrame();
        Lock held(*this);
        held.release();
        shared->waitForFrameAfter(serial, kFrameWaitLimit);
        held.reacquire();
    }
    shared->setWake(false);
}

void AcceleratedLinuxWindowControl::switchWindow(const std::function<void()>& change) {
    {
        // The render thread may wait for the lock in its frame: it is let go at every depth meanwhile.
        Lock held(*this);
        held.release();
        stopRenderThread(StopRequest::keepResources);
        held.reacquire();
    }
    change();
}

void AcceleratedLinuxWindowControl::enterFullScreen() {
    switchWindow([this] { LinuxWindowControl::enterFullScreen(); });
}

void AcceleratedLinuxWindowControl::leaveFullScreen() {
    switchWindow([this] { LinuxWindowControl::leaveFullScreen(); });
}

void AcceleratedLinuxWindowControl::windowChanged() {
    if (!shared || isClosed) return;
    // No render thread runs now: the next one draws into the window in use.
    shared->window = nativeWindow();
    if (chosen->visual->isScreenCompatible) showCanvas(true);
    RootControl::invalidateInParent(bounds());
}

const void* AcceleratedLinuxWindowControl::windowVisual() const {
    return chosen->visual ? chosen->visual->visualInfo.get() : nullptr;
}

void AcceleratedLinuxWindowControl::releaseLock() {
    {
        // The depth is read inside the lock, where the render thread changes it; the release lets this
        // level go too, and the Lock then releases nothing.
        Lock held(*this);
        RootControl::releaseLock();
    }
    stopRenderThread(StopRequest::deleteResources);
}

// Render thread.

bool AcceleratedLinuxWindowControl::renderFrame(bool isViewable) {
    Lock held(*this);
    UserInterface& ui = userInterface();
    ui.processQueue(UserInterface::QueueKind::frame);
    ui.fireHeldTimers();
    if (dirtyRegion().isEmpty() || !isViewable) return false;
    const float scale = userInterface().backing().scaleFactor;
    const BasicRect<float>& area = bounds();
    BasicRect<int> viewport{native::toPixels(area.left, scale), native::toPixels(area.top, scale),
                            native::toPixels(area.right, scale), native::toPixels(area.bottom, scale)};
    // The popup is one pixel taller than the monitor, that pixel below its edge: OpenGL counts rows from
    // the bottom, so the tree is drawn one row up from there.
    if (isShownFullScreen()) {
        viewport.top += 1;
        viewport.bottom += 1;
    }
    renderer.beginFrame(viewport);
    const auto differs = [](float a, float b) { return std::fabs(a - b) > 0.001f; };
    const BasicPoint<float> origin = canvas.origin.get();
    if (differs(origin.x, 0.0f) || differs(origin.y, 0.0f)) canvas.origin.set({0.0f, 0.0f});
    const BasicRect<float> clip = canvas.clip.get();
    if (differs(clip.left, area.left) || differs(clip.top, area.top) || differs(clip.right, area.right) ||
        differs(clip.bottom, area.bottom))
        canvas.clip.set(area);
    // The buffer was cleared: every frame draws the whole tree.
    paintTree(*this, canvas);
    clearDirtyRegion();
    return true;
}

void AcceleratedLinuxWindowControl::renderThreadBody(std::shared_ptr<Shared> shared) {
    Shared& s = *shared;
    try {
        pthread_setname_np(pthread_self(), kThreadName);
        // Above normal where the system allows it; refused, the thread runs at the normal priority.
        errno = 0;
        const int nice = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
        if (errno == 0) setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), nice - 1);

        if (!s.connection) {
            s.connection = platform::x11::Connection::open(s.displayName);
            if (s.connection)
                s.context = platform::x11::GlContext::create(*s.connection, s.window, s.configId);
        } else if (s.context) {
            // Kept from the thread before, which may have drawn into another window (full screen).
            s.context->setWindow(s.window);
        }
        platform::x11::GlContext* context = s.context.get();
        if (context != nullptr && context->makeCurrent()) {
            const std::lock_guard<std::mutex> hold(s.gate);
            bool isReady = false;
            if (s.control != nullptr) {
                isReady = s.isContextInitialized ? s.control->renderer.bindEntryPoints()
                                                 : s.control->renderer.initialize();
                if (isReady && !s.isContextInitialized) {
                    // Without either extension (a virtual server) nothing waits for a vertical blank anyway.
                    context->disableSwapWait();
                    s.isContextInitialized = true;
                }
            }
            context->release();
            if (!isReady) context = nullptr;
        } else {
            context = nullptr;
        }
        if (context == nullptr)
            std::fprintf(stderr, "OpenGL window: the render thread has no usable context\n");

        const double period = framePeriodMs(s.mode);
        const std::optional<double> refresh = context != nullptr ? context->refreshPeriodMs() : std::nullopt;
        const int skip = refresh ? frameSkip(*refresh, period) : 0;
        const double workingPeriod = refresh ? *refresh : period;
        const auto clampedWait = [](double ms) {
            return std::chrono::milliseconds{
                std::clamp(static_cast<int>(ms), kShortestWaitMs, kLongestWaitMs)};
        };
        int counter = 0;
        while (s.stopRequest.load() == 0) {
            const auto passStart = std::chrono::steady_clock::now();
            if (context == nullptr || !context->makeCurrent()) {
                // Nothing is drawn, yet a resize waiting for this pass goes on.
                s.frameDone();
                s.waitForWake(clampedWait(workingPeriod));
                continue;
            }
            bool drawn = false;
            const bool isFramePass = counter == skip;
            if (isFramePass) {
                const bool isViewable = context->isWindowViewable();
                const std::lock_guard<std::mutex> hold(s.gate);
                if (s.control != nullptr) drawn = s.control->renderFrame(isViewable);
                s.passes.fetch_add(1, std::memory_order_relaxed);
            } else {
                std::this_thread::sleep_for(kSkippedPassSleep);
            }
            counter = isFramePass ? 0 : counter + 1;
            const double renderMs = elapsedMs(passStart);
            const auto swapStart = std::chrono::steady_clock::now();
            if (drawn) {
                context->swapBuffers();
                if (s.isMeasured.load()) {
                    glFinish();
                    s.lastFrameMicroseconds.store(static_cast<std::int64_t>(elapsedMs(passStart) * 1000.0));
                }
                s.presented.fetch_add(1, std::memory_order_release);
            }
            context->release();
            const double swapMs = elapsedMs(swapStart);
            if (isFramePass) s.frameDone();
            s.waitForWake(clampedWait(workingPeriod - renderMs - swapMs));
        }

        if (s.stopRequest.load() == static_cast<int>(StopRequest::deleteResources) && s.context) {
            if (s.context->makeCurrent()) {
                for (std::uint32_t name : s.textures->liveNames())
                    s.textures->retire(name);
                const std::vector<std::uint32_t> names = s.textures->takePending();
                if (!names.empty()) glDeleteTextures(static_cast<GLsizei>(names.size()), names.data());
                {
                    const std::lock_guard<std::mutex> hold(s.gate);
                    if (s.control != nullptr && s.control->texturesDeleted) s.control->texturesDeleted(names);
                }
                s.context->release();
            }
            s.context.reset();
            s.connection.reset();
            s.isContextInitialized = false;
        }
    } catch (...) {
        std::fprintf(stderr, "OpenGL window: the render thread failed\n");
        // Nothing stays current on a thread that ends: its context could never be deleted.
        if (s.context) s.context->release();
    }
    s.ended();
}

} // namespace gui
