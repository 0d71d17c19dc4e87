#include "dravenlit/gui/linux/NativeLinuxWindowControl.h"

#include "dravenlit/gui/Timer.h"
#include "dravenlit/gui/UserInterface.h"
#include "dravenlit/gui/linux/LinuxCompatibleBitmap.h"

#include "platform/x11/Canvas.h"
#include "platform/x11/Connection.h"
#include "platform/x11/Window.h"

#include <algorithm>
#include <chrono>

namespace gui {

namespace {

std::uint32_t nowMs() {
    using namespace std::chrono;
    return static_cast<std::uint32_t>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

} // namespace

/** The backing bitmap: its pixels live in the window's shared picture where one is offered, in memory of its
    own otherwise, and move between the two as they are. */
class WindowBitmap final : public LinuxCompatibleBitmap {
public:
    using LinuxCompatibleBitmap::LinuxCompatibleBitmap;
    ~WindowBitmap() override { releasePixels(); }

    /** Keeps the pixels in window's picture, or in memory of their own when picture is null. */
    void keepIn(std::uint32_t* picture, const platform::x11::Window* window) {
        if (picture == pixels() || pixels() == nullptr) return;
        if (picture == nullptr && shared == nullptr) return;
        movePixels(picture != nullptr ? picture : allocatePixels());
        shared = picture;
        holder = picture != nullptr ? window : nullptr;
    }
    bool isIn(const platform::x11::Window& window) const { return shared != nullptr && holder == &window; }

protected:
    void freePixels(std::uint32_t* block) override {
        // The window owns its picture.
        if (block == shared) {
            shared = nullptr;
            holder = nullptr;
            return;
        }
        LinuxCompatibleBitmap::freePixels(block);
    }

private:
    std::uint32_t* shared = nullptr;
    const platform::x11::Window* holder = nullptr;
};

NativeLinuxWindowControl::NativeLinuxWindowControl(UserInterface& owningInterface,
                                                   std::uintptr_t parentWindow,
                                                   const BasicRect<float>& pixels)
    : LinuxWindowControl(owningInterface, parentWindow, pixels),
      bitmap(std::make_unique<WindowBitmap>(owningInterface.backing())) {
    bitmap->setSize(bounds().width(), bounds().height());
    // The bitmap goes to the window as it is: a canvas of the window's size would be one more copy of it.
    showCanvas(false);
    RootControl::invalidateInParent(bounds());
}

NativeLinuxWindowControl::~NativeLinuxWindowControl() = default;

const Bitmap& NativeLinuxWindowControl::backingBitmap() const {
    return *bitmap;
}

void NativeLinuxWindowControl::invalidateInParent(const BasicRect<float>& rect) {
    RootControl::invalidateInParent(rect);
    invalidateWindow(rect);
}

void NativeLinuxWindowControl::resized() {
    // The base class's constructor resizes before the bitmap exists.
    if (bitmap) bitmap->setSize(bounds().width(), bounds().height());
    LinuxWindowControl::resized();
    // A resized bitmap's pixels are undefined: everything is drawn again.
    RootControl::invalidateInParent(bounds());
}

void NativeLinuxWindowControl::startTimer(LinuxTimer& timer) {
    LinuxWindowControl::startTimer(timer);
    if (timer.frameSynchronized.get()) frameTimer = &timer;
}

void NativeLinuxWindowControl::stopTimer(LinuxTimer& timer) {
    LinuxWindowControl::stopTimer(timer);
    if (frameTimer == &timer) frameTimer = nullptr;
}

void NativeLinuxWindowControl::timerTicked(LinuxTimer& timer) {
    lastTimerMessageTime = nowMs();
    LinuxWindowControl::timerTicked(timer);
}

void NativeLinuxWindowControl::windowChanged() {
    LinuxWindowControl::windowChanged();
    // A window made for full screen shows its canvas until told otherwise.
    showCanvas(false);
}

void NativeLinuxWindowControl::windowGone(const platform::x11::Window& window) {
    if (bitmap && bitmap->isIn(window)) bitmap->keepIn(nullptr, nullptr);
}

void NativeLinuxWindowControl::paintWindow(std::uint32_t* pixels, int width, int height) {
    {
        Lock held(*this);
        // Paints that keep coming can starve the timers: the frame timer then ticks from here.
        if (frameTimer != nullptr && lastTimerMessageTime != 0) {
            const std::uint32_t now = nowMs();
            const auto interval = static_cast<std::uint32_t>(std::max(frameTimer->interval.get(), 0));
            if (now - lastTimerMessageTime > 2 * interval) {
                frameTimer->fire();
                lastTimerMessageTime = now - interval;
            }
        }
        if (!bitmap) return;
        if (pixels == nullptr) {
            // Returns once the server has read the picture's last put: it is not drawn while being read.
            platform::x11::Window* window = shownWindow();
            // The bitmap is one picture, drawn and shown in place: the window's segment holds only that one.
            bitmap->keepIn(window != nullptr
                               ? window->sharedPicture(0, {bitmap->width(), bitmap->height()}, 1)
                               : nullptr,
                           window);
        }
        paintDirty(*bitmap);
    }
    if (pixels == nullptr) {
        showBitmap();
        return;
    }
    const int rows = std::min(height, bitmap->height());
    const int columns = std::min(width, bitmap->width());
    for (int y = 0; y < rows; ++y) {
        const std::uint32_t* source = bitmap->row(y);
        std::uint32_t* line = pixels + static_cast<std::ptrdiff_t>(y) * width;
        // Stored as 0xAARRGGBB: the window takes 0x00RRGGBB.
        for (int x = 0; x < columns; ++x)
            line[x] = source[x] & 0x00FFFFFFu;
    }
}

platform::x11::Window* NativeLinuxWindowControl::shownWindow() const {
    platform::x11::Connection* x = x11Connection();
    platform::x11::Window* window =
        x != nullptr ? x->find(static_cast<platform::x11::WindowId>(nativeWindow())) : nullptr;
    return window != nullptr && window->exists() ? window : nullptr;
}

void NativeLinuxWindowControl::showBitmap() {
    platform::x11::Window* window = shownWindow();
    if (window == nullptr) return;
    // The window layer keeps the top byte (the stored alpha) off the screen.
    window->showPixels({bitmap->pixels(), bitmap->width(), bitmap->height(), bitmap->width()},
                       window->paintArea());
}

} // namespace gui
