// The editor in a real parent window of the scripted host under the tests' X server, with XTest input, while
// an audio thread plays a tone the maximiser limits.
#include "platform/vst2/testing/HostedEditorFixture.h"
#include "platform/vstgui/CMovieBitmap.h"
#include "products/sorvan/SorvanControls.h"
#include "products/sorvan/SorvanGUI.h"
#include "products/sorvan/tests/SorvanTesting.h"

#include <X11/keysym.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <optional>
#include <thread>
#include <vector>

namespace {

namespace xt = platform::x11::testing;
using platform::x11::Rect;
using sorvan::SorvanGUI;
using sorvan::testing::Instance;
using vst2::testing::ScriptedHost;
using namespace sorvan;

constexpr int kHostTop = 300;
constexpr platform::x11::Colour kCopper = 0xEC8A34;   // the knobs' arcs, the meter's segments, the read-outs
constexpr platform::x11::Colour kLampLit = 0x54E878;  // the lamp, on
constexpr platform::x11::Colour kEngrave = 0xC4CCD6;  // the labels and pointers
constexpr platform::x11::Colour kNameText = 0xE2E6EC; // the program's name

class SorvanEditorWindow : public vst2::testing::HostedEditorFixture<Instance> {
public:
    SorvanEditorWindow() : HostedEditorFixture(Rect::at(0, kHostTop, 170, 550)) {}
    static void SetUpTestSuite() { startServer(platform::x11::Size{700, 900}); }
    static void TearDownTestSuite() { stopServer(); }

    void TearDown() override {
        stopTone();
        HostedEditorFixture::TearDown();
    }

    SorvanGUI& editor() { return *static_cast<SorvanGUI*>(fx->effect->getEditor()); }
    std::optional<platform::x11::Image> shot(const char* name) {
        settle();
        std::optional<platform::x11::Image> image = capture();
        if (image) std::printf("capture: %s\n", xt::saveCapture(*image, name).c_str());
        return image;
    }
    /** A 1 kHz tone at +6 dBFS in blocks of 256 on a thread of its own, as a host's audio thread. */
    void startTone() {
        playing.store(true);
        tone = std::thread([this] {
            const std::vector<float> sine = sorvan::testing::sine(2.0, 1000.0, 44100.0, 44100);
            std::vector<float> left(256), right(256);
            std::size_t at = 0;
            while (playing.load()) {
                float* ins[2] = {const_cast<float*>(sine.data() + at), const_cast<float*>(sine.data() + at)};
                float* outs[2] = {left.data(), right.data()};
                fx->effect->processReplacing(ins, outs, 256);
                at = (at + 256) % (sine.size() - 256);
                std::this_thread::sleep_for(std::chrono::microseconds{2000});
            }
        });
    }
    void stopTone() {
        playing.store(false);
        if (tone.joinable()) tone.join();
    }
    /** A left-button drag from the editor point (x, y), moving right and up by the same amount each step. */
    void dragDiagonally(int x, int y, int across) {
        XTestFakeMotionEvent(injector, -1, x, kHostTop + y, CurrentTime);
        XSync(injector, False);
        turnHostUntil([] { return false; }, std::chrono::milliseconds{40});
        XTestFakeButtonEvent(injector, 1, True, CurrentTime);
        XSync(injector, False);
        turnHostUntil([] { return false; }, std::chrono::milliseconds{30});
        for (int moved = 4; moved <= across; moved += 4) {
            XTestFakeMotionEvent(injector, -1, x + moved, kHostTop + y - moved, CurrentTime);
            XSync(injector, False);
            turnHostBetweenMoves();
        }
        settle();
        XTestFakeButtonEvent(injector, 1, False, CurrentTime);
        XSync(injector, False);
        settle();
    }
    void pointAt(int x, int y) {
        XTestFakeMotionEvent(injector, -1, x, kHostTop + y, CurrentTime);
        XSync(injector, False);
        settle();
    }
    int count(VstInt32 opcode) { return static_cast<int>(host->callsOf(opcode).size()); }

    std::atomic<bool> playing{false};
    std::thread tone;
};

// Looked at (SorvanEditor-open.png): the dark steel panel, the file button and the power button in the top
// bar with the first program's name between them; the meter's dial lit in copper to about two thirds by the
// tone, its needle, "GAIN REDUCTION" and the green lamp at its top right; the large Maximize knob with its
// copper arc full and its pointer at the end; the four small knobs with their arcs and labels, Ceiling's
// full; "SORVAN MAXIMIZER" along the bottom. No read-out shows, nothing unpainted or clipped.
TEST_F(SorvanEditorWindow, opensInTheHostsWindowAndShowsTheToneBeingLimited) {
    fx->set(kMaximize, 1.0f);
    startTone();
    turnHostUntil([&] { return fx->effect->maximizer().gainReduction() > 10.0f; }, std::chrono::seconds{3});
    const auto image = shot("SorvanEditor-open");
    ASSERT_TRUE(image);
    ASSERT_EQ(image->width, 170);
    ASSERT_EQ(image->height, 550);
    EXPECT_EQ(xt::countPixels(*image, Rect::at(0, 0, 170, 550), 0x000000, 2), 0) << "nothing unpainted";
    EXPECT_GT(editor().getMeter()->frameOfValue(), 0);
    EXPECT_LT(editor().getMeter()->frameOfValue(), 60) << "the meter shows reduction";
    EXPECT_GT(xt::countPixels(*image, Rect::at(6, 22, 160, 110), kCopper, 30), 400) << "lit segments";
    EXPECT_GT(xt::countPixels(*image, Rect::at(140, 30, 14, 14), kLampLit, 30), 20) << "the lamp";
    EXPECT_GT(xt::countPixels(*image, Rect::at(30, 3, 110, 17), kNameText, 60), 15) << "the program's name";
    EXPECT_GT(xt::countPixels(*image, Rect::at(30, 204, 112, 112), kCopper, 30), 800) << "Maximize at full";
    EXPECT_GT(xt::countPixels(*image, Rect::at(102, 436, 52, 52), kCopper, 30), 150) << "Ceiling at full";
    EXPECT_LT(xt::countPixels(*image, Rect::at(18, 345, 52, 52), kCopper, 30),
              xt::countPixels(*image, Rect::at(102, 436, 52, 52), kCopper, 30))
        << "Texture at 0.375 shows less arc than Ceiling at 1";
    EXPECT_GT(xt::countPixels(*image, Rect::at(0, 527, 170, 22), kCopper, 30), 60)
        << "the name along the bottom";
    EXPECT_EQ(xt::countPixels(*image, Rect::at(61, 337, 50, 10), kCopper, 30), 0) << "no read-out unhovered";
    stopTone();
    fx->set(kOnOff, 1.0f);
    const auto off = shot("SorvanEditor-off");
    ASSERT_TRUE(off);
    EXPECT_EQ(xt::countPixels(*off, Rect::at(140, 30, 14, 14), kLampLit, 30), 0) << "the lamp goes dark";
}

TEST_F(SorvanEditorWindow, maximizeCoversItsRangeOverFourHundredPixelsAndEightHundredWithShift) {
    struct Case {
        bool isShifted;
        int across; // right and up alike: twice this of combined motion
        float expected;
    };
    for (const Case& c : {Case{false, 200, 1.0f}, Case{true, 200, 0.5f}, Case{true, 400, 1.0f}}) {
        fx->set(kMaximize, 0.0f);
        settle();
        host->clearCalls();
        if (c.isShifted) key(XK_Shift_L, true);
        dragDiagonally(86, 260, c.across);
        if (c.isShifted) releaseKeys();
        EXPECT_NEAR(fx->get(kMaximize), c.expected, 0.011f)
            << 2 * c.across << " pixels, shift " << c.isShifted;
        EXPECT_EQ(count(audioMasterBeginEdit), 1);
        EXPECT_EQ(count(audioMasterEndEdit), 1);
        const auto calls = host->calls();
        bool isInside = false, isOutside = false;
        for (const ScriptedHost::Call& call : calls) {
            if (call.opcode == audioMasterBeginEdit) isInside = true;
            if (call.opcode == audioMasterEndEdit) isInside = false;
            if (call.opcode == audioMasterAutomate && !isInside) isOutside = true;
        }
        EXPECT_FALSE(isOutside) << "every automation inside the drag's begin and end";
        EXPECT_GT(count(audioMasterAutomate), 10);
    }
    shot("SorvanEditor-dragged");
}

// Looked at (SorvanEditor-hover.png): "-20.00 dB" in copper under Ceiling, centred on its strip; gone again
// in SorvanEditor-left.png.
TEST_F(SorvanEditorWindow, hoveringASmallKnobShowsItsReadoutAndLeavingHidesIt) {
    fx->set(kCeiling, 0.0f);
    pointAt(128, 462);
    const auto hovered = shot("SorvanEditor-hover");
    ASSERT_TRUE(hovered);
    EXPECT_TRUE(editor().knob(kCeiling)->isReadoutShown());
    EXPECT_GT(xt::countPixels(*hovered, Rect::at(102, 507, 50, 10), kCopper, 60), 15)
        << "the read-out's text";
    pointAt(128, 540);
    const auto left = shot("SorvanEditor-left");
    ASSERT_TRUE(left);
    EXPECT_FALSE(editor().knob(kCeiling)->isReadoutShown());
    EXPECT_EQ(xt::countPixels(*left, Rect::at(102, 507, 50, 10), kCopper, 60), 0);
    // Out of the window altogether from over a knob.
    pointAt(128, 462);
    EXPECT_TRUE(editor().knob(kCeiling)->isReadoutShown());
    pointAt(600, 100);
    EXPECT_FALSE(editor().knob(kCeiling)->isReadoutShown());
}

// Looked at (SorvanEditor-about.png): the about screen over the middle of the editor, "SORVAN" and
// "MAXIMIZER", "Ver.1.0.7" at its top right under the close button, the arc and "MIREVO".
TEST_F(SorvanEditorWindow, aboutScreenOpensAndItsCloseButtonClosesIt) {
    click(85, kHostTop + 538);
    const auto about = shot("SorvanEditor-about");
    ASSERT_TRUE(about);
    ASSERT_TRUE(editor().isAboutShown());
    EXPECT_GT(xt::countPixels(*about, Rect::at(110, 120, 55, 15), kEngrave, 60), 10) << "the version's text";
    EXPECT_EQ(xt::countPixels(*about, Rect::at(18, 345, 52, 52), kEngrave, 40), 0) << "over the knobs";
    click(160, kHostTop + 65);
    const auto closed = shot("SorvanEditor-about-closed");
    ASSERT_TRUE(closed);
    EXPECT_FALSE(editor().isAboutShown());
    EXPECT_GT(xt::countPixels(*closed, Rect::at(18, 345, 52, 52), kEngrave, 40), 10) << "the knobs again";
}

// Under AddressSanitizer the cycles show any leak; the audio side plays and the host sets values meanwhile.
TEST_F(SorvanEditorWindow, opensAndClosesTwentyTimesWhileTheToneRuns) {
    startTone();
    for (int cycle = 0; cycle < 20; ++cycle) {
        fx->set(kRelease, static_cast<float>(cycle) / 20.0f);
        fx->dispatch(effEditClose);
        ASSERT_EQ(fx->dispatch(effEditOpen, 0, 0, reinterpret_cast<void*>(parent->id())), 1);
        if (cycle % 5 == 0) editor().showAbout(true);
        for (int turn = 0; turn < 3; ++turn)
            turnHost();
    }
    stopTone();
    EXPECT_TRUE(turnHostUntil([&] { return xt::children(server->displayName(), parent->id()).size() == 1; },
                              std::chrono::seconds{5}))
        << "one editor window, the closed ones gone";
    EXPECT_EQ(editor().knob(kRelease)->getValue(), fx->get(kRelease));
}

} // namespace
