#pragma once

#include "dravenlit/core/Property.h"
#include "dravenlit/gui/Animator.h"
#include "dravenlit/gui/Control.h"

#include <cstdint>

/** 0 level (bars grow from the low end); any other value gain reduction (bars grow from the top or right). */
enum class LevelInterpretation : std::int32_t { level = 0, gainReduction = 1 };

/** The base of controls that show levels along one axis: maps between a level and a position, linearly from
    an origin with a scale (and an optional warping curve), or across a fixed range. Owned by its parent
    control; registered with the window's animator while it lives; interface thread. */
class LevelDisplay : public gui::Control, public gui::AnimatedObject {
public:
    enum class LevelDomain : std::int32_t { originAndScale = 0, range = 1 };

    /** animator: not owned, may be null. */
    LevelDisplay(gui::UserInterface& userInterface, gui::Animator* animator);
    ~LevelDisplay() override;

    void propertyChanged(AbstractProperty& property) override;
    void animate() override {}
    /** Recomputes the highest and lowest level that can be shown; nothing here. */
    virtual void updateLevelRange() {}

    float positionToLevel(float position) const;
    float levelToPosition(float level) const;
    /** The meter's warped 90-unit scale: its top 48 dB take 80 %, the next 24 dB 10 %, the last 18 dB 10 %. */
    void useMeterScale();
    bool isVertical() const { return orientation.get() != 0; }
    float extentAlong() const { return isVertical() ? bounds().bottom : bounds().right; }
    float extentAcross() const { return isVertical() ? bounds().right : bounds().bottom; }
    void repaint() { invalidateRect(bounds()); }

    Property<LevelDomain> levelDomain{this, LevelDomain::originAndScale};
    Property<float> maximumValue{this, 1.0f};
    Property<float> minimumValue{this, -1.0f};
    /** 1 vertical, 0 horizontal. */
    Property<int> orientation{this, 1};
    Property<float> scale{this, 4.0f};
    Property<float> origin{this, 0.0f};

protected:
    gui::Animator* animator;
    float (*levelToScale)(float) = nullptr; // null: identity
    float (*scaleToLevel)(float) = nullptr;
};

/** Level to the meter's scale value: above -90 dB, 90 f((L + 90) / 90) - 90 with f through (0, 0), (0.2, 0.1),
    (0.4667, 0.2), (1, 1); -90 and below unchanged. */
float meterLevelUnwarp(float level);
/** Its inverse. */
float meterLevelWarp(float scaleValue);
/** Points per scale unit that give the 90-unit meter scale 106 points. */
float meterPointsPerUnit();
