// Small libraries that the host must tell from a plug-in, or that carry a plug-in in an unusual way. Built
// three times:
//   BootstrapLoader.so (WITH_BOOTSTRAP):  a copy of the bridging loader; it exports "CorvalaBootstrap" beside
//                                         a VST entry that must never be called.
//   MainEntry.so (WITH_MAIN_ENTRY):       an effect reached only through the older entry name "main"; unique
//                                         ID 'MnEn', flags 0x10 (replacing).
//   NoEntry.so:                           exports neither "VSTPluginMain" nor "main".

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
#elif defined(WITH_MAIN_ENTRY)
namespace {

VstIntPtr answerNothing(AEffect* /*effect*/, VstInt32 /*opcode*/, VstInt32 /*index*/, VstIntPtr /*value*/,
                        void* /*ptr*/, float /*opt*/) {
    return 0;
}

void processNothing(AEffect* /*effect*/, float** /*inputs*/, float** /*outputs*/, VstInt32 /*frames*/) {}

} // namespace

/** The older entry: C++ reserves the name main for the program's own, so the symbol is named directly. */
extern "C" __attribute__((visibility("default"))) AEffect*
olderEntry(audioMasterCallback host) __asm__("main");
AEffect* olderEntry(audioMasterCallback host) {
    if (host == nullptr) return nullptr;
    auto* effect = new AEffect{};
    effect->magic = kEffectMagic;
    effect->dispatcher = &answerNothing;
    effect->process = &processNothing;
    effect->processReplacing = &processNothing;
    effect->flags = effFlagsCanReplacing;
    effect->uniqueID = fourCharId('M', 'n', 'E', 'n');
    return effect;
}
#else
extern "C" __attribute__((visibility("default"))) int notAPluginEntry() {
    return 0;
}
#endif
