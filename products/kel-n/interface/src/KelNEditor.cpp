/*
 * Registers the function that opens a KelNInterface window for a KelNPlugin as window maker.
 */
#include "products/kel-n/interface/KelNEditor.h"

#include "products/editor/ProductWindow.h"
#include "products/kel-n/KelNPlugin.h"
#include "products/kel-n/interface/KelNInterface.h"

void useKelNEditor() {
    setPluginInterfaceWindowMaker(&gui::openProductWindow<KelNPlugin, KelNInterface>);
}
