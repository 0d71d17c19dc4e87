// Duskhall beside its peer, in the same run: the crowd (its VST 2 file, 59 members, solo off, spread 1) beside
// Debian's Dragonfly Hall at 44.1 and 96 kHz in blocks of 512, as CPU time per second of stereo noise; and the
// engine's block at the bottom of a master fade (reset, re-derivation and a diffuser rebuilt for a new spread)
// beside an ordinary block of the same crowd; and the crowd panel's redraw (59 members, the offscreen picture
// rebuilt) and the help view's redraw (steady, and scrolled by a line each time) beside cairo painting the same
// pictures, dots and text into an image surface.
#include "bench/common/PeerSeconds.h"
#include "bench/common/ProcessorMain.h"
#include "platform/vstgui/CBitmap.h"
#include "platform/vstgui/CDrawContext.h"
#include "products/duskhall/CrowdEngine.h"
#include "products/duskhall/DuskhallResources.h"
#include "products/duskhall/EffectEditor.h"
#include "products/duskhall/EffectVST.h"
#include "products/duskhall/PanelCrowd.h"

#include <benchmark/benchmark.h>
#include <cairo.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace duskhall::layout;

constexpr const char* kDuskhallPath = DUSKHALL_PLUGIN_PATH;
constexpr const char* kDragonflyHallPath = "/usr/lib/lxvst/DragonflyHallReverb-vst.so";
constexpr std::int32_t kBlock = 512;

using benchpeer::Noise;

/** One second of stereo noise through a file per iteration, once `prepare` has set it up. */
template <typename Prepare>
void playFile(benchmark::State& state, const char* path, Prepare prepare) {
    const auto rate = static_cast<float>(state.range(0));
    const std::unique_ptr<benchpeer::PeerPlugin> plugin = benchpeer::openOrSkip(state, path, rate, kBlock);
    if (!plugin) return;
    prepare(*plugin);
    Noise noise(kBlock);
    const auto playBlock = [&] { benchpeer::playBlock(*plugin, noise); };
    // The fades that the settings started are over before the clock runs.
    benchpeer::playSecond(rate, noise, playBlock);
    benchpeer::timeSeconds(state, rate, noise, playBlock);
}

void duskhall(benchmark::State& state) {
    playFile(state, kDuskhallPath, [](benchpeer::PeerPlugin& plugin) {
        plugin.set(kPopulation, 1.0f, "");
        plugin.set(kSolo, 0.0f, "");
        plugin.set(kAllpassSpread, 1.0f, "");
    });
}

void dragonflyHall(benchmark::State& state) {
    playFile(state, kDragonflyHallPath, [](benchpeer::PeerPlugin&) {});
}

void rates(benchmark::internal::Benchmark* b) {
    for (const int rate : {44100, 96000})
        b->Arg(rate);
    b->Unit(benchmark::kMicrosecond);
}

/** The crowd of the file's benchmark, driven through the engine so that one block can be timed alone. */
struct Crowd {
    Crowd() {
        engine.selectProgram(0, 44100.0f);
        engine.prepareBuffers();
        engine.setValue(kPopulation, 1.0f);
        engine.setValue(kSolo, 0.0f);
        engine.setValue(kAllpassSpread, 1.0f);
        for (int b = 0; b < 60; ++b)
            block();
    }
    void block() {
        const float* ins[2] = {noise.left.data(), noise.right.data()};
        float* outs[2] = {noise.outLeft.data(), noise.outRight.data()};
        engine.process(ins, outs, 2, 2, kBlock);
    }
    double timedBlock() {
        const auto start = std::chrono::steady_clock::now();
        block();
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    duskhall::CrowdEngine engine;
    Noise noise{kBlock};
};

void ordinaryBlock(benchmark::State& state) {
    Crowd crowd;
    for (auto _ : state)
        state.SetIterationTime(crowd.timedBlock());
}

void fadeBottomBlock(benchmark::State& state) {
    Crowd crowd;
    // 5000 samples down: the bottom falls in the tenth block of 512.
    constexpr int kBlocksBeforeBottom = 5000 / kBlock;
    float spread = 1.0f;
    for (auto _ : state) {
        spread = spread == 1.0f ? 0.98f : 1.0f;
        crowd.engine.setValue(kAllpassSpread, spread);
        for (int b = 0; b < kBlocksBeforeBottom; ++b)
            crowd.block();
        state.SetIterationTime(crowd.timedBlock());
        for (int b = 0; b < 12; ++b)
            crowd.block();
    }
}

/** The editor open without a window, 59 members shown, and a frame-sized picture to draw the panel into. */
struct PanelRig {
    PanelRig() : effect(nullptr), pixels(512 * 408), context(pixels.data(), 512, 408, 512) {
        effect.setParameter(kPopulation, 1.0f);
        editor = static_cast<duskhall::EffectEditor*>(effect.getEditor());
        editor->open(nullptr);
        editor->idle();
        panel = editor->getPanel();
    }
    ~PanelRig() { editor->close(); }
    duskhall::EffectVST effect;
    duskhall::EffectEditor* editor = nullptr;
    duskhall::PanelCrowd* panel = nullptr;
    std::vector<std::uint32_t> pixels;
    CDrawContext context;
};

void crowdRedraw(benchmark::State& state) {
    PanelRig rig;
    for (auto _ : state) {
        rig.panel->markForRedraw();
        rig.panel->draw(&rig.context);
        benchmark::DoNotOptimize(rig.pixels.data());
    }
}

void helpRedraw(benchmark::State& state) {
    PanelRig rig;
    rig.panel->setMode(duskhall::PanelCrowd::kHelpMode);
    rig.panel->draw(&rig.context); // the text is prepared at the first draw
    for (auto _ : state) {
        rig.panel->draw(&rig.context);
        benchmark::DoNotOptimize(rig.pixels.data());
    }
}

/** Every redraw a line further or back: the page is drawn again each time. */
void helpScrollRedraw(benchmark::State& state) {
    PanelRig rig;
    rig.panel->setMode(duskhall::PanelCrowd::kHelpMode);
    rig.panel->draw(&rig.context);
    duskhall::HelpView& help = rig.panel->getHelp();
    bool isDown = true;
    for (auto _ : state) {
        help.mouseDown(isDown ? CPoint{340, 260} : CPoint{340, 30});
        help.mouseUp();
        isDown = !isDown;
        rig.panel->draw(&rig.context);
        benchmark::DoNotOptimize(rig.pixels.data());
    }
}

/** A PNG resource as a cairo image surface (premultiplied). */
cairo_surface_t* surfaceOf(long id) {
    CBitmap::setResources(duskhall::bitmapResources());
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

/** The part of a picture from (0, fromY), w x h, at (x, y). */
void paintPart(cairo_t* cr, cairo_surface_t* picture, int x, int y, int w, int h, int fromY, double alpha = 1.0) {
    cairo_save(cr);
    cairo_rectangle(cr, x, y, w, h);
    cairo_clip(cr);
    cairo_set_source_surface(cr, picture, x, y - fromY);
    cairo_paint_with_alpha(cr, alpha);
    cairo_restore(cr);
}

void cairoCrowd(benchmark::State& state) {
    PanelRig rig; // for the same program and positions
    const duskhall::Program& program = rig.effect.crowd().program();
    cairo_surface_t* panel = surfaceOf(129);
    cairo_surface_t* dots = surfaceOf(130);
    cairo_surface_t* marker = surfaceOf(131);
    cairo_surface_t* across = surfaceOf(137);
    cairo_surface_t* upwards = surfaceOf(136);
    cairo_surface_t* target = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 512, 408);
    cairo_t* cr = cairo_create(target);
    const int shown = duskhall::PanelCrowd::shownMembers(program);
    for (auto _ : state) {
        cairo_set_source_surface(cr, panel, 2, 2);
        cairo_paint(cr);
        paintPart(cr, across, 2 + 24, 2 + 270, 64, 11, 0);
        paintPart(cr, upwards, 2 + 4, 2 + 290 - 32 - 64, 11, 64, 0);
        for (int member = 0; member < shown; ++member) {
            const CPoint at = duskhall::PanelCrowd::memberPosition(program, member, 0, 352, 290);
            paintPart(cr, dots, 2 + at.x - 12, 2 + at.y - 9, 23, 19, 0);
        }
        const CPoint at = duskhall::PanelCrowd::memberPosition(program, 0, 0, 352, 290);
        paintPart(cr, marker, 2 + at.x - 17, 2 + at.y - 18, 36, 36, 0, 200.0 / 255.0);
        paintPart(cr, dots, 2 + at.x - 12, 2 + at.y - 9, 23, 19, 2 * 19);
        cairo_surface_flush(target);
        benchmark::DoNotOptimize(cairo_image_surface_get_data(target));
    }
    cairo_destroy(cr);
    cairo_surface_destroy(target);
    for (cairo_surface_t* s : {panel, dots, marker, across, upwards})
        cairo_surface_destroy(s);
}

void cairoHelp(benchmark::State& state) {
    PanelRig rig; // for the same prepared lines
    rig.panel->setMode(duskhall::PanelCrowd::kHelpMode);
    rig.panel->draw(&rig.context);
    const std::vector<std::string>& lines = rig.panel->getHelp().getLines();
    cairo_surface_t* panel = surfaceOf(129);
    cairo_surface_t* up = surfaceOf(145);
    cairo_surface_t* down = surfaceOf(144);
    cairo_surface_t* target = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 512, 408);
    cairo_t* cr = cairo_create(target);
    cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, 10.0);
    const int count = std::min(static_cast<int>(lines.size()), 290 / 12 + 8);
    for (auto _ : state) {
        cairo_set_source_surface(cr, panel, 2, 2);
        cairo_paint(cr);
        cairo_save(cr);
        cairo_rectangle(cr, 2, 14, 352, 290 - 16);
        cairo_clip(cr);
        for (int k = 0; k < count; ++k) {
            const std::string& line = lines[static_cast<std::size_t>(k)];
            const double top = 2 + 12 + 12 * k;
            if (line.find('#') != std::string::npos) {
                cairo_set_source_rgb(cr, 153 / 255.0, 179 / 255.0, 212 / 255.0);
                cairo_rectangle(cr, 8, top + 6, 120, 1);
                cairo_fill(cr);
                continue;
            }
            if (line.find(':') != std::string::npos)
                cairo_set_source_rgb(cr, 1.0, 1.0, 1.0);
            else
                cairo_set_source_rgb(cr, 185 / 255.0, 211 / 255.0, 244 / 255.0);
            cairo_move_to(cr, 8, top + 9);
            cairo_show_text(cr, line.c_str());
        }
        cairo_restore(cr);
        cairo_set_source_rgb(cr, 49 / 255.0, 82 / 255.0, 112 / 255.0);
        cairo_rectangle(cr, 2 + 333, 2 + 49, 17, 290 - 88);
        cairo_fill(cr);
        cairo_set_source_rgb(cr, 153 / 255.0, 179 / 255.0, 212 / 255.0);
        cairo_rectangle(cr, 2 + 333, 2 + 49, 17, 7);
        cairo_fill(cr);
        paintPart(cr, up, 2 + 333, 2 + 20, 17, 29, 0);
        paintPart(cr, down, 2 + 333, 2 + 251, 17, 29, 0);
        cairo_surface_flush(target);
        benchmark::DoNotOptimize(cairo_image_surface_get_data(target));
    }
    cairo_destroy(cr);
    cairo_surface_destroy(target);
    for (cairo_surface_t* s : {panel, up, down})
        cairo_surface_destroy(s);
}

BENCHMARK(duskhall)->Apply(rates);
BENCHMARK(dragonflyHall)->Apply(rates);
BENCHMARK(ordinaryBlock)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(fadeBottomBlock)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(crowdRedraw)->Unit(benchmark::kMicrosecond);
BENCHMARK(cairoCrowd)->Unit(benchmark::kMicrosecond);
BENCHMARK(helpRedraw)->Unit(benchmark::kMicrosecond);
BENCHMARK(helpScrollRedraw)->Unit(benchmark::kMicrosecond);
BENCHMARK(cairoHelp)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    return benchmain::run(argc, argv);
}
