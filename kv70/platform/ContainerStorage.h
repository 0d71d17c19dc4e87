#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "kv70/platform/Container.h"
#include "kv70/platform/ContainerParser.h"
#include "kv70/platform/FileStorage.h"
#include "kv70/platform/MultiPartStorage.h"
#include "kv70/platform/Path.h"
#include "kv70/platform/RangeLimitingStorage.h"
#include "kv70/platform/String.h"

namespace Zh::Zbl {

class FileType;

/** A container file opened from a Path: its part files ('Bank.ctr', 'Bank.part1', ...) as one storage, the
    embedded TOC reader, and the item that the path's container sub-path names ('<name' or '<<id>'; one
    segment resolves). Opened for writing it overwrites item bytes in place and keeps the multi-part block
    up to date; it never writes a TOC. Failures are false results; the composed texts are diagnostics only
    (lastDiagnostic). One thread at a time. */
class FileContainerStorage : public MultiPartStorage<FileStorage>, public FileContainerParser {
public:
    FileContainerStorage();
    ~FileContainerStorage() override;

    /** Mode 1 reads; 2 or 3 read and write, partSize then being the size of new parts. An open for writing
        changes the container only once everything else succeeded, and then only its multi-part block: a
        failed one leaves every part's bytes as they were and removes the part files it created. */
    bool open(const Path& path, std::int32_t mode, std::int32_t ignored, std::int64_t partSize);
    bool isOpen() const override { return !baseNameText.empty(); }
    bool openPart(std::int32_t index) override;
    void close() override;
    void flushCurrent() override;
    bool locateOffset(std::int64_t offset, std::int32_t& partIndex, std::int64_t& partStart) override;
    /** The part file's size on disk; 0 when closed or outside the list. */
    std::int64_t partSize(std::int32_t index) override;

    /** Reads in pieces of 0xFFFFFFFF bytes up to the first short one; answers the total. */
    std::uint64_t read64(void* buffer, std::uint64_t count);
    /** Writes in pieces of 0xFFFFFFFF bytes up to the first short one; answers the total. */
    std::uint64_t write64(const void* buffer, std::uint64_t count);
    String getPartFileName(std::int32_t index) const;
    String getPartPath(std::int32_t index) const;
    /** The entry's content range; false for an empty item. */
    bool makeRegion(const ContainerEntryInfo& entry, ContainerRegion& region);

    void splitPath(const String& text);
    /** The resolved item's content start and size; 0 before a sub-path resolved. */
    std::uint64_t getContentStart() const;
    std::uint64_t getContentSize() const;
    bool openContentFromSubpath(const String& subPath, std::uint32_t revision);
    bool closeNested();
    /** Every TOC's data area ends inside the container's parts. */
    bool checkIntegrity();
    bool readMetadata();
    /** Rewrites the multi-part block after the text blocks in write mode (carried kAnyRevision: the value
        that block already holds); refused when something else lies there. */
    bool updateMultiPartBlock(std::uint32_t carried, const String& text);

    void setLock(std::int32_t lock) { lockSetting = lock; }
    std::int32_t lock() const { return lockSetting; }
    const String& folder() const { return folderText; }
    const String& baseName() const { return baseNameText; }
    const String& extension() const { return extensionText; }
    const String& subPath() const { return subPathText; }
    std::uint32_t carriedValue() const { return carried; }
    const FileType* fileType() const { return containerType; }

private:
    bool isWriting() const { return (accessMode & kWrite) != 0; }
    /** Declared parts whose files are there, counting from part 0 up to the first missing one. */
    std::int32_t presentPartCount(std::uint32_t declared) const;
    /** Everything of an open but the multi-part block's update; existing tells which diagnostic fits. */
    bool openUnchanged(const Path& path, std::int32_t mode, std::int64_t newPartSize, bool& existing);
    bool failOpen();
    void setDiagnostic(const char16_t* format, const String& first);
    void setDiagnostic(const char16_t* format, const String& first, const String& second);

    String folderText;
    String baseNameText;
    String extensionText;
    String subPathText;
    String metadataText;
    const FileType* containerType = nullptr;
    std::uint32_t carried = 0;
    std::int32_t lockSetting = 0;
    bool opening = false;                      // no part is made and nothing written until the open succeeded
    std::vector<std::int64_t> metadataOffsets; // where readMetadata found each listed block
    std::vector<std::string> createdParts;     // system paths of the part files this open created
};

/** The file begins with a metadata block or a valid TOC header; with a list, also collects the leading
    metadata blocks. */
bool isContainerFile(const Path& path, std::vector<MetadataBlock>* metadataList);
/** The size of what the path names: a container item's content size for a path with a sub-path, else the
    file's size; 0 when it cannot be found. */
std::int64_t getFileSize(const Path& path);
/** Whether the sub-path names an item of the container file. */
bool containerSubPathExists(const String& containerPath, const String& subPath);

/** A window on one item of a container file: positions count from the item's first byte, reads stop at its
    end, and writes are clipped to it (what fits is written, and the window fails); a write that the
    container takes short fails the window as well. Owns its container storage. One thread at a time. */
class FileContainerItemStorage : public RangeLimitingStorage {
public:
    FileContainerItemStorage() = default;
    ~FileContainerItemStorage() override;

    /** The path's container and sub-path; false when the container cannot be opened, the item is empty or
        lies past the window's 32-bit positions, or the container cannot be positioned. */
    bool open(const Path& path, std::int32_t mode, std::int32_t lock);
    void close();

    std::uint32_t write(const void* buffer, std::uint32_t count) override;
    /** A target outside the item fails (state 3) and leaves the position. */
    void seek64(std::int64_t offset, std::int32_t whence) override;

    bool isLocked() const { return locked; }
    FileContainerStorage* container() const { return containerStorage.get(); }

private:
    std::unique_ptr<FileContainerStorage> containerStorage;
    std::uint64_t itemSize = 0;
    bool locked = false;
};

} // namespace Zh::Zbl
