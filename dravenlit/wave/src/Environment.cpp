/*
 * Holds the clock, sample rate and producer lists for one level of a tree of environments.
 * Producers are reserved first, which makes room in the lists; they can then join the process
 * list, which renderProcessList runs in order, and the reset list, which reset and setSampleRate
 * walk. Children run at a whole multiple of their parent's rate, and ticks, advances, resets, rate
 * changes and teardown are passed down to them. They are linked by plain pointers and not owned,
 * so the destructor unlinks both directions.
 */
#include "dravenlit/wave/Environment.h"

#include "dravenlit/wave/Producer.h"

#include <algorithm>
#include <cmath>

namespace wave {

namespace {

// A change of at most this much counts as no change, here as everywhere in the framework.
constexpr float kNoChange = 1.1920929e-7f;

bool eraseFrom(std::vector<Producer*>& list, Producer& producer) {
    const auto it = std::find(list.begin(), list.end(), &producer);
    if (it == list.end()) return false;
    list.erase(it);
    return true;
}

} // namespace

Environment::Environment() : silence(std::make_unique<BasicBlock<float>>(this)) {}

Environment::~Environment() {
    // The block's destructor calls back into this environment, so it goes while the environment is
    // still intact.
    silence.reset();
    for (Environment* child : children)
        child->parent = nullptr;
    if (parent != nullptr) std::erase(parent->children, this);
}

std::int32_t Environment::maxBlockSize() const {
    return kMaxBlockSize;
}

void Environment::addBlockSizeListener(DynamicMaxBlockSizeListener&) {}

void Environment::removeBlockSizeListener(DynamicMaxBlockSizeListener&) {}

void Environment::advanceChildrenTick() {
    for (Environment* child : children)
        child->advanceTick();
}

void Environment::renderProcessList(std::int32_t count) {
    // By index: a render may activate or retire a producer, which shifts the list but never reallocates.
    for (std::size_t i = 0; i < processed.size(); ++i) {
        Producer& producer = *processed[i];
        // Producers of priority 0 get a feedback pass each time; the others render here only if
        // their renderedTick is not the current one.
        if (producer.priority == 0)
            producer.renderNow(count, kRenderFeedback);
        else if (producer.renderedTick != currentTick)
            producer.renderNow(count, kRenderUnpulled);
    }
}

void Environment::advanceChildren(std::int32_t count, std::int32_t flags) {
    for (Environment* child : children)
        child->advance(count, flags);
}

// kResetTimeOnly moves just resetTime, here and in the children. kResetAll calls reset on the
// producers, the other modes resetIfActive, and kResetActiveHere stops before the children.
void Environment::reset(std::int32_t mode) {
    resetTime = samplesDone;
    if (mode != kResetTimeOnly) {
        fullResetTime = samplesDone;
        for (Producer* producer : resettable) {
            if (mode == kResetAll)
                producer->reset();
            else
                producer->resetIfActive();
        }
        if (mode == kResetActiveHere) return;
    }
    for (Environment* child : children)
        child->reset(mode);
}

bool Environment::setSampleRate(float newRate) {
    if (!std::isfinite(newRate) || newRate <= 0.0f) return false;
    const float old = rate;
    rate = newRate;
    // Done before the comparison, so even a change too small to cause resets reaches the children:
    // 48000 with a factor of 2 gives 96000.
    for (Environment* child : children)
        child->setSampleRate(static_cast<float>(child->rateFactor) * newRate);
    if (std::fabs(newRate - old) <= kNoChange) return true;
    resetTime = fullResetTime = samplesDone;
    for (Producer* producer : resettable)
        producer->reset();
    for (Environment* child : children)
        child->reset(kResetAll);
    sampleRateChanged.fire(this);
    return true;
}

void Environment::beginTeardown() {
    tearingDown = true;
    for (Environment* child : children)
        child->beginTeardown();
}

// Makes room ahead of time so that joining either list later does not allocate. With 4 reserved
// and a capacity of 4, the need for 5 grows it to 8. The count rises last, so a failed allocation
// leaves it unchanged.
void Environment::reserveProducer() {
    const std::size_t needed = static_cast<std::size_t>(reservedProducers) + 1;
    // Doubling keeps a graph of many nodes from copying its lists once per node.
    if (processed.capacity() < needed) processed.reserve(std::max(needed, processed.capacity() * 2));
    if (resettable.capacity() < needed) resettable.reserve(std::max(needed, resettable.capacity() * 2));
    ++reservedProducers;
}

bool Environment::addToProcessList(Producer& producer, std::int32_t priority) {
    if (processed.size() >= processed.capacity() ||
        processed.size() >= static_cast<std::size_t>(reservedProducers) ||
        std::find(processed.begin(), processed.end(), &producer) != processed.end())
        return false;
    // The order is priority 0, then 1, then the rest: with A leading and C ordinary, adding B at
    // priority 1 gives A, B, C. leadingProducers marks where the first group ends.
    if (priority == 0) {
        processed.insert(processed.begin(), &producer);
        ++leadingProducers;
    } else if (priority == 1) {
        processed.insert(processed.begin() + leadingProducers, &producer);
    } else {
        processed.push_back(&producer);
    }
    return true;
}

bool Environment::removeFromProcessList(Producer& producer) {
    const auto it = std::find(processed.begin(), processed.end(), &producer);
    if (it == processed.end()) return false;
    // Must run before erase, which invalidates the iterator.
    if (it - processed.begin() < leadingProducers) --leadingProducers;
    processed.erase(it);
    return true;
}

bool Environment::addToResetList(Producer& producer) {
    if (resettable.size() >= resettable.capacity() ||
        resettable.size() >= static_cast<std::size_t>(reservedProducers) ||
        std::find(resettable.begin(), resettable.end(), &producer) != resettable.end())
        return false;
    resettable.push_back(&producer);
    return true;
}

bool Environment::removeFromResetList(Producer& producer) {
    return eraseFrom(resettable, producer);
}

void Environment::addRestCounter(RestCounter& counter) {
    if (std::find(restCounters.begin(), restCounters.end(), &counter) == restCounters.end())
        restCounters.push_back(&counter);
}

void Environment::removeRestCounter(RestCounter& counter) {
    std::erase(restCounters, &counter);
}

void Environment::settleRestCounters() {
    // Nodes and the values they count go in any order once the processor is being deleted.
    if (tearingDown) return;
    for (RestCounter* counter : restCounters)
        counter->settleRests();
}

bool Environment::addChild(Environment& child, std::int32_t factor) {
    if (factor < 1 || &child == this || child.parent != nullptr) return false;
    // An ancestor taken as a child would close a loop, and the recursive calls down the tree would
    // never return.
    for (const Environment* above = this; above != nullptr; above = above->parent)
        if (above == &child) return false;
    children.push_back(&child);
    child.parent = this;
    child.rateFactor = factor;
    child.setSampleRate(static_cast<float>(factor) * rate);
    return true;
}

} // namespace wave
