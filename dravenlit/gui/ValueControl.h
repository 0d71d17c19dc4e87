#pragma once

#include "dravenlit/core/NotifyEvent.h"
#include "dravenlit/core/Property.h"
#include "dravenlit/gui/AnimatedControl.h"

#include <functional>
#include <memory>
#include <vector>

namespace gui {

class ValueControl;

/** What a value control reports to: normally the plug-in interface, which binds the control's parameterIndex
    to a parameter and tells the host when an edit begins and ends. Not owned by the control. Interface
   thread. */
class ValueControlListener {
public:
    virtual ~ValueControlListener() = default;
    /** The largest absolute change the listener's own linked parameters can still take for delta; 0 when it
        links none. */
    virtual int maxLinkedChange(ValueControl& control, int delta) = 0;
    /** phase 0 begin, 1 change, any other value end; delta is the relative step of a change, 0 for an
        absolute set. */
    virtual void valueGesture(ValueControl& control, int phase, int delta) = 0;
};

/** Gesture phases. */
inline constexpr int kGestureBegin = 0;
inline constexpr int kGestureChange = 1;
inline constexpr int kGestureEnd = 2;

/** applyGesture flags. */
inline constexpr int kGestureFromValue = 1; // the step starts from value, not from the drag value
inline constexpr int kGestureDryRun = 2;    // compute the change, make none

/** Action bits of the modifier table (ValueControl::modifierActions). */
inline constexpr int kValueActionReset = 1;  // Ctrl: set defaultValue
inline constexpr int kValueActionFine = 2;   // Shift: drags and fine wheel steps move by the fine factor
inline constexpr int kValueActionLinked = 4; // Alt: the gesture moves the link group too

/** A control with an integer value between a minimum and a maximum that changes only through gestures (begin,
    any number of changes, end), each reported to its listener and fired as an event. Value controls can be
    linked into groups that move together and can map their value through a curve. Knobs, switches, buttons
    and value fields derive from it. Interface thread of its window. */
class ValueControl : public AnimatedControl {
public:
    enum class TransformBehavior : int { none = 0, rotation = 1 };

    /** Controls that move together. Shared by its members, which it does not own; it never keeps a single
        member, and dies with its last one. */
    struct LinkGroup {
        bool opposite = false; // the other members move in the opposite direction
        std::vector<ValueControl*> members;
    };

    /** A mapping of a fraction of the range (0..1) to a position shown, or back; empty for identity. */
    using PositionMap = std::function<float(float)>;

    /** The action bits of the shared modifier table for mouse and modifier flags (Shift, Alt, Ctrl and 128
        are looked at): Ctrl resets, Shift is fine, Alt linked, Shift with Alt fine and linked; anything else
        0. */
    static int modifierActions(int flags);

    /** Puts a and b into one link group (b's when it has one). */
    static void linkWith(ValueControl& a, ValueControl& b);
    /** Takes control out of its group; a group left with one member is dissolved. */
    static void unlink(ValueControl& control);

    explicit ValueControl(UserInterface& owningInterface);
    /** Leaves the link group, then cancels the control's animations. */
    ~ValueControl() override;

    void propertyChanged(AbstractProperty& property) override;
    /** Every press opens a gesture, even when the concrete control does not change the value. */
    void mouseDown(int button, BasicPoint<float> point, int flags) override;
    /** The release of the press that opened the gesture closes it. Derived controls end their presses
        through this rather than through gesture(kGestureEnd, 0). */
    void mouseUp(int button, BasicPoint<float> point, int flags) override;

    /** Keeps minimum < maximum and the value inside them. */
    virtual void valuePropertyChanged(AbstractProperty& property);
    /** The only entry for value changes: phase 0 begins, 1 changes by delta, 2 ends. */
    virtual void gesture(int phase, int delta);
    /** The absolute change that happened or, with kGestureDryRun, would happen. */
    virtual int applyGesture(int phase, int delta, int flags);
    /** Takes the linked request from the modifiers of the current drag. */
    virtual void setModifiers(int flags);

    void gestureWithFlags(int phase, int delta, int flags);
    /** One wheel phase as a gesture: begin opens one, a step changes only one the wheel opened (else the
        host would see a change without a begin), end closes it. */
    void wheelGesture(ScrollPhase phase, int steps);
    bool isWheelGestureOpen() const { return wheelGestureOpen; }
    /** A press closes a wheel gesture that is still running before it opens its own. */
    void forgetWheelGesture() { wheelGestureOpen = false; }
    /** One gesture step that sets the value to target (a reset, a menu pick, a click on a position). */
    void setValueAbsolutely(int target);

    /** The value nearest to a position (through positionToFraction), halves rounding upwards, kept in the
        range; minimum for a position that is not a number. */
    int valueFromPosition(float position) const;
    /** The value as a fraction of the range, through fractionToPosition. */
    float normalizedValue() const;
    /** maximum − minimum, the steps a drag tracker covers, limited to int for ranges of extreme bounds. */
    int rangeSteps() const;

    int dragValue() const { return drag; }
    int gestureValue() const { return gestured; }
    bool isDragging() const { return dragging; }
    bool isLinkedActive() const { return linkedActive; }
    bool isLinkedRequested() const { return linkedRequested; }
    /** Null without a group; clients may set the group's opposite flag. */
    LinkGroup* linkGroup() const { return group.get(); }

    Property<int> defaultValue{nullptr, 0};
    Property<bool> mixed{this, false};
    Property<int> maximum{this, 4096};
    Property<int> minimum{this, 0};
    Property<int> value{this, 0};
    Property<int> parameterIndex{this, -1};
    Property<TransformBehavior> transformBehavior{this, TransformBehavior::none};

    // Fired with the control as sender.
    NotifyEvent changedEvent; // a gesture step changed the value or forced a change
    NotifyEvent began;
    NotifyEvent ended;

    ValueControlListener* listener = nullptr;
    PositionMap fractionToPosition;
    PositionMap positionToFraction;
    /** Set by callers around a gesture step that sets an absolute value (setValueAbsolutely does it). */
    bool absoluteSet = false;

private:
    bool wheelGestureOpen = false;
    /** The largest result of the other members' applyGesture. */
    int moveOthers(int phase, int delta, int flags);
    /** value as a position of this control's range, through fractionToPosition. */
    float positionOf(int v) const;

    int gestured = 0;
    int drag = 0;
    bool dragging = false;
    bool linkedRequested = false;
    bool inPropertyChange = false;
    bool linkedActive = false;
    std::shared_ptr<LinkGroup> group;
    int linkStartValue = 0;
    int pressButton = -1; // the button whose press opened the running gesture; -1 for none
};

} // namespace gui
