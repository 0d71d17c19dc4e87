#pragma once

#include "dravenlit/gui/linux/LinuxWindowControl.h"

#include <cstdint>
#include <memory>

namespace gui {

class WindowBitmap;

/** The window control that paints in software: the root control's dirty area is drawn into an off-screen
    bitmap of the window's size, which goes to the window as an image. Where the server offers the window a
    shared picture the bitmap's pixels are that picture, shown without a copy. Owned by its user interface;
    interface thread only. */
class NativeLinuxWindowControl : public LinuxWindowControl {
public:
    NativeLinuxWindowControl(UserInterface& owningInterface, std::uintptr_t parentWindow,
                             const BasicRect<float>& pixels);
    ~NativeLinuxWindowControl() override;

    void invalidateInParent(const BasicRect<float>& rect) override;
    void resized() override;
    void startTimer(LinuxTimer& timer) override;
    void stopTimer(LinuxTimer& timer) override;

    /** What the window shows, in the toolkit's pixel order. */
    const Bitmap& backingBitmap() const;

protected:
    void paintWindow(std::uint32_t* pixels, int width, int height) override;
    void timerTicked(LinuxTimer& timer) override;
    void windowChanged() override;
    void windowGone(const platform::x11::Window& window) override;

private:
    /** The X window in use, if it exists. */
    platform::x11::Window* shownWindow() const;
    /** Puts the bitmap's part of the area being painted into the window. */
    void showBitmap();

    std::unique_ptr<WindowBitmap> bitmap;
    std::uint32_t lastTimerMessageTime = 0;
    /** The running frame-synchronised timer, which a busy window still ticks from its paints. */
    Timer* frameTimer = nullptr;
};

} // namespace gui
