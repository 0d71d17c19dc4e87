// Draws Pelm V90 series EQ's artwork into a folder: PNG resources 128 to 134 of the editor (straight RGBA,
// alpha kept), at the sizes the editor's layout is built on. Every picture is our own: flat shapes and a 5 x 7
// pixel font. Run by the build; the same run writes the same pictures.
//   make_artwork FOLDER
#include <png.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// Colour channels run 0 to 255 but alpha 0 to 1, and colours are not multiplied by alpha. Three
// values in braces leave alpha at 1, so such a colour is opaque. Doubles keep fractions through
// repeated blending until writePng rounds.
struct Colour {
    double r = 0, g = 0, b = 0, a = 1;
};

constexpr Colour kPanelTop{70, 74, 82};
constexpr Colour kPanelBottom{40, 43, 49};
constexpr Colour kEdgeLight{110, 116, 126};
constexpr Colour kEdgeDark{18, 20, 24};
constexpr Colour kEngrave{206, 212, 222};
constexpr Colour kDim{140, 146, 156};
constexpr Colour kWell{0, 0, 0};
constexpr Colour kSlot{12, 13, 16};
constexpr Colour kAmber{255, 176, 64};
constexpr Colour kGreen{70, 220, 90};
constexpr Colour kYellow{240, 220, 60};
constexpr Colour kRed{250, 50, 40};

// Seven rows of five cells per glyph, '1' lit; glyphs stand six cells apart.
struct Glyph {
    // Matched exactly, so case counts: 'd' is the only small letter here.
    char character;
    std::array<const char*, 7> rows;
};
// Keep '?' second to last and add new glyphs above it, as glyphOf finds its fallback by that
// place. There is no '7', for one, so a label with it would show a question mark.
constexpr Glyph kFont[] = {
    {'0', {"01110", "10001", "10011", "10101", "11001", "10001", "01110"}},
    {'1', {"00100", "01100", "00100", "00100", "00100", "00100", "01110"}},
    {'2', {"01110", "10001", "00001", "00010", "00100", "01000", "11111"}},
    {'3', {"11110", "00001", "00001", "01110", "00001", "00001", "11110"}},
    {'4', {"00010", "00110", "01010", "10010", "11111", "00010", "00010"}},
    {'5', {"11111", "10000", "11110", "00001", "00001", "10001", "01110"}},
    {'6', {"00110", "01000", "10000", "11110", "10001", "10001", "01110"}},
    {'8', {"01110", "10001", "10001", "01110", "10001", "10001", "01110"}},
    {'9', {"01110", "10001", "10001", "01111", "00001", "00010", "01100"}},
    {'A', {"01110", "10001", "10001", "11111", "10001", "10001", "10001"}},
    {'B', {"11110", "10001", "10001", "11110", "10001", "10001", "11110"}},
    {'D', {"11110", "10001", "10001", "10001", "10001", "10001", "11110"}},
    {'E', {"11111", "10000", "10000", "11110", "10000", "10000", "11111"}},
    {'H', {"10001", "10001", "10001", "11111", "10001", "10001", "10001"}},
    {'I', {"01110", "00100", "00100", "00100", "00100", "00100", "01110"}},
    {'K', {"10001", "10010", "10100", "11000", "10100", "10010", "10001"}},
    {'L', {"10000", "10000", "10000", "10000", "10000", "10000", "11111"}},
    {'M', {"10001", "11011", "10101", "10101", "10001", "10001", "10001"}},
    {'N', {"10001", "11001", "10101", "10011", "10001", "10001", "10001"}},
    {'O', {"01110", "10001", "10001", "10001", "10001", "10001", "01110"}},
    {'P', {"11110", "10001", "10001", "11110", "10000", "10000", "10000"}},
    {'Q', {"01110", "10001", "10001", "10001", "10101", "10010", "01101"}},
    {'R', {"11110", "10001", "10001", "11110", "10100", "10010", "10001"}},
    {'S', {"01111", "10000", "10000", "01110", "00001", "00001", "11110"}},
    {'T', {"11111", "00100", "00100", "00100", "00100", "00100", "00100"}},
    {'U', {"10001", "10001", "10001", "10001", "10001", "10001", "01110"}},
    {'V', {"10001", "10001", "10001", "10001", "10001", "01010", "00100"}},
    {'Y', {"10001", "10001", "01010", "00100", "00100", "00100", "00100"}},
    {'Z', {"11111", "00001", "00010", "00100", "01000", "10000", "11111"}},
    {'d', {"00001", "00001", "01101", "10011", "10001", "10011", "01101"}},
    {'+', {"00000", "00100", "00100", "11111", "00100", "00100", "00000"}},
    {'-', {"00000", "00000", "00000", "11111", "00000", "00000", "00000"}},
    {'?', {"01110", "10001", "00001", "00010", "00100", "00000", "00100"}},
    {' ', {"00000", "00000", "00000", "00000", "00000", "00000", "00000"}},
};

const Glyph& glyphOf(char c) {
    for (const Glyph& glyph : kFont)
        if (glyph.character == c) return glyph;
    return kFont[std::size(kFont) - 2]; // '?': a letter the font lacks shows as a question
}

// Five lit cells and one gap per character, less the gap after the last: "PELM" at scale 2 is (24
// - 1) * 2 = 46 pixels. Without the test an empty text would come out negative.
int textWidth(const std::string& text, int scale = 1) {
    return text.empty() ? 0 : (6 * static_cast<int>(text.size()) - 1) * scale;
}

// t = 0 gives a and t = 1 gives b, alpha included. t is not limited, so a caller must keep it in 0
// to 1 or the channels overshoot.
Colour mix(Colour a, Colour b, double t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
}

/** Straight RGBA, 0..255 per channel. */
class Picture {
public:
    Picture(int w, int h, Colour fill = {0, 0, 0, 0})
        : width(w), height(h), pixels(static_cast<std::size_t>(w * h), fill) {}

    int width;
    int height;

    // Does not check its range; blend does that before it calls.
    Colour& at(int x, int y) { return pixels[static_cast<std::size_t>(y * width + x)]; }

    /** Source over. */
    void blend(int x, int y, Colour c) {
        // The drawing methods all end in this one, so shapes may run over the edge: what falls
        // outside is dropped and does not wrap into the next row.
        if (x < 0 || y < 0 || x >= width || y >= height) return;
        Colour& d = at(x, y);
        const double outA = c.a + d.a * (1 - c.a);
        // Both colours are fully transparent here, and going on would divide by zero.
        if (outA <= 0) return;
        // Each colour counts by its alpha, and the division turns the sum back into a straight
        // colour. An opaque c gives outA = 1 and replaces the pixel entirely.
        d.r = (c.r * c.a + d.r * d.a * (1 - c.a)) / outA;
        d.g = (c.g * c.a + d.g * d.a * (1 - c.a)) / outA;
        d.b = (c.b * c.a + d.b * d.a * (1 - c.a)) / outA;
        d.a = outA;
    }
    // r and b are exclusive, so the width is r - l, and an empty or reversed range draws nothing.
    void rect(int l, int t, int r, int b, Colour c) {
        for (int y = t; y < b; ++y)
            for (int x = l; x < r; ++x)
                blend(x, y, c);
    }
    /** A raised (or, sunken, a pressed-in) edge one pixel wide inside the rectangle. */
    void bevel(int l, int t, int r, int b, bool isSunken) {
        const Colour light = isSunken ? kEdgeDark : kEdgeLight;
        const Colour dark = isSunken ? kEdgeLight : kEdgeDark;
        rect(l, t, r, t + 1, light);
        rect(l, t, l + 1, b, light);
        // The dark sides come last and so take the top right and bottom left corners, which the
        // light sides have already painted.
        rect(l, b - 1, r, b, dark);
        rect(r - 1, t, r, b, dark);
    }
    // x and y are the top left of the first glyph. A space draws nothing but still takes its six
    // cells.
    void text(int x, int y, const std::string& words, Colour c, int scale = 1) {
        for (std::size_t i = 0; i < words.size(); ++i) {
            const Glyph& glyph = glyphOf(words[i]);
            for (int gy = 0; gy < 7; ++gy)
                for (int gx = 0; gx < 5; ++gx) {
                    if (glyph.rows[static_cast<std::size_t>(gy)][gx] != '1') continue;
                    // For the third character (i = 2), cell 1 at scale 2, this is (12 + 1) * 2 =
                    // 26 pixels from x.
                    const int along = (6 * static_cast<int>(i) + gx) * scale;
                    rect(x + along, y + gy * scale, x + along + scale, y + (gy + 1) * scale, c);
                }
        }
    }
    void centredText(double cx, int y, const std::string& words, Colour c, int scale = 1) {
        // "V90" is 17 wide, so round 549 it starts at 540.5, which lround takes to 541.
        text(static_cast<int>(std::lround(cx - textWidth(words, scale) / 2.0)), y, words, c, scale);
    }

    // True only when the whole file was written and closed. The folder must already exist, since
    // fopen makes none.
    bool writePng(const std::string& path) const {
        std::FILE* file = std::fopen(path.c_str(), "wb");
        if (file == nullptr) return false;
        png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png_create_info_struct(png);
        // libpng reports an error by jumping back here with a non-zero value, so this must stand
        // before the calls that write.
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
                const Colour& c = pixels[static_cast<std::size_t>(y * width + x)];
                // Only alpha needs scaling to a byte: 0.92 becomes 234.6 and is written as 235.
                const double channels[4] = {c.r, c.g, c.b, c.a * 255};
                // Limited before the cast, because a value of 256 would wrap to 0 in a byte.
                for (int k = 0; k < 4; ++k)
                    row[static_cast<std::size_t>(4 * x + k)] =
                        static_cast<png_byte>(std::clamp(std::lround(channels[k]), 0L, 255L));
            }
            png_write_row(png, row.data());
        }
        png_write_end(png, nullptr);
        png_destroy_write_struct(&png, &info);
        // Buffered bytes may reach the disk only here, so a full disk can first show as a failed
        // close.
        return std::fclose(file) == 0;
    }

private:
    // Row after row from the top, as at() and writePng both index it.
    std::vector<Colour> pixels;
};

// The editor's layout, as the editor places its controls over the panel.
constexpr int kWidth = 588, kHeight = 211;
// The handle height must match the picture sliderHandle draws, since the slots are laid out from
// it.
constexpr int kSliderTop = 72, kHandleHeight = 24;
// The length is also the width of the pictures meter() draws, so bar, well and scale stay in step.
constexpr int kMeterLeft = 199, kMeterTop = 16, kMeterLength = 228, kMeterSpacing = 23;

int bandSliderLeft(int band) {
    // Bands stand 35 pixels apart with one more from the sixth on: band 4 is at 267 and band 5 at
    // 303. The value wells in background() repeat this step and must move with it.
    return 127 + 35 * band + (band >= 5 ? 1 : 0);
}

/** A gain slider's slot, its scale marks and its label, for a slider at left..left + 16, top 72 to bottom. */
void sliderSlot(Picture& p, int left, int bottom, const std::string& label) {
    const int cx = left + 8;
    // The slot covers the path of the handle's centre, half a handle in from each end: for a
    // bottom of 179 it runs from 84 to 167.
    const int top = kSliderTop + kHandleHeight / 2;
    const int end = bottom - kHandleHeight / 2;
    p.rect(cx - 2, top - 2, cx + 2, end + 2, kSlot);
    p.bevel(cx - 3, top - 3, cx + 3, end + 3, true);
    for (int k = 0; k <= 8; ++k) {
        // Multiplying before dividing keeps each of the nine marks within a pixel of its true
        // place: k = 4 gives 84 + 83 * 4 / 8 = 125.
        const int y = top + (end - top) * k / 8;
        // Marks 0, 4 and 8 are the long ones: the top, middle and bottom of the travel.
        const int reach = k % 4 == 0 ? 7 : 4;
        p.rect(cx - 3 - reach, y, cx - 4, y + 1, kDim);
        p.rect(cx + 4, y, cx + 3 + reach, y + 1, kDim);
    }
    p.centredText(cx, bottom + 4, label, kEngrave);
}

Picture background() {
    Picture p(kWidth, kHeight);
    // Dividing by the height less one gives the last row exactly kPanelBottom. This fill must come
    // first, as everything else is drawn over it.
    for (int y = 0; y < kHeight; ++y)
        p.rect(0, y, kWidth, y + 1, mix(kPanelTop, kPanelBottom, y / double(kHeight - 1)));
    p.bevel(0, 0, kWidth, kHeight, false);
    // The name at the top left, the maker's mark where the about panel opens from.
    p.text(20, 14, "V90 SERIES EQ", kEngrave, 2);
    p.text(20, 34, "TEN BAND EQUALIZER", kDim);
    p.rect(523, 8, 575, 43, {24, 26, 30});
    p.bevel(523, 8, 575, 43, false);
    p.centredText(549, 13, "PELM", kAmber, 2);
    p.centredText(549, 31, "V90", kEngrave);
    // The meters' well, their names and the dB scale between the input and the output pair.
    p.rect(kMeterLeft - 2, kMeterTop - 2, kMeterLeft + kMeterLength + 7 + 2, kMeterTop + kMeterSpacing + 10 + 2,
           {14, 15, 18});
    p.bevel(kMeterLeft - 3, kMeterTop - 3, kMeterLeft + kMeterLength + 7 + 3, kMeterTop + kMeterSpacing + 10 + 3,
            true);
    p.text(kMeterLeft - 20, kMeterTop + 2, "IN", kEngrave);
    p.text(kMeterLeft - 26, kMeterTop + kMeterSpacing + 2, "OUT", kEngrave);
    struct Mark {
        const char* text;
        double fraction; // of the meter's length: the meter's dB mapping at that level
    };
    const Mark marks[] = {{"60", 0.025}, {"40", 0.15}, {"30", 0.3}, {"20", 0.5}, {"10", 0.75}, {"0", 1.0}};
    for (const Mark& m : marks) {
        // The 1 taken off puts the 0 dB mark on the bar's last column: 199 + 228 - 1 = 426. The 20
        // mark falls at 199 + 114 - 1 = 312.
        const int x = kMeterLeft + static_cast<int>(m.fraction * kMeterLength) - 1;
        p.rect(x, kMeterTop + 11, x + 1, kMeterTop + 13, kDim);
        p.rect(x, kMeterTop + kMeterSpacing - 3, x + 1, kMeterTop + kMeterSpacing - 1, kDim);
        // The label's seven rows, 29 to 35, just fill the space between the upper ticks (27, 28)
        // and the lower ones (36, 37).
        p.centredText(x, kMeterTop + 13, m.text, kDim);
    }
    // The value fields' black wells: the fields draw only their text.
    const auto well = [&](int left, int right) {
        p.rect(left, 59, right, 72, kWell);
        // The edge lies one pixel outside the well. Neighbouring band wells touch, so each later
        // one covers the last column of the one before.
        p.bevel(left - 1, 58, right + 1, 73, true);
    };
    well(20, 55);
    for (int band = 0; band < 10; ++band)
        well(118 + 35 * band + (band >= 5 ? 1 : 0), 153 + 35 * band + (band >= 5 ? 1 : 0));
    well(533, 568);
    const char* const bands[] = {"31", "63", "125", "250", "500", "1K", "2K", "4K", "8K", "16K"};
    // The input and output sliders end at 178, one pixel above the bands' 179.
    sliderSlot(p, 30, 178, "IN");
    for (int band = 0; band < 10; ++band)
        sliderSlot(p, bandSliderLeft(band), 179, bands[band]);
    sliderSlot(p, 542, 178, "OUT");
    // The band sliders' scale, between the input slider and the first band.
    const int top = kSliderTop + kHandleHeight / 2, end = 179 - kHandleHeight / 2;
    // Taking 3 off centres the seven-row font on its mark. top and end repeat sliderSlot's sums
    // for a bottom of 179, so the 0 stands at 125 like the middle mark.
    p.text(92, top - 3, "+12", kDim);
    p.text(104, (top + end) / 2 - 3, "0", kDim);
    p.text(92, end - 3, "-12", kDim);
    p.text(72, 185, "dB", kDim);
    return p;
}

/** Two frames side by side, off then on: a labelled key with a lamp that lights. */
Picture button(const std::string& label) {
    constexpr int frame = 58, height = 22;
    Picture p(2 * frame, height);
    for (int f = 0; f < 2; ++f) {
        const int l = f * frame;
        // The on frame gets a sunken edge, a lighter face, and an amber lamp and label. The label
        // starts at 16 and has 42 pixels left; "BYPASS" takes 35.
        const bool isOn = f == 1;
        p.rect(l + 1, 1, l + frame - 1, height - 1, isOn ? Colour{56, 60, 68} : Colour{46, 49, 56});
        p.bevel(l, 0, l + frame, height, isOn);
        p.rect(l + 6, 8, l + 12, 14, isOn ? kAmber : Colour{70, 52, 30});
        p.text(l + 16, 8, label, isOn ? kAmber : kEngrave);
    }
    return p;
}

Colour meterColour(double fraction) {
    // Green ends at half the length, where the scale in background() has its 20 mark.
    if (fraction < 0.5) return kGreen;
    if (fraction < 0.85) return mix(kGreen, kYellow, (fraction - 0.5) / 0.35);
    // Full red is reached at 0.95. Without the limit the end of the bar would give t = 1.5 and
    // overshoot the red.
    return mix(kYellow, kRed, std::min(1.0, (fraction - 0.85) / 0.1));
}

/** The meter bar, lit or unlit: segments of three pixels with a gap. */
Picture meter(bool isLit) {
    Picture p(kMeterLength, 5);
    for (int x = 0; x < kMeterLength; ++x) {
        const Colour c = meterColour(x / double(kMeterLength - 1));
        // Unlit keeps 18 percent of the colour, so a green of 220 falls to about 48.
        const Colour shade = isLit ? c : mix(c, {10, 10, 12}, 0.82);
        // Two coloured columns, then a dark one: 228 columns make 76 such groups. Lit and unlit
        // share the pattern and so match column for column.
        const bool isGap = x % 3 == 2;
        p.rect(x, 0, x + 1, 5, isGap ? Colour{8, 8, 10} : shade);
    }
    return p;
}

Picture clipLight() {
    // Two frames of 7 by 5 side by side, dark and then lit, the lit one with a highlight in its
    // second row.
    Picture p(14, 5);
    p.rect(0, 0, 7, 5, {70, 14, 12});
    p.rect(7, 0, 14, 5, kRed);
    p.rect(8, 1, 13, 2, {255, 170, 150});
    return p;
}

/** The slider handle: a grey cap with a white line at its centre, its edges partly transparent. */
Picture sliderHandle() {
    Picture p(11, 24);
    p.rect(0, 0, 11, 24, {150, 154, 162, 0.92});
    // Blended over the body, not in place of it: 0.7 + 0.92 * 0.3 gives an alpha of about 0.98.
    p.rect(0, 0, 11, 1, {210, 214, 220, 0.7});
    p.rect(0, 0, 1, 24, {210, 214, 220, 0.7});
    p.rect(0, 23, 11, 24, {30, 32, 36, 0.8});
    p.rect(10, 0, 11, 24, {30, 32, 36, 0.8});
    // The grooves mirror each other about the centre line in rows 11 and 12: 5 pairs with 18, and
    // 8 with 15.
    for (int y : {5, 8, 15, 18})
        p.rect(2, y, 9, y + 1, {90, 94, 100, 0.9});
    p.rect(1, 11, 10, 13, {255, 255, 255});
    return p;
}

} // namespace

int main(int argc, char** argv) {
    // A wrong call exits with 2 and a failed write with 1, so a build step can tell them apart and
    // stops on either.
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_artwork FOLDER\n");
        return 2;
    }
    const std::string folder = argv[1];
    struct Resource {
        int id;
        Picture picture;
    };
    // All the pictures are drawn before the first is written. The id becomes the file name, 128
    // giving /png128.png.
    const Resource resources[] = {
        {128, background()}, {129, button("BYPASS")}, {130, button("PHASE")}, {131, meter(true)},
        {132, meter(false)}, {133, clipLight()},      {134, sliderHandle()},
    };
    for (const Resource& resource : resources) {
        char name[32];
        std::snprintf(name, sizeof name, "/png%03d.png", resource.id);
        // Stops at the first failure; pictures written before it stay in the folder.
        if (!resource.picture.writePng(folder + name)) {
            std::fprintf(stderr, "make_artwork: cannot write %s%s\n", folder.c_str(), name);
            return 1;
        }
    }
    return 0;
}
