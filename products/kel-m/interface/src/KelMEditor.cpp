#include "products/kel-m/interface/KelMEditor.h"

#include "dravenlit/gui/RootControl.h"
#include "dravenlit/gui/linux/LinuxInterface.h"
#include "dravenlit/plugin/PluginInterfaceWindow.h"
#include "products/editor/LinuxPluginWindow.h"
#include "products/kel-m/KelMPlugin.h"
#include "products/kel-m/interface/KelMInterface.h"

#include <exception>
#include <memory>

namespace {

std::unique_ptr<GenericPluginInterface> makeController(std::unique_ptr<gui::LinuxInterface> ui, GenericPlugin& core,
                                                       GenericPluginInterfaceListener& listener) {
    auto* equaliser = dynamic_cast<KelMPlugin*>(&core);
    if (equaliser == nullptr || ui == nullptr || ui->rootControl() == nullptr) return nullptr;
    try {
        return std::make_unique<KelMInterface>(std::move(ui), *equaliser, &listener);
    } catch (const std::exception&) {
        // A window that cannot be built (no memory for the analysers) leaves the editor closed.
        return nullptr;
    }
}

std::unique_ptr<PluginInterfaceWindow> makeWindow(GenericPlugin& core, GenericPluginInterfaceListener& listener,
                                                  std::uintptr_t parent, float width, float height, float scale) {
    return gui::LinuxPluginWindow::openController(core, listener, parent, width, height, scale, &makeController);
}

} // namespace

void useKelMEditor() {
    setPluginInterfaceWindowMaker(&makeWindow);
}
