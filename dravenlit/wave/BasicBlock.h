#pragma once

#include "dravenlit/wave/AlignedBuffer.h"
#include "dravenlit/wave/DynamicMaxBlockSizeListener.h"

namespace wave {

class Environment;

/** One chunk's worth of samples: an aligned buffer of the environment's maximum block size, padded so that
    four-sample kernels stay inside it. Registered with its environment for size changes; a block embedded in
    another object is made without an environment and sized by its owner. Made and deleted off the audio
    thread; written on it by the node that owns it. */
template <class T> class BasicBlock : public DynamicMaxBlockSizeListener, public AlignedBuffer<T> {
public:
    /** env may be null: the block then starts empty and is not registered. Throws std::bad_alloc. */
    explicit BasicBlock(Environment* env);
    ~BasicBlock() override;
    BasicBlock(const BasicBlock&) = delete;
    BasicBlock& operator=(const BasicBlock&) = delete;

    void maxBlockSizeChanged() override;

private:
    Environment* environment;
};

extern template class BasicBlock<float>;
extern template class BasicBlock<double>;

} // namespace wave
