#pragma once

#include "dravenlit/wave/Environment.h"
#include "dravenlit/wave/Source.h"

#include <cstdint>
#include <vector>

/** Signals that show what a node did: a ramp (sample n holds n, so a delayed read gives its delay away), an
    impulse, a constant, and noise within ±value (where every rounding of an interpolation shows). Nothing allocates once built. */
class TestSignal : public wave::Source {
public:
    enum class Kind { ramp, impulse, constant, noise };
    TestSignal(wave::Environment& env, Kind signalKind, float signalValue = 1.0f)
        : Source(env, 0), kind(signalKind), value(signalValue) {}

protected:
    void render(wave::BasicBlock<float>* block, std::int32_t count, std::int32_t) override {
        for (std::int32_t i = 0; i < count; ++i, ++n) {
            switch (kind) {
            case Kind::ramp: (*block)[i] = static_cast<float>(n); break;
            case Kind::impulse: (*block)[i] = n == 0 ? value : 0.0f; break;
            case Kind::constant: (*block)[i] = value; break;
            case Kind::noise:
                seed = seed * 1664525u + 1013904223u;
                (*block)[i] = value * (static_cast<float>(seed >> 8) * (1.0f / 8388608.0f) - 1.0f);
                break;
            }
        }
        setConstant(kind == Kind::constant);
    }

private:
    Kind kind;
    float value;
    std::int64_t n = 0;
    std::uint32_t seed = 1;
};

/** Runs blocks of count samples through the graph and collects what producer gave. */
template <class Node> std::vector<float> runBlocks(wave::Environment& env, Node& node, std::int32_t blocks,
                                                   std::int32_t count) {
    std::vector<float> out;
    for (std::int32_t b = 0; b < blocks; ++b) {
        env.advanceTick();
        const wave::BasicBlock<float>& block = node.pull(count);
        out.insert(out.end(), block.data(), block.data() + count);
        env.advance(count, 0);
    }
    return out;
}
