/*
 * Lets the user drag a marker over a rectangle to set two parameters at once, X from left to right
 * and Y from bottom to top. A press on the marker takes the parameters' values as the starting
 * point, captures the mouse and announces the gesture. Moves under capture turn distance into new
 * values through follow(), then store and report them; release or lost capture announces the end.
 * Drawing places the marker from the parameters, and the next press is tested against that same
 * rectangle, so hit testing follows the last drawing.
 */
#include "kv70/framework/gui/XYControl.h"

#include "kv70/framework/component/ParameterBase.h"
#include "kv70/toolkit/Forms/Form.h"
#include "kv70/window/EventTarget.h"
#include "kv70/window/Picture.h"
#include "kv70/window/WindowEvents.h"

namespace Qaln::GUI {

using Zh::Zbl::Point;
using Zh::Zbl::Rect;

namespace {

constexpr std::int32_t kXYPress = 1;
constexpr std::int32_t kXYRelease = 2;
constexpr std::int32_t kXYButtonCause = 1000;
constexpr std::int32_t kXYMoveCause = 1002;

} // namespace

XYControl::~XYControl() {
    xPolling.detach();
    yPolling.detach();
    if (markerPicture != nullptr) releasePicture(markerPictureId);
}

void XYControl::setMarkerPicture(std::int32_t pictureId) {
    if (pictureId == markerPictureId) return;
    // The old picture is released under its old id, so this must come before the id is replaced.
    // Without a form nothing is fetched yet, and loadResources() does it later.
    if (markerPicture != nullptr) releasePicture(markerPictureId);
    markerPicture = nullptr;
    markerPictureId = pictureId;
    if (getForm() != nullptr && pictureId != 0) markerPicture = getPicture(pictureId);
    invalidate(0);
}

void XYControl::loadResources(Vesk::Form* owner) {
    Vesk::Control::loadResources(owner);
    startTimer(kTickTimer, 0);
    setHighlightable(true);
    if (markerPicture == nullptr && markerPictureId != 0) markerPicture = getPicture(markerPictureId);
}

void XYControl::unloadResources() {
    stopTimer(kTickTimer);
    if (markerPicture != nullptr) releasePicture(markerPictureId);
    // Cleared so that the destructor does not release the picture a second time.
    markerPicture = nullptr;
    Vesk::Control::unloadResources();
}

std::int32_t XYControl::markerFrame() const {
    return markerState == 1 ? 2 : markerState == 2 ? 1 : 0;
}

std::uint32_t XYControl::markerColour() const {
    return markerState == 1 ? 0xFFFF0000 : markerState == 2 ? 0xFF00FF00 : 0xFF0000FF;
}

std::uint32_t XYControl::lineColour() const {
    return markerState == 1 ? 0xC800A1FF : markerState == 2 ? 0xC813A8FF : 0x6466C7FF;
}

float XYControl::follow(float& carried, std::int32_t& anchorAt, std::int32_t position, float change) {
    const float v = carried + change;
    // Pinned at an edge the anchor stays, so that moving back responds at once.
    if (v > 1.0f) return 1.0f;
    if (v < 0.0f) return 0.0f;
    carried = v;
    anchorAt = position;
    return v;
}

bool XYControl::handleEvent(std::int32_t eventId, void* payload) {
    switch (eventId) {
    case Zh::Rwo::kTimerEvent: {
        // Both are asked before the test, since a direct || would skip the Y poller whenever X had
        // changed.
        const bool xChanged = xPolling.hasChanged();
        const bool yChanged = yPolling.hasChanged();
        if (xChanged || yChanged) invalidate(0);
        break;
    }
    case Zh::Rwo::kMouseButtonEvent: {
        const auto& mouse = *static_cast<const Zh::Rwo::MouseEvent*>(payload);
        if (mouse.button != static_cast<std::int32_t>(Zh::Rwo::kLeftButton)) return false;
        // The marker is kept relative to the control's top left corner, so the pointer is
        // converted first: 130 in a control starting at 100 is 30.
        const Point at{mouse.x - getRect().left, mouse.y - getRect().top};
        if (mouse.action == kXYPress) {
            if (!marker.contains(at)) return false;
            Vesk::Control::handleEvent(eventId, payload);
            xValue = xParameter != nullptr ? xParameter->normalizedValue() : 0.0f;
            yValue = yParameter != nullptr ? yParameter->normalizedValue() : 0.0f;
            anchor = at;
            captureMouse();
            Vesk::InteractionNotice notice{kXYButtonCause, 0};
            notifyListeners(Vesk::kInteractionBeganNotice, &notice, false);
            return true;
        }
        if (mouse.action != kXYRelease) return false;
        if (hasMouseCapture()) {
            releaseMouse();
            Vesk::InteractionNotice notice{kXYButtonCause, 0};
            notifyListeners(Vesk::kInteractionEndedNotice, &notice, false);
        }
        return true;
    }
    case Zh::Rwo::kMouseMoveEvent: {
        if (!hasMouseCapture()) break;
        const auto& move = *static_cast<const Zh::Rwo::MouseMoveEvent*>(payload);
        // Shift scales the distance by a further factor. While the value stays in range follow()
        // moves the anchor at every step, so a change of Shift in mid-drag affects only the
        // movement after it.
        const bool slow = (move.modifiers & Zh::Rwo::kShiftBit) != 0;
        const Point at{move.x - getRect().left, move.y - getRect().top};
        const float x =
            follow(xValue, anchor.x, at.x,
                   xSensitivity * static_cast<float>(at.x - anchor.x) * (slow ? kShiftXFactor : 1.0f));
        // Moving up increases Y.
        const float y =
            follow(yValue, anchor.y, at.y,
                   -ySensitivity * static_cast<float>(at.y - anchor.y) * (slow ? kShiftYFactor : 1.0f));
        if (xParameter != nullptr) xParameter->setNormalizedValue(x);
        if (yParameter != nullptr) yParameter->setNormalizedValue(y);
        XYReport report{kXYMoveCause, x, y};
        notifyListeners(Vesk::kValueCommittedNotice, &report, false);
        invalidate(0);
        break;
    }
    case Vesk::kMouseCaptureLostEvent:
        // After a normal release the capture is already gone, so the end is not announced twice.
        if (!hasMouseCapture()) break;
        releaseMouse();
        {
            // The gesture the press began ends with the capture.
            Vesk::InteractionNotice notice{kXYButtonCause, 0};
            notifyListeners(Vesk::kInteractionEndedNotice, &notice, false);
        }
        return true;
    default:
        break;
    }
    return Vesk::Control::handleEvent(eventId, payload);
}

void XYControl::draw(Zh::Rwo::Picture& picture) {
    Vesk::Control::draw(picture);
    if (xParameter != nullptr && yParameter != nullptr) {
        const std::int32_t width = marker.width();
        const std::int32_t height = marker.height();
        // The marker travels over the space left beside it: in a control 200 wide, a marker 10
        // wide at 0.5 starts at 95. Y is inverted, so 1 is at the top.
        marker.left = static_cast<std::int32_t>(static_cast<float>(getRect().width() - width) *
                                                xParameter->normalizedValue());
        marker.top = static_cast<std::int32_t>(static_cast<float>(getRect().height() - height) *
                                               (1.0f - yParameter->normalizedValue()));
        marker.right = marker.left + width;
        marker.bottom = marker.top + height;
    }
    const Rect& r = getRect();
    const std::int32_t left = r.left + marker.left;
    const std::int32_t top = r.top + marker.top;
    if (markerPicture != nullptr) {
        picture.drawPicture(left, top, *markerPicture, markerFrame());
        const std::int32_t lineTop = r.top + marker.bottom - 1;
        if (r.bottom > lineTop)
            picture.drawVerticalLine(left + kLineOffset, lineTop, r.bottom - lineTop, lineColour());
    } else {
        picture.fillRect(left, top, marker.width(), marker.height(), markerColour());
    }
}

} // namespace Qaln::GUI
