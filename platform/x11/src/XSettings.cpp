/*
 * Looks up integer desktop settings published through XSETTINGS and derives the double-click time
 * from one of them. readInteger finds the owner of the screen's settings selection, fetches its
 * property and passes the bytes to findInteger, which parses them without the display. The
 * settings have to be walked in order, because the length of one decides where the next begins. A
 * missing manager, an absent name or data that breaks off before the match gives no value, which
 * doubleClickTime replaces with its default.
 */
#include "platform/x11/XSettings.h"

#include "platform/x11/Connection.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <string>

namespace platform::x11::xsettings {

namespace {

constexpr std::uint8_t kMostSignificantFirst = 1;
constexpr std::uint8_t kIntegerType = 0;
constexpr std::uint8_t kStringType = 1;
constexpr std::uint8_t kColorType = 2;
constexpr std::size_t kHeaderSize = 12;
constexpr std::size_t kColorSize = 8;
/** The most a settings property is read: real ones hold a few kilobytes. */
constexpr long kMaximumPropertyLongs = 64 * 1024;

/** A bounds-checked cursor over the property's bytes. */
class Reader {
public:
    Reader(const std::uint8_t* bytes, std::size_t length, bool bigEndian)
        : data(bytes), size(length), isBigEndian(bigEndian) {}

    // Compares with what is left instead of adding to the position, so a huge n cannot wrap
    // around. The position never passes the size, so the subtraction cannot wrap either.
    bool skip(std::size_t n) {
        if (n > size - at) return false;
        at += n;
        return true;
    }
    bool card8(std::uint8_t& v) {
        if (size - at < 1) return false;
        v = data[at++];
        return true;
    }
    bool card16(std::uint16_t& v) {
        if (size - at < 2) return false;
        // The bytes 01 02 read as 258 in big-endian order and as 513 in little-endian order.
        v = isBigEndian ? static_cast<std::uint16_t>(data[at] << 8 | data[at + 1])
                        : static_cast<std::uint16_t>(data[at + 1] << 8 | data[at]);
        at += 2;
        return true;
    }
    bool card32(std::uint32_t& v) {
        if (size - at < 4) return false;
        v = 0;
        for (int i = 0; i < 4; ++i) {
            // Bytes are taken from the most significant down: offsets 0, 1, 2, 3 for big-endian
            // data and 3, 2, 1, 0 for little-endian.
            const std::uint32_t byte = data[at + static_cast<std::size_t>(isBigEndian ? i : 3 - i)];
            v = v << 8 | byte;
        }
        at += 4;
        return true;
    }
    /** A string of n bytes padded to a multiple of four. */
    bool paddedString(std::size_t n, std::string_view& out) {
        // A length of 5 gives 5 + 3 = 8. For 8 the outer remainder turns the 4 into 0, so nothing
        // is added.
        const std::size_t padded = n + (4 - n % 4) % 4;
        // The first test catches a sum that wrapped around for a length near the largest size_t.
        if (padded < n || padded > size - at) return false;
        // The view leaves out the padding and points into the property's buffer, so it must not
        // outlive that buffer.
        out = std::string_view(reinterpret_cast<const char*>(data + at), n);
        at += padded;
        return true;
    }

private:
    const std::uint8_t* data;
    std::size_t size;
    std::size_t at = 0;
    bool isBigEndian;
};

} // namespace

std::optional<std::int32_t> findInteger(const std::uint8_t* data, std::size_t size, std::string_view name) {
    if (data == nullptr || size < kHeaderSize) return std::nullopt;
    // The first byte gives the byte order; any value other than 1 is read as little-endian.
    Reader in(data, size, data[0] == kMostSignificantFirst);
    std::uint32_t serial = 0;
    std::uint32_t count = 0;
    // The skip covers the order byte and its three padding bytes. The serial is read only to get
    // past it to the count.
    if (!in.skip(4) || !in.card32(serial) || !in.card32(count)) return std::nullopt;
    // The count is the manager's word only: the loop ends at the first setting that does not fit.
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint8_t type = 0;
        std::uint16_t nameLength = 0;
        std::string_view settingName;
        std::uint32_t lastChange = 0;
        if (!in.card8(type) || !in.skip(1) || !in.card16(nameLength) ||
            !in.paddedString(nameLength, settingName) || !in.card32(lastChange))
            return std::nullopt;
        switch (type) {
        case kIntegerType: {
            std::uint32_t value = 0;
            if (!in.card32(value)) return std::nullopt;
            // The 32 bits are taken as signed: 0xFFFFFFFF comes out as -1.
            if (settingName == name) return static_cast<std::int32_t>(value);
            break;
        }
        case kStringType: {
            std::uint32_t length = 0;
            std::string_view text;
            if (!in.card32(length) || !in.paddedString(length, text)) return std::nullopt;
            // The name was found but holds no integer, so the search ends here. For other names
            // the value has now been passed and the next setting can be read.
            if (settingName == name) return std::nullopt;
            break;
        }
        case kColorType:
            if (!in.skip(kColorSize)) return std::nullopt;
            if (settingName == name) return std::nullopt;
            break;
        default:
            // An unknown type has no known length: nothing after it can be found.
            return std::nullopt;
        }
    }
    return std::nullopt;
}

std::optional<std::int32_t> readInteger(platform::x11::Connection& connection, std::string_view name) {
    Display* display = connection.display();
    if (display == nullptr || connection.isLost()) return std::nullopt;
    // Each screen has its own settings manager: for default screen 0 the selection is
    // _XSETTINGS_S0.
    const std::string selection = "_XSETTINGS_S" + std::to_string(DefaultScreen(display));
    const Atom selectionAtom = XInternAtom(display, selection.c_str(), False);
    const Atom settingsAtom = XInternAtom(display, "_XSETTINGS_SETTINGS", False);
    if (selectionAtom == None || settingsAtom == None) return std::nullopt;
    const ::Window owner = XGetSelectionOwner(display, selectionAtom);
    if (owner == None) return std::nullopt;
    Atom type = None;
    int format = 0;
    unsigned long items = 0;
    unsigned long remaining = 0;
    unsigned char* bytes = nullptr;
    // The owner may be gone by now: that error is the connection's to count, and the answer is none.
    const int status = XGetWindowProperty(display, owner, settingsAtom, 0, kMaximumPropertyLongs, False,
                                          settingsAtom, &type, &format, &items, &remaining, &bytes);
    std::optional<std::int32_t> found;
    // In format 8 an item is one byte, so the item count is also the size in bytes.
    if (status == Success && bytes != nullptr && type == settingsAtom && format == 8)
        found = findInteger(bytes, static_cast<std::size_t>(items), name);
    // The result is a plain number, so nothing refers to the buffer once it is freed.
    if (bytes != nullptr) XFree(bytes);
    return found;
}

int doubleClickTime(platform::x11::Connection* connection) {
    if (connection == nullptr) return kDefaultDoubleClickTimeMs;
    const std::optional<std::int32_t> ms = readInteger(*connection, kDoubleClickTimeName);
    // A setting of 0 or less falls back to the default just like a missing one.
    return ms && *ms > 0 ? *ms : kDefaultDoubleClickTimeMs;
}

} // namespace platform::x11::xsettings
