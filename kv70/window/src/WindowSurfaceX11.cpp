/*
 * Puts a rectangle of a 32-bit picture on an X window and counts the pixels. The source is first
 * cut to the picture, then the destination moves by what was cut off. When both corners agree, the
 * caller's pixels go out directly; otherwise the rows are copied into a temporary picture, because
 * showPixels takes a single area for picture and window alike.
 */
#include "kv70/window/src/WindowSurfaceX11.h"

#include <algorithm>
#include <vector>

#include "platform/x11/Canvas.h"
#include "platform/x11/Window.h"

namespace Zh::Rwo::DETAIL {

std::int32_t WindowSurfaceX11::putPixels(const std::uint32_t* pixels, std::int32_t width, std::int32_t height,
                                         Zbl::Point destination, const Zbl::Rect& source) {
    const Zbl::Rect from{std::max(source.left, 0), std::max(source.top, 0), std::min(source.right, width),
                         std::min(source.bottom, height)};
    if (pixels == nullptr || from.right <= from.left || from.bottom <= from.top) return 0;
    // Cutting the left or top edge shifts the target as well: source.left -5 with destination.x 0
    // gives from.left 0 and to.x 5.
    const Zbl::Point to{destination.x + from.left - source.left, destination.y + from.top - source.top};
    const platform::x11::Rect area = platform::x11::Rect::at(to.x, to.y, from.width(), from.height());
    if (to.x == from.left && to.y == from.top) {
        // A back buffer shown one to one: the picture's own rows.
        window.showPixels({pixels, width, height, width}, area);
    } else {
        // Elsewhere: the rows moved into a picture placed at the destination.
        if (to.x < 0 || to.y < 0) return 0;
        // Reaches from 0,0 to the far corner of the target. Negative targets were turned away
        // above, so neither the size nor the copy offsets go below zero.
        std::vector<std::uint32_t> moved(static_cast<std::size_t>(to.x + from.width()) *
                                         static_cast<std::size_t>(to.y + from.height()));
        const std::int32_t stride = to.x + from.width();
        for (std::int32_t row = 0; row < from.height(); ++row)
            std::copy_n(pixels + static_cast<std::ptrdiff_t>(from.top + row) * width + from.left, from.width(),
                        moved.begin() + static_cast<std::ptrdiff_t>(to.y + row) * stride + to.x);
        window.showPixels({moved.data(), stride, to.y + from.height(), stride}, area);
    }
    const std::int64_t count = static_cast<std::int64_t>(from.width()) * from.height();
    put += count;
    countPixelsPutOnWindows(count);
    return from.height();
}

} // namespace Zh::Rwo::DETAIL
