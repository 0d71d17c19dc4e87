#pragma once

#include "dravenlit/wave/DelayFilterBase.h"

namespace wave {

/** Outputs its input delayed by the current delay of its ring. */
class DelayFilter : public DelayFilterBase {
public:
    using DelayFilterBase::DelayFilterBase;

protected:
    void process(float* out, std::int32_t count) override;
};

} // namespace wave
