#include "platform/vstgui/CFrame.h"

#include "platform/vstgui/CDrawContext.h"
#include "platform/vstgui/CVSTGUITimer.h"
#include "platform/x11/Canvas.h"
#include "platform/x11/Connection.h"
#include "platform/x11/Pointer.h"
#include "platform/x11/Window.h"

#include <X11/keysym.h>

#include <cstdio>

namespace {

/** The CButton bits of Xlib's key and button state. */
long buttonsOf(unsigned state) {
    long buttons = 0;
    if ((state & platform::x11::kButton1Mask) != 0) buttons |= kLButton;
    if ((state & platform::x11::kButton2Mask) != 0) buttons |= kMButton;
    if ((state & platform::x11::kButton3Mask) != 0) buttons |= kRButton;
    if ((state & platform::x11::kShiftMask) != 0) buttons |= kShift;
    if ((state & platform::x11::kControlMask) != 0) buttons |= kControl;
    if ((state & platform::x11::kMod1Mask) != 0) buttons |= kAlt;
    if ((state & platform::x11::kMod4Mask) != 0) buttons |= kApple;
    return buttons;
}

long buttonOf(int x11Button) {
    return x11Button == 1 ? kLButton : x11Button == 2 ? kMButton : kRButton;
}

/** The VST key of an X11 key: the virtual keys the views use, else the Latin-1 character it types. */
VstKeyCode keyCodeOf(unsigned keySym, unsigned character, unsigned state) {
    VstKeyCode key{};
    switch (keySym) {
    case XK_BackSpace:
        key.virt = VKEY_BACK;
        break;
    case XK_Tab:
        key.virt = VKEY_TAB;
        break;
    case XK_Return:
        key.virt = VKEY_RETURN;
        break;
    case XK_KP_Enter:
        key.virt = VKEY_ENTER;
        break;
    case XK_Escape:
        key.virt = VKEY_ESCAPE;
        break;
    case XK_Delete:
    case XK_KP_Delete:
        key.virt = VKEY_DELETE;
        break;
    case XK_Left:
    case XK_KP_Left:
        key.virt = VKEY_LEFT;
        break;
    case XK_Right:
    case XK_KP_Right:
        key.virt = VKEY_RIGHT;
        break;
    case XK_Up:
    case XK_KP_Up:
        key.virt = VKEY_UP;
        break;
    case XK_Down:
    case XK_KP_Down:
        key.virt = VKEY_DOWN;
        break;
    case XK_Home:
    case XK_KP_Home:
        key.virt = VKEY_HOME;
        break;
    case XK_End:
    case XK_KP_End:
        key.virt = VKEY_END;
        break;
    default:
        // Latin-1 key symbols are their own characters.
        key.character = static_cast<VstInt32>(keySym >= 0x20 && keySym <= 0xFF ? keySym : character);
        break;
    }
    if ((state & platform::x11::kShiftMask) != 0) key.modifier |= MODIFIER_SHIFT;
    if ((state & platform::x11::kControlMask) != 0) key.modifier |= MODIFIER_CONTROL;
    if ((state & platform::x11::kMod1Mask) != 0) key.modifier |= MODIFIER_ALTERNATE;
    return key;
}

} // namespace

/** The frame's X11 child window: exposes and mouse input go to the frame. */
class CFrame::Window : public platform::x11::Window {
public:
    Window(platform::x11::Connection& layer, const platform::x11::WindowStyle& style, CFrame& shown)
        : platform::x11::Window(layer, style), frame(shown) {
        showCanvas(false); // the frame shows its own buffer
    }

    void onPaint(platform::x11::Canvas& /*canvas*/) override {
        const platform::x11::Rect area = paintArea();
        frame.invalidateArea({area.left, area.top, area.right, area.bottom});
    }
    // Mouse events carry no modifiers at this layer: the server's state is read as the event is handled.
    void onMouseDown(int button, platform::x11::Point at) override {
        frame.mouseDown({at.x, at.y}, buttonOf(button) | (modifiers() & kModifierButtons));
    }
    void onMouseUp(int button, platform::x11::Point at) override {
        frame.mouseUp({at.x, at.y}, buttonOf(button) | (modifiers() & kModifierButtons));
    }
    void onMouseMove(platform::x11::Point at) override { frame.mouseMoved({at.x, at.y}, modifiers()); }
    void onMouseWheel(int steps, platform::x11::Point at) override {
        frame.mouseWheel({at.x, at.y}, static_cast<float>(steps), modifiers() & kModifierButtons);
    }
    void onPointerLeave(platform::x11::Point at, const platform::x11::InputDetails& details) override {
        platform::x11::Window::onPointerLeave(at, details);
        frame.mouseLeft();
    }
    void onKeyDown(unsigned keySym, unsigned character) override {
        VstKeyCode key = keyCodeOf(keySym, character, platform::x11::pointerState(connection()).value_or(0));
        frame.keyDown(key);
    }

private:
    long modifiers() { return buttonsOf(platform::x11::pointerState(connection()).value_or(0)); }
    CFrame& frame;
};

CFrame::CFrame(const CRect& frameSize, std::uintptr_t parentWindow, AEffGUIEditor* owner)
    : CViewContainer(frameSize), editor(owner),
      pixels(static_cast<std::size_t>(std::max(frameSize.width(), 0)) *
             static_cast<std::size_t>(std::max(frameSize.height(), 0))) {
    frame = this;
    if (parentWindow == 0 || frameSize.isEmpty()) return;
    connection = platform::x11::Connection::open();
    if (!connection) {
        std::fprintf(stderr, "CFrame: no X display: the editor draws nowhere\n");
        return;
    }
    platform::x11::WindowStyle style;
    style.parent = static_cast<platform::x11::WindowId>(parentWindow);
    style.frame = platform::x11::Rect::at(0, 0, frameSize.width(), frameSize.height());
    window = std::make_unique<Window>(*connection, style, *this);
    connection->flush();
}

CFrame::~CFrame() {
    // The views go before the window they draw in, the window before its connection.
    for (CView* view : views)
        view->forget();
    views.clear();
    modalView = nullptr;
    mouseView = nullptr;
    focusView = nullptr;
    hoverView = nullptr;
    // Closed while a field edits: the host has its keyboard back all the same.
    if (keyboardBefore != 0 && window && window->exists() &&
        platform::x11::focusedWindow(*connection) == window->id())
        platform::x11::focus(*connection, keyboardBefore);
    window.reset();
    if (connection) connection->flush();
    connection.reset();
}

std::uintptr_t CFrame::getWindowId() const {
    return window && window->exists() ? window->id() : 0;
}

void CFrame::invalidateArea(const CRect& area) {
    pendingArea = pendingArea.united(area.intersected({0, 0, size.width(), size.height()}));
}

void CFrame::collectDirty(CViewContainer& container, CRect& area) {
    for (CView* view : container.getViews()) {
        if (auto* inner = dynamic_cast<CViewContainer*>(view)) collectDirty(*inner, area);
        if (view->isDirty()) area = area.united(view->getViewSize());
    }
}

void CFrame::drawFrame(CDrawContext* context, const CRect& area) {
    drawRect(context, area);
    // A modal view stays on top of the views added after it that are drawn again beneath it.
    if (modalView == nullptr || !modalView->isVisible()) return;
    const CRect part = modalView->getViewSize().intersected(area).intersected(context->getClipRect());
    if (part.isEmpty()) return;
    const CRect clip = context->getClipRect();
    context->setClipRect(part);
    modalView->draw(context);
    context->setClipRect(clip);
}

void CFrame::paintArea(const CRect& area) {
    if (area.isEmpty()) return;
    CDrawContext context(pixels.data(), size.width(), size.height(), size.width());
    context.setClipRect(area);
    drawFrame(&context, area);
    if (window && window->exists())
        window->showPixels({pixels.data(), size.width(), size.height(), size.width()},
                           platform::x11::Rect{area.left, area.top, area.right, area.bottom});
}

void CFrame::idle() {
    if (connection) connection->pump();
    CVSTGUITimer::fireDue();
    CRect area = pendingArea;
    pendingArea = {};
    if (dirty) area = {0, 0, size.width(), size.height()};
    collectDirty(*this, area);
    // Each dirty view's rectangle is drawn whole, with what lies beneath and above it.
    paintArea(area.intersected({0, 0, size.width(), size.height()}));
    if (connection) connection->flush();
}

void CFrame::redraw() {
    paintArea({0, 0, size.width(), size.height()});
}

void CFrame::setFocusView(CView* view) {
    if (view == focusView) return;
    CView* losing = focusView;
    focusView = view;
    if (losing != nullptr) losing->looseFocus();
    if (!window || !window->exists()) return;
    if (focusView != nullptr && losing == nullptr) {
        keyboardBefore = platform::x11::focusedWindow(*connection);
        platform::x11::focus(*connection, window->id());
    } else if (focusView == nullptr) {
        // The host's shortcuts work again once the edit is over, unless the keyboard went elsewhere
        // meanwhile.
        if (keyboardBefore != 0 && keyboardBefore != window->id() &&
            platform::x11::focusedWindow(*connection) == window->id())
            platform::x11::focus(*connection, keyboardBefore);
        keyboardBefore = 0;
    }
}

void CFrame::viewRemoved(CView* view) {
    if (view == focusView) focusView = nullptr;
    if (view == modalView) modalView = nullptr;
    if (view == mouseView) mouseView = nullptr;
    if (view == hoverView) hoverView = nullptr;
    // A container takes its children with it.
    if (auto* inner = dynamic_cast<CViewContainer*>(view))
        for (CView* child : inner->getViews())
            viewRemoved(child);
}

long CFrame::keyDown(VstKeyCode& keyCode) {
    if (focusView != nullptr) return focusView->onKeyDown(keyCode);
    return hoverView != nullptr ? hoverView->onKeyDown(keyCode) : -1;
}

void CFrame::updateHover(CPoint where, long buttons) {
    CView* under = innermostViewAt(where);
    if (under == this) under = nullptr;
    if (under == hoverView) return;
    CView* left = hoverView;
    hoverView = under;
    if (left != nullptr) left->onMouseExited(where, buttons);
    // The exit may have taken the new view out of the frame.
    if (under != nullptr && hoverView == under) under->onMouseEntered(where, buttons);
}

void CFrame::mouseLeft() {
    CView* left = hoverView;
    hoverView = nullptr;
    // Told of a point outside the frame: the pointer is over none of its views now.
    CPoint outside{-1, -1};
    if (left != nullptr) left->onMouseExited(outside, 0);
}

void CFrame::mouseDown(CPoint where, long buttons) {
    mouseLocation = where;
    CView* target = modalView != nullptr ? modalView : viewAt(where);
    // A press elsewhere ends a text field's edit, as a click outside a native field does.
    if (focusView != nullptr && target != focusView) setFocusView(nullptr);
    mouseView = nullptr;
    if (target == nullptr) return;
    if (target->onMouseDown(where, buttons) == kMouseEventHandled) mouseView = target;
}

void CFrame::mouseMoved(CPoint where, long buttons) {
    mouseLocation = where;
    if (mouseView != nullptr)
        mouseView->onMouseMoved(where, buttons);
    else if ((buttons & (kLButton | kMButton | kRButton)) == 0)
        updateHover(where, buttons);
}

void CFrame::mouseUp(CPoint where, long buttons) {
    CView* target = mouseView;
    mouseView = nullptr;
    if (target != nullptr) target->onMouseUp(where, buttons);
    // A drag that ended elsewhere: the view now under the pointer is the one it is over.
    updateHover(where, buttons & kModifierButtons);
}

long CFrame::getCurrentModifiers() const {
    if (!connection) return 0;
    return buttonsOf(platform::x11::pointerState(*connection).value_or(0)) & kModifierButtons;
}

bool CFrame::mouseWheel(CPoint where, float distance, long buttons) {
    mouseLocation = where;
    CView* target = modalView != nullptr ? modalView : viewAt(where);
    return target != nullptr && target->onWheel(where, distance, buttons);
}
