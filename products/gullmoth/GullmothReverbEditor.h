#pragma once

#include "platform/vstgui/AEffGUIEditor.h"
#include "platform/vstgui/CControl.h"

#include <array>
#include <atomic>
#include <map>

class CBitmap;
class GullmothReverbEffect;
class LearnFrame;

/** The plug-in window of GullmothReverbEffect: a 500 x 402 picture with four knobs, two switches and an about
    area, and the outline of the control waiting for MIDI learn. Made by the effect's constructor and deleted
    with it; the window exists between open and close. Window calls run on the host's interface thread;
    setParameter and learnStateChanged may come from the audio thread and only record what idle() applies. */
class GullmothReverbEditor : public AEffGUIEditor {
public:
    static constexpr int kWidth = 500;
    static constexpr int kHeight = 402;
    static constexpr long kAboutTag = 7;

    explicit GullmothReverbEditor(GullmothReverbEffect* owner);
    ~GullmothReverbEditor() override;

    bool open(void* ptr) override;
    void close() override;
    void idle() override;
    /** Any thread: the control of index shows value (normalised) from the next idle. */
    void setParameter(VstInt32 index, float value) override;
    /** Any thread: the outline moves to index (or goes) from the next idle. */
    void learnStateChanged(VstInt32 index, bool isActive);

    /** For tests: the control of a tag (null while closed). */
    CControl* control(long tag) const;
    LearnFrame* learnFrame() const;

private:
    class Listener : public CControlListener {
    public:
        explicit Listener(GullmothReverbEditor& owner) : editor(owner) {}
        void valueChanged(CDrawContext* context, CControl* control) override;
        long controlModifierClicked(CDrawContext* context, CControl* control, long button) override;

    private:
        GullmothReverbEditor& editor;
    };

    GullmothReverbEffect* gullmoth;
    CBitmap* background;
    std::map<long, CControl*> controls;
    Listener listener{*this};
    std::atomic<bool> isOpen{false};
    // What the audio thread recorded for idle(): the values by index with a bit each, and the learn outline.
    std::array<std::atomic<float>, 6> pendingValues{};
    std::atomic<unsigned> pendingMask{0};
    std::atomic<int> pendingHighlight{-1};
    std::atomic<bool> isHighlightPending{false};
};
