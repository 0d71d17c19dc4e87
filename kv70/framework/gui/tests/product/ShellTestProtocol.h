#pragma once

// What the editor shell's test plug-in answers through effVendorSpecific, for the tests that host it: the
// index selects the question, ptr points at the answer's record. Both sides compile this header.
#include <cstdint>

namespace shell_product {

inline constexpr std::int32_t kAskWindowId = 0x53480001; // answers the editor window's X id, 0 while closed
inline constexpr std::int32_t kTakeEvents = 0x53480002;  // ptr: EventLog, emptied in the plug-in
inline constexpr std::int32_t kAskSwitch = 0x53480003;   // ptr: SwitchState
inline constexpr std::int32_t kAskKeyCatching = 0x53480004; // ptr: KeyCatchingState

/** One key, character or wheel event as the editor window received it. */
struct EventEntry {
    std::int32_t eventId = 0;
    std::int32_t keyCode = 0; // key events
    std::int32_t scanCode = 0;
    std::int32_t firstPress = 0;
    std::int32_t x = 0; // wheel events, client coordinates
    std::int32_t y = 0;
    std::int32_t delta = 0;
    char text[16] = {}; // character events, UTF-8
};

struct EventLog {
    static constexpr std::int32_t kCapacity = 64;
    std::int32_t count = 0;
    EventEntry entries[kCapacity];
};

/** The switch that follows the component's first parameter. */
struct SwitchState {
    std::int32_t rect[4] = {}; // left, top, right, bottom in the window
    std::int32_t state = 0;
    std::int32_t shownChanges = 0; // how often the form showed a parameter change on it
    std::int32_t ticks = 0;        // the editor window's timer ticks so far
    std::int32_t shownAtTick = 0;  // the tick whose poll showed the last change
};

struct KeyCatchingState {
    std::uint64_t selectedWindow = 0;
    std::int32_t windows = 0;
    std::int32_t editors = 0;
};

/** The colours the form and the switch are drawn in (0xRRGGBB). */
inline constexpr std::uint32_t kFormColour = 0x2C4A5E;
inline constexpr std::uint32_t kSwitchOff = 0x808890;
inline constexpr std::uint32_t kSwitchOn = 0x30C060;
inline constexpr std::uint32_t kHintedColour = 0xD09030;
/** The key whose press closes the editor from its own key handler. */
inline constexpr std::int32_t kClosingKey = 'X';
inline constexpr std::int32_t kEditorWidth = 320;
inline constexpr std::int32_t kEditorHeight = 160;

} // namespace shell_product
