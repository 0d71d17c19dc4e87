// The editor in a real parent window of the scripted host under the tests' X server, with XTest input and a
// tone above full scale on the left.
#include "platform/vst2/testing/HostedEditorFixture.h"
#include "platform/vstgui/CFrame.h"
#include "products/pelm-eq/PelmAboutScreen.h"
#include "products/pelm-eq/PelmClipLight.h"
#include "products/pelm-eq/PelmEqEditor.h"
#include "products/pelm-eq/PelmLevelMeter.h"
#include "products/pelm-eq/PelmSlider.h"
#include "products/pelm-eq/PelmValueEdit.h"
#include "products/pelm-eq/tests/PelmTesting.h"

#include <X11/keysym.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace xt = platform::x11::testing;
using namespace pelm;
using namespace pelm::testing;
using platform::x11::Rect;
using vst2::testing::ScriptedHost;

constexpr int kHostTop = 160;
constexpr platform::x11::Colour kHandleLine = 0xFFFFFF; // the white line across each slider handle
constexpr platform::x11::Colour kClipLit = 0xFA3228;
constexpr platform::x11::Colour kClipDark = 0x460E0C;
constexpr platform::x11::Colour kPanelFrame = 0x7F7F7F;
constexpr platform::x11::Colour kLampOn = 0xFFB040;

class PelmEditorWindow : public vst2::testing::HostedEditorFixture<Instance> {
public:
    PelmEditorWindow() : HostedEditorFixture(Rect::at(0, kHostTop, 588, 211)) {}
    static void SetUpTestSuite() { startServer(platform::x11::Size{640, 480}); }
    static void TearDownTestSuite() { stopServer(); }

    PelmEqEditor& editor() { return *static_cast<PelmEqEditor*>(fx->effect->getEditor()); }
    template <class Control> Control* find(long tag) {
        for (CView* view : editor().getFrame()->getViews()) {
            auto* control = dynamic_cast<Control*>(view);
            if (control != nullptr && control->getTag() == tag) return control;
        }
        return nullptr;
    }
    PelmAboutScreen* about() {
        for (CView* view : editor().getFrame()->getViews())
            if (auto* panel = dynamic_cast<PelmAboutScreen*>(view)) return panel;
        return nullptr;
    }
    std::optional<platform::x11::Image> shot(const char* name) {
        settle();
        std::optional<platform::x11::Image> image = capture();
        if (image) std::printf("capture: %s\n", xt::saveCapture(*image, name).c_str());
        return image;
    }
    /** Plays a 1 kHz tone of amplitude left on the left and right on the right for the host's turns of
        about a quarter second, as a host's audio thread would between its idles. */
    void playTone(double left, double right, int turns = 12) {
        for (int turn = 0; turn < turns; ++turn) {
            std::vector<float> l(1024), r(1024);
            for (std::size_t n = 0; n < l.size(); ++n) {
                const double s = std::sin(2.0 * 3.141592653589793 * 1000.0 * static_cast<double>(phase++) / 44100.0);
                l[n] = static_cast<float>(left * s);
                r[n] = static_cast<float>(right * s);
            }
            fx->play(l, r, l.size());
            turnHost();
        }
    }
    /** The lit bar's length in a meter's middle row: lit segments are bright, unlit ones dim. */
    static int litMeter(const platform::x11::Image& image, int top) {
        int length = 0;
        for (int x = 0; x < 228; ++x) {
            const std::uint32_t p = image.at(199 + x, top + 2);
            const std::uint32_t brightest = std::max({p >> 16 & 0xFF, p >> 8 & 0xFF, p & 0xFF});
            if (brightest > 150) length = x + 1;
        }
        return length;
    }

    std::size_t phase = 0;
};

// Looked at (PelmEditor-open.png): the dark panel with "V90 SERIES EQ", the PELM mark top right; twelve slider
// slots with their scale marks and labels (IN, 31 ... 16K, OUT), each with its grey handle in the middle; the
// black fields above them reading 0dB in white; the input and output meter pairs lit green to yellow on the
// left channel, the right ones dark, the left output's clip light red; BYPASS and PHASE unlit at the bottom.
TEST_F(PelmEditorWindow, opensWithItsControlsInPlaceAndTheMetersMovingWithTheTone) {
    playTone(1.4, 0.0);
    const auto image = shot("PelmEditor-open");
    ASSERT_TRUE(image);
    ASSERT_EQ(image->width, 588);
    ASSERT_EQ(image->height, 211);
    // Every slider's handle in the middle of its travel: its white line at the handle's centre.
    std::vector<int> sliderLefts = {30, 542};
    for (int band = 0; band < 10; ++band)
        sliderLefts.push_back(127 + 35 * band + (band >= 5 ? 1 : 0));
    for (const int left : sliderLefts)
        EXPECT_GE(xt::countPixels(*image, Rect::at(left + 2, 72 + 41 + 11, 11, 2), kHandleLine, 4), 16)
            << "a handle at " << left;
    // Every field's white text on black.
    std::vector<int> fieldLefts = {20, 533};
    for (int band = 0; band < 10; ++band)
        fieldLefts.push_back(118 + 35 * band + (band >= 5 ? 1 : 0));
    for (const int left : fieldLefts) {
        EXPECT_GT(xt::countPixels(*image, Rect::at(left, 59, 35, 13), 0xFFFFFF, 90), 8) << "text at " << left;
        EXPECT_GT(xt::countPixels(*image, Rect::at(left, 59, 35, 13), 0x000000, 20), 200) << "black at " << left;
    }
    // Both buttons unlit: their lamps dark.
    EXPECT_EQ(xt::countPixels(*image, Rect::at(9, 181, 58, 22), kLampOn, 10), 0);
    EXPECT_EQ(xt::countPixels(*image, Rect::at(522, 181, 58, 22), kLampOn, 10), 0);
    EXPECT_GT(xt::countPixels(*image, Rect::at(9, 181, 58, 22), 0xCED4DE, 30), 20) << "BYPASS";
    EXPECT_GT(xt::countPixels(*image, Rect::at(522, 181, 58, 22), 0xCED4DE, 30), 20) << "PHASE";
    // The meters: the left ones lit, the right ones not; the left output's clip light lit alone.
    const int leftIn = litMeter(*image, 16), leftOut = litMeter(*image, 39);
    EXPECT_GE(leftIn, 226) << "above full scale: the whole bar";
    EXPECT_GE(leftOut, 226);
    EXPECT_EQ(litMeter(*image, 21), 0);
    EXPECT_EQ(litMeter(*image, 44), 0);
    EXPECT_GE(xt::countPixels(*image, Rect::at(427, 39, 7, 5), kClipLit, 12), 20) << "left output clip light";
    EXPECT_GE(xt::countPixels(*image, Rect::at(427, 44, 7, 5), kClipDark, 12), 30) << "right output light dark";
    // The tone at -20 dB: the bars fall to half, a pixel or more a tick.
    playTone(0.1, 0.0, 4);
    PelmLevelMeter* meter = editor().getMeter(PelmEffectBase::output, 0);
    ASSERT_NE(meter, nullptr);
    EXPECT_TRUE(turnHostUntil([&] { return meter->getShownExtent() <= 114; }, std::chrono::seconds{4}));
    const auto quieter = shot("PelmEditor-quieter");
    ASSERT_TRUE(quieter);
    EXPECT_NEAR(litMeter(*quieter, 39), 114, 3) << "the meter fell to half";
    EXPECT_GE(xt::countPixels(*quieter, Rect::at(427, 39, 7, 5), kClipLit, 12), 20) << "the light stays lit";
}

TEST_F(PelmEditorWindow, draggedBandSliderAutomatesItsBandAndItsFieldFollows) {
    settle();
    host->clearCalls();
    const int band = 5;
    PelmSlider* slider = find<PelmSlider>(band);
    ASSERT_NE(slider, nullptr);
    const CRect handle = slider->handleRect();
    pressSettle = std::chrono::milliseconds{30};
    drag(handle.left + 5, kHostTop + handle.top + 12, kHostTop + handle.top + 12 - 40);
    settle();
    EXPECT_NEAR(fx->get(band), 0.5f + 40.0f / 83.0f, 0.02f);
    EXPECT_FLOAT_EQ(fx->get(band), slider->getValue());
    const auto automations = host->automations();
    ASSERT_FALSE(automations.empty());
    EXPECT_EQ(automations.back(), (ScriptedHost::Automation{band, slider->getValue()}))
        << "automated with the slider's value";
    char text[32];
    formatGain(fx->effect->toUnits(band, slider->getValue()), 35, text, sizeof text);
    EXPECT_STREQ(find<PelmValueEdit>(band)->getText(), text) << "the field follows";
    const auto image = shot("PelmEditor-dragged");
    ASSERT_TRUE(image);
    const CRect moved = slider->handleRect();
    EXPECT_GE(xt::countPixels(*image, Rect::at(moved.left, moved.top + 11, 11, 2), kHandleLine, 4), 16)
        << "the handle shows where it went";
}

TEST_F(PelmEditorWindow, hostChangeMovesSliderAndFieldAtTheNextIdle) {
    settle();
    fx->set(2, 1.0f);
    PelmSlider* slider = find<PelmSlider>(2);
    ASSERT_NE(slider, nullptr);
    EXPECT_FLOAT_EQ(slider->getValue(), 0.5f) << "not before the idle";
    turnHost();
    EXPECT_FLOAT_EQ(slider->getValue(), 1.0f);
    EXPECT_STREQ(find<PelmValueEdit>(2)->getText(), "+12.0");
    const auto image = shot("PelmEditor-host-change");
    ASSERT_TRUE(image);
    EXPECT_GE(xt::countPixels(*image, Rect::at(199, 72 + 11, 11, 2), kHandleLine, 4), 16) << "the handle at the top";
    EXPECT_EQ(xt::countPixels(*image, Rect::at(199, 72 + 41 + 11, 11, 2), kHandleLine, 4), 0) << "and not in the middle";
}

// The host's wheel carries notches alone: the field under the pointer steps by the modifiers held now.
TEST_F(PelmEditorWindow, hostWheelStepsTheFieldUnderThePointerByTheModifiersHeld) {
    constexpr VstInt32 kCode = ('s' << 24) | ('t' << 16) | ('C' << 8) | 'A';
    constexpr VstIntPtr kWheel = ('W' << 24) | ('h' << 16) | ('e' << 8) | 'e';
    const int band = 7;
    const CRect field = find<PelmValueEdit>(band)->getViewSize();
    XTestFakeMotionEvent(injector, -1, field.left + 17, kHostTop + field.top + 6, CurrentTime);
    XSync(injector, False);
    settle();
    const auto db = [&] { return fx->effect->toUnits(band, fx->get(band)); };
    struct Notch {
        KeySym held;
        double step;
        const char* catches;
    };
    const Notch notches[] = {{XK_Control_L, 1.0, "Control: 1 dB"},
                             {XK_Shift_L, 0.01, "Shift: a hundredth"},
                             {NoSymbol, 0.1, "none: a tenth"}};
    for (const Notch& n : notches) {
        SCOPED_TRACE(n.catches);
        if (n.held != NoSymbol) key(n.held, true);
        const double before = db();
        EXPECT_EQ(fx->dispatch(effVendorSpecific, kCode, kWheel, nullptr, 1.0f), 1);
        EXPECT_NEAR(db() - before, n.step, 1e-4);
        releaseKeys();
    }
    settle();
    EXPECT_STREQ(find<PelmValueEdit>(band)->getText(), "+1.1");
}

TEST_F(PelmEditorWindow, clickOnTheLitClipLightSwitchesItOff) {
    playTone(1.4, 0.0);
    PelmClipLight* light = editor().getClipLight(PelmEffectBase::output, 0);
    ASSERT_NE(light, nullptr);
    ASSERT_TRUE(light->isOn());
    playTone(0.1, 0.0, 4);
    click(430, kHostTop + 41);
    settle();
    EXPECT_FALSE(light->isOn());
    const auto image = shot("PelmEditor-clip-off");
    ASSERT_TRUE(image);
    EXPECT_EQ(xt::countPixels(*image, Rect::at(427, 39, 7, 5), kClipLit, 12), 0);
    EXPECT_TRUE(editor().getClipLight(PelmEffectBase::input, 0)->isOn()) << "only the clicked one";
}

// Looked at (PelmEditor-about.png): a black panel framed in grey in the middle of the window, over the fields
// and sliders, with "Pelm V90 series EQ" in large bold white, then "Version:  2.1.0", the web address and the
// mail address, each centred and whole.
TEST_F(PelmEditorWindow, aboutPanelOpensCentredAndClosesOnAClick) {
    click(549, kHostTop + 25);
    settle();
    ASSERT_NE(about(), nullptr);
    ASSERT_TRUE(about()->isOpen());
    const auto image = shot("PelmEditor-about");
    ASSERT_TRUE(image);
    EXPECT_EQ(image->at(193, 57), kPanelFrame);
    EXPECT_EQ(image->at(393, 152), kPanelFrame);
    EXPECT_NE(image->at(192, 56), kPanelFrame) << "nothing outside (193, 57, 394, 153)";
    EXPECT_NE(image->at(394, 153), kPanelFrame);
    for (int row = 0; row < 4; ++row) {
        const int top = 57 + 6 + 21 * row;
        EXPECT_GT(xt::countPixels(*image, Rect::at(194, top, 199, 21), 0xFFFFFF, 60), 20) << "row " << row;
    }
    EXPECT_EQ(image->at(204, 124), 0x000000u) << "the third band's handle line stays beneath the panel";
    click(300, kHostTop + 100);
    settle();
    EXPECT_FALSE(about()->isOpen());
    const auto closed = shot("PelmEditor-about-closed");
    ASSERT_TRUE(closed);
    EXPECT_NE(closed->at(193, 57), kPanelFrame);
    EXPECT_GE(xt::countPixels(*closed, Rect::at(340, 72 + 41 + 11, 11, 2), kHandleLine, 4), 16)
        << "the slider beneath shows again";
}

// Under AddressSanitizer the cycles show any leak, under ThreadSanitizer any race with the audio thread,
// which plays and sets the bands meanwhile.
TEST_F(PelmEditorWindow, opensAndClosesTwentyTimesWhileTheAudioThreadPlaysAndSets) {
    std::atomic<bool> isRunning{true};
    std::thread audio([&] {
        std::vector<float> block(512, 1.2f);
        for (int n = 0; isRunning.load(); ++n) {
            fx->set(n % 10, static_cast<float>(n % 100) / 100.0f);
            fx->play(block, block, block.size());
        }
    });
    for (int cycle = 0; cycle < 20; ++cycle) {
        fx->dispatch(effEditClose);
        ASSERT_EQ(fx->dispatch(effEditOpen, 0, 0, reinterpret_cast<void*>(parent->id())), 1);
        for (int turn = 0; turn < 3; ++turn)
            turnHost();
    }
    isRunning.store(false);
    audio.join();
    EXPECT_TRUE(turnHostUntil([&] { return xt::children(server->displayName(), parent->id()).size() == 1; },
                              std::chrono::seconds{5}))
        << "one editor window, the closed ones gone";
}

} // namespace
