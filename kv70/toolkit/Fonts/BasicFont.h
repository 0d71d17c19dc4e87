#pragma once

#include <cstdint>

namespace Zh::Rwo {
class Picture;
}

namespace Vesk::DETAIL {

class SizedFontData;

/** A glyph source of a font: measures characters and draws them into pictures. Texts are UTF-16 and end at
    NUL or a line feed. Owned by its Font; interface thread. */
class BasicFont {
public:
    BasicFont() = default;
    BasicFont(const BasicFont&) = delete;
    BasicFont& operator=(const BasicFont&) = delete;
    virtual ~BasicFont() = default;
    virtual std::int32_t charWidth(char16_t character);
    virtual void drawChar(char16_t character, Zh::Rwo::Picture& picture, std::int32_t x, std::int32_t y,
                          std::uint32_t colour) = 0;

    /** The width of the first count characters (all for a negative count). */
    std::int32_t textWidth(const char16_t* text, std::int32_t count);
    /** The character index at x: before the character that x falls on with stopBefore, else after it when x is
        nearer to its right edge (a tie counts as the left). */
    std::int32_t charIndexAtX(const char16_t* text, std::int32_t x, bool stopBefore);
    /** Draws the text clipped to the rectangle, each character at the pen while the pen is inside. */
    void drawText(Zh::Rwo::Picture& picture, std::int32_t x, std::int32_t y, std::int32_t boxWidth,
                  std::int32_t boxHeight, std::uint32_t colour, const char16_t* text);

    std::int32_t height = 0;
    std::int32_t fixedWidth = 0;
    bool monospaced = true;
    /** 0 rounds the advance down by half a pixel, 1 to the nearest, 2 up by half; ties to even. */
    std::int32_t roundingMode = 1;

private:
    std::int32_t widthOf(char16_t character) { return monospaced ? fixedWidth : charWidth(character); }
};

/** Glyphs cut from a picture: 256 proportional glyphs below a row of markers, or a monospaced strip of 256
    frames. The picture stays the picture manager's. */
class PictureFont : public BasicFont {
public:
    static constexpr std::int32_t kGlyphs = 256;

    bool init(Zh::Rwo::Picture* picture);
    std::int32_t charWidth(char16_t character) override;
    void drawChar(char16_t character, Zh::Rwo::Picture& picture, std::int32_t x, std::int32_t y,
                  std::uint32_t colour) override;

    std::int32_t offsets[kGlyphs] = {};
    std::int32_t widths[kGlyphs] = {};
    Zh::Rwo::Picture* glyphPicture = nullptr;
};

/** Glyphs rendered by FreeType from a sized face, blended with coverage as alpha. The sized face stays its
    manager's. */
class TrueTypeFont : public BasicFont {
public:
    bool init(SizedFontData* face, std::int32_t size);
    std::int32_t charWidth(char16_t character) override;
    void drawChar(char16_t character, Zh::Rwo::Picture& picture, std::int32_t x, std::int32_t y,
                  std::uint32_t colour) override;

    std::int32_t pixelSize = 0;
    SizedFontData* sizedFace = nullptr;
};

/** An advance in 1/64 pixel as whole pixels by a rounding mode (0, 1, 2), ties to even; -1 for another mode. */
std::int32_t roundAdvance(std::int32_t advance, std::int32_t mode);

} // namespace Vesk::DETAIL
