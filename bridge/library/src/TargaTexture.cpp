#include "bridge/library/TargaTexture.h"

#include <GL/gl.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <utility>

namespace bridge {

namespace {

constexpr std::size_t kHeaderBytes = 12;
constexpr std::size_t kDimensionBytes = 6;
/** All zero but the image type: uncompressed true colour, no colour map, no image id. */
constexpr std::array<std::uint8_t, kHeaderBytes> kUncompressedTrueColour{0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0};
/** Far above any icon, far below what a refused allocation would mean: a file that claims more is refused. */
constexpr std::uint64_t kMaxPixelBytes = 64u * 1024u * 1024u;

struct Header {
    int width = 0;
    int height = 0;
    int bytesPerPixel = 0;
    std::uint64_t pixelBytes = 0;
};

/** The header of the first 18 bytes, or nullopt when the image is not one the panel takes. */
std::optional<Header> readHeader(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < kHeaderBytes + kDimensionBytes) return std::nullopt;
    for (std::size_t i = 0; i < kHeaderBytes; ++i)
        if (bytes[i] != kUncompressedTrueColour[i]) return std::nullopt;
    Header header;
    header.width = bytes[12] | (bytes[13] << 8);
    header.height = bytes[14] | (bytes[15] << 8);
    const int bitsPerPixel = bytes[16];
    // bytes[17], the image descriptor, is ignored: rows are taken in file order.
    if (header.width == 0 || header.height == 0 || (bitsPerPixel != 24 && bitsPerPixel != 32)) return std::nullopt;
    header.bytesPerPixel = bitsPerPixel / 8;
    header.pixelBytes = static_cast<std::uint64_t>(header.width) * static_cast<std::uint64_t>(header.height) *
                        static_cast<std::uint64_t>(header.bytesPerPixel);
    if (header.pixelBytes > kMaxPixelBytes) return std::nullopt;
    return header;
}

/** Blue-green-red(-alpha) to red-green-blue(-alpha), in place. */
void swapRedAndBlue(TargaImage& image) {
    const auto step = static_cast<std::size_t>(image.bytesPerPixel);
    for (std::size_t i = 0; i + 2 < image.pixels.size(); i += step) std::swap(image.pixels[i], image.pixels[i + 2]);
}

} // namespace

std::optional<TargaImage> readTarga(std::span<const std::uint8_t> bytes) {
    const std::optional<Header> header = readHeader(bytes);
    if (!header) return std::nullopt;
    const std::size_t start = kHeaderBytes + kDimensionBytes;
    // The pixels must all be there before a byte of room is made for them.
    if (bytes.size() - start < header->pixelBytes) return std::nullopt;
    TargaImage image{header->width, header->height, header->bytesPerPixel, {}};
    const auto first = bytes.begin() + static_cast<std::ptrdiff_t>(start);
    image.pixels.assign(first, first + static_cast<std::ptrdiff_t>(header->pixelBytes));
    swapRedAndBlue(image);
    return image;
}

std::optional<TargaImage> readTargaFile(const std::string& path) {
    try {
        // Only a regular file is read: a pipe or a device in the icon's place would hold the DAW's
        // interface thread.
        std::error_code error;
        if (!std::filesystem::is_regular_file(path, error)) return std::nullopt;
        std::ifstream file(path, std::ios::binary);
        if (!file) return std::nullopt;
        std::array<std::uint8_t, kHeaderBytes + kDimensionBytes> head{};
        if (!file.read(reinterpret_cast<char*>(head.data()), static_cast<std::streamsize>(head.size())))
            return std::nullopt;
        const std::optional<Header> header = readHeader(head);
        if (!header) return std::nullopt;
        file.seekg(0, std::ios::end);
        const std::streamoff fileSize = file.tellg();
        if (fileSize < 0 || static_cast<std::uint64_t>(fileSize) - head.size() < header->pixelBytes)
            return std::nullopt;
        // pixelBytes is bounded by kMaxPixelBytes, so it fits every build's size type.
        std::vector<std::uint8_t> bytes(head.size() + static_cast<std::size_t>(header->pixelBytes));
        file.seekg(0, std::ios::beg);
        if (!file.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size())))
            return std::nullopt;
        return readTarga(bytes);
    } catch (...) {
        return std::nullopt;
    }
}

bool loadTargaTexture(const std::string& path, TargaTexture& texture) {
    std::optional<TargaImage> image = readTargaFile(path);
    if (!image) return false;
    GLuint id = 0;
    glGenTextures(1, &id);
    if (id == 0) return false;
    glBindTexture(GL_TEXTURE_2D, id);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    // Rows of three-byte pixels are not padded to four bytes.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    const GLenum format = image->bytesPerPixel == 4 ? GL_RGBA : GL_RGB;
    glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(format), image->width, image->height, 0, format,
                 GL_UNSIGNED_BYTE, image->pixels.data());
    texture.id = id;
    texture.image = std::move(*image);
    return true;
}

} // namespace bridge
