#include "dravenlit/core/EventForwarder.h"

#include <cstddef>

EventForwarder::EventForwarder(EventForwarderList& owningList,
                               std::unique_ptr<NotifyEvent::Handler> batchHandler)
    : handler(std::move(batchHandler)), list(owningList) {
    list.forwarders.push_back(this);
    // A forwarder is queued at most once while pending, and a pass adds at most every forwarder once behind
    // the queue it delivers: room for twice all of them keeps a batch on the audio thread from allocating.
    list.pendingForwarders.reserve(2 * list.forwarders.size());
}

void EventForwarder::forward(void* from) {
    if (pending) {
        if (from != sender) sender = nullptr;
        return;
    }
    sender = from;
    pending = true;
    list.pendingForwarders.push_back(this);
    list.changed();
}

EventForwarderList::~EventForwarderList() {
    for (EventForwarder* forwarder : forwarders)
        delete forwarder;
}

void EventForwarderList::update() {
    // Each pass delivers the queue as it stood when the pass began; forwards that its handlers make queue
    // behind it and get a pass of their own. Handlers that keep forwarding each other would never let the
    // thread go: after one pass per forwarder what is left stays queued, still marked, for the next change.
    const std::size_t passes = forwarders.size() + 1;
    for (std::size_t pass = 0; pass < passes && !pendingForwarders.empty(); ++pass) {
        const std::size_t length = pendingForwarders.size();
        // By index: the queue may grow, and move, while a handler runs.
        for (std::size_t i = 0; i < length; ++i) {
            EventForwarder* forwarder = pendingForwarders[i];
            if (forwarder->handler) forwarder->handler->call(forwarder->sender);
            forwarder->pending = false;
        }
        pendingForwarders.erase(pendingForwarders.begin(),
                                pendingForwarders.begin() + static_cast<std::ptrdiff_t>(length));
    }
}
