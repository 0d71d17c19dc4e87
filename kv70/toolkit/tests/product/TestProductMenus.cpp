// The test product's menus page: its two menu buttons completed in code, and what the tests ask of them.
#include "kv70/toolkit/tests/product/TestProductMenus.h"

#include <cstdio>
#include <iterator>
#include <memory>
#include <string>

#include "kv70/toolkit/Detail/MenuControl.h"
#include "kv70/toolkit/Forms/Form.h"
#include "kv70/toolkit/Menus/ButtonMenuControl.h"
#include "kv70/toolkit/Menus/ButtonMenuControl2.h"
#include "kv70/toolkit/tests/product/TestProductEditor.h"
#include "kv70/toolkit/tests/product/TestProductLayout.h"

namespace toolkit_product {

namespace {

using Vesk::DETAIL::CommonMenuEntry;
using Vesk::DETAIL::SubMenuMenuEntry;
using Zh::Zbl::Rect;
using Zh::Zbl::String;

// Completes the two menu buttons of one page, counts the choices made in them and copies their
// state into a plain struct on request. attach() has to find both buttons first; until then a
// request is refused with 0. From then on the buttons' notices raise the counters, and each
// request reads the live controls afresh, so an answer describes the moment it was asked. The page
// keeps plain pointers to the buttons, which must outlive its use of them.
constexpr std::uint32_t kMenuPaper = 0xFFDCDCDC;
constexpr std::uint32_t kMenuHighlight = 0xFFFFFFFF;
constexpr std::uint32_t kMenuShadow = 0xFF404040;
constexpr std::uint32_t kMenuLine = 0xFF000000;

void copyMenuRect(const Rect& rect, std::int32_t (&out)[4]) {
    out[0] = rect.left;
    out[1] = rect.top;
    out[2] = rect.right;
    out[3] = rect.bottom;
}

void copyMenuText(char (&out)[64], const String& text) {
    // Text over 63 bytes is cut to fit, and the result is terminated either way.
    std::snprintf(out, sizeof out, "%s", String::toUtf8(text).c_str());
}

/** The row's rectangle in the self-drawn menu as drawn now, in the menu's form. */
Rect rowRect(const Vesk::PopupMenu& menu, std::int32_t row) {
    const Rect& content = menu.getContentRect();
    // The scroll offset is zero or negative, so adding it moves the rows up. With the content top
    // at 100, an offset of -20 and rows 20 high, row 2 starts at 100 - 20 + 40 = 120. The result
    // is not clipped to the content, so a row scrolled out of view lies outside it.
    std::int32_t top = content.top + menu.getScrollOffset().y;
    for (std::int32_t i = 0; i < row; ++i)
        top += menu.rowHeight(i);
    return {content.left, top, content.right, top + menu.rowHeight(row)};
}

} // namespace

bool MenusPage::attach(EditorView& view) {
    const std::int32_t page = pageIndexOf(kMenusPage);
    preset = dynamic_cast<Vesk::ButtonMenuControl2*>(view.findPageControl(page, kPresetButton));
    size = dynamic_cast<Vesk::ButtonMenuControl*>(view.findPageControl(page, kSizeButton));
    // The casts give null for a control of another kind as well as for a missing one. Leaving here
    // comes before any menu is changed or listener added.
    if (preset == nullptr || size == nullptr) return false;

    // The preset menu: its record's entries, then a submenu of two more.
    Vesk::EasyPopupMenuControl& tree = preset->getMenu();
    tree.setFontId(kTextFont);
    tree.setSelectedFontId(kFieldFont);
    tree.setSubmenuOffset({2, -kMenuRowHeight - 1}); // beside the parent level, level with its entry
    // Taken before the submenu entry is added, the count is the position that entry will get, and
    // so the path its own entries are added under. With five entries already there, more is 5 and
    // the first entry below it has the path 5.0.
    const std::int32_t more = tree.entryCount({});
    tree.addMenuEntry({}, new SubMenuMenuEntry(String::fromAscii("More presets")));
    tree.addMenuEntry({more}, new CommonMenuEntry(String::fromAscii("Soft strings")));
    tree.addMenuEntry({more}, new CommonMenuEntry(String::fromAscii("Hard brass")));
    preset->addListener(this);

    // The size menu in the framework's menu colours: a checked and an unchecked entry, a submenu, and at
    // most kSizeMenuHeight tall.
    Vesk::PopupMenu& menu = size->getMenu();
    menu.setColours(kMenuPaper, kMenuHighlight, kMenuShadow, kMenuLine);
    menu.setEntryCheck(kSizeCheckedEntry, Vesk::PopupMenu::kChecked);
    menu.setEntryCheck(kSizeCheckedEntry + 1, Vesk::PopupMenu::kUnchecked);
    auto variants = std::make_unique<Vesk::PopupMenu>();
    variants->setColours(kMenuPaper, kMenuHighlight, kMenuShadow, kMenuLine);
    for (const char* name : {"Narrow", "Wide", "Widest"})
        variants->setEntryText(variants->addEntry(), String::fromAscii(name));
    // Ownership passes to the size menu and variants is null afterwards, so its colours and
    // entries have to be set before this.
    menu.setEntrySubmenu(kSizeSubmenuEntry, std::move(variants));
    menu.setMaximumHeight(kSizeMenuHeight);
    size->addListener(this);
    return true;
}

bool MenusPage::controlEvent(std::int32_t controlId, std::int32_t eventId, void*) {
    // Each button is matched with its own notice, so other events from the same button are not
    // counted. The result is false whether or not an event was counted.
    if (controlId == kPresetButton && eventId == Vesk::kMenuSelectedNotice) ++presetChoices;
    if (controlId == kSizeButton && eventId == Vesk::kButtonMenuChoiceNotice) ++sizeChoices;
    return false;
}

std::intptr_t MenusPage::request(std::int32_t index, std::intptr_t, void* ptr) {
    // The cast below is unchecked: with this index, ptr has to point to a MenusPageQuery.
    if (index != kAskMenusPage || ptr == nullptr) return 0;
    return fill(*static_cast<MenusPageQuery*>(ptr)) ? 1 : 0;
}

bool MenusPage::fill(MenusPageQuery& query) const {
    if (preset == nullptr || size == nullptr) return false;
    Rect r = preset->getRect();
    preset->rectToWindow(r);
    copyMenuRect(r, query.presetButton);
    query.presetState = preset->getState();
    query.presetChoices = presetChoices;
    copyMenuText(query.presetCaption, preset->getItem().getText());
    std::string path;
    // Joins the positions with dots, none before the first: 5 and 0 become "5.0", and an empty
    // path stays an empty string.
    for (const std::int32_t i : preset->getLastPath())
        path += (path.empty() ? "" : ".") + std::to_string(i);
    std::snprintf(query.presetPath, sizeof query.presetPath, "%s", path.c_str());
    Vesk::EasyPopupMenuControl& tree = preset->getMenu();
    query.presetOpenLevels = tree.getOpenLevelCount();
    // Without an inner form, a control for the asked level or a row in range, the rectangles
    // concerned keep what the caller passed in.
    if (tree.getInnerForm() != nullptr) {
        auto* level = dynamic_cast<Vesk::DETAIL::MenuControl<Vesk::DETAIL::ListControlDefImpl>*>(
            tree.getInnerForm()->findControl(query.level));
        if (level != nullptr) {
            Rect shown = level->getRect();
            // Naming Control here calls that class's version directly, passing over any override
            // in the level's own type.
            level->Control::rectToWindow(shown);
            copyMenuRect(shown, query.presetLevel);
            if (query.row >= 0 && query.row < level->rowCount()) {
                // The cell is in the coordinates of the level's inner form. Only its corner is
                // converted and the size added again: a cell 100 by 20 whose corner lands on 30,
                // 90 is reported as 30, 90, 130, 110.
                const Rect cell = level->cellRect(query.row, 0);
                Zh::Zbl::Point topLeft{cell.left, cell.top};
                level->getInnerForm()->pointToWindow(topLeft);
                copyMenuRect({topLeft.x, topLeft.y, topLeft.x + cell.width(), topLeft.y + cell.height()},
                             query.presetEntry);
            }
        }
    }

    r = size->getRect();
    size->rectToWindow(r);
    copyMenuRect(r, query.sizeButton);
    query.sizeState = size->getState();
    query.sizeChoices = sizeChoices;
    copyMenuText(query.sizeCaption, size->getItem().getText());
    Vesk::PopupMenu& menu = size->getMenu();
    query.sizeMenuOpen = menu.isOpen();
    query.sizeScrollBar = menu.hasScrollBar();
    query.sizeScrollY = menu.getScrollOffset().y;
    // The menu is drawn in the overlay form, whose coordinates are the window's.
    copyMenuRect(menu.getMenuRect(), query.sizeMenu);
    copyMenuRect(menu.getContentRect(), query.sizeContent);
    // The same asked row serves both menus. Where this one has no such entry, its rectangle and
    // check state stay as passed in, and the request still succeeds.
    if (const Vesk::PopupMenu::Entry* entry = menu.entryAt(query.row)) {
        copyMenuRect(rowRect(menu, query.row), query.sizeEntry);
        query.sizeCheck = entry->check;
    }
    if (const Vesk::PopupMenu::Entry* entry = menu.entryAt(kSizeSubmenuEntry); entry && entry->submenu) {
        query.sizeSubmenuOpen = entry->submenu->isOpen();
        copyMenuRect(entry->submenu->getMenuRect(), query.sizeSubmenu);
    }
    return true;
}

} // namespace toolkit_product
