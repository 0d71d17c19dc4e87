#pragma once

#include <cstdint>
#include <string>

#include "kv70/toolkit/Controls/Control.h"
#include "kv70/toolkit/Forms/FormContainer.h"

namespace Vesk {

/** A control that embeds a whole form: its one inner form, by form class or plain, placed at the control's
    rectangle, given the events with local points and drawn at the control's corner; the inner form's
    requests go up to the holding form. Owns the inner form, which lives from the first loading to the
    control's end. Kind "SubForm"; interface thread only. */
class SubFormControl : public Control, public FormContainer {
public:
    static constexpr std::uint32_t kNewestVersion = 1;
    static const char* kindName() { return "SubForm"; }
    static Control* create() { return new SubFormControl; }

    SubFormControl();
    ~SubFormControl() override;

    bool handleEvent(std::int32_t eventId, void* payload) override;
    void setRect(const Zh::Zbl::Rect& value) override;
    bool isTransparent() const override;
    bool getOpaqueRegion(Zh::Zbl::Region& region) const override;
    bool getRegion(Zh::Zbl::Region& region, std::uint32_t bits) const override;
    void validate() override;
    void loadResources(Form* owner) override;
    void unloadResources() override;
    void layoutChanged() override;
    void drawRegion(Zh::Rwo::Picture& picture, const Zh::Zbl::Region& region) override;
    /** The common record, then version 1: the form class name and the form resource id. Above 1 is fatal; 0
        reads nothing more and answers false. */
    bool read(Zh::Zbl::Stream& stream) override;
    bool write(Zh::Zbl::Stream& stream) override;
    FormContainer* innerContainer() const override { return const_cast<SubFormControl*>(this); }
    virtual void forwardCursor(Zh::Rwo::CursorHandle cursor) { Control::setCursor(cursor); }
    /** A form of the registered class (a plain one when the class is unknown); none without a class name. */
    virtual Form* createForm();

    // The container's operations, for the inner form.
    void controlDisabled(Form* form, Control* control) override;
    void controlHidden(Form* form, Control* control) override;
    void setHighlight(Form* form, Control* control, bool on) override;
    bool setKeyboardTarget(Form* form, Zh::Rwo::EventTarget* target, bool on) override;
    bool setKeyboardTargetClearingHighlight(Form* form, Zh::Rwo::EventTarget* target, bool on) override;
    void opaqueAreaChanged(Form* form) override;
    bool captureMouse(Form* form) override;
    bool releaseMouse() override;
    void setCursor(Form* form, Zh::Rwo::CursorHandle cursor) override;
    void resetCursor() override;
    void rectToContainer(Form* form, Zh::Zbl::Rect& rect) override;
    void pointToContainer(Form* form, Zh::Zbl::Point& point) override;
    void pointToForm(Form* form, Zh::Zbl::Point& point) override;
    void pointToScreen(Form* form, Zh::Zbl::Point& point) override;
    void pointToWindow(Form* form, Zh::Zbl::Point& point) override;
    void rectToScreen(Form* form, Zh::Zbl::Rect& rect) override;
    void rectToWindow(Form* form, Zh::Zbl::Rect& rect) override;
    Control* findControlAt(std::int32_t x, std::int32_t y, std::int32_t* bindingId) override;

    /** A new id replaces the inner form by one loaded anew. */
    void setFormId(std::int32_t id);
    void setFormClassName(const std::string& value) { formClassName = value; }
    std::int32_t getFormId() const { return formId; }
    const std::string& getFormClassName() const { return formClassName; }
    Form* getInnerForm() const { return innerForm; }
    bool hasFormTimer() const { return timerRunning; }

protected:
    /** For a derived control that shows a form it is handed: the control deletes whatever is set here. */
    void setInnerForm(Form* shown) { innerForm = shown; }

private:
    Zh::Zbl::Point corner() const { return {getRect().left, getRect().top}; }

    std::int32_t formId = 0;
    Form* innerForm = nullptr;
    std::string formClassName;
    bool timerRunning = false;
};

} // namespace Vesk
