// The analysis display's frame allocates nothing: each render step (a new decay image, live spectra taken in,
// the morph, the combination, both blurs and the colour mapping) run on a probed thread.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "DisplayFixture.h"
#include "RealTimeProbe.h"

namespace display_frame_test {

using namespace display_testing;

struct FrameCase {
    bool newResponse;
    bool liveSpectra;
    bool live;
    const char* catches;
};
constexpr FrameCase kFrames[] = {
    {true, true, true, "a new decay image and new columns of the live history"},
    {false, true, true, "the live intake alone"},
    {false, false, true, "the combination and both blurs without new spectra"},
    {true, false, false, "the decay image without live analysis"},
};

TEST(RealtimeAudioDisplayFrame, rendersEachStepWithoutAllocating) {
    constexpr float kRate = 44100.0f;
    for (const FrameCase& c : kFrames) {
        SCOPED_TRACE(c.catches);
        Display display(160, 64, kRate);
        display.control->setBlurWidth(4.5f);
        // Set before the configuration, which wakes no worker: the steps below are the test's alone.
        display.control->setActive(c.live);
        display.configure(kRate);
        display.control->setLength(1.0f);
        display.control->renderStep(); // the first decay image and the first frame
        if (c.newResponse) display.impulse.publish(std::vector<float>(20000, 0.01f));
        std::int32_t phase = 0;
        if (c.liveSpectra) {
            // One hop at a time: a block fed while the analyser's worker reads its ring is dropped.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            while (display.realtime.waitingCount() < 3 && std::chrono::steady_clock::now() < deadline) {
                const std::int32_t waiting = display.realtime.waitingCount();
                feedTone(display.realtime, 1000.0f, kRate, display.realtime.hop(), phase);
                while (display.realtime.waitingCount() == waiting &&
                       std::chrono::steady_clock::now() < deadline)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            ASSERT_EQ(display.realtime.waitingCount(), 3);
        }
        const std::uint32_t before = display.control->frameCount();
        const realtime::Report report =
            realtime::runAsAudioThread([&] { display.control->renderStep(); }, std::chrono::seconds(10));
        EXPECT_EQ(report.allocations, 0u);
        EXPECT_EQ(display.control->frameCount(), before + 1) << "the step rendered its frame";
        if (c.liveSpectra) {
            EXPECT_EQ(display.realtime.waitingCount(), 0) << "and took every spectrum in";
        }
    }
}

} // namespace display_frame_test
