#pragma once

#include "bridge/ipc/BridgeNames.h"
#include "platform/ipc/RuntimeFolder.h"
#include "platform/ipc/StaleObjects.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

// What the bridge processes of a test leave of their DAW's instances when the test kills them: a host's
// audio buffers and pipe, a killed DAW's blocks and semaphores. Only objects whose owners are gone are ever
// removed, so nothing a live process holds is touched.
namespace bridge::test {

namespace detail {

inline bool isDecimal(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c) != 0; });
}

/** "%d%p" with that pid: the pid, then the address in 8 or 16 upper-case hexadecimal digits. */
inline bool isBlockOfDaw(std::string_view name, std::string_view pid) {
    if (!name.starts_with(pid)) return false;
    const std::string_view address = name.substr(pid.size());
    return (address.size() == 8 || address.size() == 16) &&
           std::all_of(address.begin(), address.end(),
                       [](unsigned char c) { return std::isdigit(c) != 0 || (c >= 'A' && c <= 'F'); });
}

} // namespace detail

/** True for the name of an object of an instance whose DAW has that pid: its block, the block's semaphores
    and buffers, and the DAW's shared-host pipes ("RSAME306"/"RSAME308", the group, the pid). */
inline bool isObjectOfDaw(platform::NamedObjectKind kind, std::string_view name, int dawPid) {
    const std::string pid = std::to_string(dawPid);
    switch (kind) {
    case platform::NamedObjectKind::localSocket:
        for (std::string_view prefix : {"RSAME306", "RSAME308"}) {
            if (!name.starts_with(prefix) || !name.ends_with(pid) ||
                name.size() <= prefix.size() + pid.size())
                continue;
            const std::string_view group =
                name.substr(prefix.size(), name.size() - prefix.size() - pid.size());
            if (group.size() <= 2 && detail::isDecimal(group)) return true;
        }
        return false;
    case platform::NamedObjectKind::semaphore:
        for (int i = 0; i < kSemaphoreCount; ++i) {
            const std::string start = "sem" + std::to_string(i);
            if (name.starts_with(start) && detail::isBlockOfDaw(name.substr(start.size()), pid)) return true;
        }
        return false;
    case platform::NamedObjectKind::sharedMemory:
        if (detail::isBlockOfDaw(name, pid)) return true;
        for (std::string_view prefix : kBlockBufferPrefixes)
            if (name.starts_with(prefix) && detail::isBlockOfDaw(name.substr(prefix.size()), pid))
                return true;
        for (std::string_view prefix : kAudioBufferPrefixes) {
            if (!name.starts_with(prefix)) continue;
            const std::string_view rest = name.substr(prefix.size());
            for (std::size_t digits : {std::size_t{16}, std::size_t{8}}) {
                const std::size_t blockSize = pid.size() + digits;
                if (rest.size() > blockSize && detail::isBlockOfDaw(rest.substr(0, blockSize), pid) &&
                    detail::isDecimal(rest.substr(blockSize)))
                    return true;
            }
        }
        return false;
    }
    return false;
}

using ObjectSelection = std::function<bool(platform::NamedObjectKind, const std::string&)>;

/** What select picks of what is there: objects in /dev/shm, owner marks and sockets in the runtime folder,
    by their paths. */
inline std::vector<std::string> objectsLeft(const ObjectSelection& select) {
    using Kind = platform::NamedObjectKind;
    std::vector<std::string> left;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/dev/shm", error)) {
        const std::string name = entry.path().filename().string();
        const bool isSemaphore = name.starts_with("sem.");
        if (select(isSemaphore ? Kind::semaphore : Kind::sharedMemory, isSemaphore ? name.substr(4) : name))
            left.push_back(entry.path().string());
    }
    const auto runtime = platform::runtimeFolder();
    if (!runtime) return left;
    const auto addMarked = [&](const std::filesystem::path& folder, std::string_view kindText, Kind kind) {
        for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
            const std::string name = entry.path().filename().string();
            const std::string prefix = std::string(kindText) + ".";
            if (name.starts_with(prefix) && select(kind, name.substr(prefix.size())))
                left.push_back(entry.path().string());
        }
    };
    addMarked(*runtime, "pipe", Kind::localSocket);
    addMarked(std::filesystem::path(*runtime) / "owners", "shm", Kind::sharedMemory);
    addMarked(std::filesystem::path(*runtime) / "owners", "sem", Kind::semaphore);
    addMarked(std::filesystem::path(*runtime) / "owners", "pipe", Kind::localSocket);
    return left;
}

/** Removes the objects of those DAWs' instances whose owners are gone. A process killed a moment ago may
    still be letting go of its owner marks: while any such object is held, it looks again for up to grace. */
inline void removeDawLeftovers(const std::vector<int>& dawPids,
                               std::chrono::milliseconds grace = std::chrono::milliseconds{1000}) {
    const auto select = [&dawPids](platform::NamedObjectKind kind, const std::string& name) {
        return std::any_of(dawPids.begin(), dawPids.end(),
                           [&](int pid) { return isObjectOfDaw(kind, name, pid); });
    };
    const auto deadline = std::chrono::steady_clock::now() + grace;
    while (platform::removeStaleObjects(select).live > 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds{20});
}

/** Removes, when it goes, failed test or not, what was left of the instances of these DAWs (this test
    process by default). Declared before whatever starts the bridge's processes: it goes after them. */
class DawLeftovers {
public:
    explicit DawLeftovers(std::vector<int> dawPids = {static_cast<int>(::getpid())})
        : pids(std::move(dawPids)) {}
    ~DawLeftovers() { removeDawLeftovers(pids); }
    DawLeftovers(const DawLeftovers&) = delete;
    DawLeftovers& operator=(const DawLeftovers&) = delete;

    void add(int dawPid) { pids.push_back(dawPid); }

private:
    std::vector<int> pids;
};

} // namespace bridge::test
