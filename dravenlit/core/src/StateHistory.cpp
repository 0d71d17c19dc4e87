/*
 * Sets up the undo history and the compare states of a plugin, each with its own StateList tied to
 * that plugin; the compare side has 2 entries. The operations have empty bodies, so calling them
 * changes nothing, and hasChanged answers false whatever came before.
 */
#include "dravenlit/core/StateHistory.h"

// entryCount must not be negative: the cast would turn -1 into a huge size.
GenericPlugin::StateList::StateList(GenericPlugin& core, std::int32_t entryCount)
    : plugin(core), entries(static_cast<std::size_t>(entryCount)) {}
void GenericPlugin::StateList::store(std::int32_t, const std::string&, std::int32_t) {}
void GenericPlugin::StateList::restore(std::int32_t) {}
GenericPlugin::UndoHistory::UndoHistory(GenericPlugin& core) : plugin(core), states(core, kEntryCount) {}
void GenericPlugin::UndoHistory::push(const std::string&) {}
void GenericPlugin::UndoHistory::step(std::int32_t) {}
bool GenericPlugin::UndoHistory::hasChanged() const { return false; }
void GenericPlugin::UndoHistory::undo() {}
void GenericPlugin::UndoHistory::redo() {}
void GenericPlugin::UndoHistory::editEnded() {}
void GenericPlugin::UndoHistory::interfaceOpened() {}
GenericPlugin::CompareStates::CompareStates(GenericPlugin& core) : plugin(core), states(core, 2) {}
void GenericPlugin::CompareStates::select(std::int32_t) {}
void GenericPlugin::CompareStates::copyToOther() {}
void GenericPlugin::CompareStates::toggle() {}
void GenericPlugin::CompareStates::interfaceOpened() {}
