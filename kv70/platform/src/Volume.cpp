#include "kv70/platform/Registry.h"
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
#include <unordered_map>
#include <unordered_set>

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
constexpr int kMaxTableReads = 8;          // reads of a changing mount table before the last one is taken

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

// The kernel builds the table a page at a time, so one read while mounts change may mix two states. Two reads
// that agree are one state; a table that keeps changing is taken as last read, and the wake-up that its next
// change brings compares again.
bool readSettled(int fd, std::string& text) {
    if (!readWhole(fd, text)) return false;
    std::string again;
    for (int attempt = 1; attempt < kMaxTableReads; ++attempt) {
        if (!readWhole(fd, again)) return false;
        if (again == text) return true;
        text.swap(again);
    }
    return true;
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

// Deliveries under way on this thread, and whether it is a watcher: a stop from there must not join or
// delete the watcher that may be running it.
thread_local int deliveryDepth = 0;
thread_local bool isWatcherThread = false;

struct NotifierState {
    // The receiver list's lock, held while receivers are called. It lives for the process, so that a thread
    // that found the notifier started never locks a lock that a stop has destroyed.
    std::recursive_mutex lock;
    std::vector<DeviceNotificationHelper*> receivers;
    std::atomic<bool> isStarted{false};
    String className;
    String windowName;
    MountWatcher* watcher = nullptr;
    std::vector<MountWatcher*> stoppingWatchers; // asked to stop, not yet joined
};

// Never destroyed: a receiver's static destructor may still remove itself during exit.
NotifierState& notifier() {
    static auto* state = new NotifierState;
    return *state;
}

// The address that makes the class name unique to this copy of the library.
const char classTag = 0;

bool mayJoinWatchers() {
    return deliveryDepth == 0 && !isWatcherThread;
}

// Serves every receiver in list order, while the notifier runs. A receiver may change the list from inside
// its call: when the one just served is no longer at its place, the receiver that moved into it is served
// next, so none is skipped.
template <typename Call> void serveReceivers(NotifierState& state, Call call) {
    std::vector<DeviceNotificationHelper*>& list = state.receivers;
    for (std::size_t i = 0; i < list.size() && state.isStarted.load();) {
        DeviceNotificationHelper* receiver = list[i];
        call(receiver);
        if (i < list.size() && list[i] == receiver) ++i;
    }
}

void joinStoppingWatchers();

/** Runs one broadcast under the list's lock when the notifier runs. */
template <typename Serve> void deliver(Serve serve) {
    NotifierState& state = notifier();
    {
        std::lock_guard guard(state.lock);
        if (!state.isStarted.load()) return;
        struct Depth {
            Depth() { ++deliveryDepth; }
            ~Depth() { --deliveryDepth; }
        } depth;
        serve(state);
    }
    // A receiver that stopped the notifier left its watcher to be joined, here once no delivery is under way.
    if (mayJoinWatchers()) joinStoppingWatchers();
}

/** Waits on the mount table and turns each change into volume or other broadcasts. */
class MountWatcher final : public Thread {
public:
    ~MountWatcher() override {
        // A watcher is deleted only after its thread was joined (or never started), never from that thread.
        native().join();
        if (mountFd >= 0) ::close(mountFd);
        if (stopFd >= 0) ::close(stopFd);
    }

    /** Opens the table and records the state that the first change is compared with. */
    bool open() {
        mountFd = ::open(kMountInfoFile, O_RDONLY | O_CLOEXEC);
        stopFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (mountFd < 0 || stopFd < 0) return false;
        std::string text;
        if (!readSettled(mountFd, text)) return false;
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
        isWatcherThread = true;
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
        if (!readSettled(mountFd, text)) return;
        MountTable after = MountTable::parse(text);
        std::vector<MappedFolder> foldersAfter = mappedVolumeFolders();
        const MountChange change = compareMounts(folders, table, foldersAfter, after);
        table = std::move(after);
        folders = std::move(foldersAfter);
        DeviceNotifier::deliverMountChange(change);
    }

    int mountFd = -1;
    int stopFd = -1;
    MountTable table;
    std::vector<MappedFolder> folders;
};

void joinStoppingWatchers() {
    NotifierState& state = notifier();
    std::vector<MountWatcher*> stopping;
    {
        std::lock_guard guard(state.lock);
        stopping.swap(state.stoppingWatchers);
    }
    // Outside the lock: a watcher still waiting for it to deliver must get it to see that it is to end.
    for (MountWatcher* watcher : stopping)
        delete watcher;
}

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

/** A letter that a removable or optical mount has held, and the folder it held. */
struct RemovableLetter {
    std::string folder;
    std::int32_t kindFlags;
};

struct ListState {
    // Lives for the process, as the notifier's does; taken after the notifier's lock, never before it.
    std::recursive_mutex lock;
    std::vector<VolumeInfo> volumes;
    std::atomic<bool> isStarted{false};
    VolumeListReceiver receiver;
    // Kept across stop and start: the drive stays removable while its media is out.
    std::unordered_map<char16_t, RemovableLetter> removableLetters;
};

ListState& volumeList() {
    static auto* state = new ListState;
    return *state;
}

std::mutex& volumeSourceMutex() {
    static auto* mutex = new std::mutex;
    return *mutex;
}
std::optional<VolumeSourceForTesting>& volumeSource() {
    static auto* source = new std::optional<VolumeSourceForTesting>;
    return *source;
}

bool isRemovableKind(std::int32_t kindFlags) {
    return (kindFlags & (kVolumeOptical | kVolumeFloppy | kVolumeRemovable)) != 0;
}

// Callers hold the list's lock.
void rescanLocked(ListState& state) {
    state.volumes.clear();
    VolumeSourceForTesting source{{}, "/sys"};
    bool isSourceGiven = false;
    {
        std::lock_guard guard(volumeSourceMutex());
        if (volumeSource()) {
            source = *volumeSource();
            isSourceGiven = true;
        }
    }
    const MountTable table = isSourceGiven ? MountTable::parse(source.mountTable) : MountTable::readCurrent();
    std::vector<MappedFolder> folders = mappedVolumeFolders();
    folders.push_back(MappedFolder{u'C', "/"});
    std::sort(folders.begin(), folders.end(),
              [](const MappedFolder& a, const MappedFolder& b) { return a.letter < b.letter; });
    for (const MappedFolder& mapped : folders) {
        VolumeInfo info;
        info.letter = mapped.letter;
        info.root = String{mapped.letter, u':'};
        bool hasMedia = true;
        if (mapped.letter == u'C') {
            // The root of the file system is the fixed disk whatever it is mounted from.
            info.kindFlags = kVolumeFixed;
        } else if (const MountEntry* holder = table.holderOf(mapped.folder)) {
            info.kindFlags = volumeKindFlags(*holder, mapped.letter, source.sysRoot);
        } else {
            trace(kRescanChannel, u"DriveType DRIVE_NO_ROOT_DIR detected!?!");
            info.kindFlags = kVolumeFixed;
        }
        const auto remembered = state.removableLetters.find(mapped.letter);
        if (remembered != state.removableLetters.end() && remembered->second.folder != mapped.folder)
            state.removableLetters.erase(remembered);
        if (mapped.letter != u'C' && isRemovableKind(info.kindFlags)) {
            state.removableLetters[mapped.letter] = RemovableLetter{mapped.folder, info.kindFlags};
        } else if (info.kindFlags == kVolumeFixed) {
            // The empty mount point that a removable drive's media left behind: the drive without media.
            const auto drive = state.removableLetters.find(mapped.letter);
            if (drive != state.removableLetters.end()) {
                info.kindFlags = drive->second.kindFlags;
                hasMedia = false;
            }
        }
        if (info.kindFlags == kVolumeFloppy || (hasMedia && isVolumeReady(info)))
            state.volumes.push_back(info);
    }
}

struct LetterMount {
    std::int32_t id;
    std::uint32_t major, minor;
    std::size_t pointLength;
    bool operator==(const LetterMount&) const = default;
};

using LetterMounts = std::unordered_map<char16_t, LetterMount>;

LetterMounts letterMounts(const std::vector<MappedFolder>& folders, const MountTable& table) {
    LetterMounts mounts;
    for (const MappedFolder& mapped : folders)
        if (const MountEntry* holder = table.holderOf(mapped.folder))
            mounts.emplace(mapped.letter,
                           LetterMount{holder->id, holder->major, holder->minor, holder->mountPoint.size()});
    return mounts;
}

std::optional<LetterMount> letterMountOf(const LetterMounts& mounts, char16_t letter) {
    const auto found = mounts.find(letter);
    if (found == mounts.end()) return std::nullopt;
    return found->second;
}

using MountsById = std::unordered_map<std::int32_t, const MountEntry*>;

MountsById indexById(const MountTable& table) {
    MountsById index;
    for (const MountEntry& entry : table.entries())
        index[entry.id] = &entry;
    return index;
}

bool hasMount(const MountsById& table, const MountEntry& entry) {
    const auto found = table.find(entry.id);
    if (found == table.end()) return false;
    const MountEntry& other = *found->second;
    return other.major == entry.major && other.minor == entry.minor && other.mountPoint == entry.mountPoint;
}

bool hasLetterMount(const MountsById& table, const LetterMount& mount) {
    const auto found = table.find(mount.id);
    return found != table.end() && found->second->major == mount.major && found->second->minor == mount.minor;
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
    if (mayJoinWatchers()) joinStoppingWatchers();
    std::lock_guard guard(state.lock);
    if (state.isStarted.load()) return true;
    auto watcher = std::make_unique<MountWatcher>();
    if (!watcher->open()) return false;
    String className =
        formatString(u"ZhDeviceNotificationWndClass%p", FormatArg(static_cast<const void*>(&classTag)));
    String windowName = deviceNotificationWindowName(libraryProductId());
    // Room for the watcher's eventual stop, so that a stop never fails half-way.
    state.stoppingWatchers.reserve(state.stoppingWatchers.size() + 1);
    watcher->start(String::toUtf8(windowName), 0);
    if (!watcher->native().hasHandle()) return false;
    state.className = std::move(className);
    state.windowName = std::move(windowName);
    state.watcher = watcher.release();
    state.isStarted.store(true);
    return true;
}

void DeviceNotifier::stop() {
    NotifierState& state = notifier();
    {
        // Waits for a broadcast that another thread is serving.
        std::lock_guard guard(state.lock);
        if (state.isStarted.load()) {
            state.isStarted.store(false);
            state.watcher->requestStop();
            state.stoppingWatchers.push_back(state.watcher);
            state.watcher = nullptr;
            state.className.clear();
            state.windowName.clear();
        }
    }
    // Inside a delivery only the stop is asked for: the watcher may be this very thread. The next start or
    // stop from outside, or the end of the delivery, joins it.
    if (mayJoinWatchers()) joinStoppingWatchers();
}

bool DeviceNotifier::isStarted() {
    return notifier().isStarted.load();
}

void DeviceNotifier::addReceiver(DeviceNotificationHelper* receiver) {
    NotifierState& state = notifier();
    std::lock_guard guard(state.lock);
    state.receivers.push_back(receiver);
}

void DeviceNotifier::removeReceiver(DeviceNotificationHelper* receiver) {
    NotifierState& state = notifier();
    std::lock_guard guard(state.lock);
    const auto found = std::find(state.receivers.begin(), state.receivers.end(), receiver);
    if (found != state.receivers.end()) state.receivers.erase(found);
}

String DeviceNotifier::className() {
    NotifierState& state = notifier();
    std::lock_guard guard(state.lock);
    return state.className;
}

String DeviceNotifier::windowName() {
    NotifierState& state = notifier();
    std::lock_guard guard(state.lock);
    return state.windowName;
}

void DeviceNotifier::deliverVolumeBroadcast(bool removed, std::uint32_t unitMask) {
    deliver([&](NotifierState& state) {
        for (std::uint32_t bit = 0; bit < kLetterCount; ++bit)
            if ((unitMask & (std::uint32_t{1} << bit)) != 0) {
                const auto letter = static_cast<char16_t>(u'A' + bit);
                serveReceivers(state, [&](DeviceNotificationHelper* receiver) {
                    receiver->driveChanged(removed, letter);
                });
            }
    });
}

void DeviceNotifier::deliverInterfaceBroadcast(bool removed, const DeviceInterfaceBroadcast& broadcast) {
    deliver([&](NotifierState& state) {
        std::vector<DeviceNotificationHelper*>& list = state.receivers;
        for (std::size_t i = 0; i < list.size() && state.isStarted.load();) {
            DeviceNotificationHelper* receiver = list[i];
            receiver->deviceChanged(removed);
            // A receiver that removed itself in the first call gets no second one.
            if (i >= list.size() || list[i] != receiver || !state.isStarted.load()) continue;
            receiver->interfaceChanged(removed, broadcast);
            if (i < list.size() && list[i] == receiver) ++i;
        }
    });
}

void DeviceNotifier::deliverOtherBroadcast(bool removed) {
    deliver([&](NotifierState& state) {
        serveReceivers(state, [&](DeviceNotificationHelper* receiver) { receiver->deviceChanged(removed); });
    });
}

void DeviceNotifier::deliverMountChange(const MountChange& change) {
    // Removals first: a letter that goes and comes in one change is listed again by the arrival's rescan.
    if (change.removedLetters != 0) deliverVolumeBroadcast(true, change.removedLetters);
    if (change.arrivedLetters != 0) deliverVolumeBroadcast(false, change.arrivedLetters);
    if (change.removedLetters != 0 || change.arrivedLetters != 0) return;
    if (change.mountsRemoved) deliverOtherBroadcast(true);
    if (change.mountsAdded) deliverOtherBroadcast(false);
}

// ---- volume list ----------------------------------------------------------------------------------------

bool VolumeList::start() {
    ListState& state = volumeList();
    if (state.isStarted.load()) return true;
    // Registered before the scan, outside the list's lock (the notifier's lock comes first): a change that
    // the scan has not seen waits for the lock and is applied after it.
    DeviceNotifier::addReceiver(&state.receiver);
    try {
        std::lock_guard guard(state.lock);
        rescanLocked(state);
        state.isStarted.store(true);
    } catch (...) {
        DeviceNotifier::removeReceiver(&state.receiver);
        std::lock_guard guard(state.lock);
        state.volumes.clear();
        throw;
    }
    return true;
}

void VolumeList::stop() {
    ListState& state = volumeList();
    if (!state.isStarted.load()) return;
    // Waits for a broadcast that is serving the receiver; none reaches the list after this.
    DeviceNotifier::removeReceiver(&state.receiver);
    std::lock_guard guard(state.lock);
    state.isStarted.store(false);
    state.volumes.clear();
}

bool VolumeList::isStarted() {
    return volumeList().isStarted.load();
}

bool VolumeList::rescan() {
    ListState& state = volumeList();
    std::lock_guard guard(state.lock);
    if (!state.isStarted.load()) return false;
    rescanLocked(state);
    return !state.volumes.empty();
}

void VolumeList::volumeChanged(bool removed, const VolumeInfo& info) {
    ListState& state = volumeList();
    std::lock_guard guard(state.lock);
    if (!state.isStarted.load()) return;
    if (!removed) {
        rescanLocked(state);
        return;
    }
    const auto found = std::find_if(state.volumes.begin(), state.volumes.end(),
                                    [&](const VolumeInfo& volume) { return volume.root == info.root; });
    if (found != state.volumes.end()) state.volumes.erase(found);
}

std::vector<VolumeInfo> VolumeList::volumes() {
    ListState& state = volumeList();
    std::lock_guard guard(state.lock);
    if (!state.isStarted.load()) return {};
    return state.volumes;
}

bool findVolume(const String& root, VolumeInfo& info) {
    ListState& state = volumeList();
    std::lock_guard guard(state.lock);
    if (!state.isStarted.load()) return false;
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

bool passesVolumeGate(const Path& path) {
    const String& text = path.fullPath();
    if (text.size() < 2 || text[1] != u':') return true;
    String volume = path.volume();
    for (char16_t& unit : volume)
        unit = toUpperUnit(unit);
    ListState& state = volumeList();
    std::lock_guard guard(state.lock);
    if (!state.isStarted.load()) return true;
    return std::any_of(state.volumes.begin(), state.volumes.end(),
                       [&](const VolumeInfo& listed) { return listed.root == volume; });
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

void setVolumeSourceForTesting(std::optional<VolumeSourceForTesting> source) {
    std::lock_guard guard(volumeSourceMutex());
    volumeSource() = std::move(source);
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
    std::function<void(const String&)> hook;
    {
        std::lock_guard guard(traceHookMutex());
        hook = traceHook();
    }
    // Called outside the mutex: a hook may trace or replace itself.
    if (hook) {
        hook(line);
        return;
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
    const bool isRead = readSettled(fd, text);
    ::close(fd);
    return isRead ? parse(text) : MountTable{};
}

const MountEntry* MountTable::holderOf(const std::string& realFolder) const {
    std::unordered_set<std::int32_t> ids;
    for (const MountEntry& entry : list)
        ids.insert(entry.id);
    // From the top of the tree down: the longest root of the namespace (a mount whose parent is not listed)
    // that contains the folder, then each step the child that does.
    const MountEntry* holder = nullptr;
    for (const MountEntry& entry : list)
        if (ids.count(entry.parentId) == 0 && containsFolder(entry.mountPoint, realFolder) &&
            (holder == nullptr || entry.mountPoint.size() >= holder->mountPoint.size()))
            holder = &entry;
    // Bounded by the table's size, so that a table whose parents loop ends.
    for (std::size_t step = 0; holder != nullptr && step < list.size(); ++step) {
        const MountEntry* next = nullptr;
        bool isCovering = false;
        for (const MountEntry& entry : list) {
            if (&entry == holder || entry.parentId != holder->id ||
                !containsFolder(entry.mountPoint, realFolder))
                continue;
            // A mount on the holder's own point covers all of it: the holder's other children are hidden.
            if (entry.mountPoint == holder->mountPoint) {
                isCovering = true;
                next = &entry;
            } else if (!isCovering &&
                       (next == nullptr || entry.mountPoint.size() >= next->mountPoint.size())) {
                next = &entry;
            }
        }
        if (next == nullptr) break;
        holder = next;
    }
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
        const std::optional<platform::SettingsKey> key = openRegistryKey(hive, kVolumeMapKey);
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
    const LetterMounts lettersBefore = letterMounts(foldersBefore, before);
    const LetterMounts lettersAfter = letterMounts(foldersAfter, after);
    const MountsById beforeById = indexById(before);
    const MountsById afterById = indexById(after);
    for (char16_t letter = u'A'; letter <= u'Z'; ++letter) {
        const std::optional<LetterMount> old = letterMountOf(lettersBefore, letter);
        const std::optional<LetterMount> now = letterMountOf(lettersAfter, letter);
        if (!old && !now) continue;
        if (!old) {
            change.arrivedLetters |= letterBit(letter);
        } else if (!now) {
            change.removedLetters |= letterBit(letter);
        } else if (!(*old == *now)) {
            // A mount on or above the folder covers the old one, which stays: media in an empty drive. Any
            // other change means the volume that held the letter went.
            const bool isCovered = now->pointLength > old->pointLength && hasLetterMount(afterById, *old);
            if (!isCovered) change.removedLetters |= letterBit(letter);
            change.arrivedLetters |= letterBit(letter);
        }
    }
    for (const MountEntry& entry : before.entries())
        if (!hasMount(afterById, entry)) change.mountsRemoved = true;
    for (const MountEntry& entry : after.entries())
        if (!hasMount(beforeById, entry)) change.mountsAdded = true;
    return change;
}

} // namespace Zh::Zbl
