#include "dravenlit/wave/Producer.h"

#include "dravenlit/wave/Environment.h"

#include <algorithm>

namespace wave {

Producer::Producer(Environment& env, std::int32_t flags) : Component(env), output(&env.zeroBlock()) {
    if ((flags & kNoOwnBlock) == 0) own = std::make_unique<BasicBlock<float>>(&env);
    environment.reserveProducer();
}

Producer::~Producer() {
    if (!environment.isTearingDown()) {
        if (resettable) environment.removeFromResetList(*this);
        if (active && registered) environment.removeFromProcessList(*this);
    }
    active = false;
}

void Producer::renderNow(std::int32_t count, std::int32_t flags) {
    output = own.get();
    // Marked before rendering: a loop wired without a delay reads this node's last block instead of
    // recursing without end.
    renderedTick = environment.tick();
    render(own.get(), std::clamp(count, 0, environment.maxBlockSize()), flags);
    // A node without an own block that set no output still yields a block: silence.
    if (output == nullptr) output = &environment.zeroBlock();
}

void Producer::produce(BasicBlock<float>* block, std::int32_t count, std::int32_t flags) {
    render(block, count, flags);
}

void Producer::reset() {}

void Producer::setActive(bool on) {
    if (on == active) return;
    active = on;
    if (!on) {
        if (registered && !environment.isTearingDown()) environment.removeFromProcessList(*this);
        return;
    }
    if (registered) environment.addToProcessList(*this, priority);
    if (resettable) reset();
}

void Producer::setProcessPriority(std::int32_t newPriority) {
    if (active && registered && !environment.isTearingDown()) environment.removeFromProcessList(*this);
    if (active) environment.addToProcessList(*this, newPriority);
    priority = newPriority;
    registered = true;
}

void Producer::resetIfActive() {
    if (active) reset();
}

void Producer::joinResetList() {
    if (!resettable) resettable = environment.addToResetList(*this);
}

} // namespace wave
