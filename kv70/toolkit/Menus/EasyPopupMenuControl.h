#pragma once

#include "kv70/toolkit/Menus/PopupMenuControl.h"

namespace Vesk {

/** The tree pop-up menu that a menu button embeds: it remembers the entry chosen in the current interaction,
    closes on a press outside its levels, and gives its levels room for their scroll bars. Owned by its
    button; shown by the window's form manager in its overlay form. Interface thread only. */
class EasyPopupMenuControl : public PopupMenuControl {
public:
    bool handleEvent(std::int32_t eventId, void* payload) override;
    void loadResources(Form* owner) override;
    void unloadResources() override;
    DETAIL::MenuLevel* createMenuLevel(const DETAIL::MenuPath& path) override;

    DETAIL::MenuEntry* getChosenEntry() const { return chosenEntry; }
    void setChosenEntry(DETAIL::MenuEntry* entry) { chosenEntry = entry; }
    bool isLoaded() const { return loaded; }

private:
    DETAIL::MenuEntry* chosenEntry = nullptr;
    bool loaded = false;
};

} // namespace Vesk
