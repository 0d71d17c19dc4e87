#pragma once

// The scenes of the golden images. The software renderer draws them against the references beside the tests;
// other renderers draw the same scenes and are compared with the same references.
#include "dravenlit/gui/Bitmap.h"
#include "dravenlit/gui/Curve.h"
#include "dravenlit/gui/Gradient.h"
#include "dravenlit/gui/MemoryBitmap.h"
#include "dravenlit/gui/tests/BitmapFixture.h"

#include <cmath>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace gui::test {

/** The size of every scene, in points. */
inline constexpr float kSceneWidth = 64.0f;
inline constexpr float kSceneHeight = 48.0f;

/** Where a scene draws: a picture of kSceneWidth x kSceneHeight points behind a renderer. */
class SceneTarget {
public:
    virtual ~SceneTarget() = default;
    virtual Canvas::Owner& owner() = 0;
    /** The picture's canvas: clip on the whole picture, origin (0, 0), opacity 255. */
    virtual Canvas& canvas() = 0;
    /** Where the operations that only a bitmap has (whole-image fills, spans, triangles) draw: the picture itself
        when it is a bitmap; elsewhere a transparent layer that flushLayer draws over the picture. */
    virtual Bitmap& layer() = 0;
    virtual void flushLayer() {}
    /** A bitmap of the target's kind with the pixels of the given one, to draw from; lives with the target. */
    virtual const Bitmap& source(std::unique_ptr<MemoryBitmap> bitmap) = 0;
};

/** The software renderer: the picture is the bitmap. */
class BitmapSceneTarget : public SceneTarget {
public:
    explicit BitmapSceneTarget(Bitmap& bitmap) : picture(bitmap) {}
    Canvas::Owner& owner() override { return picture; }
    Canvas& canvas() override { return picture.getCanvas(); }
    Bitmap& layer() override { return picture; }
    const Bitmap& source(std::unique_ptr<MemoryBitmap> bitmap) override {
        sources.push_back(std::move(bitmap));
        return *sources.back();
    }

private:
    Bitmap& picture;
    std::vector<std::unique_ptr<MemoryBitmap>> sources;
};

struct GoldenWave : Curve {
    float valueAt(float x) const override { return 0.5f + 0.4f * std::sin(x * 0.15f); }
};

struct GoldenHills : Curve {
    explicit GoldenHills(float base) : offset(base) {}
    float valueAt(float x) const override { return offset + 4.0f * std::sin(x * 0.2f) + 0.002f * x * x; }
    float offset;
};

inline void linesScene(SceneTarget& t) {
    t.owner().fillRect({0, 0, 64, 48}, {250, 250, 245, 255});
    Canvas& canvas = t.canvas();
    for (int i = 0; i < 8; ++i) {
        const float f = static_cast<float>(i);
        canvas.drawLine({2.3f + f * 0.37f, 3.1f + f * 5.2f}, {60.7f, 6.4f + f * 4.9f}, {20, 30, 120, 255},
                        0.5f + f * 0.35f);
    }
    canvas.drawLine({5.5f, 44.2f}, {12.25f, 2.75f}, {200, 20, 20, 160}, 1.5f);
    canvas.drawLine({30.1f, 46.0f}, {29.6f, 1.0f}, {0, 120, 0, 255}, 1.0f);
    canvas.drawLine({62.0f, 40.0f}, {40.0f, 44.5f}, {0, 0, 0, 90}, 2.5f);
    canvas.drawHorizontalLine(4.0f, 45.0f, 58.0f, {60, 60, 60, 255}, 1.0f, 2.5f);
}

inline void curvesScene(SceneTarget& t) {
    t.owner().fillRect({0, 0, 64, 48}, {20, 22, 30, 255});
    const GoldenWave wave;
    t.owner().fillCurveArea(wave, {0, 0, 64, 24}, {0, 0, 64, 24}, {0, 0}, {80, 160, 255, 255}, {10, 40, 90, 255});
    const GoldenHills upper(5.0f), lower(12.0f);
    Gradient heights({255, 255, 0, 255}, {255, 128, 0, 255}, 0.5f, {255, 0, 0, 255});
    Canvas::GraphStyle style;
    style.topColor = {30, 30, 50, 255};
    style.graphCount = 2;
    style.graphs[0] = {&upper, {40, 60, 90, 255}, {230, 230, 255, 255}, nullptr, {90, 60, 140, 200}, 1.0f, 0.0f};
    style.graphs[1] = {&lower, {90, 60, 140, 255}, {0, 0, 0, 255}, &heights, {60, 20, 40, 255}, 2.0f, 1.5f};
    style.bottomColor = {10, 0, 10, 255};
    t.canvas().drawGraphs(style, {0, 24, 64, 48}, {0, 0}, 0);
}

inline void gradientsScene(SceneTarget& t) {
    Bitmap& b = t.layer();
    const Gradient stops({0, 0, 0, 255}, {40, 200, 120, 255}, 0.3f, {255, 240, 200, 255});
    for (int direction = 0; direction < 4; ++direction) {
        const float x = static_cast<float>(direction % 2) * 32.0f, y = static_cast<float>(direction / 2) * 24.0f;
        b.fillGradient({x, y, x + 32.0f, y + 24.0f}, stops, direction);
    }
    Gradient veil;
    veil.addStop({255, 255, 255, 0}, 0.0f);
    veil.addStop({0, 0, 80, 200}, 1.0f);
    b.fillGradient({-10.0f, 10.0f, 50.0f, 40.0f}, veil, 1);
    for (int x = 0; x < 20; ++x)
        b.fillSpan(100 + x, 0, 96, b.preparePixel({255, 0, 0, 255}), 10, b.preparePixel({0, 0, 255, 40}), 80);
    t.flushLayer();
}

inline void shapesScene(SceneTarget& t, Pixels& p) {
    t.owner().fillRect({0, 0, 64, 48}, {240, 240, 240, 255});
    Canvas& canvas = t.canvas();
    Bitmap& b = t.layer();
    b.fillTriangle({4.3f, 40.2f}, {30.6f, 3.7f}, {40.1f, 44.9f}, {30, 90, 160, 255});
    b.fillTriangle({60.0f, 2.0f}, {34.5f, 20.25f}, {62.5f, 30.0f}, {200, 50, 30, 140});
    t.flushLayer();
    canvas.frameRect({8.5f, 8.5f, 24.5f, 20.5f}, {0, 0, 0, 100}, 1.5f);
    auto noise = p.noise(12, 12, 21);
    auto alphas = p.bitmap(12, 12);
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 12; ++x)
            alphas->row(y)[x] = alphas->preparePixel({0, 0, 0, static_cast<std::uint8_t>(x * 21)});
    const Bitmap& sprite = t.source(std::move(noise));
    const Bitmap& mask = t.source(std::move(alphas));
    canvas.opacity.set(200);
    canvas.drawBitmap(sprite, {44.3f, 33.0f, 56.3f, 45.0f}, {0, 0}, 255);
    canvas.drawBitmapWithMask(sprite, {30.0f, 30.0f, 42.0f, 42.0f}, {0, 0}, mask, {0, 0}, 230);
    canvas.opacity.set(255);
}

struct GoldenScene {
    const char* name;   // the reference is golden/<name>.png
    float scale;
    std::function<void(SceneTarget&, Pixels&)> draw;
};

inline const GoldenScene kGoldenScenes[] = {
    {"lines", 1.5f, [](SceneTarget& t, Pixels&) { linesScene(t); }},
    {"curves", 1.0f, [](SceneTarget& t, Pixels&) { curvesScene(t); }},
    {"gradients", 2.0f, [](SceneTarget& t, Pixels&) { gradientsScene(t); }},
    {"shapes", 2.0f, [](SceneTarget& t, Pixels& p) { shapesScene(t, p); }},
};

} // namespace gui::test
