// The plug-in interface's own cost per host block: processReplacing of InterfaceVST around an instrument that
// only walks its events, beside the bare call of the same instrument on the same blocks, at 48 kHz, with 0, 1
// and 16 parameter changes queued before each block. The host answers from a fixed transport record.
#include "bench/common/ProcessorMain.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "kv70/framework/interface/IInstrument.h"
#include "kv70/framework/interface/InterfaceVST.h"

namespace {

using namespace Zh::Trel;

VstTimeInfo transport{};

VstIntPtr fixedHost(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float) {
    switch (opcode) {
    case audioMasterGetTime: return reinterpret_cast<VstIntPtr>(&transport);
    case audioMasterGetCurrentProcessLevel: return kVstProcessLevelRealtime;
    default: return 0;
    }
}

class WalkingInstrument : public IInstrument {
public:
    using IInstrument::IInstrument;
    void process() override {
        EventList& list = owningInterface()->blockEvents();
        const InstrumentEvent* cursor = nullptr;
        std::int32_t next = -1;
        std::uint32_t frame = 0;
        InstrumentEvent event;
        for (;;) {
            if (list.nextAt(cursor, frame, event, next)) {
                sum += event.value();
                continue;
            }
            if (next < 0) break;
            frame = static_cast<std::uint32_t>(next);
        }
        outputBuses().block(0).channel(0)[0] = sum;
    }
    void setSampleRate(std::uint32_t) override {}
    void suspend() override {}
    float sum = 0.0f;
};

struct Rig {
    explicit Rig(std::int32_t frames) : effect(&fixedHost, 1, 15, 2, 2), buffers(4, std::vector<float>(4096)) {
        transport.tempo = 120.0;
        transport.flags = kVstTempoValid;
        instrument = new WalkingInstrument(&effect, 15);
        effect.setInstrument(instrument);
        effect.init();
        effect.setSampleRate(48000.0f);
        effect.setBlockSize(frames);
        effect.resume();
        for (std::size_t c = 0; c < 2; ++c) {
            inputs[c] = buffers[c].data();
            outputs[c] = buffers[2 + c].data();
        }
    }
    InterfaceVST effect;
    WalkingInstrument* instrument = nullptr;
    std::vector<std::vector<float>> buffers;
    float* inputs[2] = {};
    float* outputs[2] = {};
};

void hostBlock(benchmark::State& state) {
    const auto frames = static_cast<std::int32_t>(state.range(0));
    const auto changes = static_cast<std::int32_t>(state.range(1));
    Rig rig(frames);
    for (auto _ : state) {
        for (std::int32_t i = 0; i < changes; ++i)
            rig.effect.setParameter(i % 15, 0.5f);
        rig.effect.processReplacing(rig.inputs, rig.outputs, frames);
        benchmark::ClobberMemory();
    }
    state.counters["events"] = static_cast<double>(changes);
}

void bareInstrument(benchmark::State& state) {
    const auto frames = static_cast<std::int32_t>(state.range(0));
    Rig rig(frames);
    rig.effect.processReplacing(rig.inputs, rig.outputs, frames); // attaches the buffers once
    for (auto _ : state) {
        rig.instrument->process();
        benchmark::ClobberMemory();
    }
}

// The fastest of repeated runs, next to the mean: other work on a shared machine only ever slows a run down.
double fastest(const std::vector<double>& times) {
    return *std::min_element(times.begin(), times.end());
}

BENCHMARK(bareInstrument)->ArgsProduct({{32, 64, 128, 300, 512, 4096}, {0}})->ComputeStatistics("min", fastest);
BENCHMARK(hostBlock)->ArgsProduct({{32, 64, 128, 300, 512, 4096}, {0, 1, 16}})->ComputeStatistics("min", fastest);

} // namespace

int main(int argc, char** argv) {
    return benchmain::run(argc, argv);
}
