/*
 * Gives a plug-in its instance number on first request and builds its undo and compare objects.
 * The numbers come from one process-wide counter, so taking one needs the plug-in lock.
 */
#include "dravenlit/core/GenericPlugin.h"

#include "dravenlit/core/CriticalSection.h"
#include "dravenlit/core/InstanceProxy.h"
#include "dravenlit/core/StartupData.h"
#include "dravenlit/core/StateHistory.h"
#include "dravenlit/core/src/ProcessWide.h"

std::int32_t GenericPlugin::instanceNumber() {
    ScopedLock guard(pluginLock());
    // -1 marks a number not yet taken. With the counter at 3 this instance gets 3, later calls
    // find it set, and the next instance gets 4.
    if (ownNumber == -1) ownNumber = processWide().nextInstanceNumber++;
    return ownNumber;
}
// Takes no number itself, so the result is -1 until one has been assigned.
std::int32_t GenericPlugin::assignedInstanceNumber() const { return ownNumber; }
std::string GenericPlugin::instanceName() const { return ownName; }
bool GenericPlugin::hasAutomaticName() const { return automaticName; }
void GenericPlugin::updateInstanceName(const std::string&) {}
void GenericPlugin::setInstanceName(const std::string&) {}
void GenericPlugin::setHostTrackName(const std::string&) {}
std::string GenericPlugin::hostTrackName() const { return trackName; }
void GenericPlugin::adoptInstanceNumber(std::int32_t) {}
std::vector<std::unique_ptr<GenericPlugin::InstanceProxy>> GenericPlugin::otherInstances() { return {}; }
void GenericPlugin::makeStateHistory() {
    undo = std::make_unique<UndoHistory>(*this);
    compare = std::make_unique<CompareStates>(*this);
}
