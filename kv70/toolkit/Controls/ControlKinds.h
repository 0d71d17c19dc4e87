#pragma once

#include <string>

namespace Vesk {

class Control;

/** Makes a control of a kind with its defaults; none when it cannot. */
using ControlFactory = Control* (*)();
/** Answers a control class's kind name, so that the name is written once per class. */
using ControlKindNameFunction = const char* (*)();

// The process-wide registry of control kinds by exact (case-sensitive) name, in registration order: a name
// registered twice keeps its first factory. Filled at start-up before any form is read and emptied at exit;
// one thread at a time.

void registerControlKindName(const char* name, ControlFactory factory);
void registerControlKind(ControlKindNameFunction name, ControlFactory factory);
/** A control of the first entry of that name, holding the name looked up as its kind name; none without one.
 */
Control* createControl(const std::string& kindName);
/** A form entry's control: its class name tried before its kind name, the class name kept either way. */
Control* createControlForEntry(const std::string& kindName, const std::string& className);
void clearControlKinds();

} // namespace Vesk
