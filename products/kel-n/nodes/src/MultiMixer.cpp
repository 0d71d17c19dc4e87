/*
 * Mixes several inputs into a number of output channels, with a gain for each input and channel.
 * Connections are stored as runs starting at a channel's slot; after a change, the next renderAll
 * expands them into tables holding one row of kMaxInputs entries per channel, then packs out the
 * gaps. Each chunk first pulls the connected producers, then gathers every channel's audible terms
 * and mixes them. Steady gains go through a shared batch, while a channel with a ramping gain
 * takes renderChannel. Silent and unit-gain cases forward an existing block instead of mixing.
 */
#include "products/kel-n/nodes/MultiMixer.h"

#include "dravenlit/wave/Environment.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace {

constexpr float kNoChange = 1.1920929e-7f;

#if defined(__SSE2__)
// Blocks are 32-byte aligned and padded to eight floats: eight samples a step, the same products and sums in
// the same order as the four-wide path, so either gives the same output.
[[gnu::target("avx"), gnu::always_inline]] inline void mixConstantAvx(const float* const* x, const float* c,
                                                                    std::int32_t used, float* out,
                                                                    std::int32_t count) {
    // Rounding up writes past count into the padding: 100 samples become 104, done as three steps
    // of 32 and one of 8. Needs at least one term, as x[0] is read without a test.
    const std::int32_t n = (count + 7) & ~7;
    std::int32_t i = 0;
    for (; i + 32 <= n; i += 32) {
        const __m256 g0 = _mm256_broadcast_ss(c);
        __m256 v0 = _mm256_mul_ps(_mm256_load_ps(x[0] + i), g0);
        __m256 v1 = _mm256_mul_ps(_mm256_load_ps(x[0] + i + 8), g0);
        __m256 v2 = _mm256_mul_ps(_mm256_load_ps(x[0] + i + 16), g0);
        __m256 v3 = _mm256_mul_ps(_mm256_load_ps(x[0] + i + 24), g0);
        // The sums begin with the first term's product rather than zero, and the other terms
        // follow in input order.
        for (std::int32_t j = 1; j < used; ++j) {
            const float* xj = x[j] + i;
            const __m256 g = _mm256_broadcast_ss(c + j);
            v0 = _mm256_add_ps(_mm256_mul_ps(_mm256_load_ps(xj), g), v0);
            v1 = _mm256_add_ps(_mm256_mul_ps(_mm256_load_ps(xj + 8), g), v1);
            v2 = _mm256_add_ps(_mm256_mul_ps(_mm256_load_ps(xj + 16), g), v2);
            v3 = _mm256_add_ps(_mm256_mul_ps(_mm256_load_ps(xj + 24), g), v3);
        }
        _mm256_store_ps(out + i, v0);
        _mm256_store_ps(out + i + 8, v1);
        _mm256_store_ps(out + i + 16, v2);
        _mm256_store_ps(out + i + 24, v3);
    }
    for (; i < n; i += 8) {
        __m256 v = _mm256_mul_ps(_mm256_load_ps(x[0] + i), _mm256_broadcast_ss(c));
        for (std::int32_t j = 1; j < used; ++j)
            v = _mm256_add_ps(_mm256_mul_ps(_mm256_load_ps(x[j] + i), _mm256_broadcast_ss(c + j)), v);
        _mm256_store_ps(out + i, v);
    }
}

[[gnu::target("avx")]] void mixOneAvx(const float* const* x, const float* c, std::int32_t used, float* out,
                                      std::int32_t count) {
    mixConstantAvx(x, c, used, out, count);
    // Clears the upper register halves, so that SSE code running afterwards pays no penalty for
    // mixing the two instruction sets.
    _mm256_zeroupper();
}

// Mix m sums terms ends[m - 1] (0 for the first) to ends[m] into outs[m]; one call for a whole chunk.
[[gnu::target("avx")]] void mixManyAvx(float* const* outs, const std::int32_t* ends, std::int32_t mixCount,
                                       const float* const* x, const float* c, std::int32_t count) {
    // With ends of 2 and 5, the first mix sums terms 0 and 1 and the second sums terms 2, 3 and 4.
    // Each mix needs at least one term.
    std::int32_t first = 0;
    for (std::int32_t m = 0; m < mixCount; ++m) {
        mixConstantAvx(x + first, c + first, ends[m] - first, outs[m], count);
        first = ends[m];
    }
    _mm256_zeroupper();
}

// Asked once at start-up. Only the functions marked with the AVX target use those instructions, so
// they must be called behind this test.
const bool kHasAvx = __builtin_cpu_supports("avx");
#endif

} // namespace

// Blocks are padded for the rounding. Each sum is kept in a register until it is stored.
void MultiMixer::mixTerms(const Term* terms, std::int32_t used, float* out, std::int32_t count) {
    const std::int32_t n = (count + 3) & ~3;
#if defined(__SSE2__)
    // Decides the path: when each gain is constant, a term needs just one factor for the whole
    // chunk. A single ramping gain sends the whole mix through the four-sample loop, which chooses
    // per term.
    bool isAllConstant = true;
    for (std::int32_t j = 0; j < used; ++j)
        isAllConstant = isAllConstant && terms[j].isGainConstant;
    if (isAllConstant && kHasAvx) {
        // Sized for the most inputs a mixer can hold, so used must lie between 1 and kMaxInputs.
        const float* x[MultiMixer::kMaxInputs];
        float c[MultiMixer::kMaxInputs];
        for (std::int32_t j = 0; j < used; ++j) {
            x[j] = terms[j].x;
            c[j] = terms[j].c;
        }
        mixOneAvx(x, c, used, out, count);
        return;
    }
    // Filled for ramping terms too, which keeps the index equal to the term's; the loop below
    // reads their g instead.
    __m128 constants[MultiMixer::kMaxInputs];
    for (std::int32_t j = 0; j < used; ++j)
        constants[j] = _mm_set1_ps(terms[j].c);
    // Four registers of sums per step: the terms' loop runs once per sixteen samples.
    std::int32_t i = 0;
    if (isAllConstant) {
        for (; i + 16 <= n; i += 16) {
            __m128 v0 = _mm_mul_ps(_mm_load_ps(terms[0].x + i), constants[0]);
            __m128 v1 = _mm_mul_ps(_mm_load_ps(terms[0].x + i + 4), constants[0]);
            __m128 v2 = _mm_mul_ps(_mm_load_ps(terms[0].x + i + 8), constants[0]);
            __m128 v3 = _mm_mul_ps(_mm_load_ps(terms[0].x + i + 12), constants[0]);
            for (std::int32_t j = 1; j < used; ++j) {
                const float* x = terms[j].x + i;
                const __m128 g = constants[j];
                v0 = _mm_add_ps(_mm_mul_ps(_mm_load_ps(x), g), v0);
                v1 = _mm_add_ps(_mm_mul_ps(_mm_load_ps(x + 4), g), v1);
                v2 = _mm_add_ps(_mm_mul_ps(_mm_load_ps(x + 8), g), v2);
                v3 = _mm_add_ps(_mm_mul_ps(_mm_load_ps(x + 12), g), v3);
            }
            _mm_store_ps(out + i, v0);
            _mm_store_ps(out + i + 4, v1);
            _mm_store_ps(out + i + 8, v2);
            _mm_store_ps(out + i + 12, v3);
        }
    }
    // Finishes what the sixteen-sample steps left. With a ramping gain those steps were skipped,
    // so this loop does the whole chunk from sample 0.
    for (; i < n; i += 4) {
        __m128 v = _mm_mul_ps(_mm_load_ps(terms[0].x + i),
                              terms[0].isGainConstant ? constants[0] : _mm_load_ps(terms[0].g + i));
        for (std::int32_t j = 1; j < used; ++j) {
            const __m128 g = terms[j].isGainConstant ? constants[j] : _mm_load_ps(terms[j].g + i);
            v = _mm_add_ps(_mm_mul_ps(_mm_load_ps(terms[j].x + i), g), v);
        }
        _mm_store_ps(out + i, v);
    }
#else
    for (std::int32_t i = 0; i < n; ++i) {
        float v = terms[0].x[i] * (terms[0].isGainConstant ? terms[0].c : terms[0].g[i]);
        for (std::int32_t j = 1; j < used; ++j)
            v = terms[j].x[i] * (terms[j].isGainConstant ? terms[j].c : terms[j].g[i]) + v;
        out[i] = v;
    }
#endif
}

namespace {

// Cache-line aligned, so that the fields a chunk reads of each gain span as few lines as they can.
constexpr std::align_val_t kGainAlignment{64};

} // namespace

// The gains sit side by side in raw aligned storage and are built in place one by one. gainCount
// tells how many are finished, which is what releaseGains needs to take down a partly built row.
MultiMixer::InputRecord::InputRecord(wave::Environment& env, std::int32_t channels)
    : slots(static_cast<std::size_t>(channels)) {
    void* raw = ::operator new(sizeof(FloatParameterSource) * static_cast<std::size_t>(channels), kGainAlignment);
    gains = static_cast<FloatParameterSource*>(raw);
    try {
        for (; gainCount < channels; ++gainCount) {
            FloatParameterSource* gain = new (gains + gainCount) FloatParameterSource(env, 1.0f);
            gain->parameter().setRange(-1.0f, 1.0f);
        }
    } catch (...) {
        // A constructor that throws does not get its destructor run, so the finished gains and the
        // storage must be released here.
        releaseGains();
        throw;
    }
}

MultiMixer::InputRecord::~InputRecord() {
    releaseGains();
}

// Destroys the gains last to first and then frees the storage with the aligned form of delete that
// matches its allocation. Running it again does no harm, as the count is then 0 and the pointer
// null.
void MultiMixer::InputRecord::releaseGains() noexcept {
    while (gainCount > 0)
        gains[--gainCount].~FloatParameterSource();
    ::operator delete(static_cast<void*>(gains), kGainAlignment);
    gains = nullptr;
}

MultiMixer::MultiMixer(wave::Environment& env, std::int32_t channelCount)
    : MultiProducer(env), channels(std::max(channelCount, 1)) {
    createOutputs(channels);
    // Tables are laid out by channel, with input j of channel k at k x kMaxInputs + j. They get
    // their full size here, so the render can fill them without allocating.
    const auto n = static_cast<std::size_t>(channels) * kMaxInputs;
    gainTable.assign(n, nullptr);
    producerTable.assign(n, nullptr);
    // At most one run per channel and input.
    pullList.reserve(n);
    termInputs.assign(n, nullptr);
    termGains.assign(n, nullptr);
    termCounts.assign(static_cast<std::size_t>(channels), 0);
    mixInputs.assign(n, nullptr);
    mixGains.assign(n, 0.0f);
    mixOutputs.assign(static_cast<std::size_t>(channels), nullptr);
    mixEnds.assign(static_cast<std::size_t>(channels), 0);
}

MultiMixer::~MultiMixer() = default;

std::int32_t MultiMixer::addInput() {
    const auto had = static_cast<std::int32_t>(inputs.size());
    // The list and the count stay equal: a seventeenth input is refused, not added beside the count.
    if (had >= kMaxInputs) return -1;
    // Setting the property is what creates the record, through propertyChanged. The size is
    // checked afterwards, so a count that did not take effect answers -1 instead of an index with
    // no record behind it.
    inputCount.set(had + 1);
    return static_cast<std::int32_t>(inputs.size()) == had + 1 ? had : -1;
}

void MultiMixer::propertyChanged(AbstractProperty& property) {
    if (&property != &inputCount) return;
    const auto wanted = static_cast<std::size_t>(inputCount.get());
    // Shrinking drops the highest inputs with their connections and gains; growing appends empty
    // ones and leaves the others as they are.
    if (wanted < inputs.size()) {
        inputs.resize(wanted);
    } else {
        inputs.reserve(wanted);
        while (inputs.size() < wanted)
            inputs.push_back(std::make_unique<InputRecord>(environment, channels));
    }
    // The whole table is rebuilt, since entries of dropped inputs would point to destroyed gains.
    // The packed gain table holds the same pointers, hence the stale mark below.
    std::fill(gainTable.begin(), gainTable.end(), nullptr);
    for (std::size_t j = 0; j < inputs.size(); ++j)
        for (std::size_t k = 0; k < static_cast<std::size_t>(channels); ++k)
            gainTable[k * kMaxInputs + j] = &inputs[j]->gains[k];
    isMapStale = true;
}

// Connects a run of a source's outputs. The size of count is how many times the outputs are
// repeated over successive channels, and a negative count lays them out in reverse. Null, an empty
// source or a count of 0 is refused, so this does not clear a slot.
bool MultiMixer::connect(std::int32_t input, std::int32_t channel, wave::MultiProducer* source, std::int32_t count) {
    if (input < 0 || input >= inputRecords() || channel < 0 || channel >= channels) return false;
    if (source == nullptr || source->outputCount() == 0 || count == 0) return false;
    inputs[static_cast<std::size_t>(input)]->slots[static_cast<std::size_t>(channel)] = {source, nullptr, count};
    isMapStale = true;
    return true;
}

// Here count is the number of successive channels that hear the one producer. It must fit in the
// channels left: with 4 channels, a run from channel 2 can cover at most 2.
bool MultiMixer::connect(std::int32_t input, std::int32_t channel, wave::Producer* producer, std::int32_t count) {
    if (input < 0 || input >= inputRecords() || channel < 0 || channel >= channels) return false;
    if (producer == nullptr || count <= 0 || count > channels - channel) return false;
    inputs[static_cast<std::size_t>(input)]->slots[static_cast<std::size_t>(channel)] = {nullptr, producer, count};
    isMapStale = true;
    return true;
}

// Answers null for an index out of range. Each record keeps its place in memory while inputs are
// added, so the pointer stays valid until its input is removed or the mixer is destroyed.
FloatParameterSource* MultiMixer::gain(std::int32_t input, std::int32_t channel) {
    if (input < 0 || input >= inputRecords() || channel < 0 || channel >= channels) return nullptr;
    return &inputs[static_cast<std::size_t>(input)]->gains[channel];
}

const MultiMixer::Connection* MultiMixer::connection(std::int32_t input, std::int32_t channel) const {
    if (input < 0 || input >= inputRecords() || channel < 0 || channel >= channels) return nullptr;
    return &inputs[static_cast<std::size_t>(input)]->slots[static_cast<std::size_t>(channel)];
}

// Expands the runs of input j into its column of the producer table and notes in pullList what has
// to be pulled. A slot inside an earlier run is passed over, because c jumps to the end of that
// run.
void MultiMixer::map(std::int32_t j) {
    const InputRecord& record = *inputs[static_cast<std::size_t>(j)];
    wave::Producer** producers = producerTable.data() + j;
    const auto at = [producers](std::int32_t channel) -> wave::Producer*& {
        return producers[static_cast<std::size_t>(channel) * kMaxInputs];
    };
    std::int32_t c = 0;
    while (c < channels) {
        const Connection& slot = record.slots[static_cast<std::size_t>(c)];
        if (slot.source != nullptr && slot.source->outputCount() > 0 && slot.count != 0) {
            wave::MultiProducer& source = *slot.source;
            // The first output renders all of them.
            pullList.push_back(&source.output(0));
            const std::int32_t e = source.outputCount();
            for (std::int32_t r = std::abs(slot.count); r > 0 && c < channels; --r) {
                // A repeat is cut at the last channel. Two outputs with a count of 2 fill channels
                // 0 to 3 as 0, 1, 0, 1; four outputs reversed into three remaining channels give
                // 2, 1, 0.
                const std::int32_t k = std::min(e, channels - c);
                for (std::int32_t q = 0; q < k; ++q)
                    at(c + q) = &source.output(slot.count > 0 ? q : k - 1 - q);
                c += k;
            }
        } else if (slot.producer != nullptr && slot.count > 0) {
            pullList.push_back(slot.producer);
            const std::int32_t end = std::min(c + slot.count, channels);
            for (; c < end; ++c)
                at(c) = slot.producer;
        } else {
            // A channel that no run covers is silent; the gather moves on by one channel.
            at(c) = nullptr;
            ++c;
        }
    }
}

// Renders a channel in which at least one gain is ramping. It works on the unpacked rows, so j is
// the input's index throughout, and it mixes at once instead of joining the batch in renderAll.
// The connected producers must have been pulled before, as only their finished output blocks are
// read here.
void MultiMixer::renderChannel(std::int32_t channel, std::int32_t count, float* out) {
    const auto used = static_cast<std::int32_t>(inputs.size());
    const std::size_t row = static_cast<std::size_t>(channel) * kMaxInputs;
    wave::Producer* const* x = producerTable.data() + row;
    FloatParameterSource* const* gains = gainTable.data() + row;
    // The gain of a channel that no run covers is not heard: it is not rendered either.
    FloatParameterSource* heard[kMaxInputs];
    for (std::int32_t j = 0; j < used; ++j)
        heard[j] = x[j] != nullptr ? gains[j] : nullptr;
    float rest[kMaxInputs];
    // Gains at rest are read once per chunk, all of the channel's at once; only ramping ones render.
    const std::uint32_t resting = FloatParameterSource::restingValues(environment, heard, used, count, rest);
    std::int32_t n = 0;
    bool isSame = true;
    const wave::BasicBlock<float>* passed = nullptr;
    Term terms[kMaxInputs];
    for (std::int32_t j = 0; j < used; ++j) {
        if (x[j] == nullptr) continue;
        float c = rest[j];
        const float* g = nullptr;
        // Bit j of the mask says that input j's gain rests at rest[j]; a gain without its bit must
        // be pulled.
        bool isGainConstant = ((resting >> j) & 1u) != 0;
        if (!isGainConstant) {
            FloatParameterSource& gain = *gains[j];
            g = gain.pull(count).data();
            // A pulled gain may still turn out constant for this chunk. Its first value then
            // stands for the whole chunk, so the silent and unit tests below apply to it as well.
            isGainConstant = gain.isConstant();
            c = g[0];
        }
        // A silent term is dropped before the constancy test, so a changing input at zero gain
        // does not make the output count as changing.
        if (isGainConstant && c == 0.0f) continue;
        isSame = isSame && isGainConstant && x[j]->isConstant();
        // One input at a constant unit gain is passed on as it is.
        if (used == 1 && isGainConstant && std::fabs(c - 1.0f) <= kNoChange) {
            passed = &x[j]->outputBlock();
            continue;
        }
        terms[n++] = {x[j]->outputBlock().data(), g, c, isGainConstant};
    }
    // With no term left the channel gets the shared zero block, and isSame is still true, so it is
    // reported as constant.
    if (passed != nullptr)
        setCurrentBlock(channel, *passed);
    else if (n > 0)
        mixTerms(terms, n, out, count);
    else
        setCurrentBlock(channel, environment.zeroBlock());
    setOutputConstant(channel, isSame);
}

void MultiMixer::renderAll(std::span<wave::BasicBlock<float>* const> blocks, std::int32_t count, std::int32_t) {
    const auto used = static_cast<std::int32_t>(inputs.size());
    if (isMapStale) {
        // The list is refilled from nothing, or producers of earlier connections would go on being
        // pulled.
        pullList.clear();
        for (std::int32_t j = 0; j < used; ++j)
            map(j);
        for (std::size_t row = 0; row < producerTable.size(); row += kMaxInputs) {
            std::int32_t n = 0;
            // Packs each row without its gaps: if inputs 0 and 2 reach a channel, they become
            // terms 0 and 1 and its count is 2. Input order is kept, so sums are formed in the
            // same order as in renderChannel. Only the columns in use are read, as those of
            // removed inputs may still hold old pointers.
            for (std::size_t j = 0; j < static_cast<std::size_t>(used); ++j) {
                if (producerTable[row + j] == nullptr) continue;
                termInputs[row + static_cast<std::size_t>(n)] = producerTable[row + j];
                termGains[row + static_cast<std::size_t>(n)] = gainTable[row + j];
                ++n;
            }
            termCounts[row / kMaxInputs] = n;
        }
        isMapStale = false;
    }
    // All producers run before any channel is mixed, because the gathering below reads their
    // output blocks directly.
    for (wave::Producer* producer : pullList)
        producer->pull(count);
    // A channel whose gains all rest (the usual case) is gathered here and mixed with the others below, so
    // that the chunk's fixed cost is a few loads per term; one with a ramping gain takes the general step,
    // which gives the same sums in the same order.
    const bool isSingle = used == 1;
    // Held in locals: the stores below could otherwise alias the vectors' own pointers for the compiler.
    const float** const mixX = mixInputs.data();
    float* const mixC = mixGains.data();
    float** const mixOut = mixOutputs.data();
    std::int32_t* const mixEnd = mixEnds.data();
    FloatParameterSource* const* const allGains = termGains.data();
    wave::Producer* const* const allInputs = termInputs.data();
    std::int32_t mixCount = 0;
    std::int32_t termCount = 0;
    for (std::int32_t channel = 0; channel < channels; ++channel) {
        const std::size_t row = static_cast<std::size_t>(channel) * kMaxInputs;
        const std::int32_t n = termCounts[static_cast<std::size_t>(channel)];
        float* out = blocks[static_cast<std::size_t>(channel)]->data();
        float rest[kMaxInputs];
        const std::uint32_t resting =
            FloatParameterSource::restingValues(environment, allGains + row, n, count, rest);
        // Every term must have its bit set: with three terms the mask has to be 7. A channel
        // without terms compares 0 with 0, stays on this path and ends up with the zero block.
        if (resting != (std::uint32_t{1} << n) - 1u) {
            renderChannel(channel, count, out);
            continue;
        }
        wave::Producer* const* x = allInputs + row;
        // Marks where this channel's terms begin in the shared list, so the test below can tell
        // whether it added any.
        const std::int32_t first = termCount;
        bool isSame = true;
        const wave::BasicBlock<float>* passed = nullptr;
        for (std::int32_t t = 0; t < n; ++t) {
            const float c = rest[t];
            if (c == 0.0f) continue;
            isSame = isSame && x[t]->isConstant();
            if (isSingle && std::fabs(c - 1.0f) <= kNoChange) {
                // Forwarding needs a single input, so a forwarded channel has put nothing into the
                // shared list and takes no place in the batch.
                passed = &x[t]->outputBlock();
                continue;
            }
            mixX[termCount] = x[t]->outputBlock().data();
            mixC[termCount] = c;
            ++termCount;
        }
        if (passed != nullptr) {
            setCurrentBlock(channel, *passed);
        } else if (termCount > first) {
            // Only channels that really mix get an entry. With three terms in channel 0, none in
            // channel 1 and two in channel 2, there are two mixes, with ends 3 and 5, writing to
            // the blocks of channels 0 and 2.
            mixOut[mixCount] = out;
            mixEnd[mixCount] = termCount;
            ++mixCount;
        } else {
            setCurrentBlock(channel, environment.zeroBlock());
        }
        setOutputConstant(channel, isSame);
    }
#if defined(__SSE2__)
    if (kHasAvx) {
        mixManyAvx(mixOut, mixEnd, mixCount, mixX, mixC, count);
        return;
    }
#endif
    // Without AVX each mix is turned back into terms for mixTerms. The null gain pointer is not
    // read, because every term is marked as having a constant gain.
    Term terms[kMaxInputs];
    std::int32_t first = 0;
    for (std::int32_t m = 0; m < mixCount; ++m) {
        const std::int32_t end = mixEnd[m];
        for (std::int32_t t = first; t < end; ++t)
            terms[t - first] = {mixX[t], nullptr, mixC[t], true};
        mixTerms(terms, end - first, mixOut[m], count);
        first = end;
    }
}
