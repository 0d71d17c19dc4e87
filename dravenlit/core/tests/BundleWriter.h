#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

/** One entry of a set-up documents bundle as the tests build it: a file with its contents, or a folder with
    its entries. The optional fields break it on purpose. */
struct BundleEntry {
    std::string name;
    bool isFolder = false;
    std::string contents;
    std::vector<BundleEntry> entries;

    // In place of what the writer would put there:
    std::optional<std::string> storedData;          // a file's data, instead of its compressed contents
    std::optional<std::int32_t> statedSize;         // a file's size after decompression
    std::optional<std::uint32_t> statedDataBytes;   // the entry's byte count
    std::optional<std::uint8_t> nameLength;         // the name length byte
};

BundleEntry fileEntry(std::string name, std::string contents);
BundleEntry folderEntry(std::string name, std::vector<BundleEntry> entries);

/** A zlib stream of bytes. */
std::string compressed(std::string_view bytes);

/** The whole bundle: the magic, the byte count, 41 filler bytes and the top-level entries with their end
    mark. Filler bytes and unused name bytes are not zero, as the reader must not look at them. */
std::string writeBundle(const std::vector<BundleEntry>& topLevel);

/** Bytes of an end mark: an entry header with name length 0. */
inline constexpr std::size_t kBundleEndMarkBytes = 76;
