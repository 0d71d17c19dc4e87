/*
 * Keeps one target id per controller number in a fixed table, each entry starting at kNoTarget,
 * and fires changeLink when set stores a different id. A number outside 0 to kControllerCount - 1
 * reads as kNoTarget and is refused by set.
 */
#include "dravenlit/core/ControllerMapping.h"

ControllerMapping::ControllerMapping() : changedEvent(changeLink.event), changeLink(*this, this) {
    targets.fill(kNoTarget);
}

std::int32_t ControllerMapping::targetOf(int controller) const {
    if (controller < 0 || controller >= kControllerCount) return kNoTarget;
    return targets[static_cast<std::size_t>(controller)];
}

bool ControllerMapping::set(int controller, std::int32_t targetId) {
    if (controller < 0 || controller >= kControllerCount) return false;
    std::int32_t& target = targets[static_cast<std::size_t>(controller)];
    // Storing the id already there succeeds without a trigger.
    if (target == targetId) return true;
    target = targetId;
    changeLink.trigger();
    return true;
}

void ControllerMapping::clear() {}
bool ControllerMapping::assign(int, std::int32_t) { return false; }
bool ControllerMapping::read(BinaryDataReader&, std::int32_t) { return false; }
void ControllerMapping::write(BinaryDataWriter&) const {}
void ControllerMapping::copyFrom(const ControllerMapping&) {}
