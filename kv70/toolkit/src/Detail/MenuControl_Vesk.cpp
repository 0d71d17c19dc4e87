// The pop-up menu's levels: a list per open level, the move threshold, choosing on release, suspension while
// a level holds the capture, the highlighted open path, separator rows and submenu arrows.
#include "kv70/toolkit/Detail/MenuControl.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "kv70/platform/Stream.h"
#include "kv70/toolkit/Fonts/Font.h"
#include "kv70/toolkit/Forms/Form.h"
#include "kv70/toolkit/Menus/PopupMenuControl.h"
#include "kv70/toolkit/src/Controls/TextEditing.h"
#include "kv70/window/EventTarget.h"
#include "kv70/window/Picture.h"
#include "kv70/window/WindowEvents.h"

namespace Vesk::DETAIL {

using Zh::Zbl::Point;
using Zh::Zbl::Rect;

// ---- The level ----

template <class Impl>
MenuControl<Impl>::MenuControl(PopupMenuControlBase& owner, const MenuPath& shown) : popup(owner), path(shown) {
    this->setHighlightable(true);
}

template <class Impl>
MenuControl<Impl>::~MenuControl() {
    // Reported from the destructor, so the pop-up hears of the closing however the level comes to
    // be destroyed. The pop-up must therefore outlive its levels.
    popup.notifyLevelClosed(path);
}

template <class Impl>
MenuPath MenuControl<Impl>::entryPath(std::int32_t row) const {
    // A path holds the row taken at each level, outermost first. The level with path {2} names its
    // row 3 as {2, 3}; the outermost level has an empty path.
    MenuPath entry = path;
    entry.push_back(row);
    return entry;
}

template <class Impl>
MenuEntry* MenuControl<Impl>::entryOf(std::int32_t row) const {
    // A negative row, such as the -1 that stands for no highlight, gives null without asking the
    // pop-up.
    return row >= 0 ? popup.entryAt(entryPath(row)) : nullptr;
}

template <class Impl>
Point MenuControl<Impl>::preferredLevelSize(Point within) {
    this->fitToContent(within);
    return {this->getRect().width(), this->getRect().height()};
}

template <class Impl>
std::int32_t MenuControl<Impl>::innerLevelWidth() const {
    // Sides 0 and 2 are left and right. A level 200 wide with margins of 1 and a shown vertical
    // track 12 wide leaves 200 - 1 - 1 - 12 = 186.
    std::int32_t width = this->getRect().width() - this->getOuterMargin(0) - this->getOuterMargin(2);
    if (this->isVerticalShown()) width -= this->getItemRect(ScrollablePane::kVerticalTrack).width();
    return width;
}

// Moves a cell's rectangle into coordinates relative to the level's own top left corner. With a
// cell top of 40, a view top of 11, a scroll offset of -20 and a level top of 10, the entry's top
// is 40 + 11 - 20 - 10 = 21.
template <class Impl>
Rect MenuControl<Impl>::entryRect(std::int32_t index) const {
    const Rect cell = this->cellRect(index, 0);
    const Rect& view = this->contentRect();
    const Point scrolled = this->scrollOffset();
    const std::int32_t dx = view.left + scrolled.x - this->getRect().left;
    const std::int32_t dy = view.top + scrolled.y - this->getRect().top;
    return {cell.left + dx, cell.top + dy, cell.right + dx, cell.bottom + dy};
}

template <class Impl>
std::int32_t MenuControl<Impl>::rowCount() const {
    return popup.entryCount(path);
}

template <class Impl>
ControlValue MenuControl<Impl>::cellValue(std::int32_t row, std::int32_t) const {
    // Only entries derived from CommonMenuEntry carry text. Other kinds, and a row without an
    // entry, fail the cast and show an empty string.
    const auto* entry = dynamic_cast<const CommonMenuEntry*>(entryOf(row));
    return ControlValue::ofText(entry != nullptr ? entry->text : Zh::Zbl::String());
}

template <class Impl>
bool MenuControl<Impl>::rowEnabled(std::int32_t row) const {
    const MenuEntry* entry = entryOf(row);
    return entry != nullptr && entry->enabled;
}

// A level has at most one highlighted row, so taking the highlight off clears it whichever row is
// named. Only setting it through here notifies the pop-up; the code that writes highlightedRow
// directly does so without a notice.
template <class Impl>
void MenuControl<Impl>::storeRowSelected(std::int32_t row, bool selected) {
    if (!selected) {
        highlightedRow = -1;
        return;
    }
    highlightedRow = row;
    popup.notifyEntryHighlighted(entryPath(row));
}

// Deeper levels are closed before the rows move, as they would otherwise stay beside an entry that
// is no longer there.
template <class Impl>
void MenuControl<Impl>::scrollTo(std::int32_t x, std::int32_t y, bool unclamped) {
    popup.closeLevelsAbove(path);
    Impl::scrollTo(x, y, unclamped);
}

// Decides whether pointer movement may change the highlight yet. The first point is only recorded
// as the reference, two negative coordinates meaning that none is recorded. Later points count
// once their straight distance from it reaches kMoveThreshold: 3 across and 4 down is a distance
// of 5. From then on each move counts, even back at the reference.
template <class Impl>
bool MenuControl<Impl>::moveCounts(Point point) {
    if (movesCount) return true;
    if (reference.x < 0 && reference.y < 0) {
        reference = point;
        return false;
    }
    const double dx = point.x - reference.x;
    const double dy = point.y - reference.y;
    if (std::sqrt(dx * dx + dy * dy) < kMoveThreshold) return false;
    movesCount = true;
    return true;
}

// Open levels are controls of one form with consecutive ids: id + 1 is the next deeper level and
// id - 1 the one it was opened from. Null means there is no such level, or that the control with
// that id is not a level of this type.
template <class Impl>
MenuControl<Impl>* MenuControl<Impl>::siblingLevel(std::int32_t levelId) const {
    const Form* holder = this->getForm();
    if (holder == nullptr || levelId < 0) return nullptr;
    return dynamic_cast<MenuControl*>(holder->findControl(levelId));
}

template <class Impl>
bool MenuControl<Impl>::handleEvent(std::int32_t eventId, void* payload) {
    // While suspended, the level handles nothing itself and passes each event to the base list,
    // which holds the mouse capture.
    if (!suspended) {
        switch (eventId) {
        case Zh::Rwo::kMouseMoveEvent: {
            if (this->hasMouseCapture()) break;
            const auto* move = static_cast<const Zh::Rwo::MouseMoveEvent*>(payload);
            const Point at{move->x, move->y};
            // Returning here keeps a move below the threshold from the base list too, so neither
            // can change the highlight.
            if (!moveCounts(at)) return false;
            if (this->getRect().contains(at)) {
                const ListCell cell = this->cellAt(at);
                const MenuEntry* entry = cell.column >= 0 ? entryOf(cell.row) : nullptr;
                // Rows already highlighted are skipped, so moving within one entry does not notify
                // the pop-up again. A pointer over no cell, or over an entry that cannot be
                // selected, leaves the old highlight in place.
                if (entry != nullptr && entry->selectable && !isRowSelected(cell.row))
                    this->selectCell(cell.row, cell.column, false, false, false);
            }
            return true;
        }
        case kHintQueryEvent: {
            auto* query = static_cast<HintQuery*>(payload);
            if (!this->getRect().contains(query->point)) break;
            const ListCell cell = this->cellAt(query->point);
            const MenuEntry* entry = cell.column >= 0 ? entryOf(cell.row) : nullptr;
            if (entry == nullptr || entry->hint.empty()) break;
            query->answer = entry->hint;
            query->answered = true;
            return true;
        }
        case Zh::Rwo::kMouseLeaveEvent:
            // With a deeper level open, the highlight stays, because it marks the entry that leads
            // there. Without one it is cleared directly, with no notice to the pop-up.
            if (siblingLevel(this->getId() + 1) == nullptr) {
                highlightedRow = -1;
                this->invalidate(0);
            }
            break;
        case Zh::Rwo::kMouseButtonEvent: {
            const auto* mouse = static_cast<const Zh::Rwo::MouseEvent*>(payload);
            const Point at{mouse->x, mouse->y};
            // Action 2 is the button's release. Presses, and releases outside the level or with
            // nothing highlighted, go on to the base list, which is how its scroll bars get them.
            if (mouse->action != 2 || highlightedRow < 0 || !this->getRect().contains(at)) break;
            // Only the highlighted entry under the pointer is chosen: not one left highlighted beside a
            // separator or a disabled entry.
            if (this->cellAt(at).row == highlightedRow) {
                const MenuEntry* entry = entryOf(highlightedRow);
                if (entry != nullptr && entry->enabled && entry->selectable)
                    popup.onEntryChosen(entryPath(highlightedRow));
            }
            return true;
        }
        default:
            break;
        }
    }
    // The capture is compared before and after the base list's turn. If the base took it during
    // this event, the level suspends itself and closes the deeper levels.
    const bool hadCapture = this->hasMouseCapture();
    const bool handled = Impl::handleEvent(eventId, payload);
    if (!hadCapture && this->hasMouseCapture() && !suspended) {
        suspended = true;
        popup.closeLevelsAbove(path);
    } else if (suspended && !this->hasMouseCapture()) {
        // The base list has let go of the capture. The pop-up must take it back for its inner
        // form, or it would no longer get the mouse events that the level relies on.
        suspended = false;
        popup.captureInnerForm();
    }
    return handled;
}

template <class Impl>
std::uint32_t MenuControl<Impl>::invalidate(std::uint32_t bits) {
    // Every level above an open submenu shows the entry that leads to it.
    const MenuControl* child = this;
    while (!child->path.empty()) {
        MenuControl* above = siblingLevel(child->getId() - 1);
        if (above == nullptr) break;
        const std::int32_t leading = child->path.back();
        // For a level with path {2, 0}, the level above must highlight row 0 and the outermost row
        // 2. The first one found wrong is corrected, and its own invalidate carries on upwards
        // from there, hence the break; a level that is already right is just stepped over.
        if (!above->isRowSelected(leading)) {
            above->highlightedRow = leading;
            above->invalidate(0);
            break;
        }
        child = above;
    }
    return Impl::invalidate(bits);
}

// The member templates are defined in this source file, so each base list type in use needs an
// explicit instantiation here, or other sources fail to link.
template class MenuControl<ListControlDefImpl>;

// ---- The standard level ----

StandardMenuControl::StandardMenuControl(PopupMenuControlBase& owner, const MenuPath& shown)
    : MenuControl<ListControlDefImpl>(owner, shown) {
    setOuterMargins(1);
    setColumnSpacing(0);
    setRowSpacing(0);
    setBackgroundType(PanelItem::kColour);
    setBackgroundColour(0xFFFFFFFF);
    setCellHorizontalAlignment(0);
    setCellVerticalAlignment(1);
    setHeaderHorizontalAlignment(0);
    setHeaderVerticalAlignment(1);
    setCellBackgroundColour(0);
    setCellHighlightedColour(0);
    setCellSelectedColour(0x7D7D7D7D);
    // By default a separator is a plain line of colour; loadResources then gives its row a height
    // of 1.
    separatorItem.setType(PanelItem::kColour);
    separatorItem.setColour(0xFF000000);
}

StandardMenuControl::~StandardMenuControl() {
    getBackgroundItem().picture.unresolve(backgroundPictures);
}

void StandardMenuControl::setTextColor(std::uint32_t argb) {
    textColour = argb;
    invalidate(0);
}

void StandardMenuControl::setHighlightColor(std::uint32_t argb) {
    highlightColour = argb;
    invalidate(0);
}

void StandardMenuControl::setDisabledColor(std::uint32_t argb) {
    disabledColour = argb;
    invalidate(0);
}

void StandardMenuControl::setSeparatorColor(std::uint32_t argb) {
    if (separatorItem.setColour(argb)) invalidate(0);
}

void StandardMenuControl::setPictureResource(std::int32_t pictureId, PictureManager* pictures) {
    PictureRef& background = getBackgroundItem().picture;
    // The picture goes back to the manager that gave it, whichever that was.
    if (backgroundPictures != nullptr)
        background.unresolve(backgroundPictures);
    else if (const Form* holder = getForm())
        background.unresolve(holder->getPictureManager());
    // Remembered so that unloading and destruction give the picture back to this manager and
    // loadResources can ask it again.
    backgroundPictures = pictures;
    background.id = pictureId;
    const Form* holder = getForm();
    // Before the level is on a form the colour depth is passed as 0; loadResources resolves again
    // with the form's depth. With a null manager only the id is stored here.
    if (pictures != nullptr) background.resolve(pictures, holder != nullptr ? holder->getColourDepth() : 0);
    setBackgroundType(PanelItem::kStretchedPicture);
    invalidate(0);
}

// The start bit wins over the end bit, and neither means centred. Vertically only the middle bit
// is looked at; without it the text sits at the top.
void StandardMenuControl::setItemAlignment(std::int32_t word) {
    setCellHorizontalAlignment((word & kAlignStart) != 0 ? TextItem::kStart
                               : (word & kAlignEnd) != 0 ? TextItem::kEnd
                                                         : TextItem::kCentred);
    setCellVerticalAlignment((word & kAlignMiddle) != 0 ? TextItem::kCentred : TextItem::kStart);
}

// Takes a style resource, not a height. The height follows from the margins in that style, which
// are read when loadResources next runs.
void StandardMenuControl::setItemHeight(std::int32_t styleResourceId) {
    entryStyle = styleResourceId;
    styleApplied = false;
}

void StandardMenuControl::setTextSpacing(std::int32_t left, std::int32_t right) {
    // Clamped to 0 because applyTextSpacing takes a negative left spacing to mean that no spacing
    // was ever set, and then leaves the margins alone.
    spacingLeft = std::max(left, 0);
    spacingRight = std::max(right, 0);
    applyTextSpacing();
    invalidate(0);
}

void StandardMenuControl::applyTextSpacing() {
    if (spacingLeft < 0) return;
    getCellItem().setLeftMargin(spacingLeft);
    // The room for submenu arrows is added again, since this assignment replaces the whole margin.
    // A right spacing of 6 with an arrow 10 wide gives 16.
    getCellItem().setRightMargin(spacingRight + addedMargin);
}

void StandardMenuControl::applyEntryStyle(Form* owner) {
    styleApplied = false;
    if (entryStyle == 0 || owner == nullptr || owner->getResourceManager() == nullptr) return;
    std::unique_ptr<Zh::Zbl::ResourceStream> stream(
        owner->getResourceManager()->openResource(entryStyle, kEntryStyleType));
    if (!stream) return;
    // Read apart, so that a record that fails part way leaves the entries as they were.
    TextPanelItem style;
    if (!style.read(*stream) || !takeReasonableMargins(style)) return;
    // Only the four margins are taken over; the style's other settings are dropped with the local
    // item.
    SelectableTextPanelItem& entry = getCellItem();
    entry.setLeftMargin(style.getLeftMargin());
    entry.setRightMargin(style.getRightMargin());
    entry.setTopMargin(style.getTopMargin());
    entry.setBottomMargin(style.getBottomMargin());
    styleApplied = true;
}

std::uint32_t StandardMenuControl::rowTextColour(std::int32_t row) const {
    // The highlight comes before the disabled state, so a disabled entry that is highlighted shows
    // the highlight colour. A result of 0 tells drawCell to leave the fonts' own colours.
    if (isRowSelected(row)) return highlightColour;
    if (!rowEnabled(row)) return disabledColour;
    return textColour;
}

// Without a form there is no picture manager, so only the id is kept and loadResources resolves it
// later.
void StandardMenuControl::setSubmenuArrowPicture(std::int32_t pictureId) {
    const Form* holder = getForm();
    if (holder != nullptr)
        arrow.setId(pictureId, holder->getPictureManager(), holder->getColourDepth());
    else
        arrow.setId(pictureId, nullptr, 0);
}

void StandardMenuControl::loadResources(Form* owner) {
    // The entries' height follows their style and spacing: both are in place before the list measures rows.
    applyEntryStyle(owner);
    // After the style on purpose: a spacing that was set replaces the style's left and right
    // margins, while its top and bottom margins remain.
    applyTextSpacing();
    if (backgroundPictures != nullptr && owner != nullptr)
        getBackgroundItem().picture.resolve(backgroundPictures, owner->getColourDepth());
    // The base list loads and measures first; the row heights and margin set below adjust its
    // result.
    MenuControl<ListControlDefImpl>::loadResources(owner);
    if (arrow.id != 0) arrow.resolve(owner->getPictureManager(), owner->getColourDepth());
    loadPanelItem(separatorItem);
    submenuEntries = false;
    // A pictured separator makes its row as high as one frame of the picture. Without a loaded
    // picture, or with a plain colour, the row is 1 high.
    const bool pictured = separatorItem.getType() == PanelItem::kPictureFrame ||
                          separatorItem.getType() == PanelItem::kStretchedPicture;
    for (std::int32_t row = 0; row < rowCount(); ++row) {
        const MenuEntry* entry = entryOf(row);
        if (entry == nullptr) continue;
        if (entry->kind() == MenuEntry::kSeparator) {
            const Zh::Rwo::Picture* line = separatorItem.picture.object;
            setRowHeight(row, pictured && line != nullptr ? line->getFrameHeight() : 1);
        } else if (entry->kind() == MenuEntry::kSubMenu) {
            submenuEntries = true;
        }
    }
    // The added width is kept so that it can be taken off again, and testing it for 0 stops a
    // second load from adding it twice. A right margin of 4 with an arrow 10 wide becomes 14.
    if (submenuEntries && addedMargin == 0) {
        addedMargin = arrow.object != nullptr ? arrow.object->getFrameWidth() : kArrowWidthWithoutPicture;
        getCellItem().setRightMargin(getCellItem().getRightMargin() + addedMargin);
    }
    setMinimumColumnWidth(0, kMinimumEntryWidth);
}

void StandardMenuControl::unloadResources() {
    if (const Form* holder = getForm()) arrow.unresolve(holder->getPictureManager());
    // Given back before the list would give it to the form's manager, which never gave it.
    getBackgroundItem().picture.unresolve(backgroundPictures);
    unloadPanelItem(separatorItem);
    // Takes off exactly what loadResources added. Resetting the amount to 0 lets the next load
    // measure the arrow afresh.
    getCellItem().setRightMargin(getCellItem().getRightMargin() - addedMargin);
    addedMargin = 0;
    MenuControl<ListControlDefImpl>::unloadResources();
}

void StandardMenuControl::drawCell(Zh::Rwo::Picture& picture, std::int32_t row, std::int32_t column,
                                   const Rect& cell) {
    const std::uint32_t colour = rowTextColour(row);
    if (colour == 0) {
        MenuControl<ListControlDefImpl>::drawCell(picture, row, column, cell);
    } else {
        // The row's look picks one of the entry's fonts: each lends the row's colour for this cell only.
        SelectableTextPanelItem& entry = cellItemOf(column);
        Font* lent[] = {entry.font.object, entry.selectedFont.object, entry.highlightedFont.object};
        // All three colours are read before any is changed. If two looks share one font, both
        // slots then hold its original colour, and the restoring loop cannot leave the row's
        // colour behind.
        std::uint32_t kept[3] = {};
        for (std::size_t i = 0; i < 3; ++i)
            if (lent[i] != nullptr) kept[i] = lent[i]->getTextColour();
        for (Font* font : lent)
            if (font != nullptr) font->setTextColour(colour);
        MenuControl<ListControlDefImpl>::drawCell(picture, row, column, cell);
        for (std::size_t i = 0; i < 3; ++i)
            if (lent[i] != nullptr) lent[i]->setTextColour(kept[i]);
    }
    const MenuEntry* entry = entryOf(row);
    if (entry == nullptr) return;
    if (entry->kind() == MenuEntry::kSubMenu) {
        // Frame 1 of the arrow picture is the look for a disabled entry.
        if (const Zh::Rwo::Picture* p = arrow.object)
            picture.drawPicture(cell.right - p->getFrameWidth(), cell.top, *p, entry->enabled ? 0 : 1);
        else
            drawTriangle(picture, cell);
    } else if (entry->kind() == MenuEntry::kSeparator) {
        separatorItem.draw(picture, cell, 0, cell);
    }
}

void StandardMenuControl::drawTriangle(Zh::Rwo::Picture& picture, const Rect& cell) const {
    // Draws the arrow without a picture, as upright strips that shrink to the right. The side is
    // made odd so that the last strip is 1 high. With a cell 20 high and a margin of 16, n goes
    // from 12 to 11, and 6 strips of 11, 9, 7, 5, 3 and 1 start 11 from the right edge.
    const std::int32_t margin = cellItemOf(0).getRightMargin();
    std::int32_t n = std::min(cell.height() - 4, margin - 4);
    if (n % 2 == 0) --n;
    if (n <= 0) return;
    const std::int32_t columns = (n + 1) / 2;
    const std::int32_t left = cell.right - margin + (margin - columns) / 2;
    const std::int32_t top = cell.top + (cell.height() - n) / 2;
    for (std::int32_t i = 0; i < columns; ++i)
        picture.invertRect(left + i, top + i, 1, n - 2 * i);
}

} // namespace Vesk::DETAIL
