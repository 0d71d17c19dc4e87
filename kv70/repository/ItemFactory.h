#pragma once

#include <cstdint>

#include "kv70/repository/ImageFormat.h"

namespace Zh::MELO {

class Item;
template <class T>
class GenericItem;

/** Makes the items that the tree reader meets, by type id and domain. The base factory makes plain items
    for the base layer only. One factory is installed for the process; it is used on one thread at a time. */
class ItemFactory {
public:
    ItemFactory() = default;
    ItemFactory(const ItemFactory&) = delete;
    ItemFactory& operator=(const ItemFactory&) = delete;

    /** A new item owned by the caller, or null. */
    virtual Item* create(std::int32_t typeId, std::int32_t domain);
    /** An item that holds a record of a class this program does not have: a generic item of the base class,
        whatever the chain holds. Never null. */
    virtual Item* createGeneric(const LayerHeaderChain& chain);
    virtual ~ItemFactory() = default;

    static void setInstance(ItemFactory* factory);
    static ItemFactory* getInstance();
};

/** The factory of this library's item classes, by the type table of the domain 'ZhSD'; every other pair
    goes to the base factory. */
class RepositoryFactory : public ItemFactory {
public:
    using Maker = Item* (*)();
    struct ClassEntry {
        std::int32_t typeId;
        Maker make;
    };

    Item* create(std::int32_t typeId, std::int32_t domain) override;
    /** A generic item of the first class, in a fixed order, whose layer the chain holds; else the base
        factory's. Never null. */
    Item* createGeneric(const LayerHeaderChain& chain) override;
    /** The copy of a generic item, the caller owns it. */
    template <class T>
    static GenericItem<T>* cloneGeneric(const GenericItem<T>& item) {
        return new GenericItem<T>(item);
    }

    /** The process-wide instance, made on first use. */
    static RepositoryFactory& instance();

private:
    RepositoryFactory() = default;
};

/** The classes that RepositoryFactory makes, one row per type id of the domain 'ZhSD' (src/ItemClasses.cpp). */
extern const RepositoryFactory::ClassEntry kRepositoryClasses[];
extern const std::size_t kRepositoryClassCount;

} // namespace Zh::MELO
