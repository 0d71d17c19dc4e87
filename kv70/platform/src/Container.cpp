/*
 * Turns the raw bytes of a container into values: little-endian integers, names, TOC headers, the
 * place of a data area, and the segments of a sub-path that selects an item. The free functions
 * keep no state and work on bytes the caller has already read, so the caller must supply a buffer
 * that covers the fields asked for. MetadataBlock builds and reads one metadata block through the
 * same layout constants.
 */
#include "kv70/platform/Container.h"

#include <algorithm>
#include <cstring>

#include "kv70/platform/Format.h"

namespace Zh::Zbl {
namespace container {

// Assembles the value byte by byte, so neither the host's byte order nor the alignment of bytes
// matters: 01 02 00 00 gives 0x201. The bytes are widened to unsigned 32 bits before the shift,
// since a high byte of 0x80 or more would overflow a signed int.
std::uint32_t readUint32(const std::uint8_t* bytes, Field field) {
    const std::uint8_t* p = bytes + field.offset;
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
           std::uint32_t{p[3]} << 24;
}

std::uint64_t readUint64(const std::uint8_t* bytes, Field field) {
    const std::uint64_t low = readUint32(bytes, Field{field.offset, 4});
    const std::uint64_t high = readUint32(bytes, Field{field.offset + 4, 4});
    return low | high << 32;
}

void writeUint32(std::uint8_t* bytes, Field field, std::uint32_t value) {
    for (std::uint32_t i = 0; i < 4; ++i)
        bytes[field.offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

bool isValidTocHeader(const std::uint8_t* record) {
    return readUint32(record, kHeaderReserved) == 0 && readUint32(record, kFirstGuard) == kGuardWord &&
           readUint32(record, kSecondGuard) == kGuardWord &&
           std::memcmp(record + kTocMarker.offset, kTocMarkerBytes.data(), kTocMarkerBytes.size()) == 0;
}

// Counts two records beyond the entries: the header and a closing record, which a lookup reads to
// learn where the last entry ends. With 3 entries that is 5 records, plus 3 table elements if
// there is an id table. The INT64_MAX bound keeps the result usable as a signed seek position.
std::optional<std::uint64_t> dataStart(std::uint64_t tocStart, std::uint32_t entryCount,
                                       std::uint32_t recordSize, bool hasIdTable) {
    const std::uint64_t records = (std::uint64_t{entryCount} + 2) * recordSize;
    const std::uint64_t idTable = hasIdTable ? std::uint64_t{entryCount} * kIdTableElementSize : 0;
    std::uint64_t start = 0;
    if (__builtin_add_overflow(tocStart, records, &start) || __builtin_add_overflow(start, idTable, &start) ||
        start > std::uint64_t{INT64_MAX})
        return std::nullopt;
    return start;
}

// A next offset of 0 means that the item runs to the end of the data area. With offset 100 and
// data size 250, a next offset of 160 gives 60 bytes and one of 0 gives 150.
std::uint64_t contentSize(std::uint64_t offset, std::uint64_t nextOffset, std::uint64_t dataSize) {
    const std::uint64_t end = nextOffset != 0 ? nextOffset : dataSize;
    // An item that ends before it starts or runs past its data area would read other items or other TOCs.
    if (end < offset || end > dataSize) return 0;
    return end - offset;
}

String entryName(const std::uint8_t* record, std::uint32_t recordSize) {
    String name;
    for (std::uint32_t at = kEntryNameOffset; at + 1 < recordSize; at += 2) {
        const auto unit = static_cast<char16_t>(record[at] | record[at + 1] << 8);
        if (unit == 0) break;
        name.push_back(unit);
    }
    return name;
}

// Index 0 keeps the extension and later parts replace it: data and bin give data.bin, then
// data.part1.
String partFileName(const String& baseName, const String& extension, std::int32_t index) {
    if (index <= 0) return extension.empty() ? baseName : baseName + u'.' + extension;
    return baseName + formatString(u".part%d", index);
}

// "<a<b" yields the name a with length 2, so the caller can erase that many units and parse "<b"
// next. A second '<' directly after the first marks an id: "<<12>" yields 12 with length 5.
std::optional<SubPathSegment> firstSubPathSegment(const String& text) {
    if (text.empty() || text[0] != u'<') return std::nullopt;
    SubPathSegment segment;
    const std::size_t next = text.find(u'<', 1);
    if (next == 1) {
        const std::size_t close = text.find(u'>', 2);
        if (close == String::npos) {
            segment.kind = SubPathSegment::Kind::malformedIdSeparator;
            return segment;
        }
        // Only the text up to '>' is converted: what follows the segment is ignored whatever it holds, so
        // "<<12>é" names 12 as "<<12>xyz" does, rather than failing on a unit the conversion cannot take.
        std::int32_t id = 0;
        if (String(text.substr(2, close - 2)).toLong(&id) < 0) {
            segment.kind = SubPathSegment::Kind::malformedId;
            return segment;
        }
        segment.kind = SubPathSegment::Kind::id;
        segment.id = static_cast<std::uint32_t>(id);
        segment.length = close + 1;
        segment.isLast = segment.length >= text.size() || text[segment.length] != u'<';
        return segment;
    }
    segment.kind = SubPathSegment::Kind::name;
    if (next == String::npos) {
        segment.name = text.substr(1);
        segment.length = text.size();
        segment.isLast = true;
    } else {
        segment.name = text.substr(1, next - 1);
        segment.length = next;
    }
    return segment;
}

} // namespace container

MetadataBlock MetadataBlock::multiPart(std::uint32_t carriedValue, std::uint32_t partCount) {
    MetadataBlock block;
    std::memcpy(block.bytes.data(), container::kMetadataMarkerBytes.data(),
                container::kMetadataMarkerBytes.size());
    container::writeUint32(block.bytes.data(), container::kMetadataKind, container::kMultiPartBlockKind);
    block.setCarriedValue(carriedValue);
    block.setPartCount(partCount);
    return block;
}

bool MetadataBlock::hasMarker() const {
    return std::memcmp(bytes.data(), container::kMetadataMarkerBytes.data(),
                       container::kMetadataMarkerBytes.size()) == 0;
}

String MetadataBlock::text() const {
    String result;
    for (std::uint32_t i = 0; i < container::kMetadataTextUnits; ++i) {
        const std::uint32_t at = container::kMetadataText.offset + 2 * i;
        const auto unit = static_cast<char16_t>(bytes[at] | bytes[at + 1] << 8);
        if (unit == 0) break;
        result.push_back(unit);
    }
    return result;
}

} // namespace Zh::Zbl
