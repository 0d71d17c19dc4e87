#pragma once

#include "dravenlit/core/Property.h"

#include <memory>
#include <vector>

namespace gui {

class UserInterface;

/** Every object of the toolkit that belongs to a window. It registers with its user interface, which deletes
    it at teardown when nobody did before; components bound to each other learn of each other's death.
    Interface thread of its window (or a thread holding the window's lock). */
class Component : public PropertyOwner {
public:
    explicit Component(UserInterface& owningInterface);
    ~Component() override;
    Component(const Component&) = delete;
    Component& operator=(const Component&) = delete;

    void propertyChanged(AbstractProperty&) override {}
    /** A call posted for this component through its user interface. */
    virtual void handleDeferredCall(int code, int argument);
    /** A bound component is dying; it is already out of this component's bindings. */
    virtual void componentDeleted(Component& dying);

    /** Each learns of the other's death; binding twice is binding once. */
    static void bind(Component& a, Component& b);

    UserInterface& userInterface() const { return context; }
    /** Expires when this component dies: held by whatever may outlive it (animations, other owners). */
    std::weak_ptr<const void> liveness() const { return aliveToken; }

protected:
    /** Tells every bound partner, the last bound first. Derived destructors call it first, so that partners
        hear of the death while the whole object still stands. */
    void releaseBindings();

private:
    std::vector<Component*> bindings;
    UserInterface& context;
    std::shared_ptr<const int> aliveToken;
};

} // namespace gui
