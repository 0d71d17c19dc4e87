#pragma once

#include "dravenlit/core/Property.h"
#include "dravenlit/gui/Button.h"
#include "dravenlit/gui/ValueDragTracker.h"

namespace gui {

/** A button dragged like a slider along one axis to change its value (upwards or rightwards increases); the
    vertical wheel steps it whatever the orientation. With handOver set, a press that moves more than 4 points
    across the drag axis goes to the parent, so that a scrolling container can take the drag. The pressed look
    stays while the pointer leaves the button during a drag. Interface thread of its window. */
class FloatValueButton : public Button {
public:
    FloatValueButton(UserInterface& owningInterface, Style* look);
    ~FloatValueButton() override;

    void mouseDown(int button, BasicPoint<float> point, int flags) override;
    void mouseMove(BasicPoint<float> point, int flags) override;
    void mouseUp(int button, BasicPoint<float> point, int flags) override;
    bool scrolled(ScrollPhase phase, BasicPoint<float> point, int flags, BasicPoint<float> speed,
                  BasicPoint<float> pixels) override;
    /** Keeps the tracker's steps at maximum - minimum. */
    void valuePropertyChanged(AbstractProperty& property) override;

    ValueDragTracker& tracker() { return dragTracker; }
    /** A drag of the current press is under way. */
    bool isTracking() const { return tracking; }

    Property<bool> handOver{nullptr, false};
    Property<Orientation> orientation{nullptr, Orientation::vertical};

private:
    float coordinateOf(BasicPoint<float> point) const;

    bool tracking = false;
    ValueDragTracker dragTracker;
    float lastCoordinate = 0.0f;   // along the drag axis, at the last step
};

} // namespace gui
