#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <cstdint>
#include <memory>

class WendrakeAudioProcessor;

/** Lum Vale's window, 210 x 627: nine parameter sliders with labels, the link button of the two input gains,
    the source placement view and the microphone view, the two logos, and the "Sources placement" window on a
    double-click. Follows the processor through its action messages and writes every user change back as a
    host-notified change. Created by the processor's createEditor; message thread only. */
class WendrakeAudioProcessorEditor : public juce::AudioProcessorEditor,
                                     public juce::ActionListener,
                                     public juce::Slider::Listener,
                                     public juce::Button::Listener {
public:
    static constexpr int kSliderWidth = 50;
    static constexpr int kLabelHeight = 16;
    static constexpr int kWidth = 210;
    static constexpr int kHeight = 627;

    /** The source placement seen from above: the polar grid, the pair at its centre, both sources and the main
        point; dragging moves the sources (distance, angle, divergence). */
    class CSrcSchema : public juce::Component {
    public:
        explicit CSrcSchema(WendrakeAudioProcessor& owner);
        void paint(juce::Graphics&) override;
        void mouseDown(const juce::MouseEvent&) override;
        void mouseDrag(const juce::MouseEvent&) override;
        void mouseUp(const juce::MouseEvent&) override;
        void mouseEnter(const juce::MouseEvent&) override { repaint(); }
        void mouseExit(const juce::MouseEvent&) override { repaint(); }
        void mouseMove(const juce::MouseEvent&) override { repaint(); }
        void mouseDoubleClick(const juce::MouseEvent&) override;

        /** The handle (0 main, 1 left, 2 right; 3 none) and drag mode (0 to 4; 7 none) a press would pick. */
        std::pair<int, int> pick(juce::Point<float> position, const juce::ModifierKeys& keys) const;
        juce::Point<float> mainPoint, leftSourcePoint, rightSourcePoint;
        float handleRadius = 1.0f, radius = 1.0f, centreX = 0.0f, centreY = 0.0f;
        int dragMode = 7, activeHandle = 3;

    private:
        float angleOf(juce::Point<float> p) const;
        float distanceOf(juce::Point<float> p) const;
        void gestures(bool begin);

        WendrakeAudioProcessor& processor;
        float dragOffsetA = 0.0f, dragOffsetB = 0.0f;
    };

    /** The microphone pair: the ruler, both microphones as arrows with their pickup patterns; dragging
        changes spacing (no key), angle (Shift) and directivity (Ctrl). */
    class CMicSchema : public juce::Component {
    public:
        explicit CMicSchema(WendrakeAudioProcessor& owner);
        void paint(juce::Graphics&) override;
        void mouseDown(const juce::MouseEvent&) override;
        void mouseDrag(const juce::MouseEvent&) override;
        void mouseUp(const juce::MouseEvent&) override;
        void mouseEnter(const juce::MouseEvent&) override { repaint(); }
        void mouseExit(const juce::MouseEvent&) override { repaint(); }
        void mouseMove(const juce::MouseEvent&) override { repaint(); }

        std::pair<int, int> pick(juce::Point<float> position, const juce::ModifierKeys& keys) const;
        float centreX = 0.0f, pixelsPerUnit = 1.0f, handleRadius = 1.0f;
        std::array<juce::Point<float>, 2> micPoints;
        int dragMode = 3, activeMic = 2;

    private:
        static int parameterOf(int mode);
        WendrakeAudioProcessor& processor;
        float dragOffset = 0.0f;
    };

    /** The large "Sources placement" window: one CSrcSchema on the processor, 400 to 5000 by 220 to 3000,
        native title bar; its close button hides it. */
    class CSrcSchemaPopup : public juce::DocumentWindow {
    public:
        explicit CSrcSchemaPopup(WendrakeAudioProcessor& owner);
        ~CSrcSchemaPopup() override;
        void closeButtonPressed() override { setVisible(false); }
        CSrcSchema& schema() { return content.schema; }

    private:
        struct CContent : juce::Component, juce::ActionListener {
            explicit CContent(WendrakeAudioProcessor& owner);
            ~CContent() override;
            void resized() override { schema.setBounds(5, 5, getWidth() - 10, getHeight() - 10); }
            void paint(juce::Graphics&) override;
            void actionListenerCallback(const juce::String& message) override;
            WendrakeAudioProcessor& processor;
            CSrcSchema schema;
        } content;
    };

    class CPopup;

    /** A slider whose value box, clicked, opens the value-entry window; a drag on the box moves nothing. */
    class CPopupSlider : public juce::Slider {
    public:
        explicit CPopupSlider(const juce::String& sliderName);
        ~CPopupSlider() override;
        /** After style, range and value are set: takes the value box's clicks and makes the window. */
        void attach(WendrakeAudioProcessor& owner, int parameterIndex);
        void mouseDown(const juce::MouseEvent&) override;
        void mouseDrag(const juce::MouseEvent&) override;
        void mouseUp(const juce::MouseEvent&) override;
        CPopup* getPopup() { return popup.get(); }
        juce::Label* getTextBox() { return textBox; }

    private:
        bool inTextBox(const juce::MouseEvent& e) const;
        std::unique_ptr<CPopup> popup;
        juce::Label* textBox = nullptr;
    };

    /** A popup slider that draws three sketches of what the top, middle and bottom of its range mean. */
    class CSliderWithSketches : public CPopupSlider {
    public:
        CSliderWithSketches(const juce::String& sliderName, int index);
        void paint(juce::Graphics&) override;

    private:
        int sketchIndex;
    };

    /** The value-entry window (130 x 104): prompt, editor, OK and Cancel; ended through a posted message. */
    class CPopup : public juce::DocumentWindow {
    public:
        CPopup(juce::Component& slider, WendrakeAudioProcessor& owner, int parameterIndex);
        ~CPopup() override;
        /** Shows the window modal around the slider with `text` selected; `done` gets true when accepted. */
        void run(const juce::String& text, std::function<void(bool accepted, juce::String text)> done);
        void closeButtonPressed() override;
        void inputAttemptWhenModal() override;
        /** Posts the end of the modal state with `result` (0 accepted, 1 refused). */
        void postExit(int result);
        juce::Label& prompt() { return content.label; }
        juce::TextEditor& editor() { return content.editor; }
        juce::TextButton& okButton() { return content.okButton; }
        juce::TextButton& cancelButton() { return content.cancelButton; }

    private:
        struct CContent : juce::Component, juce::Button::Listener, juce::TextEditor::Listener {
            CContent(CPopup& window, WendrakeAudioProcessor& owner, int parameterIndex);
            void resized() override;
            void paint(juce::Graphics&) override;
            void buttonClicked(juce::Button*) override;
            void textEditorReturnKeyPressed(juce::TextEditor&) override;
            void textEditorEscapeKeyPressed(juce::TextEditor&) override;
            juce::Label label;
            juce::TextEditor editor;
            juce::TextButton okButton, cancelButton;
            CPopup& window;
        };
        juce::Component& slider;
        CContent content;
    };

    explicit WendrakeAudioProcessorEditor(WendrakeAudioProcessor& owner);
    ~WendrakeAudioProcessorEditor() override;

    void paint(juce::Graphics&) override;
    void resized() override;
    void mouseUp(const juce::MouseEvent&) override;
    void mouseDoubleClick(const juce::MouseEvent&) override;
    void actionListenerCallback(const juce::String& message) override;
    void sliderValueChanged(juce::Slider*) override;
    void sliderDragStarted(juce::Slider*) override;
    void sliderDragEnded(juce::Slider*) override;
    void buttonClicked(juce::Button*) override;

    // The parts, for the tests.
    CPopupSlider* slider(int index) { return sliders[static_cast<std::size_t>(index)].get(); }
    CSrcSchema& sourceView() { return srcSchema; }
    CMicSchema& microphoneView() { return micSchema; }
    CSrcSchemaPopup& placement() { return *placementWindow; }
    juce::ImageButton& link() { return linkButton; }
    static juce::String informationText();

private:
    int indexOf(juce::Slider* s) const;

    WendrakeAudioProcessor& processor;
    std::array<std::unique_ptr<CPopupSlider>, 10> sliders;
    std::array<std::unique_ptr<juce::Label>, 9> labels;
    CSrcSchema srcSchema;
    CMicSchema micSchema;
    juce::TooltipWindow tooltipWindow;
    std::unique_ptr<CSrcSchemaPopup> placementWindow;
    juce::ImageButton linkButton;
    double gainOffset = 0.0;
    std::int32_t lastLinkedSlider = -1;
};
