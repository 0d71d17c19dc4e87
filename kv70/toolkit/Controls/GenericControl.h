#pragma once

#include "kv70/toolkit/Controls/Control.h"

namespace Vesk {

/** A plain control with the base behaviour: what a form entry of kind "Generic" becomes when no class of its
    class name is registered. Owned by its form; interface thread only. */
class GenericControl : public Control {
public:
    static const char* kindName() { return "Generic"; }
    static Control* create() { return new GenericControl; }
};

} // namespace Vesk
