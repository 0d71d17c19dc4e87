// The list with its own data: its answers inside and outside the data, the text form of values, edits stored
// by the column's edit kind, sorting in the locale's order, fill operations between beginChange and changed,
// and a cancel that drops the reports its closing editor sends.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ToolkitFixture.h"
#include "kv70/toolkit/Controls/ControlKinds.h"
#include "kv70/toolkit/Controls/ListControl2.h"
#include "kv70/toolkit/Controls/TextEditControl.h"
#include "kv70/toolkit/Controls/ValueEditControl.h"
#include "kv70/toolkit/Forms/Form.h"
#include "kv70/toolkit/Init_Vesk.h"
#include "kv70/toolkit/ResourceManager.h"

using namespace toolkit_test;
using Vesk::ControlValue;
using Vesk::ListControl2;
using Vesk::ListNotice;
using Vesk::DETAIL::ListData;
using Zh::Zbl::String;

namespace list2_test {

String ascii(const char* text) {
    return String::fromAscii(text);
}

std::string narrow(const String& text) {
    return String::toUtf8(text);
}

// The values are the column indexes in the order SetUp fills them. The plain enum converts to
// std::int32_t by itself, so the names go straight into the list's calls.
enum Column : std::int32_t { kName = 0, kGain = 1, kNote = 2, kTag = 3 };

/** What the listeners heard; on a cancel notice it can send reports back into the list. */
struct Listener : Vesk::ControlListener {
    bool controlEvent(std::int32_t, std::int32_t eventId, void*) override {
        // Recorded before onCancel runs, so whatever the callback makes the list send comes after
        // the cancel notice in events.
        events.push_back(eventId);
        // onCancel is empty unless a test sets it, and calling an empty std::function throws,
        // hence the check.
        if (eventId == Vesk::kListEditCancelledNotice && onCancel) onCancel();
        return false;
    }
    std::int32_t count(std::int32_t eventId) const {
        return static_cast<std::int32_t>(std::count(events.begin(), events.end(), eventId));
    }
    std::vector<std::int32_t> events;
    std::function<void()> onCancel;
};

// A loaded form holding a ListControl2 of four columns and four rows, heard by a Listener. Tests
// change the list through its own calls or send it an editor's report with report(), then compare
// the stored cells, the order from names() and the counts of events heard.
class ListControl2Test : public ToolkitResources {
protected:
    void SetUp() override {
        ToolkitResources::SetUp();
        // The resources are opened before the form is given their manager and loads from it.
        ASSERT_TRUE(resources.open(kPictureMap, kFontMap));
        form.setSize({500, 300});
        form.setResourceManager(&resources);
        form.loadResources();
        list->setRect({0, 0, 400, 200});
        list->addListener(&listener);
        form.addControl(list);
        // Name (text), gain (value), note (not editable), tag (a further editable kind).
        list->setColumnCount(4);
        const char* titles[] = {"Name", "Gain", "Note", "Tag"};
        // The edit kinds by column. The tests see kind 2 store a text, kind 3 store a value, and
        // kinds 0 and 4 store nothing from a report.
        const std::int32_t kinds[] = {2, 3, 0, 4};
        for (std::int32_t column = 0; column < 4; ++column) {
            list->setColumnTitle(column, ascii(titles[column]));
            list->setColumnEditKind(column, kinds[column]);
        }
        // The rows are picked for sorting. By character codes "Brass" would come before "bass";
        // ignoring case it comes after. As texts "10" would come before "2"; as numbers 2 comes
        // first. The gain 10.0 occurs twice, so a second key has something to decide.
        addRow("bass", 0.5, 40);
        addRow("Alto", 10.0, 60);
        addRow("cello", 2.0, 36);
        addRow("Brass", 10.0, 48);
        // Drops what filling the list reported, so a test counts only the events it causes itself.
        listener.events.clear();
    }
    void TearDown() override {
        // Undoes SetUp in reverse: the controls let go of their resources while they are still in
        // the form and the manager is still open, and only then are they removed and the resources
        // closed.
        form.unloadResources();
        form.removeAllControls();
        resources.close();
        ToolkitResources::TearDown();
    }
    void addRow(const char* name, double gain, std::int32_t note) {
        list->appendRow({ControlValue::ofText(ascii(name)), ControlValue::ofDouble(gain),
                         ControlValue::ofInteger(note, ControlValue::kNote),
                         ControlValue::ofText(ascii("t"))});
    }
    // The first column from top to bottom, which serves as the fingerprint of the row order and
    // shows that no row was added or lost.
    std::vector<std::string> names() const {
        std::vector<std::string> column;
        for (std::int32_t row = 0; row < list->rowCount(); ++row)
            column.push_back(narrow(list->cellValue(row, kName).getText()));
        return column;
    }
    /** An editor's report for the cell, as the list's base passes it on. */
    bool report(std::int32_t row, std::int32_t column, void* editorPayload) {
        // The cell travels in the notice, not in the editor's payload, so a report can name any
        // cell, even one outside the data, without an edit being open.
        ListNotice notice{Vesk::kValueCommittedNotice, 0, editorPayload, row, column};
        return list->notify(Vesk::kListEditorReportNotice, &notice);
    }

    // Members are destroyed in reverse order, so the manager outlives the form that refers to it.
    // The listener goes before the form, which is why TearDown removes the controls first.
    Vesk::ResourceManager resources;
    Vesk::Form form;
    // Created with the fixture and handed to the form in SetUp; no test deletes it.
    ListControl2* list = new ListControl2;
    Listener listener;
};

TEST_F(ListControl2Test, answersFromItsDataAndTheSafeValuesOutsideIt) {
    EXPECT_EQ(list->rowCount(), 4);
    EXPECT_EQ(list->columnCount(), 4);
    EXPECT_EQ(narrow(list->columnTitle(kGain)), "Gain");
    EXPECT_EQ(list->cellValue(1, kGain).asDouble(), 10.0);
    EXPECT_EQ(list->cellValue(1, kNote).getKind(), ControlValue::kNote);
    EXPECT_TRUE(list->rowEnabled(0));
    // Turning row 1 off has to succeed and read back, while row 0 was enabled without any call, so
    // a new row starts enabled.
    ASSERT_TRUE(list->setRowEnabled(1, false));
    EXPECT_FALSE(list->rowEnabled(1));
    EXPECT_EQ(list->firstIconFrame(0), -1) << "a new row has no icons";
    ASSERT_TRUE(list->setFirstIconFrame(2, 1));
    ASSERT_TRUE(list->setSecondIconFrame(2, 0));
    EXPECT_EQ(list->firstIconFrame(2), 1);
    EXPECT_EQ(list->secondIconFrame(2), 0);

    // With four rows, 4 is the first index past the end, 5 lies further out and -1 comes before
    // the start. Getters have to answer -1, false or an empty text, and setters have to return
    // false.
    for (const std::int32_t row : {4, 5, -1}) {
        EXPECT_EQ(list->firstIconFrame(row), -1) << row;
        EXPECT_EQ(list->secondIconFrame(row), -1) << row;
        EXPECT_FALSE(list->isRowSelected(row)) << row;
        EXPECT_FALSE(list->rowEnabled(row)) << row;
        EXPECT_FALSE(list->setFirstIconFrame(row, 1)) << row;
        EXPECT_FALSE(list->setSecondIconFrame(row, 1)) << row;
        EXPECT_EQ(list->cellValue(row, kName).getKind(), ControlValue::kText) << row;
        EXPECT_TRUE(list->cellValue(row, kName).getText().empty()) << row;
    }
    // A column outside the data answers 0, the kind of a column that cannot be edited, and an
    // empty title.
    EXPECT_EQ(list->editKind(7), 0);
    EXPECT_TRUE(list->columnTitle(-1).empty());
}

// One column is given each kind in turn and the same cell is asked again, so only the kind can
// change the answer. Kind 5 is not among the cases.
TEST_F(ListControl2Test, onlyTheEditableKindsAreEdited) {
    struct Case {
        std::int32_t kind;
        bool editable;
    };
    const Case cases[] = {{0, false}, {1, false}, {2, true}, {3, true}, {4, true}, {6, true}, {7, false}};
    for (const Case& c : cases) {
        list->setColumnEditKind(kTag, c.kind);
        EXPECT_EQ(list->canEditCell(0, kTag), c.editable) << c.kind;
    }
}

// The expected texts follow the rule of printf's %g. Six significant digits turn 1234.5678 into
// 1234.57. A decimal exponent of 6 or more, or below -4, gives the exponent form: 1234567 becomes
// 1.23457e+06 and -0.000012345 becomes -1.2345e-05.
TEST(ListValueText, floatsHaveSixSignificantDigitsAndTheIntegerKindsTheirDecimals) {
    struct Case {
        ControlValue value;
        const char* text;
    };
    const Case cases[] = {
        {ControlValue::ofFloat(0.5f), "0.5"},
        {ControlValue::ofFloat(0.1f), "0.1"},
        {ControlValue::ofDouble(440.0), "440"},
        {ControlValue::ofDouble(1234.5678), "1234.57"},
        {ControlValue::ofDouble(1234567.0), "1.23457e+06"},
        {ControlValue::ofDouble(-0.000012345), "-1.2345e-05"},
        {ControlValue::ofInteger(-3), "-3"},
        {ControlValue::ofInteger(60, ControlValue::kNote), "60"},
        {ControlValue::ofInteger(16, ControlValue::kChannel), "16"},
        {ControlValue::ofText(String::fromAscii("Cue 1")), "Cue 1"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(String::toUtf8(Vesk::DETAIL::valueText(c.value)), c.text) << c.text;
}

// Storing and reporting are separate: the column's edit kind decides whether and how a report is
// stored, but the listeners hear it in each case.
TEST_F(ListControl2Test, anEditIsStoredByItsColumnsEditKindAndTheListenersGetItAlways) {
    const String typed = ascii("Tuba");
    // The commit refers to typed by address, so typed has to live as long as the commit is in use.
    Vesk::TextCommit text{1100, nullptr, &typed};
    Vesk::ValueReport value{1100, nullptr, 1, ControlValue::ofDouble(0.25)};
    // Row 3's gain holds a text: a value stored there takes its text form.
    list->setCellValue(3, kGain, ControlValue::ofText(ascii("loud")));
    listener.events.clear();
    struct Case {
        const char* what;
        std::int32_t row;
        std::int32_t column;
        void* payload;
        std::int32_t kind; // of the stored value; -1 when nothing is stored
        const char* shown; // its text form
        // The cell's state after the report: 2 after a stored text, 3 after a stored value, 0
        // where nothing was stored.
        std::int32_t state;
    };
    // The cases share one list without a reset. Each has a cell of its own, so no case sees what
    // an earlier one stored.
    const Case cases[] = {
        {"a text column takes the text", 0, kName, &text, ControlValue::kText, "Tuba", 2},
        {"a value column takes the number", 0, kGain, &value, ControlValue::kDouble, "0.25", 3},
        {"a text cell of a value column takes its text form", 3, kGain, &value, ControlValue::kText, "0.25",
         3},
        {"a column that is not editable stores nothing", 0, kNote, &value, -1, "40", 0},
        {"a further editable kind stores nothing", 0, kTag, &text, -1, "t", 0},
    };
    for (const Case& c : cases) {
        // Taken anew for each case, so the check below means exactly one report per call, whether
        // or not the value was stored.
        const std::int32_t heard = listener.count(Vesk::kListEditorReportNotice);
        report(c.row, c.column, c.payload);
        EXPECT_EQ(listener.count(Vesk::kListEditorReportNotice), heard + 1) << c.what;
        const ControlValue stored = list->cellValue(c.row, c.column);
        // A case with kind -1 checks only that the shown text and the state are unchanged.
        if (c.kind >= 0) {
            EXPECT_EQ(stored.getKind(), c.kind) << c.what;
        }
        EXPECT_EQ(String::toUtf8(Vesk::DETAIL::valueText(stored)), c.shown) << c.what;
        EXPECT_EQ(list->dataCell(c.row, c.column)->state, c.state) << c.what;
    }
}

// Here the report takes the editor's own way in, through controlEvent with the editor's id. It
// carries no row or column, so the list has to take the cell from the open edit.
TEST_F(ListControl2Test, theValueEditorsReportOfAnOpenEditIsStored) {
    ASSERT_TRUE(list->selectCell(2, kGain, false, false, false));
    ASSERT_TRUE(list->beginEdit(2, kGain));
    ASSERT_NE(list->valueEditor(), nullptr);
    Vesk::ValueReport value{1100, nullptr, 1, ControlValue::ofDouble(-6.5)};
    list->controlEvent(Vesk::DETAIL::ListControlDefImpl::kValueEditorId, Vesk::kValueCommittedNotice, &value);
    EXPECT_EQ(list->cellValue(2, kGain).asDouble(), -6.5);
    // State 3, as for a value report passed in with its cell named.
    EXPECT_EQ(list->dataCell(2, kGain)->state, 3);
}

TEST_F(ListControl2Test, anEditForACellOutsideTheDataStoresNothingAndStillReachesTheListeners) {
    const String typed = ascii("Gone");
    Vesk::TextCommit text{1100, nullptr, &typed};
    // Row 3 still exists here; the next step removes it while its editor is open.
    ASSERT_TRUE(list->beginEdit(3, kName));
    list->setRowCount(2); // the data changes under the edit
    EXPECT_FALSE(list->isEditing()) << "a change cancels the edit";
    struct Case {
        std::int32_t row;
        std::int32_t column;
    };
    // Rows 3 and 2 lie past the two that remain and row -1 before them. Column 4 is one past the
    // last and column -1 before the first.
    const Case cases[] = {{3, kName}, {2, kName}, {-1, kName}, {0, 4}, {0, -1}};
    for (const Case& c : cases) {
        const std::int32_t heard = listener.count(Vesk::kListEditorReportNotice);
        report(c.row, c.column, &text);
        EXPECT_EQ(listener.count(Vesk::kListEditorReportNotice), heard + 1) << c.row << "," << c.column;
    }
    // The count and the names are unchanged, so a report for a missing row neither creates it nor
    // lands in another row.
    EXPECT_EQ(list->rowCount(), 2);
    EXPECT_EQ(names(), (std::vector<std::string>{"bass", "Alto"}));
}

// A key is a column and a direction, 0 for smaller first and 1 for greater first. Later keys
// matter only where the earlier ones are equal.
TEST_F(ListControl2Test, sortsByItsKeysInTheLocalesCaseInsensitiveOrderAndNumbersByValue) {
    using Keys = std::vector<std::pair<std::int32_t, std::int32_t>>;
    struct Case {
        const char* what;
        Keys keys;
        std::vector<std::string> order;
    };
    // Traced for gain and name, both greater first: Alto and Brass share 10.0, so the name puts
    // Brass before Alto, then cello follows with 2.0 and bass with 0.5. Each case settles every
    // tie by its keys, so the order left by the previous case does not matter.
    const Case cases[] = {
        {"a text, smaller first: b after A", {{kName, 0}}, {"Alto", "bass", "Brass", "cello"}},
        {"a text, greater first", {{kName, 1}}, {"cello", "Brass", "bass", "Alto"}},
        {"numbers by value, not by their text", {{kGain, 0}, {kName, 0}}, {"bass", "cello", "Alto", "Brass"}},
        {"the second key decides between equal first keys",
         {{kGain, 1}, {kName, 1}},
         {"Brass", "Alto", "cello", "bass"}},
        {"a note column", {{kNote, 0}}, {"cello", "bass", "Brass", "Alto"}},
    };
    for (const Case& c : cases) {
        list->sortRows(c.keys);
        EXPECT_EQ(names(), c.order) << c.what;
    }
}

// setSortKey reorders the rows at once, without a separate sortRows call. The edit opened
// beforehand has to be closed by then, as its cell may now lie in another row.
TEST_F(ListControl2Test, aSortKeySortsByItsColumnAndEndsTheEdit) {
    ASSERT_TRUE(list->beginEdit(0, kName));
    list->setSortKey(kName, 0);
    EXPECT_EQ(names(), (std::vector<std::string>{"Alto", "bass", "Brass", "cello"}));
    list->setSortKey(kName, 1);
    EXPECT_EQ(names(), (std::vector<std::string>{"cello", "Brass", "bass", "Alto"}));
    EXPECT_FALSE(list->isEditing());
}

TEST_F(ListControl2Test, aCancelWithNoticeDropsTheReportsItsEditorSendsMeanwhile) {
    const String typed = ascii("Late");
    Vesk::TextCommit text{0, nullptr, &typed};
    std::vector<bool> answers;
    // Runs inside cancelEdit, while the cancel notice is being delivered. It plays an editor that
    // still reports its text and commits as it closes.
    listener.onCancel = [&] {
        answers.push_back(report(0, kName, &text));
        ListNotice committed{0, 0, nullptr, 0, kName};
        answers.push_back(list->notify(Vesk::kListEditCommittedNotice, &committed));
        // isCommitting has to be true during the notice. This is the state in which both calls
        // above are answered with false and neither stored nor passed on.
        EXPECT_TRUE(list->isCommitting());
    };
    ASSERT_TRUE(list->beginEdit(0, kName));
    // The notice goes out before cancelEdit returns, so the answers can be compared right away.
    list->cancelEdit(true);
    EXPECT_EQ(answers, (std::vector<bool>{false, false}));
    EXPECT_EQ(narrow(list->cellValue(0, kName).getText()), "bass") << "nothing stored";
    EXPECT_EQ(listener.count(Vesk::kListEditorReportNotice), 0);
    EXPECT_EQ(listener.count(Vesk::kListEditCommittedNotice), 0);
    EXPECT_EQ(listener.count(Vesk::kListEditCancelledNotice), 1);
    EXPECT_FALSE(list->isCommitting()) << "cleared after the cancel";
    // The same report as in the callback. With the cancel finished it is stored, so the dropping
    // depends on the moment and not on the report.
    report(0, kName, &text);
    EXPECT_EQ(narrow(list->cellValue(0, kName).getText()), "Late") << "a report after the cancel is stored";
}

// The anchor follows a newly selected row only if no other row is selected.
TEST_F(ListControl2Test, theOnlySelectedRowBecomesTheAnchor) {
    list->storeRowSelected(2, true);
    EXPECT_EQ(list->getAnchor().row, 2);
    list->storeRowSelected(3, true);
    EXPECT_EQ(list->getAnchor().row, 2) << "another row stays selected";
    // Row 3 is now the only selected row, yet the anchor is still 2 at the end: unselecting a row
    // does not move it, and neither does selecting a row outside the data.
    list->storeRowSelected(2, false);
    EXPECT_TRUE(list->isRowSelected(3));
    list->storeRowSelected(9, true); // outside: nothing
    EXPECT_EQ(list->getAnchor().row, 2);
}

TEST_F(ListControl2Test, aChangeOfTheDataErasesCustomSizesBeyondItsCounts) {
    // Row 3 and column 3 are the last of four. After both counts drop to 3 they lie outside, so a
    // size left behind would apply to any row or column added there later.
    list->setRowHeight(3, 40);
    list->setColumnWidth(3, 70);
    list->setRowCount(3);
    list->setColumnCount(3);
    EXPECT_EQ(list->getCustomHeights().count(3), 0u);
    EXPECT_EQ(list->getCustomWidths().count(3), 0u);
}

/** A list data that logs what it holds when each change begins and ends. */
class LoggedData : public ListData {
public:
    // Called before the data changes, so the entry shows the old contents. The word " notice" is
    // added only when withNotice is true.
    void beginChange(bool withNotice) override {
        log.push_back("begin " + state() + (withNotice ? " notice" : ""));
    }
    // Called after the change, so the entry shows the new contents. Together the two entries
    // bracket the operation.
    void changed() override { log.push_back("changed " + state()); }
    // The counts as rows x columns, then a blank, title and edit kind for each column, then a
    // blank and the value's text for each cell, row by row. One row of x and 1 gives "1x2 A:2 :0 x
    // 1". An empty cell leaves just its blank.
    std::string state() const {
        std::string text = std::to_string(dataRowCount()) + "x" + std::to_string(dataColumnCount());
        for (std::int32_t column = 0; column < dataColumnCount(); ++column)
            text +=
                " " + String::toUtf8(dataColumnTitle(column)) + ":" + std::to_string(dataEditKind(column));
        for (std::int32_t row = 0; row < dataRowCount(); ++row)
            for (std::int32_t column = 0; column < dataColumnCount(); ++column)
                text += " " + String::toUtf8(Vesk::DETAIL::valueText(dataCell(row, column)->value));
        return text;
    }
    std::vector<std::string> log;
};

/** One row "x", 1 under the columns "A" (text) and "" (not editable). */
void fillSmall(LoggedData& data) {
    // The columns come first, because a title or an edit kind for a column that does not exist is
    // refused.
    data.setColumnCount(2);
    data.setColumnTitle(0, String::fromAscii("A"));
    data.setColumnEditKind(0, 2);
    data.appendRow({ControlValue::ofText(String::fromAscii("x")), ControlValue::ofInteger(1)});
    // Forgets the changes made by the filling, so the log holds only the operation under test.
    data.log.clear();
}

TEST(ListDataFill, everyFillOperationChangesTheDataBetweenBeginChangeAndChanged) {
    struct Case {
        const char* what;
        // A plain function pointer is enough, as the lambdas in the table capture nothing.
        void (*fill)(ListData& data);
        const char* after; // the data as changed sees it
    };
    // Blanks at the end of an expected text are empty cells. A second row adds two of them: "x 1
    // ". A row appended with one value for two columns has its second cell filled with an empty
    // one: "x 1 y ".
    const Case cases[] = {
        {"columns", [](ListData& d) { d.setColumnCount(3); }, "1x3 A:2 :0 :0 x 1 "},
        {"fewer columns", [](ListData& d) { d.setColumnCount(1); }, "1x1 A:2 x"},
        {"rows", [](ListData& d) { d.setRowCount(2); }, "2x2 A:2 :0 x 1  "},
        {"a row", [](ListData& d) { d.appendRow({ControlValue::ofText(String::fromAscii("y"))}); },
         "2x2 A:2 :0 x 1 y "},
        {"a title", [](ListData& d) { d.setColumnTitle(1, String::fromAscii("B")); }, "1x2 A:2 B:0 x 1"},
        {"an edit kind", [](ListData& d) { d.setColumnEditKind(1, 3); }, "1x2 A:2 :3 x 1"},
        {"a cell", [](ListData& d) { d.setCellValue(0, 1, ControlValue::ofFloat(2.5f)); },
         "1x2 A:2 :0 x 2.5"},
        {"a removed row", [](ListData& d) { d.removeRow(0); }, "0x2 A:2 :0"},
        {"no rows", [](ListData& d) { d.clearRows(); }, "0x2 A:2 :0"},
    };
    for (const Case& c : cases) {
        // Fresh data for each case, so every operation starts from the same one row and two
        // columns.
        LoggedData data;
        fillSmall(data);
        c.fill(data);
        // Comparing the whole log proves one beginChange with notice and one changed, in that
        // order, and nothing besides.
        EXPECT_EQ(data.log, (std::vector<std::string>{"begin 1x2 A:2 :0 x 1 notice",
                                                      std::string("changed ") + c.after}))
            << c.what;
    }
}

TEST(ListDataFill, anOperationOutsideTheDataIsRefusedWithoutAChange) {
    struct Case {
        const char* what;
        bool (*fill)(ListData& data);
    };
    // With one row and two columns the valid indexes are row 0 and columns 0 and 1, so the cases
    // use row 1, column 2 and column -1.
    const Case cases[] = {
        {"a title", [](ListData& d) { return d.setColumnTitle(2, String::fromAscii("C")); }},
        {"an edit kind", [](ListData& d) { return d.setColumnEditKind(-1, 2); }},
        {"a cell", [](ListData& d) { return d.setCellValue(1, 0, ControlValue::ofInteger(1)); }},
        {"a row's enabled flag", [](ListData& d) { return d.setRowEnabled(1, false); }},
        {"a removed row", [](ListData& d) { return d.removeRow(1); }},
    };
    for (const Case& c : cases) {
        LoggedData data;
        fillSmall(data);
        EXPECT_FALSE(c.fill(data)) << c.what;
        // An empty log means that the refusal comes before beginChange, so nobody is told of a
        // change that does not happen.
        EXPECT_TRUE(data.log.empty()) << c.what;
        EXPECT_EQ(data.state(), "1x2 A:2 :0 x 1") << c.what;
    }
}

TEST(ListControl2Kind, theToolkitStartRegistersList2) {
    // The control kinds are registered by the start. These two numbers are a pair that the start's
    // version checks accept.
    ASSERT_TRUE(Vesk::Init_Vesk(0x4010000, 0x70001));
    const std::unique_ptr<Vesk::Control> made(Vesk::createControl("List2"));
    // dynamic_cast gives null both for an object of another class and for a null pointer, so a
    // kind that is not registered fails here too.
    EXPECT_NE(dynamic_cast<ListControl2*>(made.get()), nullptr);
    // Needed for later tests in the same process: a second start without an exit in between ends
    // the process.
    Vesk::Exit_Vesk();
}

} // namespace list2_test
