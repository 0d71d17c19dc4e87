// The exported entry of a framework plug-in file. A product links this file's object into its plug-in and
// defines productFactory(); nothing else of the file leaves it.

#include "dravenlit/plugin/ProductFactory.h"
#include "dravenlit/plugin/Vst2PluginAdapter.h"
#include "platform/system/Library.h"

namespace {
// An object of this file: the loaded file that holds it is the plug-in file.
const char kModuleAnchor = 0;
} // namespace

extern "C" __attribute__((visibility("default"))) AEffect* VSTPluginMain(audioMasterCallback audioMaster) {
    try {
        std::string path = platform::modulePathOf(&kModuleAnchor).value_or(std::string{});
        if (path.empty()) path = platform::executablePath();
        return Vst2PluginAdapter::pluginMain(audioMaster, path, productFactory());
    } catch (...) {
        return nullptr;
    }
}
