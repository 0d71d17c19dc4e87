#include "products/kel-n/interface/KelNInterface.h"

#include "products/kel-n/KelNPlugin.h"
#include "products/kel-n/interface/KelNParameterValueDisplay.h"
#include "products/kel-n/interface/ReverbDisplay.h"

#include "dravenlit/core/AbstractPluginParameter.h"
#include "dravenlit/core/tests/TemporarySettingsRoot.h"
#include "dravenlit/gui/Bitmap.h"
#include "dravenlit/gui/ControlBar.h"
#include "dravenlit/gui/Image.h"
#include "dravenlit/gui/Knob.h"
#include "dravenlit/gui/Menu.h"
#include "dravenlit/gui/MultiLabel.h"
#include "dravenlit/gui/Overlay.h"
#include "dravenlit/interface/MidiLearnController.h"
#include "dravenlit/gui/PopupButton.h"
#include "dravenlit/gui/RootControl.h"
#include "dravenlit/gui/SelectButton.h"
#include "dravenlit/gui/Shape.h"
#include "dravenlit/gui/Text.h"
#include "dravenlit/gui/ToggleButton.h"
#include "dravenlit/gui/tests/TextInk.h"
#include "dravenlit/gui/tests/WindowFrame.h"
#include "dravenlit/interface/SpectrumPlotter.h"
#include "dravenlit/plugin/GenericPluginInterfaceListener.h"
#include "dravenlit/plugin/StateHistory.h"

#include "ReverbFixture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

/** The host editor's side: every edit the window forwards lands on the core's parameter at once. */
class WindowEditor : public GenericPluginInterfaceListener {
public:
    void parameterValueChanged(std::int32_t index, float value) override {
        if (AbstractPluginParameter* p = plugin != nullptr ? plugin->parameter(index) : nullptr) p->setValue(value, 0);
    }
    KelNPlugin* plugin = nullptr;
};

/** The whole window headless: a real reverb core, the fake user interface (with readable texts) at a width of
    choice and the design height. */
class ReverbWindowFixture {
public:
    explicit ReverbWindowFixture(bool stereo = true, float width = KelNInterface::kReferenceWidth)
        : plugin(std::make_unique<KelNPlugin>(stereo)) {
        auto made = kelntest::makeInterface(true);
        ui = made.get();
        auto* root = new gui::RootControl(*ui);
        root->setFrame(0.0f, 0.0f, width, KelNInterface::kReferenceHeight);
        editor.plugin = plugin.get();
        window = std::make_unique<KelNInterface>(std::move(made), *plugin, &editor);
    }
    ~ReverbWindowFixture() {
        window.reset();
        plugin.reset();
    }
    ReverbWindowFixture(const ReverbWindowFixture&) = delete;
    ReverbWindowFixture& operator=(const ReverbWindowFixture&) = delete;

    KelNInterface& w() const { return *window; }
    gui::RootControl& root() const { return *ui->rootControl(); }
    /** Sets a parameter by its value in its unit (ms, %, dB) and tells the window, as a host notice would. */
    void setPlain(AbstractPluginParameter& p, float plain) {
        p.setValue(p.plainToValue(plain), 0);
        window->parameterChanged(p.index());
    }
    void setValue(AbstractPluginParameter& p, float value) {
        p.setValue(value, 0);
        window->parameterChanged(p.index());
    }
    /** The control's frame in window points. */
    static gui::BasicRect<float> windowFrame(const gui::Control& control) {
        return gui::test::windowFrame(control);
    }
    std::unique_ptr<gui::Bitmap> render() const {
        auto target = ui->createBitmap();
        target->setSize(root().bounds().width(), root().bounds().height());
        target->clear();
        gui::Control::paintTree(root(), target->getCanvas());
        return target;
    }

    TemporarySettingsRoot settingsRoot;
    WindowEditor editor;
    std::unique_ptr<KelNPlugin> plugin;
    gui::testing::FakeInterface* ui = nullptr;
    std::unique_ptr<KelNInterface> window;
};

std::string textOf(const gui::Button& button, int part) {
    return button.label(part).text.get();
}

TEST(KelNInterfaceTest, PredelayButtonShowsMillisecondsWhileFreeElseTheSyncAndAnOffsetThatIsNot100) {
    ReverbWindowFixture f;
    KelNPlugin& p = *f.plugin;
    EXPECT_EQ(textOf(*f.w().predelayButton, 0), "Predelay:");
    const struct {
        int sync;
        float ms;
        float offset;
        const char* text;
    } cases[] = {{0, 0.0f, 100.0f, "0.0 ms"},
                 {0, 5.0f, 100.0f, "5.0 ms"},
                 {0, 50.0f, 100.0f, "50 ms"},
                 {2, 50.0f, 100.0f, "1/8"},
                 {2, 50.0f, 150.0f, "1/8 150%"},
                 {4, 0.0f, 50.0f, "1/32 50%"}};
    for (const auto& c : cases) {
        f.setValue(p.predelaySync, static_cast<float>(c.sync));
        f.setPlain(p.predelay, c.ms);
        f.setPlain(p.predelayOffset, c.offset);
        EXPECT_EQ(textOf(*f.w().predelayButton, 1), c.text) << c.text;
        // The knob the panel shows is the one of the mode.
        EXPECT_EQ(f.w().predelayKnob->visible.get(), c.sync == 0) << c.text;
        EXPECT_EQ(f.w().predelayOffsetKnob->visible.get(), c.sync != 0) << c.text;
    }
}

TEST(KelNInterfaceTest, OutputButtonShowsBothLevelsWithSilenceAsMinusInfinity) {
    ReverbWindowFixture f;
    KelNPlugin& p = *f.plugin;
    EXPECT_EQ(textOf(*f.w().outputButton, 0), "In:");
    EXPECT_EQ(textOf(*f.w().outputButton, 2), "    Out:");
    f.setPlain(p.inputLevel, -180.0f);
    f.setValue(p.outputLevel, p.outputLevel.maximum());
    EXPECT_EQ(textOf(*f.w().outputButton, 1), "-INF dB");
    EXPECT_EQ(textOf(*f.w().outputButton, 3), "+36 dB");
    // A zero loses its sign.
    EXPECT_EQ(KelNInterface::levelText(0.0f), "0.0 dB");
    EXPECT_EQ(KelNInterface::levelText(-6.04f), "-6.0 dB");
}

TEST(KelNInterfaceTest, BypassLightsTheIndicatorRed) {
    ReverbWindowFixture f;
    EXPECT_EQ(f.w().bypassIndicator->fillColor.get().alpha, 0);
    f.setValue(f.plugin->bypass, 1.0f);
    const gui::Color lit = f.w().bypassIndicator->fillColor.get();
    EXPECT_EQ(lit.red, 216);
    EXPECT_EQ(lit.green, 6);
    EXPECT_EQ(lit.alpha, 255);
}

TEST(KelNInterfaceTest, SpaceLabelsShowTheDecayTimeAndTheRateOnlyAwayFrom100Percent) {
    ReverbWindowFixture f;
    gui::Label& first = *f.w().spaceLabels[0];
    gui::Label& second = *f.w().spaceLabels[1];
    const std::string hair = "\xE2\x80\x8A";
    EXPECT_EQ(first.line(0).text.get(), "2.50" + hair + "s");
    EXPECT_FLOAT_EQ(first.appliedFrame().left, 20.0f);
    EXPECT_FLOAT_EQ(first.appliedFrame().top, 54.0f);
    EXPECT_EQ(second.opacity.get(), 0);
    EXPECT_FLOAT_EQ(second.appliedFrame().top, 77.0f);
    EXPECT_FLOAT_EQ(f.w().display().decayTime.get(), 2500.0f);

    // Away from 100 % the rate shows (it fades in) and both labels rise by two points.
    f.setPlain(f.plugin->decayRate, 200.0f);
    f.ui->advance(2000);
    EXPECT_EQ(second.opacity.get(), 255);
    EXPECT_EQ(first.line(0).text.get(), "5.00" + hair + "s");
    EXPECT_EQ(second.line(0).text.get(), "2.50" + hair + "s  200%");
    EXPECT_FLOAT_EQ(first.appliedFrame().top, 52.0f);
    EXPECT_NEAR(f.w().display().decayTime.get(), 5000.0f, 1.0f);

    // The labels' shift by the quarter of the knob's travel.
    const struct {
        float v;
        bool rate;
        float dx, dy;
    } shifts[] = {{0.0f, false, 0.0f, -3.0f}, {0.2f, false, 5.0f, 0.0f}, {0.5f, false, 0.0f, 2.0f},
                  {0.8f, false, -5.0f, 0.0f}, {0.97f, false, 0.0f, -3.0f}, {0.5f, true, 0.0f, 0.0f}};
    for (const auto& s : shifts) {
        const gui::BasicPoint<float> d = KelNInterface::spaceLabelShift(s.v, s.rate);
        EXPECT_FLOAT_EQ(d.x, s.dx) << s.v;
        EXPECT_FLOAT_EQ(d.y, s.dy) << s.v;
    }
}

// The window's font has no hair space: the unit separator still reads as a narrow blank in "2.50 s", not as the
// font's missing-glyph box.
TEST(KelNInterfaceTest, UnitSeparatorIsANarrowBlankInTheWindowsFont) {
    ReverbWindowFixture f;
    const auto widthOf = [&](const std::string& s) {
        std::unique_ptr<gui::Text> t = f.ui->createText();
        t->size.set(14.0f);
        t->text.set(s);
        return t->measuredWidth();
    };
    const float hair = widthOf("2\xE2\x80\x8A" "5") - widthOf("25");
    EXPECT_GT(hair, 0.0f);
    EXPECT_LT(hair, widthOf("2 5") - widthOf("25"));
    std::unique_ptr<gui::Text> blank = f.ui->createText();
    blank->size.set(14.0f);
    blank->text.set("\xE2\x80\x8A\xE2\x80\x8A\xE2\x80\x8A");
    auto target = f.ui->createBitmap();
    target->setSize(40.0f, 30.0f);
    target->clear();
    target->getCanvas().drawText(*blank, {2.0f, 2.0f}, 255);
    int ink = 0;
    for (int y = 0; y < target->height(); ++y)
        for (int x = 0; x < target->width(); ++x) ink += target->getPixel(x, y).alpha > 0 ? 1 : 0;
    EXPECT_EQ(ink, 0);
}

TEST(KelNInterfaceTest, SpaceButtonClickSetsItsStepAndStoresOneUndoStep) {
    ReverbWindowFixture f;
    GenericPlugin::UndoHistory* history = f.plugin->undoHistory();
    ASSERT_NE(history, nullptr);
    const std::int32_t before = history->undoCount;
    gui::Button& button = *f.w().spaceButtons[4];
    // At (150, 63) of the Space cell, drawn two points lower.
    EXPECT_FLOAT_EQ(button.appliedFrame().left, 150.0f);
    EXPECT_FLOAT_EQ(button.appliedFrame().top, 65.0f);
    button.performAction(gui::Button::kActionPress);
    EXPECT_FLOAT_EQ(f.plugin->space.value(), 0.8f);
    EXPECT_EQ(history->undoCount, before + 1);
}

TEST(KelNInterfaceTest, MidiLearnFocusesTheFirstEnabledBandAndTargetsTheSpaceLabelsAndPanels) {
    ReverbWindowFixture f;
    f.plugin->decayBands.set(4)->state.setValue(1.0f, 0);
    f.plugin->postBands.set(1)->state.setValue(1.0f, 0);
    f.w().parameterChanged(-1);
    ASSERT_EQ(f.w().display().focusedBand, -1);
    f.w().midiLearnActive.set(true);
    EXPECT_EQ(f.w().display().focusedBand, 4);
    const auto* overlay = dynamic_cast<const gui::Overlay*>(f.w().midiLearnOverlay);
    ASSERT_NE(overlay, nullptr);
    bool labels[2] = {false, false};
    for (int i = 0; i < overlay->targetCount(); ++i)
        for (std::size_t k = 0; k < 2; ++k)
            if (overlay->target(i) == f.w().spaceLabels[k]) labels[k] = true;
    EXPECT_TRUE(labels[0]);
    EXPECT_TRUE(labels[1]);
    f.w().midiLearnActive.set(false);
}

TEST(KelNInterfaceTest, WideWindowShowsTheEndPieceAndMovesTheFullScreenButtonIntoTheCorner) {
    {
        ReverbWindowFixture f(true, 1060.0f);
        EXPECT_TRUE(f.w().bottomBarEnd->visible.get());
        EXPECT_EQ(f.w().fullScreenButton->parent.get(), &f.root());
        EXPECT_FLOAT_EQ(f.w().fullScreenButton->appliedFrame().left, 1036.0f);
        EXPECT_FLOAT_EQ(f.w().fullScreenButton->appliedFrame().top, 9.0f);
        EXPECT_EQ(f.w().sizeButton->parent.get(), f.w().bottomBarEnd);
        EXPECT_FLOAT_EQ(f.w().sizeButton->appliedFrame().left, 62.0f - 22.0f);
        EXPECT_FLOAT_EQ(f.w().topBar->appliedFrame().left, 405.0f);
        EXPECT_FLOAT_EQ(f.w().topBar->appliedFrame().width(), 546.0f);
        EXPECT_FLOAT_EQ(f.w().bottomBar->appliedFrame().left, 97.0f);
        EXPECT_FLOAT_EQ(f.w().bottomBar->appliedFrame().width(), 864.0f);
    }
    {
        // Looked at: the bars centred with the end piece at the right carrying the resize button, the
        // full-screen button in the top right corner.
        ReverbWindowFixture f(true, 1160.0f);
        f.ui->advance(1000); // the gain scale's glide from its initial 30 dB to the stored range
        EXPECT_FLOAT_EQ(f.w().display().shownRange(), 18.0f);
        ASSERT_TRUE(kelntest::writeCapture(*f.render(), "kel-n-window-wide.png"));
        EXPECT_FLOAT_EQ(ReverbWindowFixture::windowFrame(*f.w().sizeButton).left, 1160.0f - 22.0f);
    }
    ReverbWindowFixture f(true, 1059.0f);
    EXPECT_FALSE(f.w().bottomBarEnd->visible.get());
    // A window of fixed sizes offers the three sizes, the first of them marked.
    gui::PopupMenu& sizes = f.w().sizeButton->menu();
    ASSERT_NE(sizes.item(2), nullptr);
    EXPECT_EQ(sizes.item(0)->text.get(), "Medium");
    EXPECT_EQ(sizes.item(2)->text.get(), "Extra Large");
    EXPECT_EQ(f.w().sizeButton->value.get(), 0);
    EXPECT_EQ(f.w().fullScreenButton->parent.get(), f.w().topBar);
    EXPECT_EQ(f.w().sizeButton->parent.get(), f.w().bottomBar);
}

TEST(KelNInterfaceTest, MonoLayoutDimsAndUnbindsStereoWidthAndStereoRebindsIt) {
    ReverbWindowFixture f(false);
    gui::Knob& width = *f.w().stereoWidthKnob;
    EXPECT_EQ(width.parent.get()->opacity.get(), KelNInterface::kMonoCellOpacity);
    EXPECT_FALSE(width.enabled.get());
    EXPECT_EQ(width.parameterIndex.get(), -1);
    EXPECT_EQ(f.w().linkEntries()[static_cast<std::size_t>(f.plugin->stereoWidth.index())].control, nullptr);

    ASSERT_TRUE(f.plugin->setChannelLayout(KelNPlugin::kStereoLayout));
    f.w().channelLayoutChanged();
    EXPECT_EQ(width.parent.get()->opacity.get(), 255);
    EXPECT_TRUE(width.enabled.get());
    EXPECT_EQ(width.parameterIndex.get(), f.plugin->stereoWidth.index());
}

TEST(KelNInterfaceTest, InterfaceStateRestoresOnlyA28ByteRecordAndOnlyBandsInUse) {
    ReverbWindowFixture f;
    ReverbDisplay& d = f.w().display();
    f.plugin->decayBands.set(1)->state.setValue(1.0f, 0);
    f.plugin->postBands.set(0)->state.setValue(1.0f, 0);
    f.w().parameterChanged(-1);
    ASSERT_TRUE(d.curves()[1]->isUsed());
    ASSERT_TRUE(d.curves()[6]->isUsed());
    ASSERT_FALSE(d.curves()[2]->isUsed());

    std::string record(KelNInterface::kInterfaceStateSize, '\0');
    record[0] = 6; // focus post band 1
    record[4 + 1] = 1;
    record[4 + 2] = 1; // unused: keeps its flag
    record[4 + 6] = 1;
    f.plugin->interfaceState = record + "x";
    f.w().stateRestored();
    EXPECT_EQ(d.focusedBand, -1);
    EXPECT_FALSE(d.curves()[1]->selected.get());

    f.plugin->interfaceState = record;
    f.w().stateRestored();
    EXPECT_EQ(d.focusedBand, 6);
    EXPECT_TRUE(d.curves()[1]->selected.get());
    EXPECT_FALSE(d.curves()[2]->selected.get());
    EXPECT_TRUE(d.curves()[6]->selected.get());

    // A focus on an unused band or outside the bands leaves the focus.
    for (const std::int8_t focus : {std::int8_t{2}, std::int8_t{40}}) {
        std::string moved = record;
        moved[0] = static_cast<char>(focus);
        f.plugin->interfaceState = moved;
        f.w().stateRestored();
        EXPECT_EQ(d.focusedBand, 6) << int{focus};
    }

    // Storing writes the display's selection back before an undo step: the unused band's flag was kept off.
    f.w().storeUndoState(-1);
    std::string stored = record;
    stored[4 + 2] = 0;
    EXPECT_EQ(f.plugin->interfaceState, stored);
}

TEST(KelNInterfaceTest, DeleteWithAFocusedUnselectedBandDeletesOnlyIt) {
    ReverbWindowFixture f;
    ReverbDisplay& d = f.w().display();
    for (int b : {0, 1}) f.plugin->decayBands.set(b)->state.setValue(1.0f, 0);
    f.plugin->postBands.set(0)->state.setValue(1.0f, 0);
    f.w().parameterChanged(-1);
    // Focusing a band selects it; a restored state can hold a focus outside the selection.
    std::string record(KelNInterface::kInterfaceStateSize, '\0');
    record[0] = 1;
    record[4 + 0] = 1;
    record[4 + 6] = 1;
    ASSERT_TRUE(f.w().applyInterfaceStateRecord(record));
    ASSERT_EQ(d.focusedBand, 1);
    ASSERT_FALSE(d.curves()[1]->selected.get());
    ASSERT_NE(f.w().bandPopup, nullptr);
    f.w().bandPopup->deleteBands();
    EXPECT_FALSE(d.curves()[1]->isUsed());
    EXPECT_TRUE(d.curves()[0]->isUsed());
    EXPECT_TRUE(d.curves()[6]->isUsed());
}

TEST(KelNInterfaceTest, ControlAtFindsBoundControlsAndBandHandles) {
    ReverbWindowFixture f;
    const gui::BasicRect<float> mix = ReverbWindowFixture::windowFrame(*f.w().mainKnobs[6]);
    EXPECT_EQ(f.w().parameterAt({mix.left + mix.width() / 2, mix.top + mix.height() / 2}), f.plugin->mix.index());
    EXPECT_EQ(f.w().parameterAt({425.0f, 400.0f}), -1);
    f.plugin->postBands.set(2)->state.setValue(1.0f, 0);
    f.w().parameterChanged(-1);
    ReverbDisplay& d = f.w().display();
    d.curves()[8]->layoutHandle();
    const gui::BasicRect<float> frame = ReverbWindowFixture::windowFrame(d);
    const gui::BasicPoint<float> handle{frame.left + d.curves()[8]->handleX, frame.top + d.curves()[8]->handleY};
    EXPECT_EQ(f.w().parameterAt({handle.x + 3.0f, handle.y}), KelNParameters::postBandIndex(3, KelNParameters::kBandFrequency));
}

TEST(KelNInterfaceTest, AnalyzerModeSwitchesPlottersAndSnapshots) {
    ReverbWindowFixture f;
    const struct {
        int mode;
        bool first, second, snapshots;
    } cases[] = {{0, false, false, false}, {1, true, true, false}, {2, false, true, true}};
    for (const auto& c : cases) {
        f.setValue(f.plugin->analyzerMode, static_cast<float>(c.mode));
        EXPECT_EQ(f.w().plotters[0]->visible.get(), c.first) << c.mode;
        EXPECT_EQ(f.w().plotters[1]->visible.get(), c.second) << c.mode;
        EXPECT_EQ(f.w().display().showDecaySnapshots.get(), c.snapshots) << c.mode;
    }
}

// The whole window at the design size as a user sees it, saved for a person to look at (kel-n-window.png in
// the temporary folder). Checked in the capture: the logo bar with the top bar's buttons; the seven knobs over
// their labels, none cut at its slice's edge, the Space knob ringed by its six room buttons with "2.50 s" in it;
// the display on the window's dark backdrop (not the toolkit's grey) with both
// titles, the decay labels from 200% down to 12%, the gain labels to -18 and the frequency labels above the
// bottom bar, and no analyser level labels over the decay scale; the range selector reading "18 dB" whole; the
// bottom bar with MIDI Learn, Predelay, Analyzer and Output. Pinned here: those parts are painted where they
// sit, the backdrop, the decay labels and the range selector's room for its text.
TEST(KelNInterfaceTest, CaptureOfTheWholeWindow) {
    ReverbWindowFixture f;
    f.plugin->postBands.set(1)->state.setValue(1.0f, 0);
    f.plugin->decayBands.set(2)->state.setValue(1.0f, 0);
    f.w().parameterChanged(-1);
    f.ui->advance(500);
    const std::unique_ptr<gui::Bitmap> shot = f.render();
    ASSERT_TRUE(kelntest::writeCapture(*shot, "kel-n-window.png"));
    const auto painted = [&](gui::BasicRect<float> r) {
        int count = 0;
        for (int y = static_cast<int>(r.top); y < static_cast<int>(r.bottom); ++y)
            for (int x = static_cast<int>(r.left); x < static_cast<int>(r.right); ++x)
                if (shot->getPixel(x, y).alpha > 0) ++count;
        return count;
    };
    for (const gui::Control* c : std::initializer_list<const gui::Control*>{
             f.w().logoBar, f.w().mainKnobs[0], f.w().mainKnobs[3], f.w().spaceButtons[0], f.w().bottomBar,
             f.w().predelayButton, f.w().outputButton, f.w().topBar})
        EXPECT_GT(painted(ReverbWindowFixture::windowFrame(*c)), 0);
    EXPECT_NE(f.w().backgroundGradient, nullptr);
    const auto& labels = f.w().display().decayLabels();
    ASSERT_EQ(labels.size(), 5u);
    EXPECT_EQ(labels.back().text, "12%");
    EXPECT_LT(labels.back().y, f.w().display().height() - f.w().display().scaleSpacing.get());
    gui::SelectButton& range = *f.w().displayRangeButton;
    EXPECT_EQ(range.label(0).text.get(), "18 dB");
    EXPECT_LE(range.label(0).measuredWidth() + 2.0f * range.textInset.get(), range.bounds().width());
}


// The value pop-up over the knobs as a user sees it at both scales (kel-n-value-popup-<knob>@<scale>x.png):
// looked at, the name and the value in light text, whole inside the dark box. Pinned: both lines' ink inside the
// box, whose size holds through repeated placements, and text that stands out from the box.
TEST(KelNInterfaceTest, ValuePopUpHoldsBothLinesInLightTextAtBothScales) {
    for (const float scale : {1.0f, 2.0f}) {
        for (const std::size_t knob : {std::size_t{0}, std::size_t{3}, std::size_t{6}}) {
            SCOPED_TRACE(testing::Message() << "scale " << scale << ", knob " << knob);
            ReverbWindowFixture f;
            if (scale != 1.0f) f.ui->backing().setScaleFactor(scale);
            f.w().mainKnobs[knob]->mouseEntered();
            f.ui->advance(500);
            ParameterValueDisplay& popup = f.w().valueDisplay();
            ASSERT_TRUE(popup.shown);
            ASSERT_EQ(popup.lineCount.get(), 2);
            // Every value change places the pop-up again.
            f.w().displayUpdated(popup);
            f.w().displayUpdated(popup);
            const gui::BasicRect<float> box = ReverbWindowFixture::windowFrame(popup);
            const std::unique_ptr<gui::Bitmap> shot = f.render();
            ASSERT_TRUE(kelntest::writeCapture(*shot, "kel-n-value-popup-" + std::to_string(knob) + "@" +
                                                          std::to_string(static_cast<int>(scale)) + "x.png"));
            const auto pixel = [&](float x, float y) {
                return shot->getPixel(static_cast<int>(x * scale), static_cast<int>(y * scale));
            };
            for (int i = 0; i < 2; ++i) {
                SCOPED_TRACE(popup.line(i).text.get());
                const gui::BasicPoint<float> at = popup.linePosition(i) + box.topLeft();
                const gui::BasicRect<float> ink = gui::test::inkRect(popup.line(i), at);
                ASSERT_FALSE(ink.isEmpty());
                // Inside the box's one-point rim.
                EXPECT_GE(ink.left, box.left + 1.0f);
                EXPECT_GE(ink.top, box.top + 1.0f);
                EXPECT_LE(ink.right, box.right - 1.0f);
                EXPECT_LE(ink.bottom, box.bottom - 1.0f);
                const gui::Color behind = pixel(box.left + 4.0f, (ink.top + ink.bottom) * 0.5f);
                EXPECT_GE(gui::test::strongestContrast(*shot, ink, scale, behind), 4.5);
            }
        }
    }
}

// The window's labels over the display: no grid line or curve crosses the decay labels (the 0 dB line and the
// flat Post EQ curve run along 50 %, the flat decay sum along 100 %) or the Space knob's name hanging over the
// display's top. Rendered with and without the grid and the curves' lines: nothing differs in the labels' boxes.
TEST(KelNInterfaceTest, NoLineCrossesTheDecayLabelsOrTheSpaceName) {
    ReverbWindowFixture f;
    f.plugin->postBands.set(1)->state.setValue(1.0f, 0);
    f.plugin->decayBands.set(2)->state.setValue(1.0f, 0);
    f.w().parameterChanged(-1);
    f.ui->advance(1000);
    ReverbDisplay& d = f.w().display();
    const std::unique_ptr<gui::Bitmap> lined = f.render();
    d.gridColor.set(gui::Color{0, 0, 0, 0});
    // The lines only: the decay sum's shaded area lies behind the labels between 100 % and 50 %.
    for (const auto& curve : d.resultCurves()) curve->color.set(gui::Color{0, 0, 0, 0});
    const std::unique_ptr<gui::Bitmap> bare = f.render();
    const gui::BasicPoint<float> origin = ReverbWindowFixture::windowFrame(d).topLeft();
    std::vector<std::pair<std::string, gui::BasicRect<float>>> boxes;
    for (const ReverbDisplay::DecayLabel& label : d.decayLabels()) boxes.emplace_back(label.text, label.box);
    boxes.emplace_back("SPACE", d.keptClear);
    ASSERT_EQ(boxes.size(), 6u);
    for (const auto& [name, box] : boxes) {
        SCOPED_TRACE(name);
        ASSERT_FALSE(box.isEmpty());
        const gui::BasicRect<float> r = box.offsetBy(origin);
        int crossed = 0;
        for (int y = static_cast<int>(r.top); y < static_cast<int>(std::ceil(r.bottom)); ++y)
            for (int x = static_cast<int>(r.left); x < static_cast<int>(std::ceil(r.right)); ++x)
                crossed += lined->getPixel(x, y) == bare->getPixel(x, y) ? 0 : 1;
        EXPECT_EQ(crossed, 0);
    }
    // The Space name's box: below the display's top edge, under the knob.
    const gui::BasicRect<float> space = d.keptClear.offsetBy(origin);
    const gui::BasicRect<float> knob = ReverbWindowFixture::windowFrame(*f.w().mainKnobs[3]);
    EXPECT_GE(space.top, origin.y);
    EXPECT_GT(space.left, knob.left);
    EXPECT_LT(space.right, knob.right);
}

} // namespace
