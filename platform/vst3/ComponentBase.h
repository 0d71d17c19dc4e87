#pragma once

#include "platform/vst3/Unknown.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace platform::vst3 {

/** What both halves of a plug-in share: initialisation with the host's context, and a connection to the other
    half through which messages travel. Reference counted; host's main thread. */
class ComponentBase : public Steinberg::IPluginBase, public Steinberg::Vst::IConnectionPoint {
public:
    ComponentBase() = default;
    virtual ~ComponentBase();
    ComponentBase(const ComponentBase&) = delete;
    ComponentBase& operator=(const ComponentBase&) = delete;

    // FUnknown: IPluginBase, IConnectionPoint and FUnknown.
    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** object) override;
    Steinberg::uint32 PLUGIN_API addRef() override;
    Steinberg::uint32 PLUGIN_API release() override;

    /** Keeps the context (null too); a second call before terminate answers false. */
    Steinberg::tresult PLUGIN_API initialize(Steinberg::FUnknown* context) override;
    /** Drops the context and the peer; initialize may follow again. */
    Steinberg::tresult PLUGIN_API terminate() override;

    /** No peer: invalid argument; an existing connection: false. */
    Steinberg::tresult PLUGIN_API connect(Steinberg::Vst::IConnectionPoint* other) override;
    /** Only the connected peer; false for any other. */
    Steinberg::tresult PLUGIN_API disconnect(Steinberg::Vst::IConnectionPoint* other) override;
    /** Nothing in the base: false. */
    Steinberg::tresult PLUGIN_API notify(Steinberg::Vst::IMessage* message) override;

    Steinberg::FUnknown* hostContext() const { return hostUnknown.get(); }
    Steinberg::Vst::IConnectionPoint* peer() const { return peerConnection.get(); }

    /** A new message from the host's application interface, or an empty one when the host gives none. */
    Ref<Steinberg::Vst::IMessage> allocateMessage() const;
    /** Sends to the peer; false without a peer or a message. */
    bool sendMessage(Steinberg::Vst::IMessage* message) const;
    /** Allocates, fills and sends a message with one integer (or byte) attribute named attribute. false when
        nothing was sent. */
    bool sendInteger(const char* id, const char* attribute, std::int64_t value) const;
    bool sendBytes(const char* id, const char* attribute, std::string_view bytes) const;

private:
    ReferenceCount references;
    Ref<Steinberg::FUnknown> hostUnknown;
    Ref<Steinberg::Vst::IConnectionPoint> peerConnection;
    // Apart from the context, which a host may give as null.
    bool initialised = false;
};

} // namespace platform::vst3
