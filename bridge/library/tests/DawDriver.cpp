// A DAW for the tests that end one by force. Loads the bridge library (first argument) as a bridging loader
// does and bridges each plug-in named after it: beer, effOpen, the sample rate and block size,
// effMainsChanged on and one processed block, so that the instance has its block, semaphores and audio
// buffers. Then prints "instance <block name> host <host pid>" per plug-in and "ready", and waits to be
// killed. A plug-in that does not start is reported as "failed <path>", and the program ends with 5.
#include "bridge/ipc/BridgeNames.h"
#include "bridge/ipc/RkSharedMemory.h"
#include "bridge/ipc/SharedPluginBlock.h"
#include "bridge/library/Exports.h"
#include "bridge/library/tests/BeerEntry.h"
#include "bridge/library/tests/DawBuffers.h"
#include "platform/system/Process.h"
#include "platform/vst2/AudioEffectX.h"
#include "platform/vst2/testing/ScriptedHost.h"

#include <unistd.h>

#include <cstdio>

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    const bridge::test::BeerEntry bridgeLibrary(argv[1]);
    if (bridgeLibrary.failure != 0) return bridgeLibrary.failure;
    const auto entry = bridgeLibrary.entry;
    vst2::testing::ScriptedHost host;
    for (int i = 2; i < argc; ++i) {
        AudioEffectX* proxy = entry(&vst2::testing::ScriptedHost::callback, argv[i], nullptr);
        AEffect* effect = proxy ? proxy->getAeffect() : nullptr;
        if (effect == nullptr || effect->magic != kEffectMagic) {
            std::printf("failed %s\n", argv[i]);
            return 5;
        }
        effect->dispatcher(effect, effOpen, 0, 0, nullptr, 0.0f);
        effect->dispatcher(effect, effSetSampleRate, 0, 0, nullptr, 48000.0f);
        effect->dispatcher(effect, effSetBlockSize, 0, bridge::test::DawBuffers::kFrames, nullptr, 0.0f);
        effect->dispatcher(effect, effMainsChanged, 0, 1, nullptr, 0.0f);
        // One block through the bridge, so that both sides have made or mapped their audio buffers.
        bridge::test::DawBuffers(effect, 0.0f).process(effect);
        const std::string name = bridge::blockName(platform::currentProcessId(), proxy);
        bridge::RkSharedMemory memory;
        const int hostPid = memory.open(name, bridge::block::kSize)
                                ? bridge::SharedPluginBlock(memory.data()).get(bridge::block::kHostProcessId)
                                : 0;
        std::printf("instance %s host %d\n", name.c_str(), hostPid);
        std::fflush(stdout);
    }
    std::puts("ready");
    std::fflush(stdout);
    for (;;)
        ::pause();
}
