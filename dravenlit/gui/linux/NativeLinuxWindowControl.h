#pragma once

#include "dravenlit/gui/linux/LinuxWindowControl.h"

#include <cstdint>
#include <memory>

namespace gui {

class LinuxCompatibleBitmap;

/** The window control that paints in software: the root control's dirty area is drawn into an off-screen
    bitmap of the window's size, which goes to the window as an image (shared memory where the server offers
    it). Owned by its user interface; interface thread only. */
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

private:
    /** Puts the bitmap's part of the area being painted into the window. */
    void showBitmap();

    std::unique_ptr<LinuxCompatibleBitmap> bitmap;
    std::uint32_t lastTimerMessageTime = 0;
    /** The running frame-synchronised timer, which a busy window still ticks from its paints. */
    Timer* frameTimer = nullptr;
};

} // namespace gui
