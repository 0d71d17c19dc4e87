#pragma once

#include "dravenlit/gui/Geometry.h"
#include "dravenlit/gui/UserInterface.h"

#include <cstdint>
#include <string>

namespace gui {

class LinuxWindowControl;

/** The user interface of a plug-in window on Linux. The host editors make it with the host's parent window
    (an X11 window id), the window's rectangle in pixels and the display scale the host asks for (0 for none);
    it fixes the initial display scale, makes the window control and is the factory of the platform's
    objects. Interface thread. */
class LinuxInterface : public UserInterface {
public:
    LinuxInterface(std::uintptr_t parentWindow, const BasicRect<float>& pixels, float requestedScale);
    ~LinuxInterface() override;

    /** The scale an interface starts at: the override when set, else the requested scale when not 0, else
        minimumDisplayScale; not yet snapped. */
    static float initialScale(float requestedScale);
    /** The display scale of a monitor of this many dots per inch: 1, 1.5, 2 or 3. */
    static float monitorScaleFactor(float dpi);
    /** The override when set; else the smallest monitor scale (starting from 3), 1 without a display. */
    static float minimumDisplayScale();

    std::unique_ptr<Bitmap> createBitmap() override;
    std::unique_ptr<OpenSaveDialog> createOpenDialog() override;
    std::unique_ptr<OpenSaveDialog> createSaveDialog() override;
    std::unique_ptr<SelectFolderDialog> createSelectFolderDialog() override;
    std::unique_ptr<PopupMenu> createPopupMenu() override;
    std::unique_ptr<Text> createText() override;
    TextEditor* createTextEditor() override;
    Timer* createTimer() override;
    int doubleClickDistance() const override;
    int doubleClickTime() const override;
    /** flags bit 1 gives OK and Cancel, else OK; both bits 0 and 1 caption it "Confirmation", else
        "Information". true when the user cancelled (or closed the box). */
    bool messageBox(const std::string& text, int flags) override;

    /** The window control; null after the window died. */
    LinuxWindowControl* windowControl() const;
    /** Whether the host asked for the scale the interface started at. */
    bool hasHostScale() const { return isHostScale; }

private:
    bool isHostScale = false;
};

} // namespace gui
