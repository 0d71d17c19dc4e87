/*
 * Implements both ends of the Xdnd drag-and-drop protocol, the search for a window to drop on, and
 * the pointer grab that drives a drag. A target turns a source's client messages into handler
 * calls and keeps one session at a time. A source owns the drag's selection, announces itself by
 * moveTo and records the target's answers until drop or leave ends the visit. Both ends register
 * an event filter when built and remove it when destroyed, so the connection must outlive them.
 * The text travels through the selection, not the messages.
 */
#include "platform/x11/Xdnd.h"

#include "platform/x11/Connection.h"
#include "platform/x11/Selection.h"
#include "platform/x11/src/SelectionWait.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cstring>

namespace platform::x11 {

namespace {

/** How long a target waits for the source's data. */
constexpr auto kFetchLimit = std::chrono::seconds{2};
/** The most types a type list is read for. */
constexpr std::size_t kLargestTypeList = 256;

// Creates the atom when it is missing, because these names are also written into properties and
// messages.
Atom atomOf(Display* display, const char* name) {
    return XInternAtom(display, name, False);
}

std::string nameOf(Display* display, Atom atom) {
    if (atom == None) return {};
    char* name = XGetAtomName(display, atom);
    if (name == nullptr) return {};
    std::string text(name);
    XFree(name);
    return text;
}

// A malformed value gives the same empty list as one without items, so callers only have to test
// for emptiness.
std::vector<Atom> atomsOf(const selection::PropertyValue& value) {
    std::vector<Atom> atoms;
    if (const auto items = atomListOfProperty(value.format, value.bytes.data(), value.bytes.size(), kLargestTypeList))
        for (const std::uint32_t item : *items)
            atoms.push_back(item);
    return atoms;
}

struct TextType {
    const char* name;
    TextEncoding encoding;
};
// The order is the preference: bestTextType takes the earliest row that is offered, and the row's
// encoding later decides how the bytes are decoded.
constexpr TextType kTextTypes[] = {{"text/plain;charset=utf-8", TextEncoding::utf8},
                                   {"UTF8_STRING", TextEncoding::utf8},
                                   {"text/plain", TextEncoding::utf8},
                                   {"STRING", TextEncoding::latin1}};

} // namespace

// The items are packed four bytes apart, not held as longs. 12 bytes give three items, 10 bytes
// are refused, and items beyond maxItems are dropped without an error.
std::optional<std::vector<std::uint32_t>> atomListOfProperty(int format, const std::uint8_t* bytes, std::size_t count,
                                                             std::size_t maxItems) {
    if (format != 32 || count % 4 != 0 || (bytes == nullptr && count != 0)) return std::nullopt;
    std::vector<std::uint32_t> items;
    const std::size_t taken = std::min(count / 4, maxItems);
    items.reserve(taken);
    for (std::size_t i = 0; i < taken; ++i) {
        std::uint32_t item = 0;
        // Copied bytewise because a byte buffer need not be aligned for a 32-bit read.
        std::memcpy(&item, bytes + 4 * i, 4);
        items.push_back(item);
    }
    return items;
}

// An unknown action gives 0, so OR-ing it into a set of actions changes nothing.
int xdndActionBit(const std::string& name) {
    if (name == "XdndActionCopy") return kXdndCopy;
    if (name == "XdndActionMove") return kXdndMove;
    if (name == "XdndActionLink") return kXdndLink;
    return 0;
}

std::string xdndActionName(int bit) {
    switch (bit) {
    case kXdndCopy: return "XdndActionCopy";
    case kXdndMove: return "XdndActionMove";
    case kXdndLink: return "XdndActionLink";
    default: return {};
    }
}

// Returns an index into offered, or -1. For STRING followed by UTF8_STRING the answer is 1: the
// table's order wins over the source's.
int bestTextType(const std::vector<std::string>& offered) {
    for (const TextType& type : kTextTypes)
        for (std::size_t i = 0; i < offered.size(); ++i)
            if (offered[i] == type.name) return static_cast<int>(i);
    return -1;
}

// ---- The target ---------------------------------------------------------------------------------------------

struct XdndTarget::Session {
    ::Window source = 0;
    int version = 0;
    std::vector<std::string> types;
    // Set by the first position, not by XdndEnter, so the leave handler is not called for a drag
    // that the over handler was never due to see.
    bool isEntered = false;
    // The last answer of the over handler; while it is 0, a drop does not reach the drop handler.
    int accepted = 0;
    Point root;
    int actions = 0;
    // The time passed along when the source's data is requested. It stays CurrentTime for version
    // 0 sources, whose messages carry none.
    unsigned long time = CurrentTime;
};

std::unique_ptr<XdndTarget> XdndTarget::make(Connection& connection, WindowId window, Handlers handlers) {
    if (connection.isLost() || window == 0) return nullptr;
    Display* display = connection.display();
    // Has to be a long: Xlib reads format 32 data as an array of longs, even where a long has 64
    // bits.
    const long version = kXdndVersion;
    XChangeProperty(display, window, atomOf(display, "XdndAware"), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&version), 1);
    XFlush(display);
    return std::unique_ptr<XdndTarget>(new XdndTarget(connection, window, std::move(handlers)));
}

XdndTarget::XdndTarget(Connection& connection, WindowId id, Handlers value)
    : owner(connection), window(id), handlers(std::move(value)) {
    // The filter captures this, so the object must stay at its address until the destructor
    // removes the filter.
    filter = owner.addEventFilter([this](void* event) { return handle(event); });
}

XdndTarget::~XdndTarget() {
    // Removed first, so that no event reaches the object while the leave handler runs. A drag
    // still over the window is then reported as having left.
    owner.removeEventFilter(filter);
    if (session && session->isEntered && handlers.leave) handlers.leave();
}

// Returns true for the four Xdnd messages it knows, even when they are stale and have no effect,
// and false for events that are not its own.
bool XdndTarget::handle(void* xEvent) {
    XEvent& event = *static_cast<XEvent*>(xEvent);
    if (event.type != ClientMessage || event.xclient.window != window || event.xclient.format != 32) return false;
    Display* display = owner.display();
    const XClientMessageEvent& message = event.xclient;
    const long* l = message.data.l;
    const Atom type = message.message_type;
    // Other messages (the window manager's) stay the window's.
    if (type != atomOf(display, "XdndEnter") && type != atomOf(display, "XdndPosition") &&
        type != atomOf(display, "XdndLeave") && type != atomOf(display, "XdndDrop"))
        return false;
    const auto sourceOf = [&] { return static_cast<::Window>(l[0]); };
    // Reads the source from the session, so it must not be called once the session is gone. This
    // is why the session is tested again after a handler has run.
    const auto reply = [&](const char* name, const long (&data)[5]) {
        XClientMessageEvent answer{};
        answer.type = ClientMessage;
        answer.display = display;
        answer.window = session->source;
        answer.message_type = atomOf(display, name);
        answer.format = 32;
        for (int i = 0; i < 5; ++i)
            answer.data.l[i] = data[i];
        // With an empty event mask the server delivers the event to the client that created the
        // window, here the source.
        XSendEvent(display, session->source, False, NoEventMask, reinterpret_cast<XEvent*>(&answer));
        XFlush(display);
    };
    if (type == atomOf(display, "XdndEnter")) {
        // A new enter can arrive without a leave for the drag before it; the handlers get that
        // leave before the old session is replaced.
        if (session && session->isEntered && handlers.leave) handlers.leave();
        session = std::make_unique<Session>();
        session->source = sourceOf();
        // The version sits in bits 24 to 31: 0x05000000 gives 5.
        session->version = static_cast<int>((static_cast<unsigned long>(l[1]) >> 24) & 0xFF);
        std::vector<Atom> types;
        // Bit 0 says that the source has more types than the message can hold, so they are read
        // from its property. Otherwise items 2 to 4 hold up to three atoms, with 0 for an empty
        // place.
        if ((l[1] & 1) != 0) {
            if (std::optional<selection::PropertyValue> list = selection::readProperty(
                    display, session->source, atomOf(display, "XdndTypeList"), false, 4 * kLargestTypeList))
                types = atomsOf(*list);
        } else {
            for (int i = 2; i < 5; ++i)
                if (l[i] != 0) types.push_back(static_cast<Atom>(l[i]));
        }
        for (const Atom t : types)
            session->types.push_back(nameOf(display, t));
        return true;
    }
    // A message without an enter before it, or from a source other than the session's, is consumed
    // without effect.
    if (!session || sourceOf() != session->source) return true;
    const auto offer = [&] {
        XdndOffer made;
        made.root = session->root;
        made.actions = session->actions;
        ::Window rootWindow = 0, child = 0;
        int rootX = 0, rootY = 0, x = 0, y = 0;
        unsigned mask = 0;
        // The Xdnd messages carry no modifier keys, so the pointer is queried for them. The
        // query's mask also holds the pressed buttons.
        if (XQueryPointer(display, window, &rootWindow, &child, &rootX, &rootY, &x, &y, &mask) != 0)
            made.modifierState = mask;
        const int best = bestTextType(session->types);
        made.hasText = best >= 0;
        if (made.hasText) {
            const std::string typeName = session->types[static_cast<std::size_t>(best)];
            TextEncoding encoding = TextEncoding::utf8;
            for (const TextType& t : kTextTypes)
                if (typeName == t.name) encoding = t.encoding;
            // The callback takes the connection's address and copies of the rest, not the session,
            // so it still works after the session is reset. The connection itself must still
            // exist.
            Connection* connection = &owner;
            const unsigned long time = session->time;
            // Data is requested only when this is called, and the call may then block for up to
            // kFetchLimit.
            made.fetchText = [connection, typeName, encoding, time]() -> std::optional<std::string> {
                int format = 0;
                std::optional<std::vector<std::uint8_t>> bytes = convertSelection(
                    *connection, "XdndSelection", typeName, time,
                    std::chrono::duration_cast<std::chrono::milliseconds>(kFetchLimit), nullptr, &format);
                if (!bytes) return std::nullopt;
                return textOfProperty(encoding, format, bytes->data(), bytes->size());
            };
        }
        return made;
    };
    if (type == atomOf(display, "XdndPosition")) {
        const auto packed = static_cast<unsigned long>(l[2]);
        // The root position is packed with x in the upper 16 bits and y in the lower: 0x00640032
        // is (100, 50).
        session->root = {static_cast<int>((packed >> 16) & 0xFFFF), static_cast<int>(packed & 0xFFFF)};
        // Timestamps came with version 1 of the protocol and actions with version 2. Older sources
        // get CurrentTime and a plain copy.
        session->time = session->version >= 1 ? static_cast<unsigned long>(l[3]) : CurrentTime;
        int actions = session->version >= 2 ? xdndActionBit(nameOf(display, static_cast<Atom>(l[4]))) : kXdndCopy;
        // The message proposes a single action; the source's list, when present, adds the others
        // it allows.
        if (std::optional<selection::PropertyValue> list =
                selection::readProperty(display, session->source, atomOf(display, "XdndActionList"), false, 64))
            for (const Atom a : atomsOf(*list))
                actions |= xdndActionBit(nameOf(display, a));
        session->actions = actions;
        // Taken before the flag is set, so only the first position of a session reports an enter.
        const bool isEnter = !session->isEntered;
        session->isEntered = true;
        const int taken = handlers.over ? handlers.over(offer(), isEnter) : 0;
        // The handler may have let other events run, and a leave among them resets the session.
        // There is then no source left to answer.
        if (!session) return true;
        session->accepted = taken;
        // In the status flags below, bit 0 accepts the drop and bit 1 asks for positions even
        // inside the rectangle: 3 accepts, 2 refuses. The action goes out only with an acceptance.
        const std::string action = xdndActionName(taken);
        // An empty rectangle: a position message for every move.
        const long status[5] = {static_cast<long>(window), taken != 0 ? 3L : 2L, 0, 0,
                                taken != 0 ? static_cast<long>(atomOf(display, action.c_str())) : 0L};
        reply("XdndStatus", status);
        return true;
    }
    if (type == atomOf(display, "XdndLeave")) {
        // Remembered because the session is reset before the handler runs, so code called from the
        // handler finds no drag in progress.
        const bool wasEntered = session->isEntered;
        session.reset();
        if (wasEntered && handlers.leave) handlers.leave();
        return true;
    }
    if (type == atomOf(display, "XdndDrop")) {
        // Set before offer() is called, since the offer copies the time into its fetch callback.
        if (session->version >= 1) session->time = static_cast<unsigned long>(l[2]);
        int performed = 0;
        // A drop that was not accepted skips the handler but is still answered below, with 0 as
        // the action, so the source need not wait for its timeout.
        if (session->accepted != 0 && handlers.drop) performed = handlers.drop(offer());
        if (!session) return true;
        const std::string action = xdndActionName(performed);
        const long finished[5] = {static_cast<long>(window), performed != 0 ? 1L : 0L,
                                  performed != 0 ? static_cast<long>(atomOf(display, action.c_str())) : 0L, 0, 0};
        // Sent before the reset because the reply takes its address from the session. A completed
        // drop ends the session without a call to the leave handler.
        reply("XdndFinished", finished);
        session.reset();
        return true;
    }
    return true;
}

// ---- Finding a target ---------------------------------------------------------------------------------------

WindowId xdndAwareWindowAt(Connection& connection, Point root, int* version, WindowId skip) {
    if (connection.isLost()) return 0;
    Display* display = connection.display();
    const ::Window rootWindow = DefaultRootWindow(display);
    // Holds the windows under the point from the root's child down to the deepest. The search
    // below runs backwards, so the innermost window that qualifies wins.
    std::vector<::Window> path;
    ::Window at = rootWindow;
    // Each round converts the point and gets the child of the current window that contains it. The
    // descent ends when there is none, or after 64 levels.
    for (int depth = 0; depth < 64; ++depth) {
        ::Window child = 0;
        int x = 0, y = 0;
        if (XTranslateCoordinates(display, rootWindow, at, root.x, root.y, &x, &y, &child) == 0 || child == 0) break;
        // The descent ends at the window to skip, so nothing inside it is considered, but the
        // ancestors already collected still are.
        if (child == skip) break;
        path.push_back(child);
        at = child;
    }
    const Atom aware = atomOf(display, "XdndAware");
    const Atom proxy = atomOf(display, "XdndProxy");
    for (auto it = path.rbegin(); it != path.rend(); ++it) {
        ::Window candidate = *it;
        if (std::optional<selection::PropertyValue> viaProxy = selection::readProperty(display, candidate, proxy, false, 4)) {
            const std::vector<Atom> named = atomsOf(*viaProxy);
            // A proxy counts only when it names itself as its proxy.
            if (!named.empty()) {
                std::optional<selection::PropertyValue> itsOwn =
                    selection::readProperty(display, static_cast<::Window>(named[0]), proxy, false, 4);
                if (itsOwn && !atomsOf(*itsOwn).empty() && atomsOf(*itsOwn)[0] == named[0])
                    candidate = static_cast<::Window>(named[0]);
            }
        }
        std::optional<selection::PropertyValue> value = selection::readProperty(display, candidate, aware, false, 4);
        if (!value) continue;
        const std::vector<Atom> words = atomsOf(*value);
        // A window that announces a version below 3 is passed over, and the search goes on with
        // its parent.
        if (words.empty() || words[0] < 3) continue;
        // Both sides must speak the same version, so the lower one is reported. The caller's
        // variable is left untouched when no window is found.
        if (version != nullptr) *version = static_cast<int>(std::min<Atom>(words[0], kXdndVersion));
        return *it;
    }
    return 0;
}

// ---- The source ---------------------------------------------------------------------------------------------

std::unique_ptr<XdndTextSource> XdndTextSource::make(Connection& connection, std::string utf8Text, int allowedActions) {
    // The selection is taken first: if that fails there is no window to hold the action list, and
    // the caller gets null.
    std::unique_ptr<ClipboardOwner> selection = ClipboardOwner::take(connection, std::move(utf8Text), {}, "XdndSelection");
    if (!selection) return nullptr;
    Display* display = connection.display();
    // Atoms are collected as longs because Xlib expects that layout for format 32 data.
    std::vector<long> actions;
    for (int bit : {kXdndCopy, kXdndMove, kXdndLink})
        if ((allowedActions & bit) != 0) actions.push_back(static_cast<long>(atomOf(display, xdndActionName(bit).c_str())));
    XChangeProperty(display, selection->window(), atomOf(display, "XdndActionList"), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(actions.data()), static_cast<int>(actions.size()));
    return std::unique_ptr<XdndTextSource>(new XdndTextSource(connection, std::move(selection), allowedActions));
}

XdndTextSource::XdndTextSource(Connection& connection, std::unique_ptr<ClipboardOwner> owned, int actions)
    : owner(connection), selection(std::move(owned)), allowed(actions) {
    // The selection member is already set at this point; handle() needs its window to recognise
    // messages meant for this source.
    filter = owner.addEventFilter([this](void* event) { return handle(event); });
}

XdndTextSource::~XdndTextSource() {
    // A target still under the pointer is told that the drag is gone. This needs the selection's
    // window, which exists until the members are destroyed after this body.
    leave();
    owner.removeEventFilter(filter);
}

WindowId XdndTextSource::window() const {
    return selection->window();
}

void XdndTextSource::send(WindowId to, const char* message, const long (&data)[5]) {
    if (owner.isLost() || to == 0) return;
    Display* display = owner.display();
    XClientMessageEvent event{};
    event.type = ClientMessage;
    event.display = display;
    event.window = to;
    event.message_type = atomOf(display, message);
    event.format = 32;
    for (int i = 0; i < 5; ++i)
        event.data.l[i] = data[i];
    XSendEvent(display, to, False, NoEventMask, reinterpret_cast<XEvent*>(&event));
    XFlush(display);
}

// A new target gets leave, enter and position in one call, while the same target gets only a
// position. Target 0 means that nothing is under the pointer, so just the old target's leave is
// sent.
void XdndTextSource::moveTo(WindowId target, int version, Point root, int action, unsigned long time) {
    Display* display = owner.display();
    const long self = static_cast<long>(window());
    if (target != current) {
        // Besides sending the message, this clears the acceptance, the wait and the queued
        // position, so nothing of the old target carries over to the new one.
        leave();
        current = target;
        currentVersion = std::min(version, kXdndVersion);
        if (current == 0) return;
        // Version 5 becomes 0x05000000. Bit 0 stays clear, which tells the target that the three
        // types in this message are the full list.
        const long enter[5] = {self, static_cast<long>(currentVersion) << 24,
                               static_cast<long>(atomOf(display, "text/plain;charset=utf-8")),
                               static_cast<long>(atomOf(display, "UTF8_STRING")), static_cast<long>(XA_STRING)};
        send(current, "XdndEnter", enter);
    }
    if (current == 0) return;
    if (isWaitingStatus) {
        // One position at a time: the latest waits for the status of the one before.
        hasPendingPosition = true;
        pendingRoot = root;
        pendingAction = action;
        pendingTime = time;
        return;
    }
    // The point (100, 50) is packed as 0x00640032. The mask keeps the sign bits of a negative y
    // out of the half that holds x.
    const long position[5] = {self, 0, (static_cast<long>(root.x) << 16) | (root.y & 0xFFFF), static_cast<long>(time),
                              static_cast<long>(atomOf(display, xdndActionName(action).c_str()))};
    // From here on, further moves are queued until the target's status arrives or until leave() or
    // drop() clears the flag.
    isWaitingStatus = true;
    send(current, "XdndPosition", position);
}

bool XdndTextSource::handle(void* xEvent) {
    XEvent& event = *static_cast<XEvent*>(xEvent);
    if (event.type != ClientMessage || event.xclient.window != window() || event.xclient.format != 32) return false;
    Display* display = owner.display();
    const long* l = event.xclient.data.l;
    if (event.xclient.message_type == atomOf(display, "XdndStatus")) {
        // A late status from a target already left is consumed but ignored; otherwise it would
        // count as the answer of the current one.
        if (static_cast<WindowId>(l[0]) != current) return true;
        // Cleared before the queued position is sent below, since moveTo would otherwise only
        // queue it again.
        isWaitingStatus = false;
        accepted = (l[1] & 1) != 0 ? xdndActionBit(nameOf(display, static_cast<Atom>(l[4]))) : 0;
        // An acceptance with an action that is not recognised counts as a copy, so that 0 keeps
        // meaning refused.
        if ((l[1] & 1) != 0 && accepted == 0) accepted = kXdndCopy;
        if (hasPendingPosition) {
            hasPendingPosition = false;
            // Target and version are unchanged, so this sends only a position, with no new leave
            // or enter.
            moveTo(current, currentVersion, pendingRoot, pendingAction, pendingTime);
        }
        return true;
    }
    if (event.xclient.message_type == atomOf(display, "XdndFinished")) {
        if (static_cast<WindowId>(l[0]) != current) return true;
        isFinished = true;
        finishedAction = (l[1] & 1) != 0 ? xdndActionBit(nameOf(display, static_cast<Atom>(l[2]))) : 0;
        // Success without a recognised action is reported as the action agreed in the last status.
        if ((l[1] & 1) != 0 && finishedAction == 0) finishedAction = accepted;
        return true;
    }
    return false;
}

// Returns the action the target performed, or 0 if it refused, failed or did not finish in time.
int XdndTextSource::drop(unsigned long time, std::chrono::milliseconds timeout) {
    if (current == 0) return 0;
    // One deadline covers both waits: with a timeout of 1000 ms, 300 ms spent on the status leave
    // 700 ms for the finish. Waiting pumps events, which is how handle() comes to change the flags
    // tested in the loops.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // The status of the last position decides.
    while ((isWaitingStatus || hasPendingPosition) && std::chrono::steady_clock::now() < deadline && !owner.isLost())
        owner.wait(std::chrono::milliseconds{10});
    // After a refusal, or when the status did not arrive, the target gets a leave instead of a
    // drop, so its session still ends.
    if (accepted == 0 || isWaitingStatus) {
        leave();
        return 0;
    }
    // Reset before the drop is sent, so that an earlier finish is not taken for the answer to this
    // one.
    isFinished = false;
    const long dropped[5] = {static_cast<long>(window()), 0, static_cast<long>(time), 0, 0};
    send(current, "XdndDrop", dropped);
    // The target asks for the data meanwhile: the pump serves it.
    while (!isFinished && std::chrono::steady_clock::now() < deadline && !owner.isLost())
        owner.wait(std::chrono::milliseconds{10});
    const int performed = isFinished ? finishedAction : 0;
    // The drop has ended the visit, so the state is cleared without a leave message. With current
    // at 0, the destructor's leave() sends nothing.
    current = 0;
    accepted = 0;
    isWaitingStatus = false;
    return performed;
}

// Does nothing without a current target, so it may be called again or after a drop.
void XdndTextSource::leave() {
    if (current == 0) return;
    const long left[5] = {static_cast<long>(window()), 0, 0, 0, 0};
    send(current, "XdndLeave", left);
    current = 0;
    accepted = 0;
    isWaitingStatus = false;
    hasPendingPosition = false;
}

// ---- The modal drag -----------------------------------------------------------------------------------------

std::optional<DragDecision> runPointerDrag(Connection& connection,
                                           const std::function<DragDecision(bool escape, unsigned state)>& queryContinue,
                                           const std::function<void(const DragStep&)>& moved, DragStep& last,
                                           const std::function<void()>& grabbed) {
    // No value means that the drag did not start, because the connection was lost or the pointer
    // grab refused. Once the pointer is grabbed, the result holds a decision.
    if (connection.isLost()) return std::nullopt;
    Display* display = connection.display();
    const ::Window root = DefaultRootWindow(display);
    constexpr unsigned kPointerEvents = ButtonPressMask | ButtonReleaseMask | PointerMotionMask;
    if (XGrabPointer(display, root, False, kPointerEvents, GrabModeAsync, GrabModeAsync, None, None, CurrentTime) !=
        GrabSuccess)
        return std::nullopt;
    // Escape needs the keyboard; a refused keyboard grab leaves only the buttons to end the drag.
    const bool hasKeyboard =
        XGrabKeyboard(display, root, False, GrabModeAsync, GrabModeAsync, CurrentTime) == GrabSuccess;
    ::Window rootWindow = 0, child = 0;
    int x = 0, y = 0, winX = 0, winY = 0;
    unsigned mask = 0;
    // Fills in the starting position, so last is already meaningful when grabbed() is called and
    // no event has come yet.
    if (XQueryPointer(display, root, &rootWindow, &child, &x, &y, &winX, &winY, &mask) != 0)
        last = {{x, y}, mask, CurrentTime};
    std::optional<DragDecision> decision;
    // The filter refers to local variables, so it has to be removed before this function returns.
    const std::uint64_t filter = connection.addEventFilter([&](void* xEvent) {
        XEvent& event = *static_cast<XEvent*>(xEvent);
        // Once decided, later events are passed on, and the caller's callbacks are not asked
        // again.
        if (decision) return false;
        switch (event.type) {
        case MotionNotify: {
            // Only the latest of the moves queued behind each other counts.
            XEvent later;
            while (XCheckTypedEvent(display, MotionNotify, &later) != 0)
                event = later;
            last = {{event.xmotion.x_root, event.xmotion.y_root}, event.xmotion.state, event.xmotion.time};
            moved(last);
            return true;
        }
        case ButtonPress:
        case ButtonRelease: {
            // The state of a button event is the one before it: the button itself changes after.
            unsigned state = event.xbutton.state;
            // Button 1 maps to 1 << 8, which is Button1Mask, and button 3 to 1 << 10. Buttons
            // beyond 5 have no bit in the state, so they leave it unchanged.
            const unsigned bit = event.xbutton.button >= 1 && event.xbutton.button <= 5 ? (1u << (7 + event.xbutton.button)) : 0;
            state = event.type == ButtonPress ? (state | bit) : (state & ~bit);
            last = {{event.xbutton.x_root, event.xbutton.y_root}, state, event.xbutton.time};
            const DragDecision answer = queryContinue(false, state);
            if (answer != DragDecision::proceed) decision = answer;
            return true;
        }
        case KeyPress:
        case KeyRelease: {
            // Index 0 is the unshifted key, so Escape is recognised with Shift held too. Other
            // keys and releases also ask the callback, with escape false.
            const bool isEscape = event.type == KeyPress && XLookupKeysym(&event.xkey, 0) == XK_Escape;
            const DragDecision answer = queryContinue(isEscape, event.xkey.state);
            if (answer != DragDecision::proceed) decision = answer;
            return true;
        }
        default: return false;
        }
    });
    // False keeps the events already queued, so a button release that came in early still reaches
    // the filter.
    XSync(display, False);
    if (grabbed) grabbed();
    connection.runModal([&] { return decision.has_value(); });
    connection.removeEventFilter(filter);
    // Ungrabbing needs a live connection, and the keyboard is released only if its grab succeeded.
    // The flush gives the pointer back without waiting for later requests.
    if (!connection.isLost()) {
        XUngrabPointer(display, CurrentTime);
        if (hasKeyboard) XUngrabKeyboard(display, CurrentTime);
        XFlush(display);
    }
    // A modal loop that ended without a decision counts as a cancelled drag, not as one that did
    // not start.
    return decision ? decision : std::optional<DragDecision>(DragDecision::cancel);
}

} // namespace platform::x11
