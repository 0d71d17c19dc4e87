/*
 * Loads and saves parameter presets, translates presets of older versions, and lists the preset
 * files of a folder tree. A load checks tag and version, reads all the values, and only then hands
 * them place by place to the loader's virtual setters, between the target's change marks. The
 * custom loader uses the version check to prepare its list of places, with a preset map for an
 * older version. Folder scanning builds an owning tree, and the manager flattens it into a list of
 * raw pointers that has to be collected again after the tree changes.
 */
#include "dravenlit/plugin/Presets.h"

#include "dravenlit/core/AbstractPluginParameter.h"
#include "dravenlit/core/BinaryDataReader.h"
#include "dravenlit/core/BinaryDataWriter.h"
#include "dravenlit/core/FileEnumerator.h"
#include "dravenlit/core/Folders.h"
#include "dravenlit/core/GenericParameterOwner.h"
#include "dravenlit/core/ParameterCollection.h"
#include "dravenlit/core/Resources.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <limits>
#include <sys/stat.h>
#include <system_error>

namespace {

constexpr const char* kPresetMapTag = "PMap";
constexpr std::int32_t kFloatBytes = 4;

char lowered(char c) {
    // The cast matters because std::tolower is undefined for negative values, which a plain char
    // above 127 can be.
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

// Compares byte by byte after folding case, so names that differ only in case count as equal; the
// stable sorts then leave them in the order the system listed them.
bool lessNoCase(const std::string& a, const std::string& b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                        [](char x, char y) { return lowered(x) < lowered(y); });
}

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

bool fileExists(const std::string& path) {
    // With the error code overload a path that cannot be examined counts as no file instead of
    // throwing.
    std::error_code error;
    return std::filesystem::is_regular_file(systemPathOf(path), error);
}

// Null is an ordinary input here: a place whose old parameter no longer exists carries no
// parameter.
void setToDefault(AbstractPluginParameter* parameter) {
    if (parameter != nullptr) parameter->setValue(parameter->defaultValue(), 0);
}

/** The folder's (device, inode); nullopt when the system cannot tell. */
std::optional<std::pair<std::uint64_t, std::uint64_t>> folderIdentity(const std::string& path) {
    struct stat info {};
    // stat follows links, so a link and the folder it leads to give the same pair; the scan relies
    // on this to recognise a folder it has already visited.
    if (::stat(systemPathOf(path).c_str(), &info) != 0) return std::nullopt;
    return std::pair{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

/** A name with a backslash would read as a folder and its entry in the framework's path form. */
bool isAddressable(const std::string& entryName) {
    return entryName.find('\\') == std::string::npos;
}

} // namespace

// ---- PresetLoader ----------------------------------------------------------------------------------------

PresetLoader::PresetLoader(GenericParameterOwner& owner, std::string tag)
    : target(owner), tagText(std::move(tag)) {}

// The two load hooks do nothing by default; a loader overrides them for work that belongs before
// the first value or after the last, inside the target's change.
void PresetLoader::endLoad(std::int32_t) {}

void PresetLoader::beginLoad(std::int32_t) {}

bool PresetLoader::versionAccepted(std::int32_t) {
    return true;
}

// Returns false with the target untouched when the tag, the version or the data is refused. A
// required version of -1 leaves the decision to versionAccepted alone.
bool PresetLoader::load(BinaryDataReader& reader, std::int32_t requiredVersion,
                        const std::string& tagOverride) {
    if (!reader.expectTag(tagOverride.empty() ? tag() : tagOverride)) return false;
    const std::int32_t version = reader.version();
    if (requiredVersion != -1 && version != requiredVersion) return false;
    if (!versionAccepted(version)) return false;

    // The size is asked for only after versionAccepted, because that call may replace the list of
    // places with one that fits the file's version.
    const std::int32_t places = std::max(size(), std::int32_t{0});
    const std::int32_t count = reader.readCount(kMaximumValues, kFloatBytes);
    if (!reader.good()) return false;
    // The record is read whole before the target is touched: a file cut inside its values changes nothing.
    const std::int32_t read = std::min(count, places);
    std::vector<float> values(static_cast<std::size_t>(read));
    for (float& value : values)
        value = reader.readFloat();
    if (!reader.good()) return false;

    target.beginChange();
    // This runs before the values are set, so what the hook resets cannot overwrite a loaded
    // value.
    beginLoad(version);
    for (std::int32_t i = 0; i < read; ++i)
        setValue(i, values[static_cast<std::size_t>(i)]);
    for (std::int32_t i = read; i < places; ++i)
        setDefault(i);
    endLoad(version);
    target.endChange();
    return true;
}

// ---- CollectionPresetLoader ------------------------------------------------------------------------------

CollectionPresetLoader::CollectionPresetLoader(ParameterCollection& parameters)
    : PresetLoader(parameters.owner(), parameters.tag), collection(parameters) {}

std::int32_t CollectionPresetLoader::size() const {
    return collection.count();
}

void CollectionPresetLoader::setDefault(std::int32_t place) {
    setToDefault(collection.at(place));
}

void CollectionPresetLoader::setValue(std::int32_t place, float value) {
    if (AbstractPluginParameter* parameter = collection.at(place)) parameter->setValue(value, 0);
}

// ---- PresetMap -------------------------------------------------------------------------------------------

std::string PresetMap::resourceName(const std::string& tag, std::int32_t version) {
    return "PresetMap_" + tag + "_" + std::to_string(version) + ".dqpresetmap";
}

// Reads today's parameter count, then for each old place the parameter it now feeds (-1 for none),
// then the parameters no old place feeds. The map is returned only if those lists together name
// each of today's parameters exactly once.
std::optional<PresetMap> PresetMap::parse(BinaryDataReader& reader) {
    if (!reader.expectTag(kPresetMapTag)) return std::nullopt;
    PresetMap map;
    map.currentCount = reader.readInt32();
    // The upper bound keeps the allocation of the marks below and the reset arithmetic within
    // range for a corrupt count.
    if (!reader.good() || map.currentCount <= 0 || map.currentCount > kMaximumEntries) return std::nullopt;
    const std::int32_t oldCount = reader.readCount(kMaximumEntries, kFloatBytes);
    if (!reader.good() || oldCount <= 0) return std::nullopt;

    map.targets.resize(static_cast<std::size_t>(oldCount));
    std::int32_t dropped = 0;
    for (std::int32_t& index : map.targets) {
        index = reader.readInt32();
        // An index outside today's parameters would place a value nowhere, or somewhere else.
        if (!reader.good() || index < -1 || index >= map.currentCount) return std::nullopt;
        if (index == -1) ++dropped;
    }
    // Old places that still have a target number oldCount - dropped, and the resets must supply
    // the rest. With 5 parameters today and old targets 0, -1, 2, 3, one is dropped, so 1 + 5 - 4
    // = 2 resets follow, here 1 and 4. A negative result means more targets than parameters, so
    // some parameter would be named twice.
    const std::int32_t resetCount = dropped + map.currentCount - oldCount;
    if (resetCount < 0) return std::nullopt;
    // The reset count comes from no count field: the list grows only with what is really read.
    for (std::int32_t i = 0; i < resetCount; ++i) {
        const std::int32_t index = reader.readInt32();
        if (!reader.good() || index < 0 || index >= map.currentCount) return std::nullopt;
        map.resets.push_back(index);
    }
    // Targets and resets name N parameters between them: a name given twice leaves another parameter with
    // the previous preset's value.
    std::vector<bool> named(static_cast<std::size_t>(map.currentCount), false);
    // The indices were range-checked when read, so they can address the marks directly; -1 names
    // nothing and may repeat. As the number of names equals the number of parameters, the absence
    // of duplicates also proves that none is left out.
    const auto nameOnce = [&named](std::int32_t index) {
        if (index == -1) return true;
        const auto place = static_cast<std::size_t>(index);
        if (named[place]) return false;
        named[place] = true;
        return true;
    };
    if (!std::all_of(map.targets.begin(), map.targets.end(), nameOnce) ||
        !std::all_of(map.resets.begin(), map.resets.end(), nameOnce))
        return std::nullopt;
    return map;
}

// Gives nullopt alike for a map that does not exist, cannot be loaded or does not parse, so the
// caller has one refusal to handle.
std::optional<PresetMap> PresetMap::find(const std::string& tag, std::int32_t version) {
    const std::string name = resourceName(tag, version);
    if (!resourceExists(name)) return std::nullopt;
    try {
        BinaryResourceReader reader(name);
        return parse(reader);
    } catch (const EResource&) {
        // The table may lose the file between the test and the load.
        return std::nullopt;
    }
}

// ---- CustomPresetLoader ----------------------------------------------------------------------------------

CustomPresetLoader::CustomPresetLoader(GenericParameterOwner& owner, std::string tag,
                                       std::int32_t productVersion)
    : PresetLoader(owner, std::move(tag)), currentVersion(productVersion) {}

std::int32_t CustomPresetLoader::size() const {
    return static_cast<std::int32_t>(entries.size());
}

// Puts the parameters unknown to the file's version at their defaults; the places themselves are
// filled by the load afterwards. For a preset of the current version the list is empty.
void CustomPresetLoader::beginLoad(std::int32_t) {
    if (currentVersion == -1) return;
    for (const std::int32_t index : resetList)
        setToDefault(target.parameter(index));
}

// Does more than answer: on acceptance the entries and the reset list fit this version, and load
// depends on that for size, beginLoad and setValue. A load that fails later leaves them prepared,
// which does no harm to the target.
bool CustomPresetLoader::versionAccepted(std::int32_t version) {
    const std::int32_t parameterCount = std::max(target.parameterCount(), 0);
    const auto todaysParameters = [this, parameterCount] {
        std::vector<Entry> straight(static_cast<std::size_t>(parameterCount));
        for (std::int32_t i = 0; i < parameterCount; ++i)
            straight[static_cast<std::size_t>(i)].parameter = target.parameter(i);
        return straight;
    };
    if (currentVersion == -1) {
        // Without version handling every preset goes straight into today's parameters.
        if (entries.empty()) entries = todaysParameters();
        return true;
    }
    // The range comes first: a file of version -1 must not pass as the "nothing prepared yet" mark.
    if (version < 1 || version > currentVersion) return false;
    // Loading several presets of one version in a row looks up and parses the map only for the
    // first.
    if (version == preparedVersion) return true;

    // The entries are replaced only once the new ones are whole: a refused version keeps the prepared one.
    if (version == currentVersion) {
        entries = todaysParameters();
        resetList.clear();
        preparedVersion = version;
        return true;
    }
    const std::optional<PresetMap> map = PresetMap::find(tag(), version);
    // A map made for another number of parameters would leave some out or point past the end, so
    // the preset is refused.
    if (!map || map->currentCount != parameterCount) return false;
    std::vector<Entry> mapped(map->targets.size());
    // A dropped place keeps a null parameter but still takes up its position, so the values after
    // it stay aligned with the file.
    for (std::size_t i = 0; i < mapped.size(); ++i)
        if (map->targets[i] != -1) mapped[i].parameter = target.parameter(map->targets[i]);
    entries = std::move(mapped);
    resetList = map->resets;
    preparedVersion = version;
    return true;
}

void CustomPresetLoader::setDefault(std::int32_t place) {
    if (place < 0 || place >= size()) return;
    setToDefault(entries[static_cast<std::size_t>(place)].parameter);
}

// The value is stored in the entry even when neither a parameter nor a destination takes it, so
// the value of a dropped place can still be read there.
void CustomPresetLoader::setValue(std::int32_t place, float value) {
    if (place < 0 || place >= size()) return;
    Entry& entry = entries[static_cast<std::size_t>(place)];
    if (entry.parameter != nullptr) entry.parameter->setValue(value, 0);
    if (entry.destination != nullptr) *entry.destination = value;
    entry.value = value;
}

// ---- Preset files ----------------------------------------------------------------------------------------

bool loadPresetFile(ParameterCollection& collection, const std::string& path, std::int32_t requiredVersion) {
    BinaryFileReader reader(path);
    CollectionPresetLoader loader(collection);
    return loader.load(reader, requiredVersion);
}

bool savePresetFile(const ParameterCollection& collection, const std::string& path, std::int32_t version,
                    std::int32_t first, std::int32_t count) {
    // A first of -1 asks for all current values, and a missing file has nothing to keep. Otherwise
    // the old file has to carry the same tag and version, or nothing is written.
    const bool whole = first == -1 || !fileExists(path);
    std::vector<float> kept;
    if (!whole) {
        // The reader lives only in this block, so it is gone before the writer opens the same
        // path, and the old values are in memory before the file is replaced.
        BinaryFileReader old(path);
        if (!old.expectTag(collection.tag) || old.version() != version) return false;
        const std::int32_t oldCount = old.readCount(PresetLoader::kMaximumValues, kFloatBytes);
        if (!old.good()) return false;
        kept.resize(static_cast<std::size_t>(std::min(oldCount, collection.count())));
        for (float& value : kept)
            value = old.readFloat();
        if (!old.good()) return false;
    }

    // The file is written whole every time, so a shorter content never leaves the old tail behind: values
    // outside the range come from the old file where it has them.
    const std::int64_t rangeEnd = static_cast<std::int64_t>(first) + std::max(count, std::int32_t{0});
    BinaryFileWriter writer(path, BinaryFileWriter::Mode::replace);
    writer.writeTag(collection.tag, version);
    writer.writeInt32(collection.count());
    for (std::int32_t i = 0; i < collection.count(); ++i) {
        const bool inRange = whole || (i >= first && i < rangeEnd);
        const auto place = static_cast<std::size_t>(i);
        // With 10 parameters, an old file of 8 values and the range 4 to 5, places 0 to 3 and 6 to
        // 7 keep the file's values, while 4, 5, 8 and 9 take the current ones.
        writer.writeFloat(!inRange && place < kept.size() ? kept[place] : collection.at(i)->value());
    }
    return writer.close();
}

// ---- PresetFolder ----------------------------------------------------------------------------------------

PresetFolder::PresetFolder(const std::string& folderPath, std::string fileExtension, std::int32_t budgetMs,
                           IntervalTimer::TickSource ticks)
    : extension(std::move(fileExtension)) {
    scan(folderPath, budgetMs, ticks);
}

PresetFolder::PresetFolder(const std::string& folderPath, std::string fileExtension)
    : extension(std::move(fileExtension)) {
    takePath(folderPath);
}

PresetFolder::~PresetFolder() = default;

void PresetFolder::scan(const std::string& folderPath, std::int32_t budgetMs,
                        IntervalTimer::TickSource ticks) {
    // Every scan starts with an empty set of visited folders, which the whole recursion then
    // shares.
    ScannedFolders scanned;
    scanAt(folderPath, budgetMs, 0, ticks, scanned);
}

bool PresetFolder::containsPath(const std::string& presetPath) const {
    // The stored path ends in a backslash, so a sibling folder whose name merely begins with this
    // one's does not match. The comparison is case-sensitive.
    return !presetPath.empty() && !path.empty() && frameworkPathOf(presetPath).starts_with(path);
}

// Destroys the owned folders and files, so raw pointers to them, such as those in the manager's
// list, are invalid afterwards.
void PresetFolder::clear() {
    subfolders.clear();
    presets.clear();
}

// Sets path, shown name and sort order without touching the disk. The path keeps the order prefix,
// as it must still lead to the folder: "_12 Bass" is shown as "Bass" with order 12.
void PresetFolder::takePath(const std::string& folderPath) {
    path = withTrailingBackslash(frameworkPathOf(folderPath));
    name = fileNameOfPath(path.empty() ? path : path.substr(0, path.size() - 1));
    order = kUnorderedFolder;
    if (name.empty() || name.front() != '_') return;
    // "_<digits><blanks>" orders the folder and is not shown.
    std::size_t end = 1;
    std::int64_t number = 0;
    while (end < name.size() && std::isdigit(static_cast<unsigned char>(name[end])) != 0) {
        // Capping after each digit keeps the 64-bit product from overflowing however many digits
        // follow, and makes the final narrowing exact.
        number =
            std::min<std::int64_t>(number * 10 + (name[end] - '0'), std::numeric_limits<std::int32_t>::max());
        ++end;
    }
    while (end < name.size() && isBlank(name[end]))
        ++end;
    // An underscore without digits gives order 0 and is removed from the name as well.
    order = static_cast<std::int32_t>(number);
    name.erase(0, end);
}

// Fills this folder and recurses into its subfolders with the time that is left. The budget is
// tested on entry and before each descent, not while the folder's own files are listed.
void PresetFolder::scanAt(const std::string& folderPath, std::int32_t budgetMs, std::int32_t depth,
                          IntervalTimer::TickSource ticks, ScannedFolders& scanned) {
    const std::unique_ptr<IntervalTimer> timer = IntervalTimer::create(ticks);
    clear();
    takePath(folderPath);
    if (path.empty() || budgetMs <= 0) return;
    // A folder reached again through a folder link would list its presets once more, and a link to an
    // ancestor would repeat the whole tree below it.
    if (const auto identity = folderIdentity(path); identity && !scanned.insert(*identity).second) return;

    const std::unique_ptr<FileEnumerator> folders = FileEnumerator::create(path + "*", true);
    while (folders->next()) {
        const std::string child = folders->name();
        if (child == "." || child == ".." || !isAddressable(child)) continue;
        // This constructor only names the folder, so a subfolder that is no longer scanned for
        // lack of time or depth is still listed.
        auto folder = std::unique_ptr<PresetFolder>(new PresetFolder(path + child, extension));
        const std::int64_t left = static_cast<std::int64_t>(budgetMs) - timer->elapsed();
        // The depth bound stays as a guard where the system cannot tell two folders apart.
        if (left > 0 && depth < kMaximumDepth)
            folder->scanAt(folder->path, static_cast<std::int32_t>(left), depth + 1, ticks, scanned);
        subfolders.push_back(std::move(folder));
    }
    std::stable_sort(subfolders.begin(), subfolders.end(), [](const auto& a, const auto& b) {
        if (a->order != b->order) return a->order < b->order;
        return lessNoCase(a->name, b->name);
    });

    const std::unique_ptr<FileEnumerator> files = FileEnumerator::create(path + "*" + extension, false);
    while (files->next()) {
        const std::string file = files->name();
        if (!isAddressable(file)) continue;
        presets.push_back(std::make_unique<PresetFile>(path + file, removeExtension(file)));
    }
    std::stable_sort(presets.begin(), presets.end(),
                     [](const auto& a, const auto& b) { return lessNoCase(a->name, b->name); });
}

// ---- PresetManager ---------------------------------------------------------------------------------------

namespace {

// Subfolders come before the folder's own presets at each level; this order decides the bank and
// program numbers.
void collectTree(const PresetFolder& folder, std::vector<PresetFile*>& out) {
    for (const auto& subfolder : folder.subfolders)
        collectTree(*subfolder, out);
    for (const auto& preset : folder.presets)
        out.push_back(preset.get());
}

} // namespace

PresetManager::PresetManager(const std::string& folderPath, std::string fileExtension, std::int32_t budgetMs,
                             IntervalTimer::TickSource ticks)
    : PresetFolder(folderPath, std::move(fileExtension), budgetMs, ticks) {
    collect();
}

// The scan destroys the old preset files, so collect must follow at once, and pointers obtained
// from the list earlier must not be used again.
void PresetManager::rescan(const std::string& folderPath) {
    scan(folderPath, kScanBudgetMs);
    collect();
}

void PresetManager::addExtraFolder(std::unique_ptr<PresetFolder> folder) {
    if (!folder) return;
    extraFolders.push_back(std::move(folder));
    collect();
}

void PresetManager::collect() {
    list.clear();
    collectTree(*this, list);
    // Marks where the main folder's presets end in the list; findPreset and neighbourPreset use it
    // to tell them from the extra folders' presets.
    rootCount = static_cast<std::int32_t>(list.size());
    for (const auto& folder : extraFolders)
        collectTree(*folder, list);
    // The numbers run on from the main folder into the extra ones without a new bank, so adding an
    // extra folder at the end leaves the existing numbers unchanged.
    std::int32_t bank = 0;
    std::int32_t program = 0;
    for (PresetFile* preset : list) {
        preset->bank = bank;
        preset->program = program;
        preset->label = "(" + std::to_string(bank) + "/" + std::to_string(program) + ") " + preset->name;
        if (++program == kProgramsPerBank) {
            program = 0;
            ++bank;
        }
    }
}

// Matches the exact name, case included. Of several presets with the same name the first in list
// order wins, so the main folder goes before the extra ones.
PresetFile* PresetManager::findPreset(const std::string& presetName, bool mainOnly) const {
    const std::size_t end = mainOnly ? static_cast<std::size_t>(rootCount) : list.size();
    for (std::size_t i = 0; i < end && i < list.size(); ++i)
        if (list[i]->name == presetName) return list[i];
    return nullptr;
}

PresetFile* PresetManager::presetAt(std::int32_t bank, std::int32_t program) const {
    if (bank < 0 || program < 0) return nullptr;
    // Reverses the numbering done in collect, in 64 bits so that a large bank cannot overflow. A
    // program beyond the bank's size simply runs on into the following banks.
    const std::int64_t index = static_cast<std::int64_t>(bank) * kProgramsPerBank + program;
    if (index >= static_cast<std::int64_t>(list.size())) return nullptr;
    return list[static_cast<std::size_t>(index)];
}

PresetFile* PresetManager::neighbourPreset(const PresetFile& preset, Direction direction) const {
    const std::string presetPath = frameworkPathOf(preset.path);
    // The preset is looked up by path rather than by address, so a copy of it serves as well; one
    // not in the list gives null.
    const auto found =
        std::find_if(list.begin(), list.end(), [&](const PresetFile* p) { return p->path == presetPath; });
    if (found == list.end()) return nullptr;
    const auto length = static_cast<std::int64_t>(list.size());
    const std::int64_t here = found - list.begin();
    std::int64_t result = here;
    // Adding the length first keeps the left operand of the remainder from being negative when
    // stepping back from place 0.
    if (direction == previous) result = (here - 1 + length) % length;
    if (direction == next) result = (here + 1) % length;
    // Stepping inside the preset folder never leaves it for the extra folders.
    if (here < rootCount && result >= rootCount) result = direction == next ? 0 : rootCount - 1;
    return list[static_cast<std::size_t>(result)];
}
