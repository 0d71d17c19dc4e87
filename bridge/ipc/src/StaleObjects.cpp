#include "bridge/ipc/StaleObjects.h"

#include "bridge/ipc/BridgeNames.h"

#include <algorithm>
#include <cctype>
#include <mutex>
#include <string_view>

namespace bridge {

namespace {

bool isDecimal(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c) != 0; });
}

} // namespace

void sweepStaleObjectsOnce() {
    static std::once_flag once;
    try {
        std::call_once(once, [] { platform::removeStaleObjects(); });
    } catch (...) {
    }
}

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

} // namespace bridge
