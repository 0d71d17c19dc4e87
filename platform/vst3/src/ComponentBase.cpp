/*
 * Provides what the processor and the controller of a plug-in share: reference counting, the host
 * context, the link to the peer and the sending of messages. initialize stores the host context
 * and connect stores the peer; a message needs both, because the host allocates it and the peer
 * receives it. The send helpers allocate a message, set its id and one attribute, and pass it to
 * sendMessage. terminate drops both links, so sending fails until they are set again.
 */
#include "platform/vst3/ComponentBase.h"

namespace platform::vst3 {

using Steinberg::kInvalidArgument;
using Steinberg::kResultFalse;
using Steinberg::kResultOk;
using Steinberg::tresult;

namespace {

/** The attribute list of a message the host allocated, the message named id; null when there is no message or
    the host gave it no list. */
Steinberg::Vst::IAttributeList* attributesOf(const Ref<Steinberg::Vst::IMessage>& message, const char* id) {
    if (!message) return nullptr;
    message->setMessageID(id);
    return message->getAttributes();
}

} // namespace

ComponentBase::~ComponentBase() = default;

tresult PLUGIN_API ComponentBase::queryInterface(const Steinberg::TUID interfaceId, void** object) {
    if (object == nullptr) return kInvalidArgument;
    // FUnknown is a base of several of the interfaces, so a direct cast would be ambiguous. Going
    // through IPluginBase also gives the same FUnknown address on each query here, which callers
    // rely on to compare object identity.
    if (offerInterface(interfaceId,
                       static_cast<Steinberg::FUnknown*>(static_cast<Steinberg::IPluginBase*>(this)),
                       object) ||
        offerInterface(interfaceId, static_cast<Steinberg::IPluginBase*>(this), object) ||
        offerInterface(interfaceId, static_cast<Steinberg::Vst::IConnectionPoint*>(this), object))
        return kResultOk;
    *object = nullptr;
    return Steinberg::kNoInterface;
}

Steinberg::uint32 PLUGIN_API ComponentBase::addRef() {
    return references.add();
}

// The count is returned from a local variable because the members are gone once delete this has
// run.
Steinberg::uint32 PLUGIN_API ComponentBase::release() {
    Steinberg::uint32 left = 0;
    if (references.drop(left)) delete this;
    return left;
}

tresult PLUGIN_API ComponentBase::initialize(Steinberg::FUnknown* context) {
    // A second initialize without a terminate in between is refused, which keeps the first host
    // context in place.
    if (initialised) return kResultFalse;
    hostUnknown = Ref<Steinberg::FUnknown>::share(context);
    initialised = true;
    return kResultOk;
}

tresult PLUGIN_API ComponentBase::terminate() {
    hostUnknown.reset();
    peerConnection.reset();
    initialised = false;
    return kResultOk;
}

tresult PLUGIN_API ComponentBase::connect(Steinberg::Vst::IConnectionPoint* other) {
    if (other == nullptr) return kInvalidArgument;
    // There is room for one peer; a new one is accepted after disconnect or terminate.
    if (peerConnection) return kResultFalse;
    peerConnection = Ref<Steinberg::Vst::IConnectionPoint>::share(other);
    return kResultOk;
}

tresult PLUGIN_API ComponentBase::disconnect(Steinberg::Vst::IConnectionPoint* other) {
    // Without the null test, a null argument would match an empty peerConnection and be reported
    // as a successful disconnect.
    if (other == nullptr || other != peerConnection.get()) return kResultFalse;
    peerConnection.reset();
    return kResultOk;
}

// Declines each message; a class that expects messages from its peer overrides this.
tresult PLUGIN_API ComponentBase::notify(Steinberg::Vst::IMessage* /*message*/) {
    return kResultFalse;
}

// Returns an empty reference when the host context offers no IHostApplication or doesn't produce a
// message, so callers must test the result.
Ref<Steinberg::Vst::IMessage> ComponentBase::allocateMessage() const {
    const auto application = Ref<Steinberg::Vst::IHostApplication>::query(hostUnknown.get());
    if (!application) return {};
    Steinberg::TUID id;
    Steinberg::Vst::IMessage::iid.toTUID(id);
    void* made = nullptr;
    // The interface id serves as class id too, which is how VST3 hosts are asked for a message.
    if (application->createInstance(id, id, &made) != kResultOk || made == nullptr) return {};
    // createInstance hands over a reference that is already counted, so it is adopted; sharing it
    // would add a second count and leak the message.
    return Ref<Steinberg::Vst::IMessage>::adopt(static_cast<Steinberg::Vst::IMessage*>(made));
}

// True means the message was delivered, not that the peer accepted it: the result of notify is
// dropped.
bool ComponentBase::sendMessage(Steinberg::Vst::IMessage* message) const {
    if (message == nullptr || !peerConnection) return false;
    // The peer may disconnect while it handles the message: it stays alive until the call returns.
    const Ref<Steinberg::Vst::IConnectionPoint> target = peerConnection;
    target->notify(message);
    return true;
}

bool ComponentBase::sendInteger(const char* id, const char* attribute, std::int64_t value) const {
    // Testing for a peer first avoids having the host allocate a message that nobody would
    // receive.
    if (id == nullptr || attribute == nullptr || !peerConnection) return false;
    const Ref<Steinberg::Vst::IMessage> message = allocateMessage();
    Steinberg::Vst::IAttributeList* attributes = attributesOf(message, id);
    // The order of the operands matters: the message goes out only once its attribute has been
    // stored.
    return attributes != nullptr && attributes->setInt(attribute, value) == kResultOk &&
           sendMessage(message.get());
}

bool ComponentBase::sendBytes(const char* id, const char* attribute, std::string_view bytes) const {
    if (id == nullptr || attribute == nullptr || !peerConnection) return false;
    const Ref<Steinberg::Vst::IMessage> message = allocateMessage();
    Steinberg::Vst::IAttributeList* attributes = attributesOf(message, id);
    // The length travels with the data, so the bytes may contain zeros.
    return attributes != nullptr &&
           attributes->setBinary(attribute, bytes.data(), static_cast<Steinberg::uint32>(bytes.size())) ==
               kResultOk &&
           sendMessage(message.get());
}

} // namespace platform::vst3
