#pragma once

// A product's VST 2 file with its editor in the scripted host under a test X server, with the settings store
// and documents folder in a folder of the test's own; and how much of a capture's area is painted.
#include "dravenlit/gui/linux/tests/Vst2EditorFixture.h"
#include "platform/settings/SettingsStore.h"
#include "platform/testing/ScopedEnvironment.h"
#include "platform/testing/TemporaryFolder.h"
#include "platform/x11/Canvas.h"
#include "platform/x11/Geometry.h"
#include "platform/x11/testing/XServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <vector>

namespace gui::test {

/** The share (0 to 1) of an area's pixels that stand out from the window's background: the background runs
    from top to bottom, so a row's median colour over the whole window is the background there, and a pixel
    more than a few levels off it in a channel is something drawn (a picture, text, a grid line). */
inline double paintedShare(const platform::x11::Image& image, const platform::x11::Rect& area) {
    constexpr int kLevels = 12;
    std::vector<std::uint32_t> row(static_cast<std::size_t>(image.width));
    int painted = 0;
    int pixels = 0;
    for (int y = std::max(area.top, 0); y < std::min(area.bottom, image.height); ++y) {
        for (int x = 0; x < image.width; ++x)
            row[static_cast<std::size_t>(x)] = image.at(x, y) & 0xFFFFFFu;
        std::nth_element(row.begin(), row.begin() + image.width / 2, row.end());
        const std::uint32_t background = row[static_cast<std::size_t>(image.width / 2)];
        for (int x = std::max(area.left, 0); x < std::min(area.right, image.width); ++x) {
            const std::uint32_t p = image.at(x, y);
            bool off = false;
            for (int shift = 0; shift < 24; shift += 8)
                off |= std::abs(static_cast<int>((p >> shift) & 0xFFu) -
                                static_cast<int>((background >> shift) & 0xFFu)) > kLevels;
            painted += off ? 1 : 0;
            ++pixels;
        }
    }
    return pixels > 0 ? static_cast<double>(painted) / pixels : 0.0;
}

template <class TestBase = ::testing::Test> class ProductEditorFixture : public Vst2EditorFixture<TestBase> {
protected:
    /** The plug-in file has a settings store of its own, found through the environment; this program's store
        (a headless window's) is pointed at the same folder. Then the host's window of that frame. */
    void openProductHost(platform::x11::Rect frame) {
        settingsRoot.emplace("WINPLATFORM_SETTINGS_ROOT", settingsFolder.path());
        platform::setSettingsRootForTesting(settingsFolder.path());
        documents.emplace("XDG_DOCUMENTS_DIR", settingsFolder.path() + "/documents");
        this->openHost(frame, "Scripted host");
    }
    void TearDown() override {
        Vst2EditorFixture<TestBase>::TearDown();
        documents.reset();
        settingsRoot.reset();
    }

    /** The editor's rectangle, then the window opened in the host's and drawn once. */
    void openEditor(int& width, int& height) {
        ERect* rect = nullptr;
        ASSERT_EQ(this->plugin->dispatch(effEditGetRect, 0, 0, &rect), 1);
        ASSERT_NE(rect, nullptr);
        width = rect->right - rect->left;
        height = rect->bottom - rect->top;
        ASSERT_EQ(this->plugin->dispatch(effEditOpen, 0, 0, reinterpret_cast<void*>(this->parent->id())), 1);
        ASSERT_TRUE(this->turnHostUntil([&] { return childWindows() == 1; }, std::chrono::seconds{10}));
    }
    void closeEditor() {
        this->plugin->dispatch(effEditClose);
        ASSERT_TRUE(this->turnHostUntil([&] { return childWindows() == 0; }, std::chrono::seconds{5}));
    }
    /** The editor opened and closed that many times over the loaded plug-in, with a few idle calls between:
        the timers, the animator and the first paint run between open and close. */
    void openAndClose(int times) {
        for (int cycle = 0; cycle < times; ++cycle) {
            SCOPED_TRACE(cycle);
            int width = 0;
            int height = 0;
            openEditor(width, height);
            if (::testing::Test::HasFatalFailure()) return;
            for (int turn = 0; turn < 3; ++turn)
                this->turnHost();
            closeEditor();
            if (::testing::Test::HasFatalFailure()) return;
        }
    }
    /** How many windows the editor has in the host's. */
    std::size_t childWindows() const {
        return platform::x11::testing::children(this->server->displayName(), this->parent->id()).size();
    }

    platform::testing::TemporaryFolder settingsFolder;
    std::optional<platform::testing::ScopedEnvironment> settingsRoot;
    std::optional<platform::testing::ScopedEnvironment> documents;
};

} // namespace gui::test
