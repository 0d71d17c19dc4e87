/*
 * Turns a key press into UTF-8 text and finds the key symbol a key gives without Shift. textOfKey
 * picks a code point, isTyped drops what is not text, and appendUtf8 encodes the rest.
 */
#include "platform/x11/KeyText.h"

#include "platform/x11/Connection.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>

namespace platform::x11 {

namespace {

constexpr unsigned kUnicodeKeySyms = 0x1000000;
constexpr char32_t kLastCodePoint = 0x10FFFF;

bool isTyped(char32_t c) {
    const bool isControl = c < 0x20 || (c >= 0x7F && c < 0xA0);
    const bool isSurrogate = c >= 0xD800 && c <= 0xDFFF;
    return !isControl && !isSurrogate && c <= kLastCodePoint;
}

} // namespace

// The caller must pass a valid code point, since nothing is checked here. U+20AC takes the
// three-byte branch and becomes E2 82 AC.
void appendUtf8(std::string& text, char32_t c) {
    if (c < 0x80) {
        text += static_cast<char>(c);
    } else if (c < 0x800) {
        text += static_cast<char>(0xC0 | (c >> 6));
        text += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        text += static_cast<char>(0xE0 | (c >> 12));
        text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        text += static_cast<char>(0xF0 | (c >> 18));
        text += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Unicode key symbols hold their code point above 0x1000000, so 0x10020AC gives U+20AC; symbols
// 0x20 to 0xFF are Latin-1 code points already. Others fall back to character, where a control
// such as 0x0D yields an empty string.
std::string textOfKey(unsigned keySym, unsigned character) {
    char32_t c = 0;
    if (keySym > kUnicodeKeySyms && keySym - kUnicodeKeySyms <= kLastCodePoint)
        c = keySym - kUnicodeKeySyms;
    else if (keySym >= 0x20 && keySym <= 0xFF)
        c = keySym;
    else
        c = character;
    std::string text;
    if (isTyped(c)) appendUtf8(text, c);
    return text;
}

unsigned unshiftedKeySym(Connection& connection, unsigned keyCode) {
    Display* display = connection.display();
    if (display == nullptr || connection.isLost() || keyCode > 255) return 0;
    XkbStateRec state{};
    // The active group selects the keyboard layout; a failed query means the first one.
    const unsigned group = XkbGetState(display, XkbUseCoreKbd, &state) == Success ? state.group : 0;
    return static_cast<unsigned>(XkbKeycodeToKeysym(display, static_cast<KeyCode>(keyCode), static_cast<int>(group), 0));
}

} // namespace platform::x11
