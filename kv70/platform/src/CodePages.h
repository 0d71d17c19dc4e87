#pragma once

#include <cstdint>

namespace Zh::Zbl::detail {

enum class CodePage { windows1252, macRoman };

char16_t decodeByte(CodePage page, unsigned char byte);
/** The byte that stands for the unit, or -1 when the code page has none. */
int encodeUnit(CodePage page, char16_t unit);

} // namespace Zh::Zbl::detail
