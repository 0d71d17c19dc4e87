/*
 * Opens a window inside its parent, filling the parent's client area when the caller does not give
 * both a size and a position.
 */
#include "kv70/window/ChildWindow.h"

#include "kv70/window/WindowParams.h"
#include "kv70/window/src/WindowImplX11.h"

namespace Zh::Rwo {

namespace {
constexpr std::uint32_t kChildWindowStyle = 0x50010000;
}

bool ChildWindow::open(const WindowParams& params) {
    WindowParams childParams = params;
    constexpr std::uint32_t kPlaced = WindowParams::kHasSize | WindowParams::kHasPosition;
    // A size without a position, or the reverse, does not count as placed: the whole rectangle is
    // then replaced. Without a parent the parameters stay as given.
    if ((childParams.flags & kPlaced) != kPlaced && childParams.parent != nullptr) {
        // The parent's client area, from its top-left corner.
        Zbl::Rect client;
        childParams.parent->getRect(client, true);
        childParams.rect = {0, 0, client.width(), client.height()};
        childParams.flags = (childParams.flags | kPlaced) & ~(WindowParams::kClientSize | WindowParams::kClientPosition);
    }
    childParams.style = kChildWindowStyle;
    auto* native = new DETAIL::WindowImplX11(this);
    setImpl(native);
    if (native->create(childParams, DETAIL::kChildKind)) return true;
    // A failed create leaves the object with no implementation attached.
    setImpl(nullptr);
    return false;
}

} // namespace Zh::Rwo
