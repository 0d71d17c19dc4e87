#pragma once

#include "kv70/toolkit/Controls/SubFormControl.h"

namespace Qaln::GUI {

/** A sub-form control that shows a form it is handed (a component's form, a main form's header) instead of
    one it loads: events, drawing and the inner form's requests are the sub-form control's. It does not own
    the form, which its giver takes back once another form replaces it or the control goes. Interface thread
    only. */
class ComponentContainerControl : public Vesk::SubFormControl {
public:
    ComponentContainerControl() = default;
    /** The shown form is let go, not deleted. */
    ~ComponentContainerControl() override;

    /** The form becomes the shown one, at the control's top-left at its own size, visible, drawn anew in full
        and its layers rebuilt; the form shown before is removed (its resources unloaded) and handed back.
        null only removes. */
    void setForm(Vesk::Form* shownForm);
    /** A handed form without a resource manager takes the holding form's until it is handed back. */
    void loadResources(Vesk::Form* owner) override;

private:
    /** Takes back from a handed form the holding form's resource manager lent to it. */
    void takeBackResources(Vesk::Form* given);

    /** The form last handed to setForm: never deleted here. */
    Vesk::Form* handed = nullptr;
    /** The holding form's resource manager, lent to a handed form that had none. */
    Vesk::ResourceManager* lent = nullptr;
};

} // namespace Qaln::GUI
