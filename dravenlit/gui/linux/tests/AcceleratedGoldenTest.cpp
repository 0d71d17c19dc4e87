// The software renderer's golden scenes drawn by the OpenGL renderer on Mesa and read back from the frame.
#include "dravenlit/gui/linux/LinuxCompatibleBitmap.h"
#include "dravenlit/gui/linux/tests/GlTestWindow.h"
#include "dravenlit/gui/tests/GoldenScenes.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace gui::test {
namespace {

/** The OpenGL renderer as a scene's target: the picture is the frame; what only a bitmap can draw goes to a
    layer bitmap that is drawn over the frame as a texture. */
class GlSceneTarget : public SceneTarget {
public:
    GlSceneTarget(AcceleratedRenderer& glRenderer, DeviceBacking& backing)
        : renderer(glRenderer), frameCanvas(glRenderer), layerBitmap(backing) {
        frameCanvas.clip.set({0.0f, 0.0f, kSceneWidth, kSceneHeight});
        layerBitmap.setSize(kSceneWidth, kSceneHeight);
        layerBitmap.clear();
    }
    Canvas::Owner& owner() override { return renderer; }
    Canvas& canvas() override { return frameCanvas; }
    Bitmap& layer() override { return layerBitmap; }
    void flushLayer() override {
        renderer.drawBitmap(layerBitmap, {0.0f, 0.0f, kSceneWidth, kSceneHeight}, {0.0f, 0.0f}, 255);
        layerBitmap.clear();
    }
    const Bitmap& source(std::unique_ptr<MemoryBitmap> bitmap) override {
        auto copy = std::make_unique<LinuxCompatibleBitmap>(bitmap->deviceBacking());
        copy->copyFrom(*bitmap);
        sources.push_back(std::move(copy));
        return *sources.back();
    }

private:
    AcceleratedRenderer& renderer;
    Canvas frameCanvas;
    LinuxCompatibleBitmap layerBitmap;
    std::vector<std::unique_ptr<LinuxCompatibleBitmap>> sources;
};

struct GlGoldenTolerance {
    const char* scene;
    int channel;   // the largest difference of a channel that a pixel may show
    double mean;   // the largest mean difference of a channel over the picture
    const char* drawnWith;
};

// Bitmaps and rectangles differ by rounding only. Lines, curve fills and graphs are built from colours
// interpolated between vertices instead of exact pixel coverage, and fills and graphs skip columns where the
// curve runs straight: their edges differ by more. Measured on Mesa 22's llvmpipe (largest, mean): lines 62,
// 0.60 (lines thinner than a pixel keep a core of one full pixel); curves 88, 3.48 (the soft line of the lower
// graph peaks narrower). The mean catches a shift of a whole picture that the largest difference would allow.
// The captures (gui-gl-golden-<scene>.png in the temporary folder), looked at beside the references when these
// tolerances were set: the same eight blue lines, the red and green steep ones and the dashes, the thinnest line
// a little darker; the same wave fill and two graphs, the lower graph's soft orange line a little narrower; the
// gradients and the shapes scene (triangles, frame, sprite and masked sprite) alike to the eye.
constexpr GlGoldenTolerance kGlGoldenTolerances[] = {
    {"lines", 68, 0.7, "lines and rectangles"},
    {"curves", 96, 3.9, "a curve fill and two graphs"},
    {"gradients", 1, 0.01, "one bitmap (the software layer)"},
    {"shapes", 1, 0.01, "rectangles, bitmaps with opacity and a mask, triangles through a layer"},
};

using GlGoldenTest = GlRendererFixture;

TEST_F(GlGoldenTest, scenesMatchTheSoftwareRenderersReferences) {
    for (const GoldenScene& scene : kGoldenScenes) {
        SCOPED_TRACE(scene.name);
        const GlGoldenTolerance* tolerance = nullptr;
        for (const GlGoldenTolerance& t : kGlGoldenTolerances)
            if (std::string(t.scene) == scene.name) tolerance = &t;
        ASSERT_NE(tolerance, nullptr);
        const std::optional<Image> expected = readPng(std::string(GUI_GOLDEN_DIR) + "/" + scene.name + ".png");
        ASSERT_TRUE(expected.has_value()) << "the software renderer's reference is missing";

        Pixels p(scene.scale);
        AcceleratedRenderer sceneRenderer(p.backing);
        ASSERT_TRUE(sceneRenderer.initialize());
        const int width = expected->width, height = expected->height;
        sceneRenderer.beginFrame({0, 0, width, height});
        {
            GlSceneTarget target(sceneRenderer, p.backing);
            scene.draw(target, p);
        }
        const Image actual = readFrame(width, height);
        const std::string capture = saveForLooking(actual, std::string("gui-gl-golden-") + scene.name);
        const Difference d = compare(actual, *expected, tolerance->channel, std::string("gui-gl-golden-") + scene.name);
        std::printf("%s: largest difference %d, mean %.3f; picture %s\n", scene.name, d.largest, d.mean, capture.c_str());
        EXPECT_EQ(d.beyondTolerance, 0) << d.beyondTolerance << " pixels of " << tolerance->drawnWith
                                        << " differ by more than " << tolerance->channel << " (largest " << d.largest
                                        << "); difference image: " << d.where << "; the picture: " << capture;
        EXPECT_LE(d.mean, tolerance->mean) << "the picture of " << tolerance->drawnWith << " differs on average by "
                                           << d.mean << "; the picture: " << capture;
    }
}

} // namespace
} // namespace gui::test
