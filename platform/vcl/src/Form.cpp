/*
 * Puts a form of controls into an X11 window under a host's parent window, or draws it into an
 * image with no window at all. showIn() opens the connection and window, pump() must then be
 * called repeatedly to take events and repaint, and hide() undoes both. Window and image drawing
 * share paintTo(). Pointer input comes through the window object to the form's mouse methods,
 * which share `pressed`, the control that holds the pointer from button down to button up.
 */
#include "platform/vcl/Form.h"

#include "platform/x11/Connection.h"
#include "platform/x11/Cursor.h"
#include "platform/x11/Pointer.h"
#include "platform/x11/Window.h"

#include <algorithm>

namespace vcl {
namespace {

// Callers pass 1 to 3 only; X11 reports wheel steps as buttons 4 and up, which would otherwise
// come out as left clicks here.
TMouseButton buttonOf(int button) {
    return button == 3 ? TMouseButton::mbRight : button == 2 ? TMouseButton::mbMiddle : TMouseButton::mbLeft;
}

} // namespace

/** The form's X11 child window: paints the form and hands it the pointer's input. */
class FormWindow : public platform::x11::Window {
public:
    FormWindow(platform::x11::Connection& connection, const platform::x11::WindowStyle& style, TForm& shown)
        : Window(connection, style), form(shown) {}
    ~FormWindow() override {
        // Needs the connection still open, so hide() drops the window before the connection.
        if (hand != 0) platform::x11::freeCursor(connection(), hand);
    }

    void onPaint(Canvas& canvas) override { form.paintTo(canvas); }
    void onMouseDown(int button, Point at) override {
        if (button <= 3) form.mouseDown(buttonOf(button), shift(), at);
    }
    void onMouseUp(int button, Point at) override {
        if (button <= 3) form.mouseUp(buttonOf(button), shift(), at);
    }
    void onMouseMove(Point at) override {
        form.mouseMove(shift(), at);
        // During a press the pressed control decides the cursor, even when the pointer has left
        // it.
        const TControl* over = form.pressed != nullptr ? form.pressed : form.controlAt(at);
        const bool wantsHand = over != nullptr && over->isHandCursor;
        // Motion events come in quick succession; the cursor is set only when the answer changes.
        if (wantsHand == isHandShown) return;
        if (wantsHand && hand == 0) hand = platform::x11::createCursor(connection(), platform::x11::PointerShape::hand);
        platform::x11::defineCursor(connection(), id(), wantsHand ? hand : 0);
        isHandShown = wantsHand;
    }
    // A host's window is no place to close the form from.
    void onClose() override {}

private:
    TShiftState shift() {
        const platform::x11::Modifiers held = platform::x11::modifiers(connection());
        return {held.isShiftDown, held.isControlDown};
    }

    TForm& form;
    platform::x11::WindowId hand = 0;
    bool isHandShown = false;
};

TForm::TForm(int clientWidth, int clientHeight) : ClientWidth(clientWidth), ClientHeight(clientHeight) {}

TForm::~TForm() { hide(); }

bool TForm::showIn(std::uintptr_t parent) {
    if (window) return true;
    connection = platform::x11::Connection::open();
    if (!connection) return false;
    platform::x11::WindowStyle style;
    style.parent = parent;
    style.frame = Rect{0, 0, ClientWidth, ClientHeight};
    style.title = Caption;
    style.background = Color;
    window = std::make_unique<FormWindow>(*connection, style, *this);
    // X11 reports a failed window creation, such as one under a bad parent, only later; the round
    // trip brings the error in before exists() is asked.
    connection->sync();
    if (!window->exists()) {
        hide();
        return false;
    }
    window->invalidate();
    return true;
}

// May be called repeatedly or after a half-finished showIn(), as each step checks what is there.
// The flush sends the destroy request before the connection goes.
void TForm::hide() {
    pressed = nullptr;
    if (window) window->destroy();
    window.reset();
    if (connection) connection->flush();
    connection.reset();
}

bool TForm::isShown() const { return window && window->exists(); }

std::uintptr_t TForm::windowId() const { return isShown() ? window->id() : 0; }

void TForm::pump() {
    if (!connection) return;
    // Events come first, so that what they invalidate is painted in the same call and then sent.
    connection->pump();
    if (window) window->update();
    connection->flush();
}

void TForm::invalidate(const Rect& area) {
    if (window) window->invalidate(area);
}

void TForm::paintTo(Canvas& canvas) {
    canvas.fill(Rect{0, 0, ClientWidth, ClientHeight}, Color);
    for (const auto& control : controls)
        if (control->Visible) control->paint(canvas);
    formPaint();
}

Image TForm::render() {
    Canvas canvas({ClientWidth, ClientHeight});
    paintTo(canvas);
    return canvas.pixels();
}

TControl* TForm::controlAt(Point at) const {
    // Backwards through the paint order, so that of overlapping controls the one painted last, on
    // top, gets the pointer.
    for (auto it = controls.rbegin(); it != controls.rend(); ++it)
        if ((*it)->Visible && (*it)->bounds().contains(at)) return it->get();
    return nullptr;
}

void TForm::mouseDown(TMouseButton button, TShiftState shift, Point at) {
    pressed = controlAt(at);
    // Controls get coordinates relative to their own corner: with Left 10 and Top 20, a press at
    // (15, 22) arrives as (5, 2).
    if (pressed != nullptr) pressed->mouseDown(button, shift, {at.x - pressed->Left, at.y - pressed->Top});
}

void TForm::mouseMove(TShiftState shift, Point at) {
    if (pressed != nullptr) pressed->mouseMove(shift, {at.x - pressed->Left, at.y - pressed->Top});
}

void TForm::mouseUp(TMouseButton button, TShiftState shift, Point at) {
    TControl* control = pressed;
    // Cleared before the call, so the control's handler already finds the form with nothing
    // pressed. A release outside the control still reaches it.
    pressed = nullptr;
    if (control != nullptr) control->mouseUp(button, shift, {at.x - control->Left, at.y - control->Top});
}

} // namespace vcl
