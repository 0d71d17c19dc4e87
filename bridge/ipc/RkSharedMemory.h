#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace platform { class SharedMemory; }

namespace bridge {

/** A named shared mapping that one side creates (zero-filled) and the other opens: the shared plug-in
    block, chunk buffers and large speaker arrangements. The creator removes the name when it closes. */
class RkSharedMemory {
public:
    RkSharedMemory();
    ~RkSharedMemory();
    RkSharedMemory(const RkSharedMemory&) = delete;
    RkSharedMemory& operator=(const RkSharedMemory&) = delete;

    /** Creates and maps size bytes, zero-filled. A live mapping of that name is refused with the
        "This buffer already exists" box; other failures show their own box. */
    bool create(const std::string& name, std::uint32_t size);
    /** Maps size bytes of an existing mapping; fails silently when there is none or it is smaller. */
    bool open(const std::string& name, std::uint32_t size);
    void close();
    std::byte* data() const;
    std::uint32_t size() const { return mappedSize; }
    bool isCreated() const { return created; }
    const std::string& name() const { return mappingName; }

private:
    std::uint32_t mappedSize = 0;
    bool created = false;
    std::string mappingName;
    std::unique_ptr<platform::SharedMemory> memory;
};

} // namespace bridge
