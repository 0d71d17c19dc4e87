/*
 * Measures the extreme of each audio block and turns it into bar, peak and overall extreme
 * readings, without locks between the two sides. render and reset hand their values to publish,
 * which merges them in a pair of slots until level takes them, converts them and lets update apply
 * hold and fall. The other way, publishSetting packs rest level, mode and generation into one word
 * for render. The generation comes back in the tag, so level can drop values measured under an
 * earlier setting. After a property change recompute must run first, since the display reset and
 * publishSetting use what it derives.
 */
#include "dravenlit/dsp/LevelMeter.h"

#include "dravenlit/wave/Environment.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

namespace {

constexpr double kFloorDecibels = -180.0;
// At or below this amplitude the logarithm is skipped, so a zero input gives the floor instead of
// minus infinity.
constexpr double kSilentAmplitude = 1e-10;
constexpr double kSecondsPerMs = 0.001;
constexpr std::int32_t kNothingWaiting = -1;
// The counter steps back by this even amount before it could overflow; a reader would have to stall for 2^30
// blocks between its two looks at the counter to mistake one value for another.
constexpr std::int32_t kCounterWrap = 1 << 30;
constexpr std::uint32_t kResetMark = 1;
// Thirty bits are what the 64-bit setting has left above bit 34. Shifted up by one to make room
// for the reset mark, the generation still fits the 32-bit tag.
constexpr std::uint32_t kGenerationMask = (1u << 30) - 1;

// The setting the audio thread reads: the rest level's bits, then the mode bits, then the generation.
constexpr std::uint64_t kTracksMaxima = 1;
constexpr std::uint64_t kMagnitudes = 2;
constexpr int kModeShift = 32;
constexpr int kGenerationShift = 34;

bool isMaximum(LevelMeter::Detection d) {
    return d == LevelMeter::Detection::maximum;
}

/** Samples in a time, cut to what an int holds; 0 for nonsense. */
std::int64_t samplesIn(double seconds, double rate) {
    const double samples = seconds * rate;
    // Written as a negated test so that NaN is caught along with zero and negative times; an
    // infinite product is cut by the min below.
    if (!(samples > 0.0)) return 0;
    return static_cast<std::int64_t>(
        std::min(samples, static_cast<double>(std::numeric_limits<std::int32_t>::max())));
}

double perSample(double unitsPerSecond, double rate) {
    // A sample rate of zero would give infinity or NaN here; the result is then 0, which means no
    // fall at all.
    const double r = unitsPerSecond / rate;
    return std::isfinite(r) ? r : 0.0;
}

// The start value takes part in the comparison, so an empty or all-NaN block returns it unchanged,
// and a maximum never comes out below it.
template <bool isMax, bool isMagnitude> float extremeOf(const float* x, std::int32_t count, float start) {
    // Four running extremes, one per lane; NaN samples lose every comparison and are skipped.
    const auto pick = [](float acc, float v) {
        if constexpr (isMagnitude) v = std::fabs(v);
        if constexpr (isMax)
            return v > acc ? v : acc;
        else
            return v < acc ? v : acc;
    };
    float lanes[4] = {start, start, start, start};
    std::int32_t i = 0;
    for (; i + 4 <= count; i += 4)
        for (int k = 0; k < 4; ++k)
            lanes[k] = pick(lanes[k], x[i + k]);
    for (; i < count; ++i)
        lanes[0] = pick(lanes[0], x[i]);
    return pick(pick(lanes[0], lanes[1]), pick(lanes[2], lanes[3]));
}

} // namespace

LevelMeter::LevelMeter(wave::Environment& env, IntervalTimer::TickSource ticks)
    : FilterBase(env, kNoOwnBlock), timer(IntervalTimer::create(ticks)), sampleRate(env.sampleRate()) {
    // The order matters: resetDisplay needs the rest level and publishSetting the rest input
    // level, and recompute derives both.
    recompute();
    resetDisplay();
    publishSetting();
    joinResetList();
    setProcessPriority(1);
}

LevelMeter::~LevelMeter() = default;

void LevelMeter::render(wave::BasicBlock<float>*, std::int32_t count, std::int32_t) {
    const float* x = pullInput(count).data();
    setOutput(environment.zeroBlock());
    setConstant(true);

    const std::uint64_t s = setting.load(std::memory_order_acquire);
    // The low 32 bits are the rest level already converted to the input's domain, so it can be
    // compared with raw samples.
    const float start = std::bit_cast<float>(static_cast<std::uint32_t>(s));
    const std::uint64_t mode = s >> kModeShift;
    const bool isMax = (mode & kTracksMaxima) != 0;
    float m = 0.0f;
    if ((mode & kMagnitudes) != 0)
        m = isMax ? extremeOf<true, true>(x, count, start) : extremeOf<false, true>(x, count, start);
    else
        m = isMax ? extremeOf<true, false>(x, count, start) : extremeOf<false, false>(x, count, start);
    publish(s, m, count, false);
}

void LevelMeter::reset() {
    sampleRate.store(environment.sampleRate(), std::memory_order_relaxed);
    const std::uint64_t s = setting.load(std::memory_order_acquire);
    // Zero samples make consume skip the update, so the reset mark is what takes effect; level
    // answers it by recomputing with the sample rate stored above.
    publish(s, std::bit_cast<float>(static_cast<std::uint32_t>(s)), 0, true);
}

// The setting is the one the value was measured under, read once, so that the tag cannot name a later one.
void LevelMeter::publish(std::uint64_t measuredUnder, float value, std::int32_t samples, bool isReset) {
    const bool isMax = ((measuredUnder >> kModeShift) & kTracksMaxima) != 0;
    const auto ownTag =
        static_cast<std::uint32_t>((measuredUnder >> kGenerationShift) << 1) | (isReset ? kResetMark : 0);
    // The counter's lowest bit names the slot that waits. The new value goes into the other slot
    // and becomes visible only when the counter moves, so two calls of publish must not overlap.
    std::int32_t d = slotCounter.load(std::memory_order_acquire);
    for (;;) {
        // Started afresh on every attempt: if the reader empties the slot meanwhile, the failed
        // exchange reloads d, and a value already taken must not be merged in again.
        float v = value;
        std::int32_t n = samples;
        std::uint32_t tag = ownTag;
        if (d != kNothingWaiting) {
            const Slot& waiting = slots[static_cast<std::size_t>(d & 1)];
            const float w = waiting.value.load(std::memory_order_relaxed);
            const std::int32_t wn = waiting.samples.load(std::memory_order_relaxed);
            const std::uint32_t wTag = waiting.tag.load(std::memory_order_relaxed);
            // A reset, or a measurement under another setting, replaces what waits instead of joining it;
            // a waiting reset mark survives.
            if (!isReset && (wTag >> 1) == (ownTag >> 1)) {
                v = isMax ? std::max(v, w) : std::min(v, w);
                // The count saturates: more than a second in one update shows the rest level anyway.
                n = static_cast<std::int32_t>(
                    std::min<std::int64_t>(std::int64_t{n} + wn, std::numeric_limits<std::int32_t>::max()));
            }
            tag |= wTag & kResetMark;
        }
        Slot& next = slots[static_cast<std::size_t>((d + 1) & 1)];
        next.value.store(v, std::memory_order_relaxed);
        next.samples.store(n, std::memory_order_relaxed);
        next.tag.store(tag, std::memory_order_relaxed);
        const std::int32_t following = d + 1 >= kCounterWrap ? d + 1 - kCounterWrap : d + 1;
        // The release half publishes the relaxed slot writes above together with the new counter
        // value.
        if (slotCounter.compare_exchange_weak(d, following, std::memory_order_acq_rel,
                                              std::memory_order_acquire))
            return;
    }
}

// Copies the waiting slot and then claims it by setting the counter to empty. If the counter moved
// in between, the copy may be mixed, so it is read again from the slot now named.
bool LevelMeter::take(Measurement& out) const {
    std::int32_t a = slotCounter.load(std::memory_order_acquire);
    while (a != kNothingWaiting) {
        const Slot& slot = slots[static_cast<std::size_t>(a & 1)];
        out.value = slot.value.load(std::memory_order_relaxed);
        out.samples = slot.samples.load(std::memory_order_relaxed);
        out.tag = slot.tag.load(std::memory_order_relaxed);
        // Success proves the writer did not touch this slot meanwhile: it only writes the other one until
        // the counter moves on.
        if (slotCounter.compare_exchange_weak(a, kNothingWaiting, std::memory_order_acq_rel,
                                              std::memory_order_acquire))
            return true;
    }
    return false;
}

void LevelMeter::discardWaiting() const {
    Measurement ignored{};
    take(ignored);
}

std::int32_t LevelMeter::levelInfo() const {
    return static_cast<std::int32_t>(detection.get());
}

void LevelMeter::requestSetting(Detection wanted, float minimum, float maximum) {
    requestedRange.store(std::uint64_t{std::bit_cast<std::uint32_t>(minimum)} |
                             std::uint64_t{std::bit_cast<std::uint32_t>(maximum)} << 32,
                         std::memory_order_relaxed);
    // Stored last and with release, so that a reader who sees the detection also sees the range
    // written before it.
    requestedDetection.store(static_cast<std::int32_t>(wanted), std::memory_order_release);
}

void LevelMeter::takeRequestedSetting() const {
    // The exchange puts back -1, the sign for no request, so each request is applied once.
    const std::int32_t wanted = requestedDetection.exchange(-1, std::memory_order_acquire);
    if (wanted < 0) return;
    const std::uint64_t range = requestedRange.load(std::memory_order_relaxed);
    // The reader's own properties, set on its thread as if the interface had set them.
    auto& self = const_cast<LevelMeter&>(*this);
    self.detection.set(static_cast<Detection>(wanted));
    self.minimumLevel.set(std::bit_cast<float>(static_cast<std::uint32_t>(range)));
    self.maximumLevel.set(std::bit_cast<float>(static_cast<std::uint32_t>(range >> 32)));
}

// Any index triggers the same work: one waiting measurement updates all three entries, and a
// following call for another index normally finds them up to date.
float LevelMeter::level(std::int32_t index) const {
    takeRequestedSetting();
    Measurement m{};
    if (take(m)) {
        isIdle = false;
        if ((m.tag & kResetMark) != 0) {
            recompute();
            resetDisplay();
        }
        // A reset mark is honoured above even when the value itself belongs to an older generation
        // and is dropped here.
        if ((m.tag >> 1) == generation) consume(m.value, m.samples);
    } else {
        const std::uint32_t t = timer->elapsed();
        // The timeout is waited out only once. From then on isIdle lets every call with elapsed
        // time continue the fall, until a measurement arrives.
        if (static_cast<float>(t) > idleTimeout.get() || (isIdle && t > 0)) {
            if (entries[kBarLevel].value != restLevel || entries[kPeakLevel].value != restLevel) {
                // Elapsed milliseconds stand in for the missing samples: 50 ms at 48000 Hz count
                // as 2400 samples at rest. consume restarts the timer, so no stretch is counted
                // twice.
                const auto n = samplesIn(static_cast<double>(t) * kSecondsPerMs, displayRate);
                consume(restInputLevel, static_cast<std::int32_t>(n));
            }
            isIdle = true;
        }
    }
    if (index < kBarLevel || index > kExtremeLevel) return restLevel;
    return entries[static_cast<std::size_t>(index)].value;
}

void LevelMeter::resetRequest() {
    isOverloadLatched = false;
    Entry& peak = entries[kPeakLevel];
    // Puts the peak just past its hold time, so that it starts falling with the next update
    // instead of jumping to rest.
    peak.samples = peak.hold + 1;
    entries[kExtremeLevel].value = restLevel;
    secondaryPeak = restLevel;
}

void LevelMeter::propertyChanged(AbstractProperty& property) {
    const bool isRange = &property == &maximumLevel || &property == &minimumLevel;
    const bool isDisplayReset =
        isRange || &property == &detection || &property == &inputDomain || &property == &outputDomain;
    // Must be read before recompute, which may change the rest level it is compared with.
    const bool hasMeasured = entries[kExtremeLevel].value != restLevel;
    if (isDisplayReset && !(isRange && hasMeasured)) {
        // Measurements under the old setting no longer mean what the display would read into them. Dropped
        // before the recompute below, so that a reset from the audio thread among them still takes effect.
        generation = (generation + 1) & kGenerationMask;
        discardWaiting();
    }
    recompute();
    // Once something has been measured, a new range only clamps the readings; otherwise they
    // restart from the new rest level.
    if (isRange && hasMeasured) {
        for (Entry& e : entries)
            e.value = clampToRange(e.value);
    } else if (isDisplayReset) {
        resetDisplay();
    }
    publishSetting();
}

void LevelMeter::recompute() const {
    tracksMaxima = isMaximum(detection.get());
    // Rest is the end of the range the readings fall back to: the minimum when tracking maxima,
    // the maximum when tracking minima.
    restLevel = tracksMaxima ? minimumLevel.get() : maximumLevel.get();
    restInputLevel = restLevel;
    const LevelDomain in = inputDomain.get();
    if (outputDomain.get() == LevelDomain::decibels && in != LevelDomain::decibels) {
        // Inverts the conversion in consume: a rest level of -60 dB becomes amplitude 0.001, or
        // 0.000001 as power.
        const double amplitude = std::pow(10.0, static_cast<double>(restLevel) / 20.0);
        restInputLevel = static_cast<float>(in == LevelDomain::power ? amplitude * amplitude : amplitude);
    }

    displayRate = sampleRate.load(std::memory_order_relaxed);
    const double fs = displayRate;
    // Gives the rates their sign, so that update can simply add them: readings sink when tracking
    // maxima and climb when tracking minima.
    const double towardsRest = tracksMaxima ? -1.0 : 1.0;
    Entry& bar = entries[kBarLevel];
    bar.hold = samplesIn(barHoldTime.get(), fs);
    bar.rate = towardsRest * perSample(barFallRate.get(), fs);
    Entry& peak = entries[kPeakLevel];
    peak.hold = samplesIn(peakHoldTime.get(), fs);
    peak.rate = towardsRest * perSample(peakFallRate.get(), fs);
    Entry& extreme = entries[kExtremeLevel];
    extreme.hold = 0;
    extreme.rate = 0.0;
}

void LevelMeter::publishSetting() const {
    std::uint64_t mode = tracksMaxima ? kTracksMaxima : 0;
    // Amplitudes are measured as magnitudes when they are shown as decibels or power.
    if (inputDomain.get() == LevelDomain::linear && outputDomain.get() != LevelDomain::linear)
        mode |= kMagnitudes;
    // One single store, so the audio thread cannot combine the rest level of one setting with the
    // mode or generation of another.
    setting.store(std::uint64_t{std::bit_cast<std::uint32_t>(restInputLevel)} | mode << kModeShift |
                      std::uint64_t{generation} << kGenerationShift,
                  std::memory_order_release);
}

void LevelMeter::resetDisplay() const {
    for (Entry& e : entries)
        e.samples = 0;
    entries[kBarLevel].value = restLevel;
    secondaryPeak = restLevel;
    // A latched overload keeps the peak and extreme readings through a display reset; resetRequest
    // releases the latch.
    if (!isOverloadLatched) {
        entries[kPeakLevel].value = restLevel;
        entries[kExtremeLevel].value = restLevel;
    }
}

void LevelMeter::consume(float value, std::int32_t samples) const {
    float x = value;
    const LevelDomain in = inputDomain.get();
    if (outputDomain.get() == LevelDomain::decibels && in != LevelDomain::decibels) {
        double amplitude = std::fabs(static_cast<double>(value));
        if (in == LevelDomain::power) amplitude = std::sqrt(amplitude);
        x = static_cast<float>(amplitude > kSilentAmplitude
                                   ? std::max(20.0 * std::log10(amplitude), kFloorDecibels)
                                   : kFloorDecibels);
    }
    if (samples > 0) {
        for (std::int32_t i = kBarLevel; i <= kExtremeLevel; ++i)
            update(i, x, samples);
    }
    timer->restart();
}

// Each entry either jumps to a more extreme value, holds, or falls. The extreme entry never gets
// mayFall and so only moves outwards.
void LevelMeter::update(std::int32_t index, float x, std::int32_t samples) const {
    Entry& e = entries[static_cast<std::size_t>(index)];
    const bool isPeak = index == kPeakLevel;
    e.samples += samples;

    bool mayFall = index == kBarLevel;
    if (isPeak) {
        if (x > 0.0f && latchOverload.get() && tracksMaxima && maximumLevel.get() > 0.0f)
            isOverloadLatched = true;
        mayFall = !isOverloadLatched;
    }
    // More than a second in one update: whatever was held is long gone.
    if (mayFall && static_cast<double>(samples) > static_cast<double>(displayRate)) {
        // The stretch is treated as rest, so an old maximum merged into it does not light up the
        // display late.
        x = restLevel;
        if (isPeak) secondaryPeak = restLevel;
    }

    // The comparison is strict, so an equal value does not restart the hold; a steady signal is
    // instead kept in place by the limit against x below.
    if (isBeyond(x, e.value)) {
        e.value = clampToRange(x);
        e.samples = 0;
    } else if (mayFall && e.samples > e.hold) {
        // With a fall of 20 per second at 48000 Hz, 480 samples lower a reading of -10 to -10.2,
        // but never past the current input.
        double fallen = static_cast<double>(e.value) + static_cast<double>(samples) * e.rate;
        fallen = tracksMaxima ? std::max(fallen, static_cast<double>(x))
                              : std::min(fallen, static_cast<double>(x));
        auto result = static_cast<float>(fallen);
        // The falling peak stops at the secondary peak, if it reaches it, and holds there for a
        // full hold time.
        if (isPeak && isBeyond(secondaryPeak, result)) {
            result = secondaryPeak;
            e.samples = 0;
            secondaryPeak = restLevel;
        }
        e.value = clampToRange(result);
    } else if (isPeak && e.samples * 2 > e.hold && e.samples < e.hold) {
        secondaryPeak = tracksMaxima ? std::max(secondaryPeak, x) : std::min(secondaryPeak, x);
    }
}

bool LevelMeter::isBeyond(float x, float reference) const {
    return tracksMaxima ? x > reference : x < reference;
}

float LevelMeter::clampToRange(float x) const {
    // Written out rather than std::clamp: a minimum above the maximum must not be undefined.
    return std::max(minimumLevel.get(), std::min(maximumLevel.get(), x));
}
