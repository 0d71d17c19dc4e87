// The toolkit's scroll bars: layout, thumbs, scrolling by presses, drags, the wheel and ticks, the record and
// drawing.
#include "kv70/toolkit/Detail/ScrollablePane.h"

#include <algorithm>
#include <cstdlib>

#include "kv70/platform/Region.h"
#include "kv70/platform/Stream.h"
#include "kv70/toolkit/ResourceManager.h"
#include "kv70/window/EventTarget.h"
#include "kv70/window/Picture.h"
#include "kv70/window/WindowEvents.h"

namespace Vesk::DETAIL {

using Zh::Zbl::Point;
using Zh::Zbl::Rect;
using Zh::Zbl::Region;

namespace {

// Index order of the margin and inset arrays, and also the order in which the record stores their
// sides.
constexpr std::int32_t kLeft = 0;
constexpr std::int32_t kTop = 1;
constexpr std::int32_t kRight = 2;
constexpr std::int32_t kBottom = 3;
constexpr std::int32_t kCaptureLost = 100001;

// This and isRepeatState test ranges, so the enumeration must keep the four line states directly
// before the four page states, with nothing else in between.
bool isPageState(std::int32_t state) {
    return state >= ScrollablePane::kPageLeft && state <= ScrollablePane::kPageDown;
}

bool isRepeatState(std::int32_t state) {
    return state >= ScrollablePane::kLineLeft && state <= ScrollablePane::kPageDown;
}

// Halves each colour channel and keeps the top byte: 0xFF804020 gives 0xFF402010. The mask removes
// the bit that the shift carries from one channel into the next.
std::uint32_t outlineOf(std::uint32_t colour) {
    return (colour & 0xFF000000u) | ((colour >> 1) & 0x7F7F7Fu);
}

} // namespace

// The two tracks are not in this list and keep the look that a panel item starts with.
ScrollablePane::ScrollablePane(const Rect& owner) : outer(owner) {
    for (Item item : {kHorizontalThumb, kVerticalThumb, kLeftArrow, kRightArrow, kUpArrow, kDownArrow,
                      kCorner, kSecondLeftArrow, kSecondRightArrow, kSecondUpArrow, kSecondDownArrow})
        setItemLook(item, PanelItem::kColour, kForeground);
}

void ScrollablePane::setItemLook(Item item, std::int32_t type, std::uint32_t colour) {
    items[item].setType(type);
    items[item].setColour(colour);
}

// Recolours the thumbs and arrows only. The corner started with the same colour but is not changed
// here.
void ScrollablePane::setForegroundColour(std::uint32_t colour) {
    for (Item item : {kHorizontalThumb, kVerticalThumb, kLeftArrow, kRightArrow, kUpArrow, kDownArrow,
                      kSecondLeftArrow, kSecondRightArrow, kSecondUpArrow, kSecondDownArrow})
        items[item].setColour(colour);
}

// ---- Margins and insets ----

namespace {
bool setSide(std::int32_t& side, std::int32_t value) {
    // A negative value is refused and an equal one ignored. Both return false, so the callers skip
    // the new layout and the redraw.
    if (value < 0 || value == side) return false;
    side = value;
    return true;
}
} // namespace

void ScrollablePane::setOuterMarginTop(std::int32_t value) {
    if (setSide(outerMargin[kTop], value)) {
        layout();
        invalidate();
    }
}

void ScrollablePane::setOuterMarginBottom(std::int32_t value) {
    if (setSide(outerMargin[kBottom], value)) {
        layout();
        invalidate();
    }
}

void ScrollablePane::setOuterMarginLeft(std::int32_t value) {
    if (setSide(outerMargin[kLeft], value)) {
        layout();
        invalidate();
    }
}

void ScrollablePane::setOuterMarginRight(std::int32_t value) {
    if (setSide(outerMargin[kRight], value)) {
        layout();
        invalidate();
    }
}

void ScrollablePane::setOuterMargins(std::int32_t value) {
    bool changed = false;
    // setSide stands before the || so that it runs for each side; the other way round, the first
    // change would cut off the rest.
    for (std::int32_t& side : outerMargin)
        changed = setSide(side, value) || changed;
    if (changed) {
        layout();
        invalidate();
    }
}

// Only stores the values, without the range check or new layout that the outer margins get. They
// take effect at the next layout; the same holds for setBarMargins.
void ScrollablePane::setViewportInset(std::int32_t left, std::int32_t top, std::int32_t right,
                                      std::int32_t bottom) {
    viewportInset[kLeft] = left;
    viewportInset[kTop] = top;
    viewportInset[kRight] = right;
    viewportInset[kBottom] = bottom;
}

void ScrollablePane::setBarMargins(std::int32_t left, std::int32_t top, std::int32_t right,
                                   std::int32_t bottom) {
    barMargin[kLeft] = left;
    barMargin[kTop] = top;
    barMargin[kRight] = right;
    barMargin[kBottom] = bottom;
}

// ---- Layout ----

void ScrollablePane::layout() {
    // Decides which bars are shown, then derives the viewport, the strips, the offset and the
    // thumbs, in that order. Mode 2 shows a bar in any case and mode 1 only when the content does
    // not fit; a bar with another mode stays hidden.
    const Point content = getContentSize();
    const Rect area{outer.left + outerMargin[kLeft], outer.top + outerMargin[kTop],
                    outer.right - outerMargin[kRight], outer.bottom - outerMargin[kBottom]};
    verticalShown = verticalMode == 2;
    horizontalShown = horizontalMode == 2;
    std::int32_t width = area.width() - viewportInset[kLeft] - viewportInset[kRight];
    std::int32_t height = area.height() - viewportInset[kTop] - viewportInset[kBottom];
    if (verticalMode == 1 && height < content.y) verticalShown = true;
    if (verticalShown) width -= thickness;
    // Tested after the vertical bar has taken its width. Content 95 wide fits an area of 100, but
    // with a vertical bar 10 thick only 90 are left and the horizontal bar appears as well.
    if (horizontalMode == 1 && width < content.x) horizontalShown = true;
    if (horizontalShown) height -= thickness;
    // The horizontal bar may be what makes the height too small: content 115 high fits 120 but not
    // 110. The vertical bar is then added late. The horizontal one is already shown, so no further
    // round is needed.
    if (verticalMode == 1 && !verticalShown && horizontalShown && height < content.y) {
        verticalShown = true;
        width -= thickness;
    }
    viewport = {area.left + viewportInset[kLeft], area.top + viewportInset[kTop],
                area.left + viewportInset[kLeft] + width, area.top + viewportInset[kTop] + height};

    // The corner square is set aside when both bars meet, or next to a single bar when cornerMode
    // is 2. The strips are shortened by it so that they do not run underneath.
    const bool corner =
        (verticalShown && horizontalShown) || (cornerMode == 2 && (verticalShown || horizontalShown));
    const std::int32_t cornerX = corner || horizontalShown ? thickness : 0;
    const std::int32_t cornerY = corner || verticalShown ? thickness : 0;
    // Emptied first, because the drawing code skips empty rectangles and the parts of a hidden bar
    // must not keep their old places.
    for (Rect& rect : rects)
        rect = {};
    if (verticalShown)
        layoutBar(true, {area.right - thickness, area.top, area.right, area.bottom - (corner ? cornerY : 0)});
    if (horizontalShown)
        layoutBar(false,
                  {area.left, area.bottom - thickness, area.right - (corner ? cornerX : 0), area.bottom});
    if (corner) rects[kCorner] = {area.right - thickness, area.bottom - thickness, area.right, area.bottom};
    // A larger viewport or smaller content can leave the old offset out of range. It is corrected
    // before the thumbs, whose position is computed from it.
    clampOffset();
    layoutThumbs();
}

// Places one bar's arrows by arrowStyle and gives the rest of the strip to the track. Style 1 has
// one arrow at each end, style 2 both at the far end, style 3 an outer arrow at each end plus an
// inner pair at the far end; any other style has none.
void ScrollablePane::layoutBar(bool vertical, const Rect& strip) {
    Rect track{strip.left + barMargin[kLeft], strip.top + barMargin[kTop], strip.right - barMargin[kRight],
               strip.bottom - barMargin[kBottom]};
    const Item first = vertical ? kUpArrow : kLeftArrow;
    const Item second = vertical ? kDownArrow : kRightArrow;
    const Item firstOuter = vertical ? kSecondUpArrow : kSecondLeftArrow;
    const Item secondOuter = vertical ? kSecondDownArrow : kSecondRightArrow;
    const auto squareAt = [&](std::int32_t along) {
        return vertical ? Rect{strip.left, along, strip.left + thickness, along + thickness}
                        : Rect{along, strip.top, along + thickness, strip.top + thickness};
    };
    const std::int32_t begin = vertical ? strip.top : strip.left;
    const std::int32_t end = vertical ? strip.bottom : strip.right;
    // References into track, so that one set of formulas serves both directions.
    std::int32_t& trackBegin = vertical ? track.top : track.left;
    std::int32_t& trackEnd = vertical ? track.bottom : track.right;
    const std::int32_t room = thickness + arrowSpacing;
    switch (arrowStyle) {
    case 1:
        rects[first] = squareAt(begin);
        rects[second] = squareAt(end - thickness);
        // The arrow's room and the bar margin are not added together; the larger of the two
        // decides where the track begins.
        trackBegin = std::max(trackBegin, begin + room);
        trackEnd = std::min(trackEnd, end - room);
        break;
    case 2:
        // With a thickness of 16, a spacing of 2 and a strip ending at 200, room is 18: the second
        // arrow starts at 184, the first at 166, and the track ends at 164 or before.
        rects[second] = squareAt(end - thickness);
        rects[first] = squareAt(end - thickness - room);
        trackEnd = std::min(trackEnd, end - 2 * room);
        break;
    case 3:
        rects[firstOuter] = squareAt(begin);
        rects[secondOuter] = squareAt(end - thickness);
        // The inner pair sits inside the outer arrow. With the same numbers as in style 2, the
        // arrows start at 184, 166 and 148, and the track ends at 146 or before.
        rects[second] = squareAt(end - thickness - room);
        rects[first] = squareAt(end - thickness - 2 * room);
        trackBegin = std::max(trackBegin, begin + room);
        trackEnd = std::min(trackEnd, end - 3 * room);
        break;
    default:
        break;
    }
    rects[vertical ? kVerticalTrack : kHorizontalTrack] = track;
}

// Offsets are zero or negative: they are what is added to the content's position. A view of 100
// over content of 250 allows -150 to 0, and content that fits is held at 0.
void ScrollablePane::clampOffset() {
    const Point content = getContentSize();
    const auto clamp = [](std::int32_t value, std::int32_t view, std::int32_t extent) {
        return extent > view ? std::clamp(value, view - extent, 0) : 0;
    };
    offset = {clamp(offset.x, viewport.width(), content.x), clamp(offset.y, viewport.height(), content.y)};
}

void ScrollablePane::layoutThumbs() {
    if (verticalShown) layoutThumb(true);
    if (horizontalShown) layoutThumb(false);
}

void ScrollablePane::layoutThumb(bool vertical) {
    const Rect& track = rects[vertical ? kVerticalTrack : kHorizontalTrack];
    Rect& thumb = rects[vertical ? kVerticalThumb : kHorizontalThumb];
    const std::int32_t along = thumbInset.x;
    const std::int32_t across = thumbInset.y;
    // The thumb starts out filling the track less its insets; the length and the position are then
    // cut down from that.
    thumb = vertical
                ? Rect{track.left + across, track.top + along, track.right - across, track.bottom - along}
                : Rect{track.left + along, track.top + across, track.right - along, track.bottom - across};
    const Point content = getContentSize();
    const std::int32_t view = vertical ? viewport.height() : viewport.width();
    // With no visible room there is no ratio to compute, and the thumb keeps filling the track.
    if (view <= 0) return;
    const std::int32_t extent = vertical ? content.y : content.x;
    const std::int32_t minimum = vertical ? minimumThumbY : minimumThumbX;
    const std::int32_t length = vertical ? thumb.height() : thumb.width();
    // The thumb's share of the track is the view's share of the content: a view of 100 over 400 on
    // a track of 200 gives 50. The result is raised to the minimum but never beyond the track.
    std::int32_t thumbLength =
        extent <= 0 ? length : static_cast<std::int32_t>(static_cast<double>(view) / extent * length);
    thumbLength = std::min(std::max(thumbLength, minimum), length);
    // A track shorter than the smallest thumb shows no thumb at all.
    if (length < minimum) thumbLength = 0;
    const std::int32_t scrolled = vertical ? offset.y : offset.x;
    // Maps the scroll range onto the track left free by the thumb. With a thumb of 50 on a track
    // of 200, a view of 100 and content of 400, an offset of -150 moves it by 150 * 150 / 300 =
    // 75. The product is 64 bits wide, since large content could overflow 32.
    const std::int32_t moved =
        extent > view ? static_cast<std::int32_t>(
                            -(static_cast<std::int64_t>(scrolled) * (length - thumbLength) / (extent - view)))
                      : 0;
    if (vertical) {
        thumb.top += moved;
        thumb.bottom = thumb.top + thumbLength;
    } else {
        thumb.left += moved;
        thumb.right = thumb.left + thumbLength;
    }
}

void ScrollablePane::scrollTo(std::int32_t x, std::int32_t y, bool unclamped) {
    const Point before = offset;
    offset = {x, y};
    if (!unclamped) clampOffset();
    // Compared after clamping, so scrolling further at either end neither moves the thumbs nor
    // causes a redraw.
    if (offset == before) return;
    layoutThumbs();
    invalidate();
}

// ---- Input ----

bool ScrollablePane::hitThumb(Item thumb, bool vertical, Point point) const {
    Rect hit = rects[thumb];
    const std::int32_t length = vertical ? hit.height() : hit.width();
    // A short thumb is hard to hit, so it is treated as kHitLength long about its middle: one that
    // is 4 too short gains 2 at each end. The drawn rectangle is not changed.
    if (length < kHitLength) {
        const std::int32_t grow = (kHitLength - length) / 2;
        if (vertical) {
            hit.top -= grow;
            hit.bottom = hit.top + kHitLength;
        } else {
            hit.left -= grow;
            hit.right = hit.left + kHitLength;
        }
    }
    return hit.contains(point);
}

// Begins one press and stores what the later move, tick and release events need. Drags remember
// the offset they started from, line and page presses step at once and then repeat, and the
// remaining states only take the mouse and redraw until release acts on them.
void ScrollablePane::start(std::int32_t newState, Point point, std::uint32_t modifiers) {
    state = newState;
    pressPoint = point;
    shiftHeld = (modifiers & Zh::Rwo::kShiftBit) != 0;
    if (newState == kDragHorizontal || newState == kDragVertical) {
        pressOffset = offset;
        captureMouse();
        // Ctrl at the press selects the fine drag, which reports shares through fineDragX and
        // fineDragY instead of scrolling. actionStarted is not called for it, and its end is
        // reported by fineDragEnded.
        fineDrag = (modifiers & Zh::Rwo::kCtrlBit) != 0;
        if (!fineDrag) actionStarted(newState);
        return;
    }
    if (isRepeatState(newState)) {
        // Steps are added to the offset, which falls from 0 as the view moves on. So left and up
        // are positive, right and down negative.
        switch (newState) {
        case kLineLeft:
            step = {lineStepX(), 0};
            break;
        case kLineRight:
            step = {-lineStepX(), 0};
            break;
        case kLineUp:
            step = {0, lineStepY()};
            break;
        case kLineDown:
            step = {0, -lineStepY()};
            break;
        case kPageLeft:
            step = {viewport.width(), 0};
            break;
        case kPageRight:
            step = {-viewport.width(), 0};
            break;
        case kPageUp:
            step = {0, viewport.height()};
            break;
        default:
            step = {0, -viewport.height()};
            break;
        }
        actionStarted(newState);
        // The first step comes with the press itself; the timer waits kRepeatDelay ticks before it
        // adds more.
        stepOnce();
        captureMouse();
        countdown = kRepeatDelay;
        repeatStarted(0, 1);
        return;
    }
    captureMouse();
    invalidate();
}

void ScrollablePane::stepOnce() {
    const Point by = currentStep();
    scrollTo(offset.x + by.x, offset.y + by.y, false);
}

// Tells when a held page press has brought the thumb's leading edge to the pointer, so that
// repeating stops there instead of running on to the end of the track.
bool ScrollablePane::thumbReachedPress() const {
    const Rect& vertical = rects[kVerticalThumb];
    const Rect& horizontal = rects[kHorizontalThumb];
    switch (state) {
    case kPageUp:
        return vertical.top <= pressPoint.y;
    case kPageDown:
        return vertical.bottom >= pressPoint.y;
    case kPageLeft:
        return horizontal.left <= pressPoint.x;
    case kPageRight:
        return horizontal.right >= pressPoint.x;
    default:
        return false;
    }
}

bool ScrollablePane::release() {
    // Without a press in progress there is nothing to end, and false lets the caller treat the
    // event as not handled.
    if (state == kIdle) return false;
    releaseMouse();
    const std::int32_t ended = state;
    // Set before the callbacks below, so that code they run already finds the pane idle; the local
    // copy tells which action has ended.
    state = kIdle;
    if (ended == kDragHorizontal || ended == kDragVertical) {
        if (fineDrag)
            fineDragEnded();
        else
            released();
        fineDrag = false;
        return true;
    }
    // Relies on the plus states being numbered after the drag, line and page states. They act only
    // here, on release, while line and page presses have already scrolled and just report their
    // end.
    if (ended >= kPlusLeft) {
        switch (ended) {
        case kPlusLeft:
            leftPlusReleased();
            break;
        case kPlusRight:
            rightPlusReleased();
            break;
        case kPlusUp:
            upPlusReleased();
            break;
        default:
            downPlusReleased();
            break;
        }
    } else {
        repeatEnded(0);
        released();
    }
    layoutThumbs();
    invalidate();
    return true;
}

bool ScrollablePane::handleEvent(std::int32_t eventId, void* payload) {
    switch (eventId) {
    case Zh::Rwo::kMouseButtonEvent: {
        const auto& mouse = *static_cast<const Zh::Rwo::MouseEvent*>(payload);
        if (mouse.button != Zh::Rwo::kLeftButton) return false;
        if (mouse.action == 2) return release();
        const Point at{mouse.x, mouse.y};
        // The same inner arrows scroll by lines in style 1 and act as plus buttons in the other
        // styles, where the outer arrows of style 3 do the line scrolling.
        const bool lines = arrowStyle == 1;
        if (verticalShown) {
            if (rects[kVerticalTrack].contains(at)) {
                // The thumb is tried before the page areas, using its widened hit area. A press
                // elsewhere on the track pages towards the pointer.
                if (hitThumb(kVerticalThumb, true, at))
                    start(kDragVertical, at, mouse.modifiers);
                else
                    start(at.y < rects[kVerticalThumb].top ? kPageUp : kPageDown, at, mouse.modifiers);
                return true;
            }
            if (rects[kDownArrow].contains(at)) return start(lines ? kLineDown : kPlusDown, at, 0), true;
            if (rects[kSecondDownArrow].contains(at)) return start(kLineDown, at, 0), true;
            if (rects[kUpArrow].contains(at)) return start(lines ? kLineUp : kPlusUp, at, 0), true;
            if (rects[kSecondUpArrow].contains(at)) return start(kLineUp, at, 0), true;
        }
        if (horizontalShown) {
            if (rects[kHorizontalTrack].contains(at)) {
                if (hitThumb(kHorizontalThumb, false, at))
                    start(kDragHorizontal, at, mouse.modifiers);
                else
                    start(at.x < rects[kHorizontalThumb].left ? kPageLeft : kPageRight, at, mouse.modifiers);
                return true;
            }
            if (rects[kRightArrow].contains(at)) return start(lines ? kLineRight : kPlusRight, at, 0), true;
            if (rects[kSecondRightArrow].contains(at)) return start(kLineRight, at, 0), true;
            if (rects[kLeftArrow].contains(at)) return start(lines ? kLineLeft : kPlusLeft, at, 0), true;
            if (rects[kSecondLeftArrow].contains(at)) return start(kLineLeft, at, 0), true;
        }
        // The corner swallows the press without starting anything, so it does not reach what lies
        // behind the bars.
        return rects[kCorner].contains(at);
    }
    case Zh::Rwo::kMouseMoveEvent: {
        if (state != kDragHorizontal && state != kDragVertical) return false;
        const auto& move = *static_cast<const Zh::Rwo::MouseMoveEvent*>(payload);
        const bool shift = (move.modifiers & Zh::Rwo::kShiftBit) != 0;
        // Shift changes the scale of the whole distance since the press. Pressing or releasing it
        // therefore starts a new reference at the current place, or the content would jump.
        if (!fineDrag && shift != shiftHeld) {
            pressOffset = offset;
            pressPoint = {move.x, move.y};
        }
        shiftHeld = shift;
        const bool vertical = state == kDragVertical;
        // Taken as press minus pointer, because dragging towards the end has to make the offset
        // smaller.
        double moved = vertical ? pressPoint.y - move.y : pressPoint.x - move.x;
        if (shift) moved *= 0.1;
        const Point content = getContentSize();
        const std::int32_t view = vertical ? viewport.height() : viewport.width();
        const std::int32_t extent = vertical ? content.y : content.x;
        if (fineDrag) {
            const double share = extent > 0 ? moved / extent * (shift ? 0.05 : 1.0) : 0.0;
            if (vertical ? fineDragY(share) : fineDragX(share)) invalidate();
            return true;
        }
        // A drag covers content in proportion to the extent: with a view of 100 over 400 the ratio
        // is 0.25, so moving 20 down changes the offset by -80, or by -8 with Shift held. Content
        // that fits uses 1.0, and scrollTo then clamps the offset to 0.
        const double ratio = extent > view && extent > 0 ? static_cast<double>(view) / extent : 1.0;
        const auto by = static_cast<std::int32_t>(moved / ratio);
        // Counted from the offset at the press and not from the last move, so rounding does not
        // add up over a long drag.
        if (vertical)
            scrollTo(pressOffset.x, pressOffset.y + by, false);
        else
            scrollTo(pressOffset.x + by, pressOffset.y, false);
        return true;
    }
    case Zh::Rwo::kTimerEvent:
        // The countdown starts at kRepeatDelay and is set back to 1 after each full run, so the
        // first repeat waits and later ones come on every tick.
        if (--countdown > 0) return true;
        if (isRepeatState(state)) {
            // The press stays active while the thumb is at the pointer: the tick is used up
            // without a step, and the check is made again on the next one.
            if (isPageState(state) && thumbReachedPress()) {
                countdown = 1;
                return true;
            }
            stepOnce();
        }
        countdown = 1;
        return true;
    case Zh::Rwo::kWheelEvent: {
        const auto& wheel = *static_cast<const Zh::Rwo::WheelEvent*>(payload);
        // Ctrl turns line steps into page steps, a page being the viewport's size in the wheel's
        // direction.
        const bool page = (wheel.modifiers & Zh::Rwo::kCtrlBit) != 0;
        const bool forward = wheel.delta > 0;
        Point unit;
        if (wheel.vertical != 0)
            unit = {0, page ? viewport.height() : lineStepY()};
        else
            unit = {page ? viewport.width() : lineStepX(), 0};
        if (!forward) unit = {-unit.x, -unit.y};
        // The amount scales with the wheel's delta, so half a notch with a line step of 20 scrolls
        // 10. The sign was already applied to the unit, and multiplying in 64 bits before the
        // division keeps the fraction without overflow.
        const std::int32_t notches = std::abs(wheel.delta);
        scrollTo(offset.x + static_cast<std::int32_t>(static_cast<std::int64_t>(unit.x) * notches /
                                                      Zh::Rwo::kWheelNotch),
                 offset.y + static_cast<std::int32_t>(static_cast<std::int64_t>(unit.y) * notches /
                                                      Zh::Rwo::kWheelNotch),
                 false);
        return true;
    }
    // Losing the capture ends the press just as a button release does, so the pane is not left
    // dragging or repeating.
    case kCaptureLost:
        return release();
    default:
        return false;
    }
}

// ---- Drawing ----

void ScrollablePane::drawBar(Zh::Rwo::Picture& picture, bool vertical) {
    for (Item item :
         {vertical ? kVerticalTrack : kHorizontalTrack, vertical ? kVerticalThumb : kHorizontalThumb}) {
        const Rect& rect = rects[item];
        if (rect.isEmpty()) continue;
        const PanelItem& look = items[item];
        // A plain colour gets a filled box with an outline at half its brightness. Pictures draw
        // themselves, and an item of type kNone stays unpainted.
        if (look.getType() == PanelItem::kColour) {
            picture.fillRect(rect.left, rect.top, rect.width(), rect.height(), look.getColour());
            picture.drawRect(rect.left, rect.top, rect.width(), rect.height(), outlineOf(look.getColour()));
        } else if (look.getType() != PanelItem::kNone) {
            look.draw(picture, rect, 0, rect);
        }
    }
}

void ScrollablePane::drawArrows(Zh::Rwo::Picture& picture, bool vertical) {
    const Item arrows[] = {vertical ? kUpArrow : kLeftArrow, vertical ? kDownArrow : kRightArrow,
                           vertical ? kSecondUpArrow : kSecondLeftArrow,
                           vertical ? kSecondDownArrow : kSecondRightArrow};
    const std::uint32_t trackColour = items[vertical ? kVerticalTrack : kHorizontalTrack].getColour();
    for (Item item : arrows) {
        const Rect& rect = rects[item];
        if (rect.isEmpty()) continue;
        const PanelItem& look = items[item];
        if (look.getType() != PanelItem::kColour) {
            // Frame 1 is used for each pictured arrow of the bar while any press is in progress,
            // not just for the one under the pointer.
            look.draw(picture, rect, state != kIdle ? 1 : 0, rect);
            continue;
        }
        picture.fillRect(rect.left, rect.top, rect.width(), rect.height(), trackColour);
        picture.drawRect(rect.left, rect.top, rect.width(), rect.height(), look.getColour());
        // Depends on the item order, in which the inner arrows come no later than kDownArrow and
        // the second ones after it. Only inner arrows in styles 2 and 3 carry a sign: up and left
        // a plus, down and right just the horizontal stroke.
        const bool plusButton = arrowStyle >= 2 && item <= kDownArrow;
        if (!plusButton) continue;
        const std::int32_t middleX = rect.left + rect.width() / 2;
        const std::int32_t middleY = rect.top + rect.height() / 2;
        picture.drawHorizontalLine(rect.left + 3, middleY, rect.width() - 6, look.getColour());
        if (item == kUpArrow || item == kLeftArrow)
            picture.drawVerticalLine(middleX, rect.top + 3, rect.height() - 6, look.getColour());
    }
}

void ScrollablePane::drawCorner(Zh::Rwo::Picture& picture) {
    const Rect& rect = rects[kCorner];
    if (rect.isEmpty()) return;
    const PanelItem& look = items[kCorner];
    if (look.getType() == PanelItem::kColour)
        picture.fillRect(rect.left, rect.top, rect.width(), rect.height(), look.getColour());
    else if (look.getType() != PanelItem::kNone)
        look.draw(picture, rect, 0, rect);
}

void ScrollablePane::drawBars(Zh::Rwo::Picture& picture, const Region& region) {
    const Rect& bounds = region.getBounds();
    for (const bool vertical : {true, false}) {
        if (!(vertical ? verticalShown : horizontalShown)) continue;
        Rect bar = rects[vertical ? kVerticalTrack : kHorizontalTrack];
        if (bar.intersects(bounds)) drawBar(picture, vertical);
        // The arrows lie outside the track's rectangle, so they are drawn even when the track
        // itself needs no update.
        if (arrowStyle != 0) drawArrows(picture, vertical);
    }
    if (!rects[kCorner].isEmpty() && rects[kCorner].intersects(bounds)) drawCorner(picture);
}

// ---- Resources and record ----

void ScrollablePane::loadResources(ResourceManager* manager) {
    PictureManager* pictures = manager != nullptr ? manager->getPictureManager() : nullptr;
    for (PanelItem& item : items)
        item.load(pictures, 0);
    // The nine-part thumbs' border sizes are not known to the panel items here: the minimum stays 4.
    minimumThumbX = std::max(minimumThumbX, 4);
    minimumThumbY = std::max(minimumThumbY, 4);
    // Comes after the minimum thumb sizes are raised, because the thumbs are measured with them.
    layout();
}

void ScrollablePane::unloadResources(ResourceManager* manager) {
    PictureManager* pictures = manager != nullptr ? manager->getPictureManager() : nullptr;
    for (PanelItem& item : items)
        item.unload(pictures);
    for (std::int32_t& side : outerMargin)
        side = 0;
}

bool ScrollablePane::read(Zh::Zbl::Stream& stream) {
    const std::int32_t version = stream.readInt32();
    if (!stream.isGood() || version != 1) return false;
    // The items come first in the record, and only the first kRecordItems of them are stored;
    // write uses the same count.
    for (std::int32_t i = 0; i < kRecordItems; ++i)
        if (!items[i].read(stream)) return false;
    // Sizes and modes are taken only when all of them are sane, so that a bad record leaves the layout as it
    // was.
    std::int32_t words[20];
    // The 20 words are thickness, arrow spacing, two thumb insets, four bar margins, four outer
    // margins, four viewport insets, arrow style and three modes. write must keep this order.
    for (std::int32_t& word : words)
        word = stream.readInt32();
    if (!stream.isGood()) return false;
    constexpr std::int32_t kLargestSize = 4096;
    // The first 16 words are sizes from 0 to 4096. Word 16, the arrow style, may be 0 to 3, and
    // the three modes 0 to 2, matching the cases that layout and layoutBar tell apart.
    for (std::int32_t i = 0; i < 16; ++i)
        if (words[i] < 0 || words[i] > kLargestSize) return false;
    if (words[16] < 0 || words[16] > 3) return false;
    for (std::int32_t i = 17; i < 20; ++i)
        if (words[i] < 0 || words[i] > 2) return false;
    // Only the fields are set here. The rectangles change at the next layout, for instance the one
    // at the end of loadResources.
    thickness = words[0];
    arrowSpacing = words[1];
    thumbInset = {words[2], words[3]};
    std::copy(words + 4, words + 8, barMargin);
    std::copy(words + 8, words + 12, outerMargin);
    std::copy(words + 12, words + 16, viewportInset);
    arrowStyle = words[16];
    verticalMode = words[17];
    horizontalMode = words[18];
    cornerMode = words[19];
    return true;
}

bool ScrollablePane::write(Zh::Zbl::Stream& stream) {
    stream.writeInt32(1);
    for (std::int32_t i = 0; i < kRecordItems; ++i)
        if (!items[i].write(stream)) return false;
    for (const std::int32_t value : {thickness, arrowSpacing, thumbInset.x, thumbInset.y})
        stream.writeInt32(value);
    for (const std::int32_t side : barMargin)
        stream.writeInt32(side);
    for (const std::int32_t side : outerMargin)
        stream.writeInt32(side);
    for (const std::int32_t side : viewportInset)
        stream.writeInt32(side);
    for (const std::int32_t value : {arrowStyle, verticalMode, horizontalMode, cornerMode})
        stream.writeInt32(value);
    return stream.isGood();
}

void ScrollablePane::applyTemplate() {
    // Static because a local class may not use automatic variables of the function around it, and
    // the constructor below needs this rectangle.
    static const Rect nowhere;
    // A pane with empty answers for the owner's hooks, which allows a default one to be built just
    // to read its starting values.
    struct Template : ScrollablePane {
        Template() : ScrollablePane(nowhere) {}
        void captureMouse() override {}
        bool isCapturing() const override { return false; }
        void releaseMouse() override {}
        void repeatStarted(std::int32_t, std::int32_t) override {}
        void repeatEnded(std::int32_t) override {}
        Point getContentSize() const override { return {}; }
        void invalidate() override {}
        void setItemPicture(PanelItem&, std::int32_t) override {}
    };
    static const Template pane;
    // Types and colours go back to the defaults for all items, tracks and corner included.
    // Pictures, the arrow style and the bar modes are left as they are, and no layout is made
    // here.
    for (std::int32_t i = 0; i < kItemCount; ++i) {
        items[i].setType(pane.items[i].getType());
        items[i].setColour(pane.items[i].getColour());
    }
    thickness = pane.thickness;
    std::copy(std::begin(pane.barMargin), std::end(pane.barMargin), barMargin);
    std::copy(std::begin(pane.outerMargin), std::end(pane.outerMargin), outerMargin);
    std::copy(std::begin(pane.viewportInset), std::end(pane.viewportInset), viewportInset);
    arrowSpacing = pane.arrowSpacing;
    thumbInset = pane.thumbInset;
}

} // namespace Vesk::DETAIL
