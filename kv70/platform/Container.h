#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "kv70/platform/String.h"

namespace Zh::Zbl {

/** The bytes of a container file: leading metadata blocks, then a chain of tables of contents (TOCs), each
    a header, an optional id table, entry records, a terminator record and a data area. Every offset counts
    in the container's logical byte space (its part files one after the other); integers are little-endian.
    The library reads these records and rewrites only the multi-part block; it never writes a TOC. */
namespace container {

struct Field {
    std::uint32_t offset;
    std::uint32_t size;
};
constexpr bool precedes(Field a, Field b) {
    return a.offset + a.size <= b.offset;
}

// Metadata block: 256 bytes, then its own payload.
inline constexpr std::uint32_t kMetadataBlockSize = 256;
inline constexpr Field kMetadataMarker{0, 16};
inline constexpr Field kMetadataText{66, 66}; // text block: UTF-16, at most 32 units and the terminator
inline constexpr Field kMetadataKind{132, 4};
inline constexpr Field kCarriedValue{136, 4}; // multi-part block: written back unchanged on every rewrite
inline constexpr Field kMultiPartReserved{140, 4};
inline constexpr Field kPartCount{144, 4};
inline constexpr Field kPayloadSize{148, 4};
static_assert(precedes(kMetadataMarker, kMetadataText) && precedes(kMetadataText, kMetadataKind) &&
              precedes(kMetadataKind, kCarriedValue) && precedes(kCarriedValue, kMultiPartReserved) &&
              precedes(kMultiPartReserved, kPartCount) && precedes(kPartCount, kPayloadSize) &&
              kPayloadSize.offset + kPayloadSize.size <= kMetadataBlockSize);
inline constexpr std::uint32_t kTextBlockKind = 1;
inline constexpr std::uint32_t kMultiPartBlockKind = 2;
inline constexpr std::uint32_t kMetadataTextUnits = 32;

// TOC header, the first record of a TOC block.
inline constexpr std::uint32_t kSmallRecordSize = 160;
inline constexpr std::uint32_t kLargeRecordSize = 640;
inline constexpr std::uint32_t kLargeRecordKind = 1; // any other record kind gives 160-byte records
inline constexpr Field kRecordKind{0, 4};
inline constexpr Field kHeaderReserved{4, 4};
inline constexpr Field kFirstGuard{8, 4};
inline constexpr Field kSecondGuard{12, 4};
inline constexpr Field kEntryCount{16, 4};
inline constexpr Field kFlags{20, 4};
inline constexpr Field kDataSize{24, 8};
inline constexpr Field kTocMarker{32, 16};
static_assert(precedes(kRecordKind, kHeaderReserved) && precedes(kHeaderReserved, kFirstGuard) &&
              precedes(kFirstGuard, kSecondGuard) && precedes(kSecondGuard, kEntryCount) &&
              precedes(kEntryCount, kFlags) && precedes(kFlags, kDataSize) &&
              precedes(kDataSize, kTocMarker) && kTocMarker.offset + kTocMarker.size <= kSmallRecordSize);
inline constexpr std::uint32_t kGuardWord = 0xF0F0F0F0;
inline constexpr std::uint32_t kHasIdTableFlag = 1;

// Id table element, sorted by id.
inline constexpr std::uint32_t kIdTableElementSize = 8;
inline constexpr Field kIdTableEntryIndex{0, 4};
inline constexpr Field kIdTableId{4, 4};

// Entry record; the terminator record's first 8 bytes are the end of the last item (0: the data area's end).
inline constexpr Field kEntryOffset{0, 8};
inline constexpr Field kEntryId{8, 4};
inline constexpr Field kEntryRevision{12, 4};
inline constexpr Field kEntryAttributes{16, 16};
inline constexpr std::uint32_t kEntryNameOffset = 32; // UTF-16, zero-terminated, up to the record's end
static_assert(precedes(kEntryOffset, kEntryId) && precedes(kEntryId, kEntryRevision) &&
              precedes(kEntryRevision, kEntryAttributes) &&
              kEntryAttributes.offset + kEntryAttributes.size <= kEntryNameOffset);

inline constexpr std::uint32_t kAnyRevision = 0xFFFFFFFF;
inline constexpr std::uint32_t kNoEntryIndex = 0xFFFFFFFF;

inline constexpr std::array<std::uint8_t, 16> kMetadataMarkerBytes{
    0x2F, 0x5C, 0x20, 0x5A, 0x68, 0x20, 0x46, 0x43, 0x20, 0x4D, 0x54, 0x44, 0x20, 0x20, 0x2F, 0x5C};
inline constexpr std::array<std::uint8_t, 16> kTocMarkerBytes{0x2F, 0x5C, 0x20, 0x5A, 0x68, 0x20, 0x46, 0x43,
                                                              0x20, 0x54, 0x4F, 0x43, 0x20, 0x20, 0x2F, 0x5C};

std::uint32_t readUint32(const std::uint8_t* bytes, Field field);
std::uint64_t readUint64(const std::uint8_t* bytes, Field field);
void writeUint32(std::uint8_t* bytes, Field field, std::uint32_t value);

/** 640 for record kind 1, else 160. */
constexpr std::uint32_t recordSizeFor(std::uint32_t recordKind) {
    return recordKind == kLargeRecordKind ? kLargeRecordSize : kSmallRecordSize;
}

/** The reserved word is 0, both guard words hold 0xF0F0F0F0 and the marker matches; record must hold at least
    160 bytes. */
bool isValidTocHeader(const std::uint8_t* record);

/** Where a TOC's data area starts: tocStart + (n + 2) records, plus the id table. nullopt when it would not
    fit 63 bits. */
std::optional<std::uint64_t> dataStart(std::uint64_t tocStart, std::uint32_t entryCount,
                                       std::uint32_t recordSize, bool hasIdTable);

/** An item's length: the next record's offset minus its own, or the data size minus its own when the next
    offset is 0. 0 for an item that would not lie inside the data area. */
std::uint64_t contentSize(std::uint64_t offset, std::uint64_t nextOffset, std::uint64_t dataSize);

/** The stored name of an entry record: UTF-16 up to its terminator or the record's end. */
String entryName(const std::uint8_t* record, std::uint32_t recordSize);

/** The file name of part k of a container whose part 0 is base + '.' + extension: part 0 keeps that name
    (the base alone without an extension), part k is base + ".part<k>". */
String partFileName(const String& baseName, const String& extension, std::int32_t index);

/** One segment of a sub-path text: '<name' or '<<id>'. */
struct SubPathSegment {
    enum class Kind { name, id, malformedIdSeparator, malformedId };
    Kind kind = Kind::name;
    String name;
    std::uint32_t id = 0;
    std::size_t length = 0; // units the segment takes from the text
    bool isLast = false;    // no further '<' follows a name
};

/** The segment at the start of text; nullopt when text does not begin with '<'. */
std::optional<SubPathSegment> firstSubPathSegment(const String& text);

} // namespace container

/** A metadata block as read from a container, or one built to be written. */
class MetadataBlock {
public:
    MetadataBlock() { bytes.fill(0); }
    /** A new multi-part block: kind 2, its carried value and part count, no payload. */
    static MetadataBlock multiPart(std::uint32_t carriedValue, std::uint32_t partCount);

    bool hasMarker() const;
    std::uint32_t kind() const { return container::readUint32(bytes.data(), container::kMetadataKind); }
    std::uint32_t carriedValue() const {
        return container::readUint32(bytes.data(), container::kCarriedValue);
    }
    std::uint32_t partCount() const { return container::readUint32(bytes.data(), container::kPartCount); }
    std::uint32_t payloadSize() const { return container::readUint32(bytes.data(), container::kPayloadSize); }
    String text() const; // kind 1: up to 32 units
    void setCarriedValue(std::uint32_t value) {
        container::writeUint32(bytes.data(), container::kCarriedValue, value);
    }
    void setPartCount(std::uint32_t count) {
        container::writeUint32(bytes.data(), container::kPartCount, count);
    }

    std::uint8_t* data() { return bytes.data(); }
    const std::uint8_t* data() const { return bytes.data(); }

private:
    std::array<std::uint8_t, container::kMetadataBlockSize> bytes;
};

} // namespace Zh::Zbl
