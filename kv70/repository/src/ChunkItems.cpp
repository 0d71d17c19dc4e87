/*
 * Gives the chunk-carrying items their identity, copies, property export and stored layers. Each
 * class writes its layer around that of its base: a picture's frame encloses the binary chunk's
 * frame, which encloses the plain item's layer, and reading unwraps them in the same order. The
 * two plain chunk items share one pair of templates, while the picture adds its own fields behind
 * its base layer. A deferred item reports no chunk size, because its layers have not been loaded
 * yet.
 */
#include "kv70/repository/ChunkItems.h"

#include "kv70/repository/Contexts.h"
#include "kv70/repository/Properties.h"
#include "kv70/repository/src/Layering.h"

namespace Zh::MELO {

namespace {

constexpr std::int32_t kLayerVersion = 1;

/** The shared layer of the two chunk items: a layer version and the chunk. */
template <class ItemClass, class Chunk>
Result writeChunkLayer(const ItemClass& item, const Chunk& chunk, Zbl::Stream& stream, WriteContext& context) {
    // The frame object has to live until the function returns, since the base layer and the chunk
    // belong inside it; when the base fails, the early return still runs its destructor.
    const ItemFrameWriterT<ItemClass> frame(stream, context);
    // The qualified call picks the base's version; a virtual call would come straight back here
    // and never end.
    if (const Result base = item.Item::write(stream, context); !base.succeeded()) return base;
    stream.writeInt32(kLayerVersion);
    chunk.write(stream, context);
    return Result::kSuccess;
}

template <class ItemClass, class Chunk>
Result readChunkLayer(ItemClass& item, Chunk& chunk, Zbl::Stream& stream, ReadContext& context) {
    return layering::readLayer(item, stream, context, [&]() -> Result {
        // The chunk knows only success or failure, so a refusal inside it, a mismatch of its own
        // version included, comes out as 8 and not as 6.
        return chunk.read(stream, context) ? Result::kSuccess : Result::kFailed;
    });
}

} // namespace

// BinaryChunkItem

std::int32_t BinaryChunkItem::getTypeId() const {
    return kTypeId;
}

const Zbl::String& BinaryChunkItem::getTypeName() const {
    static const Zbl::String name(u"BinaryChunkItem");
    return name;
}

bool BinaryChunkItem::isOfType(std::int32_t typeId, std::int32_t domain) const {
    return (typeId == kTypeId && domain == kDomainZhSD) || Item::isOfType(typeId, domain);
}

Item* BinaryChunkItem::clone() const {
    return new BinaryChunkItem(*this);
}

void BinaryChunkItem::exportProperties(PropertyList& list) const {
    if (!isDeferred()) data.exportSize(list);
}

Result BinaryChunkItem::write(Zbl::Stream& stream, WriteContext& context) const {
    return writeChunkLayer(*this, data, stream, context);
}

Result BinaryChunkItem::read(Zbl::Stream& stream, ReadContext& context) {
    return readChunkLayer(*this, data, stream, context);
}

// PresetChunkItem

std::int32_t PresetChunkItem::getTypeId() const {
    return kTypeId;
}

const Zbl::String& PresetChunkItem::getTypeName() const {
    static const Zbl::String name(u"PresetChunkItem");
    return name;
}

bool PresetChunkItem::isOfType(std::int32_t typeId, std::int32_t domain) const {
    // Falls back to Item and not to BinaryChunkItem: the two items share their layer code but are
    // not related by type.
    return (typeId == kTypeId && domain == kDomainZhSD) || Item::isOfType(typeId, domain);
}

Item* PresetChunkItem::clone() const {
    return new PresetChunkItem(*this);
}

void PresetChunkItem::exportProperties(PropertyList& list) const {
    if (!isDeferred()) data.exportSize(list);
}

Result PresetChunkItem::write(Zbl::Stream& stream, WriteContext& context) const {
    return writeChunkLayer(*this, data, stream, context);
}

Result PresetChunkItem::read(Zbl::Stream& stream, ReadContext& context) {
    return readChunkLayer(*this, data, stream, context);
}

bool PresetChunkItem::readData(const BinaryChunk::Reader& reader) {
    // The check comes first so that a reader is not called for an item whose chunk is still
    // waiting to be loaded.
    if (isDeferred()) return false;
    return data.readData(reader);
}

// PictureItem

std::int32_t PictureItem::getTypeId() const {
    return kTypeId;
}

const Zbl::String& PictureItem::getTypeName() const {
    static const Zbl::String name(u"PictureItem");
    return name;
}

bool PictureItem::isOfType(std::int32_t typeId, std::int32_t domain) const {
    // A picture also answers to the binary chunk's type, so a read filter set for that type takes
    // in pictures.
    return (typeId == kTypeId && domain == kDomainZhSD) || BinaryChunkItem::isOfType(typeId, domain);
}

Item* PictureItem::clone() const {
    return new PictureItem(*this);
}

void PictureItem::exportProperties(PropertyList& list) const {
    // Type and name are listed for a deferred picture too; only the size depends on loading.
    list.add("picture-type", pictureType);
    list.add("filename", fileName.fullPath());
    BinaryChunkItem::exportProperties(list);
}

Result PictureItem::write(Zbl::Stream& stream, WriteContext& context) const {
    const ItemFrameWriterT<PictureItem> frame(stream, context);
    if (const Result base = BinaryChunkItem::write(stream, context); !base.succeeded()) return base;
    stream.writeInt32(kLayerVersion);
    stream.writeInt32(pictureType);
    fileName.write(stream);
    return Result::kSuccess;
}

Result PictureItem::read(Zbl::Stream& stream, ReadContext& context) {
    return layering::readFrame(stream, kTypeId, [&]() -> Result {
        if (const Result base = BinaryChunkItem::read(stream, context); !base.succeeded()) return base;
        if (stream.readInt32() != kLayerVersion) return Result::kBadVersion;
        pictureType = stream.readInt32();
        // The name is kept as text: a picture's file is never opened from here.
        fileName.read(stream);
        return stream.isGood() ? Result::kSuccess : Result::kFailed;
    });
}

} // namespace Zh::MELO
