#pragma once

#include "dravenlit/core/IntervalTimer.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

class AbstractPluginParameter;
class BinaryDataReader;
class GenericParameterOwner;
class ParameterCollection;

// Preset files (".dqp"): the tag (the product's plug-in id), the product's preset version, a 32-bit count n
// and n floats, the plain values of the parameters in collection order, little-endian.
// "InterfaceDefaults.dqd" has the same form for the interface parameters. Interface thread.

/** Places values of one preset file into a target. A file is read whole before anything is applied: one that
    is foreign, of a refused version or cut short changes nothing. */
class PresetLoader {
public:
    /** Value counts above this are refused before anything is allocated. */
    static constexpr std::int32_t kMaximumValues = 65536;

    /** target receives beginChange and endChange around the values; tag is what tag() answers. */
    PresetLoader(GenericParameterOwner& owner, std::string tag);
    virtual ~PresetLoader() = default;
    PresetLoader(const PresetLoader&) = delete;
    PresetLoader& operator=(const PresetLoader&) = delete;

    /** After the values (nothing in the base). */
    virtual void endLoad(std::int32_t version);
    /** The number of places the loader fills. */
    virtual std::int32_t size() const = 0;
    virtual std::string tag() const { return tagText; }
    /** Before the values (nothing in the base). */
    virtual void beginLoad(std::int32_t version);
    /** Whether presets of that version can be placed (true in the base). May prepare the places. */
    virtual bool versionAccepted(std::int32_t version);
    virtual void setDefault(std::int32_t place) = 0;
    virtual void setValue(std::int32_t place, float value) = 0;

    /** Reads one preset record and places it: tag (tagOverride when not empty, else tag()), then version
        (requiredVersion when it is not -1, else any), which versionAccepted must take as well, since it
        prepares the places; then count and values. The whole record is read first; a wrong tag, a refused
        version, a count beyond kMaximumValues or the bytes that remain, or values cut short answer false
        with nothing placed. Otherwise, inside one beginChange/endChange of the target: beginLoad, the first
        min(count, size()) values, defaults for the places the file does not reach (surplus values are
        dropped), endLoad; true. */
    bool load(BinaryDataReader& reader, std::int32_t requiredVersion, const std::string& tagOverride = {});

protected:
    GenericParameterOwner& target;
    std::string tagText;
};

/** Places = the parameters of a collection, in order; values set with flags 0. */
class CollectionPresetLoader : public PresetLoader {
public:
    /** The tag is the collection's tag. */
    explicit CollectionPresetLoader(ParameterCollection& collection);
    std::int32_t size() const override;
    void setDefault(std::int32_t place) override;
    void setValue(std::int32_t place, float value) override;

private:
    ParameterCollection& collection;
};

/** A preset map ("PMap", an embedded data file "PresetMap_<tag>_<version>.dqpresetmap"): where each value of
    a preset of an older version goes in today's parameters, and which of today's parameters such a preset
    does not set. */
struct PresetMap {
    static constexpr std::int32_t kMaximumEntries = 65536;

    /** N: today's parameter count. */
    std::int32_t currentCount = 0;
    /** For each old value (M of them) today's index, or -1 when the value is dropped. */
    std::vector<std::int32_t> targets;
    /** (number of -1 targets) + N - M indices of today's parameters that are reset to their defaults. */
    std::vector<std::int32_t> resets;

    /** The embedded file name for presets of that tag and version. */
    static std::string resourceName(const std::string& tag, std::int32_t version);
    /** Parses a whole map. nullopt for another tag, N or M not above 0, counts beyond kMaximumEntries or the
        bytes that remain, a reset count below 0, an index outside today's parameters (or -1 among resets), a
        parameter that the targets other than -1 and the resets together do not name exactly once, or a record
        cut short. Bytes after the last field are ignored. */
    static std::optional<PresetMap> parse(BinaryDataReader& reader);
    /** The embedded map for that tag and version, parsed; nullopt when there is none or it is refused. */
    static std::optional<PresetMap> find(const std::string& tag, std::int32_t version);
};

/** The product's preset loader: presets of its current version straight, older versions through the
    embedded preset maps; a place may also hand its raw value to a float that is no parameter. */
class CustomPresetLoader : public PresetLoader {
public:
    struct Entry {
        AbstractPluginParameter* parameter = nullptr;
        float* destination = nullptr;
        float value = 0.0f;
    };

    /** currentVersion: the product's preset version; -1 takes every version as it stands. The tag is the
        plug-in id. */
    CustomPresetLoader(GenericParameterOwner& owner, std::string tag, std::int32_t productVersion);

    std::int32_t size() const override;
    /** Resets the parameters of resetList (unless currentVersion is -1). */
    void beginLoad(std::int32_t version) override;
    /** Prepares entries for that version: today's parameters in order for currentVersion, the preset map's
        places for an older one. false for a version below 1 or above currentVersion, or without a usable
        map (missing, refused, or not balancing to today's parameter count). */
    bool versionAccepted(std::int32_t version) override;
    void setDefault(std::int32_t place) override;
    void setValue(std::int32_t place, float value) override;

    std::int32_t currentVersion;
    std::int32_t preparedVersion = -1;
    std::vector<Entry> entries;
    std::vector<std::int32_t> resetList;
};

/** Reads the preset file at path into the collection (CollectionPresetLoader, no tag override). */
bool loadPresetFile(ParameterCollection& collection, const std::string& path, std::int32_t requiredVersion);

/** Writes the collection's values to the preset file at path with the collection's tag and version. first -1
    writes the whole file; otherwise only the values of parameters in [first, first + count) change in an
    existing file of the same tag and version (false, with nothing written, for another tag or version; a
    missing file is written whole). The file never keeps bytes of an older, longer content. */
bool savePresetFile(const ParameterCollection& collection, const std::string& path, std::int32_t version,
                    std::int32_t first, std::int32_t count);

/** One preset of the tree. */
class PresetFile {
public:
    PresetFile() = default;
    /** name: the file name without folder and ending. */
    PresetFile(std::string filePath, std::string presetName)
        : path(std::move(filePath)), name(std::move(presetName)) {}

    std::string path;
    std::string name;
    /** "(" bank "/" program ") " name, once numbered. */
    std::string label;
    std::int32_t bank = -1;
    std::int32_t program = 0;
};

/** A folder of presets with its subfolders, scanned under a time budget. Folder names may start with "_",
    digits and blanks: the digits give the sort order and the prefix is not shown. Paths may be given with
    '/' as well; they are kept with '\\'. Entries whose names hold a '\\' cannot be addressed in that form and
    are skipped. */
class PresetFolder {
public:
    static constexpr std::int32_t kUnorderedFolder = 10000;
    static constexpr std::int32_t kScanBudgetMs = 2500;
    /** Deeper folders than this are listed without contents. */
    static constexpr std::int32_t kMaximumDepth = 32;

    /** Builds the node for path (framework form) and scans it with the budget (milliseconds of ticks; null:
        the monotonic clock). */
    PresetFolder(const std::string& folderPath, std::string fileExtension, std::int32_t budgetMs,
                 IntervalTimer::TickSource ticks = nullptr);
    virtual ~PresetFolder();
    PresetFolder(const PresetFolder&) = delete;
    PresetFolder& operator=(const PresetFolder&) = delete;

    /** Drops the contents and scans path again with the budget. A subfolder reached when the budget is spent,
        deeper than kMaximumDepth, or that is a folder this scan has already been through (a folder link to it
        or to an ancestor), is listed with its name and order but without contents. */
    void scan(const std::string& folderPath, std::int32_t budgetMs,
              IntervalTimer::TickSource ticks = nullptr);
    /** True when path is not empty and begins with this folder's path (bytes, '/' read as '\\'); a folder
        without a path holds nothing. */
    bool containsPath(const std::string& presetPath) const;

    std::vector<std::unique_ptr<PresetFolder>> subfolders;
    /** The last path component without its order prefix. */
    std::string name;
    std::string extension;
    std::vector<std::unique_ptr<PresetFile>> presets;
    std::int32_t order = kUnorderedFolder;
    /** With a trailing backslash; empty for a folder never given a path. */
    std::string path;

private:
    /** (device, inode) of every folder one scan has been through. */
    using ScannedFolders = std::set<std::pair<std::uint64_t, std::uint64_t>>;

    /** A subfolder met during a scan: scanned only while budget and depth allow. */
    PresetFolder(const std::string& folderPath, std::string fileExtension);
    void clear();
    void takePath(const std::string& folderPath);
    void scanAt(const std::string& folderPath, std::int32_t budgetMs, std::int32_t depth,
                IntervalTimer::TickSource ticks, ScannedFolders& scanned);
};

/** The root of the preset tree (the preset folder) with extra folders after it, and the flat list of every
    preset in the tree's order, numbered for MIDI program changes: 128 programs per bank. */
class PresetManager : public PresetFolder {
public:
    static constexpr std::int32_t kProgramsPerBank = 128;
    enum Direction : std::int32_t { previous = 0, same = 1, next = 2 };

    /** Scans path (nothing when it is empty) and numbers the list. */
    PresetManager(const std::string& folderPath, std::string fileExtension,
                  std::int32_t budgetMs = kScanBudgetMs, IntervalTimer::TickSource ticks = nullptr);

    /** Scans the root on path with the standard budget (extra folders stay as they are), then numbers every
        preset of the flat list. */
    void rescan(const std::string& folderPath);
    /** Appends an extra folder (already scanned) and numbers the list again. */
    void addExtraFolder(std::unique_ptr<PresetFolder> folder);
    /** The flat list: the root's tree in post-order (each folder's subfolders in their order, then its own
        presets), then each extra folder's tree. The pointers live until the next scan. */
    const std::vector<PresetFile*>& presetList() const { return list; }
    /** How many of presetList() come from the root's tree. */
    std::int32_t mainCount() const { return rootCount; }
    /** The first preset of the list (of the root's part only when mainOnly) named exactly name; null when
        none. */
    PresetFile* findPreset(const std::string& name, bool mainOnly) const;
    /** The preset at bank × 128 + program of the list; null when there is none. */
    PresetFile* presetAt(std::int32_t bank, std::int32_t program) const;
    /** The previous, same or next preset of the list, found by path ('/' read as '\\'). Stepping inside the
        root's part wraps within it; stepping from an extra folder's preset runs through the whole list. Null
        when the path is not in the list or the list is empty. */
    PresetFile* neighbourPreset(const PresetFile& preset, Direction direction) const;

    std::vector<std::unique_ptr<PresetFolder>> extraFolders;

private:
    void collect();

    std::vector<PresetFile*> list;
    std::int32_t rootCount = 0;
};
