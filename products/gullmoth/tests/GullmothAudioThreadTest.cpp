/*
 * Runs fifty blocks of 512 samples through the plug-in's C interface under a probe that counts
 * allocations, locks and system calls. The buffers, the event list and one finished learn are set
 * up before the probed lambda, which swaps one pointer per block and calls in. Afterwards the MIDI
 * must have taken effect too, so the run can't pass by doing nothing.
 */
#include "products/gullmoth/tests/GullmothTesting.h"

#include "RealTimeProbe.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <vector>

namespace {

using gullmoth::testing::Instance;
using P = GullmothParameters;
using vst2::testing::ScriptedHost;

// The echo, its MIDI control changes and learn run on the audio thread without allocating, locking or calling
// the system; the event list and buffers are made before.
TEST(GullmothAudioThread, processesAndTakesControlChangesWithoutAllocatingLockingOrCallingTheSystem) {
    ScriptedHost host;
    Instance fx;
    fx.effect->toggleMidiLearn(P::kDelay);
    fx.controlChanges({{1, 0}, {1, 0}});
    std::vector<float> in(512), left(512), right(512);
    for (std::size_t i = 0; i < in.size(); ++i)
        in[i] = 0.3f * std::sin(0.05f * static_cast<float>(i));
    VstMidiEvent midi[3] = {};
    VstEvents* events = nullptr;
    // Raw bytes, because the list ends in a pointer array: three more pointers leave room whatever
    // length the struct declares.
    std::vector<char> list(sizeof(VstEvents) + 3 * sizeof(VstEvent*));
    events = reinterpret_cast<VstEvents*>(list.data());
    events->numEvents = 3;
    const int data[3][3] = {{0xB0, 1, 90}, {0xB3, 5, 20}, {0x90, 60, 100}};
    for (int i = 0; i < 3; ++i) {
        midi[i].type = kVstMidiType;
        midi[i].byteSize = sizeof(VstMidiEvent);
        for (int b = 0; b < 3; ++b)
            midi[i].midiData[b] = static_cast<char>(data[i][b]);
        events->events[i] = reinterpret_cast<VstEvent*>(&midi[i]);
    }
    AEffect* e = fx.record();
    fx.effect->toggleMidiLearn(P::kRepeat); // learn waits: the audio thread completes it
    const realtime::Report report = realtime::runAsAudioThread(
        [&] {
            float* ins[2] = {in.data(), in.data()};
            float* outs[2] = {left.data(), right.data()};
            for (int block = 0; block < 50; ++block) {
                // Even blocks carry controllers 1 and 5 and the note; odd ones carry controller 5
                // twice in a row, then the note.
                events->events[0] = reinterpret_cast<VstEvent*>(&midi[block % 2 == 0 ? 0 : 1]);
                e->dispatcher(e, effProcessEvents, 0, 0, events, 0.0f);
                e->processReplacing(e, ins, outs, 512);
            }
        },
        std::chrono::seconds(30));
    EXPECT_EQ(report.allocations, 0u);
    EXPECT_EQ(report.locks, 0u);
    // The count means something only where the probe could trap system calls.
    if (report.systemCallsTrapped) {
        EXPECT_EQ(report.systemCalls, 0u) << "first: " << report.firstSystemCall;
    }
    EXPECT_EQ(fx.effect->controllerOf(P::kRepeat), 5) << "the learn ran there";
    // Controller 1, bound to Delay before the run, sends 90 in the even blocks.
    EXPECT_FLOAT_EQ(fx.get(P::kDelay), 90.0f / 127.0f);
}

} // namespace
