/*
 * A test source that plays the caller's vector once, carrying its position from one pull to the
 * next, and gives zeros after the end or when the vector is empty.
 */
#pragma once

#include "dravenlit/wave/Environment.h"
#include "dravenlit/wave/Source.h"

#include <cstddef>
#include <cstdint>
#include <vector>

/** Presents the next samples of a signal as its block. */
class SignalSource : public wave::Source {
public:
    explicit SignalSource(wave::Environment& env) : Source(env, 0) {}
    std::vector<float> signal;
    std::size_t position = 0;

protected:
    void render(wave::BasicBlock<float>* block, std::int32_t count, std::int32_t) override {
        for (std::int32_t i = 0; i < count; ++i)
            (*block)[i] = position < signal.size() ? signal[position++] : 0.0f;
    }
};
