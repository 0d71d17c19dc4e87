// KV 70's editor from the plug-in file in the scripted VST 2 host under a test X server: the header as shown,
// the command menu, the browser and the about screen captured, and the preset actions driven by injected
// input.
#include <gtest/gtest.h>

#include <X11/keysym.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/testing/ScopedEnvironment.h"
#include "platform/testing/TemporaryFolder.h"
#include "platform/vst2/testing/Vst2EditorFixture.h"

namespace {

namespace fs = std::filesystem;
namespace x11 = platform::x11;
namespace x11test = platform::x11::testing;

// The editor's layout as the committed header form lays it out in a 640-pixel header.
constexpr int kWidth = 640;
constexpr int kHeight = 360; // the 40-pixel header over the empty component area
constexpr std::uint32_t kHeaderColour = 0x2A2D32;
constexpr std::uint32_t kButtonColour = 0xDCDCDC;
constexpr std::uint32_t kEmptyAreaColour = 0x1E2024;
constexpr std::uint32_t kNameColour = 0xEDEDED;
constexpr std::uint32_t kMenuPaper = 0xF6F6F4;
constexpr std::uint32_t kSavePaper = 0xE4E4E0;
constexpr std::uint32_t kAboutPaper = 0xF2F2EE;
constexpr int kAboutWidth = 380;
constexpr int kAboutHeight = 300;
const x11::Rect kHeading = x11::Rect::at(16, 12, 200, 26);
struct Place {
    int left, top, width, height;
    x11::Rect rect() const { return x11::Rect::at(left, top, width, height); }
    int centreX() const { return left + width / 2; }
    int centreY() const { return top + height / 2; }
};
constexpr Place kMenuButton{8, 8, 56, 24};
constexpr Place kPrevious{170, 8, 26, 24};
constexpr Place kName{200, 4, 240, 32};
constexpr Place kNext{444, 8, 26, 24};
constexpr Place kBrowser{474, 8, 64, 24};
constexpr Place kCompare{542, 8, 40, 24};
constexpr Place kProduct{609, 8, 24, 24};

class KV70EditorWindow : public vst2::testing::Vst2EditorFixture<::testing::Test> {
protected:
    static void SetUpTestSuite() { startServer({1024, 768}); }
    static void TearDownTestSuite() { stopServer(); }

    void SetUp() override {
        ASSERT_TRUE(server->isRunning());
        openHost(x11::Rect::at(0, 0, kWidth, 480), "host");
        loadPlugin(KV70_PLUGIN_FILE);
    }
    fs::path userFolder() const { return fs::path(root / "documents") / "Quorvane/KV 70"; }
    bool openEditor() {
        return plugin->dispatch(effEditOpen, 0, 0, reinterpret_cast<void*>(parent->id())) != 0;
    }
    /** A capture once the header and the empty area show their colours. */
    std::optional<x11::Image> paintedCapture() {
        std::optional<x11::Image> shot;
        turnHostUntil(
            [&] {
                shot = capture();
                return shot && count(*shot, x11::Rect::at(0, 0, 4, 4), kHeaderColour) == 16 &&
                       count(*shot, x11::Rect::at(0, 100, kWidth, kHeight - 100), kEmptyAreaColour) ==
                           kWidth * (kHeight - 100);
            },
            std::chrono::seconds{5});
        return shot;
    }
    static int count(const x11::Image& image, const x11::Rect& area, std::uint32_t colour) {
        return x11test::countPixels(image, area, colour, 4);
    }
    void settle() {
        turnHostUntil([] { return false; }, std::chrono::milliseconds{200});
    }
    void press(KeySym key) {
        const KeyCode code = XKeysymToKeycode(injector, key);
        XTestFakeKeyEvent(injector, code, True, CurrentTime);
        XTestFakeKeyEvent(injector, code, False, CurrentTime);
        XSync(injector, False);
        turnHostUntil([] { return false; }, std::chrono::milliseconds{15});
    }
    void type(const std::string& text) {
        for (const char c : text) {
            const bool upper = c >= 'A' && c <= 'Z';
            if (upper) XTestFakeKeyEvent(injector, XKeysymToKeycode(injector, XK_Shift_L), True, CurrentTime);
            press(static_cast<KeySym>(upper ? c - 'A' + 'a' : c));
            if (upper)
                XTestFakeKeyEvent(injector, XKeysymToKeycode(injector, XK_Shift_L), False, CurrentTime);
        }
    }
    std::string programName() {
        char name[kVstMaxProgNameLen + 8] = {};
        plugin->dispatch(effGetProgramName, 0, 0, name);
        return name;
    }
    /** "Save as..." from the command menu, the name typed into the save form and Return. */
    void saveAs(const std::string& name) {
        click(kMenuButton.centreX(), kMenuButton.centreY());
        settle();
        click(kMenuButton.left + 30, kMenuButton.top + kMenuButton.height + 9); // its first entry
        settle();
        if (std::optional<x11::Image> shown = capture()) {
            x11test::saveCapture(*shown, "kv70_editor_save_form");
            EXPECT_GT(count(*shown, x11::Rect::at(40, 40, 300, 86), kSavePaper), 300 * 86 / 3)
                << "the save form";
        }
        // The whole proposed name is selected: typing replaces it.
        type(name);
        press(XK_Return);
        turnHostUntil([&] { return fs::is_regular_file(userFolder() / (name + ".plox")); },
                      std::chrono::seconds{3});
    }

    platform::testing::TemporaryFolder root;
    platform::testing::ScopedEnvironment machine{"WINPLATFORM_MACHINE_ROOT", root / "machine"};
    platform::testing::ScopedEnvironment documents{"XDG_DOCUMENTS_DIR", root / "documents"};
    platform::testing::ScopedEnvironment settings{"WINPLATFORM_SETTINGS_ROOT", root / "settings"};
};

TEST_F(KV70EditorWindow, ShowsTheHeaderWithItsControlsInPlace) {
    ASSERT_TRUE(openEditor());
    const std::optional<x11::Image> shot = paintedCapture();
    ASSERT_TRUE(shot);
    x11test::saveCapture(*shot, "kv70_editor_header");
    EXPECT_EQ(count(*shot, x11::Rect::at(0, 40, kWidth, kHeight - 40), kEmptyAreaColour),
              kWidth * (kHeight - 40))
        << "the empty component area is painted edge to edge";
    struct Button {
        Place place;
        const char* name;
    };
    for (const Button& b :
         {Button{kMenuButton, "menu"}, Button{kPrevious, "previous"}, Button{kNext, "next"},
          Button{kBrowser, "browser"}, Button{kCompare, "A/B"}, Button{kProduct, "product"}}) {
        SCOPED_TRACE(b.name);
        const int area = b.place.width * b.place.height;
        const int face = count(*shot, b.place.rect(), kButtonColour);
        EXPECT_GT(face, area * 6 / 10) << "the button's face is where the form puts it";
        EXPECT_LT(face, area) << "with its caption on it";
    }
    EXPECT_EQ(count(*shot, x11::Rect::at(kPrevious.left + kPrevious.width, 8, 3, 24), kHeaderColour), 3 * 24)
        << "the header shows between the buttons";
}

TEST_F(KV70EditorWindow, SavesATypedNameIntoTheUserFolderAndTheArrowsAndTheBrowserLoadPresets) {
    ASSERT_TRUE(openEditor());
    ASSERT_TRUE(paintedCapture());

    click(kMenuButton.centreX(), kMenuButton.centreY());
    settle();
    std::optional<x11::Image> menu = capture();
    ASSERT_TRUE(menu);
    x11test::saveCapture(*menu, "kv70_editor_command_menu");
    EXPECT_GT(count(*menu, x11::Rect::at(12, 44, 100, 100), kMenuPaper), 3000) << "the open command menu";
    press(XK_Escape);
    click(kWidth - 20, kHeight - 20); // outside: the menu closes
    settle();
    std::optional<x11::Image> closed = capture();
    ASSERT_TRUE(closed);
    EXPECT_EQ(count(*closed, x11::Rect::at(8, 40, 140, 86), kEmptyAreaColour), 140 * 86)
        << "what the closed menu covered is drawn again";

    saveAs("Alpha");
    ASSERT_TRUE(fs::is_regular_file(userFolder() / "Alpha.plox"))
        << "the typed name is saved in the user folder";
    EXPECT_EQ(programName(), "Alpha");
    saveAs("Beta");
    ASSERT_TRUE(fs::is_regular_file(userFolder() / "Beta.plox"));
    EXPECT_EQ(programName(), "Beta");
    std::optional<x11::Image> named = paintedCapture();
    ASSERT_TRUE(named);
    x11test::saveCapture(*named, "kv70_editor_saved_name");
    EXPECT_GT(count(*named, kName.rect(), kNameColour), 20) << "the name is shown";

    host.clearCalls();
    click(kNext.centreX(), kNext.centreY());
    turnHostUntil([&] { return programName() == "Alpha"; }, std::chrono::seconds{3});
    EXPECT_EQ(programName(), "Alpha") << "the next preset of the user list, from its end to its start";
    EXPECT_FALSE(host.callsOf(audioMasterUpdateDisplay).empty()) << "the host is asked to show it";

    // The browser: the "User" submenu, a separator, then the user folder's presets.
    click(kBrowser.centreX(), kBrowser.centreY());
    settle();
    std::optional<x11::Image> browser = capture();
    ASSERT_TRUE(browser);
    x11test::saveCapture(*browser, "kv70_editor_browser");
    EXPECT_GT(count(*browser, x11::Rect::at(kBrowser.left + 4, 44, 40, 40), kMenuPaper), 800)
        << "the open browser";
    click(kBrowser.left + 24, 72); // "Beta", below the "User" submenu, the separator and "Alpha"
    turnHostUntil([&] { return programName() == "Beta"; }, std::chrono::seconds{3});
    EXPECT_EQ(programName(), "Beta") << "the chosen entry is loaded";
}

TEST_F(KV70EditorWindow, OpenedAgainItListsAPresetFileAddedMeanwhileAndShowsNoMenuLeftOpen) {
    ASSERT_TRUE(openEditor());
    ASSERT_TRUE(paintedCapture());
    saveAs("Alpha");
    ASSERT_EQ(programName(), "Alpha");
    const x11::Rect underBrowser = x11::Rect::at(kBrowser.left + 4, 44, 40, 40);
    click(kBrowser.centreX(), kBrowser.centreY());
    settle();
    std::optional<x11::Image> open = capture();
    ASSERT_TRUE(open);
    x11test::saveCapture(*open, "kv70_editor_browser_before_close");
    ASSERT_GT(count(*open, underBrowser, kMenuPaper), 400) << "the browser is open as the editor closes";
    plugin->dispatch(effEditClose);
    fs::copy_file(userFolder() / "Alpha.plox", userFolder() / "Beta.plox");

    ASSERT_TRUE(openEditor());
    std::optional<x11::Image> reopened = paintedCapture();
    ASSERT_TRUE(reopened);
    x11test::saveCapture(*reopened, "kv70_editor_reopened");
    EXPECT_EQ(count(*reopened, underBrowser, kEmptyAreaColour), underBrowser.width() * underBrowser.height())
        << "no menu is left open";
    click(kNext.centreX(), kNext.centreY());
    turnHostUntil([&] { return programName() == "Beta"; }, std::chrono::seconds{3});
    EXPECT_EQ(programName(), "Beta") << "opening read the user folder again";
}

TEST_F(KV70EditorWindow, TheProductButtonShowsTheAboutScreenCentredOverTheEditor) {
    ASSERT_TRUE(openEditor());
    ASSERT_TRUE(paintedCapture());
    const std::string display = server->displayName();
    const x11::WindowId rootWindow = XDefaultRootWindow(injector);
    const std::vector<x11::WindowId> before = x11test::children(display, rootWindow);
    // The about screen runs modally inside the click's handling: a second thread looks at it and closes it.
    std::optional<x11::Image> shown;
    std::optional<x11::Rect> frame;
    std::atomic<bool> closed{false};
    std::atomic<bool> looked{false}; // shown and frame are the looker's until it is set
    std::thread looker([&] {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds{5};
        while (std::chrono::steady_clock::now() < deadline && !closed) {
            for (const x11::WindowId window : x11test::children(display, rootWindow)) {
                if (std::find(before.begin(), before.end(), window) != before.end()) continue;
                const std::optional<x11::Rect> at = x11test::rootFrame(display, window);
                if (!at || at->width() != kAboutWidth) continue;
                // Drawn by its first ticks: the capture once its form and heading show.
                for (int attempt = 0; attempt < 30; ++attempt) {
                    std::this_thread::sleep_for(std::chrono::milliseconds{100});
                    shown = x11test::capture(display, window);
                    if (shown && count(*shown, kHeading, kAboutPaper) < kHeading.width() * kHeading.height())
                        break;
                }
                frame = at;
                looked = true;
                Display* input = XOpenDisplay(display.c_str());
                if (input == nullptr) return;
                XTestFakeMotionEvent(input, -1, at->left + kAboutWidth - 56, at->top + kAboutHeight - 24,
                                     CurrentTime);
                XTestFakeButtonEvent(input, 1, True, CurrentTime);
                XTestFakeButtonEvent(input, 1, False, CurrentTime);
                XSync(input, False);
                XCloseDisplay(input);
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds{50});
        }
    });
    click(kProduct.centreX(), kProduct.centreY());
    turnHostUntil([&] { return looked.load(); }, std::chrono::seconds{5});
    closed = true;
    looker.join();
    ASSERT_TRUE(shown && frame) << "an about screen of its form's size opened";
    x11test::saveCapture(*shown, "kv70_editor_about");
    const std::optional<x11::Rect> editor = x11test::rootFrame(display, parent->id());
    ASSERT_TRUE(editor);
    EXPECT_EQ(frame->left, editor->left + (kWidth - kAboutWidth) / 2);
    EXPECT_EQ(frame->top, editor->top + (kHeight - kAboutHeight) / 2);
    EXPECT_GT(count(*shown, x11::Rect::at(0, 0, kAboutWidth, 10), kAboutPaper), kAboutWidth * 8)
        << "its form";
    EXPECT_LT(count(*shown, kHeading, kAboutPaper), kHeading.width() * kHeading.height()) << "its heading";
}

TEST_F(KV70EditorWindow, TwentyOpenCloseCyclesLeaveTheEditorWorking) {
    for (int cycle = 0; cycle < 20; ++cycle) {
        ASSERT_TRUE(openEditor()) << cycle;
        turnHostUntil([] { return false; }, std::chrono::milliseconds{20});
        plugin->dispatch(effEditClose);
    }
    ASSERT_TRUE(openEditor());
    EXPECT_TRUE(paintedCapture());
}

} // namespace
