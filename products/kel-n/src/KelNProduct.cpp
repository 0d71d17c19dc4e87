// The product entry of the Kel-N plug-in file and VST 3 module: the framework's entries make the reverb's
// plug-in core and processor through these hooks and register its VST 3 classes under its own ids.

#include "dravenlit/plugin/ProductFactory.h"
#include "products/kel-n/KelNPlugin.h"
#include "products/kel-n/KelNProcessor.h"
#include "products/kel-n/interface/KelNEditor.h"

#include <memory>

namespace {

constexpr const char* kProcessorClassId = "{036EB530-2A59-11E2-A281-70076288709B}";
constexpr const char* kControllerClassId = "{08C68382-2A59-11E2-B177-7F076288709B}";

// Every layout but the mono one is built as the stereo reverb.
bool isStereo(std::int32_t channelLayout) {
    return channelLayout != KelNPlugin::kMonoLayout;
}

std::unique_ptr<GenericPlugin> createPlugin(std::int32_t channelLayout) {
    useKelNEditor();
    return std::make_unique<KelNPlugin>(isStereo(channelLayout));
}

std::unique_ptr<GenericPluginProcessor> createProcessor(std::int32_t channelLayout) {
    return std::make_unique<KelNProcessor>(isStereo(channelLayout));
}

} // namespace

const ProductFactory& productFactory() {
    static const ProductFactory factory{&createPlugin, &createProcessor, kProcessorClassId, kControllerClassId};
    return factory;
}
