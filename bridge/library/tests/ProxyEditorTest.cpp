#include "ProxyTestFixture.h"

#include "bridge/ipc/NamedSemaphore.h"
#include "bridge/ipc/SharedDataBuffer.h"
#include "bridge/ipc/SharedPluginBlock.h"
#include "bridge/library/GLEditor.h"
#include "bridge/library/MyEditor.h"
#include "bridge/library/tests/EditorLook.h"
#include "platform/testing/ScopedEnvironment.h"
#include "platform/x11/Connection.h"
#include "platform/x11/Font.h"
#include "platform/x11/GlWindow.h"
#include "platform/x11/Window.h"
#include "platform/x11/testing/XServer.h"

#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <optional>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

using namespace bridge;
using namespace std::chrono_literals;
using platform::testing::ScopedEnvironment;
using platform::x11::Colour;
using platform::x11::Rect;
using platform::x11::WindowId;
namespace xt = platform::x11::testing;

namespace {

/** One X server for every editor test of the process. */
xt::XServer& sharedServer() {
    static xt::XServer server;
    return server;
}

/** Every step of the 32-bit tree may run several times slower, under a user-mode emulator. */
constexpr int kSlowdown = sizeof(void*) == 4 ? 4 : 1;
constexpr std::chrono::milliseconds kIdleLimit = 5s * kSlowdown;

void* windowPointer(WindowId id) {
    return reinterpret_cast<void*>(static_cast<std::uintptr_t>(id));
}

std::string fileText(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

/** The auxiliary host held still (stopped: alive, but it takes no request) while the test answers the
    proxy's dispatcher requests in its place, through the block and semaphores 0 and 1. */
class HeldHost {
public:
    explicit HeldHost(ProxyEffect& proxy) : b(*proxy.sharedBlock()), pid(b.get(block::kHostProcessId)) {
        isHolding = posted.open(semaphoreName(kDispatcherPosted, proxy.blockName())) &&
                    done.open(semaphoreName(kDispatcherDone, proxy.blockName())) && pid > 0 &&
                    ::kill(pid, SIGSTOP) == 0;
        isHolding = isHolding && waitUntilStopped();
    }
    ~HeldHost() {
        stopParameters = true;
        if (parameterServer.joinable()) parameterServer.join();
        resume();
    }
    HeldHost(const HeldHost&) = delete;
    HeldHost& operator=(const HeldHost&) = delete;

    bool holds() const { return isHolding; }
    void resume() {
        if (isHolding) ::kill(pid, SIGCONT);
        isHolding = false;
    }
    /** Takes the next request within the time: its opcode, or none. */
    std::optional<std::int32_t> take(std::chrono::milliseconds timeout) {
        if (posted.wait(static_cast<std::uint32_t>(timeout.count())) != NamedSemaphore::kTaken)
            return std::nullopt;
        takenId = b.get(block::kDispatcherRequestId);
        return b.get(block::kDispatcherOpcode);
    }
    void answer() {
        b.set(block::kDispatcherAnswerId, takenId);
        done.release();
    }
    /** From now on every parameter request is answered at once, as the host's parameter thread would. */
    void answerParameters(const std::string& blockName) {
        if (!parameterPosted.open(semaphoreName(kParameterPosted, blockName)) ||
            !parameterDone.open(semaphoreName(kParameterDone, blockName)))
            return;
        parameterServer = std::thread([this] {
            while (!stopParameters)
                if (parameterPosted.wait(50) == NamedSemaphore::kTaken) parameterDone.release();
        });
    }
    /** Serves the next request on a thread of its own: it must be of the opcode; results() writes its
        answer first. The opcode taken, or none. */
    std::future<std::optional<std::int32_t>> serveNext(std::int32_t opcode, std::function<void()> results) {
        return std::async(std::launch::async, [this, opcode, results = std::move(results)] {
            const std::optional<std::int32_t> taken = take(10s * kSlowdown);
            if (taken == opcode) results();
            if (taken) answer();
            return taken;
        });
    }

private:
    bool waitUntilStopped() const {
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while (std::chrono::steady_clock::now() < deadline) {
            std::error_code error;
            bool anyThread = false;
            bool allStopped = true;
            for (const auto& task :
                 std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
                std::ifstream stat(task.path() / "stat");
                std::string line;
                std::getline(stat, line);
                const auto nameEnd = line.rfind(')');
                const char state =
                    nameEnd != std::string::npos && nameEnd + 2 < line.size() ? line[nameEnd + 2] : '?';
                allStopped = allStopped && (state == 'T' || state == 't');
                anyThread = true;
            }
            if (anyThread && allStopped) return true;
            std::this_thread::sleep_for(5ms);
        }
        return false;
    }

    SharedPluginBlock& b;
    int pid;
    NamedSemaphore posted;
    NamedSemaphore done;
    bool isHolding = false;
    std::int32_t takenId = 0;
    NamedSemaphore parameterPosted;
    NamedSemaphore parameterDone;
    std::atomic<bool> stopParameters{false};
    std::thread parameterServer;
};

} // namespace

/** A DAW on the test's own X server: its editor window is a top-level window of the test's connection; the
    proxy finds the server through DISPLAY and shows its messages as lines. */
class EditorFixture : public bridge::test::ProxyFixture {
protected:
    void SetUp() override {
        if (!sharedServer().isRunning()) GTEST_SKIP() << "no X server could be started";
        displayName = sharedServer().displayName();
        display.emplace("DISPLAY", displayName);
        messages.emplace("WINPLATFORM_MESSAGES", "stderr");
        ProxyFixture::SetUp();
        std::filesystem::copy_file(BRIDGE_LIBRARY_BUILT_ICON, install->installFolder() / "icon_f.tga");
        daw = platform::x11::Connection::open(displayName);
        ASSERT_TRUE(daw);
        platform::x11::WindowStyle style;
        style.frame = Rect::at(0, 0, 700, 320);
        style.title = "DAW";
        style.background = 0x404040;
        dawWindow = std::make_unique<platform::x11::Window>(*daw, style);
        daw->sync();
    }

    void TearDown() override {
        ProxyFixture::TearDown();
        dawWindow.reset();
        daw.reset();
    }

    WindowId parent() const { return dawWindow->id(); }

    VstIntPtr openEditor() { return dispatch(effEditOpen, 0, 0, windowPointer(parent())); }

    /** Turns the DAW's idle calls until the condition holds (true) or the time is up (false). */
    bool idleUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout = kIdleLimit) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            dispatch(effEditIdle);
            if (condition()) return true;
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(10ms);
        }
    }

    /** Pixels of the colour in an area of what the window shows now; -1 when it shows nothing. */
    int pixelsOf(WindowId window, const Rect& area, Colour colour, int tolerance = 24) const {
        const std::optional<platform::x11::Image> image = xt::capture(displayName, window);
        return image ? xt::countPixels(*image, area, colour, tolerance) : -1;
    }

    std::string displayName;
    std::optional<ScopedEnvironment> display;
    std::optional<ScopedEnvironment> messages;
    std::unique_ptr<platform::x11::Connection> daw;
    std::unique_ptr<platform::x11::Window> dawWindow;
};

// ---- the separated mode's panel ----

namespace {

constexpr Colour kHoverYellow = 0xCCCC00;
constexpr Colour kWarningRed = 0xFF0000;
constexpr Colour kStatusGreen = 0x00CC00;
constexpr Colour kBlack = 0x000000;
constexpr Colour kIconDeck = 0x20C040; // the icon's deck line (resources/make_icon.py)
/** The button's top edge: its outline shows there, and no label reaches it. */
const Rect kButtonEdge{290, 77, 378, 83};
const Rect kButtonArea{258, 78, 383, 103};
const Rect kStatusArea{220, 20, 421, 37};
const Rect kIconArea{30, 90, 62, 122};

Rect boxInside(int option) {
    return {103, 43 + 17 * option, 110, 50 + 17 * option};
}

} // namespace

class GlPanel : public EditorFixture {
protected:
    void SetUp() override {
        // The 32-bit tree's tests may run under a user-mode emulator, which does not run the code that Mesa's
        // JIT renderer makes; its plain software renderer draws the same pixels.
        if constexpr (sizeof(void*) == 4) softRenderer.emplace("GALLIUM_DRIVER", "softpipe");
        EditorFixture::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        install->writeSettings("TestPlugin", "USE_SEPARATED_GUI 1\r\n");
    }

    /** Starts the proxy and opens its panel in the DAW's window; the panel's window id. */
    WindowId openPanel() {
        if (!proxy) startProxy(pluginPath);
        EXPECT_TRUE(proxy && proxy->isUsable());
        if (!proxy || !proxy->isUsable()) return 0;
        editor = dynamic_cast<GLEditor*>(proxy->getEditor());
        EXPECT_NE(editor, nullptr) << "the separated mode's editor";
        EXPECT_EQ(openEditor(), 1);
        const std::vector<WindowId> inside = xt::children(displayName, parent());
        EXPECT_EQ(inside.size(), 1u) << "the panel is the one child of the DAW's window";
        panel = inside.empty() ? 0 : inside.front();
        return panel;
    }

    bool panelShows(const Rect& area, Colour colour, int atLeast = 1) const {
        return pixelsOf(panel, area, colour) >= atLeast;
    }
    bool panelLacks(const Rect& area, Colour colour) const { return pixelsOf(panel, area, colour) == 0; }

    void click(int x, int y) { xt::sendClick(displayName, panel, {x, y}); }

    std::optional<ScopedEnvironment> softRenderer;
    GLEditor* editor = nullptr;
    WindowId panel = 0;
};

TEST_F(GlPanel, drawsItsPanelWithTheFirstFormatWhereNoMultisampledOneIsOffered) {
    ASSERT_NE(openPanel(), 0u);
    const std::optional<Rect> frame = xt::rootFrame(displayName, panel);
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->width(), 644);
    EXPECT_EQ(frame->height(), 220);
    EXPECT_TRUE(idleUntil([&] { return panelShows(kStatusArea, kStatusGreen, 20); }))
        << "the status line of a running plug-in";
    EXPECT_TRUE(panelShows(kIconArea, kIconDeck, 20)) << "the icon from beside the bridge library, upright";
    EXPECT_TRUE(panelShows(kButtonEdge, kBlack, 50)) << "the button's outline";
    const platform::x11::GlFormat multisampled{24, 8, 16, 0, true, 6};
    if (!platform::x11::GlWindow::isFormatAvailable(*daw, multisampled)) {
        EXPECT_EQ(editor->sampleCount(), 0) << "without a multisampled format the first context stays";
    }
    for (const auto& box : boxes.messages())
        ADD_FAILURE() << box.caption << ": " << box.text;

    // The DAW may close and open the editor again: a new panel, drawn again.
    dispatch(effEditClose);
    EXPECT_TRUE(xt::children(displayName, parent()).empty()) << "the panel goes with close";
    ASSERT_NE(openPanel(), 0u);
    EXPECT_TRUE(idleUntil([&] { return panelShows(kStatusArea, kStatusGreen, 20); }));
}

// The status line's "(" at 12 pixels has strokes thinner than a pixel: drawn by the glyph's coverage, its
// pixels shade between the strip and the text's green, and its thin ends stay (cut at half coverage it is
// an "ı" of six full-green rows).
TEST_F(GlPanel, drawsItsTextBlendedByTheGlyphsCoverage) {
    ASSERT_NE(openPanel(), 0u);
    ASSERT_TRUE(idleUntil([&] { return panelShows(kStatusArea, kStatusGreen, 20); }));
    const std::optional<platform::x11::Image> image = xt::capture(displayName, panel);
    ASSERT_TRUE(image);
    // The strip is grey, so a pixel's green beyond its red is the text's share of it: 204 where whole.
    const Rect bracket{224, 21, 231, 37};
    int partial = 0;
    std::set<int> rows;
    for (int y = bracket.top; y < bracket.bottom; ++y) {
        for (int x = bracket.left; x < bracket.right; ++x) {
            const Colour pixel = image->at(x, y);
            const int share = static_cast<int>((pixel >> 8) & 0xFF) - static_cast<int>((pixel >> 16) & 0xFF);
            if (share > 16) rows.insert(y);
            if (share > 16 && share < 188) ++partial;
        }
    }
    EXPECT_GE(partial, 6) << "pixels of partial coverage";
    EXPECT_GE(rows.size(), 9u) << "the bracket's curved ends, above and below its middle";
    xt::saveCapture(*image, "corvala-gl-panel");
}

// The places are laid out for Times New Roman's widths. Whatever face stands in for it, the labels beside the
// button end before it: "audioMasterGetTimeHack" in DejaVu Serif at 12 pixels ran under it.
TEST(GlPanelFont, labelsBesideTheButtonEndBeforeItInAnyFace) {
    constexpr int kLabelLeft = 118;
    constexpr int kButtonLeft = 260;
    for (const char* family : {GLEditor::kFontFamily, "DejaVu Serif", "DejaVu Sans"}) {
        const int pixels = GLEditor::fittedFontHeight(family);
        ASSERT_GT(pixels, 0) << family;
        EXPECT_LE(pixels, 12) << family;
        const auto font = platform::x11::Font::find(family, pixels);
        ASSERT_NE(font, nullptr) << family;
        for (const char* label : {GLEditor::kOptionLabels[2], GLEditor::kOptionLabels[3]})
            EXPECT_LE(kLabelLeft + font->textWidth(label), kButtonLeft) << label << " in " << family << " at "
                                                                         << pixels << " pixels";
    }
}

TEST_F(GlPanel, writesInTheHeightFittedToItsFace) {
    ASSERT_NE(openPanel(), 0u);
    ASSERT_TRUE(idleUntil([&] { return panelShows(kStatusArea, kStatusGreen, 20); }));
    EXPECT_EQ(editor->fontHeight(), GLEditor::fittedFontHeight(GLEditor::kFontFamily));
}

TEST_F(GlPanel, togglesAnOptionOnlyInsideItsBoxAndRewritesTheSettingsFile) {
    ASSERT_NE(openPanel(), 0u);
    ASSERT_EQ(block().get(block::kGuiAutoClose), 1) << "the start value";
    ASSERT_NE(fileText(proxy->settingsPath()).find("GUI_AUTOCLOSE 1"), std::string::npos);
    // Events reach the panel in order: had the click on the box's left edge counted, the second would
    // toggle the option back.
    click(100, 46);
    click(106, 46);
    EXPECT_TRUE(idleUntil([&] {
        return block().get(block::kGuiAutoClose) == 0 &&
               fileText(proxy->settingsPath()).find("GUI_AUTOCLOSE 0") != std::string::npos;
    })) << "one toggle, written to the file at once";

    // The last box (option 9) at its far corner.
    click(112, 52 + 17 * 9);
    EXPECT_TRUE(idleUntil([&] { return block().get(block::kOpcode19Compatibility) == 1; }));
    EXPECT_TRUE(idleUntil([&] { return panelShows(boxInside(9), kBlack, 4); })) << "its cross is drawn";
}

TEST_F(GlPanel, theOpenEditorButtonAsksTheHostFromItsFirstInnerPixel) {
    ASSERT_NE(openPanel(), 0u);
    HeldHost held(*proxy);
    ASSERT_TRUE(held.holds());
    // The real editor's window is not open, so the button has a request to send.
    block().set(block::kEditorOpen, 0);

    click(260, 81);
    click(106, 46); // a marker: once it is served, so is the click before it
    ASSERT_TRUE(idleUntil([&] { return block().get(block::kGuiAutoClose) == 0; }));
    EXPECT_EQ(held.take(0ms), std::nullopt) << "the button's outline is not the button";

    auto served = held.serveNext(effEditOpen, [] {});
    click(261, 81);
    EXPECT_TRUE(idleUntil([&] { return served.wait_for(0ms) == std::future_status::ready; }));
    EXPECT_EQ(served.get(), std::optional<std::int32_t>(effEditOpen))
        << "the host is asked to open the editor";
}

TEST_F(GlPanel, aPluginWithoutAnEditorHasNoButtonToBringItBack) {
    ASSERT_NE(openPanel(), 0u);
    ASSERT_TRUE(idleUntil([&] { return panelShows(kButtonEdge, kBlack, 50); }));
    HeldHost held(*proxy);
    ASSERT_TRUE(held.holds());
    block().set(block::kEditorOpen, 0);
    // The real plug-in's flags as the host wrote them; the proxy's own still say it has an editor.
    block().set(block::kEffectFlags, effFlagsCanReplacing);
    EXPECT_TRUE(idleUntil([&] { return panelLacks(kButtonEdge, kBlack); })) << "no button is drawn";
    EXPECT_TRUE(panelShows(kStatusArea, kStatusGreen, 20));

    click(261, 81);
    click(106, 46); // a marker: once it is served, so is the click before it
    ASSERT_TRUE(idleUntil([&] { return block().get(block::kGuiAutoClose) == 0; }));
    EXPECT_EQ(held.take(0ms), std::nullopt) << "the host is asked for no window that would stay empty";
}

TEST_F(GlPanel, framesTheButtonWhileThePointerIsOverIt) {
    ASSERT_NE(openPanel(), 0u);
    ASSERT_TRUE(idleUntil([&] { return panelShows(kStatusArea, kStatusGreen, 20); }));
    EXPECT_TRUE(panelLacks(kButtonArea, kHoverYellow));
    xt::sendMouseMove(displayName, panel, {300, 90});
    EXPECT_TRUE(idleUntil([&] { return panelShows(kButtonArea, kHoverYellow, 50); }));
    xt::sendMouseMove(displayName, panel, {260, 90});
    EXPECT_TRUE(idleUntil([&] { return panelLacks(kButtonArea, kHoverYellow); })) << "the outline is outside";
}

TEST_F(GlPanel, aDeadPluginLosesTheButtonAndBlinksItsWarningWhileTheOptionsStayUsable) {
    ASSERT_NE(openPanel(), 0u);
    ASSERT_TRUE(idleUntil([&] { return panelShows(kButtonEdge, kBlack, 50); }));
    block().set(block::kDead, 1);
    bool sawWarning = false;
    bool sawDark = false;
    EXPECT_TRUE(idleUntil(
        [&] {
            if (!panelLacks(kButtonEdge, kBlack)) return false; // not yet drawn dead
            (panelShows(kStatusArea, kWarningRed, 20) ? sawWarning : sawDark) = true;
            return sawWarning && sawDark;
        },
        kIdleLimit * 2))
        << "the warning shows in some ticks and not in others (shown " << sawWarning << ", hidden " << sawDark
        << ")";
    EXPECT_TRUE(panelLacks(kStatusArea, kStatusGreen));

    click(106, 46);
    EXPECT_TRUE(idleUntil([&] { return block().get(block::kGuiAutoClose) == 0; }));
}

TEST_F(GlPanel, showsTheIntegratedModeOptionCheckedWhileTheSeparatedGuiByteIsClear) {
    ASSERT_NE(openPanel(), 0u);
    constexpr int kIntegratedOption = 8;
    ASSERT_EQ(block().get(block::kUseSeparatedGui), 1);
    ASSERT_TRUE(idleUntil([&] { return panelShows(kStatusArea, kStatusGreen, 20); }));
    EXPECT_TRUE(panelLacks(boxInside(kIntegratedOption), kBlack));
    block().set(block::kUseSeparatedGui, 0);
    EXPECT_TRUE(idleUntil([&] { return panelShows(boxInside(kIntegratedOption), kBlack, 4); }));
}

TEST_F(GlPanel, tellsOfAMissingInstallValueAndDrawsWithoutItsIcon) {
    startProxy(pluginPath);
    ASSERT_TRUE(proxy && proxy->isUsable());
    install->forgetBridgeLibrary();
    ASSERT_NE(openPanel(), 0u);
    EXPECT_TRUE(idleUntil([&] { return panelShows(kStatusArea, kStatusGreen, 20); }));
    EXPECT_TRUE(panelLacks(kIconArea, kIconDeck));
    const auto shown = boxes.messages();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].caption, "Corvala");
    EXPECT_EQ(shown[0].text, "Unable to locate proxy DLL");
}

TEST_F(GlPanel, itsTickReplaysThePluginsAutomationOnTheDawsInterfaceThread) {
    // In the separated mode the host only queues the gestures: the panel's 50 ms tick replays them.
    ScopedEnvironment automating("TESTPLUGIN_AUTOMATE", "1");
    ASSERT_NE(openPanel(), 0u);
    AEffect* effect = proxy->getAeffect();
    effect->dispatcher(effect, effOpen, 0, 0, nullptr, 0.0f);
    effect->setParameter(effect, 2, 0.25f);
    EXPECT_TRUE(idleUntil([&] { return host.callsOf(audioMasterAutomate).size() == 1; }));
    const std::vector<vst2::testing::ScriptedHost::Automation> expected{{2, 0.25f}};
    EXPECT_EQ(host.automations(), expected);
}

TEST_F(GlPanel, outlivesADawWindowThatGoesBeforeTheEditorCloses) {
    ASSERT_NE(openPanel(), 0u);
    ASSERT_TRUE(idleUntil([&] { return panelShows(kStatusArea, kStatusGreen, 20); }));
    dawWindow->destroy();
    daw->sync();
    EXPECT_TRUE(idleUntil([&] { return editor->sampleCount() == -1; })) << "the panel learns that it is gone";
    dispatch(effEditClose);

    platform::x11::WindowStyle style;
    style.frame = Rect::at(0, 0, 700, 320);
    dawWindow = std::make_unique<platform::x11::Window>(*daw, style);
    daw->sync();
    ASSERT_NE(openPanel(), 0u);
    EXPECT_TRUE(idleUntil([&] { return panelShows(kStatusArea, kStatusGreen, 20); })) << "a new window draws";
}

// ---- the integrated mode's container ----

namespace {

constexpr Colour kPanelColour = 0x3050A0;

} // namespace

class IntegratedEditor : public EditorFixture {
protected:
    /** Starts the proxy with the test plug-in and holds its host; the test plays the host's part. */
    void startHeld(const std::string& settings) {
        install->writeSettings("TestPlugin", settings);
        startProxy(pluginPath);
        ASSERT_TRUE(proxy && proxy->isUsable());
        editor = dynamic_cast<MyEditor*>(proxy->getEditor());
        ASSERT_NE(editor, nullptr) << "the integrated mode's editor";
        held.emplace(*proxy);
        ASSERT_TRUE(held->holds());
        makeHostPanel();
    }

    /** The host's panel stands in as a top-level window of another connection than the editor's. */
    void makeHostPanel() {
        platform::x11::WindowStyle style;
        style.frame = Rect::at(0, 0, 100, 80);
        style.background = kPanelColour;
        style.title = "panel";
        hostPanel = std::make_unique<platform::x11::Window>(*daw, style);
        daw->sync();
    }

    void TearDown() override {
        if (held) {
            // The host takes the rest of the test's requests again.
            held->resume();
            held.reset();
        }
        // The panel is a window of the DAW's connection, which goes with the fixture.
        hostPanel.reset();
        EditorFixture::TearDown();
    }

    /** Opens the editor while the test answers request 14 as a host that publishes bytes as its panel's
        handle (none: no panel published). */
    void openWithHandle(const std::optional<std::vector<std::uint8_t>>& handle) {
        std::unique_ptr<SharedDataBuffer> published;
        auto served = held->serveNext(effEditOpen, [&] {
            block().setElement(block::kEditorRect, 0, 0);
            block().setElement(block::kEditorRect, 1, 0);
            block().setElement(block::kEditorRect, 2, 80);
            block().setElement(block::kEditorRect, 3, 100);
            block().set(block::kEditorOpen, 1);
            if (!handle) {
                block().set(block::kEditorHandlePublished, 0);
                return;
            }
            published = std::make_unique<SharedDataBuffer>("GUI_HANDLE" + proxy->blockName(), handle->data(),
                                                           static_cast<std::uint32_t>(handle->size()));
            block().set(block::kEditorHandlePublished, 1);
        });
        EXPECT_EQ(openEditor(), 1);
        EXPECT_EQ(served.get(), std::optional<std::int32_t>(effEditOpen));
    }

    void closeEditor() {
        auto served = held->serveNext(effEditClose, [&] { block().set(block::kEditorOpen, 0); });
        dispatch(effEditClose);
        EXPECT_EQ(served.get(), std::optional<std::int32_t>(effEditClose)) << "the host is asked to close";
    }

    std::vector<std::uint8_t> handleBytes(std::size_t width, std::uint64_t value) const {
        std::vector<std::uint8_t> bytes(width);
        std::memcpy(bytes.data(), &value, std::min(width, sizeof value));
        return bytes;
    }

    MyEditor* editor = nullptr;
    std::optional<HeldHost> held;
    std::unique_ptr<platform::x11::Window> hostPanel;
};

TEST_F(IntegratedEditor, holdsThePublishedPanelInAContainerOfTheEditorsSize) {
    ASSERT_NO_FATAL_FAILURE(startHeld("LEGACY_INTEGRATED_MODE 0\r\n"));
    struct Case {
        std::size_t width;
        const char* catches;
    };
    const Case cases[] = {
        {4, "a 32-bit host's handle, zeros above it for a 64-bit reader"},
        {8, "a 64-bit host's handle"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        // The panel went with the container at the last close, as the host's own does.
        makeHostPanel();
        openWithHandle(handleBytes(c.width, hostPanel->id()));
        const WindowId container = editor->containerWindow();
        ASSERT_NE(container, 0u);
        EXPECT_EQ(xt::children(displayName, parent()), std::vector<WindowId>{container});
        EXPECT_EQ(xt::children(displayName, container), std::vector<WindowId>{hostPanel->id()});
        const std::optional<Rect> frame = xt::rootFrame(displayName, container);
        ASSERT_TRUE(frame);
        EXPECT_EQ(frame->width(), 100);
        EXPECT_EQ(frame->height(), 80 + 34) << "the editor's rectangle with the proxy's strip";
        EXPECT_TRUE(idleUntil([&] {
            return pixelsOf(parent(), Rect{0, 0, 100, 80}, kPanelColour, 4) == 100 * 80;
        })) << "the panel shows in the DAW's window";
        closeEditor();
        EXPECT_TRUE(xt::children(displayName, parent()).empty()) << "the container goes at close";
        EXPECT_TRUE(dawWindow->exists()) << "the DAW's window stays";
    }
}

TEST_F(IntegratedEditor, refusesAHandleBufferThatHoldsNoWindow) {
    ASSERT_NO_FATAL_FAILURE(startHeld("LEGACY_INTEGRATED_MODE 0\r\n"));
    struct Case {
        std::optional<std::vector<std::uint8_t>> handle;
        const char* catches;
    };
    const Case cases[] = {
        {std::nullopt, "no panel published"},
        {std::vector<std::uint8_t>{0x01, 0x02}, "a buffer shorter than any handle"},
        {std::vector<std::uint8_t>(sizeof(void*), 0), "a null handle"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        openWithHandle(c.handle);
        EXPECT_EQ(editor->containerWindow(), 0u);
        EXPECT_TRUE(xt::children(displayName, parent()).empty()) << "the DAW's window stays empty";
        idleUntil([] { return true; });
        closeEditor();
    }
}

TEST_F(IntegratedEditor, movesThePanelStraightIntoTheDawsWindowInTheLegacyMode) {
    ASSERT_NO_FATAL_FAILURE(startHeld(""));
    ASSERT_EQ(block().get(block::kLegacyIntegratedMode), 1) << "the start value";
    openWithHandle(handleBytes(sizeof(void*), hostPanel->id()));
    EXPECT_EQ(editor->containerWindow(), 0u) << "no dialog 101";
    EXPECT_TRUE(idleUntil([&] {
        return xt::children(displayName, parent()) == std::vector<WindowId>{hostPanel->id()};
    })) << "the panel is a direct child of the DAW's window";
    closeEditor();
}

TEST_F(IntegratedEditor, resizesTheDawsWindowAndTheContainerAsThePluginAsks) {
    ASSERT_NO_FATAL_FAILURE(startHeld("LEGACY_INTEGRATED_MODE 0\r\n"));
    openWithHandle(handleBytes(sizeof(void*), hostPanel->id()));
    const WindowId container = editor->containerWindow();
    ASSERT_NE(container, 0u);
    // The plug-in's audioMasterSizeWindow, as the host forwards it on the callback channel.
    NamedSemaphore posted, done;
    ASSERT_TRUE(posted.open(semaphoreName(kCallbackPosted, proxy->blockName())));
    ASSERT_TRUE(done.open(semaphoreName(kCallbackDone, proxy->blockName())));
    block().set(block::kCallbackOpcode, audioMasterSizeWindow);
    block().set(block::kCallbackIndex, 150);
    block().set(block::kCallbackValue, 90);
    block().set(block::kCallbackRequestId, 77);
    ASSERT_EQ(posted.release(), NamedSemaphore::kTaken);
    ASSERT_EQ(done.wait(5000 * kSlowdown), NamedSemaphore::kTaken);
    EXPECT_TRUE(host.callsOf(audioMasterSizeWindow).empty())
        << "the DAW is not called from the callback thread";

    EXPECT_TRUE(idleUntil([&] {
        const std::optional<Rect> frame = xt::rootFrame(displayName, container);
        return frame && frame->width() == 150 && frame->height() == 90;
    }));
    const auto asked = host.callsOf(audioMasterSizeWindow);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].index, 150);
    EXPECT_EQ(asked[0].value, 90);
    closeEditor();
}

TEST_F(IntegratedEditor, replaysAutomationFromTheContainerWhileOpenAndOnTheCallbackThreadOtherwise) {
    ASSERT_NO_FATAL_FAILURE(startHeld("LEGACY_INTEGRATED_MODE 0\r\n"));
    NamedSemaphore posted, done;
    ASSERT_TRUE(posted.open(semaphoreName(kCallbackPosted, proxy->blockName())));
    ASSERT_TRUE(done.open(semaphoreName(kCallbackDone, proxy->blockName())));
    std::int32_t callbackId = 100;
    // The plug-in's gesture as the host forwards it: queued in the block, then the callback.
    const auto automate = [&](float value) {
        ASSERT_TRUE(block().appendAutomation(audioMasterAutomate, 3, value));
        block().set(block::kCallbackOpcode, audioMasterAutomate);
        block().set(block::kCallbackRequestId, ++callbackId);
        ASSERT_EQ(posted.release(), NamedSemaphore::kTaken);
        ASSERT_EQ(done.wait(5000 * kSlowdown), NamedSemaphore::kTaken);
    };

    // The replay sets each value on the real plug-in too.
    held->answerParameters(proxy->blockName());
    openWithHandle(handleBytes(sizeof(void*), hostPanel->id()));
    ASSERT_NE(editor->containerWindow(), 0u);
    automate(0.25f);
    EXPECT_FALSE(host.waitForCalls(audioMasterAutomate, 1, 300ms))
        << "with the container open the callback thread only posts";
    EXPECT_TRUE(idleUntil([&] { return host.callsOf(audioMasterAutomate).size() == 1; }))
        << "the DAW's idle call runs the posted replay";

    closeEditor();
    automate(0.5f);
    EXPECT_TRUE(host.waitForCalls(audioMasterAutomate, 2, kIdleLimit))
        << "with no editor window the callback thread replays";

    // A container that the DAW's window takes with it before effEditClose posts nothing more.
    makeHostPanel();
    openWithHandle(handleBytes(sizeof(void*), hostPanel->id()));
    ASSERT_NE(editor->containerWindow(), 0u);
    dawWindow->destroy();
    daw->sync();
    EXPECT_TRUE(idleUntil([&] { return editor->containerWindow() == 0; }));
    automate(0.75f);
    EXPECT_TRUE(host.waitForCalls(audioMasterAutomate, 3, kIdleLimit)) << "the callback thread replays again";
    closeEditor();
    const std::vector<vst2::testing::ScriptedHost::Automation> expected{{3, 0.25f}, {3, 0.5f}, {3, 0.75f}};
    EXPECT_EQ(host.automations(), expected);
}

#ifdef EDITOR_PLUGIN_PATH

// ---- the real plug-in's editor through the whole bridge ----

namespace {

using bridge::test::kFixtureColour;
using bridge::test::kStrip;
constexpr int kFixtureWidth = 320;
constexpr int kFixtureHeight = 240;

} // namespace

class BridgedEditorWindow : public EditorFixture {
protected:
    void start(const std::string& settings) {
        install->writeSettings("EditorPlugin", settings);
        startProxy(install->addPlugin(EDITOR_PLUGIN_PATH, "EditorPlugin.so"));
        ASSERT_TRUE(proxy && proxy->isUsable());
        editor = dynamic_cast<MyEditor*>(proxy->getEditor());
        ASSERT_NE(editor, nullptr);
        dispatch(effOpen);
    }

    /** The plug-in's editor fills the editor's rectangle of the DAW's window. */
    bool showsThePluginsEditor() const {
        return pixelsOf(parent(), Rect{0, 0, kFixtureWidth, kFixtureHeight}, kFixtureColour, 8) ==
               kFixtureWidth * kFixtureHeight;
    }

    MyEditor* editor = nullptr;
};

TEST_F(BridgedEditorWindow, showsTheRealEditorAboveTheStripInItsContainerAgainAfterEveryOpen) {
    ASSERT_NO_FATAL_FAILURE(start("LEGACY_INTEGRATED_MODE 0\r\n"));
    ERect* rect = nullptr;
    ASSERT_EQ(dispatch(effEditGetRect, 0, 0, &rect), 1);
    ASSERT_NE(rect, nullptr);
    EXPECT_EQ(rect->right - rect->left, kFixtureWidth);
    EXPECT_EQ(rect->bottom - rect->top, kFixtureHeight + kStrip);

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "first open" : "open after close");
        ASSERT_EQ(openEditor(), 1);
        EXPECT_NE(editor->containerWindow(), 0u);
        EXPECT_TRUE(idleUntil([&] { return showsThePluginsEditor(); }, kIdleLimit * 4));
        EXPECT_EQ(pixelsOf(parent(), Rect{0, kFixtureHeight, kFixtureWidth, kFixtureHeight + kStrip},
                           kFixtureColour, 8),
                  0)
            << "the host's strip lies below the editor";
        dispatch(effEditClose);
        EXPECT_TRUE(idleUntil([&] { return xt::children(displayName, parent()).empty(); }));
    }
}

TEST_F(BridgedEditorWindow, putsThePanelStraightUnderTheDawsWindowInTheLegacyMode) {
    ASSERT_NO_FATAL_FAILURE(start(""));
    ASSERT_EQ(openEditor(), 1);
    EXPECT_EQ(editor->containerWindow(), 0u);
    EXPECT_TRUE(idleUntil([&] { return showsThePluginsEditor(); }, kIdleLimit * 4));
    EXPECT_EQ(xt::children(displayName, parent()).size(), 1u)
        << "the host's panel, and nothing of the proxy's";
    dispatch(effEditClose);
}

#endif
