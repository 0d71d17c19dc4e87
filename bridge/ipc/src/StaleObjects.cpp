/*
 * Removes shared memory, semaphores and sockets left behind by processes that are gone. The
 * platform layer does the removal, and the filters here decide which names belong to one plug-in
 * instance, going by its block name. Cleaning up is best effort: exceptions are swallowed and the
 * functions that count report what was removed.
 */
#include "bridge/ipc/StaleObjects.h"

#include "bridge/ipc/BridgeNames.h"

#include <algorithm>
#include <cctype>
#include <mutex>
#include <string_view>
#include <thread>

namespace bridge {

namespace {

// Empty text is refused. The parameter is unsigned because isdigit is undefined for negative
// character values.
bool isDecimal(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c) != 0; });
}

} // namespace

void sweepStaleObjectsOnce() {
    static std::once_flag once;
    try {
        // If the sweep throws, the flag stays unset and the next call tries again.
        std::call_once(once, [] { platform::removeStaleObjects(); });
    } catch (...) {
    }
}

// An empty block name matches nothing; otherwise the bare prefixes would count as names of this
// instance.
bool isInstanceObject(platform::NamedObjectKind kind, const std::string& name, const std::string& blockName) {
    if (blockName.empty()) return false;
    if (kind == platform::NamedObjectKind::semaphore) {
        for (int i = 0; i < kSemaphoreCount; ++i)
            if (name == semaphoreName(i, blockName)) return true;
        return false;
    }
    if (kind != platform::NamedObjectKind::sharedMemory) return false;
    if (name == blockName) return true;
    const std::string_view text = name;
    for (const char* prefix : kBlockBufferPrefixes)
        if (text == std::string(prefix) + blockName) return true;
    for (const char* prefix : kAudioBufferPrefixes) {
        const std::string start = prefix + blockName;
        // Audio buffer names end in a number after the block name. With block 12AB, a prefix
        // followed by 12AB7 matches, while 12AB7x or 12AB alone does not.
        if (text.starts_with(start) && isDecimal(text.substr(start.size()))) return true;
    }
    return false;
}

std::size_t removeInstanceObjects(const std::string& blockName) {
    try {
        return platform::removeStaleObjects(
                   [&blockName](platform::NamedObjectKind kind, const std::string& name) {
                       return isInstanceObject(kind, name, blockName);
                   })
            .removed;
    } catch (...) {
        return 0;
    }
}

// Sweeps at least once, even with no grace time, and repeats every 20 ms while matching objects
// are still live and the deadline has not passed.
std::size_t removeHostLeftovers(const std::string& blockName, const std::string& sharedHostPipe,
                                std::chrono::milliseconds grace) {
    // Declared outside the try block so that objects removed before an exception are still
    // counted.
    std::size_t removed = 0;
    try {
        const auto deadline = std::chrono::steady_clock::now() + grace;
        for (;;) {
            const platform::StaleObjectSweep sweep = platform::removeStaleObjects(
                [&blockName](platform::NamedObjectKind kind, const std::string& name) {
                    return isInstanceObject(kind, name, blockName);
                });
            removed += sweep.removed;
            if (sweep.live == 0 || std::chrono::steady_clock::now() >= deadline) break;
            std::this_thread::sleep_for(std::chrono::milliseconds{20});
        }
        // A new shared host may hold the pipe by now: it is never waited for.
        const auto isPipe = [&sharedHostPipe](platform::NamedObjectKind kind, const std::string& name) {
            return kind == platform::NamedObjectKind::localSocket && name == sharedHostPipe;
        };
        if (!sharedHostPipe.empty()) removed += platform::removeStaleObjects(isPipe).removed;
    } catch (...) {
    }
    return removed;
}

} // namespace bridge
