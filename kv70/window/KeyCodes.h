#pragma once

#include <cstdint>
#include <memory>
#include <optional>

namespace Zh::Rwo {

/** Key codes of the toolkit, layout-independent: named keys, F1 to F12, keypad keys with their bit, else the
    upper-case character of the layout. */
inline constexpr std::int32_t kKeypadBit = 0x800000;
inline constexpr std::int32_t kNoKeyCode = 0;
inline constexpr std::int32_t kUnfilled = -1;

/** A key's unshifted keysym on a keyboard layout, by X key code (evdev code + 8); 0 when the key gives none.
 */
class KeyLayout {
public:
    virtual ~KeyLayout() = default;
    virtual std::uint32_t unshiftedKeySym(unsigned xKeyCode) const = 0;
};
/** The layout of that name ("us", "de" ...) from the XKB data; null when it cannot be compiled. Empty name:
    the system's default layout. */
std::unique_ptr<KeyLayout> namedKeyLayout(const char* layout);

/** Fills the tables once per process (start step); true. */
bool buildKeyTables();
/** Fills the layout entries from the server's layout once the layer has a connection, else from the default
    layout. */
void refreshKeyTables();
/** The same from a given layout (kept for lookupVirtualKey). */
void refreshKeyTables(std::unique_ptr<KeyLayout> layout);
/** The virtual-key table's entry, else the layout's character of the key (0 none), stored when remember. */
std::int32_t lookupVirtualKey(std::uint32_t virtualKey, std::uint32_t scanCode, bool remember);
/** The scan-code table's entry (index 0 to 255; 0x80 marks the keypad variant); -1 when none. */
std::int32_t lookupScanCode(std::int32_t index);

/** An X key as the design's keyboard gives it: its US-layout virtual key, PC scan byte and extended flag. */
struct DesignKey {
    std::uint32_t virtualKey = 0;
    std::uint32_t scanCode = 0;
    bool isExtended = false;
};
/** By the key's position (X key code); the keypad keys give their navigation keys while Num Lock is off.
    nullopt for a key the design's keyboard does not have. */
std::optional<DesignKey> designKeyOf(unsigned xKeyCode, bool isNumLockOn);

/** The toolkit's modifier bits (kShiftBit, kCtrlBit, kAltBit, kWindowsBit) of an X event's state mask. */
std::uint32_t modifierBitsOf(unsigned stateMask);

/** An X key as the layer hands it on in a KeyEvent. */
struct TranslatedKey {
    std::int32_t keyCode = 0;  // the design key's code, the keypad bit and the modifier bits
    std::int32_t scanCode = 0; // the scan-code table's entry, 0 none
};
/** The one translation of an X key (its key code and the event's state mask) for every window that hears
    keys: the layer's own windows and the key-catching editors on a host's window. A key the design's
    keyboard does not have gives only its modifier bits; a release stores the key's code, as
    lookupVirtualKey does. */
TranslatedKey translateKey(unsigned xKeyCode, unsigned stateMask, bool isPress);

} // namespace Zh::Rwo
