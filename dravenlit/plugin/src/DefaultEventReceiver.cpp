/*
 * Turns the messages of one MIDI channel into actions on the processor: notes are played,
 * controllers move whatever the controller map names, and program changes go to the adapter. Notes
 * and control changes then pass to the base class, which tells the listeners. The single channel
 * receiver sits in the slot that the channel property selects.
 */
#include "dravenlit/plugin/DefaultEventReceiver.h"

#include "dravenlit/core/AbstractPluginParameter.h"
#include "dravenlit/plugin/ControllerMapping.h"
#include "dravenlit/plugin/GenericPluginProcessor.h"
#include "dravenlit/plugin/MidiTarget.h"

void DefaultChannelEventReceiver::controlChange(std::int32_t controller, std::int32_t value, float amount) {
    processor.controllerReceived(controller);
    const ControllerMapping* map = processor.controllerMap();
    const std::int32_t target = map != nullptr ? map->targetOf(controller) : ControllerMapping::kNoTarget;
    // Tested first, because the parameter branch below would accept these ids as well.
    if (target >= kMidiTargetBase) {
        const std::int32_t place = target - kMidiTargetBase;
        // A place past the list, or an empty one, moves nothing.
        if (place < static_cast<std::int32_t>(processor.midiTargets.size())) {
            if (MidiTarget* moved = processor.midiTargets[static_cast<std::size_t>(place)])
                moved->receive(amount, value);
        }
    } else if (target >= 0) {
        if (AbstractPluginParameter* moved = processor.parameter(target))
            moved->setValue(moved->fromUnitRange(amount), 0);
    }
    AbstractChannelEventReceiver::controlChange(controller, value, amount);
}

void DefaultChannelEventReceiver::noteOff(std::int32_t note, float velocity) {
    processor.noteOff(note, velocity);
    AbstractChannelEventReceiver::noteOff(note, velocity);
}

void DefaultChannelEventReceiver::noteOn(std::int32_t note, float velocity) {
    processor.noteOn(note, velocity);
    AbstractChannelEventReceiver::noteOn(note, velocity);
}

void DefaultChannelEventReceiver::programChange(std::int32_t bank, std::int32_t program) {
    if (GenericPluginProcessor::ProcessorAdapter* adapter = processor.adapter())
        adapter->midiProgramChange(bank, program);
}

DefaultEventReceiver::DefaultEventReceiver(GenericPluginProcessor& owner) : receiver(owner) {
    setSlot(0, &receiver);
}

void DefaultEventReceiver::propertyChanged(AbstractProperty& property) {
    if (&property != &channel) return;
    const int wanted = channel.get();
    // A channel without a slot leaves the receiver where it was.
    if (wanted < 0 || wanted >= kSlotCount) return;
    // Emptied before the new slot is filled: if both are the same slot, the other order would
    // leave the receiver in none.
    setSlot(previousChannel, nullptr);
    setSlot(wanted, &receiver);
    previousChannel = wanted;
}
