#pragma once

#include "dravenlit/wave/Producer.h"

namespace wave {

/** A producer without a single input (a mixer of many, a parameter value). Same life and threads as any
    producer. */
class Source : public Producer {
public:
    using Producer::Producer;
};

} // namespace wave
