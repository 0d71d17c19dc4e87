// The exported entries of a framework plug-in's VST 3 module. A product links this file's object into its
// module and defines productFactory(); nothing else of the module leaves it.

#include "dravenlit/plugin/ProductFactory.h"
#include "dravenlit/plugin/Vst3Factory.h"

extern "C" {

__attribute__((visibility("default"))) Steinberg::IPluginFactory* PLUGIN_API GetPluginFactory() {
    try {
        return makeVst3Factory(productFactory());
    } catch (...) {
        return nullptr;
    }
}

// The module keeps no state of its own between entry and exit: both only say yes.
__attribute__((visibility("default"))) bool ModuleEntry(void*) {
    return true;
}

__attribute__((visibility("default"))) bool ModuleExit() {
    return true;
}

} // extern "C"
