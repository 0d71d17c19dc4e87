#pragma once

#include "dravenlit/core/NotifyEvent.h"
#include "dravenlit/core/Property.h"
#include "dravenlit/gui/Button.h"
#include "dravenlit/gui/Geometry.h"
#include "dravenlit/gui/Overlay.h"
#include "dravenlit/interface/MidiControlManager.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class GenericPluginInterface;

namespace gui {
class Bitmap;
class Canvas;
class ImageLabel;
class SelectButton;
class Text;
class ValueControl;
} // namespace gui

/** What the window asks of its MIDI learn overlay beyond the overlay itself. */
class AbstractMidiLearnController : public gui::Overlay {
public:
    using gui::Overlay::Overlay;
    /** A control of the window was bound to another parameter. */
    virtual void bindingsChanged() = 0;
    virtual void controllerMapChanged() = 0;
    /** The window assigned a controller the processor reported. */
    virtual void refresh() = 0;
};

/** The MIDI learn mode over the whole window: dims it, shows the learnable controls through, tags each bound
    one with its controller number and lets the user pick the target that the next controller moved is learnt
    for. Keeps no binding itself: every binding lives in the process-wide controller map. Made when the
    window's learn switch turns on, deleted after it turns off. Interface thread. */
class MidiLearnController : public AbstractMidiLearnController {
public:
    static constexpr int kCompactWidth = 700;
    static constexpr const char* kInstructionText = "Click a control to activate it for MIDI Learn mode";
    static constexpr const char* kTargetPrefixText = "Move a slider/knob on your MIDI controller to associate it to: ";
    static constexpr const char* kCompactTargetPrefixText = "Move a MIDI control to associate it to: ";
    static constexpr std::int32_t kAdditionalTargetBase = 0x100000;

    /** Stands in for a parameter without a control of its own; the overlay owns it. */
    class ParameterGhostControl {
    public:
        explicit ParameterGhostControl(std::int32_t id) : parameterId(id) {}
        virtual ~ParameterGhostControl() = default;
        virtual void draw(gui::Canvas& canvas) = 0;
        /** Overlay coordinates. */
        virtual gui::BasicRect<float> bounds() const = 0;
        virtual bool isVisible() const { return true; }
        std::int32_t parameterId;
    };

    /** Where a target's tag goes and what it reads; overlay coordinates. */
    struct Tag {
        gui::BasicRect<float> rect;
        std::string text;
        bool mirroredHorizontally = false;
        bool mirroredVertically = false;
        /** The selected, bound target's tag, widened for the clear button. */
        bool wide = false;
        gui::BasicPoint<float> textPosition;
        gui::BasicPoint<float> clearButtonPosition;
    };

    /** Images by resource name; a missing one leaves that picture empty. The overlay covers the window's root
        and takes as targets the controls bound to parameters, the highest parameter first. */
    MidiLearnController(GenericPluginInterface& window, gui::Button::Style* closeButtonStyle,
                        gui::Button::Style* clearButtonStyle, const std::string& tagImageName,
                        const std::string& labelImageName);
    ~MidiLearnController() override;

    void setCompactTexts(bool compact);
    /** index -1 clears the selection. */
    void select(int index, bool ghost);
    /** The learn id of targets[index]: its parameter, else its entry of the control manager, else -1. */
    std::int32_t targetId(int index) const;
    /** A further learnable control (a control manager's entry, say). */
    void addLearnTarget(gui::ValueControl& control);
    void addGhostControl(std::unique_ptr<ParameterGhostControl> ghost);
    /** None when the target shows no tag now (unbound and not selected, hidden, without an id, or another
        target is selected). */
    std::optional<Tag> tagOf(int index, bool ghost) const;
    /** The display name of a learn id; empty for one that fits no range. */
    std::string targetName(std::int32_t id) const;

    void bindingsChanged() override;
    void controllerMapChanged() override;
    void refresh() override;

    void propertyChanged(AbstractProperty& property) override;
    int alphaAt(gui::BasicPoint<float> point) const override;
    void mouseDown(int button, gui::BasicPoint<float> point, int flags) override;
    void draw(gui::Canvas& canvas) override;
    void resized() override;
    void componentDeleted(gui::Component& dying) override;

    gui::ImageLabel& instructionLabel() const { return *label; }
    gui::Button& closeButtonControl() const { return *closeButton; }
    gui::Button& clearButtonControl() const { return *clearButton; }
    const std::vector<gui::ValueControl*>& learnTargets() const { return targets; }
    int selection() const { return selectedIndex; }
    bool selectionIsGhost() const { return selectedIsGhost != 0; }
    std::int32_t selectionController() const { return selectedController; }

    Property<gui::BasicPoint<float>> closeButtonInset{this, gui::BasicPoint<float>{0.0f, 0.0f}};
    Property<std::string> instructionText{this};
    Property<std::string> targetPrefixText{this};
    Property<gui::BasicPoint<float>> tagTextOffset{this, gui::BasicPoint<float>{0.0f, 0.0f}};
    Property<gui::BasicPoint<float>> clearButtonOffset{this, gui::BasicPoint<float>{0.0f, 0.0f}};
    NotifyEvent bandChoiceChanged;
    /** A product's band chooser (value 0: the active band) and its label; null without. */
    gui::SelectButton* bandChooser = nullptr;
    gui::Control* bandLabel = nullptr;
    /** The control manager's entries, whose controls learn as kEntryTargetBase + index; null without. */
    const std::vector<MidiControlManager::ControlEntry>* controlEntries = nullptr;

private:
    std::int32_t idOf(int index, bool ghost) const;
    /** The target's rectangle in overlay coordinates; false when it does not show. */
    bool targetRect(int index, bool ghost, gui::BasicRect<float>& rect) const;
    /** Whether the stored number changed. */
    bool updateSelectedController();
    void placeCloseButton();
    /** The label is as wide as its picture: the bar's picture is its source stretched to the overlay's width. */
    void stretchLabelPicture();
    void closeClicked();
    void clearClicked();
    void drawTag(gui::Canvas& canvas, int index, bool ghost);
    gui::BasicPoint<float> toOverlay(const gui::Control& control, gui::BasicPoint<float> point) const;

    GenericPluginInterface& window;
    gui::Button* closeButton;
    gui::ImageLabel* label;
    std::unique_ptr<gui::Bitmap> labelSource;
    std::unique_ptr<gui::Bitmap> tagImage;
    std::unique_ptr<gui::Text> tagText;
    std::int32_t selectedIndex = -1;
    std::int32_t selectedController = -1;
    std::int32_t selectedIsGhost = 0;
    std::vector<gui::ValueControl*> targets;
    std::vector<std::unique_ptr<ParameterGhostControl>> ghostControls;
    gui::Button* clearButton;
};
