#pragma once

#include <cstdint>

#include "kv70/toolkit/Forms/Form.h"
#include "kv70/toolkit/Forms/FormContainer.h"

namespace Vesk {

/** A form that holds several forms on top of each other and shows one of them, the current form, chosen by
    the forms' resource ids: it is drawn, hit-tested and given events only through the current form. It holds
    no controls of its own and has no record. Its forms are not owned (their owner removes them before they
    go); the current form is one of them or none. Interface thread only. */
class StackedForm : public Form, public FormContainer {
public:
    StackedForm() = default;
    ~StackedForm() override;

    /** Shows the first contained form with the resource id; nothing for the current form's id or an id no
        form has. */
    virtual void showForm(std::int32_t id);

    // ---- The form's operations ----
    bool handleEvent(std::int32_t eventId, void* payload) override;
    /** A stacked form is never read from a form resource. */
    bool load(std::int32_t formId) override;
    void setSize(Zh::Zbl::Point size) override;
    void setVisible(bool shown) override;
    bool isTransparent() const override;
    void setContainer(FormContainer* value) override;
    bool collectInvalidRegion(Zh::Zbl::Region& region, std::int32_t bits) override;
    void clearInvalidRegion() override;
    void addControl(Control* control) override;
    void resetCursor() override;
    bool draw(Zh::Rwo::Picture& picture, const Zh::Zbl::Region& region) override;
    bool read(Zh::Zbl::Stream& stream) override;
    bool write(Zh::Zbl::Stream& stream) override;
    Control* findControlAt(std::int32_t x, std::int32_t y, std::int32_t* bindingId) override;
    Control* findControlByBinding(std::int32_t bindingId) override;
    bool routeMouseEvent(std::int32_t eventId, void* payload) override;
    using Form::captureMouse;
    using Form::pointToScreen;
    using Form::pointToWindow;
    using Form::rectToScreen;
    using Form::rectToWindow;
    using Form::setCursor;
    using Form::setHighlight;
    using Form::setKeyboardTarget;
    using Form::setKeyboardTargetClearingHighlight;

    // ---- The container's operations, for the contained forms ----
    void setParent(FormContainer* value) override;
    std::int32_t appendForm(Form* form, bool visible) override;
    void removeForm(Form* form) override;
    void removeAllForms() override;
    void setFormVisible(Form* form, bool visible) override;
    void controlDisabled(Form* form, Control* control) override;
    void controlHidden(Form* form, Control* control) override;
    void setHighlight(Form* form, Control* control, bool on) override;
    bool setKeyboardTarget(Form* form, Zh::Rwo::EventTarget* target, bool on) override;
    bool setKeyboardTargetClearingHighlight(Form* form, Zh::Rwo::EventTarget* target, bool on) override;
    void setCursor(Form* form, Zh::Rwo::CursorHandle cursor) override;
    bool captureMouse(Form* form) override;
    bool releaseMouse() override;
    void updateFormSize(Form* form) override;
    void pointToScreen(Form* form, Zh::Zbl::Point& point) override;
    void pointToWindow(Form* form, Zh::Zbl::Point& point) override;
    void rectToScreen(Form* form, Zh::Zbl::Rect& rect) override;
    void rectToWindow(Form* form, Zh::Zbl::Rect& rect) override;
    bool dispatchEvent(std::int32_t eventId, void* payload) override;

    Form* getCurrentForm() const { return currentForm; }
    /** The resource id of the form current before the last switch, -1 for none. */
    std::int32_t getPreviousFormId() const { return previousFormId; }

private:
    /** Through setFormVisible when the stack is shown, else it just becomes current. */
    void makeCurrent(Form* form);

    Form* currentForm = nullptr;
    std::int32_t previousFormId = -1;
};

} // namespace Vesk
