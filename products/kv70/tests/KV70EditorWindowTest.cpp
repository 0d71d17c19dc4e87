// KV 70's editor from the plug-in file in the scripted VST 2 host under a test X server: the header over the
// product form as shown, the command menu, the browser and the about screen captured, the preset actions and
// the product form's knobs and views driven by injected input, with audio processed meanwhile.
#include <gtest/gtest.h>

#include <X11/keysym.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <random>
#include <stop_token>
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

// The editor's layout as the committed header form lays it out in a 640-pixel header, over the product form.
constexpr int kWidth = 640;
constexpr int kHeaderHeight = 40;
// 40 + 360 = 400 pixels. Places on the product form are written as kHeaderHeight plus their
// position in the form, so a change of the header's height moves them along.
constexpr int kHeight = kHeaderHeight + 360; // the header over the product form
constexpr std::uint32_t kHeaderColour = 0x2A2D32;
constexpr std::uint32_t kButtonColour = 0xDCDCDC;
/** The main form's own colour, which shows wherever the product form leaves its area unpainted. */
constexpr std::uint32_t kEmptyAreaColour = 0x1E2024;
constexpr std::uint32_t kFormPaper = 0xE6E3DC;
constexpr std::uint32_t kOptionsPaper = 0xD6D2C9;
/** The product form's paper between its knobs and its right-hand column, top to bottom. */
const x11::Rect kPaperStrip = x11::Rect::at(508, kHeaderHeight, 4, kHeight - kHeaderHeight);
constexpr std::uint32_t kNameColour = 0xEDEDED;
/** How long the display may take to show the decay: its worker renders the impulse response first, which a
    sanitized build on a small, busy machine stretches to many seconds. A wait that holds ends at once. */
constexpr std::chrono::seconds kDisplayWait{40};
constexpr std::uint32_t kMenuPaper = 0xF6F6F4;
constexpr std::uint32_t kSavePaper = 0xE4E4E0;
constexpr std::uint32_t kAboutPaper = 0xF2F2EE;
constexpr int kAboutWidth = 380;
constexpr int kAboutHeight = 300;
// In the about window's own coordinates, not the editor's: it is used on captures of that separate
// window.
const x11::Rect kHeading = x11::Rect::at(16, 12, 200, 26);
// A control's position and size in window pixels, kept as plain integers so that the table below
// can be constexpr. The centre is where the tests click: the menu button {8, 8, 56, 24} gives (36,
// 20).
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
// The product form's controls in the window.
constexpr Place kPredelayKnob{4, kHeaderHeight + 4, 84, 172};
constexpr Place kPredelayLabel{4, kHeaderHeight + 178, 84, 18};
constexpr Place kDisplay{4, kHeaderHeight + 200, 400, 128};
constexpr Place kAnalysisSwitch{408, kHeaderHeight + 304, 98, 22};
constexpr Place kOptionsSwitch{408, kHeaderHeight + 330, 98, 22};
/** The rims of the switches' faces, off and on. */
constexpr std::uint32_t kSwitchOffRim = 0x96928A;
constexpr std::uint32_t kSwitchOnRim = 0xAF2908;
// Parameter indices as the host uses them, for setParameter, getParameter and the index in the
// recorded automation calls.
constexpr VstInt32 kPredelayIndex = 0;
constexpr VstInt32 kBassIndex = 4;
constexpr VstInt32 kMidIndex = 5;

/** The host's audio thread: stereo blocks through processReplacing at about the pace of the sample rate, a
    noise burst, then a tone, over and over, until it is stopped. */
class AudioRun {
public:
    // startProcessing announces this same length to the plug-in, so the blocks sent here never
    // exceed the size it was told.
    static constexpr VstInt32 kBlock = 256;

    // The thread starts inside the constructor and keeps a reference to the plug-in, so the
    // plug-in must stay loaded until stop has returned.
    AudioRun(vst2::testing::LoadedPlugin& plugin, float sampleRate)
        : worker([this, &plugin, sampleRate] { run(plugin, sampleRate); }) {}
    ~AudioRun() { stop(); }
    void stop() {
        // May be called repeatedly: after the first join the worker is no longer joinable, so the
        // destructor's call after an explicit stop does nothing more.
        stopping = true;
        if (worker.joinable()) worker.join();
    }
    long blocks() const { return processed.load(); }

private:
    void run(vst2::testing::LoadedPlugin& plugin, float sampleRate) {
        std::vector<float> in[2] = {std::vector<float>(kBlock), std::vector<float>(kBlock)};
        std::vector<float> out[2] = {std::vector<float>(kBlock), std::vector<float>(kBlock)};
        float* inputs[2] = {in[0].data(), in[1].data()};
        float* outputs[2] = {out[0].data(), out[1].data()};
        // A fixed seed makes the noise the same in each run of the tests.
        std::minstd_rand noise(87);
        std::uniform_real_distribution<float> level(-0.5f, 0.5f);
        // The time that one block lasts: 256 / 44100 is about 5.8 ms, and 256 / 96000 about 2.7
        // ms.
        const auto period = std::chrono::duration<double>(kBlock / sampleRate);
        const long burst = static_cast<long>(0.25f * sampleRate);
        // One cycle lasts 1.5 seconds, of which the first quarter second is noise. At 44100 Hz
        // that is 11025 frames of noise in a cycle of 66150.
        const long cycle = static_cast<long>(1.5f * sampleRate);
        long frame = 0;
        auto next = std::chrono::steady_clock::now();
        while (!stopping) {
            for (VstInt32 i = 0; i < kBlock; ++i, ++frame) {
                const long at = frame % cycle;
                // The tone's phase is computed from the position within the cycle, not from the
                // running frame count. The float argument thus stays small and keeps its precision
                // however long the run lasts.
                const float value = at < burst ? level(noise)
                                               : 0.3f * std::sin(2.0f * 3.14159265f * 440.0f *
                                                                 static_cast<float>(at) / sampleRate);
                in[0][static_cast<std::size_t>(i)] = value;
                in[1][static_cast<std::size_t>(i)] = value;
            }
            plugin.processReplacing(inputs, outputs, kBlock);
            ++processed;
            // The due time advances by one period from the previous due time, not from now, so
            // small delays do not add up. After a long delay the sleeps return at once until the
            // thread has caught up.
            next += std::chrono::duration_cast<std::chrono::steady_clock::duration>(period);
            std::this_thread::sleep_until(next);
        }
    }

    // Written by the test's thread and read by the worker, while processed goes the other way;
    // both are atomic for that reason.
    std::atomic<bool> stopping{false};
    std::atomic<long> processed{0};
    // Declared last, so both atomics are initialised before the thread that uses them starts.
    std::thread worker;
};

// The tests of this suite share one X server, while the host window and the plug-in are set up for
// each test. The folders and environment variables are members, so they are in place before SetUp
// loads the plug-in.
class KV70EditorWindow : public vst2::testing::Vst2EditorFixture<::testing::Test> {
protected:
    static void SetUpTestSuite() { startServer({1024, 768}); }
    static void TearDownTestSuite() { stopServer(); }

    void SetUp() override {
        ASSERT_TRUE(server->isRunning());
        openHost(x11::Rect::at(0, 0, kWidth, 480), "host");
        loadPlugin(KV70_PLUGIN_FILE);
    }
    // Lies below the test's temporary documents folder, so presets saved by a test never reach the
    // real user's documents.
    fs::path userFolder() const { return fs::path(root / "documents") / "Quorvane/KV 70"; }
    bool openEditor() {
        // The parent's X11 window id travels in the pointer argument; it is a number and not an
        // address.
        return plugin->dispatch(effEditOpen, 0, 0, reinterpret_cast<void*>(parent->id())) != 0;
    }
    /** The host's set-up for processing at a rate: the rate, the block size and the plug-in switched on. */
    void startProcessing(float sampleRate) {
        // The scripted host gets the rate before the plug-in does, so both agree if the plug-in
        // asks. Switching on comes last, when rate and block size are known.
        host.setSampleRate(static_cast<VstIntPtr>(sampleRate));
        plugin->dispatch(effSetSampleRate, 0, 0, nullptr, sampleRate);
        plugin->dispatch(effSetBlockSize, 0, AudioRun::kBlock);
        plugin->dispatch(effMainsChanged, 0, 1);
    }
    /** A capture once the header and the product form's paper show their colours. */
    std::optional<x11::Image> paintedCapture() {
        // Declared outside the condition, so the capture that satisfied it is the one returned.
        // When the five seconds run out the latest capture is returned all the same, so a value
        // does not prove that the editor was painted.
        std::optional<x11::Image> shot;
        turnHostUntil(
            [&] {
                shot = capture();
                // The 4 by 4 corner must show the header's colour in all 16 pixels, and the paper
                // strip must be filled completely. Together they cover both parts of the window,
                // which may be drawn at different times.
                return shot && count(*shot, x11::Rect::at(0, 0, 4, 4), kHeaderColour) == 16 &&
                       count(*shot, kPaperStrip, kFormPaper) == kPaperStrip.width() * kPaperStrip.height();
            },
            std::chrono::seconds{5});
        return shot;
    }
    /** The pixels of an area that differ between two captures. */
    static int differing(const x11::Image& a, const x11::Image& b, const x11::Rect& area) {
        // The comparison masks off the top byte of each pixel, so only red, green and blue decide.
        // Both captures must cover the area.
        int found = 0;
        for (int y = area.top; y < area.bottom; ++y)
            for (int x = area.left; x < area.right; ++x)
                if ((a.at(x, y) & 0xFFFFFFu) != (b.at(x, y) & 0xFFFFFFu)) ++found;
        return found;
    }
    /** The first row of a knob that its dark bar crosses; none when no row is. */
    static std::optional<int> barTop(const x11::Image& image, const Place& knob) {
        constexpr std::uint32_t kBarColour = 0x3C3C3E;
        // A row counts as part of the bar when more than a third of the knob's width has the bar's
        // colour: over 28 pixels for a knob 84 wide. A few dark pixels do not make a row count.
        for (int y = knob.top; y < knob.top + knob.height; ++y)
            if (count(image, x11::Rect::at(knob.left, y, knob.width, 1), kBarColour) > knob.width / 3) return y;
        return std::nullopt;
    }
    /** Pixels of the area whose red stands well above their green and blue: the display's decay and spectrum
        colours over its dark background. */
    static int reddish(const x11::Image& image, const x11::Rect& area) {
        int found = 0;
        for (int y = area.top; y < area.bottom; ++y)
            for (int x = area.left; x < area.right; ++x) {
                const std::uint32_t p = image.at(x, y);
                const int red = static_cast<int>((p >> 16) & 0xFFu);
                const int green = static_cast<int>((p >> 8) & 0xFFu);
                const int blue = static_cast<int>(p & 0xFFu);
                // Brightness alone is not enough. The form's paper 0xE6E3DC has red 230, but green
                // 227 is too close to it, so it does not count. A colour such as 0xAF2908, with
                // 175 against 41 and 8, does.
                if (red >= 60 && red > green + 30 && red > blue + 30) ++found;
            }
        return found;
    }
    static int count(const x11::Image& image, const x11::Rect& area, std::uint32_t colour) {
        return x11test::countPixels(image, area, colour, 4);
    }
    void settle() {
        // The condition is never true, so the host's loop turns for the full 200 ms and the editor
        // gets time to handle its events and draw.
        turnHostUntil([] { return false; }, std::chrono::milliseconds{200});
    }
    void press(KeySym key) {
        // XTest injects key codes, not symbols, so the symbol is first looked up in the server's
        // keyboard mapping.
        const KeyCode code = XKeysymToKeycode(injector, key);
        XTestFakeKeyEvent(injector, code, True, CurrentTime);
        XTestFakeKeyEvent(injector, code, False, CurrentTime);
        // Waits until the server has processed the key events, so that they are on their way to
        // the window before the host's loop turns.
        XSync(injector, False);
        turnHostUntil([] { return false; }, std::chrono::milliseconds{15});
    }
    void type(const std::string& text) {
        for (const char c : text) {
            // A capital is typed as its small letter with Shift held down: 'A' becomes Shift and
            // 'a'. Other characters go out unshifted, with the character code used as the key
            // symbol, so the text must avoid characters that need Shift.
            const bool upper = c >= 'A' && c <= 'Z';
            if (upper) XTestFakeKeyEvent(injector, XKeysymToKeycode(injector, XK_Shift_L), True, CurrentTime);
            press(static_cast<KeySym>(upper ? c - 'A' + 'a' : c));
            if (upper)
                XTestFakeKeyEvent(injector, XKeysymToKeycode(injector, XK_Shift_L), False, CurrentTime);
        }
    }
    std::string programName() {
        // Zeroed and eight characters longer than the VST limit, which leaves room for a
        // terminator after a name of full length.
        char name[kVstMaxProgNameLen + 8] = {};
        plugin->dispatch(effGetProgramName, 0, 0, name);
        return name;
    }
    /** "Save as..." from the command menu, the name typed into the save form and Return. */
    void saveAs(const std::string& name) {
        // The save runs entirely through the user interface: open the menu, choose the entry, type
        // and confirm. The editor must be open, and the pauses let each window appear before the
        // next input goes to it.
        click(kMenuButton.centreX(), kMenuButton.centreY());
        settle();
        // Nine pixels below the button's lower edge, at 8 + 24 + 9 = 41, which falls on the first
        // row of the open menu.
        click(kMenuButton.left + 30, kMenuButton.top + kMenuButton.height + 9); // its first entry
        settle();
        if (std::optional<x11::Image> shown = capture()) {
            x11test::saveCapture(*shown, "kv70_editor_save_form");
            // A third of the 300 by 86 area is 8600 pixels. The threshold leaves room for the
            // form's text, field and buttons, which cover part of the paper.
            EXPECT_GT(count(*shown, x11::Rect::at(40, 40, 300, 86), kSavePaper), 300 * 86 / 3)
                << "the save form";
        }
        // The whole proposed name is selected: typing replaces it.
        type(name);
        press(XK_Return);
        // Waits at most three seconds for the file and reports nothing if it does not appear, so
        // callers have to check the file or the program name themselves.
        turnHostUntil([&] { return fs::is_regular_file(userFolder() / (name + ".plox")); },
                      std::chrono::seconds{3});
    }

    // Declared before the three environment settings, which take their paths from it. Members are
    // destroyed in reverse order, so the variables are restored before the folder goes away.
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
    // The strips run along the left edge, along the bottom and between the knobs and the
    // right-hand column. None of them may contain a pixel of another colour, such as the main
    // form's own.
    for (const x11::Rect& edge : {x11::Rect::at(0, kHeaderHeight, 4, kHeight - kHeaderHeight),
                                  x11::Rect::at(0, kHeight - 4, kWidth, 4), kPaperStrip})
        EXPECT_EQ(count(*shot, edge, kFormPaper), edge.width() * edge.height())
            << "the product form fills the component area to its edges";
    struct Button {
        Place place;
        const char* name;
    };
    for (const Button& b :
         {Button{kMenuButton, "menu"}, Button{kPrevious, "previous"}, Button{kNext, "next"},
          Button{kBrowser, "browser"}, Button{kCompare, "A/B"}, Button{kProduct, "product"}}) {
        SCOPED_TRACE(b.name);
        const int area = b.place.width * b.place.height;
        // The face must fill more than 60 percent of the place but not all of it. For the menu
        // button of 56 by 24 that means more than 806 and fewer than 1344 pixels; a blank face
        // would reach the full count and fail.
        const int face = count(*shot, b.place.rect(), kButtonColour);
        EXPECT_GT(face, area * 6 / 10) << "the button's face is where the form puts it";
        EXPECT_LT(face, area) << "with its caption on it";
    }
    // Previous ends at x = 196 and the name field starts at 200, so the three columns from 196 to
    // 198 belong to the header alone.
    EXPECT_EQ(count(*shot, x11::Rect::at(kPrevious.left + kPrevious.width, 8, 3, 24), kHeaderColour), 3 * 24)
        << "the header shows between the buttons";
}

TEST_F(KV70EditorWindow, SavesATypedNameIntoTheUserFolderAndTheArrowsAndTheBrowserLoadPresets) {
    ASSERT_TRUE(openEditor());
    const std::optional<x11::Image> before = paintedCapture();
    ASSERT_TRUE(before);

    click(kMenuButton.centreX(), kMenuButton.centreY());
    settle();
    std::optional<x11::Image> menu = capture();
    ASSERT_TRUE(menu);
    x11test::saveCapture(*menu, "kv70_editor_command_menu");
    EXPECT_GT(count(*menu, x11::Rect::at(12, 44, 100, 100), kMenuPaper), 3000) << "the open command menu";
    press(XK_Escape);
    // The point (620, 380) lies near the lower right corner of the product form, away from the
    // menu in the upper left.
    click(kWidth - 20, kHeight - 20); // outside: the menu closes
    settle();
    std::optional<x11::Image> closed = capture();
    ASSERT_TRUE(closed);
    // The capture from before the menu was opened is the reference: a single differing pixel where
    // the menu lay counts as a trace of it.
    EXPECT_EQ(differing(*before, *closed, x11::Rect::at(8, 40, 140, 86)), 0)
        << "what the closed menu covered is drawn again";

    // Two presets are saved so that stepping has somewhere to go. After the second save "Beta" is
    // the current one and the last of the list.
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

    // Forgets the calls made while saving, so a display update found below was caused by the click
    // on Next.
    host.clearCalls();
    click(kNext.centreX(), kNext.centreY());
    // The wait ends as soon as the name changes, and the check after it repeats the comparison so
    // that a timeout is reported with the actual name.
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
    // The row is chosen by its height in the window, so this click depends on the user folder
    // holding exactly the two presets saved above.
    click(kBrowser.left + 24, 72); // "Beta", below the "User" submenu, the separator and "Alpha"
    turnHostUntil([&] { return programName() == "Beta"; }, std::chrono::seconds{3});
    EXPECT_EQ(programName(), "Beta") << "the chosen entry is loaded";
}

TEST_F(KV70EditorWindow, OpenedAgainItListsAPresetFileAddedMeanwhileAndShowsNoMenuLeftOpen) {
    ASSERT_TRUE(openEditor());
    const std::optional<x11::Image> first = paintedCapture();
    ASSERT_TRUE(first);
    saveAs("Alpha");
    ASSERT_EQ(programName(), "Alpha");
    // Lies below the header, at y from 44 to 83. The preset name, which changes between the first
    // and the last capture, therefore cannot affect the comparison.
    const x11::Rect underBrowser = x11::Rect::at(kBrowser.left + 4, 44, 40, 40);
    click(kBrowser.centreX(), kBrowser.centreY());
    settle();
    std::optional<x11::Image> open = capture();
    ASSERT_TRUE(open);
    x11test::saveCapture(*open, "kv70_editor_browser_before_close");
    ASSERT_GT(count(*open, underBrowser, kMenuPaper), 400) << "the browser is open as the editor closes";
    // The editor is closed on purpose with the browser still open, so the menu has to be taken
    // down along with it.
    plugin->dispatch(effEditClose);
    // The second preset appears on disk while no editor is open and the plug-in is not told of it.
    // It can become known only by reading the folder again.
    fs::copy_file(userFolder() / "Alpha.plox", userFolder() / "Beta.plox");

    ASSERT_TRUE(openEditor());
    std::optional<x11::Image> reopened = paintedCapture();
    ASSERT_TRUE(reopened);
    x11test::saveCapture(*reopened, "kv70_editor_reopened");
    EXPECT_EQ(differing(*first, *reopened, underBrowser), 0) << "no menu is left open";
    // "Alpha" is still current, so Next reaches "Beta" only if the copied file has entered the
    // list.
    click(kNext.centreX(), kNext.centreY());
    turnHostUntil([&] { return programName() == "Beta"; }, std::chrono::seconds{3});
    EXPECT_EQ(programName(), "Beta") << "opening read the user folder again";
}

TEST_F(KV70EditorWindow, TheProductButtonShowsTheAboutScreenCentredOverTheEditor) {
    ASSERT_TRUE(openEditor());
    ASSERT_TRUE(paintedCapture());
    const std::string display = server->displayName();
    const x11::WindowId rootWindow = XDefaultRootWindow(injector);
    // The top-level windows that existed before the click. The looker skips these, so the about
    // screen is searched for among new windows only.
    const std::vector<x11::WindowId> before = x11test::children(display, rootWindow);
    // The about screen runs modally inside the click's handling: a second thread looks at it and closes it.
    std::optional<x11::Image> shown;
    std::optional<x11::Rect> frame;
    // Tells the looker to give up if the main thread stops waiting first, so that the join below
    // does not last until the looker's own deadline.
    std::atomic<bool> closed{false};
    std::atomic<bool> looked{false}; // shown and frame are the looker's until it is set
    std::thread looker([&] {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds{5};
        while (std::chrono::steady_clock::now() < deadline && !closed) {
            for (const x11::WindowId window : x11test::children(display, rootWindow)) {
                if (std::find(before.begin(), before.end(), window) != before.end()) continue;
                const std::optional<x11::Rect> at = x11test::rootFrame(display, window);
                // A window may vanish between the listing and this query, or be a new window of
                // another kind. Both are passed over, since the about screen is recognised by its
                // width.
                if (!at || at->width() != kAboutWidth) continue;
                // Drawn by its first ticks: the capture once its form and heading show.
                for (int attempt = 0; attempt < 30; ++attempt) {
                    std::this_thread::sleep_for(std::chrono::milliseconds{100});
                    shown = x11test::capture(display, window);
                    // Fewer paper pixels than the heading area holds means that something is drawn
                    // on the paper. The loop tries for about three seconds, and the last capture
                    // is kept even if the heading never showed.
                    if (shown && count(*shown, kHeading, kAboutPaper) < kHeading.width() * kHeading.height())
                        break;
                }
                // Both results are written before the flag is set, so the main thread can rely on
                // them once it sees the flag.
                frame = at;
                looked = true;
                // The thread opens a connection of its own instead of using the injector, which
                // the main thread is using at the same time for its click.
                Display* input = XOpenDisplay(display.c_str());
                if (input == nullptr) return;
                // Motion is given in root coordinates, so the window's position is added. The
                // point lies 56 pixels from the right edge and 24 above the bottom, where the
                // click closes the screen.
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
    // After the join nothing else touches shown and frame, so they can be read here without a
    // lock, whether or not the about screen was found.
    looker.join();
    ASSERT_TRUE(shown && frame) << "an about screen of its form's size opened";
    x11test::saveCapture(*shown, "kv70_editor_about");
    const std::optional<x11::Rect> editor = x11test::rootFrame(display, parent->id());
    ASSERT_TRUE(editor);
    // Centred means half the difference in size on each side: (640 - 380) / 2 = 130 pixels to the
    // right and (400 - 300) / 2 = 50 down from the editor's corner.
    EXPECT_EQ(frame->left, editor->left + (kWidth - kAboutWidth) / 2);
    EXPECT_EQ(frame->top, editor->top + (kHeight - kAboutHeight) / 2);
    EXPECT_GT(count(*shown, x11::Rect::at(0, 0, kAboutWidth, 10), kAboutPaper), kAboutWidth * 8)
        << "its form";
    EXPECT_LT(count(*shown, kHeading, kAboutPaper), kHeading.width() * kHeading.height()) << "its heading";
}

TEST_F(KV70EditorWindow, ShowsTheDecayAndTheLiveSpectrumWhileAudioRunsThenTheOptionsView) {
    for (const float rate : {44100.0f, 96000.0f}) {
        const std::string name = std::to_string(static_cast<int>(rate));
        SCOPED_TRACE(name);
        if (rate != 44100.0f) {
            // The second rate starts with a newly loaded plug-in, so no state from the first pass
            // carries over. The old instance is released before the new one is loaded.
            plugin.reset();
            loadPlugin(KV70_PLUGIN_FILE);
        }
        // Bass and Mid decays of 8.5 s: the decay picture spans the whole 4-second display, and the live
        // spectrum, which shows through it, with it.
        for (const VstInt32 decay : {kBassIndex, kMidIndex})
            plugin->setParameter(decay, 0.7f);
        // The plug-in is switched on before the audio thread sends its first block, and the blocks
        // are already running when the editor opens.
        startProcessing(rate);
        AudioRun audio(*plugin, rate);
        ASSERT_TRUE(openEditor());
        ASSERT_TRUE(paintedCapture());
        const x11::Rect frame = kDisplay.rect();
        // A quarter of the 400 by 128 display is 12800 pixels, well above what a few stray lines
        // or a thin curve would light.
        const int lit = frame.width() * frame.height() / 4;
        std::optional<x11::Image> shot;
        // The condition stores each capture it examines, so the picture saved and checked below is
        // the very one that ended the wait.
        turnHostUntil([&] { return (shot = capture()) && reddish(*shot, frame) > lit; }, kDisplayWait);
        ASSERT_TRUE(shot);
        x11test::saveCapture(*shot, "kv70_editor_analysis_" + name);
        EXPECT_GT(reddish(*shot, frame), lit) << "the decay and the spectrum light the display";
        // The four rows directly below the display must hold no reddish pixel, so drawing past the
        // lower edge would show here.
        EXPECT_EQ(reddish(*shot, x11::Rect::at(frame.left, frame.bottom, frame.width(), 4)), 0)
            << "inside the display's frame only";
        const int scrolled = frame.width() * frame.height() / 20;
        std::optional<x11::Image> later;
        // Each new capture is compared with the same first one, so slow scrolling adds up until
        // more than a twentieth of the display, 2560 pixels, has changed.
        turnHostUntil([&] { return (later = capture()) && differing(*shot, *later, frame) > scrolled; },
                      kDisplayWait);
        ASSERT_TRUE(later);
        x11test::saveCapture(*later, "kv70_editor_analysis_later_" + name);
        EXPECT_GT(differing(*shot, *later, frame), scrolled) << "the live spectrum scrolls on";

        click(kOptionsSwitch.centreX(), kOptionsSwitch.centreY());
        std::optional<x11::Image> options;
        const x11::Rect optionsArea = x11::Rect::at(kDisplay.left, kDisplay.top, 400, 128);
        turnHostUntil(
            [&] {
                options = capture();
                // More than half of the area must show the options form's own paper, which differs
                // from the colour of the product form around it. The rest is left to the form's
                // controls.
                return options && count(*options, optionsArea, kOptionsPaper) > 400 * 128 / 2;
            },
            std::chrono::seconds{10});
        ASSERT_TRUE(options);
        x11test::saveCapture(*options, "kv70_editor_options_" + name);
        EXPECT_GT(count(*options, optionsArea, kOptionsPaper), 400 * 128 / 2) << "the options form in its place";
        // The leftmost pixel at half height lies on the switch's rim, away from its caption. The
        // mask drops the top byte, which is not part of the colour.
        EXPECT_EQ(options->at(kOptionsSwitch.left, kOptionsSwitch.centreY()) & 0xFFFFFFu, kSwitchOnRim)
            << "the options switch shows it is on";
        EXPECT_EQ(options->at(kAnalysisSwitch.left, kAnalysisSwitch.centreY()) & 0xFFFFFFu, kSwitchOffRim)
            << "and the analysis switch that it is off";
        // The bottom 28 rows of the same area: remains of the display would still be reddish here
        // even if the options form covered just the upper part.
        EXPECT_EQ(reddish(*options, x11::Rect::at(kDisplay.left, kDisplay.top + 100, 400, 28)), 0)
            << "with no display left under it";
        // The audio thread ends before the plug-in is switched off, and also before the next pass
        // releases the instance that the thread refers to.
        audio.stop();
        plugin->dispatch(effEditClose);
        plugin->dispatch(effMainsChanged, 0, 0);
    }
}

TEST_F(KV70EditorWindow, DraggingThePredelayKnobUpIsOneHostGestureAndItsLabelShowsTheValue) {
    startProcessing(44100.0f);
    AudioRun audio(*plugin, 44100.0f);
    ASSERT_TRUE(openEditor());
    ASSERT_TRUE(paintedCapture());
    // Taken before the drag, so the test does not depend on the parameter's default value.
    const float before = plugin->getParameter(kPredelayIndex);
    // The label shows its caption once the value it showed on opening has timed out.
    settle();
    turnHostUntil([] { return false; }, std::chrono::seconds{2});
    const std::optional<x11::Image> idle = capture();
    ASSERT_TRUE(idle);
    // Opening the editor may have caused calls of its own; from here on the record holds just what
    // the drag brings about.
    host.clearCalls();
    const int x = kPredelayKnob.left + 42; // inside the knob's value area
    const int from = kPredelayKnob.top + 130;
    // Window rows count downwards, so a target 64 pixels smaller means dragging up, from y = 174
    // to y = 110.
    drag(x, from, from - 64);
    turnHostUntil([&] { return !host.callsOf(audioMasterEndEdit).empty(); }, std::chrono::seconds{2});
    settle();
    const std::optional<x11::Image> dragged = capture();
    ASSERT_TRUE(dragged);
    x11test::saveCapture(*dragged, "kv70_editor_predelay_dragged");

    std::vector<VstInt32> gesture;
    for (const auto& call : host.calls())
        if (call.opcode == audioMasterBeginEdit || call.opcode == audioMasterAutomate ||
            call.opcode == audioMasterEndEdit) {
            EXPECT_EQ(call.index, kPredelayIndex) << call.opcode;
            // Repeated calls in a row are folded into one: begin, automate, automate, end becomes
            // begin, automate, end. A drag split into two gestures would still show as six entries
            // and fail.
            if (gesture.empty() || gesture.back() != call.opcode) gesture.push_back(call.opcode);
        }
    EXPECT_EQ(gesture, (std::vector<VstInt32>{audioMasterBeginEdit, audioMasterAutomate, audioMasterEndEdit}))
        << "begin, automation, end";
    const std::vector<vst2::testing::ScriptedHost::Automation> automations = host.automations();
    ASSERT_FALSE(automations.empty());
    EXPECT_GT(automations.back().second, before) << "up is more";
    // The value the host was told last and the value the plug-in reports must agree, or recorded
    // automation would not reproduce the drag.
    EXPECT_NEAR(plugin->getParameter(kPredelayIndex), automations.back().second, 1e-6f);
    EXPECT_GT(differing(*idle, *dragged, kPredelayLabel.rect()), 20) << "the label shows the value, not its caption";
    // A quarter of the range up: the knob's bar 39 of its 155 pixels higher.
    const std::optional<int> barBefore = barTop(*idle, kPredelayKnob);
    const std::optional<int> barAfter = barTop(*dragged, kPredelayKnob);
    ASSERT_TRUE(barBefore && barAfter) << "the knob shows its bar";
    // A higher bar has a smaller row number, so the old row minus the new one is positive. A
    // quarter of 155 is 38.75, and one pixel either way allows for rounding.
    EXPECT_NEAR(*barBefore - *barAfter, 39, 1) << "the bar follows the value";
    audio.stop();
}

TEST_F(KV70EditorWindow, TwentyOpenCloseCyclesWithAudioRunningLeaveTheEditorWorking) {
    startProcessing(44100.0f);
    AudioRun audio(*plugin, 44100.0f);
    for (int cycle = 0; cycle < 20; ++cycle) {
        ASSERT_TRUE(openEditor()) << cycle;
        // A short turn of the host's loop lets the new editor handle events and draw a little, so
        // it is closed while its work may still be under way.
        turnHostUntil([] { return false; }, std::chrono::milliseconds{20});
        plugin->dispatch(effEditClose);
    }
    ASSERT_TRUE(openEditor());
    ASSERT_TRUE(paintedCapture());
    std::optional<x11::Image> shot;
    // One reddish pixel is enough here: the question is whether the display draws at all after the
    // cycles, not how much of it is lit.
    turnHostUntil([&] { return (shot = capture()) && reddish(*shot, kDisplay.rect()) > 0; }, kDisplayWait);
    ASSERT_TRUE(shot);
    x11test::saveCapture(*shot, "kv70_editor_after_cycles");
    EXPECT_GT(reddish(*shot, kDisplay.rect()), 0) << "the display still draws";
    audio.stop();
    // Read after the stop, when the count no longer changes. It shows that blocks really were
    // processed during the cycles.
    EXPECT_GT(audio.blocks(), 0);
    plugin->dispatch(effEditClose);
    plugin->dispatch(effMainsChanged, 0, 0);
}

TEST_F(KV70EditorWindow,
       HostAutomationFromItsOwnThreadWhileTheEditorOpensAndClosesLeavesTheFormsToTheEditor) {
    startProcessing(44100.0f);
    AudioRun audio(*plugin, 44100.0f);
    // The host automates Bass from a thread of its own, as hosts do from their audio or sequencer threads,
    // while the editor makes its forms, ticks and closes.
    std::atomic<long> automated{0};
    // The thread refers to the plug-in and to the counter, so both must outlive it. A jthread asks
    // for the stop and joins in its destructor, which covers an early return from a failed
    // assertion in the loop below.
    std::jthread automation([&](std::stop_token stop) {
        for (long i = 0; !stop.stop_requested(); ++i) {
            // Steps through 0.3, 0.4, 0.5 and 0.6 over and over, so each call brings a value
            // different from the one before.
            plugin->setParameter(kBassIndex, 0.3f + 0.1f * static_cast<float>(i % 4));
            ++automated;
            std::this_thread::sleep_for(std::chrono::milliseconds{1});
        }
    });
    for (int cycle = 0; cycle < 4; ++cycle) {
        ASSERT_TRUE(openEditor()) << cycle;
        // Sixty milliseconds per cycle give the automation thread, which waits one millisecond
        // between calls, many chances to set the value while the editor is open.
        turnHostUntil([] { return false; }, std::chrono::milliseconds{60});
        plugin->dispatch(effEditClose);
    }
    ASSERT_TRUE(openEditor());
    const std::optional<x11::Image> shot = paintedCapture();
    // Automation is stopped after the capture, so the editor was opened and painted while values
    // were still arriving. It is joined before the plug-in is closed and switched off.
    automation.request_stop();
    automation.join();
    ASSERT_TRUE(shot);
    x11test::saveCapture(*shot, "kv70_editor_while_automated");
    EXPECT_GT(automated.load(), 0);
    audio.stop();
    plugin->dispatch(effEditClose);
    plugin->dispatch(effMainsChanged, 0, 0);
}

} // namespace
