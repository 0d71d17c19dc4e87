#pragma once

#include "platform/vstgui/CBitmap.h"

#include <span>

namespace pelm {

/** The editor's PNG resources 128 to 134 (drawn by tools/make_artwork.cpp), embedded in the plug-in file. */
std::span<const BitmapResource> bitmapResources();

} // namespace pelm
