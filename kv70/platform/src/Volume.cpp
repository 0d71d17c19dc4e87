#include "kv70/platform/Volume.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <set>

#include "kv70/platform/CriticalSection.h"
#include "kv70/platform/Format.h"
#include "kv70/platform/Library.h"
#include "kv70/platform/Path.h"
#include "kv70/platform/Thread.h"
#include "platform/settings/SettingsStore.h"

namespace Zh::Zbl {

namespace {

constexpr const char16_t* kRescanChannel = u"+Zbl.VolumeInfo.rescanInternal";
constexpr const char* kMountInfoFile = "/proc/self/mountinfo";
constexpr std::uint32_t kLetterCount = 32; // bits of a unit mask

std::uint32_t letterBit(char16_t letter) {
    return std::uint32_t{1} << (letter - u'A');
}

// ---- trace channel --------------------------------------------------------------------------------------

std::mutex& traceHookMutex() {
    static auto* mutex = new std::mutex;
    return *mutex;
}
std::function<void(const String&)>& traceHook() {
    static auto* hook = new std::function<void(const String&)>;
    return *hook;
}

bool isDebuggerAttached() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("TracerPid:", 0) == 0) {
            std::size_t at = 10;
            while (at < line.size() && (line[at] == ' ' || line[at] == '\t'))
                ++at;
            return at < line.size() && line[at] != '0';
        }
    return false;
}

// ---- mount table ----------------------------------------------------------------------------------------

std::vector<std::string> splitFields(const std::string& line) {
    std::vector<std::string> fields;
    std::size_t at = 0;
    while (at < line.size()) {
        while (at < line.size() && line[at] == ' ')
            ++at;
        if (at >= line.size()) break;
        const std::size_t end = std::min(line.find(' ', at), line.size());
        fields.push_back(line.substr(at, end - at));
        at = end;
    }
    return fields;
}

// The kernel writes space, tab, line feed and backslash of a mount point as octal escapes ("\040").
std::string unescapeMountText(const std::string& text) {
    const auto isOctal = [](char c) { return c >= '0' && c <= '7'; };
    std::string result;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 3 < text.size() && isOctal(text[i + 1]) && isOctal(text[i + 2]) &&
            isOctal(text[i + 3])) {
            const int value = (text[i + 1] - '0') * 64 + (text[i + 2] - '0') * 8 + (text[i + 3] - '0');
            if (value > 0 && value < 256) {
                result += static_cast<char>(value);
                i += 3;
                continue;
            }
        }
        result += text[i];
    }
    return result;
}

template <typename Number> bool parseNumber(const std::string& text, Number& value) {
    const char* end = text.data() + text.size();
    const auto [ptr, error] = std::from_chars(text.data(), end, value);
    return error == std::errc{} && ptr == end;
}

std::optional<MountEntry> parseMountLine(const std::string& line) {
    const std::vector<std::string> fields = splitFields(line);
    // id, parent, major:minor, root, mount point, options, optional fields, "-", type, source, super options
    if (fields.size() < 9) return std::nullopt;
    std::size_t separator = 6;
    while (separator < fields.size() && fields[separator] != "-")
        ++separator;
    if (separator + 2 >= fields.size()) return std::nullopt;
    MountEntry entry;
    const std::string& device = fields[2];
    const std::size_t colon = device.find(':');
    if (!parseNumber(fields[0], entry.id) || !parseNumber(fields[1], entry.parentId) ||
        colon == std::string::npos || !parseNumber(device.substr(0, colon), entry.major) ||
        !parseNumber(device.substr(colon + 1), entry.minor))
        return std::nullopt;
    entry.mountPoint = unescapeMountText(fields[4]);
    if (entry.mountPoint.empty() || entry.mountPoint[0] != '/') return std::nullopt;
    entry.fileSystemType = unescapeMountText(fields[separator + 1]);
    entry.source = unescapeMountText(fields[separator + 2]);
    return entry;
}

bool containsFolder(const std::string& mountPoint, const std::string& folder) {
    if (mountPoint == "/") return folder.rfind('/', 0) == 0;
    return folder.rfind(mountPoint, 0) == 0 &&
           (folder.size() == mountPoint.size() || folder[mountPoint.size()] == '/');
}

bool readWhole(int fd, std::string& text) {
    text.clear();
    if (::lseek(fd, 0, SEEK_SET) < 0) return false;
    char buffer[8192];
    for (;;) {
        const ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (count == 0) return true;
        text.append(buffer, static_cast<std::size_t>(count));
    }
}

bool readFirstLine(const std::string& file, std::string& line) {
    std::ifstream stream(file);
    return static_cast<bool>(std::getline(stream, line));
}

bool isRemovableBlockDevice(const MountEntry& mount, const std::string& sysRoot) {
    // Device number 0 is the kernel's anonymous devices (tmpfs, proc, overlay...): no block device behind.
    if (mount.major == 0) return false;
    const std::string device =
        sysRoot + "/dev/block/" + std::to_string(mount.major) + ":" + std::to_string(mount.minor);
    std::string flag;
    // A partition has no flag of its own; its disk, the folder above it, has.
    if (!readFirstLine(device + "/removable", flag) && !readFirstLine(device + "/../removable", flag))
        return false;
    return flag == "1";
}

bool isNetworkFileSystem(const std::string& type) {
    static const char* const kNetworkTypes[] = {
        "nfs",        "nfs4",           "cifs",  "smb3",        "smbfs",      "9p",         "ncpfs",
        "afs",        "ceph",           "coda",  "glusterfs",   "lustre",     "fuse.sshfs", "fuse.s3fs",
        "fuse.davfs", "fuse.glusterfs", "davfs", "fuse.rclone", "fuse.cephfs"};
    return std::any_of(std::begin(kNetworkTypes), std::end(kNetworkTypes),
                       [&](const char* name) { return type == name; });
}

std::optional<std::string> realFolder(const std::string& path) {
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (resolved == nullptr) return std::nullopt;
    std::string result(resolved);
    std::free(resolved);
    struct stat info {};
    if (::stat(result.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return std::nullopt;
    return result;
}

// ---- device notifier ------------------------------------------------------------------------------------

class MountWatcher;

struct NotifierState {
    CriticalSection lock; // the receiver list's, held while receivers are called
    std::vector<DeviceNotificationHelper*> receivers;
    std::atomic<bool> isStarted{false};
    String className;
    String windowName;
    MountWatcher* watcher = nullptr;
};

// Never destroyed: a receiver's static destructor may still remove itself during exit.
NotifierState& notifier() {
    static auto* state = new NotifierState;
    return *state;
}

// The address that makes the class name unique to this copy of the library.
const char classTag = 0;

// Serves every receiver in list order. A receiver may change the list from inside its call: when the one
// just served is no longer at its place, the receiver that moved into it is served next, so none is skipped.
template <typename Call> void serveReceivers(NotifierState& state, Call call) {
    std::vector<DeviceNotificationHelper*>& list = state.receivers;
    for (std::size_t i = 0; i < list.size();) {
        DeviceNotificationHelper* receiver = list[i];
        call(receiver);
        if (i < list.size() && list[i] == receiver) ++i;
    }
}

/** Waits on the mount table and turns each change into volume or other broadcasts. */
class MountWatcher final : public Thread {
public:
    ~MountWatcher() override {
        if (mountFd >= 0) ::close(mountFd);
        if (stopFd >= 0) ::close(stopFd);
    }

    /** Opens the table and records the state that the first change is compared with. */
    bool open() {
        mountFd = ::open(kMountInfoFile, O_RDONLY | O_CLOEXEC);
        stopFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (mountFd < 0 || stopFd < 0) return false;
        std::string text;
        if (!readWhole(mountFd, text)) return false;
        table = MountTable::parse(text);
        folders = mappedVolumeFolders();
        return true;
    }

    void requestStop() {
        const std::uint64_t one = 1;
        while (::write(stopFd, &one, sizeof one) < 0 && errno == EINTR) {
        }
    }

protected:
    void run() override {
        for (;;) {
            pollfd waits[2] = {{mountFd, POLLPRI, 0}, {stopFd, POLLIN, 0}};
            if (::poll(waits, 2, -1) < 0) {
                if (errno == EINTR) continue;
                return;
            }
            if (waits[1].revents != 0) return;
            if ((waits[0].revents & (POLLPRI | POLLERR)) != 0) {
                try {
                    applyChange();
                } catch (...) {
                    // A change that cannot be followed (out of memory) is dropped; the next one compares
                    // with the last state that was read whole.
                }
            } else if ((waits[0].revents & (POLLNVAL | POLLHUP)) != 0) {
                return;
            }
        }
    }

private:
    void applyChange() {
        std::string text;
        if (!readWhole(mountFd, text)) return;
        MountTable after = MountTable::parse(text);
        std::vector<MappedFolder> foldersAfter = mappedVolumeFolders();
        const MountChange change = compareMounts(folders, table, foldersAfter, after);
        table = std::move(after);
        folders = std::move(foldersAfter);
        // Removals first: a letter that goes and comes in one change is listed again by the arrival's rescan.
        if (change.removedLetters != 0) DeviceNotifier::deliverVolumeBroadcast(true, change.removedLetters);
        if (change.arrivedLetters != 0) DeviceNotifier::deliverVolumeBroadcast(false, change.arrivedLetters);
        if (change.removedLetters == 0 && change.arrivedLetters == 0) {
            if (change.mountsRemoved) DeviceNotifier::deliverOtherBroadcast(true);
            if (change.mountsAdded || !change.mountsRemoved) DeviceNotifier::deliverOtherBroadcast(false);
        }
    }

    int mountFd = -1;
    int stopFd = -1;
    MountTable table;
    std::vector<MappedFolder> folders;
};

// ---- volume list ----------------------------------------------------------------------------------------

class VolumeListReceiver final : public DeviceNotificationHelper {
public:
    void driveChanged(bool removed, char16_t letter) override {
        VolumeInfo info;
        info.root = String{letter, u':'};
        info.letter = letter;
        VolumeList::volumeChanged(removed, info);
    }
};

struct ListState {
    CriticalSection lock;
    std::vector<VolumeInfo> volumes;
    std::atomic<bool> isStarted{false};
    VolumeListReceiver receiver;
};

ListState& volumeList() {
    static auto* state = new ListState;
    return *state;
}

std::int32_t kindOfMappedFolder(const MountTable& table, const std::string& folder, char16_t letter) {
    const MountEntry* holder = table.holderOf(folder);
    if (holder == nullptr) {
        trace(kRescanChannel, u"DriveType DRIVE_NO_ROOT_DIR detected!?!");
        return kVolumeFixed;
    }
    return volumeKindFlags(*holder, letter);
}

struct LetterMount {
    std::int32_t id;
    std::uint32_t major, minor;
    std::size_t pointLength;
    bool operator==(const LetterMount&) const = default;
};

std::optional<LetterMount> letterMount(const std::vector<MappedFolder>& folders, const MountTable& table,
                                       char16_t letter) {
    for (const MappedFolder& mapped : folders)
        if (mapped.letter == letter) {
            const MountEntry* holder = table.holderOf(mapped.folder);
            if (holder == nullptr) return std::nullopt;
            return LetterMount{holder->id, holder->major, holder->minor, holder->mountPoint.size()};
        }
    return std::nullopt;
}

bool sameMount(const MountEntry& a, const MountEntry& b) {
    return a.id == b.id && a.major == b.major && a.minor == b.minor && a.mountPoint == b.mountPoint;
}

bool hasMount(const MountTable& table, const MountEntry& entry) {
    return std::any_of(table.entries().begin(), table.entries().end(),
                       [&](const MountEntry& other) { return sameMount(other, entry); });
}

bool hasLetterMount(const MountTable& table, const LetterMount& mount) {
    return std::any_of(table.entries().begin(), table.entries().end(), [&](const MountEntry& entry) {
        return entry.id == mount.id && entry.major == mount.major && entry.minor == mount.minor;
    });
}

} // namespace

// ---- receivers ------------------------------------------------------------------------------------------

void DeviceNotificationHelper::deviceChanged(bool) {}
void DeviceNotificationHelper::interfaceChanged(bool, const DeviceInterfaceBroadcast&) {}
void DeviceNotificationHelper::driveChanged(bool, char16_t) {}

String deviceNotificationWindowName(std::uint32_t productId) {
    String name = u"Zh-XXXX-DeviceNotificationWindow";
    for (std::size_t i = 0; i < 4; ++i) {
        const auto byte = static_cast<char16_t>((productId >> (24 - 8 * i)) & 0xFF);
        name[3 + i] = byte < 32 ? u'?' : byte;
    }
    return name;
}

bool DeviceNotifier::start() {
    NotifierState& state = notifier();
    if (state.isStarted.load()) return true;
    if (!state.lock.isCreated()) state.lock.create();
    auto* watcher = new MountWatcher;
    if (!watcher->open()) {
        delete watcher;
        state.lock.destroy();
        return false;
    }
    state.className =
        formatString(u"ZhDeviceNotificationWndClass%p", FormatArg(static_cast<const void*>(&classTag)));
    state.windowName = deviceNotificationWindowName(libraryProductId());
    state.isStarted.store(true);
    watcher->start(String::toUtf8(state.windowName), 0);
    if (!watcher->native().hasHandle()) {
        state.isStarted.store(false);
        delete watcher;
        state.className.clear();
        state.windowName.clear();
        state.lock.destroy();
        return false;
    }
    state.watcher = watcher;
    return true;
}

void DeviceNotifier::stop() {
    NotifierState& state = notifier();
    if (!state.isStarted.load()) return;
    state.watcher->requestStop();
    state.watcher->native().join();
    delete state.watcher;
    state.watcher = nullptr;
    state.isStarted.store(false);
    state.className.clear();
    state.windowName.clear();
    state.lock.destroy();
}

bool DeviceNotifier::isStarted() {
    return notifier().isStarted.load();
}

void DeviceNotifier::addReceiver(DeviceNotificationHelper* receiver) {
    NotifierState& state = notifier();
    if (!state.isStarted.load()) return;
    ScopedLock guard(state.lock);
    state.receivers.push_back(receiver);
}

void DeviceNotifier::removeReceiver(DeviceNotificationHelper* receiver) {
    NotifierState& state = notifier();
    if (!state.isStarted.load()) return;
    ScopedLock guard(state.lock);
    const auto found = std::find(state.receivers.begin(), state.receivers.end(), receiver);
    if (found != state.receivers.end()) state.receivers.erase(found);
}

String DeviceNotifier::className() {
    return notifier().className;
}

String DeviceNotifier::windowName() {
    return notifier().windowName;
}

void DeviceNotifier::deliverVolumeBroadcast(bool removed, std::uint32_t unitMask) {
    NotifierState& state = notifier();
    if (!state.isStarted.load()) return;
    ScopedLock guard(state.lock);
    for (std::uint32_t bit = 0; bit < kLetterCount; ++bit)
        if ((unitMask & (std::uint32_t{1} << bit)) != 0) {
            const auto letter = static_cast<char16_t>(u'A' + bit);
            serveReceivers(
                state, [&](DeviceNotificationHelper* receiver) { receiver->driveChanged(removed, letter); });
        }
}

void DeviceNotifier::deliverInterfaceBroadcast(bool removed, const DeviceInterfaceBroadcast& broadcast) {
    NotifierState& state = notifier();
    if (!state.isStarted.load()) return;
    ScopedLock guard(state.lock);
    std::vector<DeviceNotificationHelper*>& list = state.receivers;
    for (std::size_t i = 0; i < list.size();) {
        DeviceNotificationHelper* receiver = list[i];
        receiver->deviceChanged(removed);
        // A receiver that removed itself in the first call gets no second one.
        if (i >= list.size() || list[i] != receiver) continue;
        receiver->interfaceChanged(removed, broadcast);
        if (i < list.size() && list[i] == receiver) ++i;
    }
}

void DeviceNotifier::deliverOtherBroadcast(bool removed) {
    NotifierState& state = notifier();
    if (!state.isStarted.load()) return;
    ScopedLock guard(state.lock);
    serveReceivers(state, [&](DeviceNotificationHelper* receiver) { receiver->deviceChanged(removed); });
}

// ---- volume list ----------------------------------------------------------------------------------------

bool VolumeList::start() {
    ListState& state = volumeList();
    if (state.isStarted.load()) return true;
    state.lock.create();
    state.isStarted.store(true);
    rescan();
    // Outside the list's lock: the notifier calls receivers under its own lock, and they take the list's.
    DeviceNotifier::addReceiver(&state.receiver);
    return true;
}

void VolumeList::stop() {
    ListState& state = volumeList();
    if (!state.isStarted.load()) return;
    // Waits for a broadcast that is serving the receiver; none reaches the list after this.
    DeviceNotifier::removeReceiver(&state.receiver);
    {
        ScopedLock guard(state.lock);
        state.volumes.clear();
    }
    state.isStarted.store(false);
    state.lock.destroy();
}

bool VolumeList::isStarted() {
    return volumeList().isStarted.load();
}

bool VolumeList::rescan() {
    ListState& state = volumeList();
    if (!state.lock.isCreated()) return false;
    ScopedLock guard(state.lock);
    state.volumes.clear();
    const MountTable table = MountTable::readCurrent();
    std::vector<MappedFolder> folders = mappedVolumeFolders();
    folders.push_back(MappedFolder{u'C', "/"});
    std::sort(folders.begin(), folders.end(),
              [](const MappedFolder& a, const MappedFolder& b) { return a.letter < b.letter; });
    for (const MappedFolder& mapped : folders) {
        VolumeInfo info;
        info.letter = mapped.letter;
        info.root = String{mapped.letter, u':'};
        // The root of the file system is the fixed disk whatever it is mounted from.
        info.kindFlags =
            mapped.letter == u'C' ? kVolumeFixed : kindOfMappedFolder(table, mapped.folder, mapped.letter);
        if (info.kindFlags == kVolumeFloppy || isVolumeReady(info)) state.volumes.push_back(info);
    }
    return !state.volumes.empty();
}

void VolumeList::volumeChanged(bool removed, const VolumeInfo& info) {
    ListState& state = volumeList();
    if (!state.isStarted.load()) return;
    ScopedLock guard(state.lock);
    if (!removed) rescan();
    if (!removed) return;
    const auto found = std::find_if(state.volumes.begin(), state.volumes.end(),
                                    [&](const VolumeInfo& volume) { return volume.root == info.root; });
    if (found != state.volumes.end()) state.volumes.erase(found);
}

std::vector<VolumeInfo> VolumeList::volumes() {
    ListState& state = volumeList();
    if (!state.isStarted.load()) return {};
    ScopedLock guard(state.lock);
    return state.volumes;
}

bool findVolume(const String& root, VolumeInfo& info) {
    ListState& state = volumeList();
    if (!state.isStarted.load()) return false;
    ScopedLock guard(state.lock);
    for (const VolumeInfo& volume : state.volumes)
        if (volume.root == root) {
            info = volume;
            return true;
        }
    return false;
}

bool isVolumeListed(const Path& path, VolumeInfo& info) {
    String volume = path.volume();
    for (char16_t& unit : volume)
        unit = toUpperUnit(unit);
    return findVolume(volume, info);
}

bool isVolumeReady(const VolumeInfo& info) {
    if ((info.kindFlags & (kVolumeFixed | kVolumeNetwork)) != 0) return true;
    const std::optional<std::string> folder = systemPathFor(info.root);
    if (!folder) return true;
    DIR* directory = ::opendir(folder->c_str());
    // Media that is gone under its mount answers as a device without media does; any other failure to open
    // counts as ready, as a drive whose device cannot be opened does.
    if (directory == nullptr) return errno != EIO && errno != ENOMEDIUM;
    errno = 0;
    const bool isReadable = ::readdir(directory) != nullptr || errno == 0;
    ::closedir(directory);
    return isReadable;
}

// ---- trace channel --------------------------------------------------------------------------------------

bool isTraceChannelEnabled(const char16_t* channel) {
    return channel == nullptr || channel[0] == 0 || channel[0] == u'+';
}

void trace(const char16_t* channel, const String& message) {
    if (!isTraceChannelEnabled(channel)) return;
    String line;
    if (channel != nullptr) line = (channel[0] == u'+' || channel[0] == u'-') ? channel + 1 : channel;
    line += u": ";
    line += message;
    line += u'\n';
    {
        std::lock_guard guard(traceHookMutex());
        if (traceHook()) {
            traceHook()(line);
            return;
        }
    }
    if (!isDebuggerAttached()) return;
    const std::string text = String::toUtf8(line);
    // One write, so that lines of several threads do not interleave.
    [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, text.data(), text.size());
}

void setTraceHookForTesting(std::function<void(const String& line)> hook) {
    std::lock_guard guard(traceHookMutex());
    traceHook() = std::move(hook);
}

// ---- mount table ----------------------------------------------------------------------------------------

MountTable MountTable::parse(const std::string& text) {
    MountTable table;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = std::min(text.find('\n', at), text.size());
        if (std::optional<MountEntry> entry = parseMountLine(text.substr(at, end - at)))
            table.list.push_back(std::move(*entry));
        at = end + 1;
    }
    return table;
}

MountTable MountTable::readCurrent() {
    const int fd = ::open(kMountInfoFile, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    std::string text;
    const bool isRead = readWhole(fd, text);
    ::close(fd);
    return isRead ? parse(text) : MountTable{};
}

const MountEntry* MountTable::holderOf(const std::string& realFolder) const {
    const MountEntry* holder = nullptr;
    for (const MountEntry& entry : list)
        if (containsFolder(entry.mountPoint, realFolder) &&
            (holder == nullptr || entry.mountPoint.size() >= holder->mountPoint.size()))
            holder = &entry;
    return holder;
}

bool MountTable::contains(std::int32_t mountId) const {
    return std::any_of(list.begin(), list.end(),
                       [&](const MountEntry& entry) { return entry.id == mountId; });
}

std::int32_t volumeKindFlags(const MountEntry& holder, char16_t letter, const std::string& sysRoot) {
    if (isNetworkFileSystem(holder.fileSystemType)) return kVolumeNetwork;
    if (holder.fileSystemType == "iso9660" || holder.fileSystemType == "udf") return kVolumeOptical;
    if (isRemovableBlockDevice(holder, sysRoot))
        return letter == u'A' || letter == u'B' ? kVolumeFloppy : kVolumeRemovable;
    return kVolumeFixed;
}

std::vector<MappedFolder> mappedVolumeFolders() {
    std::set<char16_t> letters;
    for (const platform::Hive hive : {platform::Hive::user, platform::Hive::machine}) {
        const std::optional<platform::SettingsKey> key = platform::SettingsKey::open(hive, kVolumeMapKey);
        if (!key) continue;
        for (const std::string& name : key->valueNames()) {
            if (name.size() != 2 || name[1] != ':') continue;
            const char upper =
                name[0] >= 'a' && name[0] <= 'z' ? static_cast<char>(name[0] - 'a' + 'A') : name[0];
            if (upper >= 'A' && upper <= 'Z' && upper != 'C') letters.insert(static_cast<char16_t>(upper));
        }
    }
    std::vector<MappedFolder> folders;
    for (const char16_t letter : letters) {
        // systemPathFor decides which hive's mapping wins, as it does for every path on the letter.
        const std::optional<std::string> mapped = systemPathFor(String{letter, u':'});
        if (!mapped) continue;
        if (std::optional<std::string> folder = realFolder(*mapped))
            folders.push_back(MappedFolder{letter, std::move(*folder)});
    }
    return folders;
}

MountChange compareMounts(const std::vector<MappedFolder>& foldersBefore, const MountTable& before,
                          const std::vector<MappedFolder>& foldersAfter, const MountTable& after) {
    MountChange change;
    for (char16_t letter = u'A'; letter <= u'Z'; ++letter) {
        const std::optional<LetterMount> old = letterMount(foldersBefore, before, letter);
        const std::optional<LetterMount> now = letterMount(foldersAfter, after, letter);
        if (!old && !now) continue;
        if (!old) {
            change.arrivedLetters |= letterBit(letter);
        } else if (!now) {
            change.removedLetters |= letterBit(letter);
        } else if (!(*old == *now)) {
            // A mount on or above the folder covers the old one, which stays: media in an empty drive. Any
            // other change means the volume that held the letter went.
            const bool isCovered = now->pointLength > old->pointLength && hasLetterMount(after, *old);
            if (!isCovered) change.removedLetters |= letterBit(letter);
            change.arrivedLetters |= letterBit(letter);
        }
    }
    for (const MountEntry& entry : before.entries())
        if (!hasMount(after, entry)) change.mountsRemoved = true;
    for (const MountEntry& entry : after.entries())
        if (!hasMount(before, entry)) change.mountsAdded = true;
    return change;
}

} // namespace Zh::Zbl
