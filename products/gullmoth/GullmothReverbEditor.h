#pragma once

#include "platform/vst2/AEffEditor.h"

/** The plug-in window of GullmothReverbEffect. Until its pictures exist it opens no window. */
class GullmothReverbEditor : public AEffEditor {
public:
    explicit GullmothReverbEditor(AudioEffect* owner) : AEffEditor(owner) {}
    void setParameter(int /*index*/, float /*value*/) {}
    void learnStateChanged(int /*index*/, bool /*isActive*/) {}
};
