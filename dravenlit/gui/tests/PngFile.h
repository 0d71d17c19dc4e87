#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace gui {
class Bitmap;
}

namespace gui::test {

/** 8-bit RGBA rows, top row first. */
struct Image {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;
};

/** The stored pixels of a bitmap in the window byte order, exactly: premultiplied colour, alpha = 255 - A'. */
Image imageOf(const Bitmap& bitmap);
/** A plain 8-bit RGBA PNG (zlib only). */
bool writePng(const std::string& path, const Image& image);
/** Reads what writePng writes (8-bit RGBA, any row filter); nothing for anything else. */
std::optional<Image> readPng(const std::string& path);

} // namespace gui::test
