#include "dravenlit/core/EventForwarder.h"

EventForwarder::EventForwarder(EventForwarderList& owningList,
                               std::unique_ptr<NotifyEvent::Handler> batchHandler)
    : handler(std::move(batchHandler)), list(owningList) {
    list.forwarders.push_back(this);
    // A forwarder is queued at most once per batch: room for all of them keeps a batch on the audio thread
    // from allocating.
    list.pendingForwarders.reserve(list.forwarders.size());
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
    // By index and to the queue's end as it grows: a forwarder that a handler marks during this delivery is
    // delivered by it too. Stopping at the length seen at the start would leave it marked and never queued again.
    for (std::size_t i = 0; i < pendingForwarders.size(); ++i) {
        EventForwarder* forwarder = pendingForwarders[i];
        if (forwarder->handler) forwarder->handler->call(forwarder->sender);
        forwarder->pending = false;
    }
    pendingForwarders.clear();
}
