/*
 * Offers the repository as a whole to callers: it owns a root item, reads and writes the tree
 * below it, and gives access to presets through handles. Reading builds a separate tree and hands
 * its content to the existing root only on success. Items may stay deferred after a read, with
 * their records kept in the context's map until loadDeferred fetches them. The preset methods turn
 * a handle into a Preset first and answer with null, false or 0 when that fails.
 */
#include "kv70/repository/Repository.h"

#include <memory>

#include "kv70/platform/FileType.h"
#include "kv70/platform/Library.h"
#include "kv70/platform/Path.h"
#include "kv70/platform/Stream.h"
#include "kv70/repository/ItemFactory.h"
#include "kv70/repository/PresetItems.h"
#include "kv70/repository/RepositoryRoot.h"
#include "kv70/repository/SoundInfo.h"
#include "kv70/repository/TreeWalk.h"

namespace Zh::MELO {

namespace {

constexpr const char* kSource = "src\\Repository";
constexpr int kNoRootLine = 40;
constexpr std::int32_t kFileRead = 1;
constexpr std::int32_t kFileWrite = 2;

// Creates a root through the factory, for the repository itself and again for each read. Without
// an installed factory, or when it gives another class, this ends in a fatal error, so the factory
// must be set up before the first Repository.
RepositoryRoot* makeRoot() {
    ItemFactory* factory = ItemFactory::getInstance();
    Item* made = factory ? factory->create(RepositoryRoot::kTypeId, kDomainZhSD) : nullptr;
    auto* root = dynamic_cast<RepositoryRoot*>(made);
    if (!root) {
        delete made;
        Zbl::fatalError(kSource, kNoRootLine, "No repository root: the item factory is not installed");
    }
    return root;
}

} // namespace

Repository::Repository() : rootItem(makeRoot()) {
    rootItem->addUser();
}

Repository::~Repository() {
    rootItem->removeUser();
    // The root is deleted only when nobody else is registered as its user. The repository's own
    // use has to be removed first, or inUse would still count it.
    if (!rootItem->inUse()) delete rootItem;
}

Result Repository::write(Zbl::Stream& stream, WriteContext& context) {
    return writeRecord(*rootItem, stream, context);
}

Result Repository::writeFile(const Zbl::Path& path, WriteContext& context) {
    // The path is copied because a file type may have to be added to it. A path without a type
    // gets type 0 of the global registry.
    Zbl::Path target(path);
    if (!target.fileType()) target.setFileType(Zbl::FileTypeRegistry::global().getType(0));
    Zbl::FileStream stream;
    if (!stream.open(target, kFileWrite, Zbl::FileStorage::kNoLock)) return Result::kFileNotOpened;
    return write(stream, context);
}

Result Repository::write(Zbl::Stream& stream) {
    WriteContext context;
    return write(stream, context);
}

Result Repository::writeFile(const Zbl::Path& path) {
    WriteContext context;
    return writeFile(path, context);
}

Result Repository::writeSelection() {
    return Result::kFailed;
}

Result Repository::readSelection() {
    return Result::kFailed;
}

// Replaces the content of the repository with what the stream holds. The root object itself stays
// the same, so handles to it remain valid, and a failed read leaves the present tree as it was.
Result Repository::read(Zbl::Stream& stream, ReadContext& context) {
    DeferredMap& deferred = context.deferredMap();
    // Records of an earlier read are keyed by item address and must not mix with the new ones.
    deferred.clear();
    // The image is read into a root of its own and taken over only when the whole read succeeded.
    const std::unique_ptr<RepositoryRoot> fresh(makeRoot());
    const Result result = readRecord(*fresh, stream, context);
    if (!result.succeeded()) {
        // The entries may point to items of the fresh tree, which is destroyed on return.
        deferred.clear();
        return result;
    }
    // The fresh root dies at the end of this method, so a record under its address is moved to the
    // address of the lasting root. The record is copied before erase, because erasing destroys the
    // original.
    if (const auto found = deferred.find(fresh.get()); found != deferred.end()) {
        const DeferredRecord record = found->second;
        deferred.erase(found);
        deferred[rootItem] = record;
    }
    rootItem->takeContentFrom(*fresh);
    return result;
}

Result Repository::readFile(const Zbl::Path& path, ReadContext& context) {
    Zbl::FileStream stream;
    if (!stream.open(path, kFileRead, Zbl::FileStorage::kNoLock)) return Result::kFileNotOpened;
    return read(stream, context);
}

Result Repository::read(Zbl::Stream& stream) {
    // This context ends with the call. Callers that want to load deferred items later should pass
    // a context of their own.
    ReadContext context;
    return read(stream, context);
}

Result Repository::readFile(const Zbl::Path& path) {
    ReadContext context;
    return readFile(path, context);
}

bool Repository::loadDeferred(HItem item, Zbl::Stream& stream, ReadContext& context, std::uint32_t levels) {
    return item.isValid() && loadDeferredItem(*item.get(), stream, context, levels).succeeded();
}

bool Repository::loadDeferred(HItem item, Zbl::Stream& stream, const DeferredMap& map, std::uint32_t levels) {
    // The load works on a copy, so the caller's map stays unchanged and can serve for further
    // calls. The copy is declared before the context and therefore outlives it.
    DeferredMap copy(map);
    ReadContext context(copy);
    return loadDeferred(item, stream, context, levels);
}

bool Repository::loadDeferredFile(HItem item, const Zbl::Path& path, ReadContext& context,
                                  std::uint32_t levels) {
    Zbl::FileStream stream;
    if (!stream.open(path, kFileRead, Zbl::FileStorage::kNoLock)) return false;
    return loadDeferred(item, stream, context, levels);
}

bool Repository::loadDeferredFile(HItem item, const Zbl::Path& path, const DeferredMap& map,
                                  std::uint32_t levels) {
    DeferredMap copy(map);
    ReadContext context(copy);
    return loadDeferredFile(item, path, context, levels);
}

// Makes an empty handle from an invalid one or from an item that is not a Preset. Validity is
// tested first, since the type test needs an item to ask.
HPreset::HPreset(const ItemHandle& other)
    : HItem(other.isValid() && other.get()->isOfType(Preset::kTypeId, kDomainZhSD) ? other.get() : nullptr) {}

namespace {
Preset* presetOf(const ItemHandle& handle) {
    return dynamic_cast<Preset*>(handle.get());
}
// Besides the type, this demands that the item is not deferred, so that callers do not work on
// fields that have yet to be read.
Preset* loadedPreset(const ItemHandle& handle) {
    return Repository::isLoaded(HItem(handle.get())) ? presetOf(handle) : nullptr;
}
} // namespace

HItem Repository::getRootItem() const {
    return HItem(rootItem);
}

bool Repository::isLoaded(HItem item) {
    return item.isValid() && !item.get()->isDeferred();
}

// The pointer leads into the item itself and must not be used after the item is gone.
const Uuid* Repository::getItemId(HItem item) const {
    return item.isValid() ? &item.get()->getUuid() : nullptr;
}

HPreset Repository::createPreset(HItem parent) {
    // A deferred parent is refused, and the caller gets an empty handle.
    if (!isLoaded(parent)) return HPreset();
    Item* made = parent.get()->createChild(Preset::kTypeId, kDomainZhSD);
    return HPreset(made);
}

void Repository::setSoundInfo(HPreset preset, const SoundInfo& info) {
    if (Preset* target = loadedPreset(preset)) target->setSoundInfo(info);
}

const SoundInfo* Repository::getSoundInfo(HPreset preset) const {
    const Preset* target = loadedPreset(preset);
    return target ? target->soundInfo() : nullptr;
}

std::int32_t Repository::getAuthoringApp(HPreset preset) const {
    const Preset* target = loadedPreset(preset);
    // The 0 for an unusable handle cannot be told from a stored 0.
    return target ? target->authoringApp : 0;
}

bool Repository::isFactoryPreset(HPreset preset) const {
    const Preset* target = loadedPreset(preset);
    return target && target->isFactoryPreset();
}

bool Repository::setSoundName(HItem preset, const Zbl::String& name) {
    Preset* target = presetOf(preset);
    // soundInfo gives null while the sound info item is deferred, so the name is changed only in a
    // loaded record. The change is made in place and reaches a file with the next write.
    SoundInfo* info = target ? target->soundInfo() : nullptr;
    if (!info) return false;
    info->soundName = name;
    return true;
}

bool Repository::storePresetState(HPreset preset, const BinaryChunk::Writer& writer) {
    Preset* target = presetOf(preset);
    return target && target->setChunkData(writer);
}

bool Repository::loadPresetState(HPreset preset, const BinaryChunk::Reader& reader) {
    Preset* target = loadedPreset(preset);
    return target && target->readChunkData(reader);
}

} // namespace Zh::MELO
