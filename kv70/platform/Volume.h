#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "kv70/platform/String.h"

namespace Zh::Zbl {

class Path;

// Volumes on this system. A drive letter names a folder, as Path.h's systemPathFor maps it:
// - "C:" is the root of the file system: a fixed disk, always listed.
// - Another letter is a volume when the settings store maps it (kVolumeMapKey, user hive before machine hive)
//   and its folder exists.
// - Its kind comes from the mount that holds the folder (the mount that a path lookup of the folder ends in:
//   the longest mount point that contains it, of stacked mounts the top one, and never a mount hidden by
//   another mounted over its parent): network file systems 16, iso9660 and udf 2, a block device that sysfs
//   marks removable 4 for A: and B: and 8 for other letters, everything else 1.
// - A removable or optical volume is ready when its folder can be opened and read: a kind taken from the
//   holding mount already means that media is mounted, so only a mount whose media is gone (reads fail with
//   EIO or ENOMEDIUM) is not ready. A folder that cannot be opened at all counts as ready, as a drive whose
//   device cannot be opened does.
// - A letter once held by a removable or optical mount stays that drive for the process (while it maps to
//   the same folder). When that mount goes, the folder beneath (the empty mount point, which looks like a
//   fixed disk) is the drive without media: not ready, so not listed, and path queries refuse it without
//   touching the folder, until a removable or optical mount holds the folder again. A: and B: without media
//   are listed all the same, as a floppy drive always is.
// - The list is in letter order.
//
// Device notifications: in place of a hidden window, a watcher thread waits on /proc/self/mountinfo, which
// wakes poll (POLLPRI) on every change of the process's mount table. At each change the watcher compares the
// mount table and the mapped folders with those it saw at the previous change: a letter arrives when a mount
// comes to hold its folder (a mount on or above it) or its folder has appeared; it goes when the mount that
// held it goes or its folder has vanished. A letter whose mount went while its folder stays behind on the
// mount beneath goes and arrives again, so that the volume list follows it. A folder that is made or removed,
// or a mapping that is changed in the settings store, touches no mount, so it is noticed only at the next
// change of the mount table (or by an arrival broadcast). A mount change that touches no letter is delivered
// as a broadcast of any other type. There is no source of device-interface broadcasts here: interfaceChanged
// is only reached through deliverInterfaceBroadcast.

/** One volume of the volume list. */
struct VolumeInfo {
    String root;                // "X:", upper-case, no backslash
    std::int32_t kindFlags = 0; // VolumeKind
    char16_t letter = 0;
};

enum VolumeKind : std::int32_t {
    kVolumeOther = 0,
    kVolumeFixed = 1, // also a volume whose holding mount cannot be found
    kVolumeOptical = 2,
    kVolumeFloppy = 4, // removable A: or B:, never probed
    kVolumeRemovable = 8,
    kVolumeNetwork = 16,
};

/** What a device-interface broadcast carries. */
struct DeviceInterfaceBroadcast {
    std::uint8_t classId[16]{};
    String name;
};

/** A receiver of device-change broadcasts, registered with DeviceNotifier::addReceiver and not owned by it.
    Called on the watcher thread (or the thread that injects a broadcast) with the receiver list's lock held.
    From inside a call a receiver may add or remove receivers, itself included, query the volume list and
    even stop the notifier. It must not wait for another thread that may be starting or stopping the
    notifier or adding or removing a receiver: that thread waits for the lock that the call holds. The
    bases are empty. */
class DeviceNotificationHelper {
public:
    virtual ~DeviceNotificationHelper() = default;
    /** A device of any kind other than a volume arrived (removed false) or went. */
    virtual void deviceChanged(bool removed);
    virtual void interfaceChanged(bool removed, const DeviceInterfaceBroadcast& broadcast);
    /** letter is 'A' to 'Z' (or beyond 'Z' for the six high bits of a unit mask). */
    virtual void driveChanged(bool removed, char16_t letter);
};

struct MountChange;

/** The process-wide device notifier: the receiver list with its lock and the mount-table watcher. Started and
    stopped by the library's start and exit on one thread; receivers are added, removed and served from any
    thread. The list's lock lives for the process. */
class DeviceNotifier {
public:
    /** True, also when already started; false (and nothing kept) when the watcher cannot be set up. */
    static bool start();
    /** Waits for a broadcast that another thread is serving, then ends the watcher. Called from inside a
        receiver's call, it only marks the notifier stopped (the rest of the broadcast is not served) and asks
        the watcher to end; the watcher is joined by the next start or stop made outside a broadcast, or by
        the end of the broadcast when that runs on another thread than the watcher. */
    static void stop();
    static bool isStarted();
    /** Appends, or removes the first occurrence, under the list's lock. The list does not depend on the
        notifier running: a receiver added before the start is served once it runs, and one removed while
        it is stopped is never served again. Stop keeps the list. */
    static void addReceiver(DeviceNotificationHelper* receiver);
    static void removeReceiver(DeviceNotificationHelper* receiver);

    /** The names the running notifier goes by (empty while stopped): the class name is unique to this copy
        of the library in the process, the window name carries the product id. The watcher thread is named
        after the window (cut to 15 bytes by the system). */
    static String className();
    static String windowName();

    // Broadcasts served as the watcher serves them (the window procedure's rules), under the list's lock and
    // in list order; nothing while stopped. Also the way to drive receivers without touching mounts.
    /** For every bit i set, low bit first: every receiver's driveChanged(removed, 'A' + i). */
    static void deliverVolumeBroadcast(bool removed, std::uint32_t unitMask);
    /** Every receiver's deviceChanged, then its interfaceChanged when it is still at its place. */
    static void deliverInterfaceBroadcast(bool removed, const DeviceInterfaceBroadcast& broadcast);
    /** Every receiver's deviceChanged. */
    static void deliverOtherBroadcast(bool removed);
    /** One change of the mount table as the watcher delivers it: the removed letters, then the arrived ones;
        a change without letters as an other broadcast, removed when a mount went, arrived when one came;
        nothing when no mount came or went. */
    static void deliverMountChange(const MountChange& change);
};

/** "Zh-XXXX-DeviceNotificationWindow" with the four X replaced by the id's bytes, most significant first; a
    byte below 32 becomes '?'. */
String deviceNotificationWindowName(std::uint32_t productId);

/** The process-wide list of mounted, ready volumes that path queries consult. Started after the device
    notifier; all access holds the list's lock, which lives for the process and is taken after the
    notifier's, never before it. Path queries (fileExists, isDirectory) check drive letters against it only
    while it is started: tools that query paths without starting the library see every mapped volume. */
class VolumeList {
public:
    /** True. Registers the list's receiver with the device notifier, then scans the volumes; it is started
        once the scan is done. A scan that throws (std::bad_alloc) leaves it stopped, without its receiver. */
    static bool start();
    static void stop();
    static bool isStarted();
    /** Rebuilds the list while started; true when it is not empty. Takes the list's lock (a caller may hold
        it). */
    static bool rescan();
    /** A drive change, only while started: an arrival rescans; a removal then drops the record whose root
        equals info.root exactly. */
    static void volumeChanged(bool removed, const VolumeInfo& info);
    /** A copy of the list. */
    static std::vector<VolumeInfo> volumes();
};

/** The record whose root equals root unit by unit; false when there is none. */
bool findVolume(const String& root, VolumeInfo& info);
/** The path's volume, upper-cased, looked up with findVolume. */
bool isVolumeListed(const Path& path, VolumeInfo& info);
bool isVolumeReady(const VolumeInfo& info);
/** The path queries' gate in one step under the list's lock: true while the list is stopped, for a path
    without a drive letter, and for one whose volume is listed. */
bool passesVolumeGate(const Path& path);

/** What the volume list's scans read in place of the process's mount table and of /sys. */
struct VolumeSourceForTesting {
    std::string mountTable; // mountinfo text
    std::string sysRoot;
};
/** Any thread; nullopt returns the scans to the system's own. */
void setVolumeSourceForTesting(std::optional<VolumeSourceForTesting> source);

/** True for a null or empty channel and for a name that begins with '+'. */
bool isTraceChannelEnabled(const char16_t* channel);
/** On an enabled channel: "<channel without its leading '+' or '-'>: <message>\n", to the captured hook when
    one is set, else to standard error while a debugger is attached (TracerPid), else nowhere. */
void trace(const char16_t* channel, const String& message);
/** Receives every traced line instead of the output; an empty function removes it. Any thread; the hook is
    called without a lock held, so it may trace or replace itself. */
void setTraceHookForTesting(std::function<void(const String& line)> hook);

// The source of volumes: the mount table and the mapped folders.

/** One line of /proc/self/mountinfo. */
struct MountEntry {
    std::int32_t id = 0;
    std::int32_t parentId = 0;
    std::uint32_t major = 0;
    std::uint32_t minor = 0;
    std::string mountPoint; // escapes (\040 and the like) resolved
    std::string fileSystemType;
    std::string source;
};

class MountTable {
public:
    /** Lines that do not have the mountinfo shape are skipped. */
    static MountTable parse(const std::string& text);
    /** The calling process's table; empty when it cannot be read. */
    static MountTable readCurrent();

    const std::vector<MountEntry>& entries() const { return list; }
    /** The mount that a lookup of realFolder (an absolute path without "." or ".." parts) ends in: from the
        namespace's root (a mount whose parent is not in the table) down the tree, each step to the child
        with the longest point that contains the folder, or to a child mounted on the step's own point,
        which hides its siblings. Of mounts stacked on one point, the last. Null when no root contains it. */
    const MountEntry* holderOf(const std::string& realFolder) const;
    bool contains(std::int32_t mountId) const;

private:
    std::vector<MountEntry> list;
};

/** The kind flags of a volume on that mount; sysRoot is where sysfs lies ("/sys"). */
std::int32_t volumeKindFlags(const MountEntry& holder, char16_t letter, const std::string& sysRoot = "/sys");

/** A drive letter other than C: that the settings store maps, with the real path of its existing folder. */
struct MappedFolder {
    char16_t letter = 0;
    std::string folder;
};
/** In letter order. */
std::vector<MappedFolder> mappedVolumeFolders();

/** The letters that one change of the mount table brings and takes, as unit masks (bit 0 for 'A'), and
    whether any mount came or went (DeviceNotifier::deliverMountChange). */
struct MountChange {
    std::uint32_t removedLetters = 0;
    std::uint32_t arrivedLetters = 0;
    bool mountsRemoved = false;
    bool mountsAdded = false;
};
MountChange compareMounts(const std::vector<MappedFolder>& foldersBefore, const MountTable& before,
                          const std::vector<MappedFolder>& foldersAfter, const MountTable& after);

} // namespace Zh::Zbl
