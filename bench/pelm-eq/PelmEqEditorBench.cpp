// Pelm V90 series EQ's editor idle beside cairo, in the same run: the editor open without a window, each idle
// after the twelve gains changed (every slider and field moves) and a meter push of a new level (both meter
// pairs move), drawing what changed into its frame's pixels; beside cairo painting the same background part,
// handles, meter bars and field texts into an image surface of the editor's size. The meters' clock is a fake
// one that moves a tick each idle, so that they redraw every time.
#include "bench/common/ProcessorMain.h"
#include "platform/vstgui/CBitmap.h"
#include "platform/vstgui/CFont.h"
#include "products/pelm-eq/PelmEqEditor.h"
#include "products/pelm-eq/PelmEqEffect.h"
#include "products/pelm-eq/PelmLevelMeter.h"
#include "products/pelm-eq/PelmMeterBallistics.h"
#include "products/pelm-eq/PelmResources.h"
#include "products/pelm-eq/PelmValueText.h"

#include <benchmark/benchmark.h>
#include <cairo.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <vector>

namespace {

constexpr int kWidth = 588, kHeight = 211;
constexpr VstInt32 kGains = 12; // ten bands, input and output gain
constexpr std::size_t kPushFrames = 2646; // one meter push at 44.1 kHz
constexpr float kLevels[] = {0.9f, 0.25f, 1.2f, 0.05f, 0.5f};

std::int64_t tick = 0;
std::int64_t benchClock() {
    return tick;
}

/** The gain of index k at iteration i: every value differs from the one before, and so does every text. */
float gainValue(VstInt32 k, int i) {
    return static_cast<float>((i * 7 + k * 3) % 24) / 23.0f;
}

/** The slider and field rectangles' left edges, as the editor places them. */
int sliderLeft(VstInt32 k) {
    if (k == 10) return 30;
    if (k == 11) return 542;
    return 127 + 35 * k + (k >= 5 ? 1 : 0);
}
int fieldLeft(VstInt32 k) {
    if (k == 10) return 20;
    if (k == 11) return 533;
    return 118 + 35 * k + (k >= 5 ? 1 : 0);
}
int sliderBottom(VstInt32 k) {
    return k >= 10 ? 178 : 179;
}

struct Rig {
    Rig() : effect(nullptr), left(kPushFrames), right(kPushFrames), out(2, std::vector<float>(kPushFrames)) {
        pelm::PelmLevelMeter::setTickSource(benchClock);
        effect.setSampleRate(44100.0f);
        effect.resume();
        editor = static_cast<pelm::PelmEqEditor*>(effect.getEditor());
        editor->open(nullptr);
        editor->idle();
    }
    ~Rig() {
        editor->close();
        pelm::PelmLevelMeter::setTickSource(nullptr);
    }
    /** What the host and the audio thread do between two idles. */
    void change(int i) {
        for (VstInt32 k = 0; k < kGains; ++k)
            effect.setParameter(k, gainValue(k, i));
        const float level = kLevels[static_cast<std::size_t>(i) % std::size(kLevels)];
        for (std::size_t n = 0; n < kPushFrames; ++n)
            left[n] = right[n] = (n % 2 == 0 ? level : -level) * 0.7f;
        float* ins[2] = {left.data(), right.data()};
        float* outs[2] = {out[0].data(), out[1].data()};
        effect.processReplacing(ins, outs, static_cast<VstInt32>(kPushFrames));
        ++tick;
    }
    pelm::PelmEqEffect effect;
    pelm::PelmEqEditor* editor = nullptr;
    std::vector<float> left, right;
    std::vector<std::vector<float>> out;
};

void editorIdle(benchmark::State& state) {
    Rig rig;
    int i = 0;
    for (auto _ : state) {
        rig.change(i++);
        const auto start = std::chrono::steady_clock::now();
        rig.editor->idle();
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
}

/** A PNG resource as a cairo image surface (premultiplied). */
cairo_surface_t* surfaceOf(long id) {
    CBitmap::setResources(pelm::bitmapResources());
    CBitmap bitmap(id);
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, bitmap.getWidth(), bitmap.getHeight());
    cairo_surface_flush(surface);
    unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < bitmap.getHeight(); ++y)
        for (int x = 0; x < bitmap.getWidth(); ++x) {
            const std::uint32_t p = bitmap.getPixels()[y * bitmap.getWidth() + x];
            const std::uint32_t a = bitmap.hasAlpha() ? p >> 24 : 255u;
            const auto premultiplied = [a](std::uint32_t c) { return (c * a + 127) / 255; };
            reinterpret_cast<std::uint32_t*>(data + y * stride)[x] =
                a << 24 | premultiplied(p >> 16 & 0xFF) << 16 | premultiplied(p >> 8 & 0xFF) << 8 |
                premultiplied(p & 0xFF);
        }
    cairo_surface_mark_dirty(surface);
    return surface;
}

void paintAt(cairo_t* cr, cairo_surface_t* picture, double x, double y, double w, double h, double fromX = 0) {
    cairo_save(cr);
    cairo_rectangle(cr, x, y, w, h);
    cairo_clip(cr);
    cairo_set_source_surface(cr, picture, x - fromX, y);
    cairo_paint(cr);
    cairo_restore(cr);
}

/** The same changes, and cairo painting what the frame paints for them: the background over the area the
    changed controls cover, then the handles, the meters, the clip lights and the field texts. */
void cairoIdle(benchmark::State& state) {
    Rig rig; // the same effect and meters, for the same levels
    cairo_surface_t* panel = surfaceOf(pelm::PelmEqEditor::kBackgroundId);
    cairo_surface_t* handle = surfaceOf(pelm::PelmEqEditor::kSliderHandleId);
    cairo_surface_t* lit = surfaceOf(pelm::PelmEqEditor::kMeterId);
    cairo_surface_t* empty = surfaceOf(pelm::PelmEqEditor::kMeterEmptyId);
    cairo_surface_t* clip = surfaceOf(pelm::PelmEqEditor::kClipLightId);
    cairo_surface_t* target = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kWidth, kHeight);
    cairo_t* cr = cairo_create(target);
    cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, 11.0);
    pelm::PelmMeterBallistics meters[4] = {{228, 5}, {228, 5}, {228, 5}, {228, 5}};
    int i = 0;
    for (auto _ : state) {
        rig.change(i++);
        const auto start = std::chrono::steady_clock::now();
        float units[kGains];
        float levels[4];
        for (VstInt32 k = 0; k < kGains; ++k)
            units[k] = rig.effect.toUnits(k, rig.effect.getParameter(k));
        for (int m = 0; m < 4; ++m)
            levels[m] = rig.effect.meterLevel(m < 2 ? 1 : 2, m % 2);
        // The area the frame draws again: from the input field to the output slider, the meters' top to the
        // sliders' bottom.
        cairo_save(cr);
        cairo_rectangle(cr, 20, 16, 568 - 20, 179 - 16);
        cairo_clip(cr);
        cairo_set_source_surface(cr, panel, 0, 0);
        cairo_paint(cr);
        cairo_restore(cr);
        for (VstInt32 k = 0; k < kGains; ++k) {
            const double value = rig.effect.getParameter(k);
            const int top = 72 + static_cast<int>((1.0 - value) * (sliderBottom(k) - 72 - 24));
            paintAt(cr, handle, sliderLeft(k) + 2, top, 11, 24);
        }
        for (int m = 0; m < 4; ++m) {
            const double y = 16 + (m / 2) * 23 + (m % 2) * 5;
            meters[m].setLevel(levels[m], tick);
            const int length = meters[m].draw(tick);
            paintAt(cr, empty, 199, y, 228, 5);
            paintAt(cr, lit, 199, y, length, 5);
            paintAt(cr, clip, 427, y, 7, 5, levels[m] > 1.0f ? 7 : 0);
        }
        cairo_set_source_rgb(cr, 1.0, 1.0, 1.0);
        for (VstInt32 k = 0; k < kGains; ++k) {
            char text[pelm::kValueTextSize];
            pelm::formatGain(units[k], 35, text, sizeof text);
            cairo_text_extents_t extents;
            cairo_text_extents(cr, text, &extents);
            cairo_move_to(cr, fieldLeft(k) + (35 - extents.x_advance) / 2, 69);
            cairo_show_text(cr, text);
        }
        cairo_surface_flush(target);
        benchmark::DoNotOptimize(cairo_image_surface_get_data(target));
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    cairo_destroy(cr);
    cairo_surface_destroy(target);
    for (cairo_surface_t* s : {panel, handle, lit, empty, clip})
        cairo_surface_destroy(s);
}

BENCHMARK(editorIdle)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(cairoIdle)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    return benchmain::run(argc, argv);
}
