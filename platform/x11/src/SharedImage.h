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
    namespace, or a remote one, does not): then the layer puts its images over the socket instead. It holds
    one image or two used in turn, so that the server reads one while the next frame is drawn and copied into
    the other; a put waits only for an image that the server may still be reading. */
class SharedImage {
public:
    /** null when the server offers no MIT-SHM or cannot reach the segment; the probe's errors are not
        counted as the connection's. bytes is the size of one image; images 1 or 2. */
    static std::unique_ptr<SharedImage> create(Display* display, Visual* visual, int depth, ErrorSink& sink,
                                               std::size_t bytes, int images);
    /** Detaches the server, once it has read what it was given, unless isLost (a lost server holds nothing
        any more). */
    void release(bool isLost);
    ~SharedImage();
    SharedImage(const SharedImage&) = delete;
    SharedImage& operator=(const SharedImage&) = delete;

    /** The bytes of one image. */
    std::size_t capacity() const { return size; }
    int imageCount() const { return images; }
    /** Shows an area of the image in the window without waiting for the server to read it (the connection
        is flushed); false (nothing sent) when the visual's pixels are not 0x00RRGGBB words in this machine's
        byte order. */
    bool put(::Window window, const PixelRows& image, const Rect& area);
    /** The type of the event by which the server reports that it read a put's pixels: the pump drops them. */
    int completionEvent() const { return completionType; }

    /** For a picture kept in the segment itself: image (below imageCount) as a whole picture of size's rows,
        returned once the server has read what it was last given of it; null when it does not fit or the
        segment is gone. */
    std::uint32_t* pictureFor(int image, Size size);
    /** The image whose pixels these are, as pictureFor gave them; -1 for others. */
    int imageHolding(const std::uint32_t* pixels) const;
    /** Shows an area of such a picture without copying it; false as put. */
    bool putPicture(::Window window, int image, Size size, const Rect& area);

private:
    static constexpr int kMostImages = 2;

    SharedImage(Display* display, Visual* visual, int depth, std::size_t bytes, int images);
    /** Returns once the server has read the put that last used this image. */
    void waitUntilRead(int image);
    /** Sends the put of an image made over the segment and marks its image read until the server answers. */
    void send(::Window window, XImage* xImage, int image, int fromX, int fromY, const Rect& area);

    Display* display;
    Visual* visual;
    int depth;
    std::size_t size;
    int images;
    XShmSegmentInfo info{};
    bool isAttached = false;
    int completionType = -1;
    /** Per image, the request number of the put that reads it, while the server may. */
    struct Reader {
        unsigned long request = 0;
        bool isReading = false;
    };
    Reader readers[kMostImages];
    int nextImage = 0;
};

/** Copies count pixels into an image of a 0x..RRGGBB visual: the top byte of each becomes alpha's. */
void copyShownPixels(std::uint32_t* to, const std::uint32_t* from, std::size_t count, std::uint32_t alpha);

} // namespace platform::x11
