/*
 * Shows a popup menu with nested sub-menus and runs a modal loop until an entry is chosen or the
 * menu is dismissed. PopupMenu::run keeps a Session on its stack, which owns one MenuWindow per
 * open level. The windows lay out and paint themselves and hand their input to the session, which
 * picks the level meant and opens, closes or chooses. Closed levels are parked before they are
 * deleted, so no window dies inside its own handler. The menu object itself may be deleted during
 * the loop.
 */
#include "platform/x11/PopupMenu.h"

#include "platform/x11/Canvas.h"
#include "platform/x11/Connection.h"
#include "platform/x11/Font.h"
#include "platform/x11/Pointer.h"
#include "platform/x11/Window.h"

#include <X11/keysym.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <string>

namespace platform::x11 {

namespace {

constexpr Colour kFace = 0xF2F2F2;
constexpr Colour kBorder = 0x7A7A7A;
constexpr Colour kHighlight = 0x91C9F7;
constexpr Colour kTextColour = 0x000000;
constexpr Colour kGreyedText = 0x8C8C8C;
constexpr Colour kSeparatorLine = 0xC8C8C8;
constexpr const char* kMenuFontFamily = "Segoe UI";
constexpr float kMenuFontPoints = 9.0f;
constexpr float kPointsPerInch = 72.0f;
constexpr float kDotsPerInch = 96.0f;

/** A point value as the pixel floor(points x scale + 0.75); 0 for a value that is not a number or lies beyond
    any screen. */
int toPixels(float points, float scale) {
    // A fraction of 0.25 or more rounds up: 7 points at scale 1.25 are 8.75, and floor(9.5) gives
    // 9.
    const float pixels = std::floor(points * scale + 0.75f);
    // The negated test also catches NaN, for which both comparisons are false. The bounds keep the
    // cast to int within range.
    if (!(pixels > -1e6f && pixels < 1e6f)) return 0;
    return static_cast<int>(pixels);
}

} // namespace

// The state of one run. The level windows hold a reference to it, so it must outlive them.
struct PopupMenu::Session {
    Session(Connection& connection, float backingScale) : x11(connection), scale(backingScale) {}

    void open(const std::vector<MenuEntry>& entries, Point screenAt, std::size_t level);
    /** Hides the levels from level on; their windows die after the loop, never inside a handler. */
    void closeFrom(std::size_t level);
    /** Input from one of the levels' windows (from): every level's, and the press outside that dismisses. */
    void pointer(const MenuWindow& from, bool isPress, bool isRelease, Point screenAt);
    void key(const MenuWindow& from, unsigned keySym);
    /** Deletes the closed levels, except the one whose handler is running. */
    void purgeClosed(const MenuWindow& from);
    void choose(int id) {
        chosen = id;
        isDone = true;
    }

    Connection& x11;
    float scale;
    // Declared before the windows, so it is destroyed after them. When null, the menu still opens,
    // without text.
    std::unique_ptr<Font> font;
    // Index 0 is the menu itself, the last one the deepest open sub-menu.
    std::vector<std::unique_ptr<MenuWindow>> levels;
    // Hidden windows that wait for purgeClosed, or for the end of the session.
    std::vector<std::unique_ptr<MenuWindow>> closed;
    // Closing a level does not shorten this list, so an element only means something while the
    // next level exists.
    std::vector<int> openedFrom; // per level: the row whose sub-menu is open on the next level
    // Stays 0 when the menu is dismissed, and run then returns 0.
    int chosen = 0;
    bool isDone = false;
    // Set by the menu's destructor, so that run knows its members are gone.
    bool isOwnerGone = false;
};

/** One level of the open menu: an override-redirect top-level window. Its input, wherever it arrives (the
    grab sends everything to the top level), is handed to the session in screen pixels. */
class PopupMenu::MenuWindow : public Window {
public:
    /** beside: the parent level's frame for a sub-menu, which opens to its left when the right is full. */
    MenuWindow(Session& menuSession, const std::vector<MenuEntry>& menuEntries, Point screenAt,
               const Rect* beside)
        : Window(menuSession.x11, hiddenStyle()), session(menuSession), entries(menuEntries) {
        // Placement below needs totalSize, which is worked out here.
        layOut();
        Point at = screenAt;
        const Size screen = menuSession.x11.screenSize();
        // On a screen 1920 wide, a sub-menu 200 wide at x = 1850 would end at 2050. With its
        // parent's left edge at 1650 it moves to 1650 - 200 + 1 = 1451 and overlaps the parent by
        // one pixel.
        if (beside != nullptr && at.x + totalSize.width > screen.width)
            at.x = beside->left - totalSize.width + 1;
        // The outer max wins for a menu larger than the screen, so its top left corner stays
        // visible.
        at.x = std::max(0, std::min(at.x, screen.width - totalSize.width));
        at.y = std::max(0, std::min(at.y, screen.height - totalSize.height));
        origin = at;
        setFrame(Rect::at(at.x, at.y, totalSize.width, totalSize.height));
        // Has to come between creation and show: the window was created hidden because the
        // attribute takes effect on mapping.
        setOverrideRedirect(menuSession.x11, id());
        show(true);
        raise();
    }

    Rect screenFrame() const { return Rect::at(origin.x, origin.y, totalSize.width, totalSize.height); }
    Point screenOrigin() const { return origin; }
    // Gives -1 outside the window and also on its border, which belongs to no row.
    int rowAt(Point screenAt) const {
        const Point local{screenAt.x - origin.x, screenAt.y - origin.y};
        for (std::size_t i = 0; i < rows.size(); ++i)
            if (rows[i].contains(local)) return static_cast<int>(i);
        return -1;
    }
    Rect rowScreenFrame(std::size_t row) const {
        const Rect& r = rows[row];
        return {r.left + origin.x, r.top + origin.y, r.right + origin.x, r.bottom + origin.y};
    }
    const MenuEntry& entry(std::size_t row) const { return entries[row]; }
    std::size_t rowCount() const { return entries.size(); }
    int highlighted() const { return highlight; }
    void setHighlight(int row) {
        // Pointer motion calls this for every event, so an unchanged row must not cause a repaint.
        if (row == highlight) return;
        highlight = row;
        invalidate();
    }

    void onPaint(Canvas& canvas) override {
        const Size size = canvas.size();
        canvas.fill(Rect::at(0, 0, size.width, size.height), kFace);
        canvas.frame(Rect::at(0, 0, size.width, size.height), kBorder);
        const Font* font = session.font.get();
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const MenuEntry& e = entries[i];
            const Rect& r = rows[i];
            if (e.isSeparator) {
                const int y = (r.top + r.bottom) / 2;
                canvas.line({r.left + tickColumn / 2, y}, {r.right - tickColumn / 2, y}, kSeparatorLine);
                continue;
            }
            // The pointer can put the highlight on a greyed row. It is not filled there, but the
            // arrow keys still step on from it.
            if (static_cast<int>(i) == highlight && e.isEnabled) canvas.fill(r, kHighlight);
            const Colour ink = e.isEnabled ? kTextColour : kGreyedText;
            if (e.isTicked) drawTick(canvas, r, ink);
            if (!e.children.empty()) drawArrow(canvas, r, ink);
            if (font == nullptr) continue;
            const int baseline = r.top + (r.height() - font->height()) / 2 + font->ascent();
            // The text is drawn as it stands: an "&" is a literal ampersand, never a mnemonic mark.
            canvas.text(*font, {r.left + tickColumn, baseline}, e.text, ink);
        }
    }

    // Positions arrive relative to this window, even for a pointer outside it under the grab.
    // Adding origin gives screen pixels, in which the session can compare all levels.
    void onMouseDown(int, Point at) override { session.pointer(*this, true, false, toScreen(at)); }
    void onMouseUp(int, Point at) override { session.pointer(*this, false, true, toScreen(at)); }
    void onMouseMove(Point at) override { session.pointer(*this, false, false, toScreen(at)); }
    void onKeyDown(unsigned keySym, unsigned) override { session.key(*this, keySym); }

private:
    static WindowStyle hiddenStyle() {
        WindowStyle style;
        style.isVisible = false;
        style.background = kFace;
        style.title = "Menu";
        return style;
    }

    Point toScreen(Point at) const { return {at.x + origin.x, at.y + origin.y}; }

    // Stacks the rows from the top border down. At scale 1 with a font 12 high, a row is 12 + 8 =
    // 20 and a separator 7; two rows around a separator reach 2 + 20 + 7 + 20 = 49, and the bottom
    // border makes the window 51 high.
    void layOut() {
        const float scale = session.scale;
        const Font* font = session.font.get();
        const int border = std::max(1, toPixels(2.0f, scale));
        const int textHeight = font != nullptr ? font->height() : toPixels(12.0f, scale);
        const int rowHeight = textHeight + toPixels(8.0f, scale);
        const int separatorHeight = toPixels(7.0f, scale);
        tickColumn = toPixels(22.0f, scale);
        const int arrowColumn = toPixels(22.0f, scale);
        int textWidth = 0;
        for (const MenuEntry& e : entries)
            if (!e.isSeparator && font != nullptr) textWidth = std::max(textWidth, font->textWidth(e.text));
        // The arrow column is reserved even when no entry has a sub-menu.
        const int width = std::max(toPixels(60.0f, scale), tickColumn + textWidth + arrowColumn) + 2 * border;
        int y = border;
        for (const MenuEntry& e : entries) {
            const int h = e.isSeparator ? separatorHeight : rowHeight;
            rows.push_back(Rect::at(border, y, width - 2 * border, h));
            y += h;
        }
        // Without entries the two borders alone would remain; the extra pixel keeps an interior.
        totalSize = {width, std::max(y + border, 2 * border + 1)};
    }

    void drawTick(Canvas& canvas, const Rect& r, Colour ink) const {
        const int cx = r.left + tickColumn / 2;
        const int cy = (r.top + r.bottom) / 2;
        // With a tick column of 22, s is 3: the stroke runs from (cx - 3, cy) to (cx - 1, cy + 1),
        // then up to (cx + 3, cy - 3). Larger sizes repeat it one pixel lower for thickness.
        const int s = std::max(2, tickColumn / 6);
        for (int w = 0; w < std::max(1, s / 2); ++w) {
            canvas.line({cx - s, cy + w}, {cx - s / 2, cy + s / 2 + w}, ink);
            canvas.line({cx - s / 2, cy + s / 2 + w}, {cx + s, cy - s + w}, ink);
        }
    }

    void drawArrow(Canvas& canvas, const Rect& r, Colour ink) const {
        const int cy = (r.top + r.bottom) / 2;
        const int s = std::max(2, tickColumn / 6);
        const int x = r.right - tickColumn / 2 - s / 2;
        // Vertical lines that shrink to a point on the right: for s = 3 they reach 3, 2, 1 and 0
        // pixels above and below cy.
        for (int i = 0; i <= s; ++i)
            canvas.line({x + i, cy - s + i}, {x + i, cy + s - i}, ink);
    }

    Session& session;
    // A copy, so the window does not depend on the list it was opened with.
    std::vector<MenuEntry> entries;
    // One rectangle per entry at the same index, separators included, relative to the window.
    std::vector<Rect> rows;
    Size totalSize;
    Point origin;
    int tickColumn = 0;
    int highlight = -1;
};

void PopupMenu::Session::open(const std::vector<MenuEntry>& entries, Point screenAt, std::size_t level) {
    // Afterwards at most level windows remain, so the new one is pushed at index level.
    closeFrom(level);
    const Rect* beside = nullptr;
    Rect parent;
    if (level > 0 && level <= levels.size()) {
        // A local copy is enough, as the window uses beside only in its constructor.
        parent = levels[level - 1]->screenFrame();
        beside = &parent;
    }
    levels.push_back(std::make_unique<MenuWindow>(*this, entries, screenAt, beside));
}

void PopupMenu::Session::closeFrom(std::size_t level) {
    while (levels.size() > level) {
        levels.back()->show(false);
        closed.push_back(std::move(levels.back()));
        levels.pop_back();
    }
}

void PopupMenu::Session::purgeClosed(const MenuWindow& from) {
    // An event queued for a level before it closed still reaches it: that window outlives its handler.
    std::erase_if(closed, [&from](const std::unique_ptr<MenuWindow>& w) { return w.get() != &from; });
}

// The level is found by screen position, not by from: under the grab, input for a sub-menu is
// delivered to the first level. from only tells purgeClosed which window to spare.
void PopupMenu::Session::pointer(const MenuWindow& from, bool isPress, bool isRelease, Point screenAt) {
    purgeClosed(from);
    // The deepest level first: sub-menus lie above their parents.
    for (std::size_t level = levels.size(); level-- > 0;) {
        MenuWindow& window = *levels[level];
        if (!window.screenFrame().contains(screenAt)) continue;
        const int row = window.rowAt(screenAt);
        // On a level's border nothing changes, and the levels beneath are not tried.
        if (row < 0) return;
        const MenuEntry& e = window.entry(static_cast<std::size_t>(row));
        window.setHighlight(row);
        if (e.opensSubMenu()) {
            // Without this check each motion within the row would close the sub-menu and build it
            // again.
            const bool isOpen =
                levels.size() > level + 1 && openedFrom.size() > level && openedFrom[level] == row;
            if (!isOpen) {
                const Rect r = window.rowScreenFrame(static_cast<std::size_t>(row));
                // One pixel of overlap with the parent. Starting 2 higher makes up for the new
                // window's top border, which is 2 at scale 1, so its first row lines up with this
                // one.
                open(e.children, {window.screenFrame().right - 1, r.top - 2}, level + 1);
                openedFrom.resize(level + 1);
                openedFrom[level] = row;
            }
        } else {
            // Moving onto an ordinary row closes the sub-menus below this level. Choosing waits
            // for the release, so both a click and a press dragged to the entry work.
            closeFrom(level + 1);
            if (isRelease && e.isChoosable()) choose(e.id);
        }
        return;
    }
    if (isPress) isDone = true; // a press outside every level dismisses the menu
}

// Keys act on the deepest open level, whichever window received them.
void PopupMenu::Session::key(const MenuWindow& from, unsigned keySym) {
    purgeClosed(from);
    if (levels.empty()) return;
    MenuWindow& deepest = *levels.back();
    const std::size_t level = levels.size() - 1;
    const auto count = static_cast<int>(deepest.rowCount());
    const auto step = [&](int direction) {
        int row = deepest.highlighted();
        // At most one full round, so a menu of separators and greyed rows ends the search with its
        // highlight unchanged.
        for (int tries = 0; tries < count; ++tries) {
            // With 5 rows and no highlight, Down starts at 0 and Up at 4. From row 4 Down gives (4
            // + 1 + 5) % 5 = 0, and from row 0 Up gives (0 - 1 + 5) % 5 = 4; adding count keeps
            // the remainder from going negative.
            row = row < 0 ? (direction > 0 ? 0 : count - 1) : (row + direction + count) % count;
            const MenuEntry& e = deepest.entry(static_cast<std::size_t>(row));
            if (!e.isSeparator && e.isEnabled) {
                deepest.setHighlight(row);
                return;
            }
        }
    };
    const int row = deepest.highlighted();
    const MenuEntry* current =
        row >= 0 && row < count ? &deepest.entry(static_cast<std::size_t>(row)) : nullptr;
    switch (keySym) {
    case XK_Escape:
        // Escape goes back one level at a time and ends the menu only at the top one.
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
    // All four keys open a sub-menu, but Right never chooses an entry.
    case XK_Right:
    case XK_Return:
    case XK_KP_Enter:
    case XK_space:
        if (current == nullptr) return;
        if (current->opensSubMenu()) {
            const Rect r = deepest.rowScreenFrame(static_cast<std::size_t>(row));
            const std::vector<MenuEntry> children = current->children;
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

// A scale that is zero, negative or NaN is taken as 1.
PopupMenu::PopupMenu(Connection& connection, float backingScale)
    : x11(connection), scale(backingScale > 0.0f ? backingScale : 1.0f) {}

// A handler may delete the menu while run is still in its loop. isDone ends that loop, and
// isOwnerGone makes run return without touching a member.
PopupMenu::~PopupMenu() {
    if (session != nullptr) {
        session->isOwnerGone = true;
        session->isDone = true;
    }
}

WindowId PopupMenu::openWindow() const {
    if (session == nullptr || session->levels.empty()) return 0;
    return session->levels.front()->id();
}

// Only raises the flag: the windows stay until the loop checks it and run closes them. Without an
// open menu it does nothing.
void PopupMenu::dismiss() {
    if (session != nullptr) session->isDone = true;
}

// Searches the open levels from the top one down and returns the first match. An entry in a
// sub-menu that is not open gives an empty rectangle.
Rect PopupMenu::entryScreenFrame(int id) const {
    if (session == nullptr) return {};
    for (const auto& level : session->levels)
        for (std::size_t row = 0; row < level->rowCount(); ++row)
            if (level->entry(row).id == id) return level->rowScreenFrame(row);
    return {};
}

// Returns the chosen id, 0 when nothing was chosen, and nullopt when the menu was deleted
// meanwhile. A second run during the first, a lost connection and an empty list return 0 at once.
std::optional<int> PopupMenu::run(const std::vector<MenuEntry>& entries, Point screenAt,
                                  const std::function<void(const std::function<void()>&)>& aroundLoop) {
    if (session != nullptr || x11.isLost() || entries.empty()) return 0;
    Session current(x11, scale);
    // 9 points are 9 x 96 / 72 = 12 pixels at scale 1, and 18 at scale 1.5.
    const auto fontPixels =
        static_cast<int>(std::lround(kMenuFontPoints * kDotsPerInch / kPointsPerInch * scale));
    current.font = Font::find(kMenuFontFamily, fontPixels);
    // The connection outlives the menu, which a handler run by the loop may delete: after the loop only
    // locals are touched until the menu is known to be alive.
    Connection& connection = x11;
    // From here on dismiss, openWindow and the destructor can reach this run.
    session = &current;
    current.open(entries, screenAt, 0);
    // Under the grab every press reaches the first level; what the window had queued before it (the release
    // of a quick click that opened the menu) is the menu's too, and would report the click before the pick.
    std::optional<WindowId> inputBefore;
    // The window that took input before is remembered only if both grabs succeeded, and is put
    // back after the loop.
    if (grabInput(x11, current.levels.front()->id()))
        inputBefore = x11.setModalWindow(current.levels.front()->id());
    const std::function<void()> loop = [&connection, &current] {
        connection.runModal([&current] { return current.isDone; });
    };
    // aroundLoop has to call the function it is given. If it does not, the menu closes straight
    // away and the result is 0.
    if (aroundLoop)
        aroundLoop(loop);
    else
        loop();
    if (inputBefore) connection.setModalWindow(*inputBefore);
    // Called even when grabInput failed, because one of its two grabs may have succeeded.
    releaseInput(connection);
    // The session member no longer exists here. The windows still open go with the local session.
    if (current.isOwnerGone) return std::nullopt;
    session = nullptr;
    current.closeFrom(0);
    return current.chosen;
}

} // namespace platform::x11
