#pragma once

#include "platform/x11/Geometry.h"

namespace bridge::test {

/** The colour the editor fixture plug-in fills its 320 x 240 editor with. */
inline constexpr platform::x11::Colour kFixtureColour = 0x20C040;
/** The height in pixels of the proxy's strip below the real editor. */
inline constexpr int kStrip = 34;

} // namespace bridge::test
