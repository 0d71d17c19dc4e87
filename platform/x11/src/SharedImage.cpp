#include "platform/x11/src/SharedImage.h"

#include "platform/x11/src/ConnectionState.h"

#include <sys/ipc.h>
#include <sys/shm.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>

namespace platform::x11 {

namespace {

constexpr std::uint32_t kProbeColour = 0x123456;

bool isDirectVisual(const Visual* visual) {
    return visual->red_mask == 0xFF0000 && visual->green_mask == 0xFF00 && visual->blue_mask == 0xFF;
}

} // namespace

void copyShownPixels(std::uint32_t* to, const std::uint32_t* from, std::size_t count, std::uint32_t alpha) {
    std::size_t i = 0;
#if defined(__SSE2__)
    // Whole windows go through here every frame: four pixels a step.
    const __m128i colour = _mm_set1_epi32(0x00FFFFFF);
    const __m128i opaque = _mm_set1_epi32(static_cast<int>(alpha));
    for (; i + 16 <= count; i += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i + 4));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i + 8));
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i + 12));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i), _mm_or_si128(_mm_and_si128(a, colour), opaque));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i + 4), _mm_or_si128(_mm_and_si128(b, colour), opaque));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i + 8), _mm_or_si128(_mm_and_si128(c, colour), opaque));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i + 12),
                         _mm_or_si128(_mm_and_si128(d, colour), opaque));
    }
    for (; i + 4 <= count; i += 4) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i), _mm_or_si128(_mm_and_si128(a, colour), opaque));
    }
#endif
    for (; i < count; ++i)
        to[i] = (from[i] & 0x00FFFFFFU) | alpha;
}

SharedImage::SharedImage(Display* xDisplay, Visual* xVisual, int xDepth, std::size_t bytes, int imageCount)
    : display(xDisplay), visual(xVisual), depth(xDepth), size(bytes), images(imageCount) {}

std::unique_ptr<SharedImage> SharedImage::create(Display* display, Visual* visual, int depth, ErrorSink& sink,
                                                 std::size_t bytes, int images) {
    if (images < 1 || images > kMostImages || std::endian::native != std::endian::little ||
        !isDirectVisual(visual) || XShmQueryExtension(display) == False ||
        bytes > std::numeric_limits<std::size_t>::max() / kMostImages)
        return nullptr;
    std::unique_ptr<SharedImage> shared(new SharedImage(display, visual, depth, bytes, images));
    shared->completionType = XShmGetEventBase(display) + ShmCompletion;
    XShmSegmentInfo& info = shared->info;
    // Only the images asked for are mapped: a window that keeps one picture spares the second one's memory.
    info.shmid = shmget(IPC_PRIVATE, bytes * static_cast<std::size_t>(images), IPC_CREAT | 0600);
    if (info.shmid < 0) return nullptr;
    info.shmaddr = static_cast<char*>(shmat(info.shmid, nullptr, 0));
    if (info.shmaddr == reinterpret_cast<char*>(-1)) {
        shmctl(info.shmid, IPC_RMID, nullptr);
        return nullptr;
    }
    info.readOnly = False;

    // The server attaches the segment by its id and copies a pixel of a known colour into it: a server that
    // refuses, or that finds another segment under the id, shows itself here. Its errors are the probe's.
    sink.isQuietRefused = false;
    sink.quietFrom = NextRequest(display);
    sink.quietTo = 0;
    XShmAttach(display, &info);
    const ::Window root = DefaultRootWindow(display);
    const Pixmap pixmap = XCreatePixmap(display, root, 1, 1, static_cast<unsigned>(depth));
    GC gc = XCreateGC(display, pixmap, 0, nullptr);
    XSetForeground(display, gc, kProbeColour);
    XFillRectangle(display, pixmap, gc, 0, 0, 1, 1);
    std::memset(info.shmaddr, 0, sizeof(std::uint32_t));
    XImage* probe =
        XShmCreateImage(display, visual, static_cast<unsigned>(depth), ZPixmap, info.shmaddr, &info, 1, 1);
    bool isSeen = probe != nullptr && XShmGetImage(display, pixmap, probe, 0, 0, AllPlanes) != False;
    XFreeGC(display, gc);
    XFreePixmap(display, pixmap);
    XSync(display, False);
    sink.quietTo = NextRequest(display) - 1;
    isSeen = isSeen && !sink.isQuietRefused && (XGetPixel(probe, 0, 0) & 0xFFFFFFU) == kProbeColour;
    if (probe != nullptr) {
        probe->data = nullptr; // the segment's, not Xlib's to free
        XDestroyImage(probe);
    }
    shared->isAttached = !sink.isQuietRefused;
    sink.quietFrom = sink.quietTo = 0;
    // Marked for removal now: it goes once both sides detached, also when this process ends abruptly.
    shmctl(info.shmid, IPC_RMID, nullptr);
    if (!isSeen) {
        shared->release(false);
        return nullptr;
    }
    return shared;
}

void SharedImage::release(bool isLost) {
    // The detach comes after the puts: once it is answered, the server reads nothing of the segment.
    if (isAttached && !isLost) {
        XShmDetach(display, &info);
        XSync(display, False);
    }
    isAttached = false;
    for (Reader& reader : readers)
        reader.isReading = false;
    if (info.shmaddr != nullptr && info.shmaddr != reinterpret_cast<char*>(-1)) shmdt(info.shmaddr);
    info.shmaddr = nullptr;
}

SharedImage::~SharedImage() {
    // The owner releases while the display is open; past that only the local mapping is left to undo.
    if (info.shmaddr != nullptr && info.shmaddr != reinterpret_cast<char*>(-1)) shmdt(info.shmaddr);
}

void SharedImage::waitUntilRead(int image) {
    Reader& reader = readers[image];
    if (!reader.isReading) return;
    // The server reads the pixels while it handles the put: any event or answer it sent after that one
    // (its completion event among them) says they are read. Request numbers wrap round.
    const auto isRead = [&] {
        return static_cast<long>(LastKnownRequestProcessed(display) - reader.request) >= 0;
    };
    if (!isRead()) XEventsQueued(display, QueuedAfterReading);
    if (!isRead()) XSync(display, False);
    reader.isReading = false;
}

bool SharedImage::put(::Window window, const PixelRows& image, const Rect& area) {
    if (!isAttached || area.isEmpty()) return false;
    const auto width = static_cast<unsigned>(area.width());
    const auto height = static_cast<unsigned>(area.height());
    XImage* xImage = XShmCreateImage(display, visual, static_cast<unsigned>(depth), ZPixmap, nullptr, &info,
                                     width, height);
    if (xImage == nullptr) return false;
    const std::size_t stride = static_cast<std::size_t>(xImage->bytes_per_line);
    if (xImage->bits_per_pixel != 32 || xImage->byte_order != LSBFirst || stride * height > size) {
        XDestroyImage(xImage);
        return false;
    }
    const int part = nextImage;
    nextImage = (nextImage + 1) % images;
    // An image is never written while the server may still read it; the other one it may.
    waitUntilRead(part);
    char* const pixels = info.shmaddr + static_cast<std::size_t>(part) * size;
    const std::uint32_t alpha = depth >= 32 ? 0xFF000000U : 0U;
    for (unsigned y = 0; y < height; ++y)
        copyShownPixels(reinterpret_cast<std::uint32_t*>(pixels + static_cast<std::size_t>(y) * stride),
                        image.row(area.top + static_cast<int>(y)) + area.left, width, alpha);
    send(window, xImage, part, 0, 0, area);
    return true;
}

void SharedImage::send(::Window window, XImage* xImage, int image, int fromX, int fromY, const Rect& area) {
    xImage->data = info.shmaddr + static_cast<std::size_t>(image) * size;
    GC gc = XCreateGC(display, window, 0, nullptr);
    readers[image] = {NextRequest(display), true};
    XShmPutImage(display, window, gc, xImage, fromX, fromY, area.left, area.top,
                 static_cast<unsigned>(area.width()), static_cast<unsigned>(area.height()), True);
    XFreeGC(display, gc);
    // The server copies while the next frame is drawn.
    XFlush(display);
    xImage->data = nullptr;
    XDestroyImage(xImage);
}

std::uint32_t* SharedImage::pictureFor(int image, Size pictureSize) {
    if (!isAttached || image < 0 || image >= images || pictureSize.width < 1 || pictureSize.height < 1 ||
        static_cast<std::size_t>(pictureSize.width) * static_cast<std::size_t>(pictureSize.height) * 4 > size)
        return nullptr;
    waitUntilRead(image);
    return reinterpret_cast<std::uint32_t*>(info.shmaddr + static_cast<std::size_t>(image) * size);
}

int SharedImage::imageHolding(const std::uint32_t* pixels) const {
    if (!isAttached || pixels == nullptr) return -1;
    for (int image = 0; image < images; ++image)
        if (reinterpret_cast<const char*>(pixels) == info.shmaddr + static_cast<std::size_t>(image) * size)
            return image;
    return -1;
}

bool SharedImage::putPicture(::Window window, int image, Size pictureSize, const Rect& area) {
    if (!isAttached || image < 0 || image >= images || area.isEmpty()) return false;
    XImage* xImage =
        XShmCreateImage(display, visual, static_cast<unsigned>(depth), ZPixmap, nullptr, &info,
                        static_cast<unsigned>(pictureSize.width), static_cast<unsigned>(pictureSize.height));
    if (xImage == nullptr) return false;
    // The picture's rows are the image's: no gap between them, no byte order to convert.
    if (xImage->bits_per_pixel != 32 || xImage->byte_order != LSBFirst ||
        xImage->bytes_per_line != pictureSize.width * 4 ||
        static_cast<std::size_t>(xImage->bytes_per_line) * static_cast<std::size_t>(pictureSize.height) >
            size) {
        XDestroyImage(xImage);
        return false;
    }
    // The server copies whole rows of an image straight, parts of rows only through a pixmap of its own and
    // a copy between drawables, several times slower: a wide area goes as whole rows of the picture, which
    // is current throughout.
    const Rect shown =
        area.width() * 3 > pictureSize.width ? Rect{0, area.top, pictureSize.width, area.bottom} : area;
    send(window, xImage, image, shown.left, shown.top, shown);
    return true;
}

} // namespace platform::x11
