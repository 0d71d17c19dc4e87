#pragma once

#include <cstdint>
#include <new>

#include "kv70/framework/component/ComponentAudioBase.h"
#include "kv70/framework/component/EffectBase.h"

namespace Qaln::COMP {

/** The component audio of a product: creates the DSP front and runs its control tick and processing, in
    place on the host's buffers. Tick and process on the audio thread. */
template <class Dsp>
class ComponentAudio : public ComponentAudioBase {
public:
    ComponentAudio(HostLink* link, Component* owner) : ComponentAudioBase(link, owner) {
        try {
            front = new Dsp();
        } catch (const std::bad_alloc&) {
            front = nullptr;
        }
        setEffect(front);
    }

    void tick() override {
        if (front && front->runState() != Zh::DSP::EffectBase::kBypassed)
            front->controlTick();
    }

    /** buffers holds at least the first two channel pointers. */
    void process(std::int32_t frames, float** buffers) override {
        if (front && front->runState() != Zh::DSP::EffectBase::kBypassed)
            front->process(buffers, buffers, frames);
    }

    Dsp* dspFront() const { return front; }

private:
    Dsp* front = nullptr;
};

} // namespace Qaln::COMP
