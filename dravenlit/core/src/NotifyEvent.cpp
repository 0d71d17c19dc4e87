/*
 * Calls one main handler and then the added ones, and copes with handlers that change or delete
 * the event while it fires. Each fire() links a record on its stack into a chain that the
 * destructor marks. Handlers taken out meanwhile wait in a retired list until the outermost firing
 * ends.
 */
#include "dravenlit/core/NotifyEvent.h"

#include <algorithm>

NotifyEvent::~NotifyEvent() {
    // A handler deleted the event while it fired: every firing still on the stack stops touching it.
    for (Firing* firing = innermost; firing != nullptr; firing = firing->outer)
        firing->eventDestroyed = true;
}

void NotifyEvent::setHandler(std::unique_ptr<Handler> newHandler) {
    // A handler may be replacing itself from inside its own call, so the old one has to stay alive
    // until compact().
    if (firingDepth > 0) retired.push_back(std::move(handler));
    handler = std::move(newHandler);
}

void NotifyEvent::add(std::unique_ptr<Handler> added) {
    if (added) handlers.push_back(std::move(added));
}

bool NotifyEvent::remove(const Handler& like) {
    // Searches from the back: of several equal handlers, the one added last goes.
    for (auto it = handlers.rbegin(); it != handlers.rend(); ++it) {
        if (*it && (*it)->equals(like)) {
            if (firingDepth > 0)
                retired.push_back(std::move(*it)); // leaves a hole that fire() skips
            else
                handlers.erase(std::next(it).base());
            return true;
        }
    }
    return false;
}

void NotifyEvent::fire(void* sender) {
    Firing firing;
    firing.outer = innermost;
    innermost = &firing;
    ++firingDepth;
    // Its destructor also runs when a handler throws, so the chain and the depth stay right.
    struct Leave {
        NotifyEvent& event;
        Firing& firing;
        ~Leave() {
            if (firing.eventDestroyed) return;
            event.innermost = firing.outer;
            if (--event.firingDepth == 0) event.compact();
        }
    } leave{*this, firing};
    if (handler) handler->call(sender);
    if (firing.eventDestroyed) return;
    // Handlers added during the firing are not called by it.
    for (std::size_t i = handlers.size(); i > 0 && !firing.eventDestroyed; --i) {
        // Goes from the last added to the first. An index, unlike an iterator, survives add()
        // reallocating the vector.
        if (i <= handlers.size() && handlers[i - 1]) handlers[i - 1]->call(sender);
    }
}

void NotifyEvent::compact() {
    handlers.erase(std::remove(handlers.begin(), handlers.end(), nullptr), handlers.end());
    retired.clear();
}
