#pragma once

#include <cstdint>

/** What the generic plug-in window asks of the host editor it lives in (the VST 2 editor and the VST 3 view
    implement it; the window's `GenericPluginInterface::InterfaceListener` is this type). Called on the
    interface thread. Each operation has a default that does nothing, so an editor overrides what it
    serves. */
class GenericPluginInterfaceListener {
public:
    /** The kind of interfaceRequest that the window's command 80 makes. */
    static constexpr std::int32_t kCommand80Request = 1;

    virtual ~GenericPluginInterfaceListener() = default;
    /** value: the parameter's value (not its unit range). */
    virtual void parameterValueChanged(std::int32_t /*index*/, float /*value*/) {}
    /** index: the parameter, or -1 for none; x, y: the point in the window in unscaled interface pixels (the
        window's display scale not applied), as parameterAt takes it. */
    virtual void parameterContextMenu(std::int32_t /*index*/, float /*x*/, float /*y*/) {}
    virtual void endParameterEdit(std::int32_t /*index*/) {}
    virtual bool interfaceRequest(std::int32_t /*kind*/) { return false; }
    /** false when the host cannot resize: the window then tells the user to reopen it. */
    virtual bool requestResize(std::int32_t /*width*/, std::int32_t /*height*/) { return false; }
    virtual void beginParameterEdit(std::int32_t /*index*/) {}
};
