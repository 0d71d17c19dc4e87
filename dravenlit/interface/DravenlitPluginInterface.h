#pragma once

#include "dravenlit/core/Property.h"
#include "dravenlit/gui/Button.h"
#include "dravenlit/gui/Component.h"
#include "dravenlit/gui/Control.h"
#include "dravenlit/gui/Geometry.h"
#include "dravenlit/gui/Light.h"
#include "dravenlit/interface/GenericPluginInterface.h"

#include <string>

class DravenlitPluginInterface;

namespace gui {
class Gradient;
class Image;
class Label;
} // namespace gui

/** The modal frame of the framework's dialogs: covers the whole window and centres its picture in it. Owns its
    children. Interface thread. */
class GenericDialog : public gui::Dialog {
public:
    class Style : public gui::Component {
    public:
        explicit Style(gui::UserInterface& owningInterface) : Component(owningInterface) {}
        Property<std::string> backgroundImage{nullptr, "DialogGeneric.png"};
        gui::Button::Style* buttonStyle = nullptr; // not owned
        /** Where the first text column starts, relative to the picture. */
        Property<gui::BasicPoint<float>> textOrigin{nullptr, gui::BasicPoint<float>{124.0f, 29.0f}};
        /** Where texts of several lines wrap. */
        Property<int> textWidth{nullptr, 190};
    };

    /** A missing picture leaves the dialog empty (and unclickable), never failing. */
    GenericDialog(DravenlitPluginInterface& window, Style& style);
    ~GenericDialog() override;

    /** A one-line label at (x, y) from the text origin, passing clicks through. */
    gui::Label& addLabel(float x, float y, const std::string& text);
    gui::Image& picture() const { return *background; }

protected:
    gui::Image* background;
    DravenlitPluginInterface& window;
    Style& style;
};

/** What the About box tells beyond the version: set by the product, defaults from the build. month counts
    from 0 (January). */
struct AboutInformation {
    std::string emailAddress = "support@dravenlit.com";
    std::string webAddress;
    std::string legalText = "Copyright (c) Dravenlit. All rights reserved.";
    std::string secondLegalText;
    int month = 0;
    int day = 1;
    int year = 2024;
    /** The date this library was compiled. */
    static AboutInformation ofThisBuild();
};

/** The About box; a click on it closes it (deleted through the window's command -3). */
class AboutDialog : public GenericDialog {
public:
    static constexpr const char* kDefaultSecondLegalText = "VST Plugin Technology by Steinberg";
    static constexpr int kWordSizeOpacity = 160;

    AboutDialog(DravenlitPluginInterface& window, Style& style, const AboutInformation& information);

    /** "%s %d, %d"; a month below 0 reads January, above 11 December. */
    static std::string dateText(int month, int day, int year);
    /** "(64-bit)" or "(32-bit)", the build's own word size. */
    static std::string wordSizeText();

    void clicked() override;

private:
    void pictureClicked() { clicked(); }
};

/** The maker's window base between the generic window and the product windows: the shared look (animator,
    button, light and dialog styles), the help-hint label, the value pop-up's appearance, the MIDI learn
    overlay, the About box and the background. A product window's constructor runs the generic constructor,
    then createAnimatorAndStyles, builds its controls and ends with buildCommonControls. Interface thread. */
class DravenlitPluginInterface : public GenericPluginInterface {
public:
    using GenericPluginInterface::GenericPluginInterface;
    ~DravenlitPluginInterface() override;

    static constexpr int kAnimatorFrameRate = 15;
    static constexpr float kHelpHintGap = 10.0f;

    /** "Background.png" when the resource exists, else empty. */
    static std::string backgroundImageName();

    void createAnimatorAndStyles();
    virtual void buildCommonControls();
    virtual void styleValueDisplay(ParameterValueDisplay& display);
    /** Its right edge 10 points left of the help button's centre, or at the window's right edge. */
    void positionHelpHint();

    void createAboutDialog() override;
    AbstractMidiLearnController* createMidiLearnController() override;
    gui::MultiLabel* helpHintLabel() const override { return hintLabel; }
    void windowResized() override { positionHelpHint(); }
    void showBackground() override;
    /** The About box's addresses, legal texts and build date. */
    virtual AboutInformation aboutInformation() const;

    /** Deletes the product's controls, the frontmost first and each parent before what it leaves of its
        children, while the product window and the animator still stand: displays and meters use the animator to
        their end, and knobs and editors end their gestures through the window. Keeps what the generic window
        still touches (its value pop-up, the controls holding top-bar buttons) and ownedElsewhere (a control
        its owner deletes). The help-hint label and the MIDI learn overlay are forgotten. A product window's
        destructor calls it; every pointer it keeps into its controls is stale afterwards. */
    void deleteControls(const gui::Control* ownedElsewhere = nullptr);

    const gui::Gradient* backgroundGradient = nullptr; // not owned
    gui::Button::Style* dialogButtonStyle = nullptr;   // components of the user interface
    gui::Button::Style* removeButtonStyle = nullptr;
    GenericDialog::Style* dialogStyle = nullptr;
    gui::MultiLabel* hintLabel = nullptr; // a child of the root
    gui::Light::Style* lightStyle = nullptr;
};
