/*
 * Stores and restores owned data on three levels, a list of groups of assignments, and apart from
 * them a flat record of two strings and a row of floats. Each writer puts a version word first,
 * and each reader refuses another version before it changes its object. The containers write their
 * element count ahead of the elements, and their readers check that count against the bytes left
 * before they build an element. A reader that fails further on keeps what it had already taken, so
 * after a false result the object holds only part of the record.
 */
#include "kv70/repository/Assignments.h"

#include <utility>

#include "kv70/platform/Stream.h"
#include "kv70/repository/src/Layering.h"

namespace Zh::MELO {

namespace {
// The smallest stored forms, which bound the room that a count read from the bytes may reserve.
constexpr std::int64_t kSmallestAssignment = 24;
// Version, count and name at four bytes each. By the same sum an assignment takes 24: its version,
// an empty name, two floats and two numbers.
constexpr std::int64_t kSmallestGroup = 12;
} // namespace

const Zbl::String& Assignment::autoNameMarker() {
    static const Zbl::String marker(u"<{[autoname]}>");
    return marker;
}

bool Assignment::write(Zbl::Stream& stream) const {
    stream.writeInt32(kVersion);
    stream.writeWString(name);
    stream.writeFloat(minimum);
    stream.writeFloat(maximum);
    stream.writeInt32(clientIndex);
    stream.writeInt32(hostIndex);
    return true;
}

bool Assignment::read(Zbl::Stream& stream) {
    if (stream.readInt32() != kVersion || !stream.isGood()) return false;
    name = stream.readWString();
    minimum = stream.readFloat();
    maximum = stream.readFloat();
    clientIndex = stream.readInt32();
    hostIndex = stream.readInt32();
    return stream.isGood();
}

AssignmentGroup::AssignmentGroup(const AssignmentGroup& other) : name(other.name) {
    assignments.reserve(other.assignments.size());
    for (const auto& assignment : other.assignments)
        add(*assignment);
}

bool AssignmentGroup::write(Zbl::Stream& stream) const {
    stream.writeInt32(kVersion);
    stream.writeInt32(static_cast<std::int32_t>(assignments.size()));
    stream.writeWString(name);
    for (const auto& assignment : assignments)
        if (!assignment->write(stream)) return false;
    return true;
}

bool AssignmentGroup::read(Zbl::Stream& stream) {
    if (stream.readInt32() != kVersion || !stream.isGood()) return false;
    const std::int32_t number = stream.readInt32();
    name = stream.readWString();
    // The room reserved for the assignments is what the bytes left can hold, never the count alone.
    if (!stream.isGood() || !layering::countFits(stream, number, kSmallestAssignment)) return false;
    // The present size is added because the read appends to what the group already holds. Where
    // the storage cannot tell what is left, nothing is reserved and the vector grows as the
    // assignments arrive.
    if (layering::knowsRemaining(stream)) assignments.reserve(assignments.size() + static_cast<std::size_t>(number));
    for (std::int32_t i = 0; i < number; ++i) {
        auto assignment = std::make_unique<Assignment>();
        if (!assignment->read(stream)) return false;
        assignments.push_back(std::move(assignment));
    }
    return true;
}

// The group keeps ownership; null for an index at or beyond the end.
Assignment* AssignmentGroup::assignmentAt(std::size_t index) const {
    return index < assignments.size() ? assignments[index].get() : nullptr;
}

AssignmentList::AssignmentList(const AssignmentList& other) {
    groups.reserve(other.groups.size());
    for (const auto& group : other.groups)
        groups.push_back(std::make_unique<AssignmentGroup>(*group));
}

bool AssignmentList::write(Zbl::Stream& stream) const {
    stream.writeInt32(kVersion);
    stream.writeInt32(static_cast<std::int32_t>(groups.size()));
    for (const auto& group : groups)
        if (!group->write(stream)) return false;
    return true;
}

bool AssignmentList::read(Zbl::Stream& stream) {
    if (stream.readInt32() != kVersion || !stream.isGood()) return false;
    const std::int32_t number = stream.readInt32();
    if (!stream.isGood() || !layering::countFits(stream, number, kSmallestGroup)) return false;
    for (std::int32_t i = 0; i < number; ++i) {
        auto group = std::make_unique<AssignmentGroup>();
        if (!group->read(stream)) return false;
        // A group joins the list only once it was read whole, so a failure leaves the earlier
        // groups but no half-filled one.
        groups.push_back(std::move(group));
    }
    return true;
}

AssignmentGroup* AssignmentList::groupAt(std::size_t index) const {
    return index < groups.size() ? groups[index].get() : nullptr;
}

void AutomationEntry::swap(AutomationEntry& other) noexcept {
    first.swap(other.first);
    second.swap(other.second);
    std::swap(values, other.values);
}

bool AutomationEntry::write(Zbl::Stream& stream) const {
    stream.writeInt32(kVersion);
    stream.writeWString(first);
    stream.writeWString(second);
    // No count is stored for the values: their number is fixed by the array, so changing it
    // changes the stored layout and needs a new kVersion.
    for (const float value : values)
        stream.writeFloat(value);
    return true;
}

bool AutomationEntry::read(Zbl::Stream& stream) {
    if (stream.readInt32() != kVersion || !stream.isGood()) return false;
    first = stream.readWString();
    second = stream.readWString();
    for (float& value : values)
        value = stream.readFloat();
    return stream.isGood();
}

} // namespace Zh::MELO
