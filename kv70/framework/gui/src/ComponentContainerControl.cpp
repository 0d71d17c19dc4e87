#include "kv70/framework/gui/ComponentContainerControl.h"

#include "kv70/toolkit/Forms/Form.h"

namespace Qaln::GUI {

ComponentContainerControl::~ComponentContainerControl() {
    // The base deletes its inner form: a handed one goes back to its giver instead.
    if (handed != nullptr && getInnerForm() == handed) {
        removeAllForms();
        setInnerForm(nullptr);
        takeBackResources(handed);
    }
}

void ComponentContainerControl::setForm(Vesk::Form* shownForm) {
    Vesk::Form* previous = getInnerForm();
    if (shownForm == previous) return;
    if (previous != nullptr) {
        removeForm(previous);
        // A plain form that loading made while nothing was handed is the control's own.
        if (previous != handed)
            delete previous;
        else
            takeBackResources(previous);
    }
    setInnerForm(shownForm);
    handed = shownForm;
    if (shownForm == nullptr) return;
    appendForm(shownForm, true);
    if (Vesk::Form* owner = getForm(); owner != nullptr && owner->isLoaded()) {
        if (shownForm->getResourceManager() == nullptr) {
            lent = owner->getResourceManager();
            shownForm->setResourceManager(lent);
        }
        shownForm->loadResources();
        owner->markLayersDirty();
    }
    shownForm->invalidateAll();
    shownForm->markLayersDirty();
}

void ComponentContainerControl::loadResources(Vesk::Form* owner) {
    if (Vesk::Form* inner = getInnerForm(); inner != nullptr && inner->getResourceManager() == nullptr) {
        inner->setResourceManager(owner->getResourceManager());
        if (inner == handed) lent = owner->getResourceManager();
    }
    SubFormControl::loadResources(owner);
}

void ComponentContainerControl::takeBackResources(Vesk::Form* given) {
    // The manager is the holding form's and may go before the form does, whose end still unloads through it.
    if (lent != nullptr && given->getResourceManager() == lent) {
        if (given->isLoaded()) given->unloadResources();
        given->setResourceManager(nullptr);
    }
    lent = nullptr;
}

} // namespace Qaln::GUI
