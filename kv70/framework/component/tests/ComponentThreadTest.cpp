// Three threads over one component: the host posts parameter values, the audio thread takes them up between
// blocks, processes and switches the effect with fades, and the interface thread polls change bits, values
// and a meter as the controls do. Built for ThreadSanitizer, which reports any unguarded exchange.
#include <array>
#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "kv70/framework/component/tests/TestComponent.h"

namespace Qaln::COMP::testing {
namespace {

// Automation can arrive from the audio thread's sets and the interface thread's pick-ups alike, so
// the count is atomic; the test reads it after joining both threads.
class CountingHostLink : public HostLink {
public:
    void automate(std::int32_t, float, std::int32_t) override { automations.fetch_add(1); }
    void parametersChanged(std::int32_t) override {}
    std::atomic<int> automations{0};
};

TEST(ComponentThreads, hostAudioAndInterfaceThreadsShareParametersSafely) {
    constexpr int kBlocks = 4000;
    // Bounds the wait for the poller: if it sees too few changes, the loop still ends and the
    // expectation on seen fails instead of the test hanging.
    constexpr int kMostBlocks = 4000000;
    constexpr int kSeen = 50;
    constexpr std::int32_t kFrames = 128;
    CountingHostLink host;
    TestComponent component([](ComponentAudioBase& a) {
        a.createFloatParameter(new FloatAdaptor, name("Gain"), name("gain"), nullptr, true, true);
        a.createIntParameter(new IntAdaptor(0.0f, 3.0f), name("Mode"), name("mode"), nullptr, true, true);
        a.createBoolParameter(new BoolAdaptor, name("Switch"), name("switch"), nullptr, true, true);
        a.createFloatParameter(new MeterAdaptor, name("Meter"), name("meter"), nullptr, false, true);
    });
    ASSERT_TRUE(component.init({&host}));
    // The list of changed parameters is a plain vector, and both the audio and interface threads
    // can cause changes, so recording must be off before they start.
    component.testAudio().recordChanges = false;
    component.setSampleRate(44100.0f, kFrames);
    component.activate(false);
    const auto& parameters = component.audio()->parameters();
    std::array<std::uint32_t, 4> bits{};
    // The bits are taken before any thread starts; from then on the array is only read and needs
    // no guard.
    for (std::size_t i = 0; i < bits.size(); ++i)
        bits[i] = parameters[i]->allocateListenerBit();

    // The host's side of the event queue: one slot per parameter, -1 when empty.
    std::array<std::atomic<float>, 3> posted{};
    // Zero is a valid normalized value, so the slots must be emptied by hand before the threads
    // start, or the audio thread would take three posts of 0.
    for (auto& slot : posted)
        slot = -1.0f;
    std::atomic<bool> done{false};
    std::atomic<int> seen{0};
    std::atomic<int> ready{0};

    std::thread hostThread([&] {
        ready.fetch_add(1);
        for (int i = 0; !done.load(); ++i) {
            // The slot cycles by 3 and the value by 100, which share no factor, so each slot gets
            // the whole range from 0 to 1: i = 99 posts 1.0 to slot 0, i = 199 posts 1.0 to slot
            // 1. A post not yet taken is overwritten, so the latest wins.
            posted[static_cast<std::size_t>(i % 3)].store(static_cast<float>(i % 100) / 99.0f);
            std::this_thread::yield();
        }
    });
    std::thread interfaceThread([&] {
        ready.fetch_add(1);
        while (!done.load()) {
            for (std::size_t i = 0; i < bits.size(); ++i) {
                parameters[i]->pickUpValue();
                if (parameters[i]->takeChangeBit(bits[i]))
                    seen.fetch_add(1);
                const float v = parameters[i]->normalizedValue();
                // The range must hold even when the read falls in the middle of a set or a pick-up
                // on the other thread.
                EXPECT_TRUE(v >= 0.0f && v <= 1.0f);
                (void)parameters[i]->asFloat();
            }
            (void)component.isInactive();
        }
    });
    std::thread audioThread([&] {
        alignas(16) float left[kFrames] = {};
        alignas(16) float right[kFrames] = {};
        float* channels[2] = {left, right};
        // Without this wait the audio thread could run many blocks before the others are
        // scheduled, and little would overlap.
        while (ready.load() < 2)
            std::this_thread::yield();
        // At least kBlocks, and on until the poller has seen changes (bounded).
        for (int block = 0; (block < kBlocks || seen.load() < kSeen) && block < kMostBlocks; ++block) {
            for (std::size_t i = 0; i < posted.size(); ++i) {
                // Taking the value and emptying the slot is one atomic step; a separate load and
                // store could wipe out a value posted between them.
                const float value = posted[i].exchange(-1.0f);
                if (value >= 0.0f)
                    parameters[i]->setNormalizedValue(value);
            }
            // Slot 5 is what the meter's adaptor reads. It takes another value each block, 0 to
            // 0.9, so the poller has changes to find even when the host posts nothing.
            component.dsp().core().values[5] = static_cast<float>(block % 10) * 0.1f;
            // Blocks 0, 100, 200 start a fade-out and blocks 50, 150, 250 a fade-in. At 44100 Hz
            // and 128 frames a fade takes 7 blocks, so it is over well before the next switch.
            if (block % 50 == 0)
                block % 100 == 0 ? component.deactivate(true) : component.activate(true);
            component.audio()->process(kFrames, channels);
            component.audio()->tick();
        }
        // Ends the loops of the other two threads, which is why this thread is joined first.
        done = true;
    });
    audioThread.join();
    hostThread.join();
    interfaceThread.join();
    EXPECT_GE(seen.load(), kSeen);
    EXPECT_GT(host.automations.load(), 0);
}

// Changes come from a second thread while this one replaces the main form. The form's count is a
// plain int, so marks may reach it on this thread alone, through takeHeaderUpdateMark.
TEST(ComponentThreads, hostAutomationWhileTheInterfaceThreadRemakesTheMainFormLeavesTheFormsToIt) {
    constexpr int kRemakes = 300;
    FormComponent component([](ComponentAudioBase& a) {
        a.createFloatParameter(new FloatAdaptor, name("Gain"), name("gain"), nullptr, true, true);
    });
    ASSERT_TRUE(component.init({nullptr}));
    component.testAudio().recordChanges = false;
    int container = 0;
    component.setFormMode(Component::kMainForm, &container);
    ParameterBase& gain = *component.audio()->parameters()[0];
    std::atomic<bool> done{false};
    std::atomic<int> changes{0};
    std::thread automation([&] {
        // The second condition forces at least one change even if all remakes finish before this
        // thread first runs; otherwise no mark might be left to take.
        for (int i = 0; !done.load() || changes.load() == 0; ++i) {
            gain.setNormalizedValue(static_cast<float>(i % 100) / 99.0f);
            changes.fetch_add(1);
        }
    });
    int taken = 0;
    for (int i = 0; i < kRemakes; ++i) {
        ASSERT_TRUE(component.createMainForm(&container));
        component.setChangeReported(false);
        if (component.takeHeaderUpdateMark())
            ++taken;
        std::this_thread::yield();
    }
    done = true;
    automation.join();
    // A change made after the loop's last take leaves its mark pending, so one more take is needed
    // once the other thread has stopped.
    if (component.takeHeaderUpdateMark())
        ++taken;
    EXPECT_GT(taken, 0);
    EXPECT_EQ(component.marks, taken) << "every mark reached a form on this thread";
}

} // namespace
} // namespace Qaln::COMP::testing
