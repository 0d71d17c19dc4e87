#pragma once

// A small writer of container files for the tests, byte by byte after the layout: the library itself never
// writes tables of contents. Each TOC lays its items' contents one after the other in its data area.

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "FilesTestSupport.h"
#include "kv70/platform/MultiPartStorage.h"

namespace container_test {

inline void put32(std::string& bytes, std::size_t at, std::uint32_t value) {
    for (std::size_t i = 0; i < 4; ++i)
        bytes[at + i] = static_cast<char>(value >> (8 * i));
}

inline void put64(std::string& bytes, std::size_t at, std::uint64_t value) {
    put32(bytes, at, static_cast<std::uint32_t>(value));
    put32(bytes, at + 4, static_cast<std::uint32_t>(value >> 32));
}

inline std::uint32_t get32(const std::string& bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i)
        value |= std::uint32_t{static_cast<unsigned char>(bytes[at + i])} << (8 * i);
    return value;
}

inline void putUtf16(std::string& bytes, std::size_t at, const std::u16string& text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        bytes[at + 2 * i] = static_cast<char>(text[i] & 0xFF);
        bytes[at + 2 * i + 1] = static_cast<char>(text[i] >> 8);
    }
}

inline const std::string kMetadataMarker("/\\ Zh FC MTD  /\\", 16);
inline const std::string kTocMarker("/\\ Zh FC TOC  /\\", 16);

/** A 256-byte metadata block; its payload follows it. */
inline std::string metadataBlock(std::uint32_t kind, std::uint32_t partCount = 0, std::uint32_t carried = 0,
                                 const std::string& payload = {}, const std::u16string& text = {}) {
    std::string block(256, '\0');
    block.replace(0, 16, kMetadataMarker);
    putUtf16(block, 66, text);
    put32(block, 132, kind);
    put32(block, 136, carried);
    put32(block, 144, partCount);
    put32(block, 148, static_cast<std::uint32_t>(payload.size()));
    return block + payload;
}

struct Item {
    std::u16string name;
    std::uint32_t id = 0;
    std::uint32_t revision = 0;
    std::string content;
    std::array<std::uint32_t, 4> attributes{};
};

struct Toc {
    std::vector<Item> items;
    bool idTable = false;
    std::uint32_t recordKind = 0; // 1: 640-byte records
    bool lastRunsToEnd = false;   // the terminator holds 0
    std::string dataPadding;      // bytes after the last item, inside the data area
};

inline Toc tocOf(std::vector<Item> items, bool idTable = false, std::uint32_t recordKind = 0) {
    Toc table;
    table.items = std::move(items);
    table.idTable = idTable;
    table.recordKind = recordKind;
    return table;
}

/** Where the writer put a TOC's records, for tests that spoil them. */
struct TocLayout {
    std::size_t start = 0;
    std::size_t recordSize = 0;
    std::size_t entriesStart = 0;
    std::size_t dataStart = 0;
    std::vector<std::size_t> contentStarts;
};

class ContainerWriter {
public:
    ContainerWriter& metadata(const std::string& block) {
        bytes += block;
        return *this;
    }

    /** Appends a TOC; the record size is the chain's, fixed by the first TOC's record kind. */
    ContainerWriter& toc(const Toc& table) {
        if (layouts.empty()) chainRecordSize = table.recordKind == 1 ? 640 : 160;
        const std::size_t recordSize = chainRecordSize;
        const std::size_t n = table.items.size();
        std::string data;
        std::vector<std::uint64_t> offsets;
        for (const Item& item : table.items) {
            offsets.push_back(data.size());
            data += item.content;
        }
        const std::uint64_t end = data.size();
        data += table.dataPadding;

        TocLayout layout;
        layout.start = bytes.size();
        layout.recordSize = recordSize;
        std::string header(recordSize, '\0');
        put32(header, 0, table.recordKind);
        put32(header, 8, 0xF0F0F0F0);
        put32(header, 12, 0xF0F0F0F0);
        put32(header, 16, static_cast<std::uint32_t>(n));
        put32(header, 20, table.idTable ? 1 : 0);
        put64(header, 24, data.size());
        header.replace(32, 16, kTocMarker);
        bytes += header;
        if (table.idTable) {
            std::vector<std::size_t> order(n);
            for (std::size_t i = 0; i < n; ++i)
                order[i] = i;
            std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
                return table.items[a].id < table.items[b].id;
            });
            for (std::size_t index : order) {
                std::string element(8, '\0');
                put32(element, 0, static_cast<std::uint32_t>(index));
                put32(element, 4, table.items[index].id);
                bytes += element;
            }
        }
        layout.entriesStart = bytes.size();
        for (std::size_t i = 0; i < n; ++i) {
            const Item& item = table.items[i];
            std::string record(recordSize, '\0');
            put64(record, 0, offsets[i]);
            put32(record, 8, item.id);
            put32(record, 12, item.revision);
            for (std::size_t a = 0; a < 4; ++a)
                put32(record, 16 + 4 * a, item.attributes[a]);
            putUtf16(record, 32, item.name);
            bytes += record;
        }
        std::string terminator(recordSize, '\0');
        put64(terminator, 0, table.lastRunsToEnd ? 0 : end);
        bytes += terminator;
        layout.dataStart = bytes.size();
        for (std::uint64_t offset : offsets)
            layout.contentStarts.push_back(layout.dataStart + offset);
        bytes += data;
        layouts.push_back(layout);
        return *this;
    }

    const std::string& data() const { return bytes; }
    const std::vector<TocLayout>& tocs() const { return layouts; }

private:
    std::string bytes;
    std::vector<TocLayout> layouts;
    std::size_t chainRecordSize = 160;
};

/** Writes the bytes as a container split into parts of the given sizes (the last part takes the rest):
    part 0 under fileName, part k under base + ".part<k>". */
inline void writeParts(const files_test::TempFolder& folder, const std::string& fileName,
                       const std::string& bytes, const std::vector<std::size_t>& sizes = {}) {
    const std::size_t dot = fileName.rfind('.');
    const std::string base = dot == std::string::npos ? fileName : fileName.substr(0, dot);
    std::size_t at = 0;
    for (std::size_t k = 0; k <= sizes.size(); ++k) {
        const std::size_t size = k < sizes.size() ? sizes[k] : bytes.size() - std::min(at, bytes.size());
        const std::string name = k == 0 ? fileName : base + ".part" + std::to_string(k);
        files_test::writeFile(folder.system(name), bytes.substr(std::min(at, bytes.size()), size));
        at += size;
    }
}

/** Every file of the folder by name, with its bytes: what a test compares before and after an open. */
inline std::map<std::string, std::string> folderContents(const files_test::TempFolder& folder) {
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder.system()))
        files[entry.path().filename().string()] = files_test::readFile(entry.path().string());
    return files;
}

/** A multi-part storage over files named by system paths, for tests of the storage alone; in write mode
    missing parts are created empty, up to maxParts. */
class PartFilesStorage : public Zh::Zbl::MultiPartStorage<Zh::Zbl::FileStorage> {
public:
    explicit PartFilesStorage(std::string folderAndBase) : base(std::move(folderAndBase)) {}
    ~PartFilesStorage() override { close(); }

    bool open(std::int32_t partsOnDisk, std::int32_t mode, std::int64_t partSize = kUnlimited) {
        close();
        accessMode = mode;
        fixedPartSize = partSize;
        setPartCount(partsOnDisk, false);
        currentState = kGood;
        return selectPart(0);
    }
    std::string partPath(std::int32_t index) const { return base + ".part" + std::to_string(index); }

    bool openPart(std::int32_t index) override {
        if (index >= maxParts || (!isWriteMode() && !isInList(index))) return false;
        if (isWriteMode() && !std::filesystem::exists(partPath(index)))
            files_test::writeFile(partPath(index), "");
        auto part = std::make_unique<Zh::Zbl::FileStorage>();
        const Zh::Zbl::Path path(Zh::Zbl::pathTextFromSystem(partPath(index)));
        return part->open(path, accessMode, 0) && setPart(index, std::move(part));
    }
    bool locateOffset(std::int64_t offset, std::int32_t& partIndex, std::int64_t& partStart) override {
        std::int64_t start = 0;
        for (std::int32_t i = 0; i < partCount(); ++i) {
            const std::int64_t size = partSize(i);
            if (offset < start + size) {
                partIndex = i;
                partStart = start;
                return true;
            }
            start += size;
        }
        return false;
    }
    // As the container storage does: a part not opened yet counts with its file's size.
    std::int64_t partSize(std::int32_t index) override {
        if (!isInList(index)) return 0;
        if (partAt(index)) return MultiPartStorage::partSize(index);
        std::error_code error;
        const auto size = std::filesystem::file_size(partPath(index), error);
        return error ? 0 : static_cast<std::int64_t>(size);
    }

    std::int32_t maxParts = 1000;

private:
    std::string base;
};

} // namespace container_test
