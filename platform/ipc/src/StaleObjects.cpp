#include "platform/ipc/StaleObjects.h"

#include "platform/ipc/src/AbandonedObject.h"
#include "platform/ipc/src/OwnerMark.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string_view>
#include <vector>

namespace platform {

namespace {

using detail::OwnerMark;

struct KindOfMark {
    NamedObjectKind kind;
    const char* mark; // the kind's part of a mark's file name, as its class claims it
    int (*remove)(const std::string& name);
};

constexpr KindOfMark kKinds[] = {
    {NamedObjectKind::sharedMemory, "shm", detail::removeAbandonedSharedMemory},
    {NamedObjectKind::semaphore, "sem", detail::removeAbandonedSemaphore},
    {NamedObjectKind::localSocket, "pipe", detail::removeAbandonedSocket},
};

struct MarkedName {
    const KindOfMark* kind;
    std::string name;
};

/** "<kind>.<name>" of a known kind and a valid name. */
std::optional<MarkedName> parseMark(std::string_view fileName) {
    for (const KindOfMark& kind : kKinds) {
        const std::string_view prefix = kind.mark;
        if (fileName.size() <= prefix.size() + 1 || fileName.substr(0, prefix.size()) != prefix ||
            fileName[prefix.size()] != '.')
            continue;
        std::string name{fileName.substr(prefix.size() + 1)};
        if (!detail::isValidName(name)) return std::nullopt;
        return MarkedName{&kind, std::move(name)};
    }
    return std::nullopt;
}

/** The marks' file names in the runtime folder, at most limit + 1 of them (one more tells that the limit cut
    the list). Nothing when the folder is missing or is not this user's alone. */
std::vector<std::string> listMarks(const std::string& runtime, std::size_t limit) {
    std::vector<std::string> names;
    const int folderFd =
        ::open(detail::ownersFolder(runtime).c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folderFd < 0) return names;
    struct stat st {};
    if (::fstat(folderFd, &st) != 0 || st.st_uid != ::geteuid() || (st.st_mode & 0077) != 0) {
        ::close(folderFd);
        return names;
    }
    DIR* folder = ::fdopendir(folderFd); // owns folderFd from here on
    if (folder == nullptr) {
        ::close(folderFd);
        return names;
    }
    while (names.size() <= limit) {
        const dirent* entry = ::readdir(folder);
        if (entry == nullptr) break;
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") names.emplace_back(name);
    }
    ::closedir(folder);
    return names;
}

} // namespace

StaleObjectSweep removeStaleObjects(const std::function<bool(NamedObjectKind, const std::string&)>& select,
                                    std::size_t markLimit) {
    StaleObjectSweep sweep;
    int error = 0;
    const auto runtime = detail::privateFolder(error);
    if (!runtime) return sweep;
    // Listed whole before anything is removed: a folder read while its entries go may skip some.
    std::vector<std::string> marks = listMarks(*runtime, markLimit);
    if (marks.size() > markLimit) {
        marks.resize(markLimit);
        sweep.isComplete = false;
    }
    for (const std::string& fileName : marks) {
        const auto marked = parseMark(fileName);
        if (!marked || (select && !select(marked->kind->kind, marked->name))) continue;
        OwnerMark mark;
        const auto claim = OwnerMark::claimAbandoned(*runtime, marked->kind->mark, marked->name, mark, error);
        if (claim == OwnerMark::Claim::busy) ++sweep.live;
        if (claim != OwnerMark::Claim::owned) continue;
        const int removal = marked->kind->remove(marked->name);
        if (removal != 0 && removal != EACCES) {
            // The object is still there: its mark stays, so that a later sweep finds it again.
            mark.leave();
            continue;
        }
        mark.release();
        ++sweep.removed;
    }
    return sweep;
}

} // namespace platform
