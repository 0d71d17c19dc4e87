/*
 * Routes drag events to controls and remembers which control accepted the last over event, and
 * with what effect. Each over event rebuilds that state and tells the former control when it loses
 * the drag; a drop then goes to the remembered control without a new search. Drop and leave both
 * clear the state, so an acceptance is used once. A separate flag marks drags started by this
 * process.
 */
#include "kv70/window/ClipBoardFormat.h"
#include "kv70/window/DragEvent.h"
#include "kv70/window/EventTarget.h"
#include "kv70/window/Window.h"

namespace Zh::Rwo {

namespace {

// The drag dispatch's state: the control that accepted the last over event and its effect.
EventTarget* acceptingTarget = nullptr;
std::int32_t acceptedEffect = 0;
bool dragInProgress = false;

constexpr std::int32_t kEffectMask = 0x7FFFFFFF;

// Clears the lowest set bit and looks for others: 4 & 3 is 0, but 6 & 5 is 4. Zero passes too.
bool hasOneBitAtMost(std::int32_t bits) {
    return (bits & (bits - 1)) == 0;
}

} // namespace

// No choice is needed for a single allowed effect, so modifiers are ignored then. With copy and
// move allowed, Ctrl gives copy and no key gives move.
std::int32_t DragEvent::chooseEffect(std::int32_t effects) const {
    const std::int32_t allowed = effects & allowedEffects;
    if (hasOneBitAtMost(allowed)) return allowed;
    const bool shift = (modifiers & kShiftBit) != 0;
    const bool ctrl = (modifiers & kCtrlBit) != 0;
    const bool altAlone = (modifiers & (kShiftBit | kCtrlBit | kAltBit)) == kAltBit;
    if ((allowed & kDropEffectLink) != 0 && ((shift && ctrl) || altAlone)) return kDropEffectLink;
    if (ctrl && (allowed & kDropEffectCopy) != 0) return kDropEffectCopy;
    if ((allowed & kDropEffectMove) != 0) return kDropEffectMove;
    return kDropEffectCopy;
}

std::int32_t DragEvent::accept(EventTarget* control, std::int32_t effects) {
    chosenEffect = chooseEffect(effects);
    if (chosenEffect != 0) acceptingControl = control;
    return chosenEffect;
}

bool isDragInProgress() {
    return dragInProgress;
}

namespace DETAIL {
// Keeps the former value so that a nested scope does not end the outer drag's mark.
DragInProgressScope::DragInProgressScope() : previous(dragInProgress) {
    dragInProgress = true;
}
DragInProgressScope::~DragInProgressScope() {
    dragInProgress = previous;
}
} // namespace DETAIL

bool dispatchDragOver(WindowBase* windowUnderPointer, DragEvent& event, EventTarget* target) {
    EventTarget* previous = acceptingTarget;
    // Cleared before the event is sent, so a refused or unhandled over leaves nothing for
    // dispatchDrop.
    acceptingTarget = nullptr;
    acceptedEffect = 0;
    bool result = false;
    const std::uint16_t internalId = InternalClipBoardFormat::formatIdOf();
    bool isRefused = false;
    if (internalId != 0 && event.hasFormat(internalId)) {
        // Internal values are pointers of this process, known to be ours only while our own drag runs: at any
        // other time (a drag from another process) they are refused unread.
        InternalClipBoardFormat internal;
        if (!isDragInProgress()) {
            isRefused = true;
        } else if (event.getData(internal) && internal.sourceWindow != 0) {
            const auto* source = reinterpret_cast<const WindowBase*>(internal.sourceWindow);
            // Internal data may be dropped only on the window it came from, judged by the handles.
            isRefused = windowUnderPointer == nullptr || source->getHandle() != windowUnderPointer->getHandle();
        }
    }
    if (!isRefused && target != nullptr) {
        result = target->sendEvent(kDragOverEvent, &event);
        if (result && event.acceptingControl != nullptr) {
            acceptingTarget = event.acceptingControl;
            acceptedEffect = event.chosenEffect & kEffectMask;
        }
    }
    if (previous != nullptr && previous != acceptingTarget) {
        DragEvent left(event.reader.getDataObject());
        previous->sendEvent(kDragLeaveEvent, &left);
    }
    return result;
}

// The target is taken out of the shared state before any handler runs, so a following
// dispatchDragLeave does not send it a second leave.
bool dispatchDrop(DragEvent& event) {
    EventTarget* target = acceptingTarget;
    acceptingTarget = nullptr;
    bool result = false;
    if (target != nullptr) {
        event.chosenEffect = acceptedEffect;
        if (acceptedEffect != 0) result = target->sendEvent(kDropEvent, &event);
        target->sendEvent(kDragLeaveEvent, &event);
    }
    acceptedEffect = 0;
    return result;
}

// Handlers of the leave event must accept a null payload: drop targets pass null here, while the
// other two dispatchers pass an event.
void dispatchDragLeave(void* payload) {
    EventTarget* target = acceptingTarget;
    acceptingTarget = nullptr;
    acceptedEffect = 0;
    if (target != nullptr) target->sendEvent(kDragLeaveEvent, payload);
}

bool notifyDragEnded(std::int32_t) {
    return false;
}

} // namespace Zh::Rwo
