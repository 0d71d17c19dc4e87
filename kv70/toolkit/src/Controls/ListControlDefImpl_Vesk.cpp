// The default list: its items, icons, record and in-place editors.
#include "kv70/toolkit/Controls/ListControlDefImpl.h"

#include <algorithm>

#include "kv70/platform/Region.h"
#include "kv70/platform/Stream.h"
#include "kv70/toolkit/Controls/TextEditControl.h"
#include "kv70/toolkit/Controls/ValueEditControl.h"
#include "kv70/toolkit/Detail/ListData.h"
#include "kv70/toolkit/Fonts/Font.h"
#include "kv70/toolkit/Forms/Form.h"
#include "kv70/window/Picture.h"

namespace Vesk::DETAIL {

using Zh::Zbl::Point;
using Zh::Zbl::Rect;
using Zh::Zbl::Region;
using Zh::Zbl::String;

namespace {

/** The text editor of a list: a class of its own so that forms can tell it apart. */
class ListTextEditControl : public TextEditControl {};

// Yields the overlap of two rectangles without checking that there is one. Rectangles that do not
// meet give an inverted result: {0, 0, 10, 10} and {20, 0, 30, 10} give left 20 and right 10. The
// paint helper in drawBackground tests for this, and any new caller has to do the same.
Rect cutTo(const Rect& a, const Rect& b) {
    return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
            std::min(a.bottom, b.bottom)};
}

} // namespace

ListControlDefImpl::ListControlDefImpl() {
    headerItem.setType(PanelItem::kColour);
    cellItem.setType(PanelItem::kColour);
    backgroundItem.setType(PanelItem::kColour);
    ScrollablePane::setOuterMargins(3);
    // Runs after the defaults above, so whatever the template sets stands over them.
    applyTemplate();
}

ListControlDefImpl::~ListControlDefImpl() = default;

// ---- Answers to the base ----

bool ListControlDefImpl::canDragCell(std::int32_t, std::int32_t column) const {
    // In a numeric column cellsDraggable is not consulted: the answer depends on the value editor
    // alone, and a missing editor counts as idle.
    if (editKind(column) == kNumericEdit) {
        const ValueEditControl* editor = valueEditor();
        return editor == nullptr || editor->getEditState() == ValueEditControl::kIdle;
    }
    return cellsDraggable;
}

// Grows from the column's minimum to the widest cell text plus the item's side margins. A minimum
// of 40 with a text of 52 pixels and margins of 3 and 3 gives 58. Each row's value is fetched and
// measured, so the cost rises with the number of rows.
std::int32_t ListControlDefImpl::preferredColumnWidth(std::int32_t column) const {
    std::int32_t width = minimumColumnWidth(column);
    const SelectableTextPanelItem& item = cellItemOf(column);
    const Font* font = item.measuringFont();
    // Without a font nothing can be measured, so the minimum stands.
    if (font == nullptr) return width;
    for (std::int32_t row = 0; row < rowCount(); ++row) {
        const String text = valueText(cellValue(row, column));
        const std::int32_t measured = font->getTextWidth(text.data(), static_cast<std::int32_t>(text.size()));
        width = std::max(width, measured + item.getLeftMargin() + item.getRightMargin());
    }
    return width;
}

// Icons count only once their pictures are loaded, so the result can grow between two calls.
// loadResources therefore sets the row height again after fetching them.
std::int32_t ListControlDefImpl::tallestLine() const {
    std::int32_t tallest = cellItem.preferredHeight();
    if (firstIcon != nullptr) tallest = std::max(tallest, firstIcon->getFrameHeight());
    if (secondIcon != nullptr) tallest = std::max(tallest, secondIcon->getFrameHeight());
    return tallest;
}

// Built from the current fonts and icons, not from the default row height that may have come from
// a record. A spacing of 2 and a tallest line of 18 give 20.
std::int32_t ListControlDefImpl::lineStepY() const {
    return rowSpacing + tallestLine();
}

// The editor is looked up by id on each call instead of being kept in a pointer, so nothing
// dangles after unloadResources deletes it. The result is null without an inner form, before
// loading, or when the control with that id has another type; callers must check.
TextEditControl* ListControlDefImpl::textEditor() const {
    Form* inner = getInnerForm();
    return inner != nullptr ? dynamic_cast<TextEditControl*>(inner->findControl(kTextEditorId)) : nullptr;
}

// Follows the same rules as textEditor, null result included.
ValueEditControl* ListControlDefImpl::valueEditor() const {
    Form* inner = getInnerForm();
    return inner != nullptr ? dynamic_cast<ValueEditControl*>(inner->findControl(kValueEditorId)) : nullptr;
}

// ---- Drawing ----

bool ListControlDefImpl::showsIcons(std::int32_t row, std::int32_t column) const {
    // Icons belong to column 0 only. A frame of -1 means the row has no such icon, and an icon
    // whose picture is not loaded does not count either.
    if (column != 0) return false;
    return (firstIcon != nullptr && firstIconFrame(row) != -1) ||
           (secondIcon != nullptr && secondIconFrame(row) != -1);
}

void ListControlDefImpl::drawCell(Zh::Rwo::Picture& picture, std::int32_t row, std::int32_t column,
                                  const Rect& area) {
    const bool icons = showsIcons(row, column);
    // A row that shows at least one icon has no text in column 0, and its value is not even
    // fetched.
    const String text = icons ? String() : valueText(cellValue(row, column));
    SelectableTextPanelItem& item = cellItemOf(column);
    item.beginDraw(picture, area, area, isRowSelected(row), !rowEnabled(row));
    // The qualified call paints just the panel and bypasses any override in the item's class; the
    // text follows separately with its own rectangle.
    item.PanelItem::draw(picture, area, item.getLook(), area);
    Rect textRect = area;
    // The panel fills the whole area, but the text stops at the column's own width: in an area
    // from 0 to 120 with a column width of 100, it ends at 100.
    textRect.right = std::min(textRect.right, textRect.left + columnWidth(column));
    item.drawText(picture, textRect, &text, false, 0);
    item.endDraw(picture, area, area);
    if (column != 0) return;
    const std::int32_t first = firstIconFrame(row);
    if (firstIcon != nullptr && first != -1) picture.drawPicture(area.left, area.top, *firstIcon, first);
    const std::int32_t second = secondIconFrame(row);
    if (secondIcon != nullptr && second != -1) {
        // The first icon's width is left free whenever its picture is loaded, even if this row
        // does not show it, so the second icons line up down the column. With left 10, spacing 4
        // and a first icon 16 wide, x is 30; with no first picture it is 14.
        const std::int32_t x =
            area.left + iconSpacing + (firstIcon != nullptr ? firstIcon->getFrameWidth() : 0);
        picture.drawPicture(x, area.top, *secondIcon, second);
    }
}

void ListControlDefImpl::drawHeaderCell(Zh::Rwo::Picture& picture, std::int32_t column, const Rect& area) {
    TextPanelItem& item = headerItemOf(column);
    item.PanelItem::draw(picture, area, 0, area);
    const String title = columnTitle(column);
    item.drawText(picture, area, &title, false, 0);
}

bool ListControlDefImpl::isTransparent() const {
    // Only a plain colour can make the list opaque; a picture background or none at all counts as
    // transparent whatever the item's colour is.
    return backgroundItem.getType() != PanelItem::kColour || backgroundItem.isTransparent();
}

// Tells whether the background may be left out under a cell, so in doubt it must say false: a
// wrong true would leave stale pixels. The cell needs a colour panel with full alpha and an
// enabled row; 0x80FFFFFF fails, as its alpha is 0x80. In a selected row the selected colour must
// be opaque too, unless it is laid over the cell's own colour.
bool ListControlDefImpl::cellHidesBackground(std::int32_t row, std::int32_t column) const {
    const SelectableTextPanelItem& item = cellItemOf(column);
    const auto opaque = [](std::uint32_t argb) { return (argb >> 24) == 0xFF; };
    if (item.getType() != PanelItem::kColour || !opaque(item.getColour()) || !rowEnabled(row)) return false;
    return !isRowSelected(row) || item.getSelectedOverlay() || opaque(item.getSelectedColour());
}

void ListControlDefImpl::drawBackground(Zh::Rwo::Picture& picture, const Rect& area) {
    const Rect& at = getRect();
    const auto paint = [&](const Rect& part) {
        // Empty and inverted parts are dropped here, so the calls below can pass strips without
        // checking them first.
        if (part.left >= part.right || part.top >= part.bottom) return;
        const Zh::Rwo::PictureStateSaver saver(picture, part);
        // The item is given the full control rectangle each time and the part only as the limit,
        // so its placement does not depend on how the area was split.
        backgroundItem.draw(picture, at, 0, cutTo(at, part));
    };
    // A colour fills each pixel alike, so it can be left out where opaque cells cover it; the parts painted
    // never overlap, so a translucent colour blends once.
    DrawnCells cells;
    // Cells count only inside the content rectangle; the rest of the area gets its background in
    // full.
    const Rect rows = cutTo(area, contentRect());
    // The walk below needs rows and columns that follow one another without overlap, which
    // negative gaps would break. A picture background, or an area without cells, is also painted
    // in one go.
    if (backgroundItem.getType() != PanelItem::kColour || rowGap() < 0 || columnGap() < 0 ||
        !drawnCells(rows, cells)) {
        paint(area);
        return;
    }
    // Four strips around the rows. The upper and lower ones take the full width and the side ones
    // only the height of the rows, so the corners are painted once.
    paint({area.left, area.top, area.right, rows.top});
    paint({area.left, rows.bottom, area.right, area.bottom});
    paint({area.left, rows.top, rows.left, rows.bottom});
    paint({rows.right, rows.top, area.right, rows.bottom});
    const ListCell edited = getEditCell();
    // From here on, y is the first line whose background is not settled yet. It only moves down,
    // and within a row x does the same from left to right.
    std::int32_t y = rows.top;
    for (std::int32_t row = cells.firstRow; row <= cells.lastRow; ++row) {
        const Rect band = cellRect(row, cells.firstColumn);
        // cellRect is relative to the corner of the drawn cells, so the corner is added to reach
        // picture coordinates. Taking the larger of this and y keeps the strips from overlapping.
        const std::int32_t top = std::max(y, cells.corner.y + band.top);
        const std::int32_t bottom = std::min(rows.bottom, cells.corner.y + band.bottom);
        // A row with nothing inside the limits leaves y alone, so any space before it falls to a
        // later strip.
        if (top >= bottom) continue;
        paint({rows.left, y, rows.right, top});
        std::int32_t x = rows.left;
        for (std::int32_t column = cells.firstColumn; column <= cells.lastColumn; ++column) {
            const std::int32_t columnStart = cells.corner.x + columnLeft(column);
            const std::int32_t left = std::max(x, columnStart);
            const std::int32_t right = std::min(rows.right, columnStart + columnWidth(column));
            if (left >= right) continue;
            // The cell being edited is left to its editor, over the background.
            if ((isEditing() && edited.row == row && edited.column == column) || !cellHidesBackground(row, column))
                continue;
            // Cells that do not hide the background were skipped without moving x, so this strip
            // covers them together with the gap. With a translucent cell from 0 to 50 and an
            // opaque one from 52 to 100, a single strip from 0 to 52 is painted and x becomes 100.
            paint({x, top, left, bottom});
            x = right;
        }
        // Whatever lies to the right of the row's last opaque cell, which is the whole row if it
        // has none.
        paint({x, top, rows.right, bottom});
        y = bottom;
    }
    paint({rows.left, y, rows.right, rows.bottom});
}

void ListControlDefImpl::drawRegion(Zh::Rwo::Picture& picture, const Region& region) {
    // The background goes down first in every part of the region, because the base then draws over
    // it.
    for (const Rect& area : region)
        drawBackground(picture, area);
    ListControlBase::drawRegion(picture, region);
}

// ---- Loading ----

void ListControlDefImpl::loadResources(Form* owner) {
    ListControlBase::loadResources(owner);
    loadTextPanelItem(headerItem);
    loadSelectableTextPanelItem(cellItem);
    loadPanelItem(backgroundItem);
    headerItem.setEllipsis(String::fromAscii("~"));
    cellItem.setEllipsis(String::fromAscii("~"));
    // The fonts are loaded by now but the icons are not, so this height is provisional and is set
    // again below.
    setDefaultRowHeight(tallestLine());
    // Both editors live on the inner form and stay hidden until beginEdit needs one. The lookup by
    // id keeps a repeated load from adding a second pair.
    if (Form* inner = getInnerForm()) {
        if (inner->findControl(kTextEditorId) == nullptr) {
            TextEditControl* text = createTextEditor();
            text->setId(kTextEditorId);
            inner->addControl(text);
            text->setVisible(false);
            text->addListener(this);
        }
        if (inner->findControl(kValueEditorId) == nullptr) {
            ValueEditControl* value = createValueEditor();
            value->setId(kValueEditorId);
            inner->addControl(value);
            value->setVisible(false);
            value->addListener(this);
            value->setDragMode(ValueEditControl::kLinearDrag);
        }
    }
    // An id of 0 means no icon, and the pointer then stays as it is.
    if (firstIconId != 0) firstIcon = getPicture(firstIconId);
    if (secondIconId != 0) secondIcon = getPicture(secondIconId);
    setDefaultRowHeight(tallestLine());
    layout(); // the header's loaded font sets its height, and so where the rows start below it
}

// Undoes loadResources, with the base last because it was loaded first. The editors are deleted
// through the inner form that holds them.
void ListControlDefImpl::unloadResources() {
    if (Form* inner = getInnerForm()) {
        inner->deleteControl(kTextEditorId);
        inner->deleteControl(kValueEditorId);
    }
    // Pictures are released by id, so the ids must still be those that were loaded. The pointers
    // are cleared afterwards because drawing and tallestLine take a non-null one as usable.
    if (firstIcon != nullptr) releasePicture(firstIconId);
    if (secondIcon != nullptr) releasePicture(secondIconId);
    firstIcon = nullptr;
    secondIcon = nullptr;
    unloadPanelItem(backgroundItem);
    unloadSelectableTextPanelItem(cellItem);
    unloadTextPanelItem(headerItem);
    ListControlBase::unloadResources();
}

// The caller takes over the new editor and hands it to the inner form. The font set here is a
// starting value; prepareLook copies the column's look over it for each edit.
TextEditControl* ListControlDefImpl::createTextEditor() {
    auto* editor = new ListTextEditControl;
    editor->setFont(cellItem.font.id);
    return editor;
}

ValueEditControl* ListControlDefImpl::createValueEditor() {
    auto* editor = new ValueEditControl;
    editor->setFont(cellItem.font.id);
    return editor;
}

// ---- Editing ----

void ListControlDefImpl::prepareLook(Control& editor, TextPanelItem& look, std::int32_t row, std::int32_t column) {
    const Rect cell = cellRect(row, column);
    editor.setRect(cell);
    editor.setVisible(true);
    editor.setEnabled(true);
    editor.setHighlightable(true);
    // The editor's old resources have to be released while the item still holds their ids. The new
    // look is then copied field by field and loaded at the end, so the editor has an item of its
    // own that can be unloaded without touching the list's.
    editor.unloadTextPanelItem(look);
    const TextPanelItem& source = editorLook(column);
    look.setType(source.getType());
    look.setColour(source.getColour());
    look.picture.setId(source.picture.id, nullptr, 0);
    look.font.setId(source.font.id, nullptr, 0);
    look.setHorizontalAlignment(source.getHorizontalAlignment());
    look.setVerticalAlignment(source.getVerticalAlignment());
    look.setLeftMargin(source.getLeftMargin());
    look.setRightMargin(source.getRightMargin());
    look.setTopMargin(source.getTopMargin());
    look.setBottomMargin(source.getBottomMargin());
    editor.loadTextPanelItem(look);
}

// The editor starts with the same valueText string that drawCell shows for a cell without icons.
void ListControlDefImpl::prepareTextEditor(TextEditControl& editor, std::int32_t row, std::int32_t column) {
    prepareLook(editor, editor.getItem(), row, column);
    editor.setText(valueText(cellValue(row, column)));
}

void ListControlDefImpl::prepareValueEditor(ValueEditControl& editor, std::int32_t row, std::int32_t column) {
    prepareLook(editor, editor.getItem(), row, column);
    editor.setEditable(true);
    const ControlValue value = cellValue(row, column);
    // One editor serves all numeric cells, so kind and range are reset before the value goes in;
    // otherwise the limits of the cell edited before would still be in force.
    editor.setValueKind(value.getKind());
    editor.setMinimum(ControlValue::lowest(value.getKind()));
    editor.setMaximum(ControlValue::highest(value.getKind()));
    editor.setValue(value, false, 0, nullptr, true);
}

bool ListControlDefImpl::beginEdit(std::int32_t row, std::int32_t column) {
    // The base decides whether the edit may start; on a refusal no editor is touched and no notice
    // is sent.
    if (!ListControlBase::beginEdit(row, column)) return false;
    Control* prepared = nullptr;
    const std::int32_t kind = editKind(column);
    TextEditControl* text = textEditor();
    ValueEditControl* value = valueEditor();
    if (kind == kTextEdit && text != nullptr) {
        prepareTextEditor(*text, row, column);
        prepared = text;
    } else if (kind == kNumericEdit && value != nullptr) {
        prepareValueEditor(*value, row, column);
        prepared = value;
    }
    // The notice goes out between preparing the editor and starting it, so a listener can still
    // adjust the editor. It is sent even when no editor fits the column's kind, with a null
    // editor.
    ListEditorNotice notice;
    notice.row = row;
    notice.column = column;
    notice.editor = prepared;
    notify(kListEditorPreparedNotice, &notice);
    if (prepared != nullptr) {
        // Read after the notice, so a rectangle changed by a listener is respected. For a cell
        // from 10 to 110 across and 40 to 60 down, the centre is (60, 50).
        const Rect& at = prepared->getRect();
        const Point centre{(at.left + at.right) / 2, (at.top + at.bottom) / 2};
        if (kind == kNumericEdit) {
            // A value editor that is already busy, for instance because a listener started it, is
            // not started again.
            if (value->getEditState() == ValueEditControl::kIdle) value->startEditAt(centre);
        } else {
            text->selectAt(centre);
        }
    }
    return true;
}

// Puts both editors away, whichever was in use, before the base ends the edit; the state that
// isEditing reports is therefore still set while they are hidden.
void ListControlDefImpl::endEdit(bool commit, std::int32_t a, std::int32_t b) {
    if (isEditing()) {
        Control* editors[] = {textEditor(), valueEditor()};
        for (Control* editor : editors) {
            if (editor == nullptr) continue;
            // The list stops listening while it moves, hides and disables the editor, so these
            // changes do not come back to it as notices. It listens again afterwards, ready for
            // the next edit.
            editor->removeListener(this);
            const Rect& at = editor->getRect();
            // Moves the editor to the origin but keeps its size: {40, 60, 140, 80} becomes {0, 0,
            // 100, 20}.
            editor->setRect({0, 0, at.width(), at.height()});
            editor->setVisible(false);
            editor->setEnabled(false);
            editor->addListener(this);
        }
    }
    ListControlBase::endEdit(commit, a, b);
}

bool ListControlDefImpl::handleEvent(std::int32_t eventId, void* payload) {
    // The state is taken before and after the base handles the event, so the block below runs only
    // for the very event that started an edit. The event id is tested before the payload is cast,
    // since only mouse button events carry a MouseEvent.
    const bool wasEditing = isEditing();
    const bool handled = ListControlBase::handleEvent(eventId, payload);
    if (!wasEditing && isEditing() && eventId == Zh::Rwo::kMouseButtonEvent) {
        const auto& press = *static_cast<const Zh::Rwo::MouseEvent*>(payload);
        TextEditControl* text = textEditor();
        if (press.button == 1 && press.action != 2 && text != nullptr && text->Control::isEnabled() && text->isVisible() &&
            text->getEditState() != TextEditControl::kNotEditing) {
            // beginEdit has put the selection at the cell's centre; a made-up Ctrl+A now selects
            // the whole text, so that typing replaces it. Edits started in other ways keep what
            // beginEdit set.
            Zh::Rwo::KeyEvent selectAll{static_cast<std::int32_t>(Zh::Rwo::kCtrlBit) | 'A', 0, true};
            text->handleKeyEvent(Zh::Rwo::kKeyDownEvent, &selectAll);
        }
    }
    return handled;
}

// ---- Setters ----

void ListControlDefImpl::setRowSpacing(std::int32_t pixels) {
    rowSpacing = pixels;
    Control::invalidate(0);
}

void ListControlDefImpl::setColumnSpacing(std::int32_t pixels) {
    columnSpacing = pixels;
    Control::invalidate(0);
}

void ListControlDefImpl::setHeaderFont(std::int32_t fontId) {
    if (headerItem.font.id == fontId) return;
    // The old font has to be released before its id is overwritten. Without a form there is no
    // font manager, and only the reference changes.
    if (getForm() != nullptr) headerItem.releaseFont(getForm()->getFontManager());
    setItemFontRef(headerItem, fontId);
    Control::invalidate(0);
}

void ListControlDefImpl::setCellFont(std::int32_t fontId) {
    if (cellItem.font.id == fontId) return;
    if (getForm() != nullptr) cellItem.releaseFont(getForm()->getFontManager());
    setItemFontRef(cellItem, fontId);
    Control::invalidate(0);
}

void ListControlDefImpl::setHeaderHorizontalAlignment(std::int32_t value) {
    if (headerItem.getHorizontalAlignment() == value) return;
    headerItem.setHorizontalAlignment(value);
    Control::invalidate(0);
}

void ListControlDefImpl::setHeaderVerticalAlignment(std::int32_t value) {
    if (headerItem.getVerticalAlignment() == value) return;
    headerItem.setVerticalAlignment(value);
    Control::invalidate(0);
}

void ListControlDefImpl::setCellHorizontalAlignment(std::int32_t value) {
    if (cellItem.getHorizontalAlignment() == value) return;
    cellItem.setHorizontalAlignment(value);
    Control::invalidate(0);
}

void ListControlDefImpl::setCellVerticalAlignment(std::int32_t value) {
    if (cellItem.getVerticalAlignment() == value) return;
    cellItem.setVerticalAlignment(value);
    Control::invalidate(0);
}

void ListControlDefImpl::setCellBackgroundColour(std::uint32_t argb) {
    // The item reports whether the colour changed, so setting the same one again causes no redraw.
    if (cellItem.setColour(argb)) Control::invalidate(0);
}

void ListControlDefImpl::setCellSelectedFont(std::int32_t fontId) {
    Form* owner = getForm();
    // The old font is let go before the new id replaces it. Off a form, the id is set with no
    // manager and a colour depth of 0.
    if (owner != nullptr) cellItem.selectedFont.unresolve(owner->getFontManager());
    cellItem.setSelectedFontId(fontId, owner != nullptr ? owner->getFontManager() : nullptr,
                               owner != nullptr ? owner->getColourDepth() : 0);
    Control::invalidate(0);
}

void ListControlDefImpl::setCellHighlightedFont(std::int32_t fontId) {
    Form* owner = getForm();
    if (owner != nullptr) cellItem.highlightedFont.unresolve(owner->getFontManager());
    cellItem.setHighlightedFontId(fontId, owner != nullptr ? owner->getFontManager() : nullptr,
                                  owner != nullptr ? owner->getColourDepth() : 0);
    Control::invalidate(0);
}

void ListControlDefImpl::setCellSelectedColour(std::uint32_t argb) {
    cellItem.setSelectedColour(argb);
    Control::invalidate(0);
}

void ListControlDefImpl::setCellHighlightedColour(std::uint32_t argb) {
    cellItem.setHighlightedColour(argb);
    Control::invalidate(0);
}

void ListControlDefImpl::setBackgroundType(std::int32_t type) {
    if (!backgroundItem.setType(type)) return;
    // The form skips what an opaque list covers: it learns the list's new opacity.
    if (getForm() != nullptr) getForm()->markLayersDirty();
    Control::invalidate(0);
}

void ListControlDefImpl::setBackgroundColour(std::uint32_t argb) {
    if (!backgroundItem.setColour(argb)) return;
    // A change of alpha can turn the list from opaque to translucent or back, so the form has to
    // learn of it as in setBackgroundType.
    if (getForm() != nullptr) getForm()->markLayersDirty();
    Control::invalidate(0);
}

void ListControlDefImpl::setBackgroundPicture(std::int32_t pictureId) {
    if (backgroundItem.picture.id == pictureId) return;
    setItemPicture(backgroundItem, pictureId);
    Control::invalidate(0);
}

// ---- Record ----

void ListControlDefImpl::readOldRecord(Zh::Zbl::Stream& stream, std::uint32_t version) {
    headerItem.read(stream);
    // Among the older records only version 11 stores the cell item in the form read uses; earlier
    // ones go through resetAndRead.
    if (version == 11)
        cellItem.read(stream);
    else
        cellItem.resetAndRead(stream);
    selectionMode = stream.readInt32();
    columnSpacing = stream.readInt32();
    rowSpacing = stream.readInt32();
    iconSpacing = stream.readInt32();
    const auto background = static_cast<std::uint32_t>(stream.readInt32());
    backgroundItem.setColour(background);
    // Old records hold a background colour but no type, so the type comes from the alpha:
    // 0x00FFFFFF gives no background, 0x80FFFFFF a colour.
    backgroundItem.setType((background >> 24) == 0 ? PanelItem::kNone : PanelItem::kColour);
    setForegroundColour(static_cast<std::uint32_t>(stream.readInt32()));
    cellItem.setSelectedColour(static_cast<std::uint32_t>(stream.readInt32()));
    // Two stored values are read and dropped, to keep the stream in step with the fields after
    // them.
    stream.readInt32();
    stream.readInt32();
    // The kept flag and colour have no effect on drawing or editing here; they are held so that
    // write can store them again.
    keptFlag = stream.readInt8() != 0;
    keptColour = static_cast<std::uint32_t>(stream.readInt32());
    firstIconId = stream.readInt32();
    secondIconId = stream.readInt32();
    setColumnsSortable(stream.readInt8() != 0);
    cellItem.setSelectedOverlay(stream.readInt8() != 0);
    // Old records carry no row height, so it is worked out from the cell item and whatever icons
    // are loaded.
    setDefaultRowHeight(tallestLine());
}

// The order and width of the fields must match write exactly, with the ScrollablePane part last. A
// change to either needs the same change in the other, and a new version number if stored records
// are to stay readable.
void ListControlDefImpl::readNewRecord(Zh::Zbl::Stream& stream) {
    headerItem.read(stream);
    headerShown = stream.readInt8() != 0;
    cellItem.read(stream);
    keptFlag = stream.readInt8() != 0;
    keptColour = static_cast<std::uint32_t>(stream.readInt32());
    backgroundItem.read(stream);
    selectionMode = stream.readInt32();
    setDefaultColumnWidth(stream.readInt32());
    columnSpacing = stream.readInt32();
    columnsSortable = stream.readInt8() != 0;
    setDefaultRowHeight(stream.readInt32());
    rowSpacing = stream.readInt32();
    firstIconId = stream.readInt32();
    secondIconId = stream.readInt32();
    iconSpacing = stream.readInt32();
    ScrollablePane::read(stream);
}

bool ListControlDefImpl::read(Zh::Zbl::Stream& stream) {
    if (!Control::read(stream)) return false;
    const auto version = static_cast<std::uint32_t>(stream.readInt32());
    // A negative version becomes a huge unsigned number and is refused by the upper bound. The
    // stream is checked first, since a failed read leaves no version to go by.
    if (!stream.isGood() || version < 9 || version > kNewestVersion) return false;
    if (version == kNewestVersion)
        readNewRecord(stream);
    else
        readOldRecord(stream, version);
    // The fields are filled in as they are read, so a false result can leave the list partly
    // changed.
    return stream.isGood();
}

bool ListControlDefImpl::write(Zh::Zbl::Stream& stream) {
    if (!Control::write(stream)) return false;
    // Records are written in the newest form only, so a list read from an old record is converted
    // when it is next saved.
    stream.writeInt32(static_cast<std::int32_t>(kNewestVersion));
    headerItem.write(stream);
    stream.writeInt8(headerShown ? 1 : 0);
    cellItem.write(stream);
    stream.writeInt8(keptFlag ? 1 : 0);
    stream.writeInt32(static_cast<std::int32_t>(keptColour));
    backgroundItem.write(stream);
    stream.writeInt32(selectionMode);
    stream.writeInt32(getDefaultColumnWidth());
    stream.writeInt32(columnSpacing);
    stream.writeInt8(columnsSortable ? 1 : 0);
    stream.writeInt32(getDefaultRowHeight());
    stream.writeInt32(rowSpacing);
    stream.writeInt32(firstIconId);
    stream.writeInt32(secondIconId);
    stream.writeInt32(iconSpacing);
    ScrollablePane::write(stream);
    return stream.isGood();
}

} // namespace Vesk::DETAIL
