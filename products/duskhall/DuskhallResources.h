#pragma once

#include "platform/vstgui/CBitmap.h"

#include <span>

namespace duskhall {

/** The editor's PNG resources (6 and 118 to 146, drawn by tools/make_artwork.cpp), embedded in the plug-in
    file. */
std::span<const BitmapResource> bitmapResources();

/** Text resource 142, the user guide: lines ended by carriage returns, then a closing zero byte. */
std::span<const unsigned char> guideText();

} // namespace duskhall
