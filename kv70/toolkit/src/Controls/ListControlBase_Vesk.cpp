// The list base: its grid, the inner form of its editors, selection, editing, sorting and drag and drop.
#include "kv70/toolkit/Controls/ListControlBase.h"

#include <algorithm>

#include "kv70/platform/Region.h"
#include "kv70/toolkit/Forms/Form.h"
#include "kv70/toolkit/Forms/FormContainer.h"
#include "kv70/window/Application.h"
#include "kv70/window/Cursors.h"
#include "kv70/window/DragEvent.h"
#include "kv70/window/KeyCodes.h"
#include "kv70/window/Picture.h"
#include "kv70/window/WindowEvents.h"

namespace Vesk::DETAIL {

using Zh::Zbl::Point;
using Zh::Zbl::Rect;
using Zh::Zbl::Region;

namespace {

// The mask keeps the low 17 bits, enough for kListF2Key with its bit 16. handleKey reads Ctrl and
// Shift from the unmasked code.
constexpr std::int32_t kListKeyMask = 0x1FFFF;
constexpr std::int32_t kListHomeKey = 10;
constexpr std::int32_t kListEndKey = 11;
constexpr std::int32_t kListPageUpKey = 12;
constexpr std::int32_t kListPageDownKey = 13;
constexpr std::int32_t kListUpKey = 14;
constexpr std::int32_t kListDownKey = 15;
constexpr std::int32_t kListLeftKey = 16;
constexpr std::int32_t kListRightKey = 17;
constexpr std::int32_t kListReturnKey = 5;
constexpr std::int32_t kListF2Key = 0x10002;

// Rectangles that do not meet give right below left or bottom below top: 0 to 10 and 20 to 30
// become left 20, right 10. Callers have to test the result with isEmpty().
Rect intersect(const Rect& a, const Rect& b) {
    return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
            std::min(a.bottom, b.bottom)};
}

/** The list's inner form: its coordinates are the list's content coordinates, so its editors scroll with the
    cells. */
class OriginForm : public Form {
public:
    // The form keeps a reference and asks the list for its geometry on demand, so the list has to
    // outlive it.
    explicit OriginForm(const ListControlBase& owner) : list(owner) {}

    // The size is always that of the list's content rectangle. The setters ignore their argument
    // and merely bring the base class in line with it.
    Point getSize() const override {
        const Rect& content = list.contentRect();
        return {content.width(), content.height()};
    }
    void setSize(Point) override { keepSize(); }
    void resize(Point) override { keepSize(); }
    void setDefaultSize(Point) override { keepSize(); }
    Point getDefaultSize() const override { return getSize(); }

    void pointToScreen(Point& point) override {
        // Content coordinates first become list coordinates; the base class does the rest of the
        // way.
        shift(point, 1);
        Form::pointToScreen(point);
    }
    void pointToWindow(Point& point) override {
        shift(point, 1);
        Form::pointToWindow(point);
    }
    void rectToScreen(Rect& rect) override {
        const Point at = origin();
        rect = {rect.left + at.x, rect.top + at.y, rect.right + at.x, rect.bottom + at.y};
        Form::rectToScreen(rect);
    }
    void rectToWindow(Rect& rect) override {
        const Point at = origin();
        rect = {rect.left + at.x, rect.top + at.y, rect.right + at.x, rect.bottom + at.y};
        Form::rectToWindow(rect);
    }
    Control* findControlAt(std::int32_t x, std::int32_t y, std::int32_t* bindingId) override {
        const Point at = origin();
        // The way in subtracts the origin. With the list scrolled so that the origin is (0, -40),
        // a pointer at y 60 looks for a control at content y 100.
        return Form::findControlAt(x - at.x, y - at.y, bindingId);
    }
    bool getOpaqueRegion(Region& region) override {
        if (!isTransparent()) {
            const Rect& content = list.contentRect();
            // The rectangle starts at the list's corner, not the content's, and so takes in the
            // left and top margins with the header band.
            region.setRect({0, 0, content.right - list.getRect().left, content.bottom - list.getRect().top});
            return true;
        }
        Region own;
        if (!Form::getOpaqueRegion(own)) return false;
        // The base class answers in content coordinates. The region is moved into the list's and
        // cut to the visible part, so that editors scrolled out of view do not count.
        const Point at = origin();
        own.offset(at.x, at.y);
        const Region view(visible());
        Region::intersectRegions(region, own, view);
        return !region.isEmpty();
    }
    bool collectInvalidRegion(Region& region, std::int32_t unused) override {
        Region own;
        if (!Form::collectInvalidRegion(own, unused)) {
            // On false the caller's region is emptied, so nothing from before the call remains in
            // it.
            region.makeEmpty();
            return false;
        }
        const Point at = origin();
        own.offset(at.x, at.y);
        const Region view(visible());
        Region::intersectRegions(region, own, view);
        return !region.isEmpty();
    }
    bool draw(Zh::Rwo::Picture& picture, const Region& region) override {
        const Point at = origin();
        if (at.x == 0 && at.y == 0) return Form::draw(picture, region);
        // Picture and region move in opposite directions: the scope shifts the drawing by the
        // origin, and the region is shifted back by it so that the base class compares it with
        // controls in content coordinates.
        const Zh::Rwo::DrawOriginScope scope(picture, at);
        Region moved;
        region.copyTo(moved);
        moved.offset(-at.x, -at.y);
        return Form::draw(picture, moved);
    }
    bool handleEvent(std::int32_t eventId, void* payload) override {
        // Payloads in this range of ids carry a point, which payloadPoint and setPayloadPoint
        // reach without knowing the event's type.
        if (eventId >= 1000 && eventId <= 1099) {
            const Point point = payloadPoint(payload);
            // While a control holds the capture, points outside the visible part are passed on
            // too, so a drag begun in an editor goes on past the list's edge.
            if (visible().contains(point) || getCaptureControl() != nullptr) return sendInContent(eventId, payload);
            // Outside the visible part a press or move reaches the inner form as a leave, so an
            // editor scrolled under the header cannot be clicked there.
            if (eventId == Zh::Rwo::kMouseButtonEvent || eventId == Zh::Rwo::kMouseMoveEvent) {
                Zh::Rwo::MouseMoveEvent leave{point.x, point.y, 0};
                return Form::handleEvent(Zh::Rwo::kMouseLeaveEvent, &leave);
            }
            return Form::handleEvent(eventId, payload);
        }
        switch (eventId) {
        case Zh::Rwo::kDragOverEvent: {
            auto& drag = *static_cast<Zh::Rwo::DragEvent*>(payload);
            if (!visible().contains(drag.position)) return false;
            // The list's own handler reads the same payload after the inner form, so the position
            // has to be put back.
            const Point saved = drag.position;
            const Point at = origin();
            drag.position = {saved.x - at.x, saved.y - at.y};
            const bool handled = Form::handleEvent(eventId, payload);
            drag.position = saved;
            return handled;
        }
        case Zh::Rwo::kDropEvent:
            // Refusing here leaves the drop to the list's handleDrop.
            return false;
        case kHintQueryEvent: {
            // Inside the visible part the controls answer for themselves; elsewhere the form's own
            // name is the hint, if it has one.
            if (visible().contains(payloadPoint(payload))) return sendInContent(eventId, payload);
            auto& query = *static_cast<HintQuery*>(payload);
            if (getName().empty()) return false;
            query.answer = getName();
            query.answered = true;
            return true;
        }
        case kMouseCaptureLostEvent:
            // The container's capture is released just when this form holds it; another form's
            // capture stays untouched.
            if (getContainer() != nullptr && getContainer()->getCaptureForm() == this) getContainer()->releaseMouse();
            return Form::handleEvent(eventId, payload);
        default:
            return Form::handleEvent(eventId, payload);
        }
    }

private:
    /** Where content (0, 0) lies relative to the list's corner. */
    Point origin() const {
        const Rect& content = list.contentRect();
        const Point scroll = list.scrollOffset();
        // With the content at x 12, the list at x 10 and a scroll of -30, the origin's x is -28.
        return {content.left - list.getRect().left + scroll.x, content.top - list.getRect().top + scroll.y};
    }
    Rect visible() const {
        const Rect& content = list.contentRect();
        const Rect& at = list.getRect();
        // The content rectangle relative to the list's corner. Unlike origin() it leaves the
        // scroll offset out, as the view itself stays in place.
        return {content.left - at.left, content.top - at.top, content.right - at.left, content.bottom - at.top};
    }
    void shift(Point& point, std::int32_t sign) const {
        const Point at = origin();
        point = {point.x + sign * at.x, point.y + sign * at.y};
    }
    bool sendInContent(std::int32_t eventId, void* payload) {
        const Point saved = payloadPoint(payload);
        const Point at = origin();
        setPayloadPoint(payload, {saved.x - at.x, saved.y - at.y});
        bool handled = false;
        // The point is restored on the way out of an exception as well, because the payload
        // belongs to the caller, who goes on using it.
        try {
            handled = Form::handleEvent(eventId, payload);
        } catch (...) {
            setPayloadPoint(payload, saved);
            throw;
        }
        setPayloadPoint(payload, saved);
        return handled;
    }
    void keepSize() {
        const Point want = getSize();
        // When both base sizes fit already, nothing is invalidated, so repeated layouts cause no
        // repaint.
        if (Form::getSize() == want && Form::getDefaultSize() == want) return;
        // The calls have to be qualified: the overrides in this class lead back to keepSize().
        Form::setSize(want);
        Form::setDefaultSize(want);
        invalidateAll();
    }

    const ListControlBase& list;
};

} // namespace

// A list is a scrolling pane, which keeps offset, bars and margins, joined with a sub-form
// control, whose inner form holds the editors. Cells are computed and drawn directly; rows, values
// and selection come from the answers of derived classes. The outer margins start at 0 and are
// recomputed by layout() once there is a form.
ListControlBase::ListControlBase() : ListPane(getRect()) {
    ScrollablePane::setOuterMargins(0);
    getItem(kCorner).setType(PanelItem::kNone);
    setHighlightable(true);
}

ListControlBase::~ListControlBase() = default;

// ---- The base's answers ----

std::int32_t ListControlBase::columnWidth(std::int32_t column) const {
    // The map holds just the columns that differ from the default, so a column without an entry
    // follows defaultColumnWidth. rowHeight works the same way.
    const auto found = customWidths.find(column);
    return found != customWidths.end() ? found->second : defaultColumnWidth;
}

std::int32_t ListControlBase::rowHeight(std::int32_t row) const {
    const auto found = customHeights.find(row);
    return found != customHeights.end() ? found->second : defaultRowHeight;
}

std::int32_t ListControlBase::preferredColumnWidth(std::int32_t) const {
    return defaultColumnWidth;
}

std::int32_t ListControlBase::minimumColumnWidth(std::int32_t column) const {
    const auto found = minimumWidths.find(column);
    return found != minimumWidths.end() ? found->second : 0;
}

std::int32_t ListControlBase::constrainColumnWidth(std::int32_t column, std::int32_t width) const {
    // The largest of the three wins: a wish of 5 with a column minimum of 30 gives at least 30.
    return std::max({width, kMinimumColumnWidth, minimumColumnWidth(column)});
}

Zh::Rwo::CursorHandle ListControlBase::rowResizeCursor() const {
    return Zh::Rwo::systemCursor(Zh::Rwo::kSizeNsCursor);
}

Zh::Rwo::CursorHandle ListControlBase::columnResizeCursor() const {
    return Zh::Rwo::systemCursor(Zh::Rwo::kSizeWeCursor);
}

Zh::Rwo::CursorHandle ListControlBase::normalCursor() const {
    return Zh::Rwo::systemCursor(Zh::Rwo::kArrowCursor);
}

bool ListControlBase::notify(std::int32_t eventId, void* payload) {
    return notifyListeners(eventId, payload, false);
}

void ListControlBase::drawRowCells(Zh::Rwo::Picture& picture, std::int32_t row, std::int32_t firstColumn,
                                   std::int32_t lastColumn) {
    for (std::int32_t column = firstColumn; column <= lastColumn; ++column) {
        // The cell under edit is left out, so its place belongs to the editor.
        if (editing && editCell.row == row && editCell.column == column) continue;
        const Rect cell = cellRect(row, column);
        // The saver lives for one cell and restores the state at the end of the pass. Within it
        // the cell is the clip and its corner the origin, so drawCell gets a rectangle that starts
        // at (0, 0).
        const Zh::Rwo::PictureStateSaver saver(picture, cell);
        const Point origin = picture.getOrigin();
        picture.setOrigin({origin.x + cell.left, origin.y + cell.top});
        drawCell(picture, row, column, {0, 0, cell.width(), cell.height()});
    }
}

// ---- Geometry ----

std::int32_t ListControlBase::edgeOf(std::int32_t index, std::int32_t size, std::int32_t gap,
                                     const SizeMap& custom) {
    // The edge is first taken as if the entries before it had the default size, then corrected by
    // the custom ones. With size 20, gap 1 and row 2 at 50, the edge of row 5 is 5 x 21 + 30 =
    // 135.
    std::int32_t edge = index * (size + gap);
    for (const auto& [at, value] : custom) {
        // Entries come in ascending order, so the first one at or past the index ends the walk.
        if (at >= index) break;
        edge += value - size;
    }
    return edge;
}

std::int32_t ListControlBase::indexAt(std::int32_t position, std::int32_t size, std::int32_t gap,
                                      const SizeMap& custom) {
    // At least 1, so that a record with no size and no gap divides by something.
    const std::int32_t stride = std::max(1, size + gap);
    // The inverse of edgeOf: the walk goes from one custom entry to the next, with runs of default
    // size between them. With size 20, gap 1 and row 2 at 50, position 100 passes 42 and 93 and
    // ends as 3 + 7 / 21 = 3.
    std::int32_t index = 0;
    std::int32_t edge = 0;
    for (const auto& [at, value] : custom) {
        const std::int32_t stretchEnd = edge + (at - index) * stride;
        if (position < stretchEnd) return index + (position - edge) / stride;
        // A gap belongs to the entry before it, so a point in the gap counts as that entry.
        const std::int32_t customEnd = stretchEnd + value + gap;
        if (position < customEnd) return at;
        index = at + 1;
        edge = customEnd;
    }
    // The count of entries is not known here, so the index may lie past the last one; callers have
    // to clamp or check it.
    return index + (position - edge) / stride;
}

std::int32_t ListControlBase::columnLeft(std::int32_t column) const {
    return edgeOf(column, defaultColumnWidth, columnGap(), customWidths);
}

std::int32_t ListControlBase::rowTop(std::int32_t row) const {
    return edgeOf(row, defaultRowHeight, rowGap(), customHeights);
}

Rect ListControlBase::cellRect(std::int32_t row, std::int32_t column) const {
    const std::int32_t left = columnLeft(column);
    // A negative row stands for the header, which gets its own height and a top of 0. The
    // rectangle is in content coordinates, without the scroll offset.
    const std::int32_t top = row < 0 ? 0 : rowTop(row);
    const std::int32_t height = row < 0 ? headerHeight() : rowHeight(row);
    return {left, top, left + columnWidth(column), top + height};
}

std::int32_t ListControlBase::columnAt(std::int32_t x) const {
    if (columnCount() <= 0) return -1;
    return indexAt(x, defaultColumnWidth, columnGap(), customWidths);
}

std::int32_t ListControlBase::rowAt(std::int32_t y) const {
    return indexAt(y, defaultRowHeight, rowGap(), customHeights);
}

std::int32_t ListControlBase::clampRow(std::int32_t row) const {
    const std::int32_t rows = rowCount();
    // An empty list gives 0 too, so the result alone does not prove that the row exists.
    return rows <= 0 ? 0 : std::clamp(row, 0, rows - 1);
}

std::int32_t ListControlBase::clampColumn(std::int32_t column) const {
    const std::int32_t columns = columnCount();
    return columns <= 0 ? 0 : std::clamp(column, 0, columns - 1);
}

Point ListControlBase::toContent(Point formPoint) const {
    const Rect& content = contentRect();
    // The offset is negative once the list is scrolled. With the content at y 30 and an offset of
    // -40, form y 50 becomes content y 60.
    return {formPoint.x - content.left - getOffset().x, formPoint.y - content.top - getOffset().y};
}

std::int32_t ListControlBase::headerTop() const {
    // extraTopMargin is used because the pane's own top margin includes the header band after
    // layout().
    return getRect().top + extraTopMargin;
}

Rect ListControlBase::headerBand() const {
    if (!hasHeader()) return {};
    const Rect& content = contentRect();
    return {content.left, headerTop(), content.right, headerTop() + headerHeight()};
}

ListCell ListControlBase::cellAt(Point point) const {
    const Point local = toContent(point);
    const std::int32_t column = columnAt(local.x);
    // In the header the row is -1 but the column is real; outside header and content both are -1.
    // In the content the row may lie past the data, so callers have to compare it with rowCount().
    if (hasHeader() && headerBand().contains(point)) return {-1, column};
    if (contentRect().contains(point)) return {rowAt(local.y), column};
    return {-1, -1};
}

Point ListControlBase::getContentSize() const {
    const std::int32_t columns = columnCount();
    const std::int32_t rows = rowCount();
    // The edge after the last entry includes one gap too many: three rows of 20 with gap 1 end at
    // 63, and the content is 62 high.
    const std::int32_t width = columns > 0 ? columnLeft(columns) - columnGap() : 0;
    const std::int32_t height = rows > 0 ? rowTop(rows) - rowGap() : 0;
    return {width, height};
}

void ListControlBase::setColumnWidth(std::int32_t column, std::int32_t width) {
    const std::int32_t value = constrainColumnWidth(column, width);
    // A width equal to the default is not stored, so that the column goes on following the default
    // and the map stays small.
    if (value == defaultColumnWidth)
        customWidths.erase(column);
    else
        customWidths[column] = value;
    ListNotice notice{0, 0, nullptr, -1, column};
    // Listeners hear of the new width before layout() has worked it into the margins and scroll
    // bars.
    notify(kListColumnWidthNotice, &notice);
    layout();
    // The list's own invalidate() would lay out a second time, so the plain one of Control is
    // called.
    Control::invalidate(0);
}

void ListControlBase::setRowHeight(std::int32_t row, std::int32_t height) {
    const std::int32_t value = constrainRowHeight(row, height);
    if (value == defaultRowHeight)
        customHeights.erase(row);
    else
        customHeights[row] = value;
    layout();
    Control::invalidate(0);
}

void ListControlBase::trimSizes() {
    const std::int32_t columns = columnCount();
    // The maps are sorted, so entries past the end are taken off the back until one fits. With 4
    // columns, entries for 4 and up go.
    while (!customWidths.empty() && customWidths.rbegin()->first >= columns)
        customWidths.erase(std::prev(customWidths.end()));
    const std::int32_t rows = rowCount();
    while (!customHeights.empty() && customHeights.rbegin()->first >= rows)
        customHeights.erase(std::prev(customHeights.end()));
}

void ListControlBase::fitToContent(Point maximum) {
    // Columns take their preferred widths first, since the content width below is the sum of them.
    // This sends a width notice for each column.
    for (std::int32_t column = 0; column < columnCount(); ++column)
        setColumnWidth(column, preferredColumnWidth(column));
    const Point content = getContentSize();
    std::int32_t width = content.x + getOuterMargin(0) + getOuterMargin(2);
    // The extra top margin, not the pane's top margin, which already holds the header band after layout.
    std::int32_t height = content.y + extraTopMargin + getOuterMargin(3);
    if (hasHeader()) height += rowGap() + headerGap() + headerHeight();
    if (countViewportInsets) {
        width += getViewportInset(0) + getViewportInset(2);
        height += getViewportInset(1) + getViewportInset(3);
    }
    const auto apply = [&](std::int32_t w, std::int32_t h) {
        w = std::min(w, maximum.x);
        h = std::min(h, maximum.y);
        // Width and height are set one after the other, and the second reads the rectangle anew
        // because the first call may have changed it.
        const Rect& at = getRect();
        if (w != at.width()) setRect({at.left, at.top, at.left + w, at.bottom});
        if (h != getRect().height()) setRect({getRect().left, getRect().top, getRect().right, getRect().top + h});
        return Point{w, h};
    };
    // Whether scroll bars show is known only after the first placing. If the height is cut to the
    // maximum and the vertical bar appears with a track 16 wide, a width of 100 grows to 116,
    // again held to the maximum.
    const Point placed = apply(width, height);
    const Rect& track = getItemRect(kVerticalTrack);
    const std::int32_t bar = track.right - track.left;
    std::int32_t grownWidth = placed.x;
    std::int32_t grownHeight = placed.y;
    if (isHorizontalShown()) grownHeight += bar;
    if (isVerticalShown()) grownWidth += bar;
    apply(grownWidth, grownHeight);
}

void ListControlBase::scrollToRow(std::int32_t row) {
    const Rect& content = contentRect();
    const Rect cell = cellRect(row, 0);
    std::int32_t y = getOffset().y;
    // The bottom is tested first and the top last, so a row higher than the view shows its top.
    // With a view of 100 and a row from 180 to 200, an offset of 0 becomes -100.
    if (cell.bottom + y > content.height()) y = content.height() - cell.bottom;
    if (cell.top + y < 0) y = -cell.top;
    scrollTo(getOffset().x, y, false);
}

void ListControlBase::scrollToCell(std::int32_t row, std::int32_t column) {
    // The vertical part comes first; the final scrollTo then keeps the y that it settled on.
    scrollToRow(row);
    const Rect& content = contentRect();
    const Rect cell = cellRect(row, column);
    std::int32_t x = getOffset().x;
    if (cell.right + x > content.width()) x = content.width() - cell.right;
    if (cell.left + x < 0) x = -cell.left;
    scrollTo(x, getOffset().y, false);
}

// ---- Layout, loading and drawing ----

void ListControlBase::setOuterMarginTop(std::int32_t value) {
    ScrollablePane::setOuterMarginTop(value);
    // The caller's margin is remembered apart, because layout() overwrites the pane's top margin
    // with the sum of margin and header.
    extraTopMargin = value;
}

void ListControlBase::layout() {
    if (getForm() != nullptr) {
        // The sum starts from extraTopMargin and not from the pane's margin, so repeated layouts
        // do not add the header twice. A margin of 2, a row gap of 1, no header gap and a header
        // of 20 give 23.
        const std::int32_t top = extraTopMargin + (hasHeader() ? rowGap() + headerGap() + headerHeight() : 0);
        ScrollablePane::setOuterMarginTop(top);
    }
    ScrollablePane::layout();
    // OriginForm ignores the argument and takes the new content size, so this has to follow the
    // pane's layout.
    if (Form* inner = getInnerForm()) inner->resize(inner->getSize());
}

void ListControlBase::setRect(const Rect& value) {
    if (value == getRect()) return;
    // An open edit ends without a commit before the geometry under it changes.
    endEdit(false, 0, 0);
    // Not the sub-form's own: the inner form takes the content size, not the control's.
    Control::setRect(value);
    if (Form* inner = getInnerForm()) {
        inner->invalidateAll();
        if (FormContainer::Entry* entry = entryOf(inner)) {
            // The container's entry takes the size of the whole list, while the inner form itself
            // keeps to the content size.
            entry->right = entry->left + value.width();
            entry->bottom = entry->top + value.height();
        }
        inner->markLayersDirty();
    }
    layout();
    Control::invalidate(0);
}

// With a form, asking for a repaint also lays the list out anew. Code in this class that needs the
// repaint alone calls Control::invalidate.
std::uint32_t ListControlBase::invalidate(std::uint32_t bits) {
    if (getForm() != nullptr) {
        layout();
        Control::invalidate(0);
    }
    return Control::invalidate(bits);
}

bool ListControlBase::getRegion(Region& region, std::uint32_t bits) const {
    if (!SubFormControl::getRegion(region, bits)) return false;
    // The sub-form's region is cut to the list's rectangle, and false means that nothing of it is
    // left.
    Region cut;
    const Region own(getRect());
    Region::intersectRegions(cut, region, own);
    region.takeFrom(cut);
    return !region.isEmpty();
}

Form* ListControlBase::createForm() {
    return new OriginForm(*this);
}

void ListControlBase::loadResources(Form* owner) {
    // The margin has to be taken before a layout with a form adds the header band to it; read
    // later, it would count the header twice.
    extraTopMargin = getOuterMargin(1);
    SubFormControl::loadResources(owner);
    ScrollablePane::loadResources(owner != nullptr ? owner->getResourceManager() : nullptr);
    const Rect at = getRect();
    // setRect returns at once for an unchanged rectangle. Emptying it first makes the second call
    // run in full, so the container's entry gets its size.
    Control::setRect({});
    setRect(at);
    if (Form* inner = getInnerForm()) {
        // drawRegion draws the cells before the inner form, so a background of that form would
        // cover them.
        inner->setBackgroundType(PanelItem::kNone);
        inner->setResizable(true, {0, 0});
    }
    layout();
}

void ListControlBase::unloadResources() {
    // The reverse of the loading order: the pane first, then the sub-form.
    ScrollablePane::unloadResources(getForm() != nullptr ? getForm()->getResourceManager() : nullptr);
    SubFormControl::unloadResources();
}

bool ListControlBase::drawnCells(const Rect& rowsArea, DrawnCells& cells) const {
    const std::int32_t rows = rowCount();
    // With fill on, a list without rows still has cells to draw, as long as it has columns.
    if (rowsArea.isEmpty() || columnCount() <= 0 || (rows <= 0 && !fill)) return false;
    const Rect& content = contentRect();
    const Point scroll = getOffset();
    cells.corner = {content.left + scroll.x, content.top + scroll.y};
    const std::int32_t top = rowsArea.top - cells.corner.y;
    // Right and bottom edges are exclusive, so the last visible pixel is one before them.
    const std::int32_t bottom = rowsArea.bottom - 1 - cells.corner.y;
    cells.firstRow = clampRow(rowAt(top));
    // With fill on, the last row is not limited to the data. Five rows of 20 without gaps in a
    // view of 200 give row 9 with fill and row 4 without.
    cells.lastRow = fill ? rowAt(bottom) : clampRow(rowAt(bottom));
    cells.firstColumn = clampColumn(columnAt(rowsArea.left - cells.corner.x));
    cells.lastColumn = clampColumn(columnAt(rowsArea.right - 1 - cells.corner.x));
    return true;
}

void ListControlBase::drawRegion(Zh::Rwo::Picture& picture, const Region& region) {
    const std::int32_t rows = rowCount();
    const std::int32_t columns = columnCount();
    const Rect& content = contentRect();
    const Point scroll = getOffset();
    for (const Rect& area : region) {
        const Rect rowsArea = intersect(area, content);
        DrawnCells cells;
        if (drawnCells(rowsArea, cells)) {
            // The clip is the part of the area inside the content, and the origin moves to the
            // scrolled content corner, so the drawing below works in content coordinates. The
            // saver undoes both before the next area.
            const Zh::Rwo::PictureStateSaver saver(picture, rowsArea);
            const Point origin = picture.getOrigin();
            const Point corner = cells.corner;
            picture.setOrigin({origin.x + corner.x, origin.y + corner.y});
            const std::int32_t firstRow = cells.firstRow;
            const std::int32_t lastRow = cells.lastRow;
            const std::int32_t firstColumn = cells.firstColumn;
            const std::int32_t lastColumn = cells.lastColumn;
            const std::int32_t markLeft = columnLeft(firstColumn);
            const std::int32_t markWidth = columnLeft(lastColumn) + columnWidth(lastColumn) - markLeft;
            for (std::int32_t row = firstRow; row <= lastRow; ++row) {
                drawRowCells(picture, row, firstColumn, lastColumn);
                // The mark comes after the row's cells and so lies over them.
                if (dropKind != kNoMark && dropRow == row) {
                    const Rect cell = cellRect(row, firstColumn);
                    if (dropKind == kLineMark) {
                        // The line sits astride the upper edge of the row, from 2 pixels above it.
                        // For the first row that would be -2, outside the content, so it is held
                        // at 0.
                        const std::int32_t markTop = std::max(0, cell.top - 2);
                        picture.fillRect(markLeft, markTop, markWidth, 3, dropColour);
                    } else {
                        picture.fillRect(markLeft, cell.top, markWidth, cell.height(), dropColour);
                    }
                }
            }
            // A drop row equal to the row count means after the last row. That row has no cells of
            // its own, so the line goes to the lower edge of the last real one.
            if (dropKind != kNoMark && rows > 0 && dropRow == rows && lastRow != rows) {
                const Rect last = cellRect(rows - 1, firstColumn);
                picture.fillRect(markLeft, last.bottom - 2, markWidth, 3, dropColour);
            }
        }
    }
    // The order makes the layers: the inner form with its editors over the cells, then the header
    // over editors scrolled beneath it, and the scroll bars last.
    SubFormControl::drawRegion(picture, region);
    if (hasHeader() && columns > 0) {
        const Rect band = headerBand();
        for (const Rect& area : region) {
            const Rect clip = intersect(area, band);
            if (clip.isEmpty()) continue;
            const Zh::Rwo::PictureStateSaver saver(picture, clip);
            const std::int32_t left = clip.left - content.left - scroll.x;
            const std::int32_t first = clampColumn(columnAt(left));
            const std::int32_t last = clampColumn(columnAt(clip.right - 1 - content.left - scroll.x));
            for (std::int32_t column = first; column <= last; ++column) {
                // The header follows the horizontal scroll but not the vertical one, so x takes
                // the offset while top and bottom come from the band.
                const std::int32_t x = content.left + scroll.x + columnLeft(column);
                drawHeaderCell(picture, column, {x, band.top, x + columnWidth(column), band.bottom});
            }
        }
    }
    const Zh::Rwo::PictureStateSaver saver(picture, getRect());
    drawBars(picture, region);
}

// ---- Selection, editing, sorting ----

void ListControlBase::setRowSelected(std::int32_t row, bool selected, bool withNotice) {
    // An unchanged state ends here, so a notice goes out just for a real change.
    if (isRowSelected(row) == selected) return;
    storeRowSelected(row, selected);
    if (!withNotice) return;
    ListNotice notice{0, 0, nullptr, row, 0};
    notify(selected ? kListRowSelectedNotice : kListRowUnselectedNotice, &notice);
}

void ListControlBase::deselectAll(bool withNotice) {
    for (std::int32_t row = 0; row < rowCount(); ++row)
        if (isRowSelected(row)) setRowSelected(row, false, withNotice);
}

bool ListControlBase::hasMultipleSelection() const {
    std::int32_t selected = 0;
    // The count stops at two, as more makes no difference to the answer.
    for (std::int32_t row = 0; row < rowCount() && selected < 2; ++row)
        if (isRowSelected(row)) ++selected;
    return selected > 1;
}

bool ListControlBase::selectCell(std::int32_t row, std::int32_t column, bool control, bool shift, bool edit) {
    if (!allowsSelection() || row < 0 || row >= rowCount() || column < 0 || column >= columnCount()) return false;
    endEdit(false, 0, 0);
    if (scrollToSelection) scrollToRow(row);
    // Shift keeps the old anchor, from which the range below is stretched.
    if (!shift) anchor = {row, column};
    const bool editHere = edit && !control && !shift;
    // A plain click, or a list with single selection, leaves just this row. The others are cleared
    // first, so that when storeRowSelected of ListControl2 sees this row it is the sole selected
    // one and becomes the anchor.
    if (!allowsMultipleSelection() || (!control && !shift)) {
        for (std::int32_t other = 0; other < rowCount(); ++other)
            if (other != row && isRowSelected(other)) setRowSelected(other, false, true);
        setRowSelected(row, true, true);
    } else if (!shift) {
        setRowSelected(row, !isRowSelected(row), true);
    } else {
        // With the anchor at 2, Shift on row 5 selects 2 to 5 and clears the rest; with Ctrl as
        // well, rows outside the range keep their state. The limits are sorted so that the range
        // works upwards too.
        const std::int32_t low = std::min(anchor.row, row);
        const std::int32_t high = std::max(anchor.row, row);
        for (std::int32_t other = 0; other < rowCount(); ++other) {
            if (other >= low && other <= high)
                setRowSelected(other, true, true);
            else if (!control)
                setRowSelected(other, false, true);
        }
    }
    // The focus cell is compared with the new one, so a second click on the same cell sends no
    // focus notice.
    if (focusCell != ListCell{row, column}) {
        focusCell = {row, column};
        ListNotice notice{0, 0, nullptr, row, column};
        notify(kListFocusCellNotice, &notice);
    }
    // The selection notices above may have led a listener to change the selection, so it is asked
    // again. Other rows are cleared because beginEdit refuses a multiple selection.
    if (editHere && isRowSelected(row)) {
        if (hasMultipleSelection())
            for (std::int32_t other = 0; other < rowCount(); ++other)
                if (other != row) setRowSelected(other, false, true);
        beginEdit(row, column);
    }
    Control::invalidate(0);
    return true;
}

bool ListControlBase::beginEdit(std::int32_t row, std::int32_t column) {
    endEdit(false, 0, 0);
    ListNotice notice{0, 0, nullptr, row, column};
    // The request goes out before the checks, so listeners hear of it even when the cell turns out
    // not to be editable.
    notify(kListEditRequestedNotice, &notice);
    if (!canEditCell(row, column) || hasMultipleSelection() || rowCount() <= 0 || columnCount() <= 0) return false;
    // The cell is kept until the next edit: the notices of endEdit, cancelEdit and controlEvent
    // take their row and column from it.
    editCell = {row, column};
    if (scrollToEdit) scrollToCell(row, column);
    Control::invalidate(0);
    editing = true;
    return true;
}

void ListControlBase::endEdit(bool commit, std::int32_t a, std::int32_t b) {
    if (!editing) return;
    // The flag falls before the commit notice, so a listener that calls back into endEdit finds no
    // edit and the commit is not sent twice.
    editing = false;
    Control::invalidate(0);
    if (!commit) return;
    ListNotice notice{a, b, nullptr, editCell.row, editCell.column};
    notify(kListEditCommittedNotice, &notice);
}

void ListControlBase::cancelEdit(bool withNotice) {
    if (!editing) return;
    if (withNotice) {
        ListNotice notice{0, 0, nullptr, editCell.row, editCell.column};
        // Listeners are told while the edit is still open; it then ends without a commit.
        notify(kListEditCancelledNotice, &notice);
    }
    endEdit(false, 0, 0);
}

// Direction 0 is ascending, 1 is descending, and 2 stands for a column without a sort key.
std::int32_t ListControlBase::sortDirection(std::int32_t column) const {
    for (const auto& [keyColumn, direction] : sortKeys)
        if (keyColumn == column) return direction;
    return 2;
}

void ListControlBase::setSortKey(std::int32_t column, std::int32_t direction) {
    endEdit(false, 0, 0);
    // An older key of the same column goes first, so a column has at most one key. The new one
    // takes the front: with column 1 sorted, adding column 3 sorts by 3 and uses 1 for ties.
    // Direction 2 just removes the key.
    sortKeys.erase(std::remove_if(sortKeys.begin(), sortKeys.end(),
                                  [column](const auto& key) { return key.first == column; }),
                   sortKeys.end());
    if (direction != 2) sortKeys.insert(sortKeys.begin(), {column, direction});
    const auto columns = static_cast<std::size_t>(std::max(0, columnCount()));
    // Cutting at the column count drops the oldest keys, which stand at the back.
    if (sortKeys.size() > columns) sortKeys.resize(columns);
    sortRows(sortKeys);
}

// ---- Events ----

bool ListControlBase::leftButtonHeld() const {
    return (Zh::Rwo::getMouseButtons() & Zh::Rwo::kLeftButton) != 0;
}

void ListControlBase::setCursorState(std::int32_t value) {
    // Without a change nothing is called, so the mouse is captured once on entering state 1 and
    // released once on leaving it.
    if (value == cursorState) return;
    cursorState = value;
    if (value == 1) {
        forwardCursor(columnResizeCursor());
        Control::captureMouse();
    } else {
        forwardCursor(normalCursor());
        Control::releaseMouse();
    }
}

bool ListControlBase::handleMouseButton(Zh::Rwo::MouseEvent& event) {
    const Point point{event.x, event.y};
    if (event.action == 3 && cursorState == 1) {
        const std::int32_t preferred = preferredColumnWidth(borderColumn);
        // A preferred width below the column's minimum is ignored, but the event still counts as
        // handled.
        if (preferred >= minimumColumnWidth(borderColumn)) setColumnWidth(borderColumn, preferred);
        return true;
    }
    if ((event.button & selectionButtons) == 0) return false;
    const bool control = (event.modifiers & Zh::Rwo::kCtrlBit) != 0;
    const bool shift = (event.modifiers & Zh::Rwo::kShiftBit) != 0;
    const ListCell cell = cellAt(point);
    const bool validCell =
        cell.row >= 0 && cell.row < rowCount() && cell.column >= 0 && cell.column < columnCount();
    if (event.action == 2) {
        if (hasMouseCapture()) Control::releaseMouse();
        // An action that already selected on the way down sets this flag, so action 2 must not
        // select again; with Ctrl it would toggle the row straight back.
        if (selectionPending) return true;
        if (cell.row == -1 && cell.column >= 0 && cell.column < columnCount()) {
            if (isColumnSortable(cell.column) && cursorState == 0) {
                // The column turns descending just when it is the front key and ascending already;
                // otherwise it starts ascending. The notice follows after the sort, so listeners
                // find the rows in their new order.
                const bool frontAscending =
                    !sortKeys.empty() && sortKeys.front().first == cell.column && sortKeys.front().second == 0;
                setSortKey(cell.column, frontAscending ? 1 : 0);
                ListNotice notice{Zh::Rwo::kMouseButtonEvent, 0, &event, 0, cell.column};
                notify(kListHeaderClickedNotice, &notice);
                Control::invalidate(0);
            }
            return true;
        }
        // This point is reached when the selection was put off because the row was selected and
        // could be dragged. No drag came of it, so the click selects now.
        if (validCell) return selectCell(cell.row, cell.column, control, shift, isRowSelected(cell.row));
        setCursorState(0);
        borderColumn = -1;
        return false;
    }
    // Over a column border the press belongs to the resizing, so it selects nothing.
    if (cursorState != 0) {
        endEdit(false, 0, 0);
        if (borderColumn == -1) setCursorState(0);
        return true;
    }
    if (cell.row < 0) {
        // A press on the header changes nothing yet; sorting waits for action 2.
        selectionPending = false;
        return true;
    }
    if (!validCell) return false;
    ListNotice notice{Zh::Rwo::kMouseButtonEvent, 0, &event, cell.row, cell.column};
    notify(kListCellPressedNotice, &notice);
    const bool selected = isRowSelected(cell.row);
    // A selected row that can be dragged keeps the selection for now, so that a drag can take
    // several rows along. In other cases the selection happens at once.
    if (!selected || !canDragCell(cell.row, cell.column)) {
        selectionPending = true;
        selectCell(cell.row, cell.column, control, shift, selected || event.action == 3);
    } else {
        selectionPending = false;
    }
    return true;
}

bool ListControlBase::handleMouseMove(Zh::Rwo::MouseMoveEvent& event) {
    const Point point{event.x, event.y};
    if (leftHeld && cursorState == 1) {
        // The new width is the distance from the column's left edge to the pointer: an edge at 100
        // and a pointer at content x 160 give 60. setColumnWidth applies the lower limits.
        setColumnWidth(borderColumn, toContent(point).x - columnLeft(borderColumn));
        Control::invalidate(0);
        return true;
    }
    // A new border is looked for just while the left button is up, so a resize stays with its
    // column.
    if (!leftHeld && hasHeader() && headerBand().contains(point) && columnCount() > 0) {
        const std::int32_t x = toContent(point).x;
        const std::int32_t column = clampColumn(columnAt(x));
        const std::int32_t right = columnLeft(column) + columnWidth(column);
        const std::int32_t left = columnLeft(column);
        std::int32_t border = -1;
        // The border can be caught 2 pixels to either side, gap included. A column ending at 100
        // with a gap of 1 answers from 98 to 103. From the right side of the gap the border
        // belongs to the column before.
        if (isColumnResizable(column) && x >= right - 2 && x <= right + columnGap() + 2)
            border = column;
        else if (column > 0 && isColumnResizable(column - 1) && x >= left - columnGap() - 2 && x <= left + 2)
            border = column - 1;
        if (border >= 0) {
            borderColumn = border;
            setCursorState(1);
            return true;
        }
    }
    // Away from a border the normal cursor returns and the capture is released.
    setCursorState(0);
    return false;
}

bool ListControlBase::handleKey(const Zh::Rwo::KeyEvent& key) {
    // The list reacts to keys just while its form has it highlighted, which a press in handleEvent
    // brings about.
    if (!isHighlighted()) return false;
    const std::int32_t code = key.keyCode & kListKeyMask;
    const bool control = (static_cast<std::uint32_t>(key.keyCode) & Zh::Rwo::kCtrlBit) != 0;
    const bool shift = (static_cast<std::uint32_t>(key.keyCode) & Zh::Rwo::kShiftBit) != 0;
    const bool valid = focusCell.row >= 0 && focusCell.column >= 0;
    // Without a focus cell the walk starts at the first cell.
    ListCell target = valid ? focusCell : ListCell{0, 0};
    switch (code) {
    case kListHomeKey:
        target.row = 0;
        break;
    case kListEndKey:
        target.row = rowCount() - 1;
        break;
    case kListUpKey:
        // Going up from row 0 gives -1. That is not corrected here, since selectCell refuses cells
        // outside the list and the key then counts as unhandled. The other arrow keys rely on the
        // same check.
        target.row = valid ? target.row - 1 : 0;
        break;
    case kListDownKey:
        target.row = valid ? target.row + 1 : 0;
        break;
    case kListLeftKey:
        target.column -= 1;
        break;
    case kListRightKey:
        target.column += 1;
        break;
    case kListPageDownKey: {
        const std::int32_t from = valid ? focusCell.row : 0;
        // With rows of 20, no gaps and a view of 100, row 10 starts at 200, and the row at 300 is
        // 15. Past the end the last row is taken.
        target.row = clampRow(rowAt(rowTop(from) + contentRect().height()));
        break;
    }
    case kListPageUpKey: {
        const std::int32_t from = valid ? focusCell.row : rowCount() - 1;
        // One row height is added so that the starting row stays in view as the last: with rows of
        // 20 and a view of 100, row 10 leads to position 120, which is row 6.
        target.row = clampRow(rowAt(rowTop(from) + defaultRowHeight - contentRect().height()));
        break;
    }
    case kListReturnKey:
    case kListF2Key:
        if (!valid) return false;
        return selectCell(focusCell.row, focusCell.column, false, false, false);
    default:
        return false;
    }
    return selectCell(target.row, target.column, control, shift, false);
}

ListCell ListControlBase::dropTarget(Point point) const {
    ListCell cell = cellAt(point);
    if (cell.row < 0 || cell.column < 0) return {-1, -1};
    const std::int32_t rows = rowCount();
    if (cell.row < rows && dropMarkKind(cell) == kLineMark) {
        const Rect area = cellRect(cell.row, cell.column);
        const std::int32_t y = toContent(point).y;
        // With a line mark, the lower half of a row means before the next one. For a row 2 from 40
        // to 60, y 55 is past 50 and the target becomes row 3.
        if (y > (area.top + area.bottom) / 2 && dropMarkKind({cell.row + 1, cell.column}) == kLineMark)
            ++cell.row;
    }
    // The row may equal the row count, which stands for a drop after the last row.
    cell.row = std::clamp(cell.row, 0, rows);
    cell.column = columnCount() > 0 ? std::clamp(cell.column, 0, columnCount()) : -1;
    return cell;
}

void ListControlBase::stopAutoScroll() {
    autoScroll = {};
    if (autoScrollRunning) {
        Control::stopTimer(kAutoScrollTimer);
        autoScrollRunning = false;
    }
}

bool ListControlBase::handleDragOver(void* payload) {
    auto& drag = *static_cast<Zh::Rwo::DragEvent*>(payload);
    const Point point = drag.position;
    bool accepted = false;
    const ListCell target = dropTarget(point);
    // A target past the data has no cell to ask about, so canDropAt is skipped and the listeners
    // decide.
    const bool inside = target.row < rowCount() && target.column < columnCount();
    if (target.row >= 0 && target.column >= 0 && (!inside || canDropAt(target.row, target.column))) {
        ListNotice notice{Zh::Rwo::kDragOverEvent, 0, payload, target.row, target.column};
        accepted = notify(kListDragOverNotice, &notice);
        if (accepted && drag.chosenEffect != 0) {
            Rect feedback = cellRect(target.row, target.column);
            const Rect& content = contentRect();
            const Point corner{content.left + getOffset().x, content.top + getOffset().y};
            // The feedback rectangle goes from content coordinates to those of the form and then,
            // through the form, to the window's.
            feedback = {feedback.left + corner.x, feedback.top + corner.y, feedback.right + corner.x,
                        feedback.bottom + corner.y};
            if (getForm() != nullptr) getForm()->rectToWindow(feedback);
            drag.setFeedbackRect(feedback);
            const std::int32_t kind = dropMarkKind(target);
            // Drag events come in quick succession, so a repaint is asked for just when the mark
            // changes its row or kind.
            if (dropRow != target.row || dropKind != kind) {
                dropRow = target.row;
                dropKind = kind;
                Control::invalidate(0);
            }
        }
    }
    // Auto-scrolling does not wait for a drop cell: the gap below the header band scrolls too.
    const Rect& at = getRect();
    const std::int32_t top = hasHeader() ? headerBand().bottom : at.top;
    autoScroll = {};
    if (at.contains(point) && point.y >= top) {
        // The speed grows towards the edge. With the top at 50, y 50 scrolls by 20 and y 53 by 17;
        // with the bottom at 300, y 297 scrolls by -17. Positive steps bring earlier rows into
        // view.
        if (point.y < top + kAutoScrollEdge)
            autoScroll.y = top - point.y + 20;
        else if (point.y >= at.bottom - kAutoScrollEdge)
            autoScroll.y = at.bottom - point.y - 20;
        if (point.x < at.left + kAutoScrollEdge)
            autoScroll.x = at.left - point.x + 20;
        else if (point.x >= at.right - kAutoScrollEdge)
            autoScroll.x = at.right - point.x - 20;
    }
    if (autoScroll.x != 0 || autoScroll.y != 0) {
        // The scroll effect is added to the chosen one, and the list reports the event as handled
        // even when the listeners refused the cell, so that scrolling can go on towards one that
        // they accept.
        drag.chosenEffect = static_cast<std::int32_t>(static_cast<std::uint32_t>(drag.chosenEffect) | kScrollEffect);
        drag.acceptingControl = this;
        // The timer is started once and keeps running; later events merely change the step that it
        // applies.
        if (!autoScrollRunning) {
            Control::startTimer(kAutoScrollTimer, 0);
            autoScrollRunning = true;
        }
        return true;
    }
    stopAutoScroll();
    return accepted;
}

bool ListControlBase::handleDrop(void* payload) {
    auto& drag = *static_cast<Zh::Rwo::DragEvent*>(payload);
    Point point = drag.position;
    // The conversion works on a copy, so listeners that get the payload see the position as it
    // came.
    windowToLocal(point);
    const ListCell target = dropTarget(point);
    ListNotice notice{Zh::Rwo::kDropEvent, 0, payload, target.row, target.column};
    return notify(kListDropNotice, &notice);
}

bool ListControlBase::canStartDrag(const Zh::Rwo::MouseEvent& event) {
    const ListCell cell = cellAt({event.x, event.y});
    // The dragging flag keeps a second drag from starting while the listeners still run the first.
    return !dragging && cell.row >= 0 && cell.row < rowCount() && cell.column >= 0 && cell.column < columnCount();
}

bool ListControlBase::handleEvent(std::int32_t eventId, void* payload) {
    // Only a move reads the button (a resize follows it): asking costs a round trip to the server, which
    // every tick of the window would otherwise pay once per list.
    if (eventId == Zh::Rwo::kMouseMoveEvent || eventId == Zh::Rwo::kMouseMoveCapturedEvent)
        leftHeld = leftButtonHeld();
    if (eventId == Zh::Rwo::kMouseButtonEvent || eventId == Zh::Rwo::kMouseMoveEvent ||
        eventId == Zh::Rwo::kMouseMoveCapturedEvent || eventId == Zh::Rwo::kMouseLeaveEvent) {
        if (eventId == Zh::Rwo::kMouseButtonEvent) {
            const auto& press = *static_cast<const Zh::Rwo::MouseEvent*>(payload);
            // The gesture is recognised after the pointer has moved on, so the cell to be dragged
            // is looked up at the place of the press.
            if (press.action != 2) dragStart = {press.x, press.y};
        }
        if (trackDragGesture(eventId, payload) == kStartDrag) {
            const ListCell cell = cellAt(dragStart);
            if (canDragCell(cell.row, cell.column)) {
                // The listeners run the drag; none starts another meanwhile.
                ListNotice notice{0, 0, nullptr, cell.row, cell.column};
                dragging = true;
                const bool started = notify(kListDragStartedNotice, &notice);
                dragging = false;
                if (started) return true;
            }
        }
    }
    switch (eventId) {
    case Zh::Rwo::kWheelEvent:
        // The wheel is swallowed during a drag, before the pane can scroll.
        if (Zh::Rwo::isDragInProgress()) return true;
        break;
    case Zh::Rwo::kMouseLeaveEvent:
        stopAutoScroll();
        break;
    case Zh::Rwo::kTimerEvent:
        // Each axis that has a step scrolls on its own, and the second call reads the offset anew
        // so as to keep what the first one did.
        if (autoScroll.y != 0) scrollTo(getOffset().x, getOffset().y + autoScroll.y, false);
        if (autoScroll.x != 0) scrollTo(getOffset().x + autoScroll.x, getOffset().y, false);
        break;
    case kMouseCaptureLostEvent:
        if (hasMouseCapture()) Control::releaseMouse();
        break;
    default:
        break;
    }
    // The pane with its scroll bars sees the event first, then the inner form with the editors,
    // and the list's own handling comes last. A timer event goes past the early return.
    const bool byPane = ScrollablePane::handleEvent(eventId, payload);
    bool byInner = false;
    if (passToInnerForm(eventId, payload)) byInner = SubFormControl::handleEvent(eventId, payload);
    if ((byPane || byInner) && eventId != Zh::Rwo::kTimerEvent && stopAfterInnerForm(eventId, payload)) return true;

    bool handled = false;
    switch (eventId) {
    case Zh::Rwo::kMouseButtonEvent: {
        auto& event = *static_cast<Zh::Rwo::MouseEvent*>(payload);
        // The highlight is set before the press is handled, since handleKey depends on it for the
        // keys that follow.
        if (event.button == 1 && event.action != 2 && getForm() != nullptr)
            getForm()->setHighlight(this, isHighlightable());
        if (!Zh::Rwo::isDragInProgress()) handled = handleMouseButton(event);
        break;
    }
    case Zh::Rwo::kMouseMoveEvent:
    case Zh::Rwo::kMouseMoveCapturedEvent:
        handled = handleMouseMove(*static_cast<Zh::Rwo::MouseMoveEvent*>(payload));
        break;
    case Zh::Rwo::kKeyDownEvent:
        handled = handleKey(*static_cast<Zh::Rwo::KeyEvent*>(payload));
        break;
    case Zh::Rwo::kDragOverEvent:
        handled = handleDragOver(payload);
        break;
    case Zh::Rwo::kDropEvent:
        handled = handleDrop(payload);
        break;
    case Zh::Rwo::kDragLeaveEvent:
        stopAutoScroll();
        if (dropKind != kNoMark) {
            dropKind = kNoMark;
            Control::invalidate(0);
        }
        handled = true;
        break;
    default:
        break;
    }
    if (handled) return true;
    // A timer event reports what the pane or the inner form made of it, because the early return
    // above left it out.
    if (eventId == Zh::Rwo::kTimerEvent) return byPane || byInner;
    return false;
}

bool ListControlBase::controlEvent(std::int32_t, std::int32_t eventId, void* payload) {
    if (eventId == kValueCommittedNotice) {
        // The editor's report is passed on with the cell under edit added to it. ListControl2
        // takes the value from this notice, and the row and column tell it where to store it.
        ListNotice notice{kValueCommittedNotice, 0, payload, editCell.row, editCell.column};
        return notify(kListEditorReportNotice, &notice);
    }
    if (eventId == kInteractionEndedNotice) {
        const auto* ended = static_cast<const InteractionNotice*>(payload);
        // The end of the interaction commits the edit; the two numbers go to the listeners with
        // the notice.
        endEdit(true, ended != nullptr ? ended->a : 0, ended != nullptr ? ended->b : 0);
        if (ended != nullptr && isEnabled() && isVisible() && getForm() != nullptr) {
            // The list takes the highlight back just when a mouse button or a key ended the edit;
            // after other endings it stays where it is.
            const bool byRelease = ended->a == Zh::Rwo::kMouseButtonEvent;
            if (byRelease || ended->a == Zh::Rwo::kKeyDownEvent) getForm()->setHighlight(this, isHighlightable());
        }
        return true;
    }
    return false;
}

} // namespace Vesk::DETAIL
