#pragma once

#include <cstdint>

#include "kv70/platform/Geometry.h"
#include "kv70/window/EventTarget.h"
#include "kv70/window/Window.h"

namespace Vesk {

class Control;
class Form;
class Frame;

/** What hosts forms (a window's form manager, a sub-form control): up to 128 forms at rectangles in one
    coordinate space, in insertion order. It hands them events with points made local, tracks the form under
    the mouse and the one holding the capture, and converts coordinates. It does not own its forms. Interface
    thread only. */
class FormContainer {
public:
    static constexpr std::int32_t kMaxForms = 128;
    /** A form and its rectangle in container coordinates. */
    struct Entry {
        Form* form = nullptr;
        std::int32_t left = 0;
        std::int32_t top = 0;
        std::int32_t right = 0;
        std::int32_t bottom = 0;
    };

    FormContainer() = default;
    FormContainer(const FormContainer&) = delete;
    FormContainer& operator=(const FormContainer&) = delete;
    /** Forms still in the table forget this container. */
    virtual ~FormContainer();

    virtual void setParent(FormContainer* value) { parent = value; }
    virtual bool handleEvent(std::int32_t eventId, void* payload) { return dispatchEvent(eventId, payload); }
    /** The new count; a full table adds nothing and answers the count unchanged. */
    virtual std::int32_t addForm(Form* form, std::int32_t left, std::int32_t top, std::int32_t right,
                                 std::int32_t bottom, bool visible);
    /** At x 0 below the lowest bottom edge of the visible forms, at the form's own size. */
    virtual std::int32_t appendForm(Form* form, bool visible);
    virtual std::int32_t loadForm(Form* form, std::int32_t formId, std::int32_t left, std::int32_t top,
                                  std::int32_t right, std::int32_t bottom, bool visible);
    virtual std::int32_t loadAndAppendForm(Form* form, std::int32_t formId, bool visible);
    /** Hides it first; its resources are unloaded, the form is not deleted. */
    virtual void removeForm(Form* form);
    virtual void removeAllForms();
    virtual void formChanged(Form* form);
    virtual void setFormVisible(Form* form, bool visible);
    virtual void swapForms(Form* hidden, Form* shown);
    virtual void resizeForm(Form* form, std::int32_t width, std::int32_t height);
    virtual void controlDisabled(Form*, Control*) {}
    virtual void controlHidden(Form*, Control*) {}
    virtual void setHighlight(Form*, Control*, bool) {}
    virtual bool setKeyboardTarget(Form*, Zh::Rwo::EventTarget*, bool) { return false; }
    virtual bool setKeyboardTargetClearingHighlight(Form*, Zh::Rwo::EventTarget*, bool) { return false; }
    /** A transparent form's opaque area changed. */
    virtual void opaqueAreaChanged(Form*) {}
    /** False when the form already holds the capture; a previous holder is released first. */
    virtual bool captureMouse(Form* form);
    /** Whether a form held the capture. */
    virtual bool releaseMouse();
    virtual void setCursor(Form* form, Zh::Rwo::CursorHandle cursor);
    virtual void resetCursor();
    virtual void releaseKeyboard();
    virtual Zh::Rwo::EventTarget* keyboardTarget() const;
    virtual void updateFormSize(Form* form);
    virtual void invalidateForms(Form* form);
    virtual void tick(void* payload);
    virtual void rectToContainer(Form* form, Zh::Zbl::Rect& rect);
    virtual void pointToContainer(Form* form, Zh::Zbl::Point& point);
    virtual void pointToForm(Form* form, Zh::Zbl::Point& point);
    virtual void pointToScreen(Form*, Zh::Zbl::Point&) {}
    virtual void pointToWindow(Form*, Zh::Zbl::Point&) {}
    virtual void rectToScreen(Form*, Zh::Zbl::Rect&) {}
    virtual void rectToWindow(Form*, Zh::Zbl::Rect&) {}
    virtual Frame* frame() const;
    /** The searches through the container's forms, for a control that holds it. */
    virtual Control* findControlAt(std::int32_t x, std::int32_t y, std::int32_t* bindingId);
    virtual Control* findControlByBinding(std::int32_t bindingId);
    virtual bool dispatchEvent(std::int32_t eventId, void* payload);
    virtual bool routeMouseEvent(std::int32_t eventId, void* payload);

    std::int32_t getFormCount() const { return count; }
    const Entry& getEntry(std::int32_t index) const { return entries[index]; }
    /** The entry's index, or -1. */
    std::int32_t indexOf(const Form* form) const;
    FormContainer* getParent() const { return parent; }
    Form* getCaptureForm() const { return captureForm; }
    Form* getHoverForm() const { return hoverForm; }
    Form* getCursorForm() const { return cursorForm; }
    /** The first visible form whose rectangle holds the point, or none. */
    Form* formAt(Zh::Zbl::Point point) const;

protected:
    Entry* entryOf(const Form* form);
    /** Sends the event with the payload's point made local to the form, restored afterwards. */
    bool sendLocal(Form* form, std::int32_t eventId, void* payload);

    FormContainer* parent = nullptr;
    Entry entries[kMaxForms];
    std::int32_t count = 0;
    Form* captureForm = nullptr;
    Form* hoverForm = nullptr;
    Form* cursorForm = nullptr;
    std::int32_t tickDepth = 0;
    std::int32_t redrawSuspended = 0;
};

/** Mouse payloads (button, move, wheel) and the hint query begin with the point. */
Zh::Zbl::Point payloadPoint(const void* payload);
void setPayloadPoint(void* payload, Zh::Zbl::Point point);

} // namespace Vesk
