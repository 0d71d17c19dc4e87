/*
 * Runs a modal dialog as a top-level X window. WindowParams are first turned into a template in
 * dialog units, then back into pixels for placing the window, which starts hidden. While the modal
 * loop turns, the window's handlers pass through runHandler to the owner as events, and Escape or
 * a close request may end the dialog through endDialog. Ending only sets a flag and hides the
 * window; the code after the loop destroys it, and then the native part deletes itself. A
 * thread-local pointer names the dialog whose window is being created.
 */
#include "kv70/window/src/DialogImplX11.h"

#include <algorithm>
#include <cassert>
#include <cstdio>
#include <optional>

#include "kv70/window/Screens.h"
#include "kv70/window/WindowEvents.h"
#include "kv70/window/src/LayerConnection.h"
#include "kv70/window/src/WindowImplX11.h"
#include "platform/x11/Connection.h"
#include "platform/x11/Pointer.h"
#include "platform/x11/Window.h"
#include "platform/x11/WindowManagerHints.h"
#include "platform/x11/WindowTree.h"

namespace Zh::Rwo::DETAIL {

namespace {

// Its address is the payload for events that carry no data, so handlers get a non-null pointer.
char dialogPlaceholder = 0;
// Per thread, as the windows being created: dialogs are started on the interface thread only.
thread_local DialogImplX11* pendingDialog = nullptr;

constexpr unsigned kDialogEscapeKeySym = 0xFF1B;
constexpr std::int32_t kDialogEndedByRequest = 1;
constexpr std::size_t kDialogTitleLength = 256;
/** The low byte of extraFlags: the frame of a dialog. */
constexpr std::uint32_t kDialogSizingBorder = 0x2;
constexpr std::uint32_t kDialogPopupWithoutCaption = 0x8;
constexpr std::uint32_t kDialogCloseBox = 0x10;
constexpr std::uint32_t kDialogNoFrame = 0x80;

} // namespace

// Low byte 0x12 (sizing border and close box) with no position gives caption, centre, thick frame
// and system menu, style 0x00CC0800.
DialogTemplate dialogTemplateOf(const WindowParams& params) {
    DialogTemplate shape;
    const std::uint32_t frameBits = params.extraFlags & 0xFF;
    shape.style = (frameBits & kDialogPopupWithoutCaption) != 0 ? DialogTemplate::kPopup | DialogTemplate::kCentre
                                                          : DialogTemplate::kCaption | DialogTemplate::kCentre;
    if ((frameBits & kDialogNoFrame) == 0)
        shape.style |= (frameBits & kDialogSizingBorder) != 0 ? DialogTemplate::kThickFrame : DialogTemplate::kModalFrame;
    if ((frameBits & kDialogCloseBox) != 0) shape.style |= DialogTemplate::kSystemMenu;
    // The division truncates, so a width of 401 becomes 200 units and comes back as 400 pixels.
    // Without a size the default 100 by 100 units stand, which is 200 by 200 pixels.
    if ((params.flags & WindowParams::kHasSize) != 0) {
        shape.cx = params.rect.width() * 4 / kDialogBaseWidth;
        shape.cy = params.rect.height() * 8 / kDialogBaseHeight;
    }
    // An explicit place switches centring off. With the parent at (100, 50), a rect at (300, 250)
    // becomes (200, 200) pixels and then (100, 100) units.
    if ((params.flags & WindowParams::kHasPosition) != 0) {
        Zbl::Point at{params.rect.left, params.rect.top};
        if ((params.flags & WindowParams::kHasParent) != 0 && params.parent != nullptr) {
            const Zbl::Point parentAt = params.parent->getPosition(true);
            at = {at.x - parentAt.x, at.y - parentAt.y};
        }
        shape.x = at.x * 4 / kDialogBaseWidth;
        shape.y = at.y * 8 / kDialogBaseHeight;
        shape.style &= ~DialogTemplate::kCentre;
    }
    if ((params.flags & WindowParams::kHasTitle) != 0)
        shape.title = params.title.left(kDialogTitleLength);
    return shape;
}

Zbl::Point dialogUnitsToPixels(const Zbl::Point& units) {
    return {units.x * kDialogBaseWidth / 4, units.y * kDialogBaseHeight / 8};
}

/** The dialog's X window: its handlers go to the native part. */
class DialogImplX11::NativeWindow : public platform::x11::Window {
public:
    NativeWindow(DialogImplX11& part, platform::x11::Connection& connection, const platform::x11::WindowStyle& style)
        : Window(connection, style), impl(part) {}

    void onShow(bool isShown) override {
        // A dialog takes the keyboard as it appears.
        if (isShown) impl.runHandler([this] { impl.setFocus(); });
    }
    void onKeyInput(bool isPress, unsigned keySym, unsigned, const platform::x11::InputDetails&) override {
        if (isPress && keySym == kDialogEscapeKeySym) impl.runHandler([this] { impl.onRequest(kDialogCancelEvent); });
    }
    // Takes the same path as Escape but with its own event id, so the owner can answer the two
    // differently.
    void onClose() override {
        impl.runHandler([this] { impl.onRequest(kCloseRequestEvent); });
    }
    // The payload holds only the state, not the new size.
    void onResize(platform::x11::Size) override {
        impl.runHandler([this] {
            std::int32_t state = kSizeRestored;
            impl.dispatch(kResizedEvent, &state, false);
        });
    }
    void onFocusChange(bool isFocused) override {
        if (!isFocused) impl.runHandler([this] { impl.dispatch(kFocusLostEvent, &dialogPlaceholder, false); });
    }
    void onPointerTaken() override {
        impl.runHandler([this] { impl.dispatch(kCaptureLostEvent, &dialogPlaceholder, false); });
    }
    void onDestroyed() override {
        impl.runHandler([this] { impl.onGone(); });
    }

private:
    DialogImplX11& impl;
};

DialogImplX11::DialogImplX11(WindowBase* window) : DialogImpl(window) {}

DialogImplX11::~DialogImplX11() {
    // Otherwise pending() would hand out a deleted dialog.
    if (pendingDialog == this) pendingDialog = nullptr;
    if (native) {
        // Fetched before the reset, because afterwards there is no window left to ask for its
        // connection.
        platform::x11::Connection& connection = native->connection();
        native.reset();
        connection.flush();
    }
}

DialogImplX11* DialogImplX11::pending() {
    return pendingDialog;
}

template <typename Call> void DialogImplX11::runHandler(Call&& call) {
    // The native part lives until runModal is over, which holds a nesting level itself.
    ++nestingDepth;
    // Catching everything keeps the nesting count balanced when a handler throws, and stops the
    // exception from unwinding through the connection's event loop, so the dialog goes on running.
    try {
        call();
    } catch (...) {
        std::fprintf(stderr, "dialog handler: an exception\n");
    }
    --nestingDepth;
}

// A handler vetoes the close by setting mayEnd to false; the dialog then stays open and the modal
// loop continues.
void DialogImplX11::onRequest(std::int32_t eventId) {
    // Only a target that handles the request closes the dialog; Dialog answers from its close flags.
    bool mayEnd = true;
    if (dispatch(eventId, &mayEnd, false) && mayEnd) endDialog(kDialogEndedByRequest);
}

// The event goes out before the handle is cleared, so handlers can still ask for the window id.
// The native object is kept, since this runs inside one of its own handlers; the modal loop sees
// that the window no longer exists.
void DialogImplX11::onGone() {
    dispatch(kDestroyedEvent, &dialogPlaceholder, false);
    setHandle(0);
}

// After true this object is deleted, so the caller must not touch it again. The same holds for
// false from a failed window creation, while the earlier refusals leave the object alive.
bool DialogImplX11::runModal(const WindowParams& params) {
    assert(isLayerThread());
    // Repeats the assert's test because asserts vanish in builds with NDEBUG. A part that already
    // has a window is refused too, so it cannot run twice at once.
    if (!isLayerThread() || pendingDialog != nullptr || native || owner == nullptr) return false;
    platform::x11::Connection* connection = layerConnection();
    if (connection == nullptr) return false;
    deleteOwnerWhenDestroyed = owner->getDeleteOwnerWhenDestroyed();
    captureWhileButtonDown = owner->getCaptureWhileButtonDown();
    const bool hasParent = (params.flags & WindowParams::kHasParent) != 0 && params.parent != nullptr;
    if (hasParent) owner->setParent(params.parent);

    // The top-level window of the parent, else of the layer's first window.
    platform::x11::WindowId ownerWindow = 0;
    // A parent without a handle yet falls through to the layer's first window.
    if (hasParent && params.parent->getHandle() != 0)
        ownerWindow = platform::x11::topLevelAncestor(*connection, params.parent->getHandle());
    if (ownerWindow == 0)
        if (const WindowImplX11* first = WindowImplX11::firstWindow(); first != nullptr)
            ownerWindow = platform::x11::topLevelAncestor(*connection, first->getHandle());
    if (ownerWindow == 0) return false;

    const DialogTemplate shape = dialogTemplateOf(params);
    const Zbl::Point size = dialogUnitsToPixels({shape.cx, shape.cy});
    Zbl::Point at = dialogUnitsToPixels({shape.x, shape.y});
    // A 400 by 300 dialog in a work area of 1920 by 1040 at the origin lands at (760, 370).
    if ((shape.style & DialogTemplate::kCentre) != 0) {
        // In the work area of the screen the owner is on.
        const platform::x11::Point ownerAt = platform::x11::screenPosition(*connection, ownerWindow);
        // When the size cannot be read, the owner's top left corner stands in for its centre in
        // choosing the screen.
        const std::optional<platform::x11::Size> ownerSize = platform::x11::outerSize(*connection, ownerWindow);
        const Zbl::Point ownerCentre{ownerAt.x + (ownerSize ? ownerSize->width / 2 : 0),
                                     ownerAt.y + (ownerSize ? ownerSize->height / 2 : 0)};
        const Screen screen = screenAt(ownerCentre);
        const Zbl::Rect work = screen.valid ? screen.workArea : getWorkArea();
        at = {work.left + (work.width() - size.x) / 2, work.top + (work.height() - size.y) / 2};
    } else {
        // Relative to the owner's client area, as dialog templates are.
        const platform::x11::Point ownerAt = platform::x11::screenPosition(*connection, ownerWindow);
        at = {at.x + ownerAt.x, at.y + ownerAt.y};
    }

    platform::x11::WindowStyle style;
    style.isVisible = false;
    style.owner = ownerWindow;
    // X refuses windows of zero width or height, and rounding can produce them: a width of 1 pixel
    // becomes 0 units and so 0 pixels.
    style.frame = platform::x11::Rect::at(at.x, at.y, std::max(size.x, 1), std::max(size.y, 1));
    style.title = Zbl::String::toUtf8(shape.title);
    style.background = 0xF0F0F0;
    // The window manager's frame: a sizing border or a dialog frame, and the close box with the system menu.
    style.isDialogFrame = (shape.style & DialogTemplate::kThickFrame) == 0;
    style.hasCloseBox = (shape.style & DialogTemplate::kSystemMenu) != 0;

    // Set just around the construction, so that code called while the window is being made can
    // find this dialog through pending().
    pendingDialog = this;
    native = std::make_unique<NativeWindow>(*this, *connection, style);
    if (pendingDialog == this) pendingDialog = nullptr;
    if (!native->exists()) {
        // As DialogBox failing: the native part goes.
        native.reset();
        // The owner must drop its pointer before the delete, or it would keep one to freed memory.
        owner->forgetImpl(this);
        delete this;
        return false;
    }
    // Must come before the first event, so that handlers of the size limits already see a valid
    // handle.
    setHandle(native->id());
    ++nestingDepth;
    SizeLimits limits;
    if (dispatch(kSizeLimitsEvent, &limits, false)) {
        // A limit whose flag is not set stays empty, so a handler may give just a minimum or just
        // a maximum.
        std::optional<platform::x11::Size> minimum;
        std::optional<platform::x11::Size> maximum;
        if ((limits.flags & SizeLimits::kHasMinimum) != 0) minimum = platform::x11::Size{limits.minWidth, limits.minHeight};
        if ((limits.flags & SizeLimits::kHasMaximum) != 0) maximum = platform::x11::Size{limits.maxWidth, limits.maxHeight};
        platform::x11::setSizeLimits(*connection, native->id(), minimum, maximum);
    }
    // The former modal window is kept and put back after the loop, so a dialog opened from another
    // dialog returns modality to the outer one.
    const platform::x11::WindowId modalBefore = connection->setModalWindow(native->id());
    // A handler of the size limits event may already have ended the dialog; then it is not shown
    // and gets no created event.
    if (!ended && native->exists()) {
        native->show(true);
        native->raise();
        connection->flush();
        dispatch(kCreatedEvent, &dialogPlaceholder, false);
    }
    connection->runModal([this] { return ended || !native || !native->exists(); });
    connection->setModalWindow(modalBefore);
    // A dialog ended through endDialog is merely hidden and still exists here, whereas one whose
    // window was destroyed from outside is skipped.
    if (native->exists()) native->destroy();
    connection->flush();
    --nestingDepth;

    // The dialog is over: its native part goes, and the owner when it asked so.
    WindowBase* window = owner;
    // Both values are copied to locals because the members are gone after the delete. The owner
    // goes last, as forgetImpl still needs it.
    const bool deletesOwner = deleteOwnerWhenDestroyed;
    window->forgetImpl(this);
    delete this;
    if (deletesOwner) delete window;
    return true;
}

// The first call wins: after endDialog(5), a later close request cannot change the result to 1.
// The window is only hidden, as the call may come from inside one of its handlers.
void DialogImplX11::endDialog(std::int32_t value) {
    if (ended) return;
    ended = true;
    result = value;
    if (native) native->show(false);
}

void DialogImplX11::setTitle(const char16_t* text) {
    // A null text clears the title.
    if (native) native->setTitle(Zbl::String::toUtf8(text != nullptr ? Zbl::String(text) : Zbl::String()));
}

bool DialogImplX11::invalidate() {
    if (!native || !native->exists()) return false;
    native->invalidate();
    return true;
}

void DialogImplX11::invalidateRect(const Zbl::Rect& rect) {
    if (native) native->invalidate(platform::x11::Rect{rect.left, rect.top, rect.right, rect.bottom});
}

bool DialogImplX11::update() {
    if (!native || !native->exists()) return false;
    native->update();
    return true;
}

void DialogImplX11::getRect(Zbl::Rect& rect, bool client) {
    base.getRect(rect, client);
}

// An empty rect is ignored and leaves the window as it is. The client flag makes no difference,
// since the window manager's frame lies outside the X window.
void DialogImplX11::setRect(const Zbl::Rect& rect, bool) {
    if (!native || !native->exists() || rect.isEmpty()) return;
    native->setFrame(platform::x11::Rect::at(rect.left, rect.top, rect.width(), rect.height()));
    native->connection().flush();
}

// The caller gets a bare pointer; a completed runModal deletes the object itself.
DialogImpl* makeDialogImpl(WindowBase& dialog) {
    return new DialogImplX11(&dialog);
}

} // namespace Zh::Rwo::DETAIL
