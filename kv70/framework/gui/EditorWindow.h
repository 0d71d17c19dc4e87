#pragma once

#include <cstdint>

#include "kv70/framework/gui/EditorController.h"
#include "kv70/framework/gui/EditorView.h"
#include "kv70/window/DeviceContext.h"
#include "kv70/window/EventTarget.h"
#include "kv70/window/Picture.h"
#include "kv70/window/WindowEvents.h"

namespace Zh::VST {

/** A window of kind T (the plug-in editor's window) that shows an editor view through an editor controller:
    the view's dirty parts drawn into the controller's back buffer on every 40 ms tick, the buffer shown on
    paint. The controller is a part, not a base: the window's invalidate answers a flag, the controller's none.
    Owns neither the view nor its own native window's parent; interface thread. */
template <class T> class EditorWindow : public T {
public:
    static constexpr std::int32_t kTimerPriority = -10;

    explicit EditorWindow(Trel::EditorView* view) : controller(*this, view) {}
    ~EditorWindow() override { timer = T::stopTimer(timer); }

    bool handleEvent(std::int32_t eventId, void* payload) override {
        switch (eventId) {
        case Rwo::kTimerEvent:
            controller.idle();
            return true;
        case Rwo::kCreatedEvent:
            T::handleEvent(eventId, payload);
            T::invalidate();
            timer = T::stopTimer(timer);
            timer = T::startTimer(0, kTimerPriority);
            controller.open(T::getSize(true));
            return true;
        case Rwo::kDestroyedEvent:
            controller.close();
            timer = T::stopTimer(timer);
            return T::handleEvent(eventId, payload);
        case Rwo::kPaintEvent:
            if (controller.backBuffer() != nullptr && payload != nullptr)
                static_cast<Rwo::DeviceContext*>(payload)->drawPicture(*controller.backBuffer());
            return true;
        case Rwo::kResizedEvent:
            T::handleEvent(eventId, payload);
            controller.setSize(T::getSize(true));
            return true;
        default: {
            const bool layer = T::handleEvent(eventId, payload);
            const bool shown = controller.view() != nullptr && controller.view()->handleEvent(eventId, payload);
            return layer || shown;
        }
        }
    }

    /** The view's size; (0, 0) without a view. */
    Zbl::Point viewSize() {
        std::int32_t width = 0;
        std::int32_t height = 0;
        if (controller.view() != nullptr)
            controller.view()->getSize(width, height);
        return {width, height};
    }
    Trel::EditorController& getController() { return controller; }

private:
    class Controller : public Trel::EditorController {
    public:
        Controller(EditorWindow& owner, Trel::EditorView* view) : EditorController(view), shownIn(owner) {
            makeBackBuffer();
        }
        Rwo::WindowBase* window() override { return &shownIn; }
        void invalidate() override { shownIn.T::invalidate(); }
        void invalidateRect(const Zbl::Rect& rect) override { shownIn.T::invalidateRect(rect); }
        void invalidateRegion(const Zbl::Region& region) override { shownIn.T::invalidateRegion(region); }
        void resize(Zbl::Point size) override { shownIn.T::setSize(size, true); }

    private:
        EditorWindow& shownIn;
    };

    Controller controller;
    Rwo::TimerEntry* timer = nullptr;
};

} // namespace Zh::VST
