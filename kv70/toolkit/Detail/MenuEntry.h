#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "kv70/platform/String.h"

namespace Vesk::DETAIL {

/** The indices of child entries from a menu's root: empty for the root menu, (2) its third entry, (2, 0) the
    first entry of that entry's submenu. */
using MenuPath = std::vector<std::int32_t>;

/** One entry of a pop-up menu's data tree: owned by its tree node, read by the menu's levels. Interface
    thread only. */
class MenuEntry {
public:
    enum Kind : std::int32_t { kCommon = 1, kSubMenu = 2, kSeparator = 3 };

    virtual ~MenuEntry() = default;
    virtual std::int32_t kind() const = 0;

    std::int32_t id = 0;
    std::int32_t userValue = 0;
    bool enabled = false;
    bool selectable = false;
    Zh::Zbl::String hint;
    /** Run by the pop-up menu when the entry is chosen; none by default. */
    std::function<void()> action;
};

/** An entry with a text that is chosen. */
class CommonMenuEntry : public MenuEntry {
public:
    CommonMenuEntry() {
        enabled = true;
        selectable = true;
    }
    explicit CommonMenuEntry(const Zh::Zbl::String& value) : CommonMenuEntry() { text = value; }
    std::int32_t kind() const override { return kCommon; }

    Zh::Zbl::String text;
};

/** An entry whose children in the tree form its submenu. */
class SubMenuMenuEntry : public CommonMenuEntry {
public:
    using CommonMenuEntry::CommonMenuEntry;
    std::int32_t kind() const override { return kSubMenu; }
};

/** A dividing line between entries: never enabled nor selectable. */
class SeparatorMenuEntry : public MenuEntry {
public:
    std::int32_t kind() const override { return kSeparator; }
};

} // namespace Vesk::DETAIL
