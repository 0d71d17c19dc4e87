/*
 * Sliders whose value box opens a small window for typing a number, with a variant that paints
 * sketches beside its scale. attach links the slider to its text box and builds the window; a
 * click in the box calls run, which does not wait for the answer. A button or key posts a result
 * message, the message ends the modal state, and the callback given to run then sets the slider.
 * Result 0 accepts and 1 cancels.
 */
#include "products/lum-vale/CDrimmJUILookAndFeel.h"
#include "products/lum-vale/LumValeDrawing.h"
#include "products/lum-vale/WendrakeAudioProcessor.h"
#include "products/lum-vale/WendrakeAudioProcessorEditor.h"

#include <cmath>

using Editor = WendrakeAudioProcessorEditor;

namespace {

constexpr int kPopupWidth = 130;
constexpr int kPopupHeight = 104;

/** Ends a component's modal state when delivered, if the component still exists. */
class CExitModalStateMessage : public juce::Message {
public:
    CExitModalStateMessage(juce::Component* target, std::int32_t result) : component(target), returnValue(result) {}
    juce::WeakReference<juce::Component> component;
    std::int32_t returnValue;
};

/** Delivers the exit messages on the message thread. */
class ExitMessageReceiver : public juce::MessageListener {
public:
    // Built on first use and kept until the program or library ends, so a posted message does not
    // depend on the popup for its receiver.
    static ExitMessageReceiver& instance() {
        static ExitMessageReceiver receiver;
        return receiver;
    }
    void handleMessage(const juce::Message& message) override {
        if (const auto* exit = dynamic_cast<const CExitModalStateMessage*>(&message))
            if (auto* target = exit->component.get())
                target->exitModalState(exit->returnValue);
    }
};

} // namespace

// ---- CPopupSlider --------------------------------------------------------------------------------------------

Editor::CPopupSlider::CPopupSlider(const juce::String& sliderName) : juce::Slider(sliderName) {}

Editor::CPopupSlider::~CPopupSlider() = default;

// The text box is taken to be the slider's first child, so it must exist by the time this is
// called; if that child is not a Label, textBox stays null.
void Editor::CPopupSlider::attach(WendrakeAudioProcessor& owner, int parameterIndex) {
    textBox = nullptr;
    if (getNumChildComponents() > 0)
        textBox = dynamic_cast<juce::Label*>(getChildComponent(0));
    if (textBox != nullptr) {
        // Clicks pass through the label to the slider, whose mouse methods then decide what to do
        // with them.
        textBox->setInterceptsMouseClicks(false, false);
        // In the look's own font: a distance such as "11.37m" fits the 50-pixel box whole.
        textBox->setFont(CDrimmJUILookAndFeel::font());
    }
    setInterceptsMouseClicks(true, true);
    popup.reset();
    try {
        popup = std::make_unique<CPopup>(*this, owner, parameterIndex);
    } catch (...) {
        // Without a popup inTextBox answers false, so the control works on as a plain slider.
        popup.reset();
    }
}

// Looks at where the press began, not where the pointer is now, so press, drag and release agree
// on who handles them.
bool Editor::CPopupSlider::inTextBox(const juce::MouseEvent& e) const {
    return popup != nullptr && textBox != nullptr && textBox->getBounds().contains(e.getMouseDownPosition());
}

void Editor::CPopupSlider::mouseDown(const juce::MouseEvent& e) {
    if (!inTextBox(e))
        juce::Slider::mouseDown(e);
}

void Editor::CPopupSlider::mouseDrag(const juce::MouseEvent& e) {
    if (!inTextBox(e))
        juce::Slider::mouseDrag(e);
}

void Editor::CPopupSlider::mouseUp(const juce::MouseEvent& e) {
    if (!inTextBox(e)) {
        juce::Slider::mouseUp(e);
        return;
    }
    // A drag that began in the box is not a click and opens nothing.
    if (e.mouseWasDraggedSinceMouseDown())
        return;
    // The answer arrives after this method has returned, when the slider may be gone.
    juce::Component::SafePointer<CPopupSlider> self(this);
    popup->run(textBox->getText(), [self](bool accepted, juce::String text) {
        if (accepted && self != nullptr)
            self->setValue(self->getValueFromText(text), juce::sendNotificationAsync);
    });
}

// ---- CSliderWithSketches -------------------------------------------------------------------------------------

Editor::CSliderWithSketches::CSliderWithSketches(const juce::String& sliderName, int index)
    : CPopupSlider(sliderName), sketchIndex(index) {}

void Editor::CSliderWithSketches::paint(juce::Graphics& g) {
    {
        // The shift of 12 pixels to the left applies to the slider alone; the sketches start again
        // from the restored origin.
        const juce::Graphics::ScopedSaveState saved(g);
        g.setOrigin(-12, 0);
        juce::Slider::paint(g);
    }
    const float h = static_cast<float>(getHeight());
    g.setOrigin(25, 16);
    g.setColour(juce::Colours::black);
    g.setFont(juce::Font(juce::Font::getDefaultSansSerifFontName(), 15.0f, juce::Font::plain));
    // Centre lines of three rows: with a height of 141 they fall at 12.5, 62.5 and 112.5.
    auto rowY = [h](int k) { return static_cast<float>(k) * (h - 41.0f) / 2.0f + 12.5f; };
    switch (sketchIndex) {
    case 3: {
        const int middle = static_cast<int>((h - 41.0f) / 2.0f);
        const int bottom = getHeight() - 41;
        const int tops[3] = {0, middle, bottom};
        for (int k = 0; k < 3; ++k)
            g.drawText(juce::String(2 - k) + "m", 0, tops[k], 25, 25, juce::Justification::centred, false);
        break;
    }
    // Two arrows turn together: pointing directly apart in the top row, 90 degrees apart in the
    // middle, both up in the bottom row.
    case 4:
        for (int k = 0; k < 3; ++k) {
            const float a = static_cast<float>(k) * juce::MathConstants<float>::pi / 4.0f;
            const float y = rowY(k);
            g.drawArrow(juce::Line<float>(6.25f + 6.0f * std::cos(a), y + 6.0f * std::sin(a),
                                          6.25f - 6.0f * std::cos(a), y - 6.0f * std::sin(a)),
                        1.0f, 3.0f, 4.0f);
            g.drawArrow(juce::Line<float>(18.75f - 6.0f * std::cos(a), y + 6.0f * std::sin(a),
                                          18.75f + 6.0f * std::cos(a), y - 6.0f * std::sin(a)),
                        1.0f, 3.0f, 4.0f);
        }
        break;
    // From the top, directivity 2, 1 and 0: figure of eight, cardioid and circle.
    case 5:
        for (int k = 0; k < 3; ++k)
            lumvale::drawing::paintPolarPattern(g, 12.5f, rowY(k), 7.5f, static_cast<float>(2 - k), 0.0f, 1.0f);
        break;
    default: break;
    }
}

// ---- CPopup and its content ----------------------------------------------------------------------------------

Editor::CPopup::CContent::CContent(CPopup& owner, WendrakeAudioProcessor& processor, int parameterIndex)
    : okButton("OK"), cancelButton("Cancel"), window(owner) {
    const juce::String unit = WendrakeAudioProcessor::getParameterUnit(parameterIndex);
    label.setName("Label");
    label.setText("Please enter a value for " + processor.getParameterName(parameterIndex) +
                      (unit.isNotEmpty() ? " (" + unit + ") " : juce::String()),
                  juce::dontSendNotification);
    label.setJustificationType(juce::Justification::centredLeft);
    editor.setSelectAllWhenFocused(true);
    editor.addListener(this);
    okButton.addListener(this);
    cancelButton.addListener(this);
    addAndMakeVisible(label);
    addAndMakeVisible(editor);
    addAndMakeVisible(okButton);
    addAndMakeVisible(cancelButton);
    setWantsKeyboardFocus(true);
    setBufferedToImage(true);
    // Setting the size runs resized, so it comes after the children are added; the window then
    // takes its own size from this.
    setSize(kPopupWidth, kPopupHeight);
}

void Editor::CPopup::CContent::resized() {
    const int w = getWidth();
    // Equal gaps around two 50-pixel buttons: at width 130 they are 10 pixels, with OK at 10 and
    // Cancel at 70.
    const int a = (w - 100) / 3;
    okButton.setBounds(a, 79, 50, 20);
    cancelButton.setBounds(w - a - 50, 79, 50, 20);
    label.setBounds(5, 5, w - 10, 48);
    editor.setBounds((w - 50) / 2, 58, 50, 16);
}

void Editor::CPopup::CContent::paint(juce::Graphics& g) {
    lumvale::drawing::paintBackground(g, getWidth(), kPopupHeight);
}

void Editor::CPopup::CContent::buttonClicked(juce::Button* button) { window.postExit(button == &okButton ? 0 : 1); }

void Editor::CPopup::CContent::textEditorReturnKeyPressed(juce::TextEditor&) { window.postExit(0); }

void Editor::CPopup::CContent::textEditorEscapeKeyPressed(juce::TextEditor&) { window.postExit(1); }

Editor::CPopup::CPopup(juce::Component& owningSlider, WendrakeAudioProcessor& owner, int parameterIndex)
    : juce::DocumentWindow(owner.getParameterName(parameterIndex), juce::Colour(0xff101010), 0, true),
      slider(owningSlider), content(*this, owner, parameterIndex) {
    setUsingNativeTitleBar(true);
    setContentNonOwned(&content, true);
    // JUCE maps a native window made on the desktop: hidden until asked for, it must not cover the host's.
    if (auto* peer = getPeer())
        peer->setVisible(false);
}

// Detaches the content while it still exists: as a member it is destroyed before the window's base
// class.
Editor::CPopup::~CPopup() { clearContentComponent(); }

void Editor::CPopup::run(const juce::String& text, std::function<void(bool, juce::String)> done) {
    content.editor.setText(text, true);
    centreAroundComponent(&slider, kPopupWidth, kPopupHeight);
    setVisible(true);
    // The window may be deleted while it is modal; done is still called then, with empty text.
    juce::Component::SafePointer<CPopup> self(this);
    // JUCE runs no modal loops here: the answer comes through the modal state's callback.
    enterModalState(true, juce::ModalCallbackFunction::create([self, done](int result) {
                        if (self != nullptr)
                            self->setVisible(false);
                        done(result == 0, self != nullptr ? self->content.editor.getText() : juce::String());
                    }),
                    false);
    // Focus comes last, once the window is visible and modal; it also selects the text, so typing
    // replaces it.
    content.editor.grabKeyboardFocus();
}

// Posting lets the button or key handler return before the modal state ends, and the message's
// weak reference covers a window deleted in between.
void Editor::CPopup::postExit(int result) {
    ExitMessageReceiver::instance().postMessage(new CExitModalStateMessage(this, result));
}

void Editor::CPopup::closeButtonPressed() { postExit(1); }

// A click elsewhere while the window is modal counts as cancel.
void Editor::CPopup::inputAttemptWhenModal() { postExit(1); }
