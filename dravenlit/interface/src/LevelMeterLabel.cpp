/*
 * Shows the level of a measurement source as coloured text. updateText reads the source, formats
 * the number and asks colorFor for its colour. propertyChanged keeps the gradient built from three
 * colour properties in step, and a click asks the source for a reset. The object registers with
 * its animator on construction and takes itself off on destruction, so the animator must outlive
 * it.
 */
#include "dravenlit/interface/LevelMeterLabel.h"

#include "dravenlit/core/MeasurementSources.h"
#include "dravenlit/core/ValueFormatting.h"
#include "dravenlit/gui/Text.h"
#include "dravenlit/gui/UserInterface.h"

#include <cmath>

namespace {

constexpr float kSilence = -179.9f;
constexpr float kColourMargin = 0.0005f;
constexpr float kThresholdEpsilon = 1.1920929e-7f;

} // namespace

LevelMeterLabel::LevelMeterLabel(gui::UserInterface& userInterface, gui::Animator* owningAnimator)
    : gui::Label(userInterface), animatorPtr(owningAnimator), stopwatch(userInterface.createStopwatch()) {
    rebuildGradient();
    if (animatorPtr != nullptr) animatorPtr->startAnimation(this, this, this);
}

LevelMeterLabel::~LevelMeterLabel() {
    if (animatorPtr != nullptr) animatorPtr->removeAnimation(this);
}

void LevelMeterLabel::rebuildGradient() {
    gradient = gui::Gradient(normalColor.get(), warningColor.get(), 0.5f, clipColor.get());
}

void LevelMeterLabel::propertyChanged(AbstractProperty& property) {
    const bool colours = &property == &normalColor || &property == &warningColor || &property == &clipColor;
    if (colours) rebuildGradient();
    if (colours || &property == &info || &property == &levelInterpretation || &property == &clipLevel ||
        &property == &precision || &property == &levelOffset || &property == &warningRange) {
        updateText();
        return;
    }
    gui::Label::propertyChanged(property);
}

void LevelMeterLabel::clicked() {
    gui::Label::clicked();
    if (source != nullptr) source->resetRequest();
}

gui::Color LevelMeterLabel::colorFor(float level) const {
    const float r = warningRange.get();
    if (r > 0.0f) {
        // The clip level sits in the middle of the gradient. With clipLevel 0 and a range of 6,
        // level -6 gives 0.0, level 0 gives 0.5 and level 6 gives 1.0.
        const gui::ColorF c = gradient.colorAt((level - (clipLevel.get() - r)) * 0.5f / r);
        return {static_cast<std::uint8_t>(c.red), static_cast<std::uint8_t>(c.green), static_cast<std::uint8_t>(c.blue),
                static_cast<std::uint8_t>(c.alpha)};
    }
    if (level - kColourMargin > clipLevel.get()) return clipColor.get();
    // Equal threshold and clip levels switch the threshold colour off.
    if (std::abs(thresholdLevel.get() - clipLevel.get()) > kThresholdEpsilon &&
        level - kColourMargin > thresholdLevel.get())
        return thresholdColor.get();
    return normalColor.get();
}

void LevelMeterLabel::updateText() {
    std::string shown;
    gui::Color color{};
    if (source != nullptr) {
        float level = source->level(info.get());
        // Silence takes no offset: a reading of -180 stays -180, whatever levelOffset holds.
        if (level > kSilence) level += levelOffset.get();
        shown = formatLevelValue(level, levelInterpretation.get() == LevelInterpretation::level, precision.get(),
                                 precisionInterpretation.get());
        color = colorFor(level);
    }
    // A new colour shows at once, while a mere change of digits waits until kTextIntervalMs has
    // passed, which keeps the number readable.
    if (hasShown && color == shownColor && stopwatch->elapsed() <= kTextIntervalMs) return;
    if (line(0).text.get() != shown) line(0).text.set(shown);
    if (!hasShown || color != shownColor) setTextColor(color);
    shownColor = color;
    hasShown = true;
    stopwatch->restart();
}
