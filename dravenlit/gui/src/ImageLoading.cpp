// Loading embedded images by name: the choice of resolution, the decoder registry and the rescaling of the
// decoded pixels to the display scale.
#include "dravenlit/core/Folders.h"
#include "dravenlit/core/Resources.h"
#include "dravenlit/gui/Bitmap.h"
#include "dravenlit/gui/PNGFiler.h"
#include "dravenlit/gui/PixelFormat.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <exception>
#include <istream>
#include <vector>

namespace gui {
namespace {

constexpr float kSameScale = 1.1920929e-7f;
constexpr float kDoubleResolution = 2.0f;
// Scores that always win, for the group edge before the first column and a threshold nothing exceeds.
constexpr std::int64_t kUnbeatableScore = 1073741824;
// A neighbour pair counts towards the edge threshold when its bytes differ by more than this per line on
// average.
constexpr std::int64_t kEdgeDifference = 16;

std::uint32_t byteOf(std::uint32_t p, unsigned i) {
    return (p >> (8 * i)) & 0xFF;
}

std::int64_t largestByteDifference(std::uint32_t p, std::uint32_t q) {
    // The bytes are compared as signed values, since an unsigned difference would wrap when the
    // second is larger.
    std::int64_t largest = 0;
    for (unsigned i = 0; i < 4; ++i)
        largest = std::max<std::int64_t>(
            largest, std::abs(static_cast<int>(byteOf(p, i)) - static_cast<int>(byteOf(q, i))));
    return largest;
}

/** Pixels taken from a bitmap during a rescale; read through (x, y). */
struct SourcePixels {
    const std::uint32_t* data;
    int width;
    int height;
    // Rows follow each other without gaps. The row offset is widened before the multiplication,
    // and there is no range check, so callers keep x and y inside the picture.
    std::uint32_t at(int x, int y) const { return data[static_cast<std::ptrdiff_t>(y) * width + x]; }
};

/** The weights (in quarters, on the first source line of each new line) of an axis reduced 4:3 around its
    edges: new line 3j gets 3, 3j + 1 gets w, 3j + 2 gets 1. scores[c] is the edge score of lines c, c + 1. */
std::vector<int> edgeAwareWeights(const std::vector<std::int64_t>& scores, std::int64_t lines, int newCount) {
    std::int64_t sum = 0, count = 0;
    for (std::int64_t s : scores)
        if (s > kEdgeDifference * lines) sum += s, ++count;
    // The threshold is the mean of the scores that passed the first test. With 10 lines, scores
    // 100, 200 and 400 leave 200 and 400, whose mean of 300 lets only the last count as an edge.
    // Without a candidate nothing passes and the middle lines keep an even 2.
    const std::int64_t threshold = count > 0 ? sum / count : kUnbeatableScore;
    auto score = [&](std::int64_t pair) -> std::int64_t {
        if (pair < 0) return kUnbeatableScore;
        return pair < static_cast<std::int64_t>(scores.size()) ? scores[static_cast<std::size_t>(pair)] : 0;
    };
    std::vector<int> weights(static_cast<std::size_t>(newCount));
    for (int n = 0; n < newCount; ++n) {
        const std::int64_t j = n / 3;
        int w = n % 3 == 0 ? 3 : 1;
        if (n % 3 == 1) {
            w = 2;
            if (score(4 * j + 1) > threshold) {
                // The strongest neighbouring edge decides which side the middle line leans to; the earlier
                // wins a tie.
                const std::int64_t around[4] = {score(4 * j - 1), score(4 * j), score(4 * j + 2),
                                                score(4 * j + 3)};
                const auto strongest =
                    std::max_element(std::begin(around), std::end(around)) - std::begin(around);
                w = strongest % 2 == 1 ? 3 : 1;
            }
        }
        weights[static_cast<std::size_t>(n)] = w;
    }
    return weights;
}

void reduceEdgeAware(const SourcePixels& s, std::uint32_t* out, int newWidth, int newHeight) {
    // Scores are summed over the full length of each column and row, so a new line has one weight
    // along its whole length and a straight edge is not broken up.
    std::vector<std::int64_t> columnScores(static_cast<std::size_t>(std::max(s.width - 1, 0)), 0);
    std::vector<std::int64_t> rowScores(static_cast<std::size_t>(std::max(s.height - 1, 0)), 0);
    for (int y = 0; y < s.height; ++y)
        for (int x = 0; x < s.width; ++x) {
            if (x + 1 < s.width)
                columnScores[static_cast<std::size_t>(x)] +=
                    largestByteDifference(s.at(x, y), s.at(x + 1, y));
            if (y + 1 < s.height)
                rowScores[static_cast<std::size_t>(y)] += largestByteDifference(s.at(x, y), s.at(x, y + 1));
        }
    const std::vector<int> columnWeights = edgeAwareWeights(columnScores, s.height, newWidth);
    const std::vector<int> rowWeights = edgeAwareWeights(rowScores, s.width, newHeight);
    auto firstLine = [](int n, int count) { return std::min(4 * (n / 3) + n % 3, count - 1); };
    for (int y = 0; y < newHeight; ++y) {
        const int l = firstLine(y, s.height), l1 = std::min(l + 1, s.height - 1);
        const std::uint32_t b = static_cast<std::uint32_t>(rowWeights[static_cast<std::size_t>(y)]);
        for (int x = 0; x < newWidth; ++x) {
            const int k = firstLine(x, s.width), k1 = std::min(k + 1, s.width - 1);
            const std::uint32_t a = static_cast<std::uint32_t>(columnWeights[static_cast<std::size_t>(x)]);
            const std::uint32_t p00 = s.at(k, l), p01 = s.at(k, l1), p10 = s.at(k1, l), p11 = s.at(k1, l1);
            std::uint32_t v = 0;
            for (unsigned i = 0; i < 4; ++i) {
                // The four weight products add up to 16, for example 9 + 3 + 3 + 1 for a = b = 3,
                // so the result fits a byte and cannot spill into the next one.
                const std::uint32_t sum = a * b * byteOf(p00, i) + a * (4 - b) * byteOf(p01, i) +
                                          (4 - a) * b * byteOf(p10, i) + (4 - a) * (4 - b) * byteOf(p11, i);
                v |= (sum / 16) << (8 * i);
            }
            out[static_cast<std::ptrdiff_t>(y) * newWidth + x] = v;
        }
    }
}

// Reads up to twice the new size without limiting, so neither old dimension may be less than
// double; rescaleFromFileScale tests for exactly double first. Averages are rounded down.
void halveByBoxes(const SourcePixels& s, std::uint32_t* out, int newWidth, int newHeight) {
    for (int y = 0; y < newHeight; ++y)
        for (int x = 0; x < newWidth; ++x) {
            const std::uint32_t p[4] = {s.at(2 * x, 2 * y), s.at(2 * x + 1, 2 * y), s.at(2 * x, 2 * y + 1),
                                        s.at(2 * x + 1, 2 * y + 1)};
            std::uint32_t v = 0;
            for (unsigned i = 0; i < 4; ++i)
                v |= ((byteOf(p[0], i) + byteOf(p[1], i) + byteOf(p[2], i) + byteOf(p[3], i)) >> 2)
                     << (8 * i);
            out[static_cast<std::ptrdiff_t>(y) * newWidth + x] = v;
        }
}

void enlargeTwoToThree(const SourcePixels& s, std::uint32_t* out, int newWidth, int newHeight) {
    // Weights of the first and second source line for new lines 3j, 3j + 1, 3j + 2.
    constexpr std::uint32_t kFirst[3] = {2, 1, 0};
    for (int y = 0; y < newHeight; ++y) {
        const int l = static_cast<int>(static_cast<std::int64_t>(y) * s.height / newHeight);
        const int l1 = (y % 3 == 2 || l == s.height - 1) ? l : l + 1;
        const std::uint32_t rowFirst = kFirst[y % 3], rowSecond = 2 - rowFirst;
        for (int x = 0; x < newWidth; ++x) {
            // With an odd width the last pair has one column, which then stands for both.
            const int k = std::min(2 * (x / 3), s.width - 1), k1 = std::min(k + 1, s.width - 1);
            const std::uint32_t columnFirst = kFirst[x % 3], columnSecond = 2 - columnFirst;
            const std::uint32_t p00 = s.at(k, l), p10 = s.at(k1, l), p01 = s.at(k, l1), p11 = s.at(k1, l1);
            std::uint32_t v = 0;
            for (unsigned i = 0; i < 4; ++i) {
                const std::uint32_t sum =
                    columnFirst * rowFirst * byteOf(p00, i) + columnSecond * rowFirst * byteOf(p10, i) +
                    columnFirst * rowSecond * byteOf(p01, i) + columnSecond * rowSecond * byteOf(p11, i);
                v |= (sum / 4) << (8 * i);
            }
            out[static_cast<std::ptrdiff_t>(y) * newWidth + x] = v;
        }
    }
}

void nearestSample(const SourcePixels& s, std::uint32_t* out, int newWidth, int newHeight) {
    for (int y = 0; y < newHeight; ++y) {
        // The 64-bit product keeps large sizes from overflowing, and y below newHeight keeps the
        // index below the source height.
        const int l = static_cast<int>(static_cast<std::int64_t>(y) * s.height / newHeight);
        for (int x = 0; x < newWidth; ++x)
            out[static_cast<std::ptrdiff_t>(y) * newWidth + x] =
                s.at(static_cast<int>(static_cast<std::int64_t>(x) * s.width / newWidth), l);
    }
}

} // namespace

std::span<BitmapFilerFactory* const> bitmapFilerFactories() {
    // Built at the first call and kept for the program's life, so the returned span stays valid.
    // decode tries the entries in this order.
    static PNGFilerFactory png;
    static BitmapFilerFactory* const factories[] = {&png};
    return factories;
}

void Bitmap::loadImage(const std::string& imageName) {
    const std::string name2x = doubleScaleFileName(imageName);
    // The double file serves displays not at scale 1, or stands in for a missing plain file. At
    // scale 1.5 it is reduced by 0.75, at scale 3 enlarged by 1.5, and at scale 1 halved.
    const bool useDouble = resourceExists(name2x) &&
                           (std::fabs(backing.scaleFactor - 1.0f) > kSameScale || !resourceExists(imageName));
    Hold hold(*this);
    const std::unique_ptr<std::istream> stream = loadResourceData(useDouble ? name2x : imageName);
    decode(*stream);
    rescaleFromFileScale(useDouble ? kDoubleResolution : 1.0f);
    // The requested name is recorded, not the double one, so a reload can choose between the files
    // again.
    setImageName(imageName);
}

void Bitmap::reloadImage() {
    const std::string current = name;
    const BasicRect<float> previousPoints = pointRect;
    const bool wasTransparent = transparent.get();
    const int previousWidth = width(), previousHeight = height();
    std::vector<std::uint32_t> previous(pixelData, pixelData + static_cast<std::ptrdiff_t>(previousWidth) *
                                                                   previousHeight);
    // A standard exception ends here: after a failed reload the caller sees the old picture, not
    // an error.
    try {
        loadImage(current);
    } catch (const std::exception&) {
        // A failed decode has already resized and cleared the pixels: the previous ones are put back.
        Hold hold(*this);
        setPixelSize(previousWidth, previousHeight);
        std::copy(previous.begin(), previous.end(), pixelData);
        pointRect = previousPoints;
        transparent.set(wasTransparent);
        name = current;
        changed();
    }
}

void Bitmap::decode(std::istream& stream) {
    // A factory may read from the stream to recognise its format, so the stream returns to this
    // position before the filer or the next factory reads.
    const std::istream::pos_type start = stream.tellg();
    if (start == std::istream::pos_type(-1)) throw EBitmap("Unknown file format");
    for (BitmapFilerFactory* factory : bitmapFilerFactories()) {
        std::unique_ptr<BitmapFiler> filer = factory->create(*this, stream);
        // A short stream leaves the failure bits that would stop the seek.
        stream.clear();
        stream.seekg(start);
        if (filer == nullptr) continue;
        Hold hold(*this);
        filer->read(stream);
        changed();
        return;
    }
    throw EBitmap("Unknown file format");
}

void Bitmap::rescaleFromFileScale(float fileScale) {
    const float f = backing.scaleFactor / fileScale;
    if (std::fabs(f - 1.0f) <= kSameScale || pixelData == nullptr) return;
    const int oldWidth = width(), oldHeight = height();
    // Sizes are rounded up unless the fraction is below a quarter: 5 * 0.75 = 3.75 becomes 4,
    // while 10.2 becomes 10. A side of 7 halved also becomes 4, which fails the exact-double test
    // below and goes to nearestSample.
    const auto newWidth = static_cast<int>(static_cast<float>(oldWidth) * f + 0.75f);
    const auto newHeight = static_cast<int>(static_cast<float>(oldHeight) * f + 0.75f);
    // The decoded pixels are taken away before the resize, which would otherwise free them.
    struct TakenPixels {
        // Frees the block whether the function returns or throws, so old stays readable until the
        // resampling is done.
        Bitmap& bitmap;
        std::uint32_t* block;
        ~TakenPixels() {
            if (block != nullptr) bitmap.freePixels(block);
        }
    } taken{*this, pixelData};
    const std::uint32_t* const old = pixelData;
    pixelData = nullptr;
    pixelBounds = {};
    if (!setPixelSize(newWidth, newHeight)) {
        // Refused sizes leave the decoded pixels as they were.
        pixelData = taken.block;
        // Emptied so that the destructor does not free the pixels just handed back to the bitmap.
        taken.block = nullptr;
        pixelBounds = {0, 0, oldWidth, oldHeight};
        throw EBitmap("Image too large for the display scale");
    }
    // The size in points follows the file alone: 64 pixels at file scale 2 become 32 points
    // whatever the display scale.
    pointRect.right = static_cast<float>(oldWidth) / fileScale;
    pointRect.bottom = static_cast<float>(oldHeight) / fileScale;
    const SourcePixels source{old, oldWidth, oldHeight};
    if (std::fabs(f - 0.75f) <= kSameScale)
        reduceEdgeAware(source, pixelData, newWidth, newHeight);
    else if (oldWidth == 2 * newWidth && oldHeight == 2 * newHeight)
        halveByBoxes(source, pixelData, newWidth, newHeight);
    else if (std::fabs(f - 1.5f) <= kSameScale)
        enlargeTwoToThree(source, pixelData, newWidth, newHeight);
    else
        nearestSample(source, pixelData, newWidth, newHeight);
    pixelsChanged(pixelBounds);
}

} // namespace gui
