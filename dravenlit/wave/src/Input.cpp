#include "dravenlit/wave/Input.h"

#include <algorithm>
#include <cstring>

namespace wave {

void Input::setSource(const float* samples, std::int32_t count) {
    source = samples;
    left = samples != nullptr ? std::max(count, 0) : 0;
}

void Input::render(BasicBlock<float>* block, std::int32_t count, std::int32_t) {
    if (block == nullptr) return;
    count = std::min(count, block->count());
    const std::int32_t taken = std::min(count, left);
    if (taken > 0) {
        std::memcpy(block->data(), source, static_cast<std::size_t>(taken) * sizeof(float));
        source += taken;
        left -= taken;
    }
    // A host block shorter than the chunks taken from it is a caller's fault; it reads as silence.
    if (taken < count) std::fill(block->data() + std::max(taken, 0), block->data() + count, 0.0f);
}

} // namespace wave
