// Draws Duskhall's artwork into a folder: the PNG resources of the editor (straight RGBA, alpha kept) and the
// user guide of text resource 142. Every picture is our own: flat shapes sampled 4 x 4 per pixel and a 5 x 7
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

// Red, green and blue run from 0 to 255, but alpha runs from 0 to 1 and is scaled up when the PNG
// is written. A colour given by three values is opaque.
struct Colour {
    double r = 0, g = 0, b = 0, a = 1;
};

constexpr Colour kNight{20, 24, 38};
constexpr Colour kDusk{44, 52, 78};
constexpr Colour kEngrave{176, 192, 220};
constexpr Colour kShadow{8, 10, 18};
constexpr Colour kWindow{199, 213, 231};
constexpr Colour kWindowFrame{88, 104, 134};
constexpr Colour kPanel{14, 22, 38};
constexpr Colour kGrid{30, 46, 70};
constexpr Colour kAmber{255, 194, 96};
constexpr Colour kIce{150, 220, 255};
constexpr Colour kKnobBody{74, 88, 118};
constexpr Colour kKnobRim{28, 34, 52};
constexpr Colour kLamp{255, 64, 48};

// Seven rows of five cells per glyph, '1' lit; glyphs stand six cells apart.
struct Glyph {
    char character;
    std::array<const char*, 7> rows;
};
// The order matters at the end: glyphOf finds '?' as the last glyph but one, so new glyphs have to
// go in before it. There are no small letters and no digits.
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
    {'Y', {"10001", "10001", "01010", "00100", "00100", "00100", "00100"}},
    {'.', {"00000", "00000", "00000", "00000", "00000", "01100", "01100"}},
    {'?', {"01110", "10001", "00001", "00010", "00100", "00000", "00100"}},
    {' ', {"00000", "00000", "00000", "00000", "00000", "00000", "00000"}},
};

const Glyph& glyphOf(char c) {
    for (const Glyph& glyph : kFont)
        if (glyph.character == c) return glyph;
    return kFont[std::size(kFont) - 2]; // '?': a letter the font lacks shows as a question
}

// Six cells a letter, less the gap after the last one: "HELP" is 4 * 6 - 1 = 23 pixels wide, or 46
// at scale 2. Empty text is taken apart because the formula would give -1.
int textWidth(const std::string& text, int scale = 1) {
    return text.empty() ? 0 : (6 * static_cast<int>(text.size()) - 1) * scale;
}

/** Straight RGBA, 0..255 per channel. */
class Picture {
public:
    // Without a fill colour the picture starts fully transparent, so what the shapes leave free,
    // such as the corners around a round button, stays see-through in the PNG.
    Picture(int w, int h, Colour fill = {0, 0, 0, 0}) : width(w), height(h), pixels(static_cast<std::size_t>(w * h), fill) {}

    // The pixel store is sized from width and height once, and rows are found by multiplying with
    // width, so neither may change after construction.
    int width;
    int height;

    // Does not check its bounds; blend does so before it calls this.
    Colour& at(int x, int y) { return pixels[static_cast<std::size_t>(y * width + x)]; }

    /** Source over, with coverage 0..1. */
    void blend(int x, int y, Colour c, double coverage) {
        // Pixels outside the picture are dropped here, so text may run over an edge without harm
        // to the neighbouring rows.
        if (x < 0 || y < 0 || x >= width || y >= height || coverage <= 0) return;
        Colour& d = at(x, y);
        const double sa = c.a * coverage;
        const double outA = sa + d.a * (1 - sa);
        // A transparent colour over a transparent pixel gives no alpha at all, and the divisions
        // below need one.
        if (outA <= 0) return;
        // Colours are stored unmultiplied, so each side is weighted by its alpha and the sum
        // divided by the new alpha. Half coverage of an opaque colour over an empty pixel keeps
        // the full colour with alpha 0.5, instead of darkening it with the black of the empty
        // pixel.
        d.r = (c.r * sa + d.r * d.a * (1 - sa)) / outA;
        d.g = (c.g * sa + d.g * d.a * (1 - sa)) / outA;
        d.b = (c.b * sa + d.b * d.a * (1 - sa)) / outA;
        d.a = outA;
    }

    /** A shape given by an inside test, in the colour that shade gives at each pixel, sampled 4 x 4. */
    void fill(double left, double top, double right, double bottom, const std::function<bool(double, double)>& inside,
              const std::function<Colour(double, double)>& shade) {
        // The box is widened to whole pixels and cut to the picture. It also limits the shape:
        // whatever the inside test accepts beyond these pixels is not drawn.
        const int x0 = std::max(0, static_cast<int>(std::floor(left)));
        const int y0 = std::max(0, static_cast<int>(std::floor(top)));
        const int x1 = std::min(width, static_cast<int>(std::ceil(right)));
        const int y1 = std::min(height, static_cast<int>(std::ceil(bottom)));
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) {
                int hits = 0;
                // The samples lie at 1/8, 3/8, 5/8 and 7/8 of the pixel each way, and the share of
                // the 16 that hit becomes the coverage: 8 hits blend at one half.
                for (int sy = 0; sy < 4; ++sy)
                    for (int sx = 0; sx < 4; ++sx)
                        hits += inside(x + (sx + 0.5) / 4, y + (sy + 0.5) / 4) ? 1 : 0;
                // The shade is asked once, at the pixel's centre, so shading is per pixel while
                // the edge is smoothed by the samples.
                if (hits > 0) blend(x, y, shade(x + 0.5, y + 0.5), hits / 16.0);
            }
    }
    void rect(double l, double t, double r, double b, Colour c) {
        // Right and bottom are exclusive, so rectangles that share an edge do not both claim a
        // sample. With whole coordinates the edges are sharp: 4 to 5 fills pixel 4 and nothing
        // else.
        fill(l, t, r, b, [&](double x, double y) { return x >= l && x < r && y >= t && y < b; },
             [&](double, double) { return c; });
    }
    void roundRect(double l, double t, double r, double b, double radius, Colour c) {
        fill(l, t, r, b,
             [&](double x, double y) {
                 // Finds the nearest point of the rectangle shrunk by the radius on each side.
                 // Within that inner part the distance is zero; outside it, the limit on the
                 // distance gives straight sides and round corners. The radius may be at most half
                 // the shorter side, or the bounds of clamp would cross.
                 const double cx = std::clamp(x, l + radius, r - radius);
                 const double cy = std::clamp(y, t + radius, b - radius);
                 return std::hypot(x - cx, y - cy) <= radius;
             },
             [&](double, double) { return c; });
    }
    void disc(double cx, double cy, double radius, const std::function<Colour(double, double)>& shade) {
        fill(cx - radius, cy - radius, cx + radius, cy + radius,
             [&](double x, double y) { return std::hypot(x - cx, y - cy) <= radius; }, shade);
    }
    void ring(double cx, double cy, double inner, double outer, Colour c) {
        fill(cx - outer, cy - outer, cx + outer, cy + outer,
             [&](double x, double y) {
                 const double d = std::hypot(x - cx, y - cy);
                 return d <= outer && d >= inner;
             },
             [&](double, double) { return c; });
    }
    void line(double ax, double ay, double bx, double by, double halfWidth, Colour c) {
        fill(std::min(ax, bx) - halfWidth, std::min(ay, by) - halfWidth, std::max(ax, bx) + halfWidth,
             std::max(ay, by) + halfWidth,
             [&](double x, double y) {
                 // Despite its name, length holds the squared length, which is what the projection
                 // divides by.
                 const double dx = bx - ax, dy = by - ay, length = dx * dx + dy * dy;
                 // t is the place of the nearest point on the segment, 0 at the first end and 1 at
                 // the second. Clamping it gives the line round ends, and a segment of no length
                 // becomes a dot instead of a division by zero.
                 const double t = length == 0 ? 0 : std::clamp(((x - ax) * dx + (y - ay) * dy) / length, 0.0, 1.0);
                 return std::hypot(x - ax - t * dx, y - ay - t * dy) <= halfWidth;
             },
             [&](double, double) { return c; });
    }
    /** Text of the 5 x 7 font with its top-left corner at (x, y); upright reads left to right, else bottom to top. */
    void text(int x, int y, const std::string& words, Colour c, int scale = 1, bool isUpright = true) {
        for (std::size_t i = 0; i < words.size(); ++i) {
            const Glyph& glyph = glyphOf(words[i]);
            for (int gy = 0; gy < 7; ++gy)
                for (int gx = 0; gx < 5; ++gx) {
                    if (glyph.rows[static_cast<std::size_t>(gy)][gx] != '1') continue;
                    // Distance in pixels from the start of the text. Upright text adds it to x;
                    // turned text subtracts it from y, so there (x, y) is the lower left pixel,
                    // where the first letter begins.
                    const int along = (6 * static_cast<int>(i) + gx) * scale;
                    for (int sy = 0; sy < scale; ++sy)
                        for (int sx = 0; sx < scale; ++sx) {
                            if (isUpright)
                                blend(x + along + sx, y + gy * scale + sy, c, 1);
                            else // turned a quarter to the left: the text's top faces the picture's left
                                blend(x + gy * scale + sy, y - along - sx, c, 1);
                        }
                }
        }
    }
    void centredText(double cx, int y, const std::string& words, Colour c, int scale = 1) {
        // At scale 1 a text's width is odd, so a centre ending in .5 starts it on a whole pixel:
        // "PAN" is 17 wide and 377.5 - 8.5 = 369. With a whole centre the half is rounded up:
        // "CLIP" at 102 starts at 91.
        text(static_cast<int>(std::lround(cx - textWidth(words, scale) / 2.0)), y, words, c, scale);
    }
    /** Another picture drawn over this one at (x, y). */
    void place(const Picture& other, int x, int y) {
        for (int sy = 0; sy < other.height; ++sy)
            for (int sx = 0; sx < other.width; ++sx) {
                const Colour& c = other.pixels[static_cast<std::size_t>(sy * other.width + sx)];
                blend(x + sx, y + sy, c, 1);
            }
    }

    // Returns false when the file cannot be opened, when libpng reports an error or when closing
    // fails.
    bool writePng(const std::string& path) const {
        std::FILE* file = std::fopen(path.c_str(), "wb");
        if (file == nullptr) return false;
        png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png_create_info_struct(png);
        // libpng leaves a failed call by jumping back to this point, where setjmp then returns
        // non-zero; its structures and the file are released on that path.
        if (setjmp(png_jmpbuf(png))) {
            png_destroy_write_struct(&png, &info);
            std::fclose(file);
            return false;
        }
        png_init_io(png, file);
        png_set_compression_level(png, 9);
        // Eight bits in each of four channels: the row buffer below has to hold exactly four bytes
        // a pixel in the order red, green, blue, alpha.
        png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                     PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                     PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        std::vector<png_byte> row(static_cast<std::size_t>(width) * 4);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                const Colour& c = pixels[static_cast<std::size_t>(y * width + x)];
                // Alpha alone is scaled, from 0..1 to 0..255. Rounding and clamping come before
                // the cast to a byte, which would otherwise cut off fractions and wrap values out
                // of range.
                const double channels[4] = {c.r, c.g, c.b, c.a * 255};
                for (int k = 0; k < 4; ++k)
                    row[static_cast<std::size_t>(4 * x + k)] =
                        static_cast<png_byte>(std::clamp(std::lround(channels[k]), 0L, 255L));
            }
            png_write_row(png, row.data());
        }
        png_write_end(png, nullptr);
        png_destroy_write_struct(&png, &info);
        // Buffered bytes may reach the disk only on closing, so a full disk can show first here
        // and has to count as a failure.
        return std::fclose(file) == 0;
    }

private:
    // Row by row from the top, width colours to a row.
    std::vector<Colour> pixels;
};

// t = 0 gives a and t = 1 gives b; alpha is mixed along with the colours, and t is not clamped
// here. Halfway from kDusk to kNight the red is 44 - 24 * 0.5 = 32.
Colour mix(Colour a, Colour b, double t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
}

// Replaces the alpha instead of multiplying it. The colour comes in by value, so the shared
// constants stay as they are.
Colour withAlpha(Colour c, double alpha) {
    c.a = alpha;
    return c;
}

// The editor's layout, as the editor places its controls (left, top, right, bottom).
struct Box {
    // Right and bottom lie just outside the box, as rect takes them.
    int left, top, right, bottom;
};
constexpr int kEditorWidth = 512;
constexpr int kEditorHeight = 408;
constexpr int kPanelWidth = 352;
constexpr int kPanelHeight = 290;
constexpr Box kMenuWindows[] = {
    {13, 297, 36, 316},  // population
    {424, 38, 447, 59},  // selected member
    {206, 350, 300, 364}, // what to randomise
    {44, 350, 192, 364}, // display mode
    {8, 383, 73, 396},   // preset menu
    {116, 384, 256, 396}, // program name
};
struct Label {
    double centreX;
    int top;
    const char* text;
};
// These texts keep to the capitals and the dot that kFont holds; another character would be drawn
// as a question mark.
constexpr Label kLabels[] = {
    {381.5, 119, "SHIFT"}, {437.5, 119, "S.MOD"}, {479.5, 119, "S.RATE"}, {381.5, 187, "DELAY"},
    {437.5, 187, "D.MOD"}, {479.5, 187, "D.RATE"}, {377.5, 255, "PAN"},    {441.5, 255, "GAIN"},
    {377.5, 353, "SPREAD"}, {441.5, 353, "PITCH"}, {133.5, 327, "WET"},   {173.5, 327, "DRY"},
    {279.5, 327, "LOW"},   {319.5, 327, "HIGH"},   {102, 323, "CLIP"},     {42.5, 320, "POPULATION"},
    {435.5, 29, "MEMBER"},
};

// Paints from back to front, each step over the one before: the gradient, the sections, the menu
// windows, the lettering and the lamp's socket.
Picture background() {
    Picture p(kEditorWidth, kEditorHeight);
    p.fill(0, 0, kEditorWidth, kEditorHeight, [](double, double) { return true; },
           [](double, double y) { return mix(kDusk, kNight, y / kEditorHeight); });
    // The crowd panel's well, and the sections of the right column and of the bottom row.
    p.roundRect(0, 0, kPanelWidth + 4, kPanelHeight + 4, 3, kShadow);
    // At an alpha of 0.55 the gradient still shows through the sections.
    p.roundRect(358, 34, 508, 266, 4, withAlpha(kNight, 0.55));
    p.roundRect(358, 312, 508, 364, 4, withAlpha(kNight, 0.55));
    p.roundRect(6, 294, 348, 368, 4, withAlpha(kNight, 0.55));
    p.roundRect(4, 378, 508, 402, 4, withAlpha(kNight, 0.55));
    p.text(386, 10, "DUSKHALL", kEngrave, 2);
    for (const Box& b : kMenuWindows) {
        // The frame is a rectangle one pixel larger on each side; the window painted over it
        // leaves a border one pixel wide, so the frame has to come first.
        p.rect(b.left - 1, b.top - 1, b.right + 1, b.bottom + 1, kWindowFrame);
        p.rect(b.left, b.top, b.right, b.bottom, kWindow);
    }
    for (const Label& label : kLabels)
        p.centredText(label.centreX, label.top, label.text, kEngrave);
    p.text(14, 354, "VIEW", kEngrave);
    // The clip lamp's socket, under the lamp that lights over it.
    p.disc(102, 314, 6, [](double, double) { return Colour{40, 16, 18}; });
    p.ring(102, 314, 5, 6.5, kShadow);
    return p;
}

Picture panel() {
    Picture p(kPanelWidth, kPanelHeight, kPanel);
    // The grid steps are chosen so that a line falls on each middle: 4 + 4 * 43 = 176 is half the
    // width, and 4 + 3 * 47 = 145 half the height. The brighter axes below then cover a grid line
    // instead of standing beside one.
    for (int x = 4; x < kPanelWidth; x += 43)
        p.rect(x, 0, x + 1, kPanelHeight, kGrid);
    for (int y = 4; y < kPanelHeight; y += 47)
        p.rect(0, y, kPanelWidth, y + 1, kGrid);
    p.rect(kPanelWidth / 2, 0, kPanelWidth / 2 + 1, kPanelHeight, mix(kGrid, kIce, 0.25));
    p.rect(0, kPanelHeight / 2, kPanelWidth, kPanelHeight / 2 + 1, mix(kGrid, kIce, 0.25));
    p.rect(0, 0, kPanelWidth, 1, kShadow);
    p.rect(0, 0, 1, kPanelHeight, kShadow);
    return p;
}

/** A film strip of 65 knob frames, from fully left (-135 degrees) to fully right (+135). */
Picture knob(int size) {
    // An odd number of frames gives the middle one, k = 32, an angle of exactly 0 degrees, so the
    // pointer stands upright.
    constexpr int kFrames = 65;
    Picture p(size, size * kFrames);
    const double r = size / 2.0;
    for (int k = 0; k < kFrames; ++k) {
        const double cy = k * size + r;
        const double angle = (-135.0 + 270.0 * k / (kFrames - 1)) * std::numbers::pi / 180.0;
        // Half a pixel short of the frame, so the rim does not touch the knobs above and below in
        // the strip. The smaller disc that follows leaves two pixels of it in sight.
        p.disc(r, cy, r - 0.5, [](double, double) { return kKnobRim; });
        p.disc(r, cy, r - 2.5, [&](double x, double y) {
            // Runs from the upper left to the lower right with 0.5 at the centre, so the knob
            // looks lit from the upper left.
            const double t = std::clamp(((x - r) + (y - cy)) / (2 * r) + 0.5, 0.0, 1.0);
            return mix(mix(kKnobBody, kEngrave, 0.35), kKnobBody, t);
        });
        const double inner = r * 0.25;
        const double outer = r - 3.5;
        // Angle 0 points up and grows clockwise: sine goes to x, and the cosine is subtracted
        // because y grows downwards. At -135 degrees the pointer ends at the lower left.
        p.line(r + inner * std::sin(angle), cy - inner * std::cos(angle), r + outer * std::sin(angle),
               cy - outer * std::cos(angle), size > 30 ? 1.6 : 1.3, kAmber);
    }
    return p;
}

/** Two frames: up, then pressed. */
Picture kickButton(int w, int h, const std::function<void(Picture&, int top, Colour ink)>& face) {
    // The frames lie one below the other in a picture of double height. This draws the body; face
    // adds the sign or text and must stay within the frame that starts at top.
    Picture p(w, 2 * h);
    for (int f = 0; f < 2; ++f) {
        const int top = f * h;
        p.roundRect(0, top, w, top + h, 3, kShadow);
        p.roundRect(1, top + 1, w - 1, top + h - 1, 2.5, f == 0 ? mix(kKnobBody, kEngrave, 0.2) : kKnobRim);
        // The pressed frame passes a top one pixel lower and amber ink, so the face seems to sink
        // with the button.
        face(p, top + f, f == 0 ? Colour{236, 240, 250} : kAmber);
    }
    return p;
}

Picture labelButton(int w, int h, const std::string& text) {
    // Seven is the height of the font. For a button 18 high the text starts 5 rows down, with 6
    // rows free below it.
    return kickButton(w, h, [&](Picture& p, int top, Colour ink) { p.centredText(w / 2.0, top + (h - 7) / 2, text, ink); });
}

Picture signButton(int w, int h, bool isPlus) {
    return kickButton(w, h, [&](Picture& p, int top, Colour ink) {
        // The sign's arms reach five pixels either way from the centre; a plus is the minus with
        // an upright stroke added.
        const double cx = w / 2.0, cy = top + h / 2.0;
        p.line(cx - 5, cy, cx + 5, cy, 1.2, ink);
        if (isPlus) p.line(cx, cy - 5, cx, cy + 5, 1.2, ink);
    });
}

Picture arrowButton(int w, int h, bool pointsRight) {
    return kickButton(w, h, [&](Picture& p, int top, Colour ink) {
        // d mirrors the shape, so one inside test serves both directions.
        const double cx = w / 2.0, cy = top + h / 2.0, d = pointsRight ? 1.0 : -1.0;
        p.fill(0, top, w, top + h,
               [&](double x, double y) {
                   const double along = (x - cx) * d;
                   // A triangle six pixels long: at its base, along = -3, it reaches 4.8 pixels
                   // above and below the middle, and at the tip, along = 3, it closes to nothing.
                   return along >= -3 && along <= 3 && std::abs(y - cy) <= (3 - along) * 0.8;
               },
               [&](double, double) { return ink; });
    });
}

/** Two frames: off, then on (a lit mark beside the text). */
Picture onOffButton(int w, int h, const std::string& offText, const std::string& onText) {
    Picture p(w, 2 * h);
    for (int f = 0; f < 2; ++f) {
        const int top = f * h;
        p.roundRect(0, top, w, top + h, 3, kShadow);
        p.roundRect(1, top + 1, w - 1, top + h - 1, 2.5, f == 0 ? kKnobRim : mix(kKnobBody, kAmber, 0.25));
        p.disc(6, top + h / 2.0, 2.5, [&](double, double) { return f == 0 ? Colour{60, 40, 30} : kAmber; });
        const std::string& words = f == 0 ? offText : onText;
        // The text is centred four pixels right of the middle to make room for the mark. On the 34
        // pixel SOLO button it starts at 10, clear of the mark, which ends at 8.5.
        p.centredText(w / 2.0 + 4, top + (h - 7) / 2, words, f == 0 ? kEngrave : Colour{255, 244, 220});
    }
    return p;
}

/** Four frames of a member's dot: the resting dot, then three steps of its pulse. */
Picture dots(Colour core) {
    constexpr int kW = 23, kH = 19;
    Picture p(kW, 4 * kH);
    for (int f = 0; f < 4; ++f) {
        const double cx = 12, cy = f * kH + 9.5;
        // The glow's radius grows from 5 to 9.8 pixels over the four frames, while the solid core
        // grows from 3.2 to 4.1 and turns whiter.
        const double glow = 5.0 + 1.6 * f;
        p.fill(cx - glow - 1, cy - glow - 1, cx + glow + 1, cy + glow + 1,
               [&](double x, double y) { return std::hypot(x - cx, y - cy) <= glow; },
               [&](double x, double y) {
                   // t is 0 at the centre and 1 at the rim. The square lets the glow fade out
                   // without a visible edge: alpha is 0.55 in the middle, about 0.14 halfway and 0
                   // at the rim.
                   const double t = std::hypot(x - cx, y - cy) / glow;
                   return withAlpha(core, 0.55 * (1 - t) * (1 - t));
               });
        p.disc(cx, cy, 3.2 + 0.3 * f, [&](double, double) { return mix(core, {255, 255, 255}, 0.2 * f); });
    }
    return p;
}

Picture marker() {
    Picture p(36, 36);
    // The middle is left transparent, so a dot under the marker remains visible.
    p.ring(17.5, 18, 11, 13, kIce);
    for (int k = 0; k < 4; ++k) {
        // Quarter turns place four short ticks to the right, below, to the left and above, just
        // outside the ring.
        const double a = k * std::numbers::pi / 2;
        p.line(17.5 + 14 * std::cos(a), 18 + 14 * std::sin(a), 17.5 + 17 * std::cos(a), 18 + 17 * std::sin(a), 1.1,
               kIce);
    }
    return p;
}

/** An axis caption with its arrow: across (64 x 11) or upwards (11 x 64). */
Picture caption(const std::string& text, bool isAcross) {
    const Colour ink = withAlpha(kEngrave, 0.85);
    // The text plus 16 pixels for the gap and the arrow: "SHIFT" takes 29 + 16 = 45 of the 64. A
    // text wider than 48 pixels would push the arrow past the picture's edge.
    const int length = textWidth(text) + 16;
    if (isAcross) {
        Picture p(64, 11);
        p.text(1, 2, text, ink);
        p.line(length - 12, 5.5, length - 2, 5.5, 0.6, ink);
        p.line(length - 5, 2.5, length - 2, 5.5, 0.6, ink);
        p.line(length - 5, 8.5, length - 2, 5.5, 0.6, ink);
        return p;
    }
    Picture p(11, 64);
    // Starts near the bottom and climbs, so the letters fill rows 62 up to 34 for "SHIFT", and the
    // arrow above runs from 31 to 21.
    p.text(2, 62, text, ink, 1, false);
    const double top = 64 - length;
    p.line(5.5, top + 12, 5.5, top + 2, 0.6, ink);
    p.line(2.5, top + 5, 5.5, top + 2, 0.6, ink);
    p.line(8.5, top + 5, 5.5, top + 2, 0.6, ink);
    return p;
}

/** The help view's scroll arrow, 17 x 29. */
Picture scrollArrow(bool pointsUp) {
    Picture p(17, 29);
    p.roundRect(0, 0, 17, 29, 3, Colour{49, 82, 112});
    p.roundRect(1, 1, 16, 28, 2.5, Colour{66, 104, 140});
    // y grows downwards, so -1 turns the tip up. The triangle is 8 pixels long and 7.2 to each
    // side at its base.
    const double cy = 14.5, d = pointsUp ? -1.0 : 1.0;
    p.fill(0, 0, 17, 29,
           [&](double x, double y) {
               const double along = (y - cy) * d;
               return along >= -4 && along <= 4 && std::abs(x - 8.5) <= (4 - along) * 0.9;
           },
           [](double, double) { return Colour{153, 179, 212}; });
    return p;
}

Picture lamp() {
    Picture p(12, 12);
    p.disc(6, 6, 6, [](double x, double y) {
        // The factor 1.2 reaches the full red at five sixths of the radius, leaving an even rim.
        // As mix blends alpha too, the lamp goes from opaque in the middle to 0.6 at the rim.
        const double t = std::hypot(x - 6, y - 6) / 6;
        return mix(Colour{255, 220, 200}, withAlpha(kLamp, 0.6), std::min(1.0, t * 1.2));
    });
    return p;
}

// The user guide: one entry a paragraph, cut into lines by the help view itself. A line with a colon is a
// heading; "#" draws a rule under the line before it.
constexpr const char* kGuide[] = {
    "DUSKHALL USER GUIDE:",
    "#",
    "Duskhall turns one voice into a crowd. Up to 59 members replay the input, each through its own "
    "frequency shift, modulated delay, pan and gain, on top of a diffuser that smears the input first.",
    "",
    "THE CROWD DISPLAY:",
    "#",
    "Every member is a dot. Click a dot to select it; drag it to move the member. The view menu below the "
    "display picks what the two axes show - pan and frequency shift, pan and delay time, or delay time and "
    "frequency shift. The selected member wears a ring and pulses.",
    "",
    "POPULATION:",
    "#",
    "The menu at the bottom left sets how many members sing, from 1 to 59. The minus and plus buttons beside "
    "it remove or add one member.",
    "",
    "WET AND DRY:",
    "#",
    "WET sets the level of the crowd, DRY the level of the untouched input. The red lamp lights when the "
    "output reaches full scale.",
    "",
    "THE SELECTED MEMBER:",
    "#",
    "The menu at the top right picks the member that the knobs below it edit. SHIFT moves its pitch up or "
    "down by a fixed number of hertz; S.MOD and S.RATE wobble that shift. DELAY sets how late the member "
    "sings; D.MOD and D.RATE wobble the delay. PAN places it between left and right, GAIN sets how loud "
    "it is. SOLO plays the selected member alone.",
    "",
    "SPREAD AND PITCH:",
    "#",
    "SPREAD sets how far the diffuser smears the input before the crowd hears it; fully left switches the "
    "diffuser off. PITCH moves the whole crowd up or down together.",
    "",
    "RANDOMISE:",
    "#",
    "RANDOMISE gives new values between the LOW and HIGH knobs. The button below it chooses all members "
    "or only the selected one; the menu beside it chooses which values change - all of them, all but the "
    "gain, or a single one.",
    "",
    "PRESETS:",
    "#",
    "The preset menu loads and saves programs as .fxp files, resets the current program to its factory "
    "sound and lists the 24 programs. The arrows step through them. Click the name to rename the program.",
    "",
    "HELP:",
    "#",
    "The HELP button shows this guide. Use the arrows or drag the bar on the right to scroll; click the "
    "track above or below the bar to turn a page. Click HELP again to return to the crowd.",
};

// Joins the entries with a return after each. An empty entry thereby becomes a blank line, and the
// return after the last entry adds none.
bool writeGuide(const std::string& path) {
    std::string text;
    for (const char* paragraph : kGuide) {
        text += paragraph;
        text += '\r';
    }
    // The resource keeps a closing zero, which the help view leaves out.
    text += '\0';
    // Binary mode keeps the returns and the closing zero as they are on every platform.
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    // The length comes from the string and not from a search for a zero, so the closing zero is
    // written and counted too.
    const bool isWhole = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    // fclose stands first so that the file is closed after a short write as well; both must
    // succeed.
    return std::fclose(file) == 0 && isWhole;
}

} // namespace

// Ends with 2 for a wrong call, 1 for a file that cannot be written and 0 when the pictures and
// the guide are all in place. The folder has to exist already, as nothing here creates it.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_artwork FOLDER\n");
        return 2;
    }
    const std::string folder = argv[1];
    // The id becomes part of the file name, so it must be unique: a second picture with the same
    // id would overwrite the first.
    struct Resource {
        int id;
        Picture picture;
    };
    // The pictures are all drawn in memory before the first file is opened.
    const Resource resources[] = {
        {6, arrowButton(18, 13, false)},
        {118, background()},
        {119, knob(33)},
        {120, signButton(22, 20, true)},
        {121, signButton(22, 20, false)},
        {125, onOffButton(34, 18, "SOLO", "SOLO")},
        {126, knob(27)},
        {127, labelButton(56, 18, "RANDOMISE")},
        {128, onOffButton(56, 16, "ONE", "ALL")},
        {129, panel()},
        {130, dots(kAmber)},
        {131, marker()},
        {132, arrowButton(18, 13, true)},
        {134, caption("TIME", true)},
        {135, caption("TIME", false)},
        {136, caption("SHIFT", false)},
        {137, caption("PAN", true)},
        {138, dots(kIce)},
        {140, marker()},
        {141, onOffButton(40, 14, "HELP", "HELP")},
        {144, scrollArrow(false)},
        {145, scrollArrow(true)},
        {146, lamp()},
    };
    for (const Resource& resource : resources) {
        char name[32];
        // At least three digits with leading zeros: id 6 becomes /png006.png. The slash at the
        // front joins the name to the folder.
        std::snprintf(name, sizeof name, "/png%03d.png", resource.id);
        // Stops at the first failure; the files written before it stay in the folder, and the
        // non-zero exit status tells the caller that the set is incomplete.
        if (!resource.picture.writePng(folder + name)) {
            std::fprintf(stderr, "make_artwork: cannot write %s%s\n", folder.c_str(), name);
            return 1;
        }
    }
    if (!writeGuide(folder + "/txt142.txt")) {
        std::fprintf(stderr, "make_artwork: cannot write %s/txt142.txt\n", folder.c_str());
        return 1;
    }
    return 0;
}
