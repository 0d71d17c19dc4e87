#pragma once

#include <cstdint>

#include "kv70/platform/Geometry.h"
#include "kv70/window/DataObject.h"

namespace Zh::Rwo {

class ClipBoardFormat;
class EventTarget;
class WindowBase;

/** The drag events a drop target sends to the control under the pointer. */
inline constexpr std::int32_t kDragOverEvent = 1300;
inline constexpr std::int32_t kDropEvent = 1301;
inline constexpr std::int32_t kDragLeaveEvent = 1303;

/** Drop effects. startDrag's results beyond them: cancelled, and nobody took the data. */
inline constexpr std::int32_t kDropEffectNone = 0;
inline constexpr std::int32_t kDropEffectCopy = 1;
inline constexpr std::int32_t kDropEffectMove = 2;
inline constexpr std::int32_t kDropEffectLink = 4;
inline constexpr std::int32_t kDragCancelled = 64;
inline constexpr std::int32_t kDragNotTaken = 128;

/** Payload of 1300 and 1301: the pointer in client coordinates, the modifier bits, the dragged data and what
    the control under the pointer makes of it. Lives for one call of the drop target. */
struct DragEvent {
    explicit DragEvent(IDataObject* data) : reader(data) {}

    bool getData(ClipBoardFormat& format) const { return reader.getData(format); }
    bool hasFormat(std::uint16_t formatId) const { return reader.hasFormat(formatId); }
    /** The effect the modifiers pick among effects AND allowedEffects (a single one as it is). */
    std::int32_t chooseEffect(std::int32_t effects) const;
    /** chooseEffect; when not 0 the control becomes the accepting control. */
    std::int32_t accept(EventTarget* control, std::int32_t effects);
    void setFeedbackRect(const Zbl::Rect& rect) { feedbackRect = rect; }

    Zbl::Point position;
    std::uint32_t modifiers = 0;
    DataObjectReader reader;
    std::int32_t chosenEffect = 0;
    std::int32_t allowedEffects = 0;
    EventTarget* acceptingControl = nullptr;
    Zbl::Rect feedbackRect;
};

/** A drag image: the picture's cursor offset. X11 has no drag-image service: drags run without one. */
class Picture;
struct DragImage {
    const Picture* picture = nullptr;
    std::int32_t hotSpotX = 0;
    std::int32_t hotSpotY = 0;
};

/** The drag dispatch, called by the drop targets (interface thread; the state is process-wide). */
/** 1300 to the target unless internal data refuses the drag; remembers the control that accepted. */
bool dispatchDragOver(WindowBase* windowUnderPointer, DragEvent& event, EventTarget* target);
/** 1301 to the accepting control (when its effect is not 0), then 1303; answers the 1301 result. */
bool dispatchDrop(DragEvent& event);
/** 1303 with the payload to the accepting control, which is forgotten. */
void dispatchDragLeave(void* payload);
/** A drag has ended with the final effect; answers false. */
bool notifyDragEnded(std::int32_t finalEffect);
/** The modal drag (startDrag). */
bool doDragDrop(ClipBoardFormat* source, std::int32_t allowedEffects, const DragImage* image);
/** Runs the modal drag of the source's data with a pointer grab: our own windows' drop targets get the data
    object directly, other programs' windows get its text over XDND. The result effect is 64 when Escape
    cancelled it and 128 when nothing took it; answers notifyDragEnded's word. */
bool startDrag(ClipBoardFormat* source, std::int32_t allowedEffects, const DragImage* image);
/** The effect the last startDrag of this thread ended with (0 before any). */
std::int32_t lastDragEffect();
/** True while this module's own drag loop runs. */
bool isDragInProgress();

namespace DETAIL {
/** Runs once the modal drag holds its grabs (a seam for tests that put input in then); null none. */
using DragStartedHook = void (*)(void* context);
void setDragStartedHook(DragStartedHook hook, void* context);

/** Sets the drag-in-progress flag while it lives. */
class DragInProgressScope {
public:
    DragInProgressScope();
    ~DragInProgressScope();
    DragInProgressScope(const DragInProgressScope&) = delete;
    DragInProgressScope& operator=(const DragInProgressScope&) = delete;

private:
    bool previous;
};
} // namespace DETAIL

} // namespace Zh::Rwo
