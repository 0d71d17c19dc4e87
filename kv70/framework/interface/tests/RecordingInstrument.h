/*
 * Stands in for a real instrument and keeps a trace that a test reads afterwards. Each process
 * call drains the owning interface's event list, fills the output buses and notes the frame count,
 * while the other overrides log their arguments or bump counters. The layout vectors given at
 * construction override what the base class reports per bus. Recorded events pile up over
 * successive blocks until forgetEvents rewinds the store.
 */
#pragma once

// An instrument that records what reaches it, for the interface's tests. Its process writes every output
// channel with kProcessedValue (plus the input's first channel when there is one) and copies the block's
// events into a fixed store, so that it allocates nothing on the audio thread.
#include <xmmintrin.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

#include "kv70/framework/interface/IInstrument.h"
#include "kv70/framework/interface/InterfaceBase.h"

namespace trel_test {

inline constexpr float kProcessedValue = 0.25f;

class RecordingInstrument : public Zh::Trel::IInstrument {
public:
    struct ParameterCall {
        std::int32_t index;
        float value;
        std::int32_t mode;
    };
    static constexpr std::size_t kEventCapacity = 65536;

    explicit RecordingInstrument(Zh::Trel::InterfaceBase* base, std::vector<std::int32_t> inputLayouts = {},
                                 std::vector<std::int32_t> outputLayouts = {})
        : IInstrument(base, 15), inputs(std::move(inputLayouts)), outputs(std::move(outputLayouts)) {}

    void process() override {
        // Counted on entry: a count of 1 says that the block has begun, not that its outputs are
        // written.
        ++processCalls;
        // Reads the SSE control and status register as it stands inside the call, so a test can
        // check the rounding and denormal modes under which the instrument runs.
        controlWordInside = _mm_getcsr();
        Zh::Trel::EventList& list = owningInterface()->blockEvents();
        // nextAt hands out one event per call while some are due at the given frame. When it
        // returns false, next names the frame to go on from, or is negative at the end. Two events
        // at frame 0 and one at 64 give two copies, a move to 64, a third copy and the end.
        const Zh::Trel::InstrumentEvent* cursor = nullptr;
        std::int32_t next = -1;
        std::uint32_t frame = 0;
        Zh::Trel::InstrumentEvent event;
        for (;;) {
            if (list.nextAt(cursor, frame, event, next)) {
                // A full store drops the event but the loop still drains the list, so it ends as
                // usual.
                if (eventCount < kEventCapacity) events[eventCount++].copyBody(event);
                continue;
            }
            if (next < 0) break;
            frame = static_cast<std::uint32_t>(next);
        }
        Zh::Trel::BusList& out = outputBuses();
        Zh::Trel::BusList& in = inputBuses();
        // Without an input bus, or with a null first channel, the input counts as silence.
        const float* source = in.count() > 0 ? in.block(0).channel(0) : nullptr;
        for (std::uint32_t b = 0; b < out.count(); ++b) {
            Zh::Trel::AudioBlock& block = out.block(b);
            for (std::uint32_t c = 0; c < block.channelCount(); ++c) {
                float* samples = block.channel(c);
                if (samples == nullptr) continue;
                for (std::uint32_t i = 0; i < block.frameCount(); ++i)
                    samples[i] = kProcessedValue + (source != nullptr ? source[i] : 0.0f);
            }
        }
        lastFrames = out.frames;
    }
    void setSampleRate(std::uint32_t rate) override { sampleRates.push_back(rate); }
    void suspend() override { ++suspendCalls; }
    void setOffline(bool isOffline) override { offlineCalls.push_back(isOffline); }
    void setParameter(std::int32_t index, float value, std::int32_t mode) override {
        parameterCalls.push_back({index, value, mode});
    }
    std::int32_t latency() override { return latencyFrames; }
    bool getInputBusInfo(std::int32_t bus, Zh::Trel::BusInfo& info) override {
        const bool answer = IInstrument::getInputBusInfo(bus, info);
        // The cast turns a negative bus into a huge index, so this one comparison refuses both
        // ends. Buses beyond the vector keep the base class's layout code, and the answer is the
        // base's in either case.
        if (static_cast<std::size_t>(bus) < inputs.size()) info.layoutCode = inputs[static_cast<std::size_t>(bus)];
        return answer;
    }
    bool getOutputBusInfo(std::int32_t bus, Zh::Trel::BusInfo& info) override {
        const bool answer = IInstrument::getOutputBusInfo(bus, info);
        if (static_cast<std::size_t>(bus) < outputs.size())
            info.layoutCode = outputs[static_cast<std::size_t>(bus)];
        return answer;
    }

    std::vector<Zh::Trel::InstrumentEvent> recordedEvents() const {
        std::vector<Zh::Trel::InstrumentEvent> copies(eventCount);
        for (std::size_t i = 0; i < eventCount; ++i)
            copies[i].copyBody(events[i]);
        return copies;
    }
    // Only the count goes back to 0; the old entries stay in place until they are overwritten.
    void forgetEvents() { eventCount = 0; }

    std::vector<std::int32_t> inputs;
    std::vector<std::int32_t> outputs;
    // The store is part of the object, which makes an instance too big to put on a thread's stack
    // lightly.
    std::array<Zh::Trel::InstrumentEvent, kEventCapacity> events{};
    std::size_t eventCount = 0;
    // Atomic so that a test may poll it while another thread runs process; the other records have
    // no such protection.
    std::atomic<int> processCalls{0};
    unsigned controlWordInside = 0;
    std::uint32_t lastFrames = 0;
    std::vector<std::uint32_t> sampleRates;
    int suspendCalls = 0;
    std::vector<bool> offlineCalls;
    std::vector<ParameterCall> parameterCalls;
    std::int32_t latencyFrames = 0;
};

} // namespace trel_test
