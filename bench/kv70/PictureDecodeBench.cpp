// Decoding the window layer's test PNGs and a 1000 x 700 JPEG with an embedded profile, beside libpng's
// simplified reader (png_image_finish_read to BGRA) and libjpeg decoding to RGB without a colour transform.
#include "bench/common/ProcessorMain.h"

#include <benchmark/benchmark.h>
#include <jpeglib.h>
#include <png.h>

#include <cstdlib>
#include <vector>

#include "PictureTestSupport.h"
#include "kv70/window/Picture.h"

namespace {

using picture_test::Bytes;

// The benchmark argument indexes this list, so the DenseRange(0, 3) registrations must follow its
// length.
const char* const kPngs[] = {"disc_rgba.png", "palette_trns.png", "rgb_trns.png", "grey.png"};

// Loads the files once, on the first call, in the order of kPngs. The returned reference stays
// valid because the vector is static and constant.
const Bytes& png(std::int64_t index) {
    static const std::vector<Bytes> files = [] {
        std::vector<Bytes> f;
        for (const char* name : kPngs) f.push_back(picture_test::testPicture(name));
        return f;
    }();
    return files[static_cast<std::size_t>(index)];
}

const Bytes& jpeg() {
    static const Bytes file = picture_test::makeJpeg(1000, 700, picture_test::JpegKind::ycbcr,
                                                     picture_test::iccMarkers(picture_test::srgbProfile(), 1), 85);
    return file;
}

void pictureReadPng(benchmark::State& state) {
    const Bytes& file = png(state.range(0));
    state.SetLabel(kPngs[state.range(0)]);
    for (auto _ : state) {
        // A new stream starts at the beginning of the file again, and a new picture makes its
        // storage part of the measured cost, as the pixel vector is in libpngSimplified.
        picture_test::BytesStream stream(file);
        Zh::Rwo::Picture picture;
        benchmark::DoNotOptimize(picture.readPNG(stream, true));
    }
}

void libpngSimplified(benchmark::State& state) {
    const Bytes& file = png(state.range(0));
    state.SetLabel(kPngs[state.range(0)]);
    for (auto _ : state) {
        png_image image{};
        // libpng checks the version, so it is set before the read begins.
        image.version = PNG_IMAGE_VERSION;
        png_image_begin_read_from_memory(&image, file.data(), file.size());
        // Set after the header is read, which fills in the file's own format, and before
        // PNG_IMAGE_SIZE, which depends on it: BGRA takes 4 bytes a pixel. The zero stride below
        // means rows packed without gaps.
        image.format = PNG_FORMAT_BGRA;
        std::vector<std::uint8_t> pixels(PNG_IMAGE_SIZE(image));
        benchmark::DoNotOptimize(png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr));
        png_image_free(&image);
    }
}

void pictureReadJpeg(benchmark::State& state) {
    for (auto _ : state) {
        picture_test::BytesStream stream(jpeg());
        Zh::Rwo::Picture picture;
        benchmark::DoNotOptimize(picture.readJPEG(stream, true));
    }
}

void libjpegPlain(benchmark::State& state) {
    const Bytes& file = jpeg();
    for (auto _ : state) {
        jpeg_decompress_struct info{};
        jpeg_error_mgr error{};
        // The error manager must be in place before the decompressor is created. The standard one
        // ends the process on a fatal error.
        info.err = jpeg_std_error(&error);
        jpeg_create_decompress(&info);
        jpeg_mem_src(&info, file.data(), file.size());
        jpeg_read_header(&info, TRUE);
        // jpeg_read_header sets the defaults, so these choices come after it, and before
        // jpeg_start_decompress, which acts on them.
        info.out_color_space = JCS_RGB;
        info.do_fancy_upsampling = FALSE;
        info.do_block_smoothing = FALSE;
        jpeg_start_decompress(&info);
        // The output size is settled by jpeg_start_decompress: 1000 x 700 x 3 gives 2,100,000
        // bytes.
        std::vector<JSAMPLE> pixels(static_cast<std::size_t>(info.output_width) * info.output_height * 3);
        while (info.output_scanline < info.output_height) {
            JSAMPROW row = pixels.data() + static_cast<std::size_t>(info.output_scanline) * info.output_width * 3;
            jpeg_read_scanlines(&info, &row, 1);
        }
        jpeg_finish_decompress(&info);
        jpeg_destroy_decompress(&info);
        benchmark::DoNotOptimize(pixels.data());
    }
}

BENCHMARK(pictureReadPng)->DenseRange(0, 3);
BENCHMARK(libpngSimplified)->DenseRange(0, 3);
BENCHMARK(pictureReadJpeg)->Unit(benchmark::kMillisecond);
BENCHMARK(libjpegPlain)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    return benchmain::run(argc, argv);
}
