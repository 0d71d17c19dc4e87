#include "dravenlit/gui/linux/LinuxInterface.h"

#include "dravenlit/core/DisplayServices.h"
#include "dravenlit/core/GraphicsSettings.h"
#include "dravenlit/gui/Menu.h"
#include "dravenlit/gui/OpenSaveDialog.h"
#include "dravenlit/gui/SelectFolderDialog.h"
#include "dravenlit/gui/TextEditor.h"
#include "dravenlit/gui/linux/AcceleratedLinuxWindowControl.h"
#include "dravenlit/gui/linux/LinuxCompatibleBitmap.h"
#include "dravenlit/gui/linux/LinuxOpenSaveDialog.h"
#include "dravenlit/gui/linux/LinuxPopupMenu.h"
#include "dravenlit/gui/linux/LinuxSelectFolderDialog.h"
#include "dravenlit/gui/linux/LinuxText.h"
#include "dravenlit/gui/linux/LinuxTextEditor.h"
#include "dravenlit/gui/linux/LinuxTimer.h"
#include "dravenlit/gui/linux/NativeLinuxWindowControl.h"

#include "platform/x11/MessageBox.h"

#include <cmath>

namespace gui {

namespace {

/** A requested scale this close to 0 counts as none. */
constexpr float kNoScale = 1.1920929e-7f;
constexpr int kCancelButtons = 2;
constexpr int kQuestion = 3;

} // namespace

LinuxInterface::LinuxInterface(std::uintptr_t parentWindow, const BasicRect<float>& pixels,
                               float requestedScale)
    : isHostScale(std::fabs(requestedScale) > kNoScale) {
    // The scale comes first: the window control takes its frame in points from the pixels at that scale.
    backing().setScaleFactor(initialScale(requestedScale));
    if (static_cast<std::int32_t>(graphicsAccelerationMode()) != 0) {
        auto* accelerated = new AcceleratedLinuxWindowControl(*this, parentWindow, pixels);
        if (accelerated->isSetUp())
            frameLoopActive.set(true);
        else
            // No OpenGL for this window: the software kind takes its place without a word.
            delete accelerated;
    }
    if (rootControl() == nullptr) new NativeLinuxWindowControl(*this, parentWindow, pixels);
}

LinuxInterface::~LinuxInterface() {
    tearDown();
}

float LinuxInterface::initialScale(float requestedScale) {
    if (const float fixed = displayScaleOverride(); fixed != 0.0f) return fixed;
    return std::fabs(requestedScale) > kNoScale ? requestedScale : minimumDisplayScale();
}

float LinuxInterface::monitorScaleFactor(float dpi) {
    return displayScaleForDensity(dpi);
}

float LinuxInterface::minimumDisplayScale() {
    if (const float fixed = displayScaleOverride(); fixed != 0.0f) return fixed;
    return smallestMonitorScale();
}

std::unique_ptr<Bitmap> LinuxInterface::createBitmap() {
    return std::make_unique<LinuxCompatibleBitmap>(backing());
}

// The dialogs keep the window control's connection and window as they are now; without them the dialog's
// run fails (outcome noDisplay) rather than the factory answering null.
std::unique_ptr<OpenSaveDialog> LinuxInterface::createOpenDialog() {
    LinuxWindowControl* control = windowControl();
    return std::make_unique<LinuxOpenSaveDialog>(*this, control != nullptr ? control->x11Connection() : nullptr,
                                                 control != nullptr ? control->nativeWindow() : 0,
                                                 LinuxOpenSaveDialog::kOpen);
}

std::unique_ptr<OpenSaveDialog> LinuxInterface::createSaveDialog() {
    LinuxWindowControl* control = windowControl();
    return std::make_unique<LinuxOpenSaveDialog>(*this, control != nullptr ? control->x11Connection() : nullptr,
                                                 control != nullptr ? control->nativeWindow() : 0,
                                                 LinuxOpenSaveDialog::kSave);
}

std::unique_ptr<SelectFolderDialog> LinuxInterface::createSelectFolderDialog() {
    LinuxWindowControl* control = windowControl();
    return std::make_unique<LinuxSelectFolderDialog>(
        *this, control != nullptr ? control->x11Connection() : nullptr,
        control != nullptr ? control->nativeWindow() : 0);
}

std::unique_ptr<PopupMenu> LinuxInterface::createPopupMenu() {
    LinuxWindowControl* control = windowControl();
    if (control == nullptr || control->x11Connection() == nullptr) return nullptr;
    return std::make_unique<LinuxPopupMenu>(*this, *control->x11Connection(), control->nativeWindow());
}

std::unique_ptr<Text> LinuxInterface::createText() {
    return std::make_unique<LinuxText>(*this);
}

TextEditor* LinuxInterface::createTextEditor() {
    LinuxWindowControl* control = windowControl();
    if (control == nullptr || control->x11Connection() == nullptr) return nullptr;
    return new LinuxTextEditor(*this, *control->x11Connection(), control->nativeWindow());
}

Timer* LinuxInterface::createTimer() {
    return new LinuxTimer(*this, windowControl());
}

int LinuxInterface::doubleClickDistance() const {
    return LinuxWindowControl::kDoubleClickDistance;
}

int LinuxInterface::doubleClickTime() const {
    return LinuxWindowControl::kDoubleClickTimeMs;
}

bool LinuxInterface::messageBox(const std::string& text, int flags) {
    const unsigned style =
        (flags & kCancelButtons) != 0 ? platform::x11::kBoxOkCancel : platform::x11::kBoxOk;
    const char* caption = (flags & kQuestion) == kQuestion ? "Confirmation" : "Information";
    // The window's lock stays released while the box waits, so that a render thread can take it.
    // Taken once more first: the depth a render thread sees is read and let go inside the lock.
    std::optional<RootControl::Lock> lock;
    if (RootControl* window = rootControl()) {
        lock.emplace(*window);
        lock->release();
    }
    const std::optional<platform::x11::MessageBoxAnswer> answer =
        platform::x11::askMessageBox(text, caption, style);
    if (lock) lock->reacquire();
    return answer == platform::x11::kIdCancel;
}

LinuxWindowControl* LinuxInterface::windowControl() const {
    return dynamic_cast<LinuxWindowControl*>(rootControl());
}

} // namespace gui
