#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "kv70/platform/String.h"
#include "kv70/window/EventTarget.h"
#include "kv70/window/Menu.h"

namespace Zh::Rwo {

class AppModule;
class Application;
class WindowBase;

namespace DETAIL {
/** The native part: the interface thread's tick source. timerId is not 0 exactly while the 40 ms deadline
    exists; nextTick is when the next pass is due (monotonic clock). */
struct ApplicationImpl {
    Application* application = nullptr;
    std::uint32_t timerId = 0;
    std::int64_t nextTick = 0; // ns of the interface clock
};
} // namespace DETAIL

/** The module's application object: name, kind, main window, menu bar, shortcut map, quit handling and the
    list of GUI timers that one 40 ms tick of the interface thread drives. Made by the product at start-up and
    registered with AppModule::setApplication; interface thread only. */
class Application : public EventTarget {
public:
    static constexpr std::int32_t kTickLength = 40; // ms

    Application();
    /** Frees the native part, the remaining timer entries, the shortcut map, the menu bar and the name; the
        tick source is stopped by terminate, not here. */
    ~Application() override;

    bool sendEvent(std::int32_t eventId, void* payload) override;
    /** Command 30002 (event 1200) asks the quit query (10002) and quits unless refused; nothing else is
        consumed here. */
    bool handleEvent(std::int32_t eventId, void* payload) override;
    virtual bool init();
    /** Empties the shortcut map and stops the tick source; the timer entries stay until destruction. */
    virtual void terminate(std::int32_t code);
    /** AppModule::openURL lets a product rewrite the address here. */
    virtual void adjustURL(std::string& url);
    virtual void reservedHook(); // no caller; keeps its slot
    /** The hint is the main window as it was when the event was sent; the base ignores it. */
    virtual bool dispatchEvent(std::int32_t eventId, void* payload, WindowBase** windowHint);

    /** Posts command 30002 to the main window's queue (nothing without a main window); true. */
    bool quit();
    void setName(const char16_t* text);
    const Zbl::String& getName() const { return name; }
    /** Kinds 2, 3, 5, 7 and 8 make the settings store's machine scope read-only. */
    void setKind(std::int32_t value);
    std::int32_t getKind() const { return kind; }
    std::int32_t getTickLength() const { return tickLength; }
    WindowBase* getMainWindow() const { return mainWindow; }
    void setMainWindow(WindowBase* window) { mainWindow = window; }
    AppModule* getModule() const { return module; }
    void setModule(AppModule* value) { module = value; }
    bool isQuitRequested() const { return quitRequested; }
    HMenuBar& getMenuBar() { return menuBar; }
    std::map<std::int32_t, std::int32_t>& shortcuts() { return shortcutMap; }
    /** The modifier bits held now: see Application.cpp for which keys count. */
    std::uint32_t getModifierKeys() const;

    /** One pass over the timer list: every entry ticks once. */
    void tickTimers();
    TimerEntry* timerHead() const { return head; }
    DETAIL::ApplicationImpl& nativePart() { return *impl; }

private:
    friend class EventTarget;
    void insertTimer(TimerEntry* entry);
    void removeTimer(TimerEntry* entry);
    void removeTimersOf(const EventTarget* target);
    void startTickSource();
    void stopTickSource();

    std::unique_ptr<DETAIL::ApplicationImpl> impl;
    AppModule* module = nullptr;
    Zbl::String name;
    std::int32_t kind = 0;
    std::int32_t tickLength = kTickLength;
    WindowBase* mainWindow = nullptr;
    bool quitRequested = false;
    HMenuBar menuBar;
    std::map<std::int32_t, std::int32_t> shortcutMap;
    TimerEntry* head = nullptr;
    TimerEntry* tail = nullptr;
};

/** The application registered with the process-wide module; null without a module or an application. */
Application* getApplication();
/** The mouse buttons held now (1 left, 2 right, 4 middle). */
std::uint32_t getMouseButtons();

} // namespace Zh::Rwo
