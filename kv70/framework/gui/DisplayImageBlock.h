#pragma once

#include <cstddef>
#include <cstdint>

namespace Qaln::GUI {

/** The analysis display's images in one zeroed block, each starting on a cache line. Their starts are spread
    evenly over a 4 KiB page, so that no image lies just a little ahead of another modulo 4 KiB, as images
    taken from the heap one after another do: an image step's loads from one would then wait on its stores
    still pending into the other (4K aliasing). Owned by the display control or a benchmark; allocated and
    released when the display is configured and stopped, never per frame. */
class DisplayImageBlock {
public:
    static constexpr std::int32_t kMaximumImages = 8;
    static constexpr std::size_t kLineBytes = 64;
    static constexpr std::size_t kPageBytes = 4096;
    /** The spread that puts count images' starts evenly over a page, on cache lines. */
    static constexpr std::size_t evenSpread(std::int32_t count) {
        return count <= 1 ? 0 : kPageBytes / static_cast<std::size_t>(count) / kLineBytes * kLineBytes;
    }

    DisplayImageBlock() = default;
    DisplayImageBlock(const DisplayImageBlock&) = delete;
    DisplayImageBlock& operator=(const DisplayImageBlock&) = delete;
    ~DisplayImageBlock();

    /** Replaces the block by count (1 to kMaximumImages) zeroed images of floats each, whole 16-byte groups.
        Image k starts k × spreadBytes (a multiple of 16) past a page modulo 4 KiB; benchmarks pass other
        spreads to time other layouts. Throws std::bad_alloc when the memory is not there; false, and no
        images, for a count or spread out of range. */
    bool allocate(std::int32_t count, std::int32_t floats, std::size_t spreadBytes);
    bool allocate(std::int32_t count, std::int32_t floats) {
        return allocate(count, floats, evenSpread(count));
    }
    void release();

    /** Image k, or null past the count or before allocate. */
    float* image(std::int32_t k) const { return k >= 0 && k < imageCount ? images[k] : nullptr; }
    std::int32_t count() const { return imageCount; }

private:
    void* block = nullptr;
    float* images[kMaximumImages] = {};
    std::int32_t imageCount = 0;
};

} // namespace Qaln::GUI
