#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "kv70/repository/Item.h"
#include "kv70/repository/Version.h"

namespace Zh::MELO {

/** An item that carries a whole nested repository image in its layer, plainly or FastLZ-compressed: the
    hidden items are children of a private root that it owns, not its own. One thread. */
class SubtreeItem : public Item {
public:
    static constexpr std::int32_t kTypeId = 115;
    /** The most that the compressed subtrees of one read may expand to, together. */
    static constexpr std::int64_t kMaxExpandedBytes = std::int64_t{256} * 1024 * 1024;

    /** An empty subtree root from the installed factory; stored compressed. */
    SubtreeItem();
    /** Copies the hidden items; a held image is not copied. */
    SubtreeItem(const SubtreeItem& other);
    ~SubtreeItem() override;

    std::int32_t getTypeId() const override;
    const Zbl::String& getTypeName() const override;
    bool isOfType(std::int32_t typeId, std::int32_t domain) const override;
    Item* clone() const override;
    /** The subtree root's, then "num-hidden-items". */
    void exportProperties(PropertyList& list) const override;
    void importProperties(const PropertyMap& map) override;
    Result write(Zbl::Stream& stream, WriteContext& context) const override;
    /** 13 when the image expands to another length than stored; its compressed bytes are then kept and
        written back unchanged. */
    Result read(Zbl::Stream& stream, ReadContext& context) override;

    /** Moves every child under the subtree root, keeping slots; false at the first that cannot move, which
        stays where it was. */
    bool hideChildren();
    /** Moves every hidden item back under this item, as hideChildren. */
    bool showChildren();
    bool setCompressed(bool isCompressedNow) {
        compressed = isCompressedNow;
        return true;
    }
    bool isCompressed() const { return compressed; }
    static std::int32_t compress(const void* input, std::int32_t n, void* output);
    static std::int32_t decompress(const void* input, std::int32_t m, void* output, std::int32_t n);

    Item& subtreeRoot() { return *hidden; }
    const Item& subtreeRoot() const { return *hidden; }
    bool holdsImage() const { return isHeld; }
    std::int32_t getExpandedSize() const { return expandedSize; }
    std::int32_t getCompressedSize() const { return compressedSize; }

private:
    /** The flag, then the hidden record or its compressed form. */
    Result readOwnFields(Zbl::Stream& stream, ReadContext& context);
    Result expandHeld(ReadContext& context);
    void dropHeld();

    std::unique_ptr<Item> hidden;
    bool compressed = true;
    bool isHeld = false;
    std::vector<std::uint8_t> held; // the compressed image as read, while it is not expanded
    std::int32_t expandedSize = 0;
    std::int32_t compressedSize = 0;
};

/** A subtree item that belongs to one application: its children travel in the hidden subtree, and are shown
    as its own after a write or read only in that application, so that another's data passes unchanged. */
class AppSpecific : public SubtreeItem {
public:
    static constexpr std::int32_t kTypeId = 117;

    /** Of the running application; stored uncompressed. */
    AppSpecific();
    AppSpecific(const AppSpecific& other);

    std::int32_t getTypeId() const override;
    const Zbl::String& getTypeName() const override;
    bool isOfType(std::int32_t typeId, std::int32_t domain) const override;
    Item* clone() const override;
    Result write(Zbl::Stream& stream, WriteContext& context) const override;
    /** A failed subtree layer gives 8. */
    Result read(Zbl::Stream& stream, ReadContext& context) override;
    void beginWrite(Zbl::Stream& stream, WriteContext& context) const override;
    void endWrite(Zbl::Stream& stream, WriteContext& context) const override;
    void endRead(Zbl::Stream& stream, ReadContext& context) override;

    bool belongsToRunningApp() const;

    std::int32_t appNumber;
    Version appVersion;
};

} // namespace Zh::MELO
