// The menu button's tree menu: the chosen entry of the interaction, closing on a press outside.
#include "kv70/toolkit/Menus/EasyPopupMenuControl.h"

#include "kv70/toolkit/Detail/MenuControl.h"
#include "kv70/window/EventTarget.h"

namespace Vesk {

bool EasyPopupMenuControl::handleEvent(std::int32_t eventId, void* payload) {
    // The base closes the menu on a press outside its levels, which unloads it: loaded is taken before.
    const bool wasLoaded = loaded;
    const bool handled = PopupMenuControl::handleEvent(eventId, payload);
    if (handled || !wasLoaded || eventId != Zh::Rwo::kMouseButtonEvent ||
        static_cast<const Zh::Rwo::MouseEvent*>(payload)->action != 1)
        return handled;
    chosenEntry = nullptr;
    close();
    return true;
}

void EasyPopupMenuControl::loadResources(Form* owner) {
    PopupMenuControl::loadResources(owner);
    chosenEntry = nullptr;
    loaded = true;
}

void EasyPopupMenuControl::unloadResources() {
    PopupMenuControl::unloadResources();
    loaded = false;
}

DETAIL::MenuLevel* EasyPopupMenuControl::createMenuLevel(const DETAIL::MenuPath& path) {
    DETAIL::MenuLevel* level = PopupMenuControl::createMenuLevel(path);
    if (auto* standard = dynamic_cast<DETAIL::StandardMenuControl*>(level))
        standard->setViewportInsetCounted(true);
    return level;
}

} // namespace Vesk
