#include "dravenlit/plugin/HostWindowResizer.h"

#include "platform/x11/Connection.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <mutex>

namespace {

/** The display's tree through a connection of its own, opened at the first question; a lost or missing
    display answers as an empty tree. The connection's own error handler takes a window that is gone meanwhile
    (BadWindow), so a question about it answers "none" instead of ending the process. */
class X11HostWindowTree final : public HostWindowTree {
public:
    std::uintptr_t parentOf(std::uintptr_t window) const override {
        Display* display = connect();
        if (display == nullptr || window == 0) return 0;
        ::Window root = 0;
        ::Window parent = 0;
        ::Window* children = nullptr;
        unsigned int childCount = 0;
        if (XQueryTree(display, static_cast<::Window>(window), &root, &parent, &children, &childCount) == 0)
            return 0;
        if (children != nullptr) XFree(children);
        // The root is where a walk ends, as a desktop window has no parent a plug-in could resize.
        return parent == root ? 0 : static_cast<std::uintptr_t>(parent);
    }

    bool isCaptionlessChild(std::uintptr_t window) const override {
        Display* display = connect();
        if (display == nullptr || window == 0 || parentOf(window) == 0) return false;
        // A client the window manager manages carries WM_STATE: that is a top-level window with a caption of
        // the window manager's, even when a frame window of the manager holds it.
        const Atom wmState = XInternAtom(display, "WM_STATE", True);
        if (wmState == None) return true;
        Atom type = None;
        int format = 0;
        unsigned long count = 0;
        unsigned long remaining = 0;
        unsigned char* data = nullptr;
        const int status = XGetWindowProperty(display, static_cast<::Window>(window), wmState, 0, 0, False,
                                              AnyPropertyType, &type, &format, &count, &remaining, &data);
        if (data != nullptr) XFree(data);
        return status == Success && type == None;
    }

    Size sizeOf(std::uintptr_t window) const override {
        Display* display = connect();
        XWindowAttributes attributes{};
        if (display == nullptr || window == 0 ||
            XGetWindowAttributes(display, static_cast<::Window>(window), &attributes) == 0)
            return {};
        // The outer size: what the window covers in its parent, its border included.
        return {attributes.width + 2 * attributes.border_width,
                attributes.height + 2 * attributes.border_width};
    }

    void resize(std::uintptr_t window, std::int32_t width, std::int32_t height) override {
        Display* display = connect();
        if (display == nullptr || window == 0 || width <= 0 || height <= 0) return;
        XWindowAttributes attributes{};
        const int border = XGetWindowAttributes(display, static_cast<::Window>(window), &attributes) != 0
                               ? attributes.border_width
                               : 0;
        const int innerWidth = width - 2 * border;
        const int innerHeight = height - 2 * border;
        if (innerWidth <= 0 || innerHeight <= 0) return;
        XResizeWindow(display, static_cast<::Window>(window), static_cast<unsigned int>(innerWidth),
                      static_cast<unsigned int>(innerHeight));
        XFlush(display);
    }

private:
    Display* connect() const {
        std::call_once(opened, [this] { connection = platform::x11::Connection::open(); });
        if (!connection || connection->isLost()) return nullptr;
        return connection->display();
    }

    mutable std::once_flag opened;
    mutable std::unique_ptr<platform::x11::Connection> connection;
};

std::atomic<HostWindowTree*> testTree{nullptr};

} // namespace

HostWindowTree& x11HostWindowTree() {
    // Never destroyed: an editor may resize during the process's end, after static objects are gone.
    static X11HostWindowTree* const tree = new X11HostWindowTree();
    return *tree;
}

void resizeHostWindows(HostWindowTree& tree, std::uintptr_t pluginWindow, std::int32_t width,
                       std::int32_t height) {
    if (pluginWindow == 0) return;
    std::uintptr_t window = pluginWindow;
    // Each parent grows by the change of the window below it, not by the plug-in's size plus its own margin
    // alone: a margin taken only against the plug-in's size would let the parents of a deep chain overlap.
    std::int32_t newWidth = width;
    std::int32_t newHeight = height;
    while (true) {
        const std::uintptr_t parent = tree.parentOf(window);
        if (parent == 0 || !tree.isCaptionlessChild(window)) break;
        const HostWindowTree::Size own = tree.sizeOf(window);
        const HostWindowTree::Size outer = tree.sizeOf(parent);
        tree.resize(window, newWidth, newHeight);
        newWidth += outer.width - own.width;
        newHeight += outer.height - own.height;
        window = parent;
    }
    tree.resize(window, newWidth, newHeight);
}

std::int32_t scaledPixels(std::int32_t size, float scale) {
    return static_cast<std::int32_t>(std::lround(static_cast<double>(size) * static_cast<double>(scale)));
}

HostWindowTree& editorHostWindowTree() {
    HostWindowTree* tree = testTree.load();
    return tree != nullptr ? *tree : x11HostWindowTree();
}

void setEditorHostWindowTree(HostWindowTree* tree) {
    testTree.store(tree);
}
