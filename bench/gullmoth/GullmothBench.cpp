// Gullmoth Reverb beside its peers, in the same run: the echo (its VST 2 file) beside Debian's ZamDelay at 44.1
// and 96 kHz in blocks of 64 and 512, as CPU time per second of stereo noise; the editor's full repaint
// (500 x 402: background, four knob frames with their colour key, two switches and the learn outline) beside
// cairo painting the same bitmaps, frames and outline into an image surface.
#include "bench/common/PeerSeconds.h"
#include "bench/common/ProcessorMain.h"
#include "platform/vstgui/CBitmap.h"
#include "platform/vstgui/CControl.h"
#include "platform/vstgui/CFrame.h"
#include "products/gullmoth/GullmothBitmaps.h"
#include "products/gullmoth/GullmothReverbEditor.h"
#include "products/gullmoth/GullmothReverbEffect.h"
#include "products/gullmoth/LearnFrame.h"

#include <benchmark/benchmark.h>
#include <cairo.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr const char* kGullmothPath = GULLMOTH_PLUGIN_PATH;
constexpr const char* kZamDelayPath = "/usr/lib/vst/ZamDelay-vst.so";

using benchpeer::Noise;

/** One second of stereo noise in blocks through our file per iteration. */
void gullmoth(benchmark::State& state) {
    const auto rate = static_cast<float>(state.range(0));
    const auto block = static_cast<std::int32_t>(state.range(1));
    const std::unique_ptr<benchpeer::PeerPlugin> plugin = benchpeer::openOrSkip(state, kGullmothPath, rate, block);
    if (!plugin) return;
    Noise noise(block);
    benchpeer::timeSeconds(state, rate, noise, [&] { benchpeer::playBlock(*plugin, noise); });
}

/** ZamDelay is a mono effect: one instance a channel makes the stereo echo. */
void zamDelay(benchmark::State& state) {
    const auto rate = static_cast<float>(state.range(0));
    const auto block = static_cast<std::int32_t>(state.range(1));
    std::unique_ptr<benchpeer::PeerPlugin> channels[2];
    for (auto& channel : channels) {
        channel = benchpeer::openOrSkip(state, kZamDelayPath, rate, block, 1);
        if (!channel) return;
    }
    Noise noise(block);
    benchpeer::timeSeconds(
        state, rate, noise,
        [&] {
            channels[0]->process(noise.left.data(), noise.left.data(), noise.outLeft.data(), noise.outLeft.data(),
                                 block);
            channels[1]->process(noise.right.data(), noise.right.data(), noise.outRight.data(),
                                 noise.outRight.data(), block);
        },
        "per second of stereo (two mono instances)");
}

void rates(benchmark::internal::Benchmark* b) {
    for (const int rate : {44100, 96000})
        for (const int block : {64, 512})
            b->Args({rate, block});
    b->Unit(benchmark::kMicrosecond);
}

/** The editor's view tree in a frame without a window, the Depth knob learning. */
struct EditorRig {
    EditorRig() : effect(nullptr) {
        editor = static_cast<GullmothReverbEditor*>(effect.getEditor());
        editor->open(nullptr);
        for (int tag = 0; tag < 6; ++tag)
            editor->control(tag)->setValue(0.37f + 0.1f * static_cast<float>(tag % 3));
        editor->learnFrame()->setHighlighted(editor->control(3));
    }
    ~EditorRig() { editor->close(); }
    GullmothReverbEffect effect;
    GullmothReverbEditor* editor;
};

void editorRepaint(benchmark::State& state) {
    EditorRig rig;
    CFrame* frame = rig.editor->getFrame();
    for (auto _ : state) {
        frame->redraw();
        benchmark::DoNotOptimize(frame->getPixels().data());
    }
}

/** A bitmap as a cairo image surface; the colour key becomes transparent. */
cairo_surface_t* surfaceOf(long id) {
    CBitmap bitmap(id);
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, bitmap.getWidth(), bitmap.getHeight());
    cairo_surface_flush(surface);
    unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < bitmap.getHeight(); ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(data + y * stride);
        for (int x = 0; x < bitmap.getWidth(); ++x) {
            const std::uint32_t p = bitmap.getPixels()[y * bitmap.getWidth() + x];
            row[x] = p == 0xFF00FFu ? 0u : (0xFF000000u | p);
        }
    }
    cairo_surface_mark_dirty(surface);
    return surface;
}

void cairoRepaint(benchmark::State& state) {
    CBitmap::setResources(gullmothBitmaps());
    struct Part {
        long id;
        int left, top, right, bottom, frameHeight, frame;
    };
    const Part parts[] = {
        {10001, 55, 130, 142, 291, 161, 13},  {10002, 162, 133, 249, 294, 161, 17},
        {10003, 264, 134, 351, 295, 161, 21}, {10004, 369, 135, 456, 296, 161, 13},
        {10006, 315, 97, 421, 127, 30, 1},    {10005, 120, 0, 363, 64, 64, 0},
    };
    cairo_surface_t* background = surfaceOf(10000);
    std::vector<cairo_surface_t*> sources;
    for (const Part& part : parts)
        sources.push_back(surfaceOf(part.id));
    cairo_surface_t* target = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 500, 402);
    cairo_t* cr = cairo_create(target);
    for (auto _ : state) {
        cairo_set_source_surface(cr, background, 0, 0);
        cairo_paint(cr);
        for (std::size_t i = 0; i < std::size(parts); ++i) {
            const Part& p = parts[i];
            cairo_save(cr);
            cairo_rectangle(cr, p.left, p.top, p.right - p.left, p.bottom - p.top);
            cairo_clip(cr);
            cairo_set_source_surface(cr, sources[i], p.left, p.top - p.frame * p.frameHeight);
            cairo_paint(cr);
            cairo_restore(cr);
        }
        cairo_set_line_width(cr, 1.0);
        cairo_set_source_rgb(cr, 1.0, 1.0, 1.0);
        cairo_rectangle(cr, 369.5, 135.5, 86.0, 160.0);
        cairo_stroke(cr);
        cairo_surface_flush(target);
        benchmark::DoNotOptimize(cairo_image_surface_get_data(target));
    }
    cairo_destroy(cr);
    cairo_surface_destroy(target);
    for (cairo_surface_t* s : sources)
        cairo_surface_destroy(s);
    cairo_surface_destroy(background);
}

BENCHMARK(gullmoth)->Apply(rates);
BENCHMARK(zamDelay)->Apply(rates);
BENCHMARK(editorRepaint)->Unit(benchmark::kMicrosecond);
BENCHMARK(cairoRepaint)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    return benchmain::run(argc, argv);
}
