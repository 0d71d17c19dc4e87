#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "kv70/platform/AudioBlock.h"

namespace Zh::Trel {

/** The buses of one direction: one owned AudioBlock per bus, whose layout code gives its channel count, and
    the frames of the current block. Built on the interface thread by the interface base; the audio thread only
    attaches buffers to the blocks. */
struct BusList {
    std::uint32_t count() const { return static_cast<std::uint32_t>(blocks.size()); }
    AudioBlock& block(std::uint32_t bus) { return *blocks[bus]; }
    void deleteBlocks() { blocks.clear(); }

    std::vector<std::unique_ptr<AudioBlock>> blocks;
    std::uint32_t frames = 0;
    std::uint32_t framesAgain = 0;
    std::int32_t reserved = 0;
};

} // namespace Zh::Trel
