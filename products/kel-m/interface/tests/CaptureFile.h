#pragma once

// Captures of the controls' tests: a bitmap over a dark backdrop as an opaque PNG in the temporary folder
// (or DISPLAY_CAPTURE_DIR).
#include "dravenlit/gui/Bitmap.h"
#include "dravenlit/gui/tests/PngFile.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace kelmtest {

inline std::string capturePath(const std::string& name) {
    const char* dir = std::getenv("DISPLAY_CAPTURE_DIR");
    const std::filesystem::path folder =
        dir != nullptr ? std::filesystem::path(dir) : std::filesystem::temp_directory_path();
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    return (folder / name).string();
}

/** Each pixel composited over the backdrop grey, scaled up by a whole factor so that details show. */
inline bool writeCapture(const gui::Bitmap& bitmap, const std::string& name, int zoom = 1,
                         int backdrop = 34) {
    gui::test::Image image{bitmap.width() * zoom, bitmap.height() * zoom, {}};
    image.rgba.reserve(static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height) * 4);
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            const gui::Color c = bitmap.getPixel(x / zoom, y / zoom);
            const auto over = [&](int v) {
                return static_cast<std::uint8_t>((v * c.alpha + backdrop * (255 - c.alpha)) / 255);
            };
            image.rgba.insert(image.rgba.end(), {over(c.red), over(c.green), over(c.blue), 255});
        }
    return gui::test::writePng(capturePath(name), image);
}

} // namespace kelmtest
