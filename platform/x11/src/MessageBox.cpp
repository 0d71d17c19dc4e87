#include "platform/x11/MessageBox.h"

#include "platform/system/MessageBox.h"
#include "platform/x11/Canvas.h"
#include "platform/x11/Connection.h"
#include "platform/x11/Controls.h"
#include "platform/x11/Font.h"
#include "platform/x11/Window.h"

#include <X11/keysym.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>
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
constexpr int kIdOk = 1;
constexpr unsigned kIconMask = 0xF0;
// The font Windows shows message boxes in.
constexpr const char* kFontFamily = "Segoe UI";
constexpr int kFontPoints = 9;

enum class Icon { none, error, warning, information };

Icon iconOf(unsigned style) {
    switch (style & kIconMask) {
    case kBoxIconError:
        return Icon::error;
    case kBoxIconWarning:
        return Icon::warning;
    case kBoxIconInformation:
        return Icon::information;
    default:
        return Icon::none;
    }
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

/** The box: text and icon drawn on its own face, an OK button as its one child. */
class BoxWindow final : public Window {
public:
    struct Layout {
        Rect frame;
        Rect icon;  // empty without an icon
        Point text; // the first line's top left
        Rect button;
    };

    BoxWindow(Connection& connection, const WindowStyle& style, const Font& font,
              std::vector<std::string> lines, const Layout& layout, Icon icon)
        : Window(connection, style), textFont(font), textLines(std::move(lines)), parts(layout), mark(icon) {
        okButton = std::make_unique<PushButton>(connection, id(), kIdOk, layout.button, "OK", &font);
    }
    ~BoxWindow() override { okButton.reset(); }

    bool isAnswered() const { return answered; }

    void onPaint(Canvas& canvas) override {
        canvas.fill(Rect::at(0, 0, clientSize().width, clientSize().height), kFace);
        drawIcon(canvas, parts.icon, mark);
        int baseline = parts.text.y + textFont.ascent();
        for (const std::string& line : textLines) {
            canvas.text(textFont, {parts.text.x, baseline}, line, kText);
            baseline += textFont.height();
        }
    }
    void onCommand(int controlId, int) override {
        if (controlId == kIdOk) answered = true;
    }
    void onKeyDown(unsigned keySym, unsigned) override {
        if (keySym == XK_Return || keySym == XK_KP_Enter || keySym == XK_Escape) answered = true;
    }
    void onClose() override { answered = true; }

private:
    const Font& textFont;
    std::vector<std::string> textLines;
    Layout parts;
    Icon mark;
    std::unique_ptr<PushButton> okButton;
    bool answered = false;
};

BoxWindow::Layout layOut(const Font& font, const std::vector<std::string>& lines, Icon icon, Size screen) {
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
    const int width =
        std::max({textLeft + textWidth + kMargin, kButtonSize.width + 2 * kMargin, kMinimumWidth});
    layout.button = Rect::at((width - kButtonSize.width) / 2, contentBottom + kMargin, kButtonSize.width,
                             kButtonSize.height);
    const int height = layout.button.bottom + kMargin;
    layout.frame = Rect::at(std::max((screen.width - width) / 2, 0),
                            std::max((screen.height - height) / 2, 0), width, height);
    return layout;
}

bool presentInBox(const std::string& text, const std::string& caption) {
    const char* mode = std::getenv("WINPLATFORM_MESSAGES");
    if (mode != nullptr && std::string_view(mode) == "stderr") return false;
    return showMessageBox(text, caption, kBoxTopmost);
}

} // namespace

namespace {

struct ThreadLoop {
    std::thread::id thread;
    MessageBoxLoop loop;
};

std::mutex threadLoopLock;
std::shared_ptr<const ThreadLoop> currentThreadLoop; // guarded by threadLoopLock
// How long the box waits for its own input before the thread's turn.
constexpr std::chrono::milliseconds kOwnTurnWait{10};

std::shared_ptr<const ThreadLoop> loopOfThisThread() {
    std::lock_guard lock(threadLoopLock);
    if (currentThreadLoop && currentThreadLoop->thread == std::this_thread::get_id()) return currentThreadLoop;
    return nullptr;
}

} // namespace

bool showMessageBox(const std::string& text, const std::string& caption, unsigned style) {
    try {
        const std::unique_ptr<Connection> connection = Connection::open();
        if (connection == nullptr) return false;
        const std::unique_ptr<Font> font = Font::findPoints(kFontFamily, kFontPoints);
        if (font == nullptr) return false; // a box without its text would say nothing: the caller's line does

        const Icon icon = iconOf(style);
        std::vector<std::string> lines = StaticText::wrapLines(*font, text, kMaximumTextWidth);
        const BoxWindow::Layout layout = layOut(*font, lines, icon, connection->screenSize());

        WindowStyle windowStyle;
        windowStyle.frame = layout.frame;
        windowStyle.title = caption;
        windowStyle.isVisible = false;
        windowStyle.background = kFace;
        windowStyle.isTopmost = (style & kBoxTopmost) != 0;
        windowStyle.isDialogFrame = true;
        auto box =
            std::make_unique<BoxWindow>(*connection, windowStyle, *font, std::move(lines), layout, icon);
        if (!box->exists()) return false;
        box->show(true);
        box->raise();
        const std::shared_ptr<const ThreadLoop> threadLoop = loopOfThisThread();
        if (threadLoop) {
            // The box answers its own input between the thread's turns.
            connection->setModalTurn([&connection, &threadLoop] {
                connection->wait(kOwnTurnWait);
                threadLoop->loop.turn();
            });
            if (threadLoop->loop.enter) threadLoop->loop.enter();
        }
        connection->runModal([&box] { return box->isAnswered() || !box->exists(); });
        if (threadLoop && threadLoop->loop.leave) threadLoop->loop.leave();
        // The box goes before its connection and its font.
        box.reset();
        connection->flush();
        return true;
    } catch (...) {
        return false;
    }
}

void setMessageBoxLoop(MessageBoxLoop loop) {
    std::shared_ptr<const ThreadLoop> installed;
    if (loop.turn) installed = std::make_shared<const ThreadLoop>(ThreadLoop{std::this_thread::get_id(), std::move(loop)});
    std::lock_guard lock(threadLoopLock);
    currentThreadLoop = std::move(installed);
}

void installMessageBoxes() {
    platform::setMessagePresenter(&presentInBox);
}

} // namespace platform::x11
