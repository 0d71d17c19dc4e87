#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "kv70/toolkit/Controls/ListControlDefImpl.h"
#include "kv70/toolkit/Detail/ListData.h"

namespace Vesk {

/** The ready-to-use list: the default list whose rows, columns and cells are held in a list data of its own.
    It answers the list's questions from the data, stores the edits its editors report by the column's edit
    kind, and sorts its rows by the list's sort keys. Kind "List2"; owned by its form; interface thread only.
 */
class ListControl2 : public DETAIL::ListControlDefImpl, public DETAIL::ListData {
public:
    static const char* kindName() { return "List2"; }
    static Control* create() { return new ListControl2; }

    ListControl2() = default;
    ~ListControl2() override;

    // ---- Answers from the data ----
    std::int32_t columnCount() const override { return dataColumnCount(); }
    std::int32_t rowCount() const override { return dataRowCount(); }
    Zh::Zbl::String columnTitle(std::int32_t column) const override { return dataColumnTitle(column); }
    /** A copy of the cell's value; an empty text outside the data. */
    ControlValue cellValue(std::int32_t row, std::int32_t column) const override;
    std::int32_t editKind(std::int32_t column) const override { return dataEditKind(column); }
    /** Whether the column's edit kind is one of the editable kinds, 2 to 6. */
    bool canEditCell(std::int32_t row, std::int32_t column) const override;
    /** -1 for a row outside the data. */
    std::int32_t firstIconFrame(std::int32_t row) const override;
    std::int32_t secondIconFrame(std::int32_t row) const override;
    /** False for a row outside the data. */
    bool rowEnabled(std::int32_t row) const override;
    bool isRowSelected(std::int32_t row) const override;
    /** The only selected row becomes the anchor row. */
    void storeRowSelected(std::int32_t row, bool selected) override;
    /** False for a row outside the data. */
    bool setFirstIconFrame(std::int32_t row, std::int32_t frame) override;
    bool setSecondIconFrame(std::int32_t row, std::int32_t frame) override;
    void setColumnsSortable(bool on) override;
    /** By the keys in turn (column, direction 0 smaller first, 1 greater first), cells compared by value,
        texts in the locale's case-insensitive order. */
    void sortRows(const std::vector<std::pair<std::int32_t, std::int32_t>>& keys) override;
    /** A cancel with notice drops the commit reports its closing editor sends meanwhile. */
    void cancelEdit(bool withNotice) override;
    /** Stores an editor's report (100001) into its cell by the column's edit kind, then tells the listeners.
     */
    bool notify(std::int32_t eventId, void* payload) override;

    // ---- The data's ----
    void changed() override;
    void beginChange(bool withNotice) override;

    bool isCommitting() const { return committing; }

private:
    void storeReport(const ListNotice& notice);

    bool committing = false;
};

} // namespace Vesk
