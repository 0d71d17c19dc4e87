/*
 * Renders strings through `LinuxText` on fake interfaces and checks the sizes, font files and
 * pixels that come out. `makeText` sets up a text, its `bitmap()` renders it, and `Ink` copies the
 * result into plain coverage numbers. Expectations on pixels mostly compare two renderings with
 * each other, not with stored pictures, so they hold for whichever font is installed. Each text
 * refers to an interface that is declared before it and whose backing scale decides how many
 * pixels a point takes. The font faces and the fontconfig configuration are shared by the whole
 * process, so what one test loads there is still present in the next.
 */
#include "dravenlit/gui/linux/LinuxText.h"
#include "dravenlit/gui/linux/src/FontFaces.h"

#include "dravenlit/gui/Bitmap.h"
#include "dravenlit/gui/Canvas.h"
#include "dravenlit/gui/PixelFormat.h"
#include "dravenlit/gui/tests/FakeInterface.h"
#include "platform/x11/testing/XServer.h"

#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace gui {
namespace {

namespace xt = platform::x11::testing;
using testing::FakeInterface;
using Style = Text::LineStyle;

// Evaluated once at program start. Tests that name a font file or a Tahoma measure use it to
// choose their expectation, so they pass with and without Wine's fonts.
const bool kHasWineTahoma = std::filesystem::exists("/usr/share/wine/fonts/tahoma.ttf");

/** A text on the interface, set up in one go. */
std::unique_ptr<LinuxText> makeText(UserInterface& ui, const std::string& string,
                                    const std::function<void(Text&)>& setUp = {}) {
    auto text = std::make_unique<LinuxText>(ui);
    text->text.set(string);
    // An empty `std::function` throws when called, so the default argument has to be skipped.
    // Running after the string is set, the callback may also replace it.
    if (setUp) setUp(*text);
    return text;
}

/** Coverage (0-255) of every pixel of a rendering, row after row: its alpha. */
struct Ink {
    // The sizes are in pixels of the rendering, not in points.
    int width = 0;
    int height = 0;
    std::vector<int> coverage;

    // Stored alpha runs opposite to coverage: 0 means fully inked, hence 255 minus it. The pixels
    // are copied, so an `Ink` may be built from the bitmap of a temporary text that dies at the
    // end of the expression.
    explicit Ink(const Bitmap& b) : width(b.width()), height(b.height()) {
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                coverage.push_back(255 - static_cast<int>(pixel::storedAlpha(b.row(y)[x])));
    }
    // No range check: with a width of 10, `at(-1, 2)` reads index 19, the last pixel of row 1.
    // Callers keep both coordinates inside the picture.
    int at(int x, int y) const { return coverage[static_cast<std::size_t>(y * width + x)]; }
    int total() const {
        int sum = 0;
        for (int c : coverage)
            sum += c;
        return sum;
    }
    // The strongest coverage in one row; 0 means the row is blank.
    int rowMaximum(int y) const {
        int most = 0;
        for (int x = 0; x < width; ++x)
            most = std::max(most, at(x, y));
        return most;
    }
    /** Columns right of the last inked one are blank; -1 for no ink. */
    int lastInkedColumn() const {
        // Goes column by column from the right, so the first ink met lies in the last inked
        // column.
        for (int x = width - 1; x >= 0; --x)
            for (int y = 0; y < height; ++y)
                if (at(x, y) > 0) return x;
        return -1;
    }
    /** Whether the rows from top of this equal other's rows from 0, over columns 0 to columns - 1. */
    bool bandEquals(int top, const Ink& other, int columns) const {
        // The height comes from `other` alone; rows of this picture outside the band are not
        // looked at, nor are columns from `columns` on.
        for (int y = 0; y < other.height; ++y)
            for (int x = 0; x < columns; ++x) {
                // Pixels outside either picture count as blank. A narrower line therefore equals
                // the same line in a wider bitmap as long as the surplus holds no ink.
                const int mine = x < width && top + y < height ? at(x, top + y) : 0;
                const int theirs = x < other.width ? other.at(x, y) : 0;
                if (mine != theirs) return false;
            }
        return true;
    }
};

// Height in pixels of one line under the given settings. "Hg" has to fit on a single line with
// them, or the result would cover several.
int lineHeightOf(UserInterface& ui, const std::function<void(Text&)>& setUp = {}) {
    return makeText(ui, "Hg", setUp)->bitmap().height();
}

/** Pixels in the order red, green, blue, stored alpha: a bitmap of another platform's byte order. */
class RgbaOrderBitmap : public Bitmap {
public:
    using Bitmap::Bitmap;
    // Has to stay the exact inverse of `pixelToColor`: the byte written first is the lowest byte
    // of the 32-bit value on a little-endian machine.
    void colorToPixel(std::uint8_t out[4], Color c) const override {
        out[0] = c.red, out[1] = c.green, out[2] = c.blue, out[3] = c.alpha;
    }
    Color pixelToColor(std::uint32_t v) const override {
        return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
                static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)};
    }
};

// Hands out bitmaps in red-first order, so code that assumed the usual order instead of asking the
// bitmap would show swapped colours.
class RgbaOrderInterface : public FakeInterface {
public:
    std::unique_ptr<Bitmap> createBitmap() override { return std::make_unique<RgbaOrderBitmap>(backing()); }
};

} // namespace

TEST(LinuxText, fontPixelHeightIsTheWindowsFontHeightAtTheScalesDotsPerInch) {
    struct Case {
        float size, scale;
        int pixels;
        const char* catches;
    };
    // Expected heights follow whole points x dots per inch / 72, rounded. At scale 1.5, 1.5 x 96 +
    // 0.75 = 144.75 is floored to 144, and 8 x 144 / 72 = 16. The case of 8.9 points tells
    // truncation from rounding: untruncated it would give 11.87 and so 12. Likewise 0.5 points
    // would give 0.67 and so 1 instead of 0.
    const Case cases[] = {
        {8.0f, 1.0f, 11, "8 x 96 / 72 = 10.67 rounds to 11"},
        {8.0f, 1.5f, 16, "144 dots per inch"},
        {8.0f, 2.0f, 21, "8 x 192 / 72 = 21.33 rounds down"},
        {8.0f, 3.0f, 32, "floor(3 x 96 + 0.75) = 288 dots per inch"},
        {8.9f, 1.0f, 11, "the size is truncated first"},
        {9.0f, 1.0f, 12, "half a pixel rounds up"},
        {-8.0f, 1.0f, 11, "a negative size keeps its magnitude"},
        {0.5f, 1.0f, 0, "below one point nothing"},
        {std::nanf(""), 1.0f, 0, "not a number"},
        {1e30f, 1.0f, LinuxText::kMaximumFontHeight, "absurd sizes are bounded"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LinuxText::fontPixelHeight(c.size, c.scale), c.pixels) << c.catches;
}

TEST(LinuxText, measuresWithTheFontHeightOfTheBackingScale) {
    // The same three heights as computed by the static function, now read from a text, which shows
    // that it takes the scale from its interface.
    for (const auto& [scale, pixels] : {std::pair{1.0f, 11}, {1.5f, 16}, {2.0f, 21}}) {
        FakeInterface ui;
        ui.backing().setScaleFactor(scale);
        auto text = makeText(ui, "Label");
        EXPECT_EQ(text->fontHeight(), pixels) << scale;
        // `height()` is in points, so it is multiplied by the scale before it is compared with
        // pixels.
        EXPECT_GE(text->height() * scale, static_cast<float>(pixels)) << "a line holds the em height";
    }
    // The exact figure belongs to Tahoma; the fallback face has line metrics of its own, so the
    // check needs the font to be installed.
    if (kHasWineTahoma) {
        FakeInterface ui;
        EXPECT_EQ(makeText(ui, "Label")->height(), 13.0f)
            << "Tahoma at 8 points is 13 pixels high on Windows";
    }
}

TEST(LinuxText, findsItsFaceByNameWithTahomaForTheWindowsFaces) {
    struct Case {
        const char* name;
        bool bold, italic;
        float scale;
        const char* file;       // with Wine's Tahoma
        const char* fallback;   // without it
    };
    // An empty name and Segoe UI both lead to Tahoma, while an unknown name leads to DejaVu Sans
    // even where Tahoma exists. Italic Tahoma expects the regular file, so its slant cannot come
    // from the font file.
    const Case cases[] = {
        {"", false, false, 1.0f, "tahoma.ttf", "DejaVuSans.ttf"},
        {"", false, false, 2.0f, "tahoma.ttf", "DejaVuSans.ttf"},
        {"Segoe UI", false, false, 1.0f, "tahoma.ttf", "DejaVuSans.ttf"},
        {"tahoma", true, false, 1.0f, "tahomabd.ttf", "DejaVuSans-Bold.ttf"},
        {"Tahoma", false, true, 1.0f, "tahoma.ttf", "DejaVuSans-Oblique.ttf"},
        {"DejaVu Serif", false, true, 1.0f, "DejaVuSerif-Italic.ttf", "DejaVuSerif-Italic.ttf"},
        {"No Such Face Anywhere", false, false, 1.0f, "DejaVuSans.ttf", "DejaVuSans.ttf"},
    };
    for (const Case& c : cases) {
        FakeInterface ui;
        ui.backing().setScaleFactor(c.scale);
        auto text = makeText(ui, "Aa", [&](Text& t) {
            t.fontName.set(c.name);
            t.bold.set(c.bold);
            t.italic.set(c.italic);
        });
        // Only the file name is compared, because the font directories differ between
        // distributions.
        const std::string file = std::filesystem::path(text->fontFile()).filename();
        EXPECT_EQ(file, kHasWineTahoma ? c.file : c.fallback) << "'" << c.name << "' at " << c.scale;
    }
}

// Each glyph of a large size holds a large picture: however many characters a text brings, a size keeps no
// more than its byte budget of them.
TEST(LinuxText, aLargeSizeKeepsItsGlyphsWithinTheByteBudget) {
    FontFaces& faces = FontFaces::instance();
    // Held until the end of the test: `font` belongs to the cache shared by the whole process and
    // is used long after `find` returns.
    const auto held = faces.lock();
    SizedFont* font = faces.find("DejaVu Sans", false, false, 1000);
    ASSERT_NE(font, nullptr);
    std::size_t rendered = 0;
    // A hundred characters, U+0041 to U+00A4. The budget is checked after each glyph, so exceeding
    // it for a moment in between would show as well.
    for (char32_t c = U'A'; c < U'A' + 100; ++c) {
        rendered += font->glyph(c).coverage.size();
        EXPECT_LE(font->cachedGlyphBytes(), SizedFont::kMaximumCachedBytes);
    }
    // Guards the test itself: had the glyphs come to less than the budget, the loop above would
    // pass without anything being dropped.
    EXPECT_GT(rendered, 2 * SizedFont::kMaximumCachedBytes) << "the case renders more than the budget";
    // Z is the 26th of the hundred glyphs, so many large ones were rendered after it.
    EXPECT_GT(font->glyph(U'Z').advance, 0) << "a glyph dropped from the cache is rendered again";
}

// A name of more than 32 characters whose first 32 name another family: only the whole name finds its face.
// Both families are the install's own DejaVu faces, so that the case holds whatever else a user has installed.
TEST(LinuxText, handsFontNamesToFontconfigWhole) {
    FakeInterface ui;
    makeText(ui, "x")->bitmap();   // fontconfig is set up by then; the aliases join its configuration
    // The second family is exactly the first 32 characters of the first one, and each alias leads
    // to a different DejaVu face. The file found therefore tells which form of the name reached
    // fontconfig.
    const char* aliases = R"(<?xml version="1.0"?>
<fontconfig>
  <alias binding="same"><family>Dravenlit Test Family With A Long Name In Serif</family>
    <prefer><family>DejaVu Serif</family></prefer></alias>
  <alias binding="same"><family>Dravenlit Test Family With A Lon</family>
    <prefer><family>DejaVu Sans Mono</family></prefer></alias>
</fontconfig>)";
    // The aliases stay in the current configuration for the rest of the process; their unusual
    // names keep them from affecting other tests.
    ASSERT_EQ(FcConfigParseAndLoadFromMemory(FcConfigGetCurrent(), reinterpret_cast<const FcChar8*>(aliases),
                                             FcTrue),
              FcTrue);
    const std::string whole = "Dravenlit Test Family With A Long Name In Serif";
    const auto fileOf = [&](const std::string& name) {
        return makeText(ui, "Aa", [&](Text& t) { t.fontName.set(name); })->fontFile();
    };
    // Proves first that the alias for the cut name works. Otherwise a name cut short could go
    // unnoticed in the check that follows.
    ASSERT_NE(fileOf(whole.substr(0, 32)).find("DejaVuSansMono"), std::string::npos)
        << "the cut name's face";
    EXPECT_NE(fileOf(whole).find("DejaVuSerif"), std::string::npos);
    auto serif = makeText(ui, "Aa", [](Text& t) { t.fontName.set("DejaVu Serif"); });
    auto named = makeText(ui, "Aa", [&](Text& t) { t.fontName.set(whole); });
    // Compares pixels as well, so the face must be used for rendering and not just be reported by
    // `fontFile()`.
    EXPECT_EQ(Ink(named->bitmap()).coverage, Ink(serif->bitmap()).coverage);
}

TEST(LinuxText, emboldensAndShearsAFaceThatLacksTheStyle) {
    FakeInterface ui;
    // The inner lambda captures by value because it outlives the parameters of the outer one.
    const auto light = [](bool bold, bool italic) {
        return [=](Text& t) {
            t.fontName.set("DejaVu Sans Light");
            t.bold.set(bold);
            t.italic.set(italic);
        };
    };
    auto regular = makeText(ui, "Mixing Desk", light(false, false));
    auto bold = makeText(ui, "Mixing Desk", light(true, false));
    auto italic = makeText(ui, "Mixing Desk", light(false, true));
    // If fontconfig had a separate bold or italic file, the differences below would come from that
    // file and show nothing about synthesised styles.
    ASSERT_EQ(regular->fontFile(), bold->fontFile()) << "the light face has no bold of its own";
    ASSERT_EQ(regular->fontFile(), italic->fontFile());
    EXPECT_GT(bold->measuredWidth(), regular->measuredWidth());
    // At least a quarter more ink: a text that was merely spaced wider would keep the same total
    // and fail here.
    EXPECT_GT(Ink(bold->bitmap()).total(), Ink(regular->bitmap()).total() * 5 / 4);
    const Ink upright(regular->bitmap()), sheared(italic->bitmap());
    EXPECT_NE(upright.coverage, sheared.coverage);
    // The top of a sheared glyph leans right: the ink of the upper half sits further right than upright.
    const auto upperCentre = [](const Ink& ink) {
        double sum = 0, weighted = 0;
        for (int y = 0; y < ink.height / 2; ++y)
            for (int x = 0; x < ink.width; ++x)
                sum += ink.at(x, y), weighted += x * ink.at(x, y);
        return weighted / sum;
    };
    // Half a pixel of margin keeps small differences in antialiasing from passing for a slant.
    EXPECT_GT(upperCentre(sheared), upperCentre(upright) + 0.5);
}

TEST(LinuxText, showsTheAmpersandAsItIs) {
    FakeInterface ui;
    const float ampersand = makeText(ui, "&")->measuredWidth();
    EXPECT_GT(ampersand, 0.0f);
    // Compares widths only: if a pair of ampersands were read as one escaped character, it would
    // measure as much as a single one.
    EXPECT_EQ(makeText(ui, "&&")->measuredWidth(), 2 * ampersand) << "'&&' is not one escaped '&'";
    EXPECT_EQ(makeText(ui, "&x")->measuredWidth(), ampersand + makeText(ui, "x")->measuredWidth())
        << "'&x' is not an underlined x";
}

TEST(LinuxText, endEllipsisNeverMeasuresWiderThanTheLimit) {
    // The strings cover a cut between words, a cut inside a long word, a run of wide letters and a
    // text of two lines.
    const char* strings[] = {"Frequency Response Analyser Settings",
                             "Supercalifragilisticexpialidocious-Extra", "WWWWWWWWWWWWWWWWWWWWWWWWWWWWWW",
                             "Two lines of text\nthe second much longer than it"};
    for (const float scale : {1.0f, 1.5f, 2.0f, 3.0f})
        for (const char* string : strings)
            for (const bool bold : {false, true}) {
                FakeInterface ui;
                ui.backing().setScaleFactor(scale);
                auto text = makeText(ui, string, [&](Text& t) {
                    t.width.set(100.0f);
                    t.lineStyle.set(Style::EndEllipsis);
                    t.bold.set(bold);
                    t.italic.set(bold);
                });
                // The limit in whole pixels: 100 points at scale 1.5 give floor(150.75) = 150.
                // Adding 0.75 rounds up from a fraction of a quarter on.
                const int limit = static_cast<int>(std::floor(100.0f * scale + 0.75f));
                SCOPED_TRACE(std::string(string) + " at " + std::to_string(scale));
                // The measured width is in points, so multiplying it back can miss the whole pixel
                // by a rounding error; the small tolerance absorbs that.
                EXPECT_LE(text->measuredWidth() * scale, static_cast<float>(limit) + 1e-3f);
                EXPECT_LE(text->bitmap().width(), limit);
                // Without this, an implementation that shortened every line to nothing would meet
                // both limits above.
                EXPECT_GT(Ink(text->bitmap()).lastInkedColumn(), limit / 2)
                    << "the line is used, not dropped";
            }
}

TEST(LinuxText, endEllipsisReplacesTheEndAndLeavesAFittingLineAlone) {
    FakeInterface ui;
    const auto ellipsis = [](Text& t) {
        t.width.set(100.0f);
        t.lineStyle.set(Style::EndEllipsis);
    };
    auto fitting = makeText(ui, "Gain", ellipsis);
    auto plain = makeText(ui, "Gain");
    // "Gain" is far narrower than 100 points, so setting a limit and a style must not alter a
    // single pixel.
    EXPECT_EQ(Ink(fitting->bitmap()).coverage, Ink(plain->bitmap()).coverage);

    const std::string long_ = "Output Level Meter Peak Hold";
    auto cut = makeText(ui, long_, ellipsis);
    auto whole = makeText(ui, long_);
    auto dots = makeText(ui, "...");
    const Ink c(cut->bitmap()), w(whole->bitmap()), d(dots->bitmap());
    // Find where the dots begin: from there on the cut text is the dots alone, before it the whole text.
    int start = -1;
    // Slides the picture of the dots leftwards from the right edge and stops at the first position
    // where every pixel agrees. `start` stays -1 if there is none.
    for (int x = c.width - d.width; x >= 0 && start < 0; --x) {
        bool same = true;
        for (int y = 0; y < d.height && same; ++y)
            for (int k = 0; k < d.width && same; ++k)
                same = (x + k < c.width ? c.at(x + k, y) : 0) == d.at(k, y);
        if (same) start = x;
    }
    // Above 0, not just found: some of the text must be left in front of the dots.
    ASSERT_GT(start, 0) << "the line ends in the ellipsis";
    // Stops two columns short of the dots: with `start` at 80, columns 0 to 77 are compared. In
    // the whole text the next glyph may already put ink into the columns left out.
    for (int y = 0; y < c.height; ++y)
        for (int x = 0; x + 2 < start; ++x)
            ASSERT_EQ(c.at(x, y), w.at(x, y)) << x << ", " << y;
}

TEST(LinuxText, wrapsAtSpacesAndBreaksAWordOnlyWhenItMust) {
    for (const float scale : {1.0f, 2.0f}) {
        FakeInterface ui;
        ui.backing().setScaleFactor(scale);
        const int line = lineHeightOf(ui);
        // Used as a yardstick: one point more lets the first two words share a line but leaves no
        // room for the third, and one point less forces a break between two words set far apart.
        const float alphaBeta = makeText(ui, "alpha beta")->measuredWidth();
        const auto wrapped = [&](float limit) {
            return [=](Text& t) {
                t.width.set(limit);
                t.lineStyle.set(Style::WordWrap);
            };
        };
        auto text = makeText(ui, "alpha beta gamma", wrapped(alphaBeta + 1.0f));
        const Ink ink(text->bitmap());
        ASSERT_EQ(ink.height, 2 * line);
        // Each line of the wrapped text is compared with the same words rendered on their own. A
        // space carried over to the second line would shift its ink and fail.
        EXPECT_TRUE(ink.bandEquals(0, Ink(makeText(ui, "alpha beta")->bitmap()), ink.width));
        EXPECT_TRUE(ink.bandEquals(line, Ink(makeText(ui, "gamma")->bitmap()), ink.width))
            << "the next line starts with the next word";

        // Six spaces make the words too wide for one line, so the break falls within the run of
        // spaces.
        auto spaced = makeText(ui, "alpha      gamma", wrapped(alphaBeta - 1.0f));
        const Ink spacedInk(spaced->bitmap());
        ASSERT_EQ(spacedInk.height, 2 * line);
        EXPECT_TRUE(spacedInk.bandEquals(line, Ink(makeText(ui, "gamma")->bitmap()), spacedInk.width))
            << "the spaces at the break are dropped";

        auto word = makeText(ui, "Antidisestablishmentarianism", wrapped(30.0f));
        const int limit = static_cast<int>(std::floor(30.0f * scale + 0.75f));
        EXPECT_LE(word->bitmap().width(), limit);
        EXPECT_GE(word->bitmap().height(), 3 * line) << "a word longer than the line is broken";
        // The characters sit at other places than in the unbroken word, so only the sum of
        // coverage can be compared. A character lost or drawn twice would change it.
        EXPECT_EQ(Ink(word->bitmap()).total(),
                  Ink(makeText(ui, "Antidisestablishmentarianism")->bitmap()).total())
            << "no character is lost at the breaks";
    }
}

TEST(LinuxText, keepsEveryWrappedLineWithinTheWidth) {
    const char* strings[] = {"The quick brown fox jumps over the lazy dog again and again",
                             "Low Cut High Shelf Band Pass Notch Tilt Shelf Flat Tilt",
                             "a b c d e f g h i j k", "WWWW WWWWWWWWWWWW W WWWWWWWWWWWWWWWWWWWW",
                             "  leading spaces stay on the first line"};
    // Fractional limits matter here: 45.5 points at scale 1.5 are 68.25 pixels, and floor(68.25 +
    // 0.75) allows 69.
    for (const float scale : {1.0f, 1.5f, 2.0f, 3.0f})
        for (const float limit : {20.0f, 45.5f, 100.0f})
            for (const char* string : strings) {
                FakeInterface ui;
                ui.backing().setScaleFactor(scale);
                auto text = makeText(ui, string, [&](Text& t) {
                    t.width.set(limit);
                    t.lineStyle.set(Style::WordWrap);
                });
                const int pixels = static_cast<int>(std::floor(limit * scale + 0.75f));
                SCOPED_TRACE(std::string(string) + " in " + std::to_string(limit) + " at " +
                             std::to_string(scale));
                EXPECT_LE(text->bitmap().width(), pixels);
                EXPECT_LE(text->measuredWidth() * scale, static_cast<float>(pixels) + 1e-3f);
                // Glyphs of one word may overlap: where no word is broken, the ink is that of the whole line.
                float widestWord = 0;
                // Walks the words between spaces. Without a further space `find` returns `npos`,
                // which `min` turns into the length, so the last word ends there and the loop
                // stops. For "a b" the words are at 0 to 1 and 2 to 3, then `at` is 4. Leading
                // spaces yield empty words.
                for (std::size_t at = 0, end; at < std::string(string).size(); at = end + 1) {
                    end = std::min(std::string(string).find(' ', at), std::string(string).size());
                    widestWord = std::max(
                        widestWord, makeText(ui, std::string(string).substr(at, end - at))->measuredWidth());
                }
                // A word wider than the limit is broken, which separates glyphs that may overlap
                // in the whole line, so the sums need not agree then.
                if (widestWord <= limit) {
                    EXPECT_EQ(Ink(text->bitmap()).total(), Ink(makeText(ui, string)->bitmap()).total())
                        << "every character is shown once";
                }
            }
}

TEST(LinuxText, breaksLinesAtLineFeedsAndIgnoresTheStyleWithoutAWidth) {
    struct Case {
        const char* text;
        int lines;
    };
    // A carriage return with its line feed is one break, and a lone carriage return is one too. A
    // break at the very end opens no further line, so "\n\n" has two lines and not three.
    const Case cases[] = {{"one", 1},   {"one\ntwo", 2}, {"one\r\ntwo\rthree", 3},
                          {"one\n", 1}, {"\n\n", 2},     {"", 0}};
    FakeInterface ui;
    const int line = lineHeightOf(ui);
    // No width is set, so all three styles must give the same number of lines.
    for (const Case& c : cases)
        for (const Style style : {Style::SingleLine, Style::EndEllipsis, Style::WordWrap}) {
            auto text = makeText(ui, c.text, [&](Text& t) { t.lineStyle.set(style); });
            EXPECT_EQ(text->bitmap().height(), c.lines * line) << c.text;
            if (c.lines == 0) {
                EXPECT_EQ(text->bitmap().width(), 0);
            }
        }
    auto limited = makeText(ui, "A long single line of text", [](Text& t) { t.width.set(40.0f); });
    EXPECT_EQ(limited->bitmap().width(), 40) << "a single line is cut at the limit";
    EXPECT_EQ(limited->bitmap().height(), line);
}

TEST(LinuxText, readsMalformedUtf8AsReplacementCharacters) {
    struct Case {
        const char* bytes;
        int replaced;
        const char* what;
    };
    // Each byte that belongs to no valid sequence yields a replacement character of its own: the
    // surrogate's three bytes give three, not one for the whole sequence.
    const Case cases[] = {{"\xC0\xAF", 2, "overlong"},
                          {"\xED\xA0\x80", 3, "surrogate"},
                          {"\xF4\x90\x80\x80", 4, "beyond U+10FFFF"},
                          {"\xE2\x82", 2, "cut short"},
                          {"\x80", 1, "a lone continuation byte"},
                          {"\xFF", 1, "no lead byte"}};
    FakeInterface ui;
    // These three bytes are the valid encoding of U+FFFD itself. Its width is the unit in which
    // the replacements are counted: two of them must measure exactly twice as much.
    const float one = makeText(ui, "\xEF\xBF\xBD")->measuredWidth();
    ASSERT_GT(one, 0.0f);
    for (const Case& c : cases)
        EXPECT_EQ(makeText(ui, c.bytes)->measuredWidth(), static_cast<float>(c.replaced) * one) << c.what;
    EXPECT_EQ(makeText(ui, "\xC3\xA9")->measuredWidth(), makeText(ui, "\xC3\xA9")->measuredWidth());
    // Two bytes misread one by one would give two replacement characters and so reach this width.
    EXPECT_LT(makeText(ui, "\xC3\xA9")->measuredWidth(), 2 * one) << "a valid sequence is one character";
}

TEST(LinuxText, drawsAnUnderlineBelowTheBaselineAcrossTheText) {
    FakeInterface ui;
    auto plain = makeText(ui, "a b c");
    auto underlined = makeText(ui, "a b c", [](Text& t) { t.underline.set(true); });
    const Ink p(plain->bitmap()), u(underlined->bitmap());
    ASSERT_EQ(p.width, u.width);
    // Collects the rows that are fully covered from the first column to the last. The spaces in "a
    // b c" leave gaps that glyphs alone cannot fill, so such a row must come from the underline.
    const auto fullRows = [](const Ink& ink) {
        std::vector<int> rows;
        for (int y = 0; y < ink.height; ++y) {
            bool full = true;
            for (int x = 0; x < ink.width; ++x)
                full = full && ink.at(x, y) == 255;
            if (full) rows.push_back(y);
        }
        return rows;
    };
    const std::vector<int> rows = fullRows(u);
    ASSERT_FALSE(rows.empty()) << "a line under the spaces too";
    EXPECT_GT(rows.front(), u.height * 2 / 3) << "below the baseline";
    // The counterpart: the same text without the underline has no such row.
    EXPECT_TRUE(fullRows(p).empty());
}

TEST(LinuxText, writesTheColourInTheBitmapsOwnByteOrder) {
    FakeInterface windowsOrder;
    RgbaOrderInterface rgbaOrder;
    for (UserInterface* ui :
         {static_cast<UserInterface*>(&windowsOrder), static_cast<UserInterface*>(&rgbaOrder)}) {
        // 30 points are 40 pixels at scale 1, large enough for the stem of the letter to cover
        // whole pixels. Pure red shows which byte it lands in.
        auto text = makeText(*ui, "I", [](Text& t) {
            t.color.set({255, 0, 0, 255});
            t.size.set(30.0f);
        });
        Bitmap& b = text->bitmap();
        // Starts from the transparent pixel and keeps the one with the lowest stored alpha, which
        // is the one with the most ink.
        std::uint32_t darkest = pixel::kTransparent;
        for (int y = 0; y < b.height(); ++y)
            for (int x = 0; x < b.width(); ++x)
                if (pixel::storedAlpha(b.row(y)[x]) < pixel::storedAlpha(darkest)) darkest = b.row(y)[x];
        ASSERT_EQ(pixel::storedAlpha(darkest), 0u) << "the stem of the I is fully covered";
        // Red sits in the lowest byte of the red-first bitmap and in bits 16 to 23 of the other.
        // The comparison with 0xFF shifted there also demands that green, blue and stored alpha
        // are 0.
        const std::uint32_t redAt = ui == &rgbaOrder ? 0 : 16;
        EXPECT_EQ(darkest, 0xFFu << redAt);
        EXPECT_EQ(b.getPixel(0, 0), (Color{0, 0, 0, 0})) << "the background is transparent";
    }
}

TEST(LinuxText, rendersAgainOnlyAfterAChangeAndEmptiesOnANewScale) {
    FakeInterface ui;
    auto text = makeText(ui, "Threshold");
    int bitmapChanges = 0;
    struct Counter {
        int& n;
        void seen(void*) { ++n; }
    } counter{bitmapChanges};
    Bitmap& b = text->bitmap();
    // Added after the first rendering, which must not be counted.
    b.changedEvent.add(NotifyEvent::bind(counter, &Counter::seen));
    const int width = b.width();
    // Asking again for the picture or the height must not render, as nothing has changed.
    text->bitmap();
    text->height();
    EXPECT_EQ(bitmapChanges, 0);
    // Setting the string does not yet give a new picture to look at; the call to `bitmap()` brings
    // it up to date, and resizing and drawing together may raise just one change.
    text->text.set("Threshold dB");
    EXPECT_GT(text->bitmap().width(), width);
    EXPECT_EQ(bitmapChanges, 1) << "one rendering, one change";

    ui.backing().setScaleFactor(2.0f);
    // Read through the reference taken earlier, without calling `bitmap()`: the picture of the old
    // scale must be gone as soon as the scale changes.
    EXPECT_EQ(b.width(), 0);
    EXPECT_EQ(b.height(), 0);
    EXPECT_EQ(text->fontHeight(), 21);
    EXPECT_GT(text->bitmap().width(), width * 3 / 2) << "rendered again at the new scale";
    EXPECT_FLOAT_EQ(text->baselineOffset(), -1.0f);
    ui.backing().setScaleFactor(1.0f);
    EXPECT_FLOAT_EQ(text->baselineOffset(), -1.0f);
    ui.backing().setScaleFactor(1.5f);
    // The offset is a whole number of pixels expressed in points: 1 pixel at scale 1, 2 pixels at
    // scale 2, and at 1.5 also 2 pixels, that is 2 / 1.5 = 1.33 points.
    EXPECT_FLOAT_EQ(text->baselineOffset(), -2.0f / 1.5f);
}

TEST(LinuxText, drawTextPutsTheRenderingOnePixelAboveThePoint) {
    FakeInterface ui;
    auto page = ui.createBitmap();
    page->setPixelSize(80, 30);
    std::fill_n(page->pixels(), 80 * 30, page->preparePixel(Color::grey(255)));
    auto text = makeText(ui, "Band 1");
    // Drawn at row 6, the rendering must appear from row 5 on, which is the baseline offset of -1
    // at work.
    page->getCanvas().drawText(*text, {5, 6}, 255);
    const Bitmap& rendered = text->bitmap();
    for (int y = 0; y < rendered.height(); ++y)
        for (int x = 0; x < rendered.width(); ++x) {
            const int coverage = 255 - static_cast<int>(pixel::storedAlpha(rendered.row(y)[x]));
            // Black over white: the page shows the inverse of the coverage.
            ASSERT_EQ(page->getPixel(5 + x, 5 + y), Color::grey(static_cast<std::uint8_t>(255 - coverage)))
                << x << ", " << y;
        }
}

TEST(LinuxText, rendersAReadablePageWithTheInkInsideEachMeasuredBox) {
    struct Line {
        const char* text;
        float size;
        bool bold, italic, underline;
        Style style;
        float width;
        Color color;
    };
    const Line lines[] = {
        {"Kel-M Equaliser 8 pt: Gain, Frequency & Q",
         8,
         false,
         false,
         false,
         Style::SingleLine,
         0,
         {0, 0, 0, 255}},
        {"Bold 9 pt \xC3\x84\xC3\x96\xC3\x9C gjpqy",
         9,
         true,
         false,
         false,
         Style::SingleLine,
         0,
         {20, 60, 160, 255}},
        {"Italic and underlined 10 pt", 10, false, true, true, Style::SingleLine, 0, {160, 20, 20, 255}},
        {"An ellipsis cuts this long label at 120 points",
         8,
         false,
         false,
         false,
         Style::EndEllipsis,
         120,
         {0, 110, 0, 255}},
        {"Word wrap keeps every line of this longer help text within 150 points of width",
         8,
         false,
         false,
         false,
         Style::WordWrap,
         150,
         {255, 255, 255, 255}},
        {"14 pt heading", 14, true, false, false, Style::SingleLine, 0, {90, 90, 90, 255}},
    };
    // The page is laid out in points, so the same positions serve both scales.
    for (const float scale : {1.0f, 2.0f}) {
        FakeInterface ui;
        ui.backing().setScaleFactor(scale);
        auto page = ui.createBitmap();
        page->setSize(320, 150);
        page->getCanvas().fillRect({0, 0, 320, 150}, {236, 236, 236, 255});
        page->getCanvas().fillRect({170, 92, 320, 130}, {40, 40, 48, 255});   // behind the white text
        float y = 6;
        for (const Line& l : lines) {
            const auto setUp = [&](Text& t) {
                t.size.set(l.size);
                t.bold.set(l.bold);
                t.italic.set(l.italic);
                t.underline.set(l.underline);
                t.lineStyle.set(l.style);
                t.width.set(l.width);
                t.color.set(l.color);
            };
            auto text = makeText(ui, l.text, setUp);
            // The white text goes onto the dark panel at a fixed place; the others are stacked at
            // the left edge.
            const float x = l.color == Color{255, 255, 255, 255} ? 172.0f : 6.0f;
            const float top = l.color == Color{255, 255, 255, 255} ? 94.0f : y;
            page->getCanvas().drawText(*text, {x, top}, 255);
            const Ink ink(text->bitmap());
            SCOPED_TRACE(std::string(l.text) + " at " + std::to_string(scale));
            EXPECT_GT(ink.total(), 0);
            EXPECT_LT(ink.lastInkedColumn(), ink.width) << "ink inside the measured width";
            // Leaves room for the blank space after the last glyph: up to 4 empty columns at scale
            // 1 and 7 at scale 2.
            EXPECT_GE(ink.lastInkedColumn(), ink.width - 3 * static_cast<int>(scale) - 2)
                << "the measured width ends where the ink does";
            // With a blank line above or below, nothing reaches into it: no row of ink is cut off by the box.
            // (An underline would cross the blank line too.)
            const auto withLine = [&](const std::string& string) {
                return makeText(ui, string, [&](Text& t) {
                    setUp(t);
                    t.underline.set(false);
                });
            };
            const int line = lineHeightOf(ui, setUp);
            const Ink plain(withLine(l.text)->bitmap());
            // The added line holds a space because a break at the very end would open no line and
            // leave the height unchanged.
            const Ink below(withLine(std::string(l.text) + "\n ")->bitmap());
            const Ink above(withLine(" \n" + std::string(l.text))->bitmap());
            ASSERT_EQ(below.height, plain.height + line);
            // The ink of the text may not reach into the neighbouring blank line. If it did, the
            // same ink would be cut off when the text stands alone in its box.
            for (int row = 0; row < line; ++row) {
                EXPECT_EQ(below.rowMaximum(plain.height + row), 0) << "no ink cut at the bottom";
                EXPECT_EQ(above.rowMaximum(row), 0) << "no ink cut at the top";
            }
            EXPECT_TRUE(below.bandEquals(0, plain, plain.width));
            EXPECT_TRUE(above.bandEquals(line, plain, plain.width));
            // Moves down by the height in points plus a gap of 3. The white text has a place of
            // its own and takes no room in the stack.
            if (x < 100) y += text->height() + 3;
        }
        platform::x11::Image capture;
        capture.width = page->width();
        capture.height = page->height();
        for (int py = 0; py < page->height(); ++py)
            for (int px = 0; px < page->width(); ++px) {
                const Color c = page->getPixel(px, py);
                // Packs the colour as red, green, blue from bit 23 down, whatever the byte order
                // of the page: the background 236, 236, 236 becomes 0xECECEC. Alpha is dropped.
                capture.pixels.push_back(std::uint32_t{c.red} << 16 | std::uint32_t{c.green} << 8 | c.blue);
            }
        // The scale is part of the name, so the two pages do not overwrite each other. An empty
        // result counts as a failure to save.
        EXPECT_FALSE(
            xt::saveCapture(capture, "linux-text-page-" + std::to_string(static_cast<int>(scale))).empty());
    }
}

// Two windows' texts render at once on their own threads, filling the shared face cache together; each
// rendering must equal the one made alone afterwards.
TEST(LinuxText, rendersOnSeveralThreadsAtOnce) {
    constexpr int kThreads = 4;
    constexpr int kTextsPerThread = 24;
    const auto setUp = [](int thread, int i) {
        return [=](Text& t) {
            // Thread 0 uses sizes 20 to 43 and thread 3 uses 92 to 115. As no two texts share a
            // size, the threads keep adding new entries to the shared cache while others read it.
            t.size.set(static_cast<float>(20 + thread * kTextsPerThread + i));   // sizes nobody rendered yet
            t.bold.set(i % 2 == 1);
            t.italic.set(i % 3 == 1);
            // Every fourth text has width 0, which means no limit.
            t.width.set(i % 4 == 0 ? 0.0f : 150.0f);
            t.lineStyle.set(static_cast<Style>(i % 3));
        };
    };
    const auto textFor = [](int thread, int i) {
        return "Thread " + std::to_string(thread) + " label " + std::to_string(i) + " \xC3\xA4\xE2\x82\xAC";
    };
    // Has its full outer size before any thread starts, and each thread appends to its own element
    // only, so no lock is needed.
    std::vector<std::vector<std::vector<int>>> seen(kThreads);
    std::atomic<int> waiting{kThreads};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            FakeInterface ui;
            // A starting gate: each thread counts itself off and spins until the last one has
            // arrived, so that the renderings really overlap instead of running one after another.
            waiting.fetch_sub(1);
            while (waiting.load() > 0) {
            }
            for (int i = 0; i < kTextsPerThread; ++i)
                seen[static_cast<std::size_t>(t)].push_back(
                    Ink(makeText(ui, textFor(t, i), setUp(t, i))->bitmap()).coverage);
        });
    // All threads must have ended before `seen` is read. The comparisons are made here, on the
    // main thread, after the join.
    for (std::thread& thread : threads)
        thread.join();
    FakeInterface ui;
    for (int t = 0; t < kThreads; ++t)
        for (int i = 0; i < kTextsPerThread; ++i)
            ASSERT_EQ(seen[static_cast<std::size_t>(t)][static_cast<std::size_t>(i)],
                      Ink(makeText(ui, textFor(t, i), setUp(t, i))->bitmap()).coverage)
                << t << " " << i;
}

// Arbitrary bytes in any style and size: no crash, and the rendering always has the measured size.
TEST(LinuxText, survivesArbitraryBytesInEveryStyle) {
    // A fixed seed: the engine's sequence is laid down by the standard, so every run sees the same
    // inputs and a failing round can be repeated by its number.
    std::mt19937 random(20240611);
    FakeInterface ui;
    for (int round = 0; round < 400; ++round) {
        std::string bytes(random() % 40, ' ');
        // A quarter each of arbitrary bytes, printable ASCII, spaces and line feeds. Many spaces
        // and breaks among malformed bytes reach the wrapping code far more often than purely
        // random bytes would.
        for (char& b : bytes) {
            const unsigned kind = random() % 4;
            b = static_cast<char>(kind == 0   ? random() % 256
                                  : kind == 1 ? ' ' + random() % 95
                                  : kind == 2 ? ' '
                                              : '\n');
        }
        const float scales[] = {1.0f, 1.5f, 2.0f, 3.0f};
        // The interface is reused across rounds, so its scale also changes back and forth.
        ui.backing().setScaleFactor(scales[random() % 4]);
        auto text = makeText(ui, bytes, [&](Text& t) {
            // Sizes run from -4 to 35 and widths from -10 to 149, so negative and zero values are
            // covered as well.
            t.size.set(static_cast<float>(random() % 40) - 4.0f);
            t.width.set(static_cast<float>(random() % 160) - 10.0f);
            t.lineStyle.set(static_cast<Style>(random() % 3));
            t.bold.set(random() % 2 == 0);
            t.italic.set(random() % 2 == 0);
            t.underline.set(random() % 2 == 0);
        });
        const float scale = ui.backing().scaleFactor;
        Bitmap& b = text->bitmap();
        // Multiplying points by the scale may land just beside the whole pixel, so the product is
        // rounded to the nearest one instead of being truncated.
        ASSERT_EQ(b.width(), static_cast<int>(std::lround(text->measuredWidth() * scale))) << round;
        ASSERT_EQ(b.height(), static_cast<int>(std::lround(text->height() * scale))) << round;
        // A width of zero or less sets no limit, so there is nothing to check then.
        if (text->width.get() > 0.0f) {
            ASSERT_LE(b.width(), static_cast<int>(std::floor(text->width.get() * scale + 0.75f))) << round;
        }
    }
}

} // namespace gui
