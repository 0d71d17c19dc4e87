#pragma once

#include "dravenlit/core/EventForwarder.h"
#include "dravenlit/core/FloatPluginParameter.h"
#include "dravenlit/core/IndexedPluginParameter.h"
#include "dravenlit/core/ManagedObject.h"
#include "dravenlit/core/Property.h"

#include <memory>
#include <vector>

/** An event forwarder that watches parameters of any value types: a change of any of them forwards with the
    parameter as sender, so that the handler runs once per change batch with the parameter that changed, or
    with null when several did. Owned by its list (the plug-in core's or processor's); used on the thread that
    changes that object's parameters. */
class ParameterChangeForwarder : public EventForwarder {
public:
    /** The forwarder's ear on the parameters of one value type: it ignores the value and forwards the
        source. One per value type, shared by every watched parameter of that type. */
    template <class T> class Listener : public ManagedObject, public ValueAssignable<T> {
    public:
        explicit Listener(ParameterChangeForwarder& owner) : forwarder(owner) {}
        void setValue(const T&, const void* source) override { forwarder.forward(const_cast<void*>(source)); }

    private:
        ParameterChangeForwarder& forwarder;
    };

    /** Appends itself to the list, which owns it from then on. */
    ParameterChangeForwarder(EventForwarderList& owningList, std::unique_ptr<NotifyEvent::Handler> batchHandler)
        : EventForwarder(owningList, std::move(batchHandler)) {}

    /** A forwarder owned by list with its handler bound to object.function(sender). */
    template <class O>
    static ParameterChangeForwarder& make(EventForwarderList& list, O& object, void (O::*function)(void*)) {
        return *new ParameterChangeForwarder(list, NotifyEvent::bind(object, function));
    }

    /** Watches one more parameter; the parameter's listener list holds the forwarder's listener from then on
        (the parameters must not outlive the forwarder's list, or must have it removed first). */
    void addParameter(FloatPluginParameter& parameter) { parameter.addListener(listenerFor<float>()); }
    template <class T> void addParameter(IndexedPluginParameter<T>& parameter) {
        parameter.addListener(listenerFor<T>());
    }

    /** How many value types the forwarder listens for. */
    std::size_t listenerCount() const { return listeners.size(); }

private:
    template <class T> Listener<T>& listenerFor() {
        for (const std::unique_ptr<ManagedObject>& listener : listeners)
            if (auto* typed = dynamic_cast<Listener<T>*>(listener.get())) return *typed;
        auto made = std::make_unique<Listener<T>>(*this);
        Listener<T>& result = *made;
        listeners.push_back(std::move(made));
        return result;
    }

    std::vector<std::unique_ptr<ManagedObject>> listeners;
};
