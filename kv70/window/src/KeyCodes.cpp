/*
 * Turns X key codes and state masks into the layer's key codes. translateKey finds the key's row
 * in kPositions, looks its virtual key up in a table and adds the keypad and modifier bits.
 * buildKeyTables fills the tables once with codes that do not depend on the layout, and
 * refreshKeyTables adds the characters of the current layout, from the X server or from an
 * xkbcommon keymap. The tables and the layout are shared by the whole file without a lock.
 */
#include "kv70/window/KeyCodes.h"

#include <array>

#include <xkbcommon/xkbcommon.h>

#include "kv70/window/EventTarget.h"
#include "kv70/window/src/LayerConnection.h"
#include "platform/x11/KeyText.h"
#include "platform/x11/Pointer.h"

namespace Zh::Rwo {

namespace {

constexpr std::size_t kTableSize = 256;
constexpr unsigned kEvdevOffset = 8; // X key code = evdev code + 8
constexpr std::uint32_t kVirtualReturn = 0x0D;

// The working table by virtual key: fixed codes, the layout's characters and answers that
// lookupVirtualKey remembered.
std::array<std::int32_t, kTableSize> virtualKeys;
// The fixed codes alone, taken before a layout is read, so that a refresh can start afresh.
std::array<std::int32_t, kTableSize> snapshot;
// By scan code, with 0x80 added for keypad keys; it does not depend on the layout.
std::array<std::int32_t, kTableSize> scanCodes;
bool areTablesBuilt = false;
// Null when no keymap could be made; characters then come out as kNoKeyCode.
std::unique_ptr<KeyLayout> currentLayout;

/** One key of the PC keyboard by its evdev code: the US layout's virtual key (and the one with Num Lock off
    for the keypad), the scan byte and the extended flag. */
struct PositionKey {
    std::uint16_t evdev;
    std::uint8_t virtualKey;
    std::uint8_t numLockOffKey; // 0: the same
    std::uint8_t scanCode;
    // Tells apart keys that share a scan byte, such as Return (evdev 28) and keypad Enter (evdev
    // 96), both 0x1C.
    bool isExtended;
};

// Searches go from the top and stop at the first match, so the order counts where keys share a
// virtual key: characterOfKey for 0x10 without a scan code finds evdev 42, and with scan code 0x36
// it finds evdev 54.
constexpr PositionKey kPositions[] = {
    {1, 0x1B, 0, 0x01, false},     {2, 0x31, 0, 0x02, false},     {3, 0x32, 0, 0x03, false},
    {4, 0x33, 0, 0x04, false},     {5, 0x34, 0, 0x05, false},     {6, 0x35, 0, 0x06, false},
    {7, 0x36, 0, 0x07, false},     {8, 0x37, 0, 0x08, false},     {9, 0x38, 0, 0x09, false},
    {10, 0x39, 0, 0x0A, false},    {11, 0x30, 0, 0x0B, false},    {12, 0xBD, 0, 0x0C, false},
    {13, 0xBB, 0, 0x0D, false},    {14, 0x08, 0, 0x0E, false},    {15, 0x09, 0, 0x0F, false},
    {16, 'Q', 0, 0x10, false},     {17, 'W', 0, 0x11, false},     {18, 'E', 0, 0x12, false},
    {19, 'R', 0, 0x13, false},     {20, 'T', 0, 0x14, false},     {21, 'Y', 0, 0x15, false},
    {22, 'U', 0, 0x16, false},     {23, 'I', 0, 0x17, false},     {24, 'O', 0, 0x18, false},
    {25, 'P', 0, 0x19, false},     {26, 0xDB, 0, 0x1A, false},    {27, 0xDD, 0, 0x1B, false},
    {28, 0x0D, 0, 0x1C, false},    {29, 0x11, 0, 0x1D, false},    {30, 'A', 0, 0x1E, false},
    {31, 'S', 0, 0x1F, false},     {32, 'D', 0, 0x20, false},     {33, 'F', 0, 0x21, false},
    {34, 'G', 0, 0x22, false},     {35, 'H', 0, 0x23, false},     {36, 'J', 0, 0x24, false},
    {37, 'K', 0, 0x25, false},     {38, 'L', 0, 0x26, false},     {39, 0xBA, 0, 0x27, false},
    {40, 0xDE, 0, 0x28, false},    {41, 0xC0, 0, 0x29, false},    {42, 0x10, 0, 0x2A, false},
    {43, 0xDC, 0, 0x2B, false},    {44, 'Z', 0, 0x2C, false},     {45, 'X', 0, 0x2D, false},
    {46, 'C', 0, 0x2E, false},     {47, 'V', 0, 0x2F, false},     {48, 'B', 0, 0x30, false},
    {49, 'N', 0, 0x31, false},     {50, 'M', 0, 0x32, false},     {51, 0xBC, 0, 0x33, false},
    {52, 0xBE, 0, 0x34, false},    {53, 0xBF, 0, 0x35, false},    {54, 0x10, 0, 0x36, false},
    {55, 0x6A, 0, 0x37, false},    {56, 0x12, 0, 0x38, false},    {57, 0x20, 0, 0x39, false},
    {58, 0x14, 0, 0x3A, false},    {59, 0x70, 0, 0x3B, false},    {60, 0x71, 0, 0x3C, false},
    {61, 0x72, 0, 0x3D, false},    {62, 0x73, 0, 0x3E, false},    {63, 0x74, 0, 0x3F, false},
    {64, 0x75, 0, 0x40, false},    {65, 0x76, 0, 0x41, false},    {66, 0x77, 0, 0x42, false},
    {67, 0x78, 0, 0x43, false},    {68, 0x79, 0, 0x44, false},    {69, 0x90, 0, 0x45, true},
    {70, 0x91, 0, 0x46, false},    {71, 0x67, 0x24, 0x47, false}, {72, 0x68, 0x26, 0x48, false},
    {73, 0x69, 0x21, 0x49, false}, {74, 0x6D, 0, 0x4A, false},    {75, 0x64, 0x25, 0x4B, false},
    {76, 0x65, 0x0C, 0x4C, false}, {77, 0x66, 0x27, 0x4D, false}, {78, 0x6B, 0, 0x4E, false},
    {79, 0x61, 0x23, 0x4F, false}, {80, 0x62, 0x28, 0x50, false}, {81, 0x63, 0x22, 0x51, false},
    {82, 0x60, 0x2D, 0x52, false}, {83, 0x6E, 0x2E, 0x53, false}, {86, 0xE2, 0, 0x56, false},
    {87, 0x7A, 0, 0x57, false},    {88, 0x7B, 0, 0x58, false},    {96, 0x0D, 0, 0x1C, true},
    {97, 0x11, 0, 0x1D, true},     {98, 0x6F, 0, 0x35, true},     {99, 0x2C, 0, 0x37, true},
    {100, 0x12, 0, 0x38, true},    {102, 0x24, 0, 0x47, true},    {103, 0x26, 0, 0x48, true},
    {104, 0x21, 0, 0x49, true},    {105, 0x25, 0, 0x4B, true},    {106, 0x27, 0, 0x4D, true},
    {107, 0x23, 0, 0x4F, true},    {108, 0x28, 0, 0x50, true},    {109, 0x22, 0, 0x51, true},
    {110, 0x2D, 0, 0x52, true},    {111, 0x2E, 0, 0x53, true},    {119, 0x13, 0, 0x45, false},
    {125, 0x5B, 0, 0x5B, true},    {126, 0x5C, 0, 0x5C, true},    {127, 0x5D, 0, 0x5D, true},
};

struct FixedEntry {
    std::uint8_t index;
    std::int32_t code;
};

// Codes that no layout changes, because refreshKeyTables leaves filled entries alone. The low byte
// of the keypad operators is an ASCII character, so 0x80002A ends in '*'; the decimal key 0x6E
// gives a comma.
constexpr FixedEntry kFixedVirtualKeys[] = {
    {0x08, 2},        {0x09, 3},        {0x0D, 5},        {0x1B, 1},        {0x21, 12},
    {0x22, 13},       {0x23, 11},       {0x24, 10},       {0x25, 16},       {0x26, 14},
    {0x27, 17},       {0x28, 15},       {0x2D, 8},        {0x2E, 9},        {0x6A, 0x80002A},
    {0x6B, 0x80002B}, {0x6D, 0x80002D}, {0x6E, 0x80002C}, {0x6F, 0x80002F}, {0x90, 18},
};

// The function keys follow each other: F12 is kF1 + 11, or 0x1000C.
constexpr std::int32_t kF1 = 0x10001;

void fillScanCodes() {
    scanCodes.fill(kUnfilled);
    const auto put = [](std::size_t index, std::int32_t code) { scanCodes[index] = code; };
    // Puts the characters at successive indexes: "1234567890-=" from 0x02 ends with '=' at 0x0D.
    const auto putText = [&put](std::size_t first, const char* text) {
        for (std::size_t i = 0; text[i] != 0; ++i)
            put(first + i, static_cast<unsigned char>(text[i]));
    };
    put(0x01, 1);
    putText(0x02, "1234567890-=");
    put(0x0E, 2);
    put(0x0F, 3);
    putText(0x10, "QWERTYUIOP[]");
    put(0x1C, 5);
    putText(0x1E, "ASDFGHJKL;\"~");
    put(0x2B, '\\');
    putText(0x2C, "ZXCVBNM,./");
    put(0x39, ' ');
    for (std::size_t i = 0; i < 10; ++i)
        put(0x3B + i, kF1 + static_cast<std::int32_t>(i));
    put(0x47, 10);
    put(0x48, 14);
    put(0x49, 12);
    put(0x4B, 16);
    put(0x4D, 17);
    put(0x4F, 11);
    put(0x50, 15);
    put(0x51, 13);
    put(0x52, 8);
    put(0x53, 9);
    // F11 and F12 stand apart from F10, whose index is 0x44.
    put(0x57, kF1 + 10);
    put(0x58, kF1 + 11);
    // From here on the indexes have 0x80 added, as translateKey does for keypad keys: the scan
    // byte 0x35 becomes 0xB5.
    put(0xB5, kKeypadBit | '/');
    put(0xB7, kKeypadBit | '*');
    put(0xC5, 18);
    put(0xC7, kKeypadBit | '7');
    put(0xC8, kKeypadBit | '8');
    put(0xC9, kKeypadBit | '9');
    put(0xCA, kKeypadBit | '-');
    put(0xCB, kKeypadBit | '4');
    put(0xCC, kKeypadBit | '5');
    put(0xCD, kKeypadBit | '6');
    put(0xCE, kKeypadBit | '+');
    put(0xCF, kKeypadBit | '1');
    put(0xD0, kKeypadBit | '2');
    put(0xD1, kKeypadBit | '3');
    put(0xD2, kKeypadBit | '0');
    put(0xD3, kKeypadBit | ',');
}

/** The upper-case character of a keysym as one UTF-16 unit; 0 when it gives none (or none that fits). */
std::int32_t upperCharacterOf(std::uint32_t keySym) {
    if (keySym == 0) return kNoKeyCode;
    const std::uint32_t codePoint = xkb_keysym_to_utf32(xkb_keysym_to_upper(keySym));
    return codePoint == 0 || codePoint > 0xFFFF ? kNoKeyCode : static_cast<std::int32_t>(codePoint);
}

/** The layout's character at the key that carries this virtual key (and scan code, when one is given). */
std::int32_t characterOfKey(std::uint32_t virtualKey, std::uint32_t scanCode) {
    if (!currentLayout) return kNoKeyCode;
    for (const PositionKey& key : kPositions) {
        if (key.virtualKey != virtualKey) continue;
        // A scan code of 0 matches any key with this virtual key, and bits above the scan byte are
        // dropped.
        if (scanCode != 0 && key.scanCode != (scanCode & 0xFF)) continue;
        return upperCharacterOf(currentLayout->unshiftedKeySym(key.evdev + kEvdevOffset));
    }
    return kNoKeyCode;
}

// Takes over one reference to each object and gives it back in the destructor; a copy would
// release them twice.
class NamedLayout final : public KeyLayout {
public:
    NamedLayout(xkb_context* xkbContext, xkb_keymap* xkbKeymap) : context(xkbContext), keymap(xkbKeymap) {}
    ~NamedLayout() override {
        xkb_keymap_unref(keymap);
        xkb_context_unref(context);
    }
    NamedLayout(const NamedLayout&) = delete;
    NamedLayout& operator=(const NamedLayout&) = delete;
    std::uint32_t unshiftedKeySym(unsigned xKeyCode) const override {
        const xkb_keysym_t* symbols = nullptr;
        // Layout 0 and level 0 are the first layout without Shift. Of several keysyms the first is
        // taken, and 0 stands for none.
        const int count = xkb_keymap_key_get_syms_by_level(keymap, xKeyCode, 0, 0, &symbols);
        return count > 0 ? symbols[0] : 0;
    }

private:
    xkb_context* context;
    xkb_keymap* keymap;
};

/** The server's layout on the layer's connection, while it is open: the connection may close before the
    tables are refreshed again. */
class ServerLayout final : public KeyLayout {
public:
    std::uint32_t unshiftedKeySym(unsigned xKeyCode) const override {
        platform::x11::Connection* connection = DETAIL::openedLayerConnection();
        return connection != nullptr ? platform::x11::unshiftedKeySym(*connection, xKeyCode) : 0;
    }
};

} // namespace

std::unique_ptr<KeyLayout> namedKeyLayout(const char* layout) {
    xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    if (context == nullptr) return nullptr;
    xkb_rule_names names{};
    // A null layout lets xkbcommon pick its default, and an empty name is treated the same way.
    names.layout = layout != nullptr && layout[0] != 0 ? layout : nullptr;
    xkb_keymap* keymap = xkb_keymap_new_from_names(context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
    if (keymap == nullptr) {
        // No NamedLayout owns the context yet, so it has to be released here.
        xkb_context_unref(context);
        return nullptr;
    }
    return std::make_unique<NamedLayout>(context, keymap);
}

// Later calls return at once, also after the layer was stopped and started again.
bool buildKeyTables() {
    if (areTablesBuilt) return true;
    virtualKeys.fill(kUnfilled);
    for (const FixedEntry& entry : kFixedVirtualKeys)
        virtualKeys[entry.index] = entry.code;
    for (std::int32_t i = 0; i < 10; ++i)
        virtualKeys[static_cast<std::size_t>(0x60 + i)] = kKeypadBit | ('0' + i);
    for (std::int32_t i = 0; i < 12; ++i)
        virtualKeys[static_cast<std::size_t>(0x70 + i)] = kF1 + i;
    // Must come before the refresh, or one layout's characters would stay in the snapshot for the
    // next.
    snapshot = virtualKeys;
    fillScanCodes();
    // Set before the refresh: refreshKeyTables calls buildKeyTables while this is false, and the
    // two would call each other without end.
    areTablesBuilt = true;
    refreshKeyTables();
    return true;
}

void refreshKeyTables() {
    if (DETAIL::openedLayerConnection() != nullptr)
        refreshKeyTables(std::make_unique<ServerLayout>());
    else
        refreshKeyTables(namedKeyLayout(nullptr));
}

void refreshKeyTables(std::unique_ptr<KeyLayout> layout) {
    if (!areTablesBuilt) buildKeyTables();
    currentLayout = std::move(layout);
    // Drops the former layout's characters and the remembered answers.
    virtualKeys = snapshot;
    // A layout's dead keys hold no state here: each keysym is read alone, so nothing is left to clear.
    for (const PositionKey& key : kPositions) {
        std::int32_t& entry = virtualKeys[key.virtualKey];
        // Fixed codes stay, and of two keys with one virtual key the first with a character wins.
        if (entry != kUnfilled || !currentLayout) continue;
        const std::int32_t character =
            upperCharacterOf(currentLayout->unshiftedKeySym(key.evdev + kEvdevOffset));
        // An entry left unfilled makes lookupVirtualKey ask the layout again.
        if (character != kNoKeyCode) entry = character;
    }
}

// The table answers first, and only an unfilled entry asks the layout. With remember, the answer
// is stored even if it is kNoKeyCode, and lasts until the next refresh. Virtual keys past the
// table are not stored.
std::int32_t lookupVirtualKey(std::uint32_t virtualKey, std::uint32_t scanCode, bool remember) {
    if (virtualKey < kTableSize && virtualKeys[virtualKey] != kUnfilled) return virtualKeys[virtualKey];
    const std::int32_t code = characterOfKey(virtualKey, scanCode);
    if (virtualKey < kTableSize && remember) virtualKeys[virtualKey] = code;
    return code;
}

std::int32_t lookupScanCode(std::int32_t index) {
    if (index < 0 || static_cast<std::size_t>(index) >= kTableSize) return kUnfilled;
    // Until the tables are built, each call fills this one anew, which works because it needs no
    // layout.
    if (!areTablesBuilt) fillScanCodes();
    return scanCodes[static_cast<std::size_t>(index)];
}

std::optional<DesignKey> designKeyOf(unsigned xKeyCode, bool isNumLockOn) {
    // Smaller codes would wrap around in the unsigned subtraction.
    if (xKeyCode < kEvdevOffset) return std::nullopt;
    const unsigned evdev = xKeyCode - kEvdevOffset;
    for (const PositionKey& key : kPositions) {
        if (key.evdev != evdev) continue;
        // X code 79 is evdev 71: 0x67 with Num Lock on, 0x24 with it off.
        const bool isNavigation = !isNumLockOn && key.numLockOffKey != 0;
        return DesignKey{isNavigation ? key.numLockOffKey : key.virtualKey, key.scanCode, key.isExtended};
    }
    return std::nullopt;
}

std::uint32_t modifierBitsOf(unsigned stateMask) {
    std::uint32_t bits = 0;
    if ((stateMask & platform::x11::kShiftMask) != 0) bits |= kShiftBit;
    if ((stateMask & platform::x11::kControlMask) != 0) bits |= kCtrlBit;
    if ((stateMask & platform::x11::kMod1Mask) != 0) bits |= kAltBit;
    if ((stateMask & platform::x11::kMod4Mask) != 0) bits |= kWindowsBit;
    return bits;
}

TranslatedKey translateKey(unsigned xKeyCode, unsigned stateMask, bool isPress) {
    TranslatedKey out;
    // Mod2 is where X servers commonly report Num Lock. An unknown key skips this block, yet still
    // gets its modifier bits.
    if (const std::optional<DesignKey> key =
            designKeyOf(xKeyCode & 0xFF, (stateMask & platform::x11::kMod2Mask) != 0)) {
        // Remembered on release only, so a press leaves the table as it was.
        out.keyCode = lookupVirtualKey(key->virtualKey, key->scanCode, !isPress);
        // Page Up, Page Down, End, Home, the arrows, Insert and Delete.
        const bool isNavigation = (key->virtualKey >= 0x21 && key->virtualKey <= 0x28) ||
                                  key->virtualKey == 0x2D || key->virtualKey == 0x2E;
        // The extended flag decides for navigation keys: with Num Lock off, keypad 7 gives 0x24
        // without the flag and counts as keypad, while the Home key gives 0x24 with it and does
        // not. For Return it is the other way round.
        const bool isKeypad = (key->virtualKey == kVirtualReturn && key->isExtended) ||
                              (isNavigation && !key->isExtended) ||
                              (key->virtualKey >= 0x60 && key->virtualKey <= 0x6F);
        if (isKeypad) out.keyCode |= kKeypadBit;
        // Keypad 7 has the scan byte 0x47, so it reads index 0xC7. A negative table value comes
        // out as 0.
        out.scanCode = std::max(
            lookupScanCode(static_cast<std::int32_t>((key->scanCode & 0x7F) | (isKeypad ? 0x80 : 0))), 0);
    }
    out.keyCode |= static_cast<std::int32_t>(modifierBitsOf(stateMask));
    return out;
}

} // namespace Zh::Rwo
