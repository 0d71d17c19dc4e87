#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "kv70/framework/analysis/ThreadWorker.h"
#include "kv70/platform/CriticalSection.h"
#include "kv70/toolkit/Controls/Control.h"
#include "kv70/window/Picture.h"

namespace Qaln::GUI {

/** A control whose content is rendered off the interface thread: its worker "PictureControlThread" draws a
    frame into a picture of its own and swaps it in as the back picture under the control's lock, and each
    paint copies the back picture under that lock and wakes the worker for the next frame. The worker's
    redraw request reaches the form on the interface thread's next form tick. Owned by its form; painted,
    loaded and destroyed on the interface thread. */
class PictureControl : public Vesk::Control, public COMP::ThreadWorker {
public:
    static constexpr const char* kThreadName = "PictureControlThread";
    /** The form timer that turns the worker's redraw request into an invalidation, every tick. */
    static constexpr std::int32_t kRedrawTimer = 0x5043;

    PictureControl(std::uint32_t red, std::uint32_t green, std::uint32_t blue);
    ~PictureControl() override;

    /** Sizes both pictures to the control and fills them with the background colour. */
    void loadResources(Vesk::Form* owner) override;
    void unloadResources() override;
    void draw(Zh::Rwo::Picture& picture) override;
    bool handleEvent(std::int32_t eventId, void* payload) override;

    std::uint32_t backgroundColour() const { return 0xff000000u + red * 65536u + green * 256u + blue; }
    /** Copies the back picture's pixel at (x, y), under the lock (for tests); 0 outside it. */
    std::uint32_t backPixel(std::int32_t x, std::int32_t y);
    /** Frames swapped in since construction. */
    std::uint32_t frameCount() const { return swappedFrames.load(std::memory_order_acquire); }

protected:
    /** For a derived class, whose worker may only start once its own constructor has run. */
    struct DeferredStart {};
    PictureControl(std::uint32_t red, std::uint32_t green, std::uint32_t blue, DeferredStart);
    void startWorker() { start(kThreadName); }

    /** Nothing to render here; true keeps the worker. */
    bool workStep() override { return true; }

    /** The worker's picture to render the next frame into, held until endFrame; none (and nothing held)
        while the control has no size. Worker thread only. */
    Zh::Rwo::Picture* beginFrame();
    /** Swaps the rendered picture in as the back picture under the lock and asks for a redraw. */
    void endFrame();

private:
    void resizePictures();

    std::uint32_t red;
    std::uint32_t green;
    std::uint32_t blue;
    Zh::Zbl::CriticalSection lock; // the back picture, against the swap
    // The paint reads only the back picture; the worker writes only the other one. The frame lock keeps a
    // resize of the pictures out of a frame in progress.
    std::mutex frameLock;
    Zh::Rwo::Picture pictures[2];
    Zh::Rwo::Picture* back = &pictures[0];
    Zh::Rwo::Picture* rendering = &pictures[1];
    std::atomic<bool> redrawWanted{false};
    std::atomic<std::uint32_t> swappedFrames{0};
};

} // namespace Qaln::GUI
