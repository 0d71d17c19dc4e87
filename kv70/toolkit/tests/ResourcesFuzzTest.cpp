// Mutated test pictures (PNG, JPEG, TGA) and resource records ("PM" and "FM" maps, "FNT" records, panel items,
// "FRM" forms with their control and text items) from fixed seeds: every read answers without a crash, reads nothing past its bytes (the storage ends there,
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
#include "TestControls.h"
#include "ToolkitFixture.h"
#include "kv70/platform/Library.h"
#include "kv70/toolkit/Forms/Form.h"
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

/** What the program's fatal-error handler throws: a record the reader refused by a fatal report. */
struct FatalReport {};

[[noreturn]] void throwFatalReport(const char*) {
    throw FatalReport{};
}

/** A form of every test kind by our writer. */
Bytes formSeed(bool resizable) {
    registerTestKinds();
    Vesk::Form form;
    form.setName(u"Seed");
    if (resizable) form.setResizable(true, {40, 30});
    form.addControl(plainControl(1, {1, 2, 30, 40}, 2, true));
    auto* text = new TestTextControl;
    text->setKindName(TestTextControl::kindName());
    text->setId(2);
    text->setHint(u"hint");
    text->item.setText(u"two\nlines");
    form.addControl(text);
    auto* panel = new TestPanelControl;
    panel->setKindName(TestPanelControl::kindName());
    panel->setClassName("PanelQaln");
    panel->setId(3);
    panel->caption.setText(u"caption");
    form.addControl(panel);
    Zh::Zbl::MemoryStream out;
    openWriting(out);
    form.write(out);
    return writtenBytes(out);
}

/** Reads a form; one that reads is written, and what is written reads again with the same controls. */
void readForm(Zh::Zbl::Stream& stream) {
    Vesk::Form form;
    bool read = false;
    try {
        read = form.read(stream);
    } catch (const FatalReport&) {
        return;
    }
    if (!read) return;
    Zh::Zbl::MemoryStream out;
    openWriting(out);
    ASSERT_TRUE(form.write(out));
    const Bytes written = writtenBytes(out);
    Vesk::Form back;
    Zh::Zbl::MemoryStream in;
    openReading(in, written);
    ASSERT_TRUE(back.read(in)) << "what the writer writes reads";
    const auto kept = std::count_if(form.getControls().begin(), form.getControls().end(),
                                    [](const Vesk::Control* c) { return c->getId() >= 0; });
    EXPECT_EQ(static_cast<std::ptrdiff_t>(back.getControls().size()), kept);
}

TEST_F(ResourcesFuzz, readsMutatedFormsWithinTheirBytesAndRefusesFatalVersionsCleanly) {
    const Zh::Zbl::FatalErrorHandler previous = Zh::Zbl::setFatalErrorHandler(&throwFatalReport);
    std::vector<Bytes> seeds{formSeed(false), formSeed(true)};
    Reader forms{"forms", seeds, &readForm, 3000};
    run(forms);
    // Every size, count and version field, wherever it lies, set to each telling value.
    static const std::uint32_t kTelling[] = {0, 1, 2, 3, 6, 7, 8, 0x7FFF, 0x10000, 0x7FFFFFFF, 0x80000000u,
                                             0xFFFFFFFFu};
    for (const Bytes& seed : seeds) {
        for (std::size_t at = 0; at + 4 <= seed.size(); ++at) {
            for (const std::uint32_t word : kTelling) {
                Bytes input = seed;
                for (std::size_t i = 0; i < 4; ++i) input[at + i] = static_cast<std::uint8_t>(word >> (8 * i));
                Zh::Zbl::MemoryStream stream;
                stream.storage().openExternal(Zh::Zbl::IStorage::kRead, input.data(),
                                              static_cast<std::uint32_t>(input.size()));
                allocation_test::startCounting();
                readForm(stream);
                const allocation_test::Counted counted = allocation_test::stopCounting();
                ASSERT_LE(counted.largest, allowedAllocation(input.size())) << "offset " << at << " word " << word;
                ASSERT_LE(counted.total, allowedTotal(input.size())) << "offset " << at << " word " << word;
            }
        }
    }
    Zh::Zbl::setFatalErrorHandler(previous);
}

} // namespace
