#pragma once

#include "dravenlit/core/GraphicsSettings.h"
#include "dravenlit/gui/Canvas.h"
#include "dravenlit/gui/linux/AcceleratedRenderer.h"
#include "dravenlit/gui/linux/LinuxWindowControl.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace gui {

class LinuxCompatibleBitmap;
class TextureList;

/** The window control of a window drawn with OpenGL (GLX): a render thread paints the whole control tree
    with the AcceleratedRenderer whenever something is dirty, paced by the frame period of the
    "GraphicsAcceleration" setting and the refresh of the monitor the window is on. The render thread has an X
    connection and a context of its own; the context is current only there, within one pass. The interface
    thread and the render thread share the tree under the window's lock.

    The LinuxInterface makes it when the setting is not 0 and keeps it only when isSetUp(); otherwise the
    window gets the software kind. Owned by its user interface; interface thread, except what the render
    thread does. The host editor calls releaseLock before deleting the interface, which ends the render
    thread and deletes the textures there. */
class AcceleratedLinuxWindowControl : public LinuxWindowControl {
public:
    /** How long a resize waits for the render thread's frame, and a stop for the thread's end. */
    static constexpr std::chrono::milliseconds kFrameWaitLimit{250};
    static constexpr std::chrono::milliseconds kThreadEndLimit{250};
    /** A pass waits this long at least and at most (milliseconds). */
    static constexpr int kShortestWaitMs = 5;
    static constexpr int kLongestWaitMs = 100;

    /** What stopRenderThread asks of the thread: keep the OpenGL resources, or delete them. */
    enum class StopRequest : int { none = 0, keepResources = 1, deleteResources = 2 };

    AcceleratedLinuxWindowControl(UserInterface& owningInterface, std::uintptr_t parentWindow,
                                  const BasicRect<float>& pixels);
    /** Ends a render thread still running (as releaseLock does). */
    ~AcceleratedLinuxWindowControl() override;

    /** Whether the window got its OpenGL set-up: a configuration, a context made current, a renderer that
        accepts the context. False keeps no context and starts no thread. */
    bool isSetUp() const;
    bool isRenderThreadRunning() const { return renderThread.joinable(); }

    /** The target frame period of a "GraphicsAcceleration" value: its low four bits 2 give 33.333332 ms, 3
        give 50 ms, anything else 16.666666 ms. */
    static double framePeriodMs(GraphicsAccelerationMode mode);
    /** The passes left out between two frames on a display of this refresh period for a target period: the
        smallest n >= 0 with (n + 1.5) x refresh >= period; 0 for a refresh that is not positive. */
    static int frameSkip(double refreshMs, double periodMs);

    void resized() override;
    /** Lets the window's lock go completely, then ends the render thread, which deletes every texture of
        the renderer's list with the context current before it ends. */
    void releaseLock() override;

    // What the render thread did, for tests and benchmarks. Any thread.
    /** Frames drawn and swapped since the window opened. */
    std::uint64_t presentedFrames() const;
    /** Passes that called renderFrame (drawn or not) since the window opened. */
    std::uint64_t framePasses() const;
    /** The renderer's texture names; null without a set-up. */
    std::shared_ptr<TextureList> textureList() const;
    /** For benchmarks: the render thread finishes each drawn frame (glFinish after the swap), and
        lastFrameTime tells how long the last one took from the start of its paint to that end. */
    void measureFrames(bool isMeasured);
    std::chrono::microseconds lastFrameTime() const;
    /** Told on the render thread, with the context current, of the names it deleted when it ended with
        deleteResources. Set before the render thread starts. */
    std::function<void(const std::vector<std::uint32_t>& names)> texturesDeleted;

protected:
    /** The first paint (before any render thread) goes out in software from the backing bitmap; every paint
        then leaves the whole tree to the render thread, and the first one starts it. */
    void paintWindow(std::uint32_t* pixels, int width, int height) override;
    /** The render thread stops, keeping the textures and its context, with the lock let go so that it can
        end its frame; the next paint of the new window starts it again, drawing there. */
    void enterFullScreen() override;
    void leaveFullScreen() override;
    void windowChanged() override;
    const void* windowVisual() const override;

private:
    struct Chosen;
    struct Shared;

    AcceleratedLinuxWindowControl(UserInterface& owningInterface, std::uintptr_t parentWindow,
                                  const BasicRect<float>& pixels, std::shared_ptr<Chosen> chosen);
    void createContext();
    /** Stops the render thread (resources kept) around a change of the window in use. */
    void switchWindow(const std::function<void()>& change);
    void startRenderThread();
    void stopRenderThread(StopRequest request);
    /** One frame, on the render thread with the context current; true when it drew. */
    bool renderFrame(bool isViewable);
    static void renderThreadBody(std::shared_ptr<Shared> shared);

    std::shared_ptr<Chosen> chosen;
    AcceleratedRenderer renderer;
    Canvas canvas{renderer};
    std::unique_ptr<LinuxCompatibleBitmap> firstPaintBitmap;
    /** Null when the set-up failed: its presence is what the interface keeps this control for. */
    std::shared_ptr<Shared> shared;
    std::thread renderThread;
    std::thread::id renderThreadId;
    int resizeDepth = 0;
    /** Set once the thread ended with deleteResources: no later paint starts another. */
    bool isClosed = false;
};

} // namespace gui
