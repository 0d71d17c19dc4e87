// Lum-Vale.so's editor in a real parent window of the scripted host under the tests' X server, driven by
// XTest input as a user drives it; captures saved as PNG files to look at.
#include "platform/vst2/testing/LoadedPlugin.h"
#include "platform/vst2/testing/ScriptedHost.h"
#include "platform/x11/testing/EditorHostFixture.h"

#include <dirent.h>

#include <algorithm>
#include <chrono>
#include <optional>

namespace {

namespace xt = platform::x11::testing;
using platform::x11::Rect;
using vst2::testing::LoadedPlugin;
using vst2::testing::ScriptedHost;

constexpr int kWidth = 210, kHeight = 627, kHostTop = 20;

int openDescriptors() {
    int count = 0;
    if (DIR* dir = opendir("/proc/self/fd")) {
        while (readdir(dir) != nullptr)
            ++count;
        closedir(dir);
    }
    return count;
}

class LumValeEditorWindow : public xt::EditorHostFixture<::testing::Test> {
protected:
    static void SetUpTestSuite() {
        startServer(platform::x11::Size{640, 700});
        // As a DAW does: JUCE inside a plug-in leaves X errors to the host's handler, and asks for
        // properties of atoms that only a window manager makes.
        platform::x11::reportErrorsOfEveryConnection();
    }
    static void TearDownTestSuite() { stopServer(); }

    void SetUp() override {
        if (!server->isRunning())
            GTEST_SKIP() << "Xvfb could not be started";
        openHost(Rect::at(0, kHostTop, kWidth, kHeight), "Scripted host");
        if (HasFatalFailure())
            return;
        host.emplace();
        plugin.emplace(LUMVALE_PLUGIN_PATH);
        ASSERT_NE(plugin->effect(), nullptr) << plugin->error();
        plugin->dispatch(effOpen);
        plugin->dispatch(effSetSampleRate, 0, 0, nullptr, 44100.0f);
        plugin->dispatch(effSetBlockSize, 0, 512);
        plugin->dispatch(effMainsChanged, 0, 1);
    }
    void TearDown() override {
        if (plugin)
            plugin->dispatch(effEditClose);
        plugin.reset();
        host.reset();
        closeHost();
    }
    void openEditor() {
        ERect* rect = nullptr;
        ASSERT_EQ(plugin->dispatch(effEditGetRect, 0, 0, &rect), 1);
        ASSERT_NE(rect, nullptr);
        EXPECT_EQ(rect->right - rect->left, kWidth);
        EXPECT_EQ(rect->bottom - rect->top, kHeight);
        ASSERT_EQ(plugin->dispatch(effEditOpen, 0, 0, reinterpret_cast<void*>(parent->id())), 1);
        ASSERT_TRUE(turnHostUntil([&] { return xt::children(server->displayName(), parent->id()).size() == 1; },
                                  std::chrono::seconds{5}));
        settle();
    }
    // JUCE's own message thread runs the editor: the host only waits.
    void turnHost() override {
        plugin->dispatch(effEditIdle);
        hostConnection->wait(std::chrono::milliseconds{5});
    }
    void turnHostBetweenMoves() override { hostConnection->wait(std::chrono::milliseconds{8}); }
    void settle() { turnHostUntil([] { return false; }, std::chrono::milliseconds{300}); }

    /** A left-button drag on the editor in steps of 3 pixels. */
    void dragOnEditor(platform::x11::Point from, platform::x11::Point to) {
        XTestFakeMotionEvent(injector, -1, from.x, from.y + kHostTop, CurrentTime);
        XSync(injector, False);
        settle();
        XTestFakeButtonEvent(injector, 1, True, CurrentTime);
        XSync(injector, False);
        settle();
        const int steps = std::max(std::abs(to.x - from.x), std::abs(to.y - from.y)) / 3 + 1;
        for (int i = 1; i <= steps; ++i) {
            XTestFakeMotionEvent(injector, -1, from.x + (to.x - from.x) * i / steps,
                                 from.y + (to.y - from.y) * i / steps + kHostTop, CurrentTime);
            XSync(injector, False);
            turnHostBetweenMoves();
        }
        settle();
        XTestFakeButtonEvent(injector, 1, False, CurrentTime);
        XSync(injector, False);
        settle();
    }

    std::optional<ScriptedHost> host;
    std::optional<LoadedPlugin> plugin;
};

TEST_F(LumValeEditorWindow, showsItsTextureLogosKnobsAndViewsInTheHostsWindow) {
    openEditor();
    const auto shot = capture();
    ASSERT_TRUE(shot);
    xt::saveCapture(*shot, "lumvale-editor-window");
    EXPECT_EQ(shot->width, kWidth);
    EXPECT_EQ(shot->height, kHeight);
    // The views' wells, the knobs' dark bodies, the engraved logo's mid grey, and no unpainted area.
    EXPECT_GT(xt::countPixels(*shot, Rect::at(10, 180, 190, 95), 0x101010, 4), 8000) << "the source view";
    EXPECT_GT(xt::countPixels(*shot, Rect::at(10, 316, 190, 44), 0x101010, 4), 3000) << "the microphone view";
    EXPECT_GT(xt::countPixels(*shot, Rect::at(9, 5, 192, 62), 0x595959, 6), 150) << "the product logo";
    // Black is the labels' and value boxes' text only: no window left unpainted or hidden window over it.
    EXPECT_LT(xt::countPixels(*shot, Rect::at(0, 0, 130, 84), 0x000000, 0), 200) << "no block of black";
    EXPECT_GT(xt::countPixels(*shot, Rect::at(5, 152, 45, 16), 0x000000, 40), 10) << "the distance's value text";
}

TEST_F(LumValeEditorWindow, sendsASourceDragToTheHostAsAngleAndDistanceInsideOneGesture) {
    openEditor();
    host->clearCalls();
    // The main point sits on the microphone pair at the defaults: (5 + 100, 174 + (110 + 83.7) / 2).
    dragOnEditor({105, 271}, {135, 231});
    // JUCE's message thread ends the gesture: on a busy machine that may come late.
    turnHostUntil(
        [&] {
            const auto made = host->calls();
            return std::count_if(made.begin(), made.end(),
                                 [](const auto& c) { return c.opcode == audioMasterEndEdit; }) >= 2;
        },
        std::chrono::seconds{10});
    const auto calls = host->calls();
    std::vector<VstInt32> begun, ended;
    std::size_t firstAutomation = calls.size(), lastAutomation = 0, firstEnd = calls.size(), lastBegin = 0;
    int angles = 0, distances = 0;
    for (std::size_t at = 0; at < calls.size(); ++at) {
        const auto& c = calls[at];
        if (c.opcode == audioMasterBeginEdit) {
            begun.push_back(c.index);
            lastBegin = at;
        } else if (c.opcode == audioMasterEndEdit) {
            ended.push_back(c.index);
            firstEnd = std::min(firstEnd, at);
        } else if (c.opcode == audioMasterAutomate) {
            firstAutomation = std::min(firstAutomation, at);
            lastAutomation = at;
            angles += c.index == 1 ? 1 : 0;
            distances += c.index == 0 ? 1 : 0;
        }
    }
    std::sort(begun.begin(), begun.end());
    std::sort(ended.begin(), ended.end());
    EXPECT_EQ(begun, (std::vector<VstInt32>{0, 1}));
    EXPECT_EQ(ended, (std::vector<VstInt32>{0, 1}));
    EXPECT_GT(angles, 2);
    EXPECT_GT(distances, 2);
    EXPECT_LT(lastBegin, firstAutomation) << "the gesture begins before the first change";
    EXPECT_GT(firstEnd, lastAutomation) << "and ends after the last";
    EXPECT_GT(plugin->getParameter(1), 0.55f) << "to the right";
    EXPECT_GT(plugin->getParameter(0), 0.2f) << "further out";
    const auto shot = capture();
    ASSERT_TRUE(shot);
    xt::saveCapture(*shot, "lumvale-editor-after-drag");
}

TEST_F(LumValeEditorWindow, opensAndClosesTwentyTimesWithoutKeepingAnything) {
    openEditor();
    plugin->dispatch(effEditClose);
    const int descriptors = openDescriptors();
    for (int round = 0; round < 20; ++round) {
        ASSERT_EQ(plugin->dispatch(effEditOpen, 0, 0, reinterpret_cast<void*>(parent->id())), 1) << round;
        turnHostUntil([&] { return xt::children(server->displayName(), parent->id()).size() == 1; },
                      std::chrono::seconds{2});
        plugin->dispatch(effEditClose);
    }
    EXPECT_TRUE(turnHostUntil([&] { return xt::children(server->displayName(), parent->id()).empty(); },
                              std::chrono::seconds{2}));
    EXPECT_LE(openDescriptors(), descriptors);
}

} // namespace
