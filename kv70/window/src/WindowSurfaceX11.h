#pragma once

#include "kv70/window/DeviceContext.h"

namespace platform::x11 {
class Window;
}

namespace Zh::Rwo::DETAIL {

/** A device context's surface over an X window of the layer: puts pictures with showPixels (MIT-SHM where the
    server has it), counting the pixels put. */
class WindowSurfaceX11 : public PaintSurface {
public:
    explicit WindowSurfaceX11(platform::x11::Window& target) : window(target) {}
    std::int32_t putPixels(const std::uint32_t* pixels, std::int32_t width, std::int32_t height,
                           Zbl::Point destination, const Zbl::Rect& source) override;
    std::int64_t pixelsPut() const { return put; }

private:
    platform::x11::Window& window;
    std::int64_t put = 0;
};

} // namespace Zh::Rwo::DETAIL
