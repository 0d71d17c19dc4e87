#pragma once

#include <cstdint>
#include <memory>

class GenericPlugin;
class GenericPluginProcessor;

/** The product's creation hooks: how a host adapter makes the product's plug-in core and processor for a
    channel layout (0 to 14). The plug-in core comes back initialised, the processor with its graph built and
    initialised; the caller owns both. Either may throw std::bad_alloc; a null answer is a refusal. Called on
    the host's interface thread. */
struct ProductFactory {
    std::unique_ptr<GenericPlugin> (*createPlugin)(std::int32_t channelLayout);
    std::unique_ptr<GenericPluginProcessor> (*createProcessor)(std::int32_t channelLayout);
    /** The product's VST 3 class ids in registry form ("{...}"); null takes the framework's own. */
    const char* processorClassId = nullptr;
    const char* controllerClassId = nullptr;
};

/** The product's hooks. Every plug-in file that links the framework's VST 2 entry defines it once. */
const ProductFactory& productFactory();
