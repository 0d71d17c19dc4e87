// The bridge seen from a DAW: for each plug-in given, a bridging file (a copy of the loader template named
// after the plug-in) is placed beside it and loaded exactly as a DAW loads a plug-in, through
// "VSTPluginMain". The demo prints the effect record the DAW sees and where the real plug-in runs.
#include "bridge/ipc/BridgeNames.h"
#include "bridge/ipc/RkSharedMemory.h"
#include "bridge/ipc/SharedPluginBlock.h"
#include "bridge/library/BridgingFiles.h"
#include "platform/settings/SettingsStore.h"
#include "platform/system/Process.h"
#include "platform/vst2/testing/LoadedPlugin.h"
#include "platform/vst2/testing/ScriptedHost.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string fourCharText(VstInt32 id) {
    std::string text;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const char c = static_cast<char>((id >> shift) & 0xFF);
        text += (c >= 32 && c < 127) ? c : '.';
    }
    return text;
}

std::string executableOf(int pid) {
    return platform::executableOf(pid);
}

double rms(const std::vector<float>& samples) {
    double sum = 0;
    for (float s : samples) sum += static_cast<double>(s) * s;
    return std::sqrt(sum / static_cast<double>(samples.size()));
}

/** A 1 kHz tone through the bridged plug-in with its gain parameter at 0.25 (gain 0.5, -6.02 dB). */
bool processSignal(AEffect* effect) {
    constexpr VstInt32 kFrames = 480;
    constexpr int kBlocks = 10;
    effect->dispatcher(effect, effOpen, 0, 0, nullptr, 0.0f);
    effect->dispatcher(effect, effSetSampleRate, 0, 0, nullptr, 48000.0f);
    effect->dispatcher(effect, effSetBlockSize, 0, kFrames, nullptr, 0.0f);
    effect->dispatcher(effect, effMainsChanged, 0, 1, nullptr, 0.0f);
    effect->setParameter(effect, 0, 0.25f);
    char display[64] = {};
    effect->dispatcher(effect, effGetParamDisplay, 0, 0, display, 0.0f);
    std::vector<float> inLeft(kFrames), inRight(kFrames), outLeft(kFrames), outRight(kFrames);
    std::vector<float> allIn, allOut;
    float* inputs[2] = {inLeft.data(), inRight.data()};
    float* outputs[2] = {outLeft.data(), outRight.data()};
    const auto start = std::chrono::steady_clock::now();
    for (int b = 0; b < kBlocks; ++b) {
        for (VstInt32 i = 0; i < kFrames; ++i) {
            const double t = static_cast<double>(b * kFrames + i) / 48000.0;
            inLeft[static_cast<std::size_t>(i)] = inRight[static_cast<std::size_t>(i)] = static_cast<float>(0.5 * std::sin(2 * M_PI * 1000.0 * t));
        }
        effect->processReplacing(effect, inputs, outputs, kFrames);
        allIn.insert(allIn.end(), inLeft.begin(), inLeft.end());
        allOut.insert(allOut.end(), outLeft.begin(), outLeft.end());
    }
    const double elapsed = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    effect->dispatcher(effect, effMainsChanged, 0, 0, nullptr, 0.0f);
    const double gainDb = 20.0 * std::log10(rms(allOut) / rms(allIn));
    std::printf("  processed %d blocks of %d frames (1 kHz tone) in %.2f ms: gain parameter \"%s\", input RMS %.4f, "
                "output RMS %.4f, gain %.2f dB\n",
                kBlocks, kFrames, elapsed, display, rms(allIn), rms(allOut), gainDb);
    return std::fabs(gainDb + 6.0206) < 0.01;
}

bool bridgePlugin(const fs::path& install, const fs::path& plugin, const fs::path& workFolder) {
    const fs::path pluginCopy = workFolder / plugin.filename();
    fs::copy_file(plugin, pluginCopy, fs::copy_options::overwrite_existing);
    const char* digits = sizeof(void*) == 8 ? "64" : "32";
    const fs::path bridgingFile = workFolder / (pluginCopy.stem().string() + "." + digits + ".so");
    fs::copy_file(install / (std::string("plugin_name.") + digits + ".so"), bridgingFile, fs::copy_options::overwrite_existing);

    std::printf("\nDAW loads %s\n", bridgingFile.c_str());
    vst2::testing::LoadedPlugin loaded(bridgingFile.string());
    AEffect* effect = loaded.effect();
    if (effect == nullptr) {
        std::printf("  no effect: %s\n", loaded.error().c_str());
        return false;
    }
    std::printf("  effect record: magic '%s', unique ID '%s', version %d, flags 0x%X\n", fourCharText(effect->magic).c_str(),
                fourCharText(effect->uniqueID).c_str(), effect->version, static_cast<unsigned>(effect->flags));
    std::printf("                 %d inputs, %d outputs, %d parameters, %d programs, initial delay %d\n",
                effect->numInputs, effect->numOutputs, effect->numParams, effect->numPrograms, effect->initialDelay);

    bridge::RkSharedMemory memory;
    if (memory.open(bridge::blockName(platform::currentProcessId(), effect->object), bridge::block::kSize)) {
        const bridge::SharedPluginBlock block(memory.data());
        using namespace bridge::block;
        const int host = block.get(kHostProcessId);
        std::printf("  shared block \"%s\": real plug-in %s (%d-bit), loaded %d\n", block.text(kName).c_str(),
                    block.text(kPluginPath).c_str(), block.get(kPluginWordSize), block.get(kLoaded));
        std::printf("  real plug-in \"%s\" by \"%s\" runs in process %d: %s\n", block.text(kEffectName).c_str(),
                    block.text(kPluginVendor).c_str(), host, executableOf(host).c_str());
    }
    return processSignal(effect);
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fputs("usage: corvala-demo <install folder> <plug-in.so>...\n", stderr);
        return 2;
    }
    const fs::path install = fs::absolute(argv[1]);
    const fs::path work = fs::absolute("demo-plugins");
    fs::create_directories(work);

    // What the installer leaves behind: the install's bridge library in the settings store.
    auto key = platform::SettingsKey::create(platform::Hive::machine, bridge::kInstallRegistryKey);
    if (!key || !key->writeText(bridge::installRegistryValueName(), (install / bridge::bridgeLibraryFileName()).string())) {
        std::fputs("cannot register the install in the settings store\n", stderr);
        return 1;
    }

    vst2::testing::ScriptedHost host;
    host.setProductString("Corvala demo DAW");
    host.setSampleRate(48000);
    bool allBridged = true;
    for (int i = 2; i < argc; ++i) allBridged = bridgePlugin(install, fs::absolute(argv[i]), work) && allBridged;
    std::puts(allBridged ? "\nall plug-ins bridged; closed again" : "\nsome plug-ins could not be bridged");
    return allBridged ? 0 : 1;
}
