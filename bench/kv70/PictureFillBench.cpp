// The picture's fills and transparent copy in ns per pixel, plain and SSE2, beside pixman's pixman_fill and a
// solid OVER composite, and the copy beside pixman's OVER of a picture: all over one 512 x 512 picture.
#include "bench/common/ProcessorMain.h"

#include <benchmark/benchmark.h>
#include <pixman.h>

#include <vector>

#include "kv70/window/Picture.h"
#include "kv70/window/PictureFill.h"

namespace {

constexpr std::int32_t kSide = 512;
// 512 x 512 = 262,144 pixels, the divisor behind the per-pixel times.
constexpr std::int64_t kPixels = std::int64_t{kSide} * kSide;

// The rate counter yields pixels x 1e-9 x iterations / seconds, and inverting it gives nanoseconds
// per pixel: an iteration of 131.072 microseconds shows as 0.5. It holds only for loops that touch
// the whole picture once per iteration.
void perPixel(benchmark::State& state) {
    state.counters["ns_per_px"] =
        benchmark::Counter(static_cast<double>(kPixels) * 1e-9, benchmark::Counter::kIsIterationInvariantRate |
                                                                     benchmark::Counter::kInvert);
}

template <Zh::Rwo::FillRoutine fill>
void fillPicture(benchmark::State& state, std::uint32_t colour) {
    // The buffer is not refilled between iterations, so an alpha fill blends over its own earlier
    // result.
    std::vector<std::uint32_t> pixels(kPixels, 0xFF336699);
    for (auto _ : state) {
        fill(pixels.data(), kSide, 0, 0, kSide, kSide, colour);
        benchmark::ClobberMemory();
    }
    perPixel(state);
}

void opaqueScalar(benchmark::State& s) { fillPicture<&Zh::Rwo::scalar::fill>(s, 0xFF808080); }
void opaqueSse2(benchmark::State& s) { fillPicture<&Zh::Rwo::sse2::fill>(s, 0xFF808080); }
// The top byte is the alpha: 0x80 here makes the fill blend, where 0xFF above covers completely.
void alphaScalar(benchmark::State& s) { fillPicture<&Zh::Rwo::scalar::fill>(s, 0x80808080); }
void alphaSse2(benchmark::State& s) { fillPicture<&Zh::Rwo::sse2::fill>(s, 0x80808080); }

void opaquePixmanFill(benchmark::State& state) {
    std::vector<std::uint32_t> pixels(kPixels, 0xFF336699);
    for (auto _ : state) {
        // pixman_fill counts its stride in 32-bit words, hence kSide, and stores the value without
        // blending, so it is the counterpart of the opaque fills only.
        pixman_fill(pixels.data(), kSide, 32, 0, 0, kSide, kSide, 0xFF808080);
        benchmark::ClobberMemory();
    }
    perPixel(state);
}

/** Pixman composing source (released here) over the pixels per iteration. */
void pixmanOver(benchmark::State& state, pixman_image_t* source, std::vector<std::uint32_t>& pixels) {
    // Here the stride is in bytes, 512 x 4 = 2048. The image uses the vector's memory directly, so
    // pixels must outlive it.
    pixman_image_t* target = pixman_image_create_bits(PIXMAN_a8r8g8b8, kSide, kSide, pixels.data(), kSide * 4);
    for (auto _ : state) {
        pixman_image_composite32(PIXMAN_OP_OVER, source, nullptr, target, 0, 0, 0, 0, 0, 0, kSide, kSide);
        benchmark::ClobberMemory();
    }
    pixman_image_unref(source);
    pixman_image_unref(target);
    perPixel(state);
}

void alphaPixmanOver(benchmark::State& state) {
    std::vector<std::uint32_t> pixels(kPixels, 0xFF336699);
    // Pixman's colours have 16 bits a channel. Grey 0x80 at alpha 0x80 premultiplies to 128 x 128
    // / 255 = 64, or 0x40, matching the 0x80808080 of the other alpha fills.
    const pixman_color_t half{0x4040, 0x4040, 0x4040, 0x8080}; // premultiplied grey at alpha 0x80
    pixmanOver(state, pixman_image_create_solid_fill(&half), pixels);
}

// Steps the alpha by 7 modulo 256, so any 256 neighbouring pixels hold every alpha once, from
// clear to opaque. The colour is not premultiplied: i = 1 gives 0x07406080.
std::uint32_t translucent(std::int64_t i) {
    return static_cast<std::uint32_t>((i * 7) % 256) << 24 | 0x00406080u;
}

void transparentCopy(benchmark::State& state) {
    Zh::Rwo::Picture source;
    source.resize(kSide, kSide, true);
    for (std::int64_t i = 0; i < kPixels; ++i) source.getPixels()[i] = translucent(i);
    source.setTransparent(true);
    Zh::Rwo::Picture target;
    target.resize(kSide, kSide, true);
    target.clear(0xFF336699);
    for (auto _ : state) {
        target.blit(0, 0, kSide, kSide, source, 0, 0);
        benchmark::ClobberMemory();
    }
    perPixel(state);
}

// Blends the same picture as transparentCopy, premultiplied first because OVER expects that. For i
// = 128 the alpha is 128, and 0x80406080 becomes 0x80203040.
void transparentCopyPixmanOver(benchmark::State& state) {
    std::vector<std::uint32_t> from(kPixels);
    for (std::int64_t i = 0; i < kPixels; ++i) {
        const std::uint32_t p = translucent(i);
        const std::uint32_t a = p >> 24;
        const auto premultiplied = [&](int shift) { return (((p >> shift) & 0xFF) * a / 255) << shift; };
        from[static_cast<std::size_t>(i)] = a << 24 | premultiplied(16) | premultiplied(8) | premultiplied(0);
    }
    std::vector<std::uint32_t> pixels(kPixels, 0xFF336699);
    // The source image refers to the memory of from, which therefore has to live until pixmanOver
    // has released it.
    pixmanOver(state, pixman_image_create_bits(PIXMAN_a8r8g8b8, kSide, kSide, from.data(), kSide * 4), pixels);
}

BENCHMARK(opaqueScalar);
BENCHMARK(opaqueSse2);
BENCHMARK(opaquePixmanFill);
BENCHMARK(alphaScalar);
BENCHMARK(alphaSse2);
BENCHMARK(alphaPixmanOver);
BENCHMARK(transparentCopy);
BENCHMARK(transparentCopyPixmanOver);

} // namespace

int main(int argc, char** argv) {
    return benchmain::run(argc, argv);
}
