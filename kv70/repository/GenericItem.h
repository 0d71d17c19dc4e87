#pragma once

#include <cstdint>
#include <vector>

#include "kv70/repository/ImageFormat.h"
#include "kv70/repository/Item.h"

namespace Zh::MELO {

/** What every generic item holds whatever its class: the pair of the child entry that it was read under.
    The container writes the item back under that pair, so that the next read makes the same item again
    (an entry's pair can differ from the record's outermost layer, which then chose the class). */
class GenericItemEntry {
public:
    void keepEntryPair(std::int32_t domain, std::int32_t typeId);
    /** The layer headers of the item's record, outermost first. */
    virtual const LayerHeaderChain& chain() const = 0;

protected:
    GenericItemEntry() = default;
    GenericItemEntry(const GenericItemEntry&) = default;
    GenericItemEntry& operator=(const GenericItemEntry&) = delete;
    virtual ~GenericItemEntry() = default;

    bool hasEntryPair = false;
    std::int32_t entryDomain = 0;
    std::int32_t entryTypeId = 0;
};

/** An item of a class this program does not have, read as the nearest class T that it has: a full T that also
    keeps the headers of the foreign layers around T's layer and their own bytes, innermost first, and writes
    them back around a fresh write of T's layer with their sizes patched. Handles, containers and type tests
    treat it as a T. The members (one per item class of the factory and one for Item) are instantiated in
    src/GenericItem.cpp, the only place that defines them. */
template <class T>
class GenericItem : public T, public GenericItemEntry {
public:
    /** For createGeneric only: the chain holds T's header. Nothing is kept until a read. */
    explicit GenericItem(const LayerHeaderChain& layers);
    GenericItem(const GenericItem& other);
    ~GenericItem() override;

    /** The entry's pair when the item was read under one, else the outermost layer's. */
    std::int32_t getDomain() const override;
    std::int32_t getTypeId() const override;
    const Zbl::String& getTypeName() const override;
    /** The outermost foreign pair, else T's answer. */
    bool isOfType(std::int32_t typeId, std::int32_t domain) const override;
    Item* clone() const override;
    /** "generic-item-size", then T's. */
    void exportProperties(PropertyList& list) const override;
    /** 8, before anything is read, when the frame sizes of the chain do not nest; on a failure of T's read
        the kept bytes of an earlier read stay. */
    Result read(Zbl::Stream& stream, ReadContext& context) override;
    Result write(Zbl::Stream& stream, WriteContext& context) const override;

    const LayerHeaderChain& chain() const override { return layers; }
    const std::vector<std::uint8_t>& keptBytes() const { return kept; }
    bool isKept() const { return isKeptOpen; }

private:
    /** The position of T's header in the chain; the chain's length when it holds none. */
    std::size_t ownLayer() const;
    /** The own byte counts of the foreign layers, front first; false when the sizes do not nest. */
    bool foreignOwnCounts(std::vector<std::int64_t>& counts) const;

    LayerHeaderChain layers;
    std::vector<std::uint8_t> kept;
    bool isKeptOpen = false;
};

} // namespace Zh::MELO
