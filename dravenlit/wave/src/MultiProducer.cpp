/*
 * Lets one computation feed several outputs. Rendering one output points the current blocks at the
 * own blocks, runs renderAll for the whole group and completes every output with its current
 * block. Before that, createOutputs has to set up the blocks and outputs, which it does only while
 * there are none.
 */
#include "dravenlit/wave/MultiProducer.h"

#include "dravenlit/wave/Environment.h"

namespace wave {

MultiProducer::Output::Output(Environment& env, MultiProducer& multiProducer)
    : Producer(env, kNoOwnBlock), owner(multiProducer) {}

void MultiProducer::Output::reset() {
    owner.reset();
}

void MultiProducer::Output::render(BasicBlock<float>*, std::int32_t count, std::int32_t flags) {
    MultiProducer& all = owner;
    // Done for each chunk, since renderAll may have pointed a current block elsewhere in the chunk
    // before.
    for (std::size_t i = 0; i < all.ownBlocks.size(); ++i)
        all.currentBlocks[i] = all.ownBlocks[i];
    all.renderAll(all.ownBlocks, count, flags);
    for (std::size_t i = 0; i < all.outputs.size(); ++i)
        all.outputs[i]->complete(*all.currentBlocks[i]);
}

MultiProducer::~MultiProducer() {
    // The outputs were completed with blocks from the store, so they go first.
    outputs.clear();
    blockStore.clear();
}

void MultiProducer::reset() {}

bool MultiProducer::createOutputs(std::int32_t count) {
    if (count < 0 || !outputs.empty()) return false;
    const auto n = static_cast<std::size_t>(count);
    blockStore.reserve(n);
    ownBlocks.reserve(n);
    outputs.reserve(n);
    currentBlocks.assign(n, nullptr);
    for (std::size_t i = 0; i < n; ++i) {
        blockStore.push_back(std::make_unique<BasicBlock<float>>(&environment));
        ownBlocks.push_back(blockStore.back().get());
        currentBlocks[i] = ownBlocks.back();
        outputs.push_back(std::make_unique<Output>(environment, *this));
    }
    return true;
}

// Only the address is kept, so the block has to live until the outputs are completed after
// renderAll.
void MultiProducer::setCurrentBlock(std::int32_t index, const BasicBlock<float>& block) {
    if (index >= 0 && static_cast<std::size_t>(index) < currentBlocks.size())
        currentBlocks[static_cast<std::size_t>(index)] = &block;
}

} // namespace wave
