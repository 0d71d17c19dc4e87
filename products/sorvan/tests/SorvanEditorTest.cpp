// The editor without a window: its controls driven through the frame's input, the menus' choices and the
// file dialog's hook, idle turned by hand.
#include "products/sorvan/SorvanGUI.h"

#include "platform/system/MessageBox.h"
#include "platform/testing/ScopedEnvironment.h"
#include "platform/testing/TemporaryFolder.h"
#include "platform/vstgui/CFileSelector.h"
#include "platform/vstgui/CFrame.h"
#include "platform/vstgui/CMovieBitmap.h"
#include "platform/vstgui/CViewContainer.h"
#include "products/sorvan/SorvanControls.h"
#include "products/sorvan/tests/SorvanTesting.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using platform::CapturedMessages;
using platform::testing::TemporaryFolder;
using sorvan::CMyAnimKnob;
using sorvan::SorvanGUI;
using sorvan::testing::Instance;
using vst2::testing::ScriptedHost;
using namespace sorvan;

// Points in the 170 by 550 frame. The arrows lie on the program menu's strip at y 11, so their
// points hit the menu while the arrows are hidden. The about area at y 538 is below the about
// screen, which ends at 495, and the close button's point lies inside that screen.
constexpr CPoint kPreviousArrow{28, 11};
constexpr CPoint kNextArrow{142, 11};
constexpr CPoint kProgramName{85, 11};
constexpr CPoint kMaximizeCentre{86, 260};
constexpr CPoint kAboutArea{85, 538};
constexpr CPoint kAboutClose{160, 65};

// Opens the editor with a null parent before a test and closes it after. The tests push events
// straight into the frame and turn idle themselves, so a control shows a host-side change once
// idle() has run. What reached the host is read from the scripted host's record of calls.
class SorvanEditor : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(fx.dispatch(effEditOpen, 0, 0, nullptr), 1); }
    // The two hooks are set on the classes and not on this editor, so one left in place would
    // answer dialogs and menus of later tests.
    void TearDown() override {
        fx.dispatch(effEditClose);
        CFileSelector::setDialogHook({});
        COptionMenu::setPopupHook({});
    }

    SorvanGUI& editor() { return *static_cast<SorvanGUI*>(fx.effect->getEditor()); }
    CFrame& frame() { return *editor().getFrame(); }
    void idle() { fx.dispatch(effEditIdle); }
    void move(CPoint at, long buttons = 0) { frame().mouseMoved(at, buttons); }
    void click(CPoint at, long buttons = kLButton) {
        frame().mouseDown(at, buttons);
        frame().mouseUp(at, buttons);
    }
    // Readouts, arrows and the about screen are shown by being in the frame's own list of views
    // and hidden by being out of it. The pointer is compared and not followed.
    bool isInFrame(const CView* view) {
        const auto& views = frame().getViews();
        return std::find(views.begin(), views.end(), view) != views.end();
    }
    // Takes the number from the readout and not from the knob, so a readout that was not updated
    // shows up as wrong text.
    std::string readout(int index) {
        char text[256] = {};
        SorvanGUI::formatReadout(index, editor().knob(index)->getReadout()->getValue(), text);
        return text;
    }
    // Counts what the host has recorded so far, so a test calls clearCalls() first when its own
    // setup may have spoken to the host.
    int edits(VstInt32 opcode) { return static_cast<int>(host.callsOf(opcode).size()); }
    /** Chooses a file-menu entry as the popup would. */
    void chooseFileEntry(long entry) {
        // The hook answers in place of the popup, so the click at (10, 10), on the file menu,
        // returns with the entry chosen. It is cleared afterwards so that later menus are not
        // answered by it.
        COptionMenu::setPopupHook([entry](COptionMenu& menu) {
            return std::optional<COptionMenu::Choice>{{&menu, entry}};
        });
        click({10, 10});
        COptionMenu::setPopupHook({});
    }

    // The host is declared first, so it is built before the effect and destroyed after it.
    ScriptedHost host;
    Instance fx;
};

TEST_F(SorvanEditor, isTheSizeOfItsBackgroundAndBuildsItsControlsFromTheParameters) {
    ERect* rect = nullptr;
    ASSERT_EQ(fx.dispatch(effEditGetRect, 0, 0, &rect), 1);
    EXPECT_EQ(rect->right - rect->left, 170);
    EXPECT_EQ(rect->bottom - rect->top, 550);
    for (int index = 0; index < kParameterCount; ++index)
        EXPECT_EQ(editor().parameterControl(index)->getValue(), fx.get(index)) << index;
    EXPECT_EQ(editor().getProgramMenu()->getNbEntries(), 12);
    EXPECT_EQ(editor().getProgramMenu()->getCurrent(), 0);
    // Separators take an index as well: Save Bank is entry 3, User Manual 6 and the website 8.
    const char* entries[] = {"Save Preset", "Load Preset", "-", "Save Bank",     "Load Bank",
                             "-",           "User Manual", "-", "Mirevo Website"};
    ASSERT_EQ(editor().getFileMenu()->getNbEntries(), 9);
    for (long k = 0; k < 9; ++k)
        EXPECT_STREQ(editor().getFileMenu()->getEntryText(k), entries[k]);
    // Indexed by parameter number, so a new parameter needs a value here too. The loop starts at
    // kMaximize because On/Off is not checked as a knob.
    const float defaults[] = {0.0f, 0.0f, 0.375f, 0.0f, 0.1f, 1.0f};
    for (int index = kMaximize; index < kParameterCount; ++index) {
        EXPECT_EQ(editor().knob(index)->getDefaultValue(), defaults[index]);
        EXPECT_EQ(editor().knob(index)->getZoomFactor(), 2.0f);
    }
}

TEST_F(SorvanEditor, arrowsStepThroughTheProgramsWrappingAroundOnTheReleaseOnly) {
    struct Case {
        int from;
        CPoint arrow;
        int to;
    };
    for (const Case& c : {Case{0, kPreviousArrow, 11}, Case{11, kNextArrow, 0}, Case{5, kNextArrow, 6},
                          Case{5, kPreviousArrow, 4}}) {
        fx.dispatch(effSetProgram, 0, c.from);
        // The idle brings the menu to the program just set, the move puts the arrows up so that
        // the press can land on one, and clearing the calls last leaves the step's own display
        // update to count.
        idle();
        move(kProgramName);
        ASSERT_TRUE(isInFrame(editor().getArrow(true))) << "the arrows show over the menu";
        host.clearCalls();
        frame().mouseDown(c.arrow, kLButton);
        EXPECT_EQ(fx.dispatch(effGetProgram), c.from) << "nothing on the press";
        frame().mouseUp(c.arrow, kLButton);
        EXPECT_EQ(fx.dispatch(effGetProgram), c.to) << "from " << c.from;
        EXPECT_EQ(editor().getProgramMenu()->getCurrent(), c.to);
        EXPECT_EQ(edits(audioMasterUpdateDisplay), 1) << "the host's display refreshed";
        EXPECT_EQ(edits(audioMasterBeginEdit), 0) << "the arrows are no parameters";
    }
}

// Going from the menu to an arrow leaves the menu itself, so the arrows must count as part of the
// hovered area or they would vanish under the pointer.
TEST_F(SorvanEditor, arrowsShowWhileThePointerIsOverTheMenuOrEitherArrow) {
    CView* previous = editor().getArrow(false);
    CView* next = editor().getArrow(true);
    EXPECT_FALSE(isInFrame(previous));
    move(kProgramName);
    EXPECT_TRUE(isInFrame(previous) && isInFrame(next));
    move(kNextArrow);
    EXPECT_TRUE(isInFrame(previous) && isInFrame(next)) << "over an arrow";
    move(kProgramName);
    move(kPreviousArrow);
    EXPECT_TRUE(isInFrame(previous) && isInFrame(next));
    move({85, 100});
    EXPECT_FALSE(isInFrame(previous) || isInFrame(next)) << "gone when the pointer leaves";
    move(kNextArrow); // the arrow's place, over the menu
    EXPECT_TRUE(isInFrame(next));
    frame().mouseLeft();
    EXPECT_FALSE(isInFrame(next)) << "and when it leaves the frame";
}

TEST_F(SorvanEditor, programMenuChoiceSelectsTheProgramAndRedrawsTheKnobs) {
    // Read from the bank before the choice, so the knob is compared with the stored program. No
    // idle follows: a choice in the menu reaches the knobs at once, unlike a change from the host.
    const float releaseOfFive = fx.effect->bank().programs[5].get(kRelease);
    ASSERT_TRUE(editor().getProgramMenu()->chooseEntry(editor().getProgramMenu(), 5));
    EXPECT_EQ(fx.dispatch(effGetProgram), 5);
    EXPECT_EQ(editor().knob(kRelease)->getValue(), releaseOfFive);
    EXPECT_EQ(host.callsOf(audioMasterUpdateDisplay).size(), 1u);
}

TEST_F(SorvanEditor, parameterChangesReachTheControlsAtIdleWithTheirReadouts) {
    struct Case {
        int index;
        float value;
        const char* text;
    };
    // Maximize and Knee read 20 * value dB, Ceiling 20 * value - 20 dB, Release 300 * value ms and
    // Texture 0.1 + 2.4 * value ms, so 0.375 gives 0.1 + 0.9 = 1.00 ms.
    const Case cases[] = {
        {kCeiling, 1.0f, "0.00 dB"},  {kCeiling, 0.0f, "-20.00 dB"}, {kMaximize, 0.5f, "10.00 dB"},
        {kRelease, 0.1f, "30 ms"},    {kTexture, 0.375f, "1.00 ms"}, {kKnee, 1.0f, "20.00 dB"},
        {kMaximize, 0.0f, "0.00 dB"}, {kRelease, 1.0f, "300 ms"},
    };
    for (const Case& c : cases) {
        const float before = editor().knob(c.index)->getValue();
        fx.set(c.index, c.value);
        EXPECT_EQ(editor().knob(c.index)->getValue(), before) << "not before the idle";
        idle();
        EXPECT_EQ(editor().knob(c.index)->getValue(), c.value);
        EXPECT_EQ(readout(c.index), c.text) << c.index << " at " << c.value;
    }
    fx.set(kOnOff, 1.0f);
    idle();
    EXPECT_EQ(editor().parameterControl(kOnOff)->getValue(), 1.0f);
    EXPECT_EQ(editor().getLamp()->getValue(), 1.0f) << "the lamp follows On/Off";
    EXPECT_EQ(editor().getLamp()->frameOfValue(), 1);
}

TEST_F(SorvanEditor, meterShowsTheReductionUpToThirtyDecibels) {
    // The scale is turned round: 1 stands for no reduction, and the value falls to about 0.0197 at
    // 30 dB, where it is held, so 45 dB reads the same.
    EXPECT_EQ(SorvanGUI::meterValue(0.0f), 1.0f);
    EXPECT_NEAR(SorvanGUI::meterValue(30.0f), 0.0197f, 0.0005f);
    EXPECT_EQ(SorvanGUI::meterValue(45.0f), SorvanGUI::meterValue(30.0f));
    // A loud tone through full drive at the lowest ceiling: more than 30 dB of reduction.
    fx.set(kMaximize, 1.0f);
    fx.set(kCeiling, 0.0f);
    // An amplitude of 4 is 12 dB above full scale and full drive adds 20, so about 32 dB must be
    // taken away, just past the meter's end.
    fx.play(sorvan::testing::sine(4.0, 1000.0, 44100.0, 8192));
    ASSERT_GT(fx.effect->maximizer().gainReduction(), 30.0f);
    idle();
    CMovieBitmap& meter = *editor().getMeter();
    EXPECT_EQ(meter.getValue(), SorvanGUI::meterValue(30.0f));
    EXPECT_EQ(meter.frameOfValue(), 2);
    fx.set(kMaximize, 0.0f);
    fx.set(kCeiling, 1.0f);
    fx.play(std::vector<float>(44100, 0.0f));
    idle();
    // Nothing plays between the idle and this read, so the meter and the engine speak of the same
    // moment. Less reduction means a higher value and a higher frame.
    const float falling = fx.effect->maximizer().gainReduction();
    ASSERT_LT(falling, 30.0f);
    EXPECT_EQ(meter.getValue(), SorvanGUI::meterValue(falling));
    EXPECT_GT(meter.frameOfValue(), 2) << "the meter falls back";
}

// The distance is right plus up: 100 pixels end 50 right and 50 up, and 100 / 400 gives 0.25,
// while with Shift 400 / 800 gives 0.5. The longer drags run far outside the 170-pixel frame, so
// the knob has to keep the drag once pressed.
TEST_F(SorvanEditor, maximizeDragsItsRangeOverFourHundredPixelsAndEightHundredWithShift) {
    struct Case {
        long modifiers;
        int pixels;
        float expected;
    };
    for (const Case& c : {Case{0, 400, 1.0f}, Case{0, 200, 0.5f}, Case{kShift, 800, 1.0f},
                          Case{kShift, 400, 0.5f}, Case{0, 100, 0.25f}}) {
        // The idle puts the knob itself at 0, where the drag starts; clearing the calls afterwards
        // leaves those of the drag.
        fx.set(kMaximize, 0.0f);
        idle();
        host.clearCalls();
        CPoint at = kMaximizeCentre;
        frame().mouseDown(at, kLButton | c.modifiers);
        // Up and right count alike: half of it each way.
        for (int step = 1; step <= 8; ++step)
            move({at.x + c.pixels * step / 16, at.y - c.pixels * step / 16}, kLButton | c.modifiers);
        frame().mouseUp({at.x + c.pixels / 2, at.y - c.pixels / 2}, c.modifiers);
        EXPECT_NEAR(fx.get(kMaximize), c.expected, 1e-4f) << c.pixels << " pixels, modifiers " << c.modifiers;
        EXPECT_EQ(edits(audioMasterBeginEdit), 1);
        EXPECT_EQ(edits(audioMasterEndEdit), 1);
        const auto calls = host.calls();
        const auto first = std::find_if(calls.begin(), calls.end(), [](const ScriptedHost::Call& k) {
            return k.opcode == audioMasterAutomate;
        });
        const auto begin = std::find_if(calls.begin(), calls.end(), [](const ScriptedHost::Call& k) {
            return k.opcode == audioMasterBeginEdit;
        });
        const auto end = std::find_if(calls.begin(), calls.end(), [](const ScriptedHost::Call& k) {
            return k.opcode == audioMasterEndEdit;
        });
        // If no automation was sent, first is the end of the list, which is not before the closing
        // call, so the check fails then too. The counts above have made sure that both edit calls
        // exist.
        EXPECT_TRUE(begin < first && first < end) << "the automation inside the edit";
    }
}

// The range spans 270 degrees, clockwise from -135 at lower left to -45 at lower right, so the
// value is (225 - angle) / 270: 90 degrees gives 0.5, 0 gives 0.8333 and -44 gives 269 / 270 =
// 0.9963. At -136, the same as 224, the formula alone would give 0.0037, and the drag must hold 1
// instead.
TEST_F(SorvanEditor, altDragsCircularlyAndAJumpAcrossTheGapKeepsTheEndItCameFrom) {
    CMyAnimKnob& knob = *editor().knob(kMaximize);
    const CRect r = knob.getViewSize();
    const CPoint centre{r.left + r.width() / 2, r.top + r.height() / 2};
    // Angles run counter-clockwise from the right, and y is subtracted because the frame counts
    // downwards. At a radius of 40 one pixel is about 1.4 degrees or 0.005 of the range, which the
    // tolerance of 0.01 covers.
    const auto at = [&](double degrees) {
        const double a = degrees * 3.14159265358979 / 180.0;
        return CPoint{centre.x + static_cast<int>(std::lround(40 * std::cos(a))),
                      centre.y - static_cast<int>(std::lround(40 * std::sin(a)))};
    };
    frame().mouseDown(at(90), kLButton | kAlt);
    move(at(90), kLButton | kAlt);
    EXPECT_NEAR(fx.get(kMaximize), 0.5f, 0.01f) << "the top is the middle";
    move(at(0), kLButton | kAlt);
    EXPECT_NEAR(fx.get(kMaximize), 0.8333f, 0.01f);
    move(at(-44), kLButton | kAlt);
    EXPECT_NEAR(fx.get(kMaximize), 0.9963f, 0.01f);
    move(at(-136), kLButton | kAlt); // across the gap at the bottom, to the start's side
    EXPECT_EQ(fx.get(kMaximize), 1.0f) << "kept at the maximum it came from";
    frame().mouseUp(at(-136), kAlt);
}

// A wheel notch or key press moves 0.1, or 0.01 with Shift: 0.5 + 0.1 = 0.6, less 2 * 0.01 = 0.58,
// less 0.1 = 0.48, plus 0.01 = 0.49. Keys carry no position, so the pointer has to be over the
// knob before they are sent.
TEST_F(SorvanEditor, wheelAndArrowKeysStepTheHoveredKnob) {
    fx.set(kTexture, 0.5f);
    idle();
    const CPoint texture{44, 371};
    move(texture);
    EXPECT_TRUE(frame().mouseWheel(texture, 1.0f, 0));
    EXPECT_NEAR(fx.get(kTexture), 0.6f, 1e-6f);
    EXPECT_TRUE(frame().mouseWheel(texture, -2.0f, kShift));
    EXPECT_NEAR(fx.get(kTexture), 0.58f, 1e-6f);
    VstKeyCode key{};
    key.virt = VKEY_LEFT;
    EXPECT_EQ(frame().keyDown(key), 1);
    EXPECT_NEAR(fx.get(kTexture), 0.48f, 1e-6f);
    key.virt = VKEY_UP;
    key.modifier = MODIFIER_SHIFT;
    EXPECT_EQ(frame().keyDown(key), 1);
    EXPECT_NEAR(fx.get(kTexture), 0.49f, 1e-6f);
    // At the end: used, but nothing for the host.
    fx.set(kTexture, 1.0f);
    idle();
    host.clearCalls();
    EXPECT_TRUE(frame().mouseWheel(texture, 1.0f, 0));
    EXPECT_EQ(fx.get(kTexture), 1.0f);
    EXPECT_EQ(edits(audioMasterBeginEdit), 0);
    EXPECT_EQ(edits(audioMasterAutomate), 0);
    key = {};
    key.character = 'a';
    EXPECT_EQ(frame().keyDown(key), -1) << "other keys go on to the host";
}

TEST_F(SorvanEditor, readoutShowsWhileItsKnobIsHoveredOrHeld) {
    CMyAnimKnob& knee = *editor().knob(kKnee);
    const CPoint over{44, 462};
    EXPECT_FALSE(isInFrame(knee.getReadout()));
    move(over);
    EXPECT_TRUE(isInFrame(knee.getReadout()));
    move({44, 540});
    EXPECT_FALSE(isInFrame(knee.getReadout())) << "leaving hides it";
    // Held: shown from the press, hidden by the release even with the pointer still over it.
    frame().mouseDown(over, kLButton);
    // The pointer was last elsewhere, so the press alone has to bring the readout up.
    EXPECT_TRUE(isInFrame(knee.getReadout()));
    move({44, 300}, kLButton);
    EXPECT_TRUE(isInFrame(knee.getReadout())) << "dragged off, still held";
    frame().mouseUp({44, 300}, 0);
    EXPECT_FALSE(isInFrame(knee.getReadout()));
}

TEST_F(SorvanEditor, aboutScreenOpensFromTheBottomStripAndItsButtonClosesIt) {
    EXPECT_FALSE(editor().isAboutShown());
    click(kAboutArea);
    ASSERT_TRUE(editor().isAboutShown());
    CViewContainer* about = editor().getAboutScreen();
    EXPECT_TRUE(isInFrame(about));
    // The screen is 170 by 440 and leaves 55 pixels free above and below, so the strip that opens
    // it stays uncovered.
    EXPECT_EQ(about->getViewSize(), (CRect{0, 55, 170, 495}));
    frame().mouseDown(kAboutClose, kLButton);
    EXPECT_TRUE(editor().isAboutShown()) << "the close button acts on its release";
    frame().mouseUp(kAboutClose, kLButton);
    EXPECT_FALSE(editor().isAboutShown());
    EXPECT_FALSE(isInFrame(about));
    click(kAboutArea);
    EXPECT_TRUE(editor().isAboutShown()) << "and opens again";
}

TEST_F(SorvanEditor, userManualOpensOnlyAnExistingFileAsOneArgumentElseSaysWhereItWasLooked) {
    TemporaryFolder folder;
    std::vector<std::vector<std::string>> launched;
    editor().setLauncher([&](const std::vector<std::string>& argv) {
        launched.push_back(argv);
        return true;
    });
    editor().setModuleFolder(folder.path());
    const std::string manual = folder / "SorvanMaximizer Files/SorvanMaximizer Manual.pdf";
    EXPECT_EQ(editor().manualPath(), manual);
    {
        CapturedMessages captured;
        chooseFileEntry(SorvanGUI::kUserManual);
        ASSERT_EQ(captured.messages().size(), 1u);
        EXPECT_EQ(captured.messages()[0].text, "The file at \"" + manual + "\" doesn't exist!");
        EXPECT_EQ(captured.messages()[0].caption, "Sorvan Maximizer");
        // A folder of that name is no manual either.
        std::filesystem::create_directories(manual);
        chooseFileEntry(SorvanGUI::kUserManual);
        EXPECT_EQ(captured.messages().size(), 2u);
        EXPECT_TRUE(launched.empty());
        // Removes just the last folder; its parent stays, and the file written below needs it, as
        // ofstream makes no folders.
        std::filesystem::remove(manual);
    }
    std::ofstream(manual) << "%PDF-1.4\n";
    CapturedMessages captured;
    chooseFileEntry(SorvanGUI::kUserManual);
    EXPECT_TRUE(captured.messages().empty());
    ASSERT_EQ(launched.size(), 1u);
    EXPECT_EQ(launched[0], (std::vector<std::string>{"xdg-open", manual}))
        << "the path with its spaces, whole";
}

// The default launcher runs the program found on the path with the manual's path as its one argument, spaces,
// quotes and a semicolon in it passed as they are (no shell reads it).
TEST_F(SorvanEditor, userManualStartsXdgOpenWithThePathAsItsOneArgument) {
    TemporaryFolder folder;
    const std::string bin = folder / "bin";
    std::filesystem::create_directories(bin);
    const std::string heard = folder / "heard.txt";
    {
        // The script writes the argument count and then one argument per line into a .part file
        // and renames it, so heard.txt appears complete and the wait below can't read half of it.
        // The inner block closes the script before it is run, as Linux refuses to execute a file
        // still open for writing.
        std::ofstream script(bin + "/xdg-open");
        script << "#!/bin/sh\necho \"$#\" > '" << heard << ".part'\nfor a in \"$@\"; do echo \"$a\" >> '"
               << heard << ".part'; done\nmv '" << heard << ".part' '" << heard << "'\n";
    }
    std::filesystem::permissions(bin + "/xdg-open", std::filesystem::perms::owner_all);
    // The folder with the script comes first so that its xdg-open is found; the system folders
    // follow because the script needs mv.
    const platform::testing::ScopedEnvironment path("PATH", bin + ":/usr/bin:/bin");
    const std::string plugins = folder / "it's; here";
    editor().setModuleFolder(plugins);
    std::filesystem::create_directories(plugins + "/SorvanMaximizer Files");
    std::ofstream(editor().manualPath()) << "%PDF-1.4\n";
    CapturedMessages captured;
    editor().openManual();
    // The program runs on its own, so the test polls for its file, at most 200 * 10 ms = 2 s.
    for (int wait = 0; wait < 200 && !std::filesystem::exists(heard); ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds{10});
    idle(); // reaps it
    std::ifstream in(heard);
    std::string count, argument;
    std::getline(in, count);
    std::getline(in, argument);
    EXPECT_EQ(count, "1");
    EXPECT_EQ(argument, editor().manualPath());
    EXPECT_TRUE(captured.messages().empty());
}

TEST_F(SorvanEditor, websiteEntryOpensTheMakersAddressAndOnlyAWebAddress) {
    std::vector<std::vector<std::string>> launched;
    editor().setLauncher([&](const std::vector<std::string>& argv) {
        launched.push_back(argv);
        return true;
    });
    chooseFileEntry(SorvanGUI::kWebsiteEntry);
    ASSERT_EQ(launched.size(), 1u);
    EXPECT_EQ(launched[0], (std::vector<std::string>{"xdg-open", "https://www.mirevo.example/sorvan"}));
    for (const char* address : {"https://a.example", "http://a.example/x"})
        EXPECT_TRUE(SorvanGUI::isWebAddress(address)) << address;
    for (const char* address : {"file:///etc/passwd", "-e", "javascript:x", "", "httpx://a", "/tmp/https://"})
        EXPECT_FALSE(SorvanGUI::isWebAddress(address)) << address;
}

TEST_F(SorvanEditor, fileMenuSavesAndLoadsPresetsAndBanksThroughItsDialogs) {
    TemporaryFolder folder;
    std::vector<std::string> titles;
    std::string answer;
    // The hook reads answer by reference, so a step sets it before choosing its entry. The
    // expected file type is taken from the end of the dialog's title.
    CFileSelector::setDialogHook([&](const VstFileSelect& select) -> std::optional<std::string> {
        titles.emplace_back(select.title);
        EXPECT_EQ(select.nbFileTypes, 1);
        EXPECT_STREQ(select.fileTypes[0].dosType,
                     std::string(select.title).ends_with("Bank") ? "vzqb" : "vzqp");
        return answer;
    });
    fx.set(kKnee, 0.25f);
    answer = folder / "Loud";
    chooseFileEntry(SorvanGUI::kSavePreset);
    EXPECT_TRUE(std::filesystem::exists(folder / "Loud.vzqp")) << "the type's extension added";
    idle();
    char name[256] = {};
    editor().getProgramMenu()->getEntry(0, name);
    EXPECT_STREQ(name, "Loud") << "the program takes the file's name";
    answer = folder / "All.vzqb";
    chooseFileEntry(SorvanGUI::kSaveBank);
    EXPECT_TRUE(std::filesystem::exists(folder / "All.vzqb"));
    // Moved away from 0.25 before a load, so that the value coming back shows the file was read.
    fx.set(kKnee, 0.75f);
    answer = folder / "Loud.vzqp";
    chooseFileEntry(SorvanGUI::kLoadPreset);
    EXPECT_EQ(fx.get(kKnee), 0.25f);
    fx.set(kKnee, 0.75f);
    answer = folder / "All.vzqb";
    chooseFileEntry(SorvanGUI::kLoadBank);
    EXPECT_EQ(fx.get(kKnee), 0.25f);
    idle();
    EXPECT_EQ(editor().knob(kKnee)->getValue(), 0.25f);
    EXPECT_EQ(titles, (std::vector<std::string>{"Save Preset", "Save Bank", "Load Preset", "Load Bank"}));
}

// While the editor is closed the effect still takes changes, so opening has to read the current
// values afresh. Release is set in one program and then program 3 is selected, so the knob is
// compared with what the effect gives now and not with 0.7.
TEST_F(SorvanEditor, closesAndOpensAgainWithTheValuesOfNow) {
    fx.dispatch(effEditClose);
    EXPECT_FALSE(editor().isOpen());
    fx.set(kRelease, 0.7f); // while closed: nothing of the editor is touched
    fx.dispatch(effSetProgram, 0, 3);
    ASSERT_EQ(fx.dispatch(effEditOpen, 0, 0, nullptr), 1);
    EXPECT_EQ(editor().knob(kRelease)->getValue(), fx.get(kRelease));
    EXPECT_EQ(editor().getProgramMenu()->getCurrent(), 3);
    // Closing with the about screen up must not carry it over to the next opening. TearDown closes
    // this last one.
    click(kAboutArea);
    fx.dispatch(effEditClose); // with the about screen up
    ASSERT_EQ(fx.dispatch(effEditOpen, 0, 0, nullptr), 1);
    EXPECT_FALSE(editor().isAboutShown());
}

} // namespace
