#include "bridge/library/Exports.h"

#include "bridge/ipc/StaleObjects.h"
#include "bridge/library/BridgingFiles.h"
#include "bridge/library/ProxyEffect.h"
#include "platform/system/Library.h"

#include <cstdio>
#include <string>

namespace {

bool endsWith(const std::string& text, const std::string& suffix) {
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

/** Programs that are themselves bridges on the DAW's side; the names are compared as written, with or
    without the ".exe" ending that the same programs carry elsewhere. */
bool isRefusedCaller(const std::string& program) {
    for (const char* name : {"VSTBridgeApp", "reaper_host32", "reaper_host64"}) {
        const std::string base = name;
        if (endsWith(program, base + ".exe") || endsWith(program, "/" + base) || program == base) return true;
    }
    return false;
}

AudioEffectX* startProxy(audioMasterCallback host, bridge::LoaderContext* context, bridge::ProxyEffect::Entry entry,
                         const std::string& pluginPath) {
    bridge::ProxyEffect* proxy = nullptr;
    try {
        // What crashed DAWs and hosts left is removed at the first start of the bridge in this process.
        bridge::sweepStaleObjectsOnce();
        proxy = new bridge::ProxyEffect(host, context);
        proxy->start(entry, pluginPath);
        return proxy;
    } catch (...) {
        std::fputs("Corvala: the proxy could not be started\n", stdout);
        if (proxy) {
            proxy->releaseLoaderContext();
            delete proxy;
        }
        return nullptr;
    }
}

} // namespace

extern "C" __attribute__((visibility("default"))) AudioEffectX* beer(audioMasterCallback host, const char* pluginPath,
                                                                     bridge::LoaderContext* context) {
    try {
        if (isRefusedCaller(platform::executablePath())) return nullptr;
        return startProxy(host, context, bridge::ProxyEffect::Entry::beer, pluginPath ? pluginPath : "");
    } catch (...) {
        return nullptr;
    }
}

extern "C" __attribute__((visibility("default"))) AudioEffectX* beer2(audioMasterCallback host,
                                                                      bridge::LoaderContext* context) {
    try {
        const auto library = platform::modulePathOf(reinterpret_cast<const void*>(&beer2));
        const std::string pluginPath = library ? bridge::pluginPathFromLibraryPath(*library) : std::string();
        return startProxy(host, context, bridge::ProxyEffect::Entry::beer2, pluginPath);
    } catch (...) {
        return nullptr;
    }
}
