// The plug-in file's entries and the instance count that starts the libraries for the first instance and stops
// them after the last.
#include <dlfcn.h>

#include <atomic>
#include <cstdint>
#include <mutex>

#include "kv70/framework/interface/App.h"
#include "kv70/window/Application.h"
#include "platform/vst2/AudioEffect.h"
#include "products/kv70/AppModule.h"
#include "products/kv70/Resources.h"
#include "kv70/platform/ResourceStorage.h"
#include "products/kv70/PlugIn.h"

#ifndef KV70_FILE_VERSION
#define KV70_FILE_VERSION "7.0.1.0"
#endif

namespace {

using Zh::Rwo::ModuleHandle;

std::atomic<ModuleHandle> moduleHandle{0};
std::int32_t instanceCount = 0;
std::atomic<AEffectDispatcherProc> savedDispatcher{nullptr};

// Creations and closes may come from more than one host thread: the count, the saved dispatcher and the
// libraries' start and stop go under one lock, so the libraries never start twice.
std::recursive_mutex& lifeLock() {
    static std::recursive_mutex lock;
    return lock;
}

/** The library's load and unload, in place of the module entry routine: the module object is made and the
    handle and the file version recorded. */
__attribute__((constructor)) void onLibraryLoad() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<const void*>(&onLibraryLoad), &info) == 0 || info.dli_fbase == nullptr) return;
    const auto handle = reinterpret_cast<ModuleHandle>(info.dli_fbase);
    Zh::Rwo::registerModuleVersion(handle, KV70_FILE_VERSION);
    Qaln::APP::productModule();
    moduleHandle.store(handle);
}

__attribute__((destructor)) void onLibraryUnload() {
    const ModuleHandle handle = moduleHandle.exchange(0);
    if (handle != 0) Zh::Rwo::registerModuleVersion(handle, nullptr);
}

/** Undoes one count; the last one stops everything. Lock held. */
void releaseInstance() {
    if (instanceCount == 1) {
        Qaln::APP::productModule().setInstanceHandle(0);
        Zh::Rwo::AppModule::shutDown();
        Zh::Zbl::unregisterModuleResources(moduleHandle.load());
    }
    --instanceCount;
}

VstIntPtr instanceCountingDispatcher(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                                     float opt) {
    try {
        const AEffectDispatcherProc dispatcher = savedDispatcher.load();
        if (dispatcher == nullptr) return 0;
        if (opcode != effClose) return dispatcher(effect, opcode, index, value, ptr, opt);
        const std::lock_guard<std::recursive_mutex> guard(lifeLock());
        const VstIntPtr result = dispatcher(effect, opcode, index, value, ptr, opt);
        releaseInstance();
        return result;
    } catch (...) {
        return 0;
    }
}

AEffect* createInstance(audioMasterCallback host, VstInt32 uniqueId, VstInt32 inputs, VstInt32 outputs) {
    if (host == nullptr || host(nullptr, audioMasterVersion, 0, 0, nullptr, 0.0f) == 0) return nullptr;
    const std::lock_guard<std::recursive_mutex> guard(lifeLock());
    if (instanceCount == 0) {
        const ModuleHandle handle = moduleHandle.load();
        if (handle == 0) return nullptr;
        // The editor's resources are the module's while its libraries run: a host that exits without
        // unloading the file finds the resource registry already gone at the unload routine's time.
        Qaln::APP::registerResources(handle);
        Qaln::APP::registerFaces(handle);
        Qaln::APP::productModule().setInstanceHandle(handle);
        if (!Zh::Rwo::AppModule::startUp()) {
            Qaln::APP::productModule().setInstanceHandle(0);
            Zh::Rwo::AppModule::shutDown();
            Zh::Zbl::unregisterModuleResources(handle);
            return nullptr;
        }
    }
    ++instanceCount;
    Zh::VST::CreationRequest request{host, uniqueId, inputs, outputs, nullptr};
    Zh::Rwo::Application* application = Zh::Rwo::getApplication();
    bool handled = false;
    try {
        handled = application != nullptr && application->sendEvent(Zh::VST::kCreateInstanceCommand, &request);
    } catch (...) {
        handled = false;
    }
    if (!handled || request.plugIn == nullptr) {
        releaseInstance();
        return nullptr;
    }
    AEffect* effect = static_cast<Qaln::APP::PlugIn*>(request.plugIn)->getAeffect();
    savedDispatcher.store(effect->dispatcher);
    effect->dispatcher = &instanceCountingDispatcher;
    return effect;
}

} // namespace

extern "C" __attribute__((visibility("protected"))) AEffect* ZhCreatePlugInInstance(audioMasterCallback host,
                                                                                     VstInt32 uniqueId,
                                                                                     VstInt32 inputs,
                                                                                     VstInt32 outputs) {
    try {
        return createInstance(host, uniqueId, inputs, outputs);
    } catch (...) {
        return nullptr;
    }
}

extern "C" __attribute__((visibility("protected"))) AEffect* VSTPluginMain(audioMasterCallback host) {
    try {
        return ZhCreatePlugInInstance(host, Qaln::APP::PlugIn::kUniqueId, 2, 2);
    } catch (...) {
        return nullptr;
    }
}

// The older entry name, the same routine: C++ does not let a function be called main, so it is named for the
// linker only.
extern "C" __attribute__((visibility("protected"))) AEffect*
legacyPluginMain(audioMasterCallback host) __asm__("main") __attribute__((alias("VSTPluginMain")));
