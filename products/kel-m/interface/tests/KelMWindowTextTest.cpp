// The equaliser's window in its own font (FreeType, as the editors draw it) at the product's sizes and both
// backing scales: texts that must fit their boxes and labels that no curve may strike through. Each capture
// is saved for a person to look at.
#include "products/kel-m/interface/tests/KelMWindowFixture.h"

#include "dravenlit/gui/Animator.h"
#include "dravenlit/gui/PopupButton.h"
#include "dravenlit/gui/tests/TextInk.h"
#include "dravenlit/interface/EQController.h"
#include "products/kel-m/interface/GainQKnob.h"
#include "products/kel-m/interface/tests/CaptureFile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

namespace {
// Qualified names: the test program compiles as unity sources beside its neighbours.
namespace windowtext {

struct WindowSize {
    float width;
    float height;
};
// The product's table of interface sizes.
constexpr WindowSize kSizes[] = {{720, 335}, {775, 465}, {900, 540}, {1040, 624}, {1200, 720}};
constexpr float kScales[] = {1.0f, 2.0f};

std::unique_ptr<gui::Bitmap> render(const KelMWindowFixture& f) {
    auto target = f.ui->createBitmap();
    target->setSize(f.root().bounds().width(), f.root().bounds().height());
    target->clear();
    gui::Control::paintTree(f.root(), target->getCanvas());
    return target;
}

std::string captureName(const char* what, const WindowSize& size, float scale) {
    char name[96];
    std::snprintf(name, sizeof name, "kel-m-%s-%gx%g@%gx.png", what, static_cast<double>(size.width),
                  static_cast<double>(size.height), static_cast<double>(scale));
    return name;
}

/** Ticks the window's animator on the fake clock until its fades have landed. */
void settle(KelMWindowFixture& f) {
    for (int i = 0; i < 50; ++i) {
        gui::testing::fakeNow.fetch_add(40);
        f.window->animator->tick();
    }
}

// Looked at: "Band 1 Gain" over "0.00 dB" in dark text, whole inside the light box below the band panel's
// gain knob. Pinned: both lines' ink inside the box after repeated placements, and text that stands out.
TEST(KelMWindowText, theValuePopUpHoldsBothLinesAtBothScales) {
    for (const float scale : kScales) {
        SCOPED_TRACE(scale);
        KelMWindowFixture f(KelMWindowFixture::kStereo, KelMInterface::kReferenceWidth,
                            KelMInterface::kReferenceHeight, true, scale);
        f.plugin->bandSets.set(0)->used.setValue(1.0f, 0);
        f.window->parameterChanged(-1);
        f.window->eqController->setFocusedBand(0);
        settle(f);
        ASSERT_TRUE(KelMWindowFixture::isShown(*f.window->gainKnob));
        f.window->gainKnob->mouseEntered();
        ParameterValueDisplay& popup = f.window->valueDisplay();
        // Every value change places the pop-up again.
        f.window->displayUpdated(popup);
        f.window->displayUpdated(popup);
        settle(f);
        ASSERT_TRUE(popup.shown);
        ASSERT_GE(popup.lineCount.get(), 2);
        EXPECT_EQ(popup.line(0).text.get(), "Band 1 Gain");
        EXPECT_EQ(popup.line(1).text.get(), "0.00 dB");
        const gui::BasicRect<float> box = KelMWindowFixture::windowFrame(popup);
        const std::unique_ptr<gui::Bitmap> shot = render(f);
        ASSERT_TRUE(kelmtest::writeCapture(*shot, captureName("value-popup", {850, 540}, scale)));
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
            const gui::Color behind = shot->getPixel(static_cast<int>((box.left + 4.0f) * scale),
                                                     static_cast<int>((ink.top + ink.bottom) * 0.5f * scale));
            EXPECT_GE(gui::test::strongestContrast(*shot, ink, scale, behind), 4.5);
        }
    }
}

// Looked at: "100%   0.00 dB" whole in the bottom bar's output button beside the bypass switch. Pinned at every
// size and scale, for the default and for the widest texts: the text (its unit once) fits the button's 79
// points inside its insets, where it is drawn uncut.
TEST(KelMWindowText, theOutputButtonsTextFitsItsButtonAtEverySizeAndScale) {
    const struct {
        float gainScale;
        float levelDb;
        const char* text;
    } kTexts[] = {{1.0f, 0.0f, "100%   0.00 dB"}, {1.5f, -12.5f, "150%  -12.50 dB"}, {2.0f, 12.5f, "200%  +12.50 dB"}};
    for (const WindowSize& size : kSizes)
        for (const float scale : kScales) {
            SCOPED_TRACE(captureName("output-button", size, scale));
            KelMWindowFixture f(KelMWindowFixture::kStereo, size.width, size.height, true, scale);
            KelMPlugin& core = *f.plugin;
            gui::PopupButton& button = *f.window->outputButton;
            EXPECT_FLOAT_EQ(button.bounds().width(), 79.0f) << "the button keeps its place";
            for (const auto& t : kTexts) {
                SCOPED_TRACE(t.text);
                core.gainScale.setValue(t.gainScale, 0);
                core.outputLevel.setValue(core.outputLevel.plainToValue(t.levelDb), 0);
                f.window->parameterChanged(core.outputLevel.index());
                gui::Text& label = button.label(0);
                ASSERT_EQ(label.text.get(), t.text);
                const std::unique_ptr<gui::Bitmap> shot = render(f);
                if (t.gainScale == 1.0f) {
                    ASSERT_TRUE(kelmtest::writeCapture(*shot, captureName("bottom-bar", size, scale)));
                }
                // Drawn within the width the button leaves it; that limit cuts nothing when the text fits.
                EXPECT_LE(label.measuredWidth(), button.bounds().width() - 2.0f * button.textInset.get());
                label.width.set(0.0f);
                EXPECT_LE(label.measuredWidth(), button.bounds().width() - 2.0f * button.textInset.get());
            }
        }
}

// Looked at: the analyser's level labels beside the output meter, the flat 0 dB curve ending before their
// column. Pinned at every size, scale and analyser range: rendered with and without the curves, nothing
// differs in the level labels' column.
TEST(KelMWindowText, noCurveCrossesTheAnalysersLevelLabels) {
    for (const WindowSize& size : kSizes)
        for (const float scale : kScales)
            for (const AnalyzerRange range :
                 {AnalyzerRange::range60Db, AnalyzerRange::range90Db, AnalyzerRange::range120Db}) {
                SCOPED_TRACE(captureName("levels", size, scale) + " range " +
                             std::to_string(static_cast<int>(range)));
                KelMWindowFixture f(KelMWindowFixture::kStereo, size.width, size.height, true, scale);
                f.plugin->analyzer.range.selectValue(range);
                f.window->parameterChanged(f.plugin->analyzer.range.index());
                EQController& e = *f.window->eqController;
                const std::unique_ptr<gui::Bitmap> lined = render(f);
                if (range == AnalyzerRange::range60Db) {
                    ASSERT_TRUE(kelmtest::writeCapture(*lined, captureName("levels", size, scale)));
                }
                for (const auto& curve : e.resultCurves()) {
                    curve->color.set(gui::Color{0, 0, 0, 0});
                    curve->fillColor.set(gui::Color{0, 0, 0, 0});
                }
                const std::unique_ptr<gui::Bitmap> bare = render(f);
                const gui::BasicRect<float> display = KelMWindowFixture::windowFrame(e);
                const float column = display.right - EQController::kLevelLabelWidthRight;
                ASSERT_LT(e.curvesRight(), e.width());
                int crossed = 0;
                for (int y = static_cast<int>(display.top * scale); y < static_cast<int>(display.bottom * scale); ++y)
                    for (int x = static_cast<int>(std::ceil(column * scale)); x < static_cast<int>(display.right * scale);
                         ++x)
                        crossed += lined->getPixel(x, y) == bare->getPixel(x, y) ? 0 : 1;
                EXPECT_EQ(crossed, 0);
                // The curve itself is drawn: it shows left of the column.
                const int middle = static_cast<int>(e.gainToY(0.0f) + display.top);
                bool drawn = false;
                for (int x = 0; x < static_cast<int>(column) && !drawn; x += 8)
                    for (int dy = -1; dy <= 1 && !drawn; ++dy)
                        drawn = lined->getPixel(static_cast<int>(static_cast<float>(x) * scale),
                                                static_cast<int>(static_cast<float>(middle + dy) * scale)) !=
                                bare->getPixel(static_cast<int>(static_cast<float>(x) * scale),
                                               static_cast<int>(static_cast<float>(middle + dy) * scale));
                EXPECT_TRUE(drawn);
            }
}

} // namespace windowtext
} // namespace
