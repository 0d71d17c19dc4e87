#pragma once

#include "dravenlit/plugin/GenericPluginInterfaceListener.h"
#include "dravenlit/plugin/PluginInterfaceWindow.h"
#include "platform/vst2/AEffEditor.h"

#include <cstdint>
#include <memory>

class Vst2PluginAdapter;

/** The VST 2 editor of a framework plug-in: it answers the host's editor opcodes, builds the product's
    interface window inside the host's parent window, and passes the interface's edits to the host as
    automation with begin and end gestures and its resize requests to the host (or, when the host cannot size
    windows, resizes the host's windows itself). Made by the adapter when the core has an editor, deleted with
    it. Host's interface thread. */
class Vst2PluginEditor : public AEffEditor, public GenericPluginInterfaceListener {
public:
    explicit Vst2PluginEditor(Vst2PluginAdapter& owner);
    ~Vst2PluginEditor() override;

    /** The interface size times the open window's display scale (else the system's), rounded half away from
        zero. */
    bool getRect(ERect** rectangle) override;
    /** Keeps parent; makes the window unless one is open. false when it cannot be made. */
    bool open(void* parent) override;
    /** Closes and deletes the window. */
    void close() override;
    /** effEditIdle: the window's event pump turns here. */
    void idle() override;

    /** Ignored while the process-wide display scale override is set; otherwise kept snapped for the next
        window, and an open window takes it at once. */
    void setContentScaleFactor(float scale);
    /** Makes the window on the parent with the core's interface size and the content scale. */
    bool createInterface();

    // GenericPluginInterfaceListener
    void parameterValueChanged(std::int32_t index, float value) override;
    void endParameterEdit(std::int32_t index) override;
    /** Kind 1 asks the host's vendor-specific callback with every argument 0. */
    bool interfaceRequest(std::int32_t kind) override;
    bool requestResize(std::int32_t width, std::int32_t height) override;
    void beginParameterEdit(std::int32_t index) override;

    PluginInterfaceWindow* window() const { return interfaceWindow.get(); }
    /** 0 until the host sets a content scale. */
    float contentScale() const { return scale; }

private:
    float currentScale() const;

    Vst2PluginAdapter& adapter;
    ERect rect{};
    std::unique_ptr<PluginInterfaceWindow> interfaceWindow;
    float scale = 0.0f;
};
