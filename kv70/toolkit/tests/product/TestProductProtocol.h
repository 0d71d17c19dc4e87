#pragma once

#include <atomic>
#include <cstdint>

// What the toolkit test product's tests ask it through effVendorSpecific (index, then value and ptr): the
// test product's own seam, answered 0 without an open editor.
namespace toolkit_product {

/** Answers the editor window's X window id. */
inline constexpr std::int32_t kAskWindowId = 0x546B0001;
/** Fills the ScrollState at ptr. */
inline constexpr std::int32_t kAskScrollState = 0x546B0002;
/** Resizes the content form to the int32 width and height at ptr. */
inline constexpr std::int32_t kResizeContent = 0x546B0003;

/** Scrolls the content so that the top-left of the page whose index is value shows at the viewport's. */
inline constexpr std::int32_t kShowPage = 0x546B0004;
/** Fills the ControlQuery at ptr: where a control of a page shows in the editor window, and the text a text
    field, value field or label shows; 0 for no such control. */
inline constexpr std::int32_t kAskControlRect = 0x546B0005;
/** Moves what the value-controls page's controls reported since the last ask into the ReportLog at ptr. */
inline constexpr std::int32_t kTakeReports = 0x546B0006;
/** Fills the AboutState at ptr. */
inline constexpr std::int32_t kAskAboutState = 0x546B0007;
/** Fills the ListQuery at ptr for the lists page's table; 0 without it. */
inline constexpr std::int32_t kAskListState = 0x546B0008;
/** Fills the MenuQuery at ptr for the lists page's pop-up menu. */
inline constexpr std::int32_t kAskMenuState = 0x546B0009;
/** Fills the StacksQuery at ptr for the stacks-and-lists page; 0 without it. */
inline constexpr std::int32_t kAskStacksPage = 0x546B0150;

/** Fills the TreesPageQuery at ptr for the trees-and-boxes page; 0 without it. */
inline constexpr std::int32_t kAskTreesPage = 0x546B0160;
/** Lends the DialogWatch at ptr (null takes it back): while the page's file dialog runs, the editor keeps
    there the dialog's window and the screen frames of its row named in the watch and of its buttons. */
inline constexpr std::int32_t kWatchDialog = 0x546B0161;
/** Sets where the page's file dialog starts to the UTF-8 system path at ptr (a folder ends in "/") and asks
    the next idle call to run it in the mode value (0 open, 1 save); -1 only sets the start, which the page's
    Open switch then uses. */
inline constexpr std::int32_t kAskDialog = 0x546B0162;

struct ControlQuery {
    std::int32_t page = 0;
    std::int32_t controlId = 0;
    std::int32_t rect[4] = {}; // left, top, right, bottom
    char text[64] = {};
};

/** One notification of a control: 100001 with the control's value, or its text; 100004 and 100005. The
    table's events carry the row as value and "row column" as text, the menu's 100001 its entry's path as
    text ("1.2.0"). */
struct ControlReport {
    std::int32_t controlId = 0;
    std::int32_t eventId = 0;
    double value = 0.0;
    char text[64] = {};
};
struct ReportLog {
    static constexpr std::int32_t kCapacity = 256;
    std::int32_t count = 0;
    bool overflowed = false;
    ControlReport reports[kCapacity];
};

/** The table's state, and where the cell (row, column) and its column's header show in the editor window. */
struct ListQuery {
    static constexpr std::int32_t kSelectedCapacity = 16;
    std::int32_t row = 0;
    std::int32_t column = 0;
    std::int32_t cell[4] = {};    // left, top, right, bottom
    std::int32_t header[4] = {};  // the column's header cell
    std::int32_t content[4] = {}; // the visible content area
    std::int32_t rowCount = 0;
    std::int32_t scrollY = 0;
    std::int32_t madeIndex = -1;    // the number the row was made with
    std::int32_t sortDirection = 2; // of the column: 0 ascending, 1 descending, 2 none
    std::int32_t focusRow = -1;
    bool editing = false;
    std::int32_t selectedCount = 0;
    std::int32_t selectedRows[kSelectedCapacity] = {}; // the first selected rows, in order
    char text[64] = {};                                // the cell's value as shown
};

/** The pop-up menu's open levels, and where entry row of level shows in the editor window. */
struct MenuQuery {
    std::int32_t level = 0;
    std::int32_t row = 0;
    std::int32_t openLevels = 0;
    std::int32_t levelRect[4] = {};
    std::int32_t entryRect[4] = {};
    std::int32_t highlightedRow = -1; // of level
    std::int32_t actionsRun = 0;
    char lastAction[64] = {};
};

/** The stacks-and-lists page: the stacked sub-form's current form, and the List2's row (asked) and its first
    column's header; rectangles in the editor window's pixels. */
struct StacksQuery {
    std::int32_t row = 0;
    std::int32_t currentFormId = -1;
    std::int32_t stackedForms = 0;
    std::int32_t toggle[4] = {}; // left, top, right, bottom
    std::int32_t stack[4] = {};
    std::int32_t header[4] = {};
    std::int32_t cell[4] = {}; // the row's first cell
    std::int32_t content[4] = {};
    std::int32_t rowCount = 0;
    std::int32_t sortDirection = 2; // of the first column
    char text[64] = {};             // the row's first cell as shown
};

/** The trees-and-boxes page: the tree's line of index node and what it shows, the object box and its
    drop-down, the displays, and the file dialog's last run; rectangles in the editor window's pixels. */
struct TreesPageQuery {
    std::int32_t node = 0;
    std::int32_t lineCount = 0;
    std::int32_t line[4] = {}; // left, top, right, bottom
    std::int32_t icon[4] = {};
    std::int32_t depth = -1;
    bool selected = false;
    bool expanded = false;
    char text[64] = {};
    std::int32_t treeNotices[10] = {}; // how many of each of 100100 to 100109 the tree sent
    std::int32_t box[4] = {};
    std::int32_t boxCommits = 0;
    bool dropDownOpen = false;
    std::int32_t dropDown[4] = {};
    std::int32_t matchCount = 0;
    std::int32_t bestMatch = -1;
    std::int32_t highlightedRow = -1;
    std::int32_t bestRow[4] = {};
    char boxText[64] = {};
    char bestText[64] = {};
    std::int32_t scope[4] = {};
    std::int32_t meter[4] = {};
    std::int32_t meterFrames[2] = {}; // the first meter's frame, the second's
    std::int32_t openSwitch[4] = {};
    std::int32_t dialogRuns = 0;
    bool dialogChosen = false;
    std::int32_t dialogOutcome = 0; // 0 not run, 1 chosen, 2 cancelled, 3 failed
    char dialogResult[1024] = {};   // UTF-8, in the platform library's text form
};

/** Where the running file dialog shows, for a test's other thread: written by the editor on its thread while
    the dialog runs, read by the test's; a frame stays empty until shown. */
struct DialogWatch {
    char row[256] = {}; // the row whose frame is kept, as the dialog lists it; set before the run
    std::atomic<std::uint32_t> window{0};
    std::atomic<std::int32_t> rowFrame[4] = {};
    std::atomic<std::int32_t> okFrame[4] = {};
    std::atomic<std::int32_t> cancelFrame[4] = {};
};

/** The About box: how many runs ended, and its labels' texts in the last. */
struct AboutState {
    std::int32_t endedRuns = 0;
    char version[64] = {};
    char processor[64] = {};
};

/** The content form's scroll offset and its bars' items, in the editor window's coordinates. */
struct ScrollState {
    std::int32_t offsetX = 0;
    std::int32_t offsetY = 0;
    std::int32_t verticalThumb[4] = {}; // left, top, right, bottom
    std::int32_t horizontalThumb[4] = {};
    std::int32_t viewport[4] = {};
    bool verticalShown = false;
    bool horizontalShown = false;
};

} // namespace toolkit_product
