#pragma once

#include <cstdint>
#include <vector>

#include "kv70/repository/ImageFormat.h"
#include "kv70/repository/Item.h"

namespace Zh::MELO {

/** An item of a class this program does not have, read as the nearest class T that it has: a full T that also
    keeps the headers of the foreign layers around T's layer and their own bytes, innermost first, and writes
    them back around a fresh write of T's layer with their sizes patched. Handles, containers and type tests
    treat it as a T. The members (one per item class of the factory and one for Item) are instantiated in
    src/GenericItem.cpp, the only place that defines them. */
template <class T>
class GenericItem : public T {
public:
    /** For createGeneric only: the chain holds T's header. Nothing is kept until a read. */
    explicit GenericItem(const LayerHeaderChain& layers);
    GenericItem(const GenericItem& other);
    ~GenericItem() override;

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

    const LayerHeaderChain& chain() const { return layers; }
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
