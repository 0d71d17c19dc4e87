#pragma once

#include <cstdint>
#include <vector>

namespace kv70_tools {

using Bytes = std::vector<std::uint8_t>;

/** A record of the product's own forms: its resource type, id and bytes. */
struct FormResource {
    const char* type;
    std::int32_t id;
    Bytes bytes;
};

/** A font of the product form's records: id, pixel size and text colour (0xAARRGGBB). */
struct FormFont {
    std::int32_t id;
    std::int32_t size;
    std::uint32_t colour;
};

/** The product form (form resource 1) and the options form (form resource 2). */
std::vector<FormResource> productForms();
/** The fonts 1 to 5 that the two forms name; the product form sets them up again when it loads. */
std::vector<FormFont> productFonts();

} // namespace kv70_tools
