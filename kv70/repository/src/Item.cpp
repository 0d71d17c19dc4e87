/*
 * Implements the item tree: Container keeps children in insertion order, each under a unique slot
 * number, and Item adds the parent link, identity, cloning and the base layer's reading and
 * writing. Parents own their children through raw pointers, so an operation that changes the tree
 * has to keep the entry and the child's parent pointer in step. New children come from the
 * installed ItemFactory, and moveItem transfers existing ones between parents.
 */
#include "kv70/repository/Item.h"

#include <algorithm>

#include "kv70/platform/Stream.h"
#include "kv70/repository/Contexts.h"
#include "kv70/repository/ItemFactory.h"
#include "kv70/repository/Properties.h"
#include "kv70/repository/src/Layering.h"

namespace Zh::MELO {

namespace {
constexpr std::int32_t kBaseLayerContent = 1;
// As a signed slot this is -2, which leaves -1 free to mean that no slot was found.
constexpr std::uint32_t kLastSlot = 4294967294u;
} // namespace

// Container

bool Container::insert(std::int32_t slot, Item* child) {
    if (!child || isSlotTaken(slot)) return false;
    entries.push_back({slot, child});
    return true;
}

Item* Container::childInSlot(std::int32_t slot) const {
    for (const Entry& entry : entries)
        if (entry.slot == slot) return entry.child;
    return nullptr;
}

// A position is the index in insertion order and differs from the slot: with slots 5 and 2 filled
// in that order, position 0 is the child in slot 5.
Item* Container::childAt(std::size_t position) const {
    return position < entries.size() ? entries[position].child : nullptr;
}

std::size_t Container::positionOf(const Item* child) const {
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (entries[i].child == child) return i;
    return entries.size();
}

std::int32_t Container::slotOf(const Item* child) const {
    const std::size_t position = positionOf(child);
    return position < entries.size() ? entries[position].slot : -1;
}

// Only takes the entry out: the child is not deleted, its parent pointer stays as it was, and the
// caller becomes responsible for it.
bool Container::remove(const Item* child) {
    const std::size_t position = positionOf(child);
    if (position == entries.size()) return false;
    entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(position));
    return true;
}

// Does not test whether the slot is free, so it suits only a child that has just been taken out of
// this container. A position past the end appends.
void Container::restore(std::size_t position, std::int32_t slot, Item* child) {
    entries.insert(entries.begin() + static_cast<std::ptrdiff_t>(std::min(position, entries.size())),
                   {slot, child});
}

void Container::clear() {
    // The entries are moved away first, so that the container is already empty while the children
    // are being destroyed.
    std::vector<Entry> doomed;
    doomed.swap(entries);
    for (Entry& entry : doomed)
        delete entry.child;
}

// Item

Item::Item() : id(Uuid::generate()) {}

// A deep copy with a new id. Children are cloned through their own clone and keep their slots,
// while the copy does not take over the source's parent.
Item::Item(const Item& other) : flags(other.flags), id(Uuid::generate()) {
    for (const Container::Entry& entry : other.children.entries) {
        Item* copy = entry.child->clone();
        copy->parent = this;
        children.entries.push_back({entry.slot, copy});
    }
}

Item::~Item() = default;

std::int32_t Item::getDomain() const {
    return kDomainZhSD;
}

std::int32_t Item::getTypeId() const {
    return kTypeId;
}

const Zbl::String& Item::getTypeName() const {
    static const Zbl::String name(u"Item");
    return name;
}

bool Item::isOfType(std::int32_t typeId, std::int32_t domain) const {
    return typeId == kTypeId && domain == kDomainZhSD;
}

Item* Item::clone() const {
    return new Item(*this);
}

void Item::exportProperties(PropertyList&) const {}

void Item::importProperties(const PropertyMap&) {}

bool Item::addChild(Item* child) {
    // The search starts at the child count, so gaps below it are not reused: with slots 0 and 2
    // taken it starts at 2 and finds 3.
    return addChildAt(child, firstFreeSlot(static_cast<std::int32_t>(children.count())));
}

std::size_t Item::childCount() const {
    return children.count();
}

// Writes 24 bytes, the 20-byte header and the content number. The frame's size is filled in when
// the local writer is destroyed on return, so it must stay a named local.
Result Item::write(Zbl::Stream& stream, WriteContext& context) const {
    const ItemFrameWriterT<Item> frame(stream, context);
    stream.writeInt32(kBaseLayerContent);
    return Result::kSuccess;
}

Result Item::read(Zbl::Stream& stream, ReadContext&) {
    const Result read = layering::readFrame(stream, kTypeId, [&stream]() -> Result {
        const std::int32_t content = stream.readInt32();
        if (!stream.isGood()) return Result::kFailed;
        return content == kBaseLayerContent ? Result::kSuccess : Result::kBadVersion;
    });
    // The item stops being deferred only once its base layer was read completely; a failed read
    // leaves the flag set.
    if (read.succeeded()) flags &= ~kDeferredFlag;
    return read;
}

void Item::beginWrite(Zbl::Stream&, WriteContext&) const {}
void Item::endWrite(Zbl::Stream&, WriteContext&) const {}
void Item::beginRead(Zbl::Stream&, ReadContext&) {}
void Item::endRead(Zbl::Stream&, ReadContext&) {}
void Item::beginWriteChildren(Zbl::Stream&, WriteContext&) const {}
void Item::endWriteChildren(Zbl::Stream&, WriteContext&) const {}
void Item::beginReadChildren(Zbl::Stream&, ReadContext&) {}
void Item::endReadChildren(Zbl::Stream&, ReadContext&) {}

// Counts unsigned so that passing 2147483647 continues into the negative slots without signed
// overflow.
std::int32_t Item::firstFreeSlot(std::int32_t start) const {
    for (std::uint32_t slot = static_cast<std::uint32_t>(start);; ++slot) {
        if (!children.isSlotTaken(static_cast<std::int32_t>(slot))) return static_cast<std::int32_t>(slot);
        if (slot >= kLastSlot) return -1;
    }
}

// Does not detach the child from an earlier parent, and rejects only the item itself as its own
// child. A child that already has a parent should go through moveItem, which handles both.
bool Item::addChildAt(Item* child, std::int32_t slot) {
    if (!child || child == this || !children.insert(slot, child)) return false;
    child->parent = this;
    return true;
}

// The new child belongs to this item. The result is null when there is no factory, when it cannot
// make the type, or when adding fails, since deleteItem clears the pointer.
Item* Item::createChild(std::int32_t typeId, std::int32_t domain) {
    ItemFactory* factory = ItemFactory::getInstance();
    Item* child = factory ? factory->create(typeId, domain) : nullptr;
    if (child && !addChild(child)) deleteItem(child);
    return child;
}

Item* Item::createChildAt(std::int32_t typeId, std::int32_t domain, std::int32_t slot) {
    ItemFactory* factory = ItemFactory::getInstance();
    Item* child = factory ? factory->create(typeId, domain) : nullptr;
    if (child && !addChildAt(child, slot)) deleteItem(child);
    return child;
}

// Moves an item with its subtree and keeps its slot number. A null newParent detaches it and
// leaves it to the caller. If the new parent already uses the slot, the move fails: an item from
// position 1, slot 3 goes back to exactly that place.
bool Item::moveItem(Item* item, Item* newParent) {
    if (!item) return false;
    // An item never goes below itself: the tree would own itself.
    for (const Item* above = newParent; above; above = above->parent)
        if (above == item) return false;
    Item* oldParent = item->parent;
    std::int32_t slot = 0;
    bool hasSlot = false;
    std::size_t position = 0;
    if (oldParent) {
        position = oldParent->children.positionOf(item);
        // The parent link and the parent's entries disagree, so nothing is changed.
        if (position == oldParent->children.count()) return false;
        slot = oldParent->children.entries[position].slot;
        hasSlot = true;
        // Taken out before it is added, so that a move within the same parent finds its own slot
        // free; the item then ends up last in order.
        oldParent->children.entries.erase(oldParent->children.entries.begin() +
                                          static_cast<std::ptrdiff_t>(position));
        item->parent = nullptr;
    }
    if (!newParent) return true;
    const bool isMoved = hasSlot ? newParent->addChildAt(item, slot) : newParent->addChild(item);
    if (isMoved) return true;
    // The item goes back where it stood, so that it is never left without an owner.
    if (oldParent) {
        oldParent->children.restore(position, slot, item);
        item->parent = oldParent;
    }
    return false;
}

void Item::setDeferred(bool isDeferredNow) {
    if (isDeferredNow) {
        flags |= kDeferredFlag;
    } else {
        flags &= ~kDeferredFlag;
    }
}

bool Item::hasDeferred(bool recursive) const {
    if (isDeferred()) return true;
    if (!recursive) return false;
    for (const Container::Entry& entry : children.entries)
        if (entry.child->hasDeferred(true)) return true;
    return false;
}

// Replaces this item's id, flags and children with those of source, which is left without children
// but alive. The old children are deleted, so source must be neither this item nor one of its
// descendants.
void Item::takeTreeFrom(Item& source) {
    id = source.id;
    flags = source.flags;
    children.clear();
    children.entries.swap(source.children.entries);
    adoptChildren();
}

void Item::adoptChildren() {
    for (Container::Entry& entry : children.entries)
        entry.child->parent = this;
}

// Accepts null. It does not remove the item from its parent's children, so an attached item has to
// be detached first.
void deleteItem(Item*& item) {
    delete item;
    item = nullptr;
}

} // namespace Zh::MELO
