/*
 * Loads a plug-in library, finds its entry point, and forwards calls to the effect record that the
 * entry returns. The constructor reports failure through the error text and a null effect instead
 * of throwing, and every forwarding method tolerates that null. It does not send effOpen; that is
 * left to the test.
 */
#include "platform/vst2/testing/LoadedPlugin.h"

#include <cstring>
#include <dlfcn.h>
#include <link.h>

namespace vst2::testing {

namespace {
using PluginEntry = AEffect* (*)(audioMasterCallback);

/** An entry found by name may come from another library in the lookup scope: take it only from this one. */
bool liesInLibrary(void* library, void* symbol) {
    // Both file names compared below come from the dynamic loader, so they match for the same
    // library whatever form of path was passed to dlopen.
    link_map* map = nullptr;
    Dl_info info{};
    if (dlinfo(library, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr) return false;
    // The success convention is reversed here: dladdr answers 0 on failure, dlinfo answers 0 on
    // success.
    if (dladdr(symbol, &info) == 0 || info.dli_fname == nullptr) return false;
    return std::strcmp(info.dli_fname, map->l_name) == 0;
}
} // namespace

LoadedPlugin::LoadedPlugin(const std::string& path, audioMasterCallback callback) {
    library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        // Fetched once and kept, because dlerror clears the pending message and a second call
        // would answer null.
        const char* reason = dlerror();
        failure = "cannot load " + path + ": " + (reason != nullptr ? reason : "unknown reason");
        return;
    }
    void* entry = nullptr;
    for (const char* name : {"VSTPluginMain", "main"}) {
        void* found = dlsym(library, name);
        // dlsym on a handle also searches the library's dependencies, so a "main" exported by one
        // of them is skipped and the search goes on.
        if (found != nullptr && liesInLibrary(library, found)) {
            entry = found;
            break;
        }
    }
    if (entry == nullptr) {
        failure = path + " exports neither VSTPluginMain nor main";
        return;
    }
    // The plug-in may already call the host callback during this call, while plugin is still null.
    AEffect* const created = reinterpret_cast<PluginEntry>(entry)(callback);
    if (created == nullptr) {
        failure = "the plug-in's entry answered null";
        return;
    }
    if (created->magic != kEffectMagic) {
        // Not an effect record: nothing in it can be trusted, not even its dispatcher to close it.
        failure = "the plug-in's record has no 'VstP' magic";
        return;
    }
    // Set only after the magic check, so a non-null effect has passed it.
    plugin = created;
}

LoadedPlugin::~LoadedPlugin() {
    // The plug-in's code lives in the library, so effClose has to run before dlclose unmaps it.
    close();
    if (library != nullptr) dlclose(library);
}

VstIntPtr LoadedPlugin::dispatch(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt) {
    return plugin != nullptr ? plugin->dispatcher(plugin, opcode, index, value, ptr, opt) : 0;
}

void LoadedPlugin::setParameter(VstInt32 index, float value) {
    if (plugin != nullptr) plugin->setParameter(plugin, index, value);
}

float LoadedPlugin::getParameter(VstInt32 index) {
    return plugin != nullptr ? plugin->getParameter(plugin, index) : 0.0f;
}

void LoadedPlugin::process(float** inputs, float** outputs, VstInt32 frames) {
    if (plugin != nullptr && plugin->process != nullptr) plugin->process(plugin, inputs, outputs, frames);
}

void LoadedPlugin::processReplacing(float** inputs, float** outputs, VstInt32 frames) {
    // The record may leave this function pointer null; the outputs then stay as the caller filled
    // them.
    if (plugin != nullptr && plugin->processReplacing != nullptr)
        plugin->processReplacing(plugin, inputs, outputs, frames);
}

void LoadedPlugin::processDoubleReplacing(double** inputs, double** outputs, VstInt32 frames) {
    if (plugin != nullptr && plugin->processDoubleReplacing != nullptr)
        plugin->processDoubleReplacing(plugin, inputs, outputs, frames);
}

void LoadedPlugin::close() {
    if (plugin == nullptr) return;
    AEffect* const closing = plugin;
    // Cleared before effClose is sent, since the record is gone afterwards. A second close, such
    // as the destructor's after an explicit one, then returns early, and a call made while closing
    // finds no effect.
    plugin = nullptr;
    closing->dispatcher(closing, effClose, 0, 0, nullptr, 0.0f);
}

} // namespace vst2::testing
