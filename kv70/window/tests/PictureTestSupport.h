#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kv70/platform/Stream.h"

// Test pictures that the tests, the fuzz program and the benchmarks share: the drawn PNGs of tests/pictures,
// JPEGs compressed here with libjpeg (colour space, size and APP2 markers as a case needs) and profiles made by
// Little CMS.
namespace picture_test {

using Bytes = std::vector<std::uint8_t>;

Bytes readFile(const std::string& path);
/** A drawn picture of tests/pictures by its file name. */
Bytes testPicture(const std::string& name);

enum class JpegKind { ycbcr, rgb, grey, cmyk, adobeCmyk };
/** A JPEG of a smooth pattern, with each of app2Markers as an APP2 marker's data. */
Bytes makeJpeg(int width, int height, JpegKind kind, const std::vector<Bytes>& app2Markers = {}, int quality = 90);
/** The profile split into count ICC_PROFILE markers of sequence numbers 1..count (or as given). */
std::vector<Bytes> iccMarkers(const Bytes& profile, int count, std::vector<int> sequence = {});
/** Little CMS profiles in their file form. */
Bytes srgbProfile();
/** An RGB profile with gamma 1.0 and sRGB's primaries: decoding through it visibly darkens mid tones. */
Bytes linearRgbProfile();

/** A memory stream over a copy of bytes, open for reading, little-endian. */
class BytesStream : public Zh::Zbl::Stream {
public:
    explicit BytesStream(Bytes bytes);
    Zh::Zbl::MemoryStorage& memory() { return storage; }

private:
    Bytes data;
    Zh::Zbl::MemoryStorage storage;
};

/** What a growing memory stream holds so far. */
Bytes written(Zh::Zbl::MemoryStream& stream);

} // namespace picture_test
