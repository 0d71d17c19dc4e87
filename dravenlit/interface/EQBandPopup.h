#pragma once

#include "dravenlit/gui/Button.h"
#include "dravenlit/interface/EQController.h"
#include "dravenlit/interface/ParameterValueDisplay.h"

namespace gui {
class Label;
}

/** The value pop-up of the EQ curve editor: the frequency, optionally the note, the gain and the Q of one
   band beside that band's handle. A line takes a typed value, Ctrl+click resets it, and a drag that starts on
   it goes on in the editor. Made by the editor on first use (or by the product, which may add a solo button)
   and owned by it; the editor answers for its lines. Interface thread. */
class EQController::EQParameterValueDisplay : public ParameterValueDisplay {
public:
    /** Holds a solo of the pop-up's band from its press until the editor's release ends it. */
    class SoloButton : public gui::Button {
    public:
        SoloButton(EQParameterValueDisplay& owner, gui::Button::Style* look);
        ~SoloButton() override;

        void mouseDown(int button, gui::BasicPoint<float> point, int flags) override;
        /** The editor's solo ended: the button lets go of its press. */
        void release();
        bool isHolding() const { return holding; }

    private:
        EQParameterValueDisplay& popup;
        bool holding = false;
    };

    static constexpr float kHintWidth = 39.0f;
    static constexpr int kRefreshedOpacity = 240;

    explicit EQParameterValueDisplay(EQController& owner);
    ~EQParameterValueDisplay() override;

    /** Lines for the band: frequency, the note while the editor shows note names, the gain for a gain shape,
        always a Q line (without a parameter for a band that has no Q). */
    virtual void setBand(int band);
    /** Whether the lines no longer fit the band (another shape, a Q that came or went). */
    virtual bool needsRebuild(int band) const;
    virtual void showBandValues(int band);

    /** The pop-up takes over the button and places it at the right edge, soloButtonMargin away. */
    void setSoloButton(gui::Control* button);
    gui::Control* soloControl() const { return soloButton; }
    /** Whether a solo that the solo button started is held now. */
    bool isSoloHeld() const;
    /** The solo button goes away or lets go while a solo runs: the editor ends it. */
    void endHeldSolo();
    void layoutHint();

    void mouseDown(int button, gui::BasicPoint<float> point, int flags) override;
    void mouseMove(gui::BasicPoint<float> point, int flags) override;
    void mouseUp(int button, gui::BasicPoint<float> point, int flags) override;
    void mouseEntered() override;
    void mouseExited() override;
    void doubleClicked() override;
    void resized() override;
    /** Leaves room for the hint beside the last line. */
    float contentWidth() const override;
    void componentDeleted(gui::Component& dying) override;

    Property<bool> showNote{nullptr, false};
    /** "Ctrl" beside the Q line: Ctrl+drag changes the Q. */
    gui::Label* modifierHint; // owned
    /** The curve editor; the label's text field stays reachable as MultiLabel::editor(). */
    EQController& editor;
    bool building = false;
    bool pressPending = false;
    gui::BasicPoint<float> pressPoint;
    float soloButtonMargin = 0.0f;

private:
    void soloEnded();

    gui::Control* soloButton = nullptr; // owned
    bool interacting = false;
};
