// The renderer's row loops, each as the SSE loop and as its plain reference in the same run, on one row of a
// full window at scale 2 (2400 pixels); then a whole repaint of a typical window (1200 x 800 points at scale
// 2) on either set of loops, and each part of that repaint alone; then the layers of a curve editor (a band's
// line, its fill, the band between two curves, a spectrum), one graph call each. One frame at 60 Hz is 16.7 ms.
#include "dravenlit/gui/Bitmap.h"
#include "dravenlit/gui/Canvas.h"
#include "dravenlit/gui/Curve.h"
#include "dravenlit/gui/Gradient.h"
#include "dravenlit/gui/Graph.h"
#include "dravenlit/gui/MemoryBitmap.h"
#include "dravenlit/gui/PixelKernels.h"
#include "dravenlit/gui/src/GraphKernels.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

// Both branches have to compile whichever way useSse goes, so a kernel measured here needs the
// same name and a matching parameter list in gui::sse and gui::scalar. The arguments are written
// out twice in the expansion, but only the chosen call evaluates them.
#define KERNEL(useSse, name, ...) ((useSse) ? gui::sse::name(__VA_ARGS__) : gui::scalar::name(__VA_ARGS__))

constexpr int kRow = 2400;

/** Premultiplied pixels with a fixed seed; a quarter opaque, the rest of any alpha. */
std::vector<std::uint32_t> pixelRow(unsigned seed) {
    // The fixed seed gives the reference and the SSE benchmark identical pixels, so a
    // data-dependent branch costs both the same work.
    std::mt19937 random(seed);
    // The eight spare pixels let a caller start a few pixels into the row and still read kRow of
    // them. The largest offset used below is 3; anything above 8 would read past the end.
    std::vector<std::uint32_t> row(kRow + 8);
    for (auto& p : row) {
        const auto v = static_cast<std::uint32_t>(random());
        // One value in four has both low bits clear and becomes opaque. The others take the top
        // byte as alpha, which may be anything from 0 to 255.
        const std::uint32_t a = (v & 3) == 0 ? 255 : v >> 24;
        // The top byte holds the inverse of alpha: 0 is opaque and 255 fully transparent. An alpha
        // of 200 is stored as 55.
        std::uint32_t out = (255 - a) << 24;
        // Scaling by alpha keeps each colour channel no larger than a, as premultiplied pixels
        // require. A channel of 200 at alpha 128 becomes 200 * 128 / 255 = 100, rounded down. Each
        // result fits in eight bits, so the shifted channels don't overlap.
        for (int i = 0; i < 3; ++i)
            out |= ((static_cast<std::uint32_t>(random()) & 0xFF) * a / 255) << (8 * i);
        p = out;
    }
    return row;
}

// The destination is not restored between iterations: the first blends onto the random row, later
// ones onto the result of the one before. The copy of the row made by pixelRow stays outside the
// timed loop.
template <bool useSse> void blendRowOver(benchmark::State& state) {
    auto dst = pixelRow(1);
    const auto src = pixelRow(2);
    for (auto _ : state) {
        // Starting the source one pixel in puts it four bytes off from the start of its
        // allocation. With allocations aligned to 16 bytes, source and destination then never
        // reach a 16-byte boundary at the same pixel, so the SSE loop is timed on unaligned data.
        KERNEL(useSse, blendRowOver, dst.data(), src.data() + 1, kRow);
        // Makes the compiler assume that memory is read here, so the stores into dst can't be
        // dropped as unused or merged across iterations.
        benchmark::ClobberMemory();
    }
    // Counts pixels rather than calls, so the console's items per second reads as pixels per
    // second.
    state.SetItemsProcessed(state.iterations() * kRow);
}

template <bool useSse> void blendRowOverAlpha(benchmark::State& state) {
    auto dst = pixelRow(1);
    const auto src = pixelRow(2);
    for (auto _ : state) {
        KERNEL(useSse, blendRowOverAlpha, dst.data(), src.data() + 1, kRow, 200);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kRow);
}

template <bool useSse> void blendRowMasked(benchmark::State& state) {
    auto dst = pixelRow(1);
    const auto src = pixelRow(2), mask = pixelRow(3);
    for (auto _ : state) {
        // Destination, source and mask start 0, 4 and 8 bytes into their rows, so no two of them
        // share an alignment when the allocations themselves are aligned alike.
        KERNEL(useSse, blendRowMasked, dst.data(), src.data() + 1, mask.data() + 2, kRow, 230);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kRow);
}

template <bool useSse> void fillRowOver(benchmark::State& state) {
    auto dst = pixelRow(1);
    for (auto _ : state) {
        // Read in the layout that pixelRow writes, the top byte 0x80 means an alpha of 127, and
        // the channels 64, 32 and 16 stay below it, so the colour is a valid premultiplied one.
        KERNEL(useSse, fillRowOver, dst.data(), kRow, 0x80402010u);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kRow);
}

template <bool useSse> void fillRowPatternOver(benchmark::State& state) {
    auto dst = pixelRow(1);
    // Four neighbouring shades of the fillRowOver colour: the second and third raise one channel
    // by one, the fourth raises all three.
    const std::uint32_t pattern[4] = {0x80402010u, 0x80412010u, 0x80402110u, 0x80412111u};
    for (auto _ : state) {
        KERNEL(useSse, fillRowPatternOver, dst.data(), kRow, pattern, 3);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kRow);
}

template <bool useSse> void crossfadeRow(benchmark::State& state) {
    auto dst = pixelRow(1);
    const auto a = pixelRow(2), b = pixelRow(3);
    for (auto _ : state) {
        // The two sources start 4 and 12 bytes into their rows, so they differ in alignment from
        // each other as well as from dst.
        KERNEL(useSse, crossfadeRow, dst.data(), a.data() + 1, b.data() + 3, kRow, 100);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kRow);
}

template <bool useSse> void blendRowMixOver(benchmark::State& state) {
    auto dst = pixelRow(1);
    const auto a = pixelRow(2), b = pixelRow(3);
    for (auto _ : state) {
        KERNEL(useSse, blendRowMixOver, dst.data(), a.data() + 2, b.data() + 1, kRow, 77);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kRow);
}

// The values stay within 0.55 plus or minus 0.3, so between 0.25 and 0.85: fractions, where
// Response returns values in the hundreds.
struct Spectrum : gui::Curve {
    float valueAt(float x) const override { return 0.55f + 0.3f * std::sin(x * 0.013f) * std::cos(x * 0.071f); }
};

// Swings at most 72 either side of its offset. Window's two instances share the same sines, so
// upper at 200 and lower at 380 stay 180 apart and never cross.
struct Response : gui::Curve {
    explicit Response(float base) : offset(base) {}
    float valueAt(float x) const override { return offset + 60.0f * std::sin(x * 0.011f) + 12.0f * std::sin(x * 0.05f); }
    float offset;
};

/** A window's repaint: background gradient, panels, buttons with masked icons, grid lines, an analyser area
    and two response curves. */
class Window {
public:
    Window() : bitmap(backing), icon(backing), mask(backing), panel(backing) {
        // The scale is set before the sizes, which are in points: 1200 x 800 at scale 2 is 2400 x
        // 1600 pixels.
        backing.setScaleFactor(2.0f);
        bitmap.setSize(1200.0f, 800.0f);
        icon.setSize(24.0f, 24.0f);
        mask.setSize(24.0f, 24.0f);
        panel.setSize(300.0f, 80.0f);
        // A fixed seed gives each Window the same icon, so the reference and SSE runs paint the
        // same picture.
        std::mt19937 random(4);
        for (int i = 0; i < icon.width() * icon.height(); ++i) {
            // The braces guarantee evaluation from left to right, so the first random value goes
            // to the first component and the second to the last on any compiler. Plain function
            // arguments would leave that order open.
            icon.pixels()[i] = icon.preparePixel({static_cast<std::uint8_t>(random()), 90, 200,
                                                  static_cast<std::uint8_t>(random())});
            // A ramp that repeats after 48 pixels, from 0 to 47 * 5 = 235, so the cast loses
            // nothing; pixel 50 gets 2 * 5 = 10. The loop bound comes from icon, so mask must not
            // be smaller than it.
            mask.pixels()[i] = mask.preparePixel({0, 0, 0, static_cast<std::uint8_t>(i % 48 * 5)});
        }
        icon.transparent.set(true);
        panel.clear();
        panel.fillGradient({0, 0, 300, 80}, gui::Gradient({60, 60, 70, 230}, {40, 40, 50, 230}, 0.5f, {30, 30, 40, 230}), 3);
        // These three gradients are opaque at each colour given here. They are built once with the
        // window, which keeps their construction out of the timed loops.
        background = gui::Gradient({25, 27, 34, 255}, {35, 38, 48, 255}, 0.6f, {18, 19, 24, 255});
        header = gui::Gradient({50, 70, 110, 255}, {70, 90, 140, 255}, 0.7f, {40, 50, 70, 255});
        lines = gui::Gradient({255, 220, 90, 255}, {255, 140, 40, 255}, 0.5f, {220, 50, 30, 255});
    }

    // The opaque background comes first and covers the whole window, so each repaint starts from
    // the same pixels and the translucent parts don't pile up from one frame to the next.
    void repaint() {
        for (const Part part : kParts)
            paint(part);
    }

    /** The repaint's parts, in painting order. */
    enum class Part { background, controls, analyser, curveArea, graphs, lines };
    // repaint() walks this array, not the enum. A new part needs an entry here and a case in
    // paint(), and its own windowPart registrations if it is to be timed alone.
    static constexpr Part kParts[] = {Part::background, Part::controls, Part::analyser,
                                      Part::curveArea,  Part::graphs,   Part::lines};

    void paint(Part part) {
        gui::Canvas& canvas = bitmap.getCanvas();
        switch (part) {
        case Part::background:
            bitmap.fillGradient({0, 0, 1200, 800}, background, 3);
            bitmap.fillGradient({0, 0, 1200, 16}, header, 1);
            break;
        case Part::controls:
            // Each panel is 280 points wide with a 20-point gap: the first spans 20 to 300, the
            // last 920 to 1200. The panel bitmap is 300 wide, so the target shows only part of its
            // width.
            for (int i = 0; i < 4; ++i)
                canvas.drawBitmap(panel, {20.0f + 300.0f * static_cast<float>(i), 20.0f,
                                          300.0f * static_cast<float>(i + 1), 100.0f}, {0, 0}, 255);
            // Buttons are 40 points wide at a step of 48, the last from 1134 to 1174. The 24-point
            // icon sits centred, with 8 points either side and 3 above and below.
            for (int i = 0; i < 24; ++i) {
                const float x = 30.0f + 48.0f * static_cast<float>(i);
                canvas.fillRect({x, 120, x + 40, 150}, {70, 75, 90, 255});
                canvas.frameRect({x, 120, x + 40, 150}, {255, 255, 255, 60}, 1.0f);
                canvas.drawBitmapWithMask(icon, {x + 8, 123, x + 32, 147}, {0, 0}, mask, {0, 0}, 255);
            }
            break;
        case Part::analyser:
            canvas.fillRect({20, 170, 1180, 780}, {12, 13, 17, 200});
            // Twenty-one lines, 58 points apart, run from the area's left edge at 20 to its right
            // edge at 20 + 58 * 20 = 1180. The thirteen horizontal ones below end at 770, ten
            // points above the bottom edge.
            for (int i = 0; i <= 20; ++i) {
                const float x = 20.0f + 58.0f * static_cast<float>(i);
                canvas.drawVerticalLine(x, 170, 780, {255, 255, 255, 30}, 0.5f, 0.0f);
            }
            for (int i = 0; i <= 12; ++i)
                canvas.drawHorizontalLine(20, 170.0f + 50.0f * static_cast<float>(i), 1180, {255, 255, 255, 30}, 0.5f, 2.0f);
            break;
        case Part::curveArea:
            canvas.fillCurveArea(spectrum, {20, 170, 1180, 780}, {20, 170, 1180, 780}, {0, 0}, {90, 160, 255, 160},
                                 {20, 40, 90, 100});
            break;
        case Part::graphs: {
            // The style is rebuilt on each call and holds only pointers to the curves and to the
            // lines gradient. Those are members of the window, so they outlive the draw call.
            gui::Canvas::GraphStyle style;
            style.topColor = {0, 0, 0, 0};
            style.graphCount = 2;
            style.graphs[0] = {&upper, {0, 0, 0, 0}, {240, 240, 255, 255}, nullptr, {120, 140, 255, 60}, 1.5f, 0.5f};
            style.graphs[1] = {&lower, {0, 0, 0, 0}, {0, 0, 0, 255}, &lines, {255, 120, 40, 50}, 2.0f, 1.0f};
            style.bottomColor = {0, 0, 0, 0};
            canvas.drawGraphs(style, {20, 170, 1180, 780}, {0, 0}, 0);
            break;
        }
        case Part::lines:
            // The fractional end points put the line ends off the pixel grid: at scale 2, y =
            // 620.25 is 1240.5 pixels. The last line starts at 1085 and ends at 1145.5, still
            // inside the window.
            for (int i = 0; i < 12; ++i) {
                const float x = 40.0f + 95.0f * static_cast<float>(i);
                canvas.drawLine({x, 700}, {x + 60.5f, 620.25f}, {255, 255, 255, 200}, 1.5f);
            }
            break;
        }
    }

    // Declared before the bitmaps because their constructors take it; members are built in this
    // order and destroyed in reverse, so the backing also outlives them.
    gui::DeviceBacking backing;
    gui::MemoryBitmap bitmap, icon, mask, panel;
    gui::Gradient background, header, lines;
    Spectrum spectrum;
    Response upper{200.0f}, lower{380.0f};
};

template <bool useSse> void windowRepaint(benchmark::State& state) {
    Window window;
    // This switch belongs to no object and stays as set after the function returns. The window is
    // built before it, so only the painting runs on the chosen loops.
    gui::useReferenceRowKernels(!useSse);
    for (auto _ : state) {
        window.repaint();
        benchmark::DoNotOptimize(window.bitmap.pixels());
        benchmark::ClobberMemory();
    }
    // Back to the default, or the benchmarks that run after a reference one would be drawn with
    // the reference loops too.
    gui::useReferenceRowKernels(false);
    // kIsRate divides the count by the elapsed time, so 250 iterations in one second show as 250
    // frames/s.
    state.counters["frames/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

/** One part of the repaint, drawn over a fully painted window again and again; the parts add up to about the
    whole repaint. */
template <bool useSse, Window::Part part> void windowPart(benchmark::State& state) {
    Window window;
    // An untimed full repaint, made before the loops are switched, gives the part realistic pixels
    // to draw over. The timed loop doesn't restore them, so translucent parts go on blending over
    // their own output.
    window.repaint();
    gui::useReferenceRowKernels(!useSse);
    for (auto _ : state) {
        window.paint(part);
        benchmark::DoNotOptimize(window.bitmap.pixels());
        benchmark::ClobberMemory();
    }
    gui::useReferenceRowKernels(false);
}

/** The layers of a curve editor at 1200 x 720 points, scale 2, one drawGraphs call each: a band's 1-point line
    over the rows it crosses (no fills), the fill from a band down to a 0 line (no line), the band between two
    curves that coincide but near the middle (two graphs, no lines, over the whole area) and a spectrum with its
    fill down to the bottom. The curve is a bell over a flat response, sampled per point as an editor does. */
class CurveLayers {
public:
    enum class Layer { line, fillToZero, between, spectrum };

    CurveLayers() : bitmap(backing) {
        backing.setScaleFactor(2.0f);
        bitmap.setSize(kWidth, kHeight);
        // One sample per point for x from -4 to 1203, 1208 in all. The margin gives the curves
        // values a little beyond both edges of the bitmap; index 4 holds x = 0.
        for (int i = 0; i < static_cast<int>(kWidth) + 2 * kMargin; ++i) {
            const float x = static_cast<float>(i - kMargin);
            // A bell centred on x = 520, 140 high and with a standard deviation of 60: at x = 580
            // it has fallen to about 85, and 240 points from the centre to less than 0.05.
            const float bell = 140.0f * std::exp(-0.5f * std::pow((x - 520.0f) / 60.0f, 2.0f));
            // Values are vertical positions that grow downwards, so the bell is subtracted: the
            // band peaks at 360 - 140 = 220 and deeper at 360 - 210 = 150. Far from the centre
            // both settle on 360, where the two curves coincide.
            response.push_back(kZero - bell);
            deeper.push_back(kZero - 1.5f * bell);
            spectrumRow.push_back(300.0f + 0.15f * x + 25.0f * std::sin(x * 0.21f) * std::cos(x * 0.037f));
        }
        // The offset must match the margin used to fill the vectors, since the sample for x is
        // stored at index x + kMargin.
        band.offset = lower.offset = spectrum.offset = kMargin;
        // The graphs point at this object's own vectors, so a memberwise copy of the object would
        // still refer to the vectors of the original.
        band.samples = &response;
        lower.samples = &deeper;
        spectrum.samples = &spectrumRow;
    }

    void draw(Layer layer) {
        gui::Canvas& canvas = bitmap.getCanvas();
        const gui::Color clear{0, 0, 0, 0};
        switch (layer) {
        case Layer::line: {
            // The band runs from 220 to 360, so rows 218 to 362 hold it with two points to spare
            // for the line's width. That is 144 rows of points instead of 720. The same top goes
            // into the offset argument, so the two have to change together.
            const float top = std::floor(kZero - 142.0f), bottom = std::ceil(kZero + 2.0f);
            canvas.drawGraph(band, {0, top, kWidth, bottom}, {0, top}, {220, 80, 60, 230}, clear, clear, 1.0f, 0);
            break;
        }
        case Layer::fillToZero: {
            gui::Canvas::GraphStyle style;
            style.graphs[0].curve = &band;
            style.graphs[0].lineWidth = 0.0f;
            style.graphs[0].belowColor = {220, 80, 60, 90};
            style.bottomColor = {220, 80, 60, 45};
            // The rectangle stops at kZero, where the flat stretches of the band lie, so nearly
            // all the filled area is under the bell.
            canvas.drawGraphs(style, {0, 0, kWidth, kZero}, {0, 0}, 0);
            break;
        }
        case Layer::between: {
            gui::Canvas::GraphStyle style;
            // Both fills apply to the gap between the curves: band brings the colour below it and
            // lower the colour above it. At x = 520 the curves lie at 220 and 150, while over most
            // of the width the gap is close to nothing.
            style.graphCount = 2;
            style.graphs[0].curve = &band;
            style.graphs[0].lineWidth = 0.0f;
            style.graphs[0].belowColor = {60, 200, 90, 120};
            style.graphs[1].curve = &lower;
            style.graphs[1].lineWidth = 0.0f;
            style.graphs[1].aboveColor = {60, 200, 90, 80};
            canvas.drawGraphs(style, {0, 0, kWidth, kHeight}, {0, 0}, 0);
            break;
        }
        case Layer::spectrum: {
            gui::Canvas::GraphStyle style;
            style.graphs[0].curve = &spectrum;
            style.graphs[0].lineColor = {150, 170, 255, 200};
            style.graphs[0].belowColor = {90, 110, 200, 70};
            style.graphs[0].lineWidth = 1.0f;
            style.bottomColor = {30, 40, 90, 30};
            canvas.drawGraphs(style, {0, 0, kWidth, kHeight}, {0, 0}, 0);
            break;
        }
        }
    }

    static constexpr float kWidth = 1200.0f, kHeight = 720.0f, kZero = 360.0f;
    static constexpr int kMargin = 4;
    gui::DeviceBacking backing;
    gui::MemoryBitmap bitmap;
    std::vector<float> response, deeper, spectrumRow;
    gui::Graph band, lower, spectrum;
};

/** One layer drawn over a cleared bitmap again and again: the span walk (sse: eight lanes where the processor
    has AVX2; fourLanes: held to SSE2) against the plain per-pixel walk that the tests compare it with
    (reference). */
enum class Walk { reference, fourLanes, sse };

// The two switches make three cases: reference turns the reference loops on, fourLanes only turns
// the wide kernels off, and sse leaves both at the values restored at the end.
template <Walk walk, CurveLayers::Layer layer> void curveLayer(benchmark::State& state) {
    CurveLayers layers;
    // Cleared once, not per iteration, so the translucent layers build up over the run, in the
    // same way for each walk.
    layers.bitmap.clear();
    gui::useReferenceRowKernels(walk == Walk::reference);
    gui::useWideGraphKernels(walk != Walk::fourLanes);
    for (auto _ : state) {
        layers.draw(layer);
        benchmark::DoNotOptimize(layers.bitmap.pixels());
        benchmark::ClobberMemory();
    }
    // Both switches outlive this function, so both are put back for whichever benchmark runs next.
    gui::useReferenceRowKernels(false);
    gui::useWideGraphKernels(true);
}

/** The console output, then a table: each SSE loop's time against its reference measured in the same run, and
    the repaint against one 60 Hz frame. */
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        // Aggregate rows such as mean and median are left out, and the iteration check avoids a
        // division by zero. If a name is reported more than once, the last run replaces the
        // earlier ones.
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration && run.iterations > 0)
                seconds[run.benchmark_name()] = run.real_accumulated_time / static_cast<double>(run.iterations);
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\n%-36s %12s %12s %8s\n", "loop", "reference", "sse", "ratio");
        // The map is sorted by name, so the table comes out in alphabetical order, not in the
        // order of registration.
        for (const auto& [name, reference] : seconds) {
            // Only names with a reference suffix start a row; curveLayer/line/reference looks up
            // curveLayer/line/sse. A loop whose partner was filtered out is skipped, and fourLanes
            // results appear only in the console output.
            const auto slash = name.rfind("/reference");
            if (slash == std::string::npos) continue;
            const auto fast = seconds.find(name.substr(0, slash) + "/sse");
            if (fast == seconds.end()) continue;
            // rfind with position 0 tests for a prefix. Both windowRepaint and windowPart match
            // "window"; these and the curve layers are shown in milliseconds, the row kernels in
            // nanoseconds.
            const bool window = name.rfind("window", 0) == 0 || name.rfind("curveLayer", 0) == 0;
            const double unit = window ? 1e3 : 1e9;
            // The ratio is reference over SSE, so 3 ms against 1.5 ms prints 2.00x and a value
            // below 1 means that the SSE loop was slower.
            std::printf("%-36s %9.3f %s %9.3f %s %7.2fx\n", name.substr(0, slash).c_str(), reference * unit,
                        window ? "ms" : "ns", fast->second * unit, window ? "ms" : "ns", reference / fast->second);
            // A repaint of 4 ms, for example, prints as 0.004 * 60 = 24.0 % of a frame.
            if (name.rfind("windowRepaint", 0) == 0) {
                constexpr double kFrame = 1.0 / 60.0;
                std::printf("%-36s %9.1f %% of a 16.7 ms frame (reference loops: %.1f %%)\n", "  repaint at scale 2",
                            100.0 * fast->second / kFrame, 100.0 * reference / kFrame);
            }
        }
    }

private:
    // Seconds of real time per iteration by full benchmark name, whatever unit the benchmark is
    // registered with. ReportRuns fills it and Finalize reads it.
    std::map<std::string, double> seconds;
};

// RatioReporter pairs the results by these names: both must share everything before the last slash
// and end in reference and sse, or the loop drops out of the table.
BENCHMARK(blendRowOver<false>)->Name("blendRowOver/reference");
BENCHMARK(blendRowOver<true>)->Name("blendRowOver/sse");
BENCHMARK(blendRowOverAlpha<false>)->Name("blendRowOverAlpha/reference");
BENCHMARK(blendRowOverAlpha<true>)->Name("blendRowOverAlpha/sse");
BENCHMARK(blendRowMasked<false>)->Name("blendRowMasked/reference");
BENCHMARK(blendRowMasked<true>)->Name("blendRowMasked/sse");
BENCHMARK(fillRowOver<false>)->Name("fillRowOver/reference");
BENCHMARK(fillRowOver<true>)->Name("fillRowOver/sse");
BENCHMARK(fillRowPatternOver<false>)->Name("fillRowPatternOver/reference");
BENCHMARK(fillRowPatternOver<true>)->Name("fillRowPatternOver/sse");
BENCHMARK(crossfadeRow<false>)->Name("crossfadeRow/reference");
BENCHMARK(crossfadeRow<true>)->Name("crossfadeRow/sse");
BENCHMARK(blendRowMixOver<false>)->Name("blendRowMixOver/reference");
BENCHMARK(blendRowMixOver<true>)->Name("blendRowMixOver/sse");
// The "window" and "windowRepaint" prefixes matter to the reporter, for the unit and for the line
// about the 60 Hz frame. The unit set here affects only the console output.
BENCHMARK(windowRepaint<false>)->Name("windowRepaint1200x800at2/reference")->Unit(benchmark::kMillisecond);
BENCHMARK(windowRepaint<true>)->Name("windowRepaint1200x800at2/sse")->Unit(benchmark::kMillisecond);
BENCHMARK(windowPart<false, Window::Part::background>)->Name("windowPart/background/reference")->Unit(benchmark::kMillisecond);
BENCHMARK(windowPart<true, Window::Part::background>)->Name("windowPart/background/sse")->Unit(benchmark::kMillisecond);
BENCHMARK(windowPart<false, Window::Part::controls>)->Name("windowPart/controls/reference")->Unit(benchmark::kMillisecond);
BENCHMARK(windowPart<true, Window::Part::controls>)->Name("windowPart/controls/sse")->Unit(benchmark::kMillisecond);
BENCHMARK(windowPart<false, Window::Part::analyser>)->Name("windowPart/analyser/reference")->Unit(benchmark::kMillisecond);
BENCHMARK(windowPart<true, Window::Part::analyser>)->Name("windowPart/analyser/sse")->Unit(benchmark::kMillisecond);
BENCHMARK(windowPart<false, Window::Part::curveArea>)->Name("windowPart/curveArea/reference")->Unit(benchmark::kMillisecond);
BENCHMARK(windowPart<true, Window::Part::curveArea>)->Name("windowPart/curveArea/sse")->Unit(benchmark::kMillisecond);
BENCHMARK(windowPart<false, Window::Part::graphs>)->Name("windowPart/graphs/reference")->Unit(benchmark::kMillisecond);
BENCHMARK(windowPart<true, Window::Part::graphs>)->Name("windowPart/graphs/sse")->Unit(benchmark::kMillisecond);
BENCHMARK(windowPart<false, Window::Part::lines>)->Name("windowPart/lines/reference")->Unit(benchmark::kMillisecond);
BENCHMARK(windowPart<true, Window::Part::lines>)->Name("windowPart/lines/sse")->Unit(benchmark::kMillisecond);

BENCHMARK(curveLayer<Walk::reference, CurveLayers::Layer::line>)->Name("curveLayer/line/reference")->Unit(benchmark::kMicrosecond);
BENCHMARK(curveLayer<Walk::fourLanes, CurveLayers::Layer::line>)->Name("curveLayer/line/fourLanes")->Unit(benchmark::kMicrosecond);
BENCHMARK(curveLayer<Walk::sse, CurveLayers::Layer::line>)->Name("curveLayer/line/sse")->Unit(benchmark::kMicrosecond);
BENCHMARK(curveLayer<Walk::reference, CurveLayers::Layer::fillToZero>)->Name("curveLayer/fillToZero/reference")->Unit(benchmark::kMicrosecond);
BENCHMARK(curveLayer<Walk::fourLanes, CurveLayers::Layer::fillToZero>)->Name("curveLayer/fillToZero/fourLanes")->Unit(benchmark::kMicrosecond);
BENCHMARK(curveLayer<Walk::sse, CurveLayers::Layer::fillToZero>)->Name("curveLayer/fillToZero/sse")->Unit(benchmark::kMicrosecond);
BENCHMARK(curveLayer<Walk::reference, CurveLayers::Layer::between>)->Name("curveLayer/between/reference")->Unit(benchmark::kMicrosecond);
BENCHMARK(curveLayer<Walk::fourLanes, CurveLayers::Layer::between>)->Name("curveLayer/between/fourLanes")->Unit(benchmark::kMicrosecond);
BENCHMARK(curveLayer<Walk::sse, CurveLayers::Layer::between>)->Name("curveLayer/between/sse")->Unit(benchmark::kMicrosecond);
BENCHMARK(curveLayer<Walk::reference, CurveLayers::Layer::spectrum>)->Name("curveLayer/spectrum/reference")->Unit(benchmark::kMicrosecond);
BENCHMARK(curveLayer<Walk::fourLanes, CurveLayers::Layer::spectrum>)->Name("curveLayer/spectrum/fourLanes")->Unit(benchmark::kMicrosecond);
BENCHMARK(curveLayer<Walk::sse, CurveLayers::Layer::spectrum>)->Name("curveLayer/spectrum/sse")->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    // Initialize takes the flags it knows out of argv, so whatever remains is an unknown argument
    // and ends the program with 1 before anything is measured.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    // The reporter is passed by pointer and has to live until this call returns; the ratio table
    // is printed from its Finalize once the runs are done.
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
