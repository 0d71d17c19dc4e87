#pragma once

// Stand-ins for the toolkit's window and the host's window tree, for the editor tests: the window records
// what the editor does to it (also after the editor deleted it), and the tree records every resize.

#include "dravenlit/core/DisplayServices.h"
#include "dravenlit/plugin/GenericPlugin.h"
#include "dravenlit/plugin/HostWindowResizer.h"
#include "dravenlit/plugin/PluginInterfaceWindow.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <vector>

namespace fakes {

/** What one fake window went through. */
struct WindowRecord {
    GenericPlugin* plugin = nullptr;
    GenericPluginInterfaceListener* listener = nullptr;
    std::uintptr_t parent = 0;
    float madeWidth = 0.0f;
    float madeHeight = 0.0f;
    float madeScale = 0.0f;

    float scale = 1.0f;
    float contentWidth = 0.0f;
    float contentHeight = 0.0f;
    bool closed = false;
    /** The editor deleted the window. */
    bool deleted = false;
    /** What the core was at close: its interface width (it is still alive) and whether it had a host adapter. */
    std::int32_t widthAtClose = -1;
    bool adapterAtClose = false;
    std::int32_t lockDepth = 1;
    std::int32_t lockReleases = 0;
    std::int32_t lockReacquires = 0;
    std::uintptr_t nativeWindow = 0;
    /** The descriptor the window offers a host's event loop, and its idle calls; whileIdle runs in each. */
    int descriptor = -1;
    int idles = 0;
    std::function<void()> whileIdle;
    bool deletedWhileIdle = false;

    /** Value controls: a parameter over [x0, x1) × [y0, y1) in unscaled pixels. */
    struct Control {
        float x0, y0, x1, y1;
        std::int32_t index;
    };
    std::vector<Control> controls;
};

class FakeInterfaceWindow final : public PluginInterfaceWindow {
public:
    explicit FakeInterfaceWindow(std::shared_ptr<WindowRecord> kept) : record(std::move(kept)) {}
    ~FakeInterfaceWindow() override { record->deleted = true; }

    float displayScale() const override { return record->scale; }
    void setDisplayScale(float scale) override { record->scale = snapContentScale(scale); }
    void setContentSize(float width, float height) override {
        record->contentWidth = width;
        record->contentHeight = height;
    }
    std::int32_t parameterAt(float x, float y) const override {
        for (const WindowRecord::Control& c : record->controls)
            if (x >= c.x0 && x < c.x1 && y >= c.y0 && y < c.y1) return c.index;
        return -1;
    }
    void close() override {
        record->closed = true;
        record->widthAtClose = record->plugin->interfaceWidth();
        record->adapterAtClose = record->plugin->hostAdapter() != nullptr;
    }
    std::int32_t releaseRenderLock() override {
        ++record->lockReleases;
        const std::int32_t depth = record->lockDepth;
        record->lockDepth = 0;
        return depth;
    }
    void reacquireRenderLock(std::int32_t depth) override {
        ++record->lockReacquires;
        record->lockDepth = depth;
    }
    std::uintptr_t nativeWindow() const override { return record->nativeWindow; }
    void idle() override {
        ++record->idles;
        // Held: the call may delete this window.
        const std::shared_ptr<WindowRecord> kept = record;
        if (kept->whileIdle) kept->whileIdle();
        kept->deletedWhileIdle = kept->deletedWhileIdle || kept->deleted;
    }
    int eventDescriptor() const override { return record->descriptor; }

private:
    std::shared_ptr<WindowRecord> record;
};

/** Installs itself as the editors' window maker for its lifetime (one at a time). Windows take the scale they
    are made with, snapped, or the system's when it is 0, as the toolkit's window does. */
class FakeWindowMaker {
public:
    FakeWindowMaker() {
        if (active != nullptr) throw std::logic_error("one fake window maker at a time");
        active = this;
        setPluginInterfaceWindowMaker(&make);
    }
    ~FakeWindowMaker() {
        setPluginInterfaceWindowMaker(nullptr);
        active = nullptr;
    }
    FakeWindowMaker(const FakeWindowMaker&) = delete;
    FakeWindowMaker& operator=(const FakeWindowMaker&) = delete;

    /** The next windows fail to be made. */
    bool refuses = false;
    /** The native window id each new window gets. */
    std::uintptr_t nativeWindow = 0x4000;
    /** The event descriptor each new window gets. */
    int descriptor = -1;
    /** Value controls each new window gets. */
    std::vector<WindowRecord::Control> controls;

    std::vector<std::shared_ptr<WindowRecord>> made;
    WindowRecord* last() const { return made.empty() ? nullptr : made.back().get(); }

private:
    static std::unique_ptr<PluginInterfaceWindow> make(GenericPlugin& plugin,
                                                       GenericPluginInterfaceListener& listener,
                                                       std::uintptr_t parent, float width, float height,
                                                       float scale) {
        if (active == nullptr || active->refuses) return nullptr;
        auto record = std::make_shared<WindowRecord>();
        record->plugin = &plugin;
        record->listener = &listener;
        record->parent = parent;
        record->madeWidth = width;
        record->madeHeight = height;
        record->madeScale = scale;
        record->scale = scale == 0.0f ? systemDisplayScale() : snapContentScale(scale);
        record->contentWidth = width;
        record->contentHeight = height;
        record->nativeWindow = active->nativeWindow;
        record->descriptor = active->descriptor;
        record->controls = active->controls;
        active->made.push_back(record);
        return std::make_unique<FakeInterfaceWindow>(record);
    }

    static inline FakeWindowMaker* active = nullptr;
};

/** A host's window tree of plain records: parents, captions and outer sizes. */
class FakeHostWindowTree final : public HostWindowTree {
public:
    struct Node {
        std::uintptr_t parent = 0;
        bool captionlessChild = true;
        Size size;
    };
    struct Resize {
        std::uintptr_t window;
        std::int32_t width;
        std::int32_t height;
        bool operator==(const Resize& other) const {
            return window == other.window && width == other.width && height == other.height;
        }
    };

    std::uintptr_t parentOf(std::uintptr_t window) const override {
        const auto found = nodes.find(window);
        return found == nodes.end() ? 0 : found->second.parent;
    }
    bool isCaptionlessChild(std::uintptr_t window) const override {
        const auto found = nodes.find(window);
        return found != nodes.end() && found->second.captionlessChild;
    }
    Size sizeOf(std::uintptr_t window) const override {
        const auto found = nodes.find(window);
        return found == nodes.end() ? Size{} : found->second.size;
    }
    void resize(std::uintptr_t window, std::int32_t width, std::int32_t height) override {
        resizes.push_back({window, width, height});
        const auto found = nodes.find(window);
        if (found != nodes.end()) found->second.size = {width, height};
    }

    std::map<std::uintptr_t, Node> nodes;
    std::vector<Resize> resizes;
};

/** Makes tree the editors' host window tree for its lifetime. */
class ScopedHostWindowTree {
public:
    explicit ScopedHostWindowTree(HostWindowTree& tree) { setEditorHostWindowTree(&tree); }
    ~ScopedHostWindowTree() { setEditorHostWindowTree(nullptr); }
    ScopedHostWindowTree(const ScopedHostWindowTree&) = delete;
    ScopedHostWindowTree& operator=(const ScopedHostWindowTree&) = delete;
};

inline std::ostream& operator<<(std::ostream& out, const FakeHostWindowTree::Resize& r) {
    return out << "(0x" << std::hex << r.window << std::dec << ": " << r.width << " x " << r.height << ")";
}

} // namespace fakes
