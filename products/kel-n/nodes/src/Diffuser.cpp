/*
 * Runs its input through two all-pass combs in series, whose two delays share one size. Data is
 * pulled from the end: process pulls the second comb, which pulls the first, which pulls the
 * forwarder. Each property change goes through updateCombs, which derives both delays and both
 * gains.
 */
#include "products/kel-n/nodes/Diffuser.h"

#include "dravenlit/wave/Environment.h"

Diffuser::Diffuser(wave::Environment& env) : Filter(env), forwarder(env, &forwarded) {
    combs.push_back(std::make_unique<AllpassCombFilter>(env));
    combs.push_back(std::make_unique<AllpassCombFilter>(*combs.front()));
    setMaximumSize(kDefaultMaximumSize);
}

Diffuser::Diffuser(const Diffuser& other)
    : Filter(other.environment), size(this, other.size.lowest(), other.size.highest(), other.size.get()),
      ratio(this, other.ratio.get()), amount(this, other.amount.lowest(), other.amount.highest(), other.amount.get()),
      forwarder(other.environment, &forwarded) {
    for (const std::unique_ptr<AllpassCombFilter>& c : other.combs)
        combs.push_back(std::make_unique<AllpassCombFilter>(*c));
    setInput(other.input());
    setMaximumSize(other.size.highest());
}

void Diffuser::setMaximumSize(float ms) {
    if (!(ms >= kMinimumSize)) return;
    size.setRange(kMinimumSize, ms);
    amount.setRange(0.0f, 1.0f);
    combs[0]->setInput(&forwarder);
    combs[1]->setInput(combs[0].get());
    updateCombs();
}

void Diffuser::propertyChanged(AbstractProperty&) {
    // The combs are indexed by position, so a change announced before both exist must not reach
    // updateCombs.
    if (combs.size() == 2) updateCombs();
}

void Diffuser::updateCombs() {
    FloatParameter& first = combs[0]->delayTime.parameter();
    // The two delays add up to size: a size of 30 with a ratio of 0.5 gives 30 / 1.5 = 20 for the
    // first and 20 x 0.5 = 10 for the second. The first must be set before its target is read
    // back.
    first.setTarget(size.get() / (ratio.get() + 1.0f), -1.0f);
    combs[1]->delayTime.parameter().setTarget(first.target() * ratio.get(), -1.0f);
    combs[0]->gain.parameter().setTarget(amount.get() * kFirstGainScale, -1.0f);
    combs[1]->gain.parameter().setTarget(amount.get() * kSecondGainScale, -1.0f);
}

void Diffuser::process(const wave::BasicBlock<float>&, wave::BasicBlock<float>&, std::int32_t count, std::int32_t) {
    // Refreshed before the pull, because the forwarder at the head of the chain was given the
    // address of this field.
    forwarded = input();
    AllpassCombFilter& last = *combs[1];
    setOutput(last.pull(count));
    setConstant(last.isConstant());
}
