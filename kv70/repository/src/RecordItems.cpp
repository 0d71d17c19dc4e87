/*
 * Wraps the records of a preset, namely sound info, controller assignments and automation entries,
 * as items that can be stored in the tree. Each class writes the Item layer and a layer version
 * itself, then leaves the body to the record it holds. Reading reverses this, through readLayer
 * where the standard start is enough and through readFrame where the steps are spelled out. Sound
 * info and assignments can also be listed as properties.
 */
#include "kv70/repository/RecordItems.h"

#include <string>

#include "kv70/repository/Contexts.h"
#include "kv70/repository/Properties.h"
#include "kv70/repository/src/Layering.h"

namespace Zh::MELO {

namespace {
// An automation entry's smallest stored form: version, two empty texts and three numbers.
constexpr std::int64_t kSmallestAutomationEntry = 24;
} // namespace

// SoundInfoItem

std::int32_t SoundInfoItem::getTypeId() const {
    return kTypeId;
}

const Zbl::String& SoundInfoItem::getTypeName() const {
    static const Zbl::String name(u"SoundInfoItem");
    return name;
}

bool SoundInfoItem::isOfType(std::int32_t typeId, std::int32_t domain) const {
    return (typeId == kTypeId && domain == kDomainZhSD) || Item::isOfType(typeId, domain);
}

Item* SoundInfoItem::clone() const {
    return new SoundInfoItem(*this);
}

void SoundInfoItem::exportProperties(PropertyList& list) const {
    // A deferred item has not had its record loaded, so it adds nothing to the list.
    if (!isDeferred()) info.toProperties(list);
}

void SoundInfoItem::importProperties(const PropertyMap& map) {
    info.fromProperties(map);
}

Result SoundInfoItem::write(Zbl::Stream& stream, WriteContext& context) const {
    const ItemFrameWriterT<SoundInfoItem> frame(stream, context);
    // The qualified call runs the base class step only; a virtual call would enter this method
    // again. A failed base layer ends the write before the version goes out.
    if (const Result base = Item::write(stream, context); !base.succeeded()) return base;
    stream.writeInt32(layering::kLayerVersion);
    return info.write(stream);
}

Result SoundInfoItem::read(Zbl::Stream& stream, ReadContext& context) {
    return layering::readLayer(*this, stream, context, [&]() -> Result {
        // Clearing first keeps values of an earlier record from surviving beside the newly read
        // ones. After a failed read the old record is therefore gone.
        info.clear();
        return info.read(stream);
    });
}

// ControllerAssignments

std::int32_t ControllerAssignments::getTypeId() const {
    return kTypeId;
}

const Zbl::String& ControllerAssignments::getTypeName() const {
    static const Zbl::String name(u"ControllerAssignments");
    return name;
}

bool ControllerAssignments::isOfType(std::int32_t typeId, std::int32_t domain) const {
    return (typeId == kTypeId && domain == kDomainZhSD) || Item::isOfType(typeId, domain);
}

Item* ControllerAssignments::clone() const {
    return new ControllerAssignments(*this);
}

// Lists five properties per assignment, with group and position in the name. Both indexes start at
// 0 and the suffix follows without a separator, so the second assignment of the first group gives
// "ctrl-0-1host-idx". Groups without assignments leave no trace in the list.
void ControllerAssignments::exportProperties(PropertyList& properties) const {
    static const Zbl::String kShownAutoName(u"(autonaming)");
    for (std::size_t i = 0; i < assignmentList.count(); ++i) {
        const AssignmentGroup& group = *assignmentList.groupAt(i);
        for (std::size_t j = 0; j < group.count(); ++j) {
            const Assignment& assignment = *group.assignmentAt(j);
            const std::string key = "ctrl-" + std::to_string(i) + "-" + std::to_string(j);
            // The joined string is a temporary that lives until the end of the statement. That is
            // long enough, because add copies the name into a wide string.
            properties.add((key + "host-idx").c_str(), assignment.hostIndex);
            properties.add((key + "client-idx").c_str(), assignment.clientIndex);
            // An automatically named assignment is shown with the placeholder; its stored name is
            // not changed.
            properties.add((key + "name").c_str(), assignment.isAutoNamed() ? kShownAutoName : assignment.name);
            properties.add((key + "min").c_str(), assignment.minimum);
            properties.add((key + "max").c_str(), assignment.maximum);
        }
    }
}

Result ControllerAssignments::write(Zbl::Stream& stream, WriteContext& context) const {
    const ItemFrameWriterT<ControllerAssignments> frame(stream, context);
    if (const Result base = Item::write(stream, context); !base.succeeded()) return base;
    stream.writeInt32(layering::kLayerVersion);
    // The list reports success as a bool, which is turned into a Result here and in read.
    return assignmentList.write(stream) ? Result::kSuccess : Result::kFailed;
}

Result ControllerAssignments::read(Zbl::Stream& stream, ReadContext& context) {
    return layering::readLayer(*this, stream, context, [&]() -> Result {
        return assignmentList.read(stream) ? Result::kSuccess : Result::kFailed;
    });
}

// AutomationParameters

std::int32_t AutomationParameters::getTypeId() const {
    return kTypeId;
}

const Zbl::String& AutomationParameters::getTypeName() const {
    static const Zbl::String name(u"AutomationParameters");
    return name;
}

bool AutomationParameters::isOfType(std::int32_t typeId, std::int32_t domain) const {
    return (typeId == kTypeId && domain == kDomainZhSD) || Item::isOfType(typeId, domain);
}

Item* AutomationParameters::clone() const {
    return new AutomationParameters(*this);
}

Result AutomationParameters::write(Zbl::Stream& stream, WriteContext& context) const {
    const ItemFrameWriterT<AutomationParameters> frame(stream, context);
    if (const Result base = Item::write(stream, context); !base.succeeded()) return base;
    stream.writeInt32(layering::kLayerVersion);
    // The number of entries goes out ahead of them, because read needs it to know how often to
    // loop.
    stream.writeInt32(static_cast<std::int32_t>(entries.size()));
    for (const AutomationEntry& entry : entries)
        entry.write(stream);
    return Result::kSuccess;
}

// Replaces the entries with those from the stream. Old entries are dropped once the version has
// been accepted, so an unknown version leaves them alone, while a later failure leaves only the
// entries read up to then.
Result AutomationParameters::read(Zbl::Stream& stream, ReadContext& context) {
    return layering::readFrame(stream, kTypeId, [&]() -> Result {
        if (!Item::read(stream, context).succeeded()) return Result::kFailed;
        const std::int32_t version = stream.readInt32();
        if (!stream.isGood()) return Result::kFailed;
        if (version != layering::kLayerVersion) return Result::kBadVersion;
        entries.clear();
        const std::int32_t count = stream.readInt32();
        // The count comes from the stream and is checked before the loop relies on it. The
        // smallest entry has six parts of 4 bytes, which makes 24, so the bytes at hand limit how
        // many entries there can be.
        if (!stream.isGood() || !layering::countFits(stream, count, kSmallestAutomationEntry))
            return Result::kFailed;
        for (std::int32_t i = 0; i < count; ++i) {
            AutomationEntry entry;
            // One bad entry fails the whole read, since the start of the next one would no longer
            // be known.
            if (!entry.read(stream)) return Result::kFailed;
            entries.push_back(std::move(entry));
        }
        return Result::kSuccess;
    });
}

} // namespace Zh::MELO
