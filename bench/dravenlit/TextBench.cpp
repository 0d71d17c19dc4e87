// Labels measured and rendered as a plug-in window shows them (8 points at scale 2), by the toolkit's texts
// and by cairo with the same face file, in the same run.
#include "dravenlit/gui/Bitmap.h"
#include "dravenlit/gui/linux/LinuxText.h"
#include "dravenlit/gui/tests/FakeInterface.h"

#include <benchmark/benchmark.h>
#include <cairo-ft.h>
#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kLabelCount = 200;
constexpr float kScale = 2.0f;
constexpr float kPointSize = 8.0f;

/** Two hundred different labels of the kind an equaliser's window shows. */
const std::vector<std::string>& labels() {
    static const std::vector<std::string> all = [] {
        const char* names[] = {"Frequency", "Gain", "Q", "Shape", "Slope", "Threshold", "Range", "Attack"};
        const char* units[] = {"Hz", "kHz", "dB", "%", "ms"};
        std::vector<std::string> made;
        for (int i = 0; i < kLabelCount; ++i)
            made.push_back("Band " + std::to_string(i % 24 + 1) + " " + names[i % 8] + " " +
                           std::to_string(i * 37 % 1000) + "." + std::to_string(i % 10) + " " + units[i % 5]);
        return made;
    }();
    return all;
}

void toolkitTexts(benchmark::State& state) {
    gui::testing::FakeInterface ui;
    ui.backing().setScaleFactor(kScale);
    std::int64_t pixels = 0;
    for (auto _ : state) {
        for (const std::string& label : labels()) {
            gui::LinuxText text(ui);
            text.size.set(kPointSize);
            text.color.set({20, 20, 20, 255});
            text.text.set(label);
            benchmark::DoNotOptimize(text.measuredWidth());
            benchmark::DoNotOptimize(text.height());
            gui::Bitmap& rendered = text.bitmap();
            pixels += std::int64_t{rendered.width()} * rendered.height();
        }
    }
    state.counters["labels/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * kLabelCount,
                                                    benchmark::Counter::kIsRate);
    state.counters["pixels/label"] =
        static_cast<double>(pixels) / (static_cast<double>(state.iterations()) * kLabelCount);
}
BENCHMARK(toolkitTexts)->Unit(benchmark::kMillisecond);

/** The peer: cairo on FreeType with the face file the toolkit's texts use, drawing each label in its colour
    onto a transparent surface of the label's measured size, as the toolkit's text bitmaps are. */
void cairoTexts(benchmark::State& state) {
    gui::testing::FakeInterface ui;
    ui.backing().setScaleFactor(kScale);
    gui::LinuxText probe(ui);
    const std::string file = probe.fontFile();
    const int pixelHeight = gui::LinuxText::fontPixelHeight(kPointSize, kScale);
    static FT_Library library = nullptr;   // outlives cairo's caches
    FT_Face face = nullptr;
    if (file.empty() || (library == nullptr && FT_Init_FreeType(&library) != 0) ||
        FT_New_Face(library, file.c_str(), 0, &face) != 0) {
        state.SkipWithError("no face file");
        return;
    }
    cairo_font_face_t* cairoFace = cairo_ft_font_face_create_for_ft_face(face, 0);
    // cairo keeps the face as long as it caches fonts made from it, and closes it then.
    static const cairo_user_data_key_t faceKey{};
    cairo_font_face_set_user_data(cairoFace, &faceKey, face,
                                  [](void* f) { FT_Done_Face(static_cast<FT_Face>(f)); });
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    std::int64_t pixels = 0;
    for (auto _ : state) {
        for (const std::string& label : labels()) {
            // Measured on a scratch context first, as the size of the surface depends on it.
            cairo_surface_t* scratch = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
            cairo_t* measure = cairo_create(scratch);
            cairo_set_font_face(measure, cairoFace);
            cairo_set_font_size(measure, pixelHeight);
            cairo_set_font_options(measure, options);
            cairo_font_extents_t font;
            cairo_text_extents_t extents;
            cairo_font_extents(measure, &font);
            cairo_text_extents(measure, label.c_str(), &extents);
            cairo_destroy(measure);
            cairo_surface_destroy(scratch);
            const int width = static_cast<int>(std::ceil(extents.x_advance));
            const int height = static_cast<int>(std::ceil(font.ascent + font.descent));
            cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
            cairo_t* cr = cairo_create(surface);
            cairo_set_font_face(cr, cairoFace);
            cairo_set_font_size(cr, pixelHeight);
            cairo_set_font_options(cr, options);
            cairo_set_source_rgb(cr, 20 / 255.0, 20 / 255.0, 20 / 255.0);
            cairo_move_to(cr, 0, std::round(font.ascent));
            cairo_show_text(cr, label.c_str());
            cairo_surface_flush(surface);
            benchmark::DoNotOptimize(cairo_image_surface_get_data(surface));
            pixels += std::int64_t{width} * height;
            cairo_destroy(cr);
            cairo_surface_destroy(surface);
        }
    }
    state.counters["labels/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * kLabelCount,
                                                    benchmark::Counter::kIsRate);
    state.counters["pixels/label"] =
        static_cast<double>(pixels) / (static_cast<double>(state.iterations()) * kLabelCount);
    cairo_font_options_destroy(options);
    cairo_font_face_destroy(cairoFace);
}
BENCHMARK(cairoTexts)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
