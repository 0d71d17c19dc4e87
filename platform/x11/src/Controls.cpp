/*
 * Draws and runs a set of child controls on X11 in the classic Windows look: text, pictures, group
 * boxes, buttons, check boxes, scroll bars, lists and edit fields. Mouse, key and timer events
 * change a control's own state and call invalidate(); onPaint then draws the whole control from
 * that state. News for the parent goes to its onCommand through notifyParent, or to its onScroll
 * through ScrollBar::request. The parent may destroy the control inside either call, so both
 * report whether it still exists, and state is updated before they are made. A list owns a scroll
 * bar and is itself that bar's parent.
 */
#include "platform/x11/Controls.h"

#include "platform/x11/Connection.h"
#include "platform/x11/Font.h"
#include "platform/x11/KeyText.h"

#include <X11/keysym.h>

#include <algorithm>
#include <cstdlib>
#include <cstdint>
#include <utility>

namespace platform::x11 {
namespace {

constexpr Colour kFace = 0xF0F0F0;
constexpr Colour kText = 0x000000;
constexpr Colour kHighlight = 0xFFFFFF;
constexpr Colour kLight = 0xE3E3E3;
constexpr Colour kShadow = 0xA0A0A0;
constexpr Colour kDarkShadow = 0x696969;
constexpr Colour kGreyText = 0xA0A0A0;
constexpr Colour kBoxInside = 0xFFFFFF;
constexpr Colour kTrack = 0xDCDCDC;

constexpr int kLeftButton = 1;
constexpr int kCheckSize = 13; // the check box's square
constexpr int kCheckGap = 4;   // between the square and the text
constexpr int kGroupTextLeft = 8;
// Keeps the thumb large enough to grab when the page is a tiny share of the range.
constexpr int kMinimumThumb = 8;
constexpr int kScrollThickness = 16;
constexpr int kRepeatTimer = 1;
// A held arrow or track waits this long after its first step, then steps once per kRepeatInterval
// until released.
constexpr auto kRepeatDelay = std::chrono::milliseconds{350};
constexpr auto kRepeatInterval = std::chrono::milliseconds{50};

// Width and height are raised to at least 1, because X refuses to create a window with a zero
// dimension.
WindowStyle controlStyle(WindowId parent, const Rect& frame) {
    WindowStyle style;
    style.parent = parent;
    style.frame = Rect::at(frame.left, frame.top, std::max(frame.width(), 1), std::max(frame.height(), 1));
    style.background = kFace;
    return style;
}

/** As Windows shows a control's text: "&&" is one '&', a lone '&' marks the mnemonic and is not shown. */
std::string withoutMnemonics(const std::string& text) {
    std::string shown;
    shown.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '&') {
            shown += text[i];
        } else if (i + 1 < text.size()) {
            // A '&' that ends the text has no character to mark, so it fails the test above and is
            // dropped.
            shown += text[++i]; // the character after the mark, '&' itself for "&&"
        }
    }
    return shown;
}

// In UTF-8 every byte after the first of a character has the bit pattern 10xxxxxx.
bool isContinuationByte(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// Gives the byte offset just after the character that starts at the given offset, which must be
// below text.size(). For a two-byte character at 0 it returns 2, so callers never cut a character
// in half.
std::size_t nextCharacter(const std::string& text, std::size_t at) {
    ++at;
    while (at < text.size() && isContinuationByte(text[at]))
        ++at;
    return at;
}

std::string trimmedRight(std::string line) {
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t'))
        line.pop_back();
    return line;
}

// Appends the paragraph to lines, broken to fit width, with at least one line even when it is
// empty. With room for five equal characters, "one two three" overflows at the 'w', goes back to
// the break after "one ", and ends up as "one", "two", "three".
void wrapParagraph(const Font& font, const std::string& paragraph, int width,
                   std::vector<std::string>& lines) {
    if (paragraph.empty()) {
        lines.emplace_back();
        return;
    }
    std::size_t start = 0;
    while (start < paragraph.size()) {
        std::size_t end = start;
        std::size_t lastBreak = std::string::npos; // just after the last space that fits
        bool overflows = false;
        while (end < paragraph.size()) {
            const std::size_t next = nextCharacter(paragraph, end);
            // The whole run from start is measured each time rather than adding up single
            // characters. The end > start test lets one character through however narrow the width
            // is; without it a width of 0 would never advance and the loop would not end.
            if (end > start && font.textWidth(paragraph.substr(start, next - start)) > width) {
                overflows = true;
                break;
            }
            if (paragraph[end] == ' ' || paragraph[end] == '\t') lastBreak = next;
            end = next;
        }
        if (!overflows) {
            lines.push_back(trimmedRight(paragraph.substr(start)));
            return;
        }
        // If the overflowing character is itself a blank, the word before it fits and the cut is
        // right here. Otherwise the cut goes back to the last break, or stays in the middle of a
        // word that is wider than the line.
        std::size_t cut = end;
        if (paragraph[end] != ' ' && paragraph[end] != '\t' && lastBreak != std::string::npos)
            cut = lastBreak;
        lines.push_back(trimmedRight(paragraph.substr(start, cut - start)));
        // Blanks at a break belong to neither line: trimmedRight takes them off the end of one,
        // and this skip takes them off the start of the next.
        start = cut;
        while (start < paragraph.size() && (paragraph[start] == ' ' || paragraph[start] == '\t'))
            ++start;
    }
}

/** The Windows-classic raised edge (a button, a thumb), or the pressed one. */
void drawButtonFace(Canvas& canvas, const Rect& area, bool isPressed) {
    canvas.fill(area, kFace);
    // Below two pixels either way there is no room for separate light and dark edges, so the plain
    // fill stands.
    if (area.width() < 2 || area.height() < 2) return;
    // Rect's right and bottom lie one past the last pixel, while the lines need the last pixel
    // itself.
    const int right = area.right - 1;
    const int bottom = area.bottom - 1;
    if (isPressed) {
        canvas.frame(area, kDarkShadow);
        if (area.width() > 2 && area.height() > 2)
            canvas.frame({area.left + 1, area.top + 1, area.right - 1, area.bottom - 1}, kShadow);
        return;
    }
    canvas.line({area.left, area.top}, {right, area.top}, kLight);
    canvas.line({area.left, area.top}, {area.left, bottom}, kLight);
    // The dark edges come after the light ones, so the corners they share end up dark.
    canvas.line({area.left, bottom}, {right, bottom}, kDarkShadow);
    canvas.line({right, area.top}, {right, bottom}, kDarkShadow);
    if (area.width() > 3 && area.height() > 3) {
        canvas.line({area.left + 1, area.top + 1}, {right - 1, area.top + 1}, kHighlight);
        canvas.line({area.left + 1, area.top + 1}, {area.left + 1, bottom - 1}, kHighlight);
        canvas.line({area.left + 1, bottom - 1}, {right - 1, bottom - 1}, kShadow);
        canvas.line({right - 1, area.top + 1}, {right - 1, bottom - 1}, kShadow);
    }
}

/** A line of text centred vertically in area, starting at x. */
void drawLine(Canvas& canvas, const Font* font, int x, const Rect& area, const std::string& text,
              Colour colour) {
    if (font == nullptr || text.empty()) return;
    // Centres the font's full height, then goes down by the ascent, since text is placed by its
    // baseline. In an area 25 high, a font of height 13 and ascent 10 starts at 6 and has its
    // baseline at 16.
    const int baseline = area.top + (area.height() - font->height()) / 2 + font->ascent();
    canvas.text(*font, {x, baseline}, text, colour);
}

enum class Pointing { up, down, left, right };

/** A small filled triangle pointing one way, centred in area. */
void drawArrow(Canvas& canvas, const Rect& area, Pointing pointing, Colour colour) {
    // The triangle is as many lines deep as a quarter of the shorter side, and at least 2. In a 16
    // by 16 area that is 4 lines, 1, 3, 5 and 7 pixels long from the tip; pointing up, they lie at
    // y = 6 to 9.
    const int size = std::max(2, std::min(area.width(), area.height()) / 4);
    const int centreX = area.left + area.width() / 2;
    const int centreY = area.top + area.height() / 2;
    for (int i = 0; i < size; ++i) {
        switch (pointing) {
        case Pointing::up:
            canvas.line({centreX - i, centreY - size / 2 + i}, {centreX + i, centreY - size / 2 + i}, colour);
            break;
        case Pointing::down:
            canvas.line({centreX - i, centreY + size / 2 - i}, {centreX + i, centreY + size / 2 - i}, colour);
            break;
        case Pointing::left:
            canvas.line({centreX - size / 2 + i, centreY - i}, {centreX - size / 2 + i, centreY + i}, colour);
            break;
        case Pointing::right:
            canvas.line({centreX + size / 2 - i, centreY - i}, {centreX + size / 2 - i, centreY + i}, colour);
            break;
        }
    }
}

/** value * numerator / denominator rounded half away from zero, as Windows' MulDiv; 0 for a zero divisor. */
int scale(int value, int numerator, int denominator) {
    if (denominator == 0) return 0;
    // The product of two ints can exceed an int, so the work is done in 64 bits.
    const std::int64_t product = static_cast<std::int64_t>(value) * numerator;
    const std::int64_t magnitude = product < 0 ? -product : product;
    const std::int64_t divisor = denominator < 0 ? -static_cast<std::int64_t>(denominator) : denominator;
    // Adding half the divisor to the magnitude rounds to nearest, and the sign is put back
    // afterwards so that negative values round the same way. For 45 * 151 / 90 this is (6795 + 45)
    // / 90 = 76, where the exact value is 75.5.
    const std::int64_t quotient = (magnitude + divisor / 2) / divisor;
    return static_cast<int>((product < 0) != (denominator < 0) ? -quotient : quotient);
}

// The last position at which a full page still ends on the maximum: for 0 to 99 with a page of 10
// it is 90. A page of 0 counts as 1, so the maximum itself can be reached.
int highestPosition(const ScrollBar::Info& info) {
    return std::max(info.minimum, info.maximum - std::max(info.page, 1) + 1);
}

} // namespace

// Control

Control::Control(Connection& connection, WindowId parent, int controlId, const Rect& frame, std::string text,
                 const Font* font)
    : Window(connection, controlStyle(parent, frame)), idNumber(controlId), label(std::move(text)),
      textFont(font) {}

void Control::setText(const std::string& text) {
    // The same text again causes no repaint. Setting text from code does not notify the parent
    // either.
    if (text == label) return;
    label = text;
    invalidate();
}

// Says whether the id still leads to this very object. The pointer is only compared, never
// followed, so a control that has already been destroyed may be passed.
bool Control::isAlive(Connection& connection, WindowId window, const Control* control) {
    return window != 0 && connection.find(window) == control;
}

// Returns false when the parent destroyed this control while handling the notification; the caller
// must then return without touching a member. Without a parent nothing has run, so the control is
// still there.
bool Control::notifyParent(int notification) {
    Window* parent = parentWindow();
    if (parent == nullptr) return true;
    // The connection and id are copied out first, because after onCommand returns the members may
    // no longer exist.
    Connection& link = connection();
    const WindowId self = id();
    parent->onCommand(idNumber, notification);
    return isAlive(link, self, this);
}

// A control with no use for keys passes them up, so the parent sees them whichever child has the
// focus.
void Control::onKeyDown(unsigned keySym, unsigned character) {
    if (Window* parent = parentWindow()) parent->onKeyDown(keySym, character);
}

// StaticText

std::vector<std::string> StaticText::wrapLines(const Font& font, const std::string& text, int width) {
    // Each '\n' starts a new paragraph, and each paragraph is wrapped on its own. Empty text gives
    // one empty line, and text ending in '\n' gives an empty last line.
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = text.find('\n', start);
        std::string paragraph =
            text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        // Text with "\r\n" line ends leaves the '\r' at the end of the paragraph, where it would
        // be measured and drawn.
        if (!paragraph.empty() && paragraph.back() == '\r') paragraph.pop_back();
        wrapParagraph(font, paragraph, width, lines);
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return lines;
}

void StaticText::onPaint(Canvas& canvas) {
    canvas.fill(Rect::at(0, 0, clientSize().width, clientSize().height), kFace);
    const Font* shownFont = font();
    if (shownFont == nullptr) return;
    const std::vector<std::string> lines =
        wrapLines(*shownFont, withoutMnemonics(text()), clientSize().width);
    int baseline = shownFont->ascent();
    for (const std::string& line : lines) {
        // Stops at the first line whose top is at or below the bottom edge. A line that is only
        // partly inside is still drawn.
        if (baseline - shownFont->ascent() >= clientSize().height) break;
        canvas.text(*shownFont, {0, baseline}, line, kText);
        baseline += shownFont->height();
    }
}

// Picture

namespace {
/** An image whose pixels do not match its size is refused (shown as nothing), never read past its end. */
Image checkedImage(Image image) {
    // Both sizes must be positive before they are converted to size_t, where a negative one would
    // turn into a huge number. A 4 by 3 image needs exactly 12 pixels.
    const bool isWhole =
        image.width > 0 && image.height > 0 &&
        image.pixels.size() == static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height);
    return isWhole ? std::move(image) : Image{};
}
} // namespace

Picture::Picture(Connection& connection, WindowId parent, int controlId, const Rect& frame, Image image)
    : Control(connection, parent, controlId, frame, {}, nullptr), picture(checkedImage(std::move(image))) {}

void Picture::onPaint(Canvas& canvas) {
    canvas.fill(Rect::at(0, 0, clientSize().width, clientSize().height), kFace);
    if (!picture.pixels.empty()) canvas.drawImage(picture, {0, 0});
}

// GroupBox

GroupBox::GroupBox(Connection& connection, WindowId parent, int controlId, const Rect& frame,
                   std::string text, const Font* font)
    : Control(connection, parent, controlId, frame, std::move(text), font) {
    // onPaint fills the whole frame, not just the edge, so the box has to lie beneath the controls
    // it surrounds or it would cover them.
    lower();
}

void GroupBox::onPaint(Canvas& canvas) {
    const Size size = clientSize();
    canvas.fill(Rect::at(0, 0, size.width, size.height), kFace);
    const Font* shownFont = font();
    // The top edge runs through the middle of the caption: with a font 14 high it lies at y = 7.
    // Without a font it lies at the very top.
    const int top = shownFont != nullptr ? shownFont->height() / 2 : 0;
    // An etched edge: a shadow line with a highlight one pixel below and right of it.
    canvas.frame({1, top + 1, size.width, size.height}, kHighlight);
    canvas.frame({0, top, size.width - 1, size.height - 1}, kShadow);
    const std::string shown = withoutMnemonics(text());
    if (shownFont == nullptr || shown.empty()) return;
    const int width = shownFont->textWidth(shown);
    // Clears a gap in the edge that reaches two pixels past the caption on both sides. It has to
    // come after the frames and before the text.
    canvas.fill(Rect::at(kGroupTextLeft - 2, 0, width + 4, shownFont->height()), kFace);
    canvas.text(*shownFont, {kGroupTextLeft, shownFont->ascent()}, shown, kText);
}

// PushButton

void PushButton::onPaint(Canvas& canvas) {
    const Size size = clientSize();
    const Rect area = Rect::at(0, 0, size.width, size.height);
    drawButtonFace(canvas, area, isPressed);
    const Font* shownFont = font();
    if (shownFont == nullptr) return;
    const std::string shown = withoutMnemonics(text());
    // The text moves with the face when pressed, as Windows' does.
    const int shift = isPressed ? 1 : 0;
    const int x = (size.width - shownFont->textWidth(shown)) / 2 + shift;
    drawLine(canvas, shownFont, x, {0, shift, size.width, size.height + shift}, shown, kText);
}

// isHeld lasts from the press until the left button is released, wherever the pointer goes.
// isPressed is only the look, and follows whether the pointer is over the button.
void PushButton::onMouseDown(int button, Point) {
    if (button != kLeftButton) return;
    isHeld = true;
    isPressed = true;
    invalidate();
}

void PushButton::onMouseMove(Point at) {
    if (!isHeld) return;
    const bool isOver = Rect::at(0, 0, clientSize().width, clientSize().height).contains(at);
    // Repaints only when the pointer crosses the border, not on every move inside or outside.
    if (isOver == isPressed) return;
    isPressed = isOver;
    invalidate();
}

void PushButton::onMouseUp(int button, Point at) {
    if (button != kLeftButton || !isHeld) return;
    // The state is reset before the parent is told, since its handler may destroy the button. A
    // release outside resets the button too but sends no click, which lets the user back out of a
    // press.
    isHeld = false;
    isPressed = false;
    invalidate();
    if (Rect::at(0, 0, clientSize().width, clientSize().height).contains(at)) notifyParent(kClicked);
}

// CheckBox

void CheckBox::setChecked(bool isChecked) {
    // Only a change repaints. The parent is not notified here, so its handler can call this
    // without setting off another notification.
    if (checked == isChecked) return;
    checked = isChecked;
    invalidate();
}

void CheckBox::onPaint(Canvas& canvas) {
    const Size size = clientSize();
    canvas.fill(Rect::at(0, 0, size.width, size.height), kFace);
    // Centres the square beside the text: in a control 25 high it starts at (25 - 13) / 2 = 6.
    const int top = (size.height - kCheckSize) / 2;
    const Rect box = Rect::at(0, top, kCheckSize, kCheckSize);
    // While pressed, the inside takes the face colour; the check itself changes only on release.
    canvas.fill(box, isPressed ? kFace : kBoxInside);
    canvas.line({box.left, box.top}, {box.right - 1, box.top}, kShadow);
    canvas.line({box.left, box.top}, {box.left, box.bottom - 1}, kShadow);
    canvas.line({box.left + 1, box.top + 1}, {box.right - 2, box.top + 1}, kDarkShadow);
    canvas.line({box.left + 1, box.top + 1}, {box.left + 1, box.bottom - 2}, kDarkShadow);
    canvas.line({box.left, box.bottom - 1}, {box.right - 1, box.bottom - 1}, kHighlight);
    canvas.line({box.right - 1, box.top}, {box.right - 1, box.bottom - 1}, kHighlight);
    if (checked) {
        // A tick three pixels thick: down to the lower left, then up to the upper right.
        for (int thickness = 0; thickness < 3; ++thickness) {
            canvas.line({box.left + 3, box.top + 5 + thickness}, {box.left + 5, box.top + 7 + thickness},
                        kText);
            canvas.line({box.left + 5, box.top + 7 + thickness}, {box.left + 9, box.top + 3 + thickness},
                        kText);
        }
    }
    drawLine(canvas, font(), kCheckSize + kCheckGap, Rect::at(0, 0, size.width, size.height),
             withoutMnemonics(text()), kText);
}

void CheckBox::onMouseDown(int button, Point) {
    if (button != kLeftButton) return;
    isHeld = true;
    isPressed = true;
    invalidate();
}

void CheckBox::onMouseMove(Point at) {
    if (!isHeld) return;
    const bool isOver = Rect::at(0, 0, clientSize().width, clientSize().height).contains(at);
    if (isOver == isPressed) return;
    isPressed = isOver;
    invalidate();
}

void CheckBox::onMouseUp(int button, Point at) {
    if (button != kLeftButton || !isHeld) return;
    isHeld = false;
    isPressed = false;
    invalidate();
    // Released outside, the box keeps its old check and the parent hears nothing.
    if (!Rect::at(0, 0, clientSize().width, clientSize().height).contains(at)) return;
    // Toggled first, so that the parent reads the new check in its handler.
    checked = !checked;
    notifyParent(PushButton::kClicked);
}

// ScrollBar

ScrollBar::ScrollBar(Connection& connection, WindowId parent, Orientation orientation, const Rect& frame)
    : Control(connection, parent, -1, frame, {}, nullptr), direction(orientation) {}

int ScrollBar::thickness() {
    return kScrollThickness;
}

// Brings the values into a consistent state before storing them: maximum not below minimum, page
// within the range, position within what the page leaves. The parent is not notified, so it can
// call this from its own onScroll.
void ScrollBar::setInfo(const Info& info, bool isRedrawn) {
    Info clamped = info;
    clamped.maximum = std::max(info.maximum, info.minimum);
    // Computed in 64 bits, since the span from a very low minimum to a very high maximum does not
    // fit in an int. The clamped page does fit, because it is never above the larger of info.page
    // and 0.
    const std::int64_t range = static_cast<std::int64_t>(clamped.maximum) - clamped.minimum + 1;
    clamped.page = static_cast<int>(std::clamp<std::int64_t>(info.page, 0, range));
    // Has to follow the clamping of maximum and page, since highestPosition depends on both. With
    // the page no larger than the range, the upper bound cannot fall below the minimum, as
    // std::clamp requires.
    clamped.position = std::clamp(info.position, clamped.minimum, highestPosition(clamped));
    if (clamped.minimum == state.minimum && clamped.maximum == state.maximum && clamped.page == state.page &&
        clamped.position == state.position)
        return;
    state = clamped;
    if (isRedrawn) invalidate();
}

// Returns the position actually stored, which may differ from the one asked for: with 0 to 99 and
// a page of 10, asking for 95 gives 90.
int ScrollBar::setPosition(int position) {
    Info info = state;
    info.position = position;
    setInfo(info);
    return state.position;
}

int ScrollBar::along(Point at) const {
    return direction == Orientation::vertical ? at.y : at.x;
}

// Works out where the parts lie along the bar; onPaint, partAt and the drag all use it, so what is
// drawn and what is hit agree. A thumbLength of 0 means there is no thumb. A bar 16 wide and 200
// high has arrows of 16 and a track from 16 to 184.
ScrollBar::Layout ScrollBar::layout() const {
    const Size size = clientSize();
    Layout parts;
    parts.length = direction == Orientation::vertical ? size.height : size.width;
    const int across = direction == Orientation::vertical ? size.width : size.height;
    // Arrows are square unless the bar is too short for two of them; then each takes half. A bar
    // 16 wide and 20 long gets two arrows of 10 and no track.
    parts.arrow = std::min(across, parts.length / 2);
    parts.trackStart = parts.arrow;
    parts.trackEnd = parts.length - parts.arrow;
    const int track = parts.trackEnd - parts.trackStart;
    const int highest = highestPosition(state);
    if (highest <= state.minimum) return parts; // nothing to scroll: no thumb

    const int range = state.maximum - state.minimum + 1;
    // The thumb's share of the track is the page's share of the range: a track of 168 with a page
    // of 10 in 0 to 99 gives 16.8, rounded to 17. A page of 0 gives no proportion, so the thumb is
    // as long as the bar is thick.
    int thumb = state.page == 0 ? across : scale(track, state.page, range);
    thumb = std::max(thumb, kMinimumThumb);
    if (thumb >= track) return parts; // no room for a thumb: the arrows alone

    parts.thumbLength = thumb;
    const int position = isDragging ? dragPosition : state.position;
    // During a drag the thumb follows the pointer, not the stored position, so it moves smoothly
    // even where one position spans many pixels. It keeps the offset at which it was grabbed and
    // stays inside the track.
    if (isDragging) {
        parts.thumbStart = std::clamp(along(pointer) - grabOffset, parts.trackStart, parts.trackEnd - thumb);
    } else {
        // The thumb can travel track - thumb pixels over the positions from minimum to highest.
        // With a track of 168, a thumb of 17 and a highest position of 90, position 45 starts at
        // 16 + 76 = 92.
        parts.thumbStart =
            parts.trackStart + scale(position - state.minimum, track - thumb, highest - state.minimum);
    }
    return parts;
}

ScrollBar::Part ScrollBar::partAt(Point at) const {
    const Size size = clientSize();
    if (!Rect::at(0, 0, size.width, size.height).contains(at)) return Part::none;
    const Layout parts = layout();
    const int place = along(at);
    if (place < parts.trackStart) return Part::lineUp;
    if (place >= parts.trackEnd) return Part::lineDown;
    // Without a thumb the track has no two sides to page towards, so it counts as no part.
    if (parts.thumbLength == 0) return Part::none;
    if (place < parts.thumbStart) return Part::pageUp;
    if (place >= parts.thumbStart + parts.thumbLength) return Part::pageDown;
    return Part::thumb;
}

int ScrollBar::lastPosition() const {
    return highestPosition(state);
}

// Like notifyParent, but through the parent's onScroll. It returns false when the parent destroyed
// the bar meanwhile, and the caller must then not touch a member.
bool ScrollBar::request(int scrollRequest, int trackPosition) {
    Window* parent = parentWindow();
    if (parent == nullptr) return true;
    Connection& link = connection();
    const WindowId self = id();
    parent->onScroll(*this, scrollRequest, trackPosition);
    return isAlive(link, self, this);
}

// Sends one step for the held arrow or side of the track. The bar does not move itself: the parent
// answers by setting a new position, and the next call measures against that.
bool ScrollBar::repeatHeldPart() {
    if (partAt(pointer) != heldPart) return true; // off the part (or the thumb reached the pointer): wait
    switch (heldPart) {
    case Part::lineUp:
        return request(kLineUp, state.position);
    case Part::lineDown:
        return request(kLineDown, state.position);
    case Part::pageUp:
        return request(kPageUp, state.position);
    case Part::pageDown:
        return request(kPageDown, state.position);
    case Part::none:
    case Part::thumb:
        break;
    }
    return true;
}

void ScrollBar::onPaint(Canvas& canvas) {
    const Size size = clientSize();
    canvas.fill(Rect::at(0, 0, size.width, size.height), kTrack);
    const Layout parts = layout();
    const bool isVertical = direction == Orientation::vertical;
    const auto span = [&](int start, int length) {
        return isVertical ? Rect::at(0, start, size.width, length) : Rect::at(start, 0, length, size.height);
    };
    // With nothing to scroll, the arrows are grey and onMouseDown ignores presses.
    const bool isScrollable = lastPosition() > state.minimum;
    const Colour arrowColour = isScrollable ? kText : kGreyText;

    const Rect first = span(0, parts.arrow);
    const Rect second = span(parts.trackEnd, parts.length - parts.trackEnd);
    // An arrow looks pressed only while it is held and the pointer is over it; moving off it also
    // pauses the repeat in repeatHeldPart.
    drawButtonFace(canvas, first, heldPart == Part::lineUp && partAt(pointer) == Part::lineUp);
    drawButtonFace(canvas, second, heldPart == Part::lineDown && partAt(pointer) == Part::lineDown);
    drawArrow(canvas, first, isVertical ? Pointing::up : Pointing::left, arrowColour);
    drawArrow(canvas, second, isVertical ? Pointing::down : Pointing::right, arrowColour);

    if (heldPart == Part::pageUp || heldPart == Part::pageDown) {
        // The held side of the track darkens, as Windows shows it.
        const Rect held = heldPart == Part::pageUp
                              ? span(parts.trackStart, parts.thumbStart - parts.trackStart)
                              : span(parts.thumbStart + parts.thumbLength,
                                     parts.trackEnd - parts.thumbStart - parts.thumbLength);
        if (partAt(pointer) == heldPart) canvas.fill(held, kDarkShadow);
    }
    if (parts.thumbLength > 0) drawButtonFace(canvas, span(parts.thumbStart, parts.thumbLength), false);
}

void ScrollBar::onMouseDown(int button, Point at) {
    // A press while a part is already held is ignored, so the held part cannot change before its
    // release.
    if (button != kLeftButton || heldPart != Part::none) return;
    pointer = at;
    const Part part = partAt(at);
    if (part == Part::none || lastPosition() <= state.minimum) return;
    heldPart = part;
    invalidate();
    if (part == Part::thumb) {
        // The layout is taken before isDragging is set, so thumbStart still comes from the stored
        // position. Once set, layout() would work from grabOffset, which is not yet known. A thumb
        // starting at 92 and pressed at 100 gives an offset of 8.
        const Layout parts = layout();
        isDragging = true;
        grabOffset = along(at) - parts.thumbStart;
        dragPosition = state.position;
        return;
    }
    isRepeating = false;
    // The timer starts before the first step, because the parent may destroy the bar while
    // handling that step.
    setTimer(kRepeatTimer, kRepeatDelay);
    repeatHeldPart();
}

void ScrollBar::onMouseMove(Point at) {
    if (heldPart == Part::none) return;
    pointer = at;
    if (!isDragging) {
        invalidate(); // the pressed look follows the pointer on and off the held part
        return;
    }
    const Layout parts = layout();
    const int track = parts.trackEnd - parts.trackStart;
    const int highest = lastPosition();
    // The inverse of the placing in layout(): a thumb at 92 on a track starting at 16 gives 76 *
    // 90 / 151, which rounds to position 45. layout() keeps the thumb shorter than the track, but
    // gives 0 for its length if there is nothing to scroll.
    const int position = state.minimum + scale(parts.thumbStart - parts.trackStart, highest - state.minimum,
                                               track - parts.thumbLength);
    invalidate();
    // Several pixels can map to one position, so the parent is told only when the position
    // changes.
    if (position == dragPosition) return;
    dragPosition = position;
    request(kThumbTrack, position);
}

void ScrollBar::onMouseUp(int button, Point at) {
    if (button != kLeftButton || heldPart == Part::none) return;
    pointer = at;
    // The drag's outcome is saved before the fields are reset, and they are reset before any
    // request, so the parent meets a bar that is no longer held.
    const bool wasDragging = isDragging;
    const int position = dragPosition;
    heldPart = Part::none;
    isDragging = false;
    killTimer(kRepeatTimer);
    invalidate();
    // A finished drag reports its final position first. If the parent destroys the bar in answer,
    // kEndScroll is not sent, as even reading state would be wrong.
    if (wasDragging && !request(kThumbPosition, position)) return;
    request(kEndScroll, state.position);
}

void ScrollBar::onTimer(int timerId) {
    if (timerId != kRepeatTimer) return;
    // A tick that arrives after the release, or during a drag, only stops the timer.
    if (heldPart == Part::none || isDragging) {
        killTimer(kRepeatTimer);
        return;
    }
    // The first tick ends the long initial delay and sets the same timer to the short interval.
    if (!isRepeating) {
        isRepeating = true;
        setTimer(kRepeatTimer, kRepeatInterval);
    }
    repeatHeldPart();
}

// ListBox

namespace {

constexpr Colour kSelectionFace = 0x0078D7;
constexpr Colour kSelectedText = 0xFFFFFF;
constexpr int kSunkenEdge = 2;
constexpr int kRowPadding = 2;
// Used by a list without a font, so that dividing by the row height stays possible.
constexpr int kFallbackRowHeight = 16;
constexpr int kRowsPerNotch = 3;
constexpr int kTextInset = 3;

/** The Windows-classic sunken edge of a list or an edit field, two pixels wide. */
void drawSunkenEdge(Canvas& canvas, const Rect& area) {
    // Two rings, each dark at the top and left and light at the bottom and right. Both callers
    // draw them only when width and height are above 4, so the rings leave some inside.
    const int right = area.right - 1;
    const int bottom = area.bottom - 1;
    canvas.line({area.left, area.top}, {right, area.top}, kShadow);
    canvas.line({area.left, area.top}, {area.left, bottom}, kShadow);
    canvas.line({area.left, bottom}, {right, bottom}, kHighlight);
    canvas.line({right, area.top}, {right, bottom}, kHighlight);
    canvas.line({area.left + 1, area.top + 1}, {right - 1, area.top + 1}, kDarkShadow);
    canvas.line({area.left + 1, area.top + 1}, {area.left + 1, bottom - 1}, kDarkShadow);
    canvas.line({area.left + 1, bottom - 1}, {right - 1, bottom - 1}, kLight);
    canvas.line({right - 1, area.top + 1}, {right - 1, bottom - 1}, kLight);
}

} // namespace

ListBox::ListBox(Connection& connection, WindowId parent, int controlId, const Rect& frame, const Font* font)
    : Control(connection, parent, controlId, frame, {}, font) {
    const Size size = clientSize();
    const int barHeight = std::max(size.height - 2 * kSunkenEdge, 1);
    // The bar's parent is this list's own window, so its requests arrive in ListBox::onScroll.
    bar = std::make_unique<ScrollBar>(
        connection, id(), ScrollBar::Orientation::vertical,
        Rect::at(std::max(size.width - kSunkenEdge - ScrollBar::thickness(), 0), kSunkenEdge,
                 ScrollBar::thickness(), barHeight));
    syncBar();
}

ListBox::~ListBox() {
    // The bar is a child of this window, so it is destroyed while the window still exists.
    bar.reset();
}

int ListBox::rowHeight() const {
    return font() != nullptr ? font()->height() + kRowPadding : kFallbackRowHeight;
}

int ListBox::visibleRows() const {
    // Counts whole rows only, but at least 1, so paging and scrolling have a page to work with. A
    // list 100 high with rows of 16 shows (100 - 4) / 16 = 6.
    return std::max(1, (clientSize().height - 2 * kSunkenEdge) / rowHeight());
}

// New items start from scratch: nothing selected, scrolled to the top, and no earlier press left
// that could pair up into a double click on a different item. The parent is not notified.
void ListBox::setItems(std::vector<std::string> items) {
    rows = std::move(items);
    selected = -1;
    top = 0;
    lastPressedRow = -1;
    syncBar();
    invalidate();
}

void ListBox::setSelection(int index) {
    const int count = static_cast<int>(rows.size());
    const int chosen = index >= 0 && index < count ? index : -1;
    // Done before the comparison below, so choosing the row that is already selected still scrolls
    // it into view. An index out of range clears the selection without scrolling.
    if (chosen >= 0) scrollTo(chosen);
    if (chosen == selected) return;
    selected = chosen;
    invalidate();
}

// Gives the row's place in the window, or an empty Rect when the index is invalid or scrolled out
// of view. With top at 4 and rows of 16, index 6 is the third shown and spans y = 34 to 50.
Rect ListBox::rowFrame(int index) const {
    const int shown = index - top;
    if (index < 0 || index >= static_cast<int>(rows.size()) || shown < 0 || shown >= visibleRows()) return {};
    const int right = clientSize().width - kSunkenEdge - ScrollBar::thickness();
    return {kSunkenEdge, kSunkenEdge + shown * rowHeight(), right, kSunkenEdge + (shown + 1) * rowHeight()};
}

// The inverse of rowFrame: y = 40 with top at 4 and rows of 16 is 4 + 38 / 16 = 6. The edge, the
// scroll bar and the space below the last whole row give -1.
int ListBox::rowAt(Point at) const {
    const int right = clientSize().width - kSunkenEdge - ScrollBar::thickness();
    if (at.x < kSunkenEdge || at.x >= right || at.y < kSunkenEdge) return -1;
    const int index = top + (at.y - kSunkenEdge) / rowHeight();
    return index < static_cast<int>(rows.size()) && (at.y - kSunkenEdge) / rowHeight() < visibleRows() ? index
                                                                                                       : -1;
}

// Scrolls just as far as needed to show the row. With 6 visible rows and top at 0, row 9 moves top
// to 4, so it becomes the last one shown; a row already in view moves nothing.
void ListBox::scrollTo(int index) {
    const int page = visibleRows();
    int newTop = top;
    if (index < newTop) newTop = index;
    if (index >= newTop + page) newTop = index - page + 1;
    newTop = std::clamp(newTop, 0, std::max(0, static_cast<int>(rows.size()) - page));
    if (newTop == top) return;
    top = newTop;
    syncBar();
    invalidate();
}

void ListBox::syncBar() {
    if (bar == nullptr) return;
    // With the last index as maximum and the visible rows as page, the bar's highest position
    // equals the largest top used here: for 20 rows with 6 visible, 19 - 6 + 1 = 14 = 20 - 6.
    bar->setInfo({0, std::max(0, static_cast<int>(rows.size()) - 1), visibleRows(), top});
}

// A selection made by the user: unlike setSelection it notifies the parent, even if the row was
// already selected. It returns false when the list is gone.
bool ListBox::select(int index) {
    setSelection(index);
    return notifyParent(kSelectionChanged);
}

// Returns true for a key the list uses, even when the list is empty or the selection is already at
// its end, and false for a key left to the caller.
bool ListBox::handleKey(unsigned keySym) {
    const int count = static_cast<int>(rows.size());
    int to = selected;
    switch (keySym) {
    case XK_Up:
    case XK_KP_Up:
        to = selected < 0 ? 0 : selected - 1;
        break;
    case XK_Down:
    case XK_KP_Down:
        to = selected + 1;
        break;
    case XK_Page_Up:
    case XK_KP_Page_Up:
        // One row less than a page, so a row of the old view stays in sight. The target may fall
        // outside the list here; it is clamped below.
        to = selected - (visibleRows() - 1);
        break;
    case XK_Page_Down:
    case XK_KP_Page_Down:
        to = selected + (visibleRows() - 1);
        break;
    case XK_Home:
    case XK_KP_Home:
        to = 0;
        break;
    case XK_End:
    case XK_KP_End:
        to = count - 1;
        break;
    default:
        return false;
    }
    if (count == 0) return true;
    to = std::clamp(to, 0, count - 1);
    // Nothing may touch a member after this, since the parent may have destroyed the list.
    if (to != selected) select(to);
    return true;
}

void ListBox::onPaint(Canvas& canvas) {
    const Size size = clientSize();
    const Rect area = Rect::at(0, 0, size.width, size.height);
    canvas.fill(area, kBoxInside);
    if (size.width > 4 && size.height > 4) drawSunkenEdge(canvas, area);
    const Font* shownFont = font();
    for (int index = top; index < static_cast<int>(rows.size()); ++index) {
        const Rect row = rowFrame(index);
        // rowFrame turns empty after the last whole visible row, which ends the loop.
        if (row.isEmpty()) break;
        const bool isSelected = index == selected;
        if (isSelected) canvas.fill(row, kSelectionFace);
        // Rows are clipped at the scroll bar: a long name ends there rather than under it.
        canvas.setClip(row);
        drawLine(canvas, shownFont, row.left + kTextInset, row, rows[static_cast<std::size_t>(index)],
                 isSelected ? kSelectedText : kText);
        // Clipping is widened again so that the next row's selection fill is not cut to this row.
        canvas.setClip(area);
    }
}

void ListBox::onMouseDown(int button, Point at) {
    if (button != kLeftButton) return;
    const int row = rowAt(at);
    if (row < 0) return;
    const auto now = std::chrono::steady_clock::now();
    // A double click needs two presses on the same row within kDoubleClickTime. The steady clock
    // keeps changes to the system time from affecting it.
    const bool isDouble = row == lastPressedRow && now - lastPressTime <= kDoubleClickTime;
    // A third press starts over: it is the first of a new pair.
    lastPressedRow = isDouble ? -1 : row;
    lastPressTime = now;
    // The pair is recorded before this call because the parent may destroy the list in it. A
    // double click therefore sends kSelectionChanged first, and kDoubleClicked only if the list
    // survives.
    if (!select(row)) return;
    if (isDouble) notifyParent(kDoubleClicked);
}

// Positive steps scroll towards the top, three rows each. The selection stays where it is, even if
// it leaves the view.
void ListBox::onMouseWheel(int steps, Point) {
    const int page = visibleRows();
    const int newTop =
        std::clamp(top - steps * kRowsPerNotch, 0, std::max(0, static_cast<int>(rows.size()) - page));
    if (newTop == top) return;
    top = newTop;
    syncBar();
    invalidate();
}

// Answers the bar's requests by moving top and handing it back through syncBar, which is what
// moves the thumb. Requests that move nothing, such as kEndScroll, end in the default case.
void ListBox::onScroll(ScrollBar&, int request, int trackPosition) {
    const int page = visibleRows();
    int newTop = top;
    switch (request) {
    case ScrollBar::kLineUp:
        --newTop;
        break;
    case ScrollBar::kLineDown:
        ++newTop;
        break;
    case ScrollBar::kPageUp:
        newTop -= page;
        break;
    case ScrollBar::kPageDown:
        newTop += page;
        break;
    case ScrollBar::kThumbTrack:
    case ScrollBar::kThumbPosition:
        newTop = trackPosition;
        break;
    default:
        return;
    }
    // The bar does not limit line and page steps itself, so the new top is clamped here: a page up
    // from 2 with 6 visible rows gives 0, not -4.
    newTop = std::clamp(newTop, 0, std::max(0, static_cast<int>(rows.size()) - page));
    if (newTop == top) return;
    top = newTop;
    syncBar();
    invalidate();
}

// EditField

namespace {

// The counterpart of nextCharacter: steps back over continuation bytes to the start of the
// character before the offset, and stays at 0 at the start of the text.
std::size_t previousCharacter(const std::string& text, std::size_t at) {
    if (at == 0) return 0;
    --at;
    while (at > 0 && isContinuationByte(text[at]))
        --at;
    return at;
}

} // namespace

void EditField::setText(const std::string& text) {
    Control::setText(text);
    // The caret is a byte offset into the text. An old one could lie past the end of the new text
    // or inside one of its characters, so it moves to the end.
    caretAt = text.size();
    // Control::setText skips the repaint for unchanged text, but the caret may have moved all the
    // same.
    invalidate();
}

// Works on a copy of the text and a new caret offset, then stores both. It returns false, changing
// nothing, for a key that neither moves, deletes nor types.
bool EditField::handleKey(unsigned keySym, unsigned character) {
    const std::string current = text();
    const std::size_t at = caret();
    std::string edited = current;
    std::size_t to = at;
    switch (keySym) {
    case XK_Left:
    case XK_KP_Left:
        to = previousCharacter(current, at);
        break;
    case XK_Right:
    case XK_KP_Right:
        to = at < current.size() ? nextCharacter(current, at) : at;
        break;
    case XK_Home:
    case XK_KP_Home:
        to = 0;
        break;
    case XK_End:
    case XK_KP_End:
        to = current.size();
        break;
    case XK_BackSpace:
        to = previousCharacter(current, at);
        // At the start of the text to equals at, so nothing is erased and no change is reported
        // below.
        edited.erase(to, at - to);
        break;
    case XK_Delete:
    case XK_KP_Delete:
        if (at < current.size()) edited.erase(at, nextCharacter(current, at) - at);
        break;
    default: {
        const std::string typed = textOfKey(keySym, character);
        if (typed.empty()) return false;
        edited.insert(at, typed);
        to = at + typed.size();
        break;
    }
    }
    caretAt = to;
    invalidate();
    if (edited != current) {
        // The base version is called on purpose: EditField::setText would put the caret at the end
        // after every key.
        Control::setText(edited);
        notifyParent(kChanged);
    }
    return true;
}

// Gives the x at which the text starts, moved left just far enough to keep the caret in view. A
// field 100 wide has room for 90 pixels; with the caret 120 into the text the origin is 5 - 30 =
// -25, which puts the caret at 95.
int EditField::textOrigin() const {
    const Font* shownFont = font();
    if (shownFont == nullptr) return kSunkenEdge + kTextInset;
    const int room = clientSize().width - 2 * (kSunkenEdge + kTextInset);
    const int caretX = shownFont->textWidth(text().substr(0, caret()));
    return kSunkenEdge + kTextInset - std::max(0, caretX - room);
}

void EditField::onPaint(Canvas& canvas) {
    const Size size = clientSize();
    const Rect area = Rect::at(0, 0, size.width, size.height);
    canvas.fill(area, kBoxInside);
    if (size.width > 4 && size.height > 4) drawSunkenEdge(canvas, area);
    const Font* shownFont = font();
    if (shownFont == nullptr) return;
    const Rect inside{kSunkenEdge, kSunkenEdge, size.width - kSunkenEdge, size.height - kSunkenEdge};
    // A long text starts left of the field or runs past its right end; clipping keeps it off the
    // sunken edge.
    canvas.setClip(inside);
    const int origin = textOrigin();
    drawLine(canvas, shownFont, origin, area, text(), kText);
    // The caret is drawn even for empty text, where drawLine draws nothing.
    const int caretX = origin + shownFont->textWidth(text().substr(0, caret()));
    const int caretTop = (size.height - shownFont->height()) / 2;
    canvas.line({caretX, caretTop}, {caretX, caretTop + shownFont->height() - 1}, kText);
    canvas.setClip(area);
}

void EditField::onMouseDown(int button, Point at) {
    if (button != kLeftButton) return;
    const Font* shownFont = font();
    if (shownFont == nullptr) return;
    const std::string& current = text();
    const int origin = textOrigin();
    std::size_t best = 0;
    int bestDistance = -1;
    // Tries each character boundary, including the one after the last character, and keeps the
    // nearest. With boundaries at x = 5, 13 and 21, a press at 12 picks the second. On a tie the
    // earlier one stays.
    for (std::size_t offset = 0;; offset = nextCharacter(current, offset)) {
        const int distance = std::abs(origin + shownFont->textWidth(current.substr(0, offset)) - at.x);
        if (bestDistance < 0 || distance < bestDistance) {
            bestDistance = distance;
            best = offset;
        }
        if (offset >= current.size()) break;
    }
    caretAt = best;
    invalidate();
}

// Keys the field has no use for go up to the parent, which can act on them itself.
void EditField::onKeyDown(unsigned keySym, unsigned character) {
    if (handleKey(keySym, character)) return;
    if (Window* parent = parentWindow()) parent->onKeyDown(keySym, character);
}

} // namespace platform::x11
