#pragma once

#include <cstdint>

/** The host's window tree as the editors see it when they must resize the host's windows themselves: native
    window ids (X11), their parents and their outer sizes. The X11 form walks the display's tree; tests give a
    fake. Interface thread. */
class HostWindowTree {
public:
    struct Size {
        std::int32_t width = 0;
        std::int32_t height = 0;
    };

    virtual ~HostWindowTree() = default;
    /** 0 when the window has no parent the walk may enter (the root, or none). */
    virtual std::uintptr_t parentOf(std::uintptr_t window) const = 0;
    /** Whether the window is a child window without a caption of its own: a plain window inside another one,
        not a top-level window that the window manager frames. */
    virtual bool isCaptionlessChild(std::uintptr_t window) const = 0;
    virtual Size sizeOf(std::uintptr_t window) const = 0;
    /** Sets the size without moving, raising or activating the window. */
    virtual void resize(std::uintptr_t window, std::int32_t width, std::int32_t height) = 0;
};

/** The tree of the X11 display the process's windows live on; an empty tree (no parents, no sizes) without a
    display. */
HostWindowTree& x11HostWindowTree();

/** Resizes the plug-in's window to width × height and every captionless child window above it by the same
    change, up to and including the first window that has no parent, a caption, or is no child: each window's
    new size keeps the difference between it and the window below as it was before the walk. */
void resizeHostWindows(HostWindowTree& tree, std::uintptr_t pluginWindow, std::int32_t width, std::int32_t height);

/** A size in unscaled pixels at a display scale, in device pixels rounded half away from zero. */
std::int32_t scaledPixels(std::int32_t size, float scale);

/** The tree the editors use: x11HostWindowTree() unless a test sets another (null restores it). */
HostWindowTree& editorHostWindowTree();
void setEditorHostWindowTree(HostWindowTree* tree);
