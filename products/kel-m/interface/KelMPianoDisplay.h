#pragma once

#include "dravenlit/interface/EQController.h"
#include "dravenlit/interface/ParameterValueDisplay.h"
#include "dravenlit/interface/PianoDisplay.h"

#include <array>
#include <vector>

namespace gui {
class Animator;
class Label;
class Timer;
} // namespace gui

/** The piano strip along the bottom of the equaliser's curve display, on the curve editor's frequency axis.
    Every band in use has a marker on the key nearest to its frequency; dragging a marker moves the selected
    bands in exact semitone steps, a double click on a key creates a band at that note, and a note label names
    the key under the pointer (over the strip or over the curve display). Hovering a marker shows the band's
    value pop-up with the note and its deviation in cents. Owned by the window's control tree, beside the
    curve editor, which outlives it; interface thread. */
class KelMPianoDisplay : public PianoDisplay, public ParameterValueDisplay::Listener {
public:
    static constexpr float kHeight = 52.0f;
    static constexpr int kNoteDelayMs = 150;
    static constexpr float kLabelMinimumWidth = 36.0f;
    static constexpr std::size_t kBandCount = 24;
    /** MIDI note 0 in Hz, and the semitone as a natural logarithm. */
    static constexpr float kNoteZeroHz = 8.175799f;
    static constexpr float kSemitoneLn = 0.057762265f;
    /** Markers of white keys sit this far above the strip's bottom. */
    static constexpr float kWhiteMarkerLift = 32.0f;
    static constexpr int kPopupLines = 3;

    enum DragState : int { kIdle = 0, kPressedOnNewBand = 1, kDraggingBands = 2, kPressedOnKeyboard = 3 };

    /** What the strip needs of the window's band value pop-up. */
    class PopupHost {
    public:
        virtual ~PopupHost() = default;
        virtual ParameterValueDisplay& valueDisplay() = 0;
        /** The window's own handling of the pop-up's lines; the strip's runs after it. */
        virtual ParameterValueDisplay::Listener& popupListener() = 0;
        /** Places the pop-up beside a rectangle in window points. */
        virtual void positionValueDisplay(gui::BasicRect<float> windowRect) = 0;
    };

    /** The fade of one band's marker: its level is the marker's opacity. */
    struct BandHighlight {
        bool shown = false;
        int fadeFlags = 1;
        int normalLevel = 128;
        int highlightLevel = 255;
        int level = 128;
    };

    /** animator and popups may be null (changes then apply at once; no pop-up). */
    KelMPianoDisplay(gui::UserInterface& userInterface, EQController& editor, gui::Animator* windowAnimator,
                     PopupHost* popups);
    ~KelMPianoDisplay() override;

    void propertyChanged(AbstractProperty& property) override;
    void mouseDown(int button, gui::BasicPoint<float> point, int flags) override;
    void mouseExited() override;
    void mouseMove(gui::BasicPoint<float> point, int flags) override;
    void mouseUp(int button, gui::BasicPoint<float> point, int flags) override;
    void draw(gui::Canvas& canvas) override;
    void renderMask(gui::Bitmap& bitmap) override;

    // ParameterValueDisplay::Listener: the window's handling, then the strip's line and placement.
    void valueEdited(ParameterValueDisplay& display, int line, float value) override;
    bool canEditLine(ParameterValueDisplay& display, int line) override;
    bool parseLine(ParameterValueDisplay& display, int line, const std::string& text, float& value) override;
    void displayUpdated(ParameterValueDisplay& display) override;

    /** Empty for a free band. */
    gui::BasicRect<float> markerRect(EQController::Curve& band) const;
    void setHoveredBand(EQController::Curve* band);
    void startBandDrag();
    /** phase 0 begins the band's frequency edit, 1 sets the semitone nearest to frequencyHz, 2 ends it. */
    void setBandFrequency(int phase, EQController::Curve& band, float frequencyHz);
    /** kNoHighlight hides the note. */
    void showNote(int note);
    /** The note whose key lies under x (points of the strip). */
    int noteAtX(float x) const;
    /** 12 log2 (f / kNoteZeroHz) rounded half away from zero; 0 for a frequency that is not positive. */
    static int nearestNote(float frequencyHz);
    static float noteFrequency(int note);

    const gui::Label& label() const { return *noteLabel; }
    const std::vector<int>& bandsBeingDragged() const { return dragged; }

    Property<bool> showMouseNote{this, false};
    EQController::Curve* hoveredBand = nullptr;
    std::array<BandHighlight, kBandCount> bandHighlights;
    EQController& controller;
    int pendingNote = kNoHighlight;
    gui::BasicPoint<float> pressPoint;
    int dragState = kIdle;
    std::array<float, kBandCount> dragStartX{};

private:
    void noteTimerFired();
    void editorMouseMoved(void* sender);
    void editorMouseExited();
    /** A strip x as the editor's x, through the window. */
    float editorX(float x) const;
    float stripX(float editorXPosition) const;
    void fadeHighlight(std::size_t band, bool on);

    gui::Animator* animatorPtr;
    PopupHost* popupHost;
    gui::Label* noteLabel;
    gui::Timer* noteTimer;
    /** The bands whose frequency edit the running drag began: exactly these get its end. */
    std::vector<int> dragged;
};
