/*
 * Turns pointer shapes into X cursors and attaches them to windows. createCursor takes a glyph of
 * X's cursor font or, for the blank shape, builds a cursor from an empty bitmap; the id it returns
 * goes to defineCursor and in the end to freeCursor. Each of the three does nothing on a
 * connection without a display or already lost, and 0 stands for no cursor.
 */
#include "platform/x11/Cursor.h"

#include "platform/x11/Connection.h"

#include <X11/Xlib.h>
#include <X11/cursorfont.h>

namespace platform::x11 {

namespace {

unsigned fontShape(PointerShape shape) {
    switch (shape) {
    case PointerShape::arrow:
        return XC_left_ptr;
    case PointerShape::cross:
        return XC_crosshair;
    case PointerShape::hand:
        return XC_hand2;
    case PointerShape::iBeam:
        return XC_xterm;
    case PointerShape::notAllowed:
        return XC_X_cursor;
    case PointerShape::move:
        return XC_fleur;
    case PointerShape::resizeNorthEastSouthWest:
        return XC_bottom_left_corner;
    case PointerShape::resizeNorthSouth:
        return XC_sb_v_double_arrow;
    case PointerShape::resizeNorthWestSouthEast:
        return XC_bottom_right_corner;
    case PointerShape::resizeWestEast:
        return XC_sb_h_double_arrow;
    case PointerShape::upArrow:
        return XC_sb_up_arrow;
    case PointerShape::watch:
        return XC_watch;
    case PointerShape::blank:
        break;
    }
    // Also the answer for a value outside the enumeration.
    return XC_left_ptr;
}

WindowId blankCursor(Display* display) {
    const ::Window root = DefaultRootWindow(display);
    static const char kNoBits[1] = {0};
    // The single zero bit serves as both image and mask, and a clear mask bit leaves the pixel
    // untouched, so the black never shows.
    const Pixmap empty = XCreateBitmapFromData(display, root, kNoBits, 1, 1);
    if (empty == None) return 0;
    XColor black{};
    const Cursor cursor = XCreatePixmapCursor(display, empty, empty, &black, &black, 0, 0);
    // The cursor no longer needs the pixmap once it has been created.
    XFreePixmap(display, empty);
    return cursor;
}

} // namespace

WindowId createCursor(Connection& connection, PointerShape shape) {
    Display* display = connection.display();
    if (display == nullptr || connection.isLost()) return 0;
    if (shape == PointerShape::blank) return blankCursor(display);
    return XCreateFontCursor(display, fontShape(shape));
}

void freeCursor(Connection& connection, WindowId cursor) {
    Display* display = connection.display();
    if (display == nullptr || cursor == 0 || connection.isLost()) return;
    XFreeCursor(display, cursor);
}

void defineCursor(Connection& connection, WindowId window, WindowId cursor) {
    Display* display = connection.display();
    if (display == nullptr || window == 0 || connection.isLost()) return;
    // Without a cursor of its own the window shows its parent's.
    if (cursor == 0)
        XUndefineCursor(display, window);
    else
        XDefineCursor(display, window, cursor);
    XFlush(display);
}

} // namespace platform::x11
