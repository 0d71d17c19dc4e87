/*
 * Checks the preset database against real files in the fixture's factory and user folders. A
 * typical test writes presets, calls configure and compares the lists, and often the files too,
 * with what it expects. Saving is tested through a manager, and one test holds a refresh up on a
 * pipe to prove that browsing goes on meanwhile. The database is a single object for the process,
 * so a test depends on its own configure to replace what an earlier one left.
 */
#include "kv70/framework/presets/PresetDatabase.h"

#include <chrono>
#include <fcntl.h>
#include <future>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

#include "kv70/framework/presets/tests/PresetFolders.h"

namespace Qaln::DB::testing {
namespace {

using Names = std::vector<std::string>;

// Tells a replaced file from one written in place: the path stays the same but the inode number
// changes. 0 stands for a file that cannot be examined.
ino_t inodeOf(const fs::path& file) {
    struct stat info {};
    return ::stat(file.c_str(), &info) == 0 ? info.st_ino : 0;
}

// Goes into subfolders and lists the folders as well. The names are sorted because directory
// iteration has no fixed order.
Names filesIn(const fs::path& folder) {
    Names names;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        names.push_back(fs::relative(entry.path(), folder).string());
    std::sort(names.begin(), names.end());
    return names;
}

using PresetDatabaseTest = PresetFolders;

TEST_F(PresetDatabaseTest, theFoldersLieUnderCommonProgramFilesAndDocuments) {
    Zh::Zbl::Path folder;
    EXPECT_FALSE(getFactoryPresetFolder(folder)) << "the factory folder is never made";
    fs::create_directories(factoryFolder());
    ASSERT_TRUE(getFactoryPresetFolder(folder));
    // Joining an empty part adds a trailing separator, which the returned folder path has too;
    // without it the two paths would compare unequal.
    EXPECT_EQ(fs::path(*Zh::Zbl::systemPathFor(folder.fullPath())), factoryFolder() / "");

    // The call succeeds although the folder is missing, because without create it only works out
    // the path.
    ASSERT_TRUE(getUserPresetFolder(folder, false));
    EXPECT_EQ(fs::path(*Zh::Zbl::systemPathFor(folder.fullPath())), userFolder() / "");
    EXPECT_FALSE(fs::exists(userFolder())) << "made only when asked to";
    ASSERT_TRUE(getUserPresetFolder(folder, true));
    EXPECT_TRUE(fs::is_directory(userFolder()));
}

TEST_F(PresetDatabaseTest, factoryNamesReadTheirFilesFromTheirFoldersInListOrder) {
    writePreset(factoryFolder() / "Small/Zed.plox", "Zed");
    writePreset(factoryFolder() / "Large/Air.plox", "Air");
    writePreset(factoryFolder() / "Classic/Deep/Room.plox", "Room");
    // Plate is on disk but not named in the first configure, which shows that the factory folder
    // is not scanned: only named files are read.
    writePreset(factoryFolder() / "Plate.plox", "Plate");
    ASSERT_TRUE(configure({"Small/Zed", "Large/Air", "Classic/Deep/Room", "Medium/Missing"}));
    const PresetList listed = factoryList();
    EXPECT_EQ(namesOf(listed), (Names{"Zed", "Air", "Room"})) << "unsorted; a missing file adds nothing";
    ASSERT_EQ(listed.size(), 3u);
    struct Case {
        std::size_t index;
        fs::path file;
        const char* catches;
    };
    const Case kCases[] = {
        {1, factoryFolder() / "Large/Air.plox", "the folder part and the preset extension"},
        {2, factoryFolder() / "Classic/Deep/Room.plox", "two slashes reach a second-level folder"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.catches);
        EXPECT_EQ(fs::path(*Zh::Zbl::systemPathFor(listed[c.index].path.fullPath())), c.file);
        EXPECT_TRUE(listed[c.index].isFactory);
        EXPECT_FALSE(listed[c.index].isNone);
    }
    // This check has to come before the next configure, since the flag stays true once a name
    // without a folder part has been seen.
    EXPECT_FALSE(isFactoryAtTop()) << "every name has a folder part";
    ASSERT_TRUE(configure({"Large/Air", "Plate"}));
    EXPECT_EQ(namesOf(factoryList()), (Names{"Air", "Plate"}));
    EXPECT_TRUE(isFactoryAtTop()) << "a name without a slash";
}

TEST_F(PresetDatabaseTest, aUserFileWithAnotherStoredNameIsListedAndReplacedUnderItsFileName) {
    writePreset(userFolder() / "Mine.plox", "Old name");
    // The factory file also stores a wrong name, so the test can show that its entry is corrected
    // while its bytes are not.
    writePreset(factoryFolder() / "Large/Air.plox", "Stale");
    const Bytes factoryBefore = fileBytes(factoryFolder() / "Large/Air.plox");
    // The temporary file exists beside the old one before the rename, so the two cannot share an
    // inode number and a replacement is sure to show.
    const ino_t userBefore = inodeOf(userFolder() / "Mine.plox");
    ASSERT_TRUE(configure({"Large/Air"}));

    ASSERT_EQ(namesOf(userList()), Names{"Mine"});
    EXPECT_EQ(Zh::Zbl::String::toUtf8(userList()[0].soundInfo.soundName), "Mine");
    EXPECT_EQ(storedName(userFolder() / "Mine.plox"), "Mine") << "corrected on disk";
    EXPECT_NE(inodeOf(userFolder() / "Mine.plox"), userBefore) << "replaced by a rename, not written in place";
    EXPECT_EQ(filesIn(userFolder()), Names{"Mine.plox"}) << "no temporary file stays behind";

    ASSERT_EQ(namesOf(factoryList()), Names{"Air"});
    EXPECT_EQ(Zh::Zbl::String::toUtf8(factoryList()[0].soundInfo.soundName), "Air");
    EXPECT_EQ(fileBytes(factoryFolder() / "Large/Air.plox"), factoryBefore) << "a factory file is never rewritten";

    // The first scan already corrected the name, so this refresh finds nothing to write and the
    // inode must stay the same.
    const ino_t userAfter = inodeOf(userFolder() / "Mine.plox");
    ASSERT_TRUE(PresetDatabase::instance().refresh());
    EXPECT_EQ(inodeOf(userFolder() / "Mine.plox"), userAfter) << "a file whose name agrees stays as it is";
}

TEST_F(PresetDatabaseTest, presetsInSubFoldersSortBeforeTopLevelOnesByFullPath) {
    for (const char* file : {"a.plox", "B.plox", "Sub/z.plox", "Sub/Y.plox", "Alpha/x.plox"})
        writePreset(userFolder() / file, "");
    // x lies in Alpha, Y and z lie in Sub, so these three come ahead of B and a at the top.
    ASSERT_TRUE(configure({}));
    // Code units: upper case before lower case, whatever the walk's order.
    EXPECT_EQ(namesOf(userList()), (Names{"x", "Y", "z", "B", "a"}));
}

TEST_F(PresetDatabaseTest, savingOverAUserPresetReplacesItsEntry) {
    writePreset(userFolder() / "Mine.plox", "Mine", 0.25f);
    ASSERT_TRUE(configure({}));
    Instance instance;
    ASSERT_TRUE(instance.manager.loadEntry(userList().at(0)));
    // Changed from the 0.25 in the file, so that the value read back at the end must come from the
    // save.
    instance.level().setFloat(0.75f);
    PresetList entries;
    ASSERT_TRUE(instance.manager.saveToFile(pathOf(userFolder() / "Mine.plox"), entries, true));
    EXPECT_EQ(namesOf(entries), Names{"Mine"});
    EXPECT_EQ(namesOf(userList()), Names{"Mine"}) << "the entry of the same preset is replaced";

    // Scanning appends to the caller's list, so the first save's entry would otherwise still be in
    // it.
    entries.clear();
    // Saved from the same manager, yet expected as a second entry: presets in different files must
    // not count as the same one.
    ASSERT_TRUE(instance.manager.saveToFile(pathOf(userFolder() / "A copy.plox"), entries, true));
    EXPECT_EQ(namesOf(userList()), (Names{"A copy", "Mine"})) << "another file is added in order";
    Instance other;
    // Index 1 is Mine, as A copy sorts before it. A second instance has to read the value from
    // disk and cannot owe it to the first one's live state.
    ASSERT_TRUE(other.manager.loadEntry(userList().at(1)));
    EXPECT_FLOAT_EQ(other.level().asFloat(), 0.75f);
}

TEST_F(PresetDatabaseTest, aSavedPresetCarriesTheBankPathAndTheAttributeWords) {
    ASSERT_TRUE(configure({}));
    Instance instance;
    PresetList entries;
    ASSERT_TRUE(instance.manager.saveToFile(pathOf(userFolder() / "Saved.plox"), entries, true));
    // The entry was made by reading the saved file again, so the checks below cover what is on
    // disk and not just what was in memory.
    ASSERT_EQ(entries.size(), 1u);
    const Zh::MELO::SoundInfo& info = entries[0].soundInfo;
    EXPECT_EQ(info.soundName, u"Saved");
    EXPECT_EQ(info.bankPath, std::vector<Zh::Zbl::String>{u"KV 70"});
    EXPECT_TRUE(info.hasAttribute(u"Reverb"));
    EXPECT_TRUE(info.hasAttribute(u"Halls"));
    EXPECT_EQ(info.reserved, 2);
}

TEST_F(PresetDatabaseTest, aUserFolderWithBrokenAndForeignFilesListsOnlyTheGoodPresets) {
    writePreset(userFolder() / "Good.plox", "Good");
    const Bytes good = fileBytes(userFolder() / "Good.plox");
    // The first half of a good file: it begins properly but ends too soon.
    writeBytes(userFolder() / "Cut.plox", Bytes(good.begin(), good.begin() + static_cast<long>(good.size() / 2)));
    writeBytes(userFolder() / "Empty.plox", {});
    writeBytes(userFolder() / "Foreign.plox", Bytes{'n', 'o', 't', ' ', 'a', ' ', 'p', 'r', 'e', 's', 'e', 't'});
    // Reads without error but carries another application number, so its preset is passed over.
    writePreset(userFolder() / "Other program.plox", "Other", 0.5f, authoringApp() + 7);
    // The contents are good in this file and the next; only their names keep them out of the list.
    writeBytes(userFolder() / "Good.txt", good);
    writeBytes(userFolder() / ".Hidden.plox", good);
    const Bytes cut = fileBytes(userFolder() / "Cut.plox");
    ASSERT_TRUE(configure({}));
    EXPECT_EQ(namesOf(userList()), Names{"Good"});
    EXPECT_TRUE(PresetDatabase::instance().refresh());
    EXPECT_EQ(namesOf(userList()), Names{"Good"});
    EXPECT_EQ(fileBytes(userFolder() / "Cut.plox"), cut) << "a file that does not read is left alone";
}

TEST_F(PresetDatabaseTest, aRefreshReadsItsFilesOutsideTheLockAndSwapsTheListsInWhole) {
    writePreset(userFolder() / "Old.plox", "Old");
    ASSERT_TRUE(configure({}));
    // A pipe stands in for a file that is slow to read (a network volume): opening it waits for a writer.
    const fs::path slow = userFolder() / "Slow.plox";
    ASSERT_EQ(::mkfifo(slow.c_str(), 0600), 0);
    // Declared before the futures and so destroyed after them. A future from std::async waits for
    // its task in its destructor, so the pipe is removed only when the refresh has ended.
    struct RemovedAtEnd {
        ~RemovedAtEnd() { fs::remove(file); } // the fixture's last refresh would wait on it
        fs::path file;
    } removed{slow};
    writePreset(userFolder() / "New.plox", "New");
    std::future<bool> refreshed = std::async(std::launch::async, [] { return PresetDatabase::instance().refresh(); });
    // Stepping and listing both need the database's lock, so this task would hang if the refresh
    // kept it while reading.
    std::future<Names> browsed = std::async(std::launch::async, [] {
        PresetEntry first;
        PresetDatabase::instance().nextEntry(PresetEntry(), first);
        return namesOf(userList());
    });
    const bool browsedMeanwhile = browsed.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    // The writer's end lets the read go on; the pipe then ends at once and reads as a cut file.
    int writer = -1;
    // A non-blocking open for writing fails as long as nobody has the pipe open for reading.
    // Trying 500 times with 10 ms between gives the refresh about 5 seconds to get there.
    for (int tries = 0; writer < 0 && tries < 500; ++tries) {
        writer = ::open(slow.c_str(), O_WRONLY | O_NONBLOCK);
        if (writer < 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_GE(writer, 0) << "the refresh never opened the file";
    ::close(writer);
    EXPECT_TRUE(browsedMeanwhile) << "browsing waited for the refresh's file reads";
    EXPECT_EQ(browsed.get(), Names{"Old"}) << "the old list until the new one is whole";
    EXPECT_TRUE(refreshed.get());
    // The pipe gave no preset, and the scan went on past it to list the other two.
    EXPECT_EQ(namesOf(userList()), (Names{"New", "Old"}));
}

TEST_F(PresetDatabaseTest, removeEntryRemovesEveryEntryOfTheSamePresetFromItsList) {
    writePreset(userFolder() / "One.plox", "One");
    writePreset(userFolder() / "Two.plox", "Two");
    writePreset(factoryFolder() / "Large/Air.plox", "Air");
    ASSERT_TRUE(configure({"Large/Air"}));
    // Index 0 is One. The factory list is checked as well, to show that removal stays within the
    // list the entry belongs to.
    PresetDatabase::instance().removeEntry(userList().at(0));
    EXPECT_EQ(namesOf(userList()), Names{"Two"});
    EXPECT_EQ(namesOf(factoryList()), Names{"Air"});
}

} // namespace
} // namespace Qaln::DB::testing
