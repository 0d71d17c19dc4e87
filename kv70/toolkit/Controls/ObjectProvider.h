#pragma once

#include <cstdint>
#include <vector>

#include "kv70/platform/String.h"

namespace Vesk {

/** The objects an object box searches: their texts and two values per object for the drop-down's rows. */
class ObjectProvider {
public:
    virtual ~ObjectProvider() = default;
    virtual Zh::Zbl::String text(std::int32_t index) const = 0;
    virtual std::int32_t count() const = 0;
    /** The texts are already in the order to show. */
    virtual bool isSorted() const = 0;
    virtual std::int32_t valueA(std::int32_t /*index*/) const { return -1; }
    virtual std::int32_t valueB(std::int32_t /*index*/) const { return -1; }
};

/** A provider over a vector of texts it does not own; the vector must outlive it. */
template <class Vector = std::vector<Zh::Zbl::String>> class ObjectProviderWithList : public ObjectProvider {
public:
    ObjectProviderWithList() = default;
    explicit ObjectProviderWithList(const Vector* list, bool isListSorted = false)
        : texts(list), sorted(isListSorted) {}

    void setList(const Vector* list, bool isListSorted) {
        texts = list;
        sorted = isListSorted;
    }
    /** An index outside the vector answers an empty text: nothing may be thrown inside event handling. */
    Zh::Zbl::String text(std::int32_t index) const override {
        if (texts == nullptr || index < 0 || static_cast<std::size_t>(index) >= texts->size()) return {};
        return (*texts)[static_cast<std::size_t>(index)];
    }
    std::int32_t count() const override { return texts ? static_cast<std::int32_t>(texts->size()) : 0; }
    bool isSorted() const override { return sorted; }

private:
    const Vector* texts = nullptr;
    bool sorted = false;
};

} // namespace Vesk
