#pragma once

#include <cstdint>

#include "kv70/framework/interface/InterfaceBase.h"
#include "platform/vst2/AEffect.h"

namespace Zh::Trel {
class IInstrument;
}

namespace Zh::VST {

/** The creation request of command 110001, passed by address; plugIn stays null unless an instance was made. */
struct CreationRequest {
    audioMasterCallback hostCallback;
    std::int32_t uniqueId;
    std::int32_t inputCount;
    std::int32_t outputCount;
    void* plugIn;
};

/** The embedded-view request of command 101001, passed by address. */
struct EmbeddedViewRequest {
    Trel::IInstrument* instrument;
    void* view;
};

inline constexpr std::int32_t kCreateInstanceCommand = 110001;
inline constexpr std::int32_t kCreateEmbeddedViewCommand = 101001;

/** The application of a VST 2 product over the toolkit application Base: it turns the creation commands into
    a PlugIn with its Audio instrument, started through the interface base's init. Interface thread. */
template <class Base, class Audio, class Plug>
class App : public Base {
public:
    static constexpr std::int32_t kApplicationKind = 2;

    App() { this->setKind(kApplicationKind); }

    bool handleEvent(std::int32_t eventId, void* payload) override {
        if (eventId == kCreateInstanceCommand && payload != nullptr) {
            auto& request = *static_cast<CreationRequest*>(payload);
            auto* plugIn = new Plug(request.hostCallback, request.uniqueId, request.inputCount, request.outputCount);
            plugIn->setInstrument(new Audio(*plugIn));
            if (!plugIn->init()) {
                delete plugIn;
                return false;
            }
            request.plugIn = plugIn;
            return true;
        }
        if (eventId == kCreateEmbeddedViewCommand && payload != nullptr) {
            auto& request = *static_cast<EmbeddedViewRequest*>(payload);
            request.view = createEmbeddedView(request.instrument);
            return true;
        }
        return Base::handleEvent(eventId, payload);
    }

    /** The view a host of the publisher shows for the instrument; none here. */
    virtual void* createEmbeddedView(Trel::IInstrument* /*instrument*/) { return nullptr; }
};

} // namespace Zh::VST
