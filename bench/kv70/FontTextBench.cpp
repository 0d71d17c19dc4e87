// drawText of 100 strings at 13 pixels with a warm glyph cache, beside cairo's cairo_show_text with the same
// DejaVu Sans face through FreeType, both into a 400 x 1400 picture.
#include "bench/common/ProcessorMain.h"

#include <benchmark/benchmark.h>
#include <cairo-ft.h>
#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "kv70/toolkit/Fonts/BasicFont.h"
#include "kv70/toolkit/Fonts/FontData.h"
#include "kv70/toolkit/Fonts/FontManager.h"
#include "kv70/window/Picture.h"

namespace {

// At 14 pixels a row these fill the 1400 pixel height exactly: the last row runs from 1386 to
// 1400.
constexpr int kStrings = 100;
constexpr int kPixelSize = 13;
constexpr const char* kFontFile = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// The number differs in every string, as 37 and 1000 have no common factor: 0, 37, 74 and so on up
// to 999 at i = 27, then 36 at i = 28. The characters come from a small set, so one pass over the
// texts warms the glyph cache for all of them.
std::vector<std::string> strings() {
    std::vector<std::string> texts;
    for (int i = 0; i < kStrings; ++i) texts.push_back("Decay " + std::to_string(i * 37 % 1000) + " ms, Pre-delay 12.5");
    return texts;
}

std::vector<unsigned char> fontBytes() {
    std::ifstream in(kFontFile, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void toolkitDrawText(benchmark::State& state) {
    Vesk::DETAIL::FontDataManager library; // starts the process's FreeType library
    // FreeType reads a memory face in place and does not copy it, so these bytes must stay alive
    // as long as the face is used.
    const std::vector<unsigned char> bytes = fontBytes();
    FT_Face face = nullptr;
    FT_New_Memory_Face(Vesk::DETAIL::FontDataManager::library(), bytes.data(), static_cast<FT_Long>(bytes.size()), 0,
                       &face);
    FT_Select_Charmap(face, FT_ENCODING_UNICODE);
    // A height of 0 takes the width's value, so the face is set to 13 x 13.
    FT_Set_Pixel_Sizes(face, kPixelSize, 0);
    Vesk::DETAIL::SizedFontData sized(face, kPixelSize);
    Vesk::DETAIL::TrueTypeFont font;
    font.init(&sized, kPixelSize);
    std::vector<std::u16string> texts;
    // Widens byte by byte, which gives correct UTF-16 only because the texts are plain ASCII.
    for (const std::string& s : strings()) texts.emplace_back(s.begin(), s.end());
    Zh::Rwo::Picture target;
    target.resize(400, 1400, true);
    target.clear(0xFFFFFFFF);
    for (const std::u16string& t : texts) font.drawText(target, 0, 0, 400, 20, 0xFF000000, t.c_str()); // warm
    for (auto _ : state) {
        // The target is not cleared between iterations, so each pass draws over the same text; the
        // cairo loop does likewise.
        for (int i = 0; i < kStrings; ++i)
            font.drawText(target, 4, i * 14, 400, 14, 0xFF000000, texts[static_cast<std::size_t>(i)].c_str());
        benchmark::ClobberMemory();
    }
    // Counts strings, so both benchmarks report a rate per string drawn.
    state.SetItemsProcessed(state.iterations() * kStrings);
}

void cairoShowText(benchmark::State& state) {
    FT_Library library = nullptr;
    FT_Init_FreeType(&library);
    FT_Face face = nullptr;
    FT_New_Face(library, kFontFile, 0, &face);
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 400, 1400);
    cairo_t* cr = cairo_create(surface);
    cairo_font_face_t* cairoFace = cairo_ft_font_face_create_for_ft_face(face, 0);
    cairo_set_font_face(cr, cairoFace);
    cairo_set_font_size(cr, kPixelSize);
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    // Set before the warm-up, because cairo caches glyphs per set of font options; a change
    // afterwards would leave the timed loop to render them anew.
    cairo_set_font_options(cr, options);
    cairo_set_source_rgb(cr, 0, 0, 0);
    const std::vector<std::string> texts = strings();
    for (const std::string& t : texts) { // warm
        cairo_move_to(cr, 0, 13);
        cairo_show_text(cr, t.c_str());
    }
    for (auto _ : state) {
        for (int i = 0; i < kStrings; ++i) {
            // cairo places text by its baseline, where drawText is given the top of a box, hence
            // the 13 added: row 0 has its baseline at 13 and row 99 at 1399. cairo_show_text moves
            // the current point, so it is set for every string.
            cairo_move_to(cr, 4, i * 14 + 13);
            cairo_show_text(cr, texts[static_cast<std::size_t>(i)].c_str());
        }
        // Any drawing cairo still holds back is finished inside the timed loop.
        cairo_surface_flush(surface);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kStrings);
    // cairo does not own the FT_Face, so the face is released by hand, after the cairo objects
    // that draw with it and before the library that made it.
    cairo_font_options_destroy(options);
    cairo_destroy(cr);
    cairo_font_face_destroy(cairoFace);
    cairo_surface_destroy(surface);
    FT_Done_Face(face);
    FT_Done_FreeType(library);
}

BENCHMARK(toolkitDrawText);
BENCHMARK(cairoShowText);

} // namespace

int main(int argc, char** argv) {
    return benchmain::run(argc, argv);
}
