// The stacks-and-lists page's wiring: its stacked forms and its List2's rows.
#include "kv70/toolkit/tests/product/TestProductStacks.h"

#include <cstdio>

#include "kv70/toolkit/Controls/ListControl2.h"
#include "kv70/toolkit/Controls/StackedSubFormControl.h"
#include "kv70/toolkit/Controls/SwitchControl.h"
#include "kv70/toolkit/Forms/StackedForm.h"
#include "kv70/toolkit/tests/product/TestProductLayout.h"

namespace toolkit_product {

namespace {

using Vesk::ControlValue;
using Zh::Zbl::String;

// One row of the List2: the text, floating-point and note-number values that attach puts into
// columns 0, 1 and 2.
struct Instrument {
    const char* name;
    double gainDb;
    std::int32_t lowestNote;
};
// Mixed case and out of order, so that a sort by name shows the locale's case-insensitive order.
const Instrument kInstruments[kStackRows] = {
    {"viola", -3.5, 48}, {"Brass", 1.25, 40},      {"cello", -6.0, 36}, {"Alto", 0.5, 55},
    {"drums", 2.0, 35},  {"Flute", -1.75, 60},     {"guitar", 0.0, 40}, {"Harp", -12.5, 24},
    {"organ", 3.0, 36},  {"Piano", 1234.5678, 21}, {"bass", -0.25, 28}, {"Tuba", 6.5, 26},
};

// Flattens a rectangle into the left, top, right, bottom order in which the tests' rectFrom reads
// it back.
void copyRect(const Zh::Zbl::Rect& rect, std::int32_t (&out)[4]) {
    out[0] = rect.left;
    out[1] = rect.top;
    out[2] = rect.right;
    out[3] = rect.bottom;
}

} // namespace

// The forms are members, destroyed only after this body, so they leave the stack here while they
// still exist. A null stack means attach never got past its checks and there is nothing to take
// out.
StacksPage::~StacksPage() {
    if (toggle != nullptr) toggle->removeListener(this);
    if (stack == nullptr) return;
    for (Vesk::Form& form : forms)
        stack->removeForm(&form);
}

// Checks the controls' types and that the stack is empty before it stores any pointer, so a
// refusal there leaves the page unattached. The pointers are stored before the forms load, so that
// after a failed load the destructor still finds the stack.
bool StacksPage::attach(Vesk::Control* toggleControl, Vesk::Control* stacked, Vesk::Control* listed) {
    auto* holder = dynamic_cast<Vesk::StackedSubFormControl*>(stacked);
    auto* table = dynamic_cast<Vesk::ListControl2*>(listed);
    if (toggleControl == nullptr || holder == nullptr || table == nullptr) return false;
    auto* inner = dynamic_cast<Vesk::StackedForm*>(holder->getInnerForm());
    if (inner == nullptr || inner->getFormCount() != 0) return false;
    toggle = toggleControl;
    stackControl = holder;
    stack = inner;
    list = table;
    const std::int32_t ids[2] = {kStackFirstForm, kStackSecondForm};
    for (int i = 0; i < 2; ++i) {
        forms[i].setResourceManager(holder->getForm()->getResourceManager());
        stack->loadAndAppendForm(&forms[i], ids[i], i == 0);
        // A form counts as loaded only when it carries the requested id and the stack can find it.
        if (forms[i].getResourceId() != ids[i] || stack->indexOf(&forms[i]) < 0) return false;
    }
    toggle->addListener(this);

    list->setColumnCount(3);
    const char* titles[] = {"Instrument", "Gain dB", "Lowest"};
    const std::int32_t kinds[] = {Vesk::ListControl2::kTextKind, Vesk::ListControl2::kValueKind, 0};
    for (std::int32_t column = 0; column < 3; ++column) {
        list->setColumnTitle(column, String::fromAscii(titles[column]));
        list->setColumnEditKind(column, kinds[column]);
    }
    // Rows go in unsorted, so row 0 reads "viola", -3.5 and note 48 until a header click sorts
    // them.
    for (const Instrument& instrument : kInstruments)
        list->appendRow({ControlValue::ofText(String::fromAscii(instrument.name)),
                         ControlValue::ofDouble(instrument.gainDb),
                         ControlValue::ofInteger(instrument.lowestNote, ControlValue::kNote)});
    list->setColumnWidth(0, 120);
    return true;
}

// The payload is read as a SwitchReport only once the id and event match. Returns false even after
// switching the form.
bool StacksPage::controlEvent(std::int32_t controlId, std::int32_t eventId, void* payload) {
    if (controlId != kStackSwitch || eventId != Vesk::kValueCommittedNotice || payload == nullptr)
        return false;
    const std::int32_t state = static_cast<const Vesk::SwitchReport*>(payload)->state;
    stack->showForm(state != 0 ? kStackSecondForm : kStackFirstForm);
    return false;
}

// The caller sets query.row; the rest is output. The page's state is filled first, so it is
// answered for any row.
bool StacksPage::fill(StacksQuery& query) const {
    if (stack == nullptr) return false;
    query.currentFormId = stack->getCurrentForm() != nullptr ? stack->getCurrentForm()->getResourceId() : -1;
    query.stackedForms = stack->getFormCount();
    Zh::Zbl::Rect rect = toggle->getRect();
    toggle->rectToWindow(rect);
    copyRect(rect, query.toggle);
    rect = stackControl->getRect();
    stackControl->rectToWindow(rect);
    copyRect(rect, query.stack);
    Zh::Zbl::Rect shown = list->contentRect();
    list->Control::rectToWindow(shown);
    copyRect(shown, query.content);
    const Zh::Zbl::Rect band = list->headerBand();
    // Adding the scroll offset lets the header's rectangle follow horizontal scrolling;
    // unscrolled, with the band and column 0 both starting at 0, it spans 0 to 120.
    const std::int32_t left = band.left + list->columnLeft(0) + list->scrollOffset().x;
    Zh::Zbl::Rect header{left, band.top, left + list->columnWidth(0), band.bottom};
    list->Control::rectToWindow(header);
    copyRect(header, query.header);
    query.rowCount = list->rowCount();
    query.sortDirection = list->sortDirection(0);
    // A row outside the list, such as 12 of 12, still succeeds but leaves the cell and text as the
    // caller passed them.
    if (query.row < 0 || query.row >= list->rowCount()) return true;
    const Zh::Zbl::Rect cell = list->cellRect(query.row, 0);
    // Only the corner is converted, through the list's inner form, and the size is added back: a
    // 120 x 18 cell whose corner lands at (300, 200) gives 300, 200, 420, 218.
    Zh::Zbl::Point topLeft{cell.left, cell.top};
    list->getInnerForm()->pointToWindow(topLeft);
    copyRect({topLeft.x, topLeft.y, topLeft.x + cell.width(), topLeft.y + cell.height()}, query.cell);
    // Longer text is cut to 63 bytes and a terminating zero.
    std::snprintf(query.text, sizeof query.text, "%s",
                  String::toUtf8(list->cellValue(query.row, 0).getText()).c_str());
    return true;
}

} // namespace toolkit_product
