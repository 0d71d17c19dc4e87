#pragma once

#include "bridge/ipc/ChannelArray.h"
#include "bridge/ipc/SharedDataBuffer.h"
#include "bridge/ipc/SharedPluginBlockLayout.h"
#include "platform/vst2/AEffect.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace bridge {

/** One side (inputs or outputs) of one precision: the shared buffer the proxy reads or writes, the view
    of it the plug-in is given, and the view of the performance mode's own storage. A side without a
    buffer (the placeholder, or a buffer that could not be made) has storage of its own. */
template <typename Sample> struct AudioSide {
    AudioSide(std::unique_ptr<SharedDataBuffer> sharedBuffer, std::uint32_t channels, std::uint32_t frames)
        : buffer(std::move(sharedBuffer)),
          shared(channels, frames, buffer ? reinterpret_cast<Sample*>(buffer->data()) : nullptr),
          performance(channels, frames) {}

    std::unique_ptr<SharedDataBuffer> buffer;
    ChannelArray<Sample> shared;
    ChannelArray<Sample> performance;
};

/** The eight views one audio cycle works on. The audio loop reads a whole set through one pointer; the
    main thread makes a new set (sharing the sides that did not change) and swaps it in. */
struct AudioViews {
    std::shared_ptr<AudioSide<float>> floatIn;
    std::shared_ptr<AudioSide<float>> floatOut;
    std::shared_ptr<AudioSide<double>> doubleIn;
    std::shared_ptr<AudioSide<double>> doubleOut;
};

/** Bytes of a VstEvents list with room for one pointer per MIDI input queue entry. */
constexpr std::size_t midiEventListBytes() {
    return offsetof(VstEvents, events) + block::kQueueLength * sizeof(VstEvent*);
}

} // namespace bridge
