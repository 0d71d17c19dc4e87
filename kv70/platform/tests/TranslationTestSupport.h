#pragma once

// Small GNU gettext MO catalogues made by the tests, in either byte order, with their rows at known places so
// that a test can spoil one of them.
#include <cstdint>
#include <string>
#include <vector>

#include "kv70/platform/ResourceStorage.h"
#include "kv70/platform/Translation.h"

namespace translation_test {

struct Entry {
    std::string source;
    std::string translation;
};

inline constexpr std::uint32_t kHeaderSize = 28;

// The library translator is built once per process, on first use. The translation tests' program builds it
// before any test from a "lib" catalogue of its own module, so that its users show the catalogue is used.
inline constexpr std::uintptr_t kLibraryModule = 0x5F0001;
inline constexpr const char* kTranslatedPublisher = "Quorvane Audio";
inline constexpr const char* kTranslatedFormatKey = "%1% of total";
inline constexpr const char* kMalformedTranslation = "%1% von %2%"; // two arguments where one is given

/** Writes a word at a byte position in the file's byte order (swapped: big-endian). */
inline void putWord(std::string& bytes, std::size_t at, std::uint32_t value, bool swapped) {
    if (bytes.size() < at + 4) bytes.resize(at + 4, '\0');
    for (std::size_t i = 0; i < 4; ++i) {
        const std::size_t shift = swapped ? 8 * (3 - i) : 8 * i;
        bytes[at + i] = static_cast<char>((value >> shift) & 0xFF);
    }
}

inline std::size_t sourceRow(std::size_t index) {
    return kHeaderSize + 8 * index;
}
inline std::size_t translationRow(std::size_t entryCount, std::size_t index) {
    return kHeaderSize + 8 * entryCount + 8 * index;
}

/** Header, source table, translation table, then each text followed by a zero byte. */
inline std::string catalogueBytes(const std::vector<Entry>& entries, bool swapped = false,
                                  std::uint32_t revision = 0) {
    const std::size_t count = entries.size();
    std::string bytes(kHeaderSize + 16 * count, '\0');
    putWord(bytes, 0, Zh::Zbl::TranslationCatalog::kMagic, swapped);
    putWord(bytes, 4, revision, swapped);
    putWord(bytes, 8, static_cast<std::uint32_t>(count), swapped);
    putWord(bytes, 12, static_cast<std::uint32_t>(sourceRow(0)), swapped);
    putWord(bytes, 16, static_cast<std::uint32_t>(translationRow(count, 0)), swapped);
    auto addText = [&](const std::string& text, std::size_t row) {
        putWord(bytes, row, static_cast<std::uint32_t>(text.size()), swapped);
        putWord(bytes, row + 4, static_cast<std::uint32_t>(bytes.size()), swapped);
        bytes += text;
        bytes.push_back('\0');
    };
    for (std::size_t i = 0; i < count; ++i)
        addText(entries[i].source, sourceRow(i));
    for (std::size_t i = 0; i < count; ++i)
        addText(entries[i].translation, translationRow(count, i));
    return bytes;
}

inline Zh::Zbl::TranslationCatalog readCatalogue(const std::string& bytes) {
    Zh::Zbl::ResourceStorage storage;
    storage.openMemory(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    Zh::Zbl::TranslationCatalog catalogue;
    catalogue.read(storage);
    return catalogue;
}

/** The translation as a std::string, for comparisons. */
inline std::string found(const Zh::Zbl::TranslationCatalog& catalogue, const char* key) {
    const Zh::Zbl::NarrowStringRef text = catalogue.find(key);
    return std::string(text.text, static_cast<std::size_t>(text.length));
}

} // namespace translation_test
