/*
 * Builds a dialog window from a template measured in dialog units and runs it modally or
 * modelessly. The font comes first, because its average width and height set the scale of the
 * frame and the controls; build then creates the controls as children of the window. A modal run
 * initialises the dialog, shows it and turns the connection's event loop until end has stored a
 * result or the window is gone.
 */
#include "platform/x11/Dialog.h"

#include "platform/x11/Connection.h"
#include "platform/x11/Controls.h"
#include "platform/x11/Font.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cstdint>
#include <utility>

namespace platform::x11 {
namespace {

constexpr int kIdOk = 1;
constexpr int kIdCancel = 2;
// MS Shell Dlg 8 pt's base units at 96 dots per inch, for a dialog whose font cannot be found.
constexpr Size kFallbackBaseUnits{6, 13};

/** value * numerator / denominator rounded half away from zero, as Windows' MulDiv. */
int mulDiv(int value, int numerator, int denominator) {
    // The 64-bit product keeps the multiplication from overflowing, and rounding the magnitude
    // treats both signs alike: 7 * 6 / 4 is 10.5 and gives (42 + 2) / 4 = 11, while -7 gives -11.
    const std::int64_t product = static_cast<std::int64_t>(value) * numerator;
    const std::int64_t magnitude = product < 0 ? -product : product;
    const std::int64_t quotient = (magnitude + denominator / 2) / denominator;
    return static_cast<int>(product < 0 ? -quotient : quotient);
}

Size baseUnitsOf(const Font* font) {
    if (font == nullptr || font->averageCharWidth() <= 0 || font->height() <= 0) return kFallbackBaseUnits;
    return {font->averageCharWidth(), font->height()};
}

Point pixelsOf(Point dialogUnits, Size base) {
    // Four units across make one average character width and eight down make one font height: with
    // a base of 6 by 13, 280 by 14 units become 420 by 23 pixels.
    return {mulDiv(dialogUnits.x, base.width, 4), mulDiv(dialogUnits.y, base.height, 8)};
}

WindowStyle dialogStyle(const Connection& connection, const DialogTemplate& dialogTemplate, WindowId parent,
                        const Font* font) {
    const Point size = pixelsOf({dialogTemplate.size.width, dialogTemplate.size.height}, baseUnitsOf(font));
    // X refuses a window whose width or height is 0, so an empty template still gets one pixel.
    const int width = std::max(size.x, 1);
    const int height = std::max(size.y, 1);
    WindowStyle style;
    style.title = dialogTemplate.title;
    style.isVisible = false;
    style.background = dialogTemplate.background;
    // A child dialog starts at its parent's corner and gets no owner or dialog frame. Without a
    // parent the template falls through and makes a top-level window.
    if (dialogTemplate.isChild && parent != 0) {
        style.parent = parent;
        style.frame = Rect::at(0, 0, width, height);
        return style;
    }
    Point topLeft;
    if (dialogTemplate.isCentred) {
        const Size screen = connection.screenSize();
        // A dialog larger than the screen would get a negative corner; 0 keeps its title and upper
        // left part in view.
        topLeft = {std::max((screen.width - width) / 2, 0), std::max((screen.height - height) / 2, 0)};
    }
    style.frame = Rect::at(topLeft.x, topLeft.y, width, height);
    style.owner = parent;
    style.isTopmost = dialogTemplate.isTopmost;
    style.isDialogFrame = true;
    return style;
}

/** A top-level window without a caption asks the window manager for no decorations (Motif's hints, which
    the common window managers read). */
void removeDecorations(Connection& connection, WindowId window) {
    Display* display = connection.display();
    if (display == nullptr || window == 0 || connection.isLost()) return;
    // This bit marks the third field, the decorations, as set; the 0 in that field asks for none.
    // Xlib takes 32-bit property data as an array of long, even where long has 64 bits, so the
    // element type must stay long.
    constexpr long kDecorationsFlag = 1L << 1;
    const long hints[5] = {kDecorationsFlag, 0, 0, 0, 0};
    const Atom motifHints = XInternAtom(display, "_MOTIF_WM_HINTS", False);
    XChangeProperty(display, window, motifHints, motifHints, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(hints), 5);
}

} // namespace

Dialog::Dialog(Connection& connection, const DialogTemplate& dialogTemplate, WindowId parent)
    : Dialog(connection, dialogTemplate, parent,
             Font::findPoints(dialogTemplate.fontFamily, dialogTemplate.fontPoints)) {}

// The font is a parameter because the base class is constructed before dialogFont: dialogStyle
// measures with it first, and then the member takes ownership.
Dialog::Dialog(Connection& connection, const DialogTemplate& dialogTemplate, WindowId parent,
               std::unique_ptr<Font> font)
    : Window(connection, dialogStyle(connection, dialogTemplate, parent, font.get())),
      dialogFont(std::move(font)), background(dialogTemplate.background) {
    const bool isChildDialog = dialogTemplate.isChild && parent != 0;
    if (!isChildDialog && !dialogTemplate.hasCaption) removeDecorations(connection, id());
    build(dialogTemplate);
}

Dialog::~Dialog() {
    // The controls' windows go before the dialog's, and before the font they draw with.
    controls.clear();
    unnamedControls.clear();
}

void Dialog::build(const DialogTemplate& dialogTemplate) {
    // Without a window there is nothing to hold the controls; control then finds none, and the
    // methods that go through it do nothing.
    if (!exists()) return;
    const Size base = baseUnitsOf(dialogFont.get());
    const Font* textFont = dialogFont.get();
    for (const DialogTemplate::Item& item : dialogTemplate.items) {
        const Point topLeft = pixelsOf({item.frame.left, item.frame.top}, base);
        // Corner and size are rounded separately, so items of equal units get equal pixels
        // wherever they lie. The right edge can differ by one: at a base width of 6, left 7 and
        // width 57 give 11 + 86 = 97, while 64 units alone give 96.
        const Point size = pixelsOf({item.frame.width(), item.frame.height()}, base);
        const Rect frame = Rect::at(topLeft.x, topLeft.y, size.x, size.y);
        std::unique_ptr<Control> made;
        switch (item.kind) {
        case DialogTemplate::Kind::staticText:
            made = std::make_unique<StaticText>(connection(), id(), item.id, frame, item.text, textFont);
            break;
        case DialogTemplate::Kind::picture:
            made = std::make_unique<Picture>(connection(), id(), item.id, frame, item.picture);
            break;
        case DialogTemplate::Kind::groupBox:
            made = std::make_unique<GroupBox>(connection(), id(), item.id, frame, item.text, textFont);
            break;
        case DialogTemplate::Kind::pushButton:
            made = std::make_unique<PushButton>(connection(), id(), item.id, frame, item.text, textFont);
            break;
        case DialogTemplate::Kind::checkBox:
            made = std::make_unique<CheckBox>(connection(), id(), item.id, frame, item.text, textFont);
            break;
        }
        if (made == nullptr) continue; // a kind this layer does not know is left out
        // The dialog itself is not mapped yet, so a control made visible and hidden at once never shows.
        if (!item.isVisible) made->show(false);
        // As GetDlgItem, an id finds the first control that has it; later ones stay unnamed.
        if (item.id == -1 || controls.count(item.id) != 0) {
            // The dialog still owns these and keeps them until it is destroyed, but control cannot
            // find them.
            unnamedControls.push_back(std::move(made));
        } else {
            controls.emplace(item.id, std::move(made));
        }
    }
}

void Dialog::initialise() {
    if (isInitialised) return;
    // Set before the call, so that a nested initialise from within onInit does not run it again.
    isInitialised = true;
    onInit();
}

Point Dialog::toPixels(Point dialogUnits) const {
    return pixelsOf(dialogUnits, baseUnitsOf(dialogFont.get()));
}

Control* Dialog::control(int controlId) const {
    const auto found = controls.find(controlId);
    return found == controls.end() ? nullptr : found->second.get();
}

void Dialog::showControl(int controlId, bool isShown) {
    if (Control* item = control(controlId)) item->show(isShown);
}

bool Dialog::isChecked(int controlId) const {
    // An id that is missing or belongs to another kind of control reads as unchecked.
    const auto* box = dynamic_cast<const CheckBox*>(control(controlId));
    return box != nullptr && box->isChecked();
}

void Dialog::setChecked(int controlId, bool isChecked) {
    if (auto* box = dynamic_cast<CheckBox*>(control(controlId))) box->setChecked(isChecked);
}

void Dialog::setControlText(int controlId, const std::string& text) {
    if (Control* item = control(controlId)) item->setText(text);
}

void Dialog::moveControl(int controlId, Point topLeft) {
    if (Control* item = control(controlId)) item->move(topLeft);
}

std::optional<int> Dialog::runModal() {
    if (!exists()) return std::nullopt;
    // Cleared before initialise, so that an end called from onInit counts for this run and a
    // result of an earlier run does not.
    endResult.reset();
    isModal = true;
    initialise();
    // EndDialog inside WM_INITDIALOG ends the dialog before it is ever shown.
    if (!hasEnded() && exists()) {
        show(true);
        raise();
    }
    // A window destroyed without end also stops the loop, and the caller then gets no value.
    connection().runModal([this] { return hasEnded() || !exists(); });
    isModal = false;
    return endResult;
}

// The window is hidden and not destroyed, so the controls can still be read after runModal
// returns.
void Dialog::end(int result) {
    endResult = result;
    show(false);
}

void Dialog::onPaint(Canvas& canvas) {
    canvas.fill(Rect::at(0, 0, clientSize().width, clientSize().height), background);
}

void Dialog::onClose() {
    // A modal run needs a result for its caller, so closing counts as Cancel; a modeless dialog
    // has no one waiting and goes away.
    if (isModal) {
        end(kIdCancel);
    } else {
        destroy();
    }
}

void Dialog::onKeyDown(unsigned keySym, unsigned) {
    // Return and Escape are passed on as clicks of ids 1 and 2, whether or not the template has
    // such buttons.
    if (keySym == XK_Return || keySym == XK_KP_Enter) {
        onCommand(kIdOk, PushButton::kClicked);
    } else if (keySym == XK_Escape) {
        onCommand(kIdCancel, PushButton::kClicked);
    }
}

} // namespace platform::x11
