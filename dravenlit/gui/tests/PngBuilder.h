#pragma once

#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace gui::test {

/** What a test PNG file holds; the header fields are written as given, so that refused files can be made. */
struct PngPlan {
    std::uint32_t width = 1;
    std::uint32_t height = 1;
    std::uint8_t bitDepth = 8;
    std::uint8_t colorType = 6; // 2 RGB, 6 RGBA
    std::uint8_t interlace = 0;
    std::vector<std::uint8_t> samples; // rows of width x (3 or 4) bytes, top first
    std::vector<std::uint8_t> filters; // the filter of each row, repeated when shorter; empty: 0
    std::optional<std::int32_t> gamma; // a "gAMA" chunk before the image data
    std::size_t idatSize = 0;          // largest "IDAT" chunk; 0: one chunk
    int level = Z_DEFAULT_COMPRESSION;
};

inline void appendBigEndian(std::string& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<char>(v >> shift));
}

inline std::string pngSignature() {
    return std::string("\x89PNG\r\n\x1A\n", 8);
}

/** One chunk with its CRC; `length` replaces the true length where a test wants a lying one. */
inline std::string pngChunk(const char* type, const std::string& data,
                            std::optional<std::uint32_t> length = {}) {
    std::string out;
    appendBigEndian(out, length.value_or(static_cast<std::uint32_t>(data.size())));
    out.append(type, 4);
    out += data;
    const uLong crc =
        crc32(0L, reinterpret_cast<const Bytef*>(out.data() + 4), static_cast<uInt>(out.size() - 4));
    appendBigEndian(out, static_cast<std::uint32_t>(crc));
    return out;
}

inline std::string pngHeaderData(const PngPlan& plan) {
    std::string data;
    appendBigEndian(data, plan.width);
    appendBigEndian(data, plan.height);
    data += {static_cast<char>(plan.bitDepth), static_cast<char>(plan.colorType), 0, 0,
             static_cast<char>(plan.interlace)};
    return data;
}

inline int pngPaethPredictor(int a, int b, int c) {
    const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    return pa <= pb && pa <= pc ? a : (pb <= pc ? b : c);
}

/** The scanlines (filter byte and filtered bytes) of the plan's samples, before compression. */
inline std::string pngScanlines(const PngPlan& plan) {
    const std::size_t bpp = plan.colorType == 2 ? 3 : 4, stride = bpp * plan.width;
    std::string out;
    for (std::size_t y = 0; y < plan.height; ++y) {
        const std::uint8_t filter = plan.filters.empty() ? 0 : plan.filters[y % plan.filters.size()];
        out.push_back(static_cast<char>(filter));
        const std::uint8_t* row = plan.samples.data() + y * stride;
        const std::uint8_t* above = y > 0 ? row - stride : nullptr;
        for (std::size_t i = 0; i < stride; ++i) {
            const int a = i >= bpp ? row[i - bpp] : 0, b = above != nullptr ? above[i] : 0;
            const int c = i >= bpp && above != nullptr ? above[i - bpp] : 0;
            int predictor = 0;
            switch (filter) {
            case 1:
                predictor = a;
                break;
            case 2:
                predictor = b;
                break;
            case 3:
                predictor = (a + b) / 2;
                break;
            case 4:
                predictor = pngPaethPredictor(a, b, c);
                break;
            default:
                break;
            }
            out.push_back(static_cast<char>(row[i] - predictor));
        }
    }
    return out;
}

inline std::string zlibPacked(const std::string& raw, int level = Z_DEFAULT_COMPRESSION) {
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    std::string packed(size, '\0');
    compress2(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(raw.data()),
              static_cast<uLong>(raw.size()), level);
    packed.resize(size);
    return packed;
}

/** A whole PNG file of the plan. */
inline std::string encodePng(const PngPlan& plan) {
    std::string file = pngSignature() + pngChunk("IHDR", pngHeaderData(plan));
    if (plan.gamma) {
        std::string value;
        appendBigEndian(value, static_cast<std::uint32_t>(*plan.gamma));
        file += pngChunk("gAMA", value);
    }
    const std::string packed = zlibPacked(pngScanlines(plan), plan.level);
    const std::size_t step = plan.idatSize == 0 ? packed.size() : plan.idatSize;
    for (std::size_t at = 0; at < packed.size(); at += step)
        file += pngChunk("IDAT", packed.substr(at, step));
    return file + pngChunk("IEND", "");
}

} // namespace gui::test
