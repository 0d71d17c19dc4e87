/*
 * Keeps parameters in the order they were added and copies their values in and out as one vector,
 * matched by position. It holds bare pointers, so a parameter has to outlive its use here.
 */
#include "dravenlit/core/ParameterCollection.h"

#include "dravenlit/core/AbstractPluginParameter.h"

#include <algorithm>

int ParameterCollection::add(AbstractPluginParameter& parameter) {
    list.push_back(&parameter);
    return count() - 1;
}

AbstractPluginParameter* ParameterCollection::at(int index) const {
    if (index < 0 || index >= count()) return nullptr;
    return list[static_cast<std::size_t>(index)];
}

void ParameterCollection::setValues(const std::vector<float>& values, std::int32_t flags) {
    // The shorter side decides: 3 values for 5 parameters leave the last two unchanged.
    const std::size_t n = std::min(values.size(), list.size());
    for (std::size_t i = 0; i < n; ++i)
        list[i]->setValue(values[i], flags);
}

void ParameterCollection::getValues(std::vector<float>& out) const {
    out.resize(list.size());
    for (std::size_t i = 0; i < list.size(); ++i)
        out[i] = list[i]->value();
}
