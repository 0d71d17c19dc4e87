#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace platform {
class SharedMemory;
class GlobalLock;
} // namespace platform

namespace bridge {

/** A named shared buffer (audio buffers, the editor handle) whose creation and removal are serialised
    machine-wide, so that one side never maps a name while the other is making or removing it. The side
    that passes initial data is the creator; the other side opens what is there (or makes it first). */
class SharedDataBuffer {
public:
    SharedDataBuffer(const std::string& name, const void* initialData, std::uint32_t size);
    ~SharedDataBuffer();
    SharedDataBuffer(const SharedDataBuffer&) = delete;
    SharedDataBuffer& operator=(const SharedDataBuffer&) = delete;

    /** null when the mapping failed; callers must not touch it then. */
    std::byte* data() const;
    std::uint32_t size() const { return bufferSize; }

private:
    std::uint32_t bufferSize;
    std::unique_ptr<platform::GlobalLock> creationLock;
    std::unique_ptr<platform::SharedMemory> memory;
};

} // namespace bridge
