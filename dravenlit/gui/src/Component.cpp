/*
 * Registers each component with its interface for its lifetime and keeps bindings in pairs, so
 * that when one end dies the other drops its pointer and is told.
 */
#include "dravenlit/gui/Component.h"

#include "dravenlit/gui/UserInterface.h"

#include <algorithm>

namespace gui {

Component::Component(UserInterface& owningInterface)
    : context(owningInterface), aliveToken(std::make_shared<const int>(0)) {
    context.registerComponent(*this);
}

Component::~Component() {
    releaseBindings();
    aliveToken.reset();
    context.unregisterComponent(*this);
}

void Component::handleDeferredCall(int, int) {}

void Component::componentDeleted(Component&) {}

void Component::bind(Component& a, Component& b) {
    if (std::find(a.bindings.begin(), a.bindings.end(), &b) != a.bindings.end()) return;
    a.bindings.push_back(&b);
    b.bindings.push_back(&a);
}

void Component::releaseBindings() {
    while (!bindings.empty()) {
        Component* partner = bindings.back();
        // Removed before the partner is told, so its callback no longer finds this pairing on
        // either side.
        bindings.pop_back();
        std::erase(partner->bindings, this);
        partner->componentDeleted(*this);
    }
}

} // namespace gui
