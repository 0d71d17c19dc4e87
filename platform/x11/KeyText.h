#pragma once

#include <string>

namespace platform::x11 {

class Connection;

/** Appends a code point as UTF-8 (the caller passes only code points, not surrogates). */
void appendUtf8(std::string& text, char32_t codePoint);

/** The UTF-8 text a key types: the Unicode keysyms (0x1000000 + code point) and the Latin-1 ones (which are
    their own code points), else the character the server's lookup gave; empty for keys that type nothing
    (control characters among them). */
std::string textOfKey(unsigned keySym, unsigned character);

/** The keysym an X key code gives without modifiers on the server's current layout (its active group); 0 when
    it gives none or the connection is lost. */
unsigned unshiftedKeySym(Connection& connection, unsigned keyCode);

} // namespace platform::x11
