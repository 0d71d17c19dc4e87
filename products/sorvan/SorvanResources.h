#pragma once

#include "platform/vstgui/CBitmap.h"

#include <span>

namespace sorvan {

/** The editor's pictures, by resource id (drawn by tools/make_artwork.cpp and embedded in the plug-in file).
 */
enum Picture : long {
    kBackgroundPicture = 1,
    kOnOffPicture,
    kMaximizePicture,
    kTexturePicture,
    kKneePicture,
    kReleasePicture,
    kCeilingPicture,
    kMeterPicture,
    kLampPicture,
    kFileOnPicture,
    kFileOffPicture,
    kPreviousPicture,
    kNextPicture,
    kAboutClosePicture,
    kAboutPicture,
};

std::span<const BitmapResource> bitmapResources();

} // namespace sorvan
