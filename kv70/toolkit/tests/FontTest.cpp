/*
 * Checks how fonts load, measure and draw, both those cut from pictures and those rendered through
 * FreeType. Most tests take a font by id from the font manager of an opened resource manager, look
 * at the face behind it and draw into a small picture whose pixels they compare. Each acquire is
 * paired with a release before the manager closes, because fonts, sized faces and font data are
 * shared by reference count. Two tests need no resources and check the measuring and rounding
 * rules on their own.
 */
#include <gtest/gtest.h>

#include <memory>

#include "ToolkitFixture.h"
#include "kv70/toolkit/Fonts/BasicFont.h"
#include "kv70/toolkit/Fonts/Font.h"
#include "kv70/toolkit/Fonts/FontData.h"
#include "kv70/toolkit/Fonts/FontManager.h"
#include "kv70/toolkit/ResourceManager.h"

using namespace Vesk;
using namespace toolkit_test;
using Zh::Rwo::Picture;

namespace {

/** The resource manager over the standard set, opened on map 1 of each kind. */
struct FontTest : ToolkitResources {
    void SetUp() override {
        ToolkitResources::SetUp();
        ASSERT_TRUE(manager.open(kPictureMap, kFontMap));
    }
    void TearDown() override {
        // Releases once per recorded id, so a font acquired twice is released twice. This has to
        // come before the close, while the font manager can still take the releases.
        for (const std::int32_t id : acquired) manager.getFontManager()->release(id);
        manager.close();
        ToolkitResources::TearDown();
    }
    Font* font(std::int32_t id) {
        acquired.push_back(id);
        return manager.getFontManager()->acquire(id, 0);
    }
    ResourceManager manager;
    std::vector<std::int32_t> acquired;
};

TEST_F(FontTest, cutsProportionalGlyphsAtTheMarkersAndDrawsThemFromRowOne) {
    Font* f = font(kProportionalFont);
    ASSERT_NE(f, nullptr);
    auto* face = dynamic_cast<DETAIL::PictureFont*>(f->getMainFace());
    ASSERT_NE(face, nullptr);
    EXPECT_FALSE(face->monospaced);
    EXPECT_EQ(face->widths[0], 7);
    EXPECT_EQ(face->widths[1], 5);
    // Glyph 2 starts where glyphs 0 and 1 end: 7 + 5 = 12.
    EXPECT_EQ(face->offsets[2], 12);
    EXPECT_EQ(f->getHeight(), 10) << "the picture's height - 1";
    EXPECT_EQ(face->charWidth(u'\x263A'), face->widths[static_cast<int>('?')]) << "codes from 256 use '?'";
    Picture target;
    ASSERT_TRUE(target.resize(10, 12, true));
    target.clear(0);
    f->drawText(target, 1, 1, 10, 12, u"\x02");
    const Picture& glyphs = *face->glyphPicture;
    // Glyph 2 drawn with the pen at (1, 1) shows the pixel from column 12, its offset, and row 1.
    // Row 0 of the picture is not part of the glyph, which is why the height is one less than the
    // picture's.
    EXPECT_EQ(target.pixelAt(1, 1), glyphs.pixelAt(12, 1)) << "row 1 of the glyph picture lands at the pen";
    EXPECT_EQ((target.pixelAt(1, 1) >> 16) & 0xFF, 2u) << "column 0 of glyph 2 holds its index in red";
}

TEST_F(FontTest, makesAMonospacedStripOfAPictureWithoutMarkers) {
    Font* f = font(kMonospacedFont);
    ASSERT_NE(f, nullptr);
    auto* face = dynamic_cast<DETAIL::PictureFont*>(f->getMainFace());
    ASSERT_NE(face, nullptr);
    EXPECT_TRUE(face->monospaced);
    EXPECT_EQ(face->fixedWidth, 10);
    EXPECT_EQ(f->getHeight(), 20);
    // With one fixed width the offset is the code times the width: 'A' is 65, so 65 * 10 = 650.
    EXPECT_EQ(face->offsets[static_cast<int>('A')], 650);
    EXPECT_EQ(face->glyphPicture->getFrameCount(), 256);
    EXPECT_EQ(f->getTextWidth(u"AB", -1), 20);
}

TEST(BasicFont, measuresToALineFeedAndFindsCharactersWithItsTieRule) {
    struct TenWide : DETAIL::BasicFont {
        TenWide() { fixedWidth = 10; }
        void drawChar(char16_t, Picture&, std::int32_t, std::int32_t, std::uint32_t) override {}
    } font;
    // A length of -1 measures the whole text, but a line feed ends the measuring, so the "c" after
    // it adds nothing.
    EXPECT_EQ(font.textWidth(u"ab\nc", -1), font.textWidth(u"ab", -1));
    EXPECT_EQ(font.textWidth(u"abc", 2), 20);
    struct Probe {
        std::int32_t x;
        bool stopBefore;
        std::int32_t index;
        const char* catches;
    };
    // In "ab" at ten pixels a character, the second one covers 10 to 19 and its middle is at 15.
    // So 14 and 15 give index 1 and 16 gives index 2, unless stopBefore asks for the character
    // under x, which is 1 again.
    const Probe probes[] = {{14, false, 1, "nearer to the second's left edge"},
                            {15, false, 1, "a tie counts as the left"},
                            {16, false, 2, "nearer to its right edge"},
                            {16, true, 1, "stop before the character x is on"},
                            {0, false, 0, "x at 0"},
                            {25, false, 2, "past the end: the characters walked"}};
    for (const Probe& p : probes) {
        SCOPED_TRACE(p.catches);
        EXPECT_EQ(font.charIndexAtX(u"ab", p.x, p.stopBefore), p.index);
    }
}

TEST(TrueTypeFont, roundsAdvancesByItsModeWithTiesToEven) {
    struct Case {
        std::int32_t advance;
        std::int32_t mode;
        std::int32_t width;
    };
    // Advances are in 1/64 pixel: 416 is 6.5 and 448 is 7. The widths fit a shift of half a pixel
    // down in mode 0, none in mode 1 and half a pixel up in mode 2, then rounding with ties to
    // even. So 448 becomes 6.5, 7 and 7.5, giving 6, 7 and 8. Mode 3 is out of range and answers
    // -1.
    const Case cases[] = {{416, 0, 6}, {416, 1, 6}, {416, 2, 7}, {448, 0, 6}, {448, 1, 7}, {448, 2, 8}, {448, 3, -1}};
    for (const Case& c : cases)
        EXPECT_EQ(DETAIL::roundAdvance(c.advance, c.mode), c.width) << c.advance << " in mode " << c.mode;
}

TEST_F(FontTest, drawsTrueTypeTextOnceRenderedWithCoverageAsAlpha) {
    Font* f = font(kTrueTypeFont);
    ASSERT_NE(f, nullptr);
    auto* face = dynamic_cast<DETAIL::TrueTypeFont*>(f->getMainFace());
    ASSERT_NE(face, nullptr);
    EXPECT_EQ(f->getHeight(), 15) << "DejaVu Sans's line height at 13 pixels";
    Picture target;
    ASSERT_TRUE(target.resize(60, 20, true));
    target.clear(0);
    target.setTransparent(true);
    f->drawText(target, 2, 0, 60, 20, u"Hello");
    // "Hello" has five letters but four different glyphs, as the second "l" reuses the first one's
    // rendering.
    const std::size_t rendered = face->sizedFace->renderCount();
    EXPECT_EQ(rendered, 4u) << "H, e, l, o";
    f->drawText(target, 2, 0, 60, 20, u"Hello");
    EXPECT_EQ(face->sizedFace->renderCount(), rendered) << "a second draw renders no glyph again";
    bool partial = false;
    bool full = false;
    for (std::int32_t i = 0; i < 60 * 20; ++i) {
        const std::uint32_t alpha = target.getPixels()[i] >> 24;
        partial = partial || (alpha > 0 && alpha < 0xFF);
        full = full || alpha == 0xFF;
        // Coverage goes to alpha only, so the colour channels stay 0 in each pixel, partly covered
        // ones included.
        ASSERT_EQ(target.getPixels()[i] & 0x00FFFFFF, 0u) << "black text over transparent black";
    }
    EXPECT_TRUE(partial) << "edges carry their coverage";
    EXPECT_TRUE(full);
    // Widths of the parts add up to the width of the whole, so no adjustment is made between the
    // two letters at the cut.
    EXPECT_EQ(f->getTextWidth(u"Hello", -1), f->getTextWidth(u"Hel", -1) + f->getTextWidth(u"lo", -1));
}

TEST_F(FontTest, givesAFontWithoutFaceForAFaceTheModuleDoesNotHave) {
    Font* f = font(kMissingFaceFont);
    ASSERT_NE(f, nullptr) << "the font is made whatever its load answered";
    EXPECT_EQ(f->getMainFace(), nullptr);
    EXPECT_EQ(f->getTextWidth(u"abc", -1), 0);
    EXPECT_EQ(f->getHeight(), 0);
    Picture target;
    ASSERT_TRUE(target.resize(20, 20, true));
    // White makes a stray pixel of black text visible in the check below.
    target.clear(0xFFFFFFFF);
    f->drawText(target, 0, 0, 20, 20, u"abc");
    for (std::int32_t i = 0; i < 400; ++i) ASSERT_EQ(target.getPixels()[i], 0xFFFFFFFFu);
    EXPECT_EQ(manager.getFontManager()->acquire(404, 0), nullptr) << "no such record";
    // The id is queued although its acquire gave null, so TearDown also releases an id that has no
    // font.
    acquired.push_back(404);
}

TEST_F(FontTest, keysSizedFacesByFaceAndSizeWithoutCollisions) {
    FontManager& fonts = *manager.getFontManager();
    // A key with only eight bits for the size would take 256 and 512 for the same size, and both
    // calls would share one face.
    DETAIL::SizedFontData* big = fonts.acquireSizedFace(1, 256);
    DETAIL::SizedFontData* bigger = fonts.acquireSizedFace(1, 512);
    ASSERT_NE(big, nullptr);
    ASSERT_NE(bigger, nullptr);
    EXPECT_NE(big, bigger) << "sizes from 256 on keep their own face";
    EXPECT_EQ(big->pixelSize, 256);
    EXPECT_EQ(bigger->pixelSize, 512);
    DETAIL::SizedFontData* eleven = fonts.acquireSizedFace(1, 11);
    ASSERT_NE(eleven, nullptr);
    EXPECT_EQ(fonts.acquireSizedFace(1 + (1 << 24), 10), nullptr) << "a face id from 2^24 is its own face";
    EXPECT_EQ(fonts.acquireSizedFace(1, 11), eleven) << "the same pair shares its face";
    // Four acquires succeeded, but the second one for size 11 shares its face. Three sized faces
    // hold the data: 256, 512 and 11.
    EXPECT_EQ(fonts.getFontDataManager().findEntry(1)->referenceCount, 3) << "font data once per sized face";
    // The releases mirror the five acquires, including the repeated pair and the one that answered
    // null.
    for (const auto& [face, size] : {std::pair{1, 256}, {1, 512}, {1, 11}, {1, 11}, {1 + (1 << 24), 10}})
        fonts.releaseSizedFace(face, size);
    EXPECT_EQ(fonts.getFontDataManager().findEntry(1)->resource, nullptr) << "the last face lets go of the data";
}

TEST_F(FontTest, countsTheOneFreeTypeLibraryByItsFontDataManagers) {
    const std::int32_t before = DETAIL::FontDataManager::libraryUsers();
    {
        // The inner scope ends the second manager's life, which has to bring the user count back
        // to where it was.
        FontManager other(manager.getPictureManager());
        EXPECT_EQ(DETAIL::FontDataManager::libraryUsers(), before + 1);
        EXPECT_NE(DETAIL::FontDataManager::library(), nullptr);
    }
    EXPECT_EQ(DETAIL::FontDataManager::libraryUsers(), before);
    DETAIL::FontDataManager& data = manager.getFontManager()->getFontDataManager();
    const DETAIL::FontData* file = data.acquire(1, 0);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(static_cast<std::size_t>(file->length),
              readFile("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf").size());
    data.release(1);
    const DETAIL::FontData* none = data.acquire(3, 0);
    ASSERT_NE(none, nullptr) << "an empty font data for a face without resource";
    EXPECT_EQ(none->length, 0);
    data.release(3);
}

TEST_F(FontTest, reloadsThroughItsSettersAndKeepsTheRoundingMode) {
    Font* f = font(kTrueTypeFont);
    ASSERT_NE(f, nullptr);
    const std::int32_t small = f->getTextWidth(u"Wide", -1);
    f->setSize(26);
    EXPECT_GT(f->getTextWidth(u"Wide", -1), small);
    f->getMainFace()->roundingMode = 2;
    f->setKind(Font::kNoGlyphs);
    EXPECT_EQ(f->getMainFace(), nullptr);
    f->setKind(Font::kTrueType);
    ASSERT_NE(f->getMainFace(), nullptr);
    f->setFaces(2, 0);
    ASSERT_NE(f->getMainFace(), nullptr);
    // Face 3 has no resource behind it, so the reload leaves the font without a main face until
    // the next setter call loads one.
    f->setFaces(3, 0);
    EXPECT_EQ(f->getMainFace(), nullptr);
    f->setFaces(1, 0);
    f->setSize(13);
    // Back on face 1 at size 13, the text has to measure as it did at first. Nothing of size 26 or
    // of the faces in between may remain.
    EXPECT_EQ(f->getTextWidth(u"Wide", -1), small);
}

TEST_F(FontTest, drawsTheCaretAsALineOfTheFontsHeight) {
    Font* f = font(kTrueTypeFont);
    ASSERT_NE(f, nullptr);
    f->setCaretColour(0xFFFF0000);
    Picture target;
    ASSERT_TRUE(target.resize(4, 20, true));
    target.clear(0xFFFFFFFF);
    f->drawCaret(target, 1, 2);
    EXPECT_EQ(target.pixelAt(1, 2), 0xFFFF0000u);
    // With the caret's top at row 2 and a height of 15, rows 2 to 16 are coloured and row 17 keeps
    // the background.
    EXPECT_EQ(target.pixelAt(1, 2 + f->getHeight() - 1), 0xFFFF0000u);
    EXPECT_EQ(target.pixelAt(1, 2 + f->getHeight()), 0xFFFFFFFFu);
}

} // namespace
