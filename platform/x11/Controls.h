#pragma once

#include "platform/x11/Canvas.h"
#include "platform/x11/Window.h"

#include <memory>
#include <string>

namespace platform::x11 {

class Font;

/** The controls a dialog is made of: child windows with an id that report to their parent window through
    onCommand (and onScroll). Drawn by the layer itself in a plain Windows-like look. */
class Control : public Window {
public:
    Control(Connection& connection, WindowId parent, int controlId, const Rect& frame, std::string text,
            const Font* font);
    int controlId() const { return idNumber; }
    const std::string& text() const { return label; }
    void setText(const std::string& text);

protected:
    const Font* font() const { return textFont; }

private:
    int idNumber;
    std::string label;
    const Font* textFont;
};

/** A static text, left-aligned, wrapped at word ends. */
class StaticText : public Control {
public:
    using Control::Control;
    void onPaint(Canvas& canvas) override;
};

/** A static picture: the image drawn at the top left. */
class Picture : public Control {
public:
    Picture(Connection& connection, WindowId parent, int controlId, const Rect& frame, Image image);
    void onPaint(Canvas& canvas) override;

private:
    Image picture;
};

/** A group box: a frame with its text at the top left. */
class GroupBox : public Control {
public:
    using Control::Control;
    void onPaint(Canvas& canvas) override;
};

/** A push button: a release inside it sends notification kClicked to the parent. */
class PushButton : public Control {
public:
    static constexpr int kClicked = 0; // BN_CLICKED
    using Control::Control;
    void onPaint(Canvas& canvas) override;
    void onMouseDown(int button, Point at) override;
    void onMouseUp(int button, Point at) override;

private:
    bool isPressed = false;
};

/** An automatic check box: a click toggles the check and then notifies the parent (kClicked). */
class CheckBox : public Control {
public:
    using Control::Control;
    bool isChecked() const { return checked; }
    /** Sets the check without notifying. */
    void setChecked(bool isChecked);
    void onPaint(Canvas& canvas) override;
    void onMouseDown(int button, Point at) override;
    void onMouseUp(int button, Point at) override;

private:
    bool checked = false;
    bool isPressed = false;
};

/** A scroll bar with arrows, a track and a thumb. Clicks become requests to the parent's onScroll; the
    parent sets the position (clamped to minimum .. maximum - page + 1, as Windows does). */
class ScrollBar : public Control {
public:
    enum class Orientation { horizontal, vertical };
    /** The scroll requests, with Windows' numbers (SB_LINEUP ...). */
    enum Request { kLineUp = 0, kLineDown = 1, kPageUp = 2, kPageDown = 3, kThumbPosition = 4,
                   kThumbTrack = 5, kTop = 6, kBottom = 7, kEndScroll = 8 };
    struct Info {
        int minimum = 0;
        int maximum = 0;
        int page = 0;
        int position = 0;
    };

    ScrollBar(Connection& connection, WindowId parent, Orientation orientation, const Rect& frame);
    Orientation orientation() const { return direction; }
    Info info() const { return state; }
    /** Clamps the position; repaints when asked. */
    void setInfo(const Info& info, bool isRedrawn = true);
    /** Sets the clamped position and answers it. */
    int setPosition(int position);
    /** The width of a vertical bar (and the height of a horizontal one), and of its arrow buttons. */
    static int thickness();

    void onPaint(Canvas& canvas) override;
    void onMouseDown(int button, Point at) override;
    void onMouseUp(int button, Point at) override;
    void onMouseMove(Point at) override;

private:
    Orientation direction;
    Info state;
    bool isDragging = false;
};

} // namespace platform::x11
