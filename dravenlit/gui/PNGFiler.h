#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>

struct z_stream_s;

namespace gui {

class Bitmap;

/** The failure of an image decode; the message is one of the decoders' texts ("Unknown file format",
    "Invalid PNG signature", "Invalid PNG image", "Unsupported PNG format"). */
class EBitmap : public std::runtime_error {
public:
    explicit EBitmap(const std::string& message) : std::runtime_error(message) {}
};

/** A decoder bound to one bitmap for the length of one decode; made by its factory, deleted by
    `Bitmap::decode`. Interface thread, or any thread that owns the bitmap. */
class BitmapFiler {
public:
    virtual ~BitmapFiler() = default;
    /** Decodes the whole stream into the bitmap; throws EBitmap. */
    virtual void read(std::istream& stream) = 0;
};

/** Recognises one file format by the beginning of a stream. The registry keeps process-wide instances. */
class BitmapFilerFactory {
public:
    virtual ~BitmapFilerFactory() = default;
    /** A filer for the bitmap when the stream starts like this format, else null. Reads from the stream;
        the caller seeks it back. */
    virtual std::unique_ptr<BitmapFiler> create(Bitmap& bitmap, std::istream& stream) = 0;
};

/** The decoders that `Bitmap::decode` tries, in order; filled once, read from any thread. */
std::span<BitmapFilerFactory* const> bitmapFilerFactories();

/** The process-wide factor on every PNG file's gamma exponent, 1.0 unless set. A factor that is not a
    positive finite number is refused (false, nothing changed). Any thread; decodes already running keep the
    table they started with. */
bool setPngGammaFactor(float factor);
float pngGammaFactor();

/** The toolkit's decoder of 8-bit RGB and RGBA PNG files, not interlaced, on zlib inflation. Chunk CRCs are
    not checked; "gAMA" before the image data sets the gamma exponent of the colour bytes. */
class PNGFiler : public BitmapFiler {
public:
    /** Sides beyond this are refused before anything is allocated, as are images beyond
        Bitmap::kMaximumPixels. */
    static constexpr std::uint32_t kMaximumSide = 16384;

    explicit PNGFiler(Bitmap& bitmap);
    ~PNGFiler() override;
    void read(std::istream& stream) override;

private:
    struct ChunkHeader {
        std::uint32_t length = 0;
        std::array<char, 4> type{};
    };
    struct InflateEnd {
        void operator()(z_stream_s* inflater) const;
    };
    static constexpr std::size_t kInputSize = 1024;

    void readImage();
    void readExactly(void* to, std::size_t count);
    void readChunkHeader();
    bool chunkIs(const char* type) const;
    void supplyInput();
    void inflateRow(std::uint8_t* scanline, std::size_t size);
    void fillTransparentFrom(int row);

    Bitmap& bitmap;
    std::array<std::uint8_t, kInputSize> input{};
    ChunkHeader chunk;
    std::uint32_t bytesLeftInChunk = 0;
    int height = 0;
    std::uint64_t nextChunkPosition = 0;
    std::size_t bytesPerPixel = 4;
    std::istream* stream = nullptr;
    int width = 0;
    std::unique_ptr<z_stream_s, InflateEnd> inflater;
    std::uint64_t streamEnd = 0;
    int rowsWritten = 0;
};

/** Knows PNG files by their 8-byte signature. */
class PNGFilerFactory : public BitmapFilerFactory {
public:
    std::unique_ptr<BitmapFiler> create(Bitmap& bitmap, std::istream& stream) override;
};

} // namespace gui
