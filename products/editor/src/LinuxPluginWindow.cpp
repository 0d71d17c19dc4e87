#include "products/editor/LinuxPluginWindow.h"

#include "dravenlit/core/AbstractPluginParameter.h"
#include "dravenlit/gui/RootControl.h"
#include "dravenlit/gui/ValueControl.h"
#include "dravenlit/gui/linux/LinuxInterface.h"
#include "dravenlit/gui/linux/LinuxWindowControl.h"
#include "dravenlit/interface/GenericPluginInterface.h"
#include "platform/x11/Connection.h"

#include <optional>

namespace gui {

std::unique_ptr<PluginInterfaceWindow>
LinuxPluginWindow::open(GenericPlugin& plugin, GenericPluginInterfaceListener& listener,
                        std::uintptr_t parent, float width, float height, float scale, ContentBuilder build) {
    if (parent == 0 || !(width > 0.0f) || !(height > 0.0f)) return nullptr;
    // The window's pixels follow the scale the interface will take, which an override may fix.
    DeviceBacking snapped;
    snapped.setScaleFactor(LinuxInterface::initialScale(scale));
    const float pixelScale = snapped.scaleFactor;
    auto ui = std::make_unique<LinuxInterface>(
        parent, BasicRect<float>{0, 0, width * pixelScale, height * pixelScale}, scale);
    LinuxWindowControl* control = ui->windowControl();
    if (control == nullptr || !control->exists()) return nullptr;
    std::unique_ptr<LinuxPluginWindow> window(new LinuxPluginWindow(listener, std::move(ui)));
    if (build != nullptr) {
        RootControl::Lock held(*control);
        build(*window, plugin);
    }
    return window;
}

std::unique_ptr<PluginInterfaceWindow>
LinuxPluginWindow::openController(GenericPlugin& plugin, GenericPluginInterfaceListener& listener,
                                  std::uintptr_t parent, float width, float height, float scale,
                                  ControllerMaker make) {
    if (make == nullptr) return nullptr;
    std::unique_ptr<PluginInterfaceWindow> opened = open(plugin, listener, parent, width, height, scale, nullptr);
    auto* window = static_cast<LinuxPluginWindow*>(opened.get());
    if (window == nullptr) return nullptr;
    LinuxWindowControl* control = window->ui->windowControl();
    // The Lock shares the root's liveness: a controller that fails and takes the window with it is survived.
    RootControl::Lock held(*control);
    window->heldController = make(std::move(window->ownedUi), plugin, listener);
    if (!window->heldController) {
        window->ui = nullptr;
        return nullptr;
    }
    return opened;
}

LinuxPluginWindow::LinuxPluginWindow(GenericPluginInterfaceListener& listener,
                                     std::unique_ptr<LinuxInterface> window)
    : editor(listener), ownedUi(std::move(window)), ui(ownedUi.get()) {}

LinuxPluginWindow::~LinuxPluginWindow() {
    releasedLock.reset();
    // The controller detaches from the core, waits for its other threads, then deletes the user interface.
    heldController.reset();
    ownedUi.reset();
}

void LinuxPluginWindow::bindParameter(ValueControl& control, std::int32_t index,
                                      const AbstractPluginParameter& parameter) {
    bindings.push_back({&control, &parameter});
    control.parameterIndex.set(index);
    control.began.add(NotifyEvent::bind(*this, &LinuxPluginWindow::valueBegan));
    control.changedEvent.add(NotifyEvent::bind(*this, &LinuxPluginWindow::valueChanged));
    control.ended.add(NotifyEvent::bind(*this, &LinuxPluginWindow::valueEnded));
}

void LinuxPluginWindow::valueBegan(void* sender) {
    if (auto* control = static_cast<ValueControl*>(sender))
        editor.beginParameterEdit(control->parameterIndex.get());
}

void LinuxPluginWindow::valueChanged(void* sender) {
    const auto* control = static_cast<const ValueControl*>(sender);
    for (const Binding& binding : bindings)
        if (binding.control == control) {
            // The editor takes the parameter's own value, not its unit range.
            editor.parameterValueChanged(control->parameterIndex.get(),
                                         binding.parameter->fromUnitRange(control->normalizedValue()));
            return;
        }
}

void LinuxPluginWindow::valueEnded(void* sender) {
    if (auto* control = static_cast<ValueControl*>(sender))
        editor.endParameterEdit(control->parameterIndex.get());
}

float LinuxPluginWindow::displayScale() const {
    return ui->backing().scaleFactor;
}

void LinuxPluginWindow::setDisplayScale(float scale) {
    // A render thread may be painting the tree: the change waits for its frame.
    std::optional<RootControl::Lock> held;
    if (LinuxWindowControl* control = ui->windowControl()) held.emplace(*control);
    ui->backing().setScaleFactor(scale);
}

void LinuxPluginWindow::setContentSize(float width, float height) {
    if (LinuxWindowControl* control = ui->windowControl()) {
        const RootControl::Lock held(*control);
        const float scale = displayScale();
        control->setSize(width / scale, height / scale);
    }
}

std::int32_t LinuxPluginWindow::parameterAt(float x, float y) const {
    const LinuxWindowControl* control = ui->windowControl();
    if (control == nullptr) return -1;
    const float scale = displayScale();
    BasicPoint<float> point{x / scale, y / scale};
    const Control* current = control;
    // The frontmost control under the point that is bound to a parameter, searched down the tree.
    std::int32_t found = -1;
    while (const Control* child = current->childAt(point)) {
        if (const auto* value = dynamic_cast<const ValueControl*>(child);
            value != nullptr && value->parameterIndex.get() >= 0)
            found = value->parameterIndex.get();
        const BasicPoint<float> origin = child->appliedFrame().topLeft();
        point = {point.x - origin.x, point.y - origin.y};
        current = child;
    }
    return found;
}

void LinuxPluginWindow::close() {
    // A release still open gives nothing back now: the window is about to go.
    releasedLock.reset();
    if (heldController) {
        // The controller's own closing runs under the window's lock, as everything the render thread draws.
        std::optional<RootControl::Lock> held;
        if (LinuxWindowControl* control = ui->windowControl()) held.emplace(*control);
        heldController->close();
    }
    // The OpenGL kind also ends its render thread here, which deletes the textures.
    if (LinuxWindowControl* control = ui->windowControl()) control->releaseLock();
}

std::int32_t LinuxPluginWindow::releaseRenderLock() {
    LinuxWindowControl* control = ui->windowControl();
    // Only a render thread waits for the lock; a second release while let go has nothing to give.
    if (control == nullptr || !ui->frameLoopActive.get() || releasedLock) return 0;
    // Taken once more so that the depth is read inside the lock; the release lets every level go.
    releasedLock = std::make_unique<RootControl::Lock>(*control);
    const std::int32_t depth = control->lockDepth() - 1;
    releasedLock->release();
    return depth;
}

void LinuxPluginWindow::reacquireRenderLock(std::int32_t) {
    if (!releasedLock) return;
    // The lock comes back at the depth it had; the extra level taken above goes with the Lock.
    releasedLock->reacquire();
    releasedLock.reset();
}

std::uintptr_t LinuxPluginWindow::nativeWindow() const {
    const LinuxWindowControl* control = ui->windowControl();
    return control != nullptr ? control->nativeWindow() : 0;
}

void LinuxPluginWindow::idle() {
    if (LinuxWindowControl* control = ui->windowControl()) control->pump();
}

int LinuxPluginWindow::eventDescriptor() const {
    const LinuxWindowControl* control = ui->windowControl();
    const platform::x11::Connection* connection = control != nullptr ? control->x11Connection() : nullptr;
    return connection != nullptr ? connection->descriptor() : -1;
}

} // namespace gui
