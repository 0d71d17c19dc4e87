#include "kv70/repository/BinaryChunk.h"

#include <algorithm>
#include <vector>

#include "kv70/repository/Properties.h"

namespace Zh::MELO {

namespace {

constexpr std::int32_t kChunkVersion = 1;
constexpr std::int32_t kPresetChunkVersion = 1;
constexpr std::uint32_t kWriterInitialSize = 1024;
constexpr float kWriterGrowth = 1.0f;
constexpr float kExactGrowth = 0.1f;
constexpr std::uint64_t kLargestBlock = 0xFFFFFFFFu; // a block must stay below 2^32 bytes
// Without a known end a block arrives in pieces and is kept only as far as it came.
constexpr std::uint32_t kPieceSize = 16 * 1024;

} // namespace

BinaryChunk::BinaryChunk(const BinaryChunk& other) : dataSize(other.dataSize) {
    if (!other.holdsBytes()) return;
    const auto size = static_cast<std::uint32_t>(other.dataSize);
    store.storage().openGrowingByFactor(Zbl::IStorage::kReadWrite, size, kExactGrowth);
    if (size != 0) store.write(other.bytes(), size);
}

bool BinaryChunk::setData(const Writer& writer) {
    store.storage().close();
    dataSize = 0;
    if (!writer) return false;
    store.storage().openGrowingByFactor(Zbl::IStorage::kReadWrite, kWriterInitialSize, kWriterGrowth);
    writer(store);
    dataSize = static_cast<std::uint64_t>(std::max<std::int64_t>(store.storage().tell64(), 0));
    return true;
}

bool BinaryChunk::readData(const Reader& reader) {
    if (!holdsBytes() || !reader) return false;
    store.storage().seek64(0, Zbl::IStorage::kFromStart);
    // The reader learns the data's length, never the buffer's, which can be larger.
    return reader(store, dataSize);
}

void BinaryChunk::exportSize(PropertyList& list) const {
    list.add("binary-chunk-size", static_cast<std::int64_t>(dataSize));
}

bool BinaryChunk::write(Zbl::Stream& stream, WriteContext&) const {
    stream.writeInt32(kChunkVersion);
    stream.writeInt64(static_cast<std::int64_t>(dataSize));
    if (holdsBytes() && dataSize != 0) stream.write(bytes(), static_cast<std::uint32_t>(dataSize));
    return true;
}

bool BinaryChunk::read(Zbl::Stream& stream, ReadContext&) {
    if (stream.readInt32() != kChunkVersion) return false;
    const auto size = static_cast<std::uint64_t>(stream.readInt64());
    if (!stream.isGood()) return false;
    store.storage().close();
    dataSize = 0;
    if (size == 0) return true;
    // The size comes from the image: it is checked against what is left before anything is allocated.
    if (size >= kLargestBlock) return false;
    Zbl::IStorage* source = stream.getStorage();
    if (!source) return false;
    const std::int64_t remaining = source->bytesRemaining();
    const auto count = static_cast<std::uint32_t>(size);
    if (remaining >= 0 && static_cast<std::uint64_t>(remaining) < size) {
        source->markFailed();
        return false;
    }
    if (remaining >= 0) {
        // The size fits in what is left, so the store takes it at once and the block lands in it directly.
        Zbl::MemoryStorage& target = store.storage();
        target.openGrowingByFactor(Zbl::IStorage::kReadWrite, count, kExactGrowth);
        if (stream.read(target.data(), count) != count) {
            target.close();
            return false;
        }
        target.seek64(count, Zbl::IStorage::kFromStart);
        dataSize = size;
        return true;
    }
    std::vector<std::uint8_t> received; // only while the storage cannot tell what is left
    std::uint8_t piece[kPieceSize];
    for (std::uint32_t left = count; left > 0;) {
        const std::uint32_t want = std::min(left, kPieceSize);
        if (stream.read(piece, want) != want) return false;
        received.insert(received.end(), piece, piece + want);
        left -= want;
    }
    store.storage().openGrowingByFactor(Zbl::IStorage::kReadWrite, count, kExactGrowth);
    store.write(received.data(), count);
    dataSize = size;
    return true;
}

bool PresetChunk::write(Zbl::Stream& stream, WriteContext& context) const {
    stream.writeInt32(kPresetChunkVersion);
    BinaryChunk::write(stream, context);
    stream.writeInt32(trailer);
    return true;
}

bool PresetChunk::read(Zbl::Stream& stream, ReadContext& context) {
    if (stream.readInt32() != kPresetChunkVersion) return false;
    if (!BinaryChunk::read(stream, context)) return false;
    trailer = stream.readInt32();
    return stream.isGood();
}

} // namespace Zh::MELO
