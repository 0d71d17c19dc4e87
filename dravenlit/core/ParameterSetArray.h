#pragma once

#include "dravenlit/core/AbstractParameterSetArray.h"
#include "dravenlit/core/PluginParameterSet.h"

#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

/** The product's array of sets of one kind T (a PluginParameterSet); owns them and deletes them with itself.
    Made and filled inside the owner the sets' parameters register with. */
template <class T> class ParameterSetArray : public AbstractParameterSetArray {
    static_assert(std::is_base_of_v<PluginParameterSet, T>);

public:
    /** Makes a set at the end from args (its parameters register as it is made) and answers it. */
    template <class... Args> T& add(Args&&... args) {
        sets.push_back(std::make_unique<T>(std::forward<Args>(args)...));
        return *sets.back();
    }

    int count() const override { return static_cast<int>(sets.size()); }
    T* set(int i) const override {
        if (i < 0 || i >= count()) return nullptr;
        return sets[static_cast<std::size_t>(i)].get();
    }

private:
    std::vector<std::unique_ptr<T>> sets;
};
