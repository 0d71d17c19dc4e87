/*
 * Makes the byte buffers that picture tests work on and takes written bytes back out of a stream.
 * Pictures are read from disk or compressed in memory by libjpeg, and profiles made by Little CMS
 * can be cut up by iccMarkers for makeJpeg to embed. Results are returned as Bytes, which own
 * their memory, so the C libraries' buffers and handles are released before a function returns.
 */
#include "PictureTestSupport.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include <jpeglib.h>
#include <lcms2.h>

namespace picture_test {

Bytes readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // Throwing keeps a missing file from being taken for an empty one.
    if (!in) throw std::runtime_error("cannot read " + path);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Bytes testPicture(const std::string& name) {
    return readFile(std::string(KV70_TEST_PICTURES_DIR) + "/" + name);
}

Bytes makeJpeg(int width, int height, JpegKind kind, const std::vector<Bytes>& app2Markers, int quality) {
    jpeg_compress_struct info{};
    jpeg_error_mgr error{};
    // The standard handler ends the process on a fatal libjpeg error, so no failure is checked
    // below. It has to be in place before jpeg_create_compress.
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &out, &size);
    info.image_width = static_cast<JDIMENSION>(width);
    info.image_height = static_cast<JDIMENSION>(height);
    const bool cmyk = kind == JpegKind::cmyk || kind == JpegKind::adobeCmyk;
    info.input_components = kind == JpegKind::grey ? 1 : cmyk ? 4 : 3;
    info.in_color_space = kind == JpegKind::grey ? JCS_GRAYSCALE : cmyk ? JCS_CMYK : JCS_RGB;
    // Chooses the file's colour space from in_color_space, which must be set by now. RGB input
    // would be stored as YCbCr, so the rgb kind overrides it afterwards; CMYK gets an Adobe marker
    // unless the cmyk kind turns it off.
    jpeg_set_defaults(&info);
    if (kind == JpegKind::rgb) jpeg_set_colorspace(&info, JCS_RGB);
    if (kind == JpegKind::cmyk) info.write_Adobe_marker = FALSE;
    jpeg_set_quality(&info, quality, TRUE);
    jpeg_start_compress(&info, TRUE);
    // libjpeg takes extra markers only after the start and before the first scanline, each with at
    // most 65533 bytes of data.
    for (const Bytes& marker : app2Markers)
        jpeg_write_marker(&info, JPEG_APP0 + 2, marker.data(), static_cast<unsigned>(marker.size()));
    std::vector<JSAMPLE> row(static_cast<std::size_t>(width) * static_cast<std::size_t>(info.input_components));
    for (int y = 0; y < height; ++y) {
        // With width 16, x = 15, c = 1 and y = 0 the value is 255 + 60 = 315, wrapped to 59. A
        // width of 1 divides by 1 instead of 0.
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < info.input_components; ++c)
                row[static_cast<std::size_t>(x * info.input_components + c)] =
                    static_cast<JSAMPLE>((x * 255 / (width > 1 ? width - 1 : 1) + c * 60 + y * 2) % 256);
        JSAMPROW pointer = row.data();
        jpeg_write_scanlines(&info, &pointer, 1);
    }
    jpeg_finish_compress(&info);
    // Finishing sets out and size, so the copy comes after it. The block was allocated by
    // jpeg_mem_dest, and destroying info does not free it.
    Bytes bytes(out, out + size);
    jpeg_destroy_compress(&info);
    std::free(out);
    return bytes;
}

std::vector<Bytes> iccMarkers(const Bytes& profile, int count, std::vector<int> sequence) {
    if (sequence.empty())
        for (int i = 1; i <= count; ++i) sequence.push_back(i);
    std::vector<Bytes> markers;
    // Rounded up so that count pieces cover the profile: 10 bytes in 4 pieces give 13 / 4 = 3, cut
    // as 3, 3, 3 and 1. count must not be 0.
    const std::size_t piece = (profile.size() + static_cast<std::size_t>(count) - 1) / static_cast<std::size_t>(count);
    for (int i = 0; i < static_cast<int>(sequence.size()); ++i) {
        // The number alone selects the piece, so a given sequence can repeat, skip or reorder
        // pieces while each marker still states count. A number past the last piece yields a
        // header without data.
        const int n = sequence[static_cast<std::size_t>(i)];
        const std::size_t begin = std::min(profile.size(), static_cast<std::size_t>(n - 1) * piece);
        const std::size_t end = std::min(profile.size(), begin + piece);
        Bytes marker{'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E', 0, static_cast<std::uint8_t>(n),
                     static_cast<std::uint8_t>(count)};
        marker.insert(marker.end(), profile.begin() + static_cast<std::ptrdiff_t>(begin),
                      profile.begin() + static_cast<std::ptrdiff_t>(end));
        markers.push_back(marker);
    }
    return markers;
}

namespace {
Bytes saved(cmsHPROFILE profile) {
    cmsUInt32Number size = 0;
    // Without a buffer the call only reports the size. The profile is closed below, so the
    // caller's handle can't be used afterwards.
    cmsSaveProfileToMem(profile, nullptr, &size);
    Bytes bytes(size);
    cmsSaveProfileToMem(profile, bytes.data(), &size);
    cmsCloseProfile(profile);
    return bytes;
}
} // namespace

Bytes srgbProfile() {
    return saved(cmsCreate_sRGBProfile());
}

Bytes linearRgbProfile() {
    const cmsCIExyY white{0.3127, 0.3290, 1.0};
    const cmsCIExyYTRIPLE primaries{{0.64, 0.33, 1.0}, {0.30, 0.60, 1.0}, {0.15, 0.06, 1.0}};
    cmsToneCurve* linear = cmsBuildGamma(nullptr, 1.0);
    cmsToneCurve* curves[3] = {linear, linear, linear};
    cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
    cmsFreeToneCurve(linear);
    return saved(profile);
}

BytesStream::BytesStream(Bytes bytes) : data(std::move(bytes)) {
    storage.openExternal(Zh::Zbl::IStorage::kRead, data.data(), static_cast<std::uint32_t>(data.size()));
    setStorage(&storage);
}

Bytes written(Zh::Zbl::MemoryStream& stream) {
    // The length is the current position, so after a seek back only the bytes before it are
    // returned.
    const auto length = static_cast<std::size_t>(stream.storage().tell64());
    return Bytes(stream.storage().data(), stream.storage().data() + length);
}

} // namespace picture_test
