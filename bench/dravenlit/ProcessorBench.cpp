// The processor base's cost per host block: splitting into chunks, the bypass stage and draining the
// parameter queue, around an empty graph and a small one (gains and a mix per channel), at host blocks of 32,
// 256 and 1024 samples, with and without parameter changes queued before every block. The baseline in the
// same run drives the same small graph by hand, chunk by chunk, without the processor.
#include "dravenlit/core/FloatPluginParameter.h"
#include "dravenlit/plugin/GenericPluginProcessor.h"
#include "dravenlit/wave/Environment.h"
#include "dravenlit/wave/Filter.h"
#include "dravenlit/wave/FloatParameterBus.h"
#include "dravenlit/wave/Input.h"
#include "dravenlit/wave/Source.h"

#include <benchmark/benchmark.h>
#include <xmmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

namespace {

constexpr std::int32_t kChannels = 2;
constexpr std::int32_t kChangesPerBlock = 8;

/** out = in × a smoothed gain. */
class Gain : public wave::Filter {
public:
    explicit Gain(wave::Environment& env) : Filter(env), gain(env, 1.0f) {
        gain.parameter().setRange(0.0f, 2.0f);
    }
    FloatParameterBus gain;

protected:
    void process(const wave::BasicBlock<float>& in, wave::BasicBlock<float>& out, std::int32_t count,
                 std::int32_t) override {
        const wave::BasicBlock<float>& g = gain.producer().pull(count);
        for (std::int32_t i = 0; i < count; ++i)
            out[i] = in[i] * g[i];
    }
};

/** out = a + b × a smoothed balance. */
class Mix : public wave::Source {
public:
    Mix(wave::Environment& env, wave::Producer& first, wave::Producer& second)
        : Source(env, 0), balance(env, 0.5f), a(first), b(second) {}
    FloatParameterBus balance;

protected:
    void render(wave::BasicBlock<float>* block, std::int32_t count, std::int32_t) override {
        const wave::BasicBlock<float>& x = a.pull(count);
        const wave::BasicBlock<float>& y = b.pull(count);
        const wave::BasicBlock<float>& w = balance.producer().pull(count);
        for (std::int32_t i = 0; i < count; ++i)
            (*block)[i] = x[i] + y[i] * w[i];
    }

private:
    wave::Producer& a;
    wave::Producer& b;
};

/** input → gain → mix with the input → gain: four nodes and three smoothed values per channel. */
struct SmallGraph {
    SmallGraph(wave::Environment& env, wave::Producer& input) : pre(env), mix(env, pre, input), post(env) {
        pre.setInput(&input);
        post.setInput(&mix);
    }
    Gain pre;
    Mix mix;
    Gain post;
};

class SmallChannel : public GenericPluginProcessor::Channel {
public:
    explicit SmallChannel(GenericPluginProcessor& owner)
        : Channel(owner), graph(owner.environment(), mainInput) {
        output = &graph.post;
    }
    SmallGraph graph;
};

/** A stereo product whose channels hold either no graph or the small one. */
class BenchProcessor : public GenericPluginProcessor {
public:
    explicit BenchProcessor(bool withGraph)
        : GenericPluginProcessor(1), preGain(*this, "Pre"), balance(*this, "Balance"),
          postGain(*this, "Post") {
        for (FloatPluginParameter* p : {&preGain, &balance, &postGain})
            p->setRange(0.0f, 2.0f, 1.0f);
        for (std::int32_t i = 0; i < kChannels; ++i) {
            if (withGraph) {
                auto channel = std::make_unique<SmallChannel>(*this);
                preGain.addListener(channel->graph.pre.gain);
                balance.addListener(channel->graph.mix.balance);
                postGain.addListener(channel->graph.post.gain);
                addChannel(std::move(channel));
            } else {
                addChannel(std::make_unique<Channel>(*this));
            }
        }
        initialize();
    }
    ~BenchProcessor() override { teardown(); }

    FloatPluginParameter preGain;
    FloatPluginParameter balance;
    FloatPluginParameter postGain;
};

struct Buffers {
    explicit Buffers(std::int32_t frames)
        : in(kChannels, std::vector<float>(static_cast<std::size_t>(frames))),
          out(kChannels, std::vector<float>(static_cast<std::size_t>(frames))) {
        for (std::int32_t c = 0; c < kChannels; ++c) {
            for (std::int32_t k = 0; k < frames; ++k)
                in[static_cast<std::size_t>(c)][static_cast<std::size_t>(k)] =
                    std::sin(0.01f * static_cast<float>(k));
            inputs.push_back(in[static_cast<std::size_t>(c)].data());
            outputs.push_back(out[static_cast<std::size_t>(c)].data());
        }
    }
    std::vector<std::vector<float>> in;
    std::vector<std::vector<float>> out;
    std::vector<const float*> inputs;
    std::vector<float*> outputs;
};

/** range(0): host block; range(1): parameter changes queued before each block. */
void processorBlocks(benchmark::State& state, bool withGraph) {
    const auto frames = static_cast<std::int32_t>(state.range(0));
    const auto changes = static_cast<std::int32_t>(state.range(1));
    BenchProcessor processor(withGraph);
    Buffers buffers(frames);
    std::int32_t step = 0;
    for (auto _ : state) {
        for (std::int32_t i = 0; i < changes; ++i) {
            // Values that differ every time, so that no change is swallowed as none.
            processor.preGain.setValue(0.5f + 0.001f * static_cast<float>(step++ % 1000),
                                       GenericPluginBase::kFromHost);
        }
        processor.process(buffers.inputs.data(), kChannels, buffers.outputs.data(), kChannels, frames,
                          nullptr);
        benchmark::DoNotOptimize(buffers.out[0][0]);
    }
    state.SetItemsProcessed(state.iterations() * frames);
}

void BM_ProcessorEmptyGraph(benchmark::State& state) {
    processorBlocks(state, false);
}

void BM_ProcessorSmallGraph(benchmark::State& state) {
    processorBlocks(state, true);
}

/** The baseline: the same small graph pulled chunk by chunk by hand, no processor around it. */
void BM_SmallGraphByHand(benchmark::State& state) {
    const auto frames = static_cast<std::int32_t>(state.range(0));
    const auto changes = static_cast<std::int32_t>(state.range(1));
    wave::Environment env;
    std::vector<std::unique_ptr<wave::Input>> inputs;
    std::vector<std::unique_ptr<SmallGraph>> graphs;
    for (std::int32_t c = 0; c < kChannels; ++c) {
        inputs.push_back(std::make_unique<wave::Input>(env));
        graphs.push_back(std::make_unique<SmallGraph>(env, *inputs.back()));
    }
    Buffers buffers(frames);
    // The processor runs every block with this word; the baseline does too.
    const std::uint32_t hostWord = _mm_getcsr();
    _mm_setcsr(GenericPluginProcessor::kAudioControlWord);
    std::int32_t step = 0;
    for (auto _ : state) {
        for (std::int32_t i = 0; i < changes; ++i) {
            const float value = 0.5f + 0.001f * static_cast<float>(step++ % 1000);
            for (const auto& graph : graphs)
                graph->pre.gain.assign(value);
        }
        for (std::int32_t c = 0; c < kChannels; ++c)
            inputs[static_cast<std::size_t>(c)]->setSource(buffers.inputs[static_cast<std::size_t>(c)],
                                                           frames);
        for (std::int32_t p = 0; p < frames;) {
            const std::int32_t n = std::min(frames - p, env.maxBlockSize());
            env.advanceTick();
            for (std::int32_t c = 0; c < kChannels; ++c) {
                const float* wet = graphs[static_cast<std::size_t>(c)]->post.pull(n).data();
                std::copy(wet, wet + n, buffers.outputs[static_cast<std::size_t>(c)] + p);
            }
            env.advance(n, 0);
            p += n;
        }
        benchmark::DoNotOptimize(buffers.out[0][0]);
    }
    _mm_setcsr(hostWord);
    state.SetItemsProcessed(state.iterations() * frames);
}

void blockArguments(benchmark::internal::Benchmark* benchmark) {
    for (const std::int64_t frames : {32, 256, 1024})
        for (const std::int64_t changes : {std::int64_t{0}, std::int64_t{kChangesPerBlock}})
            benchmark->Args({frames, changes});
    benchmark->ArgNames({"block", "changes"});
}

} // namespace

BENCHMARK(BM_ProcessorEmptyGraph)->Apply(blockArguments);
BENCHMARK(BM_ProcessorSmallGraph)->Apply(blockArguments);
BENCHMARK(BM_SmallGraphByHand)->Apply(blockArguments);

BENCHMARK_MAIN();
