#pragma once

#include "platform/x11/Canvas.h"
#include "platform/x11/Window.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace platform::x11 {

class Font;

/** The controls a dialog is made of: child windows with an id that report to their parent window through
    onCommand (and onScroll). Drawn by the layer itself in a plain Windows-like look (grey face, dark
    outlines). The font belongs to the caller and must outlive the control; null draws no text. Texts of
    buttons, check boxes, group boxes and static texts take '&' as Windows does: "&&" shows one '&', a single
    '&' (the mnemonic mark) is not shown. */
class Control : public Window {
public:
    /** Made visible; a frame smaller than 1 x 1 is made 1 x 1. */
    Control(Connection& connection, WindowId parent, int controlId, const Rect& frame, std::string text,
            const Font* font);
    int controlId() const { return idNumber; }
    const std::string& text() const { return label; }
    void setText(const std::string& text);

protected:
    const Font* font() const { return textFont; }
    /** Sends notification to the parent's onCommand. False when the handler destroyed this control (the
        object or its window): the caller then touches nothing of it. */
    bool notifyParent(int notification);
    /** True while this control's window is still its connection's (after a handler that may have destroyed
        it); compares ids and addresses only, so it is safe on a deleted control. */
    static bool isAlive(Connection& connection, WindowId window, const Control* control);

private:
    // A key typed while the pointer is over a control belongs to its dialog (Return, Escape).
    void onKeyDown(unsigned keySym, unsigned character) override;

    int idNumber;
    std::string label;
    const Font* textFont;
};

/** A static text, left-aligned, wrapped at word ends. */
class StaticText : public Control {
public:
    using Control::Control;
    void onPaint(Canvas& canvas) override;

    /** The text broken into lines of at most width pixels: at '\n' (a "\r\n" counts once), else after the
        last space that fits; a word wider than the line is broken between characters (never inside a UTF-8
        sequence). Every line holds at least one character, so a width of 0 or less gives one per line. */
    static std::vector<std::string> wrapLines(const Font& font, const std::string& text, int width);
};

/** A static picture: the image drawn at the top left. */
class Picture : public Control {
public:
    Picture(Connection& connection, WindowId parent, int controlId, const Rect& frame, Image image);
    void onPaint(Canvas& canvas) override;

private:
    Image picture;
};

/** A group box: a frame with its text at the top left. It stays below its siblings, so that the controls
    it frames are not hidden by it. */
class GroupBox : public Control {
public:
    GroupBox(Connection& connection, WindowId parent, int controlId, const Rect& frame, std::string text,
             const Font* font);
    void onPaint(Canvas& canvas) override;
};

/** A push button: a release inside it sends notification kClicked to the parent. It looks pressed while
    the left button, pressed on it, is held over it. */
class PushButton : public Control {
public:
    static constexpr int kClicked = 0; // BN_CLICKED
    using Control::Control;
    void onPaint(Canvas& canvas) override;
    void onMouseDown(int button, Point at) override;
    void onMouseUp(int button, Point at) override;
    void onMouseMove(Point at) override;

private:
    bool isPressed = false;
    bool isHeld = false;
};

/** An automatic check box: a click (press and release inside) toggles the check and then notifies the
    parent (PushButton::kClicked). */
class CheckBox : public Control {
public:
    using Control::Control;
    bool isChecked() const { return checked; }
    /** Sets the check without notifying. */
    void setChecked(bool isChecked);
    void onPaint(Canvas& canvas) override;
    void onMouseDown(int button, Point at) override;
    void onMouseUp(int button, Point at) override;
    void onMouseMove(Point at) override;

private:
    bool checked = false;
    bool isPressed = false;
    bool isHeld = false;
};

/** A scroll bar with arrows, a track and a thumb. Clicks become requests to the parent's onScroll; the
    parent sets the position (clamped to minimum .. maximum - max(page, 1) + 1, as Windows does).
    An arrow gives kLineUp / kLineDown, the track before / after the thumb kPageUp / kPageDown, repeated
    while the button is held there; dragging the thumb gives kThumbTrack with the position under it, its
    release kThumbPosition with the same; every release ends with kEndScroll. trackPosition is the thumb's
    position for kThumbTrack and kThumbPosition, else the bar's position. A bar with nothing to scroll
    (maximum - max(page, 1) + 1 <= minimum) shows no thumb and answers no clicks. Its control id is -1. */
class ScrollBar : public Control {
public:
    enum class Orientation { horizontal, vertical };
    /** The scroll requests, with Windows' numbers (SB_LINEUP ...). */
    enum Request {
        kLineUp = 0,
        kLineDown = 1,
        kPageUp = 2,
        kPageDown = 3,
        kThumbPosition = 4,
        kThumbTrack = 5,
        kTop = 6,
        kBottom = 7,
        kEndScroll = 8
    };
    struct Info {
        int minimum = 0;
        int maximum = 0;
        int page = 0;
        int position = 0;
    };

    ScrollBar(Connection& connection, WindowId parent, Orientation orientation, const Rect& frame);
    Orientation orientation() const { return direction; }
    Info info() const { return state; }
    /** Clamps the page to 0 .. maximum - minimum + 1 and the position as above (a maximum below the minimum
        counts as the minimum); repaints when asked. */
    void setInfo(const Info& info, bool isRedrawn = true);
    /** Sets the clamped position and answers it. */
    int setPosition(int position);
    /** The width of a vertical bar (and the height of a horizontal one), and of its arrow buttons. */
    static int thickness();

    void onPaint(Canvas& canvas) override;
    void onMouseDown(int button, Point at) override;
    void onMouseUp(int button, Point at) override;
    void onMouseMove(Point at) override;
    void onTimer(int timerId) override;

private:
    /** The parts along the bar, in pixels along its axis (y of a vertical bar, x of a horizontal one). */
    struct Layout {
        int length = 0;
        int arrow = 0;      // each arrow button's length
        int trackStart = 0; // the track lies between the arrows
        int trackEnd = 0;
        int thumbStart = 0;
        int thumbLength = 0; // 0: no thumb
    };
    enum class Part { none, lineUp, lineDown, pageUp, pageDown, thumb };

    Layout layout() const;
    int lastPosition() const;
    int along(Point at) const;
    Part partAt(Point at) const;
    /** Sends a request to the parent's onScroll; false when the handler destroyed this bar. */
    bool request(int request, int trackPosition);
    /** Sends the request of the held part, while the pointer is still on that part. */
    bool repeatHeldPart();

    Orientation direction;
    Info state;
    bool isDragging = false;
    Part heldPart = Part::none;
    Point pointer;
    int grabOffset = 0;   // the pointer's distance from the thumb's start when the drag began
    int dragPosition = 0; // the position under the dragged thumb
    bool isRepeating = false;
};

/** A list box of one column with a single selection, as a dialog's file list: rows of text on a white face,
    the selected row highlighted, a vertical scroll bar at the right. A press selects the row under it and
    notifies kSelectionChanged; a second press on the same row within kDoubleClickTime notifies
    kDoubleClicked after it. The wheel scrolls three rows a notch. The parent moves the selection with keys
    through handleKey (a list box does not take the keyboard itself: keys over it go to its dialog). */
class ListBox : public Control {
public:
    static constexpr int kSelectionChanged = 1; // LBN_SELCHANGE
    static constexpr int kDoubleClicked = 2;    // LBN_DBLCLK
    static constexpr std::chrono::milliseconds kDoubleClickTime{500};

    ListBox(Connection& connection, WindowId parent, int controlId, const Rect& frame, const Font* font);
    ~ListBox() override;

    /** Replaces the rows: nothing selected, scrolled to the top. */
    void setItems(std::vector<std::string> items);
    const std::vector<std::string>& items() const { return rows; }
    /** The selected row, -1 for none. */
    int selection() const { return selected; }
    /** Selects a row (-1 or an index past the end: none) and scrolls it into view; no notification. */
    void setSelection(int index);
    int topIndex() const { return top; }
    int rowHeight() const;
    /** Rows that fit whole (at least 1). */
    int visibleRows() const;
    /** Where a row is drawn in the list box; empty when it is scrolled out of view. */
    Rect rowFrame(int index) const;
    /** Up, Down, Page Up, Page Down, Home and End move the selection (and notify kSelectionChanged when it
        moved); false for other keys. */
    bool handleKey(unsigned keySym);

    void onPaint(Canvas& canvas) override;
    void onMouseDown(int button, Point at) override;
    void onMouseWheel(int steps, Point at) override;
    void onScroll(ScrollBar& bar, int request, int trackPosition) override;

private:
    int rowAt(Point at) const;
    void scrollTo(int index);
    void syncBar();
    /** Selects and notifies; false when the handler destroyed this list box. */
    bool select(int index);

    std::vector<std::string> rows;
    int selected = -1;
    int top = 0;
    std::unique_ptr<ScrollBar> bar;
    int lastPressedRow = -1;
    std::chrono::steady_clock::time_point lastPressTime;
};

/** A single-line edit field: its text with a caret, sunken on a white face; the text scrolls sideways to
    keep the caret in view. Typed characters (Latin-1 and Unicode key symbols) go in as UTF-8 at the caret;
    Left, Right, Home, End, BackSpace and Delete edit. Every change notifies kChanged. Keys it does not edit
    (Return, Escape, Tab, arrows up and down) go on to its parent. */
class EditField : public Control {
public:
    static constexpr int kChanged = 0x300; // EN_CHANGE

    using Control::Control;
    /** Replaces the text (no notification) and puts the caret at its end. */
    void setText(const std::string& text);
    /** The caret as a byte offset into the text. */
    std::size_t caret() const { return std::min(caretAt, text().size()); }
    /** Edits with a key as typing it would; false for keys that are not the field's. */
    bool handleKey(unsigned keySym, unsigned character);

    void onPaint(Canvas& canvas) override;
    void onMouseDown(int button, Point at) override;
    void onKeyDown(unsigned keySym, unsigned character) override;

private:
    /** Where the text starts so that the caret is in view. */
    int textOrigin() const;

    std::size_t caretAt = 0;
};


} // namespace platform::x11
