#include "bridge/host/src/EditorWindows.h"

#include "bridge/host/HostSession.h"
#include "platform/x11/Font.h"

#include <algorithm>
#include <cmath>

namespace bridge {

namespace {

using platform::x11::DialogTemplate;
using platform::x11::Rect;

constexpr int kPictureSize = 32;
constexpr platform::x11::Colour kPictureBackground = 0x1E3A5F;
constexpr platform::x11::Colour kPictureRing = 0xF0A030;
constexpr platform::x11::Colour kPictureCore = 0xE8EEF4;

constexpr const char* kProductWord = "Corvala";
/** 8 points of the dialog's face at 96 dots per inch, and the smallest size the word is still read in. */
constexpr int kProductWordPixels = 11;
constexpr int kSmallestProductWordPixels = 7;
/** Clear pixels between the word and the Settings button. */
constexpr int kProductWordGap = 2;

/** The command of the Escape key (IDCANCEL). */
constexpr int kCancelCommand = 2;

constexpr const char* kHelpPageLine = "For more help and the latest version, please visit the Corvala help "
                                      "page: https://corvala.example.org/help";

DialogTemplate::Item item(DialogTemplate::Kind kind, int id, const char* text, Rect frame,
                          bool isVisible = true) {
    DialogTemplate::Item made;
    made.kind = kind;
    made.id = id;
    made.text = text;
    made.frame = frame;
    made.isVisible = isVisible;
    return made;
}

} // namespace

platform::x11::Image productPicture() {
    // A ring open to the right (the product's "C") around a light core, on the product's blue.
    platform::x11::Image image;
    image.width = kPictureSize;
    image.height = kPictureSize;
    image.pixels.assign(static_cast<std::size_t>(kPictureSize * kPictureSize), kPictureBackground);
    const double centre = (kPictureSize - 1) / 2.0;
    for (int y = 0; y < kPictureSize; ++y) {
        for (int x = 0; x < kPictureSize; ++x) {
            const double dx = x - centre;
            const double dy = y - centre;
            const double radius = std::sqrt(dx * dx + dy * dy);
            const bool isOpening = dx > 3.0 && std::abs(dy) < dx * 0.6;
            auto& pixel = image.pixels[static_cast<std::size_t>(y * kPictureSize + x)];
            if (radius >= 9.0 && radius <= 14.0 && !isOpening)
                pixel = kPictureRing;
            else if (radius < 4.0)
                pixel = kPictureCore;
        }
    }
    return image;
}

platform::x11::Image productWordPicture() {
    // The design's face is narrower than the fonts that stand in for it: the word is fitted by measure
    // between its place and the button's, which keep theirs.
    const int room = editor::kStripButtonLeft - editor::kStripTextLeft - kProductWordGap;
    const DialogTemplate defaults;
    std::unique_ptr<platform::x11::Font> font;
    for (int pixels = kProductWordPixels; pixels >= kSmallestProductWordPixels; --pixels) {
        auto tried = platform::x11::Font::find(defaults.fontFamily, pixels);
        if (!tried) continue;
        font = std::move(tried);
        if (font->textWidth(kProductWord) <= room) break;
    }
    if (!font) return {};
    // As wide as the word: a word that does not fit even so shows whole, never cut by its own picture.
    const int width = std::max(1, font->textWidth(kProductWord));
    platform::x11::Canvas canvas({width, font->height()});
    canvas.fill(Rect::at(0, 0, width, font->height()), defaults.background);
    canvas.text(*font, {0, font->ascent()}, kProductWord, 0x000000);
    return canvas.pixels();
}

// ---- The embedded editor panel ----

DialogTemplate EditorPanel::makeTemplate() {
    using Kind = DialogTemplate::Kind;
    DialogTemplate made;
    made.title = "Corvala";
    made.size = {428, 271};
    made.isChild = true;
    made.hasCaption = false;
    // Places are set in pixels below the plug-in's editor once its size is known.
    DialogTemplate::Item picture = item(Kind::picture, editor::kPanelPicture, "", Rect::at(0, 0, 24, 24));
    picture.picture = productPicture();
    made.items.push_back(std::move(picture));
    DialogTemplate::Item word = item(Kind::picture, editor::kPanelProductWord, "", Rect::at(0, 0, 28, 8));
    word.picture = productWordPicture();
    made.items.push_back(std::move(word));
    made.items.push_back(item(Kind::staticText, editor::kPanelVersion, "v1.74", Rect::at(0, 0, 28, 8)));
    made.items.push_back(
        item(Kind::pushButton, editor::kPanelSettingsButton, "Settings", Rect::at(0, 0, 40, 14)));
    return made;
}

EditorPanel::EditorPanel(platform::x11::Connection& connection, platform::x11::WindowId parent,
                         HostSession& session)
    : Dialog(connection, makeTemplate(), parent), owner(&session) {}

void EditorPanel::onResize(platform::x11::Size /*size*/) {
    if (owner != nullptr) owner->layoutPanel();
}

void EditorPanel::onCommand(int controlId, int notification) {
    if (owner != nullptr && controlId == editor::kPanelSettingsButton &&
        notification == platform::x11::PushButton::kClicked)
        owner->openSettingsDialog();
}

void EditorPanel::onTimer(int timerId) {
    if (owner != nullptr) owner->panelTimer(timerId);
}

void EditorPanel::onClose() {
    if (owner != nullptr) owner->panelClosed();
}

void EditorPanel::onShow(bool /*isShown*/) {
    invalidate();
}

void EditorPanel::onMouseDown(int /*button*/, platform::x11::Point at) {
    if (owner != nullptr && at.y > owner->editorRect.bottom) invalidate();
}

void EditorPanel::onDestroyed() {
    if (owner != nullptr) owner->panelDestroyed();
}

// ---- The separated editor window ----

SeparatedEditorWindow::SeparatedEditorWindow(platform::x11::Connection& connection,
                                             const platform::x11::WindowStyle& style, HostSession& session,
                                             platform::x11::Size contentSize)
    : Window(connection, style), owner(&session) {
    const platform::x11::Size size = clientSize();
    const int bar = platform::x11::ScrollBar::thickness();
    const int viewWidth = std::max(1, size.width - bar);
    const int viewHeight = std::max(1, size.height - bar);
    platform::x11::WindowStyle viewStyle;
    viewStyle.parent = id();
    viewStyle.frame = Rect::at(0, 0, viewWidth, viewHeight);
    viewport = std::make_unique<platform::x11::Window>(connection, viewStyle);
    platform::x11::WindowStyle contentStyle;
    contentStyle.parent = viewport->id();
    contentStyle.frame = Rect::at(0, 0, std::max(1, contentSize.width), std::max(1, contentSize.height));
    content = std::make_unique<platform::x11::Window>(connection, contentStyle);
    vertical = std::make_unique<platform::x11::ScrollBar>(connection, id(),
                                                          platform::x11::ScrollBar::Orientation::vertical,
                                                          Rect::at(viewWidth, 0, bar, viewHeight));
    horizontal = std::make_unique<platform::x11::ScrollBar>(connection, id(),
                                                            platform::x11::ScrollBar::Orientation::horizontal,
                                                            Rect::at(0, viewHeight, viewWidth, bar));
}

SeparatedEditorWindow::~SeparatedEditorWindow() = default;

platform::x11::WindowId SeparatedEditorWindow::contentId() const {
    return content ? content->id() : 0;
}

platform::x11::Size SeparatedEditorWindow::viewportSize() const {
    return viewport ? viewport->clientSize() : platform::x11::Size{};
}

void SeparatedEditorWindow::setContentSize(platform::x11::Size size) {
    if (content) content->resize({std::max(1, size.width), std::max(1, size.height)});
}

void SeparatedEditorWindow::placeContent(int horizontalOffset, int verticalOffset) {
    if (content) content->move({-horizontalOffset, -verticalOffset});
}

void SeparatedEditorWindow::layoutChildren(platform::x11::Size size) {
    const int bar = platform::x11::ScrollBar::thickness();
    const int viewWidth = std::max(1, size.width - bar);
    const int viewHeight = std::max(1, size.height - bar);
    if (viewport) viewport->setFrame(Rect::at(0, 0, viewWidth, viewHeight));
    if (vertical) vertical->setFrame(Rect::at(viewWidth, 0, bar, viewHeight));
    if (horizontal) horizontal->setFrame(Rect::at(0, viewHeight, viewWidth, bar));
}

void SeparatedEditorWindow::onMove(platform::x11::Point topLeft) {
    if (owner != nullptr) owner->separatedWindowMoved(topLeft.x, topLeft.y);
}

void SeparatedEditorWindow::onResize(platform::x11::Size size) {
    layoutChildren(size);
    if (owner != nullptr) owner->separatedWindowResized();
}

void SeparatedEditorWindow::onTimer(int timerId) {
    if (owner != nullptr && timerId == editor::kSeparatedIdleTimer) owner->editorTimerIdle();
}

void SeparatedEditorWindow::onScroll(platform::x11::ScrollBar& bar, int request, int trackPosition) {
    if (owner == nullptr) return;
    if (&bar == vertical.get())
        owner->scrollVertical(request, trackPosition);
    else if (&bar == horizontal.get())
        owner->scrollHorizontal(request, trackPosition);
}

void SeparatedEditorWindow::onClose() {
    if (owner != nullptr)
        owner->separatedWindowClosed();
    else
        destroy();
}

void SeparatedEditorWindow::onDestroyed() {
    if (owner != nullptr) owner->separatedWindowDestroyed();
}

// ---- The settings dialog ----

DialogTemplate SettingsDialog::makeTemplate() {
    using Kind = DialogTemplate::Kind;
    using namespace settings;
    DialogTemplate made;
    made.title = "Bridged plugin settings";
    made.size = {295, 250};
    made.isCentred = true;
    made.isTopmost = true;
    made.hasCaption = true;
    made.items.push_back(item(Kind::groupBox, -1, "Corvala", Rect::at(7, 4, 281, 205)));
    struct Check {
        int id;
        const char* text;
        bool isVisible;
    };
    const Check checks[] = {
        {kPerformanceMode, "Performance mode", true},
        {kGetTimeHack, "audioMasterGetTime hack", true},
        {kThreadSafety, "Use thread safety measures in kestrun", true},
        {kForceGuiRefresh, "Force whole GUI refresh (per plugin only)", true},
        {kDirtyClose, "Dirty close ( per plugin only )", true},
        {kPreventMainHostControl,
         "Prevent main host control when the GUI window is closed ( per plugin only )", false},
        {kSluggishGui, "Sluggish GUI hack ( per plugin only )", false},
        {kChildClipping, "Force child window clipping ( per plugin only )", false},
        {kSeparatedGui, "Switch to separate GUI mode ( per plugin only, requires plugin restart )", false},
        {kExistingHost, "Run in existing kestrun ( per plugin only, requires plugin restart )", true},
        {kOpcode19, "I am getting a dispatcher opcode 19 error message", true},
        {kLegacyIntegrated, "Use legacy integrated mode ( v1.2 ) - plugin restart recommended", true},
    };
    int y = 16;
    for (const Check& check : checks) {
        made.items.push_back(
            item(Kind::checkBox, check.id, check.text, Rect::at(14, y, 268, 10), check.isVisible));
        y += 13;
    }
    made.items.push_back(
        item(Kind::checkBox, kResampler, "Enable resampler module", Rect::at(14, y, 150, 10), false));
    made.items.push_back(item(Kind::pushButton, kResamplerSettings, "Resampler settings",
                              Rect::at(176, y - 2, 100, 14), false));
    made.items.push_back(item(Kind::staticText, -1, kHelpPageLine, Rect::at(7, 212, 281, 17)));
    made.items.push_back(item(Kind::pushButton, kHelp, "Help", Rect::at(7, 231, 50, 14)));
    made.items.push_back(item(Kind::pushButton, kEditFile, "Edit settings file", Rect::at(62, 231, 80, 14)));
    made.items.push_back(item(Kind::pushButton, kClose, "Close", Rect::at(238, 231, 50, 14)));
    return made;
}

SettingsDialog::SettingsDialog(platform::x11::Connection& connection, platform::x11::WindowId ownerId,
                               HostSession& session)
    : Dialog(connection, makeTemplate(), ownerId), owner(&session) {}

void SettingsDialog::onCommand(int controlId, int notification) {
    if (owner == nullptr || notification != platform::x11::PushButton::kClicked) return;
    if (controlId == settings::kClose) {
        end(1);
        return;
    }
    // Escape: the dialog closes as its close box closes it.
    if (controlId == kCancelCommand) {
        end(kCancelCommand);
        return;
    }
    owner->onSettingsCommand(*this, controlId);
}

void SettingsDialog::onPaint(platform::x11::Canvas& canvas) {
    if (owner != nullptr) owner->showSettingsChecks(*this);
    Dialog::onPaint(canvas);
}

} // namespace bridge
