#pragma once

// Rendered pictures against reference images kept beside the tests. A missing reference fails; with
// DRAVENLIT_UPDATE_GOLDEN=1 it is written there from the given rendering, and the test says so.
#include "dravenlit/gui/tests/PngFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace gui::test {

/** Empty when the images match; else how many pixels differ, by how much at most, and where the images are.
 */
inline std::string differences(const Image& actual, const Image& expected, const std::string& name) {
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
    writePng(base + "-actual.png", actual);
    writePng(base + "-diff.png", diff);
    return std::to_string(differing) + " pixels differ, by at most " + std::to_string(largest) +
           "; actual and difference images: " + base + "-actual.png, " + base + "-diff.png";
}

inline bool updateRequested() {
    const char* value = std::getenv("DRAVENLIT_UPDATE_GOLDEN");
    return value != nullptr && std::string(value) == "1";
}

/** Empty when the image matches the reference at path. A missing reference is a failure unless an update was
    requested; then the plain rendering is written there. */
inline std::string compareWithReference(const Image& actual, const Image& plain, const std::string& path,
                                        const std::string& name) {
    if (!std::filesystem::exists(path)) {
        // Written only on request, so that a lost reference cannot pass unnoticed.
        if (!updateRequested())
            return "missing reference " + path + "; run with DRAVENLIT_UPDATE_GOLDEN=1 to write it";
        if (!writePng(path, plain)) return "cannot write " + path;
        std::printf("Wrote the missing reference image %s\n", path.c_str());
        return {};
    }
    const std::optional<Image> expected = readPng(path);
    if (!expected.has_value()) return "unreadable reference " + path;
    return differences(actual, *expected, name);
}

} // namespace gui::test
