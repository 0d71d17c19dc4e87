// A form of 100 controls at 1000 x 700 (ten opaque panels on layer 1, sixty opaque knobs and thirty
// translucent labels above them) redrawn after one control changes and after invalidateAll, beside a plain
// reference that fills the background and fills or copies every rectangle in full with no regions; and a
// mouse move routed through the form beside a plain hit-test loop over the same rectangles.
#include "bench/common/ProcessorMain.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "kv70/platform/Region.h"
#include "kv70/toolkit/Controls/Control.h"
#include "kv70/toolkit/Forms/Form.h"
#include "kv70/window/Picture.h"
#include "kv70/window/WindowEvents.h"

namespace {

using Zh::Rwo::Picture;
using Zh::Zbl::Rect;
using Zh::Zbl::Region;

constexpr std::int32_t kWidth = 1000;
constexpr std::int32_t kHeight = 700;
constexpr std::uint32_t kBackground = 0xFF202428;
// An alpha of 0x80 is 128 of 255, about half, so what lies beneath a label shows through and has
// to be drawn before it.
constexpr std::uint32_t kLabelColour = 0x80E0E0E0;

/** Opaque controls copy their face from a picture; translucent ones blend a colour. */
class BenchControl : public Vesk::Control {
public:
    // The copy starts at the face's top left corner, so a face must be at least as large as its
    // control: 500 x 140 for panels, 90 x 60 for knobs.
    void draw(Picture& picture) override {
        const Rect& r = getRect();
        if (face != nullptr)
            picture.blit(r.left, r.top, r.width(), r.height(), *face, 0, 0);
        else
            picture.fillRect(r.left, r.top, r.width(), r.height(), kLabelColour);
    }
    // Not owned; points to one of Scene's two face pictures. Null means a translucent label.
    const Picture* face = nullptr;
};

struct Scene {
    Scene() {
        panelFace.resize(500, 140, true);
        panelFace.clear(0xFF3A4048);
        knobFace.resize(90, 60, true);
        knobFace.clear(0xFF7090B0);
        form.getBackground().setColour(kBackground);
        form.loadResources();
        form.setSize({kWidth, kHeight});
        std::int32_t id = 1;
        // The panels tile the form exactly, 2 x 500 by 5 x 140, so the background is wholly
        // covered.
        for (std::int32_t row = 0; row < 5; ++row)
            for (std::int32_t column = 0; column < 2; ++column)
                add(id++, {column * 500, row * 140, column * 500 + 500, row * 140 + 140}, 1, &panelFace);
        for (std::int32_t row = 0; row < 6; ++row)
            for (std::int32_t column = 0; column < 10; ++column) {
                const Rect knob{5 + column * 100, 10 + row * 115, 95 + column * 100, 70 + row * 115};
                // Overwritten at each step, so it ends as the last knob: column 9, row 5, layer 3,
                // at 905, 585 to 995, 645. Its 5,400 pixels are under one percent of the form's
                // 700,000.
                changed = add(id++, knob, 3 + column % 3, &knobFace);
            }
        // The labels start 5 pixels below the knobs of rows 0, 2 and 4, at 75, 305 and 535, and
        // overlap no knob. The knobs' layers 3 to 5 lie on both sides of the labels' 4, but
        // without overlap the list order and the layer order give the same picture.
        for (std::int32_t row = 0; row < 3; ++row)
            for (std::int32_t column = 0; column < 10; ++column)
                add(id++, {5 + column * 100, 75 + row * 230, 95 + column * 100, 95 + row * 230}, 4, nullptr);
        picture.resize(kWidth, kHeight, true);
        Region all;
        form.collectInvalidRegion(all, 0);
        form.draw(picture, all);
        // Ends the first full drawing, so that the first pass of oneControlChanged finds only its
        // own control invalid.
        form.clearInvalidRegion();
    }
    // Records each control's rectangle and face at the same index in rects and faces, from which
    // the plain references work without the form. Controls have to be added through here to keep
    // the three in step.
    BenchControl* add(std::int32_t id, const Rect& rect, std::int32_t layer, const Picture* face) {
        auto* control = new BenchControl;
        control->setId(id);
        control->setRect(rect);
        control->setLayer(layer);
        // The same null test as in draw(), so a control that blends is declared transparent and
        // one that copies is declared opaque.
        control->setTransparent(face == nullptr);
        control->face = face;
        form.addControl(control);
        rects.push_back(rect);
        faces.push_back(face);
        return control;
    }
    void redraw() {
        Region region;
        if (form.collectInvalidRegion(region, 0)) form.draw(picture, region);
        // Without this the regions would be collected again, and oneControlChanged would go on
        // drawing old ones.
        form.clearInvalidRegion();
    }

    // The face pictures are declared before the form, so they are destroyed after it and its
    // controls' pointers stay valid until then.
    Picture panelFace;
    Picture knobFace;
    Vesk::Form form;
    Picture picture;
    BenchControl* changed = nullptr;
    std::vector<Rect> rects; // in list order
    std::vector<const Picture*> faces;
};

// Built at the first call, before that benchmark's timed loop, then shared by all the benchmarks
// and never destroyed.
Scene& scene() {
    static Scene* made = new Scene;
    return *made;
}

void oneControlChanged(benchmark::State& state) {
    Scene& s = scene();
    for (auto _ : state) {
        s.changed->invalidate(0);
        s.redraw();
        benchmark::ClobberMemory();
    }
}

void wholeForm(benchmark::State& state) {
    Scene& s = scene();
    for (auto _ : state) {
        s.form.invalidateAll();
        s.redraw();
        benchmark::ClobberMemory();
    }
}

// Paints hidden pixels too: 700,000 of background, the same again for panels, 324,000 for knobs
// and 54,000 for labels, about 1.78 million for a picture of 700,000. List order puts the panels
// down before the labels that blend over them.
void plainFillAndBlit(benchmark::State& state) {
    Scene& s = scene();
    for (auto _ : state) {
        s.picture.fillRect(0, 0, kWidth, kHeight, kBackground);
        for (std::size_t i = 0; i < s.rects.size(); ++i) {
            const Rect& r = s.rects[i];
            if (s.faces[i] != nullptr)
                s.picture.blit(r.left, r.top, r.width(), r.height(), *s.faces[i], 0, 0);
            else
                s.picture.fillRect(r.left, r.top, r.width(), r.height(), kLabelColour);
        }
        benchmark::ClobberMemory();
    }
}

/** Points over the form, on and between controls. */
std::vector<Zh::Rwo::MouseMoveEvent> movePoints() {
    std::vector<Zh::Rwo::MouseMoveEvent> points;
    for (std::int32_t i = 0; i < 64; ++i) {
        Zh::Rwo::MouseMoveEvent move;
        // The remainders keep every point inside the form while both coordinates jump about: point
        // 7 is 99, 623 and point 8 is 256, 12.
        move.x = (i * 157) % kWidth;
        move.y = (i * 89) % kHeight;
        points.push_back(move);
    }
    return points;
}

void routedMove(benchmark::State& state) {
    Scene& s = scene();
    std::vector<Zh::Rwo::MouseMoveEvent> points = movePoints();
    std::size_t i = 0;
    for (auto _ : state) {
        // The index wraps round the 64 points, so successive moves go to different places instead
        // of repeating one.
        benchmark::DoNotOptimize(s.form.sendEvent(Zh::Rwo::kMouseMoveEvent, &points[i++ % points.size()]));
    }
}

void plainHitTest(benchmark::State& state) {
    Scene& s = scene();
    const std::vector<Zh::Rwo::MouseMoveEvent> points = movePoints();
    std::size_t i = 0;
    for (auto _ : state) {
        const Zh::Rwo::MouseMoveEvent& p = points[i++ % points.size()];
        std::size_t hit = s.rects.size();
        // Searches from the last added to the first, so knobs and labels are found before the
        // panel under them. Point 1, at 157, 89, lies on the label at index 71 and takes 29 tests;
        // a point on bare panel first passes all ninety knobs and labels. k stays one above the
        // index because an unsigned counter cannot go below zero.
        for (std::size_t k = s.rects.size(); k > 0; --k)
            if (s.rects[k - 1].contains(Zh::Zbl::Point{p.x, p.y})) {
                hit = k - 1;
                break;
            }
        benchmark::DoNotOptimize(hit);
    }
}

BENCHMARK(oneControlChanged)->Unit(benchmark::kMicrosecond);
BENCHMARK(wholeForm)->Unit(benchmark::kMicrosecond);
BENCHMARK(plainFillAndBlit)->Unit(benchmark::kMicrosecond);
BENCHMARK(routedMove);
BENCHMARK(plainHitTest);

} // namespace

int main(int argc, char** argv) {
    return benchmain::run(argc, argv);
}
