#pragma once

// The X CLIPBOARD selection, as the system clipboard: an owner that serves a text and a reader that asks the
// owner for one, both with the INCR protocol for large texts. The connection's thread.
#include "platform/x11/Geometry.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform::x11 {

class Connection;

/** Data from other programs is read up to this many bytes; more is refused. */
inline constexpr std::size_t kLargestForeignData = std::size_t{16} << 20;
/** Texts above this many bytes are served in pieces of it (INCR). */
inline constexpr std::size_t kIncrementalPiece = std::size_t{64} << 10;

/** How a text target's bytes are encoded. */
enum class TextEncoding { utf8, latin1 };

/** The text of a property's bytes as UTF-8: a text ends at its first NUL; Latin-1 is converted; invalid UTF-8
    sequences become U+FFFD. nullopt when the format is not 8 bits or the bytes exceed kLargestForeignData. */
std::optional<std::string> textOfProperty(TextEncoding encoding, int format, const std::uint8_t* bytes,
                                          std::size_t count);

/** Serves a text as the CLIPBOARD owner (or of another selection: XDND's): TARGETS, UTF8_STRING, text/plain;charset=utf-8 and STRING (Latin-1,
    '?' for what it cannot hold), in pieces by INCR above kIncrementalPiece. The owner window is its own; lost()
    runs when another client takes the selection. Destroy it before its connection. */
class ClipboardOwner {
public:
    /** null when the connection is lost or the server would not give the selection. */
    static std::unique_ptr<ClipboardOwner> take(Connection& connection, std::string utf8Text,
                                                std::function<void()> lost = {},
                                                const std::string& selection = "CLIPBOARD");
    ~ClipboardOwner();
    ClipboardOwner(const ClipboardOwner&) = delete;
    ClipboardOwner& operator=(const ClipboardOwner&) = delete;

    bool isOwner() const { return owns; }
    WindowId window() const { return ownerWindow; }
    /** INCR transfers still running. */
    std::size_t transfersRunning() const;

private:
    struct Transfer;
    ClipboardOwner(Connection& connection, WindowId window, std::string text, std::function<void()> lost);
    bool handle(void* xEvent);
    Connection& owner;
    WindowId ownerWindow;
    std::string text;
    std::function<void()> onLost;
    std::uint64_t filter = 0;
    unsigned long selectionAtom = 0;
    bool owns = false;
    std::vector<Transfer> transfers;
};

/** The window that owns the CLIPBOARD now; 0 none. */
WindowId clipboardOwner(Connection& connection);

/** Converts a selection to a target into a property of a requestor window of its own and reads it (INCR
    included), waiting up to timeout; the pump's other events stay queued for it. nullopt when there is no
    owner, it refused, it did not answer in time, or it sent more than kLargestForeignData. The property's type
    (an atom) and format come back in type and format; items of format 16 and 32 as little-endian values of
    that size. */
std::optional<std::vector<std::uint8_t>> convertSelection(Connection& connection, const std::string& selection,
                                                          const std::string& target, unsigned long time,
                                                          std::chrono::milliseconds timeout,
                                                          unsigned long* type = nullptr, int* format = nullptr);

/** The CLIPBOARD owner's text: UTF8_STRING, else STRING. */
std::optional<std::string> readClipboardText(Connection& connection, std::chrono::milliseconds timeout);

} // namespace platform::x11
