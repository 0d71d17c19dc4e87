/*
 * Carries a parameter's changes to the host and to listeners, which each hold one bit of a shared
 * mask. Listener bits change atomically, without a lock.
 */
#include "kv70/framework/component/ParameterBase.h"

#include "kv70/framework/component/ComponentAudioBase.h"
#include "kv70/framework/component/HostLink.h"

namespace Qaln::COMP {

ParameterBase::ParameterBase(const Zh::Zbl::String& name, const Zh::Zbl::String& id, ComponentAudioBase* owner)
    : audio(owner), parameterName(name), parameterId(id) {}

Zh::DSP::EffectBase* ParameterBase::dsp() const {
    return audio ? audio->effect() : nullptr;
}

bool ParameterBase::notifyHost() {
    const std::int32_t published = hostIndex();
    // Hidden parameters carry -1 and are not automated. True means the parameter is published,
    // even when no host is linked.
    if (published < 0)
        return false;
    if (audio && audio->hostLink())
        audio->hostLink()->automate(published, normalizedValue(), 1);
    return true;
}

std::uint32_t ParameterBase::allocateListenerBit() {
    std::uint32_t taken = listenerBits.load(std::memory_order_acquire);
    for (;;) {
        const std::uint32_t free = ~taken & kListenerBitMask;
        if (free == 0)
            return 0;
        // Isolates the lowest free bit: with bits 0 and 1 taken this gives 4. A failed exchange
        // reloads taken, and the search starts over.
        const std::uint32_t bit = free & (~free + 1);
        if (listenerBits.compare_exchange_weak(taken, taken | bit, std::memory_order_acq_rel))
            return bit;
    }
}

void ParameterBase::releaseListenerBits(std::uint32_t bits) {
    listenerBits.fetch_and(~bits, std::memory_order_acq_rel);
    // Clears pending changes too, so the bit's next holder does not inherit them.
    changeBits.fetch_and(~bits, std::memory_order_acq_rel);
}

void ParameterBase::reportToHost() {
    if (!audio || hasFlags(kSilent) || isLoading())
        return;
    audio->reportChange(*this);
}

void ParameterBase::announceChange() {
    changed.store(true, std::memory_order_release);
    if (audio)
        audio->announceChange(*this);
    changeBits.fetch_or(listenerBits.load(std::memory_order_acquire), std::memory_order_acq_rel);
}

} // namespace Qaln::COMP
