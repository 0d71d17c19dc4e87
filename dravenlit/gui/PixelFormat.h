#pragma once

#include <cstdint>

/** The pixel format of every bitmap: 32-bit pixels whose three colour bytes are premultiplied by alpha and
    whose alpha byte (the high byte, bits 24-31, in every platform order) is stored inverted, A' = 255 - a.
    Transparent black is 0x FF 00 00 00; an opaque pixel has A' = 0. The helpers work on all four bytes alike,
    so they need not know the order of the colour bytes. */
namespace gui::pixel {

inline constexpr std::uint32_t kTransparent = 0xFF000000u;
inline constexpr std::uint32_t kAlphaMask = 0xFF000000u;
inline constexpr std::uint32_t kColorMask = 0x00FFFFFFu;

/** p / 255 exactly rounded, for 0 <= p <= 65025. */
constexpr std::uint32_t div255(std::uint32_t p) {
    const std::uint32_t t = p + 128;
    return (t + (t >> 8)) >> 8;
}

constexpr std::uint32_t byteAt(std::uint32_t pixel, int index) {
    return (pixel >> (8 * index)) & 0xFF;
}

constexpr std::uint32_t storedAlpha(std::uint32_t pixel) {
    return pixel >> 24;
}

/** Over compositing: D := (S with its alpha byte 0) + div255(D x S.A'), each byte saturated at 255 (a sum
    above it needs an invalid, unpremultiplied source). */
constexpr std::uint32_t over(std::uint32_t source, std::uint32_t destination) {
    const std::uint32_t k = storedAlpha(source);
    std::uint32_t out = 0;
    for (int i = 0; i < 4; ++i) {
        std::uint32_t v = (i < 3 ? byteAt(source, i) : 0) + div255(byteAt(destination, i) * k);
        if (v > 255) v = 255;
        out |= v << (8 * i);
    }
    return out;
}

/** A stored pixel weighted by a coverage 0-255: colour bytes div255(c x v), alpha byte 255 minus the scaled
    alpha, i.e. (div255(A' x v) - v - 1) modulo 256. */
constexpr std::uint32_t scaled(std::uint32_t pixel, std::uint32_t coverage) {
    std::uint32_t out = 0;
    for (int i = 0; i < 3; ++i)
        out |= div255(byteAt(pixel, i) * coverage) << (8 * i);
    const std::uint32_t alpha = (div255(storedAlpha(pixel) * coverage) - coverage - 1) & 0xFF;
    return out | (alpha << 24);
}

} // namespace gui::pixel
