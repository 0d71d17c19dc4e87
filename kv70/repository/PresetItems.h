#pragma once

#include <cstdint>

#include "kv70/repository/BinaryChunk.h"
#include "kv70/repository/Item.h"
#include "kv70/repository/Version.h"

namespace Zh::MELO {

class SoundInfo;

/** One sound setting: its descriptive record (slot 0), its chunk (slot 1) and its controller assignments
    (slot 2), made with a new preset; it takes no other children. */
class Preset : public Item {
public:
    static constexpr std::int32_t kTypeId = 101;
    static constexpr std::int32_t kSoundInfoSlot = 0;
    static constexpr std::int32_t kChunkSlot = 1;
    static constexpr std::int32_t kAssignmentsSlot = 2;

    /** Authored by the running application; its children come from the installed factory. */
    Preset();
    Preset(const Preset& other) = default;

    std::int32_t getTypeId() const override;
    const Zbl::String& getTypeName() const override;
    bool isOfType(std::int32_t typeId, std::int32_t domain) const override;
    Item* clone() const override;
    void exportProperties(PropertyList& list) const override;
    void importProperties(const PropertyMap& map) override;
    bool addChild(Item* child) override;
    /** The factory flag is always stored as 0. */
    Result write(Zbl::Stream& stream, WriteContext& context) const override;
    Result read(Zbl::Stream& stream, ReadContext& context) override;

    bool isFactoryPreset() const { return factoryFlag; }
    /** None when the record's item is missing or deferred. */
    const SoundInfo* soundInfo() const;
    SoundInfo* soundInfo();
    bool setSoundInfo(const SoundInfo& record);
    bool setChunkData(const BinaryChunk::Writer& writer);
    bool readChunkData(const BinaryChunk::Reader& reader);

    bool factoryFlag = false;
    std::int32_t authoringApp;
    Version authoringAppVersion;
};

/** A list of presets at slots from 100. */
class PresetContainer : public Item {
public:
    static constexpr std::int32_t kTypeId = 103;
    static constexpr std::int32_t kFirstSlot = 100;

    std::int32_t getTypeId() const override;
    const Zbl::String& getTypeName() const override;
    bool isOfType(std::int32_t typeId, std::int32_t domain) const override;
    Item* clone() const override;
    /** Presets only, at the first free slot from 100. */
    bool addChild(Item* child) override;
    Result write(Zbl::Stream& stream, WriteContext& context) const override;
    Result read(Zbl::Stream& stream, ReadContext& context) override;

    std::size_t getPresetCount() const { return childCount(); }
    /** None when the factory makes none. */
    Preset* createPreset();
};

/** A named group of presets, kept in its preset container at slot 0. */
class Bank : public Item {
public:
    static constexpr std::int32_t kTypeId = 100;
    static constexpr std::int32_t kContainerSlot = 0;

    Bank();
    Bank(const Bank& other) = default;

    std::int32_t getTypeId() const override;
    const Zbl::String& getTypeName() const override;
    bool isOfType(std::int32_t typeId, std::int32_t domain) const override;
    Item* clone() const override;
    /** "bankname", only while the bank is loaded. */
    void exportProperties(PropertyList& list) const override;
    void importProperties(const PropertyMap& map) override;
    /** A preset goes into the container at slot 0; everything else is refused. */
    bool addChild(Item* child) override;
    Result write(Zbl::Stream& stream, WriteContext& context) const override;
    Result read(Zbl::Stream& stream, ReadContext& context) override;

    Preset* createPreset();

    Zbl::String bankName;

private:
    PresetContainer* container() const;
};

/** A list of banks at slots from 100, with a number that it only carries. */
class BankContainer : public Item {
public:
    static constexpr std::int32_t kTypeId = 102;
    static constexpr std::int32_t kFirstSlot = 100;

    std::int32_t getTypeId() const override;
    const Zbl::String& getTypeName() const override;
    bool isOfType(std::int32_t typeId, std::int32_t domain) const override;
    Item* clone() const override;
    bool addChild(Item* child) override;
    Result write(Zbl::Stream& stream, WriteContext& context) const override;
    Result read(Zbl::Stream& stream, ReadContext& context) override;

    Bank* createBank();

    std::int32_t value = -1;
};

/** One preset (slot 0) wrapped together with a text. */
class HostChunkItem : public Item {
public:
    static constexpr std::int32_t kTypeId = 119;

    HostChunkItem();
    HostChunkItem(const HostChunkItem& other) = default;

    std::int32_t getTypeId() const override;
    const Zbl::String& getTypeName() const override;
    bool isOfType(std::int32_t typeId, std::int32_t domain) const override;
    Item* clone() const override;
    Result write(Zbl::Stream& stream, WriteContext& context) const override;
    /** 8 for a failed base layer or a text record whose leading word is not 1. */
    Result read(Zbl::Stream& stream, ReadContext& context) override;

    Zbl::String text;
};

} // namespace Zh::MELO
