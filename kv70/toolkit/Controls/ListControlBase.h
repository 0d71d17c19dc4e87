#pragma once

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "kv70/platform/Geometry.h"
#include "kv70/toolkit/Controls/SubFormControl.h"
#include "kv70/toolkit/Detail/ScrollablePane.h"
#include "kv70/window/DropSource.h"
#include "kv70/window/WindowEvents.h"

namespace Vesk {

/** Events a list sends its listeners. */
inline constexpr std::int32_t kListEditorReportNotice = 100001;
inline constexpr std::int32_t kListCellPressedNotice = 100101;
inline constexpr std::int32_t kListDragStartedNotice = 100102;
inline constexpr std::int32_t kListDragOverNotice = 100104;
inline constexpr std::int32_t kListDropNotice = 100105;
inline constexpr std::int32_t kListRowSelectedNotice = 100107;
inline constexpr std::int32_t kListRowUnselectedNotice = 100108;
inline constexpr std::int32_t kListEditRequestedNotice = 100109;
inline constexpr std::int32_t kListEditCommittedNotice = 100110;
inline constexpr std::int32_t kListEditCancelledNotice = 100111;
inline constexpr std::int32_t kListColumnWidthNotice = 100112;
inline constexpr std::int32_t kListHeaderClickedNotice = 100113;
inline constexpr std::int32_t kListFocusCellNotice = 100114;
inline constexpr std::int32_t kListEditorPreparedNotice = 100201;

/** Payload of a list's notices: the event id or first value, the event's payload or the second value, and the
    cell. On the sender's stack for the call. */
struct ListNotice {
    std::int32_t a = 0;
    std::int32_t b = 0;
    void* payload = nullptr;
    std::int32_t row = 0;
    std::int32_t column = 0;
};

/** Payload of 100201: the cell and the editor prepared for it (none for a kind without an editor). */
struct ListEditorNotice : ListNotice {
    Control* editor = nullptr;
};

namespace DETAIL {

/** The list's scroll pane, whose host operations take names of their own, since the control's capture
    release answers a value and the pane's does not. */
class ListPane : public ScrollablePane {
public:
    explicit ListPane(const Zh::Zbl::Rect& bounds) : ScrollablePane(bounds) {}
    void captureMouse() override { paneCaptureMouse(); }
    bool isCapturing() const override { return paneIsCapturing(); }
    void releaseMouse() override { paneReleaseMouse(); }
    void invalidate() override { paneInvalidate(); }

protected:
    virtual void paneCaptureMouse() = 0;
    virtual bool paneIsCapturing() const = 0;
    virtual void paneReleaseMouse() = 0;
    virtual void paneInvalidate() = 0;
};

/** A grid cell; row -1 is the header row. */
struct ListCell {
    std::int32_t row = -1;
    std::int32_t column = -1;
    friend bool operator==(ListCell a, ListCell b) { return a.row == b.row && a.column == b.column; }
    friend bool operator!=(ListCell a, ListCell b) { return !(a == b); }
};

/** The abstract base of the toolkit's lists: a grid of rows and columns with an optional header band, shown
    in a scroll pane, whose cells the derived class draws and whose cell editors live in an inner form that
    scrolls with the cells. Selection is by whole rows; the focus cell is a row and a column. Counts and cell
    contents come from the derived class. Owned by its form; interface thread only. The control comes before
    the pane among the bases so that the pane binds to a constructed rectangle. */
class ListControlBase : public SubFormControl,
                        public ListPane,
                        public ControlListener,
                        public Zh::Rwo::DropSource {
public:
    static constexpr std::int32_t kDefaultColumnWidth = 100;
    static constexpr std::int32_t kDefaultRowHeight = 20;
    static constexpr std::int32_t kMinimumColumnWidth = 10;
    static constexpr std::uint32_t kDropColour = 0x80FF0000;
    enum DropMark : std::int32_t { kNoMark = 0, kLineMark = 1, kHighlightMark = 2 };
    /** The list's own timer (auto-scrolling); the pane repeats on the ids it names. */
    static constexpr std::int32_t kAutoScrollTimer = 7;
    static constexpr std::int32_t kAutoScrollEdge = 16;
    static constexpr std::uint32_t kScrollEffect = 0x80000000;

    ListControlBase();
    ~ListControlBase() override;

    // ---- The added operations, with the base's answers ----
    virtual std::int32_t columnWidth(std::int32_t column) const;
    virtual std::int32_t rowHeight(std::int32_t row) const;
    virtual bool beginEdit(std::int32_t row, std::int32_t column);
    virtual void cancelEdit(bool notify);
    virtual void endEdit(bool commit, std::int32_t a, std::int32_t b);
    virtual std::int32_t preferredColumnWidth(std::int32_t column) const;
    virtual std::int32_t columnCount() const { return 0; }
    virtual std::int32_t rowCount() const { return 0; }
    virtual bool cellOption(std::int32_t, std::int32_t) const { return true; }
    virtual bool hasHeader() const { return true; }
    virtual bool isColumnResizable(std::int32_t) const { return true; }
    virtual bool columnOption(std::int32_t) const { return true; }
    virtual std::int32_t headerHeight() const { return defaultRowHeight; }
    virtual std::int32_t headerGap() const { return 0; }
    virtual bool isColumnSortable(std::int32_t) const { return false; }
    virtual std::int32_t constrainRowHeight(std::int32_t, std::int32_t height) const { return height; }
    /** The largest of the width, 10 and the column's minimum. */
    virtual std::int32_t constrainColumnWidth(std::int32_t column, std::int32_t width) const;
    virtual bool canEditCell(std::int32_t, std::int32_t) const { return true; }
    virtual Zh::Rwo::CursorHandle rowResizeCursor() const;
    virtual Zh::Rwo::CursorHandle columnResizeCursor() const;
    virtual Zh::Rwo::CursorHandle normalCursor() const;
    /** To every listener, not stopping at the first. */
    virtual bool notify(std::int32_t eventId, void* payload);
    virtual bool canDragCell(std::int32_t, std::int32_t) const { return true; }
    virtual bool canDropAt(std::int32_t, std::int32_t) const { return true; }
    virtual void drawRowCells(Zh::Rwo::Picture& picture, std::int32_t row, std::int32_t firstColumn,
                              std::int32_t lastColumn);
    virtual void drawCell(Zh::Rwo::Picture&, std::int32_t, std::int32_t, const Zh::Zbl::Rect&) {}
    virtual void drawHeaderCell(Zh::Rwo::Picture&, std::int32_t, const Zh::Zbl::Rect&) {}
    virtual std::int32_t rowGap() const { return 5; }
    virtual std::int32_t columnGap() const { return 5; }
    virtual bool passToInnerForm(std::int32_t, void*) { return true; }
    virtual bool stopAfterInnerForm(std::int32_t, void*) { return true; }
    /** False when selection is not allowed or the cell lies outside the grid. */
    virtual bool selectCell(std::int32_t row, std::int32_t column, bool control, bool shift, bool edit);
    virtual void setRowSelected(std::int32_t row, bool selected, bool notify);
    virtual void storeRowSelected(std::int32_t row, bool selected) = 0;
    virtual bool isRowSelected(std::int32_t row) const = 0;
    virtual bool allowsMultipleSelection() const { return true; }
    virtual bool allowsSelection() const { return true; }
    virtual void sortRows(const std::vector<std::pair<std::int32_t, std::int32_t>>&) {}
    virtual std::int32_t dropMarkKind(ListCell) const { return kLineMark; }

    // ---- The pane's and the control's operations ----
    void setOuterMarginTop(std::int32_t value) override;
    void layout() override;
    Zh::Zbl::Point getContentSize() const override;
    bool handleEvent(std::int32_t eventId, void* payload) override;
    void setRect(const Zh::Zbl::Rect& value) override;
    std::uint32_t invalidate(std::uint32_t bits) override;
    bool getRegion(Zh::Zbl::Region& region, std::uint32_t bits) const override;
    void loadResources(Form* owner) override;
    void unloadResources() override;
    void drawRegion(Zh::Rwo::Picture& picture, const Zh::Zbl::Region& region) override;
    Form* createForm() override;
    void setEnabled(bool value) override { SubFormControl::setEnabled(value); }
    bool isEnabled() const { return Control::isEnabled(); }
    void repeatStarted(std::int32_t timerId, std::int32_t interval) override {
        Control::startTimer(timerId, interval);
    }
    void repeatEnded(std::int32_t timerId) override { Control::stopTimer(timerId); }
    void setItemPicture(PanelItem& item, std::int32_t pictureId) override { setItemPictureRef(item, pictureId); }
    bool canStartDrag(const Zh::Rwo::MouseEvent& event) override;
    /** The inner form's controls (the cell editors) report here. */
    bool controlEvent(std::int32_t controlId, std::int32_t eventId, void* payload) override;

    // ---- Geometry (content coordinates) ----
    std::int32_t columnLeft(std::int32_t column) const;
    std::int32_t rowTop(std::int32_t row) const;
    Zh::Zbl::Rect cellRect(std::int32_t row, std::int32_t column) const;
    /** -1 without columns. */
    std::int32_t columnAt(std::int32_t x) const;
    std::int32_t rowAt(std::int32_t y) const;
    std::int32_t clampRow(std::int32_t row) const;
    std::int32_t clampColumn(std::int32_t column) const;
    /** The point in the control's form: the header cell (-1, column) in the header band, the cell in the
        content rectangle, else (-1, -1). */
    ListCell cellAt(Zh::Zbl::Point point) const;
    /** The header band in the control's form (empty without a header). */
    Zh::Zbl::Rect headerBand() const;
    /** The visible content area in the control's form. */
    const Zh::Zbl::Rect& contentRect() const { return getViewport(); }
    void setColumnWidth(std::int32_t column, std::int32_t width);
    void setRowHeight(std::int32_t row, std::int32_t height);
    void setMinimumColumnWidth(std::int32_t column, std::int32_t width) { minimumWidths[column] = width; }
    std::int32_t minimumColumnWidth(std::int32_t column) const;
    void setDefaultRowHeight(std::int32_t height) { defaultRowHeight = height; }
    void setDefaultColumnWidth(std::int32_t width) { defaultColumnWidth = width; }
    void trimSizes();
    void fitToContent(Zh::Zbl::Point maximum);
    void scrollToRow(std::int32_t row);
    void scrollToCell(std::int32_t row, std::int32_t column);

    // ---- Selection, editing and sorting ----
    void deselectAll(bool notify);
    bool hasMultipleSelection() const;
    /** 2 when the column has no sort key. */
    std::int32_t sortDirection(std::int32_t column) const;
    void setSortKey(std::int32_t column, std::int32_t direction);

    bool isEditing() const { return editing; }
    bool hasFocusCell() const { return focusCell.row >= 0 && focusCell.column >= 0; }
    ListCell getEditCell() const { return editCell; }
    ListCell getFocusCell() const { return focusCell; }
    ListCell getAnchor() const { return anchor; }
    std::int32_t getDefaultColumnWidth() const { return defaultColumnWidth; }
    std::int32_t getDefaultRowHeight() const { return defaultRowHeight; }
    const std::map<std::int32_t, std::int32_t>& getCustomWidths() const { return customWidths; }
    const std::map<std::int32_t, std::int32_t>& getCustomHeights() const { return customHeights; }
    const std::vector<std::pair<std::int32_t, std::int32_t>>& getSortKeys() const { return sortKeys; }
    std::int32_t getCursorState() const { return cursorState; }
    std::int32_t getBorderColumn() const { return borderColumn; }
    ListCell getDropMarker() const { return {dropRow, dropKind}; }
    Zh::Zbl::Point getAutoScrollSpeed() const { return autoScroll; }
    void setDropColour(std::uint32_t colour) { dropColour = colour; }
    void setScrollToSelection(bool on) { scrollToSelection = on; }
    void setScrollToEdit(bool on) { scrollToEdit = on; }
    void setFill(bool on) { fill = on; }
    void setViewportInsetCounted(bool on) { countViewportInsets = on; }
    void setSelectionButtons(std::int32_t mask) { selectionButtons = mask; }
    std::int32_t getExtraTopMargin() const { return extraTopMargin; }
    /** The inner form's content offset, the scroll position. */
    Zh::Zbl::Point scrollOffset() const { return getOffset(); }

protected:
    /** The cells drawRegion draws in a part of the content area, and where content (0, 0) lies in the
        control's form. */
    struct DrawnCells {
        std::int32_t firstRow = 0;
        std::int32_t lastRow = -1;
        std::int32_t firstColumn = 0;
        std::int32_t lastColumn = -1;
        Zh::Zbl::Point corner;
    };
    /** False when drawRegion draws no cell there. */
    bool drawnCells(const Zh::Zbl::Rect& rowsArea, DrawnCells& cells) const;

    void paneCaptureMouse() override { Control::captureMouse(); }
    bool paneIsCapturing() const override { return hasMouseCapture(); }
    /** The capture release of the list (menu levels watch it). */
    void paneReleaseMouse() override { SubFormControl::releaseMouse(); }
    void paneInvalidate() override { Control::invalidate(0); }
    /** Whether the left button is held now; a seam for tests. */
    virtual bool leftButtonHeld() const;
    /** For a derived list that keeps its own selection. */
    void setAnchorRow(std::int32_t row) { anchor.row = row; }

private:
    using SizeMap = std::map<std::int32_t, std::int32_t>;
    static std::int32_t edgeOf(std::int32_t index, std::int32_t size, std::int32_t gap, const SizeMap& custom);
    static std::int32_t indexAt(std::int32_t position, std::int32_t size, std::int32_t gap,
                                const SizeMap& custom);
    std::int32_t headerTop() const;
    bool handleMouseButton(Zh::Rwo::MouseEvent& event);
    bool handleMouseMove(Zh::Rwo::MouseMoveEvent& event);
    bool handleKey(const Zh::Rwo::KeyEvent& key);
    bool handleDragOver(void* payload);
    bool handleDrop(void* payload);
    ListCell dropTarget(Zh::Zbl::Point point) const;
    void setCursorState(std::int32_t state);
    void stopAutoScroll();
    Zh::Zbl::Point toContent(Zh::Zbl::Point formPoint) const;

    std::int32_t defaultColumnWidth = kDefaultColumnWidth;
    std::int32_t defaultRowHeight = kDefaultRowHeight;
    SizeMap customWidths;
    SizeMap customHeights;
    SizeMap minimumWidths;
    std::vector<std::pair<std::int32_t, std::int32_t>> sortKeys;
    ListCell editCell;
    bool editing = false;
    ListCell focusCell{0, 0};
    ListCell anchor{0, 0};
    std::int32_t cursorState = 0;
    std::int32_t borderColumn = 0;
    bool selectionPending = false;
    std::int32_t selectionButtons = 1;
    bool leftHeld = false;
    std::int32_t dropRow = 0;
    std::int32_t dropKind = kNoMark;
    std::uint32_t dropColour = kDropColour;
    std::int32_t lastDropRow = -1;
    Zh::Zbl::Point autoScroll;
    bool autoScrollRunning = false;
    bool dragging = false;
    Zh::Zbl::Point dragStart;
    bool scrollToSelection = false;
    bool scrollToEdit = true;
    bool fill = false;
    bool countViewportInsets = false;
    std::int32_t extraTopMargin = 0;
};

} // namespace DETAIL
} // namespace Vesk
