#include "products/pelm-eq/PelmMultiStateButton.h"

#include "platform/vstgui/CBitmap.h"
#include "products/pelm-eq/PelmEditorBase.h"
#include "products/pelm-eq/PelmEffectBase.h"
#include "products/pelm-eq/PelmValueText.h"

#include <algorithm>

namespace pelm {

PelmMultiStateButton::PelmMultiStateButton(PelmEditorBase& editor, long buttonTag, const CRect& buttonSize,
                                           CBitmap* bitmap, int stateCount)
    : COnOffButton(buttonSize, &editor, buttonTag, bitmap), owner(editor), states(std::max(stateCount, 2)) {
    setTransparency(true);
    editor.bindControl(this, 0);
}

int PelmMultiStateButton::frameIndex() const {
    return buttonFrameIndex(value, states);
}

void PelmMultiStateButton::draw(CDrawContext* context) {
    if (background != nullptr) background->draw(context, size, {frameIndex() * frameWidth(), 0});
    setDirty(false);
}

CMouseEventResult PelmMultiStateButton::onMouseDown(CPoint& /*where*/, const long& buttons) {
    if ((buttons & kLButton) == 0 || !mouseEnabled) return kMouseEventNotHandled;
    if ((buttons & kModifierButtons) != 0 && listener != nullptr &&
        listener->controlModifierClicked(nullptr, this, buttons) != 0)
        return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
    click(pelmButtons(buttons));
    return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
}

void PelmMultiStateButton::click(int flags) {
    const bool isTagged = tag >= 0;
    if (isTagged) owner.beginEdit(tag);
    if (states == 2) {
        value = value > 0.0f ? 0.0f : 1.0f;
    } else {
        PelmEffectBase& effect = owner.getEffect();
        const auto index = static_cast<VstInt32>(tag);
        const int current =
            isTagged ? static_cast<int>(effect.integerValue(index)) : static_cast<int>(value * static_cast<float>(states - 1) + 0.1f);
        const int next = buttonSteppedIndex(current, states, flags, wrap);
        value = isTagged ? effect.toNormalised(index, static_cast<float>(next))
                         : static_cast<float>(untaggedButtonValue(next, states));
    }
    setDirty();
    reportedValue = value;
    if (listener != nullptr) listener->valueChanged(nullptr, this);
}

bool PelmMultiStateButton::onWheel(const CPoint& /*where*/, const float& distance, const long& /*buttons*/) {
    if (!mouseEnabled || tag < 0) return false;
    if (distance > 0.0f)
        click(kLeftButton);
    else if (distance < 0.0f)
        click(kLeftButton | pelm::kShift | kAlt);
    return true;
}

} // namespace pelm
