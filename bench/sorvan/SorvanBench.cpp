// Sorvan Maximizer beside its peers, in the same run: its VST 2 file beside Debian's ZaMaximX2 and LSP
// Limiter Stereo at 44.1 and 96 kHz in blocks of 512, as CPU time per second of stereo, on noise peaking at
// +6 dBFS (steady) and on a falling ramp whose loudest sample leaves the look-ahead every sample at the
// longest window (the worst case: a window rescanned on each exit would be rescanned every sample); the float
// and the double entry; and the 2048 frames of a cold start, whose averages are full sums every sample. The
// editor's full repaint (170 x 550, without a window) beside cairo painting the same film-strip frames and
// the program's name into an image surface.
#include "bench/common/PeerSeconds.h"
#include "bench/common/ProcessorMain.h"
#include "platform/vstgui/CBitmap.h"
#include "platform/vstgui/CFrame.h"
#include "platform/vstgui/CMovieBitmap.h"
#include "products/sorvan/Maximizer.h"
#include "products/sorvan/Sorvan.h"
#include "products/sorvan/SorvanControls.h"
#include "products/sorvan/SorvanGUI.h"
#include "products/sorvan/SorvanResources.h"

#include <benchmark/benchmark.h>
#include <cairo.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace {

using namespace sorvan;

constexpr const char* kSorvanPath = SORVAN_PLUGIN_PATH;
constexpr const char* kZaMaximPath = "/usr/lib/vst/ZaMaximX2-vst.so";
constexpr const char* kLspLimiterPath = "/usr/lib/vst/lsp-plugins/limiter-stereo.so";
constexpr std::int32_t kBlock = 512;
// A fall over this many samples, then a jump back up: longer than the longest look-ahead at 96 kHz.
constexpr std::size_t kRampFrames = 8192;

enum class Signal { noise, fallingRamp };

/** One second of a signal, in blocks, as both precisions. */
struct Stereo {
    Stereo(Signal signal, float rate)
        : frames(static_cast<std::size_t>(rate) / kBlock * kBlock), left(frames), right(frames),
          outLeft(kBlock), outRight(kBlock), leftDouble(frames), rightDouble(frames), outLeftDouble(kBlock),
          outRightDouble(kBlock) {
        std::uint32_t seed = 1;
        for (std::size_t i = 0; i < frames; ++i) {
            seed = seed * 1664525u + 1013904223u;
            if (signal == Signal::noise) {
                left[i] = 4.0f * (static_cast<float>(seed >> 8) / 16777216.0f - 0.5f);
                right[i] = -left[i];
            } else {
                left[i] = right[i] = 2.0f * (1.0f - static_cast<float>(i % kRampFrames) / kRampFrames);
            }
            leftDouble[i] = left[i];
            rightDouble[i] = right[i];
        }
    }
    std::size_t frames;
    std::vector<float> left, right, outLeft, outRight;
    std::vector<double> leftDouble, rightDouble, outLeftDouble, outRightDouble;
};

void playSecond(benchpeer::PeerPlugin& plugin, Stereo& signal, bool isDouble) {
    AEffect* e = plugin.effect;
    for (std::size_t at = 0; at < signal.frames; at += kBlock) {
        if (isDouble) {
            double* ins[2] = {&signal.leftDouble[at], &signal.rightDouble[at]};
            double* outs[2] = {signal.outLeftDouble.data(), signal.outRightDouble.data()};
            e->processDoubleReplacing(e, ins, outs, kBlock);
        } else {
            plugin.process(&signal.left[at], &signal.right[at], signal.outLeft.data(), signal.outRight.data(),
                           kBlock);
        }
    }
}

void timeFile(benchmark::State& state, const char* path, Signal kind, bool isOurs, bool isDouble = false) {
    const auto rate = static_cast<float>(state.range(0));
    const std::unique_ptr<benchpeer::PeerPlugin> plugin = benchpeer::openOrSkip(state, path, rate, kBlock);
    if (!plugin) return;
    // Ours at its first program; at the longest window for the worst case. The peers at their defaults.
    if (isOurs && kind == Signal::fallingRamp) plugin->effect->setParameter(plugin->effect, kTexture, 1.0f);
    Stereo signal(kind, rate);
    playSecond(*plugin, signal,
               isDouble); // the cold start and the level's rise are over before the clock runs
    for (auto _ : state) {
        playSecond(*plugin, signal, isDouble);
        benchmark::DoNotOptimize(signal.outLeft.data());
        benchmark::DoNotOptimize(signal.outLeftDouble.data());
    }
    state.SetLabel("per second of stereo");
}

void sorvanSteady(benchmark::State& state) {
    timeFile(state, kSorvanPath, Signal::noise, true);
}
void sorvanSteadyDouble(benchmark::State& state) {
    timeFile(state, kSorvanPath, Signal::noise, true, true);
}
void zaMaximX2Steady(benchmark::State& state) {
    timeFile(state, kZaMaximPath, Signal::noise, false);
}
void lspLimiterSteady(benchmark::State& state) {
    timeFile(state, kLspLimiterPath, Signal::noise, false);
}
void sorvanWorst(benchmark::State& state) {
    timeFile(state, kSorvanPath, Signal::fallingRamp, true);
}
void sorvanWorstDouble(benchmark::State& state) {
    timeFile(state, kSorvanPath, Signal::fallingRamp, true, true);
}
void zaMaximX2Worst(benchmark::State& state) {
    timeFile(state, kZaMaximPath, Signal::fallingRamp, false);
}
void lspLimiterWorst(benchmark::State& state) {
    timeFile(state, kLspLimiterPath, Signal::fallingRamp, false);
}

/** The cold start alone: a Texture change restarts it, and its 2048 frames (4 blocks) are timed. */
void sorvanColdStart(benchmark::State& state) {
    const auto rate = static_cast<float>(state.range(0));
    const std::unique_ptr<benchpeer::PeerPlugin> plugin =
        benchpeer::openOrSkip(state, kSorvanPath, rate, kBlock);
    if (!plugin) return;
    Stereo signal(Signal::noise, rate);
    AEffect* e = plugin->effect;
    playSecond(*plugin, signal, false);
    float texture = 1.0f;
    for (auto _ : state) {
        state.PauseTiming();
        texture = texture == 1.0f ? 0.99f : 1.0f; // both near the longest window: the longest full sums
        e->setParameter(e, kTexture, texture);
        state.ResumeTiming();
        for (int block = 0; block < Maximizer::kColdSamples / kBlock; ++block)
            plugin->process(&signal.left[static_cast<std::size_t>(block) * kBlock],
                            &signal.right[static_cast<std::size_t>(block) * kBlock], signal.outLeft.data(),
                            signal.outRight.data(), kBlock);
        benchmark::DoNotOptimize(signal.outLeft.data());
    }
    state.SetLabel("per cold start (2048 frames)");
}

/** The editor open without a window at a program's values, the meter showing some reduction. */
struct EditorRig {
    EditorRig() : effect(nullptr) {
        effect.setParameter(kMaximize, 0.6f);
        effect.setParameter(kTexture, 0.4f);
        effect.setParameter(kKnee, 0.3f);
        effect.setParameter(kRelease, 0.2f);
        effect.setParameter(kCeiling, 0.9f);
        editor = static_cast<SorvanGUI*>(effect.getEditor());
        editor->open(nullptr);
        editor->idle();
        editor->getMeter()->setValue(SorvanGUI::meterValue(9.0f));
        frame = editor->getFrame();
    }
    ~EditorRig() { editor->close(); }
    Sorvan effect;
    SorvanGUI* editor = nullptr;
    CFrame* frame = nullptr;
};

void editorRepaint(benchmark::State& state) {
    EditorRig rig;
    for (auto _ : state) {
        rig.frame->redraw();
        benchmark::DoNotOptimize(rig.frame->getPixels().data());
    }
    state.SetLabel("170 x 550");
}

/** A picture resource as a cairo image surface: premultiplied, or without alpha when the editor draws it
    opaque (cairo then copies it too). */
cairo_surface_t* surfaceOf(long id, bool isOpaque) {
    CBitmap::setResources(bitmapResources());
    CBitmap bitmap(id);
    if (isOpaque) bitmap.setNoAlpha();
    cairo_surface_t* surface = cairo_image_surface_create(isOpaque ? CAIRO_FORMAT_RGB24 : CAIRO_FORMAT_ARGB32,
                                                          bitmap.getWidth(), bitmap.getHeight());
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

/** The part of a film strip from (0, fromY), w x h, at (x, y). */
void paintPart(cairo_t* cr, cairo_surface_t* picture, int x, int y, int w, int h, int fromY) {
    cairo_save(cr);
    cairo_rectangle(cr, x, y, w, h);
    cairo_clip(cr);
    cairo_set_source_surface(cr, picture, x, y - fromY);
    cairo_paint(cr);
    cairo_restore(cr);
}

void cairoRepaint(benchmark::State& state) {
    EditorRig rig; // for the same frames and name
    struct Strip {
        long id;
        CControl* control;
        int frame;
        bool isOpaque = true;
    };
    std::vector<Strip> strips;
    for (int index = kMaximize; index < kParameterCount; ++index)
        strips.push_back({kMaximizePicture + index - kMaximize, rig.editor->knob(index),
                          rig.editor->knob(index)->frameOfValue()});
    strips.push_back({kMeterPicture, rig.editor->getMeter(), rig.editor->getMeter()->frameOfValue()});
    strips.push_back({kLampPicture, rig.editor->getLamp(), rig.editor->getLamp()->frameOfValue(), false});
    strips.push_back({kOnOffPicture, rig.editor->parameterControl(kOnOff), 0, false});
    strips.push_back({kFileOnPicture, rig.editor->getFileMenu(), 0, false});
    std::vector<cairo_surface_t*> pictures;
    for (const Strip& strip : strips)
        pictures.push_back(surfaceOf(strip.id, strip.isOpaque));
    cairo_surface_t* background = surfaceOf(kBackgroundPicture, true);
    char name[256] = {};
    rig.editor->getProgramMenu()->getEntry(rig.editor->getProgramMenu()->getCurrent(), name);
    cairo_surface_t* target =
        cairo_image_surface_create(CAIRO_FORMAT_RGB24, SorvanGUI::kWidth, SorvanGUI::kHeight);
    cairo_t* cr = cairo_create(target);
    cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, 9.0);
    for (auto _ : state) {
        cairo_set_source_surface(cr, background, 0, 0);
        cairo_paint(cr);
        for (std::size_t k = 0; k < strips.size(); ++k) {
            const CRect r = strips[k].control->getViewSize();
            paintPart(cr, pictures[k], r.left, r.top, r.width(), r.height(), strips[k].frame * r.height());
        }
        cairo_text_extents_t extents;
        cairo_text_extents(cr, name, &extents);
        cairo_set_source_rgb(cr, 226 / 255.0, 230 / 255.0, 236 / 255.0);
        cairo_move_to(cr, 85.5 - extents.width / 2, 15);
        cairo_show_text(cr, name);
        cairo_surface_flush(target);
        benchmark::DoNotOptimize(cairo_image_surface_get_data(target));
    }
    cairo_destroy(cr);
    cairo_surface_destroy(target);
    cairo_surface_destroy(background);
    for (cairo_surface_t* picture : pictures)
        cairo_surface_destroy(picture);
    state.SetLabel("170 x 550");
}

void rates(benchmark::internal::Benchmark* b) {
    for (const int rate : {44100, 96000})
        b->Arg(rate);
    b->Unit(benchmark::kMicrosecond);
}

BENCHMARK(sorvanSteady)->Apply(rates);
BENCHMARK(sorvanSteadyDouble)->Apply(rates);
BENCHMARK(zaMaximX2Steady)->Apply(rates);
BENCHMARK(lspLimiterSteady)->Apply(rates);
BENCHMARK(sorvanWorst)->Apply(rates);
BENCHMARK(sorvanWorstDouble)->Apply(rates);
BENCHMARK(zaMaximX2Worst)->Apply(rates);
BENCHMARK(lspLimiterWorst)->Apply(rates);
BENCHMARK(sorvanColdStart)->Apply(rates);
BENCHMARK(editorRepaint)->Unit(benchmark::kMicrosecond);
BENCHMARK(cairoRepaint)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    return benchmain::run(argc, argv);
}
