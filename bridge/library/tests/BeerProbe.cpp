// Loads the bridge library as a bridging loader would and calls beer once: prints "null" when beer
// refuses the calling program, else "proxy <block name> exempt <exempt-host word of the block>". Copied
// under a DAW's or a DAW bridge's name by the tests; an optional third argument is the DAW's product text.
#include "bridge/ipc/BridgeNames.h"
#include "bridge/ipc/RkSharedMemory.h"
#include "bridge/ipc/SharedPluginBlock.h"
#include "bridge/library/Exports.h"
#include "bridge/library/tests/BeerEntry.h"
#include "platform/system/Process.h"
#include "platform/vst2/AudioEffectX.h"
#include "platform/vst2/testing/ScriptedHost.h"

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 3 && argc != 4) return 2;
    const bridge::test::BeerEntry bridgeLibrary(argv[1]);
    if (bridgeLibrary.failure != 0) return bridgeLibrary.failure;
    const auto entry = bridgeLibrary.entry;
    vst2::testing::ScriptedHost host;
    if (argc == 4) host.setProductString(argv[3]);
    AudioEffectX* proxy = entry(&vst2::testing::ScriptedHost::callback, argv[2], nullptr);
    if (!proxy) {
        std::puts("answer: null");
        return 0;
    }
    const std::string name = bridge::blockName(platform::currentProcessId(), proxy);
    bridge::RkSharedMemory memory;
    const int exempt = memory.open(name, bridge::block::kSize)
                           ? bridge::SharedPluginBlock(memory.data()).get(bridge::block::kExemptHost)
                           : -1;
    memory.close();
    std::printf("answer: proxy %s exempt %d\n", name.c_str(), exempt);
    proxy->getAeffect()->dispatcher(proxy->getAeffect(), effClose, 0, 0, nullptr, 0.0f);
    return 0;
}
