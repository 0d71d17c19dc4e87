#pragma once

#include "dravenlit/gui/Control.h"

namespace gui::test {

/** The control's frame in window points: its own frame moved by every ancestor's below the root. */
inline BasicRect<float> windowFrame(const Control& control) {
    BasicRect<float> r = control.appliedFrame();
    for (const Control* p = control.parent.get(); p != nullptr && p->parent.get() != nullptr;
         p = p->parent.get())
        r = r.offsetBy(p->appliedFrame().topLeft());
    return r;
}

} // namespace gui::test
