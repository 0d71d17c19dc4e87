#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform::x11 {

/** A font found through fontconfig (a Windows family such as "MS Shell Dlg" or "Times New Roman" maps to
    the closest Debian font) and rendered with FreeType. Any thread, one thread at a time per object. */
class Font {
public:
    /** One glyph: 8-bit coverage rows, top row first; left and top are the bitmap's offset from the pen
        position on the baseline (top upwards); advance is the pen's step. */
    struct Glyph {
        int width = 0;
        int height = 0;
        int left = 0;
        int top = 0;
        int advance = 0;
        std::vector<std::uint8_t> coverage;
    };

    /** null when no font can be found or rendered. pixelHeight: the character height in pixels (a Windows
        LOGFONT height); weight as Windows' (400 normal, 700 bold); italic: the family's italic face, or the
        upright one slanted where it has none. */
    static std::unique_ptr<Font> find(const std::string& family, int pixelHeight, int weight = 400,
                                      bool isItalic = false);
    /** A Windows point size at 96 dots per inch. */
    static std::unique_ptr<Font> findPoints(const std::string& family, int points, int weight = 400);
    ~Font();

    int ascent() const;
    int descent() const;
    int height() const { return ascent() + descent(); }
    /** The average width of "A".."Z" and "a".."z", as Windows' dialog base unit takes it. */
    int averageCharWidth() const;
    int textWidth(const std::string& text) const;
    /** The glyph of a character (UTF-8 texts are drawn character by character; byte texts as Latin-1). */
    const Glyph& glyph(char32_t character) const;

private:
    struct Face;
    explicit Font(std::unique_ptr<Face> face);
    std::unique_ptr<Face> face;
};

} // namespace platform::x11
