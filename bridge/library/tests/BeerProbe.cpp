// Loads the bridge library as a bridging loader would and calls beer once: prints "null" when beer
// refuses the calling program, else "proxy <block name>". Copied under a DAW bridge's name by the tests.
#include "bridge/ipc/BridgeNames.h"
#include "bridge/library/Exports.h"
#include "platform/system/Library.h"
#include "platform/system/Process.h"
#include "platform/vst2/AudioEffectX.h"
#include "platform/vst2/testing/ScriptedHost.h"

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    std::string error;
    auto library = platform::Library::open(argv[1], error);
    if (!library) {
        std::printf("cannot load %s\n", error.c_str());
        return 3;
    }
    auto* entry = reinterpret_cast<decltype(&beer)>(library->symbol("beer"));
    if (!entry) return 4;
    vst2::testing::ScriptedHost host;
    AudioEffectX* proxy = entry(&vst2::testing::ScriptedHost::callback, argv[2], nullptr);
    if (!proxy) {
        std::puts("answer: null");
        return 0;
    }
    std::printf("answer: proxy %s\n", bridge::blockName(platform::currentProcessId(), proxy).c_str());
    proxy->getAeffect()->dispatcher(proxy->getAeffect(), effClose, 0, 0, nullptr, 0.0f);
    return 0;
}
