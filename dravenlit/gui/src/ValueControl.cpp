#include "dravenlit/gui/ValueControl.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>

namespace gui {

namespace {

/** Modifier flags that the action table looks at: Shift, Alt, Ctrl and 128. */
constexpr int kModifierMask = 135;

struct ModifierEntry {
    int key;
    int actions;
};
// Filled once for the whole library: a combination that is not listed (Ctrl with Shift, none) does nothing.
constexpr ModifierEntry kModifierTable[] = {
    {kMouseCtrl, kValueActionReset},
    {kMouseShift, kValueActionFine},
    {kMouseAlt, kValueActionLinked},
    {kMouseShift | kMouseAlt, kValueActionFine | kValueActionLinked},
};

int clampToInt(long long v) {
    return static_cast<int>(std::clamp<long long>(v, INT_MIN, INT_MAX));
}

/** Holds a flag for its own lifetime. */
class FlagGuard {
public:
    explicit FlagGuard(bool& guarded) : flag(guarded) { flag = true; }
    ~FlagGuard() { flag = false; }
    FlagGuard(const FlagGuard&) = delete;
    FlagGuard& operator=(const FlagGuard&) = delete;

private:
    bool& flag;
};

} // namespace

int ValueControl::modifierActions(int flags) {
    const int key = flags & kModifierMask;
    for (const ModifierEntry& entry : kModifierTable) {
        if (entry.key == key) return entry.actions;
    }
    return 0;
}

void ValueControl::linkWith(ValueControl& a, ValueControl& b) {
    // A control linked with itself would be a group of one.
    if (&a == &b || (a.group != nullptr && a.group == b.group)) return;
    if (b.group != nullptr) {
        unlink(a);
        a.group = b.group;
        a.group->members.push_back(&a);
    } else if (a.group != nullptr) {
        b.group = a.group;
        b.group->members.push_back(&b);
    } else {
        auto created = std::make_shared<LinkGroup>();
        created->members.push_back(&a);
        a.group = created;
        created->members.push_back(&b);
        b.group = std::move(created);
    }
}

void ValueControl::unlink(ValueControl& control) {
    if (control.group == nullptr) return;
    const std::shared_ptr<LinkGroup> left = std::move(control.group);
    control.group.reset();
    std::erase(left->members, &control);
    if (left->members.size() == 1) {
        left->members.front()->group.reset();
        left->members.clear();
    }
}

ValueControl::ValueControl(UserInterface& owningInterface) : AnimatedControl(owningInterface) {}

ValueControl::~ValueControl() {
    unlink(*this);
}

void ValueControl::propertyChanged(AbstractProperty& property) {
    AnimatedControl::propertyChanged(property);
    if (inPropertyChange) return;
    const FlagGuard guard(inPropertyChange);
    // An outside change during a drag (host automation, a linked parameter) must not fight the gesture.
    if (dragging && &property == &value && gestured != value.get()) {
        value.set(gestured);
    } else {
        valuePropertyChanged(property);
    }
}

void ValueControl::valuePropertyChanged(AbstractProperty& property) {
    if (&property == &maximum && minimum.get() >= maximum.get()) {
        // No int lies below INT_MIN: the maximum gives way by one instead.
        if (maximum.get() == INT_MIN) maximum.set(INT_MIN + 1);
        minimum.set(maximum.get() - 1);
    }
    if (&property == &minimum && minimum.get() >= maximum.get()) {
        if (minimum.get() == INT_MAX) minimum.set(INT_MAX - 1);
        maximum.set(minimum.get() + 1);
    }
    if (&property == &value || &property == &minimum || &property == &maximum) {
        value.set(std::clamp(value.get(), minimum.get(), maximum.get()));
        if (!dragging) drag = value.get();
    }
}

void ValueControl::mouseDown(int button, BasicPoint<float> point, int flags) {
    const std::weak_ptr<const void> alive = liveness();
    AnimatedControl::mouseDown(button, point, flags);
    if (alive.expired()) return;
    // Another button pressed while the left press holds the capture belongs to that press's action; its
    // release arrives here too, and only the left release ends the gesture.
    if (dragging && pressButton == kLeftButton && button != kLeftButton &&
        mouseState() == MouseState::pressed)
        return;
    pressButton = button;
    gesture(kGestureBegin, 0);
}

void ValueControl::mouseUp(int button, BasicPoint<float> point, int flags) {
    const std::weak_ptr<const void> alive = liveness();
    AnimatedControl::mouseUp(button, point, flags);
    if (alive.expired()) return;
    if (!dragging || button != pressButton) return;
    pressButton = -1;
    gesture(kGestureEnd, 0);
}

void ValueControl::gesture(int phase, int delta) {
    gestureWithFlags(phase, delta, 0);
}

void ValueControl::gestureWithFlags(int phase, int delta, int flags) {
    if (phase == kGestureBegin) {
        // A gesture whose release never arrived here is closed first: the host never sees two begins in a
        // row.
        if (dragging) gestureWithFlags(kGestureEnd, 0, 0);
        linkedActive = false;
        applyGesture(kGestureBegin, delta, flags);
    } else if (phase != kGestureChange && !dragging) {
        // An end without a begin would reach the host unmatched.
        return;
    }
    // A change outside a gesture (an absolute set after a release) moves this control alone: the members
    // would begin gestures that nothing ends.
    const bool linked = linkedRequested && group != nullptr && dragging;
    if (linked != linkedActive) {
        if (linked) {
            linkStartValue = value.get();
            linkedActive = true;
            moveOthers(kGestureBegin, 0, flags);
        } else {
            linkedActive = false;
            moveOthers(kGestureEnd, 0, flags);
            flags |= kGestureFromValue;
        }
    }
    if (phase == kGestureBegin) return;
    if (phase == kGestureChange) {
        // The step is cut to the largest change that this control, its group or the listener's linked
        // parameters can still make: beyond every limit nothing accumulates, and moving back acts at once.
        int reach = applyGesture(kGestureChange, delta, flags | kGestureDryRun);
        if (linked) reach = std::max(reach, moveOthers(kGestureChange, delta, flags | kGestureDryRun));
        reach = std::max(reach, 0);
        delta = std::clamp(delta, -reach, reach);
        applyGesture(kGestureChange, delta, flags);
        if (linked) moveOthers(kGestureChange, delta, flags);
        return;
    }
    if (linked) moveOthers(phase, delta, flags);
    applyGesture(phase, delta, flags);
    linkedActive = false;
}

int ValueControl::applyGesture(int phase, int delta, int flags) {
    if (phase == kGestureBegin) {
        gestured = drag = linkStartValue = value.get();
        dragging = true;
        if (listener != nullptr) listener->valueGesture(*this, kGestureBegin, 0);
        began.fire(this);
        return 0;
    }
    if (phase == kGestureChange) {
        const long long base = (flags & kGestureFromValue) != 0 ? value.get() : drag;
        const long long target = base + delta;
        const int limited =
            static_cast<int>(std::max<long long>(minimum.get(), std::min<long long>(target, maximum.get())));
        const int relative = absoluteSet ? 0 : delta;
        int result = clampToInt(std::llabs(static_cast<long long>(limited) - value.get()));
        if (relative != 0 && listener != nullptr)
            result = std::max(result, listener->maxLinkedChange(*this, relative));
        if ((flags & kGestureDryRun) == 0) {
            drag = clampToInt(target);
            if (result > 0 || (absoluteSet && mixed.get())) {
                gestured = limited;
                value.set(limited);
                if (listener != nullptr) listener->valueGesture(*this, kGestureChange, relative);
                changedEvent.fire(this);
            }
        }
        return result;
    }
    drag = value.get();
    dragging = false;
    if (listener != nullptr) listener->valueGesture(*this, phase, 0);
    ended.fire(this);
    return 0;
}

void ValueControl::setModifiers(int flags) {
    linkedRequested = (modifierActions(flags) & kValueActionLinked) != 0;
}

void ValueControl::setValueAbsolutely(int target) {
    absoluteSet = true;
    gesture(kGestureChange, clampToInt(static_cast<long long>(target) - drag));
    absoluteSet = false;
}

int ValueControl::valueFromPosition(float position) const {
    const double y = positionToFraction ? positionToFraction(position) : position;
    const long long lowest = minimum.get();
    const long long d = static_cast<long long>(maximum.get()) - lowest;
    if (d <= 0) return minimum.get();
    const double span = static_cast<double>(d);
    const double r = std::trunc((0.5 / span + y) * span);
    // Written so that a position that is not a number gives the minimum, never an integer conversion of NaN.
    if (!(r >= 0.0)) return minimum.get();
    return static_cast<int>(lowest + static_cast<long long>(std::min(r, span)));
}

int ValueControl::rangeSteps() const {
    const long long steps = static_cast<long long>(maximum.get()) - minimum.get();
    return static_cast<int>(std::clamp<long long>(steps, INT_MIN, INT_MAX));
}

float ValueControl::normalizedValue() const {
    return positionOf(value.get());
}

float ValueControl::positionOf(int v) const {
    const double d = static_cast<double>(maximum.get()) - minimum.get();
    const auto x = static_cast<float>((static_cast<double>(v) - minimum.get()) / d);
    return fractionToPosition ? fractionToPosition(x) : x;
}

int ValueControl::moveOthers(int phase, int delta, int flags) {
    if (group == nullptr) return 0;
    // The members' handlers may change the group: the walk keeps its own copy.
    const std::shared_ptr<LinkGroup> walked = group;
    const std::vector<ValueControl*> members = walked->members;
    const bool opposite = walked->opposite;
    const int step = opposite ? clampToInt(-static_cast<long long>(delta)) : delta;
    const bool curved = static_cast<bool>(fractionToPosition);
    int result = 0;
    for (ValueControl* member : members) {
        if (member == this) continue;
        long long d = step;
        if (phase == kGestureChange && absoluteSet) {
            // The members follow the source's position.
            d = static_cast<long long>(member->valueFromPosition(positionOf(drag))) - member->drag;
        } else if (phase == kGestureChange && (curved || member->fractionToPosition)) {
            // Members with curves move by equal distances in position, not in value.
            const float moved = opposite ? positionOf(linkStartValue) - positionOf(drag)
                                         : positionOf(drag) - positionOf(linkStartValue);
            const float target = member->positionOf(member->linkStartValue) + moved;
            d = static_cast<long long>(member->valueFromPosition(target)) - member->drag;
        }
        result = std::max(result, member->applyGesture(phase, clampToInt(d), flags));
    }
    return result;
}

void ValueControl::wheelGesture(ScrollPhase phase, int steps) {
    switch (phase) {
    case ScrollPhase::begin:
        wheelGestureOpen = true;
        gesture(kGestureBegin, steps);
        break;
    case ScrollPhase::step:
        if (wheelGestureOpen) gesture(kGestureChange, steps);
        break;
    case ScrollPhase::end:
        if (!wheelGestureOpen) break;
        wheelGestureOpen = false;
        gesture(kGestureEnd, steps);
        break;
    }
}

} // namespace gui
