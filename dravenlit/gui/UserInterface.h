#pragma once

#include "dravenlit/core/IntervalTimer.h"
#include "dravenlit/core/LockFreeQueue.h"
#include "dravenlit/core/NotifyEvent.h"
#include "dravenlit/core/Property.h"
#include "dravenlit/gui/DeviceBacking.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <thread>
#include <vector>

class CriticalSection;

namespace gui {

class Bitmap;
class Component;
class OpenSaveDialog;
class PopupMenu;
class RootControl;
class SelectFolderDialog;
class Text;
class TextEditor;
class Timer;

/** The context of one window: its interface thread, display scale, components, tool tip, timers and the
    queues through which other threads and deferred code reach the interface thread; the factory of what is
    platform-specific. The platform subclass implements the factory. Created first and destroyed last of the
    window's objects, on the interface thread. */
class UserInterface : public DeviceBacking::BackingScaleListener {
public:
    /** Told of queued messages and of the tool tip to show. Registered on the interface thread. */
    class Listener {
    public:
        virtual ~Listener() = default;
        virtual void handleMessage(int code, int argument) = 0;
        /** "" withdraws the tool tip. */
        virtual void toolTipChanged(const std::string& text) = 0;
    };

    /** Which queue a value travels in: the frame queue runs on every painted frame and on the 10 ms timer
        and goes with deferred-call list 0; the timer queue runs on the 10 ms timer only, with list 1. */
    enum class QueueKind : int { frame = 0, timer = 1 };

    /** The two lock-free queues, shared with the code that posts from other threads. Kept alive by every
        holder; values pushed after the user interface is gone are dropped. Each queue holds up to kCapacity
        values in nodes made with it, so a push never takes a lock, allocates or makes a system call: the
        audio thread may push. */
    class EventQueue {
    public:
        static constexpr int kCapacity = 4094;

        /** Any thread; never blocks. false when the queue is full: the value is dropped and counted. */
        bool push(QueueKind kind, int code, int argument);
        /** False once the user interface is gone. Any thread. */
        bool isAttached() const { return attached.load(std::memory_order_acquire); }
        /** Values dropped by a full queue since the start. Any thread. */
        std::uint64_t droppedCount() const { return dropped.load(std::memory_order_relaxed); }

    private:
        friend class UserInterface;
        // Two more nodes than values: node 0 means none, and the queue always keeps one as its dummy.
        LockFreeQueue timerQueue{kCapacity + 2, kCapacity + 2};
        LockFreeQueue frameQueue{kCapacity + 2, kCapacity + 2};
        std::atomic<bool> attached{true};
        std::atomic<std::uint64_t> dropped{0};
    };

    /** With argument 0 this code is the marker that runs the deferred calls of the queue's list; with any
        other argument it is a message like any other. Listeners never see the marker. */
    static constexpr int kReservedCode = -65536;
    static constexpr int kToolTipDelayMs = 1500;
    static constexpr int kLongPressMs = 800;
    /** How long after a popup's dismissal the mouse still counts as leaving it. */
    static constexpr int kPopupDismissMs = 199;

    /** clock: the millisecond source of every stopwatch of the window (tests give their own); null for the
        monotonic clock. */
    explicit UserInterface(IntervalTimer::TickSource clock = nullptr);
    /** Deletes every component still registered, in creation order. */
    ~UserInterface() override;
    UserInterface(const UserInterface&) = delete;
    UserInterface& operator=(const UserInterface&) = delete;

    /** The backing told of a new scale: the tree hears of it, then the event fires, then the root is resized. */
    void backingScaleChanged() override;

    // The platform's factory; the caller owns what it returns (components also by the user interface).
    virtual std::unique_ptr<Bitmap> createBitmap() = 0;
    /** Dialogs made per use and deleted by the caller after run. */
    virtual std::unique_ptr<OpenSaveDialog> createOpenDialog() = 0;
    virtual std::unique_ptr<OpenSaveDialog> createSaveDialog() = 0;
    virtual std::unique_ptr<SelectFolderDialog> createSelectFolderDialog() = 0;
    virtual std::unique_ptr<PopupMenu> createPopupMenu() = 0;
    /** A text that measures and renders on this window's backing. */
    virtual std::unique_ptr<Text> createText() = 0;
    /** Components: the caller deletes them, or the user interface does at teardown. */
    virtual TextEditor* createTextEditor() = 0;
    virtual Timer* createTimer() = 0;
    virtual int doubleClickDistance() const = 0;
    virtual int doubleClickTime() const = 0;
    /** true when the user cancelled. */
    virtual bool messageBox(const std::string& text, int flags) = 0;
    /** "Shift" for 1, "Alt" for 2, "Ctrl" for 4, "" otherwise. */
    virtual std::string getModifierKeyName(int modifier) const;

    /** The names of the modifiers in flags joined with "+", in the order Ctrl, Shift, Alt, 128. */
    std::string modifierKeysText(int flags) const;

    // Deferred calls and messages.
    /** Runs target.handleDeferredCall(code, argument) later on the interface thread. Interface thread or a
        thread holding the window's lock (which it takes itself); other threads use postMessage. */
    void post(Component& target, int code, int argument, QueueKind list);
    /** Hands (code, argument) to the listeners on the interface thread. Any thread, lock-free. */
    bool postMessage(QueueKind kind, int code, int argument);
    /** Drains one queue: run by the window layer on the interface thread, or by the thread that paints a
        frame. Takes the window's lock (re-entrant) for the whole run, pops and handlers included: the frame
        queue has those two consumers, and its queue allows one at a time. A handler may close the window. */
    void processQueue(QueueKind kind);
    std::shared_ptr<EventQueue> eventQueue() const { return queue; }
    void addListener(Listener& listener);
    void removeListener(Listener& listener);
    /** Deferred calls waiting in one list. */
    std::size_t pendingCalls(QueueKind list) const;

    // Tool tips.
    /** "" withdraws the tool tip; a new text shows kToolTipDelayMs after the last change, or at once when one
        is already showing. */
    void setToolTip(const std::string& text);
    const std::string& toolTipText() const { return toolTip; }
    bool toolTipsEnabled = true;

    // Timers.
    /** Fires every frame-synchronised timer that runs from the render loop; once per frame. */
    void fireHeldTimers();
    const std::vector<Timer*>& heldTimers() const { return held; }
    /** Starts (or stops) the long-press timer; made on first use. */
    void setLongPressTimer(bool run);
    Timer* longPressTimer() const { return longPress; }
    Timer* toolTipTimer() const { return toolTipTimerPtr; }

    // The window's background picture.
    /** Takes a loaded picture as the background: used as it is when it has the root's size, else copied to
        the top-left of a background of the root's size whose remaining width repeats the picture's right
        part (never stretched below the picture). */
    void setBackgroundImage(const Bitmap& image);
    /** Null until a picture is set. */
    const Bitmap* backgroundImage() const { return background.get(); }

    // Popup dismissal (see gui::RootControl's mouse entry points).
    /** 0, 1 (a popup opened) or 2 (the mouse moved after; falls back to 0 kPopupDismissMs later). */
    int popupDismissState();
    void setPopupDismissState(int state);

    // The window.
    RootControl* rootControl() const { return root; }
    /** The window's lock (the root's), or null before the root exists and after it died. */
    CriticalSection* windowLock() const;
    bool isInterfaceThread() const { return std::this_thread::get_id() == interfaceThread; }
    bool isDestroying() const { return destroying; }
    DeviceBacking& backing() { return deviceBacking; }
    std::unique_ptr<IntervalTimer> createStopwatch() const { return IntervalTimer::create(clock); }
    const std::vector<Component*>& components() const { return componentList; }

    NotifyEvent backingScaleChangedEvent;
    /** Fired when the window wants its host to give it the root's size again. */
    NotifyEvent sizeRequestEvent;
    /** Set by the window layer while a render loop drives the window. */
    Property<bool> frameLoopActive{nullptr, false};

protected:
    /** Deletes every component still registered, in creation order. A platform subclass calls it first in
        its own destructor, while what its timers and windows lean on still exists; later calls do nothing. */
    void tearDown();

private:
    friend class Component;
    friend class Timer;
    friend class RootControl;

    struct DeferredCall {
        Component* target;
        int code;
        int argument;
    };

    void registerComponent(Component& component);
    void unregisterComponent(Component& component);
    int registerTimer(Timer& timer);
    void unregisterTimer(Timer& timer);
    /** The restart of a timer, applied on the interface thread. */
    void applyTimer(Timer& timer);
    void toolTipTimerTick();
    void longPressTimerTick();
    void tellToolTipListeners(const std::string& text);
    bool isListening(Listener& listener) const;

    std::vector<Component*> componentList;
    std::unique_ptr<Bitmap> background;
    std::string toolTip;
    bool destroying = false;
    DeviceBacking deviceBacking;
    std::shared_ptr<EventQueue> queue;
    Timer* toolTipTimerPtr = nullptr;   // components: deleted by their owner or the teardown
    int popupState = 0;
    std::unique_ptr<IntervalTimer> stopwatch;
    std::vector<Timer*> held;
    Timer* longPress = nullptr;
    // Touched only under the window's lock.
    std::deque<DeferredCall> deferredCalls[2];
    std::vector<Listener*> listeners;
    int lastTimerId = 0;
    RootControl* root = nullptr;
    IntervalTimer::TickSource clock;
    std::thread::id interfaceThread;
};

} // namespace gui
