/*
 * Makes items from a type id and domain, trying the repository class table before the base rule,
 * which knows only Item itself, and holds the process-wide factory that Item's createChild uses.
 */
#include "kv70/repository/ItemFactory.h"

#include <atomic>

#include "kv70/repository/Item.h"

namespace Zh::MELO {

namespace {
std::atomic<ItemFactory*> installedFactory{nullptr};
} // namespace

Item* ItemFactory::create(std::int32_t typeId, std::int32_t domain) {
    if (typeId == kBaseTypeId && domain == kDomainZhSD) return new Item();
    return nullptr;
}

// Stores the pointer without taking ownership: a replaced factory is not deleted.
void ItemFactory::setInstance(ItemFactory* factory) {
    installedFactory.store(factory);
}

ItemFactory* ItemFactory::getInstance() {
    return installedFactory.load();
}

Item* RepositoryFactory::create(std::int32_t typeId, std::int32_t domain) {
    if (domain == kDomainZhSD)
        for (std::size_t i = 0; i < kRepositoryClassCount; ++i)
            if (kRepositoryClasses[i].typeId == typeId) return kRepositoryClasses[i].make();
    return ItemFactory::create(typeId, domain);
}

RepositoryFactory& RepositoryFactory::instance() {
    static RepositoryFactory factory;
    return factory;
}

} // namespace Zh::MELO
