#pragma once

#include "platform/vcl/Controls.h"

namespace tessa4 {

/** Adds the editor's seven pictures to the list in its order: pointer, knob, chassis, right and left
    selector, green and red microswitch, with their transparent colours. */
void fillImageList(vcl::TDIBImageList& list);

} // namespace tessa4
