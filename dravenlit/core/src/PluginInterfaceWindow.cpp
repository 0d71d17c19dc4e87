#include "dravenlit/core/PluginInterfaceWindow.h"

#include "dravenlit/core/DisplayServices.h"
#include "dravenlit/core/GraphicsSettings.h"

#include <atomic>

namespace {

std::atomic<PluginInterfaceWindowMaker> maker{nullptr};

} // namespace

PluginInterfaceWindowMaker pluginInterfaceWindowMaker() {
    return maker.load();
}

void setPluginInterfaceWindowMaker(PluginInterfaceWindowMaker windowMaker) {
    maker.store(windowMaker);
}

// Defined beside the window maker rather than with the other display services: it reads the settings'
// override, which lives in the plug-in layer, and the base library must not reach up into it.
float systemDisplayScale() {
    const float fixed = displayScaleOverride();
    return fixed != 0.0f ? fixed : 1.0f;
}
