// The processor as a host drives it: blocks of every size on an audio thread of their own, with parameter
// changes, MIDI, bypass switches and latency changes arriving from an interface thread at the same time. The
// audio thread must allocate nothing, take no lock and make no system call.
#include "dravenlit/plugin/ControllerMapping.h"
#include "dravenlit/plugin/GenericPluginProcessor.h"

#include "RealTimeProbe.h"
#include "TestProcessor.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <thread>

using testproduct::HostBuffers;
using testproduct::midiEvent;
using testproduct::RecordingProcessorAdapter;
using testproduct::Settings;
using testproduct::TestProcessor;

namespace {

constexpr auto kLimit = std::chrono::seconds(20);
constexpr int kBlocks = 600;

/** Half of an interface: moves parameters, sends MIDI and changes the latency while the audio thread runs,
    a fixed number of times (every wait in the test is bounded by the audio thread's limit). */
void interfaceThread(TestProcessor& processor, std::atomic<bool>& audioStarted) {
    while (!audioStarted.load(std::memory_order_acquire))
        std::this_thread::yield();
    for (int i = 0; i < 3000; ++i) {
        processor.gain.setValue(static_cast<float>(i % 20) * 0.1f, GenericPluginBase::kFromHost);
        if (i % 7 == 0) processor.queueMidiEvent(midiEvent(0x90, 60, 100, i % 300));
        if (i % 500 == 0) processor.setLatency(100 + i);
        if (i % 250 == 0) {
            processor.beginChange();
            processor.bypassSwitch.setValue(static_cast<float>((i / 250) % 2), GenericPluginBase::kFromHost);
            processor.allChanged();
            processor.endChange();
        }
    }
}

} // namespace

TEST(ProcessorAudioThread, allocatesNothingTakesNoLockAndMakesNoSystemCall) {
    Settings settings;
    settings.latency = 64;
    settings.tail = 3000;
    TestProcessor processor(settings);
    RecordingProcessorAdapter adapter;
    processor.setAdapter(&adapter);
    processor.controllerMap()->set(7, processor.gain.index());
    HostBuffers buffers(2, 2, 1024);
    std::atomic<bool> audioStarted{false};

    const auto audio = [&] {
        audioStarted.store(true, std::memory_order_release);
        const std::int32_t sizes[] = {32, 256, 1024, 100, 1, 777};
        for (int block = 0; block < kBlocks; ++block) {
            const std::int32_t frames = sizes[block % 6];
            for (auto& channel : buffers.in)
                for (std::int32_t k = 0; k < frames; ++k)
                    channel[static_cast<std::size_t>(k)] =
                        std::sin(0.01f * static_cast<float>(block * 1024 + k));
            // The audio thread's own traffic: controller-made changes, notes, a host bypass, silence, setup.
            processor.queueMidiEvent(midiEvent(0xB0, 7, static_cast<std::uint8_t>(block % 128), frames / 2));
            processor.queueMidiEvent(midiEvent(0x80, 60, 0, frames - 1));
            if (block % 50 == 0)
                processor.setBypass(block % 100 == 0, GenericPluginProcessor::kBypassFromHost);
            if (block == 300) GenericPluginProcessor::setSetupMode(2);
            if (block == 301) GenericPluginProcessor::setSetupMode(0);
            std::int32_t flags = block % 40 < 20 ? GenericPluginProcessor::kInputSilent : 0;
            processor.setTransport(120.0, 0.0f);
            processor.process(buffers.inputs(), buffers.inputCount(), buffers.outputs(),
                              buffers.outputCount(), frames, &flags);
        }
    };

    std::thread interface(interfaceThread, std::ref(processor), std::ref(audioStarted));
    const realtime::Report report = realtime::runAsAudioThread(audio, kLimit);
    interface.join();

    EXPECT_EQ(report.allocations, 0u);
    EXPECT_EQ(report.locks, 0u);
    if (report.systemCallsTrapped) {
        EXPECT_EQ(report.systemCalls, 0u) << "first system call: " << report.firstSystemCall;
    } else {
        GTEST_LOG_(WARNING)
            << "system calls could not be trapped here; only allocations and locks were counted";
    }
    EXPECT_GT(processor.chunks.count, 0u);
    EXPECT_GT(adapter.messages.count, 0u);
    EXPECT_GT(processor.notes.count, 0u);
}

TEST(ProcessorAudioThread, aChangeTheFullQueueDroppedIsResentWithoutAllocationLockOrSystemCall) {
    // A mapped controller moves the gain while a batch holds the full queue back; the next block resends it.
    TestProcessor processor;
    processor.controllerMap()->set(7, processor.gain.index());
    HostBuffers buffers(2, 2, 64);
    for (auto& channel : buffers.in)
        std::fill(channel.begin(), channel.end(), 1.0f);
    processor.beginChange();
    for (int i = 0; i < 70000; ++i)
        processor.gain.setValue(i % 2 == 0 ? 0.1f : 0.2f, GenericPluginBase::kFromHost);
    processor.queueMidiEvent(midiEvent(0xB0, 7, 127, 0));

    const auto audio = [&] {
        processor.process(buffers.inputs(), buffers.inputCount(), buffers.outputs(), buffers.outputCount(),
                          32, nullptr);
        processor.endChange();
        processor.process(buffers.inputs(), buffers.inputCount(), buffers.outputs(), buffers.outputCount(),
                          32, nullptr);
    };
    const realtime::Report report = realtime::runAsAudioThread(audio, kLimit);

    EXPECT_EQ(report.allocations, 0u);
    EXPECT_EQ(report.locks, 0u);
    if (report.systemCallsTrapped) {
        EXPECT_EQ(report.systemCalls, 0u) << "first system call: " << report.firstSystemCall;
    }
    EXPECT_EQ(processor.gain.value(), 2.0f);
    EXPECT_EQ(buffers.out[0][0], 2.0f) << "the controller's change reaches the graph";
}

TEST(ProcessorAudioThread, theProbeSeesAllocationsLocksAndSystemCalls) {
    // The probe is only worth its silence if it would speak.
    std::mutex lock;
    // Through a volatile pointer, so that the compiler cannot drop the pair.
    static void* (*volatile allocate)(std::size_t) = std::malloc;
    const auto offending = [&] {
        std::free(allocate(16));
        const std::lock_guard<std::mutex> guard(lock);
        (void)getpid();
    };
    const realtime::Report report = realtime::runAsAudioThread(offending, kLimit);
    EXPECT_GE(report.allocations, 1u);
    EXPECT_GE(report.locks, 1u);
    if (report.systemCallsTrapped) {
        EXPECT_GE(report.systemCalls, 1u);
    }
}
