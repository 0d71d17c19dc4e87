// Whole-image operations: recolouring, mirroring, rotation, cross-fades, faded copies, stretched regions and
// dithered gradient fills.
#include "dravenlit/gui/Bitmap.h"

#include "dravenlit/gui/Gradient.h"
#include "dravenlit/gui/HSLColor.h"
#include "dravenlit/gui/PixelFormat.h"
#include "dravenlit/gui/PixelKernels.h"
#include "dravenlit/gui/src/Coverage.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace gui {
namespace {

// The sixteen thresholds are the multiples of 1/16 from 0 to 15/16, each used once. They are
// indexed by the low two bits of y and x, so the pattern repeats every four pixels in both
// directions.
constexpr float kDither[4][4] = {{0.0f, 0.5f, 0.125f, 0.625f},
                                 {0.75f, 0.25f, 0.875f, 0.375f},
                                 {0.1875f, 0.6875f, 0.0625f, 0.5625f},
                                 {0.9375f, 0.4375f, 0.8125f, 0.3125f}};

// Bilinear weights of the four neighbours (0, 0), (1, 0), (0, 1), (1, 1) by x and y fraction in 1/32 pixel;
// each entry sums to 255.
using WeightTable = std::array<std::array<std::array<std::uint8_t, 4>, 32>, 32>;
constexpr WeightTable makeWeights() {
    WeightTable table{};
    for (int fx = 0; fx < 32; ++fx)
        for (int fy = 0; fy < 32; ++fy) {
            // a and e are the x and y fractions scaled to 255, and f is their product. The first
            // weight is the remainder, which keeps the sum at 255 despite the truncation. For fx =
            // fy = 16, a and e are 127 and f is 63, giving 64, 64, 64 and 63.
            const int a = 255 * fx / 32, e = 255 * fy / 32, f = a * e / 255;
            table[static_cast<std::size_t>(fx)][static_cast<std::size_t>(fy)] = {
                static_cast<std::uint8_t>(255 - (a + e - f)), static_cast<std::uint8_t>(a - f),
                static_cast<std::uint8_t>(e - f), static_cast<std::uint8_t>(f)};
        }
    return table;
}
constexpr WeightTable kWeights = makeWeights();

/** The pixels of a source, copied when the source is also the destination (which the operation resizes or
    overwrites while it reads). */
class SourcePixels {
public:
    // Must be built before the destination is resized, because the size and the pixel pointer are
    // taken here. Without a copy it only borrows the source's pixels, so the source has to keep
    // them for as long as this object is read.
    SourcePixels(const Bitmap& source, const Bitmap& destination)
        : width(source.width()), height(source.height()), data(source.pixels()) {
        if (&source == &destination && data != nullptr) {
            copy.assign(data, data + static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
            data = copy.data();
        }
    }
    bool contains(int x, int y) const { return x >= 0 && y >= 0 && x < width && y < height; }
    // Does no range check; a caller that may step outside has to ask contains() first. The row
    // offset is computed in ptrdiff_t so that a large image does not overflow int.
    std::uint32_t at(int x, int y) const { return data[static_cast<std::ptrdiff_t>(y) * width + x]; }
    const std::uint32_t* row(int y) const { return data + static_cast<std::ptrdiff_t>(y) * width; }

    const int width;
    const int height;

private:
    const std::uint32_t* data;
    std::vector<std::uint32_t> copy;
};

// The clamp keeps the added dither from carrying a bright channel past 255, where the cast to a
// byte would wrap it round to dark.
std::uint8_t ditheredByte(float value, float dither) {
    return static_cast<std::uint8_t>(coverage::clampedInt(value + dither, 0, 255));
}

} // namespace

// Mode 2 multiplies each channel, alpha included, by that of the colour. Other modes work in HSL:
// the hue is replaced and the saturation capped at the theme's, so grey pixels stay grey. Mode 1
// also lifts dark pixels to the theme's lightness.
void Bitmap::colorize(const Bitmap& source, Color color, int mode) {
    drawHeldNow();
    const HSLColor theme = HSLColor::fromColor(color);
    const SourcePixels in(source, *this);
    Hold hold(*this);
    if (!setPixelSize(in.width, in.height)) return;
    transparent.set(source.transparent.get());
    // Images are mostly runs of equal pixels: the last conversion is kept.
    std::uint32_t lastIn = 0, lastOut = 0;
    // Zero is a possible stored pixel, so lastIn alone cannot say whether anything was converted
    // yet. Without this flag a first pixel of 0 would be given lastOut = 0 unconverted.
    bool hasLast = false;
    for (int y = 0; y < in.height; ++y) {
        std::uint32_t* out = row(y);
        for (int x = 0; x < in.width; ++x) {
            const std::uint32_t stored = in.at(x, y);
            if (!hasLast || stored != lastIn) {
                const Color s = source.readPixel(stored);
                Color result;
                if (mode == 2) {
                    // 255 in the colour leaves a channel as it is and 0 clears it; 200 multiplied
                    // by 128 gives 100.
                    result = {static_cast<std::uint8_t>(pixel::div255(s.red * std::uint32_t{color.red})),
                              static_cast<std::uint8_t>(pixel::div255(s.green * std::uint32_t{color.green})),
                              static_cast<std::uint8_t>(pixel::div255(s.blue * std::uint32_t{color.blue})),
                              static_cast<std::uint8_t>(pixel::div255(s.alpha * std::uint32_t{color.alpha}))};
                } else {
                    HSLColor p = HSLColor::fromColor(s);
                    p.hue = theme.hue;
                    p.saturation = std::min(p.saturation, theme.saturation);
                    if (mode == 1) p.lightness = std::max(p.lightness, theme.lightness);
                    result = p.toColor();
                }
                lastIn = stored;
                lastOut = preparePixel(result);
                hasLast = true;
            }
            out[x] = lastOut;
        }
    }
    pixelsChanged(pixelBounds);
}

// Bit 1 of flags swaps left and right and bit 2 swaps top and bottom. Both together make a half
// turn, and 0 gives an unmirrored copy.
void Bitmap::copyMirrored(const Bitmap& source, int flags) {
    drawHeldNow();
    const SourcePixels in(source, *this);
    Hold hold(*this);
    if (!setPixelSize(in.width, in.height)) return;
    // The loop below composites with pixel::over, which takes in what the row already holds. Old
    // contents would otherwise show through semi-transparent pixels.
    clear();
    transparent.set(source.transparent.get());
    for (int y = 0; y < in.height; ++y) {
        const int sy = (flags & 2) != 0 ? in.height - 1 - y : y;
        std::uint32_t* out = row(y);
        for (int x = 0; x < in.width; ++x) {
            // In an image 10 pixels wide, output column 0 reads column 9 when mirrored.
            const int sx = (flags & 1) != 0 ? in.width - 1 - x : x;
            // Read and written again as a colour, so that semi-transparent pixels are premultiplied anew.
            out[x] = pixel::over(preparePixel(source.readPixel(in.at(sx, sy))), out[x]);
        }
    }
    pixelsChanged(pixelBounds);
}

// Works backwards: for each destination pixel it finds the source position by turning about the
// two image centres, then blends the four pixels around it. The destination keeps its size, and
// since every pixel is overwritten no clearing is needed.
void Bitmap::drawRotated(const Bitmap& source, float angle) {
    drawHeldNow();
    // An infinite or NaN angle would give sines and cosines that cannot be converted to the
    // integer steps below.
    if (!std::isfinite(angle)) return;
    const SourcePixels in(source, *this);
    Hold hold(*this);
    transparent.set(true);
    if (pixelData == nullptr) return;
    const double scale = backing.scaleFactor;
    // Centres are in pixel index coordinates, where the middle of an even width lies between two
    // pixels: 100 points at scale 1 give 49.5, and at scale 2 they give 99.5.
    const double srcX = scale * (source.pointBounds().right / 2.0 - 0.5 / scale);
    const double srcY = scale * (source.pointBounds().bottom / 2.0 - 0.5 / scale);
    const double dstX = scale * (pointRect.right / 2.0 - 0.5 / scale);
    const double dstY = scale * (pointRect.bottom / 2.0 - 0.5 / scale);
    // A quarter or half turn given in float radians is not exact (sin of float pi is about -9e-8), which would
    // move every row start by a fraction and blur the whole image: such values are snapped.
    auto snap = [](double v) {
        if (std::fabs(v) < 1e-6) return 0.0;
        if (std::fabs(std::fabs(v) - 1.0) < 1e-6) return std::copysign(1.0, v);
        return v;
    };
    const double c = snap(std::cos(static_cast<double>(angle))), s = snap(std::sin(static_cast<double>(angle)));
    // The source movement for one destination pixel to the right, in 1/1024 pixel. No turn gives
    // (1024, 0). A quarter turn gives (0, -1024), so a destination row walks up a source column
    // and the image turns clockwise.
    const auto stepX = static_cast<std::int64_t>(std::lround(1024.0 * c));
    const auto stepY = static_cast<std::int64_t>(std::lround(-1024.0 * s));
    for (int y = 0; y < height(); ++y) {
        // The row start is the rotated position of column 0, whose distance from the centre is
        // -dstX; this is why the dstX terms carry the opposite signs to the steps.
        const double dy = static_cast<double>(y) - dstY;
        // The small allowance keeps a start that should be whole (a point size not exact in floats at scale 1.5
        // or 3) from flooring one step low and blending every pixel with its neighbour.
        std::int64_t sx = static_cast<std::int64_t>(std::floor(1024.0 * (srcX - dstX * c + dy * s) + 1e-3));
        std::int64_t sy = static_cast<std::int64_t>(std::floor(1024.0 * (srcY + dstX * s + dy * c) + 1e-3));
        std::uint32_t* out = row(y);
        for (int x = 0; x < width(); ++x, sx += stepX, sy += stepY) {
            // The shift rounds down for negative positions too, so a point just left of the source
            // lands in column -1 and not in column 0. A position of 1536 is column 1 with table
            // index 16, half a pixel on.
            const auto ix = static_cast<int>(sx >> 10), iy = static_cast<int>(sy >> 10);
            const auto& w = kWeights[static_cast<std::size_t>((sx >> 5) & 31)][static_cast<std::size_t>((sy >> 5) & 31)];
            if (ix >= 0 && iy >= 0 && ix + 1 < in.width && iy + 1 < in.height) {
                // All four neighbours inside: two bytes per product in one word. The scaled weights sum to at
                // most 256, so no 16-bit lane reaches 65536 and the result is the byte loop's below.
                const std::uint32_t* top = in.row(iy) + ix;
                const std::uint32_t* next = in.row(iy + 1) + ix;
                // Adding the top bit turns 255 into 256, so a position exactly on a pixel returns
                // it unchanged after the division by 256. The weights sum to 255, so at most one
                // of them is 128 or more and the total grows by at most one.
                const std::uint32_t w0 = w[0] + (w[0] >> 7u), w1 = w[1] + (w[1] >> 7u);
                const std::uint32_t w2 = w[2] + (w[2] >> 7u), w3 = w[3] + (w[3] >> 7u);
                const std::uint32_t even = w0 * (top[0] & 0x00FF00FFu) + w1 * (top[1] & 0x00FF00FFu) +
                                           w2 * (next[0] & 0x00FF00FFu) + w3 * (next[1] & 0x00FF00FFu);
                const std::uint32_t odd = w0 * ((top[0] >> 8) & 0x00FF00FFu) + w1 * ((top[1] >> 8) & 0x00FF00FFu) +
                                          w2 * ((next[0] >> 8) & 0x00FF00FFu) + w3 * ((next[1] >> 8) & 0x00FF00FFu);
                // Each product sits in the high byte of its 16-bit lane. The even bytes must be
                // shifted down to their place, while the odd bytes, shifted down before the
                // multiplication, are already there.
                out[x] = ((even >> 8) & 0x00FF00FFu) | (odd & 0xFF00FF00u);
                continue;
            }
            // Border pixels take this path. The top byte of a stored pixel holds transparency, so
            // a position wholly outside collects 255 * 256 there and nothing in the colour bytes,
            // which comes out as 255 and 0.
            std::uint32_t sums[4] = {0, 0, 0, 0};
            const int nx[4] = {ix, ix + 1, ix, ix + 1}, ny[4] = {iy, iy, iy + 1, iy + 1};
            for (int k = 0; k < 4; ++k) {
                const std::uint32_t weight = w[static_cast<std::size_t>(k)];
                if (weight == 0) continue;
                if (in.contains(nx[k], ny[k])) {
                    const std::uint32_t p = in.at(nx[k], ny[k]);
                    const std::uint32_t scaledWeight = weight + (weight >> 7);
                    for (int b = 0; b < 4; ++b)
                        sums[b] += scaledWeight * pixel::byteAt(p, b);
                } else {
                    // Beyond the source counts as fully transparent.
                    sums[3] += weight * 256;
                }
            }
            std::uint32_t result = 0;
            for (int b = 0; b < 4; ++b)
                result |= std::min<std::uint32_t>(sums[b] >> 8, 255) << (8 * b);
            out[x] = result;
        }
    }
    pixelsChanged(pixelBounds);
}

// The rectangle is in the coordinates of a, and this bitmap becomes as large as the part that is
// blended. Either input may be this bitmap itself.
void Bitmap::crossfade(const Bitmap& a, const Bitmap& b, int weight, const BasicRect<float>* rect) {
    drawHeldNow();
    BasicRect<float> area = a.pointBounds();
    if (rect != nullptr) area = intersect(*rect, area);
    BasicRect<int> px = toPixels(area);
    // Images of different sizes blend over the part both have; nothing is read beyond either.
    px = intersect(intersect(px, a.bounds()), b.bounds());
    // An empty intersection may still carry odd edges; resetting it makes the size passed on below
    // a plain 0 by 0.
    if (px.isEmpty()) px = {};
    const SourcePixels inA(a, *this), inB(b, *this);
    Hold hold(*this);
    if (!setPixelSize(px.width(), px.height())) return;
    transparent.set(a.transparent.get() || b.transparent.get());
    const int c = std::clamp(weight, 0, 255);
    // Maps 0..255 onto 0..256, so that full weight is a whole 256/256: 255 becomes 256, 128
    // becomes 129 and 127 stays.
    const int fraction = c + (c >> 7);
    const RowKernels& kernels = rowKernels();
    for (int y = 0; y < px.height(); ++y)
        kernels.crossfadeRow(row(y), inA.row(px.top + y) + px.left, inB.row(px.top + y) + px.left, px.width(),
                             fraction);
    pixelsChanged(pixelBounds);
}

// The ramp replaces the alpha of each source pixel and is not multiplied with it, so the result
// depends on the column alone.
void Bitmap::copyWithHorizontalFade(const Bitmap& source, const BasicRect<float>& rect, bool fadeIn) {
    drawHeldNow();
    const SourcePixels in(source, *this);
    Hold hold(*this);
    if (!setSize(rect.width(), rect.height())) return;
    clear();
    const int ox = toPixel(rect.left), oy = toPixel(rect.top);
    // Keeps the division defined for a copy one pixel wide, whose single column gets ramp 0. With
    // 101 columns last is 100, and column 50 gets 127 fading in or 128 fading out.
    const int last = std::max(1, width() - 1);
    for (int y = 0; y < height(); ++y) {
        std::uint32_t* out = row(y);
        for (int x = 0; x < width(); ++x) {
            // Summed in 64 bits so that a far-off rectangle cannot overflow int before the range
            // test.
            const std::int64_t sx = std::int64_t{ox} + x, sy = std::int64_t{oy} + y;
            // Beyond the source the copy stays transparent.
            if (sx < 0 || sy < 0 || sx >= in.width || sy >= in.height) continue;
            Color colour = source.readPixel(in.at(static_cast<int>(sx), static_cast<int>(sy)));
            const int ramp = x * 255 / last;
            colour.alpha = static_cast<std::uint8_t>(fadeIn ? ramp : 255 - ramp);
            out[x] = pixel::over(preparePixel(colour), out[x]);
        }
    }
    pixelsChanged(pixelBounds);
}

void Bitmap::stretchRegion(const Bitmap& source, const BasicRect<float>& sourceRect, BasicPoint<float> size) {
    drawHeldNow();
    const BasicRect<float>& whole = source.pointBounds();
    // Written as a negated "inside" test so that a NaN edge, for which every comparison is false,
    // is rejected as well.
    if (!(sourceRect.left >= whole.left && sourceRect.top >= whole.top && sourceRect.right <= whole.right &&
          sourceRect.bottom <= whole.bottom))
        return;
    if (!(size.x > 0.0f) || !(size.y > 0.0f)) return;
    const BasicRect<int> s = intersect(toPixels(sourceRect), source.bounds());
    if (s.isEmpty()) return;
    const SourcePixels in(source, *this);
    Hold hold(*this);
    // The steps below divide by the new width and height, so only a bitmap that has pixels goes
    // on.
    if (!setPixelSize(toPixel(size.x), toPixel(size.y)) || pixelData == nullptr) return;
    transparent.set(source.transparent.get());
    // Whole-pixel steps pick single pixels without averaging: 300 source columns into 100 take
    // every third one. A strip one pixel wide gives step 0 and is repeated across the whole width.
    const int columnStep = s.width() / width(), rowStep = s.height() / height();
    for (int y = 0; y < height(); ++y) {
        const int sy = std::min(s.top + y * rowStep, in.height - 1);
        std::uint32_t* out = row(y);
        for (int x = 0; x < width(); ++x)
            out[x] = in.at(std::min(s.left + x * columnStep, in.width - 1), sy);
    }
    pixelsChanged(pixelBounds);
}

void Bitmap::fillGradient(const BasicRect<float>& rect, const Gradient& gradient, int direction) {
    drawHeldNow();
    const BasicRect<int> whole = toPixels(rect);
    if (whole.isEmpty()) return;
    // Only the visible part is drawn, but positions are still measured along the whole rectangle,
    // so clipping does not shift or squeeze the colours.
    const BasicRect<int> drawn = intersect(whole, pixelBounds);
    if (drawn.isEmpty()) return;
    const bool horizontal = direction == 0 || direction == 1;
    const bool rising = (direction & 1) != 0;
    const int length = horizontal ? whole.width() : whole.height();
    const int origin = horizontal ? whole.left : whole.top;
    auto position = [&](int index) {
        const float i = static_cast<float>(index - origin), len = static_cast<float>(length);
        // The two directions are exact mirror images. For a length of 4, rising gives 0, 0.25,
        // 0.5, 0.75 and falling gives 0.75, 0.5, 0.25, 0.
        return rising ? i / len : 1.0f - (i + 1.0f) / len;
    };
    auto dithered = [&](const ColorF& c, int x, int y) {
        // Indexed by bitmap coordinates and not from the rectangle's corner, so the patterns of
        // neighbouring fills join without a seam.
        const float d = kDither[y & 3][x & 3];
        return preparePixel({ditheredByte(c.red, d), ditheredByte(c.green, d), ditheredByte(c.blue, d),
                             ditheredByte(c.alpha, d)});
    };
    const RowKernels& kernels = rowKernels();
    const int count = drawn.width();
    // Here the colour depends only on x and the dither only on the low two bits of y, so four
    // prepared rows serve any height and the gradient is evaluated once per column.
    if (horizontal) {
        // The four dithered rows of the whole span, then each row composited from the one for its row phase.
        std::vector<std::uint32_t> variants(static_cast<std::size_t>(count) * 4);
        for (int x = drawn.left; x < drawn.right; ++x) {
            const ColorF c = gradient.colorAt(position(x));
            for (int phase = 0; phase < 4; ++phase)
                variants[static_cast<std::size_t>(phase * count + x - drawn.left)] = dithered(c, x, phase);
        }
        // An opaque gradient replaces the pixels: stored without reading them.
        const bool opaque = std::all_of(variants.begin(), variants.end(),
                                        [](std::uint32_t v) { return pixel::storedAlpha(v) == 0; });
        for (int y = drawn.top; y < drawn.bottom; ++y) {
            const std::uint32_t* variant = variants.data() + static_cast<std::ptrdiff_t>(y & 3) * count;
            if (opaque)
                std::copy_n(variant, count, row(y) + drawn.left);
            else
                kernels.blendRowOver(row(y) + drawn.left, variant, count);
        }
    } else {
        for (int y = drawn.top; y < drawn.bottom; ++y) {
            const ColorF c = gradient.colorAt(position(y));
            // Along a row the colour is constant and only the dither varies, so four pixels
            // describe it. They belong to columns 0 to 3 of the bitmap, which is why the kernel is
            // also given drawn.left.
            const std::uint32_t pattern[4] = {dithered(c, 0, y), dithered(c, 1, y), dithered(c, 2, y),
                                              dithered(c, 3, y)};
            kernels.fillRowPatternOver(row(y) + drawn.left, count, pattern, drawn.left);
        }
    }
    pixelsChanged(drawn);
}

} // namespace gui
