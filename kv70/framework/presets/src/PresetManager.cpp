/*
 * Moves presets between a component, a repository, preset files and state streams, and keeps two
 * snapshots, A and B, for comparing. Loads from a file or stream go into a scratch repository,
 * which replaces the kept one only after the component has accepted it. Methods call one another
 * while holding the mutex, as loadAt calls loadEntry and that calls loadFile, so the mutex must
 * allow the same thread to take it again. Where the database's lock is needed as well, it is taken
 * second; keep that order to avoid a deadlock.
 */
#include "kv70/framework/presets/PresetManager.h"

#include "kv70/framework/component/Component.h"
#include "kv70/framework/presets/ItemIterator.h"
#include "kv70/platform/Stream.h"
#include "kv70/repository/Contexts.h"
#include "kv70/repository/ItemFactory.h"
#include "kv70/repository/Repository.h"
#include "kv70/repository/RepositoryRoot.h"

namespace Qaln::DB {

namespace {
constexpr std::uint32_t kSlotStep = 1024;
// The sound information's last number, which every preset the framework saves carries.
constexpr std::int32_t kSavedInfoMark = 2;

void openWriter(Zh::Zbl::MemoryStream& stream) {
    stream.storage().openGrowing(Zh::Zbl::IStorage::kReadWrite, kSlotStep, kSlotStep);
}

// Copies up to the write position only, since a growing storage can be larger than what was
// written to it.
std::vector<std::uint8_t> written(Zh::Zbl::MemoryStream& stream) {
    const std::uint8_t* data = stream.storage().data();
    return {data, data + stream.tell()};
}

// The item factory is set before the repository is made, as in scanPresetFile.
std::unique_ptr<Zh::MELO::Repository> newRepository() {
    Zh::MELO::ItemFactory::setInstance(&Zh::MELO::RepositoryFactory::instance());
    return std::make_unique<Zh::MELO::Repository>();
}
} // namespace

PresetManager::PresetManager(COMP::Component& owner) : component(owner) {
    createRepository();
}

PresetManager::~PresetManager() = default;

void PresetManager::createRepository() {
    repositoryObject.reset();
    repositoryObject = newRepository();
}

// Uses the first preset found, or creates one under the root when there is none. Further presets
// in the target are not looked at.
bool PresetManager::findOrCreatePreset(Zh::MELO::Repository& target, Zh::MELO::HPreset& preset) {
    ItemIterator<Zh::MELO::HPreset> presets(target.getRootItem(), -1);
    preset = presets.isValid() ? presets.get() : target.createPreset(target.getRootItem());
    return preset.isValid();
}

bool PresetManager::storeLivePreset(Zh::MELO::Repository& target, bool flag) {
    Zh::MELO::HPreset preset;
    return findOrCreatePreset(target, preset) && component.savePreset(target, preset, flag);
}

bool PresetManager::loadLivePreset(Zh::MELO::Repository& target, bool flag) {
    Zh::MELO::HPreset preset;
    return findOrCreatePreset(target, preset) && component.loadPreset(target, preset, flag);
}

// Writes the format number, the repository, the block version, the active slot, the size and bytes
// of the inactive snapshot, and the name. loadState reads in this order, so a change here needs
// one there.
bool PresetManager::saveState(Zh::Zbl::Stream& stream) {
    const Lock lock(mutex);
    if (!repositoryObject)
        createRepository();
    stream.writeInt32(kStateFormat);
    if (!storeLivePreset(*repositoryObject, false) || !repositoryObject->write(stream).succeeded())
        return false;
    stream.writeInt32(kCompareBlockVersion);
    stream.writeInt32(active);
    // The slots are 0 and 1, so 1 - active is the other one. The active slot needs no bytes of its
    // own because the live state is in the repository. An unused slot is written as size 0.
    const std::vector<std::uint8_t>& inactive = slots[1 - active];
    stream.writeInt32(static_cast<std::int32_t>(inactive.size()));
    if (!inactive.empty())
        stream.write(inactive.data(), static_cast<std::uint32_t>(inactive.size()));
    stream.writeWString(name);
    return stream.isGood();
}

bool PresetManager::loadState(Zh::Zbl::Stream& stream) {
    const Lock lock(mutex);
    // The format is judged before a byte of the image is read.
    if (stream.readInt32() != kStateFormat || !stream.isGood())
        return false;
    // Everything is read into scratch and judged before any of it is stored.
    std::unique_ptr<Zh::MELO::Repository> scratch = newRepository();
    Zh::MELO::ReadContext context;
    if (!scratch->read(stream, context).succeeded())
        return false;
    const std::int32_t version = stream.readInt32();
    const std::int32_t storedActive = stream.readInt32();
    const std::int32_t count = stream.readInt32();
    if (!stream.isGood() || version <= 0 || (storedActive != kSlotA && storedActive != kSlotB))
        return false;
    Zh::Zbl::IStorage* storage = stream.getStorage();
    // With 100 bytes left a count of 100 fits and 101 does not. A negative left sets no upper
    // bound.
    const std::int64_t left = storage->bytesRemaining();
    // A count that is negative or runs past the chunk is no inactive snapshot, and nothing after it is read.
    const bool fits = count >= 0 && (left < 0 || count <= left);
    std::vector<std::uint8_t> snapshot;
    bool hasSnapshot = false;
    Zh::Zbl::String storedName;
    if (fits) {
        if (version >= kCompareBlockVersion && count > 0) {
            snapshot.resize(static_cast<std::size_t>(count));
            hasSnapshot = stream.read(snapshot.data(), static_cast<std::uint32_t>(count)) ==
                          static_cast<std::uint32_t>(count);
            if (!hasSnapshot)
                return false;
        } else if (count > 0) {
            // Bytes from a lower block version are stepped over, not used, so that the name is
            // read from the right place.
            storage->seek64(count, Zh::Zbl::IStorage::kFromCurrent);
        }
        storedName = stream.readWString();
        if (!stream.isGood())
            return false;
    }
    // The component comes last because loading changes the live state. All reading is done by now,
    // and no step after it can return false.
    if (!loadLivePreset(*scratch, false))
        return false;
    repositoryObject = std::move(scratch);
    active = storedActive;
    // If the chunk carried no usable snapshot, the slot keeps what it had.
    if (hasSnapshot)
        slots[1 - active] = std::move(snapshot);
    name = storedName;
    nameChanged = true;
    // A state belongs to no file, so saveCurrent refuses until a preset is loaded from a file or
    // saved to one.
    file = Zh::Zbl::Path();
    component.setChangeReported(true);
    return true;
}

bool PresetManager::loadFile(const Zh::Zbl::Path& path) {
    const Lock lock(mutex);
    std::unique_ptr<Zh::MELO::Repository> scratch = newRepository();
    Zh::MELO::ReadContext context;
    // The component is not asked until the file has been read in full, so an unreadable file
    // leaves the sound as it was.
    if (!scratch->readFile(path, context).succeeded() || !loadLivePreset(*scratch, true))
        return false;
    repositoryObject = std::move(scratch);
    file = path;
    name = path.name();
    nameChanged = true;
    return true;
}

bool PresetManager::loadEntry(const PresetEntry& loaded) {
    const Lock lock(mutex);
    if (!loadFile(loaded.path))
        return false;
    // Set only after a successful load, so loadNext and loadPrevious step on from the last entry
    // that really loaded.
    entry = loaded;
    return true;
}

// The caller must hold the mutex and have a repository, which is used here unchecked.
void PresetManager::setPresetInfo(const Zh::Zbl::String& presetName) {
    PresetDatabase& database = PresetDatabase::instance();
    Zh::MELO::HPreset preset;
    if (!findOrCreatePreset(*repositoryObject, preset))
        return;
    const Zh::MELO::SoundInfo* stored = repositoryObject->getSoundInfo(preset);
    // Starts from the stored information so that fields not set below survive a save.
    Zh::MELO::SoundInfo info = stored ? *stored : Zh::MELO::SoundInfo();
    info.soundName = presetName;
    info.setBankPath(database.productNames());
    info.addAttribute(database.firstAttribute());
    info.addAttribute(database.secondAttribute());
    info.reserved = kSavedInfoMark;
    repositoryObject->setSoundInfo(preset, info);
    // The name is kept both in the sound information and on the preset itself; the two must change
    // together.
    repositoryObject->setSoundName(preset, presetName);
}

// Stores the live state, names it after the file and writes it, in that order. As the stored name
// equals the file name, the scan in addFile has nothing to correct.
bool PresetManager::saveToFile(const Zh::Zbl::Path& path, PresetList& entries, bool addToDatabase) {
    const Lock lock(mutex);
    if (!repositoryObject)
        createRepository();
    if (!storeLivePreset(*repositoryObject, false))
        return false;
    setPresetInfo(path.name());
    if (!repositoryObject->writeFile(path).succeeded())
        return false;
    file = path;
    // The result is not passed on: the file is already written, so the save counts as done.
    // Entries are filled only on this path.
    if (addToDatabase)
        PresetDatabase::instance().addFile(path, entries);
    return true;
}

bool PresetManager::saveCurrent() {
    const Lock lock(mutex);
    // A file that has been deleted meanwhile is not brought back by a save.
    if (file.fullPath().empty() || !Zh::Zbl::fileExists(file))
        return false;
    PresetList scratch;
    if (!saveToFile(file, scratch, false))
        return false;
    component.setChangeReported(false);
    return true;
}

bool PresetManager::deleteCurrent() {
    const Lock lock(mutex);
    if (entry.isNone || entry.isFactory)
        return false;
    const PresetEntry deleted = entry;
    // The file goes first; if it cannot be deleted, the list and the current entry stay as they
    // are.
    if (!Zh::Zbl::deleteFile(deleted.path))
        return false;
    PresetDatabase::instance().removeEntry(deleted);
    name.clear();
    nameChanged = true;
    component.setChangeReported(true);
    entry = PresetEntry();
    return true;
}

// Returns a reference into the database, so the caller must hold the database's lock for as long
// as it is used. No current entry counts as factory, and an empty factory list falls back to the
// user list.
const PresetList& PresetManager::listOfCurrent(const PresetDatabase& database) const {
    const bool factoryOrNone = entry.isFactory || entry.isNone;
    return factoryOrNone && !database.factoryList().empty() ? database.factoryList() : database.userList();
}

// Returned as a copy, which stays valid after the lock is released.
PresetList PresetManager::currentList() const {
    const Lock lock(mutex);
    PresetDatabase& database = PresetDatabase::instance();
    const Zh::Zbl::ScopedLock hold(database.lock());
    return listOfCurrent(database);
}

// Gives 0 both for the first entry and for a current entry that is not in the list.
std::int32_t PresetManager::currentIndex() const {
    const Lock lock(mutex);
    PresetDatabase& database = PresetDatabase::instance();
    // The walk holds the database's lock throughout: a refresh, save or delete elsewhere would change the
    // list under it.
    const Zh::Zbl::ScopedLock hold(database.lock());
    const PresetList& list = listOfCurrent(database);
    for (std::size_t i = 0; i < list.size(); ++i)
        if (list[i].sameAs(entry))
            return static_cast<std::int32_t>(i);
    return 0;
}

Zh::Zbl::String PresetManager::nameAt(std::int32_t index) const {
    const Lock lock(mutex);
    PresetDatabase& database = PresetDatabase::instance();
    const Zh::Zbl::ScopedLock hold(database.lock());
    const PresetList& list = listOfCurrent(database);
    if (index < 0 || static_cast<std::size_t>(index) >= list.size())
        return {};
    return list[static_cast<std::size_t>(index)].name;
}

// The chosen entry is copied under the database's lock, which is released before the file is read,
// so a slow load does not hold up browsing elsewhere.
bool PresetManager::loadAt(std::int32_t index) {
    const Lock lock(mutex);
    PresetEntry chosen;
    {
        PresetDatabase& database = PresetDatabase::instance();
        const Zh::Zbl::ScopedLock hold(database.lock());
        const PresetList& list = listOfCurrent(database);
        if (index < 0 || static_cast<std::size_t>(index) >= list.size())
            return false;
        chosen = list[static_cast<std::size_t>(index)];
    }
    return loadEntry(chosen);
}

bool PresetManager::loadNext() {
    const Lock lock(mutex);
    PresetEntry next;
    return PresetDatabase::instance().nextEntry(entry, next) && loadEntry(next);
}

bool PresetManager::loadPrevious() {
    const Lock lock(mutex);
    PresetEntry previous;
    return PresetDatabase::instance().previousEntry(entry, previous) && loadEntry(previous);
}

bool PresetManager::loadFirstFactoryPreset() {
    const Lock lock(mutex);
    PresetEntry first;
    {
        PresetDatabase& database = PresetDatabase::instance();
        const Zh::Zbl::ScopedLock hold(database.lock());
        if (database.factoryList().empty())
            return false;
        first = database.factoryList().front();
    }
    return loadEntry(first);
}

// Order is component state, entry, name, change mark; loadSnapshot reads the same way.
void PresetManager::writeSnapshot(std::int32_t slot) {
    Zh::Zbl::MemoryStream out;
    openWriter(out);
    component.writeState(out, false);
    entry.write(out);
    out.writeWString(name);
    out.writeInt8(component.isChangeReported() ? 1 : 0);
    // Assigned whole: a shorter snapshot leaves no bytes of a longer one behind it.
    slots[slot] = written(out);
}

bool PresetManager::loadSnapshot(std::int32_t slot) {
    std::vector<std::uint8_t>& bytes = slots[slot];
    // A slot that was never written has nothing to load.
    if (bytes.empty())
        return false;
    Zh::Zbl::MemoryStream in;
    in.storage().openExternal(Zh::Zbl::IStorage::kRead, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    if (!component.readState(in, static_cast<std::int64_t>(bytes.size()), false))
        return false;
    PresetEntry storedEntry;
    const bool hasEntry = storedEntry.read(in);
    const Zh::Zbl::String storedName = in.readWString();
    const bool modified = in.readInt8() != 0;
    if (!hasEntry || !in.isGood())
        return false;
    entry = storedEntry;
    name = storedName;
    nameChanged = true;
    component.setChangeReported(modified);
    return true;
}

// Since slot is not the active one, 1 - slot is, and the live state is kept there before the other
// is loaded. Asking for a slot that is still empty returns false and leaves the active slot
// unchanged.
bool PresetManager::select(std::int32_t slot) {
    if (active == slot)
        return false;
    writeSnapshot(1 - slot);
    // The active slot changes only with a load that succeeded.
    if (!loadSnapshot(slot))
        return false;
    active = slot;
    return true;
}

bool PresetManager::selectA() {
    const Lock lock(mutex);
    return select(kSlotA);
}

bool PresetManager::selectB() {
    const Lock lock(mutex);
    return select(kSlotB);
}

// Afterwards both slots hold the same bytes and the active slot is still the same, so the other
// one is no longer empty when it is selected.
bool PresetManager::copyToOther() {
    const Lock lock(mutex);
    writeSnapshot(active);
    slots[1 - active] = slots[active];
    loadSnapshot(1 - active);
    return true;
}

Zh::Zbl::String PresetManager::currentName() const {
    const Lock lock(mutex);
    return name;
}

PresetEntry PresetManager::currentEntry() const {
    const Lock lock(mutex);
    return entry;
}

std::int32_t PresetManager::activeSlot() const {
    const Lock lock(mutex);
    return active;
}

// Reads and clears under one lock, so a change is reported once. Several changes between two calls
// count as one.
bool PresetManager::takeNameChanged() {
    const Lock lock(mutex);
    const bool changed = nameChanged;
    nameChanged = false;
    return changed;
}

std::vector<std::uint8_t> PresetManager::slotBytes(std::int32_t slot) const {
    const Lock lock(mutex);
    // The mask keeps the index within 0 and 1: 2 gives slot 0 and -1 gives slot 1.
    return slots[slot & 1];
}

} // namespace Qaln::DB
