// Small libraries that the host must tell from a plug-in. Built twice:
//   BootstrapLoader.so (WITH_BOOTSTRAP): a copy of the bridging loader; it exports "CorvalaBootstrap" beside
//   a
//                                        VST entry that must never be called.
//   NoEntry.so:                          exports neither "VSTPluginMain" nor "main".

#include "platform/vst2/AEffect.h"

#include <cstdlib>

#ifdef WITH_BOOTSTRAP
extern "C" __attribute__((visibility("default"))) int CorvalaBootstrap() {
    return 1;
}

extern "C" __attribute__((visibility("default"))) AEffect* VSTPluginMain(audioMasterCallback /*host*/) {
    // Reaching here means the host took a loader for a plug-in.
    std::abort();
}
#else
extern "C" __attribute__((visibility("default"))) int notAPluginEntry() {
    return 0;
}
#endif
