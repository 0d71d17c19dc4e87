// The toolkit's PNG decoder beside libpng on the same files: a generated knob strip (RGBA, 32 frames, written
// by libpng with its default adaptive filters at zlib's default compression), as a double-resolution skin of
// 128 x 4096 and a plain one of 64 x 2048. "decode/" decodes into a bitmap (ours) or into RGBA rows (libpng's
// plain read, no gamma); "scale1.5/" adds the rescale to a 1.5 display (4:3 for the double file, 2:3 for the
// plain one): ours through Bitmap::decode and rescaleFromFileScale, libpng's rows premultiplied into the same
// bitmap and rescaled by the same code. "ratio/" alternates both decoders in batches and reports ours over
// libpng's time.
#include "dravenlit/gui/DeviceBacking.h"
#include "dravenlit/gui/MemoryBitmap.h"
#include "dravenlit/gui/PixelFormat.h"

#include <benchmark/benchmark.h>
#include <png.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr int kFrames = 32;
constexpr double kPi = 3.14159265358979323846;

/** RGBA rows of a knob strip: a shaded, slightly brushed body with a soft shadow and a pointer turning from
    -135 to +135 degrees over the frames, on a transparent background. */
std::vector<std::uint8_t> knobStrip(int side) {
    const int height = side * kFrames;
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(side) * static_cast<std::size_t>(height) * 4, 0);
    const double centre = side / 2.0, radius = side * 0.375, shadow = side * 0.47;
    std::uint32_t noise = 12345;
    for (int frame = 0; frame < kFrames; ++frame) {
        const double angle = (-135.0 + 270.0 * frame / (kFrames - 1)) * kPi / 180.0;
        const double px = std::sin(angle), py = -std::cos(angle);
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x) {
                const double dx = x + 0.5 - centre, dy = y + 0.5 - centre, r = std::hypot(dx, dy);
                noise = noise * 1664525u + 1013904223u;
                double red = 0, green = 0, blue = 0, alpha = 0;
                if (r < shadow) { // the shadow beneath, black fading out
                    alpha = 0.45 * std::clamp((shadow - r) / (shadow - radius), 0.0, 1.0);
                }
                const double cover = std::clamp(radius + 0.5 - r, 0.0, 1.0);
                if (cover > 0) {
                    const double light = 0.5 - 0.5 * (dx * 0.6 + dy * 0.8) / radius;
                    const double brushed = static_cast<double>(noise >> 29) - 3.5;
                    double level = 70 + 110 * light + brushed;
                    // The pointer: a bright bar from the centre to near the rim along the frame's angle.
                    const double along = dx * px + dy * py, across = std::fabs(dx * py - dy * px);
                    if (along > radius * 0.2 && along < radius * 0.9)
                        level += 90 * std::clamp(side * 0.03 + 0.5 - across, 0.0, 1.0);
                    level = std::clamp(level, 0.0, 255.0);
                    red = level;
                    green = level * 0.97;
                    blue = level * 0.92;
                    alpha = cover + alpha * (1 - cover);
                    red *= cover / alpha, green *= cover / alpha, blue *= cover / alpha;
                }
                std::uint8_t* p = rgba.data() + (static_cast<std::size_t>(frame * side + y) * side + x) * 4;
                p[0] = static_cast<std::uint8_t>(red + 0.5);
                p[1] = static_cast<std::uint8_t>(green + 0.5);
                p[2] = static_cast<std::uint8_t>(blue + 0.5);
                p[3] = static_cast<std::uint8_t>(alpha * 255 + 0.5);
            }
    }
    return rgba;
}

void appendToString(png_structp png, png_bytep data, png_size_t size) {
    static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), size);
}

void flushNothing(png_structp) {}

/** The strip as libpng writes it by default: adaptive row filters, zlib's default level. */
std::string encodeWithLibpng(const std::vector<std::uint8_t>& rgba, int width, int height) {
    std::string out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        throw std::runtime_error("libpng could not write the strip");
    }
    png_set_write_fn(png, &out, appendToString, flushNothing);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y)
        png_write_row(png, rgba.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width) * 4);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

struct Skin {
    int width;
    int height;
    std::string file;
};

const Skin& skin(bool isDouble) {
    static const Skin skins[2] = {
        [] {
            const int side = 64;
            return Skin{side, side * kFrames, encodeWithLibpng(knobStrip(side), side, side * kFrames)};
        }(),
        [] {
            const int side = 128;
            return Skin{side, side * kFrames, encodeWithLibpng(knobStrip(side), side, side * kFrames)};
        }(),
    };
    return skins[isDouble ? 1 : 0];
}

struct MemoryReader {
    const std::string* file;
    std::size_t at;
};

void readFromMemory(png_structp png, png_bytep data, png_size_t size) {
    auto* reader = static_cast<MemoryReader*>(png_get_io_ptr(png));
    if (size > reader->file->size() - reader->at) png_error(png, "read beyond the file");
    std::memcpy(data, reader->file->data() + reader->at, size);
    reader->at += size;
}

/** libpng's plain read of an 8-bit RGBA file into rows. */
void decodeWithLibpng(const std::string& file, std::vector<std::uint8_t>& rgba) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    MemoryReader reader{&file, 0};
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        throw std::runtime_error("libpng could not read the strip");
    }
    png_set_read_fn(png, &reader, readFromMemory);
    png_read_info(png, info);
    const png_uint_32 width = png_get_image_width(png, info), height = png_get_image_height(png, info);
    const std::size_t stride = static_cast<std::size_t>(width) * 4;
    rgba.resize(stride * height);
    for (png_uint_32 y = 0; y < height; ++y)
        png_read_row(png, rgba.data() + stride * y, nullptr);
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
}

/** Rows of RGBA as the toolkit stores them (premultiplied, inverted alpha, window byte order). */
void storeInto(gui::Bitmap& bitmap, const std::vector<std::uint8_t>& rgba, int width, int height) {
    bitmap.setPixelSize(width, height);
    bool anyTransparent = false;
    const std::uint8_t* s = rgba.data();
    for (int y = 0; y < height; ++y) {
        std::uint32_t* out = bitmap.row(y);
        for (int x = 0; x < width; ++x, s += 4) {
            const std::uint32_t a = s[3];
            anyTransparent |= a != 255;
            out[x] = (255 - a) << 24 | gui::pixel::div255(s[0] * a) << 16 |
                     gui::pixel::div255(s[1] * a) << 8 | gui::pixel::div255(s[2] * a);
        }
    }
    bitmap.transparent.set(anyTransparent);
}

struct Decoders {
    explicit Decoders(bool isDouble, float scale) : file(skin(isDouble)), stream(file.file) {
        backing.setScaleFactor(scale);
    }
    void ours() {
        stream.clear();
        stream.seekg(0);
        bitmap.decode(stream);
    }
    void libpng() { decodeWithLibpng(file.file, rows); }

    const Skin& file;
    std::istringstream stream;
    gui::DeviceBacking backing;
    gui::MemoryBitmap bitmap{backing};
    std::vector<std::uint8_t> rows;
};

void setBytes(benchmark::State& state, const Skin& file) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * file.width * file.height * 4);
    state.counters["file_kB"] = static_cast<double>(file.file.size()) / 1024.0;
}

void decodeOurs(benchmark::State& state) {
    Decoders d(state.range(0) != 0, 1.0f);
    for (auto _ : state) {
        d.ours();
        benchmark::DoNotOptimize(d.bitmap.pixels());
        benchmark::ClobberMemory();
    }
    setBytes(state, d.file);
}

void decodeLibpng(benchmark::State& state) {
    Decoders d(state.range(0) != 0, 1.0f);
    for (auto _ : state) {
        d.libpng();
        benchmark::DoNotOptimize(d.rows.data());
        benchmark::ClobberMemory();
    }
    setBytes(state, d.file);
}

void scaledOurs(benchmark::State& state) {
    const bool isDouble = state.range(0) != 0;
    Decoders d(isDouble, 1.5f);
    for (auto _ : state) {
        d.ours();
        d.bitmap.rescaleFromFileScale(isDouble ? 2.0f : 1.0f);
        benchmark::DoNotOptimize(d.bitmap.pixels());
        benchmark::ClobberMemory();
    }
    setBytes(state, d.file);
}

void scaledLibpng(benchmark::State& state) {
    const bool isDouble = state.range(0) != 0;
    Decoders d(isDouble, 1.5f);
    for (auto _ : state) {
        d.libpng();
        storeInto(d.bitmap, d.rows, d.file.width, d.file.height);
        d.bitmap.rescaleFromFileScale(isDouble ? 2.0f : 1.0f);
        benchmark::DoNotOptimize(d.bitmap.pixels());
        benchmark::ClobberMemory();
    }
    setBytes(state, d.file);
}

/** Ours and libpng's decode in alternating batches, so that both see the same machine state. */
void ratioToLibpng(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    constexpr int kBatch = 4;
    Decoders d(state.range(0) != 0, 1.0f);
    std::chrono::duration<double> oursTotal{0}, theirsTotal{0};
    for (auto _ : state) {
        const auto start = Clock::now();
        for (int i = 0; i < kBatch; ++i) {
            d.ours();
            benchmark::DoNotOptimize(d.bitmap.pixels());
            benchmark::ClobberMemory();
        }
        const auto middle = Clock::now();
        for (int i = 0; i < kBatch; ++i) {
            d.libpng();
            benchmark::DoNotOptimize(d.rows.data());
            benchmark::ClobberMemory();
        }
        const auto end = Clock::now();
        oursTotal += middle - start;
        theirsTotal += end - middle;
    }
    const double decodes = static_cast<double>(state.iterations()) * kBatch;
    state.counters["ours_us"] = oursTotal.count() / decodes * 1e6;
    state.counters["libpng_us"] = theirsTotal.count() / decodes * 1e6;
    state.counters["ratio"] = oursTotal.count() / theirsTotal.count();
}

} // namespace

// Argument 0: the plain skin (64 x 2048), 1: the double-resolution one (128 x 4096).
BENCHMARK(decodeOurs)->Name("decode/ours")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(decodeLibpng)->Name("decode/libpng")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(scaledOurs)->Name("scale1.5/ours")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(scaledLibpng)->Name("scale1.5/libpng")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(ratioToLibpng)->Name("ratio/decode")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
