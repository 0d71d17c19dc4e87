#pragma once

// What the window layer needs of X11 beyond platform/x11's windows: the pointer, grabs and focus of
// platform/x11's Pointer.h, the text of a key and points turned into pixels.
#include "platform/x11/Geometry.h"
#include "platform/x11/Pointer.h"

#include <string>

namespace gui::native {

using platform::x11::focus;
using platform::x11::grabInput;
using platform::x11::Modifiers;
using platform::x11::modifiers;
using platform::x11::pointerState;
using platform::x11::releaseInput;
using platform::x11::screenPosition;
using platform::x11::setOverrideRedirect;

/** A point value as the pixel floor(points x scale + 0.75); 0 for a value that is not a number or lies beyond
    any screen, so that no cast is undefined. */
int toPixels(float points, float scale);

/** The UTF-8 text a key types: the Unicode keysyms (0x1000000 + code point) and the Latin-1 ones (which
    are their own code points); empty for keys that type nothing (control characters among them). */
std::string textOfKey(unsigned keySym, unsigned character);

} // namespace gui::native
