#pragma once

#include "dravenlit/wave/FilterBase.h"

namespace wave {

/** A single-input node that turns its input's block into its own, chunk by chunk. Has its own block. */
class Filter : public FilterBase {
public:
    explicit Filter(Environment& env) : FilterBase(env, 0) {}

protected:
    /** Pulls the input and hands its block to process. */
    void render(BasicBlock<float>* block, std::int32_t count, std::int32_t flags) override;
    /** count samples, 1 to maxBlockSize; out is the own block, which may instead be left unused by
        passing another block on with setOutput. */
    virtual void process(const BasicBlock<float>& in, BasicBlock<float>& out, std::int32_t count,
                         std::int32_t flags) = 0;
};

} // namespace wave
