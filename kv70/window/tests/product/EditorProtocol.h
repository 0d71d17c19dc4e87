#pragma once

// What the window layer's test plug-in and its tests share: the events its editor window recorded and the
// switches the tests set, both through effVendorSpecific.
#include <cstdint>
#include <string>
#include <vector>

namespace window_test {

/** One event the editor window received. */
struct RecordedEvent {
    std::int32_t id = 0;
    std::int32_t a = 0; // x, key code or resized state
    std::int32_t b = 0; // y or scan code
    std::uint32_t modifiers = 0;
    std::int32_t button = 0;
    std::int32_t action = 0; // mouse action, or firstPress for key down
    std::int32_t delta = 0;
    std::int32_t vertical = 0;
    std::u16string text; // 1102
};

struct EditorSwitches {
    bool handlesKeyDown = false;
    bool capturesWhileButtonDown = false;
    /** A handler of this event id throws; 0 none. */
    std::int32_t throwsOn = 0;
};

/** effVendorSpecific indexes: ptr is a std::vector<RecordedEvent>* that takes the recorded events (which the
    plug-in forgets), an EditorSwitches* read before the editor opens, or an int32[2] client size the editor
    window is asked to take (value: 1 client size, 0 window size). */
inline constexpr std::int32_t kTakeEvents = 0x4B566576;   // 'KVev'
inline constexpr std::int32_t kSetSwitches = 0x4B567377;  // 'KVsw'
inline constexpr std::int32_t kAskSize = 0x4B56737A;      // 'KVsz'
/** Answers the editor window's X window id; 0 while none. */
inline constexpr std::int32_t kWindowId = 0x4B567769;     // 'KVwi'

} // namespace window_test
