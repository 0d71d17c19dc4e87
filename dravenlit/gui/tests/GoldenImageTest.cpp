// Rendered scenes compared with reference images kept beside the tests. A missing reference fails the test;
// with DRAVENLIT_UPDATE_GOLDEN=1 it is rendered with the plain row loops and written there, and the test says
// so.
#include "dravenlit/gui/Bitmap.h"
#include "dravenlit/gui/PixelKernels.h"
#include "dravenlit/gui/tests/BitmapFixture.h"
#include "dravenlit/gui/tests/GoldenCompare.h"
#include "dravenlit/gui/tests/GoldenScenes.h"
#include "dravenlit/gui/tests/PngFile.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

namespace gui {
namespace {

using test::compareWithReference;
using test::differences;
using test::Image;
using test::Pixels;

using Scene = test::GoldenScene;
// Bound as a reference, so the array keeps its length and the range loop below can walk it.
const auto& kScenes = test::kGoldenScenes;

// Draws one scene at its own scale into a fresh 64 x 48 point bitmap; a scale of 1.5 gives 96 x 72
// pixels. The choice of row kernels outlasts the call, so it is set back to false after drawing;
// otherwise later renders would run the plain loops too and compare them with themselves.
Image render(const Scene& scene, bool reference) {
    Pixels p(scene.scale);
    MemoryBitmap b(p.backing);
    b.setSize(64.0f, 48.0f);
    b.clear();
    test::BitmapSceneTarget target(b);
    useReferenceRowKernels(reference);
    scene.draw(target, p);
    useReferenceRowKernels(false);
    return test::imageOf(b);
}

// Two checks per scene tell the causes apart: if only the second fails, both kernels agree and the
// drawing itself has moved away from the reference. The "-plain" suffix keeps the pictures written
// by the first check from being overwritten by the second.
TEST(GoldenImage, renderedScenesMatchTheirReferences) {
    for (const Scene& scene : kScenes) {
        SCOPED_TRACE(scene.name);
        const Image fast = render(scene, false);
        const Image plain = render(scene, true);
        EXPECT_EQ(differences(fast, plain, std::string(scene.name) + "-plain"), "")
            << "SSE against the plain loops";
        const std::string path = std::string(GUI_GOLDEN_DIR) + "/" + scene.name + ".png";
        EXPECT_EQ(compareWithReference(fast, plain, path, scene.name), "");
    }
}

TEST(GoldenImage, aMissingReferenceFailsUnlessAnUpdateIsRequested) {
    const Image image = render(kScenes[0], true);
    const std::string path = ::testing::TempDir() + "gui-golden-missing.png";
    // A file left by an earlier run would be taken for an existing reference.
    std::filesystem::remove(path);
    const char* before = std::getenv("DRAVENLIT_UPDATE_GOLDEN");
    // Copied into a string, because the pointer from getenv may not survive the setenv and
    // unsetenv calls below.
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
    // Equal bytes alone do not prove an equal shape: 128 x 96 and 96 x 128 hold as many. The check
    // after this one compares width and height as well.
    EXPECT_EQ(back->rgba, image.rgba);
    EXPECT_EQ(differences(*back, image, "round-trip"), "");
}

} // namespace
} // namespace gui
