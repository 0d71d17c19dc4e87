#include "products/kel-m/BandCompander.h"

#include "dravenlit/wave/Environment.h"

#include <algorithm>

namespace {

constexpr float kLowestEdge = 3.321928f;   // log2 10 Hz
constexpr float kHighestEdge = 14.872675f; // log2 30000 Hz

} // namespace

BandCompander::Follower::Follower(wave::Environment& env) : attackTime(env, 0.0f), releaseTime(env, 0.0f) {
    attackTime.parameter().setRange(0.0f, 1.0f);
    releaseTime.parameter().setRange(0.0f, 10.0f);
}

void BandCompander::Follower::run(const float* in, float* out, std::int32_t count, float) {
    if (out != nullptr && out != in) std::copy(in, in + count, out);
}

double BandCompander::Follower::Coefficient::at(float, float) {
    return value;
}

BandCompander::BandCompander(wave::Environment& env)
    : Filter(env), upperFrequency(this, kLowestEdge, kHighestEdge, kHighestEdge), knee(env, 0.0f),
      lowerFrequency(this, kLowestEdge, kHighestEdge, kLowestEdge), ratio(env, 100.0f), threshold(env, 0.0f),
      peakEnvelope(env), reacquireEnvelope(env), fastSmoother(env), slowEnvelope(env), outputSmoother(env),
      scratch(&env) {
    joinResetList();
}

void BandCompander::reset() {}

void BandCompander::propertyChanged(AbstractProperty&) {}

void BandCompander::restartReacquisition() {}

void BandCompander::process(const wave::BasicBlock<float>&, wave::BasicBlock<float>& out, std::int32_t count,
                            std::int32_t) {
    std::fill(out.data(), out.data() + count, 0.0f);
}

void BandCompander::updateTimes() {}
