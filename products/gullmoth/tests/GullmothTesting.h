#pragma once

// What the Gullmoth tests share: an instance under the scripted host, and the Delay values of times.
#include "platform/vst2/testing/HostedEffect.h"
#include "products/gullmoth/GullmothReverbEffect.h"

namespace gullmoth::testing {

using Instance = vst2::testing::HostedEffect<GullmothReverbEffect>;

/** The normalised Delay of a time in ms. */
inline float delayValue(float ms) {
    return (ms - 4.0f) / 146.0f;
}

} // namespace gullmoth::testing
