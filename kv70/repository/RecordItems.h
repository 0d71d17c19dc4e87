#pragma once

#include <cstdint>
#include <vector>

#include "kv70/repository/Assignments.h"
#include "kv70/repository/Item.h"
#include "kv70/repository/SoundInfo.h"

namespace Zh::MELO {

/** The item that carries a preset's descriptive record (child slot 0 of a preset). */
class SoundInfoItem : public Item {
public:
    static constexpr std::int32_t kTypeId = 108;

    std::int32_t getTypeId() const override;
    const Zbl::String& getTypeName() const override;
    bool isOfType(std::int32_t typeId, std::int32_t domain) const override;
    Item* clone() const override;
    /** The record's "sound-info-" pairs, only while the item is loaded. */
    void exportProperties(PropertyList& list) const override;
    void importProperties(const PropertyMap& map) override;
    Result write(Zbl::Stream& stream, WriteContext& context) const override;
    Result read(Zbl::Stream& stream, ReadContext& context) override;

    SoundInfo& soundInfo() { return info; }
    const SoundInfo& soundInfo() const { return info; }
    void setSoundInfo(const SoundInfo& record) { info = record; }

private:
    SoundInfo info;
};

/** The item that carries a preset's controller assignment groups (child slot 2 of a preset). */
class ControllerAssignments : public Item {
public:
    static constexpr std::int32_t kTypeId = 121;

    std::int32_t getTypeId() const override;
    const Zbl::String& getTypeName() const override;
    bool isOfType(std::int32_t typeId, std::int32_t domain) const override;
    Item* clone() const override;
    /** Five "ctrl-<group>-<assignment>" pairs per assignment. */
    void exportProperties(PropertyList& list) const override;
    Result write(Zbl::Stream& stream, WriteContext& context) const override;
    /** Appends the groups read to those held. */
    Result read(Zbl::Stream& stream, ReadContext& context) override;

    AssignmentList& assignments() { return assignmentList; }
    const AssignmentList& assignments() const { return assignmentList; }

private:
    AssignmentList assignmentList;
};

/** An item that keeps a list of automation entries as read. */
class AutomationParameters : public Item {
public:
    static constexpr std::int32_t kTypeId = 120;

    std::int32_t getTypeId() const override;
    const Zbl::String& getTypeName() const override;
    bool isOfType(std::int32_t typeId, std::int32_t domain) const override;
    Item* clone() const override;
    Result write(Zbl::Stream& stream, WriteContext& context) const override;
    /** Replaces the list; on a damaged entry, 8 with the entries read before it kept. */
    Result read(Zbl::Stream& stream, ReadContext& context) override;

    std::vector<AutomationEntry> entries;
};

} // namespace Zh::MELO
