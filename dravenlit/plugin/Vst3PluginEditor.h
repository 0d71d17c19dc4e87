#pragma once

#include "dravenlit/plugin/GenericPluginInterfaceListener.h"
#include "dravenlit/plugin/PluginInterfaceWindow.h"
#include "platform/vst3/EditorView.h"

#include <cstdint>
#include <memory>
#include <vector>

class Vst3PluginController;

/** The VST 3 view of a framework plug-in: it puts the product's interface into the host's window, keeps the
    view's size and display scale in step with the host, finds the parameter under a point, and passes the
    interface's edit gestures to the controller. Made by the controller for "editor"; the view leaves the
    controller's list of open views when it is destroyed, and the controller cuts its link when it terminates
    first. Host's interface thread.

    The window may be closed from inside one of its own listener calls (the host removes the view, terminates
    the controller or releases the view while its context menu is open): it is closed at once but deleted only
    when the outermost of those calls returns, so the window's code on the stack never runs on a deleted
    object.

    Linux has no event loop of its own for a plug-in: when the host's frame offers a run loop
    (Steinberg::Linux::IRunLoop), the open window is turned from it, on the window's descriptor and on a
    10 ms timer, as a VST 2 host turns it with its idle calls. Without one, nothing turns the window but the
    view's own calls. */
class Vst3PluginEditor : public platform::vst3::EditorView,
                         public Steinberg::Vst::IParameterFinder,
                         public Presonus::IPlugInViewScaling,
                         public Steinberg::IPlugViewContentScaleSupport,
                         public GenericPluginInterfaceListener {
public:
    /** The platform type this view embeds in: an X11 window id. */
    static constexpr const char* kPlatformType = "X11EmbedWindowID";
    /** The interval of the run loop's timer that turns the window. */
    static constexpr Steinberg::Linux::TimerInterval kPumpIntervalMs = 10;

    explicit Vst3PluginEditor(Vst3PluginController& owner);
    ~Vst3PluginEditor() override;

    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** object) override;
    PLATFORM_VST3_FORWARD_REFERENCES(EditorView)

    Steinberg::tresult PLUGIN_API isPlatformTypeSupported(Steinberg::FIDString type) override;
    Steinberg::tresult PLUGIN_API attached(void* parent, Steinberg::FIDString type) override;
    Steinberg::tresult PLUGIN_API removed() override;
    Steinberg::tresult PLUGIN_API onSize(Steinberg::ViewRect* newSize) override;
    Steinberg::tresult PLUGIN_API canResize() override;
    Steinberg::tresult PLUGIN_API checkSizeConstraint(Steinberg::ViewRect* rect) override;

    // IParameterFinder
    Steinberg::tresult PLUGIN_API findParameter(Steinberg::int32 xPos, Steinberg::int32 yPos,
                                                Steinberg::Vst::ParamID& resultTag) override;
    // Presonus::IPlugInViewScaling and the SDK's content scale support: the same snapping.
    Steinberg::tresult PLUGIN_API setContentScaleFactor(float factor) override;

    // GenericPluginInterfaceListener
    void parameterValueChanged(std::int32_t index, float value) override;
    void parameterContextMenu(std::int32_t index, float x, float y) override;
    void endParameterEdit(std::int32_t index) override;
    bool requestResize(std::int32_t width, std::int32_t height) override;
    void beginParameterEdit(std::int32_t index) override;

    /** The window's scale, else the fixed interface scale, else the controller's view scale, else the
        smallest monitor scale; always 1, 1.5, 2 or 3. */
    float scaleFactor() const;
    /** The rectangle from the core's interface size and the scale in use; without the controller (and so the
        core) the rectangle stays as it is. */
    void updateRect();
    /** The controller terminates: the interface closes and the link goes. */
    void controllerGone();

    PluginInterfaceWindow* window() const { return interfaceWindow.get(); }

private:
    class WindowCall;
    class HostPump;

    /** Closes the window; deletes it now, or keeps it until the outermost listener call has returned. */
    void closeWindow();
    /** Registers the window's descriptor and the timer with the frame's run loop, when the host has one. */
    void startHostPump();
    /** Takes both out of the run loop; a handler the host still holds then reaches nothing. */
    void stopHostPump();
    /** One turn of the window from the run loop, as a host's idle call; never inside a turn of its own. */
    void pumpWindow();

    Vst3PluginController* controller;
    std::unique_ptr<PluginInterfaceWindow> interfaceWindow;
    /** Closed windows whose listener call is still running. */
    std::vector<std::unique_ptr<PluginInterfaceWindow>> closedWindows;
    /** Listener calls from the window now running. */
    std::int32_t windowCallDepth = 0;
    /** Set in the destructor: a listener call then takes no reference to the view. */
    bool destroying = false;
    /** The run loop the window is registered with, and the handler registered (for the descriptor, the timer
        or both). */
    platform::vst3::Ref<Steinberg::Linux::IRunLoop> runLoop;
    platform::vst3::Ref<HostPump> hostPump;
    bool descriptorRegistered = false;
    bool timerRegistered = false;
    bool pumping = false;
};
