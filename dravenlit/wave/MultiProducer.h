#pragma once

#include "dravenlit/wave/Component.h"
#include "dravenlit/wave/Producer.h"

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace wave {

/** A node with several outputs, each a producer of its own that consumers pull. The first output pulled in a
    tick renders all of them at once. Derived constructors create the outputs; wired and deleted while the
    processor is not processing, rendered on the audio thread. */
class MultiProducer : public Component {
public:
    /** The producer that stands for one output of its owner; it has no own block. */
    class Output : public Producer {
    public:
        Output(Environment& env, MultiProducer& multiProducer);
        /** Resets the owner. */
        void reset() override;

    protected:
        void render(BasicBlock<float>* block, std::int32_t count, std::int32_t flags) override;

    private:
        friend class MultiProducer;
        MultiProducer& owner;
    };

    explicit MultiProducer(Environment& env) : Component(env) {}
    virtual ~MultiProducer();
    MultiProducer(const MultiProducer&) = delete;
    MultiProducer& operator=(const MultiProducer&) = delete;

    /** Does nothing by default. */
    virtual void reset();

    std::int32_t outputCount() const { return static_cast<std::int32_t>(outputs.size()); }
    /** index from 0 to outputCount − 1. */
    Output& output(std::int32_t index) { return *outputs[static_cast<std::size_t>(index)]; }

protected:
    /** Makes count outputs, each with an own block; once, from the derived constructor. Throws
        std::bad_alloc; false when the outputs exist already or count is negative. */
    bool createOutputs(std::int32_t count);
    /** blocks: the own block of every output. An output may instead pass another block on through
        setCurrentBlock. */
    virtual void renderAll(std::span<BasicBlock<float>* const> blocks, std::int32_t count,
                           std::int32_t flags) = 0;
    /** Makes block the output index of this tick in place of its own block (no copy). */
    void setCurrentBlock(std::int32_t index, const BasicBlock<float>& block);
    /** Tells the consumers of output index that its block of this tick holds one value throughout. */
    void setOutputConstant(std::int32_t index, bool isSame) {
        outputs[static_cast<std::size_t>(index)]->setConstant(isSame);
    }

private:
    std::vector<std::unique_ptr<BasicBlock<float>>> blockStore;
    std::vector<BasicBlock<float>*> ownBlocks;
    std::vector<std::unique_ptr<Output>> outputs;
    std::vector<const BasicBlock<float>*> currentBlocks;
};

} // namespace wave
