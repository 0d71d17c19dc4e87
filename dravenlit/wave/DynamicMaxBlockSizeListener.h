#pragma once

namespace wave {

/** Told when the environment's maximum block size changes, so that it can resize its storage. The
    environments of this system never change it; the operation exists for blocks and delay rings alike. */
class DynamicMaxBlockSizeListener {
public:
    virtual ~DynamicMaxBlockSizeListener() = default;
    /** Resizes to the environment's current maximum block size. Off the audio thread. */
    virtual void maxBlockSizeChanged() = 0;
};

} // namespace wave
