#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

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
    void releaseSharedPictures() override { keepOwnPicture(); }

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
                takeNextPicture(region);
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
            keepOwnPicture();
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
        // Everything is drawn again: the other picture has nothing to carry over.
        std::uint32_t* shared = T::getSharedPicture(pictureIndex == 0 ? 1 : 0, size);
        if (shared != nullptr) {
            backBuffer.attachPixels(shared, size);
            pictureIndex = pictureIndex == 0 ? 1 : 0;
            stale.setRect({0, 0, size.x, size.y});
        } else {
            pictureIndex = -1;
            stale.makeEmpty();
            backBuffer.resize(size.x, size.y, true);
        }
        if (size.x < 1 || size.y < 1) return;
        // Where no form lies the window shows black, not what the resized buffer held.
        backBuffer.fillRect(0, 0, size.x, size.y, 0xFF000000);
        Zh::Zbl::Region whole(Zh::Zbl::Rect{0, 0, size.x, size.y});
        Zh::Zbl::Region ignored;
        formManager->collectInvalidRegion(ignored);
        formManager->drawForms(backBuffer, whole);
    }

    /** With the window's shared pictures (drawn in turn, the server reading the one shown): the back buffer
        becomes the other one, brought up to date with the one shown except where the forms now paint every
        pixel again. */
    void takeNextPicture(const Zh::Zbl::Region& drawn) {
        if (pictureIndex < 0) return;
        const Zh::Zbl::Point size{backBuffer.getWidth(), backBuffer.getHeight()};
        const std::uint32_t* shown = backBuffer.getPixels();
        std::uint32_t* next = T::getSharedPicture(1 - pictureIndex, size);
        if (next == nullptr) {
            keepOwnPicture();
            return;
        }
        Zh::Zbl::Region opaque;
        for (std::int32_t i = 0; i < formManager->getFormCount(); ++i) {
            const FormContainer::Entry& entry = formManager->getEntry(i);
            Zh::Zbl::Region part;
            if (!entry.form->isShown() || !entry.form->getOpaqueRegion(part)) continue;
            part.offset(entry.left, entry.top);
            Zh::Zbl::Region within;
            Zh::Zbl::Region::intersectRegions(
                within, part,
                Zh::Zbl::Region(Zh::Zbl::Rect{entry.left, entry.top, entry.right, entry.bottom}));
            Zh::Zbl::Region joined;
            Zh::Zbl::Region::unionRegions(joined, opaque, within);
            opaque.takeFrom(joined);
        }
        Zh::Zbl::Region painted;
        Zh::Zbl::Region::intersectRegions(painted, drawn, opaque);
        Zh::Zbl::Region carried;
        Zh::Zbl::Region::subtractRegions(carried, stale, painted);
        for (const Zh::Zbl::Rect& rect : carried) {
            const std::int32_t left = std::max(rect.left, 0);
            const std::int32_t right = std::min(rect.right, size.x);
            if (right <= left) continue;
            for (std::int32_t y = std::max(rect.top, 0); y < std::min(rect.bottom, size.y); ++y) {
                const std::ptrdiff_t at = static_cast<std::ptrdiff_t>(y) * size.x + left;
                std::memcpy(next + at, shown + at, static_cast<std::size_t>(right - left) * 4);
            }
        }
        backBuffer.attachPixels(next, size);
        pictureIndex = 1 - pictureIndex;
        // The picture just shown lacks what is drawn now.
        drawn.copyTo(stale);
    }

    /** The back buffer in the window's own memory again, as it is: the shared pictures go with the native
        window. */
    void keepOwnPicture() {
        if (pictureIndex < 0) return;
        pictureIndex = -1;
        stale.makeEmpty();
        const std::uint32_t* shared = backBuffer.getPixels();
        const std::int32_t w = backBuffer.getWidth();
        const std::int32_t h = backBuffer.getHeight();
        backBuffer.attachPixels(nullptr, {0, 0});
        if (!backBuffer.resize(w, h, true) || shared == nullptr) return;
        std::memcpy(backBuffer.getPixels(), shared,
                    static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4);
    }

    Zh::Rwo::TimerEntry* timer = nullptr;
    Zh::Rwo::Picture backBuffer;
    /** Which of the window's shared pictures the back buffer is; -1 its own memory. */
    std::int32_t pictureIndex = -1;
    /** What the other shared picture lacks of the back buffer. */
    Zh::Zbl::Region stale;
    bool capturing = false;
};

} // namespace Vesk
