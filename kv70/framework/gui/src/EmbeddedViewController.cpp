/*
 * Connects an editor view to a host through one shared table of words. Towards the plug-in, the
 * host calls function pointers in the table, which look up the controller in a slot of that table,
 * pack their arguments into an event and pass it to the view. Towards the host, the controller
 * calls the host's own entries in the same table to invalidate areas or announce a new size. The
 * constructor fills the table and the destructor takes the controller out of it again. The
 * functions gathered in kMaker open, close and resize such a view for the rest of the framework.
 */
#include "kv70/framework/gui/EmbeddedViewController.h"

#include <algorithm>
#include <limits>

#include "kv70/framework/gui/EditorView.h"
#include "kv70/framework/interface/App.h"
#include "kv70/framework/interface/InterfaceVST.h"
#include "kv70/platform/String.h"
#include "kv70/window/Application.h"
#include "kv70/window/DragEvent.h"
#include "kv70/window/EventTarget.h"
#include "kv70/window/Picture.h"
#include "kv70/window/WindowEvents.h"

namespace Zh::Trel {

using Int = std::int32_t;

/** The plug-in entries of the host view table. Each finds its controller in the table and does nothing
    without one; nothing thrown inside leaves towards the host. */
struct EmbeddedViewEntries {
    // The slot is read anew on each call, so an entry called after the destructor has cleared it
    // gets null here. The constructor stores the pointer as an EmbeddedViewController, which is
    // the type the cast from void needs.
    static EmbeddedViewController* controllerOf(void* table) {
        if (table == nullptr) return nullptr;
        return static_cast<EmbeddedViewController*>(HostWordBlock(table).pointer(ViewTable::kController));
    }
    // Null has three causes here: no table, an empty slot, or a controller without a view.
    static EditorView* viewOf(void* table) {
        EmbeddedViewController* controller = controllerOf(table);
        return controller != nullptr ? controller->view() : nullptr;
    }
    // False covers an event nobody handled, a missing view and an exception alike; the caller
    // cannot tell them apart.
    static bool send(void* table, Int eventId, void* payload) {
        try {
            EditorView* view = viewOf(table);
            return view != nullptr && view->handleEvent(eventId, payload);
        } catch (...) {
            return false;
        }
    }
    // Callers add or subtract 32-bit values in 64 bits and cut the result here: 2147483647 + 10
    // stays 2147483647 instead of overflowing.
    static Int clampedInt(std::int64_t value) {
        return static_cast<Int>(std::clamp<std::int64_t>(value, std::numeric_limits<Int>::min(),
                                                         std::numeric_limits<Int>::max()));
    }

    // Without a view both outputs keep what the host put there. Either pointer may be null, and
    // the other is still filled.
    static void getSize(void* table, Int* width, Int* height) {
        try {
            EditorView* view = viewOf(table);
            if (view == nullptr) return;
            Int w = 0;
            Int h = 0;
            view->getSize(w, h);
            if (width != nullptr) *width = w;
            if (height != nullptr) *height = h;
        } catch (...) {
        }
    }
    static void idle(void* table) {
        try {
            if (EmbeddedViewController* controller = controllerOf(table)) controller->idle();
        } catch (...) {
        }
    }
    // Draws the requested part of the view into the host's pixels. The request is in view
    // coordinates and the buffer has its own, so the buffer's edges are moved into view
    // coordinates before the two are intersected. With a buffer 100 wide, position 10 and offset
    // 30, the origin is -20 and the buffer covers view columns 20 to 120; a request for columns 0
    // to 50 then draws 20 to 50.
    static void draw(void* table, void* requestBlock) {
        try {
            EditorView* view = viewOf(table);
            if (view == nullptr || requestBlock == nullptr) return;
            const HostWordBlock request(requestBlock);
            const Int width = request.int32(DrawRequest::kBufferWidth);
            const Int height = request.int32(DrawRequest::kBufferHeight);
            auto* pixels = static_cast<std::uint32_t*>(request.pointer(DrawRequest::kBuffer));
            // The host's buffer bounds all drawing: nothing is drawn without one.
            if (pixels == nullptr || width <= 0 || height <= 0) return;
            // The place of the view's own zero point inside the buffer. It is negative when the
            // buffer starts somewhere within the view.
            const Zbl::Point origin{clampedInt(std::int64_t{request.int32(DrawRequest::kPositionX)} -
                                               request.int32(DrawRequest::kOffsetX)),
                                    clampedInt(std::int64_t{request.int32(DrawRequest::kPositionY)} -
                                               request.int32(DrawRequest::kOffsetY))};
            const Int left = request.int32(DrawRequest::kLeft);
            const Int top = request.int32(DrawRequest::kTop);
            Zbl::Rect wanted{left, top, clampedInt(std::int64_t{left} + request.int32(DrawRequest::kWidth)),
                             clampedInt(std::int64_t{top} + request.int32(DrawRequest::kHeight))};
            // In view coordinates, the part of the request that lies inside the host's buffer (and, as the
            // picture's clip has it, not before the view's origin).
            wanted.intersect({std::max(0, clampedInt(-std::int64_t{origin.x})),
                              std::max(0, clampedInt(-std::int64_t{origin.y})),
                              clampedInt(std::int64_t{width} - origin.x),
                              clampedInt(std::int64_t{height} - origin.y)});
            if (wanted.isEmpty()) return;
            // The origin is moved before the clip is set, because the clip is given in view
            // coordinates. The two guards are destroyed in reverse order and before the picture
            // they refer to, so they must stay declared after it.
            Rwo::Picture picture;
            picture.attachPixels(pixels, {width, height});
            const Rwo::DrawOriginScope moved(picture, origin);
            const Rwo::PictureStateSaver clipped(picture, wanted);
            const Zbl::Region region(wanted);
            view->draw(picture, region);
        } catch (...) {
        }
    }
    // One body serves the captured move, plain move, enter and leave slots. The event id is a
    // template argument because the host's call has no parameter that could carry it.
    template <Int eventId> static void mouseMove(void* table, Int x, Int y, Int modifiers) {
        Rwo::MouseMoveEvent event{x, y, static_cast<std::uint32_t>(modifiers)};
        send(table, eventId, &event);
    }
    static void mouseButton(void* table, Int x, Int y, Int modifiers, Int button, Int action) {
        Rwo::MouseEvent event{x, y, static_cast<std::uint32_t>(modifiers), button, action};
        send(table, Rwo::kMouseButtonEvent, &event);
    }
    static void wheel(void* table, Int x, Int y, Int modifiers, Int delta, Int vertical) {
        Rwo::WheelEvent event{x, y, static_cast<std::uint32_t>(modifiers), delta, vertical};
        send(table, Rwo::kWheelEvent, &event);
    }
    // For notices without data: the view gets a null payload and must not read one for these event
    // ids.
    template <Int eventId> static void plain(void* table) { send(table, eventId, nullptr); }
    // The three key words are merged into one code with a bitwise or. Only the low byte of the
    // flag counts: 0x101 gives true and 0x100 gives false.
    static Int keyWithFlag(void* table, Int key1, Int key2, Int key3, Int scanCode, Int flag) {
        Rwo::KeyEvent event{key1 | key2 | key3, scanCode, (flag & 0xFF) != 0};
        return send(table, Rwo::kKeyDownEvent, &event) ? 1 : 0;
    }
    // The variant without a flag word; it behaves like keyWithFlag called with the flag set.
    static Int key(void* table, Int key1, Int key2, Int key3, Int scanCode) {
        Rwo::KeyEvent event{key1 | key2 | key3, scanCode, true};
        return send(table, Rwo::kKeyDownEvent, &event) ? 1 : 0;
    }
    // The view is looked up first, so no string is built when nobody can take it. Building the
    // string may throw before send is reached, which is why this entry has its own try block. A
    // null text arrives as an empty string event.
    static Int text(void* table, const char16_t* typed) {
        try {
            if (viewOf(table) == nullptr) return 0;
            Zbl::String event = typed != nullptr ? Zbl::String(typed) : Zbl::String();
            return send(table, Rwo::kCharacterEvent, &event) ? 1 : 0;
        } catch (...) {
            return 0;
        }
    }
    // Answers 1 only if the dispatch accepted the drag, a control took it, an effect was chosen
    // and the host gave a place to store that effect. In the other cases the outputs are left
    // untouched. The dispatch needs a window, so a controller that got no window handle refuses
    // here.
    static Int dragOver(void* table, Int x, Int y, Int keys, Int effect, Rwo::IDataObject* data,
                        Int* effectOut, Int* feedbackX, Int* feedbackY, Int* feedbackWidth,
                        Int* feedbackHeight) {
        try {
            EmbeddedViewController* controller = controllerOf(table);
            if (controller == nullptr) return 0;
            Rwo::WindowBase* window = controller->window();
            if (window == nullptr) return 0;
            // The event's reader holds a reference on the host's data object while the dispatch runs.
            Rwo::DragEvent event(data);
            event.position = {x, y};
            event.modifiers = static_cast<std::uint32_t>(keys);
            event.allowedEffects = effect;
            const bool accepted = Rwo::dispatchDragOver(window, event, &controller->dragTarget);
            if (!accepted || event.acceptingControl == nullptr || event.chosenEffect == 0 ||
                effectOut == nullptr)
                return 0;
            *effectOut = event.chosenEffect;
            // The host wants a corner and a size, so the edges are converted: left 20 and right
            // 120 become x 20 and width 100.
            const Zbl::Rect& feedback = event.feedbackRect;
            if (feedbackX != nullptr) *feedbackX = feedback.left;
            if (feedbackY != nullptr) *feedbackY = feedback.top;
            if (feedbackWidth != nullptr) *feedbackWidth = feedback.right - feedback.left;
            if (feedbackHeight != nullptr) *feedbackHeight = feedback.bottom - feedback.top;
            return 1;
        } catch (...) {
            return 0;
        }
    }
    static void drop(void* table, Int x, Int y, Int keys, Int effect, Rwo::IDataObject* data) {
        try {
            if (controllerOf(table) == nullptr) return;
            Rwo::DragEvent event(data);
            event.position = {x, y};
            event.modifiers = static_cast<std::uint32_t>(keys);
            event.allowedEffects = effect;
            Rwo::dispatchDrop(event);
        } catch (...) {
        }
    }
    // Leaving carries no data object, so the event is built around null.
    static void dragLeft(void* table) {
        try {
            if (controllerOf(table) == nullptr) return;
            Rwo::DragEvent event(nullptr);
            Rwo::dispatchDragLeave(&event);
        } catch (...) {
        }
    }
    static void dragCompleted(void* table, Int effect) {
        try {
            if (controllerOf(table) != nullptr) Rwo::notifyDragEnded(effect);
        } catch (...) {
        }
    }

    // Pairs slots with functions. The host calls a slot with the argument list it expects there,
    // so a function's parameters may only change together with the meaning of its slot.
    static void fill(HostWordBlock& table) {
        using namespace ViewTable;
        table.setEntry(kGetSize, &getSize);
        table.setEntry(kIdle, &idle);
        table.setEntry(kDraw, &draw);
        table.setEntry(kMouseMoveCaptured, &mouseMove<Rwo::kMouseMoveCapturedEvent>);
        table.setEntry(kMouseMove, &mouseMove<Rwo::kMouseMoveEvent>);
        table.setEntry(kMouseButton, &mouseButton);
        table.setEntry(kWheel, &wheel);
        table.setEntry(kMouseEnter, &mouseMove<Rwo::kMouseEnterEvent>);
        table.setEntry(kMouseLeave, &mouseMove<Rwo::kMouseLeaveEvent>);
        table.setEntry(kCaptureLost, &plain<Rwo::kCaptureLostEvent>);
        table.setEntry(kKeyWithFlag, &keyWithFlag);
        table.setEntry(kKey, &key);
        table.setEntry(kText, &text);
        table.setEntry(kFocusLost, &plain<Rwo::kFocusLostEvent>);
        table.setEntry(kDragOver, &dragOver);
        table.setEntry(kDrop, &drop);
        table.setEntry(kDragLeft, &dragLeft);
        table.setEntry(kDragCompleted, &dragCompleted);
    }
};

namespace {

using InvalidateAllEntry = void (*)(void* table);
using InvalidateRectEntry = void (*)(void* table, Int x, Int y, Int width, Int height);
using SizeChangedEntry = void (*)(void* table, Int width, Int height);

// Asks the application to create the view by sending a command whose request block receives the
// result. The new controller then owns that view, so deleting the controller after a failed open
// frees both.
EmbeddedViewController* openView(InterfaceVST& plugIn, void* hostViewTable) {
    Rwo::Application* application = Rwo::getApplication();
    if (application == nullptr) return nullptr;
    VST::EmbeddedViewRequest request{plugIn.instrument(), nullptr};
    // A command that was handled but left the view null counts as a failure too.
    if (!application->sendEvent(VST::kCreateEmbeddedViewCommand, &request) || request.view == nullptr)
        return nullptr;
    // The cast is unchecked: whoever answers the command has to put an EditorView in the request.
    auto* view = static_cast<EditorView*>(request.view);
    auto* controller = new EmbeddedViewController(hostViewTable, view);
    Int width = 0;
    Int height = 0;
    view->getSize(width, height);
    if (controller->open({width, height}) == 0) {
        delete controller;
        return nullptr;
    }
    return controller;
}

// The controller is closed while it is still whole and deleted afterwards; it must not be used
// again.
void closeView(EmbeddedViewController* controller) {
    if (controller == nullptr) return;
    controller->close();
    delete controller;
}

std::uint32_t sizeCodeOf(const EmbeddedViewController* controller) {
    return controller != nullptr && controller->view() != nullptr ? controller->view()->getSizeCode() : 0;
}

// The view takes the code first, then its resulting size is read back and given to resize, which
// tells the host.
void setSizeCode(EmbeddedViewController* controller, std::uint32_t code) {
    EditorView* view = controller != nullptr ? controller->view() : nullptr;
    if (view == nullptr) return;
    view->setSizeCode(code);
    Int width = 0;
    Int height = 0;
    view->getSize(width, height);
    controller->resize({width, height});
}

constexpr EmbeddedViewMaker kMaker{&openView, &closeView, &sizeCodeOf, &setSizeCode};

} // namespace

// The controller's slot is written before the entries, so an entry finds its controller from the
// moment it is installed. With a null table nothing is installed, and the methods that call the
// host check for that.
EmbeddedViewController::EmbeddedViewController(void* hostViewTable, EditorView* shownView)
    : EditorController(shownView), table(hostViewTable), dragTarget(shownView) {
    if (table.isNull()) return;
    table.setPointer(ViewTable::kController, this);
    if (const Rwo::NativeHandle handle = table.word(ViewTable::kWindowHandle); handle != 0)
        hostWindow.attachHandle(handle);
    EmbeddedViewEntries::fill(table);
}

// The slot is cleared only while it still names this controller, so another one opened on the same
// table keeps its place. The function entries remain in the table.
EmbeddedViewController::~EmbeddedViewController() {
    // The host owns the table and may call an entry after the close: it then finds no controller.
    if (!table.isNull() && table.pointer(ViewTable::kController) == this)
        table.setPointer(ViewTable::kController, nullptr);
    // Comes after the slot is cleared, so that no entry can reach the view through the table while
    // it is being destroyed.
    delete releaseView();
}

Rwo::WindowBase* EmbeddedViewController::window() {
    return hostWindow.getHandle() != 0 ? &hostWindow : nullptr;
}

// The host's entry is looked up at each call and may be null, in which case nothing is announced.
void EmbeddedViewController::invalidate() {
    if (table.isNull()) return;
    if (auto entry = table.entry<InvalidateAllEntry>(ViewTable::kInvalidateAll)) entry(table.address());
}

// Edges become position and size for the host: {10, 20, 110, 70} is sent as 10, 20, 100, 50.
void EmbeddedViewController::invalidateRect(const Zbl::Rect& rect) {
    if (table.isNull() || rect.isEmpty()) return;
    if (auto entry = table.entry<InvalidateRectEntry>(ViewTable::kInvalidateRect))
        entry(table.address(), rect.left, rect.top, rect.width(), rect.height());
}

void EmbeddedViewController::invalidateRegion(const Zbl::Region& region) {
    for (const Zbl::Rect& rect : region)
        invalidateRect(rect);
}

// The back buffer gets the new size before the host hears of it, so a draw made in answer to that
// call meets a buffer that already fits.
void EmbeddedViewController::resize(Zbl::Point size) {
    resizeBackBuffer(size);
    if (table.isNull()) return;
    if (auto entry = table.entry<SizeChangedEntry>(ViewTable::kSizeChanged))
        entry(table.address(), size.x, size.y);
}

// The reference is to a constant with static lifetime, so its address may be kept, as Init_Qaln
// does.
const EmbeddedViewMaker& EmbeddedViewController::maker() {
    return kMaker;
}

} // namespace Zh::Trel
