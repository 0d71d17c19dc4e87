/*
 * Shows a component parameter as a two-state switch and writes the user's clicks back to it. Timer
 * ticks copy a changed parameter into the switch state. In the other direction the base class
 * commits a click and, because the control listens to itself from loading to unloading,
 * controlEvent() receives that commit and sets the parameter. A press is wrapped in beginEdit()
 * and endEdit(), with pressEditOpen keeping the two paired across release, lost capture and
 * unloading.
 */
#include "kv70/framework/gui/SwitchControlQaln.h"

#include "kv70/framework/component/ParameterBase.h"
#include "kv70/window/EventTarget.h"
#include "kv70/window/Picture.h"
#include "kv70/window/WindowEvents.h"

namespace Qaln::GUI {

namespace {

constexpr std::int32_t kSwitchQalnPress = 1;
constexpr std::int32_t kSwitchQalnRelease = 2;
constexpr std::int32_t kSwitchQalnDoubleClick = 3;
constexpr std::uint32_t kSwitchQalnRedrawnFlags = 0x100 | COMP::ParameterBase::kHostVisible;
constexpr std::uint32_t kSwitchQalnNotRedrawnFlag = COMP::ParameterBase::kInformationFlag;

} // namespace

SwitchControlQaln::~SwitchControlQaln() {
    detach();
}

void SwitchControlQaln::onAttached() {
    parameter()->setFlags(COMP::ParameterBase::kSwitch);
    // The tick handler looks at the parameter only after a change, so the state is matched here at
    // the start. A value exactly at the threshold counts as on.
    setState(parameter()->normalizedValue() >= kOnThreshold ? 1 : 0);
}

void SwitchControlQaln::loadResources(Vesk::Form* owner) {
    Vesk::SwitchControl::loadResources(owner);
    if (!isListening) {
        addListener(this);
        isListening = true;
    }
    startTimer(kTickTimer, 1);
    if (const Zh::Rwo::Picture* picture = getBackgroundPicture(); picture != nullptr)
        onFrame = picture->getFrameCount() - 1;
}

void SwitchControlQaln::unloadResources() {
    if (isListening) {
        removeListener(this);
        isListening = false;
    }
    stopTimer(kTickTimer);
    // A press still held when the control goes leaves no parameter held at the host.
    if (pressEditOpen) endEdit();
    pressEditOpen = false;
    Vesk::SwitchControl::unloadResources();
}

// A negative offFrame leaves the choice to the base class; otherwise just two frames are used, so
// offFrame 0 with a four-frame picture gives 0 or 3.
std::int32_t SwitchControlQaln::shownFrame() const {
    if (offFrame < 0) return currentFrame();
    return getState() != 0 ? onFrame : offFrame;
}

void SwitchControlQaln::draw(Zh::Rwo::Picture& picture) {
    if (offFrame < 0) {
        Vesk::SwitchControl::draw(picture);
        return;
    }
    const Zh::Zbl::Rect& r = getRect();
    // The qualified call bypasses any override in the item's own class, so the frame picked here
    // is the one passed on.
    getItem().PanelItem::draw(picture, r, shownFrame(), r);
    getItem().drawText(picture, r, nullptr, false, 0);
}

bool SwitchControlQaln::handleEvent(std::int32_t eventId, void* payload) {
    switch (eventId) {
    case Zh::Rwo::kTimerEvent:
        // During a press hasChanged() is not even called, so a tick cannot overwrite the state
        // under the user's pointer.
        if (isBound() && !hasMouseCapture() && hasChanged()) {
            const std::int32_t on = parameter()->normalizedValue() >= kOnThreshold ? 1 : 0;
            if (on != getState()) setState(on);
            const std::uint32_t flags = parameter()->flags();
            if ((flags & kSwitchQalnRedrawnFlags) == kSwitchQalnRedrawnFlags &&
                (flags & kSwitchQalnNotRedrawnFlag) == 0)
                invalidate(0);
        }
        return Vesk::SwitchControl::handleEvent(eventId, payload);
    case Zh::Rwo::kMouseButtonEvent: {
        const auto mouse = *static_cast<const Zh::Rwo::MouseEvent*>(payload);
        const bool press = mouse.action == kSwitchQalnPress || mouse.action == kSwitchQalnDoubleClick;
        if (mouse.button == static_cast<std::int32_t>(Zh::Rwo::kRightButton) && press && isBound()) {
            releaseMouse();
            if (parameter()->hasFlags(COMP::ParameterBase::kHostVisible)) return true;
            return Vesk::SwitchControl::handleEvent(eventId, payload);
        }
        if (mouse.button != static_cast<std::int32_t>(Zh::Rwo::kLeftButton))
            return Vesk::SwitchControl::handleEvent(eventId, payload);
        if (isBound() && isParameterLocked()) return true;
        if (press && !pressEditOpen) {
            // Opened before the base class sees the press and closed after it sees the release, so
            // a value committed in either falls inside the edit.
            beginEdit();
            pressEditOpen = true;
        }
        const bool handled = Vesk::SwitchControl::handleEvent(eventId, payload);
        if (mouse.action == kSwitchQalnRelease && pressEditOpen) {
            endEdit();
            pressEditOpen = false;
        }
        return handled;
    }
    case Vesk::kMouseCaptureLostEvent:
        if (pressEditOpen) {
            // Clearing the flag here keeps a release that still arrives from ending the edit
            // twice.
            endEdit();
            pressEditOpen = false;
        }
        return Vesk::SwitchControl::handleEvent(eventId, payload);
    default:
        return Vesk::SwitchControl::handleEvent(eventId, payload);
    }
}

bool SwitchControlQaln::controlEvent(std::int32_t controlId, std::int32_t eventId, void* payload) {
    if (eventId != Vesk::kValueCommittedNotice || controlId != getId() || !isBound() || payload == nullptr)
        return false;
    const auto& report = *static_cast<const Vesk::SwitchReport*>(payload);
    bool on = static_cast<float>(report.state) > kOnThreshold;
    // A latched switch cannot be clicked off: a report of 0 puts the state back to 1, and the
    // parameter is set to 1.
    if (latched && !on) {
        setState(1);
        on = true;
    }
    parameter()->setInt(on ? 1 : 0);
    return true;
}

} // namespace Qaln::GUI
