/*
 * Keeps one process-wide window maker in an atomic, null until set, so threads may swap it without
 * a lock.
 */
#include "dravenlit/plugin/PluginInterfaceWindow.h"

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
