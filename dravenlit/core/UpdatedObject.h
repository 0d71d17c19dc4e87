#pragma once

#include "dravenlit/core/NotifyEvent.h"

#include <cstdint>
#include <vector>

class UpdatedObject;

/** One kind of change that an UpdatedObject reports: its event fires, with the argument as sender, when the
    object delivers. Embedded by the object's owner, which it registers with on construction. */
class UpdateLink {
public:
    UpdateLink(UpdatedObject& object, void* senderArgument);
    ~UpdateLink();
    UpdateLink(const UpdateLink&) = delete;
    UpdateLink& operator=(const UpdateLink&) = delete;

    /** Marks the change and tells the owner (delivered now, or at the release of the outermost lock). */
    void trigger();
    /** Fires the event when a change is marked, then clears the mark. */
    void flush();

    NotifyEvent event;

private:
    bool pending = false;
    UpdatedObject& owner;
    void* argument;
};

/** An object whose change notifications can be held back by update locks and are then delivered once, when
    the outermost lock is released. Belongs to one thread at a time; no lock of its own. */
class UpdatedObject {
public:
    /** Holds one update lock for its own lifetime; allocate it to hold a lock beyond a scope. */
    class Hold {
    public:
        explicit Hold(UpdatedObject& object) : held(object) { held.beginUpdate(); }
        ~Hold() { held.endUpdate(); }
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;

    private:
        UpdatedObject& held;
    };

    UpdatedObject() = default;
    virtual ~UpdatedObject();
    UpdatedObject(const UpdatedObject&) = delete;
    UpdatedObject& operator=(const UpdatedObject&) = delete;

    /** Something changed: delivered at once, or marked while a lock is held or an update runs. */
    void changed();
    void beginUpdate();
    /** Releases one lock; the release of the outermost delivers what is marked. Without a lock held it
        does nothing. */
    void endUpdate();
    bool isLocked() const { return lockCount > 0; }

protected:
    /** Delivers what is pending: by default flushes every link in the order they were made. */
    virtual void update();

private:
    friend class UpdateLink;
    enum class State : std::int32_t { idle = 0, pending = 1, updating = 2 };

    /** One delivery in progress, on the stack of deliver(): the object may die in it. */
    struct Delivery {
        bool objectDestroyed = false;
        Delivery* outer = nullptr;
    };

    void deliver();

    std::vector<UpdateLink*> links;
    State state = State::idle;
    std::int32_t lockCount = 0;
    Delivery* delivering = nullptr;
};
