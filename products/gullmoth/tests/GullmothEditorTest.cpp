// The editor in a real parent window of the scripted host under the tests' X server, with XTest input.
#include "platform/vst2/testing/HostedEditorFixture.h"
#include "products/gullmoth/GullmothReverbEditor.h"
#include "products/gullmoth/LearnFrame.h"
#include "products/gullmoth/tests/GullmothTesting.h"

#include <X11/keysym.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <optional>
#include <thread>

namespace {

namespace xt = platform::x11::testing;
using gullmoth::testing::Instance;
using P = GullmothParameters;
using platform::x11::Rect;
using vst2::testing::ScriptedHost;

// The host's window sits low enough on the screen that a 300-pixel drag up from a knob stays on it.
constexpr int kHostTop = 220;
// Left, top, right, bottom in the editor's own coordinates, the last two exclusive: 87 wide and
// 161 high. Pointer positions on the screen need kHostTop added to y.
constexpr Rect kDepth{369, 135, 456, 296};
constexpr Rect kPower{315, 97, 421, 127};
constexpr platform::x11::Colour kWhite = 0xFFFFFF;
constexpr platform::x11::Colour kMagenta = 0xFF00FF;
constexpr platform::x11::Colour kPowerUp = 0x404442;    // the switch's face
constexpr platform::x11::Colour kPowerDown = 0x242726;  // pressed
constexpr platform::x11::Colour kLevelBarLit = 0xECB040;

// Tests the editor with pointer and key events sent through an X server that is started once for
// the suite. The window sits at x 0, so x is the same on the screen and in the editor and only y
// is shifted; its bottom, 220 + 402 = 622, fits the 720 rows. Events are handled when the host
// takes its turns, so a test must settle before it reads a value or a picture.
class GullmothEditor : public vst2::testing::HostedEditorFixture<Instance> {
public:
    GullmothEditor() : HostedEditorFixture(Rect::at(0, kHostTop, 500, 402)) {}
    static void SetUpTestSuite() { startServer(platform::x11::Size{700, 720}); }
    static void TearDownTestSuite() { stopServer(); }

    GullmothReverbEditor& editor() { return *static_cast<GullmothReverbEditor*>(fx->effect->getEditor()); }
    /** A click at a point of the editor with modifier keys held. */
    void clickWith(int x, int y, std::initializer_list<KeySym> keys) {
        // Keys go down first and come up only after the click has settled, so the press is handled
        // with them held.
        for (const KeySym k : keys)
            key(k, true);
        click(x, y + kHostTop);
        settle();
        releaseKeys();
        settle();
    }
    // Settles first so that pending repaints are in the picture. The result is empty when the
    // capture fails, so callers assert before using it.
    std::optional<platform::x11::Image> shot(const char* name) {
        settle();
        std::optional<platform::x11::Image> image = capture();
        if (image) std::printf("capture: %s\n", xt::saveCapture(*image, name).c_str());
        return image;
    }
    int outlinePixels(const platform::x11::Image& image, const Rect& r) {
        // The side columns leave out the top and bottom rows, so no corner is counted twice: the
        // Depth rectangle gives 2 x 87 + 2 x 159 = 492.
        return xt::countPixels(image, {r.left, r.top, r.right, r.top + 1}, kWhite, 0) +
               xt::countPixels(image, {r.left, r.bottom - 1, r.right, r.bottom}, kWhite, 0) +
               xt::countPixels(image, {r.left, r.top + 1, r.left + 1, r.bottom - 1}, kWhite, 0) +
               xt::countPixels(image, {r.right - 1, r.top + 1, r.right, r.bottom - 1}, kWhite, 0);
    }
};

// Looked at (GullmothEditor-open.png): the panel with its titles and labels, the four knobs on their scales with
// their level bars under them, the Mic/Line selector at the top and the power switch beside its label, the about
// area at the bottom right; no black or magenta anywhere.
TEST_F(GullmothEditor, opensInTheHostsWindowAndPaintsEveryPixel) {
    const auto image = shot("GullmothEditor-open");
    ASSERT_TRUE(image);
    ASSERT_EQ(image->width, 500);
    ASSERT_EQ(image->height, 402);
    const Rect all = Rect::at(0, 0, 500, 402);
    EXPECT_EQ(xt::countPixels(*image, all, 0x000000, 4), 0) << "nothing unpainted";
    EXPECT_EQ(xt::countPixels(*image, all, kMagenta, 16), 0) << "the knobs' colour key never shows";
    // Each knob's cap at its centre, the selector's lit Mic lamp, the power switch's face.
    const int capCentres[4][2] = {{98, 182}, {205, 185}, {307, 186}, {412, 187}};
    // Compares a point 20 pixels below each centre with row 310 of the same column; Depth's
    // rectangle, for one, ends at 296.
    for (const auto& c : capCentres) {
        const std::uint32_t pixel = image->at(c[0], c[1] + 20);
        EXPECT_NE(pixel, image->at(c[0], 310)) << "a cap is drawn at " << c[0];
    }
    EXPECT_GT(xt::countPixels(*image, Rect::at(150, 22, 20, 20), 0xFAC448, 8), 100) << "Mic is lit";
    EXPECT_GT(xt::countPixels(*image, kPower, kPowerUp, 4), 1000) << "the power switch, up";
    EXPECT_EQ(outlinePixels(*image, kDepth), 0) << "no learn outline yet";
}

TEST_F(GullmothEditor, dragsAKnobOverTwoHundredPixelsOrThreeHundredWithShiftInsideOneEdit) {
    fx->set(P::kMicLevel, 0.0f);
    settle();
    // Cleared after the set has settled, so that only the drag's calls are counted.
    host->clearCalls();
    drag(98, kHostTop + 290, kHostTop + 90);
    settle();
    EXPECT_FLOAT_EQ(fx->get(P::kMicLevel), 1.0f);
    EXPECT_EQ(host->callsOf(audioMasterBeginEdit).size(), 1u);
    EXPECT_EQ(host->callsOf(audioMasterEndEdit).size(), 1u);
    ASSERT_FALSE(host->automations().empty());
    EXPECT_EQ(host->automations().back(), (ScriptedHost::Automation{P::kMicLevel, 1.0f}));

    fx->set(P::kDepth, 0.0f);
    settle();
    host->clearCalls();
    key(XK_Shift_L, true);
    drag(412, kHostTop + 290, kHostTop + 90);
    settle();
    EXPECT_NEAR(fx->get(P::kDepth), 200.0f / 300.0f, 1e-4f) << "200 pixels of 300";
    // The second drag goes on from the value reached: 200/300 + 100/300 = 1. It is an edit of its
    // own, hence two begins and two ends below.
    drag(412, kHostTop + 290, kHostTop + 190);
    settle();
    EXPECT_NEAR(fx->get(P::kDepth), 1.0f, 1e-4f) << "and 100 more reach the top";
    releaseKeys();
    EXPECT_EQ(host->callsOf(audioMasterBeginEdit).size(), 2u);
    EXPECT_EQ(host->callsOf(audioMasterEndEdit).size(), 2u);
    const auto image = shot("GullmothEditor-dragged");
    ASSERT_TRUE(image);
    // The bar's area is 60 x 4 = 240 pixels, so more than 200 lit means full.
    EXPECT_GT(xt::countPixels(*image, Rect::at(55 + 12, 130 + 116, 60, 4), kLevelBarLit, 12), 200)
        << "Mic Level's bar is full";
}

// The drag is 100 pixels plain, 60 with Shift and 40 plain again, each stretch at its own scale:
// 100/200 + 60/300 + 40/200 = 0.9. Rescaling the whole distance when Shift goes down would drop
// 0.5 to 100/300, about 0.33, which the check on single steps would catch.
TEST_F(GullmothEditor, keepsTheValueWhenShiftChangesMidDrag) {
    fx->set(P::kRepeat, 0.0f);
    settle();
    host->clearCalls();
    const int x = 307;
    int y = kHostTop + 290;
    XTestFakeMotionEvent(injector, -1, x, y, CurrentTime);
    XSync(injector, False);
    settle();
    XTestFakeButtonEvent(injector, 1, True, CurrentTime);
    XSync(injector, False);
    // Moves in steps of 4 pixels, so lengths must be multiples of 4 to come out exactly. The final
    // settle gets the moves handled before the caller changes Shift.
    const auto moveBy = [&](int pixels) {
        for (int i = 0; i < pixels; i += 4) {
            y -= 4;
            XTestFakeMotionEvent(injector, -1, x, y, CurrentTime);
            XSync(injector, False);
            turnHostBetweenMoves();
        }
        settle();
    };
    moveBy(100);
    key(XK_Shift_L, true);
    moveBy(60);
    releaseKeys();
    moveBy(40);
    XTestFakeButtonEvent(injector, 1, False, CurrentTime);
    XSync(injector, False);
    settle();
    EXPECT_NEAR(fx->get(P::kRepeat), 0.5f + 0.2f + 0.2f, 0.011f);
    // 0 is the value set before the press; from there each 4-pixel step may change it by 4/200 =
    // 0.02 at most.
    float previous = 0.0f;
    for (const auto& [index, value] : host->automations()) {
        EXPECT_LE(std::fabs(value - previous), 4.0f / 200.0f + 1e-4f) << "no jump";
        previous = value;
    }
}

TEST_F(GullmothEditor, setsTheDefaultOnAControlClick) {
    clickWith(205, 250, {XK_Control_L});
    EXPECT_FLOAT_EQ(fx->get(P::kDelay), 0.5f);
    // The knob's 0 to 1 spans 4 to 150 ms: 4 + 146 x 0.5 = 77.
    EXPECT_FLOAT_EQ(4.0f + 146.0f * fx->get(P::kDelay), 77.0f) << "77.0 ms";
}

// Looked at (GullmothEditor-learn.png): a thin white frame round the Depth knob's whole rectangle, the rest as
// before.
TEST_F(GullmothEditor, outlinesTheLearningControlAndASecondClickCancelsTheLearn) {
    clickWith(412, 250, {XK_Control_L, XK_Shift_L});
    ASSERT_TRUE(fx->effect->isLearning());
    auto image = shot("GullmothEditor-learn");
    ASSERT_TRUE(image);
    EXPECT_EQ(outlinePixels(*image, kDepth), 2 * 87 + 2 * 159) << "the whole one-pixel outline";
    clickWith(412, 250, {XK_Control_L, XK_Shift_L});
    EXPECT_FALSE(fx->effect->isLearning());
    image = shot("GullmothEditor-learn-cancelled");
    ASSERT_TRUE(image);
    EXPECT_LT(outlinePixels(*image, kDepth), 20) << "the outline is gone";

    // An assignment made from MIDI on the audio side reaches the outline through idle.
    clickWith(205, 250, {XK_Control_L, XK_Shift_L});
    // The changes come from another thread, as from a host's audio thread; joining it first makes
    // the assignment visible to the check below.
    std::thread audio([&] { fx->controlChanges({{14, 0}, {14, 0}}); });
    audio.join();
    EXPECT_EQ(fx->effect->controllerOf(P::kDelay), 14);
    image = shot("GullmothEditor-learnt");
    ASSERT_TRUE(image);
    EXPECT_LT(outlinePixels(*image, Rect{162, 133, 249, 294}), 20);
}

// Looked at (GullmothEditor-about.png): the about picture over the panel's upper 377 rows, its text whole.
TEST_F(GullmothEditor, startsNoLearnFromTheAboutAreaAndShowsTheAboutPicture) {
    clickWith(478, 390, {XK_Control_L, XK_Shift_L});
    EXPECT_FALSE(fx->effect->isLearning());
    auto image = shot("GullmothEditor-about");
    ASSERT_TRUE(image);
    // The strip is 484 x 3 = 1452 pixels, and after the plain click below none of this colour may
    // remain in it.
    EXPECT_GT(xt::countPixels(*image, Rect::at(8, 8, 484, 3), 0xC4A05C, 6), 1000) << "the about frame";
    clickWith(250, 200, {});
    image = shot("GullmothEditor-about-closed");
    ASSERT_TRUE(image);
    EXPECT_EQ(xt::countPixels(*image, Rect::at(8, 8, 484, 3), 0xC4A05C, 6), 0);
    EXPECT_GT(xt::countPixels(*image, kPower, kPowerUp, 4), 1000) << "the panel is back";
}

TEST_F(GullmothEditor, showsThePressedPowerSwitchAtOnceAndTogglesOnThePress) {
    ASSERT_EQ(fx->get(P::kPowerSwitch), 1.0f);
    XTestFakeMotionEvent(injector, -1, 400, kHostTop + 112, CurrentTime);
    XSync(injector, False);
    settle();
    XTestFakeButtonEvent(injector, 1, True, CurrentTime);
    XSync(injector, False);
    // The button is still down here, so the toggle can come from the press alone. Waiting on the
    // value, for two seconds at most, avoids guessing how many turns the host needs.
    turnHostUntil([&] { return fx->get(P::kPowerSwitch) == 0.0f; }, std::chrono::seconds{2});
    EXPECT_EQ(fx->get(P::kPowerSwitch), 0.0f) << "toggled on the press";
    auto image = shot("GullmothEditor-power-pressed");
    ASSERT_TRUE(image);
    EXPECT_GT(xt::countPixels(*image, kPower, kPowerDown, 4), 1000) << "the pressed picture while held";
    // The release must bring back the raised face without toggling again: the value stays 0.
    XTestFakeButtonEvent(injector, 1, False, CurrentTime);
    XSync(injector, False);
    image = shot("GullmothEditor-power-released");
    ASSERT_TRUE(image);
    EXPECT_GT(xt::countPixels(*image, kPower, kPowerUp, 4), 1000);
    EXPECT_EQ(fx->get(P::kPowerSwitch), 0.0f);
}

TEST_F(GullmothEditor, switchesTheInputWithItsSelector) {
    clickWith(240, 32, {});
    EXPECT_EQ(fx->get(P::kInputSelector), 1.0f);
    EXPECT_EQ(host->automations().back(), (ScriptedHost::Automation{P::kInputSelector, 1.0f}));
    const auto image = shot("GullmothEditor-line");
    ASSERT_TRUE(image);
    // Each lamp is looked for in its own 20 x 20 square; both are checked, since the old one must
    // also go out.
    EXPECT_GT(xt::countPixels(*image, Rect::at(270, 22, 20, 20), 0xFAC448, 8), 100) << "Line is lit";
    EXPECT_EQ(xt::countPixels(*image, Rect::at(150, 22, 20, 20), 0xFAC448, 8), 0) << "Mic is not";
}

TEST_F(GullmothEditor, showsAHostChangeMadeWhileClosedWhenItOpens) {
    fx->dispatch(effEditClose);
    // The X window may outlast the close call a little, so an immediate look is followed by up to
    // two seconds of host turns.
    EXPECT_TRUE(xt::children(server->displayName(), parent->id()).empty() ||
                turnHostUntil([&] { return xt::children(server->displayName(), parent->id()).empty(); },
                              std::chrono::seconds{2}));
    // The editor is closed when this value changes, so the reopened one has to pick it up from the
    // effect.
    fx->set(P::kDelay, 1.0f);
    openEditor();
    EXPECT_EQ(editor().control(P::kDelay)->getValue(), 1.0f);
    const auto image = shot("GullmothEditor-reopened");
    ASSERT_TRUE(image);
    EXPECT_GT(xt::countPixels(*image, Rect::at(162 + 12, 133 + 116, 60, 4), kLevelBarLit, 12), 200)
        << "Delay's bar is full";
}

// Under AddressSanitizer the cycles show any leak; MIDI on another thread meanwhile changes values and learn
// through the editor's calls, which must never meet a frame being deleted.
TEST_F(GullmothEditor, opensAndClosesTwentyTimesWhileTheAudioSideCallsIn) {
    // Controller 22 is bound to Delay before the thread starts, so the changes it sends move a
    // parameter the editor shows.
    fx->effect->toggleMidiLearn(P::kDelay);
    fx->controlChanges({{22, 0}, {22, 0}});
    std::atomic<bool> isRunning{true};
    std::thread audio([&] {
        int n = 0;
        while (isRunning.load()) {
            fx->controlChanges({{22, n++ % 128}});
            std::this_thread::sleep_for(std::chrono::microseconds{200});
        }
    });
    for (int cycle = 0; cycle < 20; ++cycle) {
        fx->dispatch(effEditClose);
        ASSERT_EQ(fx->dispatch(effEditOpen, 0, 0, reinterpret_cast<void*>(parent->id())), 1);
        for (int turn = 0; turn < 3; ++turn)
            turnHost();
    }
    // The sender is stopped and joined before the last check and before the fixture it uses goes
    // away.
    isRunning.store(false);
    audio.join();
    EXPECT_TRUE(turnHostUntil([&] { return xt::children(server->displayName(), parent->id()).size() == 1; },
                              std::chrono::seconds{5}))
        << "one editor window, the closed ones gone";
}

} // namespace
