#pragma once

#include <cstdint>

#include "kv70/platform/Region.h"
#include "kv70/platform/String.h"
#include "kv70/toolkit/Forms/Form.h"
#include "kv70/toolkit/Forms/FormContainer.h"

namespace Zh::Rwo {
class Picture;
}

namespace Vesk {

/** The root container of one toolkit window: keeps the window and its forms the same size, an overlay form
    drawn above the others, the highlighted control, the keyboard target and the hints, and gathers and draws
    the changed regions of all forms. Its frame forwards every window event to it. Owns the overlay form, not
    the forms of its table. Interface thread only. */
class FormManager : public FormContainer {
public:
    // Process-wide hint settings.
    static constexpr std::int32_t kHintShowDelay = 12;
    static constexpr std::int32_t kHintRepeatInterval = 12;
    static constexpr bool kHintHideOnButton = true;
    static constexpr Zh::Zbl::Point kHintOffset{10, -10};

    FormManager();
    ~FormManager() override;

    bool handleEvent(std::int32_t eventId, void* payload) override;
    void removeAllForms() override;
    void formChanged(Form* form) override;
    void controlDisabled(Form* form, Control* control) override;
    void controlHidden(Form* form, Control* control) override;
    void setHighlight(Form* form, Control* control, bool on) override;
    bool setKeyboardTarget(Form* form, Zh::Rwo::EventTarget* target, bool on) override;
    bool setKeyboardTargetClearingHighlight(Form* form, Zh::Rwo::EventTarget* target, bool on) override;
    bool captureMouse(Form* form) override;
    bool releaseMouse() override;
    void setCursor(Form* form, Zh::Rwo::CursorHandle cursor) override;
    void resetCursor() override;
    void releaseKeyboard() override;
    Zh::Rwo::EventTarget* keyboardTarget() const override { return keyTarget; }
    void invalidateForms(Form* form) override;
    void tick(void* payload) override;
    void rectToContainer(Form* form, Zh::Zbl::Rect& rect) override;
    void pointToContainer(Form* form, Zh::Zbl::Point& point) override;
    void pointToForm(Form* form, Zh::Zbl::Point& point) override;
    void pointToScreen(Form* form, Zh::Zbl::Point& point) override;
    void pointToWindow(Form* form, Zh::Zbl::Point& point) override;
    void rectToScreen(Form* form, Zh::Zbl::Rect& rect) override;
    void rectToWindow(Form* form, Zh::Zbl::Rect& rect) override;
    Frame* frame() const override { return owner; }

    virtual bool showOverlay(Control* control);
    virtual bool hideOverlay();
    virtual void overlayHook() {}
    virtual void setHintsEnabled(bool on);
    virtual Zh::Zbl::String prepareHintText(const Zh::Zbl::String& text) { return text; }
    virtual void fitSingleFormToWindow(Zh::Zbl::Point size);
    virtual void showHint(Zh::Zbl::Point, const Zh::Zbl::String&, bool) {}
    virtual void hideHint() {}
    /** Hides the hint only when it is shown in the manager's own display; none in the toolkit. */
    virtual void hideOwnHint() {}
    /** The manager's own hint display, now the one in use; none in the toolkit. */
    virtual Control* useOwnHintDisplay() { return nullptr; }
    virtual bool query() { return false; }

    /** The changed area of the overlay and the visible forms in window coordinates; the first call after
        construction answers the whole area. */
    void collectInvalidRegion(Zh::Zbl::Region& region);
    void drawForms(Zh::Rwo::Picture& picture, const Zh::Zbl::Region& region);
    void setFrame(Frame* value) { owner = value; }
    /** The largest right and bottom edges over the visible forms. */
    Zh::Zbl::Point getMaxFormSize() const;

    void setAutoFit(bool on) { autoFit = on; }
    bool isAutoFit() const { return autoFit; }
    bool areHintsEnabled() const { return hintsEnabled; }
    void setHintQueriesToOverlay(bool on) { hintQueriesToOverlay = on; }
    Form& getOverlay() { return overlay; }
    Control* getHighlightControl() const { return highlightControl; }
    Form* getHighlightForm() const { return highlightForm; }
    std::int32_t getShowCountdown() const { return showCountdown; }
    std::int32_t getRepeatCountdown() const { return repeatCountdown; }
    Zh::Zbl::Point getHintPosition() const { return hintPosition; }
    void suspendRedraw(bool on) { redrawSuspended += on ? 1 : -1; }

private:
    bool handleMain(std::int32_t eventId, void* payload);
    bool handleWindowEvent(std::int32_t eventId, void* payload, bool& handled);
    /** The only form when the table holds exactly one. */
    Form* singleForm() const;
    Form* singleResizableForm() const;
    void endHighlight();
    void updateHint(Zh::Zbl::Point point);
    /** Asks for the hint at the remembered point; false without a text. */
    bool queryHint(Zh::Zbl::String& text);
    void resetHint();
    void tickHint();

    Frame* owner = nullptr;
    bool autoFit = true;
    bool busy = false;
    bool firstDraw = true;
    Control* highlightControl = nullptr;
    Form* highlightForm = nullptr;
    Zh::Rwo::EventTarget* keyTarget = nullptr;
    Form overlay;
    std::int32_t overlayControlId = 0;
    bool hintsEnabled = false;
    bool hintQueriesToOverlay = true;
    Zh::Zbl::Point lastMousePoint;
    Zh::Zbl::Point hintPosition;
    std::int32_t showCountdown = -1;
    std::int32_t repeatCountdown = -1;
};

} // namespace Vesk
