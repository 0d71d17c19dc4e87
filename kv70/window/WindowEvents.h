/*
 * Names the event ids that windows and the application receive, and the structures that travel
 * with some of them. An event goes through sendEvent and handleEvent as an id with an untyped
 * payload pointer, so the id alone tells a handler what to cast the pointer to. Sender and
 * receiver must therefore keep to the same pairs; the compiler does not notice a mismatch.
 */
#pragma once

#include <cstdint>

#include "kv70/window/Menu.h"

namespace Zh::Rwo {

/** The native windows' event ids (below 100000) and the application's. */
inline constexpr std::int32_t kCreatedEvent = 1000000;
inline constexpr std::int32_t kDestroyedEvent = 1000001;
inline constexpr std::int32_t kPaintEvent = 1000002;
inline constexpr std::int32_t kResizedEvent = 1000003;
inline constexpr std::int32_t kRaisedEvent = 1000004;
inline constexpr std::int32_t kActivatedEvent = 1000005;
inline constexpr std::int32_t kDeactivatedEvent = 1000006;
inline constexpr std::int32_t kCaptureLostEvent = 1000007;
inline constexpr std::int32_t kFocusLostEvent = 1000008;
inline constexpr std::int32_t kSizeLimitsEvent = 1000009;
// The id 1000010 is not free for a new event: WindowImpl::zoomToPreferredSize asks for the
// preferred size with it.
inline constexpr std::int32_t kCloseRequestEvent = 1000011;
inline constexpr std::int32_t kDialogCancelEvent = 1000012;
inline constexpr std::int32_t kMouseMoveCapturedEvent = 1001;
inline constexpr std::int32_t kMouseMoveEvent = 1002;
inline constexpr std::int32_t kWheelEvent = 1003;
inline constexpr std::int32_t kMouseEnterEvent = 1004;
inline constexpr std::int32_t kMouseLeaveEvent = 1005;
inline constexpr std::int32_t kKeyDownEvent = 1100;
inline constexpr std::int32_t kKeyUpEvent = 1101;
inline constexpr std::int32_t kCharacterEvent = 1102;
inline constexpr std::int32_t kMenuItemUpdateEvent = 1201;
inline constexpr std::int32_t kMenuUpdateEvent = 1202;
inline constexpr std::int32_t kAppActivatedEvent = 10000;
inline constexpr std::int32_t kAppDeactivatedEvent = 10001;
inline constexpr std::int32_t kDisplayChangedEvent = 10005;

/** Resized (1000003) states. */
inline constexpr std::int32_t kSizeRestored = 0;
inline constexpr std::int32_t kSizeMaximized = 1;
inline constexpr std::int32_t kSizeMinimized = 2;

/** Payload of 1001, 1002, 1004 and 1005; client coordinates. */
struct MouseMoveEvent {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint32_t modifiers = 0;
};

/** Payload of the wheel (1003): one notch is 120. */
struct WheelEvent {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint32_t modifiers = 0;
    std::int32_t delta = 0;
    std::int32_t vertical = 1;
};
// A delta of 240 is two notches; integer division by this turns a delta below 120 into 0.
inline constexpr std::int32_t kWheelNotch = 120;

/** Payload of key down (1100) and key up (1101, firstPress unused). */
struct KeyEvent {
    std::int32_t keyCode = 0;
    std::int32_t scanCode = 0;
    bool firstPress = true;
};

/** Payload of 1000009: client sizes, all 0 on entry. */
struct SizeLimits {
    static constexpr std::uint32_t kHasMinimum = 0x1;
    static constexpr std::uint32_t kHasMaximum = 0x2;
    // Since every size starts as 0, the bits and not the sizes tell which pair a handler has set.
    std::uint32_t flags = 0;
    std::int32_t minWidth = 0;
    std::int32_t minHeight = 0;
    std::int32_t maxWidth = 0;
    std::int32_t maxHeight = 0;
};

/** The routing class of an event id: 1000, 1100, 1200, 2 or 0. */
std::int32_t getEventClass(std::int32_t eventId);

} // namespace Zh::Rwo
