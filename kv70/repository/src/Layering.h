#pragma once

#include <cstdint>
#include <vector>

#include "kv70/platform/Stream.h"
#include "kv70/repository/ImageFormat.h"
#include "kv70/repository/Item.h"

namespace Zh::MELO::layering {

inline constexpr std::int32_t kLayerVersion = 1;

/** The start of a class layer that derives directly from Item: the class's own frame header, the base
    layer, then the layer version. */
template <class ItemClass>
Result readLayerStart(ItemClass& item, Zbl::Stream& stream, ReadContext& context) {
    if (const Result header = readOwnLayerHeader(stream, ItemClass::kTypeId); !header.succeeded()) return header;
    if (const Result base = item.Item::read(stream, context); !base.succeeded()) return base;
    const std::int32_t version = stream.readInt32();
    if (!stream.isGood()) return Result::kFailed;
    return version == kLayerVersion ? Result::kSuccess : Result::kBadVersion;
}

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

} // namespace Zh::MELO::layering
