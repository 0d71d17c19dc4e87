/*
 * Exchanges text and raw data through X11 selections, both as the owner that serves other clients
 * and as the reader that asks for a value. On the owning side, a connection event filter feeds
 * handle(), which answers requests at once or queues a Transfer that PropertyDelete notes push
 * forward piece by piece. On the reading side, a short-lived window receives the answer, and
 * waitForEvent and readProperty carry each step until one shared deadline. Values too large for a
 * single property use the INCR exchange in both directions, where deleting a property is the
 * signal for the next piece.
 */
#include "platform/x11/Selection.h"

#include "platform/x11/Connection.h"
#include "platform/x11/src/SelectionWait.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>

#include <algorithm>
#include <cstring>

namespace platform::x11 {

namespace selection {

// Takes the first event that isWanted accepts out of Xlib's queue and leaves the others there in
// order. Nothing is dispatched during the wait, so even a request addressed to a ClipboardOwner on
// this connection stays queued until the caller returns. Xlib runs the predicate from inside its
// own queue search, so isWanted must not call Xlib itself.
bool waitForEvent(Display* display, const std::function<bool(const XEvent&)>& isWanted, XEvent& event,
                  std::chrono::steady_clock::time_point deadline) {
    // Xlib accepts only a plain function pointer plus one opaque argument, so the lambda captures
    // nothing and reaches the std::function through this struct.
    struct Context {
        const std::function<bool(const XEvent&)>* wanted;
    } context{&isWanted};
    const auto predicate = [](Display*, XEvent* candidate, XPointer argument) -> Bool {
        return (*reinterpret_cast<Context*>(argument)->wanted)(*candidate) ? True : False;
    };
    XFlush(display);
    for (;;) {
        // The queue is searched before the clock is read, so a matching event that has already
        // arrived is returned even when the deadline has passed.
        if (XCheckIfEvent(display, &event, predicate, reinterpret_cast<XPointer>(&context)) != 0) return true;
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) return false;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
        // The added 1 keeps a remainder below one millisecond from becoming a zero timeout and a
        // busy loop: 0 ms left waits 1 ms, 300 ms left waits 11 ms.
        pollfd descriptor{ConnectionNumber(display), POLLIN, 0};
        // Xlib may have read events into its queue meanwhile: the queue is looked at again at least every 10 ms.
        ::poll(&descriptor, 1, static_cast<int>(std::min<long long>(left, 10) + 1));
    }
}

// Reads a whole property in two requests, size then contents, and returns its bytes packed at the
// width the format states. It gives nullopt for a missing property, a failed request, a value
// above limit or an unknown format. An existing but empty property gives a value with no bytes,
// which convertSelection relies on to see the end of an INCR exchange.
std::optional<PropertyValue> readProperty(Display* display, ::Window window, Atom property, bool remove,
                                          std::size_t limit) {
    PropertyValue value;
    unsigned long items = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    // First the size alone: nothing larger than the bound is ever fetched.
    if (XGetWindowProperty(display, window, property, 0, 0, False, AnyPropertyType, &value.type, &value.format,
                           &items, &after, &data) != Success)
        return std::nullopt;
    // Xlib can hand back an allocation even when no items were asked for, so it is released before
    // the pointer is reused.
    if (data != nullptr) XFree(data);
    data = nullptr;
    if (value.type == None) return std::nullopt;
    if (after > limit) {
        if (remove) XDeleteProperty(display, window, property);
        return std::nullopt;
    }
    // The request length counts 32-bit units, so the byte size is rounded up: 5 bytes ask for (5 +
    // 3) / 4 = 2 units.
    const long longs = static_cast<long>((after + 3) / 4);
    // This is the number the next request will carry, and that request is the one that deletes the
    // property. It has to be taken directly before the call, because convertSelection compares
    // event serials with it.
    value.serial = NextRequest(display);
    if (XGetWindowProperty(display, window, property, 0, longs, remove ? True : False, AnyPropertyType,
                           &value.type, &value.format, &items, &after, &data) != Success)
        return std::nullopt;
    // The server's count, checked against what the format says before any copy.
    const std::size_t unit = value.format == 8 ? 1 : value.format == 16 ? 2 : value.format == 32 ? 4 : 0;
    // Dividing the limit instead of multiplying the count keeps the test free of overflow. A
    // nonzero remainder means the property grew between the two requests; the server deletes only
    // after a complete read, so it is then still in place.
    if (unit == 0 || items > limit / unit || after != 0) {
        if (data != nullptr) XFree(data);
        return std::nullopt;
    }
    value.bytes.resize(items * unit);
    if (data != nullptr && items != 0) {
        if (value.format == 32) {
            // Xlib hands format 32 as longs.
            const auto* longsRead = reinterpret_cast<const long*>(data);
            for (unsigned long i = 0; i < items; ++i) {
                // A long may be 8 bytes wide, so each item is narrowed to its low 32 bits and
                // stored in 4 bytes, in the machine's own byte order.
                const auto item = static_cast<std::uint32_t>(longsRead[i]);
                std::memcpy(value.bytes.data() + 4 * i, &item, 4);
            }
        } else if (value.format == 16) {
            const auto* shortsRead = reinterpret_cast<const short*>(data);
            for (unsigned long i = 0; i < items; ++i) {
                const auto item = static_cast<std::uint16_t>(shortsRead[i]);
                std::memcpy(value.bytes.data() + 2 * i, &item, 2);
            }
        } else {
            std::memcpy(value.bytes.data(), data, items);
        }
    }
    if (data != nullptr) XFree(data);
    return value;
}

::Window makeProtocolWindow(Display* display) {
    XSetWindowAttributes attributes{};
    attributes.event_mask = PropertyChangeMask;
    attributes.override_redirect = True;
    return XCreateWindow(display, DefaultRootWindow(display), -10, -10, 1, 1, 0, CopyFromParent, InputOnly,
                         CopyFromParent, CWEventMask | CWOverrideRedirect, &attributes);
}

} // namespace selection

namespace {

// Appends one code point as UTF-8, with the range deciding the number of bytes: U+20AC falls in
// the third branch and gives E2 82 AC. Surrogates and values above 0x10FFFF are not checked here,
// so the caller must exclude them first.
void appendCodePoint(std::string& out, std::uint32_t code) {
    if (code < 0x80) {
        out.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (code >> 6)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (code >> 12)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (code >> 18)));
        out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
}

/** The text's characters in Latin-1, '?' for what Latin-1 cannot hold. */
std::string latin1Of(const std::string& utf8) {
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        // The lead byte alone gives the step, so a three-byte character such as U+20AC becomes a
        // single '?'. A stray continuation byte counts as length 1 and also becomes '?'.
        const std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        if (length == 2 && i + 1 < utf8.size()) {
            // Two-byte sequences are the only ones that can hold the upper half of Latin-1: C3 A9
            // gives (3 << 6) | 0x29 = 0xE9, which fits, while C4 80 gives 0x100 and turns into
            // '?'.
            const std::uint32_t code = ((lead & 0x1Fu) << 6) | (static_cast<unsigned char>(utf8[i + 1]) & 0x3Fu);
            out.push_back(code < 0x100 ? static_cast<char>(code) : '?');
        } else {
            out.push_back(length == 1 && lead < 0x80 ? static_cast<char>(lead) : '?');
        }
        // A sequence cut off at the end can push i past the size, which is why the loop tests with
        // less-than.
        i += length;
    }
    return out;
}

Atom atomOf(Display* display, const char* name) {
    // False asks the server to create the atom if it does not exist yet, so a name no client has
    // used still gets a usable atom.
    return XInternAtom(display, name, False);
}

} // namespace

// Turns foreign property bytes into UTF-8 text that ends before the first zero byte. A null
// pointer is accepted only together with a zero count, which gives an empty string, as an empty
// vector may supply. Formats other than 8 and oversized input give nullopt, whereas malformed
// UTF-8 is repaired rather than refused.
std::optional<std::string> textOfProperty(TextEncoding encoding, int format, const std::uint8_t* bytes,
                                          std::size_t count) {
    if (format != 8 || count > kLargestForeignData || (bytes == nullptr && count != 0)) return std::nullopt;
    const std::size_t length = count == 0 ? 0 : static_cast<std::size_t>(
                                                    std::find(bytes, bytes + count, std::uint8_t{0}) - bytes);
    std::string text;
    text.reserve(length);
    if (encoding == TextEncoding::latin1) {
        // Latin-1 byte values equal their code points, so each byte is encoded directly.
        for (std::size_t i = 0; i < length; ++i)
            appendCodePoint(text, bytes[i]);
        return text;
    }
    // UTF-8 checked sequence by sequence: what is not well formed becomes U+FFFD.
    for (std::size_t i = 0; i < length;) {
        const std::uint8_t lead = bytes[i];
        std::size_t need = 0;
        std::uint32_t code = 0;
        if (lead < 0x80) {
            text.push_back(static_cast<char>(lead));
            ++i;
            continue;
        }
        // C0, C1 and F5 upwards can never start a well-formed sequence. They match no branch, as
        // stray continuation bytes do, and leave need at 0, which marks the sequence invalid.
        if (lead >= 0xC2 && lead <= 0xDF) {
            need = 1;
            code = lead & 0x1Fu;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            need = 2;
            code = lead & 0x0Fu;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            need = 3;
            code = lead & 0x07u;
        }
        bool isValid = need != 0;
        for (std::size_t k = 1; isValid && k <= need; ++k) {
            if (i + k >= length || (bytes[i + k] & 0xC0) != 0x80) {
                isValid = false;
                break;
            }
            code = (code << 6) | (bytes[i + k] & 0x3Fu);
        }
        const std::uint32_t smallest = need == 1 ? 0x80 : need == 2 ? 0x800 : 0x10000;
        // The lead and continuation bits can look right while the value is still forbidden: E0 80
        // 80 decodes to 0, below 0x800, ED A0 80 to the surrogate 0xD800, and F4 90 80 80 to
        // 0x110000.
        if (isValid && (code < smallest || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))) isValid = false;
        if (!isValid) {
            appendCodePoint(text, 0xFFFD);
            // Only one byte is skipped, so decoding resumes at the earliest possible place: E2 82
            // 41 gives two U+FFFD and then 'A', and the valid letter is not swallowed.
            ++i;
            continue;
        }
        appendCodePoint(text, code);
        i += need + 1;
    }
    return text;
}

// ---- The owner ----------------------------------------------------------------------------------------------

struct ClipboardOwner::Transfer {
    ::Window requestor = 0;
    Atom property = None;
    Atom type = None;
    std::string bytes;
    std::size_t offset = 0;
    std::chrono::steady_clock::time_point started;
};

namespace {
/** A transfer whose requestor stopped taking pieces is dropped after this long. */
constexpr auto kTransferLimit = std::chrono::seconds{30};
} // namespace

// Claims the selection and returns the owner, or null if the connection is lost, the window cannot
// be made or the claim did not take effect. On a failed claim the destructor of the half-made
// owner removes the filter and destroys the window.
std::unique_ptr<ClipboardOwner> ClipboardOwner::take(Connection& connection, std::string utf8Text,
                                                     std::function<void()> lost, const std::string& selection) {
    if (connection.isLost()) return nullptr;
    Display* display = connection.display();
    const ::Window window = selection::makeProtocolWindow(display);
    if (window == 0) return nullptr;
    std::unique_ptr<ClipboardOwner> made(new ClipboardOwner(connection, window, std::move(utf8Text), std::move(lost)));
    made->selectionAtom = atomOf(display, selection.c_str());
    XSetSelectionOwner(display, made->selectionAtom, window, CurrentTime);
    // Setting an owner reports no refusal, so asking the server who owns the selection now is the
    // way to learn whether the claim held.
    made->owns = XGetSelectionOwner(display, made->selectionAtom) == window;
    if (!made->owns) return nullptr;
    return made;
}

ClipboardOwner::ClipboardOwner(Connection& connection, WindowId window, std::string value, std::function<void()> lost)
    : owner(connection), ownerWindow(window), text(std::move(value)), onLost(std::move(lost)) {
    // The filter captures this, so the object must stay at its address for as long as the filter
    // is registered.
    filter = owner.addEventFilter([this](void* event) { return handle(event); });
}

ClipboardOwner::~ClipboardOwner() {
    // The filter goes first so that no later event can reach a destroyed object; this is needed
    // even when the connection is lost and the X calls below are skipped.
    owner.removeEventFilter(filter);
    if (owner.isLost()) return;
    Display* display = owner.display();
    // Another client may have taken the selection while its SelectionClear is still queued here.
    // Without asking the server, setting the owner to None would clear that client's claim.
    if (owns && XGetSelectionOwner(display, selectionAtom) == ownerWindow)
        XSetSelectionOwner(display, selectionAtom, None, CurrentTime);
    // Unfinished transfers still have PropertyChangeMask selected on foreign windows. Windows the
    // connection knows are left alone, since their event selection was not changed for the
    // transfer.
    for (const Transfer& transfer : transfers)
        if (owner.find(transfer.requestor) == nullptr) XSelectInput(display, transfer.requestor, NoEventMask);
    XDestroyWindow(display, ownerWindow);
    XFlush(display);
}

std::size_t ClipboardOwner::transfersRunning() const {
    return transfers.size();
}

// Handles the three events an owner lives by: loss of the selection, deletion of a property during
// a transfer, and a request for the value. True means the event belonged to this owner, including
// requests that were refused; anything else returns false.
bool ClipboardOwner::handle(void* xEvent) {
    XEvent& event = *static_cast<XEvent*>(xEvent);
    Display* display = owner.display();
    if (event.type == SelectionClear && event.xselectionclear.window == ownerWindow &&
        event.xselectionclear.selection == selectionAtom) {
        owns = false;
        if (onLost) onLost();
        return true;
    }
    if (event.type == PropertyNotify && event.xproperty.state == PropertyDelete) {
        const auto now = std::chrono::steady_clock::now();
        bool isOurs = false;
        for (auto it = transfers.begin(); it != transfers.end();) {
            // The age counts from the start of the transfer, and entries over the limit are
            // dropped here whichever window the current note is about.
            if (now - it->started > kTransferLimit) {
                it = transfers.erase(it);
                continue;
            }
            if (it->requestor != event.xproperty.window || it->property != event.xproperty.atom) {
                ++it;
                continue;
            }
            // The requestor took the last piece: the next one, and after the last an empty one.
            isOurs = true;
            // The first deletion is that of the INCR size, with offset 0. A text of two and a half
            // pieces is then written as full, full, half and empty, and the empty write ends the
            // transfer.
            const std::size_t piece = std::min(kIncrementalPiece, it->bytes.size() - it->offset);
            XChangeProperty(display, it->requestor, it->property, it->type, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(it->bytes.data() + it->offset),
                            static_cast<int>(piece));
            XFlush(display);
            if (piece == 0) {
                it = transfers.erase(it);
            } else {
                it->offset += piece;
                ++it;
            }
        }
        return isOurs;
    }
    if (event.type != SelectionRequest || event.xselectionrequest.owner != ownerWindow) return false;
    const XSelectionRequestEvent& request = event.xselectionrequest;
    XSelectionEvent answer{};
    answer.type = SelectionNotify;
    answer.display = display;
    answer.requestor = request.requestor;
    answer.selection = request.selection;
    answer.target = request.target;
    answer.time = request.time;
    // Obsolete clients name no property: the target is the property then.
    answer.property = request.property != None ? request.property : request.target;
    const Atom targets = atomOf(display, "TARGETS");
    const Atom utf8 = atomOf(display, "UTF8_STRING");
    const Atom plain = atomOf(display, "text/plain;charset=utf-8");
    // Leaving the property as None is how a refusal is told to the requestor; a request that
    // arrives after the selection was lost ends here too.
    if (!owns || request.selection != selectionAtom) {
        answer.property = None;
    } else if (request.target == targets) {
        const Atom offered[] = {targets, utf8, plain, XA_STRING};
        // Xlib expects format 32 data as an array of long whatever the width of long, so the atoms
        // are copied into that type.
        long values[4];
        for (int i = 0; i < 4; ++i)
            values[i] = static_cast<long>(offered[i]);
        XChangeProperty(display, request.requestor, answer.property, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(values), 4);
    } else if (request.target == utf8 || request.target == plain || request.target == XA_STRING) {
        std::string bytes = request.target == XA_STRING ? latin1Of(text) : text;
        if (bytes.size() > kIncrementalPiece) {
            // INCR: the size now, the pieces as the requestor deletes the property.
            // A window of this connection keeps its own selection of events.
            if (owner.find(request.requestor) == nullptr) XSelectInput(display, request.requestor, PropertyChangeMask);
            const long size = static_cast<long>(bytes.size());
            XChangeProperty(display, request.requestor, answer.property, atomOf(display, "INCR"), 32,
                            PropModeReplace, reinterpret_cast<const unsigned char*>(&size), 1);
            Transfer transfer;
            transfer.requestor = request.requestor;
            transfer.property = answer.property;
            transfer.type = request.target;
            transfer.bytes = std::move(bytes);
            transfer.started = std::chrono::steady_clock::now();
            transfers.push_back(std::move(transfer));
        } else {
            XChangeProperty(display, request.requestor, answer.property, request.target, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
        }
    } else {
        answer.property = None;
    }
    // The answer goes out after the property has been written, because the requestor reads the
    // property as soon as it sees this event. An empty event mask with no propagation delivers it
    // to the client that created the window.
    XSendEvent(display, request.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&answer));
    XFlush(display);
    return true;
}

// Zero stands both for a lost connection and for a clipboard that nobody owns.
WindowId clipboardOwner(Connection& connection) {
    if (connection.isLost()) return 0;
    return XGetSelectionOwner(connection.display(), atomOf(connection.display(), "CLIPBOARD"));
}

// ---- The reader ---------------------------------------------------------------------------------------------

std::optional<std::vector<std::uint8_t>> convertSelection(Connection& connection, const std::string& selectionName,
                                                          const std::string& targetName, unsigned long time,
                                                          std::chrono::milliseconds timeout, unsigned long* type,
                                                          int* format) {
    if (connection.isLost()) return std::nullopt;
    Display* display = connection.display();
    const Atom selectionAtom = atomOf(display, selectionName.c_str());
    const Atom target = atomOf(display, targetName.c_str());
    if (XGetSelectionOwner(display, selectionAtom) == None) return std::nullopt;
    // A fresh window for each call keeps a late answer to an earlier request from matching this
    // one.
    const ::Window requestor = selection::makeProtocolWindow(display);
    const Atom property = atomOf(display, "QUORVANE_SELECTION");
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    XConvertSelection(display, selectionAtom, target, property, requestor, time);
    XEvent event{};
    std::optional<std::vector<std::uint8_t>> result;
    const bool isAnswered = selection::waitForEvent(
        display,
        [&](const XEvent& e) {
            return e.type == SelectionNotify && e.xselection.requestor == requestor &&
                   e.xselection.selection == selectionAtom;
        },
        event, deadline);
    if (isAnswered && event.xselection.property != None) {
        std::optional<selection::PropertyValue> value =
            selection::readProperty(display, requestor, property, true, kLargestForeignData);
        if (value && value->type == atomOf(display, "INCR")) {
            // Pieces until an empty one, each read and deleted, the whole within the bound.
            std::vector<std::uint8_t> whole;
            Atom pieceType = None;
            int pieceFormat = 8;
            bool isComplete = false;
            // A piece's note comes after the request that deleted the one before; the note of the INCR value
            // itself, still queued, is older.
            unsigned long deleted = value->serial;
            for (;;) {
                XEvent note{};
                if (!selection::waitForEvent(
                        display,
                        [&](const XEvent& e) {
                            return e.type == PropertyNotify && e.xproperty.window == requestor &&
                                   e.xproperty.atom == property && e.xproperty.state == PropertyNewValue &&
                                   e.xproperty.serial >= deleted;
                        },
                        note, deadline))
                    break;
                std::optional<selection::PropertyValue> piece =
                    selection::readProperty(display, requestor, property, true, kLargestForeignData - whole.size());
                if (piece) deleted = piece->serial;
                if (!piece) break;
                if (piece->bytes.empty()) {
                    isComplete = true;
                    break;
                }
                pieceType = piece->type;
                pieceFormat = piece->format;
                whole.insert(whole.end(), piece->bytes.begin(), piece->bytes.end());
            }
            // Pieces gathered before a timeout or a failed read are discarded, so a caller never
            // receives a truncated value as if it were whole.
            if (isComplete) {
                if (type != nullptr) *type = pieceType;
                if (format != nullptr) *format = pieceFormat;
                result = std::move(whole);
            }
        } else if (value) {
            if (type != nullptr) *type = value->type;
            if (format != nullptr) *format = value->format;
            result = std::move(value->bytes);
        }
    }
    // Every path after the window's creation comes through here, which also gets rid of any
    // property still on it.
    XDestroyWindow(display, requestor);
    XFlush(display);
    return result;
}

// Tries UTF-8 first and Latin-1 if that yields no bytes, with both attempts sharing the timeout:
// if the first is refused after 20 of 500 ms, the second has about 480 ms. The first target that
// delivers bytes settles the result, even when textOfProperty rejects them.
std::optional<std::string> readClipboardText(Connection& connection, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (const auto& [target, encoding] : {std::pair{"UTF8_STRING", TextEncoding::utf8},
                                           std::pair{"STRING", TextEncoding::latin1}}) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        int format = 0;
        std::optional<std::vector<std::uint8_t>> bytes =
            convertSelection(connection, "CLIPBOARD", target, CurrentTime, left, nullptr, &format);
        if (bytes) return textOfProperty(encoding, format, bytes->data(), bytes->size());
    }
    return std::nullopt;
}

} // namespace platform::x11
