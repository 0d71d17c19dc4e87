#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "kv70/platform/String.h"
#include "kv70/toolkit/Controls/ControlValue.h"

namespace Vesk::DETAIL {

/** One cell of a list's data: its value and the edit kind of the last edit stored into it (2 text, 3 value,
    0 none yet). */
struct ListDataCell {
    ControlValue value = ControlValue::ofText({});
    std::int32_t state = 0;
};

/** One row of a list's data. Rows are shared so that sorting moves references, not cells. */
struct ListDataRow {
    std::int32_t firstIconFrame = -1;
    std::int32_t secondIconFrame = -1;
    bool selected = false;
    bool enabled = true; // a row that is not enabled is drawn with the cell item's highlighted look
    std::vector<ListDataCell> cells; // one per column
};

/** The rows, columns, column titles and edit kinds a list holds of its own. Each fill operation calls
    beginChange before it changes the data and changed after, so that the list that supplies them cancels its
    edit first and lays itself out and redraws afterwards. Interface thread only. */
class ListData {
public:
    /** Edit kinds of a column: 2 text, 3 value, 4 to 6 further editable kinds, others not editable. */
    static constexpr std::int32_t kTextKind = 2;
    static constexpr std::int32_t kValueKind = 3;
    static constexpr std::int32_t kLastEditableKind = 6;

    ListData() = default;
    ListData(const ListData&) = delete;
    ListData& operator=(const ListData&) = delete;
    virtual ~ListData();
    virtual void changed() = 0;
    virtual void beginChange(bool notify) = 0;

    // ---- Fill operations ----
    /** Titles and edit kinds of new columns are empty and 0; every row gains empty text cells or loses its
        last ones. Negative counts are 0. */
    void setColumnCount(std::int32_t count);
    /** New rows are enabled and unselected, with no icons and empty text cells. */
    void setRowCount(std::int32_t count);
    /** A row at the end with the values, one per column (missing ones empty, extra ones dropped). */
    void appendRow(const std::vector<ControlValue>& values);
    /** False for a row outside the data. */
    bool removeRow(std::int32_t row);
    void clearRows();
    /** False for a column outside the data. */
    bool setColumnTitle(std::int32_t column, const Zh::Zbl::String& title);
    bool setColumnEditKind(std::int32_t column, std::int32_t kind);
    /** The cell takes the value as it is, kind and all; false for a cell outside the data. */
    bool setCellValue(std::int32_t row, std::int32_t column, const ControlValue& value);
    bool setRowEnabled(std::int32_t row, bool enabled);

    // ---- Answers ----
    std::int32_t dataRowCount() const { return static_cast<std::int32_t>(rows.size()); }
    std::int32_t dataColumnCount() const { return columns; }
    /** Empty outside the data. */
    Zh::Zbl::String dataColumnTitle(std::int32_t column) const;
    /** 0 outside the data. */
    std::int32_t dataEditKind(std::int32_t column) const;
    /** None outside the data. */
    const ListDataCell* dataCell(std::int32_t row, std::int32_t column) const;
    const ListDataRow* dataRow(std::int32_t row) const;

    /** Stores an edited value the way a list stores it: a text cell keeps its kind and takes the value's
        text form, any other cell takes the value. */
    static void storeValue(ListDataCell& cell, const ControlValue& value);

protected:
    ListDataRow* mutableRow(std::int32_t row);
    ListDataCell* mutableCell(std::int32_t row, std::int32_t column);

    std::vector<std::shared_ptr<ListDataRow>> rows;

private:
    std::shared_ptr<ListDataRow> makeRow() const;

    std::int32_t columns = 0;
    std::vector<Zh::Zbl::String> titles;
    std::vector<std::int32_t> editKinds;
};

/** The text form of a cell value wherever a list shows or stores one as text: floats and doubles in general
    notation with six significant digits (0.5, 440, 1234.57), the integer kinds as decimal integers, a text as
    itself. */
Zh::Zbl::String valueText(const ControlValue& value);

} // namespace Vesk::DETAIL
