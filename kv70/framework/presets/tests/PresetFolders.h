#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kv70/framework/presets/ItemIterator.h"
#include "kv70/framework/presets/PresetDatabase.h"
#include "kv70/framework/presets/PresetFileType.h"
#include "kv70/framework/presets/tests/PresetTestSupport.h"
#include "kv70/repository/Init_MELO.h"
#include "kv70/repository/PresetItems.h"
#include "kv70/repository/Repository.h"
#include "platform/testing/ScopedEnvironment.h"
#include "platform/testing/TemporaryFolder.h"

namespace Qaln::DB::testing {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

/** The presets this process authors: the number its repository library was started with. */
inline std::int32_t authoringApp() {
    return Zh::MELO::AuthoringApp::get().number;
}

inline Zh::Zbl::Path pathOf(const fs::path& file) {
    return Zh::Zbl::Path(Zh::Zbl::pathTextFromSystem(file.string()));
}

inline Bytes fileBytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void writeBytes(const fs::path& file, const Bytes& bytes) {
    fs::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline Zh::MELO::Preset* firstPreset(Zh::MELO::Repository& repository) {
    ItemIterator<Zh::MELO::HPreset> presets(repository.getRootItem(), -1);
    return presets.isValid() ? static_cast<Zh::MELO::Preset*>(presets.get().get()) : nullptr;
}

/** The stored sound name of the file's first preset; empty when the file does not read. */
inline std::string storedName(const fs::path& file) {
    Zh::MELO::Repository repository;
    if (!repository.readFile(pathOf(file)).succeeded())
        return {};
    const Zh::MELO::Preset* preset = firstPreset(repository);
    return preset && preset->soundInfo() ? Zh::Zbl::String::toUtf8(preset->soundInfo()->soundName) : "";
}

/** The user and factory preset folders moved into a temporary folder of the test's own, with the preset
    file type registered and the product's folder names. */
class PresetFolders : public ::testing::Test {
protected:
    PresetFolders() {
        EXPECT_TRUE(registerPresetFileType());
        setPresetFolderNames(u"KV 70", u"KV 70");
    }
    ~PresetFolders() override { PresetDatabase::instance().configure(authoringApp(), {}, {}, {}, {}); }

    /** Where the platform library puts the two folders: common program files and documents, then the
        publisher's folder, then the product. */
    fs::path factoryFolder() const { return fs::path(root / "machine") / "programs/common/Quorvane/KV 70"; }
    fs::path userFolder() const { return fs::path(root / "documents") / "Quorvane/KV 70"; }

    /** A preset file of the level, whose preset carries the stored name and authoring application. */
    void writePreset(const fs::path& file, const std::string& stored, float value = 0.5f,
                     std::optional<std::int32_t> authoredBy = std::nullopt) {
        fs::create_directories(file.parent_path());
        Instance source;
        source.level().setFloat(value);
        PresetList ignored;
        ASSERT_TRUE(source.manager.saveToFile(pathOf(file), ignored, false));
        Zh::MELO::Repository repository;
        ASSERT_TRUE(repository.readFile(pathOf(file)).succeeded());
        Zh::MELO::Preset* preset = firstPreset(repository);
        ASSERT_TRUE(preset && preset->soundInfo());
        preset->authoringApp = authoredBy.value_or(authoringApp());
        preset->soundInfo()->soundName = Zh::Zbl::String::fromUtf8(stored);
        ASSERT_TRUE(repository.writeFile(pathOf(file)).succeeded());
    }
    bool configure(const std::vector<const char*>& factoryNames) {
        std::vector<Zh::Zbl::String> names;
        for (const char* n : factoryNames)
            names.push_back(name(n));
        return PresetDatabase::instance().configure(authoringApp(), names, {u"KV 70"}, u"Reverb", u"Halls");
    }
    static std::vector<std::string> namesOf(const PresetList& list) {
        std::vector<std::string> names;
        for (const PresetEntry& entry : list)
            names.push_back(Zh::Zbl::String::toUtf8(entry.name));
        return names;
    }
    static PresetList factoryList() {
        PresetDatabase& database = PresetDatabase::instance();
        const Zh::Zbl::ScopedLock hold(database.lock());
        return database.factoryList();
    }
    static PresetList userList() {
        PresetDatabase& database = PresetDatabase::instance();
        const Zh::Zbl::ScopedLock hold(database.lock());
        return database.userList();
    }

    platform::testing::TemporaryFolder root;
    platform::testing::ScopedEnvironment machine{"WINPLATFORM_MACHINE_ROOT", root / "machine"};
    platform::testing::ScopedEnvironment documents{"XDG_DOCUMENTS_DIR", root / "documents"};
};

} // namespace Qaln::DB::testing
