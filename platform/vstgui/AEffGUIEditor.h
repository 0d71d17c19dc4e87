#pragma once

#include "platform/vst2/AEffEditor.h"

class CFrame;

/** The editor base of VSTGUI plug-ins: the editor's rectangle, the frame that open() makes in the host's
   window and close() deletes (in the subclass), idle from the host's effEditIdle, the edits of its controls
   sent through the effect, and the knob mode. Registers itself with its effect, which sets the has-editor
   flag. Host window calls arrive on the host's interface thread. */
class AEffGUIEditor : public AEffEditor {
public:
    explicit AEffGUIEditor(AudioEffect* effect);
    ~AEffGUIEditor() override = default;

    bool getRect(ERect** rect) override;
    bool open(void* ptr) override;
    void close() override;
    /** Turns the frame: its events, the thread's due timers, and redrawing what changed. */
    void idle() override;
    bool setKnobMode(VstInt32 mode) override;
    /** The host's keys go to the frame's focus view; true when it used them. */
    bool onKeyDown(VstKeyCode& keyCode) override;
    /** The host's wheel goes to the view under the pointer's last place in the frame, with the modifiers
        held. */
    bool onWheel(float distance) override;
    static VstInt32 getKnobMode() { return knobMode; }

    /** A parameter of the effect changed (any thread, see the subclass). */
    virtual void setParameter(VstInt32 /*index*/, float /*value*/) {}
    /** A control's edit gesture, through the effect to the host. */
    virtual void beginEdit(VstInt32 index);
    virtual void endEdit(VstInt32 index);
    /** A control's new value: the effect's setParameterAutomated. */
    virtual void automate(VstInt32 index, float value);

    CFrame* getFrame() const { return frame; }

protected:
    ERect rect{};
    CFrame* frame = nullptr;

private:
    static inline VstInt32 knobMode = 0; // 0 circular, 1 relative circular, 2 linear
};
