#pragma once

#include "dravenlit/gui/Bitmap.h"
#include "dravenlit/gui/Geometry.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

namespace gui {

class AcceleratedBitmap;

/** The texture names of one OpenGL renderer's context, shared by the renderer and by every bitmap that took a
    texture from it; it lives as long as the last of them (shared ownership). A bitmap that dies, on whichever
    thread, only moves its name to the pending names: the render thread deletes those at its next frame, so no
    OpenGL call is made off that thread. Any thread; the name lists are locked. */
class TextureList {
public:
    void add(std::uint32_t name);
    /** Every occurrence of the name leaves the live names (the others keep their order); it joins the pending
        names. */
    void retire(std::uint32_t name);
    /** The pending names; the list is left empty. */
    std::vector<std::uint32_t> takePending();
    std::vector<std::uint32_t> liveNames() const;
    std::vector<std::uint32_t> pendingNames() const;

    /** Told of every upload, the whole image or one dirty rectangle (pixels), on the render thread. A seam for
        tests; set it before the first frame. */
    std::function<void(const AcceleratedBitmap&, const BasicRect<int>&)> uploaded;

private:
    mutable std::mutex lock;
    std::vector<std::uint32_t> live;
    std::vector<std::uint32_t> pending;
};

/** A bitmap that an OpenGL window can draw: its pixels become a texture of the window's context on the first
    draw, uploaded again whole after a change of the whole bitmap and in at most three rectangles after changes
    of its pixels. Platform subclasses give the byte order, which must be blue, green, red, stored alpha (the
    texture is read as BGRA, with the stored alpha made true). Interface thread, except bindTexture (render
    thread); both with the window lock held. */
class AcceleratedBitmap : public Bitmap {
public:
    static constexpr int kMaximumDirtyRects = 3;

    /** What the next bindTexture uploads. */
    enum class UploadState : std::int32_t { whole = 0, dirtyRects = 1, current = 2 };

    using Bitmap::Bitmap;
    /** Hands the texture name to its list for deletion on the render thread; makes no OpenGL call. */
    ~AcceleratedBitmap() override;

    /** Makes the texture current on the active texture unit, creating it from list at the first call, and
        uploads what changed. Render thread, with the context current. The texture is a cache of the pixels,
        so a const bitmap can be bound. */
    void bindTexture(const std::shared_ptr<TextureList>& list) const;

    /** 0 before the first bindTexture. */
    std::uint32_t textureName() const { return texture; }
    UploadState uploadState() const { return state; }
    /** The pixel rectangles waiting for upload (at most kMaximumDirtyRects). */
    std::span<const BasicRect<int>> dirtyRectangles() const {
        return {dirtyRects.data(), static_cast<std::size_t>(dirtyCount)};
    }

protected:
    /** A change of the whole bitmap (size, transparency, copies): the next bind uploads everything. */
    void update() override;
    /** Recorded among the dirty rectangles, united by least added area beyond three. */
    void pixelsChanged(const BasicRect<int>& rect) override;

private:
    mutable std::array<BasicRect<int>, kMaximumDirtyRects> dirtyRects{};
    mutable int dirtyCount = 0;
    mutable std::shared_ptr<TextureList> textureList;
    mutable std::uint32_t texture = 0;
    mutable UploadState state = UploadState::whole;
};

} // namespace gui
