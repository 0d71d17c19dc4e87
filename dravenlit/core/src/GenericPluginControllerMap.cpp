#include "dravenlit/core/GenericPlugin.h"

#include "dravenlit/core/ControllerMapping.h"
#include "dravenlit/core/src/ProcessWide.h"

void GenericPlugin::loadBuiltInControllerMap() {}
bool GenericPlugin::loadControllerMap() { return false; }
void GenericPlugin::saveControllerMap() {}
