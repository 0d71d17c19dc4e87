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
    setChainNext(nullptr);
    if (chainPrevious != nullptr) chainPrevious->setChainNext(nullptr);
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

void BiquadFilter::setChainNext(BiquadFilter* next) {
    if (chainNext != nullptr && chainNext->chainPrevious == this) chainNext->chainPrevious = nullptr;
    chainNext = next;
    if (next == nullptr) return;
    if (next->chainPrevious != nullptr && next->chainPrevious != this)
        next->chainPrevious->chainNext = nullptr;
    next->chainPrevious = this;
}

BiquadFilter* BiquadFilter::pendingBefore() const {
    BiquadFilter* const before = chainPrevious;
    if (before == nullptr || before != input() || before->pendingTick != environment.tick()) return nullptr;
    return before;
}

void BiquadFilter::runChain(BiquadFilter* before, bool includeSelf, std::int32_t count) {
    BiquadFilter* members[wave::kMaxCascadeStages + 1];
    std::int32_t memberCount = 0;
    if (includeSelf) members[memberCount++] = this;
    for (BiquadFilter* f = before; f != nullptr; f = f->pendingBefore())
        members[memberCount++] = f;
    BiquadFilter& tail = *members[0];
    BiquadFilter& head = *members[memberCount - 1];
    const bool isPair = before->pendingPair;
    const double* records[wave::kMaxCascadeStages];
    double* states[2][wave::kMaxCascadeStages];
    std::int32_t stages = 0;
    for (std::int32_t m = memberCount - 1; m >= 0; --m) {
        BiquadFilter& f = *members[m];
        const BiquadProcessor& owner = f.recordOwner->biquad;
        for (std::int32_t i = 0; i < owner.sectionCount() && stages < wave::kMaxCascadeStages;
             ++i, ++stages) {
            records[stages] = owner.passRecord(i);
            states[0][stages] = f.biquad.sectionState(i);
            states[1][stages] = isPair ? f.partner->biquad.sectionState(i) : nullptr;
        }
        f.pendingTick = -1;
        f.fusedEnd = environment.sampleTime() + count;
        if (isPair) {
            f.partner->pendingTick = -1;
            f.partner->fusedEnd = f.fusedEnd;
        }
    }
    tail.cascadeStages = stages;
    if (!isPair) {
        wave::processBiquadCascade(head.biquad.blockInput(), tail.biquad.blockBuffer(), count, stages,
                                   records, states[0]);
        return;
    }
    const float* const ins[2] = {head.biquad.blockInput(), head.partner->biquad.blockInput()};
    float* const outs[2] = {tail.biquad.blockBuffer(), tail.partner->biquad.blockBuffer()};
    double* const* const stateLists[2] = {states[0], states[1]};
    wave::processBiquadCascadePair(ins, outs, count, stages, records, stateLists);
}

bool BiquadFilter::keepsCoefficients(std::int32_t) {
    return false;
}

void BiquadFilter::render(wave::BasicBlock<float>* block, std::int32_t count, std::int32_t flags) {
    if (block != nullptr && chainNext == nullptr && chainPrevious != nullptr && fusedEnd == lastEnd &&
        repeatChain(*block, count))
        return;
    Filter::render(block, count, flags);
}

bool BiquadFilter::repeatChain(wave::BasicBlock<float>& block, std::int32_t count) {
    const std::int64_t now = environment.sampleTime();
    if (environment.lastResetTime() >= now) return false;
    const bool isPair = biquad.linkMode() == kSharedCoefficients;
    if (!isPair && (biquad.linkMode() != kUnlinked || partner != nullptr)) return false;
    // Every member, tail first, as the last tick left it: its pass and its partner's in one cascade that
    // ended here, on the record of whichever of the two took it.
    BiquadFilter* members[wave::kMaxCascadeStages];
    std::int32_t memberCount = 0;
    std::int32_t stages = 0;
    for (BiquadFilter* f = this; f != nullptr;) {
        BiquadFilter* const owner = f->recordOwner;
        if (memberCount == wave::kMaxCascadeStages || f->lastEnd != now || f->fusedEnd != now ||
            (owner != f && (!isPair || owner != f->partner)) || f->biquad.linkMode() != biquad.linkMode() ||
            !f->biquad.canRepeatPass(owner == f))
            return false;
        BiquadFilter* const before =
            f->chainPrevious != nullptr && f->input() == f->chainPrevious ? f->chainPrevious : nullptr;
        if (isPair) {
            const BiquadFilter* const other = f->partner;
            if (other == nullptr || other->partner != f || other->enabled.get() != f->enabled.get() ||
                other->lastTick() == environment.tick() || other->lastEnd != now || other->fusedEnd != now ||
                other->recordOwner != owner || other->biquad.linkMode() != kSharedCoefficients ||
                !other->biquad.canRepeatPass(owner == other))
                return false;
            const bool otherContinues =
                other->chainPrevious != nullptr && other->input() == other->chainPrevious;
            if (otherContinues != (before != nullptr) ||
                (before != nullptr && other->chainPrevious != before->partner))
                return false;
        }
        stages += owner->biquad.sectionCount();
        members[memberCount++] = f;
        f = before;
    }
    if (stages > wave::kMaxCascadeStages) return false;
    for (std::int32_t m = memberCount - 1; m >= 0; --m)
        if (!members[m]->recordOwner->keepsCoefficients(count)) return false;

    BiquadFilter& head = *members[memberCount - 1];
    const wave::BasicBlock<float>& in = head.pullInput(count);
    const wave::BasicBlock<float>* otherIn = isPair ? &head.partner->pullInput(count) : nullptr;
    const double* records[wave::kMaxCascadeStages];
    double* states[2][wave::kMaxCascadeStages];
    std::int32_t stage = 0;
    const std::int64_t end = now + count;
    for (std::int32_t m = memberCount - 1; m >= 0; --m) {
        BiquadFilter& f = *members[m];
        const BiquadProcessor& owner = f.recordOwner->biquad;
        for (std::int32_t i = 0; i < owner.sectionCount(); ++i, ++stage) {
            records[stage] = owner.passRecord(i);
            states[0][stage] = f.biquad.sectionState(i);
            states[1][stage] = isPair ? f.partner->biquad.sectionState(i) : nullptr;
        }
        for (BiquadFilter* g : {&f, isPair ? f.partner : nullptr}) {
            if (g == nullptr) continue;
            const wave::BasicBlock<float>& gIn =
                &f == &head ? (g == &f ? in : *otherIn) : g->input()->outputBlock();
            wave::BasicBlock<float>& gOut = g == this ? block : *g->ownBlock();
            g->biquad.repeatPass(gIn, gOut, count);
            g->lastEnd = end;
            g->fusedEnd = end;
            g->complete(g->biquad.outputBlock());
        }
    }
    cascadeStages = stages;
    if (!isPair) {
        wave::processBiquadCascade(in.data(), block.data(), count, stages, records, states[0]);
        return true;
    }
    const float* const ins[2] = {in.data(), otherIn->data()};
    float* const outs[2] = {block.data(), partner->ownBlock()->data()};
    double* const* const stateLists[2] = {states[0], states[1]};
    wave::processBiquadCascadePair(ins, outs, count, stages, records, stateLists);
    return true;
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

    // Passes of the chain before that wait for this node: filtered by it as the chain's next stages or
    // before anything reads them.
    // The partner's input renders first: its chain may wait for this node too.
    const wave::BasicBlock<float>& otherIn = other != nullptr ? other->pullInput(count) : in;
    BiquadFilter* const before = pendingBefore();
    BiquadFilter* const otherBefore = other != nullptr ? other->pendingBefore() : nullptr;
    const auto flushWaiting = [&] {
        if (before != nullptr && before->pendingTick == environment.tick()) runChain(before, false, count);
        if (otherBefore != nullptr && otherBefore->pendingTick == environment.tick())
            otherBefore->runChain(otherBefore, false, count);
    };
    const bool running =
        biquad.isActive() || (mode == kSeparateCoefficients && other != nullptr && other->biquad.isActive());
    if (!running) {
        flushWaiting();
        passThrough(in);
        if (other != nullptr) other->passThrough(otherIn);
        return;
    }
    biquad.beginBlock(in, out, count);
    if (other != nullptr) other->biquad.beginBlock(otherIn, *other->ownBlock(), count);
    computeCoefficients(count, biquad);
    if (mode == kSeparateCoefficients && other != nullptr) other->computeCoefficients(count, other->biquad);
    // A plain pass waits for the chain's last member, or is the last and filters the waiting ones with its
    // own.
    const bool isPair = mode == kSharedCoefficients;
    const std::int32_t stages = (before != nullptr ? before->pendingStages : 0) + biquad.sectionCount();
    const bool joins =
        biquad.isPlainPass(count) && stages <= wave::kMaxCascadeStages &&
        (before == nullptr ||
         (before->pendingPair == isPair &&
          (!isPair || (otherBefore == before->partner && other->chainPrevious == before->partner))));
    if (!joins || before == nullptr) flushWaiting();
    const bool nextJoins = chainNext != nullptr && chainNext->input() == this &&
                           (!isPair || (other->chainNext != nullptr && other->chainNext->input() == other));
    if (joins && (nextJoins || before != nullptr)) {
        biquad.deferPass(count);
        for (BiquadFilter* f : {this, other}) {
            if (f == nullptr) continue;
            f->pendingTick = environment.tick();
            f->pendingStages = stages;
            f->recordOwner = this;
            f->pendingPair = isPair;
        }
        if (!nextJoins) runChain(before, true, count);
        setOutput(biquad.outputBlock());
        if (other != nullptr) other->complete(other->biquad.outputBlock());
        return;
    }
    biquad.process(count);
    setOutput(biquad.outputBlock());
    if (other != nullptr) other->complete(other->biquad.outputBlock());
}

void BiquadFilter::passThrough(const wave::BasicBlock<float>& in) {
    biquad.requestSoftReset();
    complete(in);
}
