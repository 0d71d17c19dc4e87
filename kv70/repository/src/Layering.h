#pragma once

#include <cstdint>
#include <vector>

#include "kv70/platform/Stream.h"
#include "kv70/repository/ImageFormat.h"
#include "kv70/repository/Item.h"

namespace Zh::MELO::layering {

inline constexpr std::int32_t kLayerVersion = 1;
/** The frame version of every layer of this library: any other is refused, as it would be written back 1. */
inline constexpr std::int32_t kFrameVersion = 1;

/** What a layer's own fields leave: 8 when the stream ended or failed among them. */
inline Result fieldsRead(const Zbl::Stream& stream) {
    return stream.isGood() ? Result::kSuccess : Result::kFailed;
}

/** Whether count records of at least minimumBytes each can stand in what the stream has left; a negative
    count never can. True when the storage cannot tell what is left: the reads then fail at its end. */
inline bool countFits(Zbl::Stream& stream, std::int64_t count, std::int64_t minimumBytes) {
    if (count < 0) return false;
    Zbl::IStorage* storage = stream.getStorage();
    if (!storage) return false;
    const std::int64_t remaining = storage->bytesRemaining();
    return remaining < 0 || count <= remaining / (minimumBytes > 0 ? minimumBytes : 1);
}

/** Whether the storage can tell what is left. */
inline bool knowsRemaining(Zbl::Stream& stream) {
    Zbl::IStorage* storage = stream.getStorage();
    return storage && storage->bytesRemaining() >= 0;
}

/** Reads count bytes into out (replacing it). Where the storage cannot tell what is left, the buffer grows
    with the bytes that really arrive, so that a size taken from the image never allocates by itself. */
inline bool readBlock(Zbl::Stream& stream, std::int64_t count, std::vector<std::uint8_t>& out) {
    out.clear();
    if (!countFits(stream, count, 1)) return false;
    constexpr std::int64_t kPiece = 64 * 1024;
    if (knowsRemaining(stream)) {
        out.resize(static_cast<std::size_t>(count));
        if (count == 0) return stream.isGood();
        return stream.read(out.data(), static_cast<std::uint32_t>(count)) == count && stream.isGood();
    }
    while (count > 0) {
        const std::int64_t piece = count < kPiece ? count : kPiece;
        const std::size_t at = out.size();
        out.resize(at + static_cast<std::size_t>(piece));
        if (stream.read(out.data() + at, static_cast<std::uint32_t>(piece)) != piece || !stream.isGood()) {
            out.clear();
            return false;
        }
        count -= piece;
    }
    return stream.isGood();
}

/** Reads one class layer's frame: the class's own header (readOwnLayerHeader's answers, 6 for a frame version
    other than 1), then readContent, which reads the base class's frame and the layer's own fields. 8 when
    the frame cannot hold its header or stands past the bytes left, and when the content does not end
    exactly where the frame's size says: a frame whose fields leave bytes over, or read past it, is not
    this class's layer as it would be written back. */
template <class Content>
Result readFrame(Zbl::Stream& stream, std::int32_t typeId, Content&& readContent) {
    Zbl::IStorage* storage = stream.getStorage();
    const std::int64_t start = storage ? storage->tell64() : -1;
    LayerHeader header;
    if (const Result own = readOwnLayerHeader(stream, typeId, &header); !own.succeeded()) return own;
    if (start < 0 || header.frameSize < kLayerHeaderLength ||
        !countFits(stream, header.frameSize - kLayerHeaderLength, 1))
        return Result::kFailed;
    if (header.frameVersion != kFrameVersion) return Result::kBadVersion;
    const Result content = readContent();
    if (!content.succeeded()) return content;
    if (!stream.isGood() || storage->tell64() - start != header.frameSize) return Result::kFailed;
    return content;
}

/** A class layer that derives directly from Item: its frame holds the base layer, the layer version and
    then what readOwnFields reads. */
template <class ItemClass, class OwnFields>
Result readLayer(ItemClass& item, Zbl::Stream& stream, ReadContext& context, OwnFields&& readOwnFields) {
    return readFrame(stream, ItemClass::kTypeId, [&]() -> Result {
        if (const Result base = item.Item::read(stream, context); !base.succeeded()) return base;
        const std::int32_t version = stream.readInt32();
        if (!stream.isGood()) return Result::kFailed;
        if (version != kLayerVersion) return Result::kBadVersion;
        return readOwnFields();
    });
}

/** A layer whose only own data is its version. */
template <class ItemClass>
Result readLayer(ItemClass& item, Zbl::Stream& stream, ReadContext& context) {
    return readLayer(item, stream, context, [] { return Result(Result::kSuccess); });
}

} // namespace Zh::MELO::layering
