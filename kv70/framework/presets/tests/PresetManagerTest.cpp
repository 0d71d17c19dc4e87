/*
 * Checks the preset manager through its public calls: writing and reading the host chunk, the two
 * compare slots, saving and loading files, and browsing the factory and user lists. The first
 * tests work on plain Instance objects; where a chunk needs unusual fields, ChunkParts keeps the
 * valid front of a real chunk and attaches a compare block of the test's choosing. The browsing
 * tests share a fixture that writes four preset files into temporary folders and configures the
 * shared preset database before each test, so a test that removes files by hand refreshes the
 * database before it browses.
 */
#include "kv70/framework/presets/PresetManager.h"

#include "kv70/framework/presets/PresetFileType.h"

#include <filesystem>
#include <unistd.h>

#include <gtest/gtest.h>

#include "kv70/framework/presets/tests/PresetFolders.h"
#include "kv70/framework/presets/tests/PresetTestSupport.h"
#include "kv70/repository/Repository.h"

namespace Qaln::DB {
namespace {

using Bytes = std::vector<std::uint8_t>;
namespace fs = std::filesystem;

void append(Bytes& bytes, const Bytes& more) { bytes.insert(bytes.end(), more.begin(), more.end()); }

/** The chunk's head (format word and repository image) and an A/B block and name of the caller's. */
struct ChunkParts {
    // The image is written a second time on its own just to learn its length. The head is then the
    // 4-byte format word plus that many bytes of the full chunk, which cuts off the chunk's own
    // compare block and name.
    explicit ChunkParts(Instance& from) {
        const Bytes whole = from.chunk();
        MemoryStream image;
        openWriter(image);
        EXPECT_TRUE(from.manager.repository()->write(image).succeeded());
        head.assign(whole.begin(), whole.begin() + 4 + image.tell());
    }
    // The count is written as given and not taken from the snapshot, so a caller can announce -5
    // or 0x7FFFFFF0 bytes whatever really follows. The fields must stay in the order the manager
    // reads them: version, active slot, count, snapshot, name.
    Bytes with(std::int32_t version, std::int32_t active, std::int32_t count, const Bytes& snapshot,
               const char* storedName) const {
        Bytes bytes = head;
        MemoryStream out;
        openWriter(out);
        out.writeInt32(version);
        out.writeInt32(active);
        out.writeInt32(count);
        out.write(snapshot.data(), static_cast<std::uint32_t>(snapshot.size()));
        out.writeWString(name(storedName));
        append(bytes, writtenBytes(out));
        return bytes;
    }
    Bytes head;
};

TEST(PresetManager, aChunkWrittenWithBActiveRestoresBAndTheSnapshotOfA) {
    Instance first;
    first.level().setFloat(0.2f);
    // Stores 0.2 for B while A stays active. The later change to 0.7 touches the live state alone,
    // and selectB then puts that 0.7 away in A before it brings 0.2 back.
    ASSERT_TRUE(first.manager.copyToOther());
    first.level().setFloat(0.7f);
    ASSERT_TRUE(first.manager.selectB());
    EXPECT_EQ(first.manager.activeSlot(), PresetManager::kSlotB);
    EXPECT_FLOAT_EQ(first.level().asFloat(), 0.2f);

    Instance second;
    ASSERT_TRUE(second.load(first.chunk()));
    EXPECT_EQ(second.manager.activeSlot(), PresetManager::kSlotB);
    EXPECT_EQ(second.manager.slotBytes(PresetManager::kSlotA), first.manager.slotBytes(PresetManager::kSlotA));
    EXPECT_FLOAT_EQ(second.level().asFloat(), 0.2f) << "the live state stands for the active slot";
    // Slot A travelled as the chunk's snapshot, so switching back must give the 0.7 that was live
    // in the first instance before it went to B.
    ASSERT_TRUE(second.manager.selectA());
    EXPECT_FLOAT_EQ(second.level().asFloat(), 0.7f);
}

TEST(PresetManager, compareBlockVersionsAndCountsAreJudgedBeforeAnythingIsStored) {
    Instance source;
    source.level().setFloat(0.3f);
    const ChunkParts parts(source);
    // A snapshot is stored without being parsed, so bytes that hold no repository serve here and
    // can be compared one to one afterwards.
    const Bytes garbage{1, 2, 3, 4, 5, 6, 7};
    struct Case {
        std::int32_t version;
        std::int32_t active;
        std::int32_t count;
        bool loads;
        bool keepsSnapshot;
        const char* catches;
    };
    const Case kCases[] = {
        {1, 1, 7, true, false, "version 1 skips its snapshot"},
        {2, 1, 7, true, false, "version 2 skips its snapshot"},
        {3, 1, 7, true, true, "version 3 keeps it for the inactive slot"},
        {0, 1, 7, false, false, "version 0 fails, and its active slot is not taken"},
        {3, 2, 7, false, false, "an active slot other than 0 or 1 fails"},
        {3, 1, -5, true, false, "a negative count is no snapshot"},
        {3, 1, 0x7FFFFFF0, true, false, "a count beyond the bytes left is no snapshot and allocates nothing"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.catches);
        Instance target;
        // The source's image holds 0.3 and the target starts at 0.9, so the level tells whether
        // the image was applied. A refused block must leave 0.9 although the valid image stands in
        // front of it.
        target.level().setFloat(0.9f);
        const bool loaded = target.load(parts.with(c.version, c.active, c.count, garbage, "Stored"));
        EXPECT_EQ(loaded, c.loads);
        EXPECT_EQ(target.manager.activeSlot(), c.loads ? c.active : 0);
        EXPECT_FLOAT_EQ(target.level().asFloat(), c.loads ? 0.3f : 0.9f);
        // Accepted rows have B active, so a kept snapshot lands in A, the inactive slot. In the
        // other rows A must stay empty.
        EXPECT_EQ(target.manager.slotBytes(PresetManager::kSlotA), c.keepsSnapshot ? garbage : Bytes{});
    }
}

TEST(PresetManager, aFormatOtherThanOneIsRefusedBeforeTheImageIsRead) {
    Instance source;
    Bytes bytes = source.chunk();
    // Changes the first byte of the format word, so the word no longer reads as one while the
    // image behind it stays valid.
    bytes[0] = 2;
    Instance target;
    ByteReader in(bytes);
    EXPECT_FALSE(target.manager.loadState(in.get()));
    // Position 4 means that just the format word was consumed and reading stopped ahead of the
    // image.
    EXPECT_EQ(in.get().tell(), 4);
}

TEST(PresetManager, aLoadedChunkIsMarkedModifiedAndHasNoFileToSaveTo) {
    Instance source;
    const ChunkParts parts(source);
    Instance target;
    ASSERT_TRUE(target.load(parts.with(3, 0, 0, {}, "Cathedral")));
    EXPECT_EQ(target.manager.currentName(), name("Cathedral"));
    // Taking the mark also clears it: the first call answers true for the loaded name, the second
    // false.
    EXPECT_TRUE(target.manager.takeNameChanged());
    EXPECT_FALSE(target.manager.takeNameChanged());
    EXPECT_TRUE(target.component.isChangeReported()) << "the modified mark";
    EXPECT_FALSE(target.manager.saveCurrent());
}

// Slot B holds nothing until a copy fills it, so there is no state to switch to and the call must
// fail without moving the active slot.
TEST(PresetManager, bPressedBeforeAnyCopyStaysOnA) {
    Instance instance;
    EXPECT_FALSE(instance.manager.selectB());
    EXPECT_EQ(instance.manager.activeSlot(), PresetManager::kSlotA);
    EXPECT_FALSE(instance.manager.selectA()) << "A is already active";
}

TEST(PresetManager, aSelectWhoseLoadFailsStaysOnItsSlot) {
    Instance source;
    const ChunkParts parts(source);
    Instance target;
    // With A active, the seven bytes go to B. The load succeeds all the same, because they are
    // first read as a repository when B is selected.
    ASSERT_TRUE(target.load(parts.with(3, 0, 7, {9, 9, 9, 9, 9, 9, 9}, "x")));
    target.level().setFloat(0.6f);
    EXPECT_FALSE(target.manager.selectB());
    EXPECT_EQ(target.manager.activeSlot(), PresetManager::kSlotA);
    EXPECT_FLOAT_EQ(target.level().asFloat(), 0.6f);
}

// The preset name is part of a snapshot, so a 300-character name followed by a one-character name
// makes the same slot first long, then short. Bytes left over from the first write would show in
// the size.
TEST(PresetManager, aRewrittenSlotKeepsNoBytesOfALongerSnapshot) {
    Instance source;
    const ChunkParts parts(source);
    Instance target;
    ASSERT_TRUE(target.load(parts.with(3, 0, 0, {}, std::string(300, 'L').c_str())));
    ASSERT_TRUE(target.manager.copyToOther());
    const std::size_t longer = target.manager.slotBytes(PresetManager::kSlotA).size();
    ASSERT_TRUE(target.load(parts.with(3, 0, 0, {}, "S")));
    ASSERT_TRUE(target.manager.copyToOther());
    const Bytes shorter = target.manager.slotBytes(PresetManager::kSlotA);
    // The names differ by 299 characters of two bytes each, so the second snapshot must be exactly
    // 598 bytes shorter.
    EXPECT_EQ(shorter.size(), longer - 299 * 2);
    Instance again;
    ASSERT_TRUE(again.load(target.chunk()));
    EXPECT_EQ(again.manager.slotBytes(PresetManager::kSlotB), shorter) << "the chunk carries the short snapshot";
}

TEST(PresetManager, aLoadedFileIsNamedAfterItsFileAndCanBeSavedAgain) {
    // The process number keeps test processes that run at the same time out of each other's
    // folder.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("kv70-presets-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    ASSERT_TRUE(registerPresetFileType());
    // The library's path text separates folders with a backslash, so the system path is converted
    // before the file name is joined on.
    const Zh::Zbl::String base = Zh::Zbl::pathTextFromSystem(folder.string()) + u"\\";
    const Zh::Zbl::Path file(base + u"Big Hall.plox");
    Instance source;
    source.level().setFloat(0.35f);
    PresetList entries;
    ASSERT_TRUE(source.manager.saveToFile(file, entries, false));
    Instance target;
    ASSERT_TRUE(target.manager.loadFile(file));
    EXPECT_EQ(target.manager.currentName(), name("Big Hall"));
    EXPECT_FLOAT_EQ(target.level().asFloat(), 0.35f);
    target.level().setFloat(0.5f);
    EXPECT_TRUE(target.manager.saveCurrent());
    // Setting the level to 0.5 came after the load; a successful save to the loaded file must
    // leave no modified mark behind.
    EXPECT_FALSE(target.component.isChangeReported());
    EXPECT_FALSE(target.manager.loadFile(Zh::Zbl::Path(base + u"none.plox")));
    EXPECT_EQ(target.manager.currentName(), name("Big Hall")) << "a failed load changes nothing";
    std::filesystem::remove_all(folder);
}


/** Two factory presets and, unless a test removes them, two user presets. */
class PresetManagerBrowsing : public testing::PresetFolders {
protected:
    // Each file has its own level, so a test can tell by the value as well as by the name which
    // preset was loaded. Factory presets are configured by their path below the factory folder
    // without the extension; user presets are not named at all.
    void SetUp() override {
        writePreset(factoryFolder() / "Large/Air.plox", "Air", 0.1f);
        writePreset(factoryFolder() / "Large/Bright.plox", "Bright", 0.2f);
        writePreset(userFolder() / "U1.plox", "U1", 0.3f);
        writePreset(userFolder() / "U2.plox", "U2", 0.4f);
        ASSERT_TRUE(configure({"Large/Air", "Large/Bright"}));
    }
    std::string current() { return Zh::Zbl::String::toUtf8(instance.manager.currentName()); }
    Instance instance;
};

TEST_F(PresetManagerBrowsing, nextAndPreviousRunThroughFactoryThenUserPresetsCyclically) {
    ASSERT_TRUE(instance.manager.loadFirstFactoryPreset());
    EXPECT_EQ(current(), "Air");
    EXPECT_FLOAT_EQ(instance.level().asFloat(), 0.1f);
    struct Step {
        bool forward;
        const char* expected;
        const char* catches;
    };
    // Each row starts from the preset the row before it ended on, beginning with Air, so rows
    // cannot be moved or removed singly. The steps go once forward round the ring Air, Bright, U1,
    // U2 and then back from Air to Bright.
    const Step kSteps[] = {
        {true, "Bright", "next within the factory list"},
        {true, "U1", "next from the last factory preset gives the first user preset"},
        {true, "U2", "next within the user list"},
        {true, "Air", "next from the last user preset starts over"},
        {false, "U2", "previous from the first factory preset gives the last user preset"},
        {false, "U1", "previous within the user list"},
        {false, "Bright", "previous from the first user preset gives the last factory preset"},
    };
    for (const Step& step : kSteps) {
        SCOPED_TRACE(step.catches);
        ASSERT_TRUE(step.forward ? instance.manager.loadNext() : instance.manager.loadPrevious());
        EXPECT_EQ(current(), step.expected);
        EXPECT_FALSE(instance.manager.currentEntry().isNone);
    }
}

TEST_F(PresetManagerBrowsing, withoutUserPresetsBothDirectionsWrapWithinTheFactoryList) {
    fs::remove(userFolder() / "U1.plox");
    fs::remove(userFolder() / "U2.plox");
    // The database still lists the two removed files until it is refreshed.
    ASSERT_TRUE(PresetDatabase::instance().refresh());
    ASSERT_TRUE(instance.manager.loadNext()) << "none starts at the first factory preset";
    EXPECT_EQ(current(), "Air");
    ASSERT_TRUE(instance.manager.loadPrevious());
    EXPECT_EQ(current(), "Bright");
    ASSERT_TRUE(instance.manager.loadNext());
    EXPECT_EQ(current(), "Air");
}

TEST_F(PresetManagerBrowsing, noneStartsTheOrderForwardAndEndsItBackward) {
    ASSERT_TRUE(instance.manager.loadPrevious());
    EXPECT_EQ(current(), "U2");
    // The first instance now stands on U2, so the forward direction needs a new one that is still
    // on none.
    Instance other;
    ASSERT_TRUE(other.manager.loadNext());
    EXPECT_EQ(Zh::Zbl::String::toUtf8(other.manager.currentName()), "Air");
    ASSERT_TRUE(configure({}));
    fs::remove(userFolder() / "U1.plox");
    fs::remove(userFolder() / "U2.plox");
    ASSERT_TRUE(PresetDatabase::instance().refresh());
    Instance alone;
    EXPECT_FALSE(alone.manager.loadNext()) << "both lists empty";
    EXPECT_FALSE(alone.manager.loadPrevious());
    EXPECT_FALSE(alone.manager.loadFirstFactoryPreset());
}

TEST_F(PresetManagerBrowsing, theCurrentListIndexAndNamesFollowTheCurrentPreset) {
    EXPECT_EQ(namesOf(instance.manager.currentList()),
              (std::vector<std::string>{"Air", "Bright"}))
        << "none takes the factory list";
    // Index 0 therefore does not prove that the first preset is loaded; here nothing is loaded
    // yet.
    EXPECT_EQ(instance.manager.currentIndex(), 0) << "a preset not in the list answers as the first";
    EXPECT_EQ(instance.manager.nameAt(1), u"Bright");
    EXPECT_EQ(instance.manager.nameAt(2), u"") << "beyond the end";
    EXPECT_EQ(instance.manager.nameAt(-1), u"");
    EXPECT_FALSE(instance.manager.loadAt(2));
    ASSERT_TRUE(instance.manager.loadAt(1));
    EXPECT_EQ(current(), "Bright");
    EXPECT_EQ(instance.manager.currentIndex(), 1);
    ASSERT_TRUE(instance.manager.loadNext());
    EXPECT_EQ(namesOf(instance.manager.currentList()),
              (std::vector<std::string>{"U1", "U2"}))
        << "a user preset takes the user list";
    EXPECT_EQ(instance.manager.currentIndex(), 0);
    // The index counts within the current list, which changed with the preset: loadAt(1) gave
    // Bright above and gives U2 now.
    ASSERT_TRUE(instance.manager.loadAt(1));
    EXPECT_EQ(current(), "U2");
    EXPECT_EQ(instance.manager.currentIndex(), 1);
}

// None normally takes the factory list; with no factory presets configured it falls back to the
// user list, and names are looked up there.
TEST_F(PresetManagerBrowsing, withAnEmptyFactoryListNoneTakesTheUserList) {
    ASSERT_TRUE(configure({}));
    EXPECT_EQ(namesOf(instance.manager.currentList()),
              (std::vector<std::string>{"U1", "U2"}));
    EXPECT_EQ(instance.manager.nameAt(0), u"U1");
}

TEST_F(PresetManagerBrowsing, deleteCurrentRefusesFactoryPresetsAndNoneAndRemovesAUserPreset) {
    EXPECT_FALSE(instance.manager.deleteCurrent()) << "the none entry";
    ASSERT_TRUE(instance.manager.loadFirstFactoryPreset());
    EXPECT_FALSE(instance.manager.deleteCurrent()) << "a factory preset";
    EXPECT_TRUE(fs::exists(factoryFolder() / "Large/Air.plox"));
    // Going back from Air, the first factory preset, wraps to U2, the last user preset, which may
    // be deleted.
    ASSERT_TRUE(instance.manager.loadPrevious());
    ASSERT_EQ(current(), "U2");
    // Clears the marks left by the loads above, so that the checks after the deletion see what
    // deleteCurrent itself sets.
    instance.manager.takeNameChanged();
    instance.component.setChangeReported(false);
    ASSERT_TRUE(instance.manager.deleteCurrent());
    EXPECT_FALSE(fs::exists(userFolder() / "U2.plox"));
    EXPECT_EQ(namesOf(userList()), std::vector<std::string>{"U1"});
    EXPECT_EQ(current(), "");
    EXPECT_TRUE(instance.manager.takeNameChanged());
    EXPECT_TRUE(instance.component.isChangeReported());
    EXPECT_TRUE(instance.manager.currentEntry().isNone);
    EXPECT_FALSE(instance.manager.deleteCurrent()) << "nothing current any more";
}

} // namespace
} // namespace Qaln::DB
