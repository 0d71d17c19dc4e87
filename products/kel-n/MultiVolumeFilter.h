#pragma once

#include "dravenlit/core/Property.h"
#include "dravenlit/wave/FloatParameterBus.h"
#include "dravenlit/wave/MultiProducer.h"

#include <array>
#include <cstdint>

/** The reverb's two-channel gain stage: channel gains C and D and a mid/side stage with a mid gain A and a
    side gain B, the channel gains applied before (order 1) or after (order 0) the mid/side stage. The
    reverb's input and output stages are one each. Wired while the processor is not processing; rendered and
    given gains on the audio thread, without allocating. */
class MultiVolumeFilter : public wave::MultiProducer, public PropertyOwner {
public:
    enum class ProcessingOrder : std::int32_t { midSideFirst = 0, channelsFirst = 1 };
    static constexpr std::int32_t kChannels = 2;

    /** All four gains 1 in [0, 1], order 0. Throws std::bad_alloc. */
    explicit MultiVolumeFilter(wave::Environment& env);

    /** Null reads silence; index 0 or 1. */
    void setInput(std::int32_t index, wave::Producer* producer);
    wave::Producer* input(std::int32_t index) const { return inputs[static_cast<std::size_t>(index)]; }

    FloatParameterBus& midGain() { return gains[0]; }
    FloatParameterBus& sideGain() { return gains[1]; }
    /** index 0 or 1. */
    FloatParameterBus& channelGain(std::int32_t index) { return gains[2 + static_cast<std::size_t>(index)]; }

    void propertyChanged(AbstractProperty&) override {}

    Property<ProcessingOrder> processingOrder{this, ProcessingOrder::midSideFirst};

protected:
    void renderAll(std::span<wave::BasicBlock<float>* const> blocks, std::int32_t count,
                   std::int32_t flags) override;

private:
    /** The gain's block of this chunk; constant tells when it holds one value. */
    const float* gainBlock(FloatParameterBus& bus, std::int32_t count, bool& constant, float& value);
    void applyChannelGains(float* x0, float* x1, std::int32_t count);
    void applyMidSide(float* x0, float* x1, std::int32_t count);

    std::array<wave::Producer*, kChannels> inputs{};
    std::array<FloatParameterBus, 4> gains;
};
