#pragma once

namespace Zh::MELO {

class Item;

/** A value that refers to one item without owning it or keeping it alive. Copying or destroying a handle
    never touches the item; a handle whose item was destroyed dangles, so none is kept across a read. */
class ItemHandle {
public:
    ItemHandle() = default;
    explicit ItemHandle(Item* target) : item(target) {}
    ItemHandle(const ItemHandle&) = default;
    ItemHandle& operator=(const ItemHandle&) = default;
    virtual ~ItemHandle() = default;

    bool isValid() const { return item != nullptr; }
    Item* get() const { return item; }

private:
    Item* item = nullptr;
};

/** A handle on any item. */
class HItem : public ItemHandle {
public:
    HItem() = default;
    /** No type test. */
    HItem(Item* target) : ItemHandle(target) {}
};

/** A handle meant for a preset. */
class HPreset : public HItem {
public:
    HPreset() = default;
    /** No type test. */
    explicit HPreset(Item* target) : HItem(target) {}
    /** Valid only when the other handle's item is a preset. */
    explicit HPreset(const ItemHandle& other);
};

} // namespace Zh::MELO
