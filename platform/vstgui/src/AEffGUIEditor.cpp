/*
 * Connects a plug-in effect with the frame that shows its interface. Idle time, keys and wheel
 * notches from the host go inward to the frame, while edit gestures and parameter changes go
 * outward to the effect. Without a frame or an effect these forwarding calls do nothing.
 */
#include "platform/vstgui/AEffGUIEditor.h"

#include "platform/vst2/AudioEffectX.h"
#include "platform/vstgui/CFrame.h"

AEffGUIEditor::AEffGUIEditor(AudioEffect* owner) : AEffEditor(owner) {
    if (owner != nullptr) owner->setEditor(this);
}

bool AEffGUIEditor::getRect(ERect** editorRect) {
    *editorRect = &rect;
    return true;
}

bool AEffGUIEditor::open(void* ptr) {
    systemWindow = ptr;
    return true;
}

void AEffGUIEditor::close() {
    systemWindow = nullptr;
}

void AEffGUIEditor::idle() {
    if (frame != nullptr) frame->idle();
}

bool AEffGUIEditor::setKnobMode(VstInt32 mode) {
    knobMode = mode;
    return true;
}

bool AEffGUIEditor::onKeyDown(VstKeyCode& keyCode) {
    return frame != nullptr && frame->keyDown(keyCode) == 1;
}

bool AEffGUIEditor::onWheel(float distance) {
    // The host hands over the notches only: the modifiers are the ones held now.
    return frame != nullptr &&
           frame->mouseWheel(frame->getMouseLocation(), distance, frame->getCurrentModifiers());
}

void AEffGUIEditor::beginEdit(VstInt32 index) {
    // The cast yields null for a missing effect as well as for one that isn't an AudioEffectX;
    // either way the gesture is dropped.
    if (auto* x = dynamic_cast<AudioEffectX*>(effect)) x->beginEdit(index);
}

void AEffGUIEditor::endEdit(VstInt32 index) {
    if (auto* x = dynamic_cast<AudioEffectX*>(effect)) x->endEdit(index);
}

void AEffGUIEditor::automate(VstInt32 index, float value) {
    if (effect != nullptr) effect->setParameterAutomated(index, value);
}
