// The lists page's table.
#include "kv70/toolkit/tests/product/TestProductList.h"

#include <algorithm>
#include <cstdio>

#include "kv70/toolkit/Controls/ControlKinds.h"
#include "kv70/toolkit/Controls/TextEditControl.h"
#include "kv70/toolkit/Controls/ValueEditControl.h"

namespace toolkit_product {

namespace {

using Zh::Zbl::String;

// Keeps a generated set of rows in memory and answers a list control's questions about them:
// titles, cell contents, edit permission and selection. Row arguments are current positions in the
// vector, so after a sort the same position can name another row, while a row's stored index keeps
// the number it was made with. Selection is a flag in the row itself and so travels with it. A
// committed edit is written into the row before the base class ends the edit.
const char* const kTitles[ProductList::kColumns] = {"Name", "Value", "Group", "Index"};
const char* const kGroups[] = {"Strings", "Brass", "Winds", "Drums", "Keys"};

String ascii(const char* text) {
    return String::fromAscii(text);
}

} // namespace

ProductList::ProductList(std::int32_t made) {
    rows.resize(static_cast<std::size_t>(made));
    for (std::int32_t i = 0; i < made; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "Row %03d", static_cast<int>(i));
        Row& row = rows[static_cast<std::size_t>(i)];
        row.name = ascii(name);
        // Row 0 gives -50 and row 30 gives 1110 % 101 - 50 = 50, the two ends of the range. The
        // values repeat after 101 rows, so row 101 is -50 again and a longer table has ties.
        row.value = (i * 37) % 101 - 50; // not in row order, so that sorting by it moves rows
        row.group = i % 5;
        row.index = i;
    }
}

void ProductList::registerKind() {
    Vesk::registerControlKind(&ProductList::kindName, &ProductList::create);
}

String ProductList::columnTitle(std::int32_t column) const {
    return column >= 0 && column < kColumns ? ascii(kTitles[column]) : String();
}

Vesk::ControlValue ProductList::cellValue(std::int32_t row, std::int32_t column) const {
    // A row out of range reads as empty text, whatever the column.
    if (row < 0 || row >= rowCount()) return Vesk::ControlValue::ofText(String());
    const Row& r = rows[static_cast<std::size_t>(row)];
    switch (column) {
    case 0:
        return Vesk::ControlValue::ofText(r.name);
    case 1:
        return Vesk::ControlValue::ofInteger(r.value);
    case 2:
        return Vesk::ControlValue::ofText(ascii(kGroups[r.group]));
    default:
        return Vesk::ControlValue::ofInteger(r.index);
    }
}

std::int32_t ProductList::editKind(std::int32_t column) const {
    // Column 3 counts as numeric because its cells hold integers, though canEditCell admits just
    // columns 0 and 1.
    return column == 1 || column == 3 ? kNumericEdit : kTextEdit;
}

void ProductList::storeRowSelected(std::int32_t row, bool on) {
    if (row >= 0 && row < rowCount()) rows[static_cast<std::size_t>(row)].selected = on;
}

bool ProductList::isRowSelected(std::int32_t row) const {
    return row >= 0 && row < rowCount() && rows[static_cast<std::size_t>(row)].selected;
}

bool ProductList::canEditCell(std::int32_t row, std::int32_t column) const {
    return row >= 0 && row < rowCount() && (column == 0 || column == 1);
}

std::int32_t ProductList::rowIndex(std::int32_t row) const {
    return row >= 0 && row < rowCount() ? rows[static_cast<std::size_t>(row)].index : -1;
}

void ProductList::sortRows(const std::vector<std::pair<std::int32_t, std::int32_t>>& keys) {
    // Keys compare in turn; the made order breaks ties, so equal rows stay put between sorts.
    const auto compare = [&keys](const Row& a, const Row& b) {
        for (const auto& [column, direction] : keys) {
            int order = 0;
            switch (column) {
            case 0:
                order = a.name < b.name ? -1 : (b.name < a.name ? 1 : 0);
                break;
            case 1:
                order = (a.value > b.value) - (a.value < b.value);
                break;
            case 2:
                order = (a.group > b.group) - (a.group < b.group);
                break;
            default:
                order = (a.index > b.index) - (a.index < b.index);
                break;
            }
            // The first key that differs decides. Direction 0 is ascending and any other number
            // descending.
            if (order != 0) return direction == 0 ? order < 0 : order > 0;
        }
        // std::sort is not stable, so this unique index is what fixes the order of equal rows; it
        // ascends even under a descending key.
        return a.index < b.index;
    };
    std::sort(rows.begin(), rows.end(), compare);
}

void ProductList::endEdit(bool commit, std::int32_t a, std::int32_t b) {
    const auto cell = getEditCell();
    // A cancelled edit or a row out of range stores nothing, yet the base class still ends the
    // edit. A stored value does not re-sort the rows.
    if (commit && isEditing() && cell.row >= 0 && cell.row < rowCount()) {
        Row& row = rows[static_cast<std::size_t>(cell.row)];
        if (cell.column == 0 && textEditor() != nullptr) row.name = textEditor()->getText();
        if (cell.column == 1 && valueEditor() != nullptr)
            row.value = static_cast<std::int32_t>(valueEditor()->getValue().asInteger());
    }
    ListControlDefImpl::endEdit(commit, a, b);
}

} // namespace toolkit_product
