/*
 * Keeps an effect's life state and its run state, and calls the derived class's hooks as they
 * change. The state is stored before the hook runs, so a hook already sees the new one.
 */
#include "kv70/framework/component/EffectBase.h"

namespace Zh::DSP {

bool EffectBase::initialize() {
    if (lifeState() != kShutDown)
        return false;
    life.store(kInitialised, std::memory_order_release);
    block = 1;
    rate = 1.0f;
    setRunState(kBypassed);
    const bool started = initDsp();
    disableDsp(false);
    return started;
}

void EffectBase::shutdown() {
    if (lifeState() == kShutDown)
        return;
    life.store(kShutDown, std::memory_order_release);
    exitDsp();
}

void EffectBase::prepare(float newRate, std::int32_t frames, std::int32_t newSetting) {
    third = newSetting;
    life.store(kPrepared, std::memory_order_release);
    // initialize leaves the rate at 1 and the block at 1, so a first real format differs and
    // reaches formatChanged. The reset below happens even when nothing changed.
    if (newRate != rate || frames != block) {
        rate = newRate;
        block = frames;
        formatChanged();
    }
    resetDsp();
}

void EffectBase::activate(bool fade) {
    if (runState() == kActive)
        return;
    setRunState(kActive);
    enableDsp(fade);
}

void EffectBase::deactivate(bool fade) {
    const std::int32_t state = runState();
    if (state == kBypassed || (state == kFadingOut && fade))
        return;
    if (state == kActive && fade) {
        setRunState(kFadingOut);
        disableDsp(true);
        return;
    }
    setRunState(kBypassed);
    disableDsp(false);
}

} // namespace Zh::DSP
