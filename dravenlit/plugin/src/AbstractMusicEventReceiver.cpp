/*
 * Fans each incoming channel message out to the registered listeners in list order, on the calling
 * thread, and keeps the table that assigns channel receivers to slots. A derived receiver such as
 * the default one acts on a message itself and then calls the base method, so that the listeners
 * hear of it too. Raw messages and program changes end here unless a derived class handles them.
 */
#include "dravenlit/plugin/AbstractMusicEventReceiver.h"

#include <algorithm>

namespace {

constexpr std::int32_t kModulationWheel = 1;

} // namespace

void AbstractChannelEventReceiver::rawMessage(std::uint8_t, std::uint8_t, std::uint8_t) {}

void AbstractChannelEventReceiver::channelPressure(float amount) {
    for (ChannelEventListener* listener : listeners)
        listener->channelPressure(amount);
}

void AbstractChannelEventReceiver::polyPressure(std::int32_t note, float amount) {
    for (ChannelEventListener* listener : listeners)
        listener->polyPressure(note, amount);
}

void AbstractChannelEventReceiver::controlChange(std::int32_t controller, std::int32_t value, float amount) {
    for (ChannelEventListener* listener : listeners) {
        listener->controlChange(controller, value, amount);
        // Controller 1 reaches a listener twice: first as a plain control change, then as
        // modulation with the same amount.
        if (controller == kModulationWheel) listener->modulation(amount);
    }
}

void AbstractChannelEventReceiver::noteOff(std::int32_t note, float velocity) {
    for (ChannelEventListener* listener : listeners)
        listener->noteOff(note, velocity);
}

void AbstractChannelEventReceiver::noteOn(std::int32_t note, float velocity) {
    for (ChannelEventListener* listener : listeners)
        listener->noteOn(note, velocity);
}

void AbstractChannelEventReceiver::pitchBend(float bend) {
    for (ChannelEventListener* listener : listeners)
        listener->pitchBend(bend);
}

void AbstractChannelEventReceiver::programChange(std::int32_t, std::int32_t) {}

// Erases the first matching entry; false tells that the listener was not registered.
bool AbstractChannelEventReceiver::removeListener(ChannelEventListener& listener) {
    const auto found = std::find(listeners.begin(), listeners.end(), &listener);
    if (found == listeners.end()) return false;
    listeners.erase(found);
    return true;
}

AbstractChannelEventReceiver* AbstractMusicEventReceiver::slot(std::int32_t index) const {
    if (index < 0 || index >= kSlotCount) return nullptr;
    return slots[static_cast<std::size_t>(index)];
}

// The table does not own the receiver. Null empties the slot, and an index out of range changes
// nothing.
bool AbstractMusicEventReceiver::setSlot(std::int32_t index, AbstractChannelEventReceiver* receiver) {
    if (index < 0 || index >= kSlotCount) return false;
    slots[static_cast<std::size_t>(index)] = receiver;
    return true;
}
