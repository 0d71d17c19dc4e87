#pragma once

#include "dravenlit/wave/BasicBlock.h"
#include "dravenlit/wave/Component.h"
#include "dravenlit/wave/Environment.h"

#include <cstdint>
#include <memory>

namespace wave {

/** A node of the pull-model graph with one output. It renders at most once per tick into its own block (or
    hands on another block: an input's, or the environment's zero block), however many consumers pull it.
    Made, wired and deleted while the processor is not processing; pulled, activated and given its priority
    on the audio thread, where none of it allocates. */
class Producer : public Component {
public:
    /** Construction flag: the producer has no own block; its output is always some other block. */
    static constexpr std::int32_t kNoOwnBlock = 1;

    /** Throws std::bad_alloc. */
    Producer(Environment& env, std::int32_t flags);
    virtual ~Producer();
    Producer(const Producer&) = delete;
    Producer& operator=(const Producer&) = delete;

    /** The step every consumer performs on an input: renders it with flags 0 on the first pull of a tick
        (count samples, 1 to maxBlockSize), then answers its output block for this tick. */
    const BasicBlock<float>& pull(std::int32_t count);

    virtual void produce(BasicBlock<float>* block, std::int32_t count, std::int32_t flags);
    /** Does nothing by default. */
    virtual void reset();

    /** Leaving or rejoining the process list follows the state; rejoining resets a resettable producer.
        Pulling ignores it: an inactive producer that is pulled still renders. */
    void setActive(bool on);
    /** 0 front (feedback writers), 1 after the leading priority-0 group, anything else at the back. Registers
        the producer: from now on it is in the process list while it is active. */
    void setProcessPriority(std::int32_t priority);
    void resetIfActive();

    /** The output of the current tick (the zero block before the first render). */
    const BasicBlock<float>& outputBlock() const { return *output; }
    /** Every sample of the output holds the same value in this chunk: a consumer may read the first only. */
    bool isConstant() const { return constant; }
    bool isActive() const { return active; }
    bool isRegistered() const { return registered; }
    bool isResettable() const { return resettable; }
    std::int32_t processPriority() const { return priority; }
    std::int32_t lastTick() const { return renderedTick; }

protected:
    /** block is the own block, null for a producer without one. Inputs are pulled from here, not earlier. */
    virtual void render(BasicBlock<float>* block, std::int32_t count, std::int32_t flags) = 0;

    /** Makes block the output of this tick (a passed-through input block or the zero block). */
    void setOutput(const BasicBlock<float>& block) { output = &block; }
    void setConstant(bool isSame) { constant = isSame; }
    /** Makes block this tick's output and marks the producer rendered in this tick. */
    void complete(const BasicBlock<float>& block) {
        output = &block;
        renderedTick = environment.tick();
    }
    /** Joins the environment's reset list; called by constructors of nodes reset with the environment. */
    void joinResetList();
    BasicBlock<float>* ownBlock() { return own.get(); }

private:
    friend class Environment;

    // The process list and pull share this step: the own block becomes the output, then the node renders.
    void renderNow(std::int32_t count, std::int32_t flags);
    void leaveProcessList();

    std::unique_ptr<BasicBlock<float>> own;
    std::int32_t priority = 0;
    bool constant = false;
    bool active = true;
    bool registered = false;
    bool resettable = false;
    std::int32_t renderedTick = 0;
    const BasicBlock<float>* output;
};

// Inline: every consumer pulls each input in every chunk, and after the first pull only this check remains.
inline const BasicBlock<float>& Producer::pull(std::int32_t count) {
    if (renderedTick != environment.tick()) renderNow(count, Environment::kRenderPulled);
    return *output;
}

} // namespace wave
