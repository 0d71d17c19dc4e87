/*
 * Gives an item a second, hidden tree and stores it inside the item's own layer, either as a plain
 * record or as FastLZ-compressed bytes. On a compressed read the bytes are first held, then
 * expanded and read into the hidden root; they are let go only if that succeeds, and while they
 * are held a compressed write puts them out again as they are. AppSpecific moves its children into
 * the hidden tree before a write and, when its number is the running application's, back out
 * afterwards. The begin and end hooks called by writeRecord and readRecord drive those moves.
 */
#include "kv70/repository/SubtreeItems.h"

#include "kv70/platform/Stream.h"
#include "kv70/repository/Contexts.h"
#include "kv70/repository/FastLz.h"
#include "kv70/repository/Init_MELO.h"
#include "kv70/repository/ItemFactory.h"
#include "kv70/repository/Properties.h"
#include "kv70/repository/TreeWalk.h"
#include "kv70/repository/src/Layering.h"

namespace Zh::MELO {

namespace {

constexpr std::uint32_t kNestedStoreStart = 1024;
constexpr float kNestedStoreGrowth = 1.0f;
constexpr float kCompressedRoom = 1.05f;
constexpr std::int32_t kAppVersionParts = 4;
// No FastLZ stream expands by more than this factor: a level-2 match of e length bytes of 255 codes at most
// 255 bytes per byte.
constexpr std::int64_t kMostExpansion = 255;

// Falls back to a plain Item when there is no factory or it makes nothing, so the hidden root is
// set from the start.
Item* makeSubtreeRoot() {
    ItemFactory* factory = ItemFactory::getInstance();
    Item* made = factory ? factory->create(kBaseTypeId, kDomainZhSD) : nullptr;
    return made ? made : new Item();
}

/** A read of the hidden records: all of them at once (their positions would name a stream that is gone
    for a later load), at the nesting depth of the subtree item, against the read's one expansion cap. */
class NestedRead {
public:
    // Depth and expanded bytes are carried over so that nesting inside the subtree cannot start
    // either count afresh. The destructor hands the total back on failure too: with 1000 bytes
    // before and 500 expanded inside, the outer context ends at 1500.
    explicit NestedRead(ReadContext& outer) : context(outer) {
        nested.depth = outer.depth;
        nested.expandedBytes = outer.expandedBytes;
    }
    NestedRead(const NestedRead&) = delete;
    NestedRead& operator=(const NestedRead&) = delete;
    ~NestedRead() { context.expandedBytes = nested.expandedBytes; }
    ReadContext& get() { return nested; }

private:
    ReadContext& context;
    ReadContext nested;
};

// Moving a child takes it out of the source, so the next one is then at index 0: three children
// are three moves of the first. The count is taken beforehand because it shrinks on the way. A
// failed move stops the loop and leaves the earlier children where they went.
bool moveAll(Item& source, Item& destination) {
    const std::size_t count = source.getChildren().count();
    for (std::size_t i = 0; i < count; ++i)
        if (!Item::moveItem(source.getChild(0), &destination)) return false;
    return true;
}

} // namespace

// SubtreeItem

SubtreeItem::SubtreeItem() : hidden(makeSubtreeRoot()) {}

SubtreeItem::SubtreeItem(const SubtreeItem& other)
    : Item(other), hidden(other.hidden->clone()), compressed(other.compressed), expandedSize(other.expandedSize),
      compressedSize(other.compressedSize) {}

SubtreeItem::~SubtreeItem() = default;

std::int32_t SubtreeItem::getTypeId() const {
    return kTypeId;
}

const Zbl::String& SubtreeItem::getTypeName() const {
    static const Zbl::String name(u"SubtreeItem");
    return name;
}

bool SubtreeItem::isOfType(std::int32_t typeId, std::int32_t domain) const {
    return (typeId == kTypeId && domain == kDomainZhSD) || Item::isOfType(typeId, domain);
}

Item* SubtreeItem::clone() const {
    return new SubtreeItem(*this);
}

void SubtreeItem::exportProperties(PropertyList& list) const {
    hidden->exportProperties(list);
    list.add("num-hidden-items", static_cast<std::int32_t>(hidden->childCount()));
}

void SubtreeItem::importProperties(const PropertyMap& map) {
    hidden->importProperties(map);
}

bool SubtreeItem::hideChildren() {
    return moveAll(*this, *hidden);
}

bool SubtreeItem::showChildren() {
    return moveAll(*hidden, *this);
}

std::int32_t SubtreeItem::compress(const void* input, std::int32_t n, void* output) {
    return fastlz::compress(input, n, output);
}

std::int32_t SubtreeItem::decompress(const void* input, std::int32_t m, void* output, std::int32_t n) {
    return fastlz::decompress(input, m, output, n);
}

// Clearing alone would keep the vector's memory, so shrink_to_fit asks for it back. With isHeld
// off, the next compressed write packs the hidden tree afresh.
void SubtreeItem::dropHeld() {
    held.clear();
    held.shrink_to_fit();
    isHeld = false;
    expandedSize = 0;
    compressedSize = 0;
}

Result SubtreeItem::write(Zbl::Stream& stream, WriteContext& context) const {
    const ItemFrameWriterT<SubtreeItem> frame(stream, context);
    if (const Result base = Item::write(stream, context); !base.succeeded()) return base;
    stream.writeInt32(layering::kLayerVersion);
    stream.writeInt8(compressed ? 1 : 0);
    if (!compressed) return writeRecord(*hidden, stream, context);
    // Bytes that were read but could not be expanded go back out with the sizes they came with, so
    // saving the item does not lose them.
    if (isHeld) {
        stream.writeInt32(expandedSize);
        stream.writeInt32(compressedSize);
        if (!held.empty()) stream.write(held.data(), static_cast<std::uint32_t>(held.size()));
        return stream.isGood() ? Result::kSuccess : Result::kFailed;
    }

    Zbl::MemoryStream image;
    if (!image.storage().openGrowingByFactor(Zbl::IStorage::kReadWrite, kNestedStoreStart, kNestedStoreGrowth))
        return Result::kFailed;
    if (const Result nested = writeRecord(*hidden, image, context); !nested.succeeded()) return nested;
    const std::int64_t n = image.storage().tell64();
    // The upper bound is the one readOwnFields applies, so a tree too large to be read back is
    // refused here.
    if (n <= 0 || n > kMaxExpandedBytes) return Result::kFailed;
    stream.writeInt32(static_cast<std::int32_t>(n));
    const auto room = static_cast<std::int64_t>(static_cast<float>(n) * kCompressedRoom);
    std::vector<std::uint8_t> packed;
    // The buffer gets the larger of the two estimates, as compress is given no output size to stop
    // at: for n of 1000 the first is about 1050 bytes.
    packed.resize(static_cast<std::size_t>(room > fastlz::outputBound(n) ? room : fastlz::outputBound(n)));
    const std::int32_t m = compress(image.storage().data(), static_cast<std::int32_t>(n), packed.data());
    stream.writeInt32(m);
    stream.write(packed.data(), static_cast<std::uint32_t>(m));
    return stream.isGood() ? Result::kSuccess : Result::kFailed;
}

Result SubtreeItem::read(Zbl::Stream& stream, ReadContext& context) {
    return layering::readLayer(*this, stream, context, [&] { return readOwnFields(stream, context); });
}

Result SubtreeItem::readOwnFields(Zbl::Stream& stream, ReadContext& context) {
    const std::int8_t flag = stream.readInt8();
    if (!stream.isGood()) return Result::kFailed;
    compressed = flag != 0;
    if (!compressed) {
        NestedRead nested(context);
        return readRecord(*hidden, stream, nested.get());
    }

    const std::int32_t n = stream.readInt32();
    const std::int32_t m = stream.readInt32();
    if (!stream.isGood()) return Result::kFailed;
    // Sizes from the image are refused before they become allocations: negative ones, compressed bytes
    // beyond what is left, and expansions past what one read may expand to in all.
    if (n < 0 || m < 0 || static_cast<std::uint64_t>(n) + context.expandedBytes >
                              static_cast<std::uint64_t>(kMaxExpandedBytes))
        return Result::kFailed;
    dropHeld();
    if (!layering::readBlock(stream, m, held)) {
        held.clear();
        return Result::kFailed;
    }
    // The held state is complete before expandHeld runs, since it works from these fields and
    // refuses an item that holds nothing.
    isHeld = true;
    expandedSize = n;
    compressedSize = m;
    return expandHeld(context);
}

Result SubtreeItem::expandHeld(ReadContext& context) {
    if (!isHeld) return Result::kFailed;
    // With 10 held bytes the most that can come out is 2550, so a stated size of 2551 is refused
    // below.
    const std::int64_t n = expandedSize;
    // A stream this short cannot expand to n bytes: the answer is known without the room for them.
    if (held.empty() || n == 0 || n > kMostExpansion * static_cast<std::int64_t>(held.size()))
        return Result::kSubtreeSizeDiffers;
    std::vector<std::uint8_t> expanded(static_cast<std::size_t>(n));
    const std::int32_t produced = decompress(held.data(), static_cast<std::int32_t>(held.size()), expanded.data(),
                                             static_cast<std::int32_t>(n));
    if (produced != n) return Result::kSubtreeSizeDiffers;
    // Added before the nested read, so that subtrees inside this one are measured against a total
    // that includes it.
    context.expandedBytes += static_cast<std::uint64_t>(n);

    Zbl::MemoryStream image;
    image.storage().openExternal(Zbl::IStorage::kRead, expanded.data(), static_cast<std::uint32_t>(n));
    Result result;
    {
        NestedRead nested(context);
        result = readRecord(*hidden, image, nested.get());
    }
    // The expanded image is one record: bytes after it would not be written back.
    if (result.succeeded() && image.storage().tell64() != n) result = Result::kSubtreeSizeDiffers;
    if (result.succeeded()) dropHeld();
    return result;
}

// AppSpecific

AppSpecific::AppSpecific() : appNumber(AuthoringApp::get().number), appVersion(AuthoringApp::get().version) {
    setCompressed(false);
}

AppSpecific::AppSpecific(const AppSpecific& other)
    : SubtreeItem(other), appNumber(other.appNumber), appVersion(other.appVersion) {
    setCompressed(false);
}

std::int32_t AppSpecific::getTypeId() const {
    return kTypeId;
}

const Zbl::String& AppSpecific::getTypeName() const {
    static const Zbl::String name(u"AppSpecific");
    return name;
}

bool AppSpecific::isOfType(std::int32_t typeId, std::int32_t domain) const {
    return (typeId == kTypeId && domain == kDomainZhSD) || SubtreeItem::isOfType(typeId, domain);
}

Item* AppSpecific::clone() const {
    return new AppSpecific(*this);
}

// Only the number decides; an item from another version of the same application still belongs to
// it.
bool AppSpecific::belongsToRunningApp() const {
    return appNumber == AuthoringApp::get().number;
}

Result AppSpecific::write(Zbl::Stream& stream, WriteContext& context) const {
    const ItemFrameWriterT<AppSpecific> frame(stream, context);
    if (const Result subtree = SubtreeItem::write(stream, context); !subtree.succeeded()) return subtree;
    stream.writeInt32(layering::kLayerVersion);
    stream.writeInt32(appNumber);
    stream.writeWString(appVersion.toText(kAppVersionParts));
    return stream.isGood() ? Result::kSuccess : Result::kFailed;
}

Result AppSpecific::read(Zbl::Stream& stream, ReadContext& context) {
    return layering::readFrame(stream, kTypeId, [&]() -> Result {
        if (!SubtreeItem::read(stream, context).succeeded()) return Result::kFailed;
        const std::int32_t version = stream.readInt32();
        if (!stream.isGood()) return Result::kFailed;
        if (version != layering::kLayerVersion) return Result::kBadVersion;
        // Both values go into locals first, so a stream that fails between them leaves the item's
        // number and version as they were.
        const std::int32_t number = stream.readInt32();
        const Zbl::String text = stream.readWString();
        if (!stream.isGood()) return Result::kFailed;
        appNumber = number;
        appVersion.parse(text);
        return Result::kSuccess;
    });
}

// The write hooks are const as every item's are; moving the children in and out is what an application's
// item means by being written, and leaves it as it was when it belongs to the running application.
void AppSpecific::beginWrite(Zbl::Stream& stream, WriteContext& context) const {
    SubtreeItem::beginWrite(stream, context);
    // writeRecord calls this hook before the item's write, so the children are in the hidden tree
    // when that is stored, and the children block that follows counts none of those moved.
    const_cast<AppSpecific*>(this)->hideChildren();
}

void AppSpecific::endWrite(Zbl::Stream& stream, WriteContext& context) const {
    SubtreeItem::endWrite(stream, context);
    // writeRecord runs this on its early returns too, so a failed write also gives the children
    // back. Items of another application keep theirs hidden.
    if (belongsToRunningApp()) const_cast<AppSpecific*>(this)->showChildren();
}

void AppSpecific::endRead(Zbl::Stream& stream, ReadContext& context) {
    SubtreeItem::endRead(stream, context);
    // This has to wait for the end of the record: readChildren clears the item's children before
    // it reads the children block, so a child shown earlier would be lost.
    if (belongsToRunningApp()) showChildren();
}

} // namespace Zh::MELO
