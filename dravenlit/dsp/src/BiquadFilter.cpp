#include "dravenlit/dsp/BiquadFilter.h"

#include "dravenlit/wave/Environment.h"

BiquadFilter::BiquadFilter(wave::Environment& env, std::int32_t maxSections, std::int32_t granularity)
    : Filter(env), biquad(env, maxSections, granularity) {
    joinResetList();
}

BiquadFilter::BiquadFilter(wave::Environment& env, BiquadFilter& original)
    : Filter(env), biquad(env, original.biquad) {
    joinResetList();
}

BiquadFilter::BiquadFilter(const BiquadFilter& model)
    : Filter(model.environment), PropertyOwner(), enabled(this, model.enabled.get()), biquad(model.biquad),
      lastEnd(model.lastEnd) {
    joinResetList();
}

BiquadFilter::~BiquadFilter() {
    if (biquad.linkMode() != kUnlinked) biquad.link(nullptr, kUnlinked);
    if (partner != nullptr && partner->partner == this) partner->partner = nullptr;
}

void BiquadFilter::reset() {
    biquad.reset();
}

void BiquadFilter::link(std::int32_t mode) {
    if (partner == nullptr) return;
    // Shared runs drive both states with the sections of whichever side runs first in a tick: both must have
    // room for the other's.
    if (mode == kSharedCoefficients && partner->biquad.maxSections() != biquad.maxSections()) return;
    biquad.link(&partner->biquad, mode);
}

void BiquadFilter::unlink() {
    biquad.link(nullptr, kUnlinked);
    biquad.setEnabled(enabled.get());
    if (partner != nullptr) partner->biquad.setEnabled(partner->enabled.get());
}

void BiquadFilter::propertyChanged(AbstractProperty& property) {
    if (&property == &enabled) biquad.setEnabled(enabled.get());
}

void BiquadFilter::process(const wave::BasicBlock<float>& in, wave::BasicBlock<float>& out,
                           std::int32_t count, std::int32_t) {
    const std::int64_t now = environment.sampleTime();
    const std::int64_t end = now + count;
    // A stretch that this node skipped, or a reset since its last run, leaves a stale state behind.
    if (lastEnd != now || environment.lastResetTime() >= lastEnd) biquad.requestSoftReset();
    lastEnd = end;

    std::int32_t mode = biquad.linkMode();
    if (mode == kSharedCoefficients && partner != nullptr && partner->enabled.get() != enabled.get()) {
        // The partner's own design is the stale one: it ran on this node's runs while linked.
        partner->unlink();
        mode = kUnlinked;
    } else if (mode == kUnlinked && partner != nullptr && partner->partner == this &&
               partner->lastTick() != environment.tick() && partner->biquad.linkMode() == kUnlinked &&
               partner->biquad.maxSections() == biquad.maxSections() && biquad.isFullyOn() &&
               partner->biquad.isFullyOn() && biquad.isStateVariable() == partner->biquad.isStateVariable()) {
        link(kSharedCoefficients);
        mode = kSharedCoefficients;
    }
    BiquadFilter* const other = mode != kUnlinked ? partner : nullptr;
    if (other != nullptr) {
        if (other->lastEnd != now || environment.lastResetTime() >= other->lastEnd)
            other->biquad.requestSoftReset();
        other->lastEnd = end;
    }

    const bool running =
        biquad.isActive() || (mode == kSeparateCoefficients && other != nullptr && other->biquad.isActive());
    if (!running) {
        passThrough(in);
        if (other != nullptr) other->passThrough(other->pullInput(count));
        return;
    }
    biquad.beginBlock(in, out, count);
    if (other != nullptr) other->biquad.beginBlock(other->pullInput(count), *other->ownBlock(), count);
    computeCoefficients(count, biquad);
    if (mode == kSeparateCoefficients && other != nullptr) other->computeCoefficients(count, other->biquad);
    biquad.process(count);
    setOutput(biquad.outputBlock());
    if (other != nullptr) other->complete(other->biquad.outputBlock());
}

void BiquadFilter::passThrough(const wave::BasicBlock<float>& in) {
    biquad.requestSoftReset();
    complete(in);
}
