#pragma once

#include "platform/vstgui/CBitmap.h"

#include <span>

/** The editor's bitmap resources 10000 to 10007 (tools/make_bitmaps.py), embedded in the plug-in file. */
std::span<const BitmapResource> gullmothBitmaps();
