#pragma once

#include "kv70/toolkit/Controls/SubFormControl.h"

namespace Vesk {

/** The sub-form control whose inner form is a stacked form, so that a form embeds a stack of forms switched
    with showForm. It never loads a form resource into its stack, whatever form id its record holds. Kind
    "StackedSubForm"; interface thread only. */
class StackedSubFormControl : public SubFormControl {
public:
    static const char* kindName() { return "StackedSubForm"; }
    static Control* create() { return new StackedSubFormControl; }

    /** A new stacked form, with the form id cleared. */
    Form* createForm() override;
};

} // namespace Vesk
