#pragma once

#include <cstdint>
#include <memory>

#include "kv70/platform/IStorage.h"

namespace Zh::Zbl {

class MemoryStorage;

/** Data resources of a module, found by type name and by a 16-bit id or a name; the module (any handle that
    names it, e.g. its load address) registers them while it loads. The bytes must live as long as the module.
    Any thread. */
bool registerModuleResource(std::uintptr_t module, const char* typeName, std::uint16_t id, const void* data,
                            std::uint32_t size);
bool registerModuleResource(std::uintptr_t module, const char* typeName, const char* name, const void* data,
                            std::uint32_t size);
void unregisterModuleResources(std::uintptr_t module);

/** Read-only bytes of a module resource through a memory view it owns; writes are refused (state 3). */
class ResourceStorage : public IStorage {
public:
    ResourceStorage();
    ~ResourceStorage() override;

    bool openById(std::uintptr_t module, std::uint16_t id, const char* typeName);
    bool openByName(std::uintptr_t module, const char* name, const char* typeName);
    bool openMemory(const void* data, std::uint32_t size); // false for null data

    std::uint32_t read(void* buffer, std::uint32_t count) override;
    std::uint32_t write(const void* buffer, std::uint32_t count) override;
    std::int64_t tell64() override;
    void seek64(std::int64_t offset, std::int32_t whence) override;
    std::int64_t bytesRemaining() override;

private:
    std::unique_ptr<MemoryStorage> view;
};

} // namespace Zh::Zbl
