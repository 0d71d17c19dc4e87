/*
 * Shows the crowd as dots on a two-dimensional field, lets the user drag them, and gives its area
 * to the help page in help mode. The display mode decides which two member fields the axes stand
 * for, and memberPosition, the captions in rebuild and moveGrabbed have to agree on that choice.
 * The background with its dots is kept in an offscreen picture, over which each draw puts the
 * marker and the pulsing selected dot. A press picks a dot, and dragging writes the new values to
 * the program and reports them to the editor. In help mode the mouse and timer drive HelpView
 * instead.
 */
#include "products/duskhall/PanelCrowd.h"

#include "platform/vstgui/CBitmap.h"
#include "platform/vstgui/COffscreenContext.h"
#include "products/duskhall/CrowdEngine.h"
#include "products/duskhall/DuskhallResources.h"
#include "products/duskhall/EffectEditor.h"

#include <algorithm>
#include <cstring>

namespace duskhall {

namespace {

using namespace layout;

constexpr int kEdge = 4;
constexpr int kDotWidth = 23;
constexpr int kDotHeight = 19;
constexpr CPoint kDotCorner{12, 9};
constexpr int kMarkerSize = 36;
constexpr CPoint kMarkerCorner{17, 18};
constexpr unsigned char kMarkerAlpha = 200;
constexpr int kAcrossCaptionLeft = 24;
constexpr int kAcrossCaptionFromBottom = 20;
constexpr int kUpwardsCaptionLeft = kEdge;
constexpr int kUpwardsCaptionBottomGap = 32;

// Maps 0 to 1 onto the pixels between the two edges. With a length of 200, 0 gives 4, 0.5 gives
// 192 * 0.5 + 4 = 100, and 1 gives 196.
int axis(float value, int length) {
    return static_cast<int>(static_cast<float>(length - 2 * kEdge) * value + static_cast<float>(kEdge));
}

// The inverse of axis: with a length of 200, pixel 100 gives 96 / 192 = 0.5. The clamp holds the
// value at 0 or 1 when the mouse is dragged past an edge.
float along(int pixel, int length) {
    return std::clamp(static_cast<float>(pixel - kEdge) / static_cast<float>(length - 2 * kEdge), 0.0f, 1.0f);
}

void drawPicture(CBitmap* picture, CDrawContext* context, int x, int y, int w, int h, CPoint from = {}) {
    if (picture != nullptr) picture->draw(context, CRect{x, y, x + w, y + h}, from);
}

} // namespace

// Takes a reference on the font and on each picture listed below, which the destructor gives back.
// The panel picture goes to CControl as its background instead.
PanelCrowd::PanelCrowd(const CRect& area, EffectEditor& owner, CrowdEngine& crowd, const Pictures& pictures,
                       CFontRef helpFont)
    : CControl(area, nullptr, kTag, pictures.panel), editor(owner), engine(crowd), images(pictures),
      font(helpFont), help(area.width(), area.height(), guideText()) {
    for (CBitmap* picture : {images.dots, images.marker, images.timeAcross, images.timeUpwards, images.shiftUpwards,
                             images.panAcross, images.downArrow, images.upArrow})
        if (picture != nullptr) picture->remember();
    if (font != nullptr) font->remember();
    value = 1.0f;
}

PanelCrowd::~PanelCrowd() {
    // Stopped first, so that no tick reaches notify while the members are being torn down.
    timer.stop();
    // This list must match the one in the constructor, or a picture is released too often or
    // never.
    for (CBitmap* picture : {images.dots, images.marker, images.timeAcross, images.timeUpwards, images.shiftUpwards,
                             images.panAcross, images.downArrow, images.upArrow})
        if (picture != nullptr) picture->forget();
    if (font != nullptr) font->forget();
}

// Gives the centre of a member's dot, measured from the panel's corner. Vertical values are turned
// round with 1 - value because pixels count downwards, so a larger value sits higher.
CPoint PanelCrowd::memberPosition(const Program& program, int member, int displayMode, int width, int height) {
    const float pan = program.get(memberIndex(member, kPan));
    const float shift = program.get(memberIndex(member, kPitchShift));
    const float delay = program.get(memberIndex(member, kDelayTime));
    switch (displayMode) {
    case 1:
        return {axis(pan, width), axis(1.0f - delay, height)};
    case 2:
        return {axis(delay, width), axis(1.0f - shift, height)};
    default:
        return {axis(pan, width), axis(1.0f - shift, height)};
    }
}

// Rounds the population to a member number and shows the members up to and including it. A
// population of 0 gives 0 + 1 = 1, so one dot remains.
int PanelCrowd::shownMembers(const Program& program) {
    const int highest = static_cast<int>(static_cast<float>(kMemberCount) * program.get(kPopulation) + 0.5f);
    return std::clamp(highest + 1, 1, kMemberCount - 1);
}

// Returns the member whose dot is nearest to the point, or -1 if none is near enough. Hidden
// members cannot be picked.
int PanelCrowd::pick(const Program& program, int displayMode, int width, int height, CPoint where) {
    int nearest = -1;
    // The limit is compared with dx * dx + dy * dy, so kPickDistance is a squared distance in
    // pixels, and a dot exactly at the limit is not picked.
    int nearestDistance = kPickDistance;
    for (int member = 0; member < shownMembers(program); ++member) {
        const CPoint dot = memberPosition(program, member, displayMode, width, height);
        const int dx = dot.x - where.x;
        const int dy = dot.y - where.y;
        const int distance = dx * dx + dy * dy;
        // Only a strictly nearer dot replaces one found earlier: of equal distances the lower member wins.
        if (distance < nearestDistance) {
            nearest = member;
            nearestDistance = distance;
        }
    }
    return nearest;
}

void PanelCrowd::setMode(int newMode) {
    mode = newMode;
    // Leaving help while the button is held would otherwise let the timer go on scrolling a page
    // that is no longer shown.
    if (mode != kHelpMode) timer.stop();
    needsRebuild = true;
    setDirty();
}

// Passes over CControl's version, so the control's value has no say in whether the panel is
// redrawn.
bool PanelCrowd::isDirty() const {
    return CView::isDirty();
}

void PanelCrowd::draw(CDrawContext* context) {
    if (mode == kHelpMode) {
        const CPoint origin = context->getOffset();
        // HelpView draws from 0, 0, so the origin is moved to the panel's corner for the call and
        // put back afterwards.
        context->setOffset({origin.x + size.left, origin.y + size.top});
        help.draw(context, background, images.upArrow, images.downArrow, font);
        context->setOffset(origin);
    } else {
        drawCrowd(context);
    }
    setDirty(false);
}

// Draws what stays the same between pulses into the offscreen picture, whose own corner is 0, 0;
// the panel's position is added only when it is copied.
void PanelCrowd::rebuild() {
    needsRebuild = false;
    if (!offscreen) offscreen = std::make_unique<COffscreenContext>(getFrame(), size.width(), size.height());
    COffscreenContext* picture = offscreen.get();
    const int w = size.width();
    const int h = size.height();
    drawPicture(background, picture, 0, 0, w, h);
    const int displayMode = editor.getDisplayMode();
    CBitmap* across = displayMode == 2 ? images.timeAcross : images.panAcross;
    CBitmap* upwards = displayMode == 1 ? images.timeUpwards : images.shiftUpwards;
    if (across != nullptr)
        drawPicture(across, picture, kAcrossCaptionLeft, h - kAcrossCaptionFromBottom, across->getWidth(),
                    across->getHeight());
    if (upwards != nullptr)
        drawPicture(upwards, picture, kUpwardsCaptionLeft, h - kUpwardsCaptionBottomGap - upwards->getHeight(),
                    upwards->getWidth(), upwards->getHeight());
    const Program& program = engine.program();
    for (int member = 0; member < shownMembers(program); ++member) {
        const CPoint dot = memberPosition(program, member, displayMode, w, h);
        drawPicture(images.dots, picture, dot.x - kDotCorner.x, dot.y - kDotCorner.y, kDotWidth, kDotHeight);
    }
}

void PanelCrowd::drawCrowd(CDrawContext* context) {
    ++drawCount;
    // The pulse moves on at every second draw and starts again after the last entry of kPulse.
    if (drawCount % 2 == 0) pulseIndex = (pulseIndex + 1) % static_cast<int>(kPulse.size());
    if (needsRebuild || !offscreen) rebuild();
    offscreen->copyFrom(context, size);

    const int member = editor.getSelected();
    // The selection can lie above a lowered population; such a member has no dot, so nothing is
    // drawn over the field.
    if (member >= shownMembers(engine.program())) return;
    const CPoint dot =
        memberPosition(engine.program(), member, editor.getDisplayMode(), size.width(), size.height());
    const int x = size.left + dot.x;
    const int y = size.top + dot.y;
    if (images.marker != nullptr)
        images.marker->drawAlphaBlend(context,
                                      CRect{x - kMarkerCorner.x, y - kMarkerCorner.y, x - kMarkerCorner.x + kMarkerSize,
                                            y - kMarkerCorner.y + kMarkerSize},
                                      {}, kMarkerAlpha);
    const int pulse = kPulse[static_cast<std::size_t>(pulseIndex)];
    // The frames of the dot picture lie one below the other: a pulse of 2 starts reading at 2 * 19
    // = 38.
    drawPicture(images.dots, context, x - kDotCorner.x, y - kDotCorner.y, kDotWidth, kDotHeight,
                {0, pulse * kDotHeight});
}

CMouseEventResult PanelCrowd::onMouseDown(CPoint& where, const long& buttons) {
    if ((buttons & (kLButton | kRButton)) == 0) return kMouseEventNotHandled;
    const CPoint at = local(where);
    if (mode == kHelpMode) {
        help.mouseDown(at);
        timer.start();
        setDirty();
        return kMouseEventHandled;
    }
    const Program& program = engine.program();
    const int member = pick(program, editor.getDisplayMode(), size.width(), size.height(), at);
    // Stored even when it is -1, so that dragging after a press on empty ground moves nothing.
    grabbed = member;
    if (member < 0) return kMouseEventHandled;
    if (member != editor.getSelected()) {
        // The member number is sent as a fraction of kMemberCount, both to the engine and to the
        // editor.
        const float selected = static_cast<float>(member) / static_cast<float>(kMemberCount);
        engine.setValue(kPersonSelected, selected);
        editor.applyParameter(kPersonSelected, selected);
    }
    const CPoint dot = memberPosition(program, member, editor.getDisplayMode(), size.width(), size.height());
    // Keeps the dot at its distance from the pointer instead of jumping to it. With the dot at 100
    // and a press at 103 the offset is -3, and moving to 110 puts the dot at 107.
    grabOffset = {dot.x - at.x, dot.y - at.y};
    moveGrabbed(at);
    return kMouseEventHandled;
}

CMouseEventResult PanelCrowd::onMouseMoved(CPoint& where, const long& buttons) {
    if ((buttons & (kLButton | kRButton)) == 0) return kMouseEventNotHandled;
    const CPoint at = local(where);
    if (mode == kHelpMode) {
        help.mouseMoved(at);
        setDirty();
    } else if (grabbed >= 0) {
        moveGrabbed(at);
    }
    return kMouseEventHandled;
}

// grabbed keeps its value here; onMouseMoved ignores moves without a button, and the next press on
// the field sets it again.
CMouseEventResult PanelCrowd::onMouseUp(CPoint& /*where*/, const long& /*buttons*/) {
    timer.stop();
    help.mouseUp();
    return kMouseEventHandled;
}

// Turns the pointer back into the two fields shown by the current mode. grabbed must be a member
// number here, which both callers check.
void PanelCrowd::moveGrabbed(CPoint at) {
    const float g = along(at.x + grabOffset.x, size.width());
    const float h = 1.0f - along(at.y + grabOffset.y, size.height());
    struct Written {
        int field;
        float value;
    };
    Written written[2];
    switch (editor.getDisplayMode()) {
    case 1:
        written[0] = {kPan, g};
        written[1] = {kDelayTime, h};
        break;
    case 2:
        written[0] = {kDelayTime, g};
        written[1] = {kPitchShift, h};
        break;
    default:
        written[0] = {kPan, g};
        written[1] = {kPitchShift, h};
        break;
    }
    for (const Written& w : written) {
        const int index = memberIndex(grabbed, w.field);
        engine.program().set(index, w.value);
        editor.memberFieldDragged(index, w.value);
    }
    markForRedraw();
    setDirty();
}

CMessageResult PanelCrowd::notify(CBaseObject* sender, const char* message) {
    // The sender is compared as well as the text, so only this panel's timer scrolls the help.
    // Other messages go on to CControl.
    if (sender == &timer && message != nullptr && std::strcmp(message, CVSTGUITimer::kMsgTimer) == 0) {
        help.repeat();
        setDirty();
        return kMessageNotified;
    }
    return CControl::notify(sender, message);
}

} // namespace duskhall
