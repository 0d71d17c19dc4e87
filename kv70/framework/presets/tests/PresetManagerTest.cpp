#include "kv70/framework/presets/PresetManager.h"

#include "kv70/framework/presets/PresetFileType.h"

#include <filesystem>
#include <unistd.h>

#include <gtest/gtest.h>

#include "kv70/framework/presets/tests/PresetTestSupport.h"
#include "kv70/repository/Repository.h"

namespace Qaln::DB {
namespace {

using Bytes = std::vector<std::uint8_t>;

COMP::testing::Builder oneLevel() {
    return [](COMP::ComponentAudioBase& a) {
        a.createFloatParameter(new COMP::testing::FloatAdaptor, name("Level"), name("level"), nullptr, true, true)
            .setFlags(COMP::ParameterBase::kRecalledWithPresets);
    };
}

/** A component with one stored parameter and its preset manager. */
struct Instance {
    Instance() {
        EXPECT_TRUE(component.init({nullptr}));
        component.setSampleRate(44100.0f, 128);
        component.activate(false);
    }
    COMP::ParameterBase& level() { return *component.audio()->parameters()[0]; }
    Bytes chunk() {
        MemoryStream out;
        openWriter(out);
        EXPECT_TRUE(manager.saveState(out));
        return writtenBytes(out);
    }
    bool load(Bytes bytes) {
        ByteReader in(std::move(bytes));
        return manager.loadState(in.get());
    }
    TestComponent component{oneLevel()};
    PresetManager manager{component};
};

void append(Bytes& bytes, const Bytes& more) { bytes.insert(bytes.end(), more.begin(), more.end()); }

/** The chunk's head (format word and repository image) and an A/B block and name of the caller's. */
struct ChunkParts {
    explicit ChunkParts(Instance& from) {
        const Bytes whole = from.chunk();
        MemoryStream image;
        openWriter(image);
        EXPECT_TRUE(from.manager.repository()->write(image).succeeded());
        head.assign(whole.begin(), whole.begin() + 4 + image.tell());
    }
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
    ASSERT_TRUE(second.manager.selectA());
    EXPECT_FLOAT_EQ(second.level().asFloat(), 0.7f);
}

TEST(PresetManager, compareBlockVersionsAndCountsAreJudgedBeforeAnythingIsStored) {
    Instance source;
    source.level().setFloat(0.3f);
    const ChunkParts parts(source);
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
        target.level().setFloat(0.9f);
        const bool loaded = target.load(parts.with(c.version, c.active, c.count, garbage, "Stored"));
        EXPECT_EQ(loaded, c.loads);
        EXPECT_EQ(target.manager.activeSlot(), c.loads ? c.active : 0);
        EXPECT_FLOAT_EQ(target.level().asFloat(), c.loads ? 0.3f : 0.9f);
        EXPECT_EQ(target.manager.slotBytes(PresetManager::kSlotA), c.keepsSnapshot ? garbage : Bytes{});
    }
}

TEST(PresetManager, aFormatOtherThanOneIsRefusedBeforeTheImageIsRead) {
    Instance source;
    Bytes bytes = source.chunk();
    bytes[0] = 2;
    Instance target;
    ByteReader in(bytes);
    EXPECT_FALSE(target.manager.loadState(in.get()));
    EXPECT_EQ(in.get().tell(), 4);
}

TEST(PresetManager, aLoadedChunkIsMarkedModifiedAndHasNoFileToSaveTo) {
    Instance source;
    const ChunkParts parts(source);
    Instance target;
    ASSERT_TRUE(target.load(parts.with(3, 0, 0, {}, "Cathedral")));
    EXPECT_EQ(target.manager.currentName(), name("Cathedral"));
    EXPECT_TRUE(target.manager.takeNameChanged());
    EXPECT_FALSE(target.manager.takeNameChanged());
    EXPECT_TRUE(target.component.isChangeReported()) << "the modified mark";
    EXPECT_FALSE(target.manager.saveCurrent());
}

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
    ASSERT_TRUE(target.load(parts.with(3, 0, 7, {9, 9, 9, 9, 9, 9, 9}, "x")));
    target.level().setFloat(0.6f);
    EXPECT_FALSE(target.manager.selectB());
    EXPECT_EQ(target.manager.activeSlot(), PresetManager::kSlotA);
    EXPECT_FLOAT_EQ(target.level().asFloat(), 0.6f);
}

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
    EXPECT_EQ(shorter.size(), longer - 299 * 2);
    Instance again;
    ASSERT_TRUE(again.load(target.chunk()));
    EXPECT_EQ(again.manager.slotBytes(PresetManager::kSlotB), shorter) << "the chunk carries the short snapshot";
}

TEST(PresetManager, aLoadedFileIsNamedAfterItsFileAndCanBeSavedAgain) {
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("kv70-presets-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    ASSERT_TRUE(registerPresetFileType());
    const Zh::Zbl::String base = Zh::Zbl::pathTextFromSystem(folder.string()) + u"\\";
    const Zh::Zbl::Path file(base + u"Big Hall.plox");
    Instance source;
    source.level().setFloat(0.35f);
    ASSERT_TRUE(source.manager.saveToFile(file));
    Instance target;
    ASSERT_TRUE(target.manager.loadFile(file));
    EXPECT_EQ(target.manager.currentName(), name("Big Hall"));
    EXPECT_FLOAT_EQ(target.level().asFloat(), 0.35f);
    target.level().setFloat(0.5f);
    EXPECT_TRUE(target.manager.saveCurrent());
    EXPECT_FALSE(target.component.isChangeReported());
    EXPECT_FALSE(target.manager.loadFile(Zh::Zbl::Path(base + u"none.plox")));
    EXPECT_EQ(target.manager.currentName(), name("Big Hall")) << "a failed load changes nothing";
    std::filesystem::remove_all(folder);
}

} // namespace
} // namespace Qaln::DB
