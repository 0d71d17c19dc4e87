/*
 * Turns a bitmap into RGBA bytes, stores them as a PNG file and reads such a file back, with zlib
 * for the packing and the CRC. Writing filters the rows, compresses them as one stream and wraps
 * that in chunks. Reading walks the chunks, joins the image data, inflates it and undoes the
 * filters, each byte from neighbours restored before it.
 */
#include "dravenlit/gui/tests/PngFile.h"

#include "dravenlit/gui/Bitmap.h"

#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

namespace gui::test {
namespace {

constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

void putBigEndian(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<std::uint8_t>(v >> shift));
}

// Each byte is widened before its shift, as 0x80 or more shifted by 24 would not fit an int.
std::uint32_t bigEndian(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

void putChunk(std::vector<std::uint8_t>& out, const char* type, const std::vector<std::uint8_t>& data) {
    putBigEndian(out, static_cast<std::uint32_t>(data.size()));
    // The CRC covers type and data but not the length, so its start is taken after the length is
    // written.
    const std::size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    const uLong crc = crc32(0L, out.data() + start, static_cast<uInt>(out.size() - start));
    putBigEndian(out, static_cast<std::uint32_t>(crc));
}

// Picks the neighbour nearest to a + b - c and on a tie prefers a, then b: for 10, 20 and 12 the
// estimate is 18 and the distances are 8, 2 and 6, so b wins.
int paeth(int a, int b, int c) {
    const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    return pa <= pb && pa <= pc ? a : (pb <= pc ? b : c);
}

} // namespace

Image imageOf(const Bitmap& bitmap) {
    Image image{bitmap.width(), bitmap.height(), {}};
    image.rgba.reserve(static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height) * 4);
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            const std::uint32_t p = bitmap.row(y)[x];
            image.rgba.push_back(static_cast<std::uint8_t>(p >> 16));
            image.rgba.push_back(static_cast<std::uint8_t>(p >> 8));
            image.rgba.push_back(static_cast<std::uint8_t>(p));
            // The bitmap stores 255 minus alpha, so a top byte of 0 becomes 255, opaque.
            image.rgba.push_back(static_cast<std::uint8_t>(255 - (p >> 24)));
        }
    return image;
}

bool writePng(const std::string& path, const Image& image) {
    std::vector<std::uint8_t> raw;
    const std::size_t stride = static_cast<std::size_t>(image.width) * 4;
    for (int y = 0; y < image.height; ++y) {
        // Filter "up" keeps the smooth scenes small.
        raw.push_back(2);
        for (std::size_t i = 0; i < stride; ++i) {
            // The row above comes from the unfiltered image, as the reader predicts from restored
            // bytes. The difference wraps: 5 below a 10 is stored as 251, and 251 + 10 gives 5
            // again.
            const std::uint8_t above = y > 0 ? image.rgba[(static_cast<std::size_t>(y) - 1) * stride + i] : 0;
            raw.push_back(static_cast<std::uint8_t>(image.rgba[static_cast<std::size_t>(y) * stride + i] - above));
        }
    }
    uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
    std::vector<std::uint8_t> packed(packedSize);
    if (compress2(packed.data(), &packedSize, raw.data(), static_cast<uLong>(raw.size()), 9) != Z_OK) return false;
    packed.resize(packedSize);
    std::vector<std::uint8_t> header;
    putBigEndian(header, static_cast<std::uint32_t>(image.width));
    putBigEndian(header, static_cast<std::uint32_t>(image.height));
    // 8 bits per sample, colour type 6 for RGBA, then standard compression and filtering and no
    // interlacing; with the two sizes this makes the 13 bytes readPng asks for.
    header.insert(header.end(), {8, 6, 0, 0, 0});
    std::vector<std::uint8_t> file(std::begin(kSignature), std::end(kSignature));
    putChunk(file, "IHDR", header);
    putChunk(file, "IDAT", packed);
    putChunk(file, "IEND", {});
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    return static_cast<bool>(out);
}

std::optional<Image> readPng(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<std::uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (file.size() < 8 || std::memcmp(file.data(), kSignature, 8) != 0) return std::nullopt;
    Image image;
    std::vector<std::uint8_t> packed;
    // 12 bytes are a chunk's length, type and CRC. The condition also keeps the subtraction below
    // from wrapping.
    for (std::size_t at = 8; at + 12 <= file.size();) {
        const std::uint32_t length = bigEndian(&file[at]);
        if (length > file.size() - at - 12) return std::nullopt;
        const char* type = reinterpret_cast<const char*>(&file[at + 4]);
        const std::uint8_t* data = &file[at + 8];
        if (std::memcmp(type, "IHDR", 4) == 0) {
            // The length is tested first, so the bytes read after it lie inside the chunk.
            if (length != 13 || data[8] != 8 || data[9] != 6 || data[12] != 0) return std::nullopt;
            image.width = static_cast<int>(bigEndian(data));
            image.height = static_cast<int>(bigEndian(data + 4));
            // A size of 2^31 or more turns negative in the cast and is refused here; the upper
            // limit bounds the buffers below.
            if (image.width <= 0 || image.height <= 0 || image.width > 4096 || image.height > 4096) return std::nullopt;
        } else if (std::memcmp(type, "IDAT", 4) == 0) {
            // Image data may be split over several chunks, which in file order form one zlib
            // stream.
            packed.insert(packed.end(), data, data + length);
        }
        at += 12 + length;
    }
    const std::size_t stride = static_cast<std::size_t>(image.width) * 4;
    std::vector<std::uint8_t> raw((stride + 1) * static_cast<std::size_t>(image.height));
    uLongf rawSize = static_cast<uLongf>(raw.size());
    // A width of 0 means that no header was found. The rows must fill the buffer exactly: width 2
    // and height 3 need (8 + 1) * 3 = 27 bytes.
    if (image.width == 0 || uncompress(raw.data(), &rawSize, packed.data(), static_cast<uLong>(packed.size())) != Z_OK ||
        rawSize != raw.size())
        return std::nullopt;
    image.rgba.resize(stride * static_cast<std::size_t>(image.height));
    for (std::size_t y = 0; y < static_cast<std::size_t>(image.height); ++y) {
        const std::uint8_t filter = raw[y * (stride + 1)];
        for (std::size_t i = 0; i < stride; ++i) {
            const int x = raw[y * (stride + 1) + 1 + i];
            // 4 bytes back is the same channel of the pixel to the left; neighbours outside the
            // image count as 0.
            const int a = i >= 4 ? image.rgba[y * stride + i - 4] : 0;
            const int b = y > 0 ? image.rgba[(y - 1) * stride + i] : 0;
            const int c = i >= 4 && y > 0 ? image.rgba[(y - 1) * stride + i - 4] : 0;
            int predictor = 0;
            switch (filter) {
            case 0: break;
            case 1: predictor = a; break;
            case 2: predictor = b; break;
            case 3: predictor = (a + b) / 2; break;
            case 4: predictor = paeth(a, b, c); break;
            default: return std::nullopt;
            }
            image.rgba[y * stride + i] = static_cast<std::uint8_t>(x + predictor);
        }
    }
    return image;
}

} // namespace gui::test
