/*
 * Runs chains of biquad filters so that neighbouring filters are computed in one multi-stage
 * cascade, alone or as a pair of channels sharing coefficients. In process() a filter whose pass
 * is plain leaves it waiting, and the last filter of the chain runs all waiting passes through
 * runChain(). When the next chunk follows directly, render() on that last filter tries
 * repeatChain(), which proves that wiring, states and coefficients stand and then skips process()
 * for the whole chain. Once such a proof is kept in a SteadyChain, repeatSteadyChain() only
 * compares change counts, inputs, end times and source values. Every change to links, properties
 * or state must therefore go through noteChange(), or a kept chain would run on outdated records.
 */
#include "dravenlit/dsp/BiquadFilter.h"

#include "dravenlit/wave/Environment.h"
#include "dravenlit/wave/FloatParameterSource.h"

#include <algorithm>

/** What a chain's last member checked its settled chain on, tail first: each member's and its partner's
    change count and input, the cascade's records and states, and the parameter sources read with the values
    they rested at. While they rest, the repeats count them as rendered here, and write the count into them
    only when a change on the environment could read it. */
struct BiquadFilter::SteadyChain final : wave::Environment::RestCounter {
    // Pays the rest that repeats only noted in restedUntil into each source. The value goes back
    // to -1 afterwards, so a second call without a repeat in between does nothing.
    void settleRests() override {
        if (restedUntil < 0) return;
        for (std::int32_t i = 0; i < sourceCount; ++i)
            sources[i]->countRested(restedUntil);
        restedUntil = -1;
    }

    // Sizes the source arrays only: repeatChain() passes each record owner the room that is left
    // in the whole list, so one member may report more than four as long as the total fits.
    static constexpr std::int32_t kSourcesPerMember = 4;
    static constexpr std::int32_t kMaxSources = wave::kMaxCascadeStages * kSourcesPerMember;

    bool isValid = false;
    bool isPair = false;
    // Every source was found at rest while the environment's count of value changes stood here; only
    // sources on the chain's own environment are counted there.
    bool isRestKnown = false;
    bool sourcesShareEnvironment = false;
    std::uint32_t parameterChanges = 0;
    // The end of the last repeat that found the sources at rest without asking them; -1 for none since the
    // last settling.
    std::int64_t restedUntil = -1;
    std::int32_t memberCount = 0;
    std::int32_t stages = 0;
    std::int32_t sourceCount = 0;
    BiquadFilter* members[wave::kMaxCascadeStages] = {};
    // Each member's partner, as the member stood (a new partner counts as the member's change): the check
    // need not wait for the member to find it.
    BiquadFilter* partners[wave::kMaxCascadeStages] = {};
    // The first index is 0 for the member and 1 for its partner, and the second runs tail first as
    // in members. Row 1 is written and compared only for a pair.
    std::uint32_t changeCount[2][wave::kMaxCascadeStages] = {};
    const wave::Producer* inputs[2][wave::kMaxCascadeStages] = {};
    // Indexed by cascade stage, head first, which is the opposite direction to members. A member
    // with several sections takes several consecutive entries.
    const double* records[wave::kMaxCascadeStages] = {};
    double* states[2][wave::kMaxCascadeStages] = {};
    // Packed without gaps over all members; values holds the resting value of the source at the
    // same index.
    FloatParameterSource* sources[kMaxSources] = {};
    float values[kMaxSources] = {};
    // Every node of the chain head first, each member before its partner, with the blocks it read and wrote:
    // null for the head's inputs and the tail's output, which are the chunk's own; blockRoom is the shortest
    // of the others.
    std::int32_t nodeCount = 0;
    std::int32_t blockRoom = 0;
    BiquadFilter* nodes[2 * wave::kMaxCascadeStages] = {};
    const wave::BasicBlock<float>* nodeInputs[2 * wave::kMaxCascadeStages] = {};
    wave::BasicBlock<float>* nodeOutputs[2 * wave::kMaxCascadeStages] = {};
};

BiquadFilter::BiquadFilter(wave::Environment& env, std::int32_t maxSections, std::int32_t granularity)
    : Filter(env), biquad(env, maxSections, granularity) {
    joinResetList();
}

BiquadFilter::BiquadFilter(wave::Environment& env, BiquadFilter& original)
    : Filter(env), biquad(env, original.biquad) {
    joinResetList();
}

// Takes over the enabled value, the processor and the end time of the last run. Partner and chain
// neighbours are not taken from the model, since those links are mutual and a copy would point at
// filters that do not point back.
BiquadFilter::BiquadFilter(const BiquadFilter& model)
    : Filter(model.environment), PropertyOwner(), enabled(this, model.enabled.get()), biquad(model.biquad),
      lastEnd(model.lastEnd) {
    joinResetList();
}

// Lets this filter keep a proven chain; without it repeatChain() repeats the full check for each
// chunk. The early return matters: a second SteadyChain would free the first while the environment
// still had it registered.
void BiquadFilter::keepSteadyChain() {
    if (steadyChain != nullptr) return;
    steadyChain = std::make_unique<SteadyChain>();
    environment.addRestCounter(*steadyChain);
}

// The negative count says that the sources are not known, so repeatChain() never marks a kept
// chain valid that contains this filter. An override writes its sources into the array, no more
// than the room given, and returns how many it wrote.
std::int32_t BiquadFilter::steadySources(FloatParameterSource**, std::int32_t) {
    return -1;
}

// The rest counter leaves the environment before its memory goes. Unlinking both neighbours also
// notes a change on the next filter, and since a kept chain is checked tail first, that check
// stops at the next filter before it would touch this one. The partner is told for the same
// reason.
BiquadFilter::~BiquadFilter() {
    if (steadyChain != nullptr) environment.removeRestCounter(*steadyChain);
    setChainNext(nullptr);
    if (chainPrevious != nullptr) chainPrevious->setChainNext(nullptr);
    if (biquad.linkMode() != kUnlinked) biquad.link(nullptr, kUnlinked);
    if (partner != nullptr && partner->partner == this) {
        partner->partner = nullptr;
        partner->noteChange();
    }
}

void BiquadFilter::reset() {
    noteChange();
    biquad.reset();
}

void BiquadFilter::link(std::int32_t mode) {
    noteChange();
    if (partner == nullptr) return;
    // Shared runs drive both states with the sections of whichever side runs first in a tick: both must have
    // room for the other's.
    if (mode == kSharedCoefficients && partner->biquad.maxSections() != biquad.maxSections()) return;
    biquad.link(&partner->biquad, mode);
}

// After the split each processor is set from its own filter's enabled property again, because the
// two sides may no longer agree.
void BiquadFilter::unlink() {
    noteChange();
    biquad.link(nullptr, kUnlinked);
    biquad.setEnabled(enabled.get());
    if (partner != nullptr) partner->biquad.setEnabled(partner->enabled.get());
}

// Keeps the links mutual: if a->chainNext is b, then b->chainPrevious is a. With a followed by b,
// a call of c.setChainNext(&b) clears a's forward link before c takes its place, so b has one
// predecessor. Changes are noted on the old and the new follower too, because their kept chains
// may reach back through this filter.
void BiquadFilter::setChainNext(BiquadFilter* next) {
    noteChange();
    if (chainNext != nullptr) chainNext->noteChange();
    if (next != nullptr) next->noteChange();
    if (chainNext != nullptr && chainNext->chainPrevious == this) chainNext->chainPrevious = nullptr;
    chainNext = next;
    if (next == nullptr) return;
    if (next->chainPrevious != nullptr && next->chainPrevious != this)
        next->chainPrevious->chainNext = nullptr;
    next->chainPrevious = this;
}

// A chain link alone does not prove that audio flows along it, so the predecessor must also be
// this filter's current input. Comparing the tick rules out a pass left over from an earlier one.
BiquadFilter* BiquadFilter::pendingBefore() const {
    BiquadFilter* const before = chainPrevious;
    if (before == nullptr || before != input() || before->pendingTick != environment.tick()) return nullptr;
    return before;
}

// Filters every waiting pass from before back to the chain's head in one cascade, with this filter
// as the last stage group if includeSelf is set. before must not be null; its pendingPair decides
// whether the partners are filtered along.
void BiquadFilter::runChain(BiquadFilter* before, bool includeSelf, std::int32_t count) {
    BiquadFilter* members[wave::kMaxCascadeStages + 1];
    std::int32_t memberCount = 0;
    if (includeSelf) members[memberCount++] = this;
    // The walk has to finish before any pendingTick is cleared below, as pendingBefore() uses it
    // to find the next member.
    for (BiquadFilter* f = before; f != nullptr; f = f->pendingBefore())
        members[memberCount++] = f;
    BiquadFilter& tail = *members[0];
    BiquadFilter& head = *members[memberCount - 1];
    const bool isPair = before->pendingPair;
    const double* records[wave::kMaxCascadeStages];
    double* states[2][wave::kMaxCascadeStages];
    std::int32_t stages = 0;
    // Members were collected tail first, so the stages are filled backwards. For A into B into C
    // with two sections each, members is C, B, A and the stages come out as A, A, B, B, C, C, the
    // order in which the signal passes them.
    for (std::int32_t m = memberCount - 1; m >= 0; --m) {
        BiquadFilter& f = *members[m];
        const BiquadProcessor& owner = f.recordOwner->biquad;
        for (std::int32_t i = 0; i < owner.sectionCount() && stages < wave::kMaxCascadeStages;
             ++i, ++stages) {
            records[stages] = owner.passRecord(i);
            states[0][stages] = f.biquad.sectionState(i);
            states[1][stages] = isPair ? f.partner->biquad.sectionState(i) : nullptr;
        }
        // Clears the waiting mark so that no later reader runs this pass a second time, which
        // would advance the section states twice.
        f.pendingTick = -1;
        f.fusedEnd = environment.sampleTime() + count;
        if (isPair) {
            f.partner->pendingTick = -1;
            f.partner->fusedEnd = f.fusedEnd;
        }
    }
    tail.cascadeStages = stages;
    if (!isPair) {
        // Only the head's input and the tail's buffer are handed over; samples between the members
        // stay inside the cascade and are not written to the blocks in between.
        wave::processBiquadCascade(head.biquad.blockInput(), tail.biquad.blockBuffer(), count, stages,
                                   records, states[0]);
        return;
    }
    const float* const ins[2] = {head.biquad.blockInput(), head.partner->biquad.blockInput()};
    float* const outs[2] = {tail.biquad.blockBuffer(), tail.partner->biquad.blockBuffer()};
    double* const* const stateLists[2] = {states[0], states[1]};
    wave::processBiquadCascadePair(ins, outs, count, stages, records, stateLists);
}

// With this answer repeatChain() gives up and the chain renders normally in every tick. A subclass
// has to promise unchanged coefficients for the next count samples before its passes can be
// repeated.
bool BiquadFilter::keepsCoefficients(std::int32_t) {
    return false;
}

// Only the last filter of a chain of at least two may repeat, because it drives all the others.
// Equal fusedEnd and lastEnd mean its latest run was part of a cascade; process() moves lastEnd
// alone, so a separate pass makes them differ.
void BiquadFilter::render(wave::BasicBlock<float>* block, std::int32_t count, std::int32_t flags) {
    if (block != nullptr && chainNext == nullptr && chainPrevious != nullptr && fusedEnd == lastEnd &&
        repeatChain(*block, count))
        return;
    Filter::render(block, count, flags);
}

// Repeats the chain on the kept proof. Each false return comes before an input is pulled or a pass
// is moved on, so repeatChain() can still do its full check on the same chunk.
bool BiquadFilter::repeatSteadyChain(wave::BasicBlock<float>& block, std::int32_t count) {
    SteadyChain& kept = *steadyChain;
    const std::int64_t now = environment.sampleTime();
    const bool isPair = kept.isPair;
    // A processor's pass state moves only in a pass, which moves the ends, or in a counted change: a reset
    // asked of a processor directly is all that is left to see.
    for (std::int32_t m = 0; m < kept.memberCount; ++m) {
        BiquadFilter& f = *kept.members[m];
        if (f.changeCount != kept.changeCount[0][m] || f.input() != kept.inputs[0][m] || f.lastEnd != now ||
            f.fusedEnd != now || f.biquad.resetPending() != BiquadProcessor::kNoReset)
            return false;
        if (!isPair) continue;
        // The kept partner pointer is followed only after the member's own change count matched,
        // since losing or changing the partner counts as a change of the member.
        BiquadFilter& other = *kept.partners[m];
        if (other.changeCount != kept.changeCount[1][m] || other.input() != kept.inputs[1][m] ||
            other.lastEnd != now || other.fusedEnd != now || other.lastTick() == environment.tick() ||
            other.biquad.resetPending() != BiquadProcessor::kNoReset)
            return false;
    }
    // If no value on the environment has changed since all sources were found at rest, they need
    // not be asked one by one. The end time is noted instead and reaches them later through
    // settleRests().
    if (kept.isRestKnown && environment.parameterChanges() == kept.parameterChanges) {
        kept.restedUntil = now + count;
    } else {
        // A source that rests again but at another value also fails here, because the records were
        // computed from the old one.
        for (std::int32_t i = 0; i < kept.sourceCount; ++i) {
            float value = 0.0f;
            if (!kept.sources[i]->restingValue(count, value) || value != kept.values[i]) return false;
        }
        kept.isRestKnown = kept.sourcesShareEnvironment;
        kept.parameterChanges = environment.parameterChanges();
    }

    BiquadFilter& head = *kept.members[kept.memberCount - 1];
    const wave::BasicBlock<float>& in = head.pullInput(count);
    const wave::BasicBlock<float>* otherIn = isPair ? &head.partner->pullInput(count) : nullptr;
    const std::int64_t end = now + count;
    // The wiring the kept chain was checked on stands: each node takes the blocks it took then.
    const bool fits = count <= kept.blockRoom;
    for (std::int32_t i = 0; i < kept.nodeCount; ++i) {
        BiquadFilter& g = *kept.nodes[i];
        const wave::BasicBlock<float>* gIn = kept.nodeInputs[i];
        wave::BasicBlock<float>* gOut = kept.nodeOutputs[i];
        // Node 0 is the head; the only other node with a null input is the head's partner, which
        // is node 1 in a pair.
        if (gIn == nullptr) gIn = i == 0 ? &in : otherIn;
        if (gOut == nullptr) gOut = &block;
        // blockRoom covers only kept blocks, so nodes that touch the chunk's own blocks always
        // take the general way. With a blockRoom of 64, a count of 48 takes the short way for
        // inner nodes, while a count of 100 uses repeatPass() for all of them.
        if (fits && gIn != &in && gIn != otherIn && gOut != &block)
            g.biquad.repeatFittingPass(*gIn, *gOut, count, end);
        else
            g.biquad.repeatPass(*gIn, *gOut, count);
        g.lastEnd = end;
        g.fusedEnd = end;
        // The nodes are completed before their samples exist; the cascade at the end fills the
        // output before the function returns.
        g.complete(*gOut);
    }
    cascadeStages = kept.stages;
    ++steadyRepeatCount;
    if (!isPair) {
        wave::processBiquadCascade(in.data(), block.data(), count, kept.stages, kept.records, kept.states[0]);
        return true;
    }
    const float* const ins[2] = {in.data(), otherIn->data()};
    float* const outs[2] = {block.data(), partner->ownBlock()->data()};
    double* const* const stateLists[2] = {kept.states[0], kept.states[1]};
    wave::processBiquadCascadePair(ins, outs, count, kept.stages, kept.records, stateLists);
    return true;
}

// Proves from the filters themselves that the last cascade can run again unchanged, moves every
// node on by count samples, keeps the proof if there is a SteadyChain, and filters. Returning
// false leaves the chunk to the normal path.
bool BiquadFilter::repeatChain(wave::BasicBlock<float>& block, std::int32_t count) {
    const std::int64_t now = environment.sampleTime();
    // A reset at or after the last end makes the states stale, and process() is where the soft
    // reset is requested.
    if (environment.lastResetTime() >= now) return false;
    if (steadyChain != nullptr && steadyChain->isValid) {
        if (repeatSteadyChain(block, count)) return true;
        // Its sources may leave the chain, and with them the count of their rest.
        steadyChain->settleRests();
        steadyChain->isValid = false;
    }
    const bool isPair = biquad.linkMode() == kSharedCoefficients;
    // An unlinked filter with a partner goes through process(), which may link the two again.
    if (!isPair && (biquad.linkMode() != kUnlinked || partner != nullptr)) return false;
    // Every member, tail first, as the last tick left it: its pass and its partner's in one cascade that
    // ended here, on the record of whichever of the two took it.
    BiquadFilter* members[wave::kMaxCascadeStages];
    std::int32_t memberCount = 0;
    std::int32_t stages = 0;
    // Walks from this filter to the head, following a predecessor only while it is the actual
    // input.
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
            // Both sides must run in parallel: either both heads are reached here, or the
            // partner's predecessor is the partner of this side's predecessor. Otherwise one stage
            // list could not serve both channels.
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
    BiquadFilter* nodes[2 * wave::kMaxCascadeStages];
    const wave::BasicBlock<float>* nodeInputs[2 * wave::kMaxCascadeStages];
    wave::BasicBlock<float>* nodeOutputs[2 * wave::kMaxCascadeStages];
    std::int32_t nodeCount = 0;
    std::int32_t blockRoom = environment.maxBlockSize();
    // Head first is required, since each later node reads the output block its input completed in
    // an earlier turn of this loop.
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
            if (steadyChain != nullptr && nodeCount < 2 * wave::kMaxCascadeStages) {
                nodes[nodeCount] = g;
                // Blocks that belong to this chunk are kept as null, because the next chunk may
                // bring others.
                nodeInputs[nodeCount] = &f == &head ? nullptr : &gIn;
                nodeOutputs[nodeCount] = g == this ? nullptr : &gOut;
                if (&f != &head) blockRoom = std::min(blockRoom, gIn.count());
                if (g != this) blockRoom = std::min(blockRoom, gOut.count());
                ++nodeCount;
            }
        }
    }
    cascadeStages = stages;
    if (steadyChain != nullptr) {
        SteadyChain& kept = *steadyChain;
        kept.nodeCount = nodeCount;
        kept.blockRoom = blockRoom;
        for (std::int32_t i = 0; i < nodeCount; ++i) {
            kept.nodes[i] = nodes[i];
            kept.nodeInputs[i] = nodeInputs[i];
            kept.nodeOutputs[i] = nodeOutputs[i];
        }
        kept.isValid = true;
        kept.isPair = isPair;
        kept.memberCount = memberCount;
        kept.stages = stages;
        // The first repeat on the kept chain asks every source once, and only then may the count
        // of value changes stand in for them.
        kept.isRestKnown = false;
        kept.sourceCount = 0;
        for (std::int32_t m = 0; m < memberCount && kept.isValid; ++m) {
            BiquadFilter& f = *members[m];
            kept.members[m] = &f;
            kept.partners[m] = f.partner;
            kept.changeCount[0][m] = f.changeCount;
            kept.inputs[0][m] = f.input();
            if (isPair) {
                kept.changeCount[1][m] = f.partner->changeCount;
                kept.inputs[1][m] = f.partner->input();
            }
            // Only the record owner is asked: in a pair its coefficients filter both channels. A
            // negative count skips the value loop and ends the outer one, leaving the kept chain
            // invalid.
            const std::int32_t n = f.recordOwner->steadySources(kept.sources + kept.sourceCount,
                                                                SteadyChain::kMaxSources - kept.sourceCount);
            if (n < 0) kept.isValid = false;
            for (std::int32_t i = 0; i < n; ++i, ++kept.sourceCount)
                kept.values[kept.sourceCount] = kept.sources[kept.sourceCount]->parameter().target();
        }
        // A source on another environment can change without moving this environment's count, so a
        // single one forces asking all of them in each repeat.
        kept.sourcesShareEnvironment = true;
        for (std::int32_t i = 0; i < kept.sourceCount; ++i)
            if (&kept.sources[i]->sourceEnvironment() != &environment) kept.sourcesShareEnvironment = false;
        for (std::int32_t i = 0; i < stages; ++i) {
            kept.records[i] = records[i];
            kept.states[0][i] = states[0][i];
            kept.states[1][i] = states[1][i];
        }
    }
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

// Any property change is noted, not just enabled, since a subclass's properties may shape the
// coefficients a kept chain relies on.
void BiquadFilter::propertyChanged(AbstractProperty& property) {
    noteChange();
    if (&property == &enabled) biquad.setEnabled(enabled.get());
}

// Runs this filter and, if linked, its partner for one chunk. The pass is either left waiting for
// the next filter, run together with those waiting before it, or filtered at once.
void BiquadFilter::process(const wave::BasicBlock<float>& in, wave::BasicBlock<float>& out,
                           std::int32_t count, std::int32_t) {
    const std::int64_t now = environment.sampleTime();
    const std::int64_t end = now + count;
    // A stretch that this node skipped, or a reset since its last run, leaves a stale state behind.
    if (lastEnd != now || environment.lastResetTime() >= lastEnd) biquad.requestSoftReset();
    lastEnd = end;

    std::int32_t mode = biquad.linkMode();
    // Shared coefficients need both sides equally enabled. After the split, mode is kUnlinked, so
    // the rest of this call leaves the partner alone and it renders by itself.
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
        // The partner is run from here, so its gaps and resets are judged by its own end time.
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
    // The marks are read again at the time of the call: running a waiting pair clears the
    // partner's mark as well, and then the second run must not happen.
    const auto flushWaiting = [&] {
        if (before != nullptr && before->pendingTick == environment.tick()) runChain(before, false, count);
        if (otherBefore != nullptr && otherBefore->pendingTick == environment.tick())
            otherBefore->runChain(otherBefore, false, count);
    };
    const bool running =
        biquad.isActive() || (mode == kSeparateCoefficients && other != nullptr && other->biquad.isActive());
    // Waiting passes still have to be filtered, because passThrough() hands on the very block they
    // are to fill.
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
    // pendingStages already sums the chain so far: three waiting stages and two sections here make
    // five. A sum above kMaxCascadeStages ends the cascade before this filter.
    const std::int32_t stages = (before != nullptr ? before->pendingStages : 0) + biquad.sectionCount();
    const bool joins =
        biquad.isPlainPass(count) && stages <= wave::kMaxCascadeStages &&
        (before == nullptr ||
         (before->pendingPair == isPair &&
          (!isPair || (otherBefore == before->partner && other->chainPrevious == before->partner))));
    // A pass that cannot join needs its input samples now. Without a predecessor on this side, the
    // partner's predecessor may still be waiting and has to run as well.
    if (!joins || before == nullptr) flushWaiting();
    const bool nextJoins = chainNext != nullptr && chainNext->input() == this &&
                           (!isPair || (other->chainNext != nullptr && other->chainNext->input() == other));
    // If the next filter turns out unable to join, its own flush runs this pass. A filter with no
    // neighbour to join goes straight to process().
    if (joins && (nextJoins || before != nullptr)) {
        biquad.deferPass(count);
        for (BiquadFilter* f : {this, other}) {
            if (f == nullptr) continue;
            f->pendingTick = environment.tick();
            f->pendingStages = stages;
            f->recordOwner = this;
            f->pendingPair = isPair;
        }
        // before cannot be null here, since the condition above required it when the next filter
        // does not join.
        if (!nextJoins) runChain(before, true, count);
        setOutput(biquad.outputBlock());
        if (other != nullptr) other->complete(other->biquad.outputBlock());
        return;
    }
    biquad.process(count);
    setOutput(biquad.outputBlock());
    if (other != nullptr) other->complete(other->biquad.outputBlock());
}

// Hands the input on as the output. The section states miss these samples, so a soft reset is
// requested for the next real pass.
void BiquadFilter::passThrough(const wave::BasicBlock<float>& in) {
    biquad.requestSoftReset();
    complete(in);
}
