/*
 * Finds the tables of contents (TOCs) of a container and looks up items in them by name or id. A
 * scan walks a region from its start, past metadata blocks and then from TOC to TOC, and collects
 * them in tocList; the first lookup triggers that scan and later ones reuse the list. Parsers form
 * a chain: the embedded one stands for the container as a whole, and an item opened inside it gets
 * a nested parser that its parent owns and that points back to it. They work on a shared storage,
 * so its position and failure state pass between them.
 */
#include "kv70/platform/ContainerParser.h"

#include <algorithm>
#include <cstring>

#include "kv70/platform/Format.h"

namespace Zh::Zbl {

namespace {

using namespace container;

// Id tables are read in pieces of this many elements, whatever their length.
constexpr std::uint32_t kIdTablePiece = 512;

bool hasMetadataMarker(const std::uint8_t* block) {
    return std::memcmp(block, kMetadataMarkerBytes.data(), kMetadataMarkerBytes.size()) == 0;
}

// Compares in place, without building a String for the records scanned. The record's name must end
// where the wanted name ends, so "ab" does not match "abc". A name that fills its record has no
// terminator and is judged by length after the loop.
bool nameMatches(const std::uint8_t* record, std::uint32_t recordSize, const String& name) {
    std::size_t i = 0;
    for (std::uint32_t at = kEntryNameOffset; at + 1 < recordSize; at += 2, ++i) {
        const auto unit = static_cast<char16_t>(record[at] | record[at + 1] << 8);
        if (unit == 0) return i == name.size();
        if (i >= name.size() || name[i] != unit) return false;
    }
    return i == name.size();
}

} // namespace

FileContainerParser::FileContainerParser(Storage& store) : storage(store), isEmbedded(true) {}

FileContainerParser::FileContainerParser(Storage& store, ContainerEntryInfo item,
                                         const ContainerRegion& itemRegion)
    : storage(store), entry(std::move(item)), ownRegion(itemRegion), isEmbedded(false) {}

FileContainerParser::~FileContainerParser() = default;

// The parent owns the child, while the child's pointer back is plain, so a nested parser must not
// outlive its parent. A parser that has a child refuses lookups until the child is reset.
void FileContainerParser::setChild(std::unique_ptr<FileContainerParser> nested) {
    childParser = std::move(nested);
    if (childParser) childParser->parentParser = this;
}

std::uint32_t FileContainerParser::chainRecordSize() const {
    return tocList.empty() ? kSmallRecordSize : recordSizeFor(tocList.front().recordKind);
}

void FileContainerParser::failStorage() {
    storage.currentState = IStorage::kFailed;
}

// Reads the state before the seek, because a seek can make a failed storage good again; the
// failure is then put back so that the caller still sees it. A negative saved position becomes 0.
void FileContainerParser::restorePosition(std::int64_t saved) {
    const std::int32_t stateAtExit = storage.state();
    storage.seek64(std::max<std::int64_t>(saved, 0), IStorage::kFromStart);
    if (stateAtExit == IStorage::kClosed || stateAtExit == IStorage::kFailed) failStorage();
}

// Gives the smaller of what the file and the region still hold: at position 100 in a file of 1000
// bytes with a region end of 400 it is 300. Past either end, or without a valid position, it is 0.
// Lengths read from the file are checked against this before a seek or an allocation.
std::int64_t FileContainerParser::bytesLeft(std::uint64_t regionEnd) {
    const std::int64_t position = storage.tell64();
    if (position < 0) return 0;
    const std::int64_t inFile = std::max<std::int64_t>(storage.totalSize() - position, 0);
    const std::uint64_t inRegion =
        regionEnd > static_cast<std::uint64_t>(position) ? regionEnd - position : 0;
    return std::min<std::int64_t>(inFile,
                                  static_cast<std::int64_t>(std::min<std::uint64_t>(inRegion, INT64_MAX)));
}

bool FileContainerParser::scanTocs() {
    if (isEmbedded) return getAvailableTocsFromRange(tocList, 0, kWholeContainer);
    return getAvailableTocsFromRange(tocList, ownRegion.contentStart, ownRegion.contentSize);
}

// Appends to the list and puts the storage back where it was; TOCs found before a failure stay
// listed. A second scan into the same list would add the TOCs again, so the callers of scanTocs
// first check that tocList is empty.
bool FileContainerParser::getAvailableTocsFromRange(std::vector<TocInfo>& list, std::uint64_t offset,
                                                    std::uint64_t length) {
    if (!storage.isOpen()) return false;
    const std::int64_t saved = storage.tell64();
    std::uint64_t regionEnd = 0;
    if (__builtin_add_overflow(offset, length, &regionEnd) || regionEnd > kWholeContainer)
        regionEnd = kWholeContainer;
    auto fail = [&](const char16_t* reason) {
        diagnostic = formatString((String(u"Error: getAvailableTocsFromRange failed ") + reason +
                                   u", range offset = %1%, length = %2%")
                                      .c_str(),
                                  offset, length);
        // The storage is failed before the position is restored, so that restorePosition carries
        // the failure across its seek.
        failStorage();
        restorePosition(saved);
        return false;
    };
    auto end = [&](bool result) {
        restorePosition(saved);
        return result;
    };
    if (offset > kWholeContainer) return fail(u"(stream error)");
    storage.seek64(static_cast<std::int64_t>(offset), IStorage::kFromStart);
    if (!storage.isGood()) return fail(u"(stream error)");

    std::uint8_t block[kMetadataBlockSize];
    std::uint32_t got = storage.read(block, kMetadataBlockSize);
    if (got == 0) return fail(u"(stream read error)");
    bool afterMetadata = false;
    while (got == kMetadataBlockSize && hasMetadataMarker(block)) {
        const std::uint32_t payload = readUint32(block, kPayloadSize);
        if (payload != 0) {
            // A payload is skipped only within the file: a seek past it could create parts in write mode.
            if (payload > bytesLeft(regionEnd)) return fail(u"(stream seek error)");
            storage.seek64(payload, IStorage::kFromCurrent);
            if (!storage.isGood()) return fail(u"(stream seek error)");
        }
        if (static_cast<std::uint64_t>(storage.tell64()) >= regionEnd) {
            failStorage();
            return end(false);
        }
        got = storage.read(block, kMetadataBlockSize);
        afterMetadata = true;
        // Metadata with nothing behind it is a container without TOCs, not an error, as long as
        // the read left the storage good.
        if (got == 0) return end(storage.isGood());
    }
    if (!afterMetadata || got == kMetadataBlockSize)
        storage.seek64(-static_cast<std::int64_t>(got), IStorage::kFromCurrent);

    if (!storage.isGood()) return fail(u"(stream seek error)");
    std::uint8_t record[kLargeRecordSize];
    if (storage.read(record, kSmallRecordSize) < kSmallRecordSize) return end(true);
    // The kind lies within the first kSmallRecordSize bytes, so it can be read before deciding
    // whether the rest of a large record must follow.
    const std::uint32_t recordSize = recordSizeFor(readUint32(record, kRecordKind));
    if (recordSize == kLargeRecordSize &&
        storage.read(record + kSmallRecordSize, kLargeRecordSize - kSmallRecordSize) <
            kLargeRecordSize - kSmallRecordSize)
        return end(true);

    // A pass starts with a TOC header in record and the position just after it. The layout is
    // header, optional id table, entries, closing record, data, next header.
    for (;;) {
        if (!isValidTocHeader(record)) return fail(u"(stream read marker error)");
        TocInfo info;
        info.tocStart = static_cast<std::uint64_t>(storage.tell64() - recordSize);
        info.entryCount = readUint32(record, kEntryCount);
        info.dataSize = readUint64(record, kDataSize);
        info.hasIdTable = (readUint32(record, kFlags) & kHasIdTableFlag) != 0;
        info.recordKind = readUint32(record, kRecordKind);
        const std::uint64_t n = info.entryCount;
        if (info.hasIdTable) {
            // The table's length comes from the file: it must fit in what the file still holds.
            if (n * kIdTableElementSize > static_cast<std::uint64_t>(bytesLeft(regionEnd)))
                return fail(u"(stream read mapping error)");
            info.idTable.resize(n);
            std::uint8_t piece[kIdTablePiece * kIdTableElementSize];
            for (std::uint64_t done = 0; done < n;) {
                const auto count =
                    static_cast<std::uint32_t>(std::min<std::uint64_t>(n - done, kIdTablePiece));
                const std::uint32_t bytes = count * kIdTableElementSize;
                if (storage.read(piece, bytes) < bytes) return fail(u"(stream read mapping error)");
                for (std::uint32_t i = 0; i < count; ++i) {
                    info.idTable[done + i].entryIndex =
                        readUint32(piece + i * kIdTableElementSize, kIdTableEntryIndex);
                    info.idTable[done + i].id = readUint32(piece + i * kIdTableElementSize, kIdTableId);
                }
                done += count;
            }
        }
        list.push_back(std::move(info));

        // The header is already behind the position, so n entries and the closing record remain
        // before the data. With 3 entries that is 4 records, where dataStart counts 5 from the
        // start of the header.
        const std::uint64_t records = (n + 1) * recordSize;
        std::uint64_t advance = 0;
        if (__builtin_add_overflow(records, list.back().dataSize, &advance) ||
            advance > static_cast<std::uint64_t>(bytesLeft(regionEnd)))
            return fail(u"(stream seek data error)");
        storage.seek64(static_cast<std::int64_t>(advance), IStorage::kFromCurrent);
        if (!storage.isGood()) return fail(u"(stream seek data error)");
        // A chain that fills its region ends there; the bytes after it belong to someone else.
        if (static_cast<std::uint64_t>(storage.tell64()) >= regionEnd) return end(true);
        got = storage.read(record, recordSize);
        if (!storage.isGood()) return fail(u"(stream read data error)");
        if (static_cast<std::uint64_t>(storage.tell64()) > regionEnd)
            return fail(u"(stream read outside range error)");
        if (got < recordSize) return end(true);
    }
}

// Binary search over a table that must ascend by id. hi is inclusive and moves to mid, not mid -
// 1, which would wrap for an unsigned index of 0; the check of lo against hi then ends a search
// that has shrunk to one element. Looking for 5 in 3, 7, 9 tests 7, 3 and 7 again, then gives
// kNoEntryIndex.
std::uint32_t FileContainerParser::findIdInTable(const std::vector<IdTableElement>& table, std::uint32_t id) {
    if (table.empty()) return kNoEntryIndex;
    std::size_t lo = 0;
    std::size_t hi = table.size() - 1;
    while (lo <= hi) {
        const std::size_t mid = lo + (hi - lo) / 2;
        if (table[mid].id == id) return table[mid].entryIndex;
        if (table[mid].id < id)
            lo = mid + 1;
        else if (lo >= hi)
            break;
        else
            hi = mid;
    }
    return kNoEntryIndex;
}

// Lookups are answered by the embedded parser; a nested one gives false without reading.
bool FileContainerParser::findEntryByName(const String& name, std::uint32_t revision,
                                          ContainerEntryInfo& out) {
    return isEmbedded && findEntry(Key::name, name, 0, revision, out);
}

bool FileContainerParser::findEntryById(std::uint32_t id, std::uint32_t revision, ContainerEntryInfo& out) {
    return isEmbedded && findEntry(Key::id, String(), id, revision, out);
}

// Gathers the best match over the TOCs. With kAnyRevision the highest revision wins and the
// earlier record keeps a tie; otherwise the first match of the wanted revision ends the search.
// out is written only on success, and the storage position is left wherever the last read or seek
// ended.
bool FileContainerParser::findEntry(Key key, const String& name, std::uint32_t id, std::uint32_t revision,
                                    ContainerEntryInfo& out) {
    if (childParser || !storage.isOpen()) return false;
    // The lookup that finds the chain broken answers false and leaves the storage failed for its caller to
    // see (searching on would seek it good again); later lookups search the TOCs found before the failure.
    if (tocList.empty() && (!scanTocs() || tocList.empty())) return false;
    const std::uint32_t recordSize = chainRecordSize();
    const auto backOneRecord = -static_cast<std::int64_t>(recordSize);

    std::uint8_t record[kLargeRecordSize];
    std::uint8_t next[kLargeRecordSize];
    bool found = false;
    bool done = false;
    ContainerEntryInfo best;
    std::vector<std::uint8_t> bestRecord;
    auto readRecord = [&](std::uint8_t* into) {
        if (storage.read(into, recordSize) == recordSize) return true;
        failStorage();
        return false;
    };
    // The matching record is in `record`, the one after it in `next`.
    auto consider = [&](const TocInfo& toc) {
        const std::uint32_t entryRevision = readUint32(record, kEntryRevision);
        if (!found || entryRevision > best.revision) {
            found = true;
            best.revision = entryRevision;
            best.tocStart = toc.tocStart;
            best.id = readUint32(record, kEntryId);
            for (std::uint32_t a = 0; a < 4; ++a)
                best.attributes[a] = readUint32(record, Field{kEntryAttributes.offset + 4 * a, 4});
            const std::uint64_t offset = readUint64(record, kEntryOffset);
            const std::optional<std::uint64_t> start =
                dataStart(toc.tocStart, toc.entryCount, recordSize, toc.hasIdTable);
            std::uint64_t contentStart = 0;
            const bool placed = start && !__builtin_add_overflow(*start, offset, &contentStart) &&
                                contentStart <= kWholeContainer;
            best.contentStart = placed ? contentStart : 0;
            // An item that cannot be placed gets size 0, which makeRegion later refuses.
            best.contentSize = placed ? contentSize(offset, readUint64(next, kEntryOffset), toc.dataSize) : 0;
            bestRecord.assign(record, record + recordSize);
        }
        if (revision != kAnyRevision && revision == entryRevision) done = true;
    };

    for (const TocInfo& toc : tocList) {
        storage.seek64(static_cast<std::int64_t>(toc.tocStart), IStorage::kFromStart);
        if (!storage.isGood()) return false;
        if (!readRecord(record)) return false;
        const std::uint64_t n = toc.entryCount;
        // The table gives the entry's index, so its record is read directly: it lies after the
        // header, the table and k records.
        if (key == Key::id && toc.hasIdTable) {
            const std::uint32_t k = findIdInTable(toc.idTable, id);
            if (k == kNoEntryIndex || k >= toc.idTable.size()) continue;
            storage.seek64(static_cast<std::int64_t>(toc.tocStart + recordSize + n * kIdTableElementSize +
                                                     std::uint64_t{k} * recordSize),
                           IStorage::kFromStart);
            if (!storage.isGood()) return false;
            if (!readRecord(record)) return false;
            if (revision != kAnyRevision && readUint32(record, kEntryRevision) != revision) continue;
            if (!readRecord(next)) return false;
            consider(toc);
        } else {
            if (toc.hasIdTable)
                storage.seek64(static_cast<std::int64_t>(n * kIdTableElementSize), IStorage::kFromCurrent);
            for (std::uint64_t e = 0; e < n && !done; ++e) {
                if (!readRecord(record)) return false;
                const bool keyMatches = key == Key::name ? nameMatches(record, recordSize, name)
                                                         : readUint32(record, kEntryId) == id;
                if (!keyMatches ||
                    (revision != kAnyRevision && readUint32(record, kEntryRevision) != revision))
                    continue;
                if (!readRecord(next)) return false;
                // The next record was read ahead because its offset marks where this item ends;
                // for the last entry that is the closing record. Stepping back lets the loop
                // examine it as an entry in its turn.
                storage.seek64(backOneRecord, IStorage::kFromCurrent);
                consider(toc);
            }
        }
        if (done) break;
    }
    if (!found) return false;

    std::int32_t partIndex = 0;
    std::int64_t partStart = 0;
    if (!storage.locateOffset(static_cast<std::int64_t>(best.contentStart), partIndex, partStart)) {
        failStorage();
        return false;
    }
    best.partIndex = static_cast<std::uint32_t>(partIndex);
    // The name comes from the saved copy, as later entries may have overwritten record.
    best.name = entryName(bestRecord.data(), recordSize);
    out = std::move(best);
    return true;
}

bool FileContainerParser::parentBuildSubPath(String& text) const {
    return parentParser && parentParser->buildSubPath(text);
}

// Collects the chain from this parser outwards and then appends in reverse, outermost first. Names
// are used even for an item that was opened by id. The result is false when nothing was appended.
bool FileContainerParser::buildSubPath(String& text) const {
    std::vector<const FileContainerParser*> chain;
    for (const FileContainerParser* p = this; p; p = p->parentParser)
        chain.push_back(p);
    const std::size_t before = text.size();
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        // The embedded parser stands for the file itself and adds nothing: the text stays a sub-path that
        // resolves again ("<a"; a '<' for the file would make "<<a", an id segment without a number).
        if ((*it)->isEmbedded) continue;
        text += u'<';
        text += (*it)->entry.name;
    }
    return text.size() > before;
}

} // namespace Zh::Zbl
