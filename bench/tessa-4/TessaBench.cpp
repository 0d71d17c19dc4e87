// Tessa-4's processing beside Debian's LSP Parametric Equalizer x16 Stereo and ZamEQ2 (VST 2, loaded as a host
// loads them) at 44.1, 96 and 192 kHz; the chart's full recompute; the form's full repaint beside cairo painting
// the same pictures, lines and texts. All in the same run.
#include "bench/common/ProcessorMain.h"
#include "bench/common/VstPeer.h"
#include "products/tessa-4/TessaArtwork.h"
#include "products/tessa-4/TessaEditor.h"
#include "products/tessa-4/TessaPlugin.h"
#include "products/tessa-4/TessaResponse.h"

#include <benchmark/benchmark.h>
#include <cairo.h>

#include <array>
#include <chrono>
#include <ctime>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace tessa4;
using benchpeer::Band;
using benchpeer::PeerPlugin;

constexpr const char* kLspPath = "/usr/lib/vst/lsp-plugins/para-equalizer-x16-stereo.so";
constexpr const char* kZamPath = "/usr/lib/vst/ZamEQ2-vst.so";
// Frames per process call. The noise buffers are sized by it and timeBlocks scales by it, so every
// processing row must be driven with exactly this many frames.
constexpr std::int32_t kBlock = 512;
constexpr std::array<Band, 5> kBands = {{{100.0f, 4.0f}, {400.0f, -3.0f}, {1000.0f, 6.0f}, {3000.0f, -4.0f},
                                         {8000.0f, 3.0f}}};
// Both cuts at 48 dB/oct: four second-order sections each, in Tessa-4 and in the peer alike.
constexpr double kLowCutHz = 30.0;
// setCuts checks the peer's displayed text against literals, so a change here or to kLowCutHz also
// needs the matching "16000" or "30.0" changed there.
constexpr double kHighCutHz = 16000.0;

// The seed is fixed, so each row processes identical samples. The top 24 bits of the generator,
// divided by 2^24, give 0 up to but not including 1, and subtracting 0.5 centres that on zero. The
// unsigned multiplication is meant to wrap.
struct Noise {
    Noise() : left(kBlock), right(kBlock), outLeft(kBlock), outRight(kBlock) {
        std::uint32_t seed = 1;
        for (std::size_t i = 0; i < left.size(); ++i) {
            seed = seed * 1664525u + 1013904223u;
            left[i] = static_cast<float>(seed >> 8) / 16777216.0f - 0.5f;
            // The right channel is the left at half level, so the two channels carry different
            // sample values.
            right[i] = 0.5f * left[i];
        }
    }
    std::vector<float> left, right, outLeft, outRight;
};

/** The CPU time one second of stereo costs, as counters: seconds per second and the ratio to a named row. */
std::map<std::string, double> secondsPerSecond;

// This clock advances only while the calling thread runs, so work a plug-in handed to another
// thread would not be counted.
double threadSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}

/** The thread's CPU time, so that other load on the machine does not count. */
template <class Process> double timeBlocks(benchmark::State& state, double sampleRate, Process&& process) {
    const double start = threadSeconds();
    for (auto _ : state) {
        process();
        // Makes the compiler treat the output buffers as read, so the writes of process() cannot
        // be dropped.
        benchmark::ClobberMemory();
    }
    const double elapsed = threadSeconds() - start;
    // The lower bound of 1 avoids dividing by zero when no iteration ran.
    const double perBlock = elapsed / static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
    // A second holds sampleRate / kBlock blocks. At 44100 Hz that is about 86.1, so a block
    // costing 10 microseconds gives about 0.00086 CPU seconds per second of audio.
    const double perSecond = perBlock * sampleRate / kBlock;
    state.counters["cpuPerSecond"] = perSecond;
    // Counts samples over both channels, which makes 1024 per iteration.
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kBlock * 2);
    return perSecond;
}

// Joins row and whole-number rate, as in "steady44100". Writers and readers of secondsPerSecond
// must use the same row word, or the ratio is silently left out.
std::string rateKey(const char* row, double rate) { return std::string(row) + std::to_string(static_cast<int>(rate)); }

// Places a frequency on a logarithmic 0 to 1 scale between the parameter's limits. With limits of
// 20 and 20000, for example, 200 would give 1/3. Frequencies outside the limits are clamped to 0
// or 1. The index k is the one without a channel offset, so both channels share the first
// channel's limits.
float normalisedFrequency(int k, double hz) {
    const auto i = static_cast<std::size_t>(k);
    return static_cast<float>(std::log(std::clamp(hz, kMinimum[i], kMaximum[i]) / kMinimum[i]) / std::log(kMaximum[i] / kMinimum[i]));
}

/** Tessa-4 with every band on at the bands' gains and both cuts at 48 dB/oct. */
std::unique_ptr<APlugin> makeTessa(double rate) {
    auto fx = std::make_unique<APlugin>(nullptr);
    AEffect* e = fx->getAeffect();
    // The sample rate is sent before processing is first switched on, and the sequence below ends
    // with it on, which processReplacing needs.
    e->dispatcher(e, effSetSampleRate, 0, 0, nullptr, static_cast<float>(rate));
    e->dispatcher(e, effMainsChanged, 0, 1, nullptr, 0.0f);
    e->dispatcher(e, effMainsChanged, 0, 0, nullptr, 0.0f);
    e->dispatcher(e, effMainsChanged, 0, 1, nullptr, 0.0f);
    for (int ch = 0; ch < 2; ++ch)
        for (int b = 0; b < 5; ++b) {
            const int offset = ch * kChannelParameters;
            // Gain maps linearly from -20..20 dB to 0..1, so 4 dB becomes 0.6 and -3 dB becomes
            // 0.425.
            fx->setParameter(offset + kGain1 + b, static_cast<float>((kBands[static_cast<std::size_t>(b)].gainDb + 20.0) / 40.0));
            fx->setParameter(offset + kFreq1 + b, normalisedFrequency(kFreq1 + b, kBands[static_cast<std::size_t>(b)].hz));
            fx->setParameter(offset + kFreqLowCut, normalisedFrequency(kFreqLowCut, kLowCutHz));
            fx->setParameter(offset + kFreqHighCut, normalisedFrequency(kFreqHighCut, kHighCutHz));
        }
    // The switches and slopes below are addressed without a channel offset, unlike the gains and
    // frequencies above.
    for (int b = 0; b < 5; ++b)
        fx->setParameter(kOn1 + b, 1.0f);
    fx->setParameter(kLowSlope, 1.0f);
    fx->setParameter(kHighSlope, 1.0f);
    return fx;
}

/** What the gliding rows send at each glide's start. */
enum class Glide { none, sameValues, otherValues };

// Measures one Tessa-4 row. The plug-in is built and run until settled before timing starts; the
// gliding rows then resend a whole program from inside the timed loop, so the cost of those
// setParameter calls is part of their result.
void tessa(benchmark::State& state, double rate, Glide glide) {
    const bool isGliding = glide != Glide::none;
    auto fx = makeTessa(rate);
    Noise noise;
    float* ins[2] = {noise.left.data(), noise.right.data()};
    float* outs[2] = {noise.outLeft.data(), noise.outRight.data()};
    const int n = fx->processing().smoothLength();
    // Plays at least two smoothing lengths so that the glide caused by makeTessa's settings is
    // over. With n = 1000 the bound is 2000 / 512 + 1 = 4, which gives five blocks or 2560 frames.
    for (int i = 0; i <= 2 * n / kBlock + 1; ++i)
        fx->processReplacing(ins, outs, kBlock);
    // Starting at n makes the condition in the loop true for the first timed block, so a gliding
    // row glides from the start.
    int sinceTrigger = n;
    const auto values = fx->currentValues();
    // The other program: every section's frequency, quality and gain a little off the first's, so that no
    // smoother ever settles.
    auto otherValues = values;
    for (int ch = 0; ch < 2; ++ch)
        for (int k = 0; k < kChannelParameters; ++k) {
            float& v = otherValues[static_cast<std::size_t>(ch * kChannelParameters + k)];
            // Values above 0.5 go down and the others go up, so a value within 0 to 1 stays within
            // it: 0.6 becomes 0.55 and 0.425 becomes 0.475.
            v = v > 0.5f ? v - 0.05f : v + 0.05f;
        }
    bool isOther = false;
    const double seconds = timeBlocks(state, rate, [&] {
        // A program change each glide keeps every section gliding.
        if (isGliding && sinceTrigger + kBlock > n) {
            // Toggles for otherValues, beginning with the shifted program since the plug-in has
            // settled on the first. For sameValues it stays false and the same program is sent
            // again.
            isOther = glide == Glide::otherValues && !isOther;
            const auto& program = isOther ? otherValues : values;
            for (int i = 0; i < kParameterCount; ++i)
                fx->setParameter(i, program[static_cast<std::size_t>(i)]);
            // The trigger comes before a block that would run past the glide's end. With n = 2000
            // the count reaches 1536 after three blocks, and 1536 + 512 exceeds 2000, so a program
            // is sent every third block.
            sinceTrigger = 0;
        }
        fx->processReplacing(ins, outs, kBlock);
        sinceTrigger += kBlock;
    });
    state.SetLabel(glide == Glide::none          ? "steady, 5 bands, cuts 48 dB/oct"
                   : glide == Glide::sameValues ? "every section gliding, values sent again"
                                                : "every section gliding to other values");
    // The otherValues row is not stored, because it would overwrite the sameValues result under
    // the same "glide" key.
    if (glide != Glide::otherValues) secondsPerSecond[rateKey(isGliding ? "glide" : "steady", rate)] = seconds;
    const auto lsp = secondsPerSecond.find(rateKey("lsp", rate));
    // Looking up with find leaves the counter out when the peer's row did not run, for instance
    // when it was filtered out. A value of 0.5 means half the peer's CPU time.
    if (!isGliding && lsp != secondsPerSecond.end()) state.counters["vsLSP"] = seconds / lsp->second;
    const auto steady = secondsPerSecond.find(rateKey("steady", rate));
    if (isGliding && steady != secondsPerSecond.end()) state.counters["vsSteady"] = seconds / steady->second;
}

/** The peer's bands after the bells: a high-pass and a low-pass of slope x4 (four second-order sections, 48
    dB/oct) at the cut frequencies Tessa-4 runs with. */
bool setCuts(PeerPlugin& lsp, std::string& error) {
    // The five bells are followed by the cuts, so these use the parameter suffixes 5 and 6, as in
    // "ft_5" and "ft_6".
    const std::size_t first = kBands.size();
    const struct {
        const char* type;
        double hz;
        const char* shown;
    } cuts[] = {{"Hi-pass", kLowCutHz, "30.0"}, {"Lo-pass", kHighCutHz, "16000"}};
    for (std::size_t i = 0; i < 2; ++i) {
        const std::string n = std::to_string(first + i);
        // Finds the parameter by name, computes its value from the index and has the peer confirm
        // the displayed text. On failure it leaves the reason in error, naming the parameter.
        const auto set = [&](const std::string& name, const auto& valueFor, const char* expected) {
            const VstInt32 index = lsp.parameterNamed(name);
            if (index >= 0 && lsp.set(index, valueFor(index), expected)) return true;
            error = "peer parameter " + name + " does not take " + expected;
            return false;
        };
        const auto label = [&](const char* text) { return [&lsp, text](VstInt32 index) { return lsp.valueShowing(index, text); }; };
        // The chain stops at the first parameter that fails, so error describes that one.
        if (!set("ft_" + n, label(cuts[i].type), cuts[i].type) || !set("fm_" + n, label("RLC (BT"), "RLC") ||
            !set("s_" + n, label("x4"), "x4") ||
            !set("f_" + n, [&](VstInt32 index) { return lsp.valueOf(index, cuts[i].hz); }, cuts[i].shown))
            return false;
    }
    return true;
}

// Opens and settles a peer, then times it on the same noise as Tessa-4. LSP is set to the same
// bands and cuts, while ZamEQ2 keeps its default settings, so its row is not a like-for-like
// setting.
void peer(benchmark::State& state, const char* path, double rate, bool isLsp) {
    std::string error;
    // ZamEQ2 is a mono effect: one instance a channel, as a host runs it on a stereo track.
    std::unique_ptr<PeerPlugin> left = PeerPlugin::open(path, static_cast<float>(rate), kBlock, error, isLsp ? 2 : 1);
    std::unique_ptr<PeerPlugin> right =
        isLsp || !left ? nullptr : PeerPlugin::open(path, static_cast<float>(rate), kBlock, error, 1);
    // Dropping the instance when it cannot be configured sends that case through the same skip as
    // a failed load, so a wrongly set peer is not measured.
    if (left && isLsp && (!benchpeer::setBells(*left, kBands, 1.0f, error) || !setCuts(*left, error))) left.reset();
    if (!left || (!isLsp && !right)) {
        state.SkipWithError(error.c_str());
        return;
    }
    Noise noise;
    const auto play = [&] {
        if (isLsp) {
            left->process(noise.left.data(), noise.right.data(), noise.outLeft.data(), noise.outRight.data(), kBlock);
            return;
        }
        float* inL[1] = {noise.left.data()};
        float* outL[1] = {noise.outLeft.data()};
        float* inR[1] = {noise.right.data()};
        float* outR[1] = {noise.outRight.data()};
        left->effect->processReplacing(left->effect, inL, outL, kBlock);
        right->effect->processReplacing(right->effect, inR, outR, kBlock);
    };
    // Lets the peer settle before timing: 200 blocks are 102400 frames, about 2.3 s at 44.1 kHz
    // and 0.53 s at 192 kHz.
    for (int i = 0; i < 200; ++i)
        play();
    const double seconds = timeBlocks(state, rate, play);
    state.SetLabel(isLsp ? "5 bells, cuts x4, IIR" : "defaults, two mono instances");
    secondsPerSecond[rateKey(isLsp ? "lsp" : "zam", rate)] = seconds;
}

void chartRecompute(benchmark::State& state) {
    ResponseCurves curves;
    auto fx = makeTessa(44100.0);
    std::array<float, kParameterCount> values = fx->currentValues();
    values[kLowShelf] = 0.0f;
    for (auto _ : state) {
        curves.refresh(values);
        // Reads the last point of the last section, which keeps the computed curves in use for the
        // compiler.
        benchmark::DoNotOptimize(curves.magnitude(13, 299));
    }
    state.SetLabel("14 sections x 300 points");
}

void formRepaint(benchmark::State& state) {
    auto fx = makeTessa(44100.0);
    // The form holds a pointer to the plug-in, so fx is declared first and destroyed last.
    TPluginEditorWindow form(fx.get());
    form.setValues(fx->currentValues());
    form.UpdateControls();
    form.UpdateMeter(0.5f, 0.25f);
    vcl::Canvas canvas({TPluginEditorWindow::kWidth, TPluginEditorWindow::kHeight});
    for (auto _ : state) {
        form.paintTo(canvas);
        benchmark::DoNotOptimize(canvas.pixels().pixels.data());
    }
    state.SetLabel("645 x 478, chart included");
}

/** A keyed picture as a premultiplied ARGB surface (the key colour transparent). */
cairo_surface_t* surfaceOf(const vcl::TDIBImageList::Item& item) {
    // The caller owns the returned surface and must destroy it.
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, item.picture.width, item.picture.height);
    cairo_surface_flush(surface);
    unsigned char* data = cairo_image_surface_get_data(surface);
    // Rows are addressed by cairo's stride in bytes, which may be larger than four times the
    // width.
    const int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < item.picture.height; ++y)
        for (int x = 0; x < item.picture.width; ++x) {
            const std::uint32_t p = item.picture.at(x, y);
            // A picture without a key colour is fully opaque. Clear pixels become all zero because
            // premultiplied colour must not exceed its alpha; opaque pixels need no scaling.
            const bool isClear = item.transparentColour && p == *item.transparentColour;
            *reinterpret_cast<std::uint32_t*>(data + y * stride + 4 * x) = isClear ? 0u : (0xFF000000u | p);
        }
    // Tells cairo that the pixels were changed behind its back; without it, cached contents could
    // be used.
    cairo_surface_mark_dirty(surface);
    return surface;
}

void cairoRepaint(benchmark::State& state) {
    vcl::TDIBImageList list;
    fillImageList(list);
    // The surfaces are converted once, outside the timed loop, and live until the end of the
    // function.
    std::vector<cairo_surface_t*> pictures;
    for (int i = 0; i < list.count(); ++i)
        pictures.push_back(surfaceOf(*list.item(i)));
    cairo_surface_t* target = cairo_image_surface_create(CAIRO_FORMAT_RGB24, TPluginEditorWindow::kWidth, TPluginEditorWindow::kHeight);
    cairo_t* cr = cairo_create(target);
    cairo_select_font_face(cr, "Arial", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    const int knobs[20][2] = {{96, 214}, {166, 214}, {236, 214}, {306, 214}, {376, 214}, {553, 214}, {26, 303},
                              {96, 303}, {166, 303}, {236, 303}, {306, 303}, {376, 303}, {446, 303}, {26, 392},
                              {96, 392}, {166, 392}, {236, 392}, {306, 392}, {376, 392}, {446, 392}};
    std::vector<double> curve(300);
    for (std::size_t i = 0; i < curve.size(); ++i)
        curve[i] = 6.0 * std::sin(static_cast<double>(i) / 40.0);
    // Painting a picture replaces the context's current source, so a colour has to be set again
    // before the next fill or text.
    const auto picture = [&](int index, double x, double y) {
        cairo_set_source_surface(cr, pictures[static_cast<std::size_t>(index)], x, y);
        cairo_paint(cr);
    };
    for (auto _ : state) {
        picture(2, 0, 0);
        cairo_set_font_size(cr, 11.0);
        for (const auto& k : knobs) {
            picture(1, k[0], k[1]);
            picture(0, k[0] + 10, k[1] + 6);
            cairo_set_source_rgb(cr, 0x11 / 255.0, 0x11 / 255.0, 0x11 / 255.0);
            cairo_rectangle(cr, k[0] + 8, k[1] + 63, 32, 14);
            cairo_fill(cr);
            cairo_set_source_rgb(cr, 1.0, 1.0, 0.88);
            cairo_move_to(cr, k[0] + 8, k[1] + 73);
            cairo_show_text(cr, "948.6");
        }
        // The offset is (12 * i) % 48, so the twelve pictures fall on four heights, 351, 363, 375
        // and 387, three times each.
        for (int i = 0; i < 12; ++i)
            picture(3, 531, 351 + 12 * i % 48);
        for (int i = 0; i < 7; ++i)
            picture(5 + i % 2, 74 + 60 * i, 194);
        cairo_set_source_rgb(cr, 0.125, 0.125, 0.13);
        cairo_rectangle(cr, 591, 88, 10, 40);
        cairo_rectangle(cr, 604, 88, 10, 50);
        cairo_fill(cr);
        // The chart: ground, 60 grid lines, labels and two curves of 300 points.
        cairo_set_source_rgb(cr, 0x11 / 255.0, 0x11 / 255.0, 0x11 / 255.0);
        cairo_rectangle(cr, 14, 68, 550, 106);
        cairo_fill(cr);
        cairo_set_line_width(cr, 1.0);
        cairo_set_source_rgb(cr, 0.35, 0.35, 0.35);
        // All 60 lines are gathered in one path and stroked once. A one-pixel line centred on a
        // half coordinate such as 74.5 covers exactly one pixel row.
        for (int i = 0; i < 30; ++i) {
            cairo_move_to(cr, 38.5 + 17.5 * i, 74);
            cairo_line_to(cr, 38.5 + 17.5 * i, 161);
            cairo_move_to(cr, 38, 74.5 + 3 * i);
            cairo_line_to(cr, 556, 74.5 + 3 * i);
        }
        cairo_stroke(cr);
        cairo_set_font_size(cr, 9.0);
        cairo_set_source_rgb(cr, 0.75, 0.75, 0.75);
        for (int i = 0; i < 14; ++i) {
            cairo_move_to(cr, 40 + 37 * i, 172);
            cairo_show_text(cr, "1000");
        }
        for (int c = 0; c < 2; ++c) {
            cairo_set_source_rgb(cr, c == 0 ? 0.0 : 1.0, c == 0 ? 200 / 255.0 : 0.0, 0.0);
            for (std::size_t i = 0; i < curve.size(); ++i) {
                // The 300 points span x from 38 to 556. Zero lies at y = 117 and a value of 6 at
                // 104.4; the second curve runs 4.2 pixels above the first.
                const double x = 38 + 518.0 * static_cast<double>(i) / 299.0, y = 117 - 2.1 * (curve[i] + 2 * c);
                // Stroking clears the path, so each curve has to begin with a move of its own.
                if (i == 0) cairo_move_to(cr, x, y);
                else cairo_line_to(cr, x, y);
            }
            cairo_stroke(cr);
        }
        // This text is drawn in the second curve's red and the 9-unit font, which are still
        // current.
        cairo_move_to(cr, 578, 80);
        cairo_show_text(cr, " 0.00 | -6.0");
        // Pending drawing must be finished before the pixel memory is read.
        cairo_surface_flush(target);
        benchmark::DoNotOptimize(cairo_image_surface_get_data(target));
    }
    cairo_destroy(cr);
    cairo_surface_destroy(target);
    for (cairo_surface_t* s : pictures)
        cairo_surface_destroy(s);
    state.SetLabel("the same pictures, lines and texts");
}

void registerAll() {
    // Within a rate the order matters: the steady Tessa-4 row needs the LSP result and the gliding
    // rows need the steady one, each read from secondsPerSecond when the row runs. The lambdas
    // capture rate by value because they run after this loop has ended.
    for (const double rate : {44100.0, 96000.0, 192000.0}) {
        const std::string suffix = "/" + std::to_string(static_cast<int>(rate));
        benchmark::RegisterBenchmark(("steady/LSP_ParaEqualizerX16Stereo" + suffix).c_str(),
                                     [rate](benchmark::State& s) { peer(s, kLspPath, rate, true); });
        benchmark::RegisterBenchmark(("steady/ZamEQ2" + suffix).c_str(),
                                     [rate](benchmark::State& s) { peer(s, kZamPath, rate, false); });
        benchmark::RegisterBenchmark(("steady/Tessa4" + suffix).c_str(),
                                     [rate](benchmark::State& s) { tessa(s, rate, Glide::none); });
        benchmark::RegisterBenchmark(("gliding/Tessa4" + suffix).c_str(),
                                     [rate](benchmark::State& s) { tessa(s, rate, Glide::sameValues); });
        benchmark::RegisterBenchmark(("glidingToOtherValues/Tessa4" + suffix).c_str(),
                                     [rate](benchmark::State& s) { tessa(s, rate, Glide::otherValues); });
    }
    benchmark::RegisterBenchmark("chart/fullRecompute", chartRecompute)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("repaint/cairo", cairoRepaint)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("repaint/Tessa4Form", formRepaint)->Unit(benchmark::kMicrosecond);
}

} // namespace

// Registration has to come first, since the run covers the rows registered by then.
int main(int argc, char** argv) {
    registerAll();
    return benchmain::run(argc, argv);
}
