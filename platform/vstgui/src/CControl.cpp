/*
 * Keeps a control's value in its range, tells whether it needs drawing again, and reports edits.
 * Gestures go to the editor through the frame, and changed values go to the listener.
 */
#include "platform/vstgui/CControl.h"

#include "platform/vstgui/AEffGUIEditor.h"
#include "platform/vstgui/CFrame.h"

#include <algorithm>

CControl::CControl(const CRect& controlSize, CControlListener* controlListener, long controlTag, CBitmap* bitmap)
    : CView(controlSize), listener(controlListener), tag(controlTag) {
    setBackground(bitmap);
}

void CControl::bounceValue() {
    value = std::clamp(value, vmin, vmax);
}

bool CControl::isDirty() const {
    // A value assigned directly also counts as dirty, without a call to setDirty().
    return dirty || value != oldValue;
}

void CControl::setDirty(bool isDirty) {
    dirty = isDirty;
    // Drawn: the value shown is the value now. Marked: drawn again whatever the value.
    oldValue = isDirty ? vmax + 1.0f : value;
}

void CControl::beginEdit() {
    if (frame != nullptr && frame->getEditor() != nullptr)
        frame->getEditor()->beginEdit(static_cast<VstInt32>(tag));
}

void CControl::endEdit() {
    if (frame != nullptr && frame->getEditor() != nullptr)
        frame->getEditor()->endEdit(static_cast<VstInt32>(tag));
}

void CControl::reportValue() {
    // Only a change since the last report reaches the listener, so moves that stay at the end of
    // the range are silent.
    if (value == reportedValue) return;
    reportedValue = value;
    if (listener != nullptr) listener->valueChanged(nullptr, this);
}

bool CControl::checkDefaultValue(long buttons) {
    // Control must be the only modifier held: with Shift added the test fails, while other mouse
    // buttons are masked out.
    if ((buttons & (kLButton | kModifierButtons)) != (kLButton | kControl)) return false;
    beginEdit();
    value = defaultValue;
    bounceValue();
    reportedValue = value + 1.0f; // the gesture is always reported
    reportValue();
    endEdit();
    return true;
}
