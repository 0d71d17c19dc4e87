/*
 * Keeps the known file types and their groups, and finds a type by its extension. The registry
 * owns both through unique pointers, while types and groups refer to each other by raw pointers
 * that stay valid until their batch is removed. Entries arrive in batches: beginRegistration notes
 * the list sizes, registerType and createGroup append, and commitRegistration closes the batch.
 * Batches come off in reverse order by cutting the lists back to those sizes. The standard types
 * form such a batch and are also reachable by fixed index.
 */
#include "kv70/platform/FileType.h"

namespace Zh::Zbl {

FileType::FileType(String singularName, String pluralName, FileTypeGroup* ownGroup)
    : singular(std::move(singularName)), plural(std::move(pluralName)), group(ownGroup) {}

const char16_t* FileType::getExtension(std::size_t n) const {
    return n < extensions.size() ? extensions[n].c_str() : nullptr;
}

// A null text is stored as an empty extension, so the count still grows by one.
void FileType::addExtension(const char16_t* text) {
    extensions.emplace_back(text ? String(text) : String());
}

// The answer is itself null while the standard types are not registered.
const FileType* FileType::orDefault(const FileType* type) {
    return type ? type : FileTypeRegistry::global().getType(FileTypeRegistry::kDefaultType);
}

FileTypeGroup::FileTypeGroup(String singularName, String pluralName)
    : singular(std::move(singularName)), plural(std::move(pluralName)) {}

void FileTypeGroup::addType(const FileType* type) {
    members.push_back(type);
}

const FileTypeGroup* FileTypeGroup::orDefault(const FileTypeGroup* group) {
    return group ? group : FileTypeRegistry::global().getGroup(0);
}

FileTypeRegistry& FileTypeRegistry::global() {
    // Built on first use. The language guards only this construction; the registry's methods take
    // no lock.
    static FileTypeRegistry registry;
    return registry;
}

namespace {

struct StandardType {
    const char16_t* singular;
    const char16_t* plural;
    // Unused places are null, and registerStandardTypes stops at the first one.
    std::array<const char16_t*, 5> extensions;
};

// The names are the catalogue keys; shown texts pass them through the translator.
const StandardType kStandardTypes[FileTypeRegistry::kStandardTypeCount] = {
    {u"Unknown", u"All Files", {u"*"}},
    {u"Directory", u"Directories", {u"*"}},
    {u"Volume", u"Volumes", {u"*"}},
    {u"WAV File", u"WAV Files", {u"wav"}},
    {u"AIFF File", u"AIFF Files", {u"aif", u"aiff"}},
    {u"SD2 File", u"SD2 Files", {u"sd2"}},
    {u"MIDI File", u"MIDI Files", {u"mid"}},
    {u"Executable File", u"Executable Files", {u"exe", u"com"}},
    {u"Dynamic Link Library", u"Dynamic Link Libraries", {u"dll"}},
    {u"GIF File", u"GIF Files", {u"gif"}},
    {u"Bitmap File", u"Bitmap Files", {u"bmp"}},
    {u"Picture File", u"Picture Files", {u"pic"}},
    {u"JPEG File", u"JPEG Files", {u"jpeg", u"jpg", u"jpe", u"jfif", u"jif"}},
    {u"PNG File", u"PNG Files", {u"png"}},
    {u"True Type Font", u"True Type Fonts", {u"ttf"}},
    {u"XML File", u"XML Files", {u"xml"}},
};

// These are row numbers in kStandardTypes, so moving a row there means changing them here.
constexpr std::int32_t kWavType = 3;
constexpr std::int32_t kAiffType = 4;
constexpr std::int32_t kMidiType = 6;

std::int32_t count(std::size_t n) {
    return static_cast<std::int32_t>(n);
}

} // namespace

bool FileTypeRegistry::registerStandardTypes() {
    if (standardRegistered) return true;
    standardBatch = beginRegistration();
    if (standardBatch.id < 0) return false; // a batch of another library is still open
    // This has to be set before the loop, because registerType returns null while it is false.
    standardRegistered = true;
    try {
        for (std::int32_t i = 0; i < kStandardTypeCount; ++i) {
            const StandardType& entry = kStandardTypes[i];
            FileType* type = registerType(entry.singular, entry.plural, entry.extensions[0]);
            for (std::size_t e = 1; e < entry.extensions.size() && entry.extensions[e]; ++e)
                type->addExtension(entry.extensions[e]);
            standardTypes[static_cast<std::size_t>(i)] = type;
        }
        standardGroups[0] = standardTypes[0]->ownGroup();
        standardGroups[1] = createGroup(u"Audio File", u"Audio Files");
        // A type can sit in several groups: the WAV type joins this one but keeps the "WAV File"
        // group that registerType made as its own.
        standardGroups[1]->addType(standardTypes[kWavType]);
        standardGroups[1]->addType(standardTypes[kAiffType]);
        standardGroups[2] = createGroup(u"Sample File", u"Sample Files");
        standardGroups[3] = createGroup(u"Bitmap File", u"Bitmap Files");
        standardGroups[4] = createGroup(u"Midi Sequence", u"Midi Sequences");
        standardGroups[4]->addType(standardTypes[kMidiType]);
    } catch (...) {
        // Out of memory part-way: nothing of the batch stays, so that the next start registers afresh.
        types.erase(types.begin() + standardBatch.typeMark, types.end());
        groups.erase(groups.begin() + standardBatch.groupMark, groups.end());
        openTypeMark = -1;
        openGroupMark = -1;
        // beginRegistration had raised the count to id + 1; putting it back lets the next attempt
        // receive the same id.
        batchCount = standardBatch.id;
        standardBatch = RegistrationBatch{};
        standardTypes.fill(nullptr);
        standardGroups.fill(nullptr);
        standardRegistered = false;
        throw;
    }
    commitRegistration(standardBatch);
    return true;
}

std::int32_t FileTypeRegistry::unregisterStandardTypes() {
    if (!standardRegistered) return 0;
    unregisterBatch(standardBatch);
    standardBatch = RegistrationBatch{};
    standardTypes.fill(nullptr);
    standardGroups.fill(nullptr);
    // The lists are emptied whole, so types of later batches go as well, and no pointer obtained
    // from the registry may be used afterwards.
    types.clear();
    types.shrink_to_fit();
    groups.clear();
    groups.shrink_to_fit();
    standardRegistered = false;
    return 0;
}

// Only one batch can be open at a time; a second caller gets a default batch. With batchCount 2,
// 20 types and 24 groups, the new batch is {2, 20, 24} and batchCount becomes 3.
RegistrationBatch FileTypeRegistry::beginRegistration() {
    if (openTypeMark != -1 || openGroupMark != -1) return RegistrationBatch{};
    RegistrationBatch batch{batchCount++, count(types.size()), count(groups.size())};
    openTypeMark = batch.typeMark;
    openGroupMark = batch.groupMark;
    return batch;
}

// Answers -1 once the batch is closed, or the batch's own id when it is not the open one.
std::int32_t FileTypeRegistry::commitRegistration(const RegistrationBatch& batch) {
    if (batch.id < 0 || batch.typeMark != openTypeMark || batch.groupMark != openGroupMark ||
        batchCount != batch.id + 1)
        return batch.id;
    openTypeMark = -1;
    openGroupMark = -1;
    return -1;
}

void FileTypeRegistry::unregisterBatch(const RegistrationBatch& batch) {
    const bool isOpen = openTypeMark != -1 || openGroupMark != -1;
    // Only the newest batch may go, and only while none is open, since the marks of later batches
    // count the entries before them. With ids 0 and 1 committed, batchCount is 2 and removing 0
    // does nothing until 1 is gone.
    if (batch.id < 0 || isOpen || batchCount == 0 || batchCount != batch.id + 1 || batch.typeMark < 0 ||
        batch.groupMark < 0)
        return;
    if (static_cast<std::size_t>(batch.groupMark) < groups.size())
        groups.erase(groups.begin() + batch.groupMark, groups.end());
    if (static_cast<std::size_t>(batch.typeMark) < types.size())
        types.erase(types.begin() + batch.typeMark, types.end());
    --batchCount;
}

FileType* FileTypeRegistry::registerType(const String& singular, const String& plural,
                                         const char16_t* firstExtension) {
    if (!standardRegistered || openTypeMark == -1) return nullptr;
    // The group cannot be null here: both marks are set and cleared together, and the type mark
    // has just been checked.
    FileTypeGroup* group = createGroup(singular, plural);
    types.push_back(std::make_unique<FileType>(singular, plural, group));
    FileType* type = types.back().get();
    type->addExtension(firstExtension);
    group->addType(type);
    return type;
}

FileTypeGroup* FileTypeRegistry::createGroup(const String& singular, const String& plural) {
    if (openGroupMark == -1) return nullptr;
    groups.push_back(std::make_unique<FileTypeGroup>(singular, plural));
    return groups.back().get();
}

const FileType* FileTypeRegistry::getType(std::int32_t index) const {
    if (index < 0 || index >= kStandardTypeCount) return nullptr;
    return standardTypes[static_cast<std::size_t>(index)];
}

const FileTypeGroup* FileTypeRegistry::getGroup(std::int32_t index) const {
    if (index < 0 || index >= kStandardGroupCount) return nullptr;
    return standardGroups[static_cast<std::size_t>(index)];
}

// One match answers that type, no match the default type, and a second match null. Among the
// standard types "aiff" finds the AIFF type, while "*" is carried by three types and so answers
// null.
const FileType* FileTypeRegistry::findByExtension(const String& extension) const {
    const FileType* result = getType(kDefaultType);
    bool seen = false;
    for (const auto& type : types) {
        for (std::size_t e = 0; e < type->extensionCount(); ++e) {
            if (compareStringsLocale(type->getExtension(e), extension.c_str(), false) != 0) continue;
            if (seen) return nullptr;
            seen = true;
            result = type.get();
        }
    }
    return result;
}

} // namespace Zh::Zbl
