#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace bridge {

/** An uncompressed true-colour Targa image as the proxy's panel uses it: pixels in red-green-blue(-alpha)
    order, rows in file order. */
struct TargaImage {
    int width = 0;
    int height = 0;
    int bytesPerPixel = 0;   // 3 or 4
    std::vector<std::uint8_t> pixels;
};

/** The image in a Targa file's bytes, or nullopt for anything but an uncompressed true-colour image (image
    type 2, no colour map, no image id) of non-zero width and height at 24 or 32 bits per pixel whose pixels
    the bytes hold in full. The size is checked before anything is allocated; bytes past the pixels are
    ignored. Any thread. */
std::optional<TargaImage> readTarga(std::span<const std::uint8_t> bytes);

/** readTarga over a file; the file's size is checked against the header before its pixels are read. */
std::optional<TargaImage> readTargaFile(const std::string& path);

/** A texture made from a Targa file, with the pixel copy it was made from. */
struct TargaTexture {
    unsigned id = 0;   // 0: none
    TargaImage image;
};

/** Reads the file and uploads it as a texture of the current OpenGL context (linear filters, RGB or RGBA
    bytes, rows in file order). False, with nothing made, when the file is missing or refused. The thread of
    the current context. */
bool loadTargaTexture(const std::string& path, TargaTexture& texture);

} // namespace bridge
