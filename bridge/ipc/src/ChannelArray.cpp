#include "bridge/ipc/ChannelArray.h"

#include <algorithm>

namespace bridge {

template <typename Sample>
ChannelArray<Sample>::ChannelArray(std::uint32_t channels, std::uint32_t frames, Sample* outsideStorage)
    : channelCount(channels), frameCount(frames),
      ownStorage(outsideStorage ? nullptr : std::make_unique<Sample[]>(std::size_t{channels} * frames)),
      samples(outsideStorage ? outsideStorage : ownStorage.get()),
      // At least one pointer, so that pointers() is never null for a host that reads it regardless.
      channelPointers(std::max<std::uint32_t>(channels, 1), nullptr) {
    std::fill_n(samples, std::size_t{channels} * frames, Sample{0});
    rebuild();
}

template <typename Sample> void ChannelArray<Sample>::rebuild() {
    for (std::uint32_t c = 0; c < channelCount; ++c) channelPointers[c] = samples + std::size_t{c} * frameCount;
}

template class ChannelArray<float>;
template class ChannelArray<double>;

} // namespace bridge
