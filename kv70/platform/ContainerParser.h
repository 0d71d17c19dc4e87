#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "kv70/platform/Container.h"
#include "kv70/platform/FileStorage.h"
#include "kv70/platform/MultiPartStorage.h"
#include "kv70/platform/String.h"

namespace Zh::Zbl {

struct IdTableElement {
    std::uint32_t entryIndex = 0;
    std::uint32_t id = 0;
};

/** One TOC of a chain, as its header gave it. */
struct TocInfo {
    std::uint64_t tocStart = 0;
    std::uint32_t entryCount = 0;
    std::uint64_t dataSize = 0;
    bool hasIdTable = false;
    std::vector<IdTableElement> idTable; // sorted by id
    std::uint32_t recordKind = 0;
};

/** What a lookup found: the entry's record and where its content lies. */
struct ContainerEntryInfo {
    String name;
    std::uint32_t id = 0;
    std::uint32_t revision = 0;
    std::array<std::uint32_t, 4> attributes{};
    std::uint32_t partIndex = 0;
    std::uint64_t contentStart = 0;
    std::uint64_t contentSize = 0;
    std::uint64_t tocStart = 0;
};

/** The byte range of an item's content; only start and size are read, the placement is informative. */
struct ContainerRegion {
    std::uint64_t contentStart = 0;
    std::uint64_t contentSize = 0;
    std::uint32_t partIndex = 0;
    std::uint64_t offsetInPart = 0;
    std::uint64_t sizeInPart = 0;
};

/** Finds the TOCs of a container and looks items up in them by name or id. The embedded parser (the one a
    container storage is made with) reads the whole container and is the only one that looks entries up; a
    nested parser stands for one resolved item and its content region, and answers every lookup with false.
    Entries are never cached: each lookup reads the records again; the id tables are the one index kept.
    Reading failures leave the storage in state 3. Used by the storage's thread only. */
class FileContainerParser {
public:
    using Storage = MultiPartStorage<FileStorage>;
    static constexpr std::uint64_t kWholeContainer = 0x7FFFFFFFFFFFFFFF;

    /** The embedded parser over the whole container. */
    explicit FileContainerParser(Storage& storage);
    /** A nested parser for one item. */
    FileContainerParser(Storage& storage, ContainerEntryInfo item, const ContainerRegion& itemRegion);
    FileContainerParser(const FileContainerParser&) = delete;
    FileContainerParser& operator=(const FileContainerParser&) = delete;
    virtual ~FileContainerParser();

    /** Fills the TOC list: the whole container for the embedded parser, the item's region for a nested one.
     */
    virtual bool scanTocs();
    /** The current entry with the id (revision kAnyRevision: the highest; else the first with it). */
    virtual bool findEntryById(std::uint32_t id, std::uint32_t revision, ContainerEntryInfo& out);
    virtual bool findEntryByName(const String& name, std::uint32_t revision, ContainerEntryInfo& out);
    bool parentBuildSubPath(String& text) const;
    /** Appends '<' and the name of each nested parser from the outermost to this one; true when it appended.
     */
    bool buildSubPath(String& text) const;

    /** Appends a TocInfo for each TOC of the chain that starts at offset; true when the chain was read to its
        end. Counts, id tables and sizes are held against the bytes left before anything is allocated. */
    bool getAvailableTocsFromRange(std::vector<TocInfo>& list, std::uint64_t offset, std::uint64_t length);
    /** The entry index stored with id, or kNoEntryIndex. */
    static std::uint32_t findIdInTable(const std::vector<IdTableElement>& table, std::uint32_t id);

    void setChild(std::unique_ptr<FileContainerParser> nested);
    FileContainerParser* child() const { return childParser.get(); }
    FileContainerParser* parent() const { return parentParser; }
    const std::vector<TocInfo>& tocs() const { return tocList; }
    const std::vector<MetadataBlock>& metadata() const { return metadataList; }
    const ContainerEntryInfo& entryInfo() const { return entry; }
    const ContainerRegion& region() const { return ownRegion; }
    /** The text of the last failure that was composed; for diagnostics only. */
    const String& lastDiagnostic() const { return diagnostic; }

protected:
    /** The record size of the chain, fixed by its first TOC. */
    std::uint32_t chainRecordSize() const;
    /** Restores a saved position; a storage that was closed or failed before stays failed. */
    void restorePosition(std::int64_t saved);
    void failStorage();
    std::int64_t bytesLeft(std::uint64_t regionEnd);

    Storage& storage;
    std::vector<TocInfo> tocList;
    std::vector<MetadataBlock> metadataList;
    ContainerEntryInfo entry;
    ContainerRegion ownRegion;
    FileContainerParser* parentParser = nullptr;
    std::unique_ptr<FileContainerParser> childParser;
    String diagnostic;

private:
    enum class Key { name, id };
    bool findEntry(Key key, const String& name, std::uint32_t id, std::uint32_t revision,
                   ContainerEntryInfo& out);

    bool isEmbedded;
};

} // namespace Zh::Zbl
