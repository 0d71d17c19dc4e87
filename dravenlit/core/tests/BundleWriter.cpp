/*
 * Builds a bundle in memory from the innermost entries outwards: appendEntry first writes a
 * folder's entries into a string of their own, because the header in front of them must state
 * their byte count. A list of entries, nested or top-level, closes with an end mark. writeBundle
 * then puts the fixed-size front part before the finished entries.
 */
#include "BundleWriter.h"

#include <zlib.h>

#include <algorithm>
#include <stdexcept>

namespace {

constexpr char kFiller = '\xA5';
constexpr std::size_t kNameBytes = 67;

void appendLittleEndian32(std::string& out, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<char>((value >> shift) & 0xFF));
}

// Adds 1 + 67 + 4 + 4 = 76 bytes whatever the name. The length byte comes apart from the name, so
// a test can make the two disagree. A name over 67 bytes is cut, a shorter one padded.
void appendHeader(std::string& out, std::uint8_t nameLength, std::string_view name, std::uint32_t dataBytes,
                  std::int32_t size) {
    out.push_back(static_cast<char>(nameLength));
    std::string field(name.substr(0, kNameBytes));
    field.resize(kNameBytes, kFiller);
    out += field;
    appendLittleEndian32(out, dataBytes);
    appendLittleEndian32(out, static_cast<std::uint32_t>(size));
}

void appendEndMark(std::string& out) {
    appendHeader(out, 0, "", 0, 0);
}

void appendEntry(std::string& out, const BundleEntry& entry) {
    std::string data;
    // A folder keeps this -1, which goes out as four FF bytes.
    std::int32_t size = -1;
    if (entry.isFolder) {
        for (const BundleEntry& inner : entry.entries)
            appendEntry(data, inner);
        // The end mark counts as part of the folder's data, so an empty folder states 76 data
        // bytes.
        appendEndMark(data);
    } else {
        // Replaced data changes the byte count but not the size, which still comes from contents.
        data = entry.storedData ? *entry.storedData : compressed(entry.contents);
        size = static_cast<std::int32_t>(entry.contents.size());
    }
    const auto nameLength = static_cast<std::uint8_t>(std::min<std::size_t>(entry.name.size(), 255));
    appendHeader(out, entry.nameLength.value_or(nameLength), entry.name,
                 entry.statedDataBytes.value_or(static_cast<std::uint32_t>(data.size())),
                 entry.statedSize.value_or(size));
    out += data;
}

} // namespace

BundleEntry fileEntry(std::string name, std::string contents) {
    BundleEntry entry;
    entry.name = std::move(name);
    entry.contents = std::move(contents);
    return entry;
}

BundleEntry folderEntry(std::string name, std::vector<BundleEntry> entries) {
    BundleEntry entry;
    entry.name = std::move(name);
    entry.isFolder = true;
    entry.entries = std::move(entries);
    return entry;
}

std::string compressed(std::string_view bytes) {
    uLongf length = compressBound(static_cast<uLong>(bytes.size()));
    std::string out(length, '\0');
    if (compress(reinterpret_cast<Bytef*>(out.data()), &length, reinterpret_cast<const Bytef*>(bytes.data()),
                 static_cast<uLong>(bytes.size())) != Z_OK) {
        throw std::runtime_error("compress failed");
    }
    // compress has put the number of bytes it used into length, so the rest of the worst-case
    // buffer goes.
    out.resize(length);
    return out;
}

std::string writeBundle(const std::vector<BundleEntry>& topLevel) {
    std::string entries;
    for (const BundleEntry& entry : topLevel)
        appendEntry(entries, entry);
    appendEndMark(entries);

    std::string bundle = "JW/ISB/3";
    constexpr std::size_t kCountedFrom = 28;
    constexpr std::size_t kEntriesOffset = 53;
    // The count leaves out the first 28 bytes: without entries it is 53 - 28 + 76 = 101 in a
    // bundle of 129 bytes.
    appendLittleEndian32(bundle, static_cast<std::uint32_t>(kEntriesOffset - kCountedFrom + entries.size()));
    bundle.append(kEntriesOffset - bundle.size(), kFiller);
    return bundle + entries;
}
