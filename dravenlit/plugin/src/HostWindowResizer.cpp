#include "dravenlit/plugin/HostWindowResizer.h"

#include "platform/x11/Connection.h"
#include "platform/x11/WindowTree.h"

#include <atomic>
#include <cmath>
#include <memory>
#include <mutex>
#include <optional>

namespace {

platform::x11::WindowId idOf(std::uintptr_t window) {
    return static_cast<platform::x11::WindowId>(window);
}

/** The display's tree through a connection of its own, opened at the first question; a lost or missing
    display answers as an empty tree, and so does a window that is gone meanwhile. */
class X11HostWindowTree final : public HostWindowTree {
public:
    std::uintptr_t parentOf(std::uintptr_t window) const override {
        platform::x11::Connection* x = connect();
        if (x == nullptr) return 0;
        return static_cast<std::uintptr_t>(platform::x11::parentOf(*x, idOf(window)));
    }

    bool isCaptionlessChild(std::uintptr_t window) const override {
        platform::x11::Connection* x = connect();
        if (x == nullptr || parentOf(window) == 0) return false;
        return !platform::x11::isManagedByWindowManager(*x, idOf(window));
    }

    Size sizeOf(std::uintptr_t window) const override {
        platform::x11::Connection* x = connect();
        if (x == nullptr) return {};
        const std::optional<platform::x11::Size> outer = platform::x11::outerSize(*x, idOf(window));
        if (!outer) return {};
        return {outer->width, outer->height};
    }

    void resize(std::uintptr_t window, std::int32_t width, std::int32_t height) override {
        platform::x11::Connection* x = connect();
        if (x == nullptr) return;
        platform::x11::resizeOuter(*x, idOf(window), {width, height});
    }

private:
    platform::x11::Connection* connect() const {
        std::call_once(opened, [this] { connection = platform::x11::Connection::open(); });
        if (!connection || connection->isLost()) return nullptr;
        return connection.get();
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
