/*
 * Runs the SSE cross-fade and its scalar reference on equal input and demands identical samples
 * and gains, with no tolerance. Each buffer is padded to a whole group of four, and the padding is
 * compared too because the kernels work in groups. Guard values behind the padding show writes
 * past the end.
 */
#include "kv70/framework/component/FadeKernels.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include <gtest/gtest.h>

namespace Zh::DSP {
namespace {

// Two whole groups of guard floats, so the allocation stays a multiple of 16 bytes and is not
// empty for 0 frames.
constexpr std::int32_t kGuard = 8;
constexpr float kGuardValue = 12345.0f;

/** A 16-byte aligned buffer of count frames padded to a group, with guard floats behind. */
struct Channel {
    explicit Channel(std::int32_t frames)
        : padded((frames + 3) / 4 * 4),
          data(static_cast<float*>(std::aligned_alloc(16, static_cast<std::size_t>(padded + kGuard) * 4))) {
        for (std::int32_t i = 0; i < padded + kGuard; ++i)
            data[i] = i < padded ? std::sin(0.37f * static_cast<float>(i)) : kGuardValue;
    }
    ~Channel() { std::free(data); }
    // A copy would hold the same pointer, and both destructors would free it.
    Channel(const Channel&) = delete;
    Channel& operator=(const Channel&) = delete;
    // Must stay declared before data, whose initialiser uses it: members are initialised in
    // declaration order.
    std::int32_t padded;
    float* data;
};

TEST(FadeKernels, theSseCrossFadeMatchesItsScalarReference) {
    // Covers no frames, less than a group, an exact group and one more, and both sides of 256; 257
    // frames pad to 260.
    for (const std::int32_t frames : {0, 1, 3, 4, 5, 255, 256, 257, 4099}) {
        SCOPED_TRACE(frames);
        Channel left(frames), right(frames), dryLeft(frames), dryRight(frames);
        Channel refLeft(frames), refRight(frames);
        for (std::int32_t i = 0; i < left.padded; ++i) {
            dryLeft.data[i] = 0.5f * left.data[i] + 0.1f;
            dryRight.data[i] = -dryLeft.data[i];
            right.data[i] = refRight.data[i] = 0.25f - left.data[i];
        }
        // The lanes form one ramp of 0.0001 per frame, so each lane grows by 0.0004 per group:
        // frame 0 has 0.1 and frame 4 has 0.1004.
        alignas(16) float gains[4] = {0.1f, 0.1001f, 0.1002f, 0.1003f};
        alignas(16) float refGains[4] = {0.1f, 0.1001f, 0.1002f, 0.1003f};
        alignas(16) const float increments[4] = {0.0004f, 0.0004f, 0.0004f, 0.0004f};
        sse::crossFade(left.data, right.data, dryLeft.data, dryRight.data, frames, gains, increments);
        scalar::crossFade(refLeft.data, refRight.data, dryLeft.data, dryRight.data, frames, refGains, increments);
        for (std::int32_t i = 0; i < left.padded + kGuard; ++i) {
            ASSERT_EQ(left.data[i], refLeft.data[i]) << i;
            ASSERT_EQ(right.data[i], refRight.data[i]) << i;
        }
        // Comparing the two results is not enough here, since both kernels could overrun in the
        // same way.
        for (std::int32_t i = left.padded; i < left.padded + kGuard; ++i)
            ASSERT_EQ(left.data[i], kGuardValue) << "past the padded end";
        for (int lane = 0; lane < 4; ++lane)
            EXPECT_EQ(gains[lane], refGains[lane]);
    }
}

} // namespace
} // namespace Zh::DSP
