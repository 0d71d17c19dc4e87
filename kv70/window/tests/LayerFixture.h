#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "kv70/window/Application.h"
#include "kv70/window/InterfaceThread.h"
#include "kv70/window/Module.h"
#include "kv70/window/Window.h"

namespace window_test {

/** The process's one module: the first module constructed stays the instance for the process, so the tests
    share this one and register an application of their own on it. */
class TestModule : public Zh::Rwo::AppModule {
public:
    bool onStartUp() override { return true; }
    void onShutDown(std::int32_t) override {}
};

inline TestModule& testModule() {
    static TestModule* module = [] {
        auto* made = new TestModule;
        Zh::Rwo::AppModule::startUp();
        return made;
    }();
    return *module;
}

/** A fake interface clock that the tests move by hand, in milliseconds. */
inline std::int64_t fakeNanoseconds = 0;
inline std::int64_t fakeClock() {
    return fakeNanoseconds;
}
inline void advance(std::int64_t milliseconds) {
    fakeNanoseconds += milliseconds * 1'000'000;
}

/** An application that records the events it sees and may refuse the quit. */
class RecordingApplication : public Zh::Rwo::Application {
public:
    bool handleEvent(std::int32_t eventId, void* payload) override {
        events.push_back(eventId);
        if (eventId == Zh::Rwo::kQuitQueryEvent && refusesQuit) *static_cast<bool*>(payload) = false;
        return Application::handleEvent(eventId, payload);
    }
    std::vector<std::int32_t> events;
    bool refusesQuit = false;
};

/** A registered application over the fake clock for each test. */
struct ApplicationTest : ::testing::Test {
    void SetUp() override {
        previousClock = Zh::Rwo::DETAIL::setInterfaceClock(&fakeClock);
        ASSERT_TRUE(testModule().setApplication(application));
    }
    void TearDown() override {
        testModule().destroyApplication();
        Zh::Rwo::DETAIL::setInterfaceClock(previousClock);
    }
    /** One turn of the interface thread a tick later. */
    void nextTick() {
        advance(Zh::Rwo::Application::kTickLength);
        Zh::Rwo::serviceInterfaceThread();
    }

    RecordingApplication* application = new RecordingApplication;
    Zh::Rwo::DETAIL::InterfaceClock previousClock = nullptr;
};

/** A target that calls its action on every timer event. */
struct TimerTarget : Zh::Rwo::EventTarget {
    explicit TimerTarget(std::function<void(TimerTarget&, Zh::Rwo::TimerEvent&)> onTimer = {})
        : action(std::move(onTimer)) {}
    bool handleEvent(std::int32_t eventId, void* payload) override {
        if (eventId != Zh::Rwo::kTimerEvent) return false;
        ++fired;
        if (action) action(*this, *static_cast<Zh::Rwo::TimerEvent*>(payload));
        return true;
    }
    std::function<void(TimerTarget&, Zh::Rwo::TimerEvent&)> action;
    int fired = 0;
};

/** A native part that answers fixed values and records what reaches it. */
class FakeWindowImpl : public Zh::Rwo::DETAIL::WindowImpl {
public:
    using WindowImpl::WindowImpl;
    bool isVisible() override { return true; }
    void* acquireDeviceContext() override { return nullptr; }
    void releaseDeviceContext(void*) override {}
    void setTitle(const char16_t*) override {}
    void setMenu(const Zh::Rwo::HMenuBar&) override {}
    void setIcon(std::uintptr_t) override {}
    void setCursor(Zh::Rwo::CursorHandle) override {}
    void resetCursor() override {}
    void show(bool) override {}
    void bringToTop() override {}
    bool destroyWindow() override {
        ++destroyed;
        return true;
    }
    bool invalidate() override { return true; }
    void invalidateRect(const Zh::Zbl::Rect& area) override { invalidated.push_back(area); }
    bool update() override { return true; }
    void getRect(Zh::Zbl::Rect& out, bool) override { out = rect; }
    void setRect(const Zh::Zbl::Rect& value, bool) override {
        rect = value;
        ++rectsSet;
    }
    void setSize(const Zh::Zbl::Point& size, bool client) override {
        ++sizesSet;
        WindowImpl::setSize(size, client);
    }
    bool getPlacement(Zh::Rwo::WindowPlacement&) override { return false; }
    bool setPlacement(const Zh::Rwo::WindowPlacement&) override { return false; }
    void clientToScreenRect(Zh::Zbl::Rect&) override {}
    void clientToScreen(Zh::Zbl::Point&) override {}
    void captureMouse() override {}
    bool releaseMouse() override { return true; }
    void setFocus() override {}
    bool isNative() override { return false; }
    void notifyChanged() override {}
    void setModified(bool) override {}
    void setHandle(Zh::Rwo::NativeHandle value) override { handle = value; }
    Zh::Rwo::NativeHandle getHandle() const override { return handle; }

    Zh::Zbl::Rect rect{10, 20, 110, 70};
    int destroyed = 0;
    int rectsSet = 0;
    int sizesSet = 0;
    std::vector<Zh::Zbl::Rect> invalidated;
    Zh::Rwo::NativeHandle handle = 0;
};

} // namespace window_test
