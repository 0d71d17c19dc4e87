/*
 * Lays out the equaliser's window at fixed pixel positions over the background bitmap. The
 * constructor only hands the owner and the background id to the base; createControls does the
 * rest, loading the bitmaps first and then building sliders, buttons, about screen, value fields,
 * meters and clip lights. Sliders, phase button and fields are tied to the effect by tag, which is
 * the parameter index, so a gain's slider and its field carry the same tag.
 */
#include "products/pelm-eq/PelmEqEditor.h"

#include "platform/vstgui/CBitmap.h"
#include "products/pelm-eq/PelmAboutScreen.h"
#include "products/pelm-eq/PelmEffectBase.h"
#include "products/pelm-eq/PelmMultiStateButton.h"
#include "products/pelm-eq/PelmSlider.h"
#include "products/pelm-eq/PelmValueEdit.h"

namespace pelm {

namespace {

// Tags 0 to 9 are the bands; with the three below they have to match the row order of kTable in
// PelmEqEffect.cpp, or a control would move another parameter.
constexpr long kBands = 10;
constexpr long kInputGain = 10;
constexpr long kOutputGain = 11;
constexpr long kPhaseInvert = 12;
constexpr int kBandPitch = 35; // sliders and fields repeat every 35 pixels
constexpr int kWiderGapFrom = 5; // one extra pixel between the fifth and the sixth band

// Left edge of a band's control, given that of band 0. With first = 127, band 4 lands at 267 and
// band 5 at 303, 36 pixels on; later bands keep the extra pixel.
int bandLeft(long band, int first) {
    return first + kBandPitch * static_cast<int>(band) + (band >= kWiderGapFrom ? 1 : 0);
}

constexpr CRect kInputSlider{30, 72, 46, 178};
constexpr CRect kOutputSlider{542, 72, 558, 178};
constexpr int kBandSliderLeft = 127, kBandSliderWidth = 16, kBandSliderTop = 72, kBandSliderBottom = 179;
constexpr CRect kInputField{20, 59, 55, 72};
constexpr CRect kOutputField{533, 59, 568, 72};
constexpr int kBandFieldLeft = 118, kBandFieldWidth = 35, kFieldTop = 59, kFieldBottom = 72;
constexpr int kFieldFontSize = 9;
constexpr CPoint kPhaseButton{522, 181};
constexpr CPoint kBypassButton{9, 181};
constexpr CRect kAboutClick{523, 8, 575, 43};
constexpr int kAboutWidth = 201, kAboutHeight = 96;
constexpr CPoint kMeters{199, 16};
constexpr CPoint kClipLights{427, 16};
constexpr int kMeterSpacing = 23;

} // namespace

PelmEqEditor::PelmEqEditor(PelmEffectBase* owner) : PelmEditorBase(owner, kBackgroundId) {}

// Returns 0 when the window is complete and 1 when a bitmap failed to load. The check comes before
// the first control is made, so a failure leaves none behind.
int PelmEqEditor::createControls() {
    CBitmap* const bypass = loadBitmap(kBypassButtonId);
    CBitmap* const phase = loadBitmap(kPhaseButtonId);
    CBitmap* const meter = loadBitmap(kMeterId);
    CBitmap* const meterEmpty = loadBitmap(kMeterEmptyId);
    CBitmap* const clipLight = loadBitmap(kClipLightId);
    CBitmap* const handle = loadBitmap(kSliderHandleId);
    for (const CBitmap* bitmap : {bypass, phase, meter, meterEmpty, clipLight, handle})
        if (!bitmap->isLoaded()) return 1;
    // Only the handle lets the panel through: the others are drawn as copies rather than blended.
    for (CBitmap* bitmap : {bypass, phase, meter, meterEmpty, clipLight})
        bitmap->setNoAlpha();

    const long sliderStyle = kVertical | kBottom;
    new PelmSlider(*this, kInputGain, kInputSlider, sliderStyle, handle, nullptr);
    for (long band = 0; band < kBands; ++band) {
        const int left = bandLeft(band, kBandSliderLeft);
        new PelmSlider(*this, band, {left, kBandSliderTop, left + kBandSliderWidth, kBandSliderBottom}, sliderStyle,
                       handle, nullptr);
    }
    new PelmSlider(*this, kOutputGain, kOutputSlider, sliderStyle, handle, nullptr);

    // The bitmap holds the two states side by side, so one frame is half its width and its full
    // height.
    const int frameWidth = phase->getWidth() / 2;
    new PelmMultiStateButton(*this, kPhaseInvert,
                             {kPhaseButton.x, kPhaseButton.y, kPhaseButton.x + frameWidth,
                              kPhaseButton.y + phase->getHeight()},
                             phase, 2);
    createBypassButton(kBypassButton.x, kBypassButton.y, bypass);

    // The about area is centred on the panel, so the background has to be loaded by now.
    const CBitmap* const panel = getBackgroundBitmap();
    const int aboutLeft = (panel->getWidth() - kAboutWidth) / 2;
    const int aboutTop = (panel->getHeight() - kAboutHeight) / 2;
    new PelmAboutScreen(*this, kAboutClick, {aboutLeft, aboutTop, aboutLeft + kAboutWidth, aboutTop + kAboutHeight});

    const auto field = [this](long tag, const CRect& area) {
        new PelmValueEdit(*this, tag, area, formatGain, kCenterText, kFieldFontSize, kWhiteCColor, "Arial",
                          kBlackCColor, nullptr);
    };
    field(kInputGain, kInputField);
    for (long band = 0; band < kBands; ++band) {
        const int left = bandLeft(band, kBandFieldLeft);
        field(band, {left, kFieldTop, left + kBandFieldWidth, kFieldBottom});
    }
    field(kOutputGain, kOutputField);

    createMeters(kMeters.x, kMeters.y, kMeterSpacing, meter, meterEmpty);
    createClipLights(kClipLights.x, kClipLights.y, kMeterSpacing, clipLight);
    return 0;
}

} // namespace pelm
