/*
 * Keeps several zeroed float images in one page-aligned allocation, each starting at a chosen
 * offset within a page. A new allocation or the destructor frees them all together.
 */
#include "kv70/framework/gui/DisplayImageBlock.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace Qaln::GUI {

DisplayImageBlock::~DisplayImageBlock() {
    release();
}

bool DisplayImageBlock::allocate(std::int32_t count, std::int32_t floats, std::size_t spreadBytes) {
    // The old images go first, so refused arguments or a failed allocation leave the block empty.
    release();
    if (count < 1 || count > kMaximumImages || floats < 0 || spreadBytes % 16 != 0 ||
        spreadBytes >= kPageBytes)
        return false;
    // Rounded up to 16 bytes: 5 floats take 20 bytes and become 32.
    const std::size_t imageBytes = (sizeof(float) * static_cast<std::size_t>(floats) + 15) & ~std::size_t{15};
    // Each image takes whole pages and its own shift within the next one.
    const std::size_t pitch = (imageBytes + kPageBytes - 1) / kPageBytes * kPageBytes + kPageBytes;
    const std::size_t bytes = pitch * static_cast<std::size_t>(count);
    block = std::aligned_alloc(kPageBytes, bytes);
    if (block == nullptr) throw std::bad_alloc();
    std::memset(block, 0, bytes);
    for (std::int32_t k = 0; k < count; ++k) {
        // The shift stays below one page, which the pitch has to spare, so an image ends before
        // the next one's pages.
        const std::size_t shift = static_cast<std::size_t>(k) * spreadBytes % kPageBytes;
        images[k] =
            reinterpret_cast<float*>(static_cast<char*>(block) + static_cast<std::size_t>(k) * pitch + shift);
    }
    imageCount = count;
    return true;
}

void DisplayImageBlock::release() {
    std::free(block);
    block = nullptr;
    for (float*& image : images)
        image = nullptr;
    imageCount = 0;
}

} // namespace Qaln::GUI
