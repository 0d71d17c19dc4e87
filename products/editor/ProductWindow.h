#pragma once

#include "dravenlit/gui/RootControl.h"
#include "dravenlit/gui/linux/LinuxInterface.h"
#include "dravenlit/plugin/PluginInterfaceWindow.h"
#include "products/editor/LinuxPluginWindow.h"

#include <cstdint>
#include <exception>
#include <memory>
#include <utility>

namespace gui {

/** The window controller Interface(ui, plugin, listener) of a product whose plug-in core is a Plugin; null
    for another product's core, a user interface without a root control, or a window that cannot be built (no
    memory for its analysers), which leaves the editor closed. */
template <class Plugin, class Interface>
std::unique_ptr<GenericPluginInterface> makeProductController(std::unique_ptr<LinuxInterface> ui,
                                                              GenericPlugin& core,
                                                              GenericPluginInterfaceListener& listener) {
    auto* plugin = dynamic_cast<Plugin*>(&core);
    if (plugin == nullptr || ui == nullptr || ui->rootControl() == nullptr) return nullptr;
    try {
        return std::make_unique<Interface>(std::move(ui), *plugin, &listener);
    } catch (const std::exception&) {
        return nullptr;
    }
}

/** The product's window as the editors of both formats open it: a PluginInterfaceWindowMaker. */
template <class Plugin, class Interface>
std::unique_ptr<PluginInterfaceWindow>
openProductWindow(GenericPlugin& core, GenericPluginInterfaceListener& listener, std::uintptr_t parent,
                  float width, float height, float scale) {
    return LinuxPluginWindow::openController(core, listener, parent, width, height, scale,
                                             &makeProductController<Plugin, Interface>);
}

} // namespace gui
