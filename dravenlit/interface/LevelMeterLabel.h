#pragma once

#include "dravenlit/core/IntervalTimer.h"
#include "dravenlit/gui/Animator.h"
#include "dravenlit/gui/Gradient.h"
#include "dravenlit/gui/MultiLabel.h"
#include "dravenlit/interface/LevelDisplay.h"

#include <cstdint>
#include <memory>

class LevelSource;

/** A one-line label that shows a level source's level in dB, refreshed on every animation frame, coloured by
    its nearness to a clip level, a changing number shown at most every 150 ms; a click resets the source's
    peak. Owned by its parent control; interface thread, the source read without a lock. */
class LevelMeterLabel : public gui::Label, public gui::AnimatedObject {
public:
    static constexpr std::uint32_t kTextIntervalMs = 150;

    /** animator: not owned, may be null (the owner then calls updateText). */
    LevelMeterLabel(gui::UserInterface& userInterface, gui::Animator* animator);
    ~LevelMeterLabel() override;

    void propertyChanged(AbstractProperty& property) override;
    void clicked() override;
    void animate() override { updateText(); }
    void updateText();
    /** The colour a level gets: the warning blend, else clip, threshold or normal colour. */
    gui::Color colorFor(float level) const;

    /** Not owned; null shows an empty text. */
    LevelSource* source = nullptr;

    Property<gui::Color> clipColor{this, gui::Color{255, 0, 0, 255}};
    Property<float> clipLevel{this, 0.0f};
    Property<float> warningRange{this, 0.0f};
    Property<gui::Color> warningColor{this, gui::Color{255, 186, 0, 255}};
    Property<std::int32_t> info{this, 0};
    Property<LevelInterpretation> levelInterpretation{this, LevelInterpretation::level};
    Property<float> levelOffset{this, 0.0f};
    Property<gui::Color> normalColor{this, gui::Color{255, 255, 255, 255}};
    Property<int> precision{this, 1};
    /** 1 keeps the decimals for large values; 0 drops them as the value grows. */
    Property<int> precisionInterpretation{nullptr, 0};
    Property<float> thresholdLevel{nullptr, 0.0f};
    Property<gui::Color> thresholdColor{nullptr, gui::Color{255, 186, 0, 255}};

private:
    void rebuildGradient();

    gui::Animator* animatorPtr;
    gui::Gradient gradient;
    std::unique_ptr<IntervalTimer> stopwatch;
    gui::Color shownColor{};
    bool hasShown = false;
};

/** The peak read-out beside an output meter: a level label under its own type. */
class LevelPeakLabel : public LevelMeterLabel {
public:
    using LevelMeterLabel::LevelMeterLabel;
};
