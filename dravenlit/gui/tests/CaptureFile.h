#pragma once

// Captures of the interface tests, for a person to look at: a bitmap over an opaque backdrop as a PNG in the
// temporary folder (or DISPLAY_CAPTURE_DIR).
#include "dravenlit/gui/Bitmap.h"
#include "dravenlit/gui/Color.h"
#include "dravenlit/gui/tests/PngFile.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace gui::test {

/** The file of that name in DISPLAY_CAPTURE_DIR, else in the temporary folder (made if missing). */
inline std::string capturePath(const std::string& name) {
    const char* dir = std::getenv("DISPLAY_CAPTURE_DIR");
    const std::filesystem::path folder =
        dir != nullptr ? std::filesystem::path(dir) : std::filesystem::temp_directory_path();
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    return (folder / name).string();
}

/** Each pixel composited over the backdrop (its alpha is not used), scaled up by a whole factor so that
    details show; false where the file cannot be written. */
inline bool writeCapture(const Bitmap& bitmap, const std::string& name, Color backdrop, int zoom = 1) {
    Image image{bitmap.width() * zoom, bitmap.height() * zoom, {}};
    image.rgba.reserve(static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height) * 4);
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            const Color c = bitmap.getPixel(x / zoom, y / zoom);
            const auto over = [&](int v, int b) {
                return static_cast<std::uint8_t>((v * c.alpha + b * (255 - c.alpha)) / 255);
            };
            image.rgba.insert(image.rgba.end(), {over(c.red, backdrop.red), over(c.green, backdrop.green),
                                                 over(c.blue, backdrop.blue), 255});
        }
    return writePng(capturePath(name), image);
}

} // namespace gui::test
