#pragma once

#include <cstdint>
#include <vector>

#include "kv70/repository/Result.h"
#include "kv70/repository/Uuid.h"

namespace Zh::Zbl {
class Stream;
}

namespace Zh::MELO {

class WriteContext;

/** A four-character code as a number whose first character is the most significant byte. */
constexpr std::int32_t fourCharCode(const char (&code)[5]) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<unsigned char>(code[0])) << 24 |
                                     static_cast<std::uint32_t>(static_cast<unsigned char>(code[1])) << 16 |
                                     static_cast<std::uint32_t>(static_cast<unsigned char>(code[2])) << 8 |
                                     static_cast<std::uint32_t>(static_cast<unsigned char>(code[3])));
}

/** The domain of every item class of this library. */
inline constexpr std::int32_t kDomainZhSD = fourCharCode("ZhSD");
/** The magic of every item header. */
inline constexpr std::int32_t kItemMagic = fourCharCode("zhsh");
/** The type id of the base layer, which ends every item's layer chain. */
inline constexpr std::int32_t kBaseTypeId = 1;
inline constexpr std::int32_t kItemHeaderLength = 36;
inline constexpr std::int32_t kLayerHeaderLength = 20;
/** The smallest item record: header, base frame and an empty children block. */
inline constexpr std::int32_t kSmallestRecordLength = 68;
/** A children entry's slot, domain and type id in front of its record. */
inline constexpr std::int32_t kChildEntryLength = 12;

/** Fills in a 64-bit size field once the record that it sizes is complete. Constructed right before the
    owner writes the placeholder; the destructor writes (end - start) at start and returns to the end. Only
    on streams whose storage can tell and seek. */
class StreamSizePatcher {
public:
    explicit StreamSizePatcher(Zbl::Stream& stream);
    StreamSizePatcher(const StreamSizePatcher&) = delete;
    StreamSizePatcher& operator=(const StreamSizePatcher&) = delete;
    virtual ~StreamSizePatcher();

private:
    Zbl::Stream& sized;
    std::int64_t start;
};

/** Writes a layer frame's header (size placeholder, domain, type id, 1) and fills in its size when it ends. */
class ItemFrameWriter : public StreamSizePatcher {
public:
    ItemFrameWriter(Zbl::Stream& stream, std::int32_t domain, std::int32_t typeId, WriteContext& context);
};

/** The frame writer of one item class; the class parameter only names whose layer it is. */
template <class ItemClass>
class ItemFrameWriterT : public ItemFrameWriter {
public:
    ItemFrameWriterT(Zbl::Stream& stream, WriteContext& context)
        : ItemFrameWriter(stream, kDomainZhSD, ItemClass::kTypeId, context) {}
};

/** Writes an item header (size placeholder, 1, 'zhsh', 1, the identifier: 36 bytes) and fills in the record
    size when it ends, after the layers and the children block. */
class ItemHeaderWriter : public StreamSizePatcher {
public:
    ItemHeaderWriter(Zbl::Stream& stream, const Uuid& id, WriteContext& context);
};

/** The 36-byte header of an item record as read: size, 1, 'zhsh', 1 and the identifier. */
struct ItemHeader {
    std::int64_t recordSize = 0;
    std::int32_t firstConstant = 1;
    std::int32_t magic = 0;
    std::int32_t secondConstant = 1;
    Uuid id = Uuid::generate();

    /** False when the magic is not 'zhsh'; the fields after it then keep their defaults. */
    bool read(Zbl::Stream& stream);
};

/** The 20-byte header of one class-layer frame. */
struct LayerHeader {
    std::int64_t frameSize = 0;
    std::int32_t domain = 0;
    std::int32_t typeId = 0;
    std::int32_t frameVersion = 1;

    static constexpr std::int32_t length() { return kLayerHeaderLength; }
    void read(Zbl::Stream& stream);
    void write(Zbl::Stream& stream) const; // exactly as held
    bool isBaseLayer() const { return domain == kDomainZhSD && typeId == kBaseTypeId; }
};

/** The layer headers of one item record, outermost first, ending with the base layer. */
using LayerHeaderChain = std::vector<LayerHeader>;

/** Reads the layer headers of the item record at the stream's position and returns there. Empty when the
    stream ends, or cannot return, before a base layer has been read. */
LayerHeaderChain scanLayerChain(Zbl::Stream& stream);

/** A class layer's own header, read by that class: success, 6 when the frame is not the class's own layer
    (so a record never passes for another class), 8 when the stream ended. */
Result readOwnLayerHeader(Zbl::Stream& stream, std::int32_t typeId, LayerHeader* header = nullptr);

} // namespace Zh::MELO
