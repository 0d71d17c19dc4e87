/*
 * Runs an Xvfb child for a test, then looks at and drives the windows on it from outside. Apart
 * from pumpUntil, which turns the caller's own connection, the window helpers take a display name
 * and open a connection for each request, so they work on windows of any process and see only what
 * the server has already been sent. Captures become 0xRRGGBB pixels, which countPixels compares
 * and writePng encodes as PNG without an image library.
 */
#include "platform/x11/testing/XServer.h"

#include "platform/testing/ChildProcess.h"
#include "platform/x11/Connection.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>

namespace platform::x11::testing {

namespace {

constexpr const char* kXvfb = "/usr/bin/Xvfb";
constexpr auto kStartTimeout = std::chrono::seconds{30};
constexpr auto kStopTimeout = std::chrono::seconds{10};
constexpr const char* kIdleSeconds = "60";

// Counts the zero bits below the mask's lowest set bit: 0xFF0000 gives 16. The test for zero comes
// first because an empty mask would otherwise shift for ever.
int channelShift(unsigned long mask) {
    int shift = 0;
    while (mask != 0 && (mask & 1UL) == 0) {
        mask >>= 1;
        ++shift;
    }
    return shift;
}

// Scales a channel of any width to 0..255. A 5-bit field holding 16 gives 16 * 255 / 31 = 131, and
// an 8-bit field comes out unchanged.
std::uint32_t channelOf(unsigned long pixel, unsigned long mask) {
    // An empty mask would make maximum 0 and the division below fail.
    if (mask == 0) return 0;
    const int shift = channelShift(mask);
    const unsigned long maximum = mask >> shift;
    return static_cast<std::uint32_t>(((pixel & mask) >> shift) * 255UL / maximum);
}

/** The root position of a window and whether it is viewable, through a connection of the test's own
    (whose errors are counted, never fatal). */
struct Attributes {
    // Meaningful only while isKnown is true.
    XWindowAttributes attributes{};
    bool isKnown = false;
};

// The request waits for its reply, so an error it causes has been counted by the time it returns;
// an unchanged count therefore means the window existed.
Attributes attributesOf(Connection& connection, WindowId window) {
    Attributes result;
    const unsigned long errorsBefore = connection.errorCount();
    result.isKnown = XGetWindowAttributes(connection.display(), window, &result.attributes) != 0 &&
                     connection.errorCount() == errorsBefore;
    return result;
}

// The event starts zeroed, and fill gets the open connection because root coordinates and atoms
// must be asked of the server. Without a connection nothing is sent and the caller is not told.
void sendEvent(const std::string& displayName, WindowId window, long mask,
               const std::function<void(Connection&, XEvent&)>& fill) {
    auto connection = Connection::open(displayName);
    if (!connection) return;
    XEvent event{};
    fill(*connection, event);
    // Propagation is off, so the event goes to the clients that selected mask on this very window
    // and does not climb to its parents. An empty mask sends it to the client that created the
    // window.
    XSendEvent(connection->display(), window, False, mask, &event);
    // Xlib may still hold the request in its buffer, so it is pushed out before the connection
    // goes out of scope.
    connection->sync();
}

// Fills what press, release and motion have in common, with at in the window's own coordinates.
// The button and state fields stay 0 for the caller to set.
XButtonEvent pointerEvent(Connection& connection, int type, WindowId window, Point at) {
    Display* display = connection.display();
    XButtonEvent button{};
    button.type = type;
    button.display = display;
    button.window = window;
    button.root = DefaultRootWindow(display);
    button.subwindow = None;
    button.time = CurrentTime;
    button.x = at.x;
    button.y = at.y;
    ::Window child = None;
    // The server works out the root position from where the window is now: for a window at (100,
    // 50), the point (10, 20) becomes (110, 70).
    XTranslateCoordinates(display, window, button.root, at.x, at.y, &button.x_root, &button.y_root, &child);
    button.same_screen = True;
    return button;
}

} // namespace

struct XServer::Process {
    // -noreset: by default the server resets when its last client leaves, and refuses the clients that
    // come meanwhile; tests open and close connections one after the other. -terminate: a server whose test
    // died without ending it goes once its last client has been gone for a while.
    explicit Process(Size screen)
        : child(kXvfb,
                {"-displayfd", "1", "-nolisten", "tcp", "-noreset", "-terminate", kIdleSeconds, "-screen",
                 "0", std::to_string(screen.width) + "x" + std::to_string(screen.height) + "x24",
                 "+extension", "GLX"}) {}
    platform::testing::ChildProcess child;
};

// Each early return leaves name empty, which is how isRunning() tells that the start failed. A
// display number of 99 makes the name ":99".
XServer::XServer(Size screen) {
    if (::access(kXvfb, X_OK) != 0) return;
    process = std::make_unique<Process>(screen);
    if (!process->child.started()) return;
    // Xvfb writes its display number once it accepts connections.
    const auto number = process->child.readLine(kStartTimeout);
    // Without a number no client could find the server, so the child is not left running.
    if (!number || number->empty()) {
        process->child.kill();
        return;
    }
    name = ":" + *number;
}

XServer::~XServer() {
    stop();
}

// The process is dropped at the end, so a second call, such as the destructor's after a test's own
// stop(), returns at once.
void XServer::stop() {
    if (!process) return;
    // A terminated server removes its socket and lock file; a killed one would leave them.
    if (process->child.started() && !process->child.wait(std::chrono::milliseconds{0})) {
        ::kill(process->child.processId(), SIGTERM);
        if (!process->child.wait(kStopTimeout)) process->child.kill();
    }
    process.reset();
}

// Asks isDone before the first wait, so a condition that already holds succeeds even with a zero
// timeout. isDone may be asked twice in a row at the deadline and must bear repeated calls.
bool pumpUntil(Connection& connection, const std::function<bool()>& isDone,
               std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!isDone()) {
        // The cast cuts off fractions, so less than a millisecond left counts as expired.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return isDone();
        // Waits are capped at 50 ms so that a condition which changes without an event on this
        // connection is still noticed; with 20 ms left the wait is 20 ms.
        connection.wait(std::min(left, std::chrono::milliseconds{50}));
    }
    return true;
}

std::optional<Image> capture(const std::string& displayName, WindowId window) {
    auto connection = Connection::open(displayName);
    if (!connection) return std::nullopt;
    Display* display = connection->display();
    const Attributes known = attributesOf(*connection, window);
    // XGetImage on a window that is unmapped, or has an unmapped ancestor, is a BadMatch error, so
    // such a window is turned away first.
    if (!known.isKnown || known.attributes.map_state != IsViewable) return std::nullopt;
    const XWindowAttributes& attributes = known.attributes;
    // The request also fails when part of the window lies off the screen, and that too ends in
    // nullopt.
    XImage* xImage = XGetImage(display, window, 0, 0, static_cast<unsigned>(attributes.width),
                               static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
    if (xImage == nullptr) return std::nullopt;
    Image image;
    image.width = xImage->width;
    image.height = xImage->height;
    image.pixels.resize(static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height));
    const Visual* visual = attributes.visual;
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            // XGetPixel takes care of the image's byte order and row padding, so the loop needs
            // only the visual's channel masks. Red 0x12, green 0x34 and blue 0x56 are stored as
            // 0x123456.
            const unsigned long pixel = XGetPixel(xImage, x, y);
            image.pixels[static_cast<std::size_t>(y * image.width + x)] =
                channelOf(pixel, visual->red_mask) << 16 | channelOf(pixel, visual->green_mask) << 8 |
                channelOf(pixel, visual->blue_mask);
        }
    }
    // Frees the pixel data along with the structure, so it must come after the last XGetPixel.
    XDestroyImage(xImage);
    return image;
}

std::optional<Rect> rootFrame(const std::string& displayName, WindowId window) {
    auto connection = Connection::open(displayName);
    if (!connection) return std::nullopt;
    Display* display = connection->display();
    const unsigned long errorsBefore = connection->errorCount();
    ::Window root = None;
    int x = 0;
    int y = 0;
    unsigned width = 0;
    unsigned height = 0;
    unsigned border = 0;
    unsigned depth = 0;
    // The x and y from here are relative to the parent, which may be a window manager's frame; the
    // translation below overwrites them with root coordinates. Width and height leave out the
    // border.
    if (XGetGeometry(display, window, &root, &x, &y, &width, &height, &border, &depth) == 0)
        return std::nullopt;
    ::Window child = None;
    if (XTranslateCoordinates(display, window, root, 0, 0, &x, &y, &child) == 0) return std::nullopt;
    // Catches a window that vanished between the requests.
    if (connection->errorCount() != errorsBefore) return std::nullopt;
    return Rect::at(x, y, static_cast<int>(width), static_cast<int>(height));
}

std::vector<WindowId> children(const std::string& displayName, WindowId window) {
    std::vector<WindowId> result;
    auto connection = Connection::open(displayName);
    if (!connection) return result;
    ::Window root = None;
    ::Window parent = None;
    ::Window* list = nullptr;
    unsigned count = 0;
    if (XQueryTree(connection->display(), window, &root, &parent, &list, &count) != 0 && list != nullptr)
        result.assign(list, list + count);
    // The list is Xlib's allocation and has been copied by now; it is null for a window without
    // children.
    if (list != nullptr) XFree(list);
    return result;
}

WindowId findWindowByTitle(const std::string& displayName, const std::string& title) {
    auto connection = Connection::open(displayName);
    if (!connection) return 0;
    Display* display = connection->display();
    // Tests each child before its descendants, and those before the next sibling: with A holding
    // A1 beside B, the order is A, A1, B. The root's own name is not tested. It is a std::function
    // so that the lambda can call itself.
    const std::function<WindowId(::Window)> search = [&](::Window window) -> WindowId {
        ::Window root = None;
        ::Window parent = None;
        ::Window* list = nullptr;
        unsigned count = 0;
        // A window that vanished during the search counts as having no match, and the search goes
        // on with its siblings.
        if (XQueryTree(display, window, &root, &parent, &list, &count) == 0) return 0;
        // Copied and freed before the recursion, so the returns inside the loop have no list to
        // release.
        const std::vector<::Window> below(list, list + (list != nullptr ? count : 0));
        if (list != nullptr) XFree(list);
        for (::Window child : below) {
            char* name = nullptr;
            // The whole title must match exactly. The comparison is finished before the name is
            // freed.
            const bool isMatch = XFetchName(display, child, &name) != 0 && name != nullptr && title == name;
            if (name != nullptr) XFree(name);
            if (isMatch) return child;
            if (const WindowId inside = search(child); inside != 0) return inside;
        }
        return 0;
    };
    return search(DefaultRootWindow(display));
}

// Takes the coordinates from pointerEvent and copies them field by field, because button and
// motion events are different structures. The state of 0 says that no button is held, so this is a
// plain move and not a drag.
void sendMouseMove(const std::string& displayName, WindowId window, Point at) {
    sendEvent(displayName, window, PointerMotionMask, [&](Connection& connection, XEvent& event) {
        const XButtonEvent base = pointerEvent(connection, MotionNotify, window, at);
        XMotionEvent& motion = event.xmotion;
        motion.type = MotionNotify;
        motion.display = base.display;
        motion.window = base.window;
        motion.root = base.root;
        motion.subwindow = None;
        motion.time = CurrentTime;
        motion.x = base.x;
        motion.y = base.y;
        motion.x_root = base.x_root;
        motion.y_root = base.y_root;
        motion.state = 0;
        motion.is_hint = NotifyNormal;
        motion.same_screen = True;
    });
}

// Press and release go out separately, and the press is synced before the release is made, which
// keeps their order. For button 3 the release's state is Button1Mask shifted by 2, which is
// Button3Mask; buttons above 5 have no mask and leave it 0.
void sendClick(const std::string& displayName, WindowId window, Point at, int button) {
    const unsigned number = static_cast<unsigned>(button);
    sendEvent(displayName, window, ButtonPressMask, [&](Connection& connection, XEvent& event) {
        event.xbutton = pointerEvent(connection, ButtonPress, window, at);
        event.xbutton.button = number;
    });
    sendEvent(displayName, window, ButtonReleaseMask, [&](Connection& connection, XEvent& event) {
        event.xbutton = pointerEvent(connection, ButtonRelease, window, at);
        event.xbutton.button = number;
        // A release carries the state before it: the button still down.
        if (number >= 1 && number <= 5) event.xbutton.state = Button1Mask << (number - 1);
    });
}

// NoEventMask sends the message to the client that created the window, whatever events it
// selected. It is only a request: that client decides whether the window closes.
void sendClose(const std::string& displayName, WindowId window) {
    sendEvent(displayName, window, NoEventMask, [&](Connection& connection, XEvent& event) {
        Display* display = connection.display();
        event.xclient.type = ClientMessage;
        event.xclient.display = display;
        event.xclient.window = window;
        event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        // With format 32 Xlib takes the data as longs, whatever their size on the platform.
        event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
        event.xclient.data.l[1] = CurrentTime;
    });
}

// The area is first clipped to the image, so -5..10 across an image 8 wide covers columns 0..7,
// and an area wholly outside counts 0.
int countPixels(const Image& image, const Rect& area, Colour colour, int tolerance) {
    const Rect inside{std::max(area.left, 0), std::max(area.top, 0), std::min(area.right, image.width),
                      std::min(area.bottom, image.height)};
    int count = 0;
    for (int y = inside.top; y < inside.bottom; ++y) {
        for (int x = inside.left; x < inside.right; ++x) {
            const std::uint32_t pixel = image.at(x, y);
            bool isClose = true;
            // Shifts 0, 8 and 16 compare blue, green and red, and higher bits are ignored. With a
            // tolerance of 8, 0x80 matches 0x88 but not 0x89.
            for (int shift = 0; shift <= 16 && isClose; shift += 8) {
                const int difference =
                    static_cast<int>((pixel >> shift) & 0xFFU) - static_cast<int>((colour >> shift) & 0xFFU);
                isClose = std::abs(difference) <= tolerance;
            }
            count += isClose ? 1 : 0;
        }
    }
    return count;
}

namespace {

// CRC-32 one bit at a time, as PNG chunks need. Inverting on entry and exit lets an earlier result
// be passed as crc to carry on over more data.
std::uint32_t crc32Of(const unsigned char* data, std::size_t size, std::uint32_t crc = 0) {
    crc = ~crc;
    for (std::size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        // Subtracting the low bit from 0 gives all ones or all zeros, so the polynomial is applied
        // only when that bit is set.
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320U & (0U - (crc & 1U)));
    }
    return ~crc;
}

void appendBigEndian(std::vector<unsigned char>& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<unsigned char>(value >> shift));
}

// The length counts the body alone, while the checksum covers type and body. The type must have at
// least four characters, and an empty body gives length 0.
void appendChunk(std::vector<unsigned char>& out, const char* type, const std::vector<unsigned char>& body) {
    appendBigEndian(out, static_cast<std::uint32_t>(body.size()));
    const std::size_t typeAt = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), body.begin(), body.end());
    appendBigEndian(out, crc32Of(out.data() + typeAt, out.size() - typeAt));
}

} // namespace

bool writePng(const Image& image, const std::string& path) {
    if (image.width <= 0 || image.height <= 0) return false;
    // Rows of filter byte 0 and RGB, in a zlib stream of stored blocks: a capture needs no compression.
    std::vector<unsigned char> raw;
    // Each row takes three bytes a pixel and its filter byte: a 2 x 2 image needs 2 * 7 = 14.
    raw.reserve(static_cast<std::size_t>(image.height) * (static_cast<std::size_t>(image.width) * 3 + 1));
    for (int y = 0; y < image.height; ++y) {
        raw.push_back(0);
        for (int x = 0; x < image.width; ++x) {
            const std::uint32_t pixel = image.at(x, y);
            raw.push_back(static_cast<unsigned char>(pixel >> 16));
            raw.push_back(static_cast<unsigned char>(pixel >> 8));
            raw.push_back(static_cast<unsigned char>(pixel));
        }
    }
    std::vector<unsigned char> stream{0x78, 0x01};
    // A stored block's length field has 16 bits, so this is the most one block can hold.
    constexpr std::size_t kStoredBlock = 65535;
    for (std::size_t at = 0; at < raw.size(); at += kStoredBlock) {
        const std::size_t length = std::min(kStoredBlock, raw.size() - at);
        // Only the last block carries the final flag: 70000 bytes make blocks of 65535 and 4465,
        // marked 0 and 1.
        stream.push_back(at + length == raw.size() ? 1 : 0);
        // Length and complement go low byte first, unlike PNG's own numbers: 4465 is 0x1171 and
        // gives 71 11 8E EE.
        stream.push_back(static_cast<unsigned char>(length));
        stream.push_back(static_cast<unsigned char>(length >> 8));
        stream.push_back(static_cast<unsigned char>(~length));
        stream.push_back(static_cast<unsigned char>(~length >> 8));
        stream.insert(stream.end(), raw.begin() + static_cast<std::ptrdiff_t>(at),
                      raw.begin() + static_cast<std::ptrdiff_t>(at + length));
    }
    // Adler-32 over the raw rows, not the block headers, closes the zlib stream. Reducing at each
    // step keeps the sums from overflowing; a single byte 5 would give a = 6 and b = 6.
    std::uint32_t a = 1, b = 0;
    for (const unsigned char byte : raw) {
        a = (a + byte) % 65521U;
        b = (b + a) % 65521U;
    }
    appendBigEndian(stream, (b << 16) | a);

    std::vector<unsigned char> header;
    appendBigEndian(header, static_cast<std::uint32_t>(image.width));
    appendBigEndian(header, static_cast<std::uint32_t>(image.height));
    header.insert(header.end(), {8, 2, 0, 0, 0}); // 8-bit RGB, no interlace
    std::vector<unsigned char> file{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    appendChunk(file, "IHDR", header);
    appendChunk(file, "IDAT", stream);
    appendChunk(file, "IEND", {});

    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr) return false;
    const bool isWritten = std::fwrite(file.data(), 1, file.size(), out) == file.size();
    // The file is closed even after a short write, and a failed close counts as failure because
    // buffered bytes may be written only then.
    return std::fclose(out) == 0 && isWritten;
}

// An empty variable counts as unset. The folder must already exist, since opening the file does
// not create it and the answer is then empty.
std::string saveCapture(const Image& image, const std::string& name) {
    const char* folder = std::getenv("CORVALA_CAPTURE_DIR");
    const std::string path =
        std::string(folder != nullptr && *folder != '\0' ? folder
                                                         : std::filesystem::temp_directory_path().c_str()) +
        "/" + name + ".png";
    return writePng(image, path) ? path : std::string{};
}

} // namespace platform::x11::testing
