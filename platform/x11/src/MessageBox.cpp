#include "platform/x11/MessageBox.h"

#include "platform/system/MessageBox.h"
#include "platform/x11/Canvas.h"
#include "platform/x11/Connection.h"
#include "platform/x11/Controls.h"
#include "platform/x11/Font.h"
#include "platform/x11/Window.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <vector>

namespace platform::x11 {
namespace {

constexpr Colour kFace = 0xF0F0F0;
constexpr Colour kText = 0x000000;
constexpr int kMaximumTextWidth = 480;
constexpr int kMargin = 12;
constexpr int kIconSize = 32;
constexpr Size kButtonSize{75, 23}; // 50 x 14 dialog units
constexpr int kMinimumWidth = 160;
constexpr int kButtonGap = 6;
constexpr unsigned kButtonSetMask = 0xF;
constexpr unsigned kIconMask = 0xF0;
constexpr unsigned kDefaultButtonMask = 0xF00;
constexpr Colour kDefaultFrame = 0x000000;
// The font Windows shows message boxes in.
constexpr const char* kFontFamily = "Segoe UI";
constexpr int kFontPoints = 9;

enum class Icon { none, error, question, warning, information };

Icon iconOf(unsigned style) {
    switch (style & kIconMask) {
    case kBoxIconError:
        return Icon::error;
    case kBoxIconQuestion:
        return Icon::question;
    case kBoxIconWarning:
        return Icon::warning;
    case kBoxIconInformation:
        return Icon::information;
    default:
        return Icon::none;
    }
}

struct ButtonSpec {
    MessageBoxAnswer id;
    const char* label;
};

std::vector<ButtonSpec> buttonsOf(unsigned style) {
    constexpr ButtonSpec ok{kIdOk, "OK"}, cancel{kIdCancel, "Cancel"}, abort{kIdAbort, "&Abort"},
        retry{kIdRetry, "&Retry"}, ignore{kIdIgnore, "&Ignore"}, yes{kIdYes, "&Yes"}, no{kIdNo, "&No"};
    switch (style & kButtonSetMask) {
    case kBoxOkCancel:
        return {ok, cancel};
    case kBoxAbortRetryIgnore:
        return {abort, retry, ignore};
    case kBoxYesNoCancel:
        return {yes, no, cancel};
    case kBoxYesNo:
        return {yes, no};
    case kBoxRetryCancel:
        return {retry, cancel};
    default:
        return {ok};
    }
}

std::size_t defaultIndexOf(unsigned style, std::size_t buttonCount) {
    std::size_t index = 0;
    if ((style & kDefaultButtonMask) == kBoxDefaultButton2) index = 1;
    if ((style & kDefaultButtonMask) == kBoxDefaultButton3) index = 2;
    return index < buttonCount ? index : 0;
}

/** What Escape and the close box press: Cancel, or OK when it stands alone; none otherwise (Windows greys the
    close box of such a box). */
std::optional<MessageBoxAnswer> escapeAnswerOf(const std::vector<ButtonSpec>& buttons) {
    for (const ButtonSpec& button : buttons) {
        if (button.id == kIdCancel) return kIdCancel;
    }
    if (buttons.size() == 1 && buttons.front().id == kIdOk) return kIdOk;
    return std::nullopt;
}

/** A disc of the given colour filling area (a square). */
void fillDisc(Canvas& canvas, const Rect& area, Colour colour) {
    const double radius = area.width() / 2.0;
    const double centreX = area.left + radius;
    const double centreY = area.top + radius;
    for (int y = area.top; y < area.bottom; ++y) {
        const double dy = y + 0.5 - centreY;
        const double half = std::sqrt(std::max(0.0, radius * radius - dy * dy));
        const int left = static_cast<int>(std::lround(centreX - half));
        const int right = static_cast<int>(std::lround(centreX + half));
        if (right > left) canvas.fill({left, y, right, y + 1}, colour);
    }
}

void drawIcon(Canvas& canvas, const Rect& area, Icon icon) {
    const int centre = area.left + area.width() / 2;
    switch (icon) {
    case Icon::none:
        return;
    case Icon::error:
        fillDisc(canvas, area, 0xD02020);
        // A white cross three pixels thick.
        for (int offset = -1; offset <= 1; ++offset) {
            canvas.line({area.left + 10 + offset, area.top + 10},
                        {area.right - 11 + offset, area.bottom - 11}, 0xFFFFFF);
            canvas.line({area.right - 11 + offset, area.top + 10},
                        {area.left + 10 + offset, area.bottom - 11}, 0xFFFFFF);
        }
        return;
    case Icon::question:
        // A teal disc with a white question mark: hook, stem and dot.
        fillDisc(canvas, area, 0x10A090);
        canvas.fill({centre - 6, area.top + 6, centre + 6, area.top + 9}, 0xFFFFFF);
        canvas.fill({centre - 7, area.top + 8, centre - 3, area.top + 12}, 0xFFFFFF);
        canvas.fill({centre + 3, area.top + 8, centre + 7, area.top + 16}, 0xFFFFFF);
        canvas.fill({centre - 2, area.top + 15, centre + 5, area.top + 18}, 0xFFFFFF);
        canvas.fill({centre - 2, area.top + 17, centre + 2, area.top + 22}, 0xFFFFFF);
        canvas.fill({centre - 2, area.top + 24, centre + 2, area.top + 28}, 0xFFFFFF);
        return;
    case Icon::warning:
        // A yellow triangle, apex up, with a black exclamation mark.
        for (int y = area.top + 2; y < area.bottom - 1; ++y) {
            const int half = (y - area.top - 2) / 2 + 1;
            canvas.fill({centre - half, y, centre + half, y + 1}, 0xF0C000);
        }
        canvas.fill({centre - 2, area.top + 11, centre + 2, area.top + 23}, 0x000000);
        canvas.fill({centre - 2, area.top + 25, centre + 2, area.top + 29}, 0x000000);
        return;
    case Icon::information:
        // A blue disc with a white 'i'.
        fillDisc(canvas, area, 0x2060D0);
        canvas.fill({centre - 2, area.top + 7, centre + 2, area.top + 11}, 0xFFFFFF);
        canvas.fill({centre - 2, area.top + 13, centre + 2, area.top + 26}, 0xFFFFFF);
        return;
    }
}

/** True when a window manager that follows the extended hints runs on the display. */
bool hasWindowManager(Display* display) {
    const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const int status = XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False,
                                          AnyPropertyType, &type, &format, &count, &after, &data);
    if (data != nullptr) XFree(data);
    return status == Success && type != 0 && count > 0;
}

/** Says that the window takes keyboard input when the window manager gives it focus. Before it is mapped. */
void acceptFocus(Display* display, ::Window window) {
    XWMHints* hints = XAllocWMHints();
    if (hints == nullptr) return;
    hints->flags = InputHint;
    hints->input = True;
    XSetWMHints(display, window, hints);
    XFree(hints);
}

/** Gives the mapped window the keyboard, as a Windows box brought to the foreground has it: Return and Escape
    reach it wherever the pointer is. A window manager is asked (it may hold the window in a frame not yet
    shown); without one the focus is set directly. */
void takeFocus(Display* display, ::Window window) {
    if (hasWindowManager(display)) {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = 1; // from an application
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(display, DefaultRootWindow(display), False,
                   SubstructureRedirectMask | SubstructureNotifyMask, &event);
    }
    // Only a viewable window can take the focus; otherwise the server refuses it (BadMatch).
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(display, window, &attributes) != 0 && attributes.map_state == IsViewable)
        XSetInputFocus(display, window, RevertToParent, CurrentTime);
    XFlush(display);
}

/** The box: text and icon drawn on its own face, its buttons as its children in a row. */
class BoxWindow final : public Window {
public:
    struct Layout {
        Rect frame;
        Rect icon;  // empty without an icon
        Point text; // the first line's top left
        std::vector<Rect> buttons;
    };

    BoxWindow(Connection& connection, const WindowStyle& style, const Font& font,
              std::vector<std::string> lines, const Layout& layout, Icon icon,
              std::vector<ButtonSpec> buttons, std::size_t defaultIndex)
        : Window(connection, style), textFont(font), textLines(std::move(lines)), parts(layout), mark(icon),
          specs(std::move(buttons)), defaultButton(defaultIndex), escapeAnswer(escapeAnswerOf(specs)) {
        for (std::size_t i = 0; i < specs.size(); ++i) {
            pushButtons.push_back(std::make_unique<PushButton>(connection, id(), specs[i].id,
                                                               layout.buttons[i], specs[i].label, &font));
        }
    }
    ~BoxWindow() override { pushButtons.clear(); }

    std::optional<MessageBoxAnswer> answer() const { return pressed; }

    void onPaint(Canvas& canvas) override {
        canvas.fill(Rect::at(0, 0, clientSize().width, clientSize().height), kFace);
        drawIcon(canvas, parts.icon, mark);
        int baseline = parts.text.y + textFont.ascent();
        for (const std::string& line : textLines) {
            canvas.text(textFont, {parts.text.x, baseline}, line, kText);
            baseline += textFont.height();
        }
        // The default button's dark frame lies on the face around it.
        const Rect& button = parts.buttons[defaultButton];
        const Rect frame{button.left - 1, button.top - 1, button.right + 1, button.bottom + 1};
        canvas.fill({frame.left, frame.top, frame.right, button.top}, kDefaultFrame);
        canvas.fill({frame.left, button.bottom, frame.right, frame.bottom}, kDefaultFrame);
        canvas.fill({frame.left, button.top, button.left, button.bottom}, kDefaultFrame);
        canvas.fill({button.right, button.top, frame.right, button.bottom}, kDefaultFrame);
    }
    void onCommand(int controlId, int) override {
        for (const ButtonSpec& spec : specs) {
            if (spec.id == controlId) pressed = spec.id;
        }
    }
    void onKeyDown(unsigned keySym, unsigned) override {
        if (keySym == XK_Return || keySym == XK_KP_Enter) pressed = specs[defaultButton].id;
        if (keySym == XK_Escape && escapeAnswer) pressed = escapeAnswer;
    }
    void onClose() override {
        if (escapeAnswer) pressed = escapeAnswer;
    }
    void onShow(bool isShown) override {
        if (isShown) takeFocus(connection().display(), id());
    }

private:
    const Font& textFont;
    std::vector<std::string> textLines;
    Layout parts;
    Icon mark;
    std::vector<ButtonSpec> specs;
    std::size_t defaultButton;
    std::optional<MessageBoxAnswer> escapeAnswer;
    std::vector<std::unique_ptr<PushButton>> pushButtons;
    std::optional<MessageBoxAnswer> pressed;
};

BoxWindow::Layout layOut(const Font& font, const std::vector<std::string>& lines, Icon icon,
                         std::size_t buttonCount, Size screen) {
    int textWidth = 0;
    for (const std::string& line : lines)
        textWidth = std::max(textWidth, font.textWidth(line));
    const int textHeight = static_cast<int>(lines.size()) * font.height();

    BoxWindow::Layout layout;
    int textLeft = kMargin;
    int textTop = kMargin;
    int contentBottom = textTop + textHeight;
    if (icon != Icon::none) {
        layout.icon = Rect::at(kMargin, kMargin, kIconSize, kIconSize);
        textLeft = layout.icon.right + kMargin;
        // A short text stands beside the icon's middle.
        if (textHeight < kIconSize) textTop = kMargin + (kIconSize - textHeight) / 2;
        contentBottom = std::max(textTop + textHeight, layout.icon.bottom);
    }
    layout.text = {textLeft, textTop};
    const int count = static_cast<int>(buttonCount);
    const int rowWidth = count * kButtonSize.width + (count - 1) * kButtonGap;
    const int width = std::max({textLeft + textWidth + kMargin, rowWidth + 2 * kMargin, kMinimumWidth});
    int left = (width - rowWidth) / 2;
    for (int i = 0; i < count; ++i) {
        layout.buttons.push_back(
            Rect::at(left, contentBottom + kMargin, kButtonSize.width, kButtonSize.height));
        left += kButtonSize.width + kButtonGap;
    }
    const int height = layout.buttons.front().bottom + kMargin;
    layout.frame = Rect::at(std::max((screen.width - width) / 2, 0),
                            std::max((screen.height - height) / 2, 0), width, height);
    return layout;
}

bool wantsLines() {
    const char* mode = std::getenv("WINPLATFORM_MESSAGES");
    return mode != nullptr && std::string_view(mode) == "stderr";
}

/** False unless a button answered it: a box whose display went away, or that was destroyed from outside, may
    never have been read, and the caller's line then says what it said. */
bool presentInBox(const std::string& text, const std::string& caption) {
    if (wantsLines()) return false;
    return showMessageBox(text, caption, kBoxTopmost);
}

unsigned styleOf(const platform::Question& question) {
    unsigned style = kBoxTopmost;
    switch (question.buttons) {
    case platform::MessageButtons::ok:
        break;
    case platform::MessageButtons::okCancel:
        style |= kBoxOkCancel;
        break;
    case platform::MessageButtons::yesNo:
        style |= kBoxYesNo;
        break;
    case platform::MessageButtons::yesNoCancel:
        style |= kBoxYesNoCancel;
        break;
    case platform::MessageButtons::retryCancel:
        style |= kBoxRetryCancel;
        break;
    case platform::MessageButtons::abortRetryIgnore:
        style |= kBoxAbortRetryIgnore;
        break;
    }
    switch (question.icon) {
    case platform::MessageIcon::none:
        break;
    case platform::MessageIcon::error:
        style |= kBoxIconError;
        break;
    case platform::MessageIcon::warning:
        style |= kBoxIconWarning;
        break;
    case platform::MessageIcon::question:
        style |= kBoxIconQuestion;
        break;
    case platform::MessageIcon::information:
        style |= kBoxIconInformation;
        break;
    }
    const std::vector<platform::MessageButton> set = platform::buttonsOf(question.buttons);
    const auto at = std::find(set.begin(), set.end(), question.defaultButton);
    if (at - set.begin() == 1) style |= kBoxDefaultButton2;
    if (at - set.begin() == 2) style |= kBoxDefaultButton3;
    return style;
}

std::optional<platform::MessageButton> buttonOf(MessageBoxAnswer answer) {
    using enum platform::MessageButton;
    switch (answer) {
    case kIdOk:
        return ok;
    case kIdCancel:
        return cancel;
    case kIdAbort:
        return abort;
    case kIdRetry:
        return retry;
    case kIdIgnore:
        return ignore;
    case kIdYes:
        return yes;
    case kIdNo:
        return no;
    case kBoxClosed:
        break;
    }
    return std::nullopt;
}

bool askInBox(const platform::Question& question, std::optional<platform::MessageButton>& answer) {
    if (wantsLines()) return false;
    const std::optional<MessageBoxAnswer> pressed =
        askMessageBox(question.text, question.caption, styleOf(question));
    if (!pressed) return false;
    answer = buttonOf(*pressed);
    return true;
}

} // namespace

namespace {

// The loop of each thread that installed one; shared, so that a turn may replace it while a box uses it.
thread_local std::shared_ptr<const MessageBoxLoop> loopOfThisThread;
// How long the box waits for its own input before the thread's turn.
constexpr std::chrono::milliseconds kOwnTurnWait{10};

} // namespace

std::optional<MessageBoxAnswer> askMessageBox(const std::string& text, const std::string& caption,
                                              unsigned style, WindowId owner) {
    try {
        const std::unique_ptr<Connection> connection = Connection::open();
        if (connection == nullptr) return std::nullopt;
        const std::unique_ptr<Font> font = Font::findPoints(kFontFamily, kFontPoints);
        if (font == nullptr)
            return std::nullopt; // a box without its text would say nothing: the caller's line does

        const Icon icon = iconOf(style);
        std::vector<ButtonSpec> buttons = buttonsOf(style);
        const std::size_t defaultIndex = defaultIndexOf(style, buttons.size());
        std::vector<std::string> lines = StaticText::wrapLines(*font, text, kMaximumTextWidth);
        const BoxWindow::Layout layout = layOut(*font, lines, icon, buttons.size(), connection->screenSize());

        WindowStyle windowStyle;
        windowStyle.frame = layout.frame;
        windowStyle.title = caption;
        windowStyle.isVisible = false;
        windowStyle.background = kFace;
        windowStyle.isTopmost = (style & kBoxTopmost) != 0;
        windowStyle.isDialogFrame = true;
        windowStyle.owner = owner;
        auto box = std::make_unique<BoxWindow>(*connection, windowStyle, *font, std::move(lines), layout,
                                               icon, std::move(buttons), defaultIndex);
        if (!box->exists()) return std::nullopt;
        acceptFocus(connection->display(), box->id());
        box->show(true);
        box->raise();
        const std::shared_ptr<const MessageBoxLoop> threadLoop = loopOfThisThread;
        if (threadLoop) {
            // The box answers its own input between the thread's turns.
            connection->setModalTurn([&connection, &threadLoop] {
                connection->wait(kOwnTurnWait);
                threadLoop->turn();
            });
            if (threadLoop->enter) threadLoop->enter();
        }
        connection->runModal([&box] { return box->answer().has_value() || !box->exists(); });
        if (threadLoop && threadLoop->leave) threadLoop->leave();
        // Gone with its display, the box may never have been seen: nothing counts as shown.
        if (connection->isLost()) return std::nullopt;
        const MessageBoxAnswer answer = box->answer().value_or(kBoxClosed);
        // The box goes before its connection and its font.
        box.reset();
        connection->flush();
        return answer;
    } catch (...) {
        return std::nullopt;
    }
}

bool showMessageBox(const std::string& text, const std::string& caption, unsigned style) {
    const std::optional<MessageBoxAnswer> answer = askMessageBox(text, caption, style);
    return answer.has_value() && *answer != kBoxClosed;
}

void setMessageBoxLoop(MessageBoxLoop loop) {
    loopOfThisThread = loop.turn ? std::make_shared<const MessageBoxLoop>(std::move(loop)) : nullptr;
}

MessageBoxLoop messageBoxLoop() {
    return loopOfThisThread ? *loopOfThisThread : MessageBoxLoop{};
}

void installMessageBoxes() {
    platform::setMessagePresenter(&presentInBox);
    platform::setQuestionPresenter(&askInBox);
}

} // namespace platform::x11
