#pragma once

#include <memory>
#include <vector>

/** An event with bound member-function handlers: its own handler, then the added ones, newest first. Owns
    its handlers. Belongs to one thread at a time (as a rule the interface thread); it takes no lock. */
class NotifyEvent {
public:
    class Handler {
    public:
        virtual ~Handler() = default;
        virtual void call(void* sender) = 0;
        /** True when other is bound to the same object and the same member function. */
        virtual bool equals(const Handler& other) const = 0;
    };

    /** Binds object.function(sender). */
    template <class T> class HandlerImpl final : public Handler {
    public:
        using Function = void (T::*)(void* sender);
        HandlerImpl(T& target, Function member) : object(&target), function(member) {}
        void call(void* sender) override { (object->*function)(sender); }
        bool equals(const Handler& other) const override {
            const auto* same = dynamic_cast<const HandlerImpl*>(&other);
            return same != nullptr && same->object == object && same->function == function;
        }

    private:
        T* object;
        Function function;
    };

    /** Binds object.function(), for handlers that need no sender. */
    template <class T> class HandlerImpl0 final : public Handler {
    public:
        using Function = void (T::*)();
        HandlerImpl0(T& target, Function member) : object(&target), function(member) {}
        void call(void*) override { (object->*function)(); }
        bool equals(const Handler& other) const override {
            const auto* same = dynamic_cast<const HandlerImpl0*>(&other);
            return same != nullptr && same->object == object && same->function == function;
        }

    private:
        T* object;
        Function function;
    };

    template <class T> static std::unique_ptr<Handler> bind(T& object, void (T::*function)(void*)) {
        return std::make_unique<HandlerImpl<T>>(object, function);
    }
    template <class T> static std::unique_ptr<Handler> bind(T& object, void (T::*function)()) {
        return std::make_unique<HandlerImpl0<T>>(object, function);
    }

    NotifyEvent() = default;
    ~NotifyEvent();
    NotifyEvent(const NotifyEvent&) = delete;
    NotifyEvent& operator=(const NotifyEvent&) = delete;

    /** Replaces (and deletes) the own handler; null removes it. */
    void setHandler(std::unique_ptr<Handler> handler);
    void add(std::unique_ptr<Handler> handler);
    /** Removes and deletes the added handler equal to like; false when there is none. Safe inside fire:
        the removed handler is not called afterwards. */
    bool remove(const Handler& like);
    /** The own handler first, then the added handlers from the last added to the first. A handler may
        delete the event (with the object that owns it): the firing then ends without touching it again. */
    void fire(void* sender);
    /** Whether firing would call anything: an own handler or an added one. */
    bool isHandled() const {
        if (handler) return true;
        for (const std::unique_ptr<Handler>& h : handlers)
            if (h) return true;
        return false;
    }

private:
    /** One firing in progress, on the stack of fire(); nested firings chain outward. */
    struct Firing {
        bool eventDestroyed = false;
        Firing* outer = nullptr;
    };

    void compact();

    std::unique_ptr<Handler> handler;
    std::vector<std::unique_ptr<Handler>> handlers;
    // Handlers removed during a firing die only after it, so that a handler may remove itself.
    std::vector<std::unique_ptr<Handler>> retired;
    int firingDepth = 0;
    Firing* innermost = nullptr;
};
