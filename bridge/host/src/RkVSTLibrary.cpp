/*
 * Finds a VST 2 plug-in's entry in its library, the first matching name winning, and calls it with
 * the host's callback; no entry or an exception gives a null effect.
 */
#include "bridge/host/RkVSTLibrary.h"

namespace bridge {

namespace {
constexpr const char* kEntryNames[] = {"VSTPluginMain", "main"};
constexpr const char* kBridgingLoaderExport = "CorvalaBootstrap";
} // namespace

RkVSTLibrary::RkVSTLibrary(const std::string& path, audioMasterCallback callback)
    : RkLibrary(path), hostCallback(callback) {
    for (const char* name : kEntryNames) {
        if (void* found = symbol(name)) {
            entry = reinterpret_cast<Entry>(found);
            break;
        }
    }
}

bool RkVSTLibrary::isBridgingLoader() const {
    // The exported name alone decides, so the library's entry is not called.
    return symbol(kBridgingLoaderExport) != nullptr;
}

AEffect* RkVSTLibrary::createEffect() {
    if (entry == nullptr) return nullptr;
    try {
        effect = entry(hostCallback);
    } catch (...) {
        effect = nullptr;
    }
    return effect;
}

} // namespace bridge
