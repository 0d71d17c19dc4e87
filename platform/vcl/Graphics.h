#pragma once

#include "platform/x11/Canvas.h"
#include "platform/x11/Font.h"
#include "platform/x11/Geometry.h"

#include <cstddef>
#include <optional>
#include <string>

/** The VCL stand-in's drawing: pictures are 32-bit pixel images, painted on the X11 layer's software canvas,
    with the fonts of the X11 layer. Interface thread only. */
namespace vcl {

using platform::x11::Canvas;
using platform::x11::Colour;
using platform::x11::Image;
using platform::x11::Point;
using platform::x11::Rect;

/** An 8-bit RGB or RGBA PNG file's pixels (alpha dropped: the image list keys transparency by colour);
    nullopt when the bytes are no PNG file it can read. */
std::optional<Image> decodePng(const unsigned char* bytes, std::size_t size);

/** Draws source at topLeft, clipped to the canvas's clip and to clip; pixels equal to key are left out;
    opacity 0..255 blends the picture over what is there (0 draws nothing). */
void drawPicture(Canvas& canvas, const Image& source, Point topLeft, std::optional<Colour> key, int opacity,
                 const Rect& clip);

/** A font of the family at a character height in pixels, made once and kept for the process (the interface
    thread); null when none can be had. */
const platform::x11::Font* fontOf(const std::string& family, int pixelHeight);

} // namespace vcl
