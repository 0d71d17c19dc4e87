#pragma once

#include <atomic>
#include <cstdint>

#include "kv70/platform/Aligner.h"

namespace Zh::DSP {

/** What an effect hears of the host's time line. The base wants nothing and ignores every notification. */
class TimeInfoListener {
public:
    virtual ~TimeInfoListener() = default;
    /** Bit 0: tempo notifications wanted; bit 1: position notifications wanted. */
    virtual std::int32_t timeInfoWanted() { return 0; }
    virtual void tempoChanged(double /*bpm*/) {}
    virtual void positionChanged(double /*position*/, std::int32_t /*flags*/) {}
    virtual void timeInfoChanged() {}
};

/** The effect life cycle the component audio drives: constructed or shut down, initialised, prepared; and
    bypassed, fading out or active. Subclasses supply the DSP side. Allocated 16-byte aligned. Life-cycle calls
    come on the audio thread between blocks or on the interface thread while processing is stopped; the run
    state is also read from the interface thread. */
class EffectBase : public TimeInfoListener, public Zh::Zbl::SIMD::Aligner {
public:
    enum LifeState : std::int32_t { kShutDown = 0, kInitialised = 1, kPrepared = 2 };
    enum RunState : std::int32_t { kBypassed = 0, kFadingOut = 1, kActive = 2 };

    EffectBase() = default;
    EffectBase(const EffectBase&) = delete;
    EffectBase& operator=(const EffectBase&) = delete;

    /** False when already initialised or when the DSP cannot start. */
    bool initialize();
    void shutdown();
    void prepare(float rate, std::int32_t frames, std::int32_t setting);
    void activate(bool fade);
    void deactivate(bool fade);
    /** Clears the DSP's state (the component audio's activation resets a stopped effect). */
    void reset() { resetDsp(); }

    std::int32_t lifeState() const { return life.load(std::memory_order_acquire); }
    std::int32_t runState() const { return run.load(std::memory_order_acquire); }
    float sampleRate() const { return rate; }
    std::int32_t blockSize() const { return block; }
    std::int32_t setting() const { return third; }

protected:
    virtual bool initDsp() = 0;
    virtual void exitDsp() = 0;
    virtual void formatChanged() = 0;
    virtual void resetDsp() = 0;
    virtual void enableDsp(bool fade) = 0;
    virtual void disableDsp(bool fade) = 0;

    /** The control tick ends a fade-out with this. */
    void setRunState(std::int32_t state) { run.store(state, std::memory_order_release); }

private:
    float rate = 1.0f;
    std::int32_t block = 1;
    std::int32_t third = 1;
    std::atomic<std::int32_t> life{kShutDown};
    std::atomic<std::int32_t> run{kBypassed};
};

} // namespace Zh::DSP
