#include "dravenlit/gui/ToggleButton.h"

#include <algorithm>

namespace gui {

namespace {

/** From this onValue on, on means any value above 0. */
constexpr int kCountingOnValue = 2;

} // namespace

ToggleButton::ToggleButton(UserInterface& owningInterface, Style* look)
    : Button(owningInterface, look), lastGroupOpacity(opacity.get()) {
    toggles.set(true);
    maximum.set(1);
}

ToggleButton::~ToggleButton() = default;

void ToggleButton::valuePropertyChanged(AbstractProperty& property) {
    Button::valuePropertyChanged(property);
    const bool grouped = !group.empty();
    if (&property == &on) {
        if (grouped) {
            // A member that another member is setting follows it: reacting would set the group again from
            // its own, older value, and turn back on what was just turned off.
            if (followingGroup) return;
            const auto found = std::find(group.begin(), group.end(), this);
            if (found == group.end()) return;
            const int index = static_cast<int>(found - group.begin());
            setValueAbsolutely(minimum.get() + index);
            synchroniseGroup();
        } else {
            const int target = on.get() ? onValue.get() : (onValue.get() < kCountingOnValue ? 1 - onValue.get() : 0);
            setValueAbsolutely(target);
        }
    } else if (&property == &value || &property == &onValue) {
        if (grouped) {
            if (!followingGroup) synchroniseGroup();
        } else {
            const bool isOn = onValue.get() < kCountingOnValue ? value.get() == onValue.get() : value.get() > 0;
            if (isOn != on.get()) on.set(isOn);
        }
    } else if (&property == &visible || &property == &opacity || &property == &toolTip) {
        if (!followingGroup) synchroniseGroup();
    }
}

void ToggleButton::synchroniseGroup() {
    if (group.empty()) return;
    // The members' handlers may change the list: the walk keeps its own copy.
    const std::vector<ToggleButton*> members = group;
    const int selected = value.get() - minimum.get();
    for (std::size_t i = 0; i < members.size(); ++i) {
        ToggleButton& member = *members[i];
        const bool wasFollowing = member.followingGroup;
        member.followingGroup = true;
        member.on.set(static_cast<int>(i) == selected);
        member.visible.set(visible.get());
        // A member whose opacity was changed on its own keeps it.
        if (member.opacity.get() == lastGroupOpacity) member.opacity.set(opacity.get());
        member.toolTip.set(toolTip.get());
        member.followingGroup = wasFollowing;
    }
    lastGroupOpacity = opacity.get();
}

} // namespace gui
