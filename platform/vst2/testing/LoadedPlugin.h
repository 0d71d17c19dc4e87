#pragma once

#include "platform/vst2/AEffect.h"
#include "platform/vst2/testing/ScriptedHost.h"

#include <string>

namespace vst2::testing {

/** A VST 2 plug-in library loaded into the test process the way a host loads one: opened with
    RTLD_NOW | RTLD_LOCAL, its entry "VSTPluginMain" (else "main") called with the host callback. The test
   owns it; the destructor closes the plug-in (effClose) and then the library. Calls go straight to the effect
    record on the calling thread. */
class LoadedPlugin {
public:
    explicit LoadedPlugin(const std::string& path, audioMasterCallback callback = &ScriptedHost::callback);
    ~LoadedPlugin();

    LoadedPlugin(const LoadedPlugin&) = delete;
    LoadedPlugin& operator=(const LoadedPlugin&) = delete;

    /** Null when the library did not load, had no entry, the plug-in refused or the record is not an effect;
        error() says which. Null after close() too. */
    AEffect* effect() const { return plugin; }
    const std::string& error() const { return failure; }

    /** Each answers 0 (or does nothing) without an effect. */
    VstIntPtr dispatch(VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0, void* ptr = nullptr,
                       float opt = 0.0f);
    void setParameter(VstInt32 index, float value);
    float getParameter(VstInt32 index);
    void process(float** inputs, float** outputs, VstInt32 frames); // accumulating
    void processReplacing(float** inputs, float** outputs, VstInt32 frames);
    void processDoubleReplacing(double** inputs, double** outputs, VstInt32 frames);

    /** effClose, after which the plug-in is gone; the library stays loaded until destruction. */
    void close();

private:
    void* library = nullptr;
    AEffect* plugin = nullptr;
    std::string failure;
};

} // namespace vst2::testing
