/*
 * Treats the parameters of all member sets as one group that can be listed, reset together or
 * tested for an index, with the range running from the first set's first parameter to the last
 * set's last one.
 */
#include "dravenlit/core/AbstractParameterSetArray.h"

#include "dravenlit/core/AbstractPluginParameter.h"
#include "dravenlit/core/PluginParameterSet.h"

void AbstractParameterSetArray::appendParameters(std::vector<AbstractPluginParameter*>& list) const {
    for (int i = 0; i < count(); ++i)
        if (const PluginParameterSet* member = set(i)) member->appendParametersTo(list);
}

bool AbstractParameterSetArray::covers(int index) const {
    const int first = firstParameterIndex();
    const int last = lastParameterIndex();
    if (first == -1 || last - first + 1 <= 0) return false;
    // Both ends count: with first 10 and last 14, index 14 is covered and 15 is not. Index -1 only
    // asks whether the range holds anything.
    return index == -1 || (index >= first && index <= last);
}

void AbstractParameterSetArray::resetToDefaults() {
    std::vector<AbstractPluginParameter*> parameters;
    appendParameters(parameters);
    for (AbstractPluginParameter* parameter : parameters)
        parameter->setValue(parameter->defaultValue(), 0);
}

int AbstractParameterSetArray::firstParameterIndex() const {
    const PluginParameterSet* first = count() > 0 ? set(0) : nullptr;
    if (first == nullptr || first->parameterCount() == 0) return -1;
    return first->parameter(0)->index();
}

int AbstractParameterSetArray::lastParameterIndex() const {
    const PluginParameterSet* last = count() > 0 ? set(count() - 1) : nullptr;
    // Without members the fallback passes on the -1 that covers() tests for.
    if (last == nullptr || last->parameterCount() == 0) return firstParameterIndex();
    return last->parameter(last->parameterCount() - 1)->index();
}
