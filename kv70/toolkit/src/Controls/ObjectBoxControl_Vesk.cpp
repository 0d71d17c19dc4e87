// The object box: a text field whose typing searches its provider and shows the matches in a drop-down.
#include "kv70/toolkit/Controls/ObjectBoxControl.h"

#include <algorithm>

#include "kv70/toolkit/Forms/Form.h"
#include "kv70/toolkit/Forms/FormManager.h"
#include "kv70/toolkit/src/Controls/TextEditing.h"
#include "kv70/toolkit/src/Menus/MenuFormManager.h"
#include "kv70/window/EventTarget.h"
#include "kv70/window/WindowEvents.h"

namespace Vesk {

using DETAIL::MenuPath;
using Zh::Zbl::Point;
using Zh::Zbl::Rect;
using Zh::Zbl::String;

namespace {

// Key codes are compared by their low seventeen bits, so anything a key event carries above them
// does not stop a key from being recognised.
constexpr std::int32_t kKeyCodeBits = 0x1FFFF;
constexpr std::uint32_t kBoxColour = 0xFFB0B0B0;

} // namespace

// ---- The drop-down ----

ObjectBoxControl::tDropDown::tDropDown(ObjectBoxControl& box) : owner(box) {
    setFontId(0);
}

// A level that is not a ListControlDefImpl leaves openList null in controlEvent. The rows are
// still added then, but the icons, the second sizing pass and the marking of the best match are
// skipped.
DETAIL::MenuLevel* ObjectBoxControl::tDropDown::createMenuLevel(const MenuPath& path) {
    if (levelFactory) return levelFactory(path, *this);
    return PopupMenuControl::createMenuLevel(path);
}

// A common entry does not reach the base class: its row becomes the best match and the box
// commits. The last number of the path serves as an index into the matches, because fillOpenList
// adds one entry per match in the same order.
void ObjectBoxControl::tDropDown::onEntryChosen(const MenuPath& path) {
    if (path.empty() || entryKind(path) != DETAIL::MenuEntry::kCommon) {
        PopupMenuControl::onEntryChosen(path);
        return;
    }
    // Must come before the commit, so that whoever hears of the commit and asks bestObject gets
    // the chosen entry.
    owner.matches.setBestMatch(path.back());
    owner.commit(DETAIL::kMouseCause, nullptr);
}

// ---- The box ----

ObjectBoxControl::ObjectBoxControl() : dropDown(*this) {
    setLayer(0);
    setBackgroundType(DETAIL::PanelItem::kColour);
    setBackgroundColour(kBoxColour);
    // Return and a chosen entry report also after editing ended, when the drop-down took the keyboard.
    setCommitOnlyWhileEditing(false);
    // The box listens to itself so that controlEvent can close the drop-down once a value is
    // committed.
    addListener(this);
    dropDown.addListener(this);
}

ObjectBoxControl::~ObjectBoxControl() {
    // The drop-down's levels report their closing: they go while the box is whole.
    dropDown.close();
    // Follows the close, so that the closing notice still reaches controlEvent while the box is
    // registered.
    dropDown.removeListener(this);
    openList = nullptr;
}

// Matches found earlier are left as they are until the next showDropDown searches the new list.
void ObjectBoxControl::setList(const std::vector<String>* list, bool sorted) {
    builtInProvider.setList(list, sorted);
    provider = &builtInProvider;
}

// Judged by the entries at the top level, not by the pop-up window. The entries are added when a
// level is created and cleared when it closes.
bool ObjectBoxControl::isDropDownOpen() const {
    return dropDown.entryCount({}) > 0;
}

void ObjectBoxControl::closeDropDown() {
    dropDown.close();
}

// Turns the best row into the provider's index: with matches 4, 9, 12 and best match 1 the result
// is 9. Without a valid best match it is -1.
std::int32_t ObjectBoxControl::bestObject() const {
    const std::int32_t best = matches.getBestMatch();
    const std::vector<std::int32_t>& found = matches.getMatches();
    if (best < 0 || static_cast<std::size_t>(best) >= found.size()) return -1;
    return found[static_cast<std::size_t>(best)];
}

void ObjectBoxControl::unloadResources() {
    dropDown.close();
    TextEditControl::unloadResources();
}

// The text is read before cancelEditing and set again after it, so what was typed stays in the
// field whatever cancelling does to it. Does nothing when the field is not being edited.
void ObjectBoxControl::endKeepingText() {
    if (getEditState() == kNotEditing) return;
    const String typed = getText();
    cancelEditing(0, nullptr);
    setText(typed);
}

// Does nothing while the drop-down has entries, so the edit survives the drop-down taking the
// keyboard. Code that must end the edit even then calls endKeepingText directly, as Escape does.
void ObjectBoxControl::endEditing() {
    if (!isDropDownOpen()) endKeepingText();
}

// ---- Listening to itself and to the drop-down ----

bool ObjectBoxControl::controlEvent(std::int32_t controlId, std::int32_t eventId, void* payload) {
    // From sources other than the drop-down, just the box's own commit matters here, and false is
    // returned for them. Events of the drop-down return true, even those the switch ignores.
    if (controlId != dropDown.getId()) {
        if (controlId == getId() && eventId == kValueCommittedNotice && isDropDownOpen()) dropDown.close();
        return false;
    }
    switch (eventId) {
    case kMenuEntryChosenNotice: {
        const auto* notice = static_cast<const MenuPathNotice*>(payload);
        if (notice != nullptr && notice->path != nullptr && !notice->path->empty())
            matches.setBestMatch(notice->path->back());
        dropDown.close();
        break;
    }
    case kMenuLevelCreatedNotice: {
        const auto* created = static_cast<const MenuLevelCreatedNotice*>(payload);
        openList = created != nullptr ? dynamic_cast<DETAIL::ListControlDefImpl*>(created->level) : nullptr;
        // Old entries go first, otherwise the new rows would follow them and row numbers would no
        // longer equal match indices.
        dropDown.clearMenu();
        fillOpenList();
        break;
    }
    case kMenuLevelClosedNotice:
        dropDown.clearMenu();
        // The level is going away, so the pointer must not outlive this notice.
        openList = nullptr;
        break;
    // The best match follows the highlight, so bestObject names the highlighted row before
    // anything is chosen.
    case kMenuEntryHighlightedNotice: {
        const auto* notice = static_cast<const MenuPathNotice*>(payload);
        if (notice != nullptr && notice->path != nullptr && !notice->path->empty())
            matches.setBestMatch(notice->path->back());
        break;
    }
    default:
        break;
    }
    return true;
}

// Row n shows match n. The menu notices, showBestMatch and the arrow keys rely on this when they
// use a row number as a match index.
void ObjectBoxControl::fillOpenList() {
    if (provider == nullptr) return;
    std::int32_t row = 0;
    for (const std::int32_t object : matches.getMatches()) {
        auto* entry = new DETAIL::CommonMenuEntry(provider->text(object));
        entry->id = 0;
        entry->userValue = 1;
        dropDown.addMenuEntry({}, entry);
        if (openList != nullptr) {
            openList->setFirstIconFrame(row, provider->valueA(object));
            openList->setSecondIconFrame(row, provider->valueB(object));
        }
        ++row;
    }
}

// ---- Opening the drop-down ----

FormManager* ObjectBoxControl::formManager() const {
    return DETAIL::windowFormManager(getForm());
}

// Each call closes the drop-down, searches again and reopens it. The search must precede open,
// because the level-created notice fills the rows from the matches. With no best match the
// drop-down stays closed.
void ObjectBoxControl::showDropDown() {
    if (dropDown.isOpen()) dropDown.close();
    matches.update(provider, getText());
    if (matches.getBestMatch() < 0) return;
    FormManager* manager = formManager();
    if (manager == nullptr) return;
    Rect field = getRect();
    rectToWindow(field);
    const Point at{field.left + dropDownOffset.x, field.bottom + dropDownOffset.y};
    dropDown.open(at, manager);
    if (!dropDown.isOpen()) return;
    placeOpenDropDown(field, at, manager->getMaxFormSize());
    showBestMatch();
}

// The list lies inside the pop-up, so it gets the same size but starts at 0, 0.
void ObjectBoxControl::sizeDropDown(const Rect& area) {
    dropDown.setRect(area);
    if (openList != nullptr) openList->setRect({0, 0, area.width(), area.height()});
}

// Works in up to two passes: the first sizing may make the vertical scroll bar appear or vanish,
// and the second corrects the width for it.
void ObjectBoxControl::placeOpenDropDown(const Rect& field, Point at, Point area) {
    const Rect shown = dropDown.getRect();
    // The pop-up keeps its levels inside the overlay by itself; the box places it from the field instead.
    Rect placed{at.x, at.y, at.x + shown.width(), at.y + shown.height()};
    const bool limited = placeDropDown(placed, area, field.top + dropDownOffset.y,
                                       field.bottom + dropDownOffset.y, aboveOffset);
    if (!limited && placed == shown) return;
    const bool barBefore = openList != nullptr && openList->isVerticalShown();
    // Measured before sizing, because a bar that vanishes has to be subtracted at the width it had
    // while shown.
    const std::int32_t trackBefore =
        openList != nullptr ? openList->getItemRect(DETAIL::ScrollablePane::kVerticalTrack).width() : 0;
    sizeDropDown(placed);
    if (openList == nullptr || openList->isVerticalShown() == barBefore) return;
    // A bar 16 wide gives 16 when it appears and -16 when it vanishes.
    const std::int32_t change =
        barBefore ? -trackBefore : openList->getItemRect(DETAIL::ScrollablePane::kVerticalTrack).width();
    correctForScrollBar(placed, change, at.x, area.x);
    sizeDropDown(placed);
}

void ObjectBoxControl::showBestMatch() {
    if (openList == nullptr || matches.getBestMatch() < 0) return;
    openList->storeRowSelected(matches.getBestMatch(), true);
    openList->scrollToRow(matches.getBestMatch());
    openList->invalidate(0);
}

// ---- Keys and the mouse ----

bool ObjectBoxControl::handleKeyEvent(std::int32_t eventId, void* payload) {
    if (eventId == Zh::Rwo::kKeyDownEvent) {
        const auto& key = *static_cast<const Zh::Rwo::KeyEvent*>(payload);
        switch (key.keyCode & kKeyCodeBits) {
        case DETAIL::kEscapeKey:
            endKeepingText();
            dropDown.close();
            return true;
        case DETAIL::kReturnKey:
            // Closed before the commit, so listeners to the commit find the drop-down already
            // gone.
            dropDown.close();
            commit(DETAIL::kKeyCause, payload);
            return true;
        case DETAIL::kUpKey:
        case DETAIL::kDownKey: {
            // With the drop-down closed the arrows go on to the text field.
            if (!isDropDownOpen()) break;
            const auto last = static_cast<std::int32_t>(matches.getMatches().size()) - 1;
            const bool up = (key.keyCode & kKeyCodeBits) == DETAIL::kUpKey;
            const std::int32_t best = matches.getBestMatch();
            // The ends do not wrap: with three matches, Down on row 2 stays at 2 and Up on row 0
            // stays at 0. The inner max keeps the clamp's bounds in order when there are no
            // matches.
            matches.setBestMatch(std::clamp(up ? best - 1 : best + 1, 0, std::max(last, 0)));
            showBestMatch();
            return true;
        }
        default:
            break;
        }
    }
    // The base class edits the text, so a change is found by comparing the text before and after
    // it.
    const String before = getText();
    const bool handled = TextEditControl::handleKeyEvent(eventId, payload);
    const bool changed = getText() != before;
    if (eventId == Zh::Rwo::kCharacterEvent) {
        const auto* typed = static_cast<const String*>(payload);
        const bool lineBreak =
            typed != nullptr && !typed->empty() && ((*typed)[0] == u'\r' || (*typed)[0] == u'\n');
        // While an explicit list is shown, a typed character searches even if the text did not
        // change. The list was used up when shown, so this search goes by the text. Line breaks
        // need a real change.
        if (lineBreak || !matches.isExplicitMode()) {
            if (changed) showDropDown();
        } else {
            showDropDown();
        }
    } else if (eventId != Zh::Rwo::kKeyUpEvent && (matches.isExplicitMode() || changed)) {
        showDropDown();
    }
    return handled;
}

bool ObjectBoxControl::handleMouseEvent(std::int32_t eventId, void* payload) {
    const bool handled = TextEditControl::handleMouseEvent(eventId, payload);
    if (eventId != Zh::Rwo::kMouseButtonEvent) return handled;
    const auto& mouse = *static_cast<const Zh::Rwo::MouseEvent*>(payload);
    if (mouse.action != 2) return handled;
    // Drops a waiting explicit list, so that a click searches by the text in the field.
    matches.clearExplicitList();
    const bool inside = getRect().contains(Point{mouse.x, mouse.y});
    // The edit state is read after the base class has handled the click. A click outside that the
    // base class did not handle ends editing but keeps the text.
    if ((handled || inside) && getEditState() != kNotEditing)
        showDropDown();
    else if (!inside)
        endKeepingText();
    return handled;
}

} // namespace Vesk
