#pragma once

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

} // namespace Zh::MELO::layering
