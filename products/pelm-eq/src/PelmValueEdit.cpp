#include "products/pelm-eq/PelmValueEdit.h"

#include "products/pelm-eq/PelmEditorBase.h"
#include "products/pelm-eq/PelmEffectBase.h"

#include <algorithm>

namespace pelm {

namespace {

constexpr int kVeryBigFrom = 18;
constexpr int kBigFrom = 14;
constexpr int kNormalFrom = 12;
constexpr int kSmallFrom = 9;
constexpr double kWheelZoom = 10.0;

} // namespace

CFontRef PelmValueEdit::fontForSize(int fontSize) {
    if (fontSize >= kVeryBigFrom) return kNormalFontVeryBig;
    if (fontSize >= kBigFrom) return kNormalFontBig;
    if (fontSize >= kNormalFrom) return kNormalFont;
    if (fontSize >= kSmallFrom) return kNormalFontSmall;
    return kNormalFontVerySmall;
}

// The platform field has no listener: this one reports only a value it took, never a refused text.
PelmValueEdit::PelmValueEdit(PelmEditorBase& editor, long fieldTag, const CRect& fieldSize,
                             ValueFormatter valueFormatter, CHoriTxtAlign alignment, int fontSize,
                             CColor textColour, const char* /*fontName*/, CColor backColour,
                             CBitmap* backgroundBitmap)
    : CTextEdit(fieldSize, nullptr, fieldTag, nullptr, backgroundBitmap), owner(editor),
      formatter(valueFormatter != nullptr ? valueFormatter : formatValue) {
    setFontColor(textColour);
    setBackColor(backColour);
    setFrameColor(backColour);
    setHoriAlign(alignment);
    setFont(fontForSize(fontSize));
    ParameterInfo info{};
    PelmEffectBase& effect = editor.getEffect();
    if (fieldTag >= 0 &&
        effect.getParameterInfo(PelmEffectBase::kGlobalScope, static_cast<VstInt32>(fieldTag), info) == 0)
        wheelStep = fieldWheelStep(info.minValue, info.maxValue, info.unit == ParameterInfo::indexed);
    setTransparency(true);
    showValue();
    editor.bindControl(this, 0);
}

void PelmValueEdit::showValue() {
    char text[kValueTextSize];
    const double units = tag >= 0 ? owner.getEffect().toUnits(static_cast<VstInt32>(tag), value) : value;
    formatter(units, size.width(), text, sizeof text);
    setText(text);
}

void PelmValueEdit::setValue(float newValue) {
    value = newValue;
    if (!isEditing()) showValue();
}

void PelmValueEdit::takeFocus() {
    if (isEditing()) return;
    flow.takeFocus(getText());
    owner.beginEdit(tag);
    CTextEdit::takeFocus();
}

void PelmValueEdit::looseFocus() {
    CTextEdit::looseFocus();
    const PelmValueEditFlow::Outcome outcome = flow.loseFocus(getText(), parser);
    switch (outcome.kind) {
    case PelmValueEditFlow::Outcome::Kind::unchanged:
        break;
    case PelmValueEditFlow::Outcome::Kind::restored:
        setText(flow.rememberedText());
        break;
    case PelmValueEditFlow::Outcome::Kind::value: {
        const float units = static_cast<float>(outcome.units);
        const float normalised =
            tag >= 0 ? owner.getEffect().toNormalised(static_cast<VstInt32>(tag), units) : units;
        setValue(std::clamp(normalised, 0.0f, 1.0f));
        owner.valueChanged(nullptr, this);
        break;
    }
    }
}

bool PelmValueEdit::onWheel(const CPoint& /*where*/, const float& distance, const long& buttons) {
    if (!mouseEnabled || isEditing() || tag < 0) return false;
    owner.beginEdit(tag);
    const auto moved =
        static_cast<float>(wheelMoved(value, wheelStep, distance, pelmButtons(buttons), false, kWheelZoom));
    if (moved != value) {
        setValue(moved);
        owner.valueChanged(nullptr, this);
    }
    return true;
}

} // namespace pelm
