#pragma once

#include <cstdint>

#include "kv70/platform/Geometry.h"
#include "kv70/window/EventTarget.h"
#include "kv70/window/Window.h"

namespace Vesk {

class Control;
class Form;

/** What hosts forms (a window's form manager, a sub-form control): the operations a form calls on it. Every
    one does nothing, or answers false or none, here; hosts override what they serve. Not owned by its forms;
    interface thread only. */
class FormContainer {
public:
    FormContainer() = default;
    FormContainer(const FormContainer&) = delete;
    FormContainer& operator=(const FormContainer&) = delete;
    virtual ~FormContainer() = default;

    virtual void captureMouse(Form*) {}
    virtual void releaseMouse() {}
    virtual void setCursor(Form*, Zh::Rwo::CursorHandle) {}
    virtual void resetCursor() {}
    virtual void setHighlight(Form*, Control*, bool) {}
    virtual bool setKeyboardTarget(Form*, Zh::Rwo::EventTarget*, bool) { return false; }
    virtual bool setKeyboardTargetClearingHighlight(Form*, Zh::Rwo::EventTarget*, bool) { return false; }
    virtual Zh::Rwo::EventTarget* keyboardTarget() const { return nullptr; }
    virtual void releaseKeyboard() {}
    virtual void updateFormSize(Form*) {}
    virtual void controlDisabled(Form*, Control*) {}
    virtual void controlHidden(Form*, Control*) {}
    /** A transparent form's opaque area changed. */
    virtual void opaqueAreaChanged(Form*) {}
    virtual void pointToScreen(Form*, Zh::Zbl::Point&) {}
    virtual void pointToWindow(Form*, Zh::Zbl::Point&) {}
    virtual void rectToScreen(Form*, Zh::Zbl::Rect&) {}
    virtual void rectToWindow(Form*, Zh::Zbl::Rect&) {}
    /** The searches through the container's forms, for a control that holds it. */
    virtual Control* findControlAt(std::int32_t, std::int32_t, std::int32_t*) { return nullptr; }
    virtual Control* findControlByBinding(std::int32_t) { return nullptr; }
};

} // namespace Vesk
