#pragma once

#include "dravenlit/gui/MultiLabel.h"

#include <cstdint>
#include <string>
#include <vector>

class AbstractPluginParameter;

namespace gui {
class PopupButton;
class Timer;
class ValueControl;
} // namespace gui

/** The value pop-up: a label whose title line names the parameter under the pointer or being edited and whose
    further lines show one value each; a double click on a value line types a new value. Made by the window as
    a child of the root control, hidden (opacity 0) until shown; the window answers for its lines. Interface
    thread. */
class ParameterValueDisplay : public gui::MultiLabel {
public:
    /** What answers for the lines: the window. Line n of the label is entry n - 1 of lines. */
    class Listener {
    public:
        virtual ~Listener() = default;
        virtual void valueEdited(ParameterValueDisplay& display, int line, float value) = 0;
        virtual bool canEditLine(ParameterValueDisplay& display, int line) = 0;
        virtual bool parseLine(ParameterValueDisplay& display, int line, const std::string& text, float& value) = 0;
        virtual void displayUpdated(ParameterValueDisplay& display) = 0;
    };

    struct Line {
        const AbstractPluginParameter* parameter = nullptr; // not owned
        float value = 0.0f;
        bool editing = false;
    };

    static constexpr int kLineCapacity = 5;
    static constexpr int kHideDelayMs = 1000;

    explicit ParameterValueDisplay(gui::UserInterface& owningInterface);
    ~ParameterValueDisplay() override;

    /** Only while no line is typed: a new content unless the pop-up holds parameters now. */
    void addParameter(Listener& owner, const AbstractPluginParameter& parameter);
    /** The value control that stands for control: itself, or for a popup button the item it shows (its
        first item when none is chosen); null when there is none. */
    static gui::ValueControl* shownControl(gui::Control& control);
    /** The parameter of control's shown control, when that is bound to one (index ≥ 0 and known to the
        window's core); for a popup button the pop-up then stands beside the button too. */
    void addControl(Listener& owner, gui::Control& control, const AbstractPluginParameter* parameter);
    /** A value control or popup button of the window: popup buttons are held open while a line is typed. */
    void attachControl(gui::Control& control);
    void componentDeleted(gui::Component& dying) override;
    /** force 1 shows even while a line is typed. */
    void updateVisibility(int force);
    void fadeIn();
    void restartHideTimer();
    void updateValueTexts();
    void editLine(int line);
    /** Drops the content unless a line is typed or the pointer is over the pop-up. */
    void dropContent();

    void mouseEntered() override;
    void mouseExited() override;
    bool canEditLine(int line) const override;
    /** The whole box: the window places the pop-up by its content bounds and gives it their size. */
    gui::BasicRect<float> contentBounds() const override;

    std::vector<Line> lines;
    bool active = false;
    bool keepAfterEdit = false;
    bool shown = false;
    Listener* listener = nullptr;
    /** The popup button whose item is shown; null for a plain control. */
    gui::PopupButton* currentPopup = nullptr;

protected:
    void fireTextEdited() override;
    void fireEditingEnded() override;

private:
    void hideTimerTick();
    bool isTyping() const { return editingLine() >= 0; }

    void dropNow();

    gui::Timer* hideTimer;
    std::vector<gui::Control*> controls; // not owned; a dying one is forgotten
    bool holdingPopups = false;
};
