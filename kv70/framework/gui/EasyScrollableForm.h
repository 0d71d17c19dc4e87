#pragma once

#include <cstdint>

#include "kv70/toolkit/Forms/ScrollableForm.h"

namespace Qaln::GUI {

/** A scrollable form that turns the window layer's mouse, wheel, key and drop events it does not handle itself
    into plain virtual handlers, with its own capture for drags. The base of every component form. Owned by
    whoever shows it; editor window's thread. */
class EasyScrollableForm : public Vesk::ScrollableForm {
public:
    // Bits of the button and modifier state handed to the handlers.
    static constexpr std::int32_t kLeftState = 1;
    static constexpr std::int32_t kRightState = 2;
    static constexpr std::int32_t kCtrlState = 4;
    static constexpr std::int32_t kShiftState = 8;
    static constexpr std::int32_t kWheelStepAmount = 30;
    static constexpr std::int32_t kKeyCodeMask = 0x1FFFF;
    /** A child control's value changed. */
    static constexpr std::int32_t kValueChangedEvent = 100001;

    EasyScrollableForm() = default;

    /** Any exception inside answers not handled. */
    bool handleEvent(std::int32_t eventId, void* payload) override;
    /** The scrollable form's loading, then the content takes the form's own size. */
    void loadResources() override;

    virtual bool onDragEnter(void*) { return false; }
    virtual bool onDragOver(void*) { return false; }
    virtual bool onDragLeave(void*) { return false; }
    virtual bool onDrop(void*) { return false; }
    virtual bool onUnhandled(void*) { return false; }
    virtual bool onLeftDown(std::int32_t, std::int32_t, std::int32_t) { return false; }
    virtual bool onRightDown(std::int32_t, std::int32_t, std::int32_t) { return false; }
    virtual bool onLeftUp(std::int32_t, std::int32_t, std::int32_t) { return false; }
    virtual bool onRightUp(std::int32_t, std::int32_t, std::int32_t) { return false; }
    virtual bool onDoubleClick(std::int32_t, std::int32_t, std::int32_t) { return false; }
    virtual bool onMouseMove(std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t) { return false; }
    virtual bool onLeftDrag(std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t) { return false; }
    virtual bool onRightDrag(std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t) { return false; }
    virtual bool onKeyDown(std::int32_t) { return false; }
    virtual bool onKeyUp(std::int32_t) { return false; }
    virtual bool onChar(void*) { return false; }
    /** amount: wheel notches times 30. */
    virtual bool onWheel(std::int32_t) { return false; }
    virtual bool onTimer(std::int32_t) { return false; }
    virtual std::int32_t resetMouseState();

    /** Whether this form holds its container's mouse capture. */
    bool holdsCapture() const;
    bool isDragging() const { return dragging; }
    /** Whether the content exceeds the viewport, so that the pane scrolls it. */
    bool contentScrolls() const;
    std::int32_t getMouseState() const { return mouseState; }

protected:
    /** The buttons held now with the event's modifiers; a seam for tests, which have no pointer. */
    virtual std::int32_t currentMouseState(std::uint32_t modifiers) const;

private:
    bool route(std::int32_t eventId, void* payload);
    bool handleButton(const void* payload);
    bool takeCapture();
    void dropCapture();

    std::int32_t lastX = 0;
    std::int32_t lastY = 0;
    std::int32_t mouseState = 0;
    bool dragging = false;
};

} // namespace Qaln::GUI
