#pragma once

#include "platform/vst3/Sdk.h"

#include <cstdint>
#include <string>

struct ProductFactory;

/** The factory of a framework plug-in's VST 3 module: the maker's information and the processor and
    controller classes of the product, named and versioned from the product's information and categorised
    from a plug-in core made only to be asked. Each call answers a new factory with one reference; the
    information is gathered on the first call. Null when the product cannot be asked. */
Steinberg::IPluginFactory* makeVst3Factory(const ProductFactory& product);

/** The sub-categories of a product category (the core's category(); sideChain: it has a side-chain input
    and it is switched on). */
std::string vst3SubCategories(std::int32_t category, bool sideChain);
