#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

struct FT_FaceRec_;
struct FT_SizeRec_;
struct FT_LibraryRec_;

namespace gui {

/** One glyph rendered at one size: grey coverage rows, placed relative to the pen on the baseline. */
struct GlyphImage {
    int advance = 0;   // pixels
    int left = 0;      // from the pen to the first column
    int top = 0;       // from the baseline up to the first row
    int width = 0;
    int rows = 0;
    std::vector<std::uint8_t> coverage;   // width x rows, 255 full
};

/** What a face lacks of the style asked for, drawn by altering its outlines. */
struct Synthesis {
    bool embolden = false;   // strokes thickened
    bool widen = false;      // and the advances grown with them (a regular face drawn bold)
    bool shear = false;      // slanted as an italic
};

/** A face at one em height with the synthesis it needs (emboldened, sheared) and its rendered glyphs. Used
    only while FontFaces' lock is held; lives as long as the process's FontFaces. */
class SizedFont {
public:
    SizedFont(FT_FaceRec_* face, FT_SizeRec_* size, int pixelHeight, Synthesis synthesis, std::string file);
    ~SizedFont();
    SizedFont(const SizedFont&) = delete;
    SizedFont& operator=(const SizedFont&) = delete;

    /** Bytes of rendered coverage one size keeps at most: a text of many characters at a large size cannot
        grow the cache without bound. */
    static constexpr std::size_t kMaximumCachedBytes = std::size_t{8} << 20;

    /** The character's glyph (the face's missing-glyph box when it has none). Valid until the next call. */
    const GlyphImage& glyph(char32_t character);
    std::size_t cachedGlyphBytes() const { return cachedBytes; }
    int pixelHeight() const { return emHeight; }
    int ascent() const { return ascentPixels; }
    int descent() const { return descentPixels; }
    /** Rows of the underline: its first row below the baseline and its thickness. */
    int underlineOffset() const { return underlineTop; }
    int underlineThickness() const { return underlineRows; }
    const std::string& file() const { return fileName; }

private:
    GlyphImage render(char32_t character) const;

    FT_FaceRec_* face;
    FT_SizeRec_* size;
    int emHeight;
    Synthesis synthesis;
    std::string fileName;
    int ascentPixels = 0;
    int descentPixels = 0;
    int underlineTop = 1;
    int underlineRows = 1;
    std::unordered_map<char32_t, GlyphImage> glyphs;
    std::size_t cachedBytes = 0;
};

/** The process's FreeType library, the faces that fontconfig found for names, and their sizes. FreeType is
    not safe for concurrent use of one library or face, so everything here runs under lock(); texts of two
    windows may measure and render on two threads at once. */
class FontFaces {
public:
    static FontFaces& instance();

    std::unique_lock<std::mutex> lock() { return std::unique_lock<std::mutex>(mutex); }
    /** The named face (fontconfig's best match, else DejaVu Sans) in bold or italic at an em height in
        pixels; null when no face can be opened. Call under lock(). */
    SizedFont* find(const std::string& name, bool bold, bool italic, int pixelHeight);

    ~FontFaces();

private:
    /** A face file matched for a name and style, and what its style lacks. */
    struct Source {
        FT_FaceRec_* face = nullptr;
        std::string file;
        Synthesis synthesis;
    };

    FontFaces();
    Source* source(const std::string& name, bool bold, bool italic);
    FT_FaceRec_* openFace(const std::string& file, int index);
    Synthesis synthesisFor(const std::string& name, FT_FaceRec_* face, bool bold, bool italic);

    std::mutex mutex;
    FT_LibraryRec_* library = nullptr;
    std::map<std::pair<std::string, int>, FT_FaceRec_*> faces;   // by file and index in it
    std::map<std::tuple<std::string, bool, bool>, std::unique_ptr<Source>> sources;
    std::map<std::tuple<Source*, int>, std::unique_ptr<SizedFont>> sizes;
};

} // namespace gui
