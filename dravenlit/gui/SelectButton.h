#pragma once

#include "dravenlit/core/Property.h"
#include "dravenlit/gui/Button.h"
#include "dravenlit/gui/Menu.h"
#include "dravenlit/gui/ValueDragTracker.h"

#include <memory>
#include <string>
#include <vector>

namespace gui {

/** A button that chooses one of a list of entries: it shows the chosen entry as its label and offers every
    entry in its own popup menu; the wheel steps through the visible entries. The entry added i-th stands for
    the value minimum + i. While mixed it shows mixedText. It owns its menu and the menu's entries; the label
    follows menu changes through one deferred call. Interface thread of its window. */
class SelectButton : public Button {
public:
    /** An entry of the button's menu: picking it sets the button's value to minimum + index in one gesture
        step. It fires no selected event. */
    class SelectMenuItem : public MenuItem {
    public:
        SelectMenuItem(SelectButton& owner, std::string itemText, int itemIndex);
        ~SelectMenuItem() override;

        void select() override;
        int index() const { return position; }

    private:
        SelectButton& button;
        int position;
    };

    /** Makes the button's own popup menu. */
    SelectButton(UserInterface& owningInterface, Style* look);
    ~SelectButton() override;

    /** Code 0 refreshes the label; other codes do nothing. */
    void handleDeferredCall(int code, int argument) override;
    /** Drops a dying label target. */
    void componentDeleted(Component& dying) override;
    /** Wheel down moves to later entries, skipping hidden ones and stopping at the ends; not handled without
        a label text or with an icon. */
    bool scrolled(ScrollPhase phase, BasicPoint<float> point, int flags, BasicPoint<float> speed,
                  BasicPoint<float> pixels) override;
    void valuePropertyChanged(AbstractProperty& property) override;

    /** Appends an entry showing labelText in the menu (valueText when labelText is empty) and valueText as
        the button's label. */
    void addItem(const std::string& valueText, const std::string& labelText = "");
    /** Shows the entry of the current value after the prefix (or mixedText while mixed) and ticks it in the
        menu now. A hidden entry gives way to the next visible one, else the last before; with none visible,
        or a value without an entry, the prefix stands alone. */
    void updateLabel();

    PopupMenu& menu() const { return *ownMenu; }
    ValueDragTracker& tracker() { return dragTracker; }
    const std::vector<std::string>& values() const { return itemValues; }

    Property<std::string> mixedText{this, "(Multiple)"};
    Property<std::string> prefix{this, ""};
    /** Shows the label instead of this button; not owned. */
    Property<Button*> labelTarget{this, nullptr};

private:
    /** Many menu changes in a row refresh the label once, after them. */
    void requestRefresh();
    /** The menu position the label stands for, or -1. */
    int shownPosition() const;
    /** The value text of the item at a menu position; null when it has none. */
    const std::string* valueTextAt(int position) const;

    std::unique_ptr<PopupMenu> ownMenu;
    std::vector<std::string> itemValues;
    ValueDragTracker dragTracker;
    bool refreshPending = false;
};

} // namespace gui
