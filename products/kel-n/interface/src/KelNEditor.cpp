#include "products/kel-n/interface/KelNEditor.h"

#include "dravenlit/gui/RootControl.h"
#include "dravenlit/gui/linux/LinuxInterface.h"
#include "dravenlit/plugin/PluginInterfaceWindow.h"
#include "products/editor/LinuxPluginWindow.h"
#include "products/kel-n/KelNPlugin.h"
#include "products/kel-n/interface/KelNInterface.h"

#include <exception>
#include <memory>

namespace {

std::unique_ptr<GenericPluginInterface> makeController(std::unique_ptr<gui::LinuxInterface> ui, GenericPlugin& core,
                                                       GenericPluginInterfaceListener& listener) {
    auto* reverb = dynamic_cast<KelNPlugin*>(&core);
    if (reverb == nullptr || ui == nullptr || ui->rootControl() == nullptr) return nullptr;
    try {
        return std::make_unique<KelNInterface>(std::move(ui), *reverb, &listener);
    } catch (const std::exception&) {
        // A window that cannot be built (no memory for the analyser) leaves the editor closed.
        return nullptr;
    }
}

std::unique_ptr<PluginInterfaceWindow> makeWindow(GenericPlugin& core, GenericPluginInterfaceListener& listener,
                                                  std::uintptr_t parent, float width, float height, float scale) {
    return gui::LinuxPluginWindow::openController(core, listener, parent, width, height, scale, &makeController);
}

} // namespace

void useKelNEditor() {
    setPluginInterfaceWindowMaker(&makeWindow);
}
