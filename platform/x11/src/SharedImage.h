#pragma once

#include "platform/x11/Canvas.h"
#include "platform/x11/Geometry.h"

#include <X11/Xlib.h>
#include <X11/extensions/XShm.h>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace platform::x11 {

struct ErrorSink;

/** A shared-memory segment (MIT-SHM) that the server reads a window's pixels from, one per connection, on
    the connection's thread. Made only when the server sees this very segment (a server in another IPC
    namespace, or a remote one, does not): then the layer puts its images over the socket instead. */
class SharedImage {
public:
    /** null when the server offers no MIT-SHM or cannot reach the segment; the probe's errors are not
        counted as the connection's. */
    static std::unique_ptr<SharedImage> create(Display* display, Visual* visual, int depth, ErrorSink& sink,
                                               std::size_t bytes);
    /** Detaches the server unless isLost (a lost server holds nothing any more). */
    void release(bool isLost);
    ~SharedImage();
    SharedImage(const SharedImage&) = delete;
    SharedImage& operator=(const SharedImage&) = delete;

    std::size_t capacity() const { return size; }
    /** Shows an area of the image in the window and waits until the server has read it; false (nothing
        sent) when the visual's pixels are not 0x00RRGGBB words in this machine's byte order. */
    bool put(::Window window, const PixelRows& image, const Rect& area);

private:
    SharedImage(Display* display, Visual* visual, int depth, std::size_t bytes);

    Display* display;
    Visual* visual;
    int depth;
    std::size_t size;
    XShmSegmentInfo info{};
    bool isAttached = false;
};

/** Copies count pixels into an image of a 0x..RRGGBB visual: the top byte of each becomes alpha's. */
void copyShownPixels(std::uint32_t* to, const std::uint32_t* from, std::size_t count, std::uint32_t alpha);

} // namespace platform::x11
