#pragma once

#include <cstdint>
#include <vector>

#include "kv70/framework/presets/PresetEntry.h"
#include "kv70/platform/CriticalSection.h"
#include "kv70/platform/Path.h"
#include "kv70/platform/String.h"
#include "kv70/window/EventTarget.h"

namespace Qaln::DB {

using PresetList = std::vector<PresetEntry>;

/** The process-wide catalogue of the presets the plug-in offers: the factory list, made from the product's
    factory preset names inside the factory folder, and the user list, made by walking the user folder and
    kept sorted. Every plug-in instance of the process shares it. Both lists change only under the lock; the
    preset files are read without it, so one instance's scan never holds up another's browsing. Any thread.
    An event target for its identity only: it handles no events. */
class PresetDatabase : public Zh::Rwo::EventTarget {
public:
    /** The one database, made on first use and destroyed at process exit. */
    static PresetDatabase& instance();

    /** Stores the values and runs refresh; its answer. */
    bool configure(std::int32_t authoringApp, const std::vector<Zh::Zbl::String>& factoryNames,
                   const std::vector<Zh::Zbl::String>& productNames, const Zh::Zbl::String& firstAttribute,
                   const Zh::Zbl::String& secondAttribute);
    /** Rebuilds both lists from the folders. False only when the user folder's walk fails; the factory list
        is then filled and the user list empty. */
    bool refresh();
    /** Scans one preset file into entries (appended) and merges what it found: a user entry replaces the
        entry of the same preset, or is added. False only when the file does not scan. */
    bool addFile(const Zh::Zbl::Path& path, PresetList& entries);
    /** Removes every entry of the same preset from the entry's list (factory or user). */
    void removeEntry(const PresetEntry& entry);
    /** The entry after or before current in the one cyclic order, factory list then user list; a none
        entry, or one in neither list, starts the order (next) or ends it (previous). False when both lists
        are empty. */
    bool nextEntry(const PresetEntry& current, PresetEntry& out);
    bool previousEntry(const PresetEntry& current, PresetEntry& out);
    /** Destroys the lock; nothing may use the database after it. */
    void shutdown();

    /** Held by whoever reads the lists: the references below are valid only while it is held. */
    Zh::Zbl::CriticalSection& lock() { return section; }
    const PresetList& factoryList() const { return factory; }
    const PresetList& userList() const { return user; }

    std::int32_t authoringApp();
    std::vector<Zh::Zbl::String> productNames();
    Zh::Zbl::String firstAttribute();
    Zh::Zbl::String secondAttribute();

private:
    PresetDatabase();
    ~PresetDatabase() override;

    Zh::Zbl::CriticalSection section;
    PresetList factory;
    PresetList user;
    std::int32_t authoringNumber = 0;
    std::vector<Zh::Zbl::String> factoryPresetNames;
    std::vector<Zh::Zbl::String> bankPath;
    Zh::Zbl::String attributes[2];
};

/** Reads one preset file and appends an entry for each of its presets by the authoring application that
    has an identifier and a sound information, named after the file. A user preset whose stored name
    differs from the file name is renamed in the file, which is replaced whole. False when the file does
    not read. */
bool scanPresetFile(const Zh::Zbl::Path& path, PresetList& entries, std::int32_t authoringApp, bool isFactory);
/** Scans every preset file in the folder and its sub-folders; true, also for a folder that does not
    exist. */
bool scanPresetFolder(const Zh::Zbl::Path& folder, PresetList& entries, std::int32_t authoringApp,
                      bool isFactory);
/** Scans the factory files the names give, in their order: "Large/Air" is Air.plox in the factory folder's
    sub-folder Large; a name without a folder part sets the factory-at-top flag. A missing file adds
    nothing. */
bool loadFactoryPresets(const std::vector<Zh::Zbl::String>& names, PresetList& entries, std::int32_t authoringApp,
                        bool isFactory);
/** The common program files folder, the publisher's folder and the product folder name; false when it does
    not exist (it is never made). */
bool getFactoryPresetFolder(Zh::Zbl::Path& out);
/** The documents folder, the publisher's folder and the product name; with create, made when missing
    (false when that fails). */
bool getUserPresetFolder(Zh::Zbl::Path& out, bool create);
/** The names the two folders take (the start-up sets them once). */
void setPresetFolderNames(const Zh::Zbl::String& productName, const Zh::Zbl::String& productFolderName);
/** Set once a factory preset name without a folder part has been loaded: the preset menu then gathers the
    factory presets in a submenu of their own. */
bool isFactoryAtTop();
/** The user list's order: presets in sub-folders before those lying directly in the product's folder, each
    group by full path in UTF-16 code units. */
bool orderBefore(const PresetEntry& a, const PresetEntry& b);

} // namespace Qaln::DB
