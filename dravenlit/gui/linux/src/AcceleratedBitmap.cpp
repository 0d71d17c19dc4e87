#include "dravenlit/gui/linux/AcceleratedBitmap.h"

#include <GL/gl.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

namespace gui {
namespace {

using Rect = BasicRect<int>;

Rect unite(const Rect& a, const Rect& b) {
    if (a.isEmpty()) return b;
    if (b.isEmpty()) return a;
    return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right), std::max(a.bottom, b.bottom)};
}

std::int64_t area(const Rect& r) {
    return r.isEmpty() ? 0 : std::int64_t{r.width()} * std::int64_t{r.height()};
}

constexpr std::uint32_t kAlphaByte = 0xFF000000u;
constexpr int kUploadBandRows = 64;

/** Uploads a rectangle of the bound texture from the pixels with the stored alpha byte inverted: a texel
    holds premultiplied colour and true alpha, so that a plain lookup draws it. Mesa's software rasteriser
    draws textures with a plain lookup and "over" blending on its fast path; it has no such path for the
    inverted byte. In bands of rows, so that no copy of a whole picture is held. */
void uploadWithTrueAlpha(const Bitmap& bitmap, const Rect& r) {
    const auto width = static_cast<std::size_t>(r.width());
    std::vector<std::uint32_t> band(width * static_cast<std::size_t>(std::min(r.height(), kUploadBandRows)));
    for (int top = r.top; top < r.bottom; top += kUploadBandRows) {
        const int rows = std::min(kUploadBandRows, r.bottom - top);
        for (int y = 0; y < rows; ++y) {
            const std::uint32_t* source = bitmap.row(top + y) + r.left;
            std::uint32_t* line = band.data() + static_cast<std::size_t>(y) * width;
            for (std::size_t x = 0; x < width; ++x)
                line[x] = source[x] ^ kAlphaByte;
        }
        glTexSubImage2D(GL_TEXTURE_2D, 0, r.left, top, r.width(), rows, GL_BGRA, GL_UNSIGNED_BYTE,
                        band.data());
    }
}

} // namespace

void TextureList::add(std::uint32_t name) {
    const std::lock_guard<std::mutex> guard(lock);
    live.push_back(name);
}

void TextureList::retire(std::uint32_t name) {
    const std::lock_guard<std::mutex> guard(lock);
    live.erase(std::remove(live.begin(), live.end(), name), live.end());
    pending.push_back(name);
}

std::vector<std::uint32_t> TextureList::takePending() {
    std::vector<std::uint32_t> names;
    const std::lock_guard<std::mutex> guard(lock);
    names.swap(pending);
    return names;
}

std::vector<std::uint32_t> TextureList::liveNames() const {
    const std::lock_guard<std::mutex> guard(lock);
    return live;
}

std::vector<std::uint32_t> TextureList::pendingNames() const {
    const std::lock_guard<std::mutex> guard(lock);
    return pending;
}

AcceleratedBitmap::~AcceleratedBitmap() {
    if (texture != 0 && textureList) textureList->retire(texture);
    textureList.reset();
}

void AcceleratedBitmap::update() {
    state = UploadState::whole;
    dirtyCount = 0;
    Bitmap::update();
}

void AcceleratedBitmap::pixelsChanged(const BasicRect<int>& rect) {
    if (state == UploadState::whole) return;
    state = UploadState::dirtyRects;
    if (dirtyCount == 0) {
        dirtyRects[0] = rect;
        dirtyCount = 1;
        return;
    }
    int candidate = 0;
    std::int64_t smallest = std::numeric_limits<std::int64_t>::max();
    for (int i = 0; i < dirtyCount; ++i) {
        const std::int64_t united = area(unite(dirtyRects[static_cast<std::size_t>(i)], rect));
        if (united < smallest) {
            smallest = united;
            candidate = i;
        }
    }
    Rect& chosen = dirtyRects[static_cast<std::size_t>(candidate)];
    if (dirtyCount < kMaximumDirtyRects && area(chosen) + area(rect) < smallest) {
        dirtyRects[static_cast<std::size_t>(dirtyCount++)] = rect;
        return;
    }
    chosen = unite(chosen, rect);
}

void AcceleratedBitmap::bindTexture(const std::shared_ptr<TextureList>& list) const {
    if (texture == 0) {
        textureList = list;
        GLuint generated = 0;
        glGenTextures(1, &generated);
        texture = generated;
        list->add(texture);
        glBindTexture(GL_TEXTURE_2D, texture);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    } else {
        glBindTexture(GL_TEXTURE_2D, texture);
    }
    if (state == UploadState::whole) {
        // Given as BGRA bytes, so that the texture is kept in the frame's byte order.
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width(), height(), 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
        if (pixels() != nullptr && !bounds().isEmpty()) uploadWithTrueAlpha(*this, bounds());
        if (list->uploaded) list->uploaded(*this, bounds());
    } else if (state == UploadState::dirtyRects) {
        for (int i = 0; i < dirtyCount; ++i) {
            // A rectangle reported beyond the pixels would make the upload read outside them.
            const Rect r = intersect(dirtyRects[static_cast<std::size_t>(i)], bounds());
            if (r.isEmpty() || pixels() == nullptr) continue;
            uploadWithTrueAlpha(*this, r);
            if (list->uploaded) list->uploaded(*this, r);
        }
    }
    state = UploadState::current;
    dirtyCount = 0;
}

} // namespace gui
