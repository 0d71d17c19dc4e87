/*
 * Checks how Font finds a face, measures text and renders glyphs, and how Canvas blends those
 * glyphs into pixels. Family lookups are compared with fontconfig's own answer, since the
 * installed fonts differ between machines, while the metric tests ask for DejaVu Sans and compare
 * with its known proportions. Two fonts count as the same when their glyphs for a short sample
 * match in size, advance and coverage. The canvas tests read glyph data from the font and work out
 * the expected pixels from it.
 */
#include "platform/x11/Font.h"

#include "platform/x11/Canvas.h"

#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <string>

namespace platform::x11 {

namespace {

/** Whether two fonts draw a text's glyphs alike (then they are the same face at the same size). */
bool drawAlike(const Font& a, const Font& b, const std::string& text) {
    // Goes byte by byte, so it suits ASCII samples only. The cast keeps a byte above 0x7F from
    // turning negative and then into a huge code point. Both fonts must exist: a null one has to
    // be ruled out before the call.
    for (char c : text) {
        const Font::Glyph& first = a.glyph(static_cast<unsigned char>(c));
        const Font::Glyph& second = b.glyph(static_cast<unsigned char>(c));
        if (first.width != second.width || first.height != second.height || first.advance != second.advance ||
            first.coverage != second.coverage)
            return false;
    }
    return true;
}

// Adds up the coverage of the whole bitmap, from 0 to 255 per pixel. The sum is a measure of
// stroke weight and is 0 for a blank glyph.
int inkOf(const Font::Glyph& glyph) {
    return std::accumulate(glyph.coverage.begin(), glyph.coverage.end(), 0);
}

// Mixes capitals, small letters, descenders and a digit, so that different faces are unlikely to
// agree on all of them.
constexpr const char* kSample = "AaBbQgl0";

/** The family that fontconfig's own configuration matches for a requested one; empty when none. */
std::string fontconfigFamily(const char* request) {
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(request));
    if (pattern == nullptr) return {};
    // Both substitutions have to come before the match: the first applies the configuration's
    // aliases, the second fills in what the request left open. Without them the match could differ
    // from what applications get.
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* found = FcFontMatch(nullptr, pattern, &result);
    // The match is a pattern of its own, so the request can be released before the result is
    // checked, which covers the failing path too.
    FcPatternDestroy(pattern);
    if (found == nullptr) return {};
    FcChar8* family = nullptr;
    std::string name;
    // The string belongs to the found pattern, so it is copied before that pattern is destroyed.
    if (FcPatternGetString(found, FC_FAMILY, 0, &family) == FcResultMatch && family != nullptr)
        name = reinterpret_cast<const char*>(family);
    FcPatternDestroy(found);
    return name;
}

} // namespace

// Which font a family resolves to is the user's fontconfig set-up (fonts-urw-base35 turns "Times New Roman"
// into Nimbus Roman, for one): each family is held to the family that fontconfig itself gives for it.
TEST(Font, findsAnInstalledFontForTheWindowsFamiliesOfTheDesign) {
    // Pairs a requested family with the name put to fontconfig in its place. Both must lead to the
    // same glyphs.
    struct FamilyCase {
        const char* family;
        const char* standIn;
        const char* catches;
    };
    const FamilyCase cases[] = {
        {"MS Shell Dlg", "sans-serif", "the dialog font is the sans-serif one"},
        {"MS Shell Dlg 2", "sans-serif", "its second name too"},
        {"Times New Roman", "Times New Roman", "a family fontconfig knows is what fontconfig makes of it"},
        {"No Such Family Anywhere", "sans-serif", "an unknown family falls back to the sans-serif one"},
    };
    for (const FamilyCase& c : cases) {
        SCOPED_TRACE(c.catches);
        const std::string resolved = fontconfigFamily(c.standIn);
        ASSERT_FALSE(resolved.empty());
        const auto font = Font::find(c.family, 13);
        const auto standIn = Font::find(resolved, 13);
        ASSERT_NE(font, nullptr);
        ASSERT_NE(standIn, nullptr);
        EXPECT_TRUE(drawAlike(*font, *standIn, kSample)) << c.family << " against " << resolved;
    }
    // Where both names resolve to one family the comparison below could not succeed, so the test
    // skips. The cases above have been checked by then.
    if (fontconfigFamily("Times New Roman") == fontconfigFamily("sans-serif"))
        GTEST_SKIP() << "this fontconfig set-up has no serif font to tell apart from sans-serif";
    const auto sans = Font::find("sans-serif", 13);
    const auto serif = Font::find("Times New Roman", 13);
    EXPECT_FALSE(drawAlike(*sans, *serif, kSample)) << "the serif family draws as the sans-serif one";
}

TEST(Font, answersNothingForAHeightOfNoPixels) {
    EXPECT_EQ(Font::find("DejaVu Sans", 0), nullptr);
}

TEST(Font, takesPointsAtNinetySixDotsPerInch) {
    // 8 points: 10.67 pixels, 11 as MulDiv rounds; 9 points: 12 pixels.
    EXPECT_TRUE(drawAlike(*Font::findPoints("DejaVu Sans", 8), *Font::find("DejaVu Sans", 11), kSample));
    EXPECT_TRUE(drawAlike(*Font::findPoints("DejaVu Sans", 9), *Font::find("DejaVu Sans", 12), kSample));
}

TEST(Font, growsWithItsPixelHeight) {
    const auto small = Font::find("DejaVu Sans", 10);
    const auto large = Font::find("DejaVu Sans", 40);
    ASSERT_NE(small, nullptr);
    ASSERT_NE(large, nullptr);
    // DejaVu Sans: ascender 0.928 em, descender 0.236 em.
    EXPECT_NEAR(large->ascent(), 0.928 * 40, 1.5);
    EXPECT_NEAR(large->descent(), 0.236 * 40, 1.5);
    EXPECT_EQ(large->height(), large->ascent() + large->descent());
    EXPECT_LT(small->height(), large->height());
    EXPECT_LT(small->textWidth("Hello"), large->textWidth("Hello"));
    // A capital H stands on the baseline and reaches up to the cap height (0.729 em).
    const Font::Glyph& h = large->glyph(U'H');
    EXPECT_NEAR(h.top, 0.729 * 40, 1.5);
    // The top is measured upwards from the baseline, so top minus height is the glyph's lower
    // edge, and 0 puts it exactly on the baseline.
    EXPECT_EQ(h.top - h.height, 0);
}

TEST(Font, measuresATextAsTheSumOfItsAdvances) {
    const auto font = Font::find("DejaVu Sans", 13);
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->textWidth(""), 0);
    // A and V are a classic kerning pair. The plain sum shows that no kerning is applied, which
    // lets callers add up advances themselves.
    EXPECT_EQ(font->textWidth("AVA"), 2 * font->glyph(U'A').advance + font->glyph(U'V').advance);
    EXPECT_GT(font->textWidth("W"), font->textWidth("i"));
}

TEST(Font, readsUtf8AndTakesOtherBytesAsLatin1) {
    const auto font = Font::find("DejaVu Sans", 13);
    ASSERT_NE(font, nullptr);
    const int eAcute = font->glyph(U'\u00E9').advance;
    EXPECT_EQ(font->textWidth("\xC3\xA9"), eAcute) << "UTF-8 e acute is one character";
    EXPECT_EQ(font->textWidth("\xE9"), eAcute) << "a Latin-1 byte is its own character";
    EXPECT_EQ(font->textWidth("\xE2\x82\xAC"), font->glyph(U'\u20AC').advance) << "the euro sign";
    // A lead byte with no continuation after it must not be dropped or read past the end of the
    // text.
    EXPECT_EQ(font->textWidth("\xC3"), font->glyph(U'\u00C3').advance) << "a cut sequence is Latin-1";
}

TEST(Font, takesTheAverageWidthOfTheLettersAsWindowsDoes) {
    const auto font = Font::find("DejaVu Sans", 11);
    ASSERT_NE(font, nullptr);
    int extent = 0;
    for (char c = 'A'; c <= 'Z'; ++c)
        extent += font->glyph(static_cast<char32_t>(c)).advance;
    for (char c = 'a'; c <= 'z'; ++c)
        extent += font->glyph(static_cast<char32_t>(c)).advance;
    // Rounds the mean of the 52 letters to the nearest pixel in integers: an extent of 356 gives
    // 356 / 26 = 13, and (13 + 1) / 2 = 7 for a true mean of about 6.85.
    EXPECT_EQ(font->averageCharWidth(), (extent / 26 + 1) / 2);
    EXPECT_GT(font->averageCharWidth(), 3);
    EXPECT_LT(font->averageCharWidth(), 11);
}

TEST(Font, drawsBoldWithMoreInk) {
    const auto normal = Font::find("DejaVu Sans", 20, 400);
    const auto bold = Font::find("DejaVu Sans", 20, 700);
    ASSERT_NE(normal, nullptr);
    ASSERT_NE(bold, nullptr);
    // The small l is little more than one upright stroke, so its ink follows the stroke width
    // closely. Asking for over a quarter more rules out a difference that comes from rounding
    // alone.
    EXPECT_GT(inkOf(bold->glyph(U'l')), inkOf(normal->glyph(U'l')) * 5 / 4);
}

TEST(Font, givesAGlyphCoverageAndNoneForASpace) {
    const auto font = Font::find("DejaVu Sans", 16);
    ASSERT_NE(font, nullptr);
    const Font::Glyph& a = font->glyph(U'A');
    EXPECT_GT(a.width, 0);
    // One coverage value per pixel, row after row without padding. The blending test relies on
    // this when it indexes by y * width + x.
    EXPECT_EQ(a.coverage.size(), static_cast<std::size_t>(a.width * a.height));
    EXPECT_NE(std::count(a.coverage.begin(), a.coverage.end(), 255), 0) << "full coverage inside the strokes";
    EXPECT_NE(std::count_if(a.coverage.begin(), a.coverage.end(), [](int c) { return c > 0 && c < 255; }), 0)
        << "partial coverage at the edges";
    EXPECT_EQ(inkOf(font->glyph(U' ')), 0);
    // A space has no ink but must still move the pen, or words would run together.
    EXPECT_GT(font->glyph(U' ').advance, 0);
}

TEST(CanvasText, blendsEachGlyphByItsCoverageAtItsPlace) {
    const auto font = Font::find("DejaVu Sans", 16);
    ASSERT_NE(font, nullptr);
    // The background has only blue and the ink has none, so red and green show the ink's share of
    // a pixel and blue shows the background's.
    constexpr Colour kBackground = 0x0000FF;
    constexpr Colour kInk = 0xFF8000;
    Canvas canvas(Size{60, 30});
    canvas.fill(Rect::at(0, 0, 60, 30), kBackground);
    const Point baseline{5, 20};
    const int end = canvas.text(*font, baseline, "Ag", kInk);

    const Font::Glyph& a = font->glyph(U'A');
    const Font::Glyph& g = font->glyph(U'g');
    EXPECT_EQ(end, baseline.x + a.advance + g.advance);
    // Every pixel of the "A" is coverage of ink over the blue background, rounded per channel.
    for (int y = 0; y < a.height; ++y) {
        for (int x = 0; x < a.width; ++x) {
            const unsigned c = a.coverage[static_cast<std::size_t>(y * a.width + x)];
            // Adding 127 before dividing by 255 rounds to the nearest value. A coverage of 128
            // gives red 128, green 64 and blue 127, so the pixel is 0x80407F.
            const unsigned red = (0xFF * c + 127) / 255;
            const unsigned green = (0x80 * c + 127) / 255;
            const unsigned blue = (0xFF * (255 - c) + 127) / 255;
            // A glyph's left is counted from the pen and its top upwards from the baseline, while
            // canvas rows count downwards, hence the subtraction.
            EXPECT_EQ(canvas.pixels().at(baseline.x + a.left + x, baseline.y - a.top + y),
                      red << 16 | green << 8 | blue)
                << x << "," << y;
        }
    }
    // The "g" descends below the baseline.
    EXPECT_GT(g.height - g.top, 0);
}

TEST(CanvasText, drawsOnlyInsideTheClip) {
    const auto font = Font::find("DejaVu Sans", 16);
    ASSERT_NE(font, nullptr);
    Canvas whole(Size{80, 30});
    // The unclipped drawing is the reference: inside the clip both canvases must agree pixel for
    // pixel, and outside it the clipped one must keep its initial 0.
    whole.text(*font, {2, 20}, "WWWW", 0xFFFFFF);
    Canvas clipped(Size{80, 30});
    clipped.setClip(Rect::at(10, 0, 20, 30));
    clipped.text(*font, {2, 20}, "WWWW", 0xFFFFFF);
    int inked = 0;
    for (int y = 0; y < 30; ++y) {
        for (int x = 0; x < 80; ++x) {
            // The clip starts at 10 and is 20 wide, so column 29 is the last one inside and 30 is
            // already out.
            const bool isInside = x >= 10 && x < 30;
            EXPECT_EQ(clipped.pixels().at(x, y), isInside ? whole.pixels().at(x, y) : 0U) << x << "," << y;
            inked += isInside && clipped.pixels().at(x, y) != 0 ? 1 : 0;
        }
    }
    // Without this check, a clip that suppressed the whole text could pass wherever the reference
    // is blank as well.
    EXPECT_GT(inked, 0);
    // A text entirely outside the canvas draws nothing and still moves the pen.
    Canvas outside(Size{10, 10});
    EXPECT_EQ(outside.text(*font, {-500, -500}, "W", 0xFFFFFF), -500 + font->glyph(U'W').advance);
}

} // namespace platform::x11
