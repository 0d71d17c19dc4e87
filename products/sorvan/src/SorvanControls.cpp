/*
 * Adds the editor's own controls to the toolkit's: knobs drawn from a strip of frames with a
 * readout that appears under the pointer, a menu that reveals companion views on hover, arrows
 * that pass hover events to that menu, and an invisible click area. Readouts and companions go in
 * and out of the frame repeatedly while their owner holds a reference, so removal does not destroy
 * them. Hover and press handlers drive this.
 */
#include "products/sorvan/SorvanControls.h"

#include "platform/vstgui/CBitmap.h"
#include "platform/vstgui/CFrame.h"

#include <algorithm>

namespace sorvan {

namespace {

/** Adds a view to the frame, the caller keeping its own reference (the frame's is forgotten on removal). */
void addKept(CFrame* frame, CView* view) {
    view->remember();
    frame->addView(view);
}

// Compares pointers, so it finds this very view; the callers use it to avoid adding one twice,
// which would leave an extra reference and entry in the frame.
bool isIn(CFrame* frame, const CView* view) {
    const auto& views = frame->getViews();
    return std::find(views.begin(), views.end(), view) != views.end();
}

} // namespace

CMyKnob::CMyKnob(const CRect& knobSize, CControlListener* knobListener, long knobTag, CBitmap* bitmap,
                 CBitmap* handleBitmap, Formatter valueFormatter, const CPoint& bitmapOffset)
    : CKnob(knobSize, knobListener, knobTag, bitmap, handleBitmap, bitmapOffset), formatter(valueFormatter) {
    dragRange = kDragPixels;
}

// The frame count is raised to at least 1, so that subPixmaps - 1 is a valid last index. The
// readout belongs to the knob from creation and ignores the mouse, so it cannot take the pointer
// from what lies below.
CMyAnimKnob::CMyAnimKnob(const CRect& knobSize, CControlListener* knobListener, long knobTag, int frames,
                         CCoord frameHeight, CBitmap* bitmap, const CRect& readoutSize,
                         Formatter valueFormatter, CFontRef readoutFont)
    : CMyKnob(knobSize, knobListener, knobTag, bitmap, nullptr, valueFormatter),
      subPixmaps(std::max(frames, 1)), heightOfOneImage(frameHeight),
      readout(new CParamDisplay(readoutSize)) {
    readout->setTransparency(true);
    readout->setMouseEnabled(false);
    readout->setStringConvert(valueFormatter);
    readout->setFont(readoutFont);
    readout->setStyle(kNoFrame);
}

CMyAnimKnob::~CMyAnimKnob() {
    // Gives up the knob's reference instead of deleting, as the frame may still hold one while the
    // readout is visible.
    readout->forget();
}

// Maps the value to a frame of the strip, rounding down. With 101 frames and a range of 0 to 1,
// 0.375 gives 37.5 and so frame 37, or 63 when inverted. An empty range shows the first frame,
// avoiding a division by zero.
int CMyAnimKnob::frameOfValue() const {
    const float span = vmax - vmin;
    const float normalized = span != 0.0f ? std::clamp((value - vmin) / span, 0.0f, 1.0f) : 0.0f;
    const int shown =
        std::clamp(static_cast<int>(normalized * static_cast<float>(subPixmaps - 1)), 0, subPixmaps - 1);
    return inverseBitmap ? subPixmaps - 1 - shown : shown;
}

void CMyAnimKnob::draw(CDrawContext* context) {
    if (background != nullptr)
        background->draw(context, size, {offset.x, offset.y + frameOfValue() * heightOfOneImage});
    setDirty(false);
}

void CMyAnimKnob::showReadout(bool isShown) {
    if (frame == nullptr || isShown == readoutShown) return;
    readoutShown = isShown;
    if (isShown) {
        if (!isIn(frame, readout)) addKept(frame, readout);
    } else {
        frame->removeView(readout);
    }
}

CMouseEventResult CMyAnimKnob::onMouseDown(CPoint& where, const long& buttons) {
    const CMouseEventResult result = CMyKnob::onMouseDown(where, buttons);
    // Shown only if the base knob took the press, so a click it declines does not bring up the
    // readout.
    if (result != kMouseEventNotHandled) showReadout(true);
    return result;
}

CMouseEventResult CMyAnimKnob::onMouseUp(CPoint& where, const long& buttons) {
    // Hidden on release even if the pointer is still over the knob; it returns at the next enter
    // or press.
    showReadout(false);
    return CMyKnob::onMouseUp(where, buttons);
}

CMouseEventResult CMyAnimKnob::onMouseEntered(CPoint& /*where*/, const long& /*buttons*/) {
    showReadout(true);
    return kMouseEventHandled;
}

CMouseEventResult CMyAnimKnob::onMouseExited(CPoint& /*where*/, const long& /*buttons*/) {
    showReadout(false);
    return kMouseEventHandled;
}

CMyOptionMenu::CMyOptionMenu(const CRect& menuSize, CControlListener* menuListener, long menuTag,
                             CBitmap* bitmap, CBitmap* bitmapWhenClicked, const long menuStyle)
    : COptionMenu(menuSize, menuListener, menuTag, bitmap, bitmapWhenClicked, menuStyle) {}

CMyOptionMenu::~CMyOptionMenu() {
    for (CView* companion : companions)
        if (companion != nullptr) companion->forget();
}

// The menu takes its own reference to both views, so the caller may forget its own afterwards.
// Null is allowed for either.
void CMyOptionMenu::setCompanions(CView* first, CView* second) {
    for (CView*& companion : companions)
        if (companion != nullptr) companion->forget();
    companions[0] = first;
    companions[1] = second;
    for (CView* companion : companions)
        if (companion != nullptr) companion->remember();
}

CMouseEventResult CMyOptionMenu::onMouseEntered(CPoint& /*where*/, const long& /*buttons*/) {
    if (frame == nullptr) return kMouseEventHandled;
    for (CView* companion : companions)
        if (companion != nullptr && !isIn(frame, companion)) addKept(frame, companion);
    companionsShown = true;
    return kMouseEventHandled;
}

// Moving onto a companion counts as staying. With the editor's left arrow at 23 to 33 across and 3
// to 19 down, a pointer at 28, 10 keeps both arrows in place.
CMouseEventResult CMyOptionMenu::onMouseExited(CPoint& where, const long& /*buttons*/) {
    if (frame == nullptr) return kMouseEventHandled;
    for (CView* companion : companions)
        if (companion != nullptr && companion->getViewSize().pointInside(where)) return kMouseEventHandled;
    // The frame forgets its references; the menu's keep the companions.
    for (CView* companion : companions)
        if (companion != nullptr) frame->removeView(companion);
    companionsShown = false;
    return kMouseEventHandled;
}

CMyKickButton::CMyKickButton(const CRect& buttonSize, CControlListener* buttonListener, long buttonTag,
                             CCoord frameHeight, CBitmap* bitmap, const CPoint& bitmapOffset)
    : CKickButton(buttonSize, buttonListener, buttonTag, frameHeight, bitmap, bitmapOffset) {}

// An arrow lies over the menu and gets the pointer's events in its place. Passing them on lets the
// menu hide the arrows when the pointer leaves through one of them.
CMouseEventResult CMyKickButton::onMouseEntered(CPoint& where, const long& buttons) {
    return menu != nullptr ? menu->onMouseEntered(where, buttons) : kMouseEventNotHandled;
}

CMouseEventResult CMyKickButton::onMouseExited(CPoint& where, const long& buttons) {
    return menu != nullptr ? menu->onMouseExited(where, buttons) : kMouseEventNotHandled;
}

CClickArea::CClickArea(const CRect& areaSize, CControlListener* areaListener, long areaTag)
    : CControl(areaSize, areaListener, areaTag) {
    setTransparency(true);
}

void CClickArea::draw(CDrawContext* /*context*/) {
    // Nothing is painted, but the flag must still be cleared or the area would keep asking for a
    // redraw.
    setDirty(false);
}

// Reports 1 on the press and 0 on the release, so a listener can choose which of them to act on.
// Other buttons are left to other views.
CMouseEventResult CClickArea::onMouseDown(CPoint& /*where*/, const long& buttons) {
    if ((buttons & kLButton) == 0 || !mouseEnabled) return kMouseEventNotHandled;
    value = 1.0f;
    reportValue();
    return kMouseEventHandled;
}

CMouseEventResult CClickArea::onMouseUp(CPoint& /*where*/, const long& /*buttons*/) {
    value = 0.0f;
    reportValue();
    return kMouseEventHandled;
}

} // namespace sorvan
