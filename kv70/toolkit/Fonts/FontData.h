#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

struct FT_FaceRec_;

namespace Vesk::DETAIL {

/** One rendered character of a sized face: its advance in 1/64 pixel, its bitmap's place beside the pen and
    baseline, and its 8-bit coverage. */
struct Glyph {
    std::int32_t advance = 0;
    std::int32_t top = 0;  // rows from the baseline up to the bitmap's top row
    std::int32_t left = 0; // columns from the pen to the bitmap's left column
    std::int32_t width = 0;
    std::int32_t rows = 0;
    std::int32_t pitch = 0;
    std::vector<std::uint8_t> coverage; // rows * pitch
};

/** The bytes of one "TTFD" font file, read once per face id. */
struct FontData {
    std::int32_t length = 0;
    std::vector<std::uint8_t> bytes;
};

/** A FreeType face of one font file at one pixel size, with the glyphs it rendered: each character is
    rendered at most once while the sized face lives. Owned by the sized-face manager; interface thread. */
class SizedFontData {
public:
    SizedFontData(FT_FaceRec_* openedFace, std::int32_t size) : face(openedFace), pixelSize(size) {}
    ~SizedFontData();
    SizedFontData(const SizedFontData&) = delete;
    SizedFontData& operator=(const SizedFontData&) = delete;

    /** The cached glyph, rendered on a miss; a character that cannot be rendered gives the glyph of '?', and
        null when '?' cannot be rendered either. */
    const Glyph* glyph(char16_t character);
    /** The face's line height at this size in whole pixels. */
    std::int32_t lineHeight() const;
    /** How many glyphs were rendered so far. */
    std::size_t renderCount() const { return rendered; }

    FT_FaceRec_* face;
    std::int32_t pixelSize;

private:
    const Glyph* lookUp(char16_t character);

    std::map<char16_t, std::unique_ptr<Glyph>> glyphs;
    // The looked-up glyphs of the first 256 codes, so that drawing common text does not search the map.
    const Glyph* latin[256] = {};
    bool latinKnown[256] = {};
    std::size_t rendered = 0;
};

} // namespace Vesk::DETAIL
