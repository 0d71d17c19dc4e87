/*
 * Keeps a process-wide table of memory blocks keyed by module, type name and resource name, and
 * lets a storage object read one of them. Registration adds entries; opening looks one up under
 * the same mutex and hands its pointer and size to an in-memory view, through which later reads
 * and seeks go. The table holds pointers, not copies, so a block must stay valid for as long as it
 * is registered. After a forwarded read or seek the view's state is copied back into the storage.
 */
#include "kv70/platform/ResourceStorage.h"

#include <map>
#include <mutex>
#include <string>
#include <tuple>

#include "kv70/platform/MemoryStorage.h"

namespace Zh::Zbl {

namespace {

using ResourceKey = std::tuple<std::uintptr_t, std::string, std::string>;

// A numeric id is the name "#id", as the system's resource lookup also reads it.
std::string idName(std::uint16_t id) {
    return "#" + std::to_string(id);
}

struct ResourceTable {
    std::mutex lock;
    std::map<ResourceKey, std::pair<const void*, std::uint32_t>> entries;
};

ResourceTable& table() {
    // Built on the first call, so registrations made during static initialization find a ready
    // table whatever the order of the source files.
    static ResourceTable resources;
    return resources;
}

bool addResource(ResourceKey key, const void* data, std::uint32_t size) {
    if (!data) return false;
    ResourceTable& resources = table();
    std::lock_guard<std::mutex> guard(resources.lock);
    // emplace leaves an existing entry alone: a duplicate key returns false and the first block
    // stays. Id 7 and the name "#7" form the same key, so the second of them is refused.
    return resources.entries.emplace(std::move(key), std::make_pair(data, size)).second;
}

bool findResource(const ResourceKey& key, const void*& data, std::uint32_t& size) {
    ResourceTable& resources = table();
    std::lock_guard<std::mutex> guard(resources.lock);
    const auto found = resources.entries.find(key);
    if (found == resources.entries.end()) return false;
    // The outputs are written only on a hit. The lock covers the lookup, not later use of the
    // bytes, so unregistering does not wait for storages that are already open.
    data = found->second.first;
    size = found->second.second;
    return true;
}

} // namespace

bool registerModuleResource(std::uintptr_t module, const char* typeName, std::uint16_t id, const void* data,
                            std::uint32_t size) {
    if (!typeName) return false;
    return addResource({module, typeName, idName(id)}, data, size);
}

bool registerModuleResource(std::uintptr_t module, const char* typeName, const char* name, const void* data,
                            std::uint32_t size) {
    if (!typeName || !name) return false;
    return addResource({module, typeName, std::string(name)}, data, size);
}

void unregisterModuleResources(std::uintptr_t module) {
    ResourceTable& resources = table();
    std::lock_guard<std::mutex> guard(resources.lock);
    // The module may own entries of several types, so the whole table is walked; erase returns the
    // next iterator, which keeps the walk valid after a removal.
    for (auto it = resources.entries.begin(); it != resources.entries.end();)
        it = std::get<0>(it->first) == module ? resources.entries.erase(it) : std::next(it);
}

ResourceStorage::ResourceStorage() = default;
ResourceStorage::~ResourceStorage() = default;

bool ResourceStorage::openById(std::uintptr_t module, std::uint16_t id, const char* typeName) {
    const void* data = nullptr;
    std::uint32_t size = 0;
    // The null test comes first because the key builds a std::string from typeName, which is
    // undefined for null.
    if (!typeName || !findResource({module, typeName, idName(id)}, data, size)) return false;
    return openMemory(data, size);
}

bool ResourceStorage::openByName(std::uintptr_t module, const char* name, const char* typeName) {
    const void* data = nullptr;
    std::uint32_t size = 0;
    if (!typeName || !name || !findResource({module, typeName, std::string(name)}, data, size)) return false;
    return openMemory(data, size);
}

bool ResourceStorage::openMemory(const void* data, std::uint32_t size) {
    // A failed lookup or null data returns before the view is replaced, so an earlier successful
    // open stays in effect.
    if (!data) return false;
    view = std::make_unique<MemoryStorage>();
    // The view never writes: write() is refused before it reaches the view.
    view->openExternal(kRead, const_cast<void*>(data), size);
    accessMode = kRead;
    currentState = view->state();
    return true;
}

std::uint32_t ResourceStorage::read(void* buffer, std::uint32_t count) {
    if (!isGood() || !view) return 0;
    const std::uint32_t got = view->read(buffer, count);
    currentState = view->state();
    return got;
}

std::uint32_t ResourceStorage::write(const void*, std::uint32_t) {
    // Resource data is read-only.
    if (isGood()) currentState = kFailed;
    return 0;
}

std::int64_t ResourceStorage::tell64() {
    return isOpen() && view ? view->tell64() : -1;
}

void ResourceStorage::seek64(std::int64_t offset, std::int32_t whence) {
    // A relative seek needs a good state to start from. Other seeks pass even after a failure, and
    // the state is then taken from the view again.
    if (!view || (whence == kFromCurrent && !isGood())) return;
    view->seek64(offset, whence);
    currentState = view->state();
}

std::int64_t ResourceStorage::bytesRemaining() {
    return view ? view->bytesRemaining() : 0;
}

} // namespace Zh::Zbl
