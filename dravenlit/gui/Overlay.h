#pragma once

#include "dravenlit/core/Property.h"
#include "dravenlit/gui/AnimatedControl.h"
#include "dravenlit/gui/Color.h"

#include <vector>

namespace gui {

/** A layer over the whole window that dims everything and shows a chosen set of target controls undimmed on
    top (the MIDI-learn mode). It learns of a target's death and drops it. Lives until deleted, usually
    through deleteLater. Interface thread. */
class Overlay : public AnimatedControl {
public:
    /** How a target is hit: by its own hit test, by its rectangle, or as a block that hides what lies below.
     */
    enum class TargetKind : int { hitTest = 0, rectangle = 1, blocking = 2 };

    explicit Overlay(UserInterface& owningInterface);
    ~Overlay() override;

    void addTarget(Control& target, TargetKind kind);
    int targetCount() const { return static_cast<int>(targets.size()); }
    /** null for an index out of range or a target that died. */
    Control* target(int index) const;
    /** The target under the point (overlay coordinates), front first; -1 for none or a blocking one. */
    int targetAt(BasicPoint<float> point) const;
    /** Covers the root control and follows it; fades in over 150 ms when it has an animator. */
    void show();
    /** Deletes the overlay after the handler that asks for it has returned. */
    void deleteLater();

    void propertyChanged(AbstractProperty& property) override;
    void draw(Canvas& canvas) override;
    void handleDeferredCall(int code, int argument) override;
    void componentDeleted(Component& dying) override;

    Property<Color> dimColor{this, Color{0, 0, 0, 128}};

protected:
    /** A state for a target's painting, free for subclasses; 0 here (painting takes none yet). */
    virtual int targetState(int index) const;

private:
    struct Target {
        Control* control;
        TargetKind kind;
    };

    std::vector<Target> targets;
    std::vector<int> order; // target indices in drawing order, front last
};

} // namespace gui
