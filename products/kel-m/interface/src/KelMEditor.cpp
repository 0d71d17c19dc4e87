/*
 * Registers the window maker that pairs KelMPlugin with KelMInterface for the plugin's window.
 */
#include "products/kel-m/interface/KelMEditor.h"

#include "products/editor/ProductWindow.h"
#include "products/kel-m/KelMPlugin.h"
#include "products/kel-m/interface/KelMInterface.h"

void useKelMEditor() {
    setPluginInterfaceWindowMaker(&gui::openProductWindow<KelMPlugin, KelMInterface>);
}
