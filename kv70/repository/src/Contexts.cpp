/*
 * Decides whether a read takes an item in now, by matching one type and domain pair through the
 * item's own isOfType.
 */
#include "kv70/repository/Contexts.h"

#include "kv70/repository/Item.h"

namespace Zh::MELO {

void ReadContext::setFilter(std::int32_t typeId, std::int32_t domain, std::int32_t mode) {
    filterSet.clear();
    filterMode = mode;
    if (mode != kReadAll) filterSet.emplace_back(typeId, domain);
}

bool ReadContext::allowsReading(const Item& item) const {
    if (filterMode == kReadAll) return true;
    bool isMatched = false;
    for (const auto& [typeId, domain] : filterSet)
        if (item.isOfType(typeId, domain)) {
            isMatched = true;
            break;
        }
    if (filterMode == kDeferOthers) return isMatched;
    if (filterMode == kDeferMatching) return !isMatched;
    // A mode other than the three named above lets the item be read.
    return true;
}

} // namespace Zh::MELO
