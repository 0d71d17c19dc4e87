#include "dravenlit/gui/linux/LinuxPopupMenu.h"

#include "dravenlit/gui/RootControl.h"
#include "dravenlit/gui/UserInterface.h"
#include "dravenlit/gui/linux/src/NativeInput.h"
#include "platform/x11/Canvas.h"
#include "platform/x11/Connection.h"
#include "platform/x11/Font.h"
#include "platform/x11/Window.h"

#include <X11/keysym.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <string>

namespace gui {

namespace x11 = platform::x11;

namespace {

constexpr x11::Colour kFace = 0xF2F2F2;
constexpr x11::Colour kBorder = 0x7A7A7A;
constexpr x11::Colour kHighlight = 0x91C9F7;
constexpr x11::Colour kTextColour = 0x000000;
constexpr x11::Colour kGreyedText = 0x8C8C8C;
constexpr x11::Colour kSeparatorLine = 0xC8C8C8;
constexpr const char* kMenuFontFamily = "Segoe UI";
constexpr float kMenuFontPoints = 9.0f;
constexpr float kPointsPerInch = 72.0f;
constexpr float kDotsPerInch = 96.0f;

/** What one row of an open menu shows: a copy, so that the windows never touch the menu, which a handler
    run by the nested loop may change or delete. */
struct Entry {
    std::string text;
    bool isSeparator = false;
    bool isTicked = false;
    bool isEnabled = true;
    int id = 0;
    std::vector<Entry> children;

    bool isChoosable() const { return !isSeparator && isEnabled && children.empty(); }
    bool opensSubMenu() const { return !isSeparator && isEnabled && !children.empty(); }
};

/** Numbers the visible items in the order shown (identifier = position + 1), sub-menus after their item.
    The count is read again after every item. */
void collect(const Menu& menu, std::vector<MenuItem*>& shown, std::vector<Entry>* entries) {
    for (int i = 0; i < menu.count(); ++i) {
        MenuItem* item = menu.item(i);
        if (item == nullptr || !item->visible.get()) continue;
        shown.push_back(item);
        Entry entry;
        entry.text = item->text.get();
        entry.isSeparator = item->isSeparator();
        entry.isTicked = item->ticked.get();
        entry.isEnabled = item->enabled.get();
        entry.id = static_cast<int>(shown.size());
        collect(*item, shown, entries != nullptr ? &entry.children : nullptr);
        if (entries != nullptr) entries->push_back(std::move(entry));
    }
}

} // namespace

struct LinuxPopupMenu::Session {
    Session(x11::Connection& connection, float backingScale) : x11(connection), scale(backingScale) {}

    void open(const std::vector<Entry>& entries, x11::Point screenAt, std::size_t level);
    /** Hides the levels from level on; their windows die after the loop, never inside a handler. */
    void closeFrom(std::size_t level);
    /** Input from one of the levels' windows (from): every level's, and the press outside that dismisses. */
    void pointer(const MenuWindow& from, bool isPress, bool isRelease, x11::Point screenAt);
    void key(const MenuWindow& from, unsigned keySym);
    /** Deletes the closed levels, except the one whose handler is running. */
    void purgeClosed(const MenuWindow& from);
    void choose(int id) {
        chosen = id;
        isDone = true;
    }

    x11::Connection& x11;
    float scale;
    std::unique_ptr<x11::Font> font;
    std::vector<std::unique_ptr<MenuWindow>> levels;
    std::vector<std::unique_ptr<MenuWindow>> closed;
    std::vector<int> openedFrom; // per level: the row whose sub-menu is open on the next level
    int chosen = 0;
    bool isDone = false;
    bool isOwnerGone = false;
};

/** One level of the open menu: an override-redirect top-level window. Its input, wherever it arrives (the
    grab sends everything to the top level), is handed to the session in screen pixels. */
class LinuxPopupMenu::MenuWindow : public x11::Window {
public:
    /** beside: the parent level's frame for a sub-menu, which opens to its left when the right is full. */
    MenuWindow(Session& menuSession, const std::vector<Entry>& menuEntries, x11::Point screenAt,
               const x11::Rect* beside)
        : x11::Window(menuSession.x11, hiddenStyle()), session(menuSession), entries(menuEntries) {
        layOut();
        x11::Point at = screenAt;
        const x11::Size screen = menuSession.x11.screenSize();
        if (beside != nullptr && at.x + totalSize.width > screen.width)
            at.x = beside->left - totalSize.width + 1;
        at.x = std::max(0, std::min(at.x, screen.width - totalSize.width));
        at.y = std::max(0, std::min(at.y, screen.height - totalSize.height));
        origin = at;
        setFrame(x11::Rect::at(at.x, at.y, totalSize.width, totalSize.height));
        native::setOverrideRedirect(menuSession.x11, id());
        show(true);
        raise();
    }

    x11::Rect screenFrame() const {
        return x11::Rect::at(origin.x, origin.y, totalSize.width, totalSize.height);
    }
    x11::Point screenOrigin() const { return origin; }
    int rowAt(x11::Point screenAt) const {
        const x11::Point local{screenAt.x - origin.x, screenAt.y - origin.y};
        for (std::size_t i = 0; i < rows.size(); ++i)
            if (rows[i].contains(local)) return static_cast<int>(i);
        return -1;
    }
    x11::Rect rowScreenFrame(std::size_t row) const {
        const x11::Rect& r = rows[row];
        return {r.left + origin.x, r.top + origin.y, r.right + origin.x, r.bottom + origin.y};
    }
    const Entry& entry(std::size_t row) const { return entries[row]; }
    std::size_t rowCount() const { return entries.size(); }
    int highlighted() const { return highlight; }
    void setHighlight(int row) {
        if (row == highlight) return;
        highlight = row;
        invalidate();
    }

    void onPaint(x11::Canvas& canvas) override {
        const x11::Size size = canvas.size();
        canvas.fill(x11::Rect::at(0, 0, size.width, size.height), kFace);
        canvas.frame(x11::Rect::at(0, 0, size.width, size.height), kBorder);
        const x11::Font* font = session.font.get();
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const Entry& e = entries[i];
            const x11::Rect& r = rows[i];
            if (e.isSeparator) {
                const int y = (r.top + r.bottom) / 2;
                canvas.line({r.left + tickColumn / 2, y}, {r.right - tickColumn / 2, y}, kSeparatorLine);
                continue;
            }
            if (static_cast<int>(i) == highlight && e.isEnabled) canvas.fill(r, kHighlight);
            const x11::Colour ink = e.isEnabled ? kTextColour : kGreyedText;
            if (e.isTicked) drawTick(canvas, r, ink);
            if (!e.children.empty()) drawArrow(canvas, r, ink);
            if (font == nullptr) continue;
            const int baseline = r.top + (r.height() - font->height()) / 2 + font->ascent();
            // The text is drawn as it stands: an "&" is a literal ampersand, never a mnemonic mark.
            canvas.text(*font, {r.left + tickColumn, baseline}, e.text, ink);
        }
    }

    void onMouseDown(int, x11::Point at) override { session.pointer(*this, true, false, toScreen(at)); }
    void onMouseUp(int, x11::Point at) override { session.pointer(*this, false, true, toScreen(at)); }
    void onMouseMove(x11::Point at) override { session.pointer(*this, false, false, toScreen(at)); }
    void onKeyDown(unsigned keySym, unsigned) override { session.key(*this, keySym); }

private:
    static x11::WindowStyle hiddenStyle() {
        x11::WindowStyle style;
        style.isVisible = false;
        style.background = kFace;
        style.title = "Menu";
        return style;
    }

    x11::Point toScreen(x11::Point at) const { return {at.x + origin.x, at.y + origin.y}; }

    void layOut() {
        const float scale = session.scale;
        const x11::Font* font = session.font.get();
        const int border = std::max(1, native::toPixels(2.0f, scale));
        const int textHeight = font != nullptr ? font->height() : native::toPixels(12.0f, scale);
        const int rowHeight = textHeight + native::toPixels(8.0f, scale);
        const int separatorHeight = native::toPixels(7.0f, scale);
        tickColumn = native::toPixels(22.0f, scale);
        const int arrowColumn = native::toPixels(22.0f, scale);
        int textWidth = 0;
        for (const Entry& e : entries)
            if (!e.isSeparator && font != nullptr) textWidth = std::max(textWidth, font->textWidth(e.text));
        const int width =
            std::max(native::toPixels(60.0f, scale), tickColumn + textWidth + arrowColumn) + 2 * border;
        int y = border;
        for (const Entry& e : entries) {
            const int h = e.isSeparator ? separatorHeight : rowHeight;
            rows.push_back(x11::Rect::at(border, y, width - 2 * border, h));
            y += h;
        }
        totalSize = {width, std::max(y + border, 2 * border + 1)};
    }

    void drawTick(x11::Canvas& canvas, const x11::Rect& r, x11::Colour ink) const {
        const int cx = r.left + tickColumn / 2;
        const int cy = (r.top + r.bottom) / 2;
        const int s = std::max(2, tickColumn / 6);
        for (int w = 0; w < std::max(1, s / 2); ++w) {
            canvas.line({cx - s, cy + w}, {cx - s / 2, cy + s / 2 + w}, ink);
            canvas.line({cx - s / 2, cy + s / 2 + w}, {cx + s, cy - s + w}, ink);
        }
    }

    void drawArrow(x11::Canvas& canvas, const x11::Rect& r, x11::Colour ink) const {
        const int cy = (r.top + r.bottom) / 2;
        const int s = std::max(2, tickColumn / 6);
        const int x = r.right - tickColumn / 2 - s / 2;
        for (int i = 0; i <= s; ++i)
            canvas.line({x + i, cy - s + i}, {x + i, cy + s - i}, ink);
    }

    Session& session;
    std::vector<Entry> entries;
    std::vector<x11::Rect> rows;
    x11::Size totalSize;
    x11::Point origin;
    int tickColumn = 0;
    int highlight = -1;
};

void LinuxPopupMenu::Session::open(const std::vector<Entry>& entries, x11::Point screenAt,
                                   std::size_t level) {
    closeFrom(level);
    const x11::Rect* beside = nullptr;
    x11::Rect parent;
    if (level > 0 && level <= levels.size()) {
        parent = levels[level - 1]->screenFrame();
        beside = &parent;
    }
    levels.push_back(std::make_unique<MenuWindow>(*this, entries, screenAt, beside));
}

void LinuxPopupMenu::Session::closeFrom(std::size_t level) {
    while (levels.size() > level) {
        levels.back()->show(false);
        closed.push_back(std::move(levels.back()));
        levels.pop_back();
    }
}

void LinuxPopupMenu::Session::purgeClosed(const MenuWindow& from) {
    // An event queued for a level before it closed still reaches it: that window outlives its handler.
    std::erase_if(closed, [&from](const std::unique_ptr<MenuWindow>& w) { return w.get() != &from; });
}

void LinuxPopupMenu::Session::pointer(const MenuWindow& from, bool isPress, bool isRelease,
                                      x11::Point screenAt) {
    purgeClosed(from);
    // The deepest level first: sub-menus lie above their parents.
    for (std::size_t level = levels.size(); level-- > 0;) {
        MenuWindow& window = *levels[level];
        if (!window.screenFrame().contains(screenAt)) continue;
        const int row = window.rowAt(screenAt);
        if (row < 0) return;
        const Entry& e = window.entry(static_cast<std::size_t>(row));
        window.setHighlight(row);
        if (e.opensSubMenu()) {
            const bool isOpen =
                levels.size() > level + 1 && openedFrom.size() > level && openedFrom[level] == row;
            if (!isOpen) {
                const x11::Rect r = window.rowScreenFrame(static_cast<std::size_t>(row));
                open(e.children, {window.screenFrame().right - 1, r.top - 2}, level + 1);
                openedFrom.resize(level + 1);
                openedFrom[level] = row;
            }
        } else {
            closeFrom(level + 1);
            if (isRelease && e.isChoosable()) choose(e.id);
        }
        return;
    }
    if (isPress) isDone = true; // a press outside every level dismisses the menu
}

void LinuxPopupMenu::Session::key(const MenuWindow& from, unsigned keySym) {
    purgeClosed(from);
    if (levels.empty()) return;
    MenuWindow& deepest = *levels.back();
    const std::size_t level = levels.size() - 1;
    const auto count = static_cast<int>(deepest.rowCount());
    const auto step = [&](int direction) {
        int row = deepest.highlighted();
        for (int tries = 0; tries < count; ++tries) {
            row = row < 0 ? (direction > 0 ? 0 : count - 1) : (row + direction + count) % count;
            const Entry& e = deepest.entry(static_cast<std::size_t>(row));
            if (!e.isSeparator && e.isEnabled) {
                deepest.setHighlight(row);
                return;
            }
        }
    };
    const int row = deepest.highlighted();
    const Entry* current = row >= 0 && row < count ? &deepest.entry(static_cast<std::size_t>(row)) : nullptr;
    switch (keySym) {
    case XK_Escape:
        if (level == 0)
            isDone = true;
        else
            closeFrom(level);
        return;
    case XK_Left:
        if (level > 0) closeFrom(level);
        return;
    case XK_Up:
        step(-1);
        return;
    case XK_Down:
        step(1);
        return;
    case XK_Right:
    case XK_Return:
    case XK_KP_Enter:
    case XK_space:
        if (current == nullptr) return;
        if (current->opensSubMenu()) {
            const x11::Rect r = deepest.rowScreenFrame(static_cast<std::size_t>(row));
            const std::vector<Entry> children = current->children;
            open(children, {deepest.screenFrame().right - 1, r.top - 2}, level + 1);
            openedFrom.resize(level + 1);
            openedFrom[level] = row;
            levels.back()->setHighlight(-1);
        } else if (keySym != XK_Right && current->isChoosable()) {
            choose(current->id);
        }
        return;
    default:
        return;
    }
}

LinuxPopupMenu::LinuxPopupMenu(UserInterface& owningInterface, x11::Connection& connection,
                               std::uintptr_t window)
    : ui(owningInterface), x11(connection), windowControl(window) {}

LinuxPopupMenu::~LinuxPopupMenu() {
    // Deleted by a handler inside its own loop: the loop ends, and show touches nothing of it after.
    if (session != nullptr) {
        session->isOwnerGone = true;
        session->isDone = true;
    }
}

std::uintptr_t LinuxPopupMenu::openWindow() const {
    if (session == nullptr || session->levels.empty()) return 0;
    return session->levels.front()->id();
}

void LinuxPopupMenu::dismiss() {
    if (session != nullptr) session->isDone = true;
}

x11::Rect LinuxPopupMenu::itemScreenFrame(int id) const {
    if (session == nullptr) return {};
    for (const auto& level : session->levels)
        for (std::size_t row = 0; row < level->rowCount(); ++row)
            if (level->entry(row).id == id) return level->rowScreenFrame(row);
    return {};
}

void LinuxPopupMenu::show(const BasicRect<float>& rect) {
    if (!ui.isInterfaceThread() || session != nullptr || x11.isLost()) return;
    showing.fire(this);
    if (x11::Window* parent = x11.find(windowControl)) parent->update();
    ui.setPopupDismissState(1);
    shown.clear();
    std::vector<Entry> entries;
    collect(*this, shown, &entries);
    if (entries.empty()) return;

    const float scale = ui.backing().scaleFactor > 0.0f ? ui.backing().scaleFactor : 1.0f;
    Session current(x11, scale);
    const auto fontPixels =
        static_cast<int>(std::lround(kMenuFontPoints * kDotsPerInch / kPointsPerInch * scale));
    current.font = x11::Font::find(kMenuFontFamily, fontPixels);
    const x11::Point corner = native::screenPosition(x11, windowControl);
    // A rectangle that is not a number, or beyond any screen, opens the menu at the window's corner.
    const x11::Point at{corner.x + native::toPixels(rect.left, scale),
                        corner.y + native::toPixels(rect.bottom, scale)};
    // The connection outlives the menu, which a handler run by the loop may delete: after the loop only
    // locals are touched until the menu is known to be alive.
    x11::Connection& connection = x11;
    session = &current;
    current.open(entries, at, 0);
    // Under the grab every press reaches the first level; what the window had queued before it (the release
    // of a quick click that opened the menu) is the menu's too, and would report the click before the pick.
    std::optional<x11::WindowId> inputBefore;
    if (native::grabInput(x11, current.levels.front()->id()))
        inputBefore = x11.setModalWindow(current.levels.front()->id());

    {
        // The render thread may take the window's lock while the user chooses; the Lock survives a window
        // closed meanwhile.
        RootControl* root = ui.rootControl();
        std::optional<RootControl::Lock> hold;
        if (root != nullptr) {
            hold.emplace(*root);
            hold->release();
        }
        connection.runModal([&current] { return current.isDone; });
        if (hold) hold->reacquire();
    }
    if (inputBefore) connection.setModalWindow(*inputBefore);
    native::releaseInput(connection);
    if (current.isOwnerGone) return;
    session = nullptr;
    current.closeFrom(0);

    // A handler run by the loop may have changed the menu or deleted items: only an item still shown under
    // the same identifier, and still choosable, is selected.
    const int id = current.chosen;
    if (id < 1 || id > static_cast<int>(shown.size())) return;
    std::vector<MenuItem*> now;
    collect(*this, now, nullptr);
    const auto index = static_cast<std::size_t>(id - 1);
    if (index >= now.size() || now[index] != shown[index]) return;
    MenuItem* item = now[index];
    if (!item->enabled.get() || item->isSeparator() || item->count() > 0) return;
    item->select();
}

} // namespace gui
