// The stacked sub-form control: a sub-form control holding a stacked form.
#include "kv70/toolkit/Controls/StackedSubFormControl.h"

#include "kv70/toolkit/Forms/StackedForm.h"

namespace Vesk {

Form* StackedSubFormControl::createForm() {
    // The stack is filled with forms of its own: a form resource loaded into it would read nothing.
    setFormId(0);
    return new StackedForm;
}

} // namespace Vesk
