#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "kv70/platform/String.h"
#include "kv70/repository/ImageFormat.h"
#include "kv70/repository/Result.h"
#include "kv70/repository/Uuid.h"

namespace Zh::Zbl {
class Stream;
}

namespace Zh::MELO {

class Item;
class PropertyList;
class PropertyMap;
class ReadContext;
class WriteContext;

/** An item's children: entries of a unique slot index and an owned child, in the order inserted. */
class Container {
public:
    Container() = default;
    Container(const Container&) = delete;
    Container& operator=(const Container&) = delete;
    ~Container() { clear(); }

    /** False, and nothing changed, when the slot is taken. Takes ownership only on success. */
    bool insert(std::int32_t slot, Item* child);
    Item* childInSlot(std::int32_t slot) const;
    Item* childAt(std::size_t position) const;
    std::int32_t slotAt(std::size_t position) const { return entries[position].slot; }
    /** The child's slot, or -1 when the container does not hold it. */
    std::int32_t slotOf(const Item* child) const;
    /** Unlinks the entry without destroying the child. */
    bool remove(const Item* child);
    void clear();
    std::size_t count() const { return entries.size(); }
    bool isSlotTaken(std::int32_t slot) const { return childInSlot(slot) != nullptr; }

private:
    friend class Item;
    struct Entry {
        std::int32_t slot;
        Item* child;
    };
    /** Puts an entry back where remove took it from (position in list order). */
    void restore(std::size_t position, std::int32_t slot, Item* child);
    std::size_t positionOf(const Item* child) const;

    std::vector<Entry> entries;
};

/** A node of the repository's item tree: it owns its children, has an identifier and serialises itself as a
    stack of class layers, each class writing its frame around its base class's. The virtual operations
    stand in the order in which every item class has them. Used by one thread at a time. */
class Item {
public:
    static constexpr std::int32_t kTypeId = kBaseTypeId;
    static constexpr std::uint32_t kDeferredFlag = 1;

    Item();
    /** Copies the flags and clones every child into the same slot; the copy gets a fresh identifier and
        no parent. */
    Item(const Item& other);
    Item& operator=(const Item&) = delete;

    virtual std::int32_t getDomain() const;
    virtual std::int32_t getTypeId() const;
    virtual const Zbl::String& getTypeName() const;
    virtual bool isOfType(std::int32_t typeId, std::int32_t domain) const;
    virtual Item* clone() const;
    virtual void exportProperties(PropertyList& list) const;
    virtual void importProperties(const PropertyMap& map);
    virtual bool addChild(Item* child);
    virtual std::size_t childCount() const;
    virtual ~Item();
    virtual Result write(Zbl::Stream& stream, WriteContext& context) const;
    virtual Result read(Zbl::Stream& stream, ReadContext& context);
    virtual void beginWrite(Zbl::Stream& stream, WriteContext& context) const;
    virtual void endWrite(Zbl::Stream& stream, WriteContext& context) const;
    virtual void beginRead(Zbl::Stream& stream, ReadContext& context);
    virtual void endRead(Zbl::Stream& stream, ReadContext& context);
    virtual void beginWriteChildren(Zbl::Stream& stream, WriteContext& context) const;
    virtual void endWriteChildren(Zbl::Stream& stream, WriteContext& context) const;
    virtual void beginReadChildren(Zbl::Stream& stream, ReadContext& context);
    virtual void endReadChildren(Zbl::Stream& stream, ReadContext& context);

    Item* getParent() const { return parent; }
    Item* getChild(std::size_t position) const { return children.childAt(position); }
    Item* getChildInSlot(std::int32_t slot) const { return children.childInSlot(slot); }
    std::int32_t slotOf(const Item* child) const { return children.slotOf(child); }
    Container& getChildren() { return children; }
    const Container& getChildren() const { return children; }

    /** The smallest free slot not below start; -1 when the search would pass 4294967294. */
    std::int32_t firstFreeSlot(std::int32_t start) const;
    /** False when the slot is taken; the caller then keeps the child. */
    bool addChildAt(Item* child, std::int32_t slot);
    /** Made by the installed factory; none when it makes nothing or the child cannot be added. */
    Item* createChild(std::int32_t typeId, std::int32_t domain);
    Item* createChildAt(std::int32_t typeId, std::int32_t domain, std::int32_t slot);
    /** Moves the item to the new parent, into the slot it had when that is free there. False when the
        present parent does not hold it, or when it cannot be inserted: it then stands again in its old
        parent and slot. With no new parent it is only detached, and the caller owns it. */
    static bool moveItem(Item* item, Item* newParent);

    bool isDeferred() const { return (flags & kDeferredFlag) != 0; }
    void setDeferred(bool isDeferred);
    bool hasDeferred(bool recursive) const;
    std::uint32_t getFlags() const { return flags; }
    const Uuid& getUuid() const { return id; }
    void setUuid(const Uuid& newId) { id = newId; }
    /** Takes the source's identifier, flags and children; the source is left without children. */
    void takeTreeFrom(Item& source);

protected:
    /** Sets the parent of every child to this item. */
    void adoptChildren();

private:
    friend class Container;

    Item* parent = nullptr;
    Container children;
    std::uint32_t flags = 0;
    Uuid id;
};

/** Destroys the item through its virtual destructor and clears the reference; nothing for none. */
void deleteItem(Item*& item);

} // namespace Zh::MELO
