#pragma once

#include <cstdint>

namespace toolkit_product {

/** Registers the test product's resources (written at build time) as the module's; false when one was
    already there. */
bool registerResources(std::uintptr_t module);

} // namespace toolkit_product
