#include "bridge/host/AnalysisMode.h"

#include "bridge/host/HostCallback.h"
#include "bridge/host/LoadedLibraryCache.h"
#include "bridge/host/RkVSTLibrary.h"
#include "bridge/host/src/Diagnostics.h"
#include "bridge/ipc/AnalysisBlockLayout.h"
#include "bridge/ipc/NamedSemaphore.h"
#include "bridge/ipc/RkSharedMemory.h"
#include "bridge/ipc/ThreadBase.h"
#include "platform/system/MessageBox.h"

#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>

namespace bridge {

namespace {

constexpr int kHostWordSize = sizeof(void*) == 8 ? 64 : 32;

/** Ends the analysis run after its time limit, whatever the plug-in is doing. */
class StartupTimeoutThread : public ThreadBase {
public:
    StartupTimeoutThread() { setName("kestrunTimeout"); }
    ~StartupTimeoutThread() override { finish(); }
    StartupTimeoutThread(const StartupTimeoutThread&) = delete;
    StartupTimeoutThread& operator=(const StartupTimeoutThread&) = delete;

    /** The run has answered: the thread ends without ending the process. */
    void finish() {
        {
            std::lock_guard lock(mutex);
            isFinished = true;
            finished.notify_all();
        }
        join(std::chrono::seconds{5});
    }

protected:
    void run() override {
        std::unique_lock lock(mutex);
        if (finished.wait_for(lock, analysis::kHostTimeLimit, [this] { return isFinished; })) return;
        printDiagnostic("\nkestrun: the analysis did not end in time\n");
        std::_Exit(0);
    }

private:
    std::mutex mutex;
    std::condition_variable finished;
    bool isFinished = false;
};

void writeInt32(std::byte* base, block::Int32Field field, std::int32_t value) {
    std::memcpy(base + field.offset, &value, sizeof value);
}

} // namespace

AnalysedPlugin loadForAnalysis(const std::string& path) {
    AnalysedPlugin loaded;
    const auto separator = path.find_last_of('/');
    if (separator != std::string::npos) {
        std::error_code error;
        std::filesystem::current_path(path.substr(0, separator + 1), error);
        if (error) platform::showMessage("Failed to set directory", "kestrun");
    }
    loaded.library = std::make_unique<RkVSTLibrary>(path, &analysisCallback);
    // A copy of the bridging loader would start a bridge of its own: it is no plug-in to analyse.
    if (loaded.library->isBridgingLoader()) return loaded;
    AEffect* effect = loaded.library->createEffect();
    if (effect == nullptr || effect->magic != kEffectMagic || effect->dispatcher == nullptr ||
        effect->uniqueID == 0)
        return loaded;
    if (effect->dispatcher(effect, effGetPlugCategory, 0, 0, nullptr, 0.0f) == kPlugCategShell) return loaded;
    effect->dispatcher(effect, effOpen, 0, 0, nullptr, 0.0f);
    loaded.effect = effect;
    return loaded;
}

int runAnalysis() {
    StartupTimeoutThread timeLimit;
    timeLimit.start();
    RkSharedMemory memory;
    if (!memory.open(analysis::blockNameFor(kHostWordSize), analysis::kSize)) return 0;
    std::byte* base = memory.data();
    NamedSemaphore done;
    done.open(analysis::doneSemaphoreName());

    // The set-up tool may leave no terminator: the field's end is one.
    const auto* pathText = reinterpret_cast<const char*>(base + analysis::kPluginPath.offset);
    const std::string path(pathText, strnlen(pathText, analysis::kPluginPath.size - 1));
    AnalysedPlugin plugin = loadForAnalysis(path);
    if (AEffect* effect = plugin.effect) {
        base[analysis::kResult.offset] = std::byte{1};
        writeInt32(base, analysis::kUniqueId, effect->uniqueID);
        writeInt32(base, analysis::kFlags, effect->flags);
        effect->dispatcher(effect, effGetPlugCategory, 0, 0, nullptr, 0.0f);
        effect->dispatcher(effect, effClose, 0, 0, nullptr, 0.0f);
    } else {
        base[analysis::kResult.offset] = std::byte{0};
    }
    done.release();
    memory.close();
    // A plug-in's threads may outlive its effect: its library stays loaded until the process ends.
    LoadedLibraryCache::keepUntilExit(std::move(plugin.library));
    timeLimit.finish();
    return 0;
}

} // namespace bridge
