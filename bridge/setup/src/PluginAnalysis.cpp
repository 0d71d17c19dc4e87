#include "bridge/setup/PluginAnalysis.h"

#include "bridge/ipc/SystemUtilities.h"
#include "bridge/library/BridgingFiles.h"
#include "platform/ipc/GlobalLock.h"
#include "platform/ipc/PosixSemaphore.h"
#include "platform/ipc/SharedMemory.h"
#include "platform/settings/SettingsStore.h"
#include "platform/system/MessageBox.h"
#include "platform/system/Process.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <thread>

namespace bridge::setup {

namespace {

constexpr const char* kBlockCaption = "Corvala";
constexpr const char* kAnalyseArgument = "ANALYZE";
/** Beyond another run's own wait: its block and semaphore set-up and its read of the answer. */
constexpr std::chrono::seconds kLockGrace{5};
/** How often a wait lets the tool's windows be drawn. */
constexpr std::chrono::milliseconds kWaitSlice{40};

/** Takes the lock within timeout, letting the windows be drawn meanwhile. */
bool lockWithin(platform::GlobalLock& lock, std::chrono::milliseconds timeout,
                const std::function<void()>& whileWaiting) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!lock.tryLock()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        if (whileWaiting) whileWaiting();
        std::this_thread::sleep_for(kWaitSlice / 2);
    }
    return true;
}

/** True when the host released the semaphore within timeout. */
bool answeredWithin(platform::PosixSemaphore& done, std::chrono::milliseconds timeout,
                    const std::function<void()>& whileWaiting) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        switch (done.wait(std::min(left, kWaitSlice))) {
        case platform::PosixSemaphore::WaitResult::signalled:
            return true;
        case platform::PosixSemaphore::WaitResult::failed:
            return false;
        case platform::PosixSemaphore::WaitResult::timedOut:
            break;
        }
        if (whileWaiting) whileWaiting();
    }
}

void putInt32(std::array<std::byte, analysis::kSize>& image, block::Int32Field field, std::int32_t value) {
    std::memcpy(image.data() + field.offset, &value, sizeof value);
}

std::int32_t getInt32(const std::byte* base, block::Int32Field field) {
    std::int32_t value;
    std::memcpy(&value, base + field.offset, sizeof value);
    return value;
}

/** The host program that answers for a plug-in of this word size. */
std::string hostProgramName(int pluginWordSize) {
    return pluginWordSize == 32 ? "kestrun" : "kestrun64";
}

} // namespace

std::optional<std::string> findInstallFolder(std::size_t limit) {
    const auto key = platform::SettingsKey::open(platform::Hive::machine, kInstallRegistryKey);
    if (!key) return std::nullopt;
    const auto value = key->readText(kToolInstallValueName);
    if (!value || value->size() > limit) return std::nullopt;
    // The folder ends at the library's last '/': a fixed count of characters would fit one file name only.
    const auto separator = value->find_last_of('/');
    // A value without a folder would have the host programs looked up in $PATH.
    if (separator == std::string::npos) return std::nullopt;
    return value->substr(0, separator + 1);
}

std::string installFolder() {
    if (auto folder = findInstallFolder()) return *folder;
    platform::showMessage(kNoInstallText, kToolCaption);
    return {};
}

bool isBridgedWithoutAnalysis(std::string_view fileName) {
    if (std::find(std::begin(kUnanalysedNames), std::end(kUnanalysedNames), fileName) !=
        std::end(kUnanalysedNames))
        return true;
    if (fileName.size() < kUnanalysedPrefix.size()) return false;
    std::string upper(fileName.substr(0, kUnanalysedPrefix.size()));
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return upper == kUnanalysedPrefix;
}

bool analysePlugin(const std::string& fullPath, const SetupOptions& options, AnalysisResults& results,
                   std::chrono::milliseconds wait, const std::function<void()>& whileWaiting) {
    const auto separator = fullPath.find_last_of('/');
    const std::string fileName = separator == std::string::npos ? fullPath : fullPath.substr(separator + 1);

    const auto folder = findInstallFolder(kAnalysisInstallValueLimit);
    if (!folder) {
        platform::showMessage(kNoInstallText, kToolCaption);
        return false;
    }
    const std::int32_t wordSize = pluginMachineBits(fullPath);
    if (wordSize == 32 && !options.createFor32BitPlugins) return false;
    if (wordSize == 64 && !options.createFor64BitPlugins) return false;
    if (wordSize != 32 && wordSize != 64) return false;
    if (isBridgedWithoutAnalysis(fileName)) return true;

    // The host reads the path up to the field's last byte: a path that does not fit is refused, never cut.
    if (fullPath.size() > analysis::kPluginPath.size - 1 || fullPath.find('\0') != std::string::npos) {
        platform::showMessage("The path is too long to be analysed (at most " +
                                  std::to_string(analysis::kPluginPath.size - 1) + " bytes):\n" + fullPath,
                              kToolCaption);
        return false;
    }

    int error = 0;
    // Held until the answer is read: another run's host would otherwise answer into this run's block.
    auto lock = platform::GlobalLock::open(analysis::kAnalysisLockName, error);
    if (!lock) {
        platform::showMessage("Could not open the analysis lock - Error " + std::to_string(error), kToolCaption);
        return false;
    }
    if (!lockWithin(*lock, wait + kLockGrace, whileWaiting)) {
        platform::showMessage("Another analysis is running and did not end in time.\n" + fullPath,
                              kToolCaption);
        return false;
    }
    auto done = platform::PosixSemaphore::create(analysis::doneSemaphoreName(), 0, error);
    if (!done) {
        platform::showMessage("Could not create semaphore... - Error " + std::to_string(error), kToolCaption);
        return false;
    }
    // A count left in a semaphore that already existed was raised before this host starts: not its answer.
    if (done->existed()) done->wait(std::chrono::milliseconds{0});

    std::array<std::byte, analysis::kSize> image{};
    putInt32(image, analysis::kUniqueId, -1);
    putInt32(image, analysis::kFlags, -1);
    std::memcpy(image.data() + analysis::kPluginPath.offset, fullPath.data(), fullPath.size());

    auto memory =
        platform::SharedMemory::openOrCreate(analysis::blockNameFor(wordSize), analysis::kSize, error);
    if (!memory) {
        platform::showMessage("MapViewOfFile(..) - error " + std::to_string(error), kBlockCaption);
        return false;
    }
    std::memcpy(memory->data(), image.data(), image.size());

    int startError = 0;
    const std::string program = *folder + hostProgramName(wordSize);
    const auto host = platform::spawnDetached(program, {kAnalyseArgument}, startError);
    // A host that could not be started cannot answer: waiting would only delay the run, and without a word
    // the user would see every plug-in turned away for no reason.
    if (!host) {
        if (!results.isStartFailureReported) {
            results.isStartFailureReported = true;
            platform::showMessage("Unable to start " + program + " - Error " + std::to_string(startError) + ": " +
                                      std::strerror(startError),
                                  kToolCaption);
        }
        return false;
    }

    if (!answeredWithin(*done, wait, whileWaiting)) {
        results.unansweredHosts.push_back(*host);
        return false;
    }
    const std::byte* base = memory->data();
    results.uniqueId = getInt32(base, analysis::kUniqueId);
    results.flags = getInt32(base, analysis::kFlags);
    return base[analysis::kResult.offset] != std::byte{0};
}

} // namespace bridge::setup
