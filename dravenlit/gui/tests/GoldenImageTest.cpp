// Rendered scenes compared with reference images kept beside the tests. A missing reference fails the test;
// with DRAVENLIT_UPDATE_GOLDEN=1 it is rendered with the plain row loops and written there, and the test says so.
#include "dravenlit/gui/Bitmap.h"
#include "dravenlit/gui/Curve.h"
#include "dravenlit/gui/Gradient.h"
#include "dravenlit/gui/PixelKernels.h"
#include "dravenlit/gui/tests/BitmapFixture.h"
#include "dravenlit/gui/tests/PngFile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace gui {
namespace {

using test::Image;
using test::Pixels;

struct Wave : Curve {
    float valueAt(float x) const override { return 0.5f + 0.4f * std::sin(x * 0.15f); }
};

struct Hills : Curve {
    explicit Hills(float base) : offset(base) {}
    float valueAt(float x) const override { return offset + 4.0f * std::sin(x * 0.2f) + 0.002f * x * x; }
    float offset;
};

void linesScene(Bitmap& b) {
    b.fillRect({0, 0, 64, 48}, {250, 250, 245, 255});
    Canvas& canvas = b.getCanvas();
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

void curvesScene(Bitmap& b) {
    b.fillRect({0, 0, 64, 48}, {20, 22, 30, 255});
    const Wave wave;
    b.fillCurveArea(wave, {0, 0, 64, 24}, {0, 0, 64, 24}, {0, 0}, {80, 160, 255, 255}, {10, 40, 90, 255});
    const Hills upper(5.0f), lower(12.0f);
    Gradient heights({255, 255, 0, 255}, {255, 128, 0, 255}, 0.5f, {255, 0, 0, 255});
    Canvas::GraphStyle style;
    style.topColor = {30, 30, 50, 255};
    style.graphCount = 2;
    style.graphs[0] = {&upper, {40, 60, 90, 255}, {230, 230, 255, 255}, nullptr, {90, 60, 140, 200}, 1.0f, 0.0f};
    style.graphs[1] = {&lower, {90, 60, 140, 255}, {0, 0, 0, 255}, &heights, {60, 20, 40, 255}, 2.0f, 1.5f};
    style.bottomColor = {10, 0, 10, 255};
    b.getCanvas().drawGraphs(style, {0, 24, 64, 48}, {0, 0}, 0);
}

void gradientsScene(Bitmap& b) {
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
}

void shapesScene(Bitmap& b, Pixels& p) {
    b.fillRect({0, 0, 64, 48}, {240, 240, 240, 255});
    Canvas& canvas = b.getCanvas();
    b.fillTriangle({4.3f, 40.2f}, {30.6f, 3.7f}, {40.1f, 44.9f}, {30, 90, 160, 255});
    b.fillTriangle({60.0f, 2.0f}, {34.5f, 20.25f}, {62.5f, 30.0f}, {200, 50, 30, 140});
    canvas.frameRect({8.5f, 8.5f, 24.5f, 20.5f}, {0, 0, 0, 100}, 1.5f);
    auto sprite = p.noise(12, 12, 21);
    auto mask = p.bitmap(12, 12);
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 12; ++x)
            mask->row(y)[x] = mask->preparePixel({0, 0, 0, static_cast<std::uint8_t>(x * 21)});
    canvas.opacity.set(200);
    canvas.drawBitmap(*sprite, {44.3f, 33.0f, 56.3f, 45.0f}, {0, 0}, 255);
    canvas.drawBitmapWithMask(*sprite, {30.0f, 30.0f, 42.0f, 42.0f}, {0, 0}, *mask, {0, 0}, 230);
    canvas.opacity.set(255);
}

struct Scene {
    const char* name;
    float scale;
    std::function<void(Bitmap&, Pixels&)> draw;
};

const Scene kScenes[] = {
    {"lines", 1.5f, [](Bitmap& b, Pixels&) { linesScene(b); }},
    {"curves", 1.0f, [](Bitmap& b, Pixels&) { curvesScene(b); }},
    {"gradients", 2.0f, [](Bitmap& b, Pixels&) { gradientsScene(b); }},
    {"shapes", 2.0f, [](Bitmap& b, Pixels& p) { shapesScene(b, p); }},
};

Image render(const Scene& scene, bool reference) {
    Pixels p(scene.scale);
    MemoryBitmap b(p.backing);
    b.setSize(64.0f, 48.0f);
    b.clear();
    useReferenceRowKernels(reference);
    scene.draw(b, p);
    useReferenceRowKernels(false);
    return test::imageOf(b);
}

/** Empty when the images match; else how many pixels differ, by how much at most, and where the images are. */
std::string differences(const Image& actual, const Image& expected, const std::string& name) {
    if (actual.width != expected.width || actual.height != expected.height)
        return "size " + std::to_string(actual.width) + " x " + std::to_string(actual.height) + " against " +
               std::to_string(expected.width) + " x " + std::to_string(expected.height);
    Image diff{actual.width, actual.height, std::vector<std::uint8_t>(actual.rgba.size(), 255)};
    int differing = 0, largest = 0;
    for (std::size_t i = 0; i < actual.rgba.size(); i += 4) {
        int worst = 0;
        for (std::size_t k = 0; k < 4; ++k)
            worst = std::max(worst, std::abs(actual.rgba[i + k] - expected.rgba[i + k]));
        if (worst == 0) continue;
        ++differing;
        largest = std::max(largest, worst);
        diff.rgba[i] = 255;
        diff.rgba[i + 1] = diff.rgba[i + 2] = static_cast<std::uint8_t>(255 - std::min(255, worst * 8));
    }
    if (differing == 0) return {};
    const std::string base = ::testing::TempDir() + "gui-golden-" + name;
    test::writePng(base + "-actual.png", actual);
    test::writePng(base + "-diff.png", diff);
    return std::to_string(differing) + " pixels differ, by at most " + std::to_string(largest) +
           "; actual and difference images: " + base + "-actual.png, " + base + "-diff.png";
}

bool updateRequested() {
    const char* value = std::getenv("DRAVENLIT_UPDATE_GOLDEN");
    return value != nullptr && std::string(value) == "1";
}

/** Empty when the image matches the reference at path. A missing reference is a failure unless an update was
    requested; then the plain rendering is written there. */
std::string compareWithReference(const Image& actual, const Image& plain, const std::string& path,
                                 const std::string& name) {
    if (!std::filesystem::exists(path)) {
        // Written only on request, so that a lost reference cannot pass unnoticed.
        if (!updateRequested()) return "missing reference " + path + "; run with DRAVENLIT_UPDATE_GOLDEN=1 to write it";
        if (!test::writePng(path, plain)) return "cannot write " + path;
        std::printf("Wrote the missing reference image %s\n", path.c_str());
        return {};
    }
    const std::optional<Image> expected = test::readPng(path);
    if (!expected.has_value()) return "unreadable reference " + path;
    return differences(actual, *expected, name);
}

TEST(GoldenImage, renderedScenesMatchTheirReferences) {
    for (const Scene& scene : kScenes) {
        SCOPED_TRACE(scene.name);
        const Image fast = render(scene, false);
        const Image plain = render(scene, true);
        EXPECT_EQ(differences(fast, plain, std::string(scene.name) + "-plain"), "") << "SSE against the plain loops";
        const std::string path = std::string(GUI_GOLDEN_DIR) + "/" + scene.name + ".png";
        EXPECT_EQ(compareWithReference(fast, plain, path, scene.name), "");
    }
}

TEST(GoldenImage, aMissingReferenceFailsUnlessAnUpdateIsRequested) {
    const Image image = render(kScenes[0], true);
    const std::string path = ::testing::TempDir() + "gui-golden-missing.png";
    std::filesystem::remove(path);
    const char* before = std::getenv("DRAVENLIT_UPDATE_GOLDEN");
    const std::string saved = before != nullptr ? before : "";
    ::unsetenv("DRAVENLIT_UPDATE_GOLDEN");
    EXPECT_NE(compareWithReference(image, image, path, "missing"), "");
    EXPECT_FALSE(std::filesystem::exists(path)) << "nothing written without the switch";
    ::setenv("DRAVENLIT_UPDATE_GOLDEN", "1", 1);
    EXPECT_EQ(compareWithReference(image, image, path, "missing"), "");
    EXPECT_TRUE(std::filesystem::exists(path));
    if (before != nullptr)
        ::setenv("DRAVENLIT_UPDATE_GOLDEN", saved.c_str(), 1);
    else
        ::unsetenv("DRAVENLIT_UPDATE_GOLDEN");
    EXPECT_EQ(compareWithReference(image, image, path, "missing"), "") << "the written reference matches";
    std::filesystem::remove(path);
}

TEST(GoldenImage, pngFilesRoundTrip) {
    const Image image = render(kScenes[3], false);
    const std::string path = ::testing::TempDir() + "gui-png-round-trip.png";
    ASSERT_TRUE(test::writePng(path, image));
    const std::optional<Image> back = test::readPng(path);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->rgba, image.rgba);
    EXPECT_EQ(differences(*back, image, "round-trip"), "");
}

} // namespace
} // namespace gui
