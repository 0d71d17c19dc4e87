// The switch control: the toolkit's button.
#include "kv70/toolkit/Controls/SwitchControl.h"

#include <algorithm>

#include "kv70/platform/Library.h"
#include "kv70/platform/Stream.h"
#include "kv70/platform/Translation.h"
#include "kv70/toolkit/Forms/Form.h"
#include "kv70/window/Module.h"
#include "kv70/window/Picture.h"
#include "kv70/window/WindowEvents.h"

namespace Vesk {

using Zh::Rwo::MouseEvent;
using Zh::Rwo::Picture;
using Zh::Zbl::Rect;

namespace {

constexpr const char* kSwitchUnit = "src\\Controls\\SwitchControl_Vesk";
constexpr int kSwitchVersionLine = 634;
constexpr std::uint32_t kOldestSwitchVersion = 5;
constexpr std::uint32_t kSwitchDefaultColour = 0xFFB0B0B0;
constexpr const char* kBrowserProblem = "Problems while starting the Internet browser!";
constexpr std::int32_t kSwitchBoxButtons = 0;
constexpr std::int32_t kSwitchBoxIcon = 0;

constexpr std::int32_t kSwitchPress = 1;
constexpr std::int32_t kSwitchRelease = 2;
constexpr std::int32_t kSwitchDoubleClick = 3;

// Records up to version 6 hold their flags in 32 bits, later ones in a byte; the wrong reader
// would shift each field after it.
bool readSwitchFlag32(Zh::Zbl::Stream& stream) {
    return stream.readInt32() != 0;
}
bool readSwitchFlag8(Zh::Zbl::Stream& stream) {
    return stream.readInt8() != 0;
}

} // namespace

SwitchControl::SwitchControl() {
    item.setType(DETAIL::PanelItem::kColour);
    item.setColour(kSwitchDefaultColour);
}

// ---- State and look ----

void SwitchControl::setState(std::int32_t value) {
    // The value is stored as given; currentFrame() limits it to the frames there are.
    if (value == state) return;
    state = value;
    invalidate(0);
}

void SwitchControl::setPressed(bool value) {
    // Presses are counted, not flagged: a press from code and one from the mouse may overlap, and
    // each needs its own release. Surplus releases stop at zero.
    if (value)
        ++pressedCount;
    else if (pressedCount > 0)
        --pressedCount;
    invalidate(0);
}

void SwitchControl::setBackgroundType(std::int32_t type) {
    if (!item.setType(type)) return;
    // The size may depend on the background, so layout() comes before the redraw.
    layout();
    invalidate(0);
}

void SwitchControl::setBackgroundColour(std::uint32_t colour) {
    if (item.setColour(colour)) invalidate(0);
}

void SwitchControl::setBackgroundPicture(std::int32_t pictureId) {
    // Compared beforehand, because setItemPictureRef() is about to change the id.
    const bool changed = pictureId != item.picture.id;
    setItemPictureRef(item, pictureId);
    if (!changed) return;
    layout();
    invalidate(0);
}

void SwitchControl::setTextFont(std::int32_t fontId) {
    const bool changed = fontId != item.font.id;
    setItemFontRef(item, fontId);
    if (!changed) return;
    layout();
    invalidate(0);
}

void SwitchControl::setText(const Zh::Zbl::String& value) {
    if (!item.setText(value)) return;
    layout();
    invalidate(0);
}

void SwitchControl::resetGesture() {
    pressedCount = 0;
    hoverCount = 0;
    // Once disarmed, completeClick() returns at its first line, so a release that still arrives
    // reports no click.
    armed = false;
}

void SwitchControl::setEnabled(bool value) {
    if (value == isEnabled()) return;
    Control::setEnabled(value);
    // A button switched off in mid-press must not stay pressed or click on the later release.
    resetGesture();
    invalidate(0);
}

void SwitchControl::setVisible(bool value) {
    if (!value) resetGesture();
    Control::setVisible(value);
}

// Fits the control to its picture and works out how many states each look has in the frame strip.
// It has to run again after a change to the picture or to the look flags.
void SwitchControl::layout() {
    const Picture* picture = item.picture.object;
    if (picture == nullptr) {
        statesPerLook = 1;
        return;
    }
    Rect sized = getRect();
    item.getSize(sized);
    setRect(sized);
    const std::int32_t frames = picture->getFrameCount();
    if (frames < 2) {
        statesPerLook = 1;
        return;
    }
    // The strip holds the normal, pressed and hover looks in turn, then the disabled frame. With 7
    // frames, both extra looks and a disabled frame, there are (7 - 1) / 3 = 2 states per look:
    // 0-1 normal, 2-3 pressed, 4-5 hover, 6 disabled.
    const std::int32_t looks = 1 + (pressedLook ? 1 : 0) + (hoverLook ? 1 : 0);
    // A strip with fewer frames than its looks need still shows its first frames.
    statesPerLook = std::max(1, (disabledFrame ? frames - 1 : frames) / looks);
}

// Picks the frame by rank: disabled, pressed, hover, normal. In a strip with 2 states per look,
// state 1 gives frame 1 normally, 3 pressed and 5 under the mouse. A state that is too high gets
// the last frame of its look, so it does not run into the next one.
std::int32_t SwitchControl::currentFrame() const {
    const Picture* picture = item.picture.object;
    const std::int32_t frames = picture != nullptr ? picture->getFrameCount() : 0;
    if (frames < 2) return 0;
    const std::int32_t n = statesPerLook;
    const std::int32_t s = std::max(state, 0);
    if (!isEnabled() && disabledFrame) return frames - 1;
    if (pressedCount > 0 && pressedLook) return std::min(s + n, 2 * n - 1);
    if (hoverCount == 0 || !hoverLook) return std::min(s, n - 1);
    // The hover frames come third if there is a pressed look, otherwise directly after the normal
    // ones.
    if (pressedLook) return std::min(s + 2 * n, 3 * n - 1);
    return std::min(s + n, 2 * n - 1);
}

void SwitchControl::draw(Picture& picture) {
    const Rect& r = getRect();
    item.PanelItem::draw(picture, r, currentFrame(), r);
    if (pressedCount <= 0) {
        item.drawText(picture, r, nullptr, false, 0);
        return;
    }
    // While pressed, the text moves by the offset: what one side gains the opposite side loses, so
    // the room for the text keeps its size. An offset of 1 turns margins of 4 and 4 into 5 and 3.
    const std::int32_t left = item.getLeftMargin();
    const std::int32_t top = item.getTopMargin();
    const std::int32_t right = item.getRightMargin();
    const std::int32_t bottom = item.getBottomMargin();
    item.setLeftMargin(left + pressedOffset.x);
    item.setTopMargin(top + pressedOffset.y);
    item.setRightMargin(right - pressedOffset.x);
    item.setBottomMargin(bottom - pressedOffset.y);
    item.drawText(picture, r, nullptr, false, 0);
    // The margins belong to the item that write() stores, so the shift must not outlive the
    // drawing.
    item.setLeftMargin(left);
    item.setTopMargin(top);
    item.setRightMargin(right);
    item.setBottomMargin(bottom);
}

// ---- Resources ----

void SwitchControl::loadResources(Form* owner) {
    Control::loadResources(owner);
    loadTextPanelItem(item);
    // Needs the picture loaded just before, whose frames it counts.
    layout();
}

void SwitchControl::unloadResources() {
    unloadTextPanelItem(item);
    statesPerLook = 1;
    Control::unloadResources();
}

// ---- Events ----

bool SwitchControl::report(std::int32_t cause, void* event) {
    // False also means to completeClick() that no listener has dealt with the click.
    if (silent) return false;
    SwitchReport notice{cause, event, state};
    return notifyListeners(kValueCommittedNotice, &notice, false);
}

bool SwitchControl::handleEvent(std::int32_t eventId, void* payload) {
    switch (eventId) {
    case Zh::Rwo::kMouseButtonEvent: {
        Control::handleEvent(eventId, payload);
        // A copy, so turning a double click into a press below does not alter the sender's event.
        MouseEvent mouse = *static_cast<const MouseEvent*>(payload);
        // The second of two quick presses arrives as a double click; taken as a press, it keeps
        // fast clicking from losing clicks.
        if (mouse.action == kSwitchDoubleClick && doubleClickAsClick) mouse.action = kSwitchPress;
        // In this style listeners get each button event as it is, with no arming, capture or state
        // change.
        if (style == kEveryEventStyle) {
            report(kMouseCause, &mouse);
            return true;
        }
        if (mouse.action == kSwitchPress) return press(mouse);
        if (mouse.action == kSwitchRelease) return completeClick(&mouse);
        return false;
    }
    case Zh::Rwo::kMouseEnterEvent:
        // Enter and leave are counted so that they pair up; the count stops at zero if a leave
        // comes without its enter.
        if (hoverLook) {
            ++hoverCount;
            invalidate(0);
        }
        return true;
    case Zh::Rwo::kMouseLeaveEvent:
        if (hoverLook) {
            if (hoverCount > 0) --hoverCount;
            invalidate(0);
        }
        return true;
    case Zh::Rwo::kTimerEvent:
        if (style != kRepeatingStyle) return true;
        // The press has already reported once. With a repeatDelay of 3, three ticks count down and
        // the fourth reports, as does each tick after it, for the countdown stays at zero.
        if (repeatCountdown != 0)
            --repeatCountdown;
        else
            report(kRepeatCause, payload);
        return true;
    case kMouseCaptureLostEvent:
        // Without a mouse event the gesture is wound up but no click is reported.
        completeClick(nullptr);
        cancelInteraction(kMouseCause, 0);
        return true;
    default:
        return Control::handleEvent(eventId, payload);
    }
}

bool SwitchControl::press(MouseEvent& mouse) {
    if (leftButtonOnly && mouse.button != static_cast<std::int32_t>(Zh::Rwo::kLeftButton)) return false;
    // Only an armed button can complete a click, so a release whose press went elsewhere has no
    // effect.
    armed = true;
    if (style == kRepeatingStyle) {
        repeatCountdown = repeatDelay;
        startTimer(kRepeatTimer, repeatInterval);
    }
    // The state turns on the press, except in the on-release style with a pressed look, where
    // completeClick() turns it. Other styles with a pressed look, bar the toggle style, turn again
    // on release: state 0 goes to 1 and back.
    if (toggles && !(style == kOnReleaseStyle && pressedLook)) flipState();
    // These cases must see the release even outside the control, to stop the timer, undo the look
    // or finish the click.
    const bool captures = style == kToggleStyle || style == kMomentaryStyle || style == kRepeatingStyle ||
                          style == kOnReleaseStyle || pressedLook;
    bool captureFailed = false;
    // With the mouse already captured, a further press opens no second interaction and is not
    // counted again.
    if (captures && !hasMouseCapture()) {
        beginInteraction(kMouseCause, 0);
        if (pressedLook) ++pressedCount;
        captureMouse();
        // Capturing may fail, so it is checked instead of assumed.
        captureFailed = !hasMouseCapture();
    }
    // In the on-release style the click is reported by completeClick() alone.
    if (style != kOnReleaseStyle) report(kMouseCause, &mouse);
    // Without the capture the release may not arrive, so the click can be finished at once.
    if (captureFailed && completesClickWithoutCapture()) completeClick(&mouse);
    invalidate(0);
    return true;
}

// Ends the gesture begun by press(). The mouse event is null if the gesture ended without a
// release; nothing is reported then.
bool SwitchControl::completeClick(MouseEvent* mouse) {
    if (!armed) return false;
    // Cleared before releaseMouse(), since losing the capture can raise an event that calls this
    // method again; the second call then returns at the top.
    armed = false;
    releaseMouse();
    // Only the on-release style cares where the button came up: dragging off the control before
    // letting go drops the click.
    const bool inside = style != kOnReleaseStyle ||
                        (mouse != nullptr && getRect().contains(Zh::Zbl::Point{mouse->x, mouse->y}));
    if (pressedLook) {
        if (toggles && inside && style != kToggleStyle) flipState();
        if (pressedCount > 0) --pressedCount;
    }
    // A repeating button has reported on the press and on its ticks, so the release just stops the
    // timer.
    if (style == kRepeatingStyle) {
        stopTimer(kRepeatTimer);
        invalidate(0);
    } else {
        if (inside && style != kToggleStyle && mouse != nullptr) {
            const bool handled = report(kMouseCause, mouse);
            // A listener that handles the click keeps the address from being opened.
            if (style == kWebAddressStyle && !handled) openWebAddress();
        }
        invalidate(0);
    }
    endInteraction(kMouseCause, 0);
    // If interactions are still open after this one has ended, they are cancelled, so none
    // outlives the click.
    if (getInteractionDepth() > 0) cancelInteraction(kMouseCause, 0);
    return true;
}

void SwitchControl::openWebAddress() {
    // The address comes from a form record: only the module's openURL, with its allowed schemes, opens it.
    Zh::Rwo::AppModule* module = Zh::Rwo::AppModule::instance();
    if (module != nullptr && module->openURL(webAddress.c_str())) return;
    Zh::Zbl::messageBox(Zh::Zbl::StringRef(Zh::Zbl::Translator::library().translate(kBrowserProblem)),
                        kSwitchBoxButtons, Zh::Zbl::kAnswerOk, kSwitchBoxIcon);
}

// ---- Record ----

bool SwitchControl::read(Zh::Zbl::Stream& stream) {
    if (!Control::read(stream)) return false;
    // As unsigned, a negative version is refused as too new.
    const auto version = static_cast<std::uint32_t>(stream.readInt32());
    if (!stream.isGood()) return false;
    if (version > kNewestVersion)
        Zh::Zbl::fatalError(kSwitchUnit, kSwitchVersionLine, "Invalid Switch control resource version!");
    if (version < kOldestSwitchVersion) return false;

    // Apart from the item, which reads itself, values are gathered in locals and assigned after
    // the checks, so a bad record leaves the fields as they were.
    Zh::Zbl::Point offset = pressedOffset;
    if (version >= 11) {
        offset.x = stream.readInt32();
        offset.y = stream.readInt32();
    }
    std::int32_t pictureId = 0;
    std::int32_t readState = 0;
    bool readToggles = false;
    bool readHover = false;
    bool readPressed = false;
    bool readDisabled = false;
    bool readLeftOnly = false;
    bool readDoubleClick = doubleClickAsClick;
    // From version 9 the item brings its own background; before that the record has just a picture
    // id after the state. Version 5 has one more number in front, read only to keep the position.
    if (version >= 9) {
        if (!item.read(stream)) return false;
        readState = stream.readInt32();
    } else {
        if (version == 5) stream.readInt32();
        readState = stream.readInt32();
        pictureId = stream.readInt32();
    }
    // Versions 5 and 6 have four unused numbers before the flags and one among them. They must be
    // read, or the flags would come from the wrong place.
    if (version <= 6) {
        for (int i = 0; i < 4; ++i)
            stream.readInt32();
        readToggles = readSwitchFlag32(stream);
        readHover = readSwitchFlag32(stream);
        readPressed = readSwitchFlag32(stream);
        readDisabled = readSwitchFlag32(stream);
        stream.readInt32();
        readLeftOnly = readSwitchFlag32(stream);
    } else {
        // Version 7 already has byte flags but still carries fields that are skipped; version 8
        // does not.
        if (version == 7) {
            for (int i = 0; i < 3; ++i)
                stream.readInt32();
            stream.readInt8();
        }
        readToggles = readSwitchFlag8(stream);
        readHover = readSwitchFlag8(stream);
        readPressed = readSwitchFlag8(stream);
        readDisabled = readSwitchFlag8(stream);
        if (version == 7) stream.readInt8();
        readLeftOnly = readSwitchFlag8(stream);
    }
    const std::int32_t readStyle = stream.readInt32();
    const std::int32_t readInterval = stream.readInt32();
    const std::int32_t readDelay = stream.readInt32();
    if (version >= 7) readDoubleClick = readSwitchFlag8(stream);
    std::string address = webAddress;
    if (version >= 10) address = stream.readString();
    // One check covers all reads since the version: whatever was read past the end is dropped
    // here.
    if (!stream.isGood()) return false;
    // An unknown style would fit none of the cases in press() and completeClick().
    if (readStyle < kToggleStyle || readStyle > kWebAddressStyle) return false;

    // These records know pictures only, so the item is made a picture frame with the id read
    // above.
    if (version <= 8) {
        item.setType(DETAIL::PanelItem::kPictureFrame);
        setItemPictureRef(item, pictureId);
    }
    pressedOffset = offset;
    state = readState;
    toggles = readToggles;
    hoverLook = readHover;
    pressedLook = readPressed;
    disabledFrame = readDisabled;
    leftButtonOnly = readLeftOnly;
    style = readStyle;
    repeatInterval = readInterval;
    repeatDelay = readDelay;
    doubleClickAsClick = readDoubleClick;
    webAddress = address;
    // Comes last, since it uses the look flags and the disabled frame set just above.
    layout();
    return true;
}

// Writes the newest layout only, so the order must match what read() does for the highest version,
// with flags as single bytes.
bool SwitchControl::write(Zh::Zbl::Stream& stream) {
    if (!Control::write(stream)) return false;
    stream.writeInt32(static_cast<std::int32_t>(kNewestVersion));
    stream.writeInt32(pressedOffset.x);
    stream.writeInt32(pressedOffset.y);
    item.write(stream);
    stream.writeInt32(state);
    stream.writeInt8(toggles ? 1 : 0);
    stream.writeInt8(hoverLook ? 1 : 0);
    stream.writeInt8(pressedLook ? 1 : 0);
    stream.writeInt8(disabledFrame ? 1 : 0);
    stream.writeInt8(leftButtonOnly ? 1 : 0);
    stream.writeInt32(style);
    stream.writeInt32(repeatInterval);
    stream.writeInt32(repeatDelay);
    stream.writeInt8(doubleClickAsClick ? 1 : 0);
    stream.writeString(webAddress);
    return stream.isGood();
}

} // namespace Vesk
