#pragma once

#include "bridge/ipc/RkLibrary.h"
#include "platform/vst2/AEffect.h"

#include <string>

namespace bridge {

/** A loaded VST 2 plug-in library: its entry ("VSTPluginMain", else "main") and the host callback that
    every effect it creates is given. Owned by the process's LoadedLibraryCache (bridged instances) or by
    the analysis run. Main thread. */
class RkVSTLibrary : public RkLibrary {
public:
    using Entry = AEffect* (*)(audioMasterCallback);

    RkVSTLibrary(const std::string& path, audioMasterCallback callback);

    bool hasEntry() const { return entry != nullptr; }
    /** A bridging loader ("CorvalaBootstrap" export) is a copy of the loader, never a plug-in. */
    bool isBridgingLoader() const;
    /** Calls the entry with the host callback; null without an entry, when the plug-in refuses, or when
        the entry throws. Every call creates a new effect. */
    AEffect* createEffect();
    AEffect* lastEffect() const { return effect; }

private:
    audioMasterCallback hostCallback;
    Entry entry = nullptr;
    AEffect* effect = nullptr;
};

} // namespace bridge
