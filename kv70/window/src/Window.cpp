/*
 * Joins the window classes to their native parts. WindowBase owns one WindowImpl and forwards to
 * it, answering with neutral values while there is none. WindowImpl supplies defaults that derive
 * position and size from getRect() and setRect(), and its dispatch() carries events back to the
 * owner and, if asked, on to the application. AttachedWindow lets go of a foreign handle without
 * destroying its window, and Dialog gets its native part from an installed factory.
 */
#include "kv70/window/Window.h"

#include "kv70/window/Application.h"
#include "kv70/window/InterfaceThread.h"
#include "kv70/window/src/WindowImplBaseX11.h"
#include "kv70/window/WindowEvents.h"

#include <cstdio>
#include <exception>

namespace Zh::Rwo {

namespace DETAIL {

namespace {
// While this is null, Dialog::runModal() returns false.
DialogImplFactory dialogFactory = nullptr;
}

DialogImplFactory setDialogImplFactory(DialogImplFactory factory) {
    const DialogImplFactory previous = dialogFactory;
    dialogFactory = factory;
    // The former factory is handed back so that a caller can put it back later.
    return previous;
}

WindowImpl::~WindowImpl() = default;

void WindowImpl::maximize() {}
void WindowImpl::minimize() {}
void WindowImpl::restore() {}

void WindowImpl::zoomToPreferredSize() {
    if (!isNormal()) return;
    Zbl::Point preferred{0, 0};
    // Without an answer from the owner there is no preferred size, and the window keeps its own.
    if (dispatch(kPreferredSizeEvent, &preferred, false)) setSize(preferred, true);
}

bool WindowImpl::isMaximized() {
    return false;
}

bool WindowImpl::isMinimized() {
    return false;
}

bool WindowImpl::isNormal() {
    // Built on the two virtual queries, so a derived part that overrides those gets the right
    // answer here too.
    return !isMinimized() && !isMaximized();
}

bool WindowImpl::isAtPreferredSize() {
    if (!isNormal()) return false;
    Zbl::Point preferred{0, 0};
    // An owner that names no preferred size counts as being at it.
    if (!dispatch(kPreferredSizeEvent, &preferred, false)) return true;
    Zbl::Point size;
    getSize(size, true);
    return size == preferred;
}

std::uint32_t* WindowImpl::getSharedPicture(std::int32_t, Zbl::Point) {
    return nullptr;
}

void WindowImpl::invalidateRegion(const Zbl::Region& region) {
    for (const Zbl::Rect& rect : region)
        invalidateRect(rect);
}

void WindowImpl::getPosition(Zbl::Point& position, bool client) {
    Zbl::Rect rect;
    getRect(rect, client);
    position = {rect.left, rect.top};
}

void WindowImpl::setPosition(const Zbl::Point& position, bool client) {
    Zbl::Rect rect;
    getRect(rect, client);
    const std::int32_t width = rect.width();
    const std::int32_t height = rect.height();
    // The size is carried over: 10,10 to 110,60 moved to 30,40 becomes 30,40 to 130,90.
    rect = {position.x, position.y, position.x + width, position.y + height};
    setRect(rect, client);
}

void WindowImpl::getSize(Zbl::Point& size, bool client) {
    Zbl::Rect rect;
    getRect(rect, client);
    size = {rect.width(), rect.height()};
}

void WindowImpl::setSize(const Zbl::Point& size, bool client) {
    Zbl::Rect rect;
    getRect(rect, client);
    // The top left corner stays where it is; the right and bottom edges move.
    rect.right = rect.left + size.x;
    rect.bottom = rect.top + size.y;
    setRect(rect, client);
}

void WindowImpl::getNormalRect(Zbl::Rect& rect, bool client) {
    getRect(rect, client);
}

void WindowImpl::setNormalRect(const Zbl::Rect& rect, bool client) {
    setRect(rect, client);
}

// The owner is asked first, and the application only if the owner did not handle the event and
// fallBack is set. The result tells whether either handled it. If the owner's handler throws, the
// application is not asked.
bool WindowImpl::dispatch(std::int32_t eventId, void* payload, bool fallBack) {
    // Nothing thrown by a handler reaches the host: it is reported, and the event counts as not handled.
    try {
        if (owner != nullptr && owner->sendEvent(eventId, payload)) return true;
        if (!fallBack) return false;
        Application* application = getApplication();
        return application != nullptr && application->sendEvent(eventId, payload);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "window event %d: %s\n", static_cast<int>(eventId), e.what());
    } catch (...) {
        std::fprintf(stderr, "window event %d: an exception\n", static_cast<int>(eventId));
    }
    return false;
}

} // namespace DETAIL

WindowBase::~WindowBase() {
    DETAIL::forgetWindowCommands(this);
    delete impl;
}

void WindowBase::setImpl(DETAIL::WindowImpl* value) {
    // Setting the present part again must do nothing, or the delete below would free the part
    // being kept.
    if (value == impl) return;
    // A back buffer in the old part's shared pictures must not outlive them.
    if (impl != nullptr) releaseSharedPictures();
    // The window owns its native part, so replacing it ends the old one.
    delete impl;
    impl = value;
}

void WindowBase::setCursor(CursorHandle cursor) {
    if (impl != nullptr) impl->setCursor(cursor);
}

void WindowBase::resetCursor() {
    if (impl != nullptr) impl->resetCursor();
}

bool WindowBase::destroyWindow() {
    return impl != nullptr && impl->destroyWindow();
}

bool WindowBase::isVisible() {
    return impl != nullptr && impl->isVisible();
}

bool WindowBase::invalidate() {
    return impl != nullptr && impl->invalidate();
}

void WindowBase::invalidateRect(const Zbl::Rect& rect) {
    if (impl != nullptr) impl->invalidateRect(rect);
}

void WindowBase::invalidateRegion(const Zbl::Region& region) {
    if (impl != nullptr) impl->invalidateRegion(region);
}

std::uint32_t* WindowBase::getSharedPicture(std::int32_t index, Zbl::Point size) {
    return impl != nullptr ? impl->getSharedPicture(index, size) : nullptr;
}

void WindowBase::getRect(Zbl::Rect& rect, bool client) {
    // A window without a native part reports an empty rectangle.
    if (impl != nullptr)
        impl->getRect(rect, client);
    else
        rect = {};
}

Zbl::Point WindowBase::getSize(bool client) {
    Zbl::Point size{0, 0};
    if (impl != nullptr) impl->getSize(size, client);
    return size;
}

void WindowBase::setSize(const Zbl::Point& size, bool client) {
    if (impl == nullptr) return;
    Zbl::Point current;
    impl->getSize(current, client);
    // An unchanged size goes no further. A resize handler that sets the size it was just told
    // about therefore does not start another round of resize events.
    if (current != size) impl->setSize(size, client);
}

Zbl::Point WindowBase::getPosition(bool client) {
    // Without a native part the answer is -1,-1, where getSize() answers 0,0.
    Zbl::Point position{-1, -1};
    if (impl != nullptr) impl->getPosition(position, client);
    return position;
}

void WindowBase::clientToScreen(Zbl::Point& point) {
    if (impl != nullptr) impl->clientToScreen(point);
}

void WindowBase::captureMouse() {
    if (impl != nullptr) impl->captureMouse();
}

bool WindowBase::releaseMouse() {
    return impl != nullptr && impl->releaseMouse();
}

void WindowBase::setFocus() {
    if (impl != nullptr) impl->setFocus();
}

NativeHandle WindowBase::getHandle() const {
    return impl != nullptr ? impl->getHandle() : 0;
}

void WindowBase::attachHandle(NativeHandle handle) {
    auto* native = new DETAIL::WindowImplBaseX11(this);
    // Any earlier native part is deleted by setImpl(). The new one merely refers to the handle,
    // and its destroyWindow() does nothing.
    setImpl(native);
    native->setHandle(handle);
}

AttachedWindow::~AttachedWindow() {
    // Done here so that the base destructor finds impl null.
    detach();
}

void AttachedWindow::detach() {
    if (impl == nullptr) return;
    // Shared pictures belong to the native part, so they are released while it still exists.
    releaseSharedPictures();
    impl->setHandle(0);
    delete impl;
    impl = nullptr;
}

bool Dialog::runModal(const WindowParams& params) {
    if (DETAIL::dialogFactory == nullptr) return false;
    DETAIL::DialogImpl* native = DETAIL::dialogFactory(*this);
    if (native == nullptr) return false;
    // Ownership passes to the dialog before the modal loop starts, so handlers running inside it
    // can already reach the native part.
    setImpl(native);
    return native->runModal(params);
}

Dialog::~Dialog() {
    // This object is going already: the native part must not delete it again.
    if (impl != nullptr) impl->setDeleteOwnerWhenDestroyed(false);
    destroyWindow();
}

bool Dialog::handleEvent(std::int32_t eventId, void* payload) {
    // The answer goes back through the payload, and true says that the question was answered,
    // whatever the answer. closeFlags decides closing and cancelling separately.
    if (eventId == kCloseRequestEvent) {
        *static_cast<bool*>(payload) = (closeFlags & kMayClose) != 0;
        return true;
    }
    if (eventId == kDialogCancelEvent) {
        *static_cast<bool*>(payload) = (closeFlags & kMayCancel) != 0;
        return true;
    }
    return EventTarget::handleEvent(eventId, payload);
}

void Dialog::endDialog() {
    // A native part of another kind, or none, makes this a no-op.
    if (auto* native = dynamic_cast<DETAIL::DialogImpl*>(impl); native != nullptr)
        native->endDialog(kDialogOk);
}

} // namespace Zh::Rwo
