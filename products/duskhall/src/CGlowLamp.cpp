/*
 * Fades by being redrawn: each draw blends the picture at the current value, then lowers it;
 * without a picture the value stays as it is.
 */
#include "products/duskhall/CGlowLamp.h"

#include "platform/vstgui/CBitmap.h"

namespace duskhall {

CGlowLamp::CGlowLamp(const CRect& area, CBitmap* lamp) : CControl(area, nullptr, -1, lamp) {
    setMouseEnabled(false);
}

void CGlowLamp::draw(CDrawContext* context) {
    if (value > 0.0f && background != nullptr) {
        const auto alpha = static_cast<unsigned char>(value * 255.9f);
        background->drawAlphaBlend(context, size, {}, alpha);
        value -= kFadeStep;
    }
    oldValue = value;
    setDirty(false);
}

} // namespace duskhall
