// The list with its own data: answers, edits stored by edit kind, sorting.
#include "kv70/toolkit/Controls/ListControl2.h"

#include <algorithm>

#include "kv70/toolkit/Controls/TextEditControl.h"
#include "kv70/toolkit/Controls/ValueEditControl.h"

namespace Vesk {

using Zh::Zbl::String;

ListControl2::~ListControl2() = default;

ControlValue ListControl2::cellValue(std::int32_t row, std::int32_t column) const {
    const DETAIL::ListDataCell* cell = dataCell(row, column);
    // A cell outside the data answers with an empty text value, so callers need no range check.
    return cell != nullptr ? cell->value : ControlValue::ofText({});
}

// The column's edit kind alone decides; the row is not looked at, so a row outside the data does
// not make this false.
bool ListControl2::canEditCell(std::int32_t, std::int32_t column) const {
    const std::int32_t kind = dataEditKind(column);
    return kind >= kTextKind && kind <= kLastEditableKind;
}

std::int32_t ListControl2::firstIconFrame(std::int32_t row) const {
    const DETAIL::ListDataRow* found = dataRow(row);
    // Here and for the second icon, -1 is the answer for a row outside the data.
    return found != nullptr ? found->firstIconFrame : -1;
}

std::int32_t ListControl2::secondIconFrame(std::int32_t row) const {
    const DETAIL::ListDataRow* found = dataRow(row);
    return found != nullptr ? found->secondIconFrame : -1;
}

bool ListControl2::rowEnabled(std::int32_t row) const {
    const DETAIL::ListDataRow* found = dataRow(row);
    return found != nullptr && found->enabled;
}

bool ListControl2::isRowSelected(std::int32_t row) const {
    const DETAIL::ListDataRow* found = dataRow(row);
    return found != nullptr && found->selected;
}

void ListControl2::storeRowSelected(std::int32_t row, bool selected) {
    DETAIL::ListDataRow* found = mutableRow(row);
    if (found == nullptr) return;
    found->selected = selected;
    if (selected) {
        // The anchor moves just when no other row is selected. Selecting row 3 alone makes it the
        // anchor; adding row 5 afterwards leaves the anchor at 3.
        const bool only = std::none_of(rows.begin(), rows.end(), [found](const auto& other) {
            return other.get() != found && other->selected;
        });
        if (only) setAnchorRow(row);
    }
    invalidate(0);
}

bool ListControl2::setFirstIconFrame(std::int32_t row, std::int32_t frame) {
    DETAIL::ListDataRow* found = mutableRow(row);
    if (found == nullptr) return false;
    found->firstIconFrame = frame;
    invalidate(0);
    return true;
}

bool ListControl2::setSecondIconFrame(std::int32_t row, std::int32_t frame) {
    DETAIL::ListDataRow* found = mutableRow(row);
    if (found == nullptr) return false;
    found->secondIconFrame = frame;
    invalidate(0);
    return true;
}

void ListControl2::setColumnsSortable(bool on) {
    storeColumnsSortable(on);
    invalidate(0);
}

void ListControl2::sortRows(const std::vector<std::pair<std::int32_t, std::int32_t>>& keys) {
    // An edit is tied to a row index, so it has to end before the rows change places.
    beginChange(true);
    const std::int32_t width = dataColumnCount();
    const auto before = [&keys, width](const std::shared_ptr<DETAIL::ListDataRow>& a,
                                       const std::shared_ptr<DETAIL::ListDataRow>& b) {
        for (const auto& [column, direction] : keys) {
            // A key may name a column that the data no longer has. Skipping it keeps the index
            // below inside the row, provided that a row holds as many cells as there are data
            // columns.
            if (column < 0 || column >= width) continue;
            const auto at = static_cast<std::size_t>(column);
            const std::int32_t order = ControlValue::compare(a->cells[at].value, b->cells[at].value);
            // The first key that tells the rows apart decides. Direction 1 sorts descending and
            // other values ascending.
            if (order != 0) return direction == 1 ? order > 0 : order < 0;
        }
        // Rows equal in all keys must not count as ordered, as std::stable_sort requires; they
        // then keep their present order.
        return false;
    };
    std::stable_sort(rows.begin(), rows.end(), before);
    changed();
}

void ListControl2::cancelEdit(bool withNotice) {
    // While the flag is set, notify() holds back commit and editor report notices, so an edit
    // being cancelled stores nothing. A nested call without notice keeps the flag of the outer
    // one.
    committing = withNotice || committing;
    ListControlDefImpl::cancelEdit(committing);
    committing = false;
}

bool ListControl2::notify(std::int32_t eventId, void* payload) {
    if (committing && (eventId == kListEditCommittedNotice || eventId == kListEditorReportNotice))
        return false;
    // The value goes into the cell before the base class passes the notice on, so a listener that
    // reads the cell finds the new value.
    if (eventId == kListEditorReportNotice && payload != nullptr)
        storeReport(*static_cast<ListNotice*>(payload));
    return ListControlDefImpl::notify(eventId, payload);
}

void ListControl2::storeReport(const ListNotice& notice) {
    // The data may have changed since the edit began: a report for a cell outside it stores nothing.
    DETAIL::ListDataCell* cell = mutableCell(notice.row, notice.column);
    if (cell == nullptr || notice.payload == nullptr) return;
    // The column's kind decides how the untyped payload is read, so the editor's report has to be
    // of the type that belongs to that kind. Other kinds store nothing.
    const std::int32_t kind = dataEditKind(notice.column);
    if (kind == kTextKind) {
        const auto* report = static_cast<const TextCommit*>(notice.payload);
        cell->value = ControlValue::ofText(report->text != nullptr ? *report->text : String());
        cell->state = kTextKind;
    } else if (kind == kValueKind) {
        storeValue(*cell, static_cast<const ValueReport*>(notice.payload)->value);
        cell->state = kValueKind;
    } else {
        return;
    }
    invalidate(0);
}

void ListControl2::beginChange(bool withNotice) {
    cancelEdit(withNotice);
}

void ListControl2::changed() {
    // Custom sizes for rows or columns past the new end are dropped before the repaint.
    trimSizes();
    invalidate(0);
}

} // namespace Vesk
