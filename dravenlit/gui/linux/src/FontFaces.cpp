#include "dravenlit/gui/linux/src/FontFaces.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_SIZES_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string_view>
#include <utility>
#include <system_error>

namespace gui {
namespace {

// Wine's metric-compatible Tahoma (fonts-wine); not in fontconfig's own folders.
constexpr const char* kWineFontFolder = "/usr/share/wine/fonts";
constexpr const char* kFallbackFamily = "DejaVu Sans";
constexpr const char* kTahoma = "Tahoma";
constexpr const char* kSegoeUi = "Segoe UI";
// The horizontal shear of a synthetic italic, about 12 degrees (16.16 fixed point).
constexpr FT_Fixed kItalicShear = 0x0366A;
constexpr FT_UShort kBoldWeightClass = 600;
// A bold face's strokes are at least this much heavier than its regular face's, or it is drawn thicker.
constexpr double kHeavierStem = 1.15;
// Synthetic bold thickens strokes by the em height over this, at least one pixel.
constexpr FT_Pos kEmboldenDivisor = 14;
constexpr FT_UShort kItalicOrOblique = 0x0001 | 0x0200;   // OS/2 fsSelection: ITALIC, OBLIQUE
// The glyphs of everyday labels, which a line always holds. Accents over capitals and the vertical bar may
// still reach beyond it, as the face's Windows metrics leave them out.
constexpr std::u32string_view kLineBoxGlyphs =
    U"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789()[]&%/?!.,;:'\"-+#@$";
// A glyph set larger than this is dropped and built again, so that arbitrary text cannot grow it for ever.
constexpr std::size_t kMaximumCachedGlyphs = 4096;

bool equalsIgnoringCase(const std::string& a, const char* b) {
    const std::size_t length = std::strlen(b);
    if (a.size() != length) return false;
    for (std::size_t i = 0; i < length; ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

int roundedPixels(FT_Pos value26Dot6) {
    return static_cast<int>((value26Dot6 + 32) >> 6);
}

/** value font units at pixelHeight per em, rounded to the nearest pixel. */
int unitsToPixels(long value, int pixelHeight, int unitsPerEm) {
    const long long scaled = static_cast<long long>(value) * pixelHeight;
    const long long half = unitsPerEm / 2;
    return static_cast<int>(scaled >= 0 ? (scaled + half) / unitsPerEm : -((-scaled + half) / unitsPerEm));
}

/** Width of the face's "l" in ems: how heavy its strokes are. 0 when it has none. */
double stemWidth(FT_Face face) {
    if (FT_Load_Char(face, U'l', FT_LOAD_NO_SCALE) != 0 || face->glyph->format != FT_GLYPH_FORMAT_OUTLINE)
        return 0.0;
    FT_BBox box;
    FT_Outline_Get_CBox(&face->glyph->outline, &box);
    return static_cast<double>(box.xMax - box.xMin) / std::max<int>(face->units_per_EM, 1);
}

struct Match {
    std::string file;
    int index = 0;
};

/** fontconfig's best match for the families in order, in the style. The names go to fontconfig whole,
    however long they are. */
std::optional<Match> matchFont(const std::vector<std::string>& families, bool bold, bool italic) {
    FcPattern* pattern = FcPatternCreate();
    if (pattern == nullptr) return std::nullopt;
    for (const std::string& family : families)
        FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* found = FcFontMatch(nullptr, pattern, &result);
    FcPatternDestroy(pattern);
    if (found == nullptr) return std::nullopt;
    Match match;
    FcChar8* file = nullptr;
    if (FcPatternGetString(found, FC_FILE, 0, &file) == FcResultMatch && file != nullptr)
        match.file = reinterpret_cast<const char*>(file);
    FcPatternGetInteger(found, FC_INDEX, 0, &match.index);
    FcPatternDestroy(found);
    if (match.file.empty()) return std::nullopt;
    return match;
}

} // namespace

SizedFont::SizedFont(FT_Face fontFace, FT_Size fontSize, int pixelHeight, Synthesis faceSynthesis,
                     std::string file)
    : face(fontFace), size(fontSize), emHeight(pixelHeight), synthesis(faceSynthesis),
      fileName(std::move(file)) {
    const int unitsPerEm = std::max<int>(face->units_per_EM, 1);
    const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    // A line is as high as the face's Windows ascent and descent say, as Windows lays it out.
    if (os2 != nullptr && os2->version != 0xFFFF && os2->usWinAscent + os2->usWinDescent > 0) {
        ascentPixels = unitsToPixels(os2->usWinAscent, pixelHeight, unitsPerEm);
        descentPixels = unitsToPixels(os2->usWinDescent, pixelHeight, unitsPerEm);
    } else {
        ascentPixels = roundedPixels(size->metrics.ascender);
        descentPixels = roundedPixels(-size->metrics.descender);
    }
    // Hinting carries some everyday glyphs a row beyond those metrics at some sizes (the descenders of Tahoma
    // at 12 pixels): the line grows to hold them, so that no label loses a row of ink.
    for (const char32_t c : kLineBoxGlyphs) {
        const GlyphImage& g = glyph(c);
        int first = -1, last = -1;
        for (int y = 0; y < g.rows; ++y)
            for (int x = 0; x < g.width; ++x)
                if (g.coverage[static_cast<std::size_t>(y * g.width + x)] != 0) {
                    if (first < 0) first = y;
                    last = y;
                    break;
                }
        if (first < 0) continue;
        ascentPixels = std::max(ascentPixels, g.top - first);
        descentPixels = std::max(descentPixels, last + 1 - g.top);
    }
    ascentPixels = std::max(ascentPixels, 1);
    descentPixels = std::max(descentPixels, 0);
    underlineRows = std::max(unitsToPixels(face->underline_thickness, pixelHeight, unitsPerEm), 1);
    const int centre = unitsToPixels(-face->underline_position, pixelHeight, unitsPerEm);
    // Kept inside the line, so that the underline is never cut off.
    underlineTop = std::max(centre - underlineRows / 2, 0);
    if (underlineTop + underlineRows > descentPixels)
        underlineTop = std::max(descentPixels - underlineRows, 0);
}

SizedFont::~SizedFont() {
    FT_Done_Size(size);
}

const GlyphImage& SizedFont::glyph(char32_t character) {
    const auto known = glyphs.find(character);
    if (known != glyphs.end()) return known->second;
    GlyphImage made = render(character);
    const std::size_t bytes = made.coverage.size();
    if (glyphs.size() >= kMaximumCachedGlyphs || cachedBytes + bytes > kMaximumCachedBytes) {
        glyphs.clear();
        cachedBytes = 0;
    }
    cachedBytes += bytes;
    return glyphs.emplace(character, std::move(made)).first->second;
}

GlyphImage SizedFont::render(char32_t character) const {
    GlyphImage image;
    if (FT_Activate_Size(size) != 0) return image;
    const FT_UInt index = FT_Get_Char_Index(face, character);
    // A face without the narrow Unicode spaces (Tahoma has no hair space, which every number's unit follows)
    // leaves a blank a third of its word space wide instead of its missing-glyph box.
    if (index == 0 && character >= U'\u2000' && character <= U'\u200A') {
        if (FT_Load_Glyph(face, FT_Get_Char_Index(face, U' '), FT_LOAD_DEFAULT | FT_LOAD_NO_BITMAP) == 0)
            image.advance = std::max(1, roundedPixels(face->glyph->advance.x) / 3);
        return image;
    }
    if (FT_Load_Glyph(face, index, FT_LOAD_DEFAULT | FT_LOAD_NO_BITMAP) != 0) return image;
    FT_GlyphSlot slot = face->glyph;
    image.advance = roundedPixels(slot->advance.x);
    if (slot->format != FT_GLYPH_FORMAT_OUTLINE) return image;
    if (synthesis.shear) {
        FT_Matrix shear{0x10000, kItalicShear, 0, 0x10000};
        FT_Outline_Transform(&slot->outline, &shear);
    }
    if (synthesis.embolden) {
        // Strokes one pixel thicker, more on large faces, as a synthetic bold is on Windows.
        const FT_Pos strength = std::max<FT_Pos>(64, FT_Pos{emHeight} * 64 / kEmboldenDivisor);
        FT_Outline_EmboldenXY(&slot->outline, strength, 0);
        if (synthesis.widen) image.advance += roundedPixels(strength);
    }
    if (FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0) return image;
    const FT_Bitmap& bitmap = slot->bitmap;
    image.left = slot->bitmap_left;
    image.top = slot->bitmap_top;
    image.width = static_cast<int>(bitmap.width);
    image.rows = static_cast<int>(bitmap.rows);
    image.coverage.assign(static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.rows), 0);
    for (int y = 0; y < image.rows; ++y) {
        const unsigned char* row = bitmap.buffer + static_cast<std::ptrdiff_t>(y) * bitmap.pitch;
        std::uint8_t* out = image.coverage.data() + static_cast<std::ptrdiff_t>(y) * image.width;
        for (int x = 0; x < image.width; ++x) {
            if (bitmap.pixel_mode == FT_PIXEL_MODE_GRAY)
                out[x] = static_cast<std::uint8_t>(
                    bitmap.num_grays == 256 ? row[x] : row[x] * 255 / std::max(bitmap.num_grays - 1, 1));
            else if (bitmap.pixel_mode == FT_PIXEL_MODE_MONO)
                out[x] = (row[x / 8] & (0x80 >> (x % 8))) != 0 ? 255 : 0;
        }
    }
    return image;
}

FontFaces& FontFaces::instance() {
    static FontFaces faces;
    return faces;
}

FontFaces::FontFaces() {
    if (FT_Init_FreeType(&library) != 0) library = nullptr;
    if (FcInit() == FcFalse) return;
    std::error_code error;
    if (std::filesystem::is_directory(kWineFontFolder, error))
        FcConfigAppFontAddDir(nullptr, reinterpret_cast<const FcChar8*>(kWineFontFolder));
}

FontFaces::~FontFaces() {
    sizes.clear();
    for (auto& entry : faces)
        FT_Done_Face(entry.second);
    if (library != nullptr) FT_Done_FreeType(library);
}

FT_Face FontFaces::openFace(const std::string& file, int index) {
    const auto key = std::make_pair(file, index);
    const auto known = faces.find(key);
    if (known != faces.end()) return known->second;
    FT_Face face = nullptr;
    if (library == nullptr || FT_New_Face(library, file.c_str(), index, &face) != 0) return nullptr;
    // Only outlines can be emboldened, sheared and sized freely.
    if (!FT_IS_SCALABLE(face) || FT_Select_Charmap(face, FT_ENCODING_UNICODE) != 0) {
        FT_Done_Face(face);
        return nullptr;
    }
    faces.emplace(key, face);
    return face;
}

FontFaces::Source* FontFaces::source(const std::string& name, bool bold, bool italic) {
    const auto key = std::make_tuple(name, bold, italic);
    const auto known = sources.find(key);
    if (known != sources.end()) return known->second.get();
    std::vector<std::string> families;
    if (equalsIgnoringCase(name, kTahoma) || equalsIgnoringCase(name, kSegoeUi))
        families.emplace_back(kTahoma);
    else if (!name.empty())
        families.push_back(name);
    families.emplace_back(kFallbackFamily);
    auto found = std::make_unique<Source>();
    for (std::size_t start = 0; start < families.size() && found->face == nullptr; ++start) {
        const std::vector<std::string> tried(families.begin() + static_cast<std::ptrdiff_t>(start),
                                             families.end());
        const std::optional<Match> match = matchFont(tried, bold, italic);
        if (!match) continue;
        found->face = openFace(match->file, match->index);
        found->file = match->file;
        if (found->face == nullptr) continue;
        found->synthesis = synthesisFor(name, found->face, bold, italic);
    }
    if (found->face == nullptr) found->file.clear();
    return sources.emplace(key, std::move(found)).first->second.get();
}

Synthesis FontFaces::synthesisFor(const std::string& name, FT_Face face, bool bold, bool italic) {
    // The file says what it has: fontconfig's own synthesis marks (a bold weight, an oblique slant) are no
    // face of that style.
    const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    const bool hasOs2 = os2 != nullptr && os2->version != 0xFFFF;
    const bool isBoldFace =
        (face->style_flags & FT_STYLE_FLAG_BOLD) != 0 || (hasOs2 && os2->usWeightClass >= kBoldWeightClass);
    const bool isItalicFace = (face->style_flags & FT_STYLE_FLAG_ITALIC) != 0 ||
                              (hasOs2 && (os2->fsSelection & kItalicOrOblique) != 0);
    Synthesis synthesis;
    synthesis.shear = italic && !isItalicFace;
    if (bold && !isBoldFace) {
        synthesis.embolden = synthesis.widen = true;
    } else if (bold) {
        // A bold face with the strokes of its regular one (Wine's Tahoma Bold) keeps its own advances, which
        // are the bold metrics, and is drawn thicker.
        const Source* regular = source(name, false, italic);
        const double boldStem = stemWidth(face),
                     regularStem = regular->face != nullptr ? stemWidth(regular->face) : 0.0;
        synthesis.embolden = regularStem > 0.0 && boldStem < regularStem * kHeavierStem;
    }
    return synthesis;
}

SizedFont* FontFaces::find(const std::string& name, bool bold, bool italic, int pixelHeight) {
    if (pixelHeight <= 0) return nullptr;
    Source* from = source(name, bold, italic);
    if (from->face == nullptr) return nullptr;
    const auto key = std::make_tuple(from, pixelHeight);
    const auto known = sizes.find(key);
    if (known != sizes.end()) return known->second.get();
    FT_Size size = nullptr;
    if (FT_New_Size(from->face, &size) != 0) return nullptr;
    if (FT_Activate_Size(size) != 0 ||
        FT_Set_Pixel_Sizes(from->face, 0, static_cast<FT_UInt>(pixelHeight)) != 0) {
        FT_Done_Size(size);
        return nullptr;
    }
    auto font = std::make_unique<SizedFont>(from->face, size, pixelHeight, from->synthesis, from->file);
    return sizes.emplace(key, std::move(font)).first->second.get();
}

} // namespace gui
