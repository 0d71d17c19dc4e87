/*
 * Decodes small pictures from memory and checks their pixels, transparency and allocated capacity.
 * TGA files are put together byte by byte in tga(), PNG files come from testPicture() and JPEG
 * files from makeJpeg(), with profiles split into markers by iccMarkers(). For most tests decode()
 * wraps the bytes in a fresh stream and calls one reader; the last test goes through
 * Picture::load, which has to find the format itself. Pixel values read as 0xAARRGGBB.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <span>

#include "PictureTestSupport.h"
#include "kv70/window/IccProfile.h"
#include "kv70/window/Picture.h"

using namespace Zh::Rwo;
using namespace picture_test;

namespace {

/** A TGA header and its pixel bytes. */
Bytes tga(std::uint8_t type, std::uint16_t w, std::uint16_t h, std::uint8_t bits, std::uint8_t descriptor,
          const Bytes& data, const Bytes& id = {}) {
    // The header is 18 bytes, with width and height low byte first: 16385 is stored as 0x01, 0x40.
    // The first byte is the length of the id, which follows the header, so an id can have at most
    // 255 bytes.
    Bytes b{static_cast<std::uint8_t>(id.size()), 0, type, 0, 0, 0, 0, 0, 0, 0, 0, 0,
            static_cast<std::uint8_t>(w), static_cast<std::uint8_t>(w >> 8), static_cast<std::uint8_t>(h),
            static_cast<std::uint8_t>(h >> 8), bits, descriptor};
    b.insert(b.end(), id.begin(), id.end());
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

// Copies the pixels in memory order without the dimensions: a 2 by 3 and a 3 by 2 picture with the
// same sequence would compare equal.
std::vector<std::uint32_t> pixelsOf(const Picture& p) {
    return {p.getPixels(), p.getPixels() + p.getWidth() * p.getHeight()};
}

// Takes the reader as a member pointer, so one helper serves all three formats. A Picture may be
// passed again after an earlier decode; the reader then has to replace what it held.
bool decode(Picture& picture, const Bytes& bytes, bool (Picture::*reader)(Zh::Zbl::Stream&, bool),
            bool detect = true) {
    BytesStream stream(bytes);
    return (picture.*reader)(stream, detect);
}

TEST(PictureTga, readsSixteenBitColoursRunsAndRowOrder) {
    Picture p;
    // Two pixels bottom-up: the first stored row is the bottom row.
    ASSERT_TRUE(decode(p, tga(2, 1, 3, 16, 0, {0x00, 0x7C, 0x00, 0x80, 0x00, 0x00}), &Picture::readTGA));
    // The bytes 00 7C make 0x7C00, whose five red bits are 31; moved up by three bits that is
    // 0xF8.
    EXPECT_EQ(p.pixelAt(0, 2), 0xFFF80000u) << "0x7C00: red, the low three bits 0";
    EXPECT_EQ(p.pixelAt(0, 1), 0xFF000000u) << "0x8000: bit 15 is not alpha";
    EXPECT_EQ(p.pixelAt(0, 0), 0x00000000u) << "0 is transparent black";
    EXPECT_TRUE(p.isTransparent());

    // 0x83 repeats one pixel four times; a raw packet follows, cut at the picture's end.
    ASSERT_TRUE(decode(p, tga(10, 3, 2, 24, 0x20, {0x83, 1, 2, 3, 0x02, 9, 9, 9, 8, 8, 8, 7, 7, 7}),
                       &Picture::readTGA));
    // The run of four fills the first row of three and goes on into the second, so runs must not
    // stop at a row's end. The raw packet 0x02 announces three pixels, but only two places are
    // left, and the 7s are dropped.
    for (std::int32_t i = 0; i < 4; ++i) EXPECT_EQ(p.pixelAt(i % 3, i / 3), 0xFF030201u) << i;
    EXPECT_EQ(p.pixelAt(1, 1), 0xFF090909u);
    EXPECT_EQ(p.pixelAt(2, 1), 0xFF080808u);
    EXPECT_FALSE(p.isTransparent());

    const Bytes pixels32{1, 2, 3, 0x80, 4, 5, 6, 0xFF};
    ASSERT_TRUE(decode(p, tga(2, 2, 1, 32, 0x20, pixels32), &Picture::readTGA));
    EXPECT_EQ(p.pixelAt(0, 0), 0x80030201u);
    EXPECT_TRUE(p.isTransparent());
}

TEST(PictureTga, skipsTheImageIdBeforeThePixels) {
    // The id of five bytes is no multiple of the three bytes per pixel, so a reader that failed to
    // skip it would shift the colour channels as well as the pixels.
    const Bytes data{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    Picture plain;
    Picture withId;
    ASSERT_TRUE(decode(plain, tga(2, 2, 2, 24, 0, data), &Picture::readTGA));
    ASSERT_TRUE(decode(withId, tga(2, 2, 2, 24, 0, data, {'n', 'a', 'm', 'e', '!'}), &Picture::readTGA));
    EXPECT_EQ(pixelsOf(withId), pixelsOf(plain));
}

TEST(PictureTga, writesAPictureThatReadsBackToTheSamePixels) {
    Picture source;
    ASSERT_TRUE(source.resize(5, 3, true));
    // Gives all 15 pixels different values, with different bytes within each and none opaque, so
    // swapped channels, swapped rows or a lost alpha would show. The largest is 0x0F1E2D3C.
    for (std::int32_t i = 0; i < 15; ++i) source.getPixels()[i] = 0x01020304u * static_cast<std::uint32_t>(i + 1);
    Zh::Zbl::MemoryStream stream;
    ASSERT_TRUE(stream.storage().openGrowingByFactor(Zh::Zbl::IStorage::kReadWrite, 0, 1.0f));
    EXPECT_EQ(source.writeTGA(stream), 18 + 15 * 4);
    const Bytes bytes = written(stream);
    ASSERT_EQ(bytes.size(), 78u);
    EXPECT_EQ(bytes[17], 0) << "bottom-up";
    Picture read;
    ASSERT_TRUE(decode(read, bytes, &Picture::readTGA, false));
    EXPECT_EQ(pixelsOf(read), pixelsOf(source));
}

TEST(PictureTga, refusesWhatItCannotReadBeforeAllocating) {
    struct Refused {
        Bytes file;
        const char* catches;
    };
    const Refused cases[] = {
        {tga(1, 1, 1, 24, 0, {1, 2, 3}), "a colour-mapped type"},
        {tga(2, 1, 1, 8, 0, {1}), "eight bits per pixel"},
        {tga(2, 16385, 1, 24, 0, Bytes(16385 * 3)), "a side above 16384"},
        {tga(2, 4, 4, 32, 0, Bytes(20)), "fewer pixel bytes than the picture needs"},
        {tga(10, 4000, 4000, 32, 0, {0xFF, 1, 2, 3, 4}), "a run-length picture its data could never fill"},
        {tga(10, 2, 1, 24, 0, {0x80}), "a run packet cut short"},
    };
    // Each file breaks one rule. The wide one carries all its 16385 * 3 bytes, so only the side
    // limit can refuse it. The run-length one holds a single packet of 128 pixels against a
    // claimed 16 million, which would take 64,000,000 bytes; the capacity check shows that no such
    // block was made.
    for (const Refused& c : cases) {
        SCOPED_TRACE(c.catches);
        Picture p;
        EXPECT_FALSE(decode(p, c.file, &Picture::readTGA));
        EXPECT_LE(p.getCapacity(), 40u + 2 * 4) << "no block for the claimed size";
    }
}

TEST(PicturePng, takesTransparencyFromTheColourTypeAndItsAlpha) {
    struct Case {
        const char* file;
        bool transparent;
        std::uint32_t firstPixel;
        const char* catches;
    };
    const Case cases[] = {
        {"palette_trns.png", true, 0xFFFF0000, "a palette entry below 0xFF makes it transparent"},
        {"rgb_trns.png", false, 0x00000000, "an RGB picture never is, even with its colour key"},
        {"disc_rgba.png", true, 0x00000000, "RGBA with transparent corners"},
        {"grey.png", false, 0xFF000000, "grey gains an opaque filler"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        Picture p;
        // Sets the opposite of the expected answer first, so a reader that leaves the flag alone
        // fails.
        p.setTransparent(!c.transparent);
        ASSERT_TRUE(decode(p, testPicture(c.file), &Picture::readPNG));
        EXPECT_EQ(p.isTransparent(), c.transparent);
        EXPECT_EQ(p.pixelAt(0, 0), c.firstPixel);
    }
    Picture palette;
    ASSERT_TRUE(decode(palette, testPicture("palette_trns.png"), &Picture::readPNG));
    // In little-endian memory this value is the bytes 00 FF 00 80: blue, green, red, alpha.
    EXPECT_EQ(palette.pixelAt(4, 0), 0x8000FF00u) << "the half-transparent green entry, in memory blue first";
    Picture grey;
    ASSERT_TRUE(decode(grey, testPicture("grey.png"), &Picture::readPNG));
    EXPECT_EQ(grey.pixelAt(15, 3), 0xFFFFFFFFu);
}

TEST(PicturePng, refusesASideAbove16384) {
    Picture p;
    EXPECT_FALSE(decode(p, testPicture("wide.png"), &Picture::readPNG));
    EXPECT_LE(p.getCapacity(), 40u);
}

TEST(PictureJpeg, decodesTheFilesColourSpacesAndManagesColourOnlyWhereAllowed) {
    const Bytes linear = linearRgbProfile();
    Picture plain;
    ASSERT_TRUE(decode(plain, makeJpeg(24, 16, JpegKind::ycbcr), &Picture::readJPEG));
    EXPECT_EQ(plain.getWidth(), 24);
    EXPECT_EQ(plain.pixelAt(0, 0) >> 24, 0xFFu);
    Picture ycbcrWithProfile;
    ASSERT_TRUE(decode(ycbcrWithProfile, makeJpeg(24, 16, JpegKind::ycbcr, iccMarkers(linear, 1)), &Picture::readJPEG));
    EXPECT_EQ(pixelsOf(ycbcrWithProfile), pixelsOf(plain)) << "YCbCr is decoded without colour management";

    Picture rgbPlain;
    ASSERT_TRUE(decode(rgbPlain, makeJpeg(24, 16, JpegKind::rgb), &Picture::readJPEG));
    Picture rgbManaged;
    ASSERT_TRUE(decode(rgbManaged, makeJpeg(24, 16, JpegKind::rgb, iccMarkers(linear, 3)), &Picture::readJPEG));
    EXPECT_NE(pixelsOf(rgbManaged), pixelsOf(rgbPlain)) << "a profile in three markers is assembled and applied";
    Picture rgbTwice;
    // The markers are numbered 1, 2, 2 instead of 1, 2, 3. The picture must still decode, with the
    // pixels it has without a profile.
    ASSERT_TRUE(decode(rgbTwice, makeJpeg(24, 16, JpegKind::rgb, iccMarkers(linear, 3, {1, 2, 2})),
                       &Picture::readJPEG));
    EXPECT_EQ(pixelsOf(rgbTwice), pixelsOf(rgbPlain)) << "a sequence number seen twice drops the profile";

    Picture grey;
    ASSERT_TRUE(decode(grey, makeJpeg(16, 8, JpegKind::grey), &Picture::readJPEG));
    const std::uint32_t g = grey.pixelAt(8, 4);
    EXPECT_EQ(g >> 24, 0xFFu);
    EXPECT_EQ((g >> 16) & 0xFF, g & 0xFF) << "grey reaches all three channels";
    EXPECT_EQ((g >> 8) & 0xFF, g & 0xFF);

    Picture cmyk;
    EXPECT_TRUE(decode(cmyk, makeJpeg(16, 8, JpegKind::adobeCmyk), &Picture::readJPEG));
    // Unlike a broken marker sequence, which is merely ignored, an intact profile for the wrong
    // colour space fails the whole decode.
    EXPECT_FALSE(decode(cmyk, makeJpeg(16, 8, JpegKind::cmyk, iccMarkers(srgbProfile(), 2)), &Picture::readJPEG))
        << "a CMYK file with an RGB profile";
}

TEST(PictureJpeg, failsAtOnceOnAFileCutShortAndOnImpossibleSizes) {
    Bytes cut = makeJpeg(64, 64, JpegKind::ycbcr);
    cut.resize(cut.size() / 2);
    Picture p;
    // The time limit catches a reader that keeps asking an exhausted stream for more instead of
    // giving up.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(decode(p, cut, &Picture::readJPEG));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));

    // The frame header's height and width follow its marker, length and precision.
    const auto withSize = [](std::uint16_t w, std::uint16_t h) {
        Bytes b = makeJpeg(8, 8, JpegKind::grey);
        // Finds the first baseline frame header and overwrites its sizes, high byte first and
        // height before width. The bound i + 8 keeps the last patched byte inside the file.
        for (std::size_t i = 0; i + 8 < b.size(); ++i)
            if (b[i] == 0xFF && b[i + 1] == 0xC0) {
                b[i + 5] = static_cast<std::uint8_t>(h >> 8);
                b[i + 6] = static_cast<std::uint8_t>(h);
                b[i + 7] = static_cast<std::uint8_t>(w >> 8);
                b[i + 8] = static_cast<std::uint8_t>(w);
                break;
            }
        return b;
    };
    Picture wide;
    EXPECT_FALSE(decode(wide, withSize(16385, 8), &Picture::readJPEG)) << "a side above 16384";
    Picture large;
    EXPECT_FALSE(decode(large, withSize(4000, 4000), &Picture::readJPEG)) << "more pixels than its data carries";
    EXPECT_EQ(wide.getCapacity() + large.getCapacity(), 0u) << "refused before allocating";
    // Writes the file's own size back. That this decodes shows that the patching does no harm, so
    // the two refusals above come from the sizes.
    Picture fitting;
    EXPECT_TRUE(decode(fitting, withSize(8, 8), &Picture::readJPEG));
}

TEST(IccProfile, assemblesMarkersInSequenceOrderAndRejectsBrokenSequences) {
    const Bytes profile{1, 2, 3, 4, 5, 6, 7};
    const auto assembled = [&](const std::vector<Bytes>& markers) {
        // The spans only view the markers' bytes, which the caller's vector keeps alive for the
        // duration of the call.
        std::vector<std::span<const std::uint8_t>> spans;
        for (const Bytes& m : markers) spans.emplace_back(m);
        return DETAIL::assembleIccProfile(spans);
    };
    std::vector<Bytes> reversed = iccMarkers(profile, 3);
    // Markers now arrive as 3, 2, 1; the sequence numbers have to decide the order, not the
    // arrival.
    std::swap(reversed[0], reversed[2]);
    EXPECT_EQ(assembled(reversed), profile);
    std::vector<Bytes> withOther = iccMarkers(profile, 2);
    withOther.insert(withOther.begin() + 1, Bytes{'E', 'x', 'i', 'f', 0, 0, 1, 2, 3, 4, 5, 6, 7, 8});
    EXPECT_EQ(assembled(withOther), profile) << "other APP2 data does not count";
    EXPECT_TRUE(assembled(iccMarkers(profile, 3, {1, 2, 2})).empty()) << "a sequence number seen twice";
    EXPECT_TRUE(assembled(iccMarkers(profile, 3, {1, 3})).empty()) << "a missing sequence number";
    EXPECT_TRUE(assembled(iccMarkers(profile, 2, {0, 1})).empty()) << "sequence number 0";
    EXPECT_TRUE(assembled(iccMarkers(profile, 2, {1, 3})).empty()) << "a number above the total";
    std::vector<Bytes> disagreeing = iccMarkers(profile, 2);
    // Byte 13 is the total, after the 12-byte identifier and the sequence number. The second
    // marker now claims 3 where the first says 2.
    disagreeing[1][13] = 3;
    EXPECT_TRUE(assembled(disagreeing).empty()) << "totals that disagree";
}

TEST(Picture, loadsEachFormatFromWhereTheStreamStandsRewindingBetweenAttempts) {
    const Bytes tgaFile = tga(2, 1, 1, 24, 0, {1, 2, 3});
    const struct {
        Bytes file;
        std::int32_t width;
    } cases[] = {{testPicture("disc_rgba.png"), 32}, {makeJpeg(24, 16, JpegKind::ycbcr), 24}, {tgaFile, 1}};
    for (const auto& c : cases) {
        Bytes prefixed{'x', 'y', 'z'};
        prefixed.insert(prefixed.end(), c.file.begin(), c.file.end());
        BytesStream stream(prefixed);
        // Leaves the stream at position 3. Every format attempt has to start there: going back to
        // 0 between attempts would offer the reader "xyz" as the start of the file.
        stream.read(prefixed.data(), 3);
        Picture p;
        ASSERT_TRUE(p.load(stream, true));
        EXPECT_EQ(p.getWidth(), c.width);
    }
    Picture p;
    // Two bytes that fit none of the formats, so load must run out of attempts and report failure.
    BytesStream nothing(Bytes{0x12, 0x34});
    EXPECT_FALSE(p.load(nothing, true));
}

} // namespace
