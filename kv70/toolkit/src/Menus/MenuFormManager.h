#pragma once

#include "kv70/toolkit/Controls/Control.h"
#include "kv70/toolkit/Forms/Form.h"
#include "kv70/toolkit/Forms/FormManager.h"

namespace Vesk::DETAIL {

/** The form manager of the window that shows the form, or none: up through the containers and through the
    sub-form controls whose inner forms hold the form, for a page inside a scrolled form inside the window. */
inline FormManager* windowFormManager(Form* form) {
    while (form != nullptr) {
        FormContainer* container = form->getContainer();
        Control* holder = nullptr;
        for (FormContainer* c = container; c != nullptr; c = c->getParent()) {
            if (auto* manager = dynamic_cast<FormManager*>(c)) return manager;
            if (holder == nullptr) holder = dynamic_cast<Control*>(c);
        }
        form = holder != nullptr ? holder->getForm() : nullptr;
    }
    return nullptr;
}

} // namespace Vesk::DETAIL
