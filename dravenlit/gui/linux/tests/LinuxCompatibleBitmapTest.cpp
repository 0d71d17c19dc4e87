/*
 * Pins how LinuxCompatibleBitmap packs a colour into 32 bits: preparePixel against fixed bytes,
 * then colorToPixel followed by pixelToColor as a round trip that must lose nothing.
 */
#include "dravenlit/gui/linux/LinuxCompatibleBitmap.h"

#include "dravenlit/gui/DeviceBacking.h"

#include <gtest/gtest.h>

#include <cstring>

namespace gui {
namespace {

TEST(LinuxCompatibleBitmap, storesBlueGreenRedAndTheInvertedAlphaInThisOrder) {
    DeviceBacking backing;
    LinuxCompatibleBitmap bitmap(backing);
    const std::uint32_t stored = bitmap.preparePixel({200, 100, 50, 255});
    std::uint8_t bytes[4];
    std::memcpy(bytes, &stored, 4);
    EXPECT_EQ(bytes[0], 50);
    EXPECT_EQ(bytes[1], 100);
    EXPECT_EQ(bytes[2], 200);
    EXPECT_EQ(bytes[3], 0) << "opaque is stored as 0";
    // Alpha 0 drops the colour, 200, 100, 50 becoming 0, and its inverse 255 fills the top byte.
    EXPECT_EQ(bitmap.preparePixel({200, 100, 50, 0}), 0xFF000000u) << "transparent black";
}

TEST(LinuxCompatibleBitmap, readsBackEveryColourItWrites) {
    DeviceBacking backing;
    LinuxCompatibleBitmap bitmap(backing);
    // The steps 5, 17, 51 and 85 all divide 255, so both ends of each channel are met. Alpha 0 is
    // among them, so colorToPixel has to keep a colour that preparePixel drops.
    for (int r = 0; r < 256; r += 5)
        for (int g = 0; g < 256; g += 17)
            for (int b = 0; b < 256; b += 51)
                for (int a = 0; a < 256; a += 85) {
                    const Color c{static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g),
                                  static_cast<std::uint8_t>(b), static_cast<std::uint8_t>(a)};
                    std::uint8_t bytes[4];
                    bitmap.colorToPixel(bytes, c);
                    std::uint32_t value = 0;
                    std::memcpy(&value, bytes, 4);
                    ASSERT_EQ(bitmap.pixelToColor(value), c);
                }
}

} // namespace
} // namespace gui
