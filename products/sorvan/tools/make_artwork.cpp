// Draws Sorvan Maximizer's artwork into a folder: the editor's PNG pictures (straight RGBA, alpha kept), film
// strips stacked top to bottom. Every picture is our own: flat shapes sampled 4 x 4 per pixel and a 5 x 7
// pixel font. Run by the build; the same run writes the same pictures.
//   make_artwork FOLDER
#include <png.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

namespace {

// Draws the editor's pictures in memory and writes each as a PNG into the folder given on the
// command line. Colours have red, green and blue from 0 to 255 but alpha from 0 to 1, which is
// scaled only when the file is written. Shapes are inside tests that share one sampling loop,
// which turns the samples hit into coverage and blends the colour in; text sets its pixels
// directly. The panel is drawn first, because the knob and meter strips start from copies of its
// pixels.
struct Colour {
    double r = 0, g = 0, b = 0, a = 1;
};

// The palette gives three channels and leaves alpha at its default of 1, so these colours are
// opaque.
constexpr Colour kSteel{30, 33, 38};
constexpr Colour kSteelLight{58, 63, 71};
constexpr Colour kGroove{12, 13, 15};
constexpr Colour kEngrave{196, 204, 214};
constexpr Colour kDim{120, 128, 138};
constexpr Colour kCopper{236, 138, 52};
constexpr Colour kCopperDeep{120, 62, 22};
constexpr Colour kKnobBody{70, 75, 84};
constexpr Colour kKnobRim{18, 19, 22};
constexpr Colour kGreen{84, 232, 120};
constexpr Colour kRed{232, 60, 48};

// Seven rows from top to bottom with five characters each; '1' is ink and anything else is left
// clear.
struct Glyph {
    char character;
    std::array<const char*, 7> rows;
};
// Holds the characters the labels use, not the whole alphabet: J, Q, Y and the small letters are
// missing, for example. A new label may need new glyphs. The question mark must remain the last
// entry but one, because glyphOf finds its substitute by that position.
constexpr Glyph kFont[] = {
    {'A', {"01110", "10001", "10001", "11111", "10001", "10001", "10001"}},
    {'B', {"11110", "10001", "10001", "11110", "10001", "10001", "11110"}},
    {'C', {"01110", "10001", "10000", "10000", "10000", "10001", "01110"}},
    {'D', {"11110", "10001", "10001", "10001", "10001", "10001", "11110"}},
    {'E', {"11111", "10000", "10000", "11110", "10000", "10000", "11111"}},
    {'F', {"11111", "10000", "10000", "11110", "10000", "10000", "10000"}},
    {'G', {"01110", "10001", "10000", "10111", "10001", "10001", "01111"}},
    {'H', {"10001", "10001", "10001", "11111", "10001", "10001", "10001"}},
    {'I', {"01110", "00100", "00100", "00100", "00100", "00100", "01110"}},
    {'K', {"10001", "10010", "10100", "11000", "10100", "10010", "10001"}},
    {'L', {"10000", "10000", "10000", "10000", "10000", "10000", "11111"}},
    {'M', {"10001", "11011", "10101", "10101", "10001", "10001", "10001"}},
    {'N', {"10001", "11001", "10101", "10011", "10001", "10001", "10001"}},
    {'O', {"01110", "10001", "10001", "10001", "10001", "10001", "01110"}},
    {'P', {"11110", "10001", "10001", "11110", "10000", "10000", "10000"}},
    {'R', {"11110", "10001", "10001", "11110", "10100", "10010", "10001"}},
    {'S', {"01111", "10000", "10000", "01110", "00001", "00001", "11110"}},
    {'T', {"11111", "00100", "00100", "00100", "00100", "00100", "00100"}},
    {'U', {"10001", "10001", "10001", "10001", "10001", "10001", "01110"}},
    {'V', {"10001", "10001", "10001", "10001", "10001", "01010", "00100"}},
    {'W', {"10001", "10001", "10001", "10101", "10101", "10101", "01010"}},
    {'X', {"10001", "10001", "01010", "00100", "01010", "10001", "10001"}},
    {'Z', {"11111", "00001", "00010", "00100", "01000", "10000", "11111"}},
    {'0', {"01110", "10001", "10011", "10101", "11001", "10001", "01110"}},
    {'1', {"00100", "01100", "00100", "00100", "00100", "00100", "01110"}},
    {'2', {"01110", "10001", "00001", "00010", "00100", "01000", "11111"}},
    {'3', {"11110", "00001", "00001", "01110", "00001", "00001", "11110"}},
    {'6', {"00110", "01000", "10000", "11110", "10001", "10001", "01110"}},
    {'9', {"01110", "10001", "10001", "01111", "00001", "00010", "01100"}},
    {'-', {"00000", "00000", "00000", "11111", "00000", "00000", "00000"}},
    {'.', {"00000", "00000", "00000", "00000", "00000", "01100", "01100"}},
    {'?', {"01110", "10001", "00001", "00010", "00100", "00000", "00100"}},
    {' ', {"00000", "00000", "00000", "00000", "00000", "00000", "00000"}},
};

const Glyph& glyphOf(char c) {
    for (const Glyph& glyph : kFont)
        if (glyph.character == c) return glyph;
    // The question mark, counted from the end of the table. An unknown character thus shows up in
    // the picture instead of stopping the build.
    return kFont[std::size(kFont) - 2];
}

// A character takes five columns and one of space, and the last needs no space after it. "KNEE" is
// 6 * 4 - 1 = 23 pixels wide, and "SORVAN" at scale 3 is 35 * 3 = 105.
int textWidth(const std::string& text, int scale = 1) {
    return text.empty() ? 0 : (6 * static_cast<int>(text.size()) - 1) * scale;
}

// Moves from a at t = 0 to b at t = 1, alpha included. t is not limited here, so callers with a
// computed t clamp it first; a t outside 0..1 would leave the range between the two colours.
Colour mix(Colour a, Colour b, double t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
}

/** Straight RGBA, 0..255 per channel. */
class Picture {
public:
    // Without a fill colour the picture starts fully transparent, which the lamp and the arrows
    // rely on to be laid over other artwork.
    Picture(int w, int h, Colour fill = {0, 0, 0, 0})
        : width(w), height(h), pixels(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), fill) {}

    int width;
    int height;

    // Pixels lie row after row. Neither this nor pixel() checks its arguments; drawing goes
    // through blend, which does.
    Colour& at(int x, int y) {
        return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + x];
    }
    Colour pixel(int x, int y) const {
        return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + x];
    }

    /** Source over, with coverage 0..1. */
    void blend(int x, int y, Colour c, double coverage) {
        // Clips to the picture, so shapes and letters may reach over an edge.
        if (x < 0 || y < 0 || x >= width || y >= height || coverage <= 0) return;
        Colour& d = at(x, y);
        const double sa = c.a * coverage;
        // Colours are stored without being multiplied by alpha, so they are weighted here and
        // divided by the resulting alpha. Half coverage of an opaque colour over a clear pixel
        // keeps the full colour with alpha 0.5, so edges get no dark fringe. Over an opaque pixel
        // the same formula gives the plain average.
        const double outA = sa + d.a * (1 - sa);
        // A clear colour over a clear pixel has a sum of 0, which would be the divisor below.
        if (outA <= 0) return;
        d.r = (c.r * sa + d.r * d.a * (1 - sa)) / outA;
        d.g = (c.g * sa + d.g * d.a * (1 - sa)) / outA;
        d.b = (c.b * sa + d.b * d.a * (1 - sa)) / outA;
        d.a = outA;
    }

    /** A shape given by an inside test, in the colour that shade gives at each pixel, sampled 4 x 4; a pixel
        that misses says so before its 16 samples are tested. Templates, so that the tests inline: the
        artwork is drawn at every build. */
    template <typename Inside, typename Shade, typename Misses>
    void fill(double left, double top, double right, double bottom, const Inside& inside, const Shade& shade,
              const Misses& misses) {
        // The box is widened to whole pixels and cut to the picture. It has to enclose the shape,
        // because nothing outside it is tested.
        const int x0 = std::max(0, static_cast<int>(std::floor(left)));
        const int y0 = std::max(0, static_cast<int>(std::floor(top)));
        const int x1 = std::min(width, static_cast<int>(std::ceil(right)));
        const int y1 = std::min(height, static_cast<int>(std::ceil(bottom)));
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) {
                if (misses(x + 0.5, y + 0.5)) continue;
                // Samples lie at 1/8, 3/8, 5/8 and 7/8 of the pixel in both directions. Eight hits
                // out of 16 give a coverage of 0.5; the colour is asked for once, at the centre,
                // so shading does not vary within a pixel.
                int hits = 0;
                for (int sy = 0; sy < 4; ++sy)
                    for (int sx = 0; sx < 4; ++sx)
                        hits += inside(x + (sx + 0.5) / 4, y + (sy + 0.5) / 4) ? 1 : 0;
                if (hits > 0) blend(x, y, shade(x + 0.5, y + 0.5), hits / 16.0);
            }
    }
    // For shapes without a cheap early test: no pixel is ruled out, and the 16 samples are taken
    // everywhere in the box.
    template <typename Inside, typename Shade>
    void fill(double left, double top, double right, double bottom, const Inside& inside, const Shade& shade) {
        fill(left, top, right, bottom, inside, shade, [](double, double) { return false; });
    }
    // The right and bottom edges do not belong to the rectangle, so two that share an edge never
    // both claim a sample. Fractional edges come out as partial coverage.
    void rect(double l, double t, double r, double b, Colour c) {
        fill(
            l, t, r, b, [&](double x, double y) { return x >= l && x < r && y >= t && y < b; },
            [&](double, double) { return c; });
    }
    void roundRect(double l, double t, double r, double b, double radius, Colour c) {
        fill(
            l, t, r, b,
            [&](double x, double y) {
                // Finds the nearest point of the rectangle that lies radius inside the outline; a
                // sample is inside when it is no farther from it than radius. In a square of 20
                // with radius 3, the sample (0.1, 0.1) is about 4.1 from (3, 3) and falls outside,
                // which rounds the corner. Neither side may be shorter than twice the radius, as
                // clamp needs its limits in order.
                const double cx = std::clamp(x, l + radius, r - radius);
                const double cy = std::clamp(y, t + radius, b - radius);
                return std::hypot(x - cx, y - cy) <= radius;
            },
            [&](double, double) { return c; });
    }
    // shade receives picture coordinates, not ones relative to the centre, and runs once for each
    // pixel the disc touches.
    void disc(double cx, double cy, double radius, const std::function<Colour(double, double)>& shade) {
        fill(
            cx - radius, cy - radius, cx + radius, cy + radius,
            [&](double x, double y) { return std::hypot(x - cx, y - cy) <= radius; }, shade);
    }
    /** The part of a ring between two clockwise angles from the top (radians, from < to). */
    void arc(double cx, double cy, double inner, double outer, double from, double to, Colour c) {
        fill(
            cx - outer, cy - outer, cx + outer, cy + outer,
            [&](double x, double y) {
                const double d = std::hypot(x - cx, y - cy);
                if (d > outer || d < inner) return false;
                // The arguments are exchanged and y is turned over so that 0 points up and angles
                // grow clockwise: a point directly to the right gives a quarter turn. The result
                // lies between minus and plus half a turn, so an arc may pass over the top but
                // cannot run across the bottom in one call.
                const double angle = std::atan2(x - cx, cy - y);
                return angle >= from && angle <= to;
            },
            [&](double, double) { return c; },
            // Every sample lies within 0.54 of its pixel's centre: a centre this far off the ring has none in it.
            [&](double x, double y) {
                const double d = std::hypot(x - cx, y - cy);
                return d > outer + 0.6 || d < inner - 0.6;
            });
    }
    void line(double ax, double ay, double bx, double by, double halfWidth, Colour c) {
        fill(
            std::min(ax, bx) - halfWidth, std::min(ay, by) - halfWidth, std::max(ax, bx) + halfWidth,
            std::max(ay, by) + halfWidth,
            [&](double x, double y) {
                // length is the squared length, which is what the projection divides by. t is the
                // place of the nearest point along the line; limiting it to 0..1 gives round ends,
                // and a line without length becomes a dot.
                const double dx = bx - ax, dy = by - ay, length = dx * dx + dy * dy;
                const double t =
                    length == 0 ? 0 : std::clamp(((x - ax) * dx + (y - ay) * dy) / length, 0.0, 1.0);
                return std::hypot(x - ax - t * dx, y - ay - t * dy) <= halfWidth;
            },
            [&](double, double) { return c; });
    }
    void triangle(double ax, double ay, double bx, double by, double qx, double qy, Colour c) {
        const auto side = [](double x0, double y0, double x1, double y1, double x, double y) {
            return (x1 - x0) * (y - y0) - (y1 - y0) * (x - x0);
        };
        fill(
            std::min({ax, bx, qx}), std::min({ay, by, qy}), std::max({ax, bx, qx}), std::max({ay, by, qy}),
            [&](double x, double y) {
                // Each value tells on which side of one edge the sample lies. Three equal signs
                // mean inside, and accepting both signs makes the order of the corners irrelevant,
                // which the two mirrored arrows need. Samples exactly on an edge count as inside.
                const double s1 = side(ax, ay, bx, by, x, y), s2 = side(bx, by, qx, qy, x, y),
                             s3 = side(qx, qy, ax, ay, x, y);
                return (s1 >= 0 && s2 >= 0 && s3 >= 0) || (s1 <= 0 && s2 <= 0 && s3 <= 0);
            },
            [&](double, double) { return c; });
    }
    // x and y are the top left corner of the first character. Each cell of a glyph becomes a
    // square of scale by scale pixels at full coverage, so letters keep hard edges at any scale.
    void text(int x, int y, const std::string& words, Colour c, int scale = 1) {
        for (std::size_t i = 0; i < words.size(); ++i) {
            const Glyph& glyph = glyphOf(words[i]);
            for (int gy = 0; gy < 7; ++gy)
                for (int gx = 0; gx < 5; ++gx) {
                    if (glyph.rows[static_cast<std::size_t>(gy)][gx] != '1') continue;
                    const int along = (6 * static_cast<int>(i) + gx) * scale;
                    for (int sy = 0; sy < scale; ++sy)
                        for (int sx = 0; sx < scale; ++sx)
                            blend(x + along + sx, y + gy * scale + sy, c, 1);
                }
        }
    }
    // Rounds the left edge to a whole pixel to keep the letters sharp. "KNEE" around 44 would
    // start at 44 - 11.5 = 32.5 and is placed at 33.
    void centredText(double cx, int y, const std::string& words, Colour c, int scale = 1) {
        text(static_cast<int>(std::lround(cx - textWidth(words, scale) / 2.0)), y, words, c, scale);
    }

    bool writePng(const std::string& path) const {
        std::FILE* file = std::fopen(path.c_str(), "wb");
        if (file == nullptr) return false;
        png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png_create_info_struct(png);
        // libpng reports an error by jumping back to this point with a value other than 0. The
        // jump target has to be set before the calls below, and this branch releases the
        // structures and the file for whichever of them failed.
        if (setjmp(png_jmpbuf(png))) {
            png_destroy_write_struct(&png, &info);
            std::fclose(file);
            return false;
        }
        png_init_io(png, file);
        png_set_compression_level(png, 9);
        png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                     PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                     PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        std::vector<png_byte> row(static_cast<std::size_t>(width) * 4);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                const Colour& c = pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + x];
                // Alpha is the only channel kept as 0..1 and is scaled here. Rounding and limiting
                // come before the cast, since a value outside a byte would otherwise wrap round.
                const double channels[4] = {c.r, c.g, c.b, c.a * 255};
                for (int k = 0; k < 4; ++k)
                    row[static_cast<std::size_t>(4 * x + k)] =
                        static_cast<png_byte>(std::clamp(std::lround(channels[k]), 0L, 255L));
            }
            png_write_row(png, row.data());
        }
        png_write_end(png, nullptr);
        png_destroy_write_struct(&png, &info);
        // Buffered data may reach the disk only when the file is closed, so a full disk can show
        // itself here and has to count as a failure.
        return std::fclose(file) == 0;
    }

private:
    std::vector<Colour> pixels;
};

constexpr double kPi = std::numbers::pi;
// The knobs' sweep: 225 degrees anticlockwise of three o'clock round to -45, as clockwise angles from the
// top.
constexpr double kSweepStart = -0.75 * kPi;
// 270 degrees, from 135 left of the top to 135 right of it, so the middle value points straight
// up.
constexpr double kSweep = 1.5 * kPi;

/** Every frame of a strip starts as the part of the background it stands on at (left, top): the strip is
    opaque and the editor copies it rather than blending it. */
Picture onBackground(const Picture& background, int left, int top, int width, int frameHeight, int frames) {
    // The area copied has to lie wholly within the background, because pixel() does not check. The
    // largest knob, 112 wide at (30, 204), ends at 142 and 316 of the panel's 170 by 550.
    Picture p(width, frameHeight * frames);
    for (int k = 0; k < frames; ++k)
        for (int y = 0; y < frameHeight; ++y)
            for (int x = 0; x < width; ++x)
                p.at(x, k * frameHeight + y) = background.pixel(left + x, top + y);
    return p;
}

/** A knob of 101 frames over the background at (left, top): its body, the copper arc of its value and its
    pointer. */
Picture knob(const Picture& background, int left, int top, int size) {
    constexpr int kFrames = 101;
    Picture p = onBackground(background, left, top, size, size, kFrames);
    const double r = size / 2.0;
    // The large knob is 112 pixels wide and the four small ones 52; the pointer below is thickened
    // by the same rule.
    const double arcWidth = size > 80 ? 6 : 3;
    for (int k = 0; k < kFrames; ++k) {
        const double cy = k * size + r;
        // Frame k stands for a value of k / 100, with both ends included, which is why there are
        // 101 frames and not 100.
        const double value = k / (kFrames - 1.0);
        const double angle = kSweepStart + kSweep * value;
        // The groove is half a pixel wider than the copper on each side and therefore has to be
        // drawn first. Its outer edge stays half a pixel inside the frame, so nothing runs into
        // the neighbouring frames of the strip.
        p.arc(r, cy, r - arcWidth - 0.5, r - 0.5, kSweepStart, kSweepStart + kSweep, kGroove);
        // At value 0 the arc would begin and end at the same angle, so it is left out and just the
        // groove shows.
        if (k > 0) p.arc(r, cy, r - arcWidth, r - 1, kSweepStart, angle, kCopper);
        const double body = r - arcWidth - 2.5;
        p.disc(r, cy, body, [](double, double) { return kKnobRim; });
        p.disc(r, cy, body - 1.5, [&](double x, double y) {
            // Falls along the diagonal from the upper left to the lower right, so the cap looks
            // lit from the upper left; at the centre t is 0.5.
            const double t = std::clamp(((x - r) + (y - cy)) / (2 * body) + 0.5, 0.0, 1.0);
            return mix(mix(kKnobBody, kEngrave, 0.3), kKnobBody, t);
        });
        const double inner = body * 0.3;
        const double outer = body - 3;
        // The sine goes to the right and the cosine is subtracted because y grows downwards, which
        // matches the clockwise angles of arc(). The pointer runs from 30 percent of the body's
        // radius to 3 pixels short of its edge.
        p.line(r + inner * std::sin(angle), cy - inner * std::cos(angle), r + outer * std::sin(angle),
               cy - outer * std::cos(angle), size > 80 ? 2.2 : 1.3, kEngrave);
    }
    return p;
}

/** The gain-reduction meter, 91 frames of 160: frame k shows a reduction of 30 dB times (1 - k / 90) on its
    dial as copper segments; the last frame none. Over the background at (6, 22). */
Picture meter(const Picture& background) {
    constexpr int kFrames = 91;
    constexpr int kSide = 160;
    constexpr int kSegments = 30;
    Picture p = onBackground(background, 6, 22, kSide, kSide, kFrames);
    for (int k = 0; k < kFrames; ++k) {
        const double top = k * kSide;
        const double cx = kSide / 2.0, cy = top + 92;
        // The number of lit segments, one per dB, with a fraction. Frame 0 lights all 30, frame 45
        // lights 15 and frame 90 none, so neighbouring frames are a third of a dB apart.
        const double lit = (1.0 - k / (kFrames - 1.0)) * kSegments;
        // The face covers the copied background except at the rounded corners, where the panel
        // still shows through.
        p.roundRect(0, top, kSide, top + kSide, 8, kGroove);
        p.roundRect(2, top + 2, kSide - 2, top + kSide - 2, 7, {20, 22, 26});
        for (int s = 0; s < kSegments; ++s) {
            // The dial spans 216 degrees, centred on the top, so a segment has 7.2 degrees. It is
            // drawn over 70 percent of that, and the rest is the gap to the next.
            const double from = -0.6 * kPi + 1.2 * kPi * s / kSegments;
            const double to = from + 1.2 * kPi / kSegments * 0.7;
            // The segment at the boundary is lit in part. In frame 59 lit is 10.33, so segments 0
            // to 9 are full copper, segment 10 gets a third of the way from dark copper, and the
            // others stay grey.
            const double part = std::clamp(lit - s, 0.0, 1.0);
            p.arc(cx, cy, 52, 68, from, to, part > 0 ? mix(kCopperDeep, kCopper, part) : kSteelLight);
        }
        // Seven marks for six steps, one every 5 dB, on the same 216 degrees as the segments.
        for (int mark = 0; mark <= 6; ++mark) {
            const double angle = -0.6 * kPi + 1.2 * kPi * mark / 6;
            p.line(cx + 46 * std::sin(angle), cy - 46 * std::cos(angle), cx + 42 * std::sin(angle),
                   cy - 42 * std::cos(angle), 0.8, kDim);
        }
        p.text(10, static_cast<int>(top) + 118, "0", kDim);
        p.text(kSide - 22, static_cast<int>(top) + 118, "30", kDim);
        p.centredText(cx, static_cast<int>(top) + 138, "GAIN REDUCTION", kEngrave);
        // Ends where the lit segments end. At 15 dB, frame 45, the angle is 0 and the needle
        // stands upright.
        const double needle = -0.6 * kPi + 1.2 * kPi * lit / kSegments;
        p.line(cx, cy, cx + 40 * std::sin(needle), cy - 40 * std::cos(needle), 1.2, kCopper);
        p.disc(cx, cy, 4, [](double, double) { return kSteelLight; });
    }
    return p;
}

/** Two frames of 160 over the meter, clear but for the lamp: lit (the maximiser on), then dark. */
Picture lamp() {
    // Stays transparent around the lamp, so the editor has to blend it over the meter, unlike the
    // opaque strips.
    Picture p(160, 320);
    for (int f = 0; f < 2; ++f) {
        const double cy = f * 160 + 14;
        p.disc(146, cy, 6, [](double, double) { return kGroove; });
        p.disc(146, cy, 4.5, [&](double, double) { return f == 0 ? kGreen : Colour{40, 52, 44}; });
        if (f == 0) p.disc(144.5, cy - 1.5, 1.5, [](double, double) { return Colour{220, 255, 230}; });
    }
    return p;
}

/** Two frames of one button's face: up (value 0), then down (value 1). */
Picture button(int w, int h, const std::function<void(Picture&, double top, Colour ink)>& face,
               Colour second = kCopper) {
    // The face callback draws once per frame, gets the frame's top edge and must add it to each y;
    // otherwise both symbols would land in the first frame. The second frame has a darker plate
    // and the other ink.
    Picture p(w, 2 * h);
    for (int f = 0; f < 2; ++f) {
        const double top = f * h;
        p.roundRect(0, top, w, top + h, 3, kGroove);
        p.roundRect(1, top + 1, w - 1, top + h - 1, 2.5, f == 0 ? kSteelLight : kSteel);
        face(p, top, f == 0 ? kEngrave : second);
    }
    return p;
}

// The second frame uses red in place of copper. It belongs to value 1, which for this parameter is
// the off position.
Picture onOff() {
    return button(
        20, 20,
        [](Picture& p, double top, Colour ink) {
            p.arc(10, top + 10.5, 4, 5.5, -0.8 * kPi, 0.8 * kPi, ink);
            p.line(10, top + 4, 10, top + 10, 0.8, ink);
        },
        kRed);
}

// Two frames of 16 pixels on a clear ground, light and then copper. The two directions mirror each
// other about x = 5, the middle of the 10-pixel width.
Picture arrow(bool isNext) {
    Picture p(10, 32);
    for (int f = 0; f < 2; ++f) {
        const double top = f * 16;
        const Colour ink = f == 0 ? kEngrave : kCopper;
        if (isNext)
            p.triangle(3, top + 4, 3, top + 12, 8, top + 8, ink);
        else
            p.triangle(7, top + 4, 7, top + 12, 2, top + 8, ink);
    }
    return p;
}

// One picture per state rather than a strip of two frames. main writes the light plate as
// fileon.png and the dark one with copper bars as fileoff.png.
Picture fileButton(bool isOpen) {
    Picture p(20, 20);
    p.roundRect(0, 0, 20, 20, 3, kGroove);
    p.roundRect(1, 1, 19, 19, 2.5, isOpen ? kSteel : kSteelLight);
    const Colour ink = isOpen ? kCopper : kEngrave;
    // Three bars 1.5 pixels high and 3.5 apart. Their edges fall on half pixels, so some rows are
    // covered by half and look softer: the first bar fills row 6 and half of row 7.
    for (int row = 0; row < 3; ++row)
        p.rect(5, 6 + 3.5 * row, 15, 7.5 + 3.5 * row, ink);
    return p;
}

// The two strokes share button()'s frames and its default copper for the pressed state.
Picture closeButton() {
    return button(20, 20, [](Picture& p, double top, Colour ink) {
        p.line(6, top + 6, 14, top + 14, 1.1, ink);
        p.line(14, top + 6, 6, top + 14, 1.1, ink);
    });
}

// Many positions here repeat those main passes to knob() and the one fixed in meter(). The discs
// sit at the knobs' centres, for example 30 + 56 = 86 and 204 + 56 = 260 for the large one. Moving
// a control means changing both places.
Picture background() {
    Picture p(170, 550, kSteel);
    // Covers the whole panel; the colour runs from light to dark over the upper 260 rows and stays
    // dark below them.
    p.fill(
        0, 0, 170, 550, [](double, double) { return true; },
        [](double, double y) { return mix(kSteelLight, kSteel, std::clamp(y / 260.0, 0.0, 1.0)); });
    p.rect(0, 0, 170, 23, kGroove);
    p.roundRect(23, 3, 148, 20, 3, {8, 9, 11});
    // One pixel larger on each side than the meter, which stands at (6, 22) with 160 by 160, so a
    // thin dark frame remains visible around it.
    p.roundRect(5, 21, 167, 183, 8, kGroove);
    p.centredText(86, 321, "MAXIMIZE", kEngrave);
    // Two pixels larger in radius than the knob of 112 placed over it, which leaves a faint dark
    // rim. The knob strips copy this shading along with the panel, so it has to be drawn before
    // they are made.
    p.disc(86, 260, 58, [](double, double) { return Colour{16, 17, 20, 0.6}; });
    const struct {
        double cx;
        int cy;
        const char* name;
    } small[] = {{44, 371, "TEXTURE"}, {44, 462, "KNEE"}, {128, 371, "RELEASE"}, {128, 462, "CEILING"}};
    for (const auto& s : small) {
        p.disc(s.cx, s.cy, 28, [](double, double) { return Colour{16, 17, 20, 0.6}; });
        p.centredText(s.cx, s.cy + 30, s.name, kEngrave);
    }
    for (int row : {337, 417, 507})
        for (double cx : {44.0, 127.0, 86.0}) {
            // The two conditions leave one field in the middle of the upper row and two fields,
            // left and right, in each of the lower rows.
            if (row == 337 && cx != 86.0) continue;
            if (row != 337 && cx == 86.0) continue;
            p.roundRect(cx - 26, row - 1, cx + 26, row + 11, 2, {16, 17, 20, 0.8});
        }
    p.rect(0, 526, 170, 527, kGroove);
    p.centredText(85, 534, "SORVAN MAXIMIZER", kCopper);
    return p;
}

Picture about() {
    Picture p(170, 440, {14, 15, 18});
    p.roundRect(0, 0, 170, 440, 6, kGroove);
    p.roundRect(2, 2, 168, 438, 5, {24, 26, 30});
    p.centredText(85, 34, "SORVAN", kCopper, 3);
    p.centredText(85, 96, "MAXIMIZER", kEngrave, 2);
    // The dark arc is the full sweep of a knob and the copper one lies over its first part, so the
    // order of the two calls matters. The copper covers 0.95 of 1.5, about 63 percent.
    p.arc(85, 200, 40, 52, -0.75 * kPi, 0.75 * kPi, kCopperDeep);
    p.arc(85, 200, 40, 52, -0.75 * kPi, 0.2 * kPi, kCopper);
    p.centredText(85, 300, "LOOK-AHEAD LIMITER", kDim);
    p.centredText(85, 390, "MIREVO", kEngrave, 2);
    return p;
}

} // namespace

// Returns 2 for a wrong number of arguments, 1 when a picture cannot be written and 0 when all are
// done, so a build step can stop on failure. The folder must exist already, because opening a file
// does not create one.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_artwork FOLDER\n");
        return 2;
    }
    const std::string folder = argv[1];
    struct Resource {
        const char* name;
        Picture picture;
    };
    // Made before the list, since the knobs and the meter copy their ground from it; the same
    // picture is then written as the background.
    const Picture panel = background();
    // The whole list is drawn before the first file is opened. The numbers given to knob() are
    // left, top and size on the panel.
    const Resource resources[] = {
        {"background.png", panel},
        {"onoff.png", onOff()},
        {"max.png", knob(panel, 30, 204, 112)},
        {"tex.png", knob(panel, 18, 345, 52)},
        {"kne.png", knob(panel, 18, 436, 52)},
        {"rel.png", knob(panel, 102, 345, 52)},
        {"cel.png", knob(panel, 102, 436, 52)},
        {"meter.png", meter(panel)},
        {"onofflamp.png", lamp()},
        {"fileon.png", fileButton(false)},
        {"fileoff.png", fileButton(true)},
        {"arrowdec.png", arrow(false)},
        {"arrowinc.png", arrow(true)},
        {"aboutclose.png", closeButton()},
        {"about.png", about()},
    };
    for (const Resource& resource : resources) {
        const std::string path = folder + "/" + resource.name;
        // Stops at the first failure; pictures written before it stay in the folder.
        if (!resource.picture.writePng(path)) {
            std::fprintf(stderr, "make_artwork: cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
