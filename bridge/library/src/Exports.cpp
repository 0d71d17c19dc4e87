#include "bridge/library/Exports.h"

#include "bridge/ipc/StaleObjects.h"
#include "bridge/library/BridgingFiles.h"
#include "bridge/library/ProxyEffect.h"
#include "platform/system/Library.h"
#include "platform/x11/MessageBox.h"

#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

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

/** Proxies that did not start: the DAW is handed their record (without the effect magic) and so never
    closes them, yet may read the record for as long as the process lives. They are kept here, never freed,
    so that nothing is lost track of; their instance (block, semaphores, host) is released already. */
void keepUnstartedProxy(bridge::ProxyEffect* proxy) {
    static std::mutex lock;
    static auto* kept = new std::vector<bridge::ProxyEffect*>;
    std::lock_guard guard(lock);
    // The record's functions and this list live in this library: it stays loaded as long as they are kept.
    if (kept->empty()) platform::keepModuleLoaded(reinterpret_cast<const void*>(&keepUnstartedProxy));
    kept->push_back(proxy);
}

AudioEffectX* startProxy(audioMasterCallback host, bridge::LoaderContext* context, bridge::ProxyEffect::Entry entry,
                         const std::string& pluginPath) {
    bridge::ProxyEffect* proxy = nullptr;
    try {
        // What crashed DAWs and hosts left is removed at the first start of the bridge in this process.
        bridge::sweepStaleObjectsOnce();
        // The proxy's messages are boxes of its own window layer wherever the DAW has a display.
        static std::once_flag boxes;
        std::call_once(boxes, [] { platform::x11::installMessageBoxes(); });
        proxy = new bridge::ProxyEffect(host, context);
        proxy->start(entry, pluginPath);
        if (proxy->getAeffect()->magic != kEffectMagic) keepUnstartedProxy(proxy);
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
