/*
 * Runs a button whose integer value chooses an entry of a popup menu that it owns. The index an
 * entry was added with, counted from minimum, links the value, the entry and its stored text, even
 * where other items have shifted its menu position. Changes of the value and its related
 * properties reach updateLabel directly, which rewrites the text and the ticks. Changes of the
 * menu itself are gathered into one posted call that ends in the same place.
 */
#include "dravenlit/gui/SelectButton.h"

#include "dravenlit/gui/Text.h"
#include "dravenlit/gui/UserInterface.h"

#include <algorithm>
#include <climits>
#include <memory>
#include <string>
#include <utility>

namespace gui {

namespace {

constexpr int kRefreshCode = 0;

} // namespace

// The menu item.

SelectButton::SelectMenuItem::SelectMenuItem(SelectButton& owner, std::string itemText, int itemIndex)
    : MenuItem(std::move(itemText)), button(owner), position(itemIndex) {}

SelectButton::SelectMenuItem::~SelectMenuItem() = default;

void SelectButton::SelectMenuItem::select() {
    // Added in 64 bits and capped, since a minimum near INT_MAX plus the index would overflow an
    // int. With minimum 5, the entry of index 2 asks for value 7.
    const long long target = static_cast<long long>(button.minimum.get()) + position;
    button.setValueAbsolutely(static_cast<int>(std::min<long long>(target, INT_MAX)));
}

// The button.

SelectButton::SelectButton(UserInterface& owningInterface, Style* look)
    : Button(owningInterface, look), ownMenu(owningInterface.createPopupMenu()),
      dragTracker(owningInterface) {
    popupMenu.set(ownMenu.get());
    ownMenu->changedEvent.add(NotifyEvent::bind(*this, &SelectButton::requestRefresh));
    dragTracker.steps.set(rangeSteps());
}

SelectButton::~SelectButton() {
    releaseBindings();
    // The property lets go of the menu before the menu is destroyed, so that it holds no dangling
    // pointer in between.
    popupMenu.set(nullptr);
    ownMenu.reset();
    itemValues.clear();
}

// The menu shows the label, or the value text if the label is empty; the button itself shows the
// value text.
void SelectButton::addItem(const std::string& valueText, const std::string& labelText) {
    itemValues.push_back(valueText);
    const int index = ownMenu->count();
    ownMenu->insertItem(
        index, std::make_unique<SelectMenuItem>(*this, labelText.empty() ? valueText : labelText, index));
}

void SelectButton::requestRefresh() {
    // While a call is pending, further requests are dropped, so a run of insertions costs one
    // refresh. updateLabel raises the same flag to mute its own menu changes.
    if (refreshPending) return;
    refreshPending = true;
    userInterface().post(*this, kRefreshCode, 0, UserInterface::QueueKind::frame);
}

void SelectButton::handleDeferredCall(int code, int argument) {
    Button::handleDeferredCall(code, argument);
    if (code != kRefreshCode) return;
    // Cleared before updateLabel, because ticking the items may destroy the button and leave no
    // member to write to.
    refreshPending = false;
    updateLabel();
}

// Returns the menu position to show, or -1. A hidden entry gives way to the next visible one
// further down, then to one further up: with minimum 10, value 11 and entries 0 to 2 of which 1 is
// hidden, position 2 is shown while the value stays 11.
int SelectButton::shownPosition() const {
    const int count = ownMenu->count();
    const long long a = static_cast<long long>(value.get()) - minimum.get();
    if (a < 0 || a >= count) return -1;
    int position = static_cast<int>(a);
    // Items inserted elsewhere than at the end move the positions away from the indices.
    const auto* atPosition = dynamic_cast<const SelectMenuItem*>(ownMenu->item(position));
    if (atPosition == nullptr || atPosition->index() != position) {
        for (int i = 0; i < count; ++i) {
            const auto* candidate = dynamic_cast<const SelectMenuItem*>(ownMenu->item(i));
            if (candidate != nullptr && candidate->index() == static_cast<int>(a)) {
                position = i;
                break;
            }
        }
    }
    // Only the button's own entries stand for values: a separator or a client's item is never shown.
    const auto isShownEntry = [this](int i) {
        const MenuItem* item = ownMenu->item(i);
        return dynamic_cast<const SelectMenuItem*>(item) != nullptr && item->visible.get();
    };
    for (int i = position; i < count; ++i)
        if (isShownEntry(i)) return i;
    for (int i = position; i >= 0; --i)
        if (isShownEntry(i)) return i;
    return -1;
}

// The result points into itemValues and holds until that vector changes, so callers should copy
// the text at once.
const std::string* SelectButton::valueTextAt(int position) const {
    // An entry's own index names its text, wherever other items moved it to.
    const auto* entry = dynamic_cast<const SelectMenuItem*>(ownMenu->item(position));
    if (entry == nullptr || entry->index() < 0 || entry->index() >= static_cast<int>(itemValues.size()))
        return nullptr;
    return &itemValues[static_cast<std::size_t>(entry->index())];
}

void SelectButton::updateLabel() {
    Button* target = labelTarget.get() != nullptr ? labelTarget.get() : this;
    const bool isMixed = mixed.get();
    const int position = isMixed ? -1 : shownPosition();
    std::string text = prefix.get();
    if (isMixed) {
        text += mixedText.get();
    } else if (const std::string* shown = position >= 0 ? valueTextAt(position) : nullptr) {
        text += *shown;
    }
    target->label(0).text.set(text);
    // The ticks are this refresh's own menu changes: they ask for no further refresh.
    const bool wasPending = refreshPending;
    refreshPending = true;
    // Setting a tick can run code that destroys the button. The loop then leaves without touching
    // ownMenu or refreshPending again.
    const std::weak_ptr<const void> alive = liveness();
    for (int i = 0; i < ownMenu->count(); ++i) {
        ownMenu->item(i)->ticked.set(i == position);
        if (alive.expired()) return;
    }
    // Restored rather than cleared: if a call is already posted, clearing the flag would let the
    // next request post a second one.
    refreshPending = wasPending;
}

void SelectButton::valuePropertyChanged(AbstractProperty& property) {
    Button::valuePropertyChanged(property);
    if (&property != &value && &property != &minimum && &property != &maximum && &property != &labelTarget &&
        &property != &mixed && &property != &mixedText && &property != &prefix)
        return;
    dragTracker.steps.set(rangeSteps());
    // The button as its own target is no target: it would be told of its own death.
    if (&property == &labelTarget && labelTarget.get() == this) labelTarget.set(nullptr);
    if (&property == &labelTarget && labelTarget.get() != nullptr) {
        Component::bind(*this, *labelTarget.get());
        label(0).text.set("");
    }
    updateLabel();
}

void SelectButton::componentDeleted(Component& dying) {
    Button::componentDeleted(dying);
    if (&dying == labelTarget.get()) labelTarget.set(nullptr);
}

bool SelectButton::scrolled(ScrollPhase phase, BasicPoint<float>, int flags, BasicPoint<float> speed,
                            BasicPoint<float> pixels) {
    if (label(0).text.get().empty() || icon() != nullptr) return false;
    int steps = dragTracker.scrollSteps(phase, -speed.y, -pixels.y, flags);
    if (steps != 0) {
        const long long lowest = minimum.get();
        const long long count = ownMenu->count();
        const long long direction = steps > 0 ? 1 : -1;
        long long c = static_cast<long long>(value.get()) + steps;
        // Steps over hidden entries in the direction of the wheel. With minimum 0, value 1 and
        // entry 2 hidden, one step up tries 2, lands on 3 and becomes a change of 2.
        while (c >= lowest && c <= lowest + count - 1) {
            const MenuItem* entry = ownMenu->item(static_cast<int>(c - lowest));
            if (entry == nullptr || entry->visible.get()) break;
            c += direction;
        }
        // With items, their range limits the wheel too: a step past the last visible entry moves nothing.
        const bool outside = c < lowest || c > maximum.get() || (count > 0 && c > lowest + count - 1);
        steps = outside ? 0 : static_cast<int>(c - value.get());
    }
    wheelGesture(phase, steps);
    return true;
}

} // namespace gui
