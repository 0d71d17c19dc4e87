#include "platform/settings/SettingsStore.h"

#include "platform/settings/src/SettingsFile.h"
#include "platform/system/KnownFolders.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace platform {
namespace {

using settings::Entry;
using settings::Value;

constexpr const char* kValuesFile = ".values";
constexpr std::string_view kTemporaryPrefix = ".values.tmp.";
constexpr const char* kLockFile = ".lock";
// A key being removed is first renamed to this prefix: a key's folder name never starts with '.'.
constexpr std::string_view kRemovedPrefix = ".removed.";

std::mutex rootMutex;
std::optional<std::string> testingRoot; // guarded by rootMutex

std::string withoutTrailingSlash(std::string folder) {
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    return folder;
}

std::optional<std::string> absoluteVariable(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || value[0] != '/') return std::nullopt;
    return withoutTrailingSlash(value);
}

std::optional<std::string> hiveFolder(Hive hive) {
    const char* hiveName = hive == Hive::user ? "/user" : "/machine";
    {
        const std::lock_guard lock(rootMutex);
        if (testingRoot && !testingRoot->empty()) return withoutTrailingSlash(*testingRoot) + hiveName;
    }
    // Any non-empty value counts, so that a test's root is never silently replaced by the real one.
    if (const char* root = std::getenv("WINPLATFORM_SETTINGS_ROOT"); root != nullptr && root[0] != '\0') {
        return withoutTrailingSlash(root) + hiveName;
    }
    if (hive == Hive::machine) return machineRoot() + "/registry/machine";
    std::optional<std::string> config = absoluteVariable("XDG_CONFIG_HOME");
    if (!config) {
        const std::optional<std::string> home = absoluteVariable("HOME");
        if (!home) return std::nullopt;
        config = (*home == "/" ? std::string{} : *home) + "/.config";
    }
    return *config + "/winplatform-registry/user";
}

mode_t folderMode(Hive hive) {
    return hive == Hive::user ? 0700 : 0755;
}

mode_t fileMode(Hive hive) {
    return hive == Hive::user ? 0600 : 0644;
}

// '\\' never reaches here from a key path, which it separates; a folder named with one is no key, since no
// path could name it again.
bool isValidComponent(std::string_view component) {
    return !component.empty() && component != "." && component != ".." &&
           component.find_first_of(std::string_view{"/\\\0", 3}) == std::string_view::npos;
}

// A key's folder name is its component with '%' and a leading '.' escaped, so that no key can take the name
// of the values file or of a temporary file, which all start with '.'.
std::string folderNameOf(std::string_view component) {
    std::string name;
    for (std::size_t i = 0; i < component.size(); ++i) {
        if (component[i] == '%') {
            name += "%25";
        } else if (i == 0 && component[i] == '.') {
            name += "%2E";
        } else {
            name += component[i];
        }
    }
    return name;
}

std::optional<std::string> componentOf(std::string_view folderName) {
    std::string component;
    for (std::size_t i = 0; i < folderName.size(); ++i) {
        if (folderName[i] != '%') {
            component += folderName[i];
        } else if (folderName.substr(i, 3) == "%25") {
            component += '%';
            i += 2;
        } else if (folderName.substr(i, 3) == "%2E") {
            component += '.';
            i += 2;
        } else {
            return std::nullopt;
        }
    }
    // Only the one spelling this store writes names a key.
    if (!isValidComponent(component) || folderNameOf(component) != folderName) return std::nullopt;
    return component;
}

/** The folder names of a key path's components; nullopt when any component is refused. */
std::optional<std::vector<std::string>> folderNamesOf(const std::string& keyPath) {
    std::vector<std::string> names;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = std::min(keyPath.find('\\', start), keyPath.size());
        const std::string_view component = std::string_view{keyPath}.substr(start, end - start);
        if (!isValidComponent(component)) return std::nullopt;
        names.push_back(folderNameOf(component));
        if (end == keyPath.size()) return names;
        start = end + 1;
    }
}

bool isFolder(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

/** A folder itself, not a link to one. */
bool isFolderAt(int folderFd, const char* name) {
    struct stat info {};
    return ::fstatat(folderFd, name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(info.st_mode);
}

/** Makes a change of the folder's entries (a rename, a new or removed entry) last across a crash. File
    systems that cannot sync a folder are left as they are. */
void syncFolder(int folderFd) {
    ::fsync(folderFd);
}

void syncFolder(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    syncFolder(fd);
    ::close(fd);
}

std::string parentOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == 0 || slash == std::string::npos ? std::string{"/"} : path.substr(0, slash);
}

bool makeFolder(const std::string& path, mode_t mode) {
    if (::mkdir(path.c_str(), mode) == 0) {
        syncFolder(parentOf(path));
        return true;
    }
    return errno == EEXIST && isFolder(path);
}

/** Creates the hive's root with all its parents. */
bool makeFolders(const std::string& path, mode_t mode) {
    for (std::size_t slash = path.find('/', 1); slash != std::string::npos;
         slash = path.find('/', slash + 1)) {
        makeFolder(path.substr(0, slash), mode);
    }
    return makeFolder(path, mode);
}

class Descriptor {
public:
    explicit Descriptor(int opened) : fd(opened) {}
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
    Descriptor(Descriptor&& other) noexcept : fd(std::exchange(other.fd, -1)) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    Descriptor& operator=(Descriptor&&) = delete;
    int get() const { return fd; }

private:
    int fd;
};

bool lockExclusively(int fd) {
    while (::flock(fd, LOCK_EX) != 0) {
        if (errno != EINTR) return false;
    }
    return true;
}

/** Locks the key's folder; where the file system cannot lock a folder (NFS), a lock file in it. The lock
   holds while the answered descriptor stays open (none of its own for the folder). */
std::optional<Descriptor> lockKey(int folderFd, Hive hive) {
    if (lockExclusively(folderFd)) return std::optional<Descriptor>{std::in_place, -1};
    if (errno != EBADF && errno != ENOLCK && errno != EOPNOTSUPP && errno != EINVAL) return std::nullopt;
    std::optional<Descriptor> lockFile{
        std::in_place, ::openat(folderFd, kLockFile, O_RDWR | O_CREAT | O_CLOEXEC, fileMode(hive))};
    if (lockFile->get() < 0 || !lockExclusively(lockFile->get())) return std::nullopt;
    return lockFile;
}

std::vector<Entry> entriesIn(int folderFd) {
    const Descriptor file(::openat(folderFd, kValuesFile, O_RDONLY | O_CLOEXEC));
    if (file.get() < 0) return {};
    return settings::readEntries(file.get());
}

std::vector<Entry> entriesOf(const std::string& folder) {
    const Descriptor file(::open((folder + "/" + kValuesFile).c_str(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0) return {};
    return settings::readEntries(file.get());
}

std::optional<Value> valueOf(const std::string& folder, const std::string& name) {
    for (Entry& entry : entriesOf(folder)) {
        if (entry.name == name) return std::move(entry.value);
    }
    return std::nullopt;
}

/** Leftovers of a writer that died: under the key's lock no other writer has a temporary file. */
void removeTemporaries(int folderFd) {
    const int listFd = ::openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listFd < 0) return;
    DIR* listing = ::fdopendir(listFd);
    if (listing == nullptr) {
        ::close(listFd);
        return;
    }
    while (const dirent* entry = ::readdir(listing)) {
        if (std::string_view{entry->d_name}.substr(0, kTemporaryPrefix.size()) == kTemporaryPrefix) {
            ::unlinkat(folderFd, entry->d_name, 0);
        }
    }
    ::closedir(listing);
}

bool writeAll(int fd, const std::string& content) {
    std::size_t written = 0;
    while (written < content.size()) {
        const ssize_t got = ::write(fd, content.data() + written, content.size() - written);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        written += static_cast<std::size_t>(got);
    }
    return true;
}

std::string temporaryName() {
    static std::atomic<unsigned> counter{0};
    return std::string{kTemporaryPrefix} + std::to_string(::getpid()) + "." + std::to_string(++counter);
}

/** Reads, changes and rewrites a key's values while holding the key's lock; change answers false to leave
    the file as it is. */
bool update(const std::string& folder, Hive hive, const std::function<bool(std::vector<Entry>&)>& change) {
    const Descriptor folderFd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folderFd.get() < 0) return false;
    // The lock on the key's folder orders writers of all processes, so none rewrites from a stale read.
    const std::optional<Descriptor> lock = lockKey(folderFd.get(), hive);
    if (!lock) return false;
    removeTemporaries(folderFd.get());
    std::vector<Entry> entries = entriesIn(folderFd.get());
    if (!change(entries)) return false;

    std::string content{settings::kHeaderLine};
    content += '\n';
    for (const Entry& entry : entries) {
        content += settings::formatLine(entry);
        content += '\n';
    }
    const std::string temporary = temporaryName();
    const int file =
        ::openat(folderFd.get(), temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, fileMode(hive));
    if (file < 0) return false;
    const bool isWritten = writeAll(file, content) && ::fsync(file) == 0;
    const bool isClosed = ::close(file) == 0;
    if (isWritten && isClosed &&
        ::renameat(folderFd.get(), temporary.c_str(), folderFd.get(), kValuesFile) == 0) {
        syncFolder(folderFd.get());
        return true;
    }
    ::unlinkat(folderFd.get(), temporary.c_str(), 0);
    return false;
}

bool isOwnFileName(std::string_view name) {
    return name == kValuesFile || name == kLockFile ||
           name.substr(0, kTemporaryPrefix.size()) == kTemporaryPrefix;
}

/** Whether a key's folder holds nothing but the store's own files: no sub-key, link or stray file. */
bool holdsOnlyOwnFiles(int folderFd) {
    const int listFd = ::openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listFd < 0) return false;
    DIR* listing = ::fdopendir(listFd);
    if (listing == nullptr) {
        ::close(listFd);
        return false;
    }
    bool isOnlyOwn = true;
    while (const dirent* entry = ::readdir(listing)) {
        const std::string_view name{entry->d_name};
        if (name == "." || name == "..") continue;
        struct stat info {};
        if (!isOwnFileName(name) || ::fstatat(folderFd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(info.st_mode)) {
            isOnlyOwn = false;
            break;
        }
    }
    ::closedir(listing);
    return isOnlyOwn;
}

bool isSameFile(int fd, int folderFd, const char* name) {
    struct stat opened {};
    struct stat named {};
    return ::fstat(fd, &opened) == 0 && ::fstatat(folderFd, name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
           opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

std::string removedName() {
    static std::atomic<unsigned> counter{0};
    return std::string{kRemovedPrefix} + std::to_string(::getpid()) + "." + std::to_string(++counter);
}

bool store(const std::string& folder, Hive hive, const std::string& name, Value value) {
    if (!settings::isValidValueName(name)) return false;
    Entry written{name, std::move(value)};
    if (settings::formatLine(written).size() > settings::kMaxLineLength) return false;
    return update(folder, hive, [&](std::vector<Entry>& entries) {
        const auto known = std::find_if(entries.begin(), entries.end(),
                                        [&](const Entry& entry) { return entry.name == name; });
        if (known != entries.end()) {
            known->value = std::move(written.value);
        } else {
            entries.push_back(std::move(written));
        }
        return true;
    });
}

} // namespace

SettingsKey::SettingsKey(Hive keyHive, std::string keyFolder) : hive(keyHive), folder(std::move(keyFolder)) {}

std::optional<SettingsKey> SettingsKey::open(Hive hive, const std::string& keyPath) {
    const std::optional<std::vector<std::string>> names = folderNamesOf(keyPath);
    std::optional<std::string> folder = hiveFolder(hive);
    if (!names || !folder) return std::nullopt;
    for (const std::string& name : *names)
        *folder += "/" + name;
    if (!isFolder(*folder)) return std::nullopt;
    return SettingsKey(hive, std::move(*folder));
}

std::optional<SettingsKey> SettingsKey::create(Hive hive, const std::string& keyPath) {
    const std::optional<std::vector<std::string>> names = folderNamesOf(keyPath);
    std::optional<std::string> folder = hiveFolder(hive);
    if (!names || !folder || !makeFolders(*folder, folderMode(hive))) return std::nullopt;
    for (const std::string& name : *names) {
        *folder += "/" + name;
        if (!makeFolder(*folder, folderMode(hive))) return std::nullopt;
    }
    return SettingsKey(hive, std::move(*folder));
}

std::optional<SettingsKey> SettingsKey::openRoot(Hive hive) {
    std::optional<std::string> folder = hiveFolder(hive);
    if (!folder || !isFolder(*folder)) return std::nullopt;
    return SettingsKey(hive, std::move(*folder));
}

std::optional<SettingsKey> SettingsKey::openSubKey(const std::string& name) const {
    if (!isValidComponent(name)) return std::nullopt;
    const std::string folderName = folderNameOf(name);
    const Descriptor folderFd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folderFd.get() < 0 || !isFolderAt(folderFd.get(), folderName.c_str())) return std::nullopt;
    return SettingsKey(hive, folder + "/" + folderName);
}

bool SettingsKey::isWritable() const {
    // The effective user's rights, which writes are checked against; a read-only mount answers no too.
    return ::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

std::optional<std::string> SettingsKey::readText(const std::string& name) const {
    std::optional<Value> value = valueOf(folder, name);
    if (!value || !std::holds_alternative<std::string>(*value)) return std::nullopt;
    return std::get<std::string>(std::move(*value));
}

std::optional<std::uint32_t> SettingsKey::readNumber(const std::string& name) const {
    const std::optional<Value> value = valueOf(folder, name);
    if (!value || !std::holds_alternative<std::uint32_t>(*value)) return std::nullopt;
    return std::get<std::uint32_t>(*value);
}

std::optional<std::vector<std::uint8_t>> SettingsKey::readBytes(const std::string& name) const {
    std::optional<Value> value = valueOf(folder, name);
    if (!value || !std::holds_alternative<std::vector<std::uint8_t>>(*value)) return std::nullopt;
    return std::get<std::vector<std::uint8_t>>(std::move(*value));
}

bool SettingsKey::writeText(const std::string& name, const std::string& value) {
    return store(folder, hive, name, value);
}

bool SettingsKey::writeNumber(const std::string& name, std::uint32_t value) {
    return store(folder, hive, name, value);
}

bool SettingsKey::writeBytes(const std::string& name, const std::vector<std::uint8_t>& value) {
    return store(folder, hive, name, value);
}

bool SettingsKey::removeValue(const std::string& name) {
    return update(folder, hive, [&](std::vector<Entry>& entries) {
        const auto known = std::find_if(entries.begin(), entries.end(),
                                        [&](const Entry& entry) { return entry.name == name; });
        if (known == entries.end()) return false;
        entries.erase(known);
        return true;
    });
}

bool SettingsKey::removeSubKey(const std::string& name) {
    if (!isValidComponent(name)) return false;
    const std::string folderName = folderNameOf(name);
    const Descriptor parentFd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (parentFd.get() < 0) return false;
    // A link in its place is refused, never followed: what it points to is not the store's to remove.
    const Descriptor keyFd(
        ::openat(parentFd.get(), folderName.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (keyFd.get() < 0) return false;
    // Under the key's own lock no writer is between its read and its rename.
    const std::optional<Descriptor> lock = lockKey(keyFd.get(), hive);
    if (!lock || !holdsOnlyOwnFiles(keyFd.get())) return false;

    // Renamed out of every key path first, the key can be checked once more without a new sub-key slipping in
    // by its path, and put back whole when anything is found.
    const std::string removed = removedName();
    if (::renameat(parentFd.get(), folderName.c_str(), parentFd.get(), removed.c_str()) != 0) return false;
    const auto putBack = [&] {
        ::renameat(parentFd.get(), removed.c_str(), parentFd.get(), folderName.c_str());
        return false;
    };
    if (!isSameFile(keyFd.get(), parentFd.get(), removed.c_str()) || !holdsOnlyOwnFiles(keyFd.get())) {
        return putBack();
    }
    removeTemporaries(keyFd.get());
    ::unlinkat(keyFd.get(), kLockFile, 0);
    if (::unlinkat(keyFd.get(), kValuesFile, 0) != 0 && errno != ENOENT) return putBack();
    if (::unlinkat(parentFd.get(), removed.c_str(), AT_REMOVEDIR) != 0) return putBack();
    syncFolder(parentFd.get());
    return true;
}

std::vector<std::string> SettingsKey::valueNames() const {
    std::vector<std::string> names;
    for (Entry& entry : entriesOf(folder))
        names.push_back(std::move(entry.name));
    return names;
}

std::vector<std::string> SettingsKey::subKeyNames() const {
    std::vector<std::string> names;
    DIR* listing = ::opendir(folder.c_str());
    if (listing == nullptr) return names;
    while (const dirent* entry = ::readdir(listing)) {
        const std::optional<std::string> component = componentOf(entry->d_name);
        if (component && isFolderAt(::dirfd(listing), entry->d_name)) names.push_back(*component);
    }
    ::closedir(listing);
    std::sort(names.begin(), names.end());
    return names;
}

void setSettingsRootForTesting(std::optional<std::string> root) {
    const std::lock_guard lock(rootMutex);
    testingRoot = std::move(root);
}

} // namespace platform
