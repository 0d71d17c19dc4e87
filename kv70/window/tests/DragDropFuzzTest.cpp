// Mutated selection and XDND property bytes and dropped data, from fixed seeds, fed to their readers: every
// read ends with a text (well-formed UTF-8 without a NUL, no longer than its bytes allow) or a refusal, and
// never reads past its bytes (each input lies in a block of its exact size, for the address sanitizer).
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "kv70/window/ClipBoardFormat.h"
#include "kv70/window/DataObject.h"
#include "kv70/window/src/DropTargetImplX11.h"
#include "platform/x11/Selection.h"
#include "platform/x11/Xdnd.h"

namespace {

using namespace Zh::Rwo;

constexpr std::uint32_t kSeed = 0x58444E44; // 'XDND'
constexpr int kRounds = 4000;

std::vector<std::uint8_t> bytesOf(const std::string& text) {
    return {text.begin(), text.end()};
}

/** The seeds: texts as owners and sources send them, type lists, and the layer's own media. */
std::vector<std::vector<std::uint8_t>> seeds() {
    std::vector<std::vector<std::uint8_t>> all = {
        bytesOf("Grüße ✓"),
        bytesOf("plain ASCII text\n"),
        bytesOf(std::string("ab\0cd", 5)),
        bytesOf("\xF0\x9F\x8E\xB9 four-byte letters \xE2\x9C\x93"),
        bytesOf("\xE9t\xE9 in Latin-1"),
        {},
    };
    // A type list of three atoms and an XdndAware word.
    std::vector<std::uint8_t> list(12);
    for (std::uint32_t i = 0; i < 3; ++i) {
        const std::uint32_t atom = 300 + i;
        std::memcpy(list.data() + 4 * i, &atom, 4);
    }
    all.push_back(list);
    all.push_back({5, 0, 0, 0});
    // The text format's and the internal format's media.
    TextClipBoardFormat text;
    text.text = u"dropped ✓";
    std::vector<std::uint8_t> medium(static_cast<std::size_t>(text.byteSize()));
    text.write(medium.data());
    all.push_back(medium);
    all.push_back(std::vector<std::uint8_t>(InternalClipBoardFormat::kByteSize, 0x11));
    return all;
}

std::vector<std::uint8_t> mutate(std::vector<std::uint8_t> bytes, std::mt19937& random) {
    const int edits = 1 + static_cast<int>(random() % 6);
    for (int e = 0; e < edits; ++e) {
        const auto kind = random() % 5;
        if (kind == 0 && !bytes.empty()) {
            bytes[random() % bytes.size()] = static_cast<std::uint8_t>(random());
        } else if (kind == 1) {
            bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(bytes.empty() ? 0 : random() % bytes.size()),
                         static_cast<std::uint8_t>(random() % 4 == 0 ? 0 : random()));
        } else if (kind == 2 && !bytes.empty()) {
            bytes.erase(bytes.begin() + static_cast<std::ptrdiff_t>(random() % bytes.size()));
        } else if (kind == 3 && !bytes.empty()) {
            bytes.resize(random() % bytes.size());
        } else {
            // The lead bytes that make the UTF-8 reader's cases.
            static constexpr std::uint8_t kLeads[] = {0xC0, 0xC2, 0xDF, 0xE0, 0xED, 0xEF, 0xF0, 0xF4, 0xF5, 0xFF, 0x80, 0xBF};
            bytes.push_back(kLeads[random() % sizeof kLeads]);
        }
    }
    return bytes;
}

/** An exact-size copy: a read past its end is a read past the block. */
std::unique_ptr<std::uint8_t[]> exactCopy(const std::vector<std::uint8_t>& bytes) {
    auto block = std::make_unique<std::uint8_t[]>(bytes.size() == 0 ? 1 : bytes.size());
    if (!bytes.empty()) std::memcpy(block.get(), bytes.data(), bytes.size());
    return block;
}

bool isWellFormedUtf8(const std::string& text) {
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 && lead <= 0xF4 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
        if (length == 0 || lead > 0xF4 || i + length > text.size()) return false;
        for (std::size_t k = 1; k < length; ++k)
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
        i += length;
    }
    return true;
}

} // namespace

TEST(DragDropFuzz, selectionTextsEndAsWellFormedTextsOrRefusals) {
    std::mt19937 random(kSeed);
    const auto all = seeds();
    for (int round = 0; round < kRounds; ++round) {
        const std::vector<std::uint8_t> input = mutate(all[static_cast<std::size_t>(round) % all.size()], random);
        const auto block = exactCopy(input);
        const int format = round % 7 == 0 ? 32 : round % 11 == 0 ? 16 : 8;
        for (const auto encoding : {platform::x11::TextEncoding::utf8, platform::x11::TextEncoding::latin1}) {
            const std::optional<std::string> text =
                platform::x11::textOfProperty(encoding, format, block.get(), input.size());
            if (format != 8) {
                EXPECT_FALSE(text) << "round " << round;
                continue;
            }
            ASSERT_TRUE(text) << "round " << round;
            EXPECT_TRUE(isWellFormedUtf8(*text)) << "round " << round;
            EXPECT_EQ(text->find('\0'), std::string::npos);
            EXPECT_LE(text->size(), 3 * input.size());
        }
    }
}

TEST(DragDropFuzz, xdndAtomListsEndAsWholeItemsOrRefusals) {
    std::mt19937 random(kSeed + 1);
    const auto all = seeds();
    for (int round = 0; round < kRounds; ++round) {
        const std::vector<std::uint8_t> input = mutate(all[static_cast<std::size_t>(round) % all.size()], random);
        const auto block = exactCopy(input);
        const int format = round % 5 == 0 ? 8 : 32;
        const std::size_t limit = round % 3 == 0 ? 2 : 256;
        const auto items = platform::x11::atomListOfProperty(format, block.get(), input.size(), limit);
        if (format != 32 || input.size() % 4 != 0) {
            EXPECT_FALSE(items) << "round " << round;
            continue;
        }
        ASSERT_TRUE(items);
        EXPECT_EQ(items->size(), std::min(input.size() / 4, limit));
    }
}

TEST(DragDropFuzz, droppedDataEndsAsATextOrARefusal) {
    std::mt19937 random(kSeed + 2);
    const auto all = seeds();
    for (int round = 0; round < kRounds; ++round) {
        const std::vector<std::uint8_t> input = mutate(all[static_cast<std::size_t>(round) % all.size()], random);
        // The layer's own media: global memory of exactly the input's size.
        HGLOBAL memory = GlobalAlloc(input.size());
        ASSERT_NE(memory, nullptr);
        if (!input.empty()) std::memcpy(GlobalLock(memory), input.data(), input.size());
        TextClipBoardFormat text;
        EXPECT_TRUE(text.readGlobal(memory));
        EXPECT_LE(text.text.size(), input.size() / 2);
        EXPECT_EQ(text.text.find(u'\0'), std::u16string::npos);
        InternalClipBoardFormat internal;
        EXPECT_EQ(internal.readGlobal(memory), input.size() == InternalClipBoardFormat::kByteSize);
        GlobalFree(memory);

        // Another program's drop: its bytes as the target reads them, through the data object a control sees.
        const auto block = exactCopy(input);
        const std::optional<std::string> fetched =
            platform::x11::textOfProperty(platform::x11::TextEncoding::utf8, 8, block.get(), input.size());
        IDataObject* dropped = DETAIL::createForeignTextObject(true, [&] { return fetched; });
        TextClipBoardFormat read;
        EXPECT_TRUE(DataObjectReader(dropped).getData(read));
        EXPECT_EQ(read.text.find(u'\0'), std::u16string::npos);
        EXPECT_FALSE(DataObjectReader(dropped).getData(internal)) << "the internal format never comes from outside";
        dropped->Release();
    }
}
