/*
 * Turns a family name, size, weight and slant into a font file through fontconfig, and draws that
 * font's characters as 8-bit coverage bitmaps through FreeType. A search tries the wanted family
 * and then a fallback, and yields a Font only once a face has been opened and sized. Text
 * measuring and the average width both go through the glyph cache, which renders a character on
 * first use. Bold and italic are synthesized on the outline when the matched face lacks them.
 */
#include "platform/x11/Font.h"

#include "platform/x11/src/TextDecoding.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SYNTHESIS_H

#include <cmath>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace platform::x11 {

namespace {

constexpr const char* kFallbackFamily = "DejaVu Sans";
constexpr int kWindowsDpi = 96;
constexpr int kPointsPerInch = 72;
constexpr int kBoldWeight = 600; // FW_SEMIBOLD and heavier draw bold

/** Windows families that fontconfig's own aliases do not know, with what stands in for them. */
struct FamilyAlias {
    const char* family;
    const char* alias;
};
constexpr FamilyAlias kAliases[] = {
    {"MS Shell Dlg", "sans-serif"},         {"MS Shell Dlg 2", "sans-serif"}, {"MS Sans Serif", "sans-serif"},
    {"Microsoft Sans Serif", "sans-serif"}, {"Tahoma", "sans-serif"},         {"Segoe UI", "sans-serif"},
};

std::mutex fontconfigLock; // fontconfig's default configuration is shared by the process

struct Match {
    std::string file;
    int index = 0;
    bool isEmboldened = false;
    bool isItalic = false;
};

// Builds a pattern from the request, lets fontconfig pick the nearest installed font and copies
// out what is needed to open it. Nearest is not exact: the result may be another family, or lack
// the weight or slant, which Face::open makes up for. Empty when fontconfig cannot start or the
// match names no file.
std::optional<Match> matchFont(const std::string& family, int pixelHeight, int weight, bool isItalic) {
    std::lock_guard<std::mutex> lock(fontconfigLock);
    if (FcInit() == FcFalse) return std::nullopt;
    FcPattern* pattern = FcPatternCreate();
    if (pattern == nullptr) return std::nullopt;
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    // Families are preferred in the order they are added, so an installed Tahoma still wins over
    // its alias. The comparison is exact, case included.
    for (const FamilyAlias& alias : kAliases)
        if (family == alias.family)
            FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(alias.alias));
    // Fontconfig has its own weight scale: 400 becomes 80 and 700 becomes 200.
    FcPatternAddInteger(pattern, FC_WEIGHT, FcWeightFromOpenType(weight));
    if (isItalic) FcPatternAddInteger(pattern, FC_SLANT, FC_SLANT_ITALIC);
    FcPatternAddDouble(pattern, FC_PIXEL_SIZE, pixelHeight);
    FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
    // Both substitutions have to come before FcFontMatch: the first applies the configuration's
    // rules, the second fills in what the pattern leaves open.
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* found = FcFontMatch(nullptr, pattern, &result);
    FcPatternDestroy(pattern);
    if (found == nullptr) return std::nullopt;
    Match match;
    FcChar8* file = nullptr;
    int index = 0;
    FcBool isEmboldened = FcFalse;
    // The string belongs to the found pattern, so it is copied before that pattern is destroyed.
    if (FcPatternGetString(found, FC_FILE, 0, &file) == FcResultMatch && file != nullptr)
        match.file = reinterpret_cast<const char*>(file);
    if (FcPatternGetInteger(found, FC_INDEX, 0, &index) == FcResultMatch) match.index = index;
    if (FcPatternGetBool(found, FC_EMBOLDEN, 0, &isEmboldened) == FcResultMatch)
        match.isEmboldened = isEmboldened == FcTrue;
    int slant = FC_SLANT_ROMAN;
    if (FcPatternGetInteger(found, FC_SLANT, 0, &slant) == FcResultMatch)
        match.isItalic = slant != FC_SLANT_ROMAN;
    FcPatternDestroy(found);
    if (match.file.empty()) return std::nullopt;
    return match;
}

// FreeType counts in 1/64 pixel. Adding 32, half a pixel, before the shift rounds to nearest: 100
// (1.56 pixels) gives 132 >> 6 = 2, and 80 (1.25) gives 112 >> 6 = 1.
int roundedPixels(FT_Pos value26Dot6) {
    return static_cast<int>((value26Dot6 + 32) >> 6);
}

} // namespace

// An opened font file at one pixel size, with the glyphs drawn from it so far. It owns its
// FreeType library, so fonts share no FreeType state.
struct Font::Face {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    bool isEmboldened = false;
    bool isSlanted = false;
    int ascent = 0;
    int descent = 0;
    // Mutable because the const measuring methods fill it.
    mutable std::unordered_map<char32_t, Glyph> glyphs;
    // Negative until averageCharWidth has measured it.
    mutable int averageWidth = -1;

    ~Face() {
        // The face goes first, since it belongs to the library.
        if (face != nullptr) FT_Done_Face(face);
        if (library != nullptr) FT_Done_FreeType(library);
    }

    // Can be called again on the same object after a failure, as Font::find does for the fallback
    // family: the library is kept and a face left from the earlier try is closed.
    bool open(const Match& match, int pixelHeight, int weight, bool isItalic) {
        if (library == nullptr && FT_Init_FreeType(&library) != 0) return false;
        if (face != nullptr) {
            FT_Done_Face(face);
            face = nullptr;
        }
        if (FT_New_Face(library, match.file.c_str(), match.index, &face) != 0) return false;
        if (FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(pixelHeight)) != 0) return false;
        FT_Select_Charmap(face, FT_ENCODING_UNICODE);
        // A light face asked for in bold is drawn with a thickened outline, as Windows synthesizes bold.
        isEmboldened =
            match.isEmboldened || (weight >= kBoldWeight && (face->style_flags & FT_STYLE_FLAG_BOLD) == 0);
        // Slanted only when neither fontconfig nor the face itself reports an italic, so a true
        // italic is not slanted twice.
        isSlanted = isItalic && !match.isItalic && (face->style_flags & FT_STYLE_FLAG_ITALIC) == 0;
        // Both extents are rounded up so that no row is cut off: 705/64 is a little over 11
        // pixels, and (705 + 63) >> 6 gives 12. FreeType's descender is negative below the
        // baseline, hence the sign change.
        ascent = static_cast<int>((face->size->metrics.ascender + 63) >> 6);
        descent = static_cast<int>((-face->size->metrics.descender + 63) >> 6);
        return true;
    }

    // Loads the outline, alters it if bold or slant must be synthesized, then rasterizes it into a
    // tightly packed copy. The copy is needed because the face's single glyph slot is overwritten
    // by the next load. A failed load or rasterization returns the glyph as constructed.
    Glyph render(char32_t character) const {
        Glyph glyph;
        // Index 0 stands for a character the font lacks, and loading it draws the font's
        // missing-glyph shape.
        const FT_UInt index = FT_Get_Char_Index(face, character);
        if (FT_Load_Glyph(face, index, FT_LOAD_DEFAULT | FT_LOAD_TARGET_LIGHT) != 0) return glyph;
        FT_GlyphSlot slot = face->glyph;
        // Has to happen before rendering, while the slot still holds an outline; emboldening can
        // also change the advance read below.
        if (isEmboldened) FT_GlyphSlot_Embolden(slot);
        if (isSlanted) FT_GlyphSlot_Oblique(slot);
        if (FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0) return glyph;
        const FT_Bitmap& bitmap = slot->bitmap;
        glyph.width = static_cast<int>(bitmap.width);
        glyph.height = static_cast<int>(bitmap.rows);
        glyph.left = slot->bitmap_left;
        glyph.top = slot->bitmap_top;
        glyph.advance = roundedPixels(slot->advance.x);
        glyph.coverage.assign(static_cast<std::size_t>(glyph.width) * static_cast<std::size_t>(glyph.height),
                              0);
        for (int y = 0; y < glyph.height; ++y) {
            // Rows are pitch bytes apart, which can be more than the width.
            const unsigned char* row = bitmap.buffer + static_cast<std::ptrdiff_t>(y) * bitmap.pitch;
            for (int x = 0; x < glyph.width; ++x) {
                std::uint8_t value = 0;
                // Grey levels are stretched to 0..255: level 2 of 5 gives 2 * 255 / 4 = 127. Mono
                // rows hold eight pixels a byte, leftmost in the high bit: x = 10 is byte 1, mask
                // 0x20. Other pixel modes stay 0.
                if (bitmap.pixel_mode == FT_PIXEL_MODE_GRAY)
                    value = static_cast<std::uint8_t>(
                        bitmap.num_grays == 256 ? row[x] : row[x] * 255 / (bitmap.num_grays - 1));
                else if (bitmap.pixel_mode == FT_PIXEL_MODE_MONO)
                    value = (row[x / 8] & (0x80 >> (x % 8))) != 0 ? 255 : 0;
                glyph.coverage[static_cast<std::size_t>(y * glyph.width + x)] = value;
            }
        }
        return glyph;
    }
};

std::unique_ptr<Font> Font::find(const std::string& family, int pixelHeight, int weight, bool isItalic) {
    if (pixelHeight <= 0) return nullptr;
    auto face = std::make_unique<Face>();
    // Fontconfig usually offers some font for an unknown family, so the fallback is reached mainly
    // when the match cannot be opened.
    for (const std::string& tried : {family, std::string(kFallbackFamily)}) {
        const auto match = matchFont(tried, pixelHeight, weight, isItalic);
        if (match && face->open(*match, pixelHeight, weight, isItalic))
            return std::unique_ptr<Font>(new Font(std::move(face)));
    }
    return nullptr;
}

// 11 points give (1056 + 36) / 72 = 15 pixels, where the exact value is 14.67. Zero or negative
// points end up as no pixels, for which find returns null.
std::unique_ptr<Font> Font::findPoints(const std::string& family, int points, int weight) {
    // MulDiv(points, 96, 72): rounded to the nearest pixel.
    const int pixels = (points * kWindowsDpi + kPointsPerInch / 2) / kPointsPerInch;
    return find(family, pixels, weight);
}

Font::Font(std::unique_ptr<Face> fontFace) : face(std::move(fontFace)) {}

Font::~Font() = default;

int Font::ascent() const {
    return face->ascent;
}

int Font::descent() const {
    return face->descent;
}

int Font::averageCharWidth() const {
    if (face->averageWidth < 0) {
        // Windows' dialog base unit: the extent of "A".."Z" "a".."z", over 26, halved, rounded.
        int extent = 0;
        for (char32_t c = U'A'; c <= U'Z'; ++c)
            extent += glyph(c).advance + glyph(c - U'A' + U'a').advance;
        // Both divisions are on integers: an extent of 338 gives 13, then (13 + 1) / 2 = 7.
        face->averageWidth = (extent / 26 + 1) / 2;
    }
    return face->averageWidth;
}

// Sums the rounded advances, without kerning. The loop has no step of its own: nextCharacter moves
// the position past what it decoded.
int Font::textWidth(const std::string& text) const {
    int width = 0;
    for (std::size_t position = 0; position < text.size();)
        width += glyph(nextCharacter(text, position)).advance;
    return width;
}

// The reference stays valid while the Font lives: entries are not erased, and an unordered_map
// keeps its elements in place when it grows. A character that failed to render is cached too and
// not tried again.
const Font::Glyph& Font::glyph(char32_t character) const {
    auto found = face->glyphs.find(character);
    if (found != face->glyphs.end()) return found->second;
    return face->glyphs.emplace(character, face->render(character)).first->second;
}

} // namespace platform::x11
