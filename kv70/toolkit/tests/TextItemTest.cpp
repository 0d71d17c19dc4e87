/*
 * Checks text items end to end: reading and writing their records, shortening text to a pixel
 * width, and drawing text and selection looks into small pictures. Drawing is judged by ink,
 * meaning pixels that differ from a picture first cleared to white paper. Each test starts with
 * the standard resources registered and a resource manager open on them, and takes its fonts from
 * that manager. A font resolved by a test is handed back before the test ends, because the manager
 * closes in the teardown.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "TestControls.h"
#include "ToolkitFixture.h"
#include "kv70/platform/Stream.h"
#include "kv70/toolkit/Detail/TextItem.h"
#include "kv70/toolkit/Fonts/FontManager.h"
#include "kv70/toolkit/ResourceManager.h"
#include "kv70/window/Picture.h"

using namespace Vesk;
using namespace toolkit_test;
using Vesk::DETAIL::SelectableTextPanelItem;
using Vesk::DETAIL::TextItem;
using Vesk::DETAIL::TextPanelItem;
using Zh::Rwo::Picture;
using Zh::Zbl::Rect;
using Zh::Zbl::String;

namespace {

constexpr std::uint32_t kPaper = 0xFFFFFFFF;

// Builds a record of six 32-bit words followed by the text bytes: two words of 1, the font id, the
// two alignments and the byte count. The count has no terminator, so a 10-byte text gives 24 + 10
// = 34 bytes.
Bytes textItemRecord(std::int32_t fontId, std::int32_t horizontal, std::int32_t vertical,
                     const std::string& text) {
    Bytes b;
    put32(b, 1);
    put32(b, 1);
    put32(b, static_cast<std::uint32_t>(fontId));
    put32(b, static_cast<std::uint32_t>(horizontal));
    put32(b, static_cast<std::uint32_t>(vertical));
    put32(b, static_cast<std::uint32_t>(text.size()));
    b.insert(b.end(), text.begin(), text.end());
    return b;
}

/** The first row (from the top) whose pixels are not all paper, or -1. */
std::int32_t firstInkedRow(const Picture& picture) {
    // Rows are the outer loop, so the first differing pixel found lies in the topmost inked row,
    // whatever its column.
    for (std::int32_t y = 0; y < picture.getHeight(); ++y)
        for (std::int32_t x = 0; x < picture.getWidth(); ++x)
            if (picture.pixelAt(x, y) != kPaper) return y;
    return -1;
}

bool anyInk(const Picture& picture) {
    return firstInkedRow(picture) >= 0;
}

// The monospaced picture font: 10 pixels a character, 20 high.
struct TextItemTest : ToolkitResources {
    // The base set-up has to run first: it registers the two maps that open looks up. The font
    // manager belongs to the resource manager, so the pointer is good only while that stays open.
    void SetUp() override {
        ToolkitResources::SetUp();
        ASSERT_TRUE(manager.open(kPictureMap, kFontMap));
        fonts = manager.getFontManager();
    }
    // Closes the manager while the resources are still registered, the reverse of the set-up
    // order.
    void TearDown() override {
        manager.close();
        ToolkitResources::TearDown();
    }
    // Gives the picture its size and a uniform background; without the clear, the ink checks would
    // compare against undefined or earlier pixels.
    static void paper(Picture& p, std::int32_t w, std::int32_t h) {
        p.resize(w, h, true);
        p.clear(kPaper);
    }
    ResourceManager manager;
    FontManager* fonts = nullptr;
};

TEST_F(TextItemTest, readsAResourceTextAsWindows1252WithBackslashNAsALineBreak) {
    TextItem item;
    Zh::Zbl::MemoryStream in;
    // The text holds a backslash and the letter n as two separate characters, not a line feed;
    // reading must turn the pair into one line break.
    const Bytes record = textItemRecord(kMonospacedFont, 0, 0, "caf\xE9\\nline");
    openReading(in, record);
    ASSERT_TRUE(item.read(in));
    EXPECT_EQ(item.getText(), String(u"caf\u00E9\nline"));
    EXPECT_EQ(item.getLineCount(), 2);
    EXPECT_EQ(item.font.id, kMonospacedFont);

    Zh::Zbl::MemoryStream out;
    openWriting(out);
    ASSERT_TRUE(item.write(out));
    const Bytes written = writtenBytes(out);
    // The tail is 10 bytes long: three for "caf", two for the accented letter in UTF-8, one line
    // feed and four for "line". The line break is written as a real line feed, not as the
    // backslash pair it was read from.
    EXPECT_EQ(std::string(written.end() - 10, written.end()), "caf\xC3\xA9\nline") << "written back as UTF-8";

    // setText reports whether the text changed, so setting an equal text gives false.
    EXPECT_FALSE(item.setText(String(u"caf\u00E9\nline")));
    EXPECT_TRUE(item.setText(u""));
    EXPECT_EQ(item.getLineCount(), 0);
    Zh::Zbl::MemoryStream cut;
    // Drops three text bytes but leaves the count word at 10, so only 7 bytes follow it and the
    // read must fail.
    const Bytes shortRecord(record.begin(), record.end() - 3);
    openReading(cut, shortRecord);
    EXPECT_FALSE(TextItem().read(cut)) << "a text longer than its bytes";
}

// Compares two drawings instead of fixed rows, so blank rows at the top of the glyphs cancel out.
// Two lines of 20 pixels in a height of 70 leave 70 - 40 = 30 rows between the top-aligned and the
// bottom-aligned ink.
TEST_F(TextItemTest, bottomAlignsTwoLinesTwoFontHeightsAboveTheBottom) {
    TextItem top;
    TextItem bottom;
    for (TextItem* item : {&top, &bottom}) {
        ASSERT_TRUE(item->setFontId(kMonospacedFont, fonts, 0));
        item->setText(u"AB\nCD");
    }
    bottom.setVerticalAlignment(TextItem::kEnd);
    Picture atTop;
    paper(atTop, 60, 70);
    Picture atBottom;
    paper(atBottom, 60, 70);
    top.draw(atTop, {0, 0, 60, 70}, nullptr, false);
    bottom.draw(atBottom, {0, 0, 60, 70}, nullptr, false);
    ASSERT_GE(firstInkedRow(atTop), 0);
    EXPECT_EQ(firstInkedRow(atBottom) - firstInkedRow(atTop), 70 - 2 * 20);

    TextItem nothing;
    nothing.setText(u"AB");
    Picture untouched;
    paper(untouched, 60, 70);
    nothing.draw(untouched, {0, 0, 60, 70}, nullptr, false);
    EXPECT_FALSE(anyInk(untouched)) << "no font, no text";
    // This item still has its font, so only the empty text can keep the picture blank. The picture
    // can be reused because the draw before it left no ink.
    top.setText(u"");
    top.draw(untouched, {0, 0, 60, 70}, nullptr, false);
    EXPECT_FALSE(anyInk(untouched)) << "an empty text";
    top.font.unresolve(fonts);
    bottom.font.unresolve(fonts);
}

// One row of the shortening table: the width is in pixels, and the last field names the case in a
// failure's trace.
struct ShortenCase {
    std::int32_t mode;
    const char16_t* ellipsis;
    const char16_t* text;
    std::int32_t width;
    const char16_t* expected;
    const char* catches;
};

// At 10 pixels a character, 45 pixels hold four characters, so "abc~" takes 40. A text exactly as
// wide as the limit fits, as "~ghij" does at 50. For the long path, "C:\~\dd\ee.txt" is 14
// characters or 140 pixels, within 150 but not within 130, where the 110 pixels of "C:\~\ee.txt"
// remain.
const ShortenCase kShortenCases[] = {
    {0, u"~", u"abcdefgh", 45, u"abc~", "keeps the start that fits with the ellipsis"},
    {0, u"~~~~~~", u"abcdefgh", 45, u"abcd", "an ellipsis wider than the width cuts the text without it"},
    {0, u"~", u"abcd", 40, u"abcd", "a text that fits stays"},
    {1, u"~", u"abcdefghij", 50, u"~ghij", "keeps the end"},
    {6, u"~", u"abcdefghij", 50, u"ab~ij", "keeps both ends"},
    {6, u"~~~~~~", u"abcdefgh", 45, u"abcd",
     "both ends fall back to the start without room for the ellipsis"},
    {4, u"~", u"C:\\a\\", 1000, u"C:\\a", "mode 4 drops the trailing backslash of a path that fits"},
    {2, u"~", u"C:\\a\\", 1000, u"C:\\a\\", "mode 2 keeps it"},
    {2, u"~", u"C:\\abcdefgh", 50, u"~efgh", "a path with one backslash keeps its end"},
    {2, u"~", u"C:\\aa\\bb\\cc\\dd\\ee.txt", 150, u"C:\\~\\dd\\ee.txt", "the tail grows first, within 10 px"},
    {2, u"~", u"C:\\aa\\bb\\cc\\dd\\ee.txt", 130, u"C:\\~\\ee.txt", "growth stops before it no longer fits"},
};

TEST_F(TextItemTest, shortensByItsMode) {
    for (const ShortenCase& c : kShortenCases) {
        SCOPED_TRACE(c.catches);
        // A new item for each row keeps the mode and ellipsis of one case out of the next.
        TextItem item;
        ASSERT_TRUE(item.setFontId(kMonospacedFont, fonts, 0));
        item.setEllipsis(c.ellipsis);
        item.setShorteningMode(c.mode);
        EXPECT_EQ(item.shorten(c.text, c.width), String(c.expected));
        item.font.unresolve(fonts);
    }
}

TEST_F(TextItemTest, namesThePublisherFolderOfTheDocumentsInSquareBrackets) {
    // The known folders are read once per process: this test is the only one of the program to ask.
    const std::filesystem::path documents =
        std::filesystem::path(::testing::TempDir()) / "text-item-documents";
    std::filesystem::create_directories(documents / "Quorvane");
    // Must come before the first shorten call that asks for the documents folder, since a later
    // change of the variable would not be seen.
    ASSERT_EQ(setenv("XDG_DOCUMENTS_DIR", documents.c_str(), 1), 0);
    // Rewrites the host path in the Windows form the item works on: a folder /tmp/x becomes
    // C:\tmp\x.
    std::u16string windows = u"C:";
    for (const char c : documents.string())
        windows.push_back(c == '/' ? u'\\' : static_cast<char16_t>(c));
    TextItem item;
    ASSERT_TRUE(item.setFontId(kMonospacedFont, fonts, 0));
    item.setShorteningMode(TextItem::kPathFolders);
    const String inside = windows + u"\\Quorvane\\Presets\\Hall.kvp";
    // The width of 10000 pixels is far more than the path needs, so the change comes from the
    // folder replacement and not from cutting.
    EXPECT_EQ(item.shorten(inside, 10000), String(u"[Quorvane]\\Presets\\Hall.kvp"));
    const String outside = String(u"D:\\Elsewhere\\Hall.kvp");
    EXPECT_EQ(item.shorten(outside, 10000), outside);
    item.setShorteningMode(TextItem::kPathFoldersNoTrailing);
    EXPECT_EQ(item.shorten(windows + u"\\Quorvane\\", 10000), String(u"[Quorvane]"));
    item.font.unresolve(fonts);
}

TEST_F(TextItemTest, drawsSelectedAndHighlightedInTheHighlightedLookAndFont) {
    SelectableTextPanelItem item;
    // With no manager given, the setters leave the fonts unresolved; loadResources then resolves
    // all three together.
    item.setFontId(kTrueTypeFont, nullptr, 0);
    item.setSelectedFontId(kProportionalFont, nullptr, 0);
    item.setHighlightedFontId(kMonospacedFont, nullptr, 0);
    ASSERT_TRUE(item.loadResources(manager.getPictureManager(), fonts, 0));
    item.setType(DETAIL::PanelItem::kColour);
    item.setColour(0xFF000000);
    item.setHighlightedColour(0xFF00FF00);
    item.setSelectedColour(0xFFFF0000);
    Picture picture;
    paper(picture, 40, 20);
    const Rect all{0, 0, 40, 20};

    // The last two arguments are selected and highlighted. With both set, the highlighted look
    // wins over the selected one.
    item.beginDraw(picture, all, all, true, true);
    EXPECT_EQ(item.getLook(), SelectableTextPanelItem::kHighlightedLook);
    EXPECT_EQ(item.drawingFont(), item.highlightedFont.object);
    EXPECT_EQ(picture.pixelAt(5, 5), 0xFF00FF00u) << "the highlighted colour replaces the background";
    // Between beginDraw and endDraw the panel type is none, so the item's own background does not
    // count while the look's colour stands in for it. Each beginDraw needs its endDraw to bring
    // the type and the normal look back.
    EXPECT_EQ(item.getType(), DETAIL::PanelItem::kNone);
    item.endDraw(picture, all, all);
    EXPECT_EQ(item.getType(), DETAIL::PanelItem::kColour) << "the panel type is restored";
    EXPECT_EQ(item.getLook(), SelectableTextPanelItem::kNormalLook);
    EXPECT_EQ(item.drawingFont(), item.font.object);

    item.beginDraw(picture, all, all, true, false);
    EXPECT_EQ(item.getLook(), SelectableTextPanelItem::kSelectedLook);
    EXPECT_EQ(item.measuringFont(), item.selectedFont.object);
    item.endDraw(picture, all, all);

    item.setSelectedOverlay(true);
    // Wipes the colour left by the earlier draws, so that paper after beginDraw proves nothing was
    // painted yet.
    picture.clear(kPaper);
    item.beginDraw(picture, all, all, true, false);
    EXPECT_EQ(picture.pixelAt(5, 5), kPaper) << "an overlay waits for the end";
    item.endDraw(picture, all, all);
    EXPECT_EQ(picture.pixelAt(5, 5), 0xFFFF0000u);
    item.unloadResources(manager.getPictureManager(), fonts);
    EXPECT_EQ(item.selectedFont.object, nullptr);
    EXPECT_EQ(item.font.object, nullptr);
}

TEST_F(TextItemTest, drawsNoTextWhenTheMarginsLeaveNoRoom) {
    TextPanelItem item;
    item.setFontId(kMonospacedFont, nullptr, 0);
    ASSERT_TRUE(item.loadFont(fonts, 0));
    item.setText(u"AB");
    // One line of 20 pixels plus the default top and bottom margins of 1 each.
    EXPECT_EQ(item.preferredHeight(), 20 + 1 + 1);
    Picture picture;
    paper(picture, 40, 30);
    item.drawText(picture, {0, 0, 40, 30}, nullptr, false, 0);
    ASSERT_TRUE(anyInk(picture)) << "inside the default margins";
    picture.clear(kPaper);
    // Margins of 30 on both sides need 60 pixels of a 40-pixel width, which leaves no area for
    // text.
    item.setLeftMargin(30);
    item.setRightMargin(30);
    item.drawText(picture, {0, 0, 40, 30}, nullptr, false, 0);
    EXPECT_FALSE(anyInk(picture));
    item.releaseFont(fonts);
    TextPanelItem fontless;
    // Without a font the height falls back to 8 for the text, plus the same two margins.
    EXPECT_EQ(fontless.preferredHeight(), 8 + 2);
    fontless.setFontId(kMonospacedFont, nullptr, 0);
    EXPECT_FALSE(fontless.loadFont(nullptr, 0)) << "a font to resolve and no manager";
}

TEST_F(TextItemTest, readsAndWritesTheWholePanelRecordThroughEitherBase) {
    SelectableTextPanelItem item;
    item.setColour(0xFF102030);
    item.setText(u"Caption");
    item.setTopMargin(4);
    item.setSelectedColour(0xFF405060);
    item.setSelectedOverlay(true);
    item.setSelectedFontId(kBoldFont, nullptr, 0);
    Zh::Zbl::MemoryStream out;
    openWriting(out);
    ASSERT_TRUE(item.write(out));
    const Bytes bytes = writtenBytes(out);

    SelectableTextPanelItem back;
    Zh::Zbl::MemoryStream in;
    openReading(in, bytes);
    // Reading through the base reference must still reach the most derived read; otherwise the
    // panel and selection fields checked below would keep their defaults.
    TextItem& asText = back;
    ASSERT_TRUE(asText.read(in)) << "through the text item base";
    EXPECT_EQ(back.getText(), String(u"Caption"));
    EXPECT_EQ(back.getColour(), 0xFF102030u);
    EXPECT_EQ(back.getTopMargin(), 4);
    EXPECT_EQ(back.getSelectedColour(), 0xFF405060u);
    EXPECT_TRUE(back.getSelectedOverlay());
    EXPECT_EQ(back.selectedFont.id, kBoldFont);

    SelectableTextPanelItem plain;
    Zh::Zbl::MemoryStream panelOnly;
    openReading(panelOnly, bytes);
    // The same bytes hold a selected colour and overlay, yet both stay at their defaults: this
    // call does not take in the selection part of the record.
    ASSERT_TRUE(plain.resetAndRead(panelOnly));
    EXPECT_EQ(plain.getSelectedColour(), 0u);
    EXPECT_FALSE(plain.getSelectedOverlay());

    TextPanelItem unchanged;
    unchanged.setText(u"kept");
    // The record is a single version word of 0. Reading it succeeds and leaves the item as it was,
    // rather than clearing it.
    Bytes versionZero;
    put32(versionZero, 0);
    Zh::Zbl::MemoryStream zero;
    openReading(zero, versionZero);
    EXPECT_TRUE(unchanged.read(zero));
    EXPECT_EQ(unchanged.getText(), String(u"kept")) << "version 0 reads nothing";
}

} // namespace
