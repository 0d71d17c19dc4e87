#pragma once

#include "kv70/toolkit/Forms/Form.h"
#include "kv70/toolkit/Forms/FormManager.h"

namespace Vesk::DETAIL {

/** The form manager of the window that shows the form, or none: up through the containers, a sub-form
    control's container hanging below the container of the form that holds the control. */
inline FormManager* windowFormManager(Form* form) {
    FormContainer* c = form != nullptr ? form->getContainer() : nullptr;
    for (; c != nullptr; c = c->getParent())
        if (auto* manager = dynamic_cast<FormManager*>(c)) return manager;
    return nullptr;
}

} // namespace Vesk::DETAIL
