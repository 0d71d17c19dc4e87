// The product entry of the Kel-M plug-in file: the framework's VST 2 entry makes the equaliser's plug-in core
// and processor through these hooks.

#include "dravenlit/plugin/ProductFactory.h"
#include "products/kel-m/KelMPlugin.h"
#include "products/kel-m/KelMProcessor.h"
#include "products/kel-m/interface/KelMEditor.h"

#include <memory>

namespace {

std::unique_ptr<GenericPlugin> createPlugin(std::int32_t channelLayout) {
    useKelMEditor();
    return KelMPlugin::create(channelLayout);
}

std::unique_ptr<GenericPluginProcessor> createProcessor(std::int32_t channelLayout) {
    return std::make_unique<KelMProcessor>(channelLayout);
}

} // namespace

const ProductFactory& productFactory() {
    static const ProductFactory factory{&createPlugin, &createProcessor};
    return factory;
}
