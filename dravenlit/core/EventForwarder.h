#pragma once

#include "dravenlit/core/NotifyEvent.h"
#include "dravenlit/core/UpdatedObject.h"

#include <memory>
#include <vector>

class EventForwarderList;

/** Calls one handler once per change batch of its list, with the sender that forwarded, or with null when
    several senders forwarded in the batch. Owned by its list from construction; interface or audio thread,
    whichever owns the list. */
class EventForwarder {
public:
    /** Appends itself to the list, which owns it from then on. */
    EventForwarder(EventForwarderList& owningList, std::unique_ptr<NotifyEvent::Handler> batchHandler);
    virtual ~EventForwarder() = default;
    EventForwarder(const EventForwarder&) = delete;
    EventForwarder& operator=(const EventForwarder&) = delete;

    /** Records a change from sender; delivered at once without an update lock on the list, else at the
        release of the outermost lock. */
    void forward(void* sender);
    bool isPending() const { return pending; }

private:
    friend class EventForwarderList;

    std::unique_ptr<NotifyEvent::Handler> handler;
    bool pending = false;
    EventForwarderList& list;
    void* sender = nullptr;
};

/** The forwarders of one plug-in core or processor and the queue of those marked since the last delivery. */
class EventForwarderList : public UpdatedObject {
public:
    EventForwarderList() = default;
    ~EventForwarderList() override;

    /** Makes a forwarder owned by this list with its handler bound to object.function(sender). */
    template <class T> EventForwarder& add(T& object, void (T::*function)(void*)) {
        return *new EventForwarder(*this, NotifyEvent::bind(object, function));
    }

protected:
    /** Calls every queued forwarder in queue order and takes it off the queue; forwards made meanwhile get
        further passes, at most one per forwarder. */
    void update() override;

private:
    friend class EventForwarder;

    std::vector<EventForwarder*> forwarders;
    std::vector<EventForwarder*> pendingForwarders;
};
