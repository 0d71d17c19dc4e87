#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "kv70/platform/FileStorage.h"
#include "kv70/platform/IStorage.h"

namespace Zh::Zbl {

class FileContainerParser;

/** One storage over a sequence of part files: positions run through part 0, then part 1, and so on, as if
    the parts were one file. A subclass opens the parts (openPart) and places offsets in them
    (locateOffset); reading, writing and seeking across part boundaries are here. In write mode (mode bit 1)
    parts past the list are created as writes or seeks reach them, and a part holds fixedPartSize bytes.
    Owns its parts. One thread at a time. */
template <class Part> class MultiPartStorage : public IStorage {
public:
    static constexpr std::int64_t kUnlimited = 0x7FFFFFFFFFFFFFFF;

    MultiPartStorage() = default;
    ~MultiPartStorage() override;

    bool isOpen() const override { return !parts.empty(); }
    std::uint32_t read(void* buffer, std::uint32_t count) override;
    std::uint32_t write(const void* buffer, std::uint32_t count) override;
    std::int64_t tell64() override;
    /** Whence 2 counts the offset back from the end (totalSize() - offset). */
    void seek64(std::int64_t offset, std::int32_t whence) override;

    /** Opens (in write mode creates) the part's storage and stores it with setPart. */
    virtual bool openPart(std::int32_t index) = 0;
    virtual void closePart(std::int32_t index);
    virtual void close();
    virtual void flushCurrent() {}
    /** Sum of every slot's partSize; clears the dirty mark. */
    virtual std::int64_t totalSize();
    std::int64_t getSettingA() const { return settingA; }
    void setSettingA(std::int64_t value) { settingA = value; }
    std::int64_t getFixedPartSize() const { return fixedPartSize; }
    void setFixedPartSize(std::int64_t value) { fixedPartSize = value; }
    std::int64_t getSettingB() const { return settingB; }
    void setSettingB(std::int64_t value) { settingB = value; }
    /** The part that holds a logical offset and where that part starts. */
    virtual bool locateOffset(std::int64_t offset, std::int32_t& partIndex, std::int64_t& partStart) = 0;
    /** How many bytes writes may put into the part. */
    virtual std::int64_t partCapacity(std::int32_t index);
    /** The part's length in bytes; 0 outside the list or for an empty slot. */
    virtual std::int64_t partSize(std::int32_t index);
    virtual std::int64_t partOffset(std::int32_t index);

    /** Makes the part current and rewinds it; opens an empty slot, and in write mode a part past the list. */
    bool selectPart(std::int32_t index);
    /** Grows the list to count slots, after closing every part when closeAll; never shortens it. */
    void setPartCount(std::int32_t count, bool closeAll);
    /** False when the slot already holds a part. */
    bool setPart(std::int32_t index, std::unique_ptr<Part> part);

    std::int32_t partCount() const { return static_cast<std::int32_t>(parts.size()); }
    std::int32_t currentPartIndex() const { return currentPart; }
    bool isDirty() const { return dirty; }

protected:
    bool isWriteMode() const { return (accessMode & kWrite) != 0; }
    bool isInList(std::int32_t index) const { return index >= 0 && index < partCount(); }
    Part* partAt(std::int32_t index) const {
        return isInList(index) ? parts[static_cast<std::size_t>(index)].get() : nullptr;
    }
    /** Makes a part that was just opened or selected the current one, rewound. */
    void enterPart(std::int32_t index);

    std::vector<std::unique_ptr<Part>> parts;
    std::int64_t settingA = kUnlimited;
    std::int64_t settingB = kUnlimited;
    std::int64_t fixedPartSize = kUnlimited;
    std::int64_t baseOffset = 0;
    std::int32_t currentPart = -1;
    bool dirty = false;

private:
    friend class FileContainerParser;
};

extern template class MultiPartStorage<FileStorage>;

} // namespace Zh::Zbl
