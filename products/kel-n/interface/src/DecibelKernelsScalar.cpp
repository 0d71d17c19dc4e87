/*
 * Converts decibels to linear gain one value at a time, as e to the power dB times ln 10 / 20. The
 * exponent is split into a whole power of two, built from float bits, and a small rest for a
 * polynomial.
 */
#include "products/kel-n/interface/DecibelKernels.h"

#include "DecibelKernelConstants.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

namespace reverb::scalar {

using namespace decibel_kernel;

void decibelsToGain(const float* source, float* destination, int count) {
    for (int i = 0; i < count; ++i) {
        const float y = std::clamp(source[i] * kNepersPerDecibel, -kExponentLimit, kExponentLimit);
        // At the lower clamp the rounding may land one below -127; the exponent field stays at 0 there.
        const float n = std::max(std::floor(y * kLog2E + 0.5f), kLowestExponent);
        float r = y - n * kLn2High;
        // Added, because kLn2High is slightly more than ln 2.
        r = r + n * kLn2Low;
        const float z = r * r;
        float p = kP0;
        p = p * r + kP1;
        p = p * r + kP2;
        p = p * r + kP3;
        p = p * r + kP4;
        p = p * r + kP5;
        const float e = p * z + r + 1.0f;
        // For 6 dB n is 1, so the field 128 gives 2.0, and e is about 0.998.
        const auto field = static_cast<std::uint32_t>(static_cast<std::int32_t>(n) + 127) << 23;
        destination[i] = e * std::bit_cast<float>(field);
    }
}

} // namespace reverb::scalar
