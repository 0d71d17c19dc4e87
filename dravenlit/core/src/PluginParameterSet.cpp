/*
 * Groups some of a parent owner's parameters into a named unit. Registrations, responders and
 * change notices go on to the parent, while the set keeps its own list of members for counting and
 * look-up.
 */
#include "dravenlit/core/PluginParameterSet.h"

PluginParameterSet::PluginParameterSet(GenericParameterOwner& parent, const std::string& name)
    : ownUnitId(parent.unitIdForName(name)), parentOwner(parent) {}

void PluginParameterSet::beginChange() {
    parentOwner.beginChange();
}

void PluginParameterSet::addResponder(GenericParameterResponder* responder) {
    parentOwner.addResponder(responder);
}

void PluginParameterSet::endChange() {
    parentOwner.endChange();
}

int PluginParameterSet::parameterCount() const {
    return static_cast<int>(members.size());
}

// Here index is a position within this set, not the parent's index.
AbstractPluginParameter* PluginParameterSet::parameter(int index) const {
    if (index < 0 || index >= parameterCount()) return nullptr;
    return members[static_cast<std::size_t>(index)];
}

// Passes index on unchanged, so it has to be the parent's index.
void PluginParameterSet::parameterChanged(int index, float value, std::int32_t flags) {
    parentOwner.parameterChanged(index, value, flags);
}

// Returns the parent's index: the set's first member may get 12 there, yet parameter(0) finds it
// here.
int PluginParameterSet::addParameter(AbstractPluginParameter& parameter) {
    members.push_back(&parameter);
    return parentOwner.addParameter(parameter);
}

int PluginParameterSet::unitIdForName(const std::string& name) {
    return parentOwner.unitIdForName(name);
}

void PluginParameterSet::appendParametersTo(std::vector<AbstractPluginParameter*>& list) const {
    list.insert(list.end(), members.begin(), members.end());
}
