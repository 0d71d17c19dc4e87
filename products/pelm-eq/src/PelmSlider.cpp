#include "products/pelm-eq/PelmSlider.h"

#include "platform/vstgui/CBitmap.h"
#include "products/pelm-eq/PelmEditorBase.h"
#include "products/pelm-eq/PelmEffectBase.h"
#include "products/pelm-eq/PelmValueText.h"

namespace pelm {

namespace {

int lengthAlong(const CRect& size, long style) {
    return (style & kHorizontal) != 0 ? size.width() : size.height();
}

} // namespace

PelmSlider::PelmSlider(PelmEditorBase& editor, long sliderTag, const CRect& sliderSize, long sliderStyle,
                       CBitmap* handleBitmap, CBitmap* backgroundBitmap)
    : CSlider(sliderSize, &editor, sliderTag, {0, 0}, lengthAlong(sliderSize, sliderStyle), handleBitmap,
              backgroundBitmap, {0, 0}, sliderStyle),
      owner(editor) {
    setOffset({sliderSize.left, sliderSize.top});
    setZoomFactor(kZoom);
    if (handleBitmap != nullptr) {
        if (isHorizontal())
            setOffsetHandle({0, (sliderSize.height() - handleBitmap->getHeight()) / 2});
        else
            setOffsetHandle({(sliderSize.width() - handleBitmap->getWidth()) / 2, 0});
    }
    ParameterInfo info{};
    PelmEffectBase& effect = editor.getEffect();
    if (sliderTag >= 0 && effect.getParameterInfo(PelmEffectBase::kGlobalScope, static_cast<VstInt32>(sliderTag),
                                                  info) == 0)
        wheelStep = sliderWheelStep(info.minValue, info.maxValue, (info.flags & ParameterInfo::kDisplayMask) != 0);
    setTransparency(true);
    editor.bindControl(this, 0);
}

CMouseEventResult PelmSlider::onMouseDown(CPoint& where, const long& buttons) {
    if (tag >= 0) owner.beginEdit(tag);
    return CSlider::onMouseDown(where, buttons);
}

bool PelmSlider::onWheel(const CPoint& /*where*/, const float& distance, const long& buttons) {
    if (!mouseEnabled || tag < 0) return false;
    owner.beginEdit(tag);
    const auto moved = static_cast<float>(
        wheelMoved(value, wheelStep, distance, pelmButtons(buttons), reversed, static_cast<double>(zoomFactor)));
    if (moved != value) {
        CControl::beginEdit();
        value = moved;
        reportedValue = value;
        if (listener != nullptr) listener->valueChanged(nullptr, this);
        CControl::endEdit();
        setDirty();
    }
    return true;
}

void PelmSlider::setReversed(bool isOn) {
    if (isOn == reversed) return;
    reversed = isOn;
    const long ends = isHorizontal() ? (kLeft | kRight) : (kTop | kBottom);
    const long origin = isHorizontal() ? (isOn ? kRight : kLeft) : (isOn ? kTop : kBottom);
    style = (style & ~ends) | origin;
    setDirty();
}

} // namespace pelm
