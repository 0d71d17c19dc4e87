#pragma once

#include "dravenlit/core/Property.h"
#include "dravenlit/dsp/BiquadProcessor.h"
#include "dravenlit/wave/Filter.h"

#include <cstdint>
#include <memory>

class FloatParameterSource;

/** A processing node that runs a cascade of second-order sections over its input. The subclass designs the
    coefficients as runs per block; the node crossfades between its dry input and the filtered signal per run
    and over 20 ms when it is switched on or off. Two nodes of one band's stereo pair (each the other's
    partner, set by the owner) are processed in one two-channel pass. Built off the audio thread; processed,
    enabled and linked on it. */
class BiquadFilter : public wave::Filter, public PropertyOwner {
public:
    /** Link modes. */
    static constexpr std::int32_t kUnlinked = 0;
    static constexpr std::int32_t kSharedCoefficients = 1;
    static constexpr std::int32_t kSeparateCoefficients = 2;

    /** granularity: the shortest coefficient run in samples (the equaliser's bands 1 or 4, the reverb's
        band filters 4, its first-order all-pass 16); the run lists hold maxBlockSize / granularity runs.
        Throws std::bad_alloc. */
    BiquadFilter(wave::Environment& env, std::int32_t maxSections, std::int32_t granularity);
    BiquadFilter& operator=(const BiquadFilter&) = delete;
    ~BiquadFilter() override;

    void reset() override;
    /** Pairs this node with its partner (no partner: nothing happens). */
    virtual void link(std::int32_t mode);
    virtual void unlink();
    void propertyChanged(AbstractProperty& property) override;

    /** Declares next, whose input this node is, this node's only reader (null: none). A chain of such nodes
        whose passes are plain is filtered in one staggered cascade by its last member; the owner declares the
        links of both channels of a stereo chain. */
    void setChainNext(BiquadFilter* next);
    BiquadFilter* chainNextFilter() const { return chainNext; }
    /** The sections of the last cascade this node ran as its chain's last member (a diagnostic). */
    std::int32_t lastCascadeStages() const { return cascadeStages; }
    /** Lets this node, as a chain's last member, repeat a settled chain that it has checked once on the
        members' kept records while none of them changed and every parameter source they read rests where it
        rested, without asking each member again. Off the audio thread; throws std::bad_alloc. */
    void keepSteadyChain();
    /** Settled cascades this node ran on the kept chain without asking its members (a diagnostic). */
    std::int64_t steadyRepeats() const { return steadyRepeatCount; }

    /** The other channel of a stereo pair; null for none. The owner sets both sides. */
    void setPartner(BiquadFilter* other) {
        partner = other;
        noteChange();
    }
    BiquadFilter* partnerFilter() const { return partner; }
    BiquadProcessor& processor() { return biquad; }
    const BiquadProcessor& processor() const { return biquad; }

    Property<bool> enabled{this, true};

protected:
    /** A node whose processor shares the run lists of original's (the EQ band's copies). */
    BiquadFilter(wave::Environment& env, BiquadFilter& original);
    /** A configured copy on model's environment, without input or partner: the flag and a running copy of
        the processor (BiquadProcessor's copy), registered for resets. Throws std::bad_alloc. */
    BiquadFilter(const BiquadFilter& model);

    /** A chain's last member repeats a settled chain's cascade at once, when every member would take its
        last record again; otherwise the input is pulled and processed. */
    void render(wave::BasicBlock<float>* block, std::int32_t count, std::int32_t flags) override;
    void process(const wave::BasicBlock<float>& in, wave::BasicBlock<float>& out, std::int32_t count,
                 std::int32_t flags) override;
    /** Appends the runs of count samples to processor (section count and records). */
    virtual void computeCoefficients(std::int32_t count, BiquadProcessor& target) = 0;
    /** Whether the next count samples take the record of the last pass, with its section count, again:
        the inputs of the design, read for them, are steady where they stood. Changes nothing but the
        inputs' rendering; false by default. */
    virtual bool keepsCoefficients(std::int32_t count);
    /** The parameter sources whose rest at their values keeps keepsCoefficients true, while no change is
        counted: up to room written, their number answered; -1 when an input is driven by anything else. */
    virtual std::int32_t steadySources(FloatParameterSource** out, std::int32_t room);
    /** Counts a change of this node's settings or wiring that a kept chain must see. */
    void noteChange() { ++changeCount; }

private:
    struct SteadyChain;

    /** The kept chain's repeat, when nothing it was checked on has moved; false (nothing done) otherwise. */
    bool repeatSteadyChain(wave::BasicBlock<float>& block, std::int32_t count);
    /** Filters a settled chain ending here over its head's input as its last tick did, without each
        member's pass; false (nothing done but reading inputs) when any member would not repeat its pass. */
    bool repeatChain(wave::BasicBlock<float>& block, std::int32_t count);
    void passThrough(const wave::BasicBlock<float>& in);
    /** The input node when its pass waits for this node's cascade in this tick. */
    BiquadFilter* pendingBefore() const;
    /** Filters the waiting passes from before back to the chain's head, and this node's own (appended as
        the last stages) when includeSelf. */
    void runChain(BiquadFilter* before, bool includeSelf, std::int32_t count);

    BiquadFilter* partner = nullptr;
    BiquadFilter* chainNext = nullptr;
    BiquadFilter* chainPrevious = nullptr;
    // A waiting pass: its tick, the stages of the waiting chain up to it, the node whose runs it took.
    std::int32_t pendingTick = -1;
    std::int32_t pendingStages = 0;
    BiquadFilter* recordOwner = nullptr;
    bool pendingPair = false; // both channels wait, each node and its partner
    std::int32_t cascadeStages = 0;
    std::int64_t fusedEnd = -1; // where the last cascade that took this node's pass ended
    BiquadProcessor biquad;
    std::int64_t lastEnd = -1;
    std::uint32_t changeCount = 0;
    std::unique_ptr<SteadyChain> steadyChain;
    std::int64_t steadyRepeatCount = 0;
};
