/*
 * Draws a button whose single label shows which of two slots is active. A change of activeSlot
 * only triggers a repaint; drawLabels then cuts the label's text in two and draws the parts side
 * by side, the inactive one dimmed through scaledAlpha. A disabled button falls back to the plain
 * label.
 */
#include "dravenlit/interface/ABButton.h"

#include "dravenlit/gui/Canvas.h"
#include "dravenlit/gui/Text.h"
#include "dravenlit/gui/UserInterface.h"

#include <algorithm>
#include <string>

ABButton::ABButton(gui::UserInterface& owningInterface, Style* look)
    : Button(owningInterface, look), firstText(owningInterface.createText()),
      secondText(owningInterface.createText()) {
    label(0).text.set(kText);
}

ABButton::~ABButton() = default;

void ABButton::propertyChanged(AbstractProperty& property) {
    if (&property == &activeSlot) {
        invalidateRect(bounds());
        return;
    }
    Button::propertyChanged(property);
}

// Multiplies by factor / 255, rounded to nearest, without a division: alpha 200 with factor 128
// gives t = 25728, then (25728 + 100) >> 8 = 100.
int ABButton::scaledAlpha(int alpha, int factor) {
    const int t = alpha * factor + 128;
    return (t + (t >> 8)) >> 8;
}

void ABButton::drawLabels(gui::Canvas& canvas, gui::BasicPoint<float> origin) {
    if (!enabled.get()) {
        Button::drawLabels(canvas, origin);
        return;
    }
    const gui::Text& style = label(0);
    const std::string text = style.text.get();
    const int slot = std::clamp(activeSlot.get(), 0, 1);
    // Slot 0 cuts after two characters, slot 1 after one, so the middle of a three-character text
    // goes with the active part; the minimum keeps substr from throwing on a shorter text.
    const std::size_t split = std::min<std::size_t>(static_cast<std::size_t>(2 - slot), text.size());
    for (gui::Text* part : {firstText.get(), secondText.get()}) {
        part->size.set(style.size.get());
        part->bold.set(style.bold.get());
        part->fontName.set(style.fontName.get());
    }
    firstText->text.set(text.substr(0, split));
    secondText->text.set(text.substr(split));
    // The part holding the active letter keeps the style's strength; the other is dimmed.
    const gui::Color full = style.color.get();
    gui::Color dimmed = full;
    dimmed.alpha = static_cast<std::uint8_t>(scaledAlpha(full.alpha, kDimmedFactor));
    firstText->color.set(slot == 0 ? full : dimmed);
    secondText->color.set(slot == 0 ? dimmed : full);
    canvas.drawText(*firstText, origin, 255);
    canvas.drawText(*secondText, {origin.x + firstText->measuredWidth(), origin.y}, 255);
}
