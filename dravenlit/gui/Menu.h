#pragma once

#include "dravenlit/core/NotifyEvent.h"
#include "dravenlit/core/Property.h"
#include "dravenlit/core/UpdatedObject.h"
#include "dravenlit/gui/Geometry.h"

#include <memory>
#include <string>
#include <vector>

namespace gui {

class MenuItem;

/** A menu as plain data: an ordered list of items, each of which is a menu too, so sub-menus are items with
    items. A change of any item is reported as the item's changedEvent and then its menu's, up to the top.
    The menu owns its items. Interface thread only. */
class Menu : public UpdatedObject {
public:
    Menu() = default;
    /** Deletes the items; unlike clear(), reports nothing. */
    ~Menu() override;

    virtual int count() const;
    /** null outside 0 to count() - 1. */
    virtual MenuItem* item(int index) const;

    /** Takes the item and inserts it before the item now at index (clamped to 0..count(): count() appends).
     */
    MenuItem& insertItem(int index, std::unique_ptr<MenuItem> newItem);
    /** A separator (an item whose text is "-") at the end; its index. */
    int addSeparator();
    void insertSeparator(int index);
    /** Deletes every item with its sub-items. */
    void clear();

    NotifyEvent changedEvent; // with the menu as sender, whenever the menu updates

protected:
    void update() override;

    /** Expires with the menu: a handler told of a change may delete it. */
    std::shared_ptr<const int> aliveToken = std::make_shared<const int>(0);

private:
    std::vector<std::unique_ptr<MenuItem>> items;
};

/** One entry of a menu, and the menu of its sub-items. Text "-" makes it a separator. */
class MenuItem : public Menu, public PropertyOwner {
public:
    explicit MenuItem(std::string itemText);
    MenuItem(std::string itemText, std::unique_ptr<NotifyEvent::Handler> handler);
    ~MenuItem() override;

    bool isSeparator() const { return text.get() == "-"; }
    Menu* parentMenu() const { return parent; }
    /** The user picked the item: fires selected with the item as sender. */
    virtual void select();

    void propertyChanged(AbstractProperty& property) override;

    Property<std::string> text;
    Property<bool> ticked{this, false};
    Property<bool> enabled{this, true};
    Property<int> tag{nullptr, 0}; // free for the client, e.g. the value the item stands for; reports nothing
    Property<bool> visible{this, true};
    NotifyEvent selected;

protected:
    void update() override;

private:
    friend class Menu;
    Menu* parent = nullptr;
};

/** A menu that can be shown; the user interface makes it (createPopupMenu) and the platform shows it,
    selecting the item the user picks. */
class PopupMenu : public Menu {
public:
    /** Opens below the rectangle (points, window coordinates). Interface thread only. */
    virtual void show(const BasicRect<float>& rect) = 0;
};

} // namespace gui
