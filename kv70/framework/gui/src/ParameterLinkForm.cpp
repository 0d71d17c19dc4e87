#include "kv70/framework/gui/ParameterLinkForm.h"

#include "kv70/window/EventTarget.h"

namespace Zh::Trel {

bool ParameterLinkForm::handleEvent(std::int32_t eventId, void* payload) {
    if (eventId == Rwo::kTimerEvent) refreshLinks();
    return Vesk::Form::handleEvent(eventId, payload);
}

void ParameterLinkForm::setActive(bool isNowActive) {
    // The toolkit form keeps no activation of its own: the flag is the form's state.
    active = isNowActive;
    if (active && parameterSource != nullptr) refreshLinks();
}

void ParameterLinkForm::loadResources() {
    const bool wasLoaded = isLoaded();
    Vesk::Form::loadResources();
    // Unloading keeps the links bound: a later load binds nothing twice.
    if (wasLoaded || hasBound) return;
    hasBound = true;
    for (ParameterLink* link : links)
        link->bind(*this, parameterSource);
}

void ParameterLinkForm::refreshLinks() {
    for (ParameterLink* link : links)
        link->refresh();
}

} // namespace Zh::Trel
