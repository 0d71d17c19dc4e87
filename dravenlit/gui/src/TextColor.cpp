// Colouring of black-on-white text renderings.
#include "dravenlit/gui/Bitmap.h"
#include "dravenlit/gui/PixelFormat.h"

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>

namespace gui {
namespace {

constexpr int kGammaRowCount = 16;
constexpr double kBrightestExponent = 0.45;
// (red + green + blue) / kBrightnessStep picks the row: 0 for black, 15 for white.
constexpr int kBrightnessStep = 48;

using GammaRows = std::array<std::array<std::uint8_t, 256>, kGammaRowCount>;

GammaRows buildGammaRows() {
    GammaRows rows{};
    for (int i = 0; i < kGammaRowCount; ++i) {
        const double exponent = std::pow(kBrightestExponent, i / double(kGammaRowCount - 1));
        for (int k = 0; k < 256; ++k) {
            const double coverage = 255.0 * std::pow((255 - k) / 255.0, exponent);
            rows[static_cast<std::size_t>(i)][static_cast<std::size_t>(k)] =
                static_cast<std::uint8_t>(std::floor(coverage + 0.5));
        }
    }
    return rows;
}

const GammaRows& gammaRows() {
    // Texts render on the interface thread and on render threads alike: the rows are built exactly once, and
    // a thread that arrives while they are being built waits for them instead of reading half a table.
    static const GammaRows rows = buildGammaRows();
    return rows;
}

} // namespace

void Bitmap::applyTextColor(Color color) {
    Hold hold(*this);
    const std::size_t rowIndex = static_cast<std::size_t>((color.red + color.green + color.blue) / kBrightnessStep);
    const std::uint32_t prepared = preparePixel(color);
    transparent.set(true);
    // One result per value of the rendering's first byte. Labels of a window share their few colours: the
    // last table of the thread is kept.
    struct Results {
        std::uint32_t prepared = 0;
        std::size_t row = kGammaRowCount;
        std::array<std::uint32_t, 256> of{};
    };
    thread_local Results last;
    if (last.prepared != prepared || last.row != rowIndex) {
        const auto& row = gammaRows()[rowIndex];
        for (std::size_t k = 0; k < 256; ++k)
            last.of[k] = pixel::scaled(prepared, row[k]);
        last.prepared = prepared;
        last.row = rowIndex;
    }
    const std::array<std::uint32_t, 256>& result = last.of;
    const std::size_t count = static_cast<std::size_t>(width()) * static_cast<std::size_t>(height());
    std::uint32_t* p = pixels();
    for (std::size_t i = 0; i < count; ++i)
        p[i] = result[p[i] & 0xFF];
    pixelsChanged(bounds());
}

} // namespace gui
