#pragma once

#include "dravenlit/core/NotifyEvent.h"
#include "dravenlit/wave/BasicBlock.h"

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace wave {

class DynamicMaxBlockSizeListener;
class Producer;

/** The processing context of one processor: its tick, sample time and rate, the always-run process list,
    the reset list and the shared block of silence. A processor owns one; its nodes are made against it after
    it and deleted before it. Built and torn down on the thread that builds or deletes the processor;
    advanced, reset and rendered on the audio thread, where nothing here allocates or locks. */
class Environment {
public:
    /** advance: the chunk was not rendered; only the sample time moves. */
    static constexpr std::int32_t kSkipProcessList = 1;
    /** Render flags a node receives: pulled by a consumer, rendered by the process list because nothing
        pulled it, or the feedback pass of a priority-0 producer. */
    static constexpr std::int32_t kRenderPulled = 0;
    static constexpr std::int32_t kRenderUnpulled = 1;
    static constexpr std::int32_t kRenderFeedback = 2;
    /** reset modes: 0 and 3 reset the active producers of the reset list (3 leaves the children alone), 1 all
        of them, 2 none (only the reset time moves, so that parameter values jump). */
    static constexpr std::int32_t kResetActive = 0;
    static constexpr std::int32_t kResetAll = 1;
    static constexpr std::int32_t kResetTimeOnly = 2;
    static constexpr std::int32_t kResetActiveHere = 3;

    /** Throws std::bad_alloc. */
    Environment();
    virtual ~Environment();
    Environment(const Environment&) = delete;
    Environment& operator=(const Environment&) = delete;

    virtual std::int32_t maxBlockSize() const;
    /** Both do nothing here: no environment of this system changes its maximum block size. */
    virtual void addBlockSizeListener(DynamicMaxBlockSizeListener& listener);
    virtual void removeBlockSizeListener(DynamicMaxBlockSizeListener& listener);

    /** Starts the next chunk, the first one included: every producer may render once more. Inline, as
        advance: both run every chunk, and a short chunk's whole graph may cost hardly more than they do. */
    void advanceTick() {
        ++currentTick;
        if (!children.empty()) advanceChildrenTick();
    }
    /** Ends a chunk of count samples (1 to maxBlockSize): renders the process list (unless flags has
        kSkipProcessList), then moves the sample time on. */
    void advance(std::int32_t count, std::int32_t flags) {
        if (count < 0) count = 0;
        if ((flags & kSkipProcessList) == 0 && !processed.empty()) renderProcessList(count);
        samplesDone += count;
        if (!children.empty()) advanceChildren(count, flags);
    }
    void reset(std::int32_t mode);
    /** A change larger than 1.1920929e-7 Hz resets the reset list and fires sampleRateChanged. false, with
        nothing changed, for a rate that is not a positive finite number. */
    bool setSampleRate(float rate);
    /** Producers deleted afterwards leave the lists alone. Called before the processor is deleted. */
    void beginTeardown();

    /** Counts one more producer and reserves room for it in both lists, so that joining them on the audio
        thread never allocates. Throws std::bad_alloc. Every producer constructor calls it. */
    void reserveProducer();
    /** Priority 0 at the front, 1 after the leading priority-0 group, anything else at the back. false when
        the list has no reserved room left (the producer was never counted, or is listed already). */
    bool addToProcessList(Producer& producer, std::int32_t priority);
    /** Both answer whether the producer was listed; never allocate. */
    bool removeFromProcessList(Producer& producer);
    bool addToResetList(Producer& producer);
    bool removeFromResetList(Producer& producer);

    /** A child runs at rateFactor times this environment's rate; every operation recurses into it. The child
        is not owned and must not already have a parent. false for a factor below 1 or a bad child. */
    bool addChild(Environment& child, std::int32_t rateFactor);

    std::int32_t tick() const { return currentTick; }
    std::int64_t sampleTime() const { return samplesDone; }
    float sampleRate() const { return rate; }
    std::int64_t lastResetTime() const { return resetTime; }
    std::int64_t lastFullResetTime() const { return fullResetTime; }
    bool isTearingDown() const { return tearingDown; }
    std::int32_t producerCount() const { return reservedProducers; }
    std::int32_t leadingCount() const { return leadingProducers; }
    std::span<Producer* const> processList() const { return processed; }
    std::span<Producer* const> resetList() const { return resettable; }
    /** A consumer that counts the smoothed values it found at rest as rendered in a record of its own, and
        writes the record into them only when a change could read it: settleRests, which the environment
        calls before every change of a target (audio thread) until its teardown begins. The values it counts
        live as long as it is listed. */
    class RestCounter {
    public:
        virtual void settleRests() = 0;

    protected:
        ~RestCounter() = default;
    };
    /** Both off the audio thread, as a node is built and deleted; add throws std::bad_alloc. */
    void addRestCounter(RestCounter& counter);
    void removeRestCounter(RestCounter& counter);

    /** Counts a change of a smoothed value's target or ramp made against this environment (audio thread): a
        consumer that found its values at rest knows them still at rest while the count stands. The rest
        counters settle first, as the change reads whether its value was rendered until now. */
    void noteParameterChange() {
        ++parameterChangeCount;
        if (!restCounters.empty()) settleRestCounters();
    }
    std::uint32_t parameterChanges() const { return parameterChangeCount; }
    /** maxBlockSize zeros, shared by every node as the output of silence; never written. */
    const BasicBlock<float>& zeroBlock() const { return *silence; }

    /** Fired with the environment (as void*) after a real change of the sample rate. */
    NotifyEvent sampleRateChanged;

private:
    static constexpr std::int32_t kMaxBlockSize = 256;
    static constexpr float kDefaultSampleRate = 44100.0f;

    void advanceChildrenTick();
    void renderProcessList(std::int32_t count);
    void advanceChildren(std::int32_t count, std::int32_t flags);
    void settleRestCounters();

    std::vector<Producer*> processed;
    bool tearingDown = false;
    std::int32_t reservedProducers = 0;
    std::int32_t leadingProducers = 0;
    std::int64_t resetTime = 0;
    std::vector<Producer*> resettable;
    std::int64_t fullResetTime = 0;
    std::int64_t samplesDone = 0;
    float rate = kDefaultSampleRate;
    std::vector<Environment*> children;
    Environment* parent = nullptr;
    std::int32_t rateFactor = 1;
    std::int32_t currentTick = 0;
    std::uint32_t parameterChangeCount = 0;
    std::vector<RestCounter*> restCounters;
    std::unique_ptr<BasicBlock<float>> silence;
};

} // namespace wave
