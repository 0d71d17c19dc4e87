#include "dravenlit/gui/linux/LinuxInterface.h"

#include "dravenlit/core/GraphicsSettings.h"
#include "dravenlit/gui/Menu.h"
#include "dravenlit/gui/OpenSaveDialog.h"
#include "dravenlit/gui/SelectFolderDialog.h"
#include "dravenlit/gui/TextEditor.h"
#include "dravenlit/gui/linux/LinuxCompatibleBitmap.h"
#include "dravenlit/gui/linux/LinuxPopupMenu.h"
#include "dravenlit/gui/linux/LinuxText.h"
#include "dravenlit/gui/linux/LinuxTextEditor.h"
#include "dravenlit/gui/linux/LinuxTimer.h"
#include "dravenlit/gui/linux/NativeLinuxWindowControl.h"

#include "platform/x11/MessageBox.h"

#include <X11/Xlib.h>
#include <X11/Xresource.h>
#include <X11/extensions/Xrandr.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace gui {

namespace {

/** Dots per inch at scale 1. */
constexpr float kBaseDpi = 96.0f;
constexpr float kMillimetresPerInch = 25.4f;
/** A requested scale this close to 0 counts as none. */
constexpr float kNoScale = 1.1920929e-7f;
constexpr int kCancelButtons = 2;
constexpr int kQuestion = 3;

float xftDpi(Display* display) {
    const char* resources = XResourceManagerString(display);
    if (resources == nullptr) return 0.0f;
    XrmInitialize();
    XrmDatabase database = XrmGetStringDatabase(resources);
    if (database == nullptr) return 0.0f;
    char* type = nullptr;
    XrmValue value{};
    float dpi = 0.0f;
    if (XrmGetResource(database, "Xft.dpi", "Xft.Dpi", &type, &value) == True && value.addr != nullptr)
        dpi = std::strtof(value.addr, nullptr);
    XrmDestroyDatabase(database);
    return std::isfinite(dpi) && dpi > 0.0f ? dpi : 0.0f;
}

float millimetreDpi(int pixels, unsigned long millimetres) {
    if (pixels <= 0 || millimetres == 0) return 0.0f;
    return static_cast<float>(pixels) * kMillimetresPerInch / static_cast<float>(millimetres);
}

std::vector<float> randrDpis(Display* display) {
    std::vector<float> dpis;
    int eventBase = 0;
    int errorBase = 0;
    if (XRRQueryExtension(display, &eventBase, &errorBase) == 0) return dpis;
    XRRScreenResources* resources = XRRGetScreenResourcesCurrent(display, DefaultRootWindow(display));
    if (resources == nullptr) return dpis;
    for (int i = 0; i < resources->noutput; ++i) {
        XRROutputInfo* output = XRRGetOutputInfo(display, resources, resources->outputs[i]);
        if (output == nullptr) continue;
        if (output->connection == RR_Connected && output->crtc != 0) {
            if (XRRCrtcInfo* crtc = XRRGetCrtcInfo(display, resources, output->crtc)) {
                const float dpi = std::max(millimetreDpi(static_cast<int>(crtc->width), output->mm_width),
                                           millimetreDpi(static_cast<int>(crtc->height), output->mm_height));
                if (dpi > 0.0f) dpis.push_back(dpi);
                XRRFreeCrtcInfo(crtc);
            }
        }
        XRRFreeOutputInfo(output);
    }
    XRRFreeScreenResources(resources);
    return dpis;
}

} // namespace

LinuxInterface::LinuxInterface(std::uintptr_t parentWindow, const BasicRect<float>& pixels,
                               float requestedScale) {
    // The scale comes first: the window control takes its frame in points from the pixels at that scale.
    backing().setScaleFactor(initialScale(requestedScale));
    new NativeLinuxWindowControl(*this, parentWindow, pixels);
}

LinuxInterface::~LinuxInterface() {
    tearDown();
}

float LinuxInterface::initialScale(float requestedScale) {
    if (const float fixed = displayScaleOverride(); fixed != 0.0f) return fixed;
    return std::fabs(requestedScale) > kNoScale ? requestedScale : minimumDisplayScale();
}

float LinuxInterface::monitorScaleFactor(float dpi) {
    const float scale = dpi * (1.0f / kBaseDpi);
    if (scale > 2.6f) return 3.0f;
    if (scale > 1.6f) return 2.0f;
    if (scale > 1.4f) return 1.5f;
    return 1.0f;
}

std::vector<float> LinuxInterface::monitorDpis() {
    std::vector<float> dpis;
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return dpis;
    if (const float common = xftDpi(display); common > 0.0f)
        dpis.push_back(common);
    else
        dpis = randrDpis(display);
    XCloseDisplay(display);
    return dpis;
}

float LinuxInterface::minimumDisplayScale() {
    if (const float fixed = displayScaleOverride(); fixed != 0.0f) return fixed;
    const std::vector<float> dpis = monitorDpis();
    if (dpis.empty()) return 1.0f;
    float smallest = 3.0f;
    for (float dpi : dpis)
        smallest = std::min(smallest, monitorScaleFactor(dpi));
    return smallest;
}

std::unique_ptr<Bitmap> LinuxInterface::createBitmap() {
    return std::make_unique<LinuxCompatibleBitmap>(backing());
}

std::unique_ptr<OpenSaveDialog> LinuxInterface::createOpenDialog() {
    return nullptr;
}

std::unique_ptr<OpenSaveDialog> LinuxInterface::createSaveDialog() {
    return nullptr;
}

std::unique_ptr<SelectFolderDialog> LinuxInterface::createSelectFolderDialog() {
    return nullptr;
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
    std::optional<RootControl::Lock> lock;
    if (RootControl* window = rootControl(); window != nullptr && window->lockDepth() > 0) {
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
