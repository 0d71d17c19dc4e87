#include "dravenlit/gui/Menu.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace gui {

namespace {

const std::string kSeparatorText = "-";

} // namespace

Menu::~Menu() {
    // A dying menu and its dying items report nothing: their listeners (a button that owns the menu, say) may
    // be half destroyed themselves by now.
    std::vector<std::unique_ptr<MenuItem>> dying = std::move(items);
    items.clear();
}

int Menu::count() const {
    return static_cast<int>(items.size());
}

MenuItem* Menu::item(int index) const {
    if (index < 0 || index >= count()) return nullptr;
    return items[static_cast<std::size_t>(index)].get();
}

MenuItem& Menu::insertItem(int index, std::unique_ptr<MenuItem> newItem) {
    if (!newItem) throw std::invalid_argument("Menu::insertItem: no item");
    MenuItem& inserted = *newItem;
    inserted.parent = this;
    const int at = std::clamp(index, 0, count());
    items.insert(items.begin() + at, std::move(newItem));
    changed();
    return inserted;
}

int Menu::addSeparator() {
    const int index = count();
    insertSeparator(index);
    return index;
}

void Menu::insertSeparator(int index) {
    insertItem(index, std::make_unique<MenuItem>(kSeparatorText));
}

void Menu::clear() {
    // A handler told of a dying item may touch this menu: the list is already empty by then.
    std::vector<std::unique_ptr<MenuItem>> dying = std::move(items);
    items.clear();
    dying.clear();
    changed();
}

void Menu::update() {
    UpdatedObject::update();
    changedEvent.fire(this);
}

MenuItem::MenuItem(std::string itemText) : text(this, std::move(itemText)) {}

MenuItem::MenuItem(std::string itemText, std::unique_ptr<NotifyEvent::Handler> handler)
    : text(this, std::move(itemText)) {
    selected.setHandler(std::move(handler));
}

MenuItem::~MenuItem() = default;

void MenuItem::select() {
    selected.fire(this);
}

void MenuItem::propertyChanged(AbstractProperty&) {
    changed();
}

void MenuItem::update() {
    UpdatedObject::update();
    // A handler may rebuild the menu that holds this item, deleting it.
    const std::weak_ptr<const int> alive = aliveToken;
    Menu* const holder = parent;
    changedEvent.fire(this);
    if (!alive.expired() && holder != nullptr) holder->changed();
}

} // namespace gui
