/*
 * Builds and lays out the controls for the processor's parameters and keeps both sides in step. A
 * slider movement reaches sliderValueChanged, which scales it to 0 to 1 and passes it to the
 * processor; a change from elsewhere comes back through actionListenerCallback, which sets the
 * slider silently so that it does not return as a new change. While the gains are linked, moving
 * one also moves the other by way of the shared gainOffset and lastLinkedSlider. The constructor
 * must fill the sliders before it sets the size, since resized places them.
 */
#include "products/lum-vale/WendrakeAudioProcessorEditor.h"

#include "products/lum-vale/LumValeDrawing.h"
#include "products/lum-vale/WendrakeAudioProcessor.h"

#include <algorithm>

using namespace lumvale;

namespace {

const juce::Rectangle<int> kProductLogoArea{(WendrakeAudioProcessorEditor::kWidth - 192) / 2, 5, 192, 62};

// The numbers are positions in kParameters, so reordering that table changes which controls are
// rotary.
bool isPopupKind(int index) { return index == 0 || index == 1 || index == 2 || index == 7 || index == 8; }

/** An image's alpha filled with the current colour three times: light below right, dark above left, mid in
    place: an engraved look. */
void engrave(juce::Graphics& g, const juce::Image& image, int x, int y) {
    // The order matters: the mid grey goes last and covers the other two, leaving only their
    // one-pixel edges in sight.
    const std::pair<float, juce::Point<int>> passes[] = {{0.65f, {1, 1}}, {0.2f, {-1, -1}}, {0.35f, {0, 0}}};
    for (const auto& [level, offset] : passes) {
        g.setColour(juce::Colour::greyLevel(level));
        g.drawImageAt(image, x + offset.x, y + offset.y, true);
    }
}

} // namespace

juce::String WendrakeAudioProcessorEditor::informationText() {
    return juce::String("Lum Vale") + "\n" + "v " + "8.1.11" + " " + "HotFix" + " (" + "VST" + ")" + "\n" +
           "Made by Tressling Technologies. All rights reserved.";
}

WendrakeAudioProcessorEditor::WendrakeAudioProcessorEditor(WendrakeAudioProcessor& owner)
    : juce::AudioProcessorEditor(owner), processor(owner), srcSchema(owner), micSchema(owner),
      tooltipWindow(this, 700), linkButton("Link") {
    for (int i = 0; i < kParameterCount; ++i) {
        const ParameterInfo& info = kParameters[static_cast<std::size_t>(i)];
        const juce::String name = processor.getParameterName(i);
        // This parameter gets a button, so its places in sliders and labels stay null, and code
        // that walks those arrays must allow for it.
        if (i == kLinkInputGains) {
            // The strip holds three frames of 30 by 18 pixels, one below another: normal, over and
            // down.
            const juce::Image& strip = drawing::linkStrip();
            const juce::Image normal = strip.getClippedImage({0, 0, 30, 18});
            const juce::Image over = strip.getClippedImage({0, 18, 30, 18});
            const juce::Image down = strip.getClippedImage({0, 36, 30, 18});
            linkButton.setImages(false, false, true, normal, 1.0f, {}, over, 1.0f, {}, down, 1.0f, {});
            linkButton.setClickingTogglesState(true);
            addAndMakeVisible(linkButton);
            linkButton.addListener(this);
            linkButton.setToggleState(processor.getParameter(i) == 1.0f, juce::dontSendNotification);
            continue;
        }
        auto label = std::make_unique<juce::Label>(name + " Label", WendrakeAudioProcessor::getParameterShortLabel(i));
        label->setTooltip(name);
        label->setSize(kSliderWidth, kLabelHeight);
        addAndMakeVisible(*label);

        std::unique_ptr<CPopupSlider> s;
        if (i == kMicPairSpacing || i == kMicAngle || i == kMicDirectivity)
            s = std::make_unique<CSliderWithSketches>(name + " Slider", i);
        else
            s = std::make_unique<CPopupSlider>(name + " Slider");
        addAndMakeVisible(*s);
        s->addListener(this);
        if (isPopupKind(i)) {
            s->setSliderStyle(juce::Slider::RotaryHorizontalDrag);
            s->setTextBoxStyle(juce::Slider::TextBoxBelow, false, kSliderWidth, kLabelHeight);
            label->setJustificationType(juce::Justification::centred);
            label->attachToComponent(s.get(), false);
        } else if (i == kDampingRate) {
            s->setSliderStyle(juce::Slider::LinearHorizontal);
            s->setTextBoxStyle(juce::Slider::TextBoxRight, false, kSliderWidth, kLabelHeight);
            label->setJustificationType(juce::Justification::centredLeft);
            label->attachToComponent(s.get(), true);
        } else {
            s->setSliderStyle(juce::Slider::LinearVertical);
            s->setTextBoxStyle(juce::Slider::TextBoxAbove, false, kSliderWidth, kLabelHeight);
            label->setJustificationType(juce::Justification::centred);
            label->attachToComponent(s.get(), false);
        }
        s->setTextValueSuffix(WendrakeAudioProcessor::getParameterUnit(i));
        // The range comes before the value, because a slider holds its value to the range it has
        // at that moment.
        s->setRange(info.minimum, info.maximum, info.step);
        s->setDoubleClickReturnValue(true, info.shownDefault);
        // Synchronously: where the value differs from the slider's 0, the editor hands it back unchanged.
        s->setValue(shownValue(i, processor.getParameter(i)), juce::sendNotificationSync);
        s->attach(processor, i);
        // Stored only after setValue: the synchronous notification above finds no index in indexOf
        // and returns, before the link code could reach a gain slider that does not exist yet.
        sliders[static_cast<std::size_t>(i)] = std::move(s);
        labels[static_cast<std::size_t>(i)] = std::move(label);
    }
    sliders[kSourceAngle]->setRotaryParameters(-juce::MathConstants<float>::halfPi,
                                               juce::MathConstants<float>::halfPi, true);
    // A skew of 0.5 squares the travel, which gives small distances more room: half the travel
    // reaches a quarter of the range.
    sliders[kSourceDistance]->setSkewFactor(0.5);
    addAndMakeVisible(srcSchema);
    addAndMakeVisible(micSchema);
    placementWindow = std::make_unique<CSrcSchemaPopup>(processor);
    placementWindow->centreWithSize(300, 500);
    placementWindow->setAlwaysOnTop(true);
    placementWindow->setVisible(false);
    processor.addActionListener(this);
    setBufferedToImage(true);
    // This calls resized at once, which uses the sliders without a null check, so it has to follow
    // the loop.
    setSize(kWidth, kHeight);
}

WendrakeAudioProcessorEditor::~WendrakeAudioProcessorEditor() {
    // Unregistered first, because the callback uses controls that are about to be destroyed.
    processor.removeActionListener(this);
    placementWindow.reset();
}

void WendrakeAudioProcessorEditor::resized() {
    const int w = kWidth;
    // Centres the slider's 150 pixels together with 50 for the label at its left. At a width of
    // 300, e is 50 and the slider starts at 100.
    const int e = (w - 150 - 50) / 2;
    const int view = std::max((w - 200) / 2, 5);
    sliders[kSourceAngle]->setBounds((w - 56) / 2, 93, 56, 76);
    sliders[kSourceDistance]->setBounds(5, 108, 45, 61);
    sliders[kSourceDivergenceAngle]->setBounds(w - 50, 108, 45, 61);
    srcSchema.setBounds(view, 174, 200, 110);
    sliders[kDampingRate]->setBounds(e >= 1 ? 50 + e : 50, 289, 150, 16);
    micSchema.setBounds(view, 16 + 294, 200, 55);
    sliders[kMicPairSpacing]->setBounds(5, 386, 50, 120);
    sliders[kMicAngle]->setBounds((w - 50) / 2, 386, 50, 120);
    sliders[kMicDirectivity]->setBounds(w - 50 - 5, 386, 50, 120);
    sliders[kLeftInputGain]->setBounds((w - 90) / 3, 527, 45, 61);
    sliders[kRightInputGain]->setBounds(w - 40 - 45, 527, 45, 61);
    linkButton.setBounds((w - 30) / 2, 539, 30, 18);
}

void WendrakeAudioProcessorEditor::paint(juce::Graphics& g) {
    drawing::paintBackground(g, kWidth, kHeight);
    engrave(g, drawing::productLogo(), kProductLogoArea.getX(), kProductLogoArea.getY());
    engrave(g, drawing::makerLogo(), kWidth - 95, kHeight - 29);
}

void WendrakeAudioProcessorEditor::mouseUp(const juce::MouseEvent& e) {
    // A press that turned into a drag does not count as a click, and the press itself must have
    // landed on the logo. The box is shown asynchronously, so the host's message loop is not held
    // up.
    if (e.mouseWasClicked() && kProductLogoArea.contains(e.getMouseDownPosition()))
        juce::AlertWindow::showAsync(juce::MessageBoxOptions()
                                         .withIconType(juce::MessageBoxIconType::InfoIcon)
                                         .withTitle({})
                                         .withMessage(informationText())
                                         .withButton("OK")
                                         .withAssociatedComponent(this),
                                     nullptr);
}

void WendrakeAudioProcessorEditor::mouseDoubleClick(const juce::MouseEvent& e) {
    // Toggles the window only for a double click within the source sketch; one elsewhere just
    // raises the window if it is already open.
    if (srcSchema.getBounds().contains(e.getMouseDownPosition()))
        placementWindow->setVisible(!placementWindow->isVisible());
    // The host's own window tree is not walked: the placement window stays free-standing and on top.
    if (isVisible() && placementWindow->isVisible())
        placementWindow->toFront(true);
}

int WendrakeAudioProcessorEditor::indexOf(juce::Slider* s) const {
    // The null test matters because the link parameter's entry is null and would otherwise match a
    // null argument.
    for (int i = 0; i < kParameterCount; ++i)
        if (sliders[static_cast<std::size_t>(i)].get() == s && s != nullptr)
            return i;
    return -1;
}

void WendrakeAudioProcessorEditor::sliderValueChanged(juce::Slider* s) {
    const int i = indexOf(s);
    if (i < 0)
        return;
    // gainOffset is the right gain minus the left. With left at 1 and right at 3 it is 2, so
    // moving left to 2 takes right to 4, which is sent as (4 + 6) / 12, about 0.833.
    if (processor.getParameter(kLinkInputGains) == 1.0f && (i == kLeftInputGain || i == kRightInputGain)) {
        CPopupSlider& left = *sliders[kLeftInputGain];
        CPopupSlider& right = *sliders[kRightInputGain];
        if (i == kLeftInputGain) {
            // When the user changes over to the other slider, the distance is measured anew from
            // where both now stand. The partner therefore stays put on that first step and follows
            // from the next one.
            if (lastLinkedSlider == kRightInputGain)
                gainOffset = right.getValue() - left.getValue();
            const double other = left.getValue() + gainOffset;
            // At or beyond an end of its range the partner stays where it is, but gainOffset is
            // kept, so the two move together again once the sum is back inside.
            if (other > right.getMinimum() && other < right.getMaximum()) {
                // Set silently, since a notification would re-enter this method for the partner
                // and make it the driving slider.
                right.setValue(other, juce::dontSendNotification);
                processor.setParameterNotifyingHost(kRightInputGain, static_cast<float>((other + 6.0) / 12.0));
            }
            lastLinkedSlider = kLeftInputGain;
        } else {
            if (lastLinkedSlider == kLeftInputGain)
                gainOffset = right.getValue() - left.getValue();
            const double other = right.getValue() - gainOffset;
            if (other > left.getMinimum() && other < left.getMaximum()) {
                left.setValue(other, juce::dontSendNotification);
                processor.setParameterNotifyingHost(kLeftInputGain, static_cast<float>((other + 6.0) / 12.0));
            }
            lastLinkedSlider = kRightInputGain;
        }
    }
    // Maps the shown range onto 0 to 1: in a range of -6 to 6, a value of 3 becomes 0.75.
    const ParameterInfo& info = kParameters[static_cast<std::size_t>(i)];
    processor.setParameterNotifyingHost(
        i, static_cast<float>((s->getValue() - info.minimum) / (info.maximum - info.minimum)));
}

void WendrakeAudioProcessorEditor::sliderDragStarted(juce::Slider* s) {
    // The gesture brackets the changes of one drag, so that a host can record them as a single
    // edit; sliderDragEnded must close the same index.
    if (const int i = indexOf(s); i >= 0)
        processor.beginParameterChangeGesture(i);
}

void WendrakeAudioProcessorEditor::sliderDragEnded(juce::Slider* s) {
    if (const int i = indexOf(s); i >= 0)
        processor.endParameterChangeGesture(i);
}

void WendrakeAudioProcessorEditor::buttonClicked(juce::Button* button) {
    if (button != &linkButton)
        return;
    const bool on = linkButton.getToggleState();
    // The distance at the moment of linking is the one to keep. Clearing lastLinkedSlider on
    // release means that the first movement after linking again uses this distance instead of
    // measuring a new one.
    if (on)
        gainOffset = sliders[kRightInputGain]->getValue() - sliders[kLeftInputGain]->getValue();
    else
        lastLinkedSlider = -1;
    processor.setParameterNotifyingHost(kLinkInputGains, on ? 1.0f : 0.0f);
}

void WendrakeAudioProcessorEditor::actionListenerCallback(const juce::String& message) {
    // The message carries only the index. The value is read from the processor below, so messages
    // that arrive late still show the newest value.
    const int i = message.getIntValue();
    if (i < 0 || i > 8)
        return;
    // Parameter 3 appears in both sketches and repaints both; 6 appears in neither and only moves
    // its slider.
    if (i <= 3)
        srcSchema.repaint();
    if (i == 3 || i == 4 || i == 5 || i == 7 || i == 8)
        micSchema.repaint();
    // The inverse of the scaling in sliderValueChanged: 0.75 in a range of -6 to 6 gives 3.
    const ParameterInfo& info = kParameters[static_cast<std::size_t>(i)];
    sliders[static_cast<std::size_t>(i)]->setValue(
        info.minimum + (info.maximum - info.minimum) * processor.getParameter(i), juce::dontSendNotification);
}
