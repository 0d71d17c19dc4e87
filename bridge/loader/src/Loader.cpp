// The bridging file: a copy of this library named after a plug-in ("Foo.64.so" beside "Foo.so", or in a
// destination folder with "Foo.64.txt" beside it) is what a DAW loads in place of the plug-in. It finds the
// bridge library of its word size, asks it for a proxy of the plug-in that its text file or else its own name
// points to, and hands the proxy's effect record to the DAW. It keeps nothing but the bridge library, opened
// once.
#include "bridge/library/BridgingFiles.h"
#include "bridge/library/Exports.h"
#include "bridge/library/LoaderContext.h"
#include "bridge/loader/BridgingText.h"
#include "platform/settings/SettingsStore.h"
#include "platform/system/Library.h"
#include "platform/system/MessageBox.h"
#include "platform/vst2/AudioEffectX.h"
#include "platform/x11/MessageBox.h"

#include <mutex>
#include <optional>
#include <string>

namespace {

constexpr const char* kCaption = "Corvala loader";

/** Handed to the bridge library, which keeps it for the proxy's life and deletes it with the proxy. */
class BridgingLoaderContext : public bridge::LoaderContext {};

std::optional<std::string> ownPath() {
    return platform::modulePathOf(reinterpret_cast<const void*>(&ownPath));
}

/** Shows a refusal as the bridge library shows its messages: a box wherever the DAW has a display, else the
    line on stderr. This file has its own copy of the message layer, which nothing else sets up. */
void showRefusal(const std::string& text) {
    static std::once_flag boxes;
    std::call_once(boxes, [] { platform::x11::installMessageBoxes(); });
    platform::showMessage(text, kCaption);
}

std::string folderOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

/** The install's bridge library from the settings store, else the one beside this file. */
std::string bridgeLibraryPath(const std::string& loaderPath) {
    if (const auto key = platform::SettingsKey::open(platform::Hive::machine, bridge::kInstallRegistryKey)) {
        if (const auto value = key->readText(bridge::installRegistryValueName()); value && !value->empty())
            return *value;
    }
    return folderOf(loaderPath) + bridge::bridgeLibraryFileName();
}

/** The bridge library's "beer", from the library opened by the first instance of this file. The proxies'
    code lives in that library: it stays loaded as long as this file is. Null when it cannot be opened (a
    later instance tries again). DAWs create instances on any thread. */
decltype(&beer) bridgeEntry(const std::string& loaderPath) {
    static std::mutex lock;
    static std::optional<platform::Library> bridgeLibrary;
    std::lock_guard guard(lock);
    if (!bridgeLibrary) {
        std::string error;
        bridgeLibrary = platform::Library::open(bridgeLibraryPath(loaderPath), error);
        if (!bridgeLibrary) {
            showRefusal("The bridge library cannot be opened: " + error +
                        "\n\nInstall the bridge and register its folder with corvala-register.");
            return nullptr;
        }
    }
    return reinterpret_cast<decltype(&beer)>(bridgeLibrary->symbol("beer"));
}

/** The real plug-in: named by the text file beside this file (the destination-folder method), else by this
    file's own name (the beside-the-plug-in method). Empty after a refusal has been shown. */
std::string pluginPathFor(const std::string& loaderPath) {
    const std::optional<std::string> textPath = bridge::loader::textFileOf(loaderPath);
    const bridge::loader::TextFileAnswer answer =
        textPath ? bridge::loader::readTextFile(*textPath, loaderPath) : bridge::loader::TextFileAnswer{};
    switch (answer.kind) {
    case bridge::loader::TextFileAnswer::Kind::pluginPath:
        return answer.pluginPath;
    case bridge::loader::TextFileAnswer::Kind::refused:
        showRefusal(answer.refusal);
        return {};
    case bridge::loader::TextFileAnswer::Kind::absent:
        break;
    }
    return bridge::pluginPathFromLibraryPath(loaderPath);
}

AEffect* bridgedEffect(audioMasterCallback host) {
    const auto loader = ownPath();
    if (!loader) return nullptr;
    const std::string plugin = pluginPathFor(*loader);
    if (plugin.empty()) return nullptr;

    auto* entry = bridgeEntry(*loader);
    if (entry == nullptr) return nullptr;
    auto* context = new BridgingLoaderContext;
    AudioEffectX* proxy = entry(host, plugin.c_str(), context);
    if (proxy == nullptr) {
        delete context;
        return nullptr;
    }
    return proxy->getAeffect();
}

} // namespace

extern "C" {

__attribute__((visibility("default"))) AEffect* VSTPluginMain(audioMasterCallback host) {
    try {
        return bridgedEffect(host);
    } catch (...) {
        return nullptr;
    }
}

/** The older entry name, with the same answer. */
__attribute__((visibility("default"))) AEffect* main_plugin(audioMasterCallback host) __asm__("main");
AEffect* main_plugin(audioMasterCallback host) {
    return VSTPluginMain(host);
}

/** Marks this library as a bridging loader: the auxiliary host refuses to load it as a plug-in. */
__attribute__((visibility("default"))) int CorvalaBootstrap() {
    return 1;
}
}
