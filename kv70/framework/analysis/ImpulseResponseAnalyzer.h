#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "kv70/framework/analysis/ImpulseResponseAnalyzerBase.h"
#include "kv70/framework/analysis/ThreadWorker.h"
#include "kv70/framework/component/ParameterBase.h"
#include "kv70/framework/interface/SampleRateConverter.h"
#include "kv70/platform/String.h"

namespace Qaln::COMP {

namespace detail {
/** 16-byte aligned zeroed floats, freed with release. */
float* allocateAnalysisFloats(std::int32_t count);
void releaseAnalysisFloats(float* buffer);
/** The C runtime's generator in its own manner: 15-bit values, seeded per instance. */
class RuntimeRandom {
public:
    explicit RuntimeRandom(std::uint32_t seed) : state(seed) {}
    std::int32_t next() {
        state = state * 214013u + 2531011u;
        return static_cast<std::int32_t>((state >> 16) & 0x7fff);
    }

private:
    std::uint32_t state;
};
} // namespace detail

/** Measures the reverb with its current settings: a DSP front of its own renders an impulse on the worker
    "IRAnalyzer", mixes the response to mono, converts it to the host rate and publishes it double-buffered
    for the display. The component's sound parameters are mirrored into it. prepare, setLength, pause and
    parameterChanged come from the interface thread, readResult and hasNewResult from the display's; the host's
    audio thread is never involved. A render runs in pieces with a check between them, so prepare and
    destruction wait at most one piece. */
template <class DSP>
class ImpulseResponseAnalyzer : public ImpulseResponseAnalyzerBase, public ThreadWorker {
public:
    /** Frames the engine renders between two looks at whether the render is still wanted. */
    static constexpr std::int32_t kPieceFrames = 32768;

    /** A sound parameter of the component as the analysis DSP gets it: the engine index its value goes to. */
    class ParamBase {
    public:
        virtual ~ParamBase() = default;
        virtual void applyTo(DSP& dsp) = 0;
        virtual void copyFrom(const ParamBase& other) = 0;
        virtual bool equals(const ParamBase& other) const = 0;
    };

    class Parameter : public ParamBase {
    public:
        Parameter(const Zh::Zbl::String& parameterId, std::int32_t engineIndex)
            : id(parameterId), index(engineIndex) {}
        void applyTo(DSP& dsp) override {
            if (!dirty) return;
            dirty = false;
            dsp.setParameter(index, value);
        }
        void copyFrom(const ParamBase& other) override {
            value = static_cast<const Parameter&>(other).value;
            dirty = true;
        }
        bool equals(const ParamBase& other) const override {
            return value == static_cast<const Parameter&>(other).value;
        }

        Zh::Zbl::String id;
        std::int32_t index;
        bool dirty = false;
        float value = 0.0f;
    };

    ImpulseResponseAnalyzer() : ImpulseResponseAnalyzer(DeferredStart{}) { startWorker(); }
    ~ImpulseResponseAnalyzer() override {
        ready.store(false, std::memory_order_seq_cst);
        stop();
        std::lock_guard guard(resultLock);
        releaseBuffers();
        dsp->shutdown();
    }

    /** The analysis DSP, for the fixed values and tests. */
    DSP& analysisDsp() { return *dsp; }

    void registerParameter(const Zh::Zbl::String& id, std::int32_t engineIndex) {
        std::lock_guard guard(mapLock);
        pending[id] = std::make_unique<Parameter>(id, engineIndex);
        applied[id] = std::make_unique<Parameter>(id, engineIndex);
    }
    /** Sets an engine parameter of the analysis DSP once, directly. */
    void setFixedValue(std::int32_t engineIndex, float value) { dsp->setParameter(engineIndex, value); }

    void parameterChanged(ParameterBase& parameter) {
        {
            std::lock_guard guard(mapLock);
            const auto entry = pending.find(parameter.id());
            if (entry == pending.end()) return;
            Parameter& mirrored = *entry->second;
            mirrored.value = parameter.isFloat()  ? parameter.asFloat()
                             : parameter.isBool() ? (parameter.asBool() ? 1.0f : 0.0f)
                                                  : parameter.normalizedValue();
            mirrored.dirty = true;
        }
        if (ready.load(std::memory_order_acquire) && prepared.load(std::memory_order_acquire) &&
            !paused.load(std::memory_order_acquire))
            wake();
    }

    void prepare(float hostRate, float analysisRate, float minimumSeconds, float maximumSeconds, bool noise,
                 float noiseMilliseconds) {
        ready.store(false, std::memory_order_seq_cst);
        while (busy.load(std::memory_order_seq_cst))
            Zh::Zbl::Thread::sleep(20);
        std::lock_guard guard(resultLock);
        if (prepared.load(std::memory_order_acquire)) {
            releaseBuffers();
            prepared.store(false, std::memory_order_release);
        }
        host = hostRate;
        analysis = analysisRate;
        maximumHost = static_cast<std::int32_t>(hostRate * maximumSeconds);
        minimumHost = static_cast<std::int32_t>(hostRate * minimumSeconds);
        maximumAnalysis = static_cast<std::int32_t>(analysisRate * maximumSeconds);
        if (maximumHost <= 0 || maximumAnalysis <= 0) return;
        resampling = analysisRate != hostRate;
        dsp->prepare(analysisRate, maximumAnalysis, 1);
        dsp->deactivate(false);
        if (resampling) {
            converter.init(analysisRate, hostRate, 1, 2);
            converter.reset();
        }
        allocateBuffers(noise, static_cast<std::int32_t>(analysisRate * noiseMilliseconds * 0.001f));
        // The lengths follow the seconds last asked for at the new rates: asked before the first prepare,
        // they would otherwise stay 0 frames.
        if (askedSeconds > 0.0f) storeLengths(askedSeconds);
        if (analysisLength.load() != 0 && resultFrames.load() != 0) ready.store(true, std::memory_order_release);
        prepared.store(true, std::memory_order_release);
    }

    /** Lengths above the prepared maximum are cut to it. */
    void setLength(float seconds) override {
        {
            std::lock_guard guard(resultLock);
            askedSeconds = seconds;
            storeLengths(seconds);
            requested.store(true, std::memory_order_release);
        }
        if (prepared.load(std::memory_order_acquire) && analysisLength.load() != 0 && resultFrames.load() != 0) {
            ready.store(true, std::memory_order_release);
            if (!paused.load(std::memory_order_acquire)) wake();
        }
    }

    void pause(bool isPaused) override {
        paused.store(isPaused, std::memory_order_release);
        if (!isPaused && ready.load(std::memory_order_acquire) && prepared.load(std::memory_order_acquire)) wake();
    }

    bool hasNewResult() override {
        std::lock_guard guard(resultLock);
        return newResult;
    }

    void readResult(float* destination) override {
        std::lock_guard guard(resultLock);
        const std::int32_t frames = std::min(resultFrames.load(), resampling ? maximumHost : maximumAnalysis);
        if (published != nullptr && frames > 0)
            std::memcpy(destination, published, sizeof(float) * static_cast<std::size_t>(frames));
        newResult = false;
    }

    /** Frames the last published result holds (the length asked when it was rendered). */
    std::int32_t publishedLength() {
        std::lock_guard guard(resultLock);
        return publishedFrames;
    }
    std::int32_t resultLength() override { return resultFrames.load(); }
    std::int32_t maximumLength() override { return maximumHost; }
    std::int32_t minimumLength() override { return minimumHost; }
    std::int32_t analysisFrames() const { return analysisLength.load(); }
    bool isResampling() const { return resampling; }
    bool isReady() const { return ready.load(std::memory_order_acquire); }
    bool isBusy() const { return busy.load(std::memory_order_acquire); }
    /** Renders finished since construction (for tests and the display's statistics). */
    std::int32_t renderCount() const { return renders.load(std::memory_order_acquire); }
    const float* leftExcitation() const { return excitation[0]; }
    const float* rightExcitation() const { return excitation[1]; }

protected:
    /** For a derived class, whose worker may only start once its own constructor has run. */
    struct DeferredStart {};
    explicit ImpulseResponseAnalyzer(DeferredStart) : dsp(std::make_unique<DSP>()) { dsp->initialize(); }
    void startWorker() { start("IRAnalyzer"); }

    bool workStep() override {
        busy.store(true, std::memory_order_seq_cst);
        // Only once ready is seen may the worker touch what prepare builds.
        if (prepared.load(std::memory_order_seq_cst) && ready.load(std::memory_order_seq_cst) &&
            !paused.load(std::memory_order_acquire))
            while (render() && stillWanted()) {
            }
        busy.store(false, std::memory_order_seq_cst);
        return true;
    }

private:
    void storeLengths(float seconds) {
        std::int32_t frames = static_cast<std::int32_t>(analysis * seconds);
        std::int32_t hostFrames = static_cast<std::int32_t>(seconds * host);
        if (maximumAnalysis > 0) {
            frames = std::clamp(frames, 0, maximumAnalysis);
            hostFrames = std::clamp(hostFrames, 0, maximumHost);
        }
        analysisLength.store(frames);
        resultFrames.store(hostFrames);
    }

    bool stillWanted() const {
        return isRunning() && ready.load(std::memory_order_seq_cst) && !paused.load(std::memory_order_acquire);
    }

    /** One render; true when it is to be rendered again (a value or a length changed meanwhile). */
    bool render() {
        requested.store(false, std::memory_order_release);
        {
            std::lock_guard guard(mapLock);
            for (auto& [id, parameter] : pending)
                applied[id]->copyFrom(*parameter);
        }
        // A length asked before the first prepare was not cut to the maximum yet.
        const std::int32_t frames = std::min(analysisLength.load(), maximumAnalysis);
        const std::int32_t hostFrames = std::min(resultFrames.load(), maximumHost);
        dsp->reset();
        for (auto& [id, parameter] : applied)
            parameter->applyTo(*dsp);
        dsp->activate(false);
        dsp->controlTick();
        float* const* pair = rendersIntoB() ? pairB : pairA;
        bool completed = true;
        for (std::int32_t done = 0; done < frames; done += kPieceFrames) {
            if (!stillWanted()) {
                completed = false;
                break;
            }
            const std::int32_t piece = std::min(kPieceFrames, frames - done);
            float* inputs[] = {excitation[0] + done, excitation[1] + done};
            float* outputs[] = {pair[0] + done, pair[1] + done};
            dsp->process(inputs, outputs, piece);
        }
        dsp->deactivate(false);
        if (!completed) return false;
        float* left = pair[0];
        const float* right = pair[1];
        const std::int32_t mixed = (frames + 3) & ~3;
        for (std::int32_t i = 0; i < mixed; i += 4)
            for (std::int32_t k = 0; k < 4; ++k)
                left[i + k] = (left[i + k] + right[i + k]) * 0.5f;
        float* result = left;
        if (resampling) {
            result = published == hostBuffers[0] ? hostBuffers[1] : hostBuffers[0];
            const float* in[] = {left};
            float* out[] = {result};
            converter.reset();
            converter.process(in, frames, out, hostFrames, 1);
        }
        {
            std::lock_guard guard(resultLock);
            published = result;
            publishedFrames = resampling ? hostFrames : frames;
            newResult = true;
        }
        renders.fetch_add(1, std::memory_order_acq_rel);
        bool changed = requested.load(std::memory_order_acquire);
        std::lock_guard guard(mapLock);
        for (auto& [id, parameter] : pending)
            changed = changed || !applied[id]->equals(*parameter);
        return changed;
    }

    bool rendersIntoB() const {
        return resampling ? published == hostBuffers[0] : published == pairA[0];
    }

    void allocateBuffers(bool noise, std::int32_t noiseFrames) {
        // Whole groups of four for the mono mix, however long the analysis.
        const std::int32_t analysisFrames = (maximumAnalysis + 3) & ~3;
        for (float** buffer : {&pairA[0], &pairA[1], &pairB[0], &pairB[1], &excitation[0], &excitation[1]})
            *buffer = detail::allocateAnalysisFloats(analysisFrames);
        published = pairA[0];
        if (resampling) {
            hostBuffers[0] = detail::allocateAnalysisFloats(maximumHost);
            hostBuffers[1] = detail::allocateAnalysisFloats(maximumHost);
            published = hostBuffers[0];
        }
        publishedFrames = 0;
        newResult = false;
        if (noise) {
            detail::RuntimeRandom random(0);
            for (std::int32_t i = 0; i < std::min(noiseFrames, maximumAnalysis); ++i)
                excitation[0][i] = (static_cast<float>(random.next()) / 32767.0f - 0.5f) * 2.0f;
        } else {
            excitation[0][0] = 1.0f;
        }
        std::memcpy(excitation[1], excitation[0], sizeof(float) * static_cast<std::size_t>(analysisFrames));
    }

    void releaseBuffers() {
        for (float** buffer : {&pairA[0], &pairA[1], &pairB[0], &pairB[1], &excitation[0], &excitation[1],
                               &hostBuffers[0], &hostBuffers[1]}) {
            detail::releaseAnalysisFloats(*buffer);
            *buffer = nullptr;
        }
        published = nullptr;
        publishedFrames = 0;
        newResult = false;
    }

    std::unique_ptr<DSP> dsp;
    std::atomic<bool> prepared{false};
    std::atomic<bool> ready{false};
    std::atomic<bool> paused{false};
    std::atomic<bool> busy{false};
    std::atomic<bool> requested{false};
    bool resampling = false;
    bool newResult = false;
    float* published = nullptr;
    std::int32_t publishedFrames = 0;
    float* excitation[2] = {};
    float* pairA[2] = {};
    float* pairB[2] = {};
    float* hostBuffers[2] = {};
    std::atomic<std::int32_t> resultFrames{0};
    std::int32_t minimumHost = 0;
    std::int32_t maximumHost = 0;
    std::atomic<std::int32_t> analysisLength{0};
    std::int32_t maximumAnalysis = 0;
    float host = 0.0f;
    float analysis = 0.0f;
    float askedSeconds = 0.0f;
    std::atomic<std::int32_t> renders{0};
    std::mutex resultLock; // the published buffer, the new-result flag, the buffers themselves
    std::mutex mapLock;    // the pending values against the worker's copy
    Zh::Trel::SampleRateConverter converter;
    std::map<Zh::Zbl::String, std::unique_ptr<Parameter>> pending;
    std::map<Zh::Zbl::String, std::unique_ptr<Parameter>> applied;
};

} // namespace Qaln::COMP
