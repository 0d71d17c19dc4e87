#pragma once

#include "platform/vstgui/CControl.h"

namespace duskhall {

/** The clip lamp: while its value is above 0 each draw shows the lamp picture with alpha
    trunc(value x 255.9) and takes 0.1 off the value, so a clip lights it fully and it fades out over ten
    redraws. Interface thread. */
class CGlowLamp : public CControl {
public:
    static constexpr float kFadeStep = 0.1f;
    CGlowLamp(const CRect& area, CBitmap* lamp);

    void draw(CDrawContext* context) override;
};

} // namespace duskhall
