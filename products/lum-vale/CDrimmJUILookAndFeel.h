/*
 * Gives JUCE widgets their shared appearance by overriding the hooks that JUCE calls while it
 * paints and lays out components; hooks not overridden keep LookAndFeel_V2's behaviour. Text
 * passes through two steps: a widget hook names a font, then JUCE resolves its face through
 * getTypefaceForFont. JUCE asks only the default look and feel for that face, so this object must
 * be installed as the default before text is drawn.
 */
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** Lum Vale's look and feel: a dark-grey, embossed style with the Tahoma typeface. One instance per process,
    made on first use and installed by the plug-in factory as JUCE's default; message thread only. */
class CDrimmJUILookAndFeel : public juce::LookAndFeel_V2 {
public:
    /* Colours are 0xAARRGGBB and opaque: kSand, 0xffefb471, is alpha 255, red 239, green 180, blue
       113. */
    static constexpr juce::uint32 kWell = 0xff101010;
    static constexpr juce::uint32 kDarkGrey = 0xff505050;
    static constexpr juce::uint32 kMidGrey = 0xff787878;
    static constexpr juce::uint32 kLightGrey = 0xffb0b0b0;
    static constexpr juce::uint32 kSand = 0xffefb471;
    static constexpr juce::uint32 kDeepRed = 0xff900000;
    static constexpr juce::uint32 kDarkYellow = 0xffb9b000;
    static constexpr juce::uint32 kBlack = 0xff000000;
    static constexpr float kFontHeight = 11.3f;

    /* Callers borrow the reference; JUCE does not take ownership of a default look and feel
       either. */
    static CDrimmJUILookAndFeel& instance();

    CDrimmJUILookAndFeel();
    ~CDrimmJUILookAndFeel() override;

    /** The default sans-serif face and "Tahoma" are Wine's Tahoma where it is installed. */
    juce::Typeface::Ptr getTypefaceForFont(const juce::Font&) override;
    void drawButtonBackground(juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                              bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    juce::Font getTextButtonFont(juce::TextButton&, int buttonHeight) override;
    void drawButtonText(juce::Graphics&, juce::TextButton&, bool shouldDrawButtonAsHighlighted,
                        bool shouldDrawButtonAsDown) override;
    void drawAlertBox(juce::Graphics&, juce::AlertWindow&, const juce::Rectangle<int>& textArea,
                      juce::TextLayout&) override;
    void drawScrollbarButton(juce::Graphics&, juce::ScrollBar&, int width, int height, int buttonDirection,
                             bool isScrollbarVertical, bool isMouseOverButton, bool isButtonDown) override;
    void drawScrollbar(juce::Graphics&, juce::ScrollBar&, int x, int y, int width, int height,
                       bool isScrollbarVertical, int thumbStartPosition, int thumbSize, bool isMouseOver,
                       bool isMouseDown) override;
    /* A floor in pixels that keeps the thumb easy to grab: showing 1/50 of the content on a
       100-pixel track would give 2, which JUCE raises to 13. */
    int getMinimumScrollbarThumbSize(juce::ScrollBar&) override { return 13; }
    int getDefaultScrollbarWidth() override { return 13; }
    int getScrollbarButtonSize(juce::ScrollBar&) override;
    juce::Path getTickShape(float height) override;
    void drawPopupMenuBackground(juce::Graphics&, int width, int height) override;
    void drawPopupMenuItem(juce::Graphics&, const juce::Rectangle<int>& area, bool isSeparator, bool isActive,
                           bool isHighlighted, bool isTicked, bool hasSubMenu, const juce::String& text,
                           const juce::String& shortcutKeyText, const juce::Drawable* icon,
                           const juce::Colour* textColour) override;
    /* V2's item sizing measures text with this font, so drawPopupMenuItem has to draw with the
       same one or long entries may not fit. */
    juce::Font getPopupMenuFont() override { return font(); }
    void drawPopupMenuUpDownArrow(juce::Graphics&, int width, int height, bool isScrollUpArrow) override;
    void drawComboBox(juce::Graphics&, int width, int height, bool isButtonDown, int buttonX, int buttonY,
                      int buttonW, int buttonH, juce::ComboBox&) override;
    juce::Font getComboBoxFont(juce::ComboBox&) override { return font(); }
    /* JUCE passes a position from 0 to 1 and angles in radians clockwise from the top; the pointer
       sits at start + position * (end - start), so 0.5 between 4 and 8 is 6. */
    void drawRotarySlider(juce::Graphics&, int x, int y, int width, int height, float sliderPosProportional,
                          float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;
    void layoutFilenameComponent(juce::FilenameComponent&, juce::ComboBox* filenameBox,
                                 juce::Button* browseButton) override;

    /** "Tahoma" at 11.3: Wine's Tahoma where fonts-wine is installed, else the face fontconfig matches. */
    static juce::Font font();
};
