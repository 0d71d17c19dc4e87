// The lists: the grid's geometry and drawing, selection by mouse and keys, editing, sorting, drop targets and
// auto-scrolling, and the default list's icons, editors, preferred widths and record.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "TestControls.h"
#include "SwSelPictures.h"
#include "ToolkitFixture.h"
#include "kv70/platform/Region.h"
#include "kv70/platform/Stream.h"
#include "kv70/toolkit/Controls/ListControlDefImpl.h"
#include "kv70/toolkit/Controls/TextEditControl.h"
#include "kv70/toolkit/Controls/ValueEditControl.h"
#include "kv70/toolkit/Forms/Form.h"
#include "kv70/toolkit/ResourceManager.h"
#include "kv70/window/DragEvent.h"
#include "kv70/window/Picture.h"
#include "kv70/window/WindowEvents.h"

using namespace toolkit_test;
using Vesk::ControlValue;
using Vesk::ListNotice;
using Vesk::DETAIL::ListCell;
using Vesk::DETAIL::ListControlBase;
using Vesk::DETAIL::ListControlDefImpl;
using Zh::Zbl::Point;
using Zh::Zbl::Rect;

namespace list_test {

constexpr std::uint32_t kCtrl = Zh::Rwo::kCtrlBit;
constexpr std::uint32_t kShift = Zh::Rwo::kShiftBit;

/** What the listeners heard: event ids and the notices' cells. */
struct Recorder : Vesk::ControlListener {
    // Only a drag over is answered with true. Every other event is recorded and answered with
    // false.
    bool controlEvent(std::int32_t, std::int32_t eventId, void* payload) override {
        events.push_back(eventId);
        // The payload is read as a ListNotice only for ids above 100100 other than the
        // editor-prepared notice. Other events add an id but no cell, so events and cells do not
        // run in step.
        if (eventId != Vesk::kListEditorPreparedNotice && eventId > 100100) {
            const auto& notice = *static_cast<const ListNotice*>(payload);
            cells.push_back({notice.row, notice.column});
        }
        // The drag event sits one level deeper, as the payload of the list's notice. Choosing the
        // copy effect and answering true accepts the drop, which the drop marker tests need.
        if (eventId == Vesk::kListDragOverNotice) {
            auto& drag = *static_cast<Zh::Rwo::DragEvent*>(static_cast<ListNotice*>(payload)->payload);
            drag.chosenEffect = Zh::Rwo::kDropEffectCopy;
            return true;
        }
        return false;
    }
    std::int32_t count(std::int32_t eventId) const {
        return static_cast<std::int32_t>(std::count(events.begin(), events.end(), eventId));
    }
    std::vector<std::int32_t> events;
    std::vector<ListCell> cells;
};

/** A grid of the base's answers with its own selection; it logs the cells it draws. */
class GridList : public ListControlBase {
public:
    // The counts are plain public fields, so a test can change them between two questions without
    // telling the list.
    std::int32_t columnCount() const override { return columns; }
    std::int32_t rowCount() const override { return rows; }
    // at() throws for a row outside the selection, while isRowSelected checks the range itself and
    // answers false there.
    void storeRowSelected(std::int32_t row, bool on) override { selected.at(static_cast<std::size_t>(row)) = on; }
    bool isRowSelected(std::int32_t row) const override {
        return row >= 0 && row < rows && selected[static_cast<std::size_t>(row)];
    }
    bool isColumnSortable(std::int32_t) const override { return true; }
    std::int32_t columnGap() const override { return gap; }
    // Replaces the drawing of cells with a log entry. Cells therefore leave no pixels, and
    // whatever shows in the rows was drawn by the base.
    void drawCell(Zh::Rwo::Picture&, std::int32_t row, std::int32_t column, const Rect&) override {
        drawn.push_back({row, column});
    }
    // Answers from the held field instead of the real mouse and counts each question. The method
    // is const, so the counter has to be mutable.
    bool leftButtonHeld() const override {
        ++buttonQueries;
        return held;
    }
    // The row count and the size of the selection have to change together, as storeRowSelected
    // indexes by row. The selection starts empty again.
    void setRows(std::int32_t value) {
        rows = value;
        selected.assign(static_cast<std::size_t>(value), false);
    }

    std::int32_t columns = 4;
    std::int32_t rows = 0;
    std::int32_t gap = 5;
    bool held = false;
    mutable std::int32_t buttonQueries = 0;
    std::vector<bool> selected;
    std::vector<ListCell> drawn;
};

/** A loaded form holding a grid of 10 rows at (0, 0) to (400, 200), heard by a recorder. */
class ListGrid : public ::testing::Test {
protected:
    void SetUp() override {
        form.setSize({500, 300});
        form.setResourceManager(&resources);
        form.loadResources();
        // The rows are set first, so the list already has its selection storage when it is laid
        // out and drawn into the form.
        list->setRows(10);
        list->setRect({0, 0, 400, 200});
        list->setVisible(true);
        list->setEnabled(true);
        form.addControl(list);
        list->addListener(&recorder);
        // Brings the geometry up to date once everything is set, since the tests read cell and
        // content rectangles straight away.
        list->layout();
    }
    /** A form point inside the cell (content not scrolled). */
    Point at(std::int32_t row, std::int32_t column) const {
        // cellRect counts from the corner of the content, so the content's own corner is added to
        // get a form point. The 3 pixels keep the point inside the cell, away from its border.
        const Rect cell = list->cellRect(row, column);
        const Rect& content = list->contentRect();
        return {content.left + cell.left + 3, content.top + cell.top + 3};
    }
    // Action 1 is the press and 2 the release, as click sends them.
    void mouse(Point point, std::int32_t action, std::uint32_t modifiers = 0) {
        Zh::Rwo::MouseEvent event{point.x, point.y, modifiers, 1, action};
        list->sendEvent(Zh::Rwo::kMouseButtonEvent, &event);
    }
    void click(Point point, std::uint32_t modifiers = 0) {
        mouse(point, 1, modifiers);
        mouse(point, 2, modifiers);
    }
    std::vector<std::int32_t> selectedRows() const {
        std::vector<std::int32_t> rows;
        for (std::int32_t row = 0; row < list->rows; ++row)
            if (list->isRowSelected(row)) rows.push_back(row);
        return rows;
    }

    Vesk::ResourceManager resources;
    Vesk::Form form;
    GridList* list = new GridList;
    Recorder recorder;
};

// Every column takes its width plus a gap of 5, every row its height plus a gap of 5, and the gap
// after the last one is left out of the content size.
TEST_F(ListGrid, edgesAndTheContentSizeCountCustomSizesAndNoTrailingGap) {
    // With the default sizes of 100 and 20, column 2 starts at 2 x 105 = 210 and row 3 at 3 x 25 =
    // 75.
    EXPECT_EQ(list->cellRect(3, 2), (Rect{210, 75, 310, 95}));
    list->setColumnWidth(0, 150);
    list->setRowHeight(1, 40);
    list->columns = 3;
    // Column 2 starts at 150 + 5 + 100 + 5 = 260, and three columns end at 260 + 100 = 360.
    EXPECT_EQ(list->columnLeft(2), 260);
    EXPECT_EQ(list->getContentSize().x, 360);
    // The custom height of 40 counts in place of 20: 25 + 45 + 25 = 95.
    EXPECT_EQ(list->rowTop(3), 95);
    EXPECT_EQ(list->getContentSize().y, 10 * 25 - 5 + 20);
    struct Case {
        std::int32_t x;
        std::int32_t column;
    };
    // The gap belongs to the column on its left: column 0 is 150 wide and still answers at 154,
    // column 1 begins at 155. At 365 the answer is 3 although only columns 0 to 2 exist, so a
    // caller has to check the result against the count.
    for (const Case& c : {Case{0, 0}, {149, 0}, {154, 0}, {155, 1}, {259, 1}, {260, 2}, {364, 2}, {365, 3}})
        EXPECT_EQ(list->columnAt(c.x), c.column) << "x " << c.x;
    // Row 2 covers 70 to 90 and its gap reaches to 95, so 94 still belongs to it.
    EXPECT_EQ(list->rowAt(94), 2);
    EXPECT_EQ(list->rowAt(95), 3);
}

TEST_F(ListGrid, widthsAreKeptAboveTenAndOneEqualToTheDefaultIsForgotten) {
    // A width of 4 is raised to the general minimum of 10. A column's own minimum goes further: 12
    // becomes 30 for column 2.
    list->setColumnWidth(1, 4);
    EXPECT_EQ(list->columnWidth(1), 10);
    list->setMinimumColumnWidth(2, 30);
    list->setColumnWidth(2, 12);
    EXPECT_EQ(list->columnWidth(2), 30);
    // 100 is the default width, so the entry is erased instead of stored, and the column will
    // follow a later change of the default.
    list->setColumnWidth(1, 100);
    EXPECT_EQ(list->getCustomWidths().count(1), 0u);
    // One notice for each of the three setColumnWidth calls; setting the minimum sends none.
    EXPECT_EQ(recorder.count(Vesk::kListColumnWidthNotice), 3);
    // A height may be given to a row that does not exist yet. It stays until trimSizes compares it
    // with the row count.
    list->setRowHeight(12, 30);
    list->trimSizes();
    EXPECT_TRUE(list->getCustomHeights().empty()) << "row 12 lies beyond the 10 rows";
}

TEST_F(ListGrid, columnAtAnswersMinusOneWithoutColumnsAndDividesByOneForAnEmptyRecord) {
    list->columns = 0;
    EXPECT_EQ(list->columnAt(50), -1);
    list->columns = 3;
    // Gap and default width of 0 leave a column step of 0, which would be a division by zero. The
    // list has to use a step of 1 instead.
    list->gap = 0;
    list->setDefaultColumnWidth(0);
    list->setDefaultRowHeight(0);
    list->setColumnWidth(0, 20);
    EXPECT_EQ(list->columnAt(10), 0);
    // Column 0 ends at 20, and the remaining 5 pixels are divided by 1: 1 + 5 = 6.
    EXPECT_EQ(list->columnAt(25), 6) << "past the custom column every pixel is a column";
    EXPECT_GE(list->rowAt(7), 0);
}

TEST_F(ListGrid, theHeaderBandLiesAboveTheContentAndCellAtTellsHeaderCellsFromRows) {
    EXPECT_EQ(list->contentRect().top, 25) << "header 20 and row gap 5";
    // Row -1 with a valid column means the header cell of that column. When both are -1, as for
    // the point beyond the list's right edge below, nothing was hit.
    EXPECT_EQ(list->cellAt({5, 5}).row, -1);
    EXPECT_EQ(list->cellAt({5, 5}).column, 0);
    EXPECT_EQ(list->cellAt(at(2, 1)), (ListCell{2, 1}));
    EXPECT_EQ(list->cellAt({450, 100}), (ListCell{-1, -1}));
}

TEST_F(ListGrid, drawingLeavesTheEditedCellToItsEditorAndPutsALineMarkerOnRowZeroAtItsTop) {
    Zh::Rwo::Picture picture;
    ASSERT_TRUE(picture.resize(500, 300, true));
    picture.clear(0xFF000000);
    ASSERT_TRUE(list->selectCell(1, 2, false, false, false));
    ASSERT_TRUE(list->beginEdit(1, 2));
    // A drag over the upper half of row 0 sets a line marker there. It works only because the
    // recorder accepts the drag.
    Zh::Rwo::DragEvent drag(nullptr);
    drag.position = at(0, 0);
    list->sendEvent(Zh::Rwo::kDragOverEvent, &drag);
    ASSERT_EQ(list->getDropMarker(), (ListCell{0, ListControlBase::kLineMark}));
    const Zh::Zbl::Region whole(list->getRect());
    list->drawRegion(picture, whole);
    // The cell under edit has to be missing from the log while its neighbour in the same row is
    // drawn once.
    EXPECT_EQ(std::count(list->drawn.begin(), list->drawn.end(), ListCell{1, 2}), 0);
    EXPECT_EQ(std::count(list->drawn.begin(), list->drawn.end(), ListCell{1, 1}), 1);
    const std::int32_t top = list->contentRect().top;
    // The marker is three pixels high and starts at the top of the content, so it is not cut off
    // at row 0. The picture was cleared to black and GridList draws no cells, so any other colour
    // here is the marker's.
    for (std::int32_t y = top; y < top + 3; ++y)
        EXPECT_NE(picture.pixelAt(10, y), 0xFF000000u) << "marker row " << y - top;
    EXPECT_EQ(picture.pixelAt(10, top + 3), 0xFF000000u);
}

// Row 7 is selected beforehand, so the click has something to unselect: one notice for it. The
// focus notice comes once although click sends both a press and a release.
TEST_F(ListGrid, aClickSelectsARowAloneAndMovesTheFocusOnce) {
    list->storeRowSelected(7, true);
    click(at(3, 1));
    EXPECT_EQ(selectedRows(), (std::vector<std::int32_t>{3}));
    EXPECT_EQ(recorder.count(Vesk::kListFocusCellNotice), 1);
    EXPECT_EQ(recorder.count(Vesk::kListCellPressedNotice), 1);
    EXPECT_EQ(recorder.count(Vesk::kListRowUnselectedNotice), 1);
    EXPECT_EQ(list->getFocusCell(), (ListCell{3, 1}));
}

// The first click puts the anchor at row 2, and the Shift clicks that follow measure from there
// without moving it.
TEST_F(ListGrid, shiftSelectsFromTheAnchorAndCtrlKeepsTheOthersOrToggles) {
    click(at(2, 0));
    list->storeRowSelected(8, true);
    // Shift alone selects rows 2 to 5 and drops row 8, which lies outside that range.
    click(at(5, 0), kShift);
    EXPECT_EQ(selectedRows(), (std::vector<std::int32_t>{2, 3, 4, 5}));
    list->storeRowSelected(8, true);
    // With Ctrl as well, the range 2 to 4 is added to what is selected, so rows 5 and 8 stay.
    click(at(4, 0), kShift | kCtrl);
    EXPECT_EQ(selectedRows(), (std::vector<std::int32_t>{2, 3, 4, 5, 8})) << "anchor 2 stays";
    recorder.events.clear();
    // Ctrl alone toggles: row 3 was selected, so it is unselected and reported once.
    click(at(3, 0), kCtrl);
    EXPECT_FALSE(list->isRowSelected(3));
    EXPECT_EQ(recorder.count(Vesk::kListRowUnselectedNotice), 1);
}

// The first click on a row only selects it; a click on a row already selected asks for an edit and
// opens it.
TEST_F(ListGrid, aSecondClickOnTheSelectedRowEditsItAndReducesASelectionFirst) {
    click(at(4, 1));
    EXPECT_FALSE(list->isEditing());
    click(at(4, 1));
    EXPECT_EQ(recorder.count(Vesk::kListEditRequestedNotice), 1);
    EXPECT_TRUE(list->isEditing());
    EXPECT_EQ(list->getEditCell(), (ListCell{4, 1}));
    // Rows 4 and 6 are now both selected. The click on row 6 has to reduce the selection to it and
    // move the edit from (4, 1) to (6, 2) in one go.
    list->storeRowSelected(6, true);
    click(at(6, 2));
    EXPECT_EQ(selectedRows(), (std::vector<std::int32_t>{6}));
    EXPECT_TRUE(list->isEditing());
    EXPECT_EQ(list->getEditCell(), (ListCell{6, 2}));
}

TEST_F(ListGrid, headerClicksSortZeroOneZeroAndAreReported) {
    std::vector<std::int32_t> directions;
    for (int i = 0; i < 3; ++i) {
        // Column 1 starts at 105 when each column takes 105 pixels, so 110 lies inside it, and y =
        // 5 lies in the header band.
        click({list->contentRect().left + 110, 5});
        directions.push_back(list->sortDirection(1));
    }
    EXPECT_EQ(directions, (std::vector<std::int32_t>{0, 1, 0}));
    EXPECT_EQ(recorder.count(Vesk::kListHeaderClickedNotice), 3);
    // A column that is not sorted by answers 2, which tells it from the directions 0 and 1.
    EXPECT_EQ(list->sortDirection(0), 2);
}

TEST_F(ListGrid, keysMoveTheSelectionAndDownOnTheLastRowLeavesIt) {
    list->setHighlighted(true);
    ASSERT_TRUE(list->isHighlighted());
    struct Case {
        std::int32_t key;
        std::int32_t row;
        bool handled;
    };
    // The keys run in this order on one list, each starting from the row the previous one left:
    // last row, no move from there, first row, second row, first row. Key 15 on row 9 has to
    // answer false and keep row 9 selected.
    const Case cases[] = {{11, 9, true}, {15, 9, false}, {10, 0, true}, {15, 1, true}, {14, 0, true}};
    for (const Case& c : cases) {
        Zh::Rwo::KeyEvent key{c.key, 0, true};
        EXPECT_EQ(list->sendEvent(Zh::Rwo::kKeyDownEvent, &key), c.handled) << "key " << c.key;
        EXPECT_EQ(selectedRows(), (std::vector<std::int32_t>{c.row})) << "key " << c.key;
    }
}

TEST_F(ListGrid, aDragOverALowerHalfTargetsTheNextRowAndTheLastRowsTheRowCount) {
    struct Case {
        std::int32_t row;
        std::int32_t dy;
        std::int32_t target;
    };
    list->setRows(6);
    list->layout();
    // dy counts from the top of a row 20 pixels high: 2 lies in the upper half and targets the row
    // itself, 16 in the lower half and targets the next one. For row 5, the last of six, this is
    // 6, the row count, meaning the place after the last row.
    for (const Case& c : {Case{1, 2, 1}, {1, 16, 2}, {5, 16, 6}}) {
        recorder.cells.clear();
        Zh::Rwo::DragEvent drag(nullptr);
        const Point cell = at(c.row, 0);
        // at() adds 3 pixels to the cell's top. They are taken off again so that dy is the true
        // distance from it.
        drag.position = {cell.x, cell.y - 3 + c.dy};
        list->sendEvent(Zh::Rwo::kDragOverEvent, &drag);
        ASSERT_FALSE(recorder.cells.empty());
        EXPECT_EQ(recorder.cells.back().row, c.target) << "row " << c.row << " dy " << c.dy;
    }
}

TEST_F(ListGrid, autoScrollSpeedsNearTheEdgesFlagTheEffect) {
    struct Case {
        std::int32_t y;
        std::int32_t speed;
    };
    const std::int32_t top = list->headerBand().bottom;
    const std::int32_t bottom = list->getRect().bottom;
    // The speeds match 20 less the distance to the edge: 10 pixels give 10 and 1 pixel gives 19.
    // Near the bottom the sign turns, and 80 pixels away there is no scrolling.
    for (const Case& c : {Case{top + 10, 10}, {top + 1, 19}, {bottom - 10, -10}, {top + 80, 0}}) {
        Zh::Rwo::DragEvent drag(nullptr);
        drag.position = {200, c.y};
        list->sendEvent(Zh::Rwo::kDragOverEvent, &drag);
        EXPECT_EQ(list->getAutoScrollSpeed().y, c.speed) << "y " << c.y;
        // The scroll bit has to be in the chosen effect exactly when the speed is not 0. Testing
        // only this bit leaves the effect chosen by the listener out of the check.
        EXPECT_EQ((static_cast<std::uint32_t>(drag.chosenEffect) & ListControlBase::kScrollEffect) != 0,
                  c.speed != 0);
    }
    // Leaving the list has to stop the scrolling and remove the marker, as no further drag event
    // would do it.
    list->sendEvent(Zh::Rwo::kDragLeaveEvent, nullptr);
    EXPECT_EQ(list->getAutoScrollSpeed().y, 0);
    EXPECT_EQ(list->getDropMarker().column, ListControlBase::kNoMark);
}

TEST_F(ListGrid, aDragAtAHeaderBorderResizesTheColumnHoldingTheCapture) {
    const std::int32_t left = list->contentRect().left;
    // Column 0 ends at 100, so 99 is just inside its right border. The move alone changes the
    // cursor and takes the mouse capture, before any button is held.
    Zh::Rwo::MouseMoveEvent move{left + 99, 5, 0};
    EXPECT_TRUE(list->sendEvent(Zh::Rwo::kMouseMoveEvent, &move));
    EXPECT_EQ(list->getCursorState(), 1);
    EXPECT_EQ(list->getBorderColumn(), 0);
    EXPECT_TRUE(list->hasMouseCapture());
    // With the button held, the next move sets the width to the distance from the column's left
    // edge: 130.
    list->held = true;
    move.x = left + 130;
    list->sendEvent(Zh::Rwo::kMouseMoveEvent, &move);
    EXPECT_EQ(list->columnWidth(0), 130);
    // With the button up and the pointer away from a border, the move is not handled, and both the
    // cursor and the capture go back.
    list->held = false;
    move = {left + 50, 5, 0};
    EXPECT_FALSE(list->sendEvent(Zh::Rwo::kMouseMoveEvent, &move));
    EXPECT_EQ(list->getCursorState(), 0);
    EXPECT_FALSE(list->hasMouseCapture());
    move = {left + 106, 5, 0};
    list->sendEvent(Zh::Rwo::kMouseMoveEvent, &move);
    EXPECT_EQ(list->getBorderColumn(), 0) << "the left border of column 1 resizes column 0";
}

// Asking where the button is costs a round trip to the server: only a move, which resizes by it, asks.
TEST_F(ListGrid, onlyAMoveAsksWhetherTheButtonIsHeld) {
    // Timer events come in again and again, so a question on each of them would be costly. Three
    // ticks may not ask at all, and one mouse move asks once.
    Zh::Rwo::TimerEvent tick;
    for (int i = 0; i < 3; ++i)
        list->sendEvent(Zh::Rwo::kTimerEvent, &tick);
    EXPECT_EQ(list->buttonQueries, 0);
    Zh::Rwo::MouseMoveEvent move{list->contentRect().left + 40, 5, 0};
    list->sendEvent(Zh::Rwo::kMouseMoveEvent, &move);
    EXPECT_EQ(list->buttonQueries, 1);
}

TEST_F(ListGrid, aPressOnASelectedRowThatMovesAwayAsksTheListenersToDragItsCell) {
    click(at(3, 1));
    // A press without its release. The row is already selected, so the list cannot tell yet
    // whether a click or a drag will follow.
    mouse(at(3, 1), 1);
    EXPECT_EQ(selectedRows(), (std::vector<std::int32_t>{3})) << "a selected row waits for the release";
    // One pixel each way still counts as a click; the further 10 pixels below turn the press into
    // a drag.
    Zh::Rwo::MouseMoveEvent move{at(3, 1).x + 1, at(3, 1).y + 1, 0};
    list->sendEvent(Zh::Rwo::kMouseMoveEvent, &move);
    EXPECT_EQ(recorder.count(Vesk::kListDragStartedNotice), 0) << "within the drag distance";
    move.x += 10;
    list->sendEvent(Zh::Rwo::kMouseMoveEvent, &move);
    ASSERT_EQ(recorder.count(Vesk::kListDragStartedNotice), 1);
    // The notice names the cell where the button went down, not the one under the pointer by then.
    EXPECT_EQ(recorder.cells.back(), (ListCell{3, 1}));
}

TEST_F(ListGrid, fitToContentSizesTheListToItsColumnsRowsAndHeader) {
    list->columns = 3;
    list->setRows(4);
    list->fitToContent({1000, 1000});
    EXPECT_EQ(list->getRect(), (Rect{0, 0, 310, 120})) << "3 x 105 - 5 wide, header 25 + 4 x 25 - 5 high";
    EXPECT_FALSE(list->isHorizontalShown());
    EXPECT_FALSE(list->isVerticalShown());
    // The width allowed is below the 310 that the columns need, so the list stops at 200 and shows
    // the horizontal scroll bar.
    list->fitToContent({200, 1000});
    EXPECT_EQ(list->getRect().width(), 200);
    EXPECT_TRUE(list->isHorizontalShown());
}

TEST_F(ListGrid, scrollingToARowShowsItWholeAndTheEditorsFormScrollsWithTheCells) {
    list->scrollToRow(9);
    const Rect& content = list->contentRect();
    // The offset is negative or 0. Row 9's lower edge plus the offset has to equal the content's
    // height, so the row sits exactly at the bottom.
    EXPECT_EQ(list->rowTop(9) + list->rowHeight(9) + list->scrollOffset().y, content.height());
    list->scrollToRow(0);
    EXPECT_EQ(list->scrollOffset().y, 0);
    list->scrollToRow(9);
    Point window{0, 0};
    // The editors live in the inner form, so its origin has to move with the scroll offset;
    // otherwise an editor would stay put while its cell scrolls away.
    list->getInnerForm()->pointToWindow(window);
    EXPECT_EQ(window.y, content.top + list->scrollOffset().y) << "content (0, 0) lies at the scrolled corner";
}

// ---- The default list ----

/** A default list of rows of a text, an integer and a text column, numeric column 1 edited by value. */
class TableList : public ListControlDefImpl {
public:
    Zh::Zbl::String columnTitle(std::int32_t) const override { return Zh::Zbl::String::fromAscii("Title"); }
    ControlValue cellValue(std::int32_t row, std::int32_t column) const override {
        // Column 1 holds ten times the row number, so the editor opened on row 1 has to show 10.
        if (column == 1) return ControlValue::ofInteger(row * 10);
        // Row 2 has the longest text of the column, which sets the preferred width and tells its
        // cell apart when its text editor opens.
        return ControlValue::ofText(Zh::Zbl::String::fromAscii(row == 2 ? "abcd" : "ab"));
    }
    std::int32_t editKind(std::int32_t column) const override { return column == 1 ? kNumericEdit : kTextEdit; }
    std::int32_t columnCount() const override { return 3; }
    std::int32_t rowCount() const override { return 4; }
    // The selection has four entries and no check here, so only rows 0 to 3 may be stored.
    // isRowSelected answers false for others.
    void storeRowSelected(std::int32_t row, bool on) override { selected[row] = on; }
    bool isRowSelected(std::int32_t row) const override { return row >= 0 && row < 4 && selected[row]; }
    // With editable set, every cell may be edited. Cleared, the answer is the base's own, which
    // refuses the edit.
    bool canEditCell(std::int32_t row, std::int32_t column) const override {
        return editable || ListControlDefImpl::canEditCell(row, column);
    }
    bool leftButtonHeld() const override { return false; }
    bool selected[4] = {false, false, false, false};
    bool editable = true;
};

// Unlike ListGrid, this fixture opens real resources and does not add the list to the form. Each
// test first sets fonts, icons and colours, then adds the list.
class DefaultList : public ToolkitResources {
protected:
    void SetUp() override {
        ToolkitResources::SetUp();
        ASSERT_TRUE(resources.open(kPictureMap, kFontMap));
        form.setSize({500, 300});
        form.setResourceManager(&resources);
        form.loadResources();
        list->setRect({0, 0, 400, 200});
        list->setVisible(true);
        list->setEnabled(true);
        list->addListener(&recorder);
    }
    void TearDown() override {
        // A case that never adds the list to the form still owns it.
        if (list != nullptr && list->getForm() != &form) delete list;
        // The list is unloaded and removed while the resource manager is still open.
        form.unloadResources();
        form.removeAllControls();
        resources.close();
        ToolkitResources::TearDown();
    }
    // Counts the controls with this id in the list's inner form, where the editors are kept, so a
    // second editor left by a reload would show as 2.
    std::int32_t editorsWithId(std::int32_t id) const {
        const auto& controls = list->getInnerForm()->getControls();
        return static_cast<std::int32_t>(
            std::count_if(controls.begin(), controls.end(), [id](const Vesk::Control* c) { return c->getId() == id; }));
    }

    Vesk::ResourceManager resources;
    Vesk::Form form;
    TableList* list = new TableList;
    Recorder recorder;
};

TEST_F(DefaultList, aFirstIconWithFrameZeroIsDrawnInEveryFirstCellInsteadOfText) {
    list->setFirstIcon(kTwoFrames);
    list->setCellBackgroundColour(0xFF204060);
    form.addControl(list);
    // The option is false for column 0, which shows the icon, and true for column 1, which shows
    // its text.
    ASSERT_FALSE(list->cellOption(0, 0));
    EXPECT_TRUE(list->cellOption(0, 1));
    Zh::Rwo::Picture picture;
    ASSERT_TRUE(picture.resize(500, 300, true));
    picture.clear(0xFF000000);
    const Zh::Zbl::Region whole(list->getRect());
    list->drawRegion(picture, whole);
    const Rect& content = list->contentRect();
    // Frame 0 is fetched as the reference for the pixels. It has to be released at the end of the
    // test to balance this call.
    Zh::Rwo::Picture* icon = form.getPictureManager()->acquire(kTwoFrames, 0);
    ASSERT_NE(icon, nullptr);
    for (std::int32_t row = 0; row < 4; ++row) {
        const Rect cell = list->cellRect(row, 0);
        const std::int32_t x = content.left + cell.left;
        const std::int32_t y = content.top + cell.top;
        // The same pixel (1, 1) in the cell and in the frame, so the icon starts exactly at the
        // cell's top left corner.
        EXPECT_EQ(picture.pixelAt(x + 1, y + 1), icon->pixelAt(1, 1)) << "row " << row;
        // Past the icon at mid-height, where text would have left ink, only the cell's own colour
        // may show.
        EXPECT_EQ(picture.pixelAt(x + 20, y + cell.height() / 2), 0xFF204060u) << "no text in row " << row;
    }
    form.getPictureManager()->release(kTwoFrames);
}

TEST_F(DefaultList, editingAnIntegerCellOpensTheValueEditorOverTheWholeIntegerRange) {
    form.addControl(list);
    ASSERT_TRUE(list->selectCell(1, 1, false, false, false));
    ASSERT_TRUE(list->beginEdit(1, 1));
    Vesk::ValueEditControl* editor = list->valueEditor();
    ASSERT_NE(editor, nullptr);
    // Written as a subtraction because 2147483648 does not fit an int, so the lowest value cannot
    // be formed by negating a literal of that type.
    EXPECT_EQ(editor->getMinimum().asInteger(), -2147483647 - 1);
    EXPECT_EQ(editor->getMaximum().asInteger(), 2147483647);
    EXPECT_EQ(editor->getValue().asInteger(), 10);
    EXPECT_TRUE(editor->isVisible());
    // The editor's rectangle equals the cell's without a shift, as the inner form uses the
    // content's coordinates.
    EXPECT_EQ(editor->getRect(), list->cellRect(1, 1));
    EXPECT_EQ(recorder.count(Vesk::kListEditorPreparedNotice), 1);
    // Ending the edit with true commits it: the editor is hidden and one committed notice goes
    // out.
    list->endEdit(true, 0, 0);
    EXPECT_FALSE(editor->isVisible());
    EXPECT_EQ(recorder.count(Vesk::kListEditCommittedNotice), 1);
}

TEST_F(DefaultList, theRowsStartBelowTheHeaderDrawnInItsLoadedFont) {
    list->setHeaderFont(kMonospacedFont);
    // Laid out in its form before the form's resources load, as a form read from its record is.
    form.unloadResources();
    // Added while the form has no resources loaded, so the first layout cannot know the header
    // font's height. The rows' position has to be worked out again after loadResources.
    form.addControl(list);
    list->setRect({0, 0, 400, 200});
    form.loadResources();
    const Rect band = list->headerBand();
    ASSERT_GT(band.height(), 0);
    // Measured from the band's bottom edge as it is after loading, so a layout left over from
    // before would miss it.
    EXPECT_EQ(list->contentRect().top, band.bottom + list->rowGap() + list->headerGap());
}

TEST_F(DefaultList, reloadingLeavesOneEditorOfEachKind) {
    form.addControl(list);
    // A second load could add further editors next to the first ones. Exactly one of each id may
    // remain, and the value editor has to have its drag mode again.
    list->unloadResources();
    list->loadResources(&form);
    EXPECT_EQ(editorsWithId(ListControlDefImpl::kTextEditorId), 1);
    EXPECT_EQ(editorsWithId(ListControlDefImpl::kValueEditorId), 1);
    EXPECT_EQ(list->valueEditor()->getDragMode(), Vesk::ValueEditControl::kLinearDrag);
}

TEST_F(DefaultList, theWidestTextPlusTheCellMarginsIsThePreferredWidth) {
    list->setCellFont(kMonospacedFont);
    form.addControl(list);
    EXPECT_EQ(list->preferredColumnWidth(0), 42) << "abcd is 40 pixels, margins 1 and 1";
    list->setMinimumColumnWidth(0, 60);
    // The column's own minimum of 60 wins over the 42 that the text needs.
    EXPECT_EQ(list->preferredColumnWidth(0), 60);
}

TEST_F(DefaultList, aListThatDoesNotAnswerCanEditCellNeverPreparesAnEditor) {
    list->editable = false;
    form.addControl(list);
    Zh::Rwo::MouseEvent press{0, 0, 0, 1, 1};
    // The first column is an ordinary text cell, so only the cleared editable flag can stop the
    // edit.
    const Rect cell = list->cellRect(1, 0);
    press.x = list->contentRect().left + cell.left + 2;
    press.y = list->contentRect().top + cell.top + 2;
    // The first click selects the row and the second asks for an edit. The request is still
    // reported once, but no editor may be prepared.
    for (int i = 0; i < 2; ++i) {
        press.action = 1;
        list->sendEvent(Zh::Rwo::kMouseButtonEvent, &press);
        press.action = 2;
        list->sendEvent(Zh::Rwo::kMouseButtonEvent, &press);
    }
    EXPECT_EQ(recorder.count(Vesk::kListEditRequestedNotice), 1);
    EXPECT_EQ(recorder.count(Vesk::kListEditorPreparedNotice), 0);
    EXPECT_FALSE(list->isEditing());
}

TEST_F(DefaultList, anEditorsReportAndItsEndReachTheListsListenersAndHideIt) {
    form.addControl(list);
    ASSERT_TRUE(list->selectCell(2, 0, false, false, false));
    ASSERT_TRUE(list->beginEdit(2, 0));
    Vesk::TextEditControl* editor = list->textEditor();
    ASSERT_NE(editor, nullptr);
    EXPECT_TRUE(editor->isVisible());
    EXPECT_EQ(editor->getText(), Zh::Zbl::String::fromAscii("abcd"));
    Vesk::TextCommit commit;
    // The commit names no cell; the list adds the one under edit, which the recorder then reads as
    // (2, 0).
    list->controlEvent(ListControlDefImpl::kTextEditorId, Vesk::kValueCommittedNotice, &commit);
    ASSERT_EQ(recorder.count(Vesk::kListEditorReportNotice), 1);
    EXPECT_EQ(recorder.cells.back(), (ListCell{2, 0}));
    // The editor tells that its interaction ended with a key press. The list has to take this as
    // the end of the edit, answer true, hide the editor and report a commit.
    Vesk::InteractionNotice ended{Zh::Rwo::kKeyDownEvent, 0};
    EXPECT_TRUE(list->controlEvent(ListControlDefImpl::kTextEditorId, Vesk::kInteractionEndedNotice, &ended));
    EXPECT_FALSE(list->isEditing());
    EXPECT_FALSE(editor->isVisible());
    EXPECT_EQ(editor->getRect().left, 0) << "back at the inner form's origin";
    EXPECT_EQ(recorder.count(Vesk::kListEditCommittedNotice), 1);
}

TEST_F(DefaultList, drawsHeaderTitlesRowsAndTheSelectedRowInTheirItemsLooks) {
    list->setHeaderFont(kTrueTypeFont);
    list->setCellFont(kTrueTypeFont);
    list->getHeaderItem().setColour(0xFFC0C0C0);
    list->setCellBackgroundColour(0xFFFFFFFF);
    list->setCellSelectedColour(0xFF3060C0);
    list->setBackgroundColour(0xFFE0E0E0);
    form.addControl(list);
    list->setColumnWidth(0, 80);
    list->storeRowSelected(1, true);
    Zh::Rwo::Picture picture;
    ASSERT_TRUE(picture.resize(400, 200, true));
    picture.clear(0xFF000000);
    const Zh::Zbl::Region whole(list->getRect());
    list->drawRegion(picture, whole);
    const std::string path = saveCapturePng(picture, "default-list");
    EXPECT_FALSE(path.empty());
    const Rect& content = list->contentRect();
    const Rect band = list->headerBand();
    // Column 0 is 80 wide, so x = 78 still lies in its header cell and x = 81 in the gap behind
    // it.
    EXPECT_EQ(picture.pixelAt(band.left + 78, band.top + 1), 0xFFC0C0C0u) << "the header cell's panel";
    EXPECT_EQ(picture.pixelAt(band.left + 81, band.top + 1), 0xFFE0E0E0u) << "the gap shows the background";
    // Counts the pixels that are none of the three flat colours, that is the text. The list's
    // background is not among them, so the rectangle given may not include a gap.
    const auto inkIn = [&](const Rect& cell) {
        std::int32_t ink = 0;
        for (std::int32_t y = cell.top; y < cell.bottom; ++y)
            for (std::int32_t x = cell.left; x < cell.right; ++x) {
                const std::uint32_t p = picture.pixelAt(x, y);
                if (p != 0xFFFFFFFFu && p != 0xFF3060C0u && p != 0xFFC0C0C0u) ++ink;
            }
        return ink;
    };
    // Turns a cell's content rectangle into picture coordinates, which holds while the list is not
    // scrolled.
    const auto onScreen = [&](std::int32_t row, std::int32_t column) {
        const Rect cell = list->cellRect(row, column);
        return Rect{content.left + cell.left, content.top + cell.top, content.left + cell.right,
                    content.top + cell.bottom};
    };
    EXPECT_GT(inkIn(onScreen(0, 0)), 10) << "the text of row 0";
    EXPECT_GT(inkIn({band.left, band.top, band.left + 80, band.bottom}), 10) << "the title of column 0";
    const Rect selected = onScreen(1, 1);
    // Taken at the cell's top right corner, away from the text at its left, so the panel's colour
    // is read and not a letter.
    EXPECT_EQ(picture.pixelAt(selected.right - 2, selected.top + 1), 0xFF3060C0u) << "the selected row's look";
    const Rect plain = onScreen(2, 1);
    EXPECT_EQ(picture.pixelAt(plain.right - 2, plain.top + 1), 0xFFFFFFFFu);
    EXPECT_EQ(picture.pixelAt(content.left, content.top - 1), 0xFFE0E0E0u) << "nothing between the header and row 0";
}

/** The table with rows enough to scroll; painting under its cells draws the background over the whole
    region first, the plain way that leaving it out under opaque cells must match pixel for pixel. */
class LongTable : public TableList {
public:
    // The selection inherited from TableList still covers only the first four rows; the further
    // ones are there for scrolling.
    std::int32_t rowCount() const override { return rows; }
    void drawRegion(Zh::Rwo::Picture& picture, const Zh::Zbl::Region& region) override {
        // With the flag off the list draws as usual. With it on, the code below gives the
        // reference picture.
        if (!paintsUnderCells) return TableList::drawRegion(picture, region);
        const Rect& at = getRect();
        for (const Rect& area : region) {
            // Made anew for each rectangle of the region, so one rectangle's picture state does
            // not carry over into the next.
            const Zh::Rwo::PictureStateSaver saver(picture, area);
            getBackgroundItem().draw(picture, at, 0, area.intersected(at));
        }
        // Calls the grid's drawing directly and steps over ListControlDefImpl, since the
        // background is already painted and would otherwise be handled twice.
        ListControlBase::drawRegion(picture, region);
    }
    std::int32_t rows = 40;
    bool paintsUnderCells = false;
};

// One setup for the comparison. The top byte of a colour is its opacity: 0xFF covers what lies
// beneath, 0x80 lets it through, and there the background may not be left out.
struct DrawCase {
    std::uint32_t background;
    std::uint32_t cells;
    std::uint32_t selection;
    std::int32_t scrollY;
    std::int32_t rows;
    bool fill;
    bool editing;
    std::int32_t columnSpacing;
    bool stripes; // a region of two bands instead of the whole list
    std::int32_t margin; // the pane's outer margins around the header and the rows
    const char* catches;
};
// Each case names a place where the background has to show: through translucent colours, in gaps
// and margins, beneath the edited cell, or past the last row. A scroll offset of -7 cuts rows at
// the edges.
constexpr DrawCase kDrawCases[] = {
    {0xFFE0E0E0, 0xFFFFFFFF, 0xFF3060C0, 0, 40, false, false, 2, false, 0, "opaque cells on an opaque background"},
    {0xFFE0E0E0, 0xFFFFFFFF, 0xFF3060C0, -7, 40, false, false, 2, false, 0, "rows cut at the content's edges"},
    {0xFFE0E0E0, 0xFFFFFFFF, 0x803060C0, -7, 40, false, false, 2, false, 0, "a translucent selection"},
    {0xFFE0E0E0, 0x80FFFFFF, 0xFF3060C0, 0, 40, false, false, 2, false, 0, "translucent cells"},
    {0x80E0E0E0, 0xFFFFFFFF, 0xFF3060C0, -7, 40, false, false, 2, false, 0, "a translucent background"},
    {0xFFE0E0E0, 0xFFFFFFFF, 0xFF3060C0, 0, 40, false, true, 2, false, 0, "the edited cell left to its editor shows the background"},
    {0xFFE0E0E0, 0xFFFFFFFF, 0xFF3060C0, 0, 3, false, false, 2, false, 0, "below the last row"},
    {0xFFE0E0E0, 0xFFFFFFFF, 0xFF3060C0, 0, 3, true, false, 2, false, 0, "rows past the last in fill mode"},
    {0xFFE0E0E0, 0xFFFFFFFF, 0xFF3060C0, -3, 40, false, false, 0, true, 0, "no gaps, a region of two bands"},
    {0xFFE0E0E0, 0xFFFFFFFF, 0xFF3060C0, -7, 40, false, false, 2, false, 6, "margins around the rows"},
};

TEST_F(DefaultList, leavingTheBackgroundOutUnderOpaqueCellsDrawsTheSamePixels) {
    // Every case makes its own tables, so the fixture's list is not needed. The pointer is set to
    // null so that TearDown does not delete it again.
    delete list;
    list = nullptr;
    for (const DrawCase& c : kDrawCases) {
        SCOPED_TRACE(c.catches);
        Zh::Rwo::Picture pictures[2];
        // Index 0 holds the picture of the usual drawing and index 1 the reference with the
        // background painted everywhere. All else in the two setups is the same.
        for (int plain = 0; plain < 2; ++plain) {
            auto* table = new LongTable;
            table->rows = c.rows;
            table->paintsUnderCells = plain == 1;
            table->setCellFont(kTrueTypeFont);
            table->setBackgroundColour(c.background);
            table->setCellBackgroundColour(c.cells);
            table->setCellSelectedColour(c.selection);
            table->setColumnSpacing(c.columnSpacing);
            table->setFill(c.fill);
            table->setOuterMargins(c.margin);
            table->setRect({0, 0, 400, 200});
            form.addControl(table);
            table->setColumnWidth(1, 75);
            table->storeRowSelected(1, true);
            table->scrollTo(0, c.scrollY, false);
            if (c.editing) {
                ASSERT_TRUE(table->beginEdit(2, 1));
                // Out of sight, so that the background the list leaves in the edited cell shows.
                table->valueEditor()->setVisible(false);
            }
            Zh::Zbl::Region region(table->getRect());
            if (c.stripes) {
                // The first call replaces the whole region and the second adds to it. Between the
                // bands nothing may be drawn, so both pictures keep the green there.
                region.setRect({0, 30, 400, 70});
                region.addRect({0, 120, 400, 190});
            }
            ASSERT_TRUE(pictures[plain].resize(400, 200, true));
            // Both pictures start in a colour that no case uses, so a background wrongly left out
            // shows as green against the reference.
            pictures[plain].clear(0xFF00FF00);
            table->drawRegion(pictures[plain], region);
            // Takes the table out again, so only one table is in the form at a time.
            form.deleteControl(table->getId());
        }
        std::int32_t differing = 0;
        Point first{-1, -1};
        // All pixels are compared, but only the count and the first difference are kept:
        // differing++ == 0 holds just for the first. One message then stands for up to 80000
        // pixels.
        for (std::int32_t y = 0; y < 200; ++y)
            for (std::int32_t x = 0; x < 400; ++x)
                if (pictures[0].pixelAt(x, y) != pictures[1].pixelAt(x, y) && differing++ == 0) first = {x, y};
        EXPECT_EQ(differing, 0) << "first at " << first.x << ", " << first.y;
    }
}

TEST_F(DefaultList, isOpaqueOnlyOverABackgroundOfOneOpaqueColour) {
    list->setBackgroundColour(0xFFE0E0E0);
    EXPECT_FALSE(list->isTransparent());
    // Half opacity is enough to make the list transparent, since what lies beneath it has to be
    // drawn first.
    list->setBackgroundColour(0x80E0E0E0);
    EXPECT_TRUE(list->isTransparent());
    list->setBackgroundColour(0xFFE0E0E0);
    // The colour is opaque again, so only the change of type can make the list transparent here.
    list->setBackgroundType(Vesk::DETAIL::PanelItem::kPictureFrame);
    EXPECT_TRUE(list->isTransparent()) << "a picture need not cover the list";
}

/** A version 9 record of the default list: items as text panel records, then the plain fields. */
Bytes oldRecord(std::uint32_t version, std::uint32_t background) {
    // Builds the bytes by hand, because the list itself writes a newer version. The order of the
    // writes is the record's layout, so none may be moved.
    Zh::Zbl::MemoryStream out;
    openWriting(out);
    TableList plain;
    // The qualified call writes only the Control part. A plain write would add the list's own
    // record in its current version.
    plain.Control::write(out);
    out.writeInt32(static_cast<std::int32_t>(version));
    Vesk::DETAIL::TextPanelItem header;
    header.write(out);
    Vesk::DETAIL::TextPanelItem cell;
    cell.write(out);
    // The reading test finds the first word, 2, as the selection mode and the third, 4, as the row
    // spacing. The fifth is the background, which the caller chooses.
    for (std::uint32_t word : {2u, 3u, 4u, 1u, background, 0xFF000000u, 0xFF0000FFu, 0u, 0u})
        out.writeInt32(static_cast<std::int32_t>(word));
    out.writeInt8(0);
    out.writeInt32(static_cast<std::int32_t>(0xFF808080u));
    out.writeInt32(0);
    out.writeInt32(0);
    out.writeInt8(1);
    out.writeInt8(0);
    return writtenBytes(out);
}

TEST(DefaultListRecord, anOldRecordWithATransparentBackgroundLeavesNoBackgroundAndOthersAreRefused) {
    // The background's top byte is 0, so it is fully transparent. Reading has to turn this into no
    // background at all, not into an invisible colour.
    const Bytes bytes = oldRecord(9, 0x00FFFFFF);
    Zh::Zbl::MemoryStream stream;
    openReading(stream, bytes);
    TableList list;
    ASSERT_TRUE(list.read(stream));
    EXPECT_EQ(list.getBackgroundItem().getType(), Vesk::DETAIL::PanelItem::kNone);
    EXPECT_EQ(list.getSelectionMode(), 2);
    EXPECT_EQ(list.getRowSpacing(), 4);

    // Version 8 lies just below the old record read above, and 13 just above the version 12 that
    // the list writes.
    for (std::uint32_t version : {8u, 13u}) {
        const Bytes other = oldRecord(version, 0xFFFFFFFF);
        Zh::Zbl::MemoryStream refused;
        openReading(refused, other);
        TableList unread;
        EXPECT_FALSE(unread.read(refused)) << "version " << version;
        // The record holds mode 2 while a new list has mode 1, so finding 1 shows that the refused
        // record was not taken over in part.
        EXPECT_EQ(unread.getSelectionMode(), 1) << "the current state stays";
    }
}

TEST(DefaultListRecord, writesVersionTwelveThatReadsBackTheSame) {
    TableList first;
    // The mode is moved off its starting value of 1, so a read that skipped it would be noticed.
    first.setSelectionMode(2);
    first.setRowSpacing(6);
    first.setIconSpacing(3);
    first.setHeaderShown(false);
    first.setDefaultColumnWidth(70);
    Zh::Zbl::MemoryStream out;
    openWriting(out);
    ASSERT_TRUE(first.write(out));
    const Bytes bytes = writtenBytes(out);
    Zh::Zbl::MemoryStream in;
    openReading(in, bytes);
    // A second, fresh list does the reading, so every value compared below has to come from the
    // bytes and not from the list that wrote them.
    TableList second;
    ASSERT_TRUE(second.read(in));
    EXPECT_EQ(second.getSelectionMode(), 2);
    EXPECT_EQ(second.getRowSpacing(), 6);
    EXPECT_EQ(second.getIconSpacing(), 3);
    EXPECT_EQ(second.getDefaultColumnWidth(), 70);
    EXPECT_FALSE(second.isHeaderShown());
}

} // namespace list_test
