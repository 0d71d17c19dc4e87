#include "dravenlit/core/UpdatedObject.h"

#include <algorithm>

UpdateLink::UpdateLink(UpdatedObject& object, void* senderArgument)
    : owner(object), argument(senderArgument) {
    owner.links.push_back(this);
}

UpdateLink::~UpdateLink() {
    std::erase(owner.links, this);
}

void UpdateLink::trigger() {
    pending = true;
    owner.changed();
}

void UpdateLink::flush() {
    if (!pending) return;
    // Cleared first, so that a change made by a handler of this very link is not lost.
    pending = false;
    event.fire(argument);
}

UpdatedObject::~UpdatedObject() {
    for (Delivery* d = delivering; d != nullptr; d = d->outer)
        d->objectDestroyed = true;
}

void UpdatedObject::changed() {
    if (lockCount > 0) {
        state = State::pending;
        return;
    }
    // A running update delivers what is marked while it runs.
    if (state == State::updating) return;
    deliver();
}

void UpdatedObject::beginUpdate() {
    ++lockCount;
}

void UpdatedObject::endUpdate() {
    // An unbalanced release is refused rather than letting the count go negative.
    if (lockCount == 0) return;
    --lockCount;
    if (lockCount != 0 || state != State::pending) return;
    deliver();
}

void UpdatedObject::update() {
    // By index: a handler may make further links.
    for (std::size_t i = 0; i < links.size(); ++i)
        links[i]->flush();
}

void UpdatedObject::deliver() {
    // A handler told of the change may delete this object: nothing is touched once it is gone.
    Delivery delivery{false, delivering};
    delivering = &delivery;
    state = State::updating;
    struct Idle {
        UpdatedObject& object;
        Delivery& delivery;
        ~Idle() {
            if (delivery.objectDestroyed) return;
            object.delivering = delivery.outer;
            object.state = State::idle;
        }
    } idle{*this, delivery};
    update();
}
