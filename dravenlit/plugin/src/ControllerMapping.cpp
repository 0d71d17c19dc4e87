/*
 * Keeps one target id per MIDI controller in atomics, so that the audio thread can look targets up
 * while another thread edits them. Once constructed, the map is edited through set, which triggers
 * the change event only when a target really differs; operations that may touch several
 * controllers open a Hold around their calls. The stored record is a tag followed by one 32-bit id
 * per controller.
 */
#include "dravenlit/plugin/ControllerMapping.h"

#include "dravenlit/core/BinaryDataReader.h"
#include "dravenlit/core/BinaryDataWriter.h"

ControllerMapping::ControllerMapping() : changedEvent(changeLink.event), changeLink(*this, this) {
    // Stored directly, not through set, so that construction triggers no change.
    for (std::atomic<std::int32_t>& target : targets)
        target.store(kNoTarget, std::memory_order_relaxed);
}

std::int32_t ControllerMapping::targetOf(int controller) const {
    if (controller < 0 || controller >= kControllerCount) return kNoTarget;
    // Relaxed: each target stands alone, and the audio thread needs no order between them.
    return targets[static_cast<std::size_t>(controller)].load(std::memory_order_relaxed);
}

bool ControllerMapping::set(int controller, std::int32_t targetId) {
    if (controller < 0 || controller >= kControllerCount || targetId < kNoTarget) return false;
    std::atomic<std::int32_t>& target = targets[static_cast<std::size_t>(controller)];
    // Storing the target a controller already has counts as success but triggers nothing.
    if (target.load(std::memory_order_relaxed) == targetId) return true;
    target.store(targetId, std::memory_order_relaxed);
    changeLink.trigger();
    return true;
}

void ControllerMapping::clear() {
    const Hold burst(*this);
    for (int controller = 0; controller < kControllerCount; ++controller)
        set(controller, kNoTarget);
}

// Moves a target: the first controller found holding it is released before the new one takes it.
// With controller -1 it is only released, so assign(-1, 5) frees the holder of 5 and assigns
// nobody.
bool ControllerMapping::assign(int controller, std::int32_t targetId) {
    if (controller < -1 || controller >= kControllerCount || targetId < kNoTarget) return false;
    if (controller != -1 && targetOf(controller) == targetId) return true;
    const Hold burst(*this);
    if (targetId != kNoTarget) {
        for (int holder = 0; holder < kControllerCount; ++holder) {
            if (targetOf(holder) != targetId) continue;
            set(holder, kNoTarget);
            break;
        }
    }
    if (controller != -1) set(controller, targetId);
    return true;
}

// A negative parameterCount switches the upper check off. With 10 parameters, 9 passes and 10
// fails, while ids from kInterfaceTarget up pass whatever the count.
bool ControllerMapping::isValidTarget(std::int32_t targetId, std::int32_t parameterCount) {
    if (targetId < kNoTarget) return false;
    if (parameterCount < 0 || targetId == kNoTarget) return true;
    return targetId < parameterCount || targetId >= kInterfaceTarget;
}

bool ControllerMapping::read(BinaryDataReader& reader, std::int32_t parameterCount) {
    if (!reader.expectTag(kTag)) return false;
    // The whole record is read and checked before anything is taken: a record cut short or holding one
    // impossible id leaves the map as it was, never half-replaced.
    std::array<std::int32_t, kControllerCount> incoming{};
    for (std::int32_t& id : incoming)
        id = reader.readInt32();
    if (!reader.good()) return false;
    for (std::int32_t id : incoming)
        if (!isValidTarget(id, parameterCount)) return false;
    const Hold burst(*this);
    for (int controller = 0; controller < kControllerCount; ++controller)
        set(controller, incoming[static_cast<std::size_t>(controller)]);
    return true;
}

void ControllerMapping::write(BinaryDataWriter& writer) const {
    writer.writeTag(kTag, kVersion);
    for (int controller = 0; controller < kControllerCount; ++controller)
        writer.writeInt32(targetOf(controller));
}

void ControllerMapping::copyFrom(const ControllerMapping& other) {
    if (&other == this) return;
    const Hold burst(*this);
    for (int controller = 0; controller < kControllerCount; ++controller)
        set(controller, other.targetOf(controller));
}
