// Mutated test pictures (PNG, JPEG, TGA) and resource records ("PM" and "FM" maps, "FNT" records, panel items)
// from fixed seeds: every read answers without a crash, reads nothing past its bytes (the storage ends there,
// the sanitizers watch the rest) and allocates no more than the input's size could justify, however absurd
// the sizes, counts and ids it claims. The program replaces the global allocator to see every allocation;
// what the decoding libraries take with malloc is bounded by their own limits (libpng's user limits and
// chunk cap, the decoders' checks of the picture size against the bytes).
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "AllocationCounter.h"
#include "PictureTestSupport.h"
#include "ToolkitFixture.h"
#include "kv70/platform/Stream.h"
#include "kv70/toolkit/Detail/PanelItem.h"
#include "kv70/toolkit/Fonts/Font.h"
#include "kv70/toolkit/Fonts/FontManager.h"
#include "kv70/toolkit/ResourceManager.h"
#include "kv70/window/Picture.h"

using namespace toolkit_test;
using Zh::Rwo::Picture;

namespace {

constexpr std::uint32_t kSeed = 0x50494354;

// A PNG's deflate stream can carry 8256 one-bit pixels a byte, each four bytes in the picture.
std::size_t allowedAllocation(std::size_t inputSize) {
    return 65536 + 33024 * inputSize;
}
std::size_t allowedTotal(std::size_t inputSize) {
    return 2 * allowedAllocation(inputSize);
}

Bytes mutate(Bytes bytes, std::mt19937& random) {
    const auto pick = [&](std::size_t n) {
        return n == 0 ? 0 : std::uniform_int_distribution<std::size_t>(0, n - 1)(random);
    };
    static const std::uint32_t kTelling[] = {0,      1,      2,      3,          0x7F,        0x80,       0xFF,
                                             0x100,  0x3FFF, 0x4000, 0x4001,     0x7FFF,      0x8000,     0xFFFF,
                                             0x10000, 0x1000000, 0x7FFFFFFF, 0x80000000u, 0xFFFFFFFFu};
    const int edits = 1 + static_cast<int>(pick(3));
    for (int e = 0; e < edits && !bytes.empty(); ++e) {
        switch (pick(6)) {
        case 0: // a bit
            bytes[pick(bytes.size())] ^= static_cast<std::uint8_t>(1u << pick(8));
            break;
        case 1: // a byte
            bytes[pick(bytes.size())] = static_cast<std::uint8_t>(kTelling[pick(std::size(kTelling))]);
            break;
        case 2:
        case 3: { // a word of either order, anywhere
            const std::size_t at = pick(bytes.size());
            const std::uint32_t word = kTelling[pick(std::size(kTelling))];
            const bool big = pick(2) == 0;
            const std::size_t width = pick(2) == 0 ? 2 : 4;
            for (std::size_t i = 0; i < width && at + i < bytes.size(); ++i) {
                const std::size_t shift = big ? 8 * (width - 1 - i) : 8 * i;
                bytes[at + i] = static_cast<std::uint8_t>(word >> shift);
            }
            break;
        }
        case 4: // cut
            bytes.resize(pick(bytes.size() + 1));
            break;
        default: { // a repeated range
            const std::size_t at = pick(bytes.size());
            const std::size_t length = std::min<std::size_t>(pick(64) + 1, bytes.size() - at);
            bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.begin() + static_cast<std::ptrdiff_t>(at),
                         bytes.begin() + static_cast<std::ptrdiff_t>(at + length));
            break;
        }
        }
    }
    return bytes;
}

struct Reader {
    const char* name;
    std::vector<Bytes> seeds;
    std::function<void(Zh::Zbl::Stream& stream)> read;
    int rounds;
    std::function<void(Bytes&)> repair = {}; // keeps what must stay valid (versions that would be fatal)
};

/** Runs each reader over mutations of its seeds with the allocation counted. */
struct ResourcesFuzz : ToolkitResources {
    void run(Reader& reader) {
        std::mt19937 random(kSeed);
        for (int round = 0; round < reader.rounds; ++round) {
            Bytes input = mutate(reader.seeds[static_cast<std::size_t>(round) % reader.seeds.size()], random);
            if (reader.repair) reader.repair(input);
            Zh::Zbl::MemoryStream stream;
            stream.storage().openExternal(Zh::Zbl::IStorage::kRead, input.data(), static_cast<std::uint32_t>(input.size()));
            allocation_test::startCounting();
            reader.read(stream);
            const allocation_test::Counted counted = allocation_test::stopCounting();
            ASSERT_LE(counted.largest, allowedAllocation(input.size())) << reader.name << " round " << round;
            ASSERT_LE(counted.total, allowedTotal(input.size())) << reader.name << " round " << round;
        }
    }
};

std::vector<Bytes> pictureSeeds() {
    using namespace picture_test;
    std::vector<Bytes> seeds;
    for (const char* name : {"disc_rgba.png", "palette_trns.png", "rgb_trns.png", "grey.png"})
        seeds.push_back(picture_test::testPicture(name));
    seeds.push_back(makeJpeg(16, 16, JpegKind::grey, {}, 50));
    seeds.push_back(makeJpeg(16, 8, JpegKind::rgb, iccMarkers(srgbProfile(), 3), 50));
    seeds.push_back(makeJpeg(16, 8, JpegKind::adobeCmyk, {}, 50));
    Picture tga;
    tga.resize(6, 4, true);
    for (std::int32_t i = 0; i < 24; ++i) tga.getPixels()[i] = 0x80102030u + static_cast<std::uint32_t>(i);
    Zh::Zbl::MemoryStream out;
    out.storage().openGrowingByFactor(Zh::Zbl::IStorage::kReadWrite, 0, 1.0f);
    tga.writeTGA(out);
    seeds.push_back(picture_test::written(out));
    seeds.push_back({0, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 0, 2, 0, 16, 0x20, 0x83, 0x00, 0x7C, 0x03, 1, 2, 3, 4,
                     5, 6, 7, 8});
    return seeds;
}

Bytes mapSeed(std::int32_t mapId) {
    Zh::Zbl::ResourceStream* stream = Vesk::openModuleResource(mapId, mapId == kPictureMap ? "PM" : "FM");
    Bytes bytes;
    std::uint8_t byte = 0;
    while (stream != nullptr && stream->read(&byte, 1) == 1) bytes.push_back(byte);
    delete stream;
    return bytes;
}

void clampVersion(Bytes& bytes, std::uint32_t newest) {
    if (bytes.size() < 4) return;
    const std::uint32_t version = bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
    if (version > newest) bytes[0] = bytes[1] = bytes[2] = bytes[3] = static_cast<std::uint8_t>(0);
}

TEST_F(ResourcesFuzz, readsMutatedPicturesWithinTheirBytes) {
    Reader pictures{"pictures", pictureSeeds(),
                    [](Zh::Zbl::Stream& s) {
                        Picture p;
                        p.load(s, true);
                    },
                    3000};
    run(pictures);
}

TEST_F(ResourcesFuzz, readsMutatedRecordsWithinTheirBytes) {
    Vesk::ResourceManager manager;
    ASSERT_TRUE(manager.open(kPictureMap, kFontMap));
    Reader maps{"maps", {mapSeed(kPictureMap)},
                [](Zh::Zbl::Stream& s) {
                    Vesk::PictureManager pictures;
                    pictures.readMap(s);
                },
                1500};
    run(maps);
    Reader fontMaps{"font maps", {mapSeed(kFontMap)},
                    [](Zh::Zbl::Stream& s) {
                        Vesk::FontManager fonts(nullptr);
                        fonts.readMap(s);
                    },
                    1500};
    run(fontMaps);
    Reader fonts{"fonts",
                 {fontRecord({.kind = 0, .glyphPicture = kProportionalGlyphs}),
                  fontRecord({.kind = 2, .caretPicture = kTwoFrames, .faceId = 1, .pixelSize = 13})},
                 [&](Zh::Zbl::Stream& s) {
                     Vesk::Font font;
                     if (font.read(s)) font.load(manager.getPictureManager(), manager.getFontManager());
                 },
                 1500,
                 [](Bytes& b) { clampVersion(b, Vesk::Font::kNewestVersion); }};
    run(fonts);
    Reader items{"panel items", {panelItemRecord(1, 2, 0xFF00FF00, kTwoFrames), panelItemRecord(0, 3, 0, kNinePart)},
                 [&](Zh::Zbl::Stream& s) {
                     Vesk::DETAIL::PanelItem item;
                     if (item.read(s) && item.load(manager.getPictureManager(), 0)) {
                         Zh::Zbl::Rect size{0, 0, 10, 10};
                         item.getSize(size);
                         item.isTransparent();
                     }
                     item.unload(manager.getPictureManager());
                 },
                 1500,
                 [](Bytes& b) { clampVersion(b, Vesk::DETAIL::PanelItem::kNewestVersion); }};
    run(items);
    manager.close();
}

} // namespace
