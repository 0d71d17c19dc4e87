// A list's own data: shared rows of cells, column titles and edit kinds, filled between beginChange and
// changed.
#include "kv70/toolkit/Detail/ListData.h"

#include <algorithm>
#include <cstdio>

namespace Vesk::DETAIL {

using Zh::Zbl::String;

// Text comes back unchanged, both floating kinds go through "%g", and every other kind is cast to
// int and printed as a decimal. So 2.50 gives "2.5" and 1234567.0 gives "1.23457e+06".
String valueText(const ControlValue& value) {
    char buffer[64];
    switch (value.getKind()) {
    case ControlValue::kText:
        return value.getText();
    case ControlValue::kFloat:
    case ControlValue::kDouble:
        // What a standard stream writes by default: general notation, six significant digits.
        std::snprintf(buffer, sizeof buffer, "%g", value.asDouble());
        break;
    default:
        std::snprintf(buffer, sizeof buffer, "%d", static_cast<int>(value.asInteger()));
        break;
    }
    return String::fromAscii(buffer);
}

ListData::~ListData() = default;

std::shared_ptr<ListDataRow> ListData::makeRow() const {
    auto row = std::make_shared<ListDataRow>();
    // A row has one cell per column from the moment it is made, which lets mutableCell check the
    // column against the column count alone and then index the cells directly.
    row->cells.resize(static_cast<std::size_t>(columns));
    return row;
}

// Any row outside 0 to dataRowCount() - 1 gives null. The pointer is into a row that this list
// shares, so it has to be fetched again after beginChange, which can let the rows change.
ListDataRow* ListData::mutableRow(std::int32_t row) {
    return row >= 0 && row < dataRowCount() ? rows[static_cast<std::size_t>(row)].get() : nullptr;
}

ListDataCell* ListData::mutableCell(std::int32_t row, std::int32_t column) {
    ListDataRow* found = mutableRow(row);
    if (found == nullptr || column < 0 || column >= columns) return nullptr;
    return &found->cells[static_cast<std::size_t>(column)];
}

// The const_cast only borrows mutableRow's range check; nothing is written and the caller gets a
// pointer to const.
const ListDataRow* ListData::dataRow(std::int32_t row) const {
    return const_cast<ListData*>(this)->mutableRow(row);
}

const ListDataCell* ListData::dataCell(std::int32_t row, std::int32_t column) const {
    return const_cast<ListData*>(this)->mutableCell(row, column);
}

String ListData::dataColumnTitle(std::int32_t column) const {
    return column >= 0 && column < columns ? titles[static_cast<std::size_t>(column)] : String();
}

std::int32_t ListData::dataEditKind(std::int32_t column) const {
    return column >= 0 && column < columns ? editKinds[static_cast<std::size_t>(column)] : 0;
}

// A cell that holds text stays a text cell: storing 2.5 in one leaves "2.5". A cell of another
// kind takes the new value together with its kind. setCellValue and appendRow assign directly, so
// they do replace the kind.
void ListData::storeValue(ListDataCell& cell, const ControlValue& value) {
    if (cell.value.getKind() == ControlValue::kText)
        cell.value = ControlValue::ofText(valueText(value));
    else
        cell.value = value;
}

// ---- Fill operations ----

void ListData::setColumnCount(std::int32_t count) {
    // Called before any member is touched, because it can cancel an edit whose listeners change
    // this same data.
    beginChange(true);
    columns = std::max(count, 0);
    const auto size = static_cast<std::size_t>(columns);
    titles.resize(size);
    editKinds.resize(size, 0);
    // The cells of existing rows must keep the same length as the titles and edit kinds. Going
    // from 3 columns to 2 drops the third cell of each row for good.
    for (const auto& row : rows)
        row->cells.resize(size);
    changed();
}

void ListData::setRowCount(std::int32_t count) {
    beginChange(true);
    const auto size = static_cast<std::size_t>(std::max(count, 0));
    if (size < rows.size()) rows.resize(size);
    // Growing with resize would add null pointers, and mutableCell dereferences a row's pointer
    // right after the range check, so each new row is made in full.
    while (rows.size() < size)
        rows.push_back(makeRow());
    changed();
}

void ListData::appendRow(const std::vector<ControlValue>& values) {
    beginChange(true);
    auto row = makeRow();
    // Values beyond the last column are dropped, and columns without a value keep a default cell.
    const std::size_t given = std::min(values.size(), row->cells.size());
    for (std::size_t i = 0; i < given; ++i)
        row->cells[i].value = values[i];
    rows.push_back(std::move(row));
    changed();
}

bool ListData::removeRow(std::int32_t row) {
    if (mutableRow(row) == nullptr) return false;
    beginChange(true);
    // The listeners of the cancelled edit may have changed the data: the row is looked for again.
    const bool found = mutableRow(row) != nullptr;
    if (found) rows.erase(rows.begin() + row);
    changed();
    return found;
}

void ListData::clearRows() {
    beginChange(true);
    rows.clear();
    changed();
}

bool ListData::setColumnTitle(std::int32_t column, const String& title) {
    if (column < 0 || column >= columns) return false;
    beginChange(true);
    // The column count may have shrunk while beginChange ran, so it is tested again before
    // indexing. changed is called even when the column has gone, to close the pair, and the result
    // tells the caller that nothing was stored.
    const bool found = column < columns;
    if (found) titles[static_cast<std::size_t>(column)] = title;
    changed();
    return found;
}

bool ListData::setColumnEditKind(std::int32_t column, std::int32_t kind) {
    if (column < 0 || column >= columns) return false;
    beginChange(true);
    const bool found = column < columns;
    if (found) editKinds[static_cast<std::size_t>(column)] = kind;
    changed();
    return found;
}

bool ListData::setCellValue(std::int32_t row, std::int32_t column, const ControlValue& value) {
    if (mutableCell(row, column) == nullptr) return false;
    beginChange(true);
    // Looked up only now, since a pointer taken before beginChange could refer to a cell that has
    // since been removed or moved.
    ListDataCell* cell = mutableCell(row, column);
    if (cell != nullptr) cell->value = value;
    changed();
    return cell != nullptr;
}

bool ListData::setRowEnabled(std::int32_t row, bool enabled) {
    if (mutableRow(row) == nullptr) return false;
    beginChange(true);
    ListDataRow* found = mutableRow(row);
    if (found != nullptr) found->enabled = enabled;
    changed();
    return found != nullptr;
}

} // namespace Vesk::DETAIL
