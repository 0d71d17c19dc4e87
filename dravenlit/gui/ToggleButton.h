#pragma once

#include "dravenlit/core/Property.h"
#include "dravenlit/gui/Button.h"

#include <vector>

namespace gui {

/** A two-state button whose on state and value mirror each other: on stands for onValue (with onValue 2 or
    more, for any value above 0). A toggle can lead a group of toggle buttons that act as radio buttons: the
    member at index value - minimum is on, and the members take the leader's visibility, opacity and tool tip.
    Interface thread of its window. */
class ToggleButton : public Button {
public:
    /** Sets toggles and a maximum of 1. */
    ToggleButton(UserInterface& owningInterface, Style* look);
    ~ToggleButton() override;

    void valuePropertyChanged(AbstractProperty& property) override;

    /** Every member's on becomes (its index = value - minimum); its visibility and tool tip become this
        button's, and so does its opacity unless the member's own was changed since the last synchronisation.
        Nothing without a group. */
    void synchroniseGroup();

    Property<int> onValue{this, 1};   // the value that stands for on
    /** Filled by the client, not owned; empty by default. A member may be in several groups, and every member
        of a radio group may have the same group, this button among them. */
    std::vector<ToggleButton*> group;

private:
    /** true while another button's synchronisation sets this one: it follows, and does not synchronise the
        group in turn from its own value. */
    bool followingGroup = false;
    int lastGroupOpacity;
};

} // namespace gui
