#pragma once

#include "platform/vst2/AEffect.h"

class AudioEffect;

/** A plug-in's editor, shaped as the classic SDK class. The effect owns it (AudioEffect::setEditor) and calls
    it from the dispatcher on the host's interface thread. Here the host's parent window is an X11 window id
    carried as an integer in a pointer. */
class AEffEditor {
public:
    explicit AEffEditor(AudioEffect* owner = nullptr) : effect(owner) {}
    virtual ~AEffEditor() = default;

    AEffEditor(const AEffEditor&) = delete;
    AEffEditor& operator=(const AEffEditor&) = delete;

    virtual AudioEffect* getEffect() { return effect; }
    /** Points *rect at the editor's own rectangle; rect is never null here. */
    virtual bool getRect(ERect** rect) {
        *rect = nullptr;
        return false;
    }
    /** ptr: the parent X11 window id (std::uintptr_t carried as a pointer). The default only remembers it. */
    virtual bool open(void* ptr) {
        systemWindow = ptr;
        return false;
    }
    virtual void close() { systemWindow = nullptr; }
    virtual bool isOpen() { return systemWindow != nullptr; }
    virtual void idle() {}
    /** Answer true when the key was used, so that the host does not act on it as well. */
    virtual bool onKeyDown(VstKeyCode& /*keyCode*/) { return false; }
    virtual bool onKeyUp(VstKeyCode& /*keyCode*/) { return false; }
    virtual bool onWheel(float /*distance*/) { return false; }
    /** mode: 0 circular, 1 relative circular, 2 linear. */
    virtual bool setKnobMode(VstInt32 /*mode*/) { return false; }

protected:
    AudioEffect* effect;
    void* systemWindow = nullptr;
};
