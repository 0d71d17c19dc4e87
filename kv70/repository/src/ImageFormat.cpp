/*
 * Reads and writes the headers of the item image: the record header with its magic and id, and the
 * 20-byte header of a class layer. The writers put a zero where the size belongs, and their shared
 * base fills it in when the writer goes out of scope, so the content must be written during its
 * lifetime. On the reading side, scanLayerChain looks ahead over the nested headers without moving
 * the stream, while readOwnLayerHeader consumes one and checks it.
 */
#include "kv70/repository/ImageFormat.h"

#include "kv70/platform/Stream.h"

namespace Zh::MELO {

namespace {

std::int64_t position(Zbl::Stream& stream) {
    Zbl::IStorage* storage = stream.getStorage();
    return storage ? storage->tell64() : -1;
}

} // namespace

StreamSizePatcher::StreamSizePatcher(Zbl::Stream& target) : sized(target), start(position(target)) {}

// Assumes the stream stands at the end of the content. With start 100 and end 160 it goes back 60,
// writes the 8-byte size 60 and goes forward 52, to 160 again.
StreamSizePatcher::~StreamSizePatcher() {
    Zbl::IStorage* storage = sized.getStorage();
    if (!storage) return;
    const std::int64_t end = storage->tell64();
    const std::int64_t size = end - start;
    storage->seek64(-size, Zbl::IStorage::kFromCurrent);
    sized.writeInt64(size);
    storage->seek64(size - 8, Zbl::IStorage::kFromCurrent);
}

ItemFrameWriter::ItemFrameWriter(Zbl::Stream& stream, std::int32_t domain, std::int32_t typeId, WriteContext&)
    : StreamSizePatcher(stream) {
    stream.writeInt64(0);
    stream.writeInt32(domain);
    stream.writeInt32(typeId);
    stream.writeInt32(1);
}

ItemHeaderWriter::ItemHeaderWriter(Zbl::Stream& stream, const Uuid& id, WriteContext&)
    : StreamSizePatcher(stream) {
    stream.writeInt64(0);
    stream.writeInt32(1);
    stream.writeInt32(kItemMagic);
    stream.writeInt32(1);
    id.write(stream);
}

// False means a wrong magic, with the id still unread. A stream that failed is not reported here,
// so callers have to test isGood themselves.
bool ItemHeader::read(Zbl::Stream& stream) {
    recordSize = stream.readInt64();
    firstConstant = stream.readInt32();
    magic = stream.readInt32();
    if (magic != kItemMagic) return false;
    secondConstant = stream.readInt32();
    id.read(stream);
    return true;
}

void LayerHeader::read(Zbl::Stream& stream) {
    frameSize = stream.readInt64();
    domain = stream.readInt32();
    typeId = stream.readInt32();
    frameVersion = stream.readInt32();
}

void LayerHeader::write(Zbl::Stream& stream) const {
    stream.writeInt64(frameSize);
    stream.writeInt32(domain);
    stream.writeInt32(typeId);
    stream.writeInt32(frameVersion);
}

// Each frame opens with its header followed directly by the inner frame, so the headers stand back
// to back and can be read in a row down to the base layer. An incomplete chain gives an empty
// result.
LayerHeaderChain scanLayerChain(Zbl::Stream& stream) {
    Zbl::IStorage* storage = stream.getStorage();
    if (!storage) return {};
    const std::int64_t start = storage->tell64();
    LayerHeaderChain chain;
    ItemHeader header;
    bool isComplete = false;
    if (header.read(stream)) {
        // Every header takes 20 bytes of the record, so a chain never holds more headers than the data.
        while (stream.isGood()) {
            LayerHeader layer;
            layer.read(stream);
            if (!stream.isGood()) break;
            chain.push_back(layer);
            if (layer.isBaseLayer()) {
                isComplete = true;
                break;
            }
        }
    }
    storage->seek64(start, Zbl::IStorage::kFromStart);
    if (!isComplete || !stream.isGood()) return {};
    return chain;
}

// The header is handed out before the checks, so the caller has it on failure too. The stream is
// tested first, so a truncated header is kFailed and not a wrong layer. The frame version is left
// to the caller.
Result readOwnLayerHeader(Zbl::Stream& stream, std::int32_t typeId, LayerHeader* header) {
    LayerHeader layer;
    layer.read(stream);
    if (header) *header = layer;
    if (!stream.isGood()) return Result::kFailed;
    if (layer.domain != kDomainZhSD || layer.typeId != typeId) return Result::kBadVersion;
    return Result::kSuccess;
}

} // namespace Zh::MELO
