#pragma once

#include "dravenlit/gui/RootControl.h"
#include "dravenlit/plugin/PluginInterfaceWindow.h"

#include <cstdint>
#include <memory>
#include <vector>

class AbstractPluginParameter;
class GenericPlugin;
class GenericPluginInterface;

namespace gui {

class LinuxInterface;
class ValueControl;

/** A product's interface in a software-drawn toolkit window inside the host's X11 window: what the editors of
    both plug-in formats open (PluginInterfaceWindow). The product fills the root control; the value controls
    it binds to parameters report their gestures to the editor. Made, used and deleted on the host's interface
    thread, which turns the window's pump with its idle calls. */
class LinuxPluginWindow final : public PluginInterfaceWindow {
public:
    /** Puts the product's controls on the window's root control, sized to the interface in points. */
    using ContentBuilder = void (*)(LinuxPluginWindow& window, GenericPlugin& plugin);

    /** Makes the product's window controller on the window's user interface, which it takes over; null when
        it cannot. Called under the window's lock. */
    using ControllerMaker = std::unique_ptr<GenericPluginInterface> (*)(std::unique_ptr<LinuxInterface> ui,
                                                                        GenericPlugin& plugin,
                                                                        GenericPluginInterfaceListener& listener);

    /** Null when the window cannot be made (no display, or the parent is gone). */
    static std::unique_ptr<PluginInterfaceWindow> open(GenericPlugin& plugin,
                                                       GenericPluginInterfaceListener& listener,
                                                       std::uintptr_t parent, float width, float height,
                                                       float scale, ContentBuilder build);
    /** The window held by a window controller, which binds the controls and talks to the editor; null when
        the window or the controller cannot be made. */
    static std::unique_ptr<PluginInterfaceWindow> openController(GenericPlugin& plugin,
                                                                 GenericPluginInterfaceListener& listener,
                                                                 std::uintptr_t parent, float width, float height,
                                                                 float scale, ControllerMaker make);

    ~LinuxPluginWindow() override;

    /** The window's user interface, for the builder. */
    LinuxInterface& userInterface() const { return *ui; }
    /** The window's controller; null for a window opened with a content builder. */
    GenericPluginInterface* controller() const { return heldController.get(); }
    /** Binds a value control to the parameter with that index: its gestures become the editor's begin, change
        and end of an edit, the control's fraction of its range being the parameter's unit range. The
        parameter outlives the window. */
    void bindParameter(ValueControl& control, std::int32_t index, const AbstractPluginParameter& parameter);

    float displayScale() const override;
    void setDisplayScale(float scale) override;
    void setContentSize(float width, float height) override;
    std::int32_t parameterAt(float x, float y) const override;
    void close() override;
    /** With the OpenGL kind the window's lock goes entirely, so that its render thread draws meanwhile; the
        software kind has no render thread and answers 0. */
    std::int32_t releaseRenderLock() override;
    void reacquireRenderLock(std::int32_t depth) override;
    std::uintptr_t nativeWindow() const override;
    void idle() override;
    /** The socket of the window's X connection. */
    int eventDescriptor() const override;

private:
    LinuxPluginWindow(GenericPluginInterfaceListener& listener, std::unique_ptr<LinuxInterface> window);
    void valueBegan(void* sender);
    void valueChanged(void* sender);
    void valueEnded(void* sender);

    struct Binding {
        const ValueControl* control;
        const AbstractPluginParameter* parameter;
    };

    GenericPluginInterfaceListener& editor;
    std::vector<Binding> bindings;
    // Without a controller the window owns its user interface; with one, the controller does.
    std::unique_ptr<LinuxInterface> ownedUi;
    LinuxInterface* ui;
    std::unique_ptr<GenericPluginInterface> heldController;
    /** The lock releaseRenderLock let go, until reacquireRenderLock. */
    std::unique_ptr<RootControl::Lock> releasedLock;
};

} // namespace gui
