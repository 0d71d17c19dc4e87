#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "kv70/framework/presets/PresetDatabase.h"
#include "kv70/framework/presets/PresetEntry.h"
#include "kv70/platform/Path.h"
#include "kv70/platform/String.h"
#include "kv70/repository/Handles.h"

namespace Zh::Zbl {
class Stream;
}
namespace Zh::MELO {
class Repository;
}
namespace Qaln::COMP {
class Component;
}

namespace Qaln::DB {

/** Everything one plug-in instance knows of its current preset: the live preset as an item of its own
    repository, the name, the entry and file it came from, and the compare slots A and B. The host's chunk,
    preset files and the A/B snapshots all go through it. Owned by the preset link. The host's chunk and
    program calls and the editor's actions may come from different threads: every operation runs under the
    manager's one lock, and a walk of a database list holds the database's lock from its start to its end. */
class PresetManager {
public:
    static constexpr std::int32_t kStateFormat = 1;
    static constexpr std::int32_t kCompareBlockVersion = 3;
    enum Slot : std::int32_t { kSlotA = 0, kSlotB = 1 };

    explicit PresetManager(COMP::Component& component);
    ~PresetManager();
    PresetManager(const PresetManager&) = delete;
    PresetManager& operator=(const PresetManager&) = delete;

    /** Format 1, the repository image with the live preset, the A/B block (version 3, the active slot and
        the inactive slot's snapshot) and the current name. */
    bool saveState(Zh::Zbl::Stream& stream);
    /** False, with the repository, the slots and the active slot unchanged, for another format, an image
        that does not read, an A/B block of version 0 or with an active slot other than 0 or 1, or a live
        preset the component refuses. */
    bool loadState(Zh::Zbl::Stream& stream);
    /** The live preset from a preset file; the name becomes the file's name. */
    bool loadFile(const Zh::Zbl::Path& path);
    /** loadFile on the entry's file; the entry becomes current when it loads. */
    bool loadEntry(const PresetEntry& entry);
    /** Writes the live preset, named after the file, with the database's bank path and attribute words;
        with addToDatabase the file is scanned into entries and merged into the database. */
    bool saveToFile(const Zh::Zbl::Path& path, PresetList& entries, bool addToDatabase);
    /** False when there is no current file on disk. */
    bool saveCurrent();
    /** Deletes the current user preset's file and its database entries; false for a factory preset and for
        none. */
    bool deleteCurrent();

    // Browsing the database.
    /** A copy of the list the current preset belongs to: the factory list for a factory preset or none
        while it has entries, else the user list. */
    PresetList currentList() const;
    /** The current preset's place in currentList; 0 also when it is not there. */
    std::int32_t currentIndex() const;
    /** Empty beyond the end of currentList. */
    Zh::Zbl::String nameAt(std::int32_t index) const;
    /** False beyond the end of currentList. */
    bool loadAt(std::int32_t index);
    bool loadNext();
    bool loadPrevious();
    /** False when the factory list is empty. */
    bool loadFirstFactoryPreset();
    bool selectA();
    bool selectB();
    bool copyToOther();

    Zh::Zbl::String currentName() const;
    PresetEntry currentEntry() const;
    std::int32_t activeSlot() const;
    /** Whether the name changed since the last call. */
    bool takeNameChanged();
    /** The bytes of a compare slot, for the tests and the fuzz program. */
    std::vector<std::uint8_t> slotBytes(std::int32_t slot) const;
    Zh::MELO::Repository* repository() const { return repositoryObject.get(); }

private:
    using Lock = std::lock_guard<std::recursive_mutex>;
    void createRepository();
    bool findOrCreatePreset(Zh::MELO::Repository& target, Zh::MELO::HPreset& preset);
    bool storeLivePreset(Zh::MELO::Repository& target, bool flag);
    bool loadLivePreset(Zh::MELO::Repository& target, bool flag);
    void setPresetInfo(const Zh::Zbl::String& presetName);
    /** With the database's lock held. */
    const PresetList& listOfCurrent(const PresetDatabase& database) const;
    void writeSnapshot(std::int32_t slot);
    bool loadSnapshot(std::int32_t slot);
    bool select(std::int32_t slot);

    mutable std::recursive_mutex mutex;
    COMP::Component& component;
    std::unique_ptr<Zh::MELO::Repository> repositoryObject;
    std::vector<std::uint8_t> slots[2];
    std::int32_t active = kSlotA;
    PresetEntry entry;
    Zh::Zbl::String name;
    Zh::Zbl::Path file;
    bool nameChanged = false;
};

/** Ties one plug-in instance's pieces together for the editor: the plug-in interface, the component, the
    editor window while one is open, and the preset manager it owns. */
struct PresetLink {
    PresetLink(void* plugInInterface, COMP::Component& linkedComponent)
        : interface(plugInInterface), component(linkedComponent), manager(linkedComponent) {}
    void* interface;
    COMP::Component& component;
    std::uintptr_t editorWindow = 0;
    PresetManager manager;
};

} // namespace Qaln::DB
