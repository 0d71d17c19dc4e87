#pragma once

// Captures of the controls' tests: a bitmap over a dark grey backdrop as an opaque PNG in the temporary
// folder (or DISPLAY_CAPTURE_DIR).
#include "dravenlit/gui/Bitmap.h"
#include "dravenlit/gui/Color.h"
#include "dravenlit/gui/tests/CaptureFile.h"

#include <cstdint>
#include <string>

namespace kelmtest {

using gui::test::capturePath;

/** Each pixel composited over the backdrop grey, scaled up by a whole factor so that details show. */
inline bool writeCapture(const gui::Bitmap& bitmap, const std::string& name, int zoom = 1,
                         int backdrop = 34) {
    return gui::test::writeCapture(bitmap, name, gui::Color::grey(static_cast<std::uint8_t>(backdrop)), zoom);
}

} // namespace kelmtest
