// A window frame of 24 knobs at display scale 2 on the headless interface, painted by the software renderer.
// "changed" gives every knob a new value (its pointer rotated again) and a highlight in mid-fade (its body
// crossfaded) before each frame; "unchanged" repaints the same window with every knob as it was (the rotated
// pointer comes from the knob's cache, the body is drawn as it is). The pictures are generated here.
#include "dravenlit/gui/Animator.h"
#include "dravenlit/gui/Bitmap.h"
#include "dravenlit/gui/Knob.h"
#include "dravenlit/gui/RootControl.h"
#include "dravenlit/gui/tests/FakeInterface.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace {

constexpr int kColumns = 6;
constexpr int kRows = 4;
constexpr float kKnobSide = 48.0f;
constexpr float kPitch = 56.0f;
constexpr int kRange = 1000;
/** Half of a 100 ms fade in, a sixth of a 300 ms fade out: every body is crossfaded. */
constexpr std::uint32_t kFadeMs = 50;

/** A shaded disc with a soft edge. */
std::unique_ptr<gui::Bitmap> disc(gui::UserInterface& ui, gui::Color color) {
    std::unique_ptr<gui::Bitmap> b = ui.createBitmap();
    b->setSize(kKnobSide, kKnobSide);
    b->clear();
    const float centre = static_cast<float>(b->width()) / 2.0f, radius = centre - 2.0f;
    for (int y = 0; y < b->height(); ++y)
        for (int x = 0; x < b->width(); ++x) {
            const float dx = static_cast<float>(x) + 0.5f - centre,
                        dy = static_cast<float>(y) + 0.5f - centre;
            const float coverage = std::clamp(radius - std::sqrt(dx * dx + dy * dy) + 0.5f, 0.0f, 1.0f);
            if (coverage <= 0.0f) continue;
            const float light = 1.0f - 0.35f * (dy / radius + 1.0f) / 2.0f;
            b->plotPixel(x, y,
                         {static_cast<std::uint8_t>(static_cast<float>(color.red) * light),
                          static_cast<std::uint8_t>(static_cast<float>(color.green) * light),
                          static_cast<std::uint8_t>(static_cast<float>(color.blue) * light),
                          static_cast<std::uint8_t>(255.0f * coverage)});
        }
    return b;
}

/** A rounded bar from near the centre to near the top, on transparency. */
std::unique_ptr<gui::Bitmap> pointer(gui::UserInterface& ui, gui::Color color) {
    std::unique_ptr<gui::Bitmap> b = ui.createBitmap();
    b->setSize(kKnobSide, kKnobSide);
    b->clear();
    const float cx = static_cast<float>(b->width()) / 2.0f, half = 3.0f;
    const float top = 8.0f, bottom = static_cast<float>(b->height()) / 2.0f - 6.0f;
    for (int y = 0; y < b->height(); ++y)
        for (int x = 0; x < b->width(); ++x) {
            const float px = static_cast<float>(x) + 0.5f, py = static_cast<float>(y) + 0.5f;
            const float sy = std::clamp(py, top, bottom);
            const float coverage = std::clamp(
                half - std::sqrt((px - cx) * (px - cx) + (py - sy) * (py - sy)) + 0.5f, 0.0f, 1.0f);
            if (coverage > 0.0f)
                b->plotPixel(
                    x, y, {color.red, color.green, color.blue, static_cast<std::uint8_t>(255.0f * coverage)});
        }
    return b;
}

/** The window: a root with 24 knobs, an animator for their fades and the frame they are painted into. */
class KnobWindow {
public:
    KnobWindow() : root(new gui::RootControl(ui)), animator(ui), frame(ui.createBitmap()) {
        ui.backing().setScaleFactor(2.0f);
        style = new gui::Knob::Style(ui);
        style->body = disc(ui, {70, 80, 110, 255});
        style->bodyHighlight = disc(ui, {110, 130, 180, 255});
        style->pointer = pointer(ui, {250, 200, 60, 255});
        style->pointerHover = pointer(ui, {255, 240, 160, 255});
        root->setFrame(0, 0, kPitch * kColumns, kPitch * kRows);
        for (int i = 0; i < kColumns * kRows; ++i) {
            auto* k = new gui::Knob(ui, *style);
            k->setPosition({4.0f + kPitch * static_cast<float>(i % kColumns),
                            4.0f + kPitch * static_cast<float>(i / kColumns)});
            k->parent.set(root);
            k->maximum.set(kRange);
            k->value.set(i * 37 % kRange);
            k->animator.set(&animator);
            knobs.push_back(k);
        }
        animator.frameRate.set(100);
        animator.running.set(true);
        frame->setSize(root->bounds().width(), root->bounds().height());
        paint();
    }
    ~KnobWindow() {
        for (gui::Knob* k : knobs)
            delete k;
        delete root;
    }

    /** Every knob moves and starts a fade that is half way when the frame is painted. */
    void changeAll() {
        ++round;
        for (gui::Knob* k : knobs) {
            k->value.set((k->value.get() + 7 + round % 5) % kRange);
            k->rollover().stopFade();
            k->highlighted.set(!k->highlighted.get());
        }
        ui.advance(kFadeMs);
    }
    void invalidateAll() { root->invalidateRect(root->bounds()); }
    void paint() { root->paintDirty(*frame); }
    const gui::Bitmap& picture() const { return *frame; }

private:
    gui::testing::FakeInterface ui;
    gui::RootControl* root;
    gui::Animator animator;
    gui::Knob::Style* style; // the interface deletes it
    std::vector<gui::Knob*> knobs;
    std::unique_ptr<gui::Bitmap> frame;
    int round = 0;
};

void knobsChanged(benchmark::State& state) {
    KnobWindow window;
    for (auto _ : state) {
        window.changeAll();
        window.paint();
        benchmark::DoNotOptimize(window.picture().pixels());
    }
    state.counters["frames/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void knobsUnchanged(benchmark::State& state) {
    KnobWindow window;
    for (auto _ : state) {
        window.invalidateAll();
        window.paint();
        benchmark::DoNotOptimize(window.picture().pixels());
    }
    state.counters["frames/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

BENCHMARK(knobsChanged)->Name("frame/24knobs/changed")->Unit(benchmark::kMicrosecond);
BENCHMARK(knobsUnchanged)->Name("frame/24knobs/unchanged")->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
