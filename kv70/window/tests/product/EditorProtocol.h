#pragma once

// What the window layer's test plug-in and its tests share: the events its editor window recorded and the
// switches the tests set, both through effVendorSpecific.
#include <cstdint>
#include <string>
#include <utility>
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

/** A dialog the editor runs modally (kRunDialog), with the editor window as its parent or with none. */
struct DialogScript {
    std::int32_t closeFlags = 3;
    /** False: the dialog's owner leaves the close and cancel requests unhandled. */
    bool handlesRequests = true;
    bool hasParent = true;
    /** Client pixels. */
    std::int32_t width = 200;
    std::int32_t height = 100;
    /** Runs once the dialog is shown, with its X window id: where the test puts its input in. A resize of the
        dialog's width by kEndingWidthStep ends a dialog that is still open. */
    void (*onShown)(void* context, std::uintptr_t dialogId) = nullptr;
    void* context = nullptr;

    // What the run answered and saw.
    bool ran = false;
    /** Whether a close or cancel request ended the dialog (not the resize). */
    bool endedByRequest = true;
    std::vector<std::int32_t> events;
    /** The dialog's template size in dialog units, for a check of the conversion. */
    std::pair<std::int32_t, std::int32_t> dialogUnits{0, 0};
};
inline constexpr std::int32_t kEndingWidthStep = 17;

/** effVendorSpecific indexes: ptr is a std::vector<RecordedEvent>* that takes the recorded events (which the
    plug-in forgets), an EditorSwitches* read before the editor opens, or an int32[2] client size the editor
    window is asked to take (value: 1 client size, 0 window size). */
inline constexpr std::int32_t kTakeEvents = 0x4B566576;   // 'KVev'
inline constexpr std::int32_t kSetSwitches = 0x4B567377;  // 'KVsw'
inline constexpr std::int32_t kAskSize = 0x4B56737A;      // 'KVsz'
/** ptr is a DialogScript*: runs the dialog modally and answers 1 once it is over. */
inline constexpr std::int32_t kRunDialog = 0x4B56646C;    // 'KVdl'
/** Answers the editor window's X window id; 0 while none. */
inline constexpr std::int32_t kWindowId = 0x4B567769;     // 'KVwi'

} // namespace window_test
