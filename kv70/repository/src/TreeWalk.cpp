#include "kv70/repository/TreeWalk.h"

#include <limits>

#include "kv70/platform/Stream.h"
#include "kv70/repository/Contexts.h"
#include "kv70/repository/GenericItem.h"
#include "kv70/repository/ImageFormat.h"
#include "kv70/repository/Item.h"
#include "kv70/repository/ItemFactory.h"

namespace Zh::MELO {

namespace {

constexpr std::int32_t kChildrenBlockVersion = 1;
// The two constant words of an item header, written 1: another value would be written back 1.
constexpr std::int32_t kHeaderConstant = 1;

/** Raises a depth counter for the life of one item, so that every path that ends the item restores it. */
class DepthStep {
public:
    explicit DepthStep(std::uint32_t& counter) : depth(counter) { ++depth; }
    DepthStep(const DepthStep&) = delete;
    DepthStep& operator=(const DepthStep&) = delete;
    ~DepthStep() { --depth; }

private:
    std::uint32_t& depth;
};

template <class Context, class Hook>
class EndHook {
public:
    EndHook(Zbl::Stream& s, Context& c, Hook h) : stream(s), context(c), hook(h) {}
    EndHook(const EndHook&) = delete;
    EndHook& operator=(const EndHook&) = delete;
    ~EndHook() { hook(stream, context); }

private:
    Zbl::Stream& stream;
    Context& context;
    Hook hook;
};

/** Whether count more bytes stand in the stream; true when the storage cannot tell. */
bool fitsInRemaining(Zbl::Stream& stream, std::int64_t count) {
    Zbl::IStorage* storage = stream.getStorage();
    if (!storage) return false;
    const std::int64_t remaining = storage->bytesRemaining();
    return remaining < 0 || count <= remaining;
}

Result skipForward(Zbl::Stream& stream, std::int64_t count) {
    // A size taken from the image is checked against what is left before the stream moves by it.
    if (count < 0 || !fitsInRemaining(stream, count)) return Result::kFailed;
    stream.getStorage()->seek64(count, Zbl::IStorage::kFromCurrent);
    return stream.isGood() ? Result::kSuccess : Result::kFailed;
}

/** Whether the layer is the outermost one of the item's records: a generic item's is its chain's front. */
bool opensRecordOf(const LayerHeader& layer, const Item& item) {
    if (const auto* generic = dynamic_cast<const GenericItemEntry*>(&item); generic && !generic->chain().empty())
        return layer.domain == generic->chain().front().domain && layer.typeId == generic->chain().front().typeId;
    return layer.domain == item.getDomain() && layer.typeId == item.getTypeId();
}

Result deferItem(Item& item, Zbl::Stream& stream, ReadContext& context, const ItemHeader& header) {
    Zbl::IStorage* storage = stream.getStorage();
    const std::int64_t position = storage->tell64();
    LayerHeader layer;
    layer.read(stream);
    if (!stream.isGood()) return Result::kFailed;
    if (!opensRecordOf(layer, item)) return Result::kBadVersion;
    // The size is tested before the subtraction, which a size near the least 64-bit number would overflow.
    if (layer.frameSize < LayerHeader::length()) return Result::kFailed;
    const std::int64_t length = layer.frameSize - LayerHeader::length();
    if (const Result skipped = skipForward(stream, length); !skipped.succeeded()) return skipped;
    item.setDeferred(true);
    context.deferredMap()[&item] = DeferredRecord{position, length, header, context.depth};
    return Result::kSuccess;
}

} // namespace

Result writeRecord(const Item& item, Zbl::Stream& stream, WriteContext& context) {
    item.beginWrite(stream, context);
    const auto endWrite = [&item](Zbl::Stream& s, WriteContext& c) { item.endWrite(s, c); };
    const EndHook<WriteContext, decltype(endWrite)> end(stream, context, endWrite);

    const ItemHeaderWriter header(stream, item.getUuid(), context);
    const DepthStep step(context.depth);
    if (item.isDeferred()) return Result::kDeferredNotWritable;
    if (const Result own = item.write(stream, context); !own.succeeded()) return own;
    if (!stream.isGood()) return Result::kFailed;

    item.beginWriteChildren(stream, context);
    const Container& children = item.getChildren();
    stream.writeInt32(kChildrenBlockVersion);
    stream.writeInt32(static_cast<std::int32_t>(children.count()));
    for (std::size_t i = 0; i < children.count(); ++i) {
        const Item& child = *children.childAt(i);
        stream.writeInt32(children.slotAt(i));
        stream.writeInt32(child.getDomain());
        stream.writeInt32(child.getTypeId());
        if (const Result written = writeRecord(child, stream, context); !written.succeeded()) return written;
    }
    item.endWriteChildren(stream, context);
    return stream.isGood() ? Result::kSuccess : Result::kFailed;
}

Result readRecord(Item& item, Zbl::Stream& stream, ReadContext& context) {
    item.beginRead(stream, context);
    const auto endRead = [&item](Zbl::Stream& s, ReadContext& c) { item.endRead(s, c); };
    const EndHook<ReadContext, decltype(endRead)> end(stream, context, endRead);

    Zbl::IStorage* storage = stream.getStorage();
    if (!storage) return Result::kFailed;
    const std::int64_t start = storage->tell64();
    ItemHeader header;
    if (!header.read(stream)) return Result::kBadHeader;
    if (!stream.isGood() || start < 0) return Result::kFailed;
    if (header.firstConstant != kHeaderConstant || header.secondConstant != kHeaderConstant)
        return Result::kBadVersion;
    // The record size is tested against the bytes left before any position is computed from it.
    if (header.recordSize < kSmallestRecordLength ||
        !fitsInRemaining(stream, header.recordSize - kItemHeaderLength) ||
        header.recordSize > std::numeric_limits<std::int64_t>::max() - start)
        return Result::kFailed;
    const std::int64_t recordEnd = start + header.recordSize;
    item.setUuid(header.id);
    const DepthStep step(context.depth);
    if (context.depth > kMaxNestingDepth) return Result::kFailed;

    if (context.allowsReading(item)) {
        if (const Result own = item.read(stream, context); !own.succeeded()) return own;
        if (!stream.isGood()) return Result::kFailed;
    } else if (const Result deferred = deferItem(item, stream, context, header); !deferred.succeeded()) {
        return deferred;
    }

    if (context.depth >= context.maxDepth) {
        if (const Result skipped = skipForward(stream, recordEnd - storage->tell64()); !skipped.succeeded())
            return skipped;
        return Result::kChildrenSkipped;
    }

    item.beginReadChildren(stream, context);
    Result children = readChildren(item, stream, context);
    // The record ends where its size says: a size that its layers and children do not fill exactly would
    // be written back as another one.
    if (children.succeeded() && storage->tell64() != recordEnd) children = Result::kFailed;
    if (!children.succeeded()) {
        item.getChildren().clear();
        return children;
    }
    item.endReadChildren(stream, context);
    return children;
}

Result readChildren(Item& item, Zbl::Stream& stream, ReadContext& context) {
    Container& children = item.getChildren();
    children.clear();
    const std::int32_t version = stream.readInt32();
    if (!stream.isGood()) return Result::kFailed;
    if (version != kChildrenBlockVersion) return Result::kBadVersion;
    const std::int32_t count = stream.readInt32();
    if (!stream.isGood()) return Result::kFailed;
    // Every entry takes at least its own fields and the smallest record: a count that the bytes left cannot
    // hold is refused before any child is made.
    if (count < 0 ||
        !fitsInRemaining(stream, std::int64_t{count} * (kChildEntryLength + kSmallestRecordLength)))
        return Result::kFailed;

    ItemFactory* factory = ItemFactory::getInstance();
    for (std::int32_t i = 0; i < count; ++i) {
        const std::int32_t slot = stream.readInt32();
        const std::int32_t domain = stream.readInt32();
        const std::int32_t typeId = stream.readInt32();
        if (!stream.isGood()) return Result::kFailed;
        Item* child = factory ? factory->create(typeId, domain) : nullptr;
        if (!child && factory) {
            const LayerHeaderChain chain = scanLayerChain(stream);
            if (!chain.empty()) child = factory->createGeneric(chain);
            // It is written back under the entry's pair, so that the next read makes the same item.
            if (auto* generic = dynamic_cast<GenericItemEntry*>(child)) generic->keepEntryPair(domain, typeId);
        }
        if (!child) return Result::kNoItem;
        if (const Result read = readRecord(*child, stream, context); !read.succeeded()) {
            deleteItem(child);
            return read;
        }
        // A repeated slot keeps the first child; the block goes on.
        if (!item.addChildAt(child, slot)) {
            context.deferredMap().erase(child);
            deleteItem(child);
        }
    }
    return Result::kSuccess;
}

Result loadDeferredItem(Item& item, Zbl::Stream& stream, ReadContext& context, std::uint32_t levels) {
    bool isRead = false;
    if (item.isDeferred()) {
        const auto found = context.deferredMap().find(&item);
        if (found == context.deferredMap().end()) return Result::kNoDeferredRecord;
        const DeferredRecord record = found->second;
        context.depth = record.depth;
        context.maxDepth = levels;
        if (context.allowsReading(item)) {
            item.beginRead(stream, context);
            Zbl::IStorage* storage = stream.getStorage();
            if (!storage) return Result::kFailed;
            storage->seek64(record.position, Zbl::IStorage::kFromStart);
            if (!stream.isGood()) return Result::kFailed;
            if (const Result own = item.read(stream, context); !own.succeeded()) return own;
            if (!stream.isGood()) return Result::kFailed;
            isRead = true;
        }
    }
    if (levels != 0) {
        item.beginReadChildren(stream, context);
        const Container& children = item.getChildren();
        for (std::size_t i = 0; i < children.count(); ++i)
            if (const Result loaded = loadDeferredItem(*children.childAt(i), stream, context, levels - 1);
                !loaded.succeeded())
                return loaded;
        item.endReadChildren(stream, context);
    }
    if (isRead) item.endRead(stream, context);
    return Result::kSuccess;
}

} // namespace Zh::MELO
