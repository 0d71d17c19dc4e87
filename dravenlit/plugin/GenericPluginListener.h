#pragma once

#include <cstdint>

class CriticalSection;

/** What the plug-in core tells its open interface (the generic plug-in window implements it; the core's
    `GenericPlugin::Listener` is this type). Called on the interface thread, inside the core's in-use
    bracket; the window detaches itself from the core before it is destroyed. */
class GenericPluginListener {
public:
    static constexpr std::int32_t kParametersChanged = -1025; // data: the index, or -1 for all
    static constexpr std::int32_t kPresetChanged = -1026;     // loaded, saved or given another name
    static constexpr std::int32_t kProcessorMessage = -1027;  // data: the processor's code
    static constexpr std::int32_t kStateRestored = -1028;     // undo, redo, A/B
    static constexpr std::int32_t kControllerMapChanged = -1029;
    static constexpr std::int32_t kChannelLayoutChanged = -1030;
    static constexpr std::int32_t kInstanceNameChanged = -1031;

    virtual ~GenericPluginListener() = default;
    /** The lock the interface's renderer holds while it draws; the core holds it while it restores a stored
        state, so that no frame shows half of one. Null when the interface has none. */
    virtual CriticalSection* renderLock() { return nullptr; }
    virtual void pluginEvent(std::int32_t code, std::int32_t data) = 0;
};
