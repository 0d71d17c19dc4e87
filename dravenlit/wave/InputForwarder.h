#pragma once

#include "dravenlit/wave/Producer.h"

#include <cstdint>

namespace wave {

/** Passes another producer through unchanged: its block and its constant flag, no copy. The owner keeps the
    forwarded producer's pointer in a place of its own and may exchange it there (while not processing). */
class InputForwarder : public Producer {
public:
    /** forwarded: the place that holds the forwarded producer's pointer; it outlives the forwarder. A null
        place or pointer forwards silence. */
    InputForwarder(Environment& env, Producer* const* forwarded)
        : Producer(env, kNoOwnBlock), place(forwarded) {}

protected:
    void render(BasicBlock<float>* block, std::int32_t count, std::int32_t flags) override;

private:
    Producer* const* place;
};

} // namespace wave
