#pragma once

// A product's VST 2 file with its editor in the scripted host under a test X server, with the settings store
// and documents folder in a folder of the test's own; and how much of a capture's area is painted.
#include "platform/vst2/testing/Vst2EditorFixture.h"
#include "platform/settings/SettingsStore.h"
#include "platform/testing/ScopedEnvironment.h"
#include "platform/testing/TemporaryFolder.h"
#include "platform/x11/Canvas.h"
#include "platform/x11/Geometry.h"
#include "platform/x11/testing/XServer.h"

#include <gtest/gtest.h>

// After the test framework: Xlib's macros (None, Bool) would break its templates.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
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

/** The most rows or columns in a row, within an area, of which more than half the pixels are black: the
    plug-in window's own background, which shows where the interface leaves part of its window unpainted. A
    product's bars draw single black lines; a view narrower than its window leaves a strip. */
inline int widestUnpaintedStrip(const platform::x11::Image& image, const platform::x11::Rect& area) {
    constexpr int kBlackLevels = 8;
    const auto isBlack = [&](int x, int y) {
        const std::uint32_t p = image.at(x, y);
        return ((p >> 16) & 0xFFu) <= kBlackLevels && ((p >> 8) & 0xFFu) <= kBlackLevels &&
               (p & 0xFFu) <= kBlackLevels;
    };
    const int left = std::max(area.left, 0);
    const int top = std::max(area.top, 0);
    const int right = std::min(area.right, image.width);
    const int bottom = std::min(area.bottom, image.height);
    int widest = 0;
    int run = 0;
    for (int x = left; x < right; ++x) {
        int black = 0;
        for (int y = top; y < bottom; ++y)
            black += isBlack(x, y) ? 1 : 0;
        run = 2 * black > bottom - top ? run + 1 : 0;
        widest = std::max(widest, run);
    }
    run = 0;
    for (int y = top; y < bottom; ++y) {
        int black = 0;
        for (int x = left; x < right; ++x)
            black += isBlack(x, y) ? 1 : 0;
        run = 2 * black > right - left ? run + 1 : 0;
        widest = std::max(widest, run);
    }
    return widest;
}

template <class TestBase = ::testing::Test> class ProductEditorFixture : public vst2::testing::Vst2EditorFixture<TestBase> {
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
        vst2::testing::Vst2EditorFixture<TestBase>::TearDown();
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
    /** What pickFromMenu saw of the open menu. */
    struct MenuPick {
        bool isPicked = false;
        /** The row whose tick column holds ink, -1 for none or more than one. */
        int tickedRow = -1;
        platform::x11::Rect frame;
    };
    /** A click at (x, y) in the host's window that opens a menu of rowCount rows of one height (at display
       scale 1), then a click on row `row`: the click's idle call runs the menu's loop, so the pick comes from
       a thread of its own once the menu is painted on the screen. The menu's capture is saved as menuName. */
    MenuPick pickFromMenu(int x, int y, int row, int rowCount, const std::string& menuName) {
        const std::string display = this->server->displayName();
        const platform::x11::WindowId root = DefaultRootWindow(this->injector);
        const std::vector<platform::x11::WindowId> before = platform::x11::testing::children(display, root);
        MenuPick seen;
        std::atomic<bool> isDone{false};
        std::thread picker([&] {
            Display* input = XOpenDisplay(display.c_str());
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds{10};
            std::optional<platform::x11::Image> last;
            int stableLooks = 0;
            while (input != nullptr && std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(std::chrono::milliseconds{20});
                const std::optional<platform::x11::WindowId> menu = newMenuWindow(display, root, before);
                if (!menu) continue;
                const std::optional<platform::x11::Image> shot =
                    platform::x11::testing::capture(display, *menu);
                const std::optional<platform::x11::Rect> frame =
                    platform::x11::testing::rootFrame(display, *menu);
                if (!shot || !frame) continue;
                // Painted: the menu's face covers most of it, and the next look finds it as it was.
                const platform::x11::Rect all = platform::x11::Rect::at(0, 0, shot->width, shot->height);
                const bool isSame = last && last->width == shot->width && last->height == shot->height &&
                                    last->pixels == shot->pixels;
                last = shot;
                stableLooks = isSame ? stableLooks + 1 : 0;
                if (!isSame || platform::x11::testing::countPixels(*shot, all, kMenuFace, 2) <
                                   shot->width * shot->height / 2)
                    continue;
                const int rowHeight = (frame->height() - 2 * kMenuBorder) / rowCount;
                int ticked = -1;
                for (int r = 0; r < rowCount; ++r) {
                    const platform::x11::Rect tick = platform::x11::Rect::at(
                        kMenuBorder, kMenuBorder + r * rowHeight, kMenuTickColumn, rowHeight);
                    if (platform::x11::testing::countPixels(*shot, tick, 0x000000, 60) == 0) continue;
                    ticked = ticked == -1 ? r : -2;
                }
                // A slow renderer (a sanitized build on a loaded machine) may show the face a while before
                // the rows: a menu without a tick counts as painted only once it has held still for long.
                if (ticked == -1 && stableLooks < 25) continue;
                platform::x11::testing::saveCapture(*shot, menuName);
                seen.frame = *frame;
                seen.tickedRow = ticked < -1 ? -1 : ticked;
                const int atX = frame->left + frame->width() / 2;
                const int atY = frame->top + kMenuBorder + row * rowHeight + rowHeight / 2;
                XTestFakeMotionEvent(input, -1, atX, atY, CurrentTime);
                XSync(input, False);
                std::this_thread::sleep_for(std::chrono::milliseconds{50});
                XTestFakeButtonEvent(input, 1, True, CurrentTime);
                XTestFakeButtonEvent(input, 1, False, CurrentTime);
                XSync(input, False);
                seen.isPicked = true;
                break;
            }
            if (input != nullptr) XCloseDisplay(input);
            isDone.store(true);
        });
        this->click(x, y);
        this->turnHostUntil([&] { return isDone.load(); }, std::chrono::seconds{12});
        picker.join();
        return seen;
    }
    /** The scripted host sizes its window, the editor's parent, when the plug-in asks. */
    void letHostSizeItsWindow() {
        this->host.setCanDo("sizeWindow", 1);
        this->host.setHandler(
            [this](AEffect*, VstInt32 opcode, VstInt32 index, VstIntPtr value, void*, float) -> VstIntPtr {
                if (opcode != audioMasterSizeWindow) return 0;
                this->parent->setFrame(platform::x11::Rect::at(0, 0, index, static_cast<int>(value)));
                this->hostConnection->flush();
                return 1;
            });
    }
    /** Row `item` of the `rows` of the size menu behind `button` picked, with row `ticked` the one the menu ticks:
        the pick asks the host once for width x height, and the editor's rectangle, its window and its capture
        (saved under `name`) take that size, painted to the right and bottom edges. */
    void pickSize(platform::x11::Rect button, int item, int rows, int ticked, int width, int height,
                  const std::string& name) {
        namespace xt = platform::x11::testing;
        const std::size_t resizesBefore = this->host.callsOf(audioMasterSizeWindow).size();
        const MenuPick pick = pickFromMenu((button.left + button.right) / 2, (button.top + button.bottom) / 2,
                                           item, rows, name + "-menu");
        ASSERT_TRUE(pick.isPicked) << "the size button opened its menu";
        EXPECT_EQ(pick.tickedRow, ticked) << "the menu ticks the size the window has";
        // The pick's own idle call asked the host.
        const std::vector<vst2::testing::ScriptedHost::Call> resizes = this->host.callsOf(audioMasterSizeWindow);
        ASSERT_EQ(resizes.size(), resizesBefore + 1) << "one sizeWindow, at the pick";
        EXPECT_EQ(resizes.back().index, width);
        EXPECT_EQ(resizes.back().value, height);

        this->turnHostUntil([] { return false; }, std::chrono::milliseconds{400});
        EXPECT_EQ(this->host.callsOf(audioMasterSizeWindow).size(), resizesBefore + 1) << "and no other";
        ERect* rect = nullptr;
        ASSERT_EQ(this->plugin->dispatch(effEditGetRect, 0, 0, &rect), 1);
        EXPECT_EQ(rect->right - rect->left, width);
        EXPECT_EQ(rect->bottom - rect->top, height);
        const std::vector<platform::x11::WindowId> editor =
            xt::children(this->server->displayName(), this->parent->id());
        ASSERT_EQ(editor.size(), 1u);
        const std::optional<platform::x11::Rect> frame = xt::rootFrame(this->server->displayName(), editor.front());
        ASSERT_TRUE(frame);
        EXPECT_EQ(frame->width(), width);
        EXPECT_EQ(frame->height(), height);
        // The new size is painted some idles after the pick, later on a loaded machine: look until it is.
        std::optional<platform::x11::Image> shot;
        this->turnHostUntil(
            [&] {
                shot = this->capture();
                return shot && shot->width == width && shot->height == height &&
                       widestUnpaintedStrip(*shot, platform::x11::Rect::at(0, 0, width, height)) <= 1;
            },
            std::chrono::seconds{10});
        ASSERT_TRUE(shot);
        xt::saveCapture(*shot, name);
        EXPECT_EQ(shot->width, width) << "the host's window took the size";
        EXPECT_EQ(shot->height, height);
        // No strip of the window's black background beside the view (the bars' single black lines aside).
        EXPECT_LE(widestUnpaintedStrip(*shot, platform::x11::Rect::at(0, 0, shot->width, shot->height)), 1);
    }

    /** How many windows the editor has in the host's. */
    std::size_t childWindows() const {
        return platform::x11::testing::children(this->server->displayName(), this->parent->id()).size();
    }

    // The toolkit's menu at display scale 1: its face, border and tick column in pixels.
    static constexpr platform::x11::Colour kMenuFace = 0xF2F2F2;
    static constexpr int kMenuBorder = 2;
    static constexpr int kMenuTickColumn = 22;

    /** A mapped override-redirect top-level window that was not there before: an open menu. */
    static std::optional<platform::x11::WindowId>
    newMenuWindow(const std::string& display, platform::x11::WindowId root,
                  const std::vector<platform::x11::WindowId>& before) {
        Display* d = XOpenDisplay(display.c_str());
        if (d == nullptr) return std::nullopt;
        std::optional<platform::x11::WindowId> found;
        for (const platform::x11::WindowId w : platform::x11::testing::children(display, root)) {
            if (std::find(before.begin(), before.end(), w) != before.end()) continue;
            XWindowAttributes a{};
            if (XGetWindowAttributes(d, static_cast<::Window>(w), &a) != 0 && a.override_redirect &&
                a.map_state == IsViewable)
                found = w;
        }
        XCloseDisplay(d);
        return found;
    }

    platform::testing::TemporaryFolder settingsFolder;
    std::optional<platform::testing::ScopedEnvironment> settingsRoot;
    std::optional<platform::testing::ScopedEnvironment> documents;
};

} // namespace gui::test
