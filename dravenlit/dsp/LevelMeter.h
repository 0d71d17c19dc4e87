#pragma once

#include "dravenlit/core/IntervalTimer.h"
#include "dravenlit/core/MeasurementSources.h"
#include "dravenlit/core/Property.h"
#include "dravenlit/wave/FilterBase.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

/** Measures its input on the audio thread and serves three display levels to the interface: a bar with short
    hold and fast fall (level 0), a peak marker with long hold, slow fall and an overload latch (level 1) and
    the extreme since the last reset (level 2). Tracks maxima (ordinary meters) or minima (gain reduction), in
    linear, decibel or power units. Owned by the processor's graph and rendered every tick.
    Threads: render and reset run on the audio thread; level, the requests and every property belong to one
    reader thread (the interface). They meet only in a two-slot hand-off with one compare-and-swap counter,
    so neither side waits; nothing here allocates after construction. */
class LevelMeter : public wave::FilterBase, public LevelSource, public PropertyOwner {
public:
    enum class Detection : std::int32_t {
        minimum = 0, // any value but maximum tracks minima
        maximum = 1,
    };
    enum class LevelDomain : std::int32_t {
        linear = 0, // amplitude
        decibels = 1,
        power = 2, // squared amplitude
    };

    static constexpr std::int32_t kBarLevel = 0;
    static constexpr std::int32_t kPeakLevel = 1;
    static constexpr std::int32_t kExtremeLevel = 2;

    /** Joins the environment's reset list and its process list (order 1). ticks: the millisecond clock of the
        idle fall; null for the monotonic clock. Throws std::bad_alloc. */
    explicit LevelMeter(wave::Environment& env, IntervalTimer::TickSource ticks = nullptr);
    ~LevelMeter() override;

    /** Audio thread: drops the waiting measurement; at its next look the reader returns the display to rest,
        except a latched peak and the extreme. */
    void reset() override;

    /** The detection as an int: 1 when maxima are tracked. */
    std::int32_t levelInfo() const override;
    /** Reader thread: takes the waiting measurement (or silence after idleTimeout), then answers the bar,
       peak or extreme level in output units; the rest level for any other index. */
    float level(std::int32_t index) const override;
    /** Reader thread: clears the overload latch, lets the peak fall at once and forgets the extreme. */
    void resetRequest() override;
    /** Does nothing. */
    void secondRequest() override {}

    /** Reader thread. */
    void propertyChanged(AbstractProperty& property) override;

    /** Audio thread: asks for another detection and range, which the reader takes at its next look (the
        properties belong to the reader). A later request replaces one not taken yet. */
    void requestSetting(Detection wanted, float minimum, float maximum);

    Property<Detection> detection{this, Detection::maximum};
    /** The peak holds once it exceeds 0 (tracking maxima, maximumLevel above 0). */
    Property<bool> latchOverload{nullptr, true};
    Property<float> barHoldTime{nullptr, 0.05f};  // s; takes effect at the next reset or notified change
    Property<float> idleTimeout{nullptr, 100.0f}; // ms without a measurement before silence is shown
    Property<LevelDomain> inputDomain{this, LevelDomain::linear};
    Property<float> maximumLevel{this, 6.0f};   // output units; upper clamp of the levels
    Property<float> minimumLevel{this, -90.0f}; // output units; lower clamp of the levels
    Property<LevelDomain> outputDomain{this, LevelDomain::decibels};
    Property<float> peakHoldTime{nullptr, 2.0f}; // s; takes effect at the next reset or notified change
    Property<float> peakFallRate{this, 15.0f};   // output units per s
    Property<float> barFallRate{this, 150.0f};   // output units per s

protected:
    void render(wave::BasicBlock<float>* block, std::int32_t count, std::int32_t flags) override;

private:
    struct Entry {
        float value = 0.0f;
        std::int64_t samples = 0; // since the value was set
        std::int64_t hold = 0;
        double rate = 0.0; // per sample, signed towards the rest level
    };
    struct Slot {
        std::atomic<float> value{0.0f};
        std::atomic<std::int32_t> samples{0};
        std::atomic<std::uint32_t> tag{0}; // the setting's generation, shifted, and the reset mark in bit 0
    };
    struct Measurement {
        float value;
        std::int32_t samples;
        std::uint32_t tag;
    };

    void publish(std::uint64_t measuredUnder, float value, std::int32_t samples, bool isReset);
    bool take(Measurement& out) const;
    void recompute() const;
    void publishSetting() const;
    void resetDisplay() const;
    void discardWaiting() const;
    void takeRequestedSetting() const;
    void consume(float value, std::int32_t samples) const;
    void update(std::int32_t index, float x, std::int32_t samples) const;
    bool isBeyond(float x, float reference) const;
    float clampToRange(float x) const;

    // The reader's display; level() is const to the interface but consumes measurements.
    mutable std::array<Entry, 3> entries{};
    mutable float secondaryPeak = 0.0f;
    mutable bool isOverloadLatched = false;
    mutable bool isIdle = false;
    mutable bool tracksMaxima = true;
    mutable float restLevel = 0.0f;      // output units
    mutable float restInputLevel = 0.0f; // input units
    mutable float displayRate = 0.0f;    // the sample rate the derived values were made for
    mutable std::uint32_t generation = 0;
    std::unique_ptr<IntervalTimer> timer;

    // Written by the reader, read by the audio thread: rest level in input units, the mode and the
    // generation.
    mutable std::atomic<std::uint64_t> setting{0};
    // Written on the audio thread at every reset.
    std::atomic<float> sampleRate;
    // A setting asked for on the audio thread: the range (two floats), then the detection (-1: none waits).
    std::atomic<std::uint64_t> requestedRange{0};
    mutable std::atomic<std::int32_t> requestedDetection{-1};
    std::array<Slot, 2> slots;
    // The slot holding the waiting measurement is counter mod 2; -1 while nothing waits.
    mutable std::atomic<std::int32_t> slotCounter{-1};
};
