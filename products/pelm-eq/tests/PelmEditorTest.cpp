// The editor and its controls headless (a frame without a window), with a fake clock for the meters: the
// layout, clicks, typing, the wheel, the meters' bars and falls, the clip lights and the about panel.
#include "platform/vstgui/CBitmap.h"
#include "platform/vstgui/CFrame.h"
#include "products/pelm-eq/PelmAboutScreen.h"
#include "products/pelm-eq/PelmClipLight.h"
#include "products/pelm-eq/PelmEqEditor.h"
#include "products/pelm-eq/PelmLevelMeter.h"
#include "products/pelm-eq/PelmMultiStateButton.h"
#include "products/pelm-eq/PelmSlider.h"
#include "products/pelm-eq/PelmValueEdit.h"
#include "products/pelm-eq/tests/PelmTesting.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using namespace pelm;
using namespace pelm::testing;
using vst2::testing::ScriptedHost;

std::int64_t fakeTick = 1000;
std::int64_t fakeClock() {
    return fakeTick;
}

constexpr VstInt32 kCode = ('s' << 24) | ('t' << 16) | ('C' << 8) | 'A';
constexpr VstIntPtr kWheel = ('W' << 24) | ('h' << 16) | ('e' << 8) | 'e';

class PelmEditorTest : public ::testing::Test {
protected:
    PelmEditorTest() {
        PelmLevelMeter::setTickSource(fakeClock);
        EXPECT_EQ(fx.dispatch(effEditOpen, 0, 0, nullptr), 1);
    }
    ~PelmEditorTest() override {
        fx.dispatch(effEditClose);
        PelmLevelMeter::setTickSource(nullptr);
    }

    PelmEqEditor& editor() { return *static_cast<PelmEqEditor*>(fx.effect->getEditor()); }
    CFrame& frame() { return *editor().getFrame(); }
    template <class Control> Control* find(long tag) {
        for (CView* view : frame().getViews()) {
            auto* control = dynamic_cast<Control*>(view);
            if (control != nullptr && control->getTag() == tag) return control;
        }
        return nullptr;
    }
    template <class Control> std::vector<Control*> all() {
        std::vector<Control*> found;
        for (CView* view : frame().getViews())
            if (auto* control = dynamic_cast<Control*>(view)) found.push_back(control);
        return found;
    }
    static CPoint centre(const CView* view) {
        const CRect& r = view->getViewSize();
        return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    }
    void click(CPoint at, long buttons = kLButton) {
        frame().mouseDown(at, buttons);
        frame().mouseUp(at, buttons & ~kLButton & ~kRButton);
    }
    void type(const std::string& text) {
        for (const char c : text) {
            VstKeyCode key{static_cast<unsigned char>(c), 0, 0};
            frame().keyDown(key);
        }
    }
    void press(unsigned char virt, int times = 1) {
        for (int i = 0; i < times; ++i) {
            VstKeyCode key{0, virt, 0};
            frame().keyDown(key);
        }
    }
    void idle() { fx.dispatch(effEditIdle); }
    /** A whole block of the tone's level on the left, silence on the right, long enough for a meter push. */
    void play(float left) {
        std::vector<float> l(2646, left), r(2646, 0.0f);
        fx.play(l, r, l.size());
    }

    ScriptedHost host;
    Instance fx;
};

TEST_F(PelmEditorTest, placesItsControlsAtTheLayoutsCoordinates) {
    ERect* rect = nullptr;
    ASSERT_EQ(fx.dispatch(effEditGetRect, 0, 0, &rect), 1);
    EXPECT_EQ(rect->right - rect->left, 588);
    EXPECT_EQ(rect->bottom - rect->top, 211);
    EXPECT_NE(fx.record()->flags & effFlagsHasEditor, 0);
    struct Placed {
        long tag;
        CRect slider, field;
    };
    std::vector<Placed> expected = {{kInputGain, {30, 72, 46, 178}, {20, 59, 55, 72}},
                                    {kOutputGain, {542, 72, 558, 178}, {533, 59, 568, 72}}};
    for (long band = 0; band < 10; ++band) {
        const int gap = band >= 5 ? 1 : 0; // one pixel more between the fifth and the sixth band
        expected.push_back({band,
                            {127 + 35 * static_cast<int>(band) + gap, 72, 143 + 35 * static_cast<int>(band) + gap, 179},
                            {118 + 35 * static_cast<int>(band) + gap, 59, 153 + 35 * static_cast<int>(band) + gap, 72}});
    }
    for (const Placed& p : expected) {
        SCOPED_TRACE(p.tag);
        const PelmSlider* slider = find<PelmSlider>(p.tag);
        ASSERT_NE(slider, nullptr);
        EXPECT_EQ(slider->getViewSize(), p.slider);
        EXPECT_EQ(slider->getOffsetHandle(), (CPoint{2, 0})) << "the 11-pixel handle centred across 16";
        EXPECT_EQ(slider->getOffset(), (CPoint{p.slider.left, p.slider.top}));
        const PelmValueEdit* field = find<PelmValueEdit>(p.tag);
        ASSERT_NE(field, nullptr);
        EXPECT_EQ(field->getViewSize(), p.field);
        EXPECT_EQ(field->getFont(), kNormalFontSmall) << "9 points";
    }
    ASSERT_NE(find<PelmMultiStateButton>(kPhaseInvert), nullptr);
    EXPECT_EQ(find<PelmMultiStateButton>(kPhaseInvert)->getViewSize(), (CRect{522, 181, 580, 203}));
    ASSERT_NE(find<PelmMultiStateButton>(kBypass), nullptr);
    EXPECT_EQ(find<PelmMultiStateButton>(kBypass)->getViewSize(), (CRect{9, 181, 67, 203}));
    const CRect meters[2][2] = {{{199, 16, 427, 21}, {199, 21, 427, 26}}, {{199, 39, 427, 44}, {199, 44, 427, 49}}};
    const CRect lights[2][2] = {{{427, 16, 434, 21}, {427, 21, 434, 26}}, {{427, 39, 434, 44}, {427, 44, 434, 49}}};
    for (int kind = 1; kind <= 2; ++kind)
        for (int c = 0; c < 2; ++c) {
            ASSERT_NE(editor().getMeter(kind, c), nullptr);
            EXPECT_EQ(editor().getMeter(kind, c)->getViewSize(), meters[kind - 1][c]);
            ASSERT_NE(editor().getClipLight(kind, c), nullptr);
            EXPECT_EQ(editor().getClipLight(kind, c)->getViewSize(), lights[kind - 1][c]);
        }
    ASSERT_EQ(all<PelmAboutScreen>().size(), 1u);
    EXPECT_EQ(all<PelmAboutScreen>()[0]->getViewSize(), (CRect{523, 8, 575, 43}));
    EXPECT_EQ(editor().getBoundControls().size(), 26u) << "twelve sliders, twelve fields, two buttons";
}

TEST_F(PelmEditorTest, phaseButtonTogglesItsParameterAndIgnoresRightClicks) {
    PelmMultiStateButton* phase = find<PelmMultiStateButton>(kPhaseInvert);
    ASSERT_NE(phase, nullptr);
    struct Click {
        long buttons;
        float after;
        const char* catches;
    };
    const Click clicks[] = {{kLButton, 1.0f, "a left click turns it on"},
                            {kRButton, 1.0f, "a right click does nothing"},
                            {kLButton, 0.0f, "and off again"},
                            {kLButton | ::kShift, 1.0f, "Shift still toggles two states"}};
    for (const Click& c : clicks) {
        SCOPED_TRACE(c.catches);
        click(centre(phase), c.buttons);
        EXPECT_EQ(fx.get(kPhaseInvert), c.after);
        EXPECT_EQ(phase->frameIndex(), c.after > 0.0f ? 1 : 0);
    }
    ASSERT_FALSE(host.automations().empty());
    EXPECT_EQ(host.automations().back(), (ScriptedHost::Automation{kPhaseInvert, 1.0f}));
    // The wheel clicks a tagged button; the frame shows the second frame of the bitmap side by side.
    EXPECT_TRUE(frame().mouseWheel(centre(phase), -1.0f, 0));
    EXPECT_EQ(fx.get(kPhaseInvert), 0.0f);
}

TEST_F(PelmEditorTest, untaggedButtonOfThreeStatesStepsAndWraps) {
    auto* strip = new CBitmap(30, 10); // three frames of 10 x 10 side by side
    for (int x = 0; x < 30; ++x)
        for (int y = 0; y < 10; ++y)
            strip->getPixels()[y * 30 + x] = static_cast<std::uint32_t>(x / 10 + 1);
    auto* button = new PelmMultiStateButton(editor(), -1, {300, 190, 310, 200}, strip, 3);
    strip->forget(); // the button holds it
    struct Step {
        long buttons;
        int frame;
        float value;
        const char* catches;
    };
    const Step steps[] = {{kLButton, 1, 1.0f / 2.1f, "forward: the middle state's value"},
                          {kLButton, 2, 1.0f, "the last state is 1"},
                          {kLButton, 0, 0.0f, "past the end it wraps to the first"},
                          {kLButton | ::kShift, 2, 1.0f, "Shift steps back, wrapping to the last"},
                          {kLButton | ::kAlt, 1, 1.0f / 2.1f, "so does Alt"}};
    for (const Step& s : steps) {
        SCOPED_TRACE(s.catches);
        click(centre(button), s.buttons);
        EXPECT_FLOAT_EQ(button->getValue(), s.value);
        EXPECT_EQ(button->frameIndex(), s.frame);
        frame().idle();
        EXPECT_EQ(frame().getPixels()[195 * 588 + 305], static_cast<std::uint32_t>(s.frame + 1))
            << "the frame at its offset in the strip";
    }
    EXPECT_FALSE(frame().mouseWheel(centre(button), 1.0f, 0)) << "an untagged button leaves the wheel";
}

TEST_F(PelmEditorTest, reversedSliderHasItsMinimumAtTheTopAndTakesTheWheelTheOtherWay) {
    PelmSlider* slider = find<PelmSlider>(kOutputGain);
    ASSERT_NE(slider, nullptr);
    fx.set(kOutputGain, 0.0f);
    idle();
    EXPECT_EQ(slider->handleRect().top, 72 + 82) << "-20 dB at the bottom";
    slider->setReversed(true);
    EXPECT_EQ(slider->handleRect().top, 72) << "and at the top once reversed";
    fx.set(kOutputGain, 0.5f);
    idle();
    EXPECT_TRUE(frame().mouseWheel(centre(slider), 1.0f, 0));
    EXPECT_NEAR(fx.effect->toUnits(kOutputGain, fx.get(kOutputGain)), -0.1, 1e-4) << "a notch down";
}

TEST_F(PelmEditorTest, bandFieldShowsTheTopBottomAndMiddleOfItsRange) {
    PelmValueEdit* field = find<PelmValueEdit>(3);
    ASSERT_NE(field, nullptr);
    struct Shown {
        float value;
        const char* text;
    };
    for (const Shown& s : {Shown{1.0f, "+12.0"}, Shown{0.0f, "-12.0"}, Shown{0.5f, "0dB"}, Shown{bandValue(3.5), "+3.5"}}) {
        fx.set(3, s.value);
        EXPECT_STRNE(field->getText(), s.text) << "not before the next idle";
        idle();
        EXPECT_STREQ(field->getText(), s.text);
        EXPECT_FLOAT_EQ(find<PelmSlider>(3)->getValue(), s.value) << "the slider moves with it";
    }
}

TEST_F(PelmEditorTest, bandFieldRestoresARefusedTextAndClampsATypedNumber) {
    PelmValueEdit* field = find<PelmValueEdit>(2);
    ASSERT_NE(field, nullptr);
    struct Typed {
        const char* text;
        float value;
        const char* shown;
        const char* catches;
    };
    const Typed cases[] = {
        {"abc", 0.5f, "0dB", "no number: the text before comes back"},
        {"nan", 0.5f, "0dB", "not a number is refused"},
        {"inf", 0.5f, "0dB", "infinite is refused"},
        {"30", 1.0f, "+12.0", "beyond the range: the maximum"},
        {"-4.25", bandValue(-4.25), "-4.2", "a number in range"},
    };
    for (const Typed& c : cases) {
        SCOPED_TRACE(c.catches);
        click(centre(field));
        ASSERT_TRUE(field->isEditing());
        press(VKEY_BACK, 8);
        type(c.text);
        press(VKEY_RETURN);
        EXPECT_FALSE(field->isEditing());
        EXPECT_FLOAT_EQ(fx.get(2), c.value);
        idle();
        EXPECT_STREQ(field->getText(), c.shown);
        fx.set(2, 0.5f);
        idle();
    }
    // A click elsewhere commits as Return does.
    click(centre(field));
    press(VKEY_BACK, 8);
    type("6");
    click({5, 5});
    EXPECT_FLOAT_EQ(fx.get(2), bandValue(6.0));
}

TEST_F(PelmEditorTest, wheelStepsAFieldByATenthAndBySteps) {
    PelmValueEdit* field = find<PelmValueEdit>(4);
    PelmSlider* slider = find<PelmSlider>(4);
    ASSERT_NE(field, nullptr);
    ASSERT_NE(slider, nullptr);
    struct Notch {
        CView* view;
        float distance;
        long modifiers;
        double db;
        const char* catches;
    };
    const Notch notches[] = {
        {field, 1.0f, 0, 0.1, "a notch is a tenth of a dB"},
        {field, 1.0f, ::kControl, 1.0, "with Control, 1 dB"},
        {field, 1.0f, ::kShift, 0.01, "with Shift, a hundredth"},
        {field, -2.0f, 0, -0.2, "two notches back"},
        {slider, 1.0f, 0, 0.1, "the slider: a tenth of a dB"},
        {slider, 1.0f, ::kControl, 1.0, "with Control, times its zoom"},
    };
    for (const Notch& n : notches) {
        SCOPED_TRACE(n.catches);
        const double before = fx.effect->toUnits(4, fx.get(4));
        EXPECT_TRUE(frame().mouseWheel(centre(n.view), n.distance, n.modifiers));
        EXPECT_NEAR(fx.effect->toUnits(4, fx.get(4)) - before, n.db, 1e-4);
        idle();
    }
    // The host's wheel goes where the pointer was last seen.
    frame().mouseMoved(centre(slider), 0);
    const double before = fx.effect->toUnits(4, fx.get(4));
    EXPECT_EQ(fx.dispatch(effVendorSpecific, kCode, kWheel, nullptr, 1.0f), 1);
    EXPECT_NEAR(fx.effect->toUnits(4, fx.get(4)) - before, 0.1, 1e-4);
    frame().mouseMoved({5, 200}, 0);
    EXPECT_EQ(fx.dispatch(effVendorSpecific, kCode, kWheel, nullptr, 1.0f), 0) << "over the bare panel";
}

TEST_F(PelmEditorTest, sliderDraggedAutomatesItsBandAndItsFieldFollows) {
    PelmSlider* slider = find<PelmSlider>(6);
    ASSERT_NE(slider, nullptr);
    const CRect handle = slider->handleRect();
    EXPECT_EQ(handle, (CRect{340, 113, 351, 137})) << "the middle of 83 pixels of travel";
    CPoint at{handle.left + 5, handle.top + 12};
    frame().mouseDown(at, kLButton);
    at.y -= 20;
    frame().mouseMoved(at, kLButton);
    frame().mouseUp(at, 0);
    const float expected = 0.5f + 20.0f / 83.0f;
    EXPECT_NEAR(fx.get(6), expected, 0.01f);
    EXPECT_FLOAT_EQ(fx.get(6), slider->getValue());
    ASSERT_FALSE(host.automations().empty());
    EXPECT_EQ(host.automations().back(), (ScriptedHost::Automation{6, slider->getValue()}));
    idle();
    char text[32];
    formatGain(fx.effect->toUnits(6, slider->getValue()), 35, text, sizeof text);
    EXPECT_STREQ(find<PelmValueEdit>(6)->getText(), text);
    // Shift drags a tenth as far.
    const float before = slider->getValue();
    at = {slider->handleRect().left + 5, slider->handleRect().top + 12};
    frame().mouseDown(at, kLButton | ::kShift);
    at.y -= 30;
    frame().mouseMoved(at, kLButton | ::kShift);
    frame().mouseUp(at, 0);
    EXPECT_NEAR(slider->getValue() - before, 30.0f / 83.0f / 10.0f, 0.005f);
}

TEST_F(PelmEditorTest, meterBarFillsByTheLevelsDecibels) {
    PelmLevelMeter* meter = editor().getMeter(PelmEffectBase::output, 1);
    ASSERT_NE(meter, nullptr);
    struct Bar {
        float level;
        int pixels;
        const char* catches;
    };
    const Bar bars[] = {{1.0f, 228, "full scale fills it"},
                        {2.0f, 228, "above full scale too"},
                        {0.1f, 114, "-20 dB fills half"},
                        {0.001f, 5, "-60 dB fills 2.5 %"},
                        {0.0009f, 0, "below -60 dB nothing"}};
    CBitmap lit(PelmEqEditor::kMeterId);
    CBitmap empty(PelmEqEditor::kMeterEmptyId);
    for (const Bar& b : bars) {
        SCOPED_TRACE(b.catches);
        fakeTick += 300; // long enough for any fall
        meter->setLevel(b.level);
        frame().idle();
        EXPECT_EQ(meter->getShownExtent(), b.pixels);
        const auto& pixels = frame().getPixels();
        const auto at = [&](int x) { return pixels[static_cast<std::size_t>(46 * 588 + 199 + x)]; };
        const auto bitmapAt = [](const CBitmap& bitmap, int x) { return bitmap.getPixels()[228 * 1 + x] & 0xFFFFFFu; };
        if (b.pixels > 0) {
            EXPECT_EQ(at(b.pixels - 2), bitmapAt(lit, b.pixels - 2)) << "lit to the bar's end";
        }
        if (b.pixels < 227) {
            EXPECT_EQ(at(b.pixels + 1), bitmapAt(empty, b.pixels + 1)) << "unlit after it";
        }
    }
}

TEST_F(PelmEditorTest, meterOf228PixelsFallsAt1425PixelsATick) {
    PelmLevelMeter* meter = editor().getMeter(PelmEffectBase::input, 0);
    ASSERT_NE(meter, nullptr);
    EXPECT_DOUBLE_EQ(meter->getBallistics().fallSpeed(), 1.425);
    meter->setLevel(1.0f);
    frame().idle();
    ASSERT_EQ(meter->getShownExtent(), 228) << "a rise shows at once";
    struct Step {
        int ticks;
        int shown;
    };
    // 40 ticks let 57 pixels go, each draw its whole pixels: the length goes in 161 ticks, 2.7 seconds.
    for (const Step s : {Step{40, 171}, Step{20, 143}, Step{100, 1}, Step{1, 0}}) {
        fakeTick += s.ticks;
        meter->setLevel(0.0f);
        frame().idle();
        EXPECT_EQ(meter->getShownExtent(), s.shown);
    }
}

TEST_F(PelmEditorTest, outputAboveFullScaleLightsItsClipLightUntilClicked) {
    PelmClipLight* left = editor().getClipLight(PelmEffectBase::output, 0);
    PelmClipLight* right = editor().getClipLight(PelmEffectBase::output, 1);
    PelmClipLight* input = editor().getClipLight(PelmEffectBase::input, 0);
    ASSERT_NE(left, nullptr);
    play(0.9f);
    idle();
    EXPECT_FALSE(left->isOn()) << "below full scale";
    play(1.5f);
    idle();
    EXPECT_TRUE(left->isOn());
    EXPECT_TRUE(input->isOn()) << "the input went above full scale as well";
    EXPECT_FALSE(right->isOn()) << "the right channel was silent";
    play(0.1f);
    fakeTick += 100;
    idle();
    EXPECT_TRUE(left->isOn()) << "a light stays lit";
    click(centre(left));
    EXPECT_FALSE(left->isOn()) << "until clicked";
    EXPECT_TRUE(input->isOn()) << "the others stay";
    play(1.5f);
    idle();
    click(centre(left), kLButton | ::kControl);
    EXPECT_FALSE(left->isOn());
    EXPECT_FALSE(input->isOn()) << "Control puts out every light";
}

TEST_F(PelmEditorTest, aboutPanelOpensCentredAsTheModalViewAndClosesOnAClick) {
    PelmAboutScreen* about = all<PelmAboutScreen>()[0];
    click({540, 20});
    ASSERT_TRUE(about->isOpen());
    EXPECT_EQ(about->getViewSize(), (CRect{193, 57, 394, 153}));
    EXPECT_EQ(frame().getModalView(), about);
    idle();
    const auto& pixels = frame().getPixels();
    const auto at = [&](int x, int y) { return pixels[static_cast<std::size_t>(y * 588 + x)]; };
    EXPECT_EQ(at(193, 57), 0x7F7F7Fu) << "the grey frame";
    EXPECT_EQ(at(200, 150), 0x000000u) << "the black panel";
    int white = 0;
    for (int y = 58; y < 152; ++y)
        for (int x = 194; x < 393; ++x)
            white += at(x, y) == 0xFFFFFFu ? 1 : 0;
    EXPECT_GT(white, 150) << "its four rows of text";
    // A field drawn again beneath the open panel stays beneath it.
    fx.set(3, 1.0f);
    idle();
    EXPECT_EQ(at(260, 65), 0x000000u);
    EXPECT_FALSE(frame().mouseWheel({260, 65}, 1.0f, 0)) << "the panel takes the wheel";
    click({100, 190});
    EXPECT_FALSE(about->isOpen()) << "a click anywhere closes it";
    EXPECT_EQ(about->getViewSize(), (CRect{523, 8, 575, 43}));
    EXPECT_EQ(frame().getModalView(), nullptr);
    EXPECT_EQ(fx.get(kBypass), 0.0f) << "that click went to the panel alone";
}

TEST_F(PelmEditorTest, reopensWithTheParametersCurrentValues) {
    fx.dispatch(effEditClose);
    EXPECT_EQ(editor().getFrame(), nullptr);
    fx.set(8, 0.25f);
    fx.set(kInputGain, 0.75f);
    ASSERT_EQ(fx.dispatch(effEditOpen, 0, 0, nullptr), 1);
    EXPECT_FLOAT_EQ(find<PelmSlider>(8)->getValue(), 0.25f);
    EXPECT_STREQ(find<PelmValueEdit>(kInputGain)->getText(), "+10.0");
    EXPECT_FLOAT_EQ(find<PelmSlider>(8)->getDefaultValue(), 0.5f) << "the default, 0 dB";
}

} // namespace
