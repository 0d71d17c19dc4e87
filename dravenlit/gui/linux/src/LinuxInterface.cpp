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
#include "platform/x11/XSettings.h"

#include "platform/x11/Connection.h"
#include "platform/x11/MessageBox.h"
#include "platform/x11/WindowTree.h"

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
    return std::make_unique<LinuxOpenSaveDialog>(
        *this, control != nullptr ? control->sharedConnection() : nullptr,
        control != nullptr ? control->nativeWindow() : 0, LinuxOpenSaveDialog::kOpen);
}

std::unique_ptr<OpenSaveDialog> LinuxInterface::createSaveDialog() {
    LinuxWindowControl* control = windowControl();
    return std::make_unique<LinuxOpenSaveDialog>(
        *this, control != nullptr ? control->sharedConnection() : nullptr,
        control != nullptr ? control->nativeWindow() : 0, LinuxOpenSaveDialog::kSave);
}

std::unique_ptr<SelectFolderDialog> LinuxInterface::createSelectFolderDialog() {
    LinuxWindowControl* control = windowControl();
    return std::make_unique<LinuxSelectFolderDialog>(
        *this, control != nullptr ? control->sharedConnection() : nullptr,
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
    const LinuxWindowControl* control = windowControl();
    return control != nullptr ? control->doubleClickTime() : platform::x11::xsettings::kDefaultDoubleClickTimeMs;
}

namespace {

/** While a box (on a connection of its own) is up over the plug-in window: the window's lock is let go, so
    that a render thread draws on; the windows of the window's connection take no input, as disabled windows
    take none, yet go on painting and ticking, their connection turned between the box's own turns; a press
    in progress ends. Undone by the destructor. */
class BoxModalSection {
public:
    explicit BoxModalSection(UserInterface& ui, LinuxWindowControl* control) {
        if (RootControl* root = ui.rootControl()) {
            // Taken once more first: the depth a render thread sees is read and let go inside the lock.
            lock.emplace(*root);
            lock->release();
        }
        if (control == nullptr || control->x11Connection() == nullptr) return;
        control->pressCancelled();
        connection = control->sharedConnection();
        owner = platform::x11::topLevelAncestor(*connection, control->nativeWindow());
        inputBefore = connection->setModalWindow(platform::x11::Connection::kNoWindowTakesInput);
        loopBefore = platform::x11::messageBoxLoop();
        platform::x11::MessageBoxLoop loop = loopBefore;
        loop.turn = [this] {
            if (loopBefore.turn) loopBefore.turn();
            if (connection != nullptr && !connection->isLost()) connection->pump();
        };
        platform::x11::setMessageBoxLoop(std::move(loop));
        isLoopSet = true;
    }
    ~BoxModalSection() {
        if (isLoopSet) platform::x11::setMessageBoxLoop(loopBefore);
        if (connection != nullptr) connection->setModalWindow(inputBefore);
        if (lock) lock->reacquire();
    }
    BoxModalSection(const BoxModalSection&) = delete;
    BoxModalSection& operator=(const BoxModalSection&) = delete;

    platform::x11::WindowId boxOwner() const { return owner; }

private:
    std::optional<RootControl::Lock> lock;
    // Shared: a turn may close the thread's last window, and the connection with it.
    std::shared_ptr<platform::x11::Connection> connection;
    platform::x11::WindowId owner = 0;
    platform::x11::WindowId inputBefore = 0;
    platform::x11::MessageBoxLoop loopBefore;
    bool isLoopSet = false;
};

} // namespace

bool LinuxInterface::messageBox(const std::string& text, int flags) {
    const unsigned style =
        (flags & kCancelButtons) != 0 ? platform::x11::kBoxOkCancel : platform::x11::kBoxOk;
    const char* caption = (flags & kQuestion) == kQuestion ? "Confirmation" : "Information";
    std::optional<platform::x11::MessageBoxAnswer> answer;
    {
        const BoxModalSection modal(*this, windowControl());
        answer = platform::x11::askMessageBox(text, caption, style, modal.boxOwner());
    }
    return answer == platform::x11::kIdCancel;
}

LinuxWindowControl* LinuxInterface::windowControl() const {
    return dynamic_cast<LinuxWindowControl*>(rootControl());
}

} // namespace gui
