/*
 * Checks drive-letter handling from the bottom up: parsing mountinfo text, finding the mount that
 * holds a folder, classing it by kind and comparing two mount tables, then the notifier's
 * broadcasts and the volume list that follows them. The parsing tests feed in literal text and a
 * small sysfs tree, so they need no real mounts. The later fixtures start the notifier and the
 * list, inject broadcasts by hand and compare what the receivers recorded or which drives are
 * listed. Notifier, list, trace hook and settings root are shared by the tests of one process, so
 * each fixture or test puts back what it changed. The last test runs a separate probe program that
 * makes real mounts.
 */
#include "kv70/platform/Volume.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "kv70/platform/Library.h"
#include "kv70/platform/Path.h"
#include "kv70/platform/tests/FilesTestSupport.h"
#include "platform/settings/SettingsStore.h"
#include "platform/testing/ChildProcess.h"

using namespace Zh::Zbl;
using files_test::TempFolder;

namespace {

// Keeps the order of the list and puts a space after each root, so expected texts end in a space
// ("C: D: E: ") and a wrong order fails as plainly as a missing drive. An empty list gives an
// empty text.
std::string roots(const std::vector<VolumeInfo>& volumes) {
    std::string text;
    for (const VolumeInfo& volume : volumes)
        text += String::toUtf8(volume.root) + " ";
    return text;
}

// ---- mount table ----------------------------------------------------------------------------------------

struct LineCase {
    const char* line;
    // When false, the line must yield no entry, and the three expected texts below are not
    // compared.
    bool isKept;
    const char* mountPoint;
    const char* type;
    const char* source;
    const char* catches;
};
// The escapes are doubled for C++, so the parser sees the four characters \040 (octal for 32, a
// space) or \134 (octal for 92, a backslash) and must turn each into one character. The rejected
// rows each spoil one part of an otherwise well-formed line, apart from the empty one.
constexpr LineCase kLines[] = {
    {"36 35 98:0 /mnt1 /mnt2 rw,noatime master:1 - ext3 /dev/root rw,errors=continue", true, "/mnt2", "ext3",
     "/dev/root", "the mount point is the fifth field, not the root"},
    {"68 47 0:41 / /tmp/vt/m rw,relatime - tmpfs x rw", true, "/tmp/vt/m", "tmpfs", "x",
     "a line without optional fields"},
    {"70 47 0:42 / /a shared:2 master:7 propagate_from:1 - nfs4 srv:/x rw", true, "/a", "nfs4", "srv:/x",
     "several optional fields before the separator"},
    {"71 47 8:17 / /media/My\\040Disk rw - vfat /dev/sdb1 rw", true, "/media/My Disk", "vfat", "/dev/sdb1",
     "an escaped space in the mount point"},
    {"72 47 8:17 / /x\\134y rw - ext4 /dev/sda1 rw", true, "/x\\y", "ext4", "/dev/sda1",
     "an escaped backslash"},
    {"73 47 8:17 / /x rw ext4 /dev/sda1 rw", false, "", "", "", "no separator field"},
    {"74 47 8:17 / /x rw -", false, "", "", "", "nothing after the separator"},
    {"x 47 8:17 / /x rw - ext4 /dev/sda1 rw", false, "", "", "", "an id that is no number"},
    {"75 47 817 / /x rw - ext4 /dev/sda1 rw", false, "", "", "", "a device number without its colon"},
    {"76 47 8:17 / relative rw - ext4 /dev/sda1 rw", false, "", "", "", "a mount point that is not absolute"},
    {"", false, "", "", "", "an empty line"},
};

// Parses each row as a table of its own, then a table of three lines to show that a bad line in
// the middle costs neither of its neighbours.
TEST(MountTable, readsTheMountinfoFieldsAndSkipsMalformedLines) {
    for (const LineCase& c : kLines) {
        SCOPED_TRACE(c.catches);
        const MountTable table = MountTable::parse(c.line);
        // An assertion that ends the test, because the checks below index entry 0.
        ASSERT_EQ(table.entries().size(), c.isKept ? 1u : 0u);
        if (!c.isKept) continue;
        EXPECT_EQ(table.entries()[0].mountPoint, c.mountPoint);
        EXPECT_EQ(table.entries()[0].fileSystemType, c.type);
        EXPECT_EQ(table.entries()[0].source, c.source);
    }
    // The last line has no newline at its end and must still be read.
    const MountTable table = MountTable::parse("36 35 98:3 / / rw - ext4 /dev/sda1 rw\ngarbage\n"
                                               "37 36 0:41 / /tmp rw - tmpfs tmpfs rw");
    ASSERT_EQ(table.entries().size(), 2u);
    EXPECT_EQ(table.entries()[0].id, 36);
    // The third field, 98:3, is split at its colon into major 98 and minor 3.
    EXPECT_EQ(table.entries()[0].major, 98u);
    EXPECT_EQ(table.entries()[0].minor, 3u);
    EXPECT_EQ(table.entries()[1].parentId, 36);
}

// Entries 3 and 4 share the mount point /media/usb, so length alone cannot choose between them and
// the later line wins. /media/usbx begins with the text /media/usb, but the match would end in the
// middle of a name, so the answer falls back to entry 2 at /media.
TEST(MountTable, theLongestContainingMountPointHoldsAFolder) {
    const MountTable table = MountTable::parse("1 0 8:1 / / rw - ext4 /dev/sda1 rw\n"
                                               "2 1 0:40 / /media rw - tmpfs a rw\n"
                                               "3 2 8:17 / /media/usb rw - vfat /dev/sdb1 rw\n"
                                               "4 2 0:41 / /media/usb rw - tmpfs b rw\n");
    struct Case {
        const char* folder;
        std::int32_t holder;
        const char* catches;
    };
    const Case cases[] = {
        {"/", 1, "the root holds itself"},
        {"/home/a", 1, "the root holds what nothing else does"},
        {"/media", 2, "a mount point holds itself"},
        {"/media/usbx", 2, "a prefix that stops inside a name does not hold"},
        {"/media/usb/sub", 4, "of mounts stacked on one point, the last is on top"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        const MountEntry* holder = table.holderOf(c.folder);
        ASSERT_NE(holder, nullptr);
        EXPECT_EQ(holder->id, c.holder);
    }
    // With no entries nothing can hold a folder, and callers get a null pointer that they must
    // check.
    EXPECT_EQ(MountTable::parse("").holderOf("/a"), nullptr);
}

// The longest matching mount point is not enough here: the parent ids, the second field of each
// line, decide what is visible.
TEST(MountTable, aMountHiddenByAnotherOnItsParentsPointHoldsNothing) {
    struct Case {
        const char* table;
        const char* folder;
        std::int32_t holder;
        const char* catches;
    };
    // In the first row entry 3 matches /media/usb/sub best, but entry 4 is mounted on its parent
    // 2's own point and so covers entry 3, another child of 2. In the second row the stick's
    // parent is the covering mount 4, so it lies on top and wins. In the last row entries 2 and 3
    // name each other as parent, so no walk down from entry 1 meets them and entry 1 holds the
    // folder.
    const Case cases[] = {
        {"1 0 8:1 / / rw - ext4 /dev/sda1 rw\n"
         "2 1 0:40 / /media rw - tmpfs a rw\n"
         "3 2 8:17 / /media/usb rw - vfat /dev/sdb1 rw\n"
         "4 2 0:41 / /media rw - tmpfs b rw\n",
         "/media/usb/sub", 4, "a mount over /media hides the stick mounted beneath it"},
        {"1 0 8:1 / / rw - ext4 /dev/sda1 rw\n"
         "2 1 0:40 / /media rw - tmpfs a rw\n"
         "4 2 0:41 / /media rw - tmpfs b rw\n"
         "5 4 8:17 / /media/usb rw - vfat /dev/sdb1 rw\n",
         "/media/usb/sub", 5, "a stick mounted on the covering mount is seen"},
        {"1 0 8:1 / / rw - ext4 /dev/sda1 rw\n"
         "2 1 0:40 / /media rw - tmpfs a rw\n"
         "3 2 8:17 / /media/usb rw - vfat /dev/sdb1 rw\n"
         "4 3 0:41 / /media/usb rw - tmpfs b rw\n",
         "/media/usb", 4, "a mount stacked on its parent's point is on top"},
        {"1 0 8:1 / / rw - ext4 /dev/sda1 rw\n"
         "2 3 0:40 / /a rw - tmpfs a rw\n"
         "3 2 0:41 / /a/b rw - tmpfs b rw\n",
         "/a/b", 1, "mounts whose parents loop are reached from no root"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        const MountTable table = MountTable::parse(c.table);
        const MountEntry* holder = table.holderOf(c.folder);
        ASSERT_NE(holder, nullptr);
        EXPECT_EQ(holder->id, c.holder);
    }
}

// A sysfs tree of its own: disk 8:16 is removable, its partition 8:17 lies under it, disk 8:0 is not.
class FakeSysfs {
public:
    // Lays out what a lookup by device number needs: dev/block/MAJOR:MINOR links to the disk's or
    // partition's folder under block. The partition's folder has no "removable" file of its own,
    // so for 8:17 the flag has to come from the disk's folder above it.
    FakeSysfs() {
        namespace fs = std::filesystem;
        const fs::path root = folder.system();
        fs::create_directories(root / "block/sdb/sdb1");
        fs::create_directories(root / "block/sda");
        fs::create_directories(root / "dev/block");
        files_test::writeFile((root / "block/sdb/removable").string(), "1\n");
        files_test::writeFile((root / "block/sda/removable").string(), "0\n");
        // The link targets are relative to dev/block, so two steps up lead back to the tree's root
        // wherever the temporary folder lies.
        fs::create_directory_symlink("../../block/sdb", root / "dev/block/8:16");
        fs::create_directory_symlink("../../block/sdb/sdb1", root / "dev/block/8:17");
        fs::create_directory_symlink("../../block/sda", root / "dev/block/8:0");
    }
    const std::string& root() const { return folder.system(); }

private:
    TempFolder folder;
};

// Hands the sysfs root in as an argument, so the outcome does not depend on the disks of the
// machine that runs the test.
TEST(MountTable, volumeKindFollowsTheHoldingMount) {
    const FakeSysfs sysfs;
    struct Case {
        const char* line;
        char16_t letter;
        std::int32_t kind;
        const char* catches;
    };
    // The network and optical rows are told by file system type, as their device numbers have no
    // link in the tree. The letter matters just for a removable device: the same 8:17 line gives
    // removable for E: and floppy for A: and B:, while the fixed disk 8:0 stays fixed even as A:.
    const Case cases[] = {
        {"1 0 0:50 / /n rw - nfs4 srv:/e rw", u'D', kVolumeNetwork, "nfs"},
        {"1 0 0:50 / /n rw - cifs //srv/e rw", u'D', kVolumeNetwork, "an SMB share"},
        {"1 0 0:50 / /n rw - fuse.sshfs u@h: rw", u'D', kVolumeNetwork, "a FUSE network file system"},
        {"1 0 11:0 / /cd ro - iso9660 /dev/sr0 ro", u'D', kVolumeOptical, "a CD"},
        {"1 0 11:0 / /cd ro - udf /dev/sr0 ro", u'D', kVolumeOptical, "a DVD"},
        {"1 0 8:16 / /usb rw - vfat /dev/sdb rw", u'E', kVolumeRemovable, "a removable whole disk"},
        {"1 0 8:17 / /usb rw - vfat /dev/sdb1 rw", u'E', kVolumeRemovable, "a partition of a removable disk"},
        {"1 0 8:17 / /usb rw - vfat /dev/sdb1 rw", u'A', kVolumeFloppy, "removable A: is a floppy drive"},
        {"1 0 8:17 / /usb rw - vfat /dev/sdb1 rw", u'B', kVolumeFloppy, "removable B: is a floppy drive"},
        {"1 0 8:0 / /data rw - ext4 /dev/sda rw", u'A', kVolumeFixed, "a fixed disk, whatever the letter"},
        {"1 0 0:41 / /t rw - tmpfs tmpfs rw", u'E', kVolumeFixed, "a memory file system is a fixed disk"},
        {"1 0 9:9 / /t rw - ext4 /dev/md9 rw", u'E', kVolumeFixed, "a device that sysfs does not know"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        const MountTable table = MountTable::parse(c.line);
        // A line that failed to parse would otherwise make entry 0 an access out of range.
        ASSERT_EQ(table.entries().size(), 1u);
        EXPECT_EQ(volumeKindFlags(table.entries()[0], c.letter, sysfs.root()), c.kind);
    }
}

// One step from a table before to a table after. Both texts are appended to the root mount, so an
// empty text means that the root alone is mounted.
struct ChangeCase {
    const char* before;
    const char* after;
    // Bit masks of letters in which bit 0 is A:, so E: is bit 4 (16) and F: is bit 5 (32).
    std::uint32_t removed;
    std::uint32_t arrived;
    bool mountsRemoved;
    bool mountsAdded;
    const char* catches;
};
constexpr std::uint32_t kE = 1u << 4;
constexpr std::uint32_t kF = 1u << 5;
constexpr const char* kRoot = "1 0 8:1 / / rw - ext4 /dev/sda1 rw\n";
constexpr const char* kMedia = "2 1 0:40 / /media rw - tmpfs a rw\n";
constexpr const char* kOnE = "5 1 0:41 / /vol/e rw - tmpfs e rw\n";
// The same mount point as kOnE under another mount id, 6 instead of 5, which is what marks it as a
// new mount and not the old one.
constexpr const char* kOnEAgain = "6 1 0:42 / /vol/e rw - tmpfs e rw\n";
// Mounted on /vol, so it holds both /vol/e and /vol/f.
constexpr const char* kAboveF = "7 1 0:43 / /vol rw - tmpfs v rw\n";

// The mapped folders are the same before and after, so each difference comes from the mounts. A
// mount over E:'s folder reports an arrival with no removal, whereas its unmount reports both,
// since the folder beneath is then what E: shows.
TEST(MountTable, changesBringAndTakeTheLettersTheyTouch) {
    const std::string root = kRoot;
    const ChangeCase cases[] = {
        {kRoot, "", 0, 0, false, false, "nothing changed"},
        {kRoot, kMedia, 0, 0, false, true, "a mount that holds no letter"},
        {kMedia, "", 0, 0, true, false, "an unmount that holds no letter"},
        {"", kOnE, 0, kE, false, true, "a mount on a folder is media arriving, the covered folder stays"},
        {kOnE, "", kE, kE, true, false, "an unmount takes the letter, and the folder beneath brings it back"},
        {kOnE, kOnEAgain, kE, kE, true, true, "a mount replaced on the same point"},
        {"", kAboveF, 0, kE | kF, false, true, "a mount above two folders brings both"},
    };
    // The folders need not exist on disk; the comparison is given their paths as text.
    const std::vector<MappedFolder> folders = {{u'E', "/vol/e"}, {u'F', "/vol/f"}};
    for (const ChangeCase& c : cases) {
        SCOPED_TRACE(c.catches);
        const MountTable before = MountTable::parse(root + c.before);
        const MountTable after = MountTable::parse(root + c.after);
        // The two mount flags are expected even where no letter is touched, as in the second and
        // third rows; the notifier uses them to send a broadcast that names no drive.
        const MountChange change = compareMounts(folders, before, folders, after);
        EXPECT_EQ(change.removedLetters, c.removed);
        EXPECT_EQ(change.arrivedLetters, c.arrived);
        EXPECT_EQ(change.mountsRemoved, c.mountsRemoved);
        EXPECT_EQ(change.mountsAdded, c.mountsAdded);
    }
}

// The counterpart of the test above: the table stays the same and the mapped folders differ.
TEST(MountTable, aFolderThatComesOrGoesBringsOrTakesItsLetter) {
    const MountTable table = MountTable::parse(kRoot);
    const std::vector<MappedFolder> withE = {{u'E', "/vol/e"}};
    EXPECT_EQ(compareMounts({}, table, withE, table).arrivedLetters, kE);
    EXPECT_EQ(compareMounts(withE, table, {}, table).removedLetters, kE);
    // Unlike an unmount, losing the folder leaves nothing beneath that could bring the letter
    // back.
    EXPECT_EQ(compareMounts(withE, table, {}, table).arrivedLetters, 0u);
}

// ---- window name and trace channel ----------------------------------------------------------------------

TEST(DeviceNotifier, windowNameCarriesTheProductIdBytes) {
    struct Case {
        std::uint32_t id;
        const char16_t* name;
        const char* catches;
    };
    const Case cases[] = {
        {0x41620064, u"Zh-Ab?d-DeviceNotificationWindow", "most significant byte first; a zero byte is '?'"},
        {0x5A68243E, u"Zh-Zh$>-DeviceNotificationWindow", "the product's own id"},
        {0x3F3F3F3F,
         u"Zh-?"
         u"?"
         u"?"
         u"?-DeviceNotificationWindow",
         "no id stored yet"},
        {0x1F202020, u"Zh-?   -DeviceNotificationWindow", "31 is below the printable range, 32 is not"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        EXPECT_EQ(deviceNotificationWindowName(c.id), String(c.name));
    }
}

// The first character decides: '+' turns a channel on, and '-' or no mark leaves it off. A null or
// empty channel counts as on.
TEST(Trace, onlyChannelsMarkedWithAPlusAreEnabled) {
    EXPECT_TRUE(isTraceChannelEnabled(nullptr));
    EXPECT_TRUE(isTraceChannelEnabled(u""));
    EXPECT_TRUE(isTraceChannelEnabled(u"+Zbl.VolumeInfo.rescanInternal"));
    EXPECT_FALSE(isTraceChannelEnabled(u"-Zbl.VolumeInfo.rescanInternal"));
    EXPECT_FALSE(isTraceChannelEnabled(u"Zbl.VolumeInfo.rescanInternal"));
}

// Three messages go in and two lines come out, as the '-' channel writes nothing. A null channel
// still gets the colon, with no name before it.
TEST(Trace, writesTheChannelWithoutItsMarkAndTheMessageAsOneLine) {
    std::vector<String> lines;
    setTraceHookForTesting([&](const String& line) { lines.push_back(line); });
    trace(u"+Zbl.VolumeInfo.rescanInternal", u"unknown DriveType: 7");
    trace(u"-Zbl.Off", u"never");
    trace(nullptr, u"plain");
    // The hook refers to the local vector, so it has to be gone before the test returns.
    setTraceHookForTesting({});
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], String(u"Zbl.VolumeInfo.rescanInternal: unknown DriveType: 7\n"));
    EXPECT_EQ(lines[1], String(u": plain\n"));
}

// Shows that a hook may be replaced from another thread while it runs, which would deadlock or
// stall if the trace call kept its lock.
TEST(Trace, aHookRunsWithoutHoldingTheHookLock) {
    std::vector<String> lines;
    std::future<void> replaced;
    std::thread replacer;
    setTraceHookForTesting([&](const String& line) {
        lines.push_back(line);
        // Starts the second thread once only; assigning to a thread object that is still joinable
        // would end the process.
        if (replacer.joinable()) return;
        // Another thread replaces the hook while this one runs; with the lock held it would wait for the end.
        std::packaged_task<void()> task([] { setTraceHookForTesting({}); });
        // The future has to be taken before the task is moved into the thread.
        replaced = task.get_future();
        replacer = std::thread(std::move(task));
        // A bounded wait turns a held lock into a failed check after 2 s instead of a hang.
        EXPECT_EQ(replaced.wait_for(std::chrono::seconds(2)), std::future_status::ready);
    });
    trace(u"+Outer", u"x");
    // The thread has to be joined before its object is destroyed, or the process would end.
    replacer.join();
    setTraceHookForTesting({});
    EXPECT_EQ(lines, std::vector<String>{String(u"Outer: x\n")});
}

// ---- receivers ------------------------------------------------------------------------------------------

/** Records the calls made on the test's own thread; the watcher may serve real mount changes meanwhile. */
class Recorder : public DeviceNotificationHelper {
public:
    // Remembers the constructing thread as the owner. The record is kept by reference and shared
    // among recorders, so one vector shows the order of calls across receivers; it must outlive
    // them.
    Recorder(std::vector<std::string>& record, std::string receiverName)
        : log(record), name(std::move(receiverName)), owner(std::this_thread::get_id()) {}
    // Records the call before acting on it, so a receiver that removes itself or stops the
    // notifier still appears in the log for that broadcast.
    void deviceChanged(bool removed) override {
        note("device" + std::string(removed ? "-" : "+"));
        if (!isOwnerThread()) return;
        if (removeSelfOnDevice) DeviceNotifier::removeReceiver(this);
        // Taking the flag and clearing it in one step makes the stop happen once, so the same
        // recorder can be served normally after a restart.
        if (stopOnDevice.exchange(false)) {
            DeviceNotifier::stop();
            wasStartedAfterStop = DeviceNotifier::isStarted();
        }
    }
    void interfaceChanged(bool removed, const DeviceInterfaceBroadcast&) override {
        note("interface" + std::string(removed ? "-" : "+"));
    }
    // Writes the sign and the letter after the receiver's name, so that E: arriving at receiver a
    // reads "a+E".
    void driveChanged(bool removed, char16_t letter) override {
        note(std::string(removed ? "-" : "+") + static_cast<char>(letter));
        if (isOwnerThread() && removeSelfOnDrive) DeviceNotifier::removeReceiver(this);
    }
    // Set and acted on by the test's thread only; the watcher may call too but acts on nothing.
    bool removeSelfOnDevice = false;
    bool removeSelfOnDrive = false;
    std::atomic<bool> stopOnDevice{false};
    // Starts as true, so a check for false also proves that the stop was reached.
    bool wasStartedAfterStop = true;

private:
    bool isOwnerThread() const { return std::this_thread::get_id() == owner; }
    void note(const std::string& what) {
        // Dropping calls from other threads keeps the expected logs exact and means that the plain
        // vector needs no lock.
        if (isOwnerThread()) log.push_back(name + what);
    }
    std::vector<std::string>& log;
    std::string name;
    std::thread::id owner;
};

class Receivers : public ::testing::Test {
protected:
    // A failed assertion here makes the framework skip the test body.
    void SetUp() override { ASSERT_TRUE(DeviceNotifier::start()); }
    // Runs for recorders that a test never added or that removed themselves, so removing an absent
    // receiver has to be harmless. The notifier's list outlives a stop, and the recorders are
    // about to be destroyed, hence the removal. Each is taken out once, so a test must not leave a
    // recorder in the list twice.
    void TearDown() override {
        for (Recorder* r : {&a, &b, &c})
            DeviceNotifier::removeReceiver(r);
        DeviceNotifier::stop();
    }
    void addAll() {
        for (Recorder* r : {&a, &b, &c})
            DeviceNotifier::addReceiver(r);
    }
    // Declared before the recorders, which hold a reference to it: members are built in order of
    // declaration and destroyed in reverse.
    std::vector<std::string> log;
    Recorder a{log, "a"}, b{log, "b"}, c{log, "c"};
};

using Log = std::vector<std::string>;

// The letters form the outer loop and the receivers the inner one: bits 2 and 4 give C: to a and
// b, then E: to a and b. Bit 25 is Z:, the last letter.
TEST_F(Receivers, aUnitMaskServesEachLetterInAscendingOrderToEveryReceiverInListOrder) {
    DeviceNotifier::addReceiver(&a);
    DeviceNotifier::addReceiver(&b);
    DeviceNotifier::deliverVolumeBroadcast(false, (1u << 2) | (1u << 4));
    EXPECT_EQ(log, (Log{"a+C", "b+C", "a+E", "b+E"}));
    log.clear();
    DeviceNotifier::deliverVolumeBroadcast(true, 1u << 25);
    EXPECT_EQ(log, (Log{"a-Z", "b-Z"}));
}

// Removing a shifts the rest of the list down during the walk, and b must still get its turn. The
// second half does the same with b between two letters: c is served D:, and b is no longer there
// for E:.
TEST_F(Receivers, aReceiverThatRemovesItselfDoesNotMakeTheNextOneMissed) {
    addAll();
    a.removeSelfOnDevice = true;
    DeviceNotifier::deliverOtherBroadcast(true);
    EXPECT_EQ(log, (Log{"adevice-", "bdevice-", "cdevice-"}));
    log.clear();
    DeviceNotifier::deliverOtherBroadcast(false);
    EXPECT_EQ(log, (Log{"bdevice+", "cdevice+"})) << "a removed itself";

    log.clear();
    b.removeSelfOnDrive = true;
    DeviceNotifier::deliverVolumeBroadcast(false, (1u << 3) | (1u << 4));
    EXPECT_EQ(log, (Log{"b+D", "c+D", "c+E"})) << "b removed itself during the first letter";
}

// Each receiver gets its device call and its interface call before the next receiver is reached.
// As b leaves during the first of its two, "binterface+" is missing while c gets both.
TEST_F(Receivers, anInterfaceBroadcastSkipsTheSecondCallOfAReceiverThatRemovedItself) {
    addAll();
    b.removeSelfOnDevice = true;
    DeviceNotifier::deliverInterfaceBroadcast(false, DeviceInterfaceBroadcast{});
    EXPECT_EQ(log, (Log{"adevice+", "ainterface+", "bdevice+", "cdevice+", "cinterface+"}));
}

// The list a, b, a becomes b, a, so the second entry of a keeps its place at the end.
TEST_F(Receivers, removingTakesTheFirstOccurrenceOnlyAndAStoppedNotifierServesNoOne) {
    DeviceNotifier::addReceiver(&a);
    DeviceNotifier::addReceiver(&b);
    DeviceNotifier::addReceiver(&a);
    DeviceNotifier::removeReceiver(&a);
    DeviceNotifier::deliverOtherBroadcast(false);
    EXPECT_EQ(log, (Log{"bdevice+", "adevice+"}));

    DeviceNotifier::stop();
    log.clear();
    // Added while the notifier is stopped: the call is accepted, but the broadcast that follows
    // reaches nobody.
    DeviceNotifier::addReceiver(&c);
    DeviceNotifier::deliverOtherBroadcast(false);
    EXPECT_TRUE(log.empty());
    EXPECT_TRUE(DeviceNotifier::windowName().empty());
}

// From a, b, c the removals leave c, and adding a again puts it at the end. The changes made while
// stopped count, and the start brings back no old copy of the list.
TEST_F(Receivers, theListOutlivesAStopAndAReceiverRemovedMeanwhileIsNeverServed) {
    addAll();
    DeviceNotifier::stop();
    DeviceNotifier::removeReceiver(&b); // as its owner's destructor does after the library's exit
    DeviceNotifier::removeReceiver(&a);
    DeviceNotifier::addReceiver(&a);
    ASSERT_TRUE(DeviceNotifier::start());
    DeviceNotifier::deliverOtherBroadcast(false);
    EXPECT_EQ(log, (Log{"cdevice+", "adevice+"})) << "a came back after c while stopped, b went";
}

// The first stop comes from b in the middle of the walk, so c is not served. The second comes from
// c in the first of its two interface calls, so its second call is dropped.
TEST_F(Receivers, aStopFromInsideACallbackEndsTheBroadcastAndTheNotifierStartsAgain) {
    addAll();
    b.stopOnDevice = true;
    DeviceNotifier::deliverOtherBroadcast(true);
    EXPECT_EQ(log, (Log{"adevice-", "bdevice-"})) << "a stopped notifier serves no one more";
    EXPECT_FALSE(b.wasStartedAfterStop);
    EXPECT_FALSE(DeviceNotifier::isStarted());
    EXPECT_TRUE(DeviceNotifier::windowName().empty());

    log.clear();
    DeviceNotifier::deliverOtherBroadcast(false);
    EXPECT_TRUE(log.empty());
    // The receivers are not added again: the list was kept through the stop, and b's stop flag has
    // already cleared itself.
    ASSERT_TRUE(DeviceNotifier::start());
    DeviceNotifier::deliverVolumeBroadcast(false, 1u << 3);
    EXPECT_EQ(log, (Log{"a+D", "b+D", "c+D"}));

    log.clear();
    c.stopOnDevice = true;
    DeviceNotifier::deliverInterfaceBroadcast(false, DeviceInterfaceBroadcast{});
    EXPECT_EQ(log, (Log{"adevice+", "ainterface+", "bdevice+", "binterface+", "cdevice+"}))
        << "no second call once stopped";
    EXPECT_FALSE(DeviceNotifier::isStarted());
}

// Letters take precedence over the mount flags. The last row sets both flags and yet expects drive
// calls alone; the device broadcasts appear just where the letter masks are empty, removal before
// arrival.
TEST_F(Receivers, aMountChangeIsDeliveredOnlyWhenSomethingCameOrWent) {
    addAll();
    struct Case {
        MountChange change;
        Log expected;
        const char* catches;
    };
    const Case cases[] = {
        {MountChange{}, {}, "a wake-up that changed nothing"},
        {MountChange{0, 0, false, true}, {"adevice+", "bdevice+", "cdevice+"}, "a mount came"},
        {MountChange{0, 0, true, false}, {"adevice-", "bdevice-", "cdevice-"}, "a mount went"},
        {MountChange{0, 0, true, true},
         {"adevice-", "bdevice-", "cdevice-", "adevice+", "bdevice+", "cdevice+"},
         "one went and one came"},
        {MountChange{1u << 4, (1u << 4) | (1u << 5), true, true},
         {"a-E", "b-E", "c-E", "a+E", "b+E", "c+E", "a+F", "b+F", "c+F"},
         "letters first removed, then arrived, and no other broadcast"},
    };
    for (const Case& one : cases) {
        SCOPED_TRACE(one.catches);
        log.clear();
        DeviceNotifier::deliverMountChange(one.change);
        EXPECT_EQ(log, one.expected);
    }
}

// The class name is compared by its prefix and by being longer than it, since the rest differs
// from run to run.
TEST_F(Receivers, theRunningNotifierIsNamedAfterTheLibrarysProduct) {
    EXPECT_EQ(DeviceNotifier::windowName(), deviceNotificationWindowName(libraryProductId()));
    const String prefix = u"ZhDeviceNotificationWndClass";
    EXPECT_EQ(DeviceNotifier::className().substr(0, prefix.size()), prefix);
    EXPECT_GT(DeviceNotifier::className().size(), prefix.size()) << "the address that makes it unique";
    EXPECT_TRUE(DeviceNotifier::start()) << "a second start answers true";
}

// ---- volume list ----------------------------------------------------------------------------------------

/** A settings store of its own that maps D:, E: and G: to folders; G:'s folder does not exist. */
class Volumes : public ::testing::Test {
protected:
    // The order matters: the settings root is redirected before the mappings are written, and
    // these exist before the list starts, because its first scan reads them.
    void SetUp() override {
        platform::setSettingsRootForTesting(settings.system());
        std::filesystem::create_directories(volumes.system("d"));
        std::filesystem::create_directories(volumes.system("e"));
        files_test::writeFile(volumes.system("e/take.wav"), "x");
        map(platform::Hive::user, "D:", volumes.system("d"));
        map(platform::Hive::machine, "e:", volumes.system("e")); // names ignore case
        // The folder "g" is deliberately not created, so G: is mapped but stays unlisted until a
        // test makes the folder and sends an arrival.
        map(platform::Hive::user, "G:", volumes.system("g"));
        map(platform::Hive::user, "Gx", volumes.system("d")); // not a drive name
        ASSERT_TRUE(DeviceNotifier::start());
        ASSERT_TRUE(VolumeList::start());
    }
    // Stops the list before the notifier, then clears the overrides so that they do not carry over
    // into the next test. The mount source and the trace hook are cleared here for the tests and
    // derived fixtures that set them.
    void TearDown() override {
        VolumeList::stop();
        DeviceNotifier::stop();
        setVolumeSourceForTesting(std::nullopt);
        setTraceHookForTesting({});
        platform::setSettingsRootForTesting(std::nullopt);
    }
    // Changes the stored mapping without telling the list; a test that maps a drive after the
    // start has to send an arrival to have it read. The assertion inside leaves this helper alone,
    // so the calling test goes on after a failure.
    static void map(platform::Hive hive, const std::string& drive, const std::string& folder) {
        auto key = platform::SettingsKey::create(hive, kVolumeMapKey);
        ASSERT_TRUE(key && key->writeText(drive, folder));
    }
    static bool exists(const char16_t* text) { return fileExists(Path(String(text))); }

    TempFolder settings;
    TempFolder volumes;
};

// C: needs no mapping. G: is left out for its missing folder and "Gx" for its name, although that
// entry points to a folder that exists.
TEST_F(Volumes, listsTheRootAndEveryMappedFolderThatExistsInLetterOrder) {
    EXPECT_EQ(roots(VolumeList::volumes()), "C: D: E: ");
    VolumeInfo info;
    ASSERT_TRUE(findVolume(u"C:", info));
    EXPECT_EQ(info.kindFlags, kVolumeFixed);
    EXPECT_EQ(info.letter, u'C');
    EXPECT_FALSE(findVolume(u"c:", info)) << "the lookup itself is exact";
    EXPECT_TRUE(isVolumeListed(Path(String(u"e:\\take.wav")), info)) << "the path's volume is upper-cased";
    EXPECT_EQ(info.root, String(u"E:"));
    EXPECT_FALSE(isVolumeListed(Path(String(u"G:\\x")), info));
}

// A removal edits the list in place and an arrival scans anew. D:'s folder exists throughout, so
// D: stays away after its removal and returns as a side effect of G:'s arrival.
TEST_F(Volumes, aRemovalDropsOnlyAListedLetterAndAnArrivalRescans) {
    DeviceNotifier::deliverVolumeBroadcast(true, 1u << 6); // G:, never listed
    EXPECT_EQ(roots(VolumeList::volumes()), "C: D: E: ");
    DeviceNotifier::deliverVolumeBroadcast(true, 1u << 3);
    EXPECT_EQ(roots(VolumeList::volumes()), "C: E: ") << "the others keep their order";

    std::filesystem::create_directories(volumes.system("g"));
    EXPECT_EQ(roots(VolumeList::volumes()), "C: E: ") << "nothing is noticed without a broadcast";
    DeviceNotifier::deliverVolumeBroadcast(false, 1u << 6);
    EXPECT_EQ(roots(VolumeList::volumes()), "C: D: E: G: ") << "an arrival rescans every drive";
}

// The broadcast takes E: off the list while its folder and file remain on disk, so the refusals
// that follow come from the list and not from the file system.
TEST_F(Volumes, pathQueriesRefuseAnUnlistedDriveOnlyWhileTheListRuns) {
    EXPECT_TRUE(exists(u"E:\\take.wav"));
    EXPECT_TRUE(isDirectory(Path(String(u"E:\\"))));
    DeviceNotifier::deliverVolumeBroadcast(true, 1u << 4);
    EXPECT_FALSE(exists(u"E:\\take.wav"));
    EXPECT_FALSE(exists(u"e:\\take.wav"));
    EXPECT_FALSE(isDirectory(Path(String(u"E:\\"))));
    // The system path is turned into a path on C:, which is still listed, and so reaches the file
    // that E: refuses.
    EXPECT_TRUE(fileExists(Path(pathTextFromSystem(volumes.system("e/take.wav")))))
        << "the same file through C: stays";

    VolumeList::stop();
    EXPECT_TRUE(exists(u"E:\\take.wav")) << "without the list every mapped volume is seen";
    EXPECT_TRUE(isDirectory(Path(String(u"E:\\"))));
}

// Calls the list's own handler directly instead of going through the notifier, to show that a late
// change cannot fill a stopped list.
TEST_F(Volumes, aStoppedListIsEmptyAndIgnoresBroadcasts) {
    VolumeList::stop();
    VolumeInfo info;
    EXPECT_FALSE(findVolume(u"C:", info));
    VolumeList::volumeChanged(false, VolumeInfo{u"D:", 0, u'D'});
    EXPECT_TRUE(VolumeList::volumes().empty());
    ASSERT_TRUE(VolumeList::start());
    EXPECT_EQ(roots(VolumeList::volumes()), "C: D: E: ") << "a second start scans again";
}

/** Scans that read a mount table of their own: the root file system, and the mounts that a test adds. */
class VolumesOnMounts : public Volumes {
protected:
    // Puts the root mount, id 1, before the given lines so that unmounted folders still have a
    // holder. The list is not told; the table takes effect at the next scan, which an arrival or a
    // start brings about.
    void mountTable(const std::string& lines) {
        setVolumeSourceForTesting(
            VolumeSourceForTesting{"1 0 8:1 / / rw - ext4 /dev/sda1 rw\n" + lines, sysfs.root()});
    }
    /** A mount of the removable partition 8:17 on a folder of the test's volumes. */
    std::string stickOn(const std::string& folder, int id = 30) const {
        // Parent 1 is the root line that mountTable adds. The path is resolved first because the
        // mount point has to match the folder's real path, and resolving throws if the folder does
        // not exist. Two sticks in one table need different ids.
        return std::to_string(id) + " 1 8:17 / " +
               std::filesystem::canonical(volumes.system(folder)).string() + " rw - vfat /dev/sdb1 rw\n";
    }
    /** What the watcher delivers when the mount that held the letter goes and the folder beneath stays. */
    static void mediaWent(char16_t letter) {
        // The bit is the letter's distance from A:, so E: gives 1 << 4. The removal has to come
        // first; the arrival then scans and finds the bare folder.
        DeviceNotifier::deliverVolumeBroadcast(true, 1u << (letter - u'A'));
        DeviceNotifier::deliverVolumeBroadcast(false, 1u << (letter - u'A'));
    }
    static std::int32_t kindOf(const char16_t* root) {
        VolumeInfo info;
        // -1 stands for a drive that is not listed, so a comparison with a kind fails instead of
        // reading an unset value.
        return findVolume(root, info) ? info.kindFlags : -1;
    }

    FakeSysfs sysfs;
};

// Follows E: from stick to bare folder and back. Its folder and take.wav exist all along, and
// after the unmount the root mount holds them, so a plain scan would list E: as fixed. The list
// has to remember that the drive was removable on this folder.
TEST_F(VolumesOnMounts, aRemovableDriveWhoseMediaWentIsRefusedUntilMediaComesBack) {
    mountTable(stickOn("e"));
    DeviceNotifier::deliverVolumeBroadcast(false, 1u << 4);
    EXPECT_EQ(roots(VolumeList::volumes()), "C: D: E: ");
    EXPECT_EQ(kindOf(u"E:"), kVolumeRemovable);

    // The empty mount point left behind looks like a fixed disk; it is the drive without media.
    mountTable("");
    mediaWent(u'E');
    EXPECT_EQ(roots(VolumeList::volumes()), "C: D: ");
    EXPECT_FALSE(exists(u"E:\\take.wav")) << "the folder beneath is not touched";
    // This arrival scans again, so E: is passed over by a fresh scan and not merely left out of an
    // old list.
    DeviceNotifier::deliverVolumeBroadcast(false, 1u << 3);
    EXPECT_EQ(roots(VolumeList::volumes()), "C: D: ") << "another letter's arrival does not bring it back";
    // A restart empties the list, but the memory of the removable drive has to survive it.
    VolumeList::stop();
    ASSERT_TRUE(VolumeList::start());
    EXPECT_EQ(roots(VolumeList::volumes()), "C: D: ") << "the drive is remembered across a restart";

    mountTable(stickOn("e"));
    DeviceNotifier::deliverVolumeBroadcast(false, 1u << 4);
    EXPECT_EQ(roots(VolumeList::volumes()), "C: D: E: ") << "the media arrival lists it again";
    EXPECT_TRUE(exists(u"E:\\take.wav"));
}

// Both drives lose their sticks in the same way, but A: stays listed, and as a floppy, while E:
// vanishes. Mapping E: to a different folder then drops what was remembered, because that memory
// belongs to the pair of letter and folder.
TEST_F(VolumesOnMounts, aFloppyDriveIsListedWithoutMediaAndAnotherMappingForgetsTheDrive) {
    std::filesystem::create_directories(volumes.system("a"));
    std::filesystem::create_directories(volumes.system("e2"));
    map(platform::Hive::user, "A:", volumes.system("a"));
    mountTable(stickOn("a") + stickOn("e", 31));
    // Bit 0 is A:. One arrival is enough for both sticks, as it rescans the other drives too.
    DeviceNotifier::deliverVolumeBroadcast(false, 1u);
    EXPECT_EQ(roots(VolumeList::volumes()), "A: C: D: E: ");
    EXPECT_EQ(kindOf(u"A:"), kVolumeFloppy);

    mountTable("");
    mediaWent(u'A');
    mediaWent(u'E');
    EXPECT_EQ(roots(VolumeList::volumes()), "A: C: D: ") << "A: and B: are listed whenever removable";
    EXPECT_EQ(kindOf(u"A:"), kVolumeFloppy);

    map(platform::Hive::user, "E:", volumes.system("e2"));
    DeviceNotifier::deliverVolumeBroadcast(false, 1u << 4);
    EXPECT_EQ(roots(VolumeList::volumes()), "A: C: D: E: ") << "E: now names another folder, a fixed one";
    EXPECT_EQ(kindOf(u"E:"), kVolumeFixed);
}

// The table set here has no root mount, so nothing holds the folders of D: and E:. Two lines are
// expected although three drives end up listed: C: causes none.
TEST_F(VolumesOnMounts, aFolderThatNoMountHoldsIsTracedAndListedAsAFixedDisk) {
    std::vector<String> lines;
    setTraceHookForTesting([&](const String& line) { lines.push_back(line); });
    setVolumeSourceForTesting(
        VolumeSourceForTesting{"5 1 0:41 / /elsewhere rw - tmpfs x rw\n", sysfs.root()});
    DeviceNotifier::deliverVolumeBroadcast(false, 1u << 3);
    // Removed before the checks, so that no later scan can add lines to the vector.
    setTraceHookForTesting({});
    const String expected = u"Zbl.VolumeInfo.rescanInternal: DriveType DRIVE_NO_ROOT_DIR detected!?!\n";
    EXPECT_EQ(lines, (std::vector<String>{expected, expected})) << "one line for D:, one for E:";
    EXPECT_EQ(roots(VolumeList::volumes()), "C: D: E: ");
    EXPECT_EQ(kindOf(u"E:"), kVolumeFixed);
}

// The throwing hook makes the scan itself fail: without a root mount the scan traces a line for
// D:, and the exception leaves through the trace call. The start must pass it on and must not
// leave a half-filled list marked as started.
TEST_F(VolumesOnMounts, aScanThatThrowsLeavesTheListStopped) {
    // The fixture has already started the list, and a failing first scan needs a fresh start.
    VolumeList::stop();
    setTraceHookForTesting([](const String&) { throw std::bad_alloc(); });
    setVolumeSourceForTesting(
        VolumeSourceForTesting{"5 1 0:41 / /elsewhere rw - tmpfs x rw\n", sysfs.root()});
    EXPECT_THROW(VolumeList::start(), std::bad_alloc);
    EXPECT_FALSE(VolumeList::isStarted());
    EXPECT_TRUE(exists(u"E:\\take.wav")) << "a stopped list refuses no drive";

    // The mount source stays as it was, so the next start meets the same missing holder and
    // succeeds because the hook no longer throws.
    setTraceHookForTesting({});
    ASSERT_TRUE(VolumeList::start());
    EXPECT_EQ(roots(VolumeList::volumes()), "C: D: E: ") << "the next start scans";
}

// ---- threads --------------------------------------------------------------------------------------------

/** Holds a broadcast until the test's thread has begun to stop, then queries the volume list. */
class SlowReceiver : public DeviceNotificationHelper {
public:
    // Signals that it is inside, waits for the test to announce the stop, then asks the list while
    // the stop is pending. If the stop held a lock that these queries need, the two threads would
    // deadlock here.
    void deviceChanged(bool) override {
        isInside = true;
        // Gives up after 200 waits of 10 ms, about 2 s, so a test that never announces its stop
        // does not hang.
        for (int i = 0; i < 200 && !isStopping; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // Long enough for the stop to have reached the lock that this call holds.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        VolumeInfo info;
        hasSeenC = findVolume(u"C:", info);
        listedCount = VolumeList::volumes().size();
        // Set last, so a stop that returns with this still false has not waited for the queries
        // above.
        isDone = true;
    }
    // The flags and results are atomic because the broadcasting thread writes what the test's
    // thread reads, and the other way round for isStopping.
    std::atomic<bool> isInside{false};
    std::atomic<bool> isStopping{false};
    std::atomic<bool> isDone{false};
    std::atomic<bool> hasSeenC{false};
    std::atomic<std::size_t> listedCount{0};
};

// Covers two orders of shutting down: the notifier alone with the list still running, and the list
// followed by the notifier. Either way the callback must still see C: and the stop must wait for
// it.
TEST_F(Volumes, aStopWaitsForACallbackThatIsQueryingTheVolumeList) {
    SlowReceiver slow;
    DeviceNotifier::addReceiver(&slow);
    // The broadcast needs a thread of its own, since the receiver blocks the thread that delivers
    // it.
    std::thread injector([] { DeviceNotifier::deliverOtherBroadcast(false); });
    while (!slow.isInside)
        std::this_thread::yield();
    // Announced before the call, because the stop does not return until the receiver has finished.
    slow.isStopping = true;
    DeviceNotifier::stop();
    EXPECT_TRUE(slow.isDone) << "the stop returned while the callback ran";
    injector.join();
    EXPECT_TRUE(slow.hasSeenC);
    // C:, D: and E:, the drives that the fixture makes available.
    EXPECT_EQ(slow.listedCount, 3u);
    EXPECT_FALSE(DeviceNotifier::isStarted());

    // The library's exit order: the list first, then the notifier.
    ASSERT_TRUE(DeviceNotifier::start());
    // The receiver is still in the notifier's list after the stop, so resetting its flags is
    // enough to use it again. The earlier join allows a new thread to be assigned below.
    slow.isInside = false;
    slow.isStopping = false;
    slow.isDone = false;
    injector = std::thread([] { DeviceNotifier::deliverOtherBroadcast(false); });
    while (!slow.isInside)
        std::this_thread::yield();
    slow.isStopping = true;
    VolumeList::stop();
    DeviceNotifier::stop();
    EXPECT_TRUE(slow.isDone);
    injector.join();
    EXPECT_TRUE(slow.hasSeenC) << "the list is emptied only after the callback";
    // The receiver is a local object and the notifier's list outlives a stop, so it has to be
    // taken out before it goes out of scope.
    DeviceNotifier::removeReceiver(&slow);
}

// Looks for deadlocks and crashes under contention. The results of the queries are ignored,
// because they depend on the moment at which they run.
TEST_F(Volumes, queriesAndBroadcastsRunAlongsideStartsAndStops) {
    std::atomic<bool> isDone{false};
    std::thread queries([&] {
        VolumeInfo info;
        while (!isDone) {
            findVolume(u"C:", info);
            exists(u"E:\\take.wav");
            isDirectory(Path(String(u"D:\\")));
            VolumeList::volumes();
        }
    });
    std::thread broadcasts([&] {
        while (!isDone) {
            DeviceNotifier::deliverVolumeBroadcast(true, 1u << 4);
            DeviceNotifier::deliverVolumeBroadcast(false, 1u << 4);
            DeviceNotifier::deliverOtherBroadcast(false);
        }
    });
    // The notifier is stopped in the even rounds only, so half of the 40 rounds restart the list
    // alone under a running notifier.
    for (int i = 0; i < 40; ++i) {
        VolumeList::stop();
        if (i % 2 == 0) DeviceNotifier::stop();
        VolumeInfo info;
        // Holds in spite of the other threads: this thread alone starts the list, and a broadcast
        // must not refill it while it is stopped.
        EXPECT_FALSE(findVolume(u"C:", info));
        if (!DeviceNotifier::start() || !VolumeList::start()) {
            // Records the failure and leaves the loop. An assertion would return from the test
            // with both threads still joinable, which ends the process.
            ADD_FAILURE() << "no start at round " << i;
            break;
        }
    }
    isDone = true;
    queries.join();
    broadcasts.join();
    // One last arrival scans every drive, so the final check does not depend on how the threads
    // interleaved.
    DeviceNotifier::deliverVolumeBroadcast(false, 1u << 4);
    EXPECT_EQ(roots(VolumeList::volumes()), "C: D: E: ");
}

// ---- a real mount -----------------------------------------------------------------------------------------

/** The probe runs in a mount namespace of its own and mounts a memory file system over the folder that holds
    D:'s and E:'s folders, unmounts it, and mounts it again to have a receiver stop the notifier from inside
    the watcher's call. It prints what the receivers were told and what the list holds. */
TEST_F(Volumes, aMountOverTheMappedFoldersReachesTheListFromTheWatcher) {
    // The probe gets the folder that holds "d" and "e" as its argument, and the fixture's settings
    // root through the environment, so it reads the same drive mappings in a process of its own.
    platform::testing::ChildProcess probe(VOLUME_MOUNT_PROBE_PATH, {volumes.system()},
                                          {{"WINPLATFORM_SETTINGS_ROOT", settings.system()}},
                                          platform::testing::ChildProcess::ErrorOutput::captured);
    ASSERT_TRUE(probe.started());
    // The wait is bounded, so a deadlock in the probe fails this test instead of blocking the run.
    const std::optional<int> code = probe.wait(std::chrono::seconds(20));
    ASSERT_TRUE(code.has_value()) << "the probe hangs";
    const std::string output = probe.output();
    // 77 is the probe's code for a system that allows it no mount namespace or no mount; its
    // output then gives the reason.
    if (*code == 77) GTEST_SKIP() << output;
    EXPECT_EQ(*code, 0) << output << probe.errorOutput();
    // The whole output is compared. The probe leaves out a line when an expected event does not
    // arrive in time, so a lost notification shows up as a missing line.
    EXPECT_EQ(output, "listed C: D: E:\n"
                      "removed D E on the watcher\n"
                      "listed C: and E:'s file is not seen\n"
                      "arrived D E on the watcher\n"
                      "listed C: D: E: and E:'s file is seen again\n"
                      "stopped from inside the watcher's call\n"
                      "listed C: D: E: after a new start\n");
}

} // namespace
