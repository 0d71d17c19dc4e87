#pragma once

#include "dravenlit/core/CriticalSection.h"
#include "dravenlit/gui/Control.h"

#include <memory>

namespace gui {

class Bitmap;
class Timer;

/** The top of a window's control tree: it owns the window's lock, collects the window's dirty area, holds
    the mouse capture and groups scroll steps into gestures. The window layer derives from it and calls the
    mouse entry points with window coordinates in points, on the interface thread under the window's lock. */
class RootControl : public Control, public LockedObject {
    struct LockState;

public:
    /** Holds the window's lock for its own lifetime and counts the nesting in lockDepth. It shares the root's
        alive token, so it may outlive the root: a handler that closes the window under it is survived, and
        the lock then releases nothing. Take the window's lock through this, not LockedObject::Lock, so that
        the depth is counted. The thread that holds it; lockDepth means something only to that thread. */
    class Lock {
    public:
        explicit Lock(RootControl& root);
        ~Lock();
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;

        /** Leaves the lock at every depth the calling thread holds, remembering the depth (a modal loop). */
        void release();
        /** Takes the lock back at the remembered depth; nothing without a release or once the root died. */
        void reacquire();

    private:
        /** false once the root died or releaseLock let the lock go under this Lock. */
        bool holds() const;

        std::shared_ptr<LockState> state;
        int savedDepth = 0;
        unsigned generation = 0;
    };

    /** Idle time after the last handled scroll step that ends a gesture. */
    static constexpr int kScrollGestureEndMs = 500;

    explicit RootControl(UserInterface& owningInterface);
    /** Deleted while its thread holds the window's lock (a handler closing the window), it leaves the lock
        at every depth first; the Locks still open then release nothing. */
    ~RootControl() override;

    /** How many Locks of the holding thread hold the window's lock. */
    int lockDepth() const;
    /** Leaves the window's lock completely (lockDepth becomes 0) so that another thread can take it, before
        the window is deleted; the Locks open until then release nothing. A modal loop uses Lock::release and
        Lock::reacquire instead. The thread that holds the lock; nothing when the depth is 0. */
    virtual void releaseLock();

    void propertyChanged(AbstractProperty& property) override;
    /** The user interface's background picture, or opaque grey without one. */
    void draw(Canvas& canvas) override;
    /** There is no parent: the rectangle joins the window's dirty region. */
    void invalidateInParent(const BasicRect<float>& rect) override;

    // Mouse entry points of the window layer.
    void handleButtonDown(int button, BasicPoint<float> point, int flags);
    void handleMouseMove(BasicPoint<float> point, int flags);
    void handleButtonUp(int button, BasicPoint<float> point, int flags);
    /** speed in notches per millisecond, pixels in points; x horizontal, y vertical. */
    void handleScroll(BasicPoint<float> point, int flags, BasicPoint<float> speed, BasicPoint<float> pixels);
    /** The window lost the pointer while the left button was held on it (a grab elsewhere, the window
        hidden): the release that will not come is made at (-1, -1), outside every control, without flags, so
        that no control stays pressed or captured. Nothing without a held left button. */
    void cancelLeftPress();

    /** Gives the capture to control (null releases it); answers the new mouse target. */
    virtual Control* setMouseCapture(Control* control);
    Control* captured() const { return capturedControl; }
    Control* mouseTarget() const { return target; }
    bool isLeftButtonDown() const { return leftButtonDown; }
    Timer* scrollGestureTimer() const { return scrollTimer; }
    /** Ends a running scroll gesture: the target hears phase end. */
    void endScrollGesture();

    /** Paints the dirty region into bitmap and clears it; nothing when it is empty. */
    void paintDirty(Bitmap& bitmap);
    const BasicRect<float>& dirtyRegion() const { return dirtyArea; }

    Property<bool> fullScreen{this, false};
    bool isSwitching() const { return switching; }

protected:
    virtual void enterFullScreen() {}
    /** For a window layer that paints the whole tree itself (OpenGL): what it painted is no longer dirty. */
    void clearDirtyRegion() { dirtyArea = {}; }
    virtual void leaveFullScreen() {}

private:
    void scrollTimerTick();

    bool switching = false;
    bool emulatedRightButton = false;
    bool leftButtonDown = false;
    Control* capturedControl = nullptr;
    Control* target;
    Timer* scrollTimer = nullptr;
    std::weak_ptr<const void> scrollTimerAlive;
    BasicRect<float> dirtyArea;
    std::shared_ptr<LockState> lockState;
};

} // namespace gui
