// Rendered scenes compared with reference images kept beside the tests. A missing reference fails the test;
// with DRAVENLIT_UPDATE_GOLDEN=1 it is rendered with the plain row loops and written there, and the test says so.
#include "dravenlit/gui/Bitmap.h"
#include "dravenlit/gui/PixelKernels.h"
#include "dravenlit/gui/tests/BitmapFixture.h"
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

using test::Image;
using test::Pixels;

using Scene = test::GoldenScene;
const auto& kScenes = test::kGoldenScenes;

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
