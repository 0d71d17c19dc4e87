// The PNG decoder: chunks, zlib inflation, row filters, gamma and the conversion into stored pixels.
#include "dravenlit/gui/PNGFiler.h"

#include "dravenlit/gui/Bitmap.h"
#include "dravenlit/gui/PixelFormat.h"

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <istream>
#include <mutex>
#include <vector>

namespace gui {
namespace {

constexpr std::uint8_t kSignature[8] = {137, 80, 78, 71, 13, 10, 26, 10};
constexpr std::uint32_t kHeaderLength = 13;
constexpr std::uint32_t kLargestChunkLength = 0x7FFFFFFFu;
// The exponent of a file without "gAMA", and the numerator that turns a "gAMA" value into one.
constexpr float kDefaultExponent = 1.0101010f;
constexpr float kGammaNumerator = 45454.543f;
constexpr float kSameExponent = 1.1920929e-7f;

const char* const kInvalidSignature = "Invalid PNG signature";
const char* const kInvalidImage = "Invalid PNG image";
const char* const kUnsupportedFormat = "Unsupported PNG format";

std::uint32_t bigEndian(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

// The gamma table of the process. A decode takes one finished table and keeps it to its end; a decode that
// needs another exponent builds a fresh table and publishes it, so no reader ever sees one half rebuilt.
struct GammaTable {
    float exponent;
    std::array<std::uint8_t, 256> entries;
};

std::atomic<float> gammaFactor{1.0f};
std::mutex gammaTableLock;
std::shared_ptr<const GammaTable> currentGammaTable; // guarded by gammaTableLock

std::shared_ptr<const GammaTable> gammaTableFor(float exponent) {
    {
        std::lock_guard lock(gammaTableLock);
        if (currentGammaTable != nullptr &&
            std::fabs(currentGammaTable->exponent - exponent) <= kSameExponent)
            return currentGammaTable;
    }
    auto table = std::make_shared<GammaTable>();
    table->exponent = exponent;
    for (int v = 0; v < 256; ++v) {
        const double mapped = 255.0 * std::pow(v / 255.0, static_cast<double>(exponent));
        table->entries[static_cast<std::size_t>(v)] =
            static_cast<std::uint8_t>(std::clamp(mapped, 0.0, 255.0));
    }
    std::lock_guard lock(gammaTableLock);
    currentGammaTable = table;
    return table;
}

// Row filters. `row` and `above` are the row's bytes without the filter byte; the row above is all zero for
// the first row.
template <std::size_t bpp> void unfilterSub(std::uint8_t* row, std::size_t size) {
    for (std::size_t i = bpp; i < size; ++i)
        row[i] = static_cast<std::uint8_t>(row[i] + row[i - bpp]);
}

// The two scanlines never overlap: said so, the loop vectorises.
void unfilterUp(std::uint8_t* __restrict row, const std::uint8_t* __restrict above, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i)
        row[i] = static_cast<std::uint8_t>(row[i] + above[i]);
}

template <std::size_t bpp>
void unfilterAverage(std::uint8_t* row, const std::uint8_t* above, std::size_t size) {
    for (std::size_t i = 0; i < bpp; ++i)
        row[i] = static_cast<std::uint8_t>(row[i] + (above[i] >> 1));
    for (std::size_t i = bpp; i < size; ++i)
        row[i] = static_cast<std::uint8_t>(row[i] + ((row[i - bpp] + above[i]) >> 1));
}

template <std::size_t bpp>
void unfilterPaeth(std::uint8_t* row, const std::uint8_t* above, std::size_t size) {
    // Within the first pixel left and upper left are 0, so the predictor is the byte above.
    for (std::size_t i = 0; i < bpp; ++i)
        row[i] = static_cast<std::uint8_t>(row[i] + above[i]);
    for (std::size_t i = bpp; i < size; ++i) {
        const int a = row[i - bpp], b = above[i], c = above[i - bpp];
        // |p - a|, |p - b| and |p - c| for p = a + b - c.
        const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
        const int predictor = (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
        row[i] = static_cast<std::uint8_t>(row[i] + predictor);
    }
}

template <std::size_t bpp>
void unfilter(std::uint8_t filter, std::uint8_t* row, const std::uint8_t* above, std::size_t size) {
    switch (filter) {
    case 1:
        unfilterSub<bpp>(row, size);
        break;
    case 2:
        unfilterUp(row, above, size);
        break;
    case 3:
        unfilterAverage<bpp>(row, above, size);
        break;
    case 4:
        unfilterPaeth<bpp>(row, above, size);
        break;
    default:
        break; // 0, and unknown filters, leave the bytes as they are
    }
}

/** Where the bitmap's platform puts red, green and blue in a stored pixel, as bit shifts. */
struct PixelLayout {
    unsigned redShift = 16, greenShift = 8, blueShift = 0;
    bool known = false;
};

PixelLayout layoutOf(const Bitmap& bitmap) {
    std::uint8_t bytes[4] = {};
    bitmap.colorToPixel(bytes, {1, 2, 3, 255});
    PixelLayout layout;
    bool seen[4] = {};
    for (unsigned i = 0; i < 3; ++i) {
        if (bytes[i] < 1 || bytes[i] > 3 || seen[bytes[i]]) return layout; // not a plain order: the slow path
        seen[bytes[i]] = true;
        (bytes[i] == 1 ? layout.redShift : bytes[i] == 2 ? layout.greenShift : layout.blueShift) = 8 * i;
    }
    layout.known = true;
    return layout;
}

/** Converts one unfiltered row into stored pixels; true when an alpha below 255 was met. */
template <std::size_t bpp>
bool convertRow(const std::uint8_t* source, std::uint32_t* out, int width, const std::uint8_t* gamma,
                PixelLayout layout, const Bitmap& bitmap) {
    std::uint32_t alphaSeen = 255;
    if (!layout.known) {
        for (int x = 0; x < width; ++x, source += bpp) {
            const std::uint8_t alpha = bpp == 4 ? source[3] : 255;
            alphaSeen &= alpha;
            out[x] = bitmap.preparePixel({gamma[source[0]], gamma[source[1]], gamma[source[2]], alpha});
        }
        return alphaSeen != 255;
    }
    const unsigned rs = layout.redShift, gs = layout.greenShift, bs = layout.blueShift;
    for (int x = 0; x < width; ++x, source += bpp) {
        std::uint32_t r = gamma[source[0]], g = gamma[source[1]], b = gamma[source[2]];
        std::uint32_t stored = 0;
        if constexpr (bpp == 4) {
            const std::uint32_t alpha = source[3];
            alphaSeen &= alpha;
            if (alpha != 255) {
                r = pixel::div255(r * alpha);
                g = pixel::div255(g * alpha);
                b = pixel::div255(b * alpha);
                stored = (255 - alpha) << 24;
            }
        }
        out[x] = stored | (r << rs) | (g << gs) | (b << bs);
    }
    return alphaSeen != 255;
}

} // namespace

bool setPngGammaFactor(float factor) {
    if (!(factor > 0.0f) || !std::isfinite(factor)) return false;
    gammaFactor.store(factor);
    return true;
}

float pngGammaFactor() {
    return gammaFactor.load();
}

void PNGFiler::InflateEnd::operator()(z_stream_s* stream) const {
    inflateEnd(stream); // harmless on a stream whose initialisation failed
    delete stream;
}

PNGFiler::PNGFiler(Bitmap& target) : bitmap(target) {}

PNGFiler::~PNGFiler() = default;

void PNGFiler::read(std::istream& in) {
    stream = &in;
    width = height = rowsWritten = 0;
    try {
        readImage();
    } catch (...) {
        // The size from the header stays, as for the caller it is the image's; the rows not decoded read as
        // transparent rather than as whatever the memory held.
        if (width > 0 && bitmap.width() == width && bitmap.height() == height)
            fillTransparentFrom(rowsWritten);
        inflater.reset();
        throw;
    }
}

void PNGFiler::fillTransparentFrom(int firstRow) {
    for (int y = firstRow; y < height; ++y)
        std::fill_n(bitmap.row(y), width, pixel::kTransparent);
    bitmap.transparent.set(true);
}

void PNGFiler::readExactly(void* to, std::size_t count) {
    stream->read(static_cast<char*>(to), static_cast<std::streamsize>(count));
    if (static_cast<std::size_t>(stream->gcount()) != count) throw EBitmap(kInvalidImage);
}

void PNGFiler::readChunkHeader() {
    stream->seekg(static_cast<std::streamoff>(nextChunkPosition));
    std::uint8_t header[8];
    readExactly(header, sizeof header);
    chunk.length = bigEndian(header);
    std::memcpy(chunk.type.data(), header + 4, 4);
    // A chunk must lie wholly inside the stream before any of it is read.
    const std::uint64_t end = nextChunkPosition + 8 + std::uint64_t{chunk.length} + 4;
    if (chunk.length > kLargestChunkLength || end > streamEnd) throw EBitmap(kInvalidImage);
    bytesLeftInChunk = chunk.length;
    nextChunkPosition = end;
}

bool PNGFiler::chunkIs(const char* type) const {
    return std::memcmp(chunk.type.data(), type, 4) == 0;
}

void PNGFiler::supplyInput() {
    while (bytesLeftInChunk == 0) {
        readChunkHeader();
        if (!chunkIs("IDAT")) throw EBitmap(kInvalidImage);
    }
    const auto count = static_cast<std::uint32_t>(std::min<std::size_t>(bytesLeftInChunk, input.size()));
    readExactly(input.data(), count);
    bytesLeftInChunk -= count;
    inflater->next_in = input.data();
    inflater->avail_in = count;
}

void PNGFiler::inflateRow(std::uint8_t* scanline, std::size_t size) {
    inflater->next_out = scanline;
    inflater->avail_out = static_cast<uInt>(size);
    while (inflater->avail_out > 0) {
        if (inflater->avail_in == 0) supplyInput();
        const int result = inflate(inflater.get(), Z_SYNC_FLUSH);
        if (result == Z_STREAM_END && inflater->avail_out == 0) return;
        if (result != Z_OK) throw EBitmap(kInvalidImage);
    }
}

void PNGFiler::readImage() {
    // The stream's end bounds every chunk length before anything is read or allocated from it.
    const std::streamoff start = stream->tellg();
    stream->seekg(0, std::ios::end);
    const std::streamoff end = stream->tellg();
    stream->seekg(start);
    if (start < 0 || end < start) throw EBitmap(kInvalidImage);
    streamEnd = static_cast<std::uint64_t>(end);

    std::uint8_t signature[8] = {};
    stream->read(reinterpret_cast<char*>(signature), sizeof signature);
    if (stream->gcount() != sizeof signature || std::memcmp(signature, kSignature, sizeof signature) != 0)
        throw EBitmap(kInvalidSignature);
    nextChunkPosition = static_cast<std::uint64_t>(start) + sizeof signature;

    readChunkHeader();
    if (!chunkIs("IHDR") || chunk.length != kHeaderLength) throw EBitmap(kInvalidImage);
    std::uint8_t header[kHeaderLength];
    readExactly(header, sizeof header);
    const std::uint32_t fileWidth = bigEndian(header), fileHeight = bigEndian(header + 4);
    const std::uint8_t bitDepth = header[8], colorType = header[9];
    const std::uint8_t compression = header[10], filterMethod = header[11], interlace = header[12];
    // Sizes are checked in 64 bits against the decoder's and the bitmap's limits before anything is
    // allocated.
    if (fileWidth < 1 || fileHeight < 1 || fileWidth > kMaximumSide || fileHeight > kMaximumSide ||
        fileWidth > static_cast<std::uint32_t>(Bitmap::kMaximumSide) ||
        fileHeight > static_cast<std::uint32_t>(Bitmap::kMaximumSide) ||
        std::uint64_t{fileWidth} * fileHeight > static_cast<std::uint64_t>(Bitmap::kMaximumPixels))
        throw EBitmap(kUnsupportedFormat);
    if (bitDepth != 8 || (colorType != 2 && colorType != 6) || compression != 0 || filterMethod != 0 ||
        interlace != 0)
        throw EBitmap(kUnsupportedFormat);
    bytesPerPixel = colorType == 6 ? 4 : 3;
    if (!bitmap.setPixelSize(static_cast<int>(fileWidth), static_cast<int>(fileHeight)))
        throw EBitmap(kUnsupportedFormat);
    width = static_cast<int>(fileWidth);
    height = static_cast<int>(fileHeight);

    float exponent = kDefaultExponent;
    for (;;) {
        const std::uint64_t remembered = nextChunkPosition;
        readChunkHeader();
        if (chunkIs("IDAT") || chunkIs("IEND")) {
            nextChunkPosition = remembered;
            break;
        }
        if (chunkIs("gAMA") && chunk.length == 4) {
            std::uint8_t value[4];
            readExactly(value, sizeof value);
            const auto gamma = static_cast<std::int32_t>(bigEndian(value));
            // A gamma of 0 or below has no meaning and is ignored, as the PNG format asks; it would give an
            // infinite or negative exponent.
            if (gamma > 0) exponent = kGammaNumerator / static_cast<float>(gamma);
        }
    }
    const std::shared_ptr<const GammaTable> gamma = gammaTableFor(exponent * gammaFactor.load());

    readChunkHeader();
    if (!chunkIs("IDAT")) throw EBitmap(kInvalidImage);
    inflater.reset(new z_stream{});
    if (inflateInit(inflater.get()) != Z_OK) throw EBitmap(kInvalidImage);

    const std::size_t rowBytes = bytesPerPixel * fileWidth, stride = rowBytes + 1;
    std::vector<std::uint8_t> scanlines(2 * stride, 0);
    const PixelLayout layout = layoutOf(bitmap);
    const std::uint8_t* entries = gamma->entries.data();
    bool anyTransparent = false;
    for (int y = 0; y < height; ++y) {
        std::uint8_t* current = scanlines.data() + (y % 2 == 0 ? 0 : stride);
        const std::uint8_t* above = scanlines.data() + (y % 2 == 0 ? stride : 0);
        inflateRow(current, stride);
        if (bytesPerPixel == 4) {
            unfilter<4>(current[0], current + 1, above + 1, rowBytes);
            anyTransparent |= convertRow<4>(current + 1, bitmap.row(y), width, entries, layout, bitmap);
        } else {
            unfilter<3>(current[0], current + 1, above + 1, rowBytes);
            anyTransparent |= convertRow<3>(current + 1, bitmap.row(y), width, entries, layout, bitmap);
        }
        rowsWritten = y + 1;
    }
    bitmap.transparent.set(anyTransparent);
    inflater.reset();
}

std::unique_ptr<BitmapFiler> PNGFilerFactory::create(Bitmap& bitmap, std::istream& stream) {
    std::uint8_t signature[8] = {};
    stream.read(reinterpret_cast<char*>(signature), sizeof signature);
    if (stream.gcount() != sizeof signature || std::memcmp(signature, kSignature, sizeof signature) != 0)
        return nullptr;
    return std::make_unique<PNGFiler>(bitmap);
}

} // namespace gui
