// Bridged editors seen from a DAW's window: a DAW process (EditorDaw) opens the editor of a bridged plug-in
// in a window of its own on a test X server, and the test looks at the pixels that window shows.
#include "bridge/ipc/StaleObjects.h"
#include "bridge/library/BridgingFiles.h"
#include "bridge/library/tests/EditorLook.h"
#include "bridge/testing/BridgeInstall.h"
#include "bridge/testing/DawLeftovers.h"
#include "platform/testing/ChildProcess.h"
#include "platform/testing/ScopedEnvironment.h"
#include "platform/vst2/AEffect.h"
#include "platform/x11/testing/XServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

using bridge::test::BridgeInstall;
using bridge::test::kFixtureColour;
using bridge::test::kStrip;
using platform::testing::ChildProcess;
using platform::x11::Colour;
using platform::x11::Image;
using platform::x11::Rect;
using platform::x11::testing::XServer;
using namespace std::chrono_literals;

namespace {

// Every step of a 32-bit tree runs several times slower under emulation; a real plug-in's editor takes its
// time to draw there.
constexpr auto kDawRunLimit = 600s;
constexpr Colour kDawBackground = 0xFFFFFF;

std::optional<Image> readPpm(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::string magic;
    int width = 0, height = 0, maximum = 0;
    if (!(file >> magic >> width >> height >> maximum) || magic != "P6" || width <= 0 || height <= 0)
        return {};
    file.get();
    Image image{width, height, std::vector<std::uint32_t>(static_cast<std::size_t>(width * height))};
    for (auto& pixel : image.pixels) {
        unsigned char rgb[3] = {};
        if (!file.read(reinterpret_cast<char*>(rgb), 3)) return {};
        pixel = (std::uint32_t{rgb[0]} << 16) | (std::uint32_t{rgb[1]} << 8) | rgb[2];
    }
    return image;
}

int area(const Rect& r) {
    return r.width() * r.height();
}

/** Pixels of the area that are neither the DAW's white nor within tolerance of the given colours. */
int otherPixels(const Image& image, const Rect& r, const std::vector<Colour>& known) {
    int count = 0;
    for (int y = r.top; y < r.bottom; ++y) {
        for (int x = r.left; x < r.right; ++x) {
            const Colour pixel = image.at(x, y);
            bool isKnown = false;
            for (Colour colour : known) {
                const auto near = [&](int shift) {
                    return std::abs(static_cast<int>((pixel >> shift) & 0xFF) -
                                    static_cast<int>((colour >> shift) & 0xFF)) <= 8;
                };
                isKnown = isKnown || (near(16) && near(8) && near(0));
            }
            if (!isKnown) ++count;
        }
    }
    return count;
}

/** A bridged plug-in's editor in a DAW's window: the install, the test's X server and the DAW's run. */
class BridgedEditor : public ::testing::Test {
protected:
    void SetUp() override {
        if (!server.isRunning()) GTEST_SKIP() << "no Xvfb to show windows on";
        install =
            std::make_unique<BridgeInstall>(::testing::UnitTest::GetInstance()->current_test_info()->name());
    }

    /** Runs the DAW with the steps; answers its output lines. The DAW must end by itself. */
    std::vector<std::string> runDaw(const std::string& pluginPath, const std::vector<std::string>& steps) {
        std::vector<std::string> arguments{
            (install->installFolder() / bridge::bridgeLibraryFileName()).string(), pluginPath};
        arguments.insert(arguments.end(), steps.begin(), steps.end());
        std::map<std::string, std::string> environment{
            {"DISPLAY", server.displayName()},
            {"WINPLATFORM_MESSAGES", "stderr"},
            {"EDITOR_FIXTURE_LOG", (install->root / "editor.log").string()}};
        // Mesa's llvmpipe crashes in an i386 program under user-mode emulation; its plain software driver
        // draws the same.
        if (sizeof(void*) == 4) environment["GALLIUM_DRIVER"] = "softpipe";
        ChildProcess daw(EDITORDAW_PATH, arguments, environment);
        EXPECT_TRUE(daw.started());
        const auto code = daw.wait(kDawRunLimit);
        std::vector<std::string> lines;
        std::istringstream output(daw.output());
        for (std::string line; std::getline(output, line);)
            lines.push_back(line);
        EXPECT_EQ(code, std::optional<int>(0)) << "the DAW did not end well:\n" << joined(lines);
        return lines;
    }

    std::filesystem::path snapshot(const std::string& name) const { return install->root / (name + ".ppm"); }
    std::string snap(const std::string& name) const { return "snap:" + snapshot(name).string(); }

    static std::string joined(const std::vector<std::string>& lines) {
        std::string text;
        for (const auto& line : lines)
            text += line + "\n";
        return text;
    }

    static bool has(const std::vector<std::string>& lines, const std::string& line) {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }

    /** The editor rectangle the DAW was given ("rect top left bottom right"), as pixels of its window. */
    static std::optional<Rect> editorRect(const std::vector<std::string>& lines) {
        for (const auto& line : lines) {
            int top = 0, left = 0, bottom = 0, right = 0;
            if (std::sscanf(line.c_str(), "rect %d %d %d %d", &top, &left, &bottom, &right) == 4)
                return Rect{left, top, right, bottom};
        }
        return std::nullopt;
    }

    /** The effect flags the DAW saw ("host N window W flags F"); -1 when it said none. */
    static int reportedFlags(const std::vector<std::string>& lines) {
        for (const auto& line : lines) {
            const auto at = line.find(" flags ");
            if (line.rfind("host ", 0) == 0 && at != std::string::npos)
                return std::atoi(line.c_str() + at + 7);
        }
        return -1;
    }

    std::vector<std::string> editorLog() const {
        std::vector<std::string> lines;
        std::ifstream file(install->root / "editor.log");
        for (std::string line; std::getline(file, line);)
            lines.push_back(line.substr(0, line.find(' ')));
        return lines;
    }

    XServer server;
    std::unique_ptr<BridgeInstall> install;
};

} // namespace

// The default integrated mode, and the container of the newer integrated mode: the plug-in's editor fills
// the rectangle the DAW was given, with the host's 34-pixel strip below it; closing empties the DAW's
// window and opening again brings the editor back.
TEST_F(BridgedEditor, integratedEditorShowsInTheDawsWindowAndReopens) {
    for (const char* legacy : {"1", "0"}) {
        SCOPED_TRACE(std::string("LEGACY_INTEGRATED_MODE ") + legacy);
        std::filesystem::remove(install->root / "editor.log");
        const std::string plugin =
            install->addPlugin(EDITOR_PLUGIN_PATH, std::string("Editor") + legacy + ".so");
        install->writeSettings(std::string("Editor") + legacy,
                               std::string("LEGACY_INTEGRATED_MODE ") + legacy + "\n");
        const auto lines =
            runDaw(plugin, {"open", "idle:25", snap("open"), "close", "idle:10", snap("closed"), "open",
                            "idle:25", snap("reopened"), "children", "close"});
        const auto rect = editorRect(lines);
        ASSERT_TRUE(rect) << joined(lines);
        EXPECT_EQ(*rect, (Rect{0, 0, 320, 240 + kStrip}));
        const Rect editor{0, 0, 320, 240};
        const Rect strip{0, 240, 320, 240 + kStrip};
        const Rect beside{400, 0, 800, 500};
        for (const char* name : {"open", "reopened"}) {
            SCOPED_TRACE(name);
            const auto image = readPpm(snapshot(name));
            ASSERT_TRUE(image) << joined(lines);
            EXPECT_GE(platform::x11::testing::countPixels(*image, editor, kFixtureColour),
                      area(editor) * 95 / 100);
            // The strip is the host's: something of its own drawn there, neither the editor nor the DAW.
            EXPECT_GE(otherPixels(*image, strip, {kFixtureColour, kDawBackground}), area(strip) / 2);
            EXPECT_EQ(platform::x11::testing::countPixels(*image, beside, kDawBackground), area(beside));
        }
        const auto closed = readPpm(snapshot("closed"));
        ASSERT_TRUE(closed);
        EXPECT_EQ(platform::x11::testing::countPixels(*closed, editor, kFixtureColour), 0);
        EXPECT_TRUE(has(lines, "children 1")) << joined(lines);
        EXPECT_EQ(editorLog(), (std::vector<std::string>{"open", "close", "open", "close"}));
    }
}

// A killed host takes its windows with it; the DAW's window stays, and the bridge says the plug-in crashed.
TEST_F(BridgedEditor, killingTheHostLeavesTheDawsWindowAlive) {
    const std::string plugin = install->addPlugin(EDITOR_PLUGIN_PATH, "Killed.so");
    const auto lines = runDaw(plugin, {"open", "idle:20", "killhost", "idle:20", "alive", snap("after"),
                                       "close", "idle:5", "alive"});
    EXPECT_TRUE(has(lines, "window alive")) << joined(lines);
    EXPECT_TRUE(has(lines, "crashed 1")) << joined(lines);
    const auto image = readPpm(snapshot("after"));
    ASSERT_TRUE(image);
    EXPECT_EQ(platform::x11::testing::countPixels(*image, Rect{0, 0, 320, 240}, kFixtureColour), 0);
}

// A host killed while the DAW processes or shows the editor removes nothing it made for the instance (its
// audio buffers, its editor handle), and only a creator removes a name: the proxy removes them once it finds
// the host gone, and nothing of the instance is left once the DAW has closed it. Twenty kills in each editor
// mode (the parameter: separated or not), each mode a test of its own.
class KilledHost : public BridgedEditor, public ::testing::WithParamInterface<bool> {};

TEST_P(KilledHost, leavesNothingOfTheInstance) {
    struct Scene {
        const char* name;
        bool isEditorOpen;
        std::vector<std::string> steps;
    };
    const Scene scenes[] = {
        {"processing",
         false,
         {"play", "idle:10", "objects", "kill", "idle:5", "alive", "settle:150", "objects", "stop"}},
        {"editor open",
         true,
         {"play", "open", "idle:15", "objects", "kill", "idle:5", "alive", "settle:150", "objects", "close",
          "stop"}},
    };
    constexpr int kKillsPerMode = 20;
    bridge::test::DawLeftovers leftovers{std::vector<int>{}}; // what a failed run left goes with the test
    const char* separated = GetParam() ? "1" : "0";
    const std::string stem = std::string("Killed") + separated;
    const std::string plugin = install->addPlugin(EDITOR_PLUGIN_PATH, stem + ".so");
    install->writeSettings(stem, std::string("USE_SEPARATED_GUI ") + separated + "\n");
    for (int kill = 0; kill < kKillsPerMode; ++kill) {
        const Scene& scene = scenes[kill % 2];
        SCOPED_TRACE(std::string(scene.name) + ", kill " + std::to_string(kill + 1));
        const auto lines = runDaw(plugin, scene.steps);
        std::string block;
        int dawPid = 0;
        std::vector<std::string> before, after; // the objects the DAW listed before and after the kill
        bool isKilled = false;
        for (const auto& line : lines) {
            char name[128] = {};
            if (std::sscanf(line.c_str(), "instance %127s daw %d", name, &dawPid) == 2) block = name;
            isKilled = isKilled || line == "host killed";
            if (line.rfind("object ", 0) == 0) (isKilled ? after : before).push_back(line.substr(7));
        }
        ASSERT_FALSE(block.empty()) << joined(lines);
        leftovers.add(dawPid);
        EXPECT_TRUE(has(lines, "crashed 1")) << joined(lines);
        std::vector<std::string> madeByHost{"ABIF" + block, "ABOF" + block};
        // Only the integrated mode's panel is published to the proxy.
        if (scene.isEditorOpen && !GetParam()) madeByHost.push_back("GUI_HANDLE" + block);
        for (const std::string& prefix : madeByHost) {
            const auto isMade = [&prefix](const std::string& name) { return name.starts_with(prefix); };
            EXPECT_TRUE(std::any_of(before.begin(), before.end(), isMade))
                << prefix << " was not there before the kill:\n"
                << joined(lines);
            EXPECT_FALSE(std::any_of(after.begin(), after.end(), isMade))
                << prefix << " is still there while the DAW runs on:\n"
                << joined(lines);
        }
        const auto isOfInstance = [&](platform::NamedObjectKind kind, const std::string& name) {
            return bridge::isInstanceObject(kind, name, block) || bridge::test::isObjectOfDaw(kind, name, dawPid);
        };
        // The proxy's last host may still be on its way out when the DAW has gone: on a loaded machine its
        // pipe goes a moment later, so what is left is looked at again for a while before it counts.
        auto left = bridge::test::objectsLeft(isOfInstance);
        for (const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds{5};
             !left.empty() && std::chrono::steady_clock::now() < deadline;
             left = bridge::test::objectsLeft(isOfInstance))
            std::this_thread::sleep_for(std::chrono::milliseconds{20});
        ASSERT_EQ(left, std::vector<std::string>{}) << "left of the instance after the DAW's run";
    }
}

INSTANTIATE_TEST_SUITE_P(BridgedEditor, KilledHost, ::testing::Bool(),
                         [](const auto& param) { return param.param ? "separated" : "integrated"; });

// A DAW that destroys its window before it closes the editor destroys the host's panel with it: the host
// goes on, and the next opening in a fresh window shows the editor again.
TEST_F(BridgedEditor, aParentDestroyedFirstLeavesTheHostWorking) {
    const std::string plugin = install->addPlugin(EDITOR_PLUGIN_PATH, "Orphaned.so");
    install->writeSettings("Orphaned", "LEGACY_INTEGRATED_MODE 0\n");
    const auto lines = runDaw(plugin, {"open", "idle:20", "newparent", "idle:10", "close", "idle:5", "open",
                                       "idle:25", snap("again"), "alive", "close"});
    EXPECT_TRUE(has(lines, "crashed 0")) << joined(lines);
    const auto image = readPpm(snapshot("again"));
    ASSERT_TRUE(image);
    EXPECT_GE(platform::x11::testing::countPixels(*image, Rect{0, 0, 320, 240}, kFixtureColour),
              320 * 240 * 95 / 100);
}

// Separated mode: the DAW's window shows the proxy's own panel, and the plug-in's editor opens in a
// top-level window of the host, named after the plug-in.
TEST_F(BridgedEditor, separatedEditorOpensAWindowOfTheHostBesideTheProxysPanel) {
    const std::string plugin = install->addPlugin(EDITOR_PLUGIN_PATH, "Apart.so");
    install->writeSettings("Apart", "USE_SEPARATED_GUI 1\n");
    const auto lines = runDaw(plugin, {"open", "idle:40", snap("panel"),
                                       "screen:" + snapshot("screen").string(), "close", "idle:5"});
    const auto image = readPpm(snapshot("panel"));
    ASSERT_TRUE(image) << joined(lines);
    // The panel's raised face covers its 644 x 220 pixels; the status line is green.
    const Rect panel{0, 0, 644, 220};
    EXPECT_GE(otherPixels(*image, panel, {kDawBackground}), area(panel) * 9 / 10) << joined(lines);
    EXPECT_GT(platform::x11::testing::countPixels(*image, Rect{220, 20, 420, 36}, 0x00CC00, 40), 10);
    // The plug-in's whole editor shows in the host's window somewhere on the screen.
    const auto screen = readPpm(snapshot("screen"));
    ASSERT_TRUE(screen);
    EXPECT_GE(platform::x11::testing::countPixels(*screen, Rect{0, 0, screen->width, screen->height},
                                                  kFixtureColour),
              320 * 240);
    EXPECT_EQ(editorLog(), (std::vector<std::string>{"open", "close"}));
}

// Real plug-ins with X11 editors of their own: LSP's limiter, in this word size's host and (from a 64-bit
// DAW) in the 32-bit host.
TEST_F(BridgedEditor, aRealPluginsEditorDrawsInsideTheDawsWindow) {
    std::map<std::string, std::string> plugins;
    if (sizeof(void*) == 8) plugins["64-bit"] = "/usr/lib/vst/lsp-plugins/limiter-stereo.so";
    // The i386 build lists its own folder to find its core library, which fails under emulation on ext4:
    // it is run from a copy on a memory file system.
    const std::filesystem::path i386Build = std::filesystem::path(LSP_I386_FOLDER) / "limiter-stereo.so";
    std::filesystem::path copy;
    const bool canBridge32 = sizeof(void*) == 4 || std::string(BRIDGE_PEER_KESTRUN_PATH).size() > 0;
    if (canBridge32 && std::filesystem::exists(i386Build) && std::filesystem::is_directory("/dev/shm")) {
        copy = std::filesystem::path("/dev/shm") / ("corvala-lsp-" + std::to_string(::getpid()));
        std::filesystem::remove_all(copy);
        std::filesystem::copy(LSP_I386_FOLDER, copy, std::filesystem::copy_options::recursive);
        plugins["32-bit"] = (copy / "limiter-stereo.so").string();
    }
    if (plugins.empty()) GTEST_SKIP() << "no LSP limiter of a word size this tree can bridge";
    for (const auto& [wordSize, path] : plugins) {
        SCOPED_TRACE(wordSize);
        if (!std::filesystem::exists(path)) continue;
        const auto lines = runDaw(path, {"open", "idle:300", snap("lsp" + wordSize), "close", "idle:5"});
        const auto rect = editorRect(lines);
        ASSERT_TRUE(rect) << joined(lines);
        ASSERT_GT(rect->width(), 100) << joined(lines);
        ASSERT_GT(rect->height(), 100 + kStrip) << joined(lines);
        const auto image = readPpm(snapshot("lsp" + wordSize));
        ASSERT_TRUE(image) << joined(lines);
        const Rect editor{rect->left, rect->top, std::min(rect->right, image->width),
                          std::min(rect->bottom - kStrip, image->height)};
        // The limiter draws its own widgets over the whole rectangle: hardly any of it is left white or
        // in the host panel's face.
        EXPECT_GE(otherPixels(*image, editor, {kDawBackground, 0xF0F0F0}), area(editor) * 8 / 10)
            << joined(lines);
    }
    if (!copy.empty()) std::filesystem::remove_all(copy);
}

// A plug-in without an editor: the proxy reports an editor all the same (the bridge's own, where its settings
// are), and what the DAW's window shows is the bridge's: the strip alone in the integrated mode, the proxy's
// panel in the separated mode, with no empty window of the host beside it.
TEST_F(BridgedEditor, aPluginWithoutAnEditorShowsTheBridgesOwnInEitherMode) {
    struct Case {
        const char* separated;
        Rect reported;
        const char* catches;
    };
    const Case cases[] = {
        {"0", Rect{0, 0, 160, kStrip}, "the strip alone, not an empty 600 x 834 window"},
        {"1", Rect{0, 0, 644, 220}, "the proxy's panel, and no empty separated window"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        const std::string name = std::string("Plain") + c.separated;
        const std::string plugin = install->addPlugin(FIXTURE_PLUGIN_PATH, name + ".so");
        install->writeSettings(name, std::string("USE_SEPARATED_GUI ") + c.separated + "\n");
        const auto lines = runDaw(
            plugin, {"open", "idle:30", snap(name), "titled:[Corvala 1.74]FixturePlugin", "close", "idle:5"});
        // The plug-in's own flags (replacing, double replacing) with effFlagsHasEditor added.
        EXPECT_EQ(reportedFlags(lines), effFlagsHasEditor | effFlagsCanReplacing | effFlagsCanDoubleReplacing)
            << joined(lines);
        EXPECT_EQ(editorRect(lines), std::optional<Rect>(c.reported)) << joined(lines);
        EXPECT_TRUE(has(lines, "titled 0")) << joined(lines);
        const auto image = readPpm(snapshot(name));
        ASSERT_TRUE(image) << joined(lines);
        EXPECT_GE(otherPixels(*image, c.reported, {kDawBackground}), area(c.reported) * 9 / 10)
            << "the bridge's own pixels fill what it reported";
        const Rect beyond{c.reported.right, 0, 800, 500};
        EXPECT_EQ(platform::x11::testing::countPixels(*image, beyond, kDawBackground), area(beyond));
    }
}

#ifdef DRAVENLIT_TESTPRODUCT_PATH
// A framework plug-in file (the Dravenlit test product) with its toolkit editor, bridged: the editor, a dark
// background with a knob and its value, fills its rectangle above the host's strip, and comes back when the
// DAW opens it again.
TEST_F(BridgedEditor, aFrameworkPluginsEditorShowsInTheDawsWindowAndReopens) {
    constexpr Colour kProductBackground = 0x202830;
    const Rect editor{0, 0, 240, 90};
    const platform::testing::ScopedEnvironment withEditor("DRAVENLIT_TESTPRODUCT_EDITOR", "1");
    const std::string plugin = install->addPlugin(DRAVENLIT_TESTPRODUCT_PATH, "DravenlitTestProduct.so");
    const auto lines = runDaw(plugin, {"open", "idle:40", snap("framework"), "close", "idle:10",
                                       snap("frameworkClosed"), "open", "idle:40", snap("frameworkAgain"),
                                       "close", "idle:5", "alive"});
    EXPECT_EQ(editorRect(lines), std::optional<Rect>(Rect{0, 0, 240, 90 + kStrip})) << joined(lines);
    EXPECT_TRUE(has(lines, "crashed 0")) << joined(lines);
    for (const char* name : {"framework", "frameworkAgain"}) {
        SCOPED_TRACE(name);
        const auto image = readPpm(snapshot(name));
        ASSERT_TRUE(image) << joined(lines);
        if (std::string(name) == "framework")
            platform::x11::testing::saveCapture(*image, "BridgedEditor-framework");
        // The knob and the label cover a little of the background; the rest of the rectangle shows it.
        EXPECT_GE(platform::x11::testing::countPixels(*image, editor, kProductBackground), area(editor) * 3 / 4);
        EXPECT_GT(platform::x11::testing::countPixels(*image, Rect{40, 30, 48, 38}, 0x90A0B0, 24), 0)
            << "the knob's body";
        const Rect beside{240, 0, 800, 500};
        EXPECT_EQ(platform::x11::testing::countPixels(*image, beside, kProductBackground), 0)
            << "nothing of the editor outside its rectangle";
    }
    const auto closed = readPpm(snapshot("frameworkClosed"));
    ASSERT_TRUE(closed);
    EXPECT_EQ(platform::x11::testing::countPixels(*closed, editor, kProductBackground), 0);
}
#endif
