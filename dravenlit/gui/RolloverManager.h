#pragma once

#include "dravenlit/core/Property.h"
#include "dravenlit/gui/Geometry.h"
#include "dravenlit/gui/ValueControl.h"

#include <memory>

namespace gui {

class Animation;
class Animator;
class Bitmap;

/** The fading rollover highlight of a value control: a level from 0 (not highlighted) to 255 that fades in
    over 100 ms and out over 300 ms on the control's animator, and the crossfade of a normal and a highlight
    image at that level. Belongs to its control (a switch has a second one for its track). Interface thread. */
class RolloverManager {
public:
    static constexpr int kFadeInMs = 100;
    static constexpr int kFadeOutMs = 300;

    /** Makes the scratch bitmap with the control's user interface. */
    explicit RolloverManager(AnimatedControl& owner);
    /** Stops the fade. */
    ~RolloverManager();
    RolloverManager(const RolloverManager&) = delete;
    RolloverManager& operator=(const RolloverManager&) = delete;

    /** Fades towards the highlight (on) or away from it; without an animator the level jumps. */
    void setHighlighted(bool on);
    /** The image to draw and, in opacity, its opacity: normal at level 0, highlight at 255, else their
        crossfade in the scratch bitmap. With a rect only that region is blended, and rect becomes the
        scratch's own bounds, since the scratch holds just that region. A normal image of no size lets the
        highlight fade in over nothing. */
    const Bitmap& blendImages(const Bitmap& normal, const Bitmap& highlight, int& opacity,
                              BasicRect<float>* rect = nullptr);
    /** Ends a running fade at its end (presses do this, so that the pressed look shows at once). */
    void stopFade();

    void setIdleOpacity(int opacity) { idleOpacity = opacity; }
    bool isHighlighted() const { return highlighted; }
    bool isFading() const { return fade != nullptr; }
    /** 0 (not highlighted) to 255. */
    int level() const { return currentLevel; }

private:
    void fadeCompleted(void* sender);

    AnimatedControl& control;
    int idleOpacity = 255;
    bool highlighted = false;
    Animation* fade = nullptr;   // deleted by its animator; valid while fadeAnimatorAlive holds
    Animator* fadeAnimator = nullptr;
    std::weak_ptr<const void> fadeAnimatorAlive;
    std::unique_ptr<Bitmap> scratch;
    int currentLevel = 0;
};

/** A value control with the rollover highlight that every concrete value control of the toolkit draws:
    buttons, knobs and switches derive from it. Interface thread. */
class RolloverValueControl : public ValueControl {
public:
    explicit RolloverValueControl(UserInterface& owningInterface);
    ~RolloverValueControl() override;

    void propertyChanged(AbstractProperty& property) override;

    RolloverManager& rollover() { return manager; }
    const RolloverManager& rollover() const { return manager; }

    Property<bool> highlighted{this, false};   // keeps the highlight on regardless of the mouse
    Property<int> idleOpacity{this, 255};      // opacity of the images when not highlighted

protected:
    bool hovered = false;   // the mouse is over the control's active area

private:
    RolloverManager manager;
};

} // namespace gui
