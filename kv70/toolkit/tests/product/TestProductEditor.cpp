// The test product's editor view: its forms from the module's resources in a toolkit window.
#include "kv70/toolkit/tests/product/TestProductEditor.h"

#include <cstdio>
#include <iterator>
#include <string>

#include "kv70/toolkit/AboutDialog2.h"
#include "kv70/toolkit/Controls/LabelControl.h"
#include "kv70/toolkit/Controls/SelectorControl.h"
#include "kv70/toolkit/Controls/SubFormControl.h"
#include "kv70/toolkit/Controls/SwitchControl.h"
#include "kv70/toolkit/Controls/TextEditControl.h"
#include "kv70/toolkit/Controls/ValueEditControl.h"
#include "kv70/toolkit/Detail/MenuControl.h"
#include "kv70/toolkit/Forms/FormManager.h"
#include "kv70/toolkit/tests/product/TestProductLayout.h"
#include "kv70/toolkit/tests/product/TestProductList.h"
#include "kv70/window/WindowParams.h"

namespace toolkit_product {

namespace {

using Zh::Zbl::String;

/** The product's About box over its own about form. */
class ProductAbout : public Vesk::AboutDialog2 {
public:
    using AboutDialog2::AboutDialog2;

protected:
    // These four hand the base dialog the ids under which the product's own form keeps the parts
    // it needs.
    std::int32_t aboutFormId() override { return kAboutForm; }
    std::int32_t versionLabelId() override { return kAboutVersionLabel; }
    std::int32_t processorLabelId() override { return kAboutProcessorLabel; }
    std::int32_t closeSwitchId() override { return kAboutCloseSwitch; }
};

// The size is deduced from the array, so only real arrays are accepted and not pointers. The cut
// is at N - 1 bytes of UTF-8, which for text beyond ASCII is fewer than N - 1 characters.
template <std::size_t N> void copyUtf8(char (&out)[N], const String& text) {
    std::snprintf(out, N, "%s", String::toUtf8(text).c_str());
}

// A missing control, or one that is not a label, gives an empty text, so nothing from an earlier
// run stays in the buffer.
void copyLabelText(char (&out)[64], Vesk::Form& form, std::int32_t id) {
    if (auto* label = dynamic_cast<Vesk::LabelControl*>(form.findControl(id)))
        copyUtf8(out, label->getItem().getText());
    else
        out[0] = '\0';
}

} // namespace

EditorView::EditorView() : trees(std::make_unique<TreesPage>()), window(std::make_unique<EditorWindow>()) {}

// The window and its manager go before the form they show; the form, its sub-forms' forms and so all their
// pictures before the maps (the members' order).
EditorView::~EditorView() {
    // The menu was opened through the window's form manager, so it is closed while that manager
    // still exists. The content form is a member and outlives the window, so it is taken out of
    // the manager before the window goes.
    if (menu.isOpen()) menu.close();
    if (window->getFormManager() != nullptr) window->getFormManager()->removeAllForms();
    window.reset();
}

// Must succeed before open is called. The order matters: the maps are opened before anything draws
// on them, and the content is loaded before its pages are searched for controls. Any failure
// returns false and leaves a partly built view, which the caller is expected to discard.
bool EditorView::load(std::int32_t width, std::int32_t height) {
    if (!resources.open(kPictureMap, kFontMap)) return false;
    window->setResourceManager(&resources);
    content.setResourceManager(&resources);
    if (!content.load(kContentForm)) return false;
    // The default size covers all pages, while the resize that follows sets the part that is
    // visible. What does not fit is reached by scrolling, on which showPage relies.
    const Extent size = contentSize();
    content.setDefaultSize({size.width, size.height});
    content.resize({width, height});
    window->getFormManager()->appendForm(&content, true);
    const std::int32_t values = pageIndexOf(kValuesPage);
    auto* page = dynamic_cast<Vesk::SubFormControl*>(content.findControl(pageControlId(values)));
    if (page == nullptr || page->getInnerForm() == nullptr) return false;
    // Every control on the values page reports here, so a control added to that page's form is
    // logged without further code. Its id must not match one of those that controlEvent handles
    // separately.
    for (Vesk::Control* control : page->getInnerForm()->getControls())
        control->addListener(this);
    // On the lists page only these two are heard, and a missing one is passed over instead of
    // failing the load.
    for (const std::int32_t id : {kList, kMenuSwitch})
        if (Vesk::Control* control = findPageControl(pageIndexOf(kListsPage), id)) control->addListener(this);
    Vesk::Form& overlay = window->getFormManager()->getOverlay();
    overlay.setResourceManager(&resources);
    buildMenu();
    if (!menus->attach(*this)) return false;
    const std::int32_t stacksPage = pageIndexOf(kStacksPage);
    // findPageControl may return null for any of the three; attach receives them as they are, and
    // its result decides whether the load fails.
    if (!stacks.attach(findPageControl(stacksPage, kStackSwitch), findPageControl(stacksPage, kStack),
                       findPageControl(stacksPage, kStackList)))
        return false;
    if (!trees->attach(*this)) return false;
    return true;
}

bool EditorView::open(std::uintptr_t hostWindow, AudioEffectX* host) {
    // The size comes from the forms appended in load, so the window opens as large as the content
    // was made there.
    const Zh::Zbl::Point size = window->getFormManager()->getMaxFormSize();
    Zh::Rwo::VSTWindowParams params;
    params.params.flags = kWindowFlags;
    params.params.extraFlags = kWindowExtraFlags;
    params.params.rect = {0, 0, size.x, size.y};
    params.hostParent = static_cast<Zh::Rwo::NativeHandle>(hostWindow);
    params.host = host;
    return window->open(params);
}

void EditorView::resizeContent(std::int32_t width, std::int32_t height) {
    window->getFormManager()->resizeForm(&content, width, height);
}

} // namespace toolkit_product

namespace toolkit_product {

bool EditorView::showPage(std::int32_t index) {
    if (index < 0 || index >= static_cast<std::int32_t>(std::size(kPages))) return false;
    const Extent origin = pageOrigin(index);
    // The content moves opposite to the direction of view, hence the signs: a page whose origin is
    // (300, 200) is shown by scrolling to (-300, -200). The Extent serves here as a position, with
    // width as x and height as y.
    content.scrollTo(-origin.width, -origin.height, false);
    return true;
}

// Returns null for an index out of range, a page that is not a sub-form, a page without an inner
// form, or an unknown id. Ids are looked up within one page, so the caller must name the right
// one.
Vesk::Control* EditorView::findPageControl(std::int32_t index, std::int32_t controlId) const {
    if (index < 0 || index >= static_cast<std::int32_t>(std::size(kPages))) return nullptr;
    auto* page = dynamic_cast<Vesk::SubFormControl*>(content.findControl(pageControlId(index)));
    if (page == nullptr || page->getInnerForm() == nullptr) return nullptr;
    return page->getInnerForm()->findControl(controlId);
}

// Tries the kinds that show a text one after another; any other control gives an empty string and
// not an error.
String EditorView::shownText(Vesk::Control& control) {
    if (auto* field = dynamic_cast<Vesk::TextEditControl*>(&control)) return field->getText();
    if (auto* field = dynamic_cast<Vesk::ValueEditControl*>(&control)) return field->getText();
    if (auto* label = dynamic_cast<Vesk::LabelControl*>(&control)) return label->getItem().getText();
    return String();
}

// Sorts the notices by control id. The list and the popup menu go to report, the menu switch only
// leaves a request, and the rest is logged here as coming from the values page. It returns false
// on every path.
bool EditorView::controlEvent(std::int32_t controlId, std::int32_t eventId, void* payload) {
    if (controlId == kList || controlId == Vesk::PopupMenuControlBase::kPopupId) {
        report(controlId, eventId, payload);
        return false;
    }
    if (controlId == kMenuSwitch) {
        // Opening the menu is left to openMenuWhenAsked, which idle calls, so it does not happen
        // inside the switch's own event. This press is not logged.
        if (eventId == Vesk::kValueCommittedNotice) menuAsked = true;
        return false;
    }
    if (eventId != Vesk::kValueCommittedNotice && eventId != Vesk::kInteractionBeganNotice &&
        eventId != Vesk::kInteractionEndedNotice)
        return false;
    // A full log keeps its oldest entries and drops new ones; the flag tells the reader that some
    // are missing.
    if (reports.count == ReportLog::kCapacity) {
        reports.overflowed = true;
        return false;
    }
    ControlReport& report = reports.reports[reports.count++];
    // Slots are reused after takeReports, so the old value and text are cleared before this event
    // fills in its part.
    report = {};
    report.controlId = controlId;
    report.eventId = eventId;
    if (eventId != Vesk::kValueCommittedNotice || payload == nullptr) return false;
    Vesk::Control* control = findPageControl(pageIndexOf(kValuesPage), controlId);
    // The payload is an untyped pointer whose real type depends on the kind of control that sent
    // it, so the kind name must be matched before each cast. An unknown kind still leaves its id
    // and event in the log, with an empty value.
    const std::string kind = control != nullptr ? control->getKindName() : std::string();
    if (kind == Vesk::SelectorControl::kindName()) {
        report.value = static_cast<const Vesk::SelectorReport*>(payload)->value;
    } else if (kind == Vesk::ValueEditControl::kindName()) {
        const auto* value = static_cast<const Vesk::ValueReport*>(payload);
        report.value = value->value.asDouble();
    } else if (kind == Vesk::TextEditControl::kindName()) {
        const auto* commit = static_cast<const Vesk::TextCommit*>(payload);
        if (commit->text != nullptr) copyUtf8(report.text, *commit->text);
    } else if (kind == Vesk::SwitchControl::kindName()) {
        report.value = static_cast<const Vesk::SwitchReport*>(payload)->state;
        // Only a request, which runAboutWhenAsked takes up later, after this event has returned.
        if (controlId == kAboutSwitch) aboutAsked = true;
    }
    return false;
}

void EditorView::report(std::int32_t controlId, std::int32_t eventId, void* payload) {
    const bool list = controlId == kList;
    // Accepts every list notice between these two ids, which relies on the notice constants being
    // numbered without foreign ones in between.
    if (list && (eventId < Vesk::kListCellPressedNotice || eventId > Vesk::kListFocusCellNotice)) return;
    if (!list && eventId != Vesk::kMenuEntryChosenNotice) return;
    if (reports.count == ReportLog::kCapacity) {
        reports.overflowed = true;
        return;
    }
    ControlReport& entry = reports.reports[reports.count++];
    entry = {};
    entry.controlId = controlId;
    entry.eventId = eventId;
    if (payload == nullptr) return;
    if (list) {
        const auto* notice = static_cast<const Vesk::ListNotice*>(payload);
        // The row is given twice: as the value and as the first number of the text. A notice for
        // row 4, column 1 has value 4 and text "4 1".
        entry.value = notice->row;
        std::snprintf(entry.text, sizeof entry.text, "%d %d", static_cast<int>(notice->row),
                      static_cast<int>(notice->column));
        return;
    }
    const auto* notice = static_cast<const Vesk::MenuPathNotice*>(payload);
    if (notice->path == nullptr) return;
    std::string path;
    // The indexes of the chosen entry are joined from the root downwards, so the path 1, 3, 0
    // becomes "1.3.0", the Small room entry of the menu built below.
    for (const std::int32_t index : *notice->path)
        path += (path.empty() ? "" : ".") + std::to_string(index);
    std::snprintf(entry.text, sizeof entry.text, "%s", path.c_str());
}

void EditorView::takeReports(ReportLog& log) {
    log.count = reports.count;
    log.overflowed = reports.overflowed;
    // Only the used slots are copied; entries of log beyond count keep whatever they held.
    // Clearing the count afterwards is enough to empty the log, because each slot is wiped when it
    // is next used.
    for (std::int32_t i = 0; i < reports.count; ++i)
        log.reports[i] = reports.reports[i];
    reports.count = 0;
    reports.overflowed = false;
}

void EditorView::runAboutWhenAsked() {
    if (!aboutAsked) return;
    // Cleared before the dialog opens, so a call made while the dialog is up does not start a
    // second one for the same press.
    aboutAsked = false;
    ProductAbout dialog(window.get());
    dialog.fillInfo(&resources);
    // The texts are copied before the dialog opens, after fillInfo has written them, so they can
    // be asked for while it is still on the screen.
    copyLabelText(about.version, dialog.getAboutForm(), kAboutVersionLabel);
    copyLabelText(about.processor, dialog.getAboutForm(), kAboutProcessorLabel);
    Zh::Rwo::WindowParams params;
    params.flags = Zh::Rwo::WindowParams::kHasTitle;
    params.title = String::fromAscii(kAboutTitle);
    dialog.open(params);
    // Counted after open has returned, so a rise in the number means that the call is over.
    ++about.endedRuns;
}

} // namespace toolkit_product

namespace toolkit_product {

namespace {

using Vesk::DETAIL::CommonMenuEntry;
using Vesk::DETAIL::MenuEntry;
using Vesk::DETAIL::SubMenuMenuEntry;

void copyRectTo(const Zh::Zbl::Rect& rect, std::int32_t (&out)[4]) {
    out[0] = rect.left;
    out[1] = rect.top;
    out[2] = rect.right;
    out[3] = rect.bottom;
}

} // namespace

// Root: Open, Recent >, separator, Locked (disabled), Close; Recent: Hall, Plate, separator, Rooms >;
// Rooms: Small room, Large room, Chamber (disabled). Every enabled entry but Close has an action.
void EditorView::buildMenu() {
    menu.setFontId(kTextFont);
    menu.setSelectedFontId(kFieldFont);
    menu.setSubmenuOffset({2, -kMenuRowHeight - 1}); // beside the parent level, level with its entry
    // The action keeps the name as a pointer and copies it only when the entry is chosen, so names
    // must be string literals or live as long as the menu. A submenu entry gets no action, since
    // it only opens a level.
    const auto entry = [this](MenuEntry* made, const char* name, bool enabled) {
        made->enabled = enabled;
        made->selectable = enabled;
        if (enabled && made->kind() == MenuEntry::kCommon && std::string(name) != "Close")
            made->action = [this, name] {
                ++actionsRun;
                std::snprintf(lastAction, sizeof lastAction, "%s", name);
            };
        return made;
    };
    const auto common = [&](const char* name, bool enabled = true) {
        return entry(new CommonMenuEntry(String::fromAscii(name)), name, enabled);
    };
    const auto sub = [&](const char* name) {
        return entry(new SubMenuMenuEntry(String::fromAscii(name)), name, true);
    };
    // The first argument is the path of the parent entry, empty for the root. Separators count as
    // positions: Recent is entry 1 of the root, and Rooms is entry 3 below it, after Hall, Plate
    // and the separator. Each parent must be added before its children, and inserting an entry
    // shifts the paths that follow.
    menu.addMenuEntry({}, common("Open"));
    menu.addMenuEntry({}, sub("Recent"));
    menu.addSeparator({});
    menu.addMenuEntry({}, common("Locked", false));
    menu.addMenuEntry({}, common("Close"));
    menu.addMenuEntry({1}, common("Hall"));
    menu.addMenuEntry({1}, common("Plate"));
    menu.addSeparator({1});
    menu.addMenuEntry({1}, sub("Rooms"));
    menu.addMenuEntry({1, 3}, common("Small room"));
    menu.addMenuEntry({1, 3}, common("Large room"));
    menu.addMenuEntry({1, 3}, common("Chamber", false));
    // Brings the chosen path into report, while the actions above count on their own in
    // actionsRun.
    menu.addListener(this);
}

void EditorView::openMenuWhenAsked() {
    if (!menuAsked) return;
    // Cleared before the checks, so a press made while the menu is already open is dropped and
    // does not reopen it later.
    menuAsked = false;
    Vesk::Control* control = findPageControl(pageIndexOf(kListsPage), kMenuSwitch);
    if (control == nullptr || menu.isOpen()) return;
    Zh::Zbl::Rect at = control->getRect();
    control->rectToWindow(at);
    // The menu hangs from the lower left corner of its switch, given in window coordinates.
    menu.open({at.left, at.bottom}, window->getFormManager());
}

// Fills the query in three stages: the list as a whole, then a column, then a cell. A column or
// row out of range, such as -1, ends the filling early and still returns true, leaving the later
// fields as the caller had them. False means only that the list was not found.
bool EditorView::fillListQuery(ListQuery& query) const {
    auto* list = dynamic_cast<ProductList*>(findPageControl(pageIndexOf(kListsPage), kList));
    if (list == nullptr) return false;
    query.rowCount = list->rowCount();
    query.scrollY = list->scrollOffset().y;
    query.focusRow = list->getFocusCell().row;
    query.editing = list->isEditing();
    query.selectedCount = 0;
    for (std::int32_t row = 0; row < list->rowCount(); ++row) {
        if (!list->isRowSelected(row)) continue;
        // The count goes on after the array is full, so selectedCount can be larger than the
        // number of rows stored. A reader must limit its loop to kSelectedCapacity.
        if (query.selectedCount < ListQuery::kSelectedCapacity) query.selectedRows[query.selectedCount] = row;
        ++query.selectedCount;
    }
    Zh::Zbl::Rect shown = list->contentRect();
    list->Control::rectToWindow(shown);
    copyRectTo(shown, query.content);
    if (query.column < 0 || query.column >= list->columnCount()) return true;
    query.sortDirection = list->sortDirection(query.column);
    const Zh::Zbl::Rect band = list->headerBand();
    // The header moves sideways with the cells but not up and down with them, so only the
    // horizontal offset is added. With a column left of 120 and an offset of -40 it starts 80 to
    // the right of the band.
    const std::int32_t left = band.left + list->columnLeft(query.column) + list->scrollOffset().x;
    Zh::Zbl::Rect header{left, band.top, left + list->columnWidth(query.column), band.bottom};
    list->Control::rectToWindow(header);
    copyRectTo(header, query.header);
    if (query.row < 0 || query.row >= list->rowCount()) return true;
    const Zh::Zbl::Rect cell = list->cellRect(query.row, query.column);
    // The cell's rectangle is in the coordinates of the list's inner form, unlike the header's.
    // Only its corner is converted; the size is added back afterwards because it stays the same.
    Zh::Zbl::Point topLeft{cell.left, cell.top};
    list->getInnerForm()->pointToWindow(topLeft);
    copyRectTo({topLeft.x, topLeft.y, topLeft.x + cell.width(), topLeft.y + cell.height()}, query.cell);
    query.madeIndex = list->rowIndex(query.row);
    const Vesk::ControlValue value = list->cellValue(query.row, query.column);
    // Text cells are copied as they are; all other kinds are shown through their integer value.
    if (value.getKind() == Vesk::ControlValue::kText)
        copyUtf8(query.text, value.getText());
    else
        std::snprintf(query.text, sizeof query.text, "%d", static_cast<int>(value.asInteger()));
    return true;
}

// The number of open levels and the action fields are filled in any case, even with the menu
// closed. The rectangles and the highlighted row are written only when the asked level is open, so
// the caller should compare level with openLevels before reading them.
void EditorView::fillMenuQuery(MenuQuery& query) const {
    query.openLevels = menu.getOpenLevelCount();
    query.actionsRun = actionsRun;
    std::snprintf(query.lastAction, sizeof query.lastAction, "%s", lastAction);
    if (menu.getInnerForm() == nullptr) return;
    // Each open level is a control in the menu's inner form whose id is the level's number, so
    // query.level serves directly as the id.
    auto* level = dynamic_cast<Vesk::DETAIL::MenuControl<Vesk::DETAIL::ListControlDefImpl>*>(
        menu.getInnerForm()->findControl(query.level));
    if (level == nullptr) return;
    Zh::Zbl::Rect rect = level->getRect();
    level->Control::rectToWindow(rect);
    copyRectTo(rect, query.levelRect);
    query.highlightedRow = level->getHighlightedRow();
    // With a row out of range the answer ends with the level's own data, and entryRect stays
    // untouched.
    if (query.row < 0 || query.row >= level->rowCount()) return;
    const Zh::Zbl::Rect cell = level->cellRect(query.row, 0);
    Zh::Zbl::Point topLeft{cell.left, cell.top};
    level->getInnerForm()->pointToWindow(topLeft);
    copyRectTo({topLeft.x, topLeft.y, topLeft.x + cell.width(), topLeft.y + cell.height()}, query.entryRect);
}

} // namespace toolkit_product
