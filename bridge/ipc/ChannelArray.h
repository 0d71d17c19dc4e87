#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace bridge {

/** One audio block as per-channel pointers: channel i starts i x frames samples into the storage. The
    storage is its own, or outside storage such as a shared audio buffer, which it zero-fills but never
    frees. Float for single-precision processing, double for double precision. */
template <typename Sample> class ChannelArray {
public:
    ChannelArray(std::uint32_t channels, std::uint32_t frames, Sample* outsideStorage = nullptr);
    ChannelArray(const ChannelArray&) = delete;
    ChannelArray& operator=(const ChannelArray&) = delete;

    Sample** pointers() { return channelPointers.data(); }
    Sample* storage() { return samples; }
    std::uint32_t channels() const { return channelCount; }
    std::uint32_t frames() const { return frameCount; }
    std::uint32_t totalSamples() const { return channelCount * frameCount; }
    /** Recomputes every channel pointer from the storage start. */
    void rebuild();

private:
    std::uint32_t channelCount;
    std::uint32_t frameCount;
    std::unique_ptr<Sample[]> ownStorage;
    Sample* samples;
    std::vector<Sample*> channelPointers;
};

using FloatChannelArray = ChannelArray<float>;
using DoubleChannelArray = ChannelArray<double>;

extern template class ChannelArray<float>;
extern template class ChannelArray<double>;

} // namespace bridge
