/*
 * Shows pictures that a worker renders in the background, using two buffers. The worker fills one
 * picture between beginFrame and endFrame, which swaps it with the one that draw copies to the
 * screen. endFrame only raises redrawWanted; the timer event turns that into an invalidate, and
 * draw wakes the worker again. frameLock is held for a whole frame and lock only for short
 * accesses to the pictures.
 */
#include "kv70/framework/gui/PictureControl.h"

#include <utility>

#include "kv70/window/EventTarget.h"

namespace Qaln::GUI {

PictureControl::PictureControl(std::uint32_t redValue, std::uint32_t greenValue, std::uint32_t blueValue)
    : PictureControl(redValue, greenValue, blueValue, DeferredStart{}) {
    startWorker();
}

// Leaves the worker unstarted, so that a derived class can set up its own state before calling
// startWorker.
PictureControl::PictureControl(std::uint32_t redValue, std::uint32_t greenValue, std::uint32_t blueValue,
                               DeferredStart)
    : red(redValue), green(greenValue), blue(blueValue) {
    lock.create();
}

PictureControl::~PictureControl() {
    // The worker goes before the pictures it draws into.
    stop();
    lock.destroy();
}

void PictureControl::loadResources(Vesk::Form* owner) {
    Control::loadResources(owner);
    resizePictures();
    startTimer(kRedrawTimer, 0);
}

void PictureControl::unloadResources() {
    stopTimer(kRedrawTimer);
    Control::unloadResources();
}

void PictureControl::resizePictures() {
    const Zh::Zbl::Rect& r = getRect();
    const std::int32_t w = r.width() > 0 ? r.width() : 0;
    const std::int32_t h = r.height() > 0 ? r.height() : 0;
    // Waits for a frame in progress to end. frameLock is taken before lock here and in endFrame;
    // the reverse order could deadlock.
    std::lock_guard frame(frameLock);
    Zh::Zbl::ScopedLock guard(lock);
    for (Zh::Rwo::Picture& picture : pictures) {
        if (w == 0 || h == 0 || !picture.resize(w, h, false)) {
            // An empty picture marks a failed or zero size, which draw and beginFrame both skip.
            picture.resize(0, 0, false);
            continue;
        }
        picture.clear(backgroundColour());
    }
}

void PictureControl::draw(Zh::Rwo::Picture& picture) {
    {
        Zh::Zbl::ScopedLock guard(lock);
        const Zh::Zbl::Rect& r = getRect();
        if (back->getWidth() > 0 && back->getHeight() > 0)
            picture.blit(r.left, r.top, back->getWidth(), back->getHeight(), *back, 0, 0);
    }
    wake();
}

bool PictureControl::handleEvent(std::int32_t eventId, void* payload) {
    if (eventId == Zh::Rwo::kTimerEvent) {
        if (redrawWanted.exchange(false, std::memory_order_acq_rel)) invalidate(0);
        return true;
    }
    return Control::handleEvent(eventId, payload);
}

std::uint32_t PictureControl::backPixel(std::int32_t x, std::int32_t y) {
    Zh::Zbl::ScopedLock guard(lock);
    if (x < 0 || y < 0 || x >= back->getWidth() || y >= back->getHeight()) return 0;
    return back->pixelAt(x, y);
}

// A non-null result leaves frameLock held until endFrame; null means it is already released.
Zh::Rwo::Picture* PictureControl::beginFrame() {
    frameLock.lock();
    if (rendering->getWidth() > 0 && rendering->getHeight() > 0) return rendering;
    frameLock.unlock();
    return nullptr;
}

void PictureControl::endFrame() {
    {
        // The worker never writes the picture a paint is copying: the finished frame is swapped in here.
        Zh::Zbl::ScopedLock guard(lock);
        std::swap(back, rendering);
    }
    frameLock.unlock();
    swappedFrames.fetch_add(1, std::memory_order_acq_rel);
    redrawWanted.store(true, std::memory_order_release);
}

} // namespace Qaln::GUI
