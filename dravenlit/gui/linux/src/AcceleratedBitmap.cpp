#include "dravenlit/gui/linux/AcceleratedBitmap.h"

#include <GL/gl.h>

#include <algorithm>
#include <limits>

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
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width(), height(), 0, GL_BGRA, GL_UNSIGNED_BYTE, pixels());
        if (list->uploaded) list->uploaded(*this, bounds());
    } else if (state == UploadState::dirtyRects) {
        glPixelStorei(GL_UNPACK_ROW_LENGTH, width());
        for (int i = 0; i < dirtyCount; ++i) {
            // A rectangle reported beyond the pixels would make the upload read outside them.
            const Rect r = intersect(dirtyRects[static_cast<std::size_t>(i)], bounds());
            if (r.isEmpty() || pixels() == nullptr) continue;
            glTexSubImage2D(GL_TEXTURE_2D, 0, r.left, r.top, r.width(), r.height(), GL_BGRA, GL_UNSIGNED_BYTE,
                            row(r.top) + r.left);
            if (list->uploaded) list->uploaded(*this, r);
        }
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    }
    state = UploadState::current;
    dirtyCount = 0;
}

} // namespace gui
