/*
 * A delay line whose read position and output gain each wander under a random modulator. A
 * modulator moves in straight segments: its value is start + delta x phase, and nextSegment picks
 * a new target whenever phase reaches 1. process fills a block of delay offsets, reads the line
 * with them, blends in the old delay while a fade runs, and then applies the gain modulation.
 * Property changes pass through apply, which turns the settings into modulator limits and rates
 * per sample.
 */
#include "products/kel-n/nodes/ModulatingDelayLine.h"

#include "dravenlit/wave/Environment.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float kNoChange = 1.1920929e-7f;
// A segment takes this share of the room left, so that it never quite reaches a limit.
constexpr float kRoomShare = 0.9f;
constexpr double kShortestSegmentShare = 0.8;
constexpr double kSeedScale = 32767.0;

} // namespace

double ModulatingDelayLine::RandomModulator::draw() {
    state = reverb_random::step(state);
    return reverb_random::uniform(state);
}

bool ModulatingDelayLine::RandomModulator::isActive() const {
    // The delta test keeps a modulator running after its range has closed to nothing, so that it
    // glides to its rest value before the plain path takes over.
    return std::fabs(minimum.get() - maximum.get()) > kNoChange || std::fabs(delta) > kNoChange;
}

void ModulatingDelayLine::RandomModulator::nextSegment() {
    // A restart draws one extra segment and skips it: the step below adds that segment's delta, so
    // the modulator begins at a random point.
    if (isRestarting) {
        isRestarting = false;
        nextSegment();
    }
    start += delta;
    // Directions alternate: a rise is followed by a fall, and a modulator at its maximum can only
    // fall.
    const bool isFalling = delta > 0.0f || std::fabs(start - maximum.get()) <= kNoChange;
    const double u = draw();
    float target = 0.0f;
    if (isFalling) {
        // From start 100 with limits 0 and 100 and a fall of up to 100, the room is 90; a draw of
        // 0.5 gives target 45. If the limits have moved past start, the room is negative and the
        // target is the limit itself.
        const float room = (start - minimum.get()) * kRoomShare;
        const float e = room >= 0.0f ? std::min(maximumFall.get(), room) : 0.0f;
        target = minimum.get() + static_cast<float>(u * static_cast<double>(e));
    } else {
        const float room = (maximum.get() - start) * kRoomShare;
        const float e = room >= 0.0f ? std::min(maximumRise.get(), room) : 0.0f;
        target = maximum.get() - static_cast<float>(u * static_cast<double>(e));
    }
    delta = target - start;
    // Phase gained per sample. At 1 Hz and 48000 samples a second, a draw of 0.2 makes the segment
    // last 48000 samples; a higher draw makes it shorter.
    increment = (draw() + kShortestSegmentShare) * static_cast<double>(rate.get());
}

ModulatingDelayLine::ModulatingDelayLine(wave::Environment& env, float maximumTimeMs, bool isFeedback)
    : DelayLineBase(env, maximumTimeMs, isFeedback), modulation(&env) {
    setUpProperties();
}

ModulatingDelayLine::ModulatingDelayLine(const ModulatingDelayLine& other)
    : DelayLineBase(other), modulation(&other.environment) {
    // The settings are copied but the random sequences are not: setUpProperties seeds this line's
    // modulators afresh.
    setUpProperties();
    delayTime.set(other.delayTime.get());
    modulationDepth.set(other.modulationDepth.get());
    modulationRate.set(other.modulationRate.get());
    gainModulationDepth.set(other.gainModulationDepth.get());
    gainModulationRate.set(other.gainModulationRate.get());
}

void ModulatingDelayLine::setUpProperties() {
    delayTime.setRange(0.0f, maximumTime());
    modulationDepth.setRange(0.0f, maximumTime());
    seed(delayMod);
    seed(gainMod);
    apply();
}

void ModulatingDelayLine::seed(RandomModulator& modulator) {
    modulator.state = seeds.next();
    // Starting at 1 or more makes the first sample call nextSegment; what remains after
    // subtracting 1 is a random offset into that segment.
    modulator.phase = static_cast<double>(seeds.next()) / kSeedScale + 1.0;
    modulator.isRestarting = true;
}

std::int32_t ModulatingDelayLine::depthSamples() const {
    return samplesFor(modulationDepth.get(), environment.sampleRate());
}

void ModulatingDelayLine::apply() {
    const float rate = environment.sampleRate();
    const auto depth = static_cast<float>(static_cast<double>(modulationDepth.get()) * 0.001 * static_cast<double>(rate));
    delayMod.minimum.set(0.0f);
    delayMod.maximum.set(depth);
    delayMod.maximumRise.set(depth);
    delayMod.maximumFall.set(depth);
    delayMod.rate.set(modulationRate.get() / rate);

    const float g = gainModulationDepth.get();
    gainMod.minimum.set(1.0f - g);
    gainMod.maximum.set(1.0f);
    gainMod.maximumRise.set(g);
    // A depth above one half shortens the reach of a fall. With g = 0.8 the minimum is 0.2 and the
    // fall 0.2, so dips land between 0.2 and 0.4; with g = 0.3 the whole 0.3 is used.
    gainMod.maximumFall.set(g < 0.5f ? g : (g < 1.0f ? 1.0f - g : g - 1.0f));
    gainMod.rate.set(gainModulationRate.get() / rate);
}

void ModulatingDelayLine::propertyChanged(AbstractProperty& property) {
    apply();
    RandomModulator* bent = nullptr;
    if (&property == &modulationDepth || &property == &modulationRate) bent = &delayMod;
    if (&property == &gainModulationDepth || &property == &gainModulationRate) bent = &gainMod;
    // The modulation bends from its present value instead of jumping.
    if (bent != nullptr && !bent->isRestarting) {
        // Cutting delta to the part already travelled lets nextSegment add it to start: from start
        // 0, delta 80 and phase 0.25 the new segment begins at 20. The sign is kept, so the
        // direction still alternates.
        bent->delta = static_cast<float>(static_cast<double>(bent->delta) * bent->phase);
        bent->phase = 0.0;
        bent->nextSegment();
    }
}

void ModulatingDelayLine::reset() {
    DelayLineBase::reset();
    // The limits and rates are stored per sample, so they must be derived again in case the sample
    // rate has changed.
    apply();
    seed(delayMod);
    seed(gainMod);
}

void ModulatingDelayLine::setMaximumTime(float ms) {
    // Checked here as well, because the base returns silently on a bad value and the ranges below
    // would still take it.
    if (!(ms > 0.0f) || !std::isfinite(ms)) return;
    DelayLineBase::setMaximumTime(ms);
    delayTime.setRange(0.0f, ms);
    modulationDepth.setRange(0.0f, maximumTime());
}

std::int32_t ModulatingDelayLine::readDelay() const {
    // The shortest modulated read stays at least one sample behind the sample being made, so that a
    // feedback read never sees a sample not yet written.
    const std::int32_t d = samplesFor(delayTime.get(), environment.sampleRate());
    return std::min(std::max(d, depthSamples() + 1), delayLine().maximumDelay());
}

std::int32_t ModulatingDelayLine::minimumDelay() const {
    // A bound for each read the next chunk may make: the wanted delay, the one in use and the one
    // being faded out, less the full depth.
    std::int32_t x = readDelay();
    if (fade.current() >= 0) x = std::min(x, fade.current());
    if (fade.previous() >= 0 && fade.isFading()) x = std::min(x, fade.previous());
    // A chunk limit of 0 would stall whoever splits chunks by it.
    return std::max(x - depthSamples(), 1);
}

void ModulatingDelayLine::readModulated(std::int32_t delay, const float* m, float* out, std::int32_t count) const {
    const wave::Delay& history = delayLine();
    const float* ring = history.ringBlock().data();
    const std::int32_t mask = history.mask();
    const std::int32_t filled = history.filled();
    // Adding the ring size keeps the position from going negative, so the integer cast rounds
    // down; the mask then wraps it.
    const std::int32_t first = chunkPosition(count) + history.ringSize() - delay;
    // The current delay is at least the depth plus one; the one a fade leaves may be shorter than a depth
    // raised since, and is then read no nearer than one sample behind the write.
    const auto nearest = static_cast<float>(delay - 1);
    for (std::int32_t i = 0; i < count; ++i) {
        // An offset moves the read nearer to the write. With a depth of 10.6 samples the delay may
        // be 11, and an offset of 10.6 would leave 0.4 samples; nearest is 10, which leaves a
        // whole one.
        const double p = static_cast<double>(first + i) + static_cast<double>(std::min(m[i], nearest));
        const auto whole = static_cast<std::int32_t>(p);
        const auto f = static_cast<float>(p - static_cast<double>(whole));
        const std::int32_t i0 = whole & mask;
        out[i] = i0 < filled ? (1.0f - f) * ring[i0] + f * ring[(i0 + 1) & mask] : 0.0f;
    }
}

void ModulatingDelayLine::process(float* out, std::int32_t count) {
    const std::int32_t d = readDelay();
    if (delayMod.isActive()) {
        float* m = modulation.data();
        RandomModulator& mod = delayMod;
        for (std::int32_t i = 0; i < count; ++i) {
            if (mod.phase >= 1.0) {
                mod.phase -= 1.0;
                mod.nextSegment();
            }
            m[i] = static_cast<float>(static_cast<double>(mod.start) + static_cast<double>(mod.delta) * mod.phase);
            mod.phase += mod.increment;
        }
        const std::int32_t r = fade.select(d, environment.sampleRate());
        readModulated(r, m, out, count);
        if (fade.isFading()) {
            float* old = scratch.data();
            // The old delay is read with the same offsets, so both sides of the fade move
            // together.
            readModulated(fade.previous(), m, old, count);
            fade.blend(old, out, count);
        }
    } else {
        readCrossfaded(d, out, count);
    }
    if (gainMod.isActive()) {
        RandomModulator& mod = gainMod;
        for (std::int32_t i = 0; i < count; ++i) {
            if (mod.phase >= 1.0) {
                mod.phase -= 1.0;
                mod.nextSegment();
            }
            mod.phase += mod.increment;
            out[i] *= static_cast<float>(static_cast<double>(mod.start) + static_cast<double>(mod.delta) * mod.phase);
        }
    }
}
