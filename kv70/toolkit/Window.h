#pragma once

#include <cstdint>

#include "kv70/platform/Region.h"
#include "kv70/toolkit/Forms/FormManager.h"
#include "kv70/toolkit/Frame.h"
#include "kv70/window/ChildWindow.h"
#include "kv70/window/DeviceContext.h"
#include "kv70/window/EventTarget.h"
#include "kv70/window/Picture.h"
#include "kv70/window/VSTWindow.h"
#include "kv70/window/WindowEvents.h"
#include "kv70/window/WindowParams.h"

namespace Vesk {

/** The frame that is also a window of kind T (a child window, the plug-in editor's window): its forms drawn
    through a back buffer on every tick of its own timer, the back buffer shown on paint. Interface thread
    only. */
template <class T> class Window : public Frame, public T {
public:
    static constexpr std::int32_t kTimerPriority = -10;

    explicit Window(ManagerContainer* parentFrame = nullptr, FormManager* manager = nullptr,
                    bool owned = true)
        : Frame(parentFrame, manager, owned) {}
    ~Window() override {
        timer = T::stopTimer(timer);
        if (formManager != nullptr) formManager->hideOverlay();
    }

    Zh::Rwo::EventTarget* getEventTarget() override { return this; }
    Zh::Rwo::WindowBase* getWindow() override { return this; }

    bool isWindowMissing() override { return T::getImpl() == nullptr; }
    void takeKeyboardFocus() override { T::setFocus(); }
    bool releaseKeyboardFocus() override { return !isWindowMissing(); }
    void captureMouse() override {
        T::captureMouse();
        capturing = true;
    }
    void releaseMouse() override {
        if (!capturing) return;
        capturing = false;
        T::releaseMouse();
    }
    Zh::Zbl::Point getClientSize() override {
        return isWindowMissing() ? Zh::Zbl::Point{} : T::getSize(true);
    }
    void setClientSize(Zh::Zbl::Point size) override { T::setSize(size, true); }
    void pointToScreen(Zh::Zbl::Point& point) override { T::clientToScreen(point); }
    void repaint() override { T::invalidate(); }
    void repaintRect(const Zh::Zbl::Rect& rect) override { T::invalidateRect(rect); }
    void setCursor(Zh::Rwo::CursorHandle cursor) override { T::setCursor(cursor); }
    void resetCursor() override {
        if (!isWindowMissing()) T::resetCursor();
    }

    /** Parameters without a size take the largest visible form size as the client size; without a parent the
        parent container's window. */
    template <class Params> bool open(const Params& given) {
        Params params = given;
        completeParams(windowParams(params));
        return T::open(params);
    }

    bool handleEvent(std::int32_t eventId, void* payload) override {
        const bool layer = T::handleEvent(eventId, payload);
        switch (eventId) {
        case Zh::Rwo::kTimerEvent: {
            formManager->handleEvent(eventId, payload);
            Zh::Zbl::Region region;
            formManager->collectInvalidRegion(region);
            if (!region.isEmpty()) {
                formManager->drawForms(backBuffer, region);
                T::invalidateRegion(region);
            }
            return true;
        }
        case Zh::Rwo::kCreatedEvent:
            T::invalidate();
            timer = T::stopTimer(timer);
            timer = T::startTimer(0, kTimerPriority);
            formManager->handleEvent(eventId, payload);
            redrawWhole();
            return true;
        case Zh::Rwo::kDestroyedEvent:
            formManager->releaseKeyboard();
            timer = T::stopTimer(timer);
            formManager->handleEvent(eventId, payload);
            return true;
        case Zh::Rwo::kPaintEvent:
            formManager->suspendRedraw(true);
            static_cast<Zh::Rwo::DeviceContext*>(payload)->drawPicture(backBuffer);
            formManager->suspendRedraw(false);
            return true;
        case Zh::Rwo::kResizedEvent:
            formManager->handleEvent(eventId, payload);
            redrawWhole();
            T::invalidate();
            return true;
        default:
            return formManager->handleEvent(eventId, payload) || layer;
        }
    }

    Zh::Rwo::Picture& getBackBuffer() { return backBuffer; }
    Zh::Rwo::TimerEntry* getTimer() const { return timer; }

private:
    static Zh::Rwo::WindowParams& windowParams(Zh::Rwo::WindowParams& params) { return params; }
    static Zh::Rwo::WindowParams& windowParams(Zh::Rwo::VSTWindowParams& params) { return params.params; }

    void completeParams(Zh::Rwo::WindowParams& params) {
        if (params.parent == nullptr && parentContainer != nullptr)
            params.parent = parentContainer->getWindow();
        if ((params.flags & Zh::Rwo::WindowParams::kHasSize) == 0) {
            const Zh::Zbl::Point size = formManager->getMaxFormSize();
            params.rect.right = params.rect.left + size.x;
            params.rect.bottom = params.rect.top + size.y;
            params.flags |= Zh::Rwo::WindowParams::kHasSize | Zh::Rwo::WindowParams::kClientSize;
        }
    }

    void redrawWhole() {
        const Zh::Zbl::Point size = getClientSize();
        backBuffer.resize(size.x, size.y, true);
        if (size.x < 1 || size.y < 1) return;
        // Where no form lies the window shows black, not what the resized buffer held.
        backBuffer.fillRect(0, 0, size.x, size.y, 0xFF000000);
        Zh::Zbl::Region whole(Zh::Zbl::Rect{0, 0, size.x, size.y});
        Zh::Zbl::Region ignored;
        formManager->collectInvalidRegion(ignored);
        formManager->drawForms(backBuffer, whole);
    }

    Zh::Rwo::TimerEntry* timer = nullptr;
    Zh::Rwo::Picture backBuffer;
    bool capturing = false;
};

} // namespace Vesk
