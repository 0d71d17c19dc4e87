/*
 * Measures and draws single lines of 16-bit text, with glyphs cut from one picture or rendered by
 * FreeType. The shared base walks the text up to a zero or a line feed and asks the concrete font
 * for the width and the drawing of one character at a time. The FreeType font borrows a sized
 * face, which renders a glyph when it is first wanted, keeps it and hands out a pointer to it.
 * Both concrete fonts need their init before use, since it sets the height and the source of the
 * glyphs.
 */
#include "kv70/toolkit/Fonts/BasicFont.h"

#include <cmath>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "kv70/toolkit/Fonts/FontData.h"
#include "kv70/window/Picture.h"

namespace Vesk::DETAIL {

using Zh::Rwo::Picture;
using Zh::Zbl::Rect;

namespace {
constexpr char16_t kLineFeed = 10;
constexpr char16_t kCarriageReturn = 13;
constexpr char16_t kTab = 9;
constexpr char16_t kFallback = u'?';

bool endsText(char16_t c) {
    return c == 0 || c == kLineFeed;
}
} // namespace

std::int32_t BasicFont::charWidth(char16_t) {
    return fixedWidth;
}

// A negative count measures up to the end of the line; otherwise the text may still end before
// count is reached.
std::int32_t BasicFont::textWidth(const char16_t* text, std::int32_t count) {
    if (text == nullptr) return 0;
    std::int32_t width = 0;
    for (std::int32_t i = 0; (count < 0 || i < count) && !endsText(text[i]); ++i) width += widthOf(text[i]);
    return width;
}

// With characters 10 wide, x 14 lies in the second one, 4 from its left edge and 6 from its right,
// so the result is 1; x 16 is nearer the right edge and gives 2. With stopBefore both give 1. An x
// beyond the text gives the index of its terminator.
std::int32_t BasicFont::charIndexAtX(const char16_t* text, std::int32_t x, bool stopBefore) {
    if (x <= 0 || text == nullptr) return 0;
    std::int32_t left = 0;
    std::int32_t index = 0;
    for (; !endsText(text[index]); ++index) {
        const std::int32_t right = left + widthOf(text[index]);
        if (right > x) {
            if (stopBefore) return index;
            // A tie counts as nearer to the left edge.
            return right - x < x - left ? index + 1 : index;
        }
        left = right;
    }
    return index;
}

void BasicFont::drawText(Picture& picture, std::int32_t x, std::int32_t y, std::int32_t boxWidth,
                         std::int32_t boxHeight, std::uint32_t colour, const char16_t* text) {
    if (text == nullptr || text[0] == 0 || boxWidth == 0 || boxHeight == 0) return;
    Zh::Rwo::PictureStateSaver saver(picture, Rect{x, y, x + boxWidth, y + boxHeight});
    std::int32_t pen = 0;
    // A character is drawn when it starts inside the box, even if it runs past the right edge: at
    // 10 pixels each, a box of 25 takes three, starting at 0, 10 and 20.
    for (std::int32_t i = 0; !endsText(text[i]) && pen < boxWidth; ++i) {
        drawChar(text[i], picture, x + pen, y, colour);
        pen += widthOf(text[i]);
    }
}

// ---- PictureFont ----

bool PictureFont::init(Picture* picture) {
    glyphPicture = picture;
    const std::int32_t w = picture->getWidth();
    const std::int32_t h = picture->getHeight();
    const Zh::Zbl::Point origin = picture->getOrigin();
    // Columns count from the picture's origin while pixelAt takes absolute positions, so the sum
    // is checked against the picture before it is read.
    const auto marked = [&](std::int32_t column) {
        const std::int32_t px = column + origin.x;
        return px >= 0 && px < w && origin.y >= 0 && origin.y < h && picture->pixelAt(px, origin.y) != 0;
    };
    std::int32_t markers = 0;
    for (std::int32_t column = 0; column < w; ++column) markers += marked(column) ? 1 : 0;
    // The top row decides the layout: exactly kGlyphs non-zero pixels there mean glyphs of
    // differing width, and any other number means equal cells.
    if (markers == kGlyphs) {
        monospaced = false;
        // The marker row is not part of the glyphs, so the height is one less and drawChar copies
        // from row 1.
        height = h - 1;
        fixedWidth = 0;
        std::int32_t start = 0;
        // Each glyph reaches up to the next marked column: markers at 0, 5 and 12 give a first
        // width of 5 and a second of 7. fixedWidth ends up as the widest glyph.
        for (std::int32_t i = 0; i < kGlyphs; ++i) {
            std::int32_t end = start + 1;
            while (end < w && !marked(end)) ++end;
            // A start already at the right edge gets width 0 here instead of a column outside the
            // picture.
            if (start >= w) end = w;
            offsets[i] = start;
            widths[i] = end - start;
            fixedWidth = std::max(fixedWidth, widths[i]);
            start = end;
        }
    } else {
        monospaced = true;
        height = h;
        // The division rounds down, so columns left over at the right belong to no glyph.
        fixedWidth = w / kGlyphs;
        picture->setHorizontalFrames(true);
        picture->setFrameCount(kGlyphs);
        for (std::int32_t i = 0; i < kGlyphs; ++i) {
            offsets[i] = i * fixedWidth;
            widths[i] = fixedWidth;
        }
    }
    return true;
}

std::int32_t PictureFont::charWidth(char16_t character) {
    // Characters outside the table are measured as '?', just as drawChar draws them. That is code
    // 63, so kGlyphs has to be greater than 63.
    return widths[character < kGlyphs ? character : kFallback];
}

// The colour is ignored: the glyphs keep the colours of their picture.
void PictureFont::drawChar(char16_t character, Picture& picture, std::int32_t x, std::int32_t y, std::uint32_t) {
    if (glyphPicture == nullptr) return;
    const std::int32_t index = character < kGlyphs ? character : kFallback;
    if (monospaced)
        picture.blit(x, y, fixedWidth, height, *glyphPicture, offsets[index], 0);
    else
        picture.blit(x, y, widths[index], height, *glyphPicture, offsets[index], 1);
}

// ---- TrueTypeFont ----

std::int32_t roundAdvance(std::int32_t advance, std::int32_t mode) {
    // Advances come in 64ths of a pixel. An advance of 680 is 10.625 pixels and gives 10, 11 and
    // 11 in modes 0, 1 and 2; 650 is about 10.16 and gives 10, 10 and 11. The -1 for another mode
    // makes charWidth use fixedWidth.
    const double pixels = advance / 64.0;
    switch (mode) {
    case 0:
        return static_cast<std::int32_t>(std::nearbyint(pixels - 0.5));
    case 1:
        return static_cast<std::int32_t>(std::nearbyint(pixels));
    case 2:
        return static_cast<std::int32_t>(std::nearbyint(pixels + 0.5));
    default:
        return -1;
    }
}

// The face is borrowed, not owned, and must outlive this font's use of it. On failure no field has
// been changed.
bool TrueTypeFont::init(SizedFontData* face, std::int32_t size) {
    if (size <= 0 || face == nullptr) return false;
    sizedFace = face;
    pixelSize = size;
    monospaced = false;
    height = face->lineHeight();
    return true;
}

std::int32_t TrueTypeFont::charWidth(char16_t character) {
    const Glyph* glyph = sizedFace != nullptr ? sizedFace->glyph(character) : nullptr;
    if (glyph == nullptr) return fixedWidth;
    const std::int32_t width = roundAdvance(glyph->advance, roundingMode);
    return width < 0 ? fixedWidth : width;
}

void TrueTypeFont::drawChar(char16_t character, Picture& picture, std::int32_t x, std::int32_t y,
                            std::uint32_t colour) {
    // Carriage return and tab leave no pixels, but drawText still moves its pen by their width.
    if (character == kCarriageReturn || character == kTab || sizedFace == nullptr) return;
    const Glyph* glyph = sizedFace->glyph(character);
    if (glyph == nullptr || picture.getPixels() == nullptr) return;
    const Rect clip = picture.getDrawableRect();
    if (clip.isEmpty()) return;
    const Zh::Zbl::Point origin = picture.getOrigin();
    // glyph->top counts upwards from the baseline: with y 0, pixelSize 16 and top 12 the first
    // glyph row lands on 4.
    const std::int32_t baseline = y + pixelSize;
    const std::uint32_t cr = (colour >> 16) & 0xFF;
    const std::uint32_t cg = (colour >> 8) & 0xFF;
    const std::uint32_t cb = colour & 0xFF;
    for (std::int32_t r = 0; r < glyph->rows; ++r) {
        const std::int32_t py = baseline - glyph->top + r;
        if (py < clip.top || py >= clip.bottom) continue;
        const std::uint8_t* coverage = glyph->coverage.data() + static_cast<std::size_t>(r) * static_cast<std::size_t>(glyph->pitch);
        // The origin is already added to the row pointer, so px and the clip rectangle both stay
        // relative to the origin.
        std::uint32_t* row = picture.getPixels() + static_cast<std::int64_t>(py + origin.y) * picture.getWidth() + origin.x;
        for (std::int32_t j = 0; j < glyph->width; ++j) {
            const std::uint32_t g = coverage[j];
            const std::int32_t px = x + glyph->left + j;
            if (g == 0 || px < clip.left || px >= clip.right) continue;
            const std::uint32_t old = row[px];
            // The two weights add up to 256, so a channel cannot exceed 255 and needs no clamp.
            // Blending 255 over 0 at coverage 128 gives 32640 >> 8, which is 127.
            const std::uint32_t inverse = 256 - g;
            const std::uint32_t b = ((old & 0xFF) * inverse + cb * g) >> 8;
            const std::uint32_t gr = (((old >> 8) & 0xFF) * inverse + cg * g) >> 8;
            const std::uint32_t rd = (((old >> 16) & 0xFF) * inverse + cr * g) >> 8;
            // The coverage becomes the alpha: text drawn into a transparent picture keeps its edges.
            row[px] = g << 24 | rd << 16 | gr << 8 | b;
        }
    }
}

// ---- SizedFontData ----

SizedFontData::~SizedFontData() {
    // The face is owned here and has to be closed while its FreeType library is still open.
    if (face != nullptr) FT_Done_Face(face);
}

std::int32_t SizedFontData::lineHeight() const {
    // FreeType gives the height in 64ths of a pixel: 1190 is about 18.6 and rounds to 19.
    return static_cast<std::int32_t>(std::lround(static_cast<double>(face->size->metrics.height) / 64.0));
}

const Glyph* SizedFontData::glyph(char16_t character) {
    if (character < 256) {
        // A separate flag is needed because null is a valid remembered answer. The stored pointers
        // stay good as the glyph map grows, since the map holds each Glyph through its own
        // unique_ptr.
        if (!latinKnown[character]) {
            latin[character] = lookUp(character);
            latinKnown[character] = true;
        }
        return latin[character];
    }
    return lookUp(character);
}

const Glyph* SizedFontData::lookUp(char16_t character) {
    const auto found = glyphs.find(character);
    if (found != glyphs.end()) return found->second.get();
    if (FT_Load_Char(face, character, FT_LOAD_RENDER | FT_LOAD_NO_HINTING) == 0) {
        const FT_GlyphSlot slot = face->glyph;
        auto made = std::make_unique<Glyph>();
        made->advance = static_cast<std::int32_t>(slot->advance.x);
        made->top = slot->bitmap_top;
        made->left = slot->bitmap_left;
        made->width = static_cast<std::int32_t>(slot->bitmap.width);
        made->rows = static_cast<std::int32_t>(slot->bitmap.rows);
        made->pitch = slot->bitmap.pitch;
        // A bitmap stored bottom-up (negative pitch) is not expected of the renderer: it draws as empty.
        if (made->pitch < made->width) made->rows = 0;
        const std::size_t bytes = static_cast<std::size_t>(made->rows) * static_cast<std::size_t>(std::max(made->pitch, 0));
        // The coverage is copied because FreeType reuses the slot's bitmap for the next glyph it
        // loads.
        if (bytes != 0) made->coverage.assign(slot->bitmap.buffer, slot->bitmap.buffer + bytes);
        ++rendered;
        return (glyphs[character] = std::move(made)).get();
    }
    // A character that fails to load is shown as '?'. If '?' fails too, the null stored for it
    // ends the recursion and answers later lookups.
    if (character != kFallback) return lookUp(kFallback);
    glyphs[kFallback] = nullptr;
    return nullptr;
}

} // namespace Vesk::DETAIL
