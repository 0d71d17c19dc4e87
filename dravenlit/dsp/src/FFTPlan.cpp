/*
 * Runs real FFTs of power-of-two size in slices, so that the caller can spread one transform over
 * many calls. The plan holds the window, bit reversal, twiddles and a work cost for each pass; a
 * buffer holds two arrays and its position within the current pass. Forward work climbs from pass
 * 1 to the top pass, inverse work descends again, and the arrays swap roles whenever a pass
 * completes. Between the two, spectra are stored or multiplied in a split layout: real parts in
 * bins 0 to n/2, negated imaginary parts above. The plan needs a size before its buffers can do
 * work.
 */
#include "dravenlit/dsp/FFTPlan.h"

#include "dravenlit/dsp/src/FftPasses.h"
#include "dravenlit/wave/NumericFunctions.h"

#include <emmintrin.h>
#include <xmmintrin.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// Eight points give four bins below Nyquist, exactly one group for the four-lane spectrum product,
// and match the steps of 8 in which passes advance.
constexpr std::int32_t kMinimumSize = 8;
constexpr std::int32_t kMaximumSize = 1 << 24;
constexpr float kDefaultWindowParameter = 60.0F;
// From this pass on a pass costs 2N work units: its data no longer fit the nearer caches.
constexpr std::int32_t kFirstWidePass = 10;

// The memory comes from aligned_alloc, so its owner must release it with std::free, as both
// FreeFloats deleters do. Ten floats take 40 bytes, rounded up to 64.
float* allocateFloats(std::int32_t count) {
    // 32-byte aligned; aligned_alloc wants a multiple of the alignment.
    const std::size_t bytes = (static_cast<std::size_t>(count) * sizeof(float) + 31) & ~std::size_t{31};
    void* p = std::aligned_alloc(32, bytes);
    if (!p) throw std::bad_alloc();
    return static_cast<float*>(p);
}

// Clamping first keeps bit_ceil within range and lets zero or negative sizes through as 8; 1000
// becomes 1024.
std::int32_t powerOfTwoAtLeast(std::int32_t size) {
    const std::int32_t held = std::clamp(size, kMinimumSize, kMaximumSize);
    return static_cast<std::int32_t>(std::bit_ceil(static_cast<std::uint32_t>(held)));
}

/** I0 summed as its power series until a term adds no more than 1e-9 of the sum. */
double besselSeries(double x) {
    const double half = x / 2.0;
    double sum = 1.0, root = 1.0; // root: (x/2)^k / k!
    // Squaring the running root gives each term without computing k! squared. For x = 2 the sum
    // runs 1, 2, 2.25, 2.278 and so on; for x = 0 the first term is 0 and the result is 1.
    for (int k = 1; k < 500; ++k) {
        root *= half / k;
        const double term = root * root;
        sum += term;
        if (term <= 1e-9 * sum) break;
    }
    return sum;
}

// Turns a stopband attenuation in dB into the Kaiser shape: 60 gives about 8.246. Below 13.26 beta
// is 0, which makes the window flat.
double kaiserBeta(double attenuation) {
    if (attenuation >= 60.0) return 0.12438 * attenuation + 0.783594;
    if (attenuation >= 13.26)
        return 0.76609 * std::pow(attenuation - 13.26, 0.4) + 0.09834 * (attenuation - 13.26);
    return 0.0;
}

} // namespace

// Writes points start to start + count - 1 of a window that is length points long, with values[0]
// receiving point start. A null sum is skipped.
void fillWindowFunction(std::int32_t kind, float* values, std::int32_t start, std::int32_t count,
                        std::int32_t length, float parameter, float* sum) {
    count = std::max(count, 0);
    const std::int32_t d = length - 1;
    // A window of one point (or none) has no shape to divide by: every kind gives ones.
    if (d < 1 && kind >= 1 && kind <= 3) kind = 0;
    switch (kind) {
    case 1:
    case 2: {
        const float a = kind == 1 ? 0.5F : 0.54F, b = kind == 1 ? 0.5F : 0.46F;
        const float step = 6.2831855F / static_cast<float>(d);
        for (std::int32_t i = 0; i < count; ++i)
            values[i] = a - b * std::cos(step * static_cast<float>(start + i));
        // Closed form over all length points, whatever part is written: the cosine adds up to 1
        // over d + 1 points, so kind 1 gives 0.5(d + 1) - 0.5 = 0.5d.
        if (sum) *sum = kind == 1 ? static_cast<float>(d) * 0.5F : static_cast<float>(d) * 0.54F + 0.08F;
        break;
    }
    case 3: {
        const double beta = kaiserBeta(parameter);
        const double norm = 1.0 / wave::besselI0(beta);
        double total = 0.0;
        for (std::int32_t i = 0; i < count; ++i) {
            // r runs from -1 at the first point through 0 in the middle to 1 at point d, so the
            // window peaks at about 1 in its centre.
            const double r = 2.0 * static_cast<double>(start + i) / d - 1.0;
            // Points past the window's length would take the root of a negative number: they lie on its edge.
            const double v = besselSeries(beta * std::sqrt(std::max(0.0, 1.0 - r * r))) * norm;
            values[i] = static_cast<float>(v);
            total += v;
        }
        // A piece with a nonzero start adds to the sum already there, so pieces must begin with
        // start 0, which sets it afresh.
        if (sum) *sum = static_cast<float>(start != 0 ? *sum + total : total);
        break;
    }
    default:
        std::fill(values, values + count, 1.0F);
        if (sum) *sum = static_cast<float>(count);
        break;
    }
}

void FFTPlan::FreeFloats::operator()(float* p) const {
    std::free(p);
}

// Everything is sized for the capacity, so setSize can later refill the tables without
// reallocating them. Members are initialised in declaration order, so capacityN must stay declared
// before those that use it.
FFTPlan::FFTPlan(std::int32_t size)
    : capacityN(powerOfTwoAtLeast(size)), windowTable(allocateFloats(capacityN)),
      work(std::make_unique<std::int32_t[]>(
          static_cast<std::size_t>(std::countr_zero(static_cast<std::uint32_t>(capacityN))) + 1)),
      tableSet(std::make_unique<Tables>()) {
    tableSet->bitReversal = std::make_unique<std::int32_t[]>(static_cast<std::size_t>(capacityN));
    tableSet->twiddles.reset(allocateFloats(capacityN));
    std::fill(windowTable.get(), windowTable.get() + capacityN, 0.0F);
    std::fill(tableSet->twiddles.get(), tableSet->twiddles.get() + capacityN, 0.0F);
}

FFTPlan::~FFTPlan() = default;

// Requests above the capacity are cut to it: with 1024 points held, 3000 rounds to 4096 and ends
// as 1024. Buffers are not told of a change, so one in the middle of a transform must begin again.
void FFTPlan::setSize(std::int32_t size) {
    const std::int32_t newN = std::min(powerOfTwoAtLeast(size), capacityN);
    if (newN == n) return;
    n = newN;
    levelCount = std::countr_zero(static_cast<std::uint32_t>(n));
    fftpasses::fillBitReversal(tableSet->bitReversal.get(), n);
    fftpasses::fillTwiddles(tableSet->twiddles.get(), n);
    inverseN = 1.0F / static_cast<float>(n);
    float sum = 0.0F;
    // Asking for n points of an n + 1 point window makes it periodic: the end point that mirrors
    // point 0 is left out. For kind 1 and n = 8 the sum is 4 and the gain 0.5.
    fillWindowFunction(kind, windowTable.get(), 0, n, n + 1, parameter, &sum);
    gain = 2.0F / sum;
    total = 0;
    work[0] = 0;
    for (std::int32_t p = 1; p < levelCount; ++p) {
        // Pass 1 is radix-4 and covers two levels, so there are levelCount - 1 passes. For n =
        // 1024 that is 3072 + 8 * 1024 = 11264 units; at the largest size the total is 39n, which
        // still fits 32 bits.
        work[static_cast<std::size_t>(p)] = p == 1 ? 3 * n : p < kFirstWidePass ? n : 2 * n;
        total += work[static_cast<std::size_t>(p)];
    }
}

void FFTPlan::setWindow(std::int32_t windowKind) {
    if (windowKind == kind && parameter == kDefaultWindowParameter) return;
    kind = windowKind;
    parameter = kDefaultWindowParameter;
    // Without a size there is nothing to fill yet; setSize builds the window from the stored kind.
    if (n == 0) return;
    float sum = 0.0F;
    fillWindowFunction(kind, windowTable.get(), 0, n, n + 1, parameter, &sum);
    gain = 2.0F / sum;
}

std::int32_t FFTPlan::passWork(std::int32_t p) const {
    // Entries from levelCount upwards may be left over from a larger size, hence the check. The 0
    // must not reach the step functions' division, which their bounds on pass ensure.
    return p >= 1 && p < levelCount ? work[static_cast<std::size_t>(p)] : 0;
}

// ----------------------------------------------------------------------------------------------------------

void FFTBuffer::FreeFloats::operator()(float* p) const {
    std::free(p);
}

FFTBuffer::FFTBuffer(const FFTPlan& planToUse)
    : owner(planToUse), first(allocateFloats(planToUse.capacity())),
      second(allocateFloats(planToUse.capacity())) {
    std::fill(first.get(), first.get() + owner.capacity(), 0.0F);
    std::fill(second.get(), second.get() + owner.capacity(), 0.0F);
    // These two pointers trade places as passes finish, while first and second keep ownership. A
    // pointer to the data taken before a step may therefore point at scratch afterwards.
    dataArray = first.get();
    scratchArray = second.get();
}

void FFTBuffer::beginForward() {
    pass = 1;
    reached = 0;
    spent = 0;
    inverseFinished = false;
}

void FFTBuffer::beginInverse() {
    // One above the top pass means that no inverse pass has started. A completed forward transform
    // ends in this same state, so inverse work can follow it directly.
    pass = owner.levels();
    reached = 0;
    spent = 0;
    inverseFinished = false;
}

void FFTBuffer::forwardStep(std::int32_t units) {
    const std::int32_t n = owner.size();
    const std::int32_t levels = owner.levels();
    const FFTPlan::Tables& tables = owner.tables();
    inverseFinished = false;
    while (units > 0 && pass >= 1 && pass < levels) {
        const std::int32_t whole = owner.passWork(pass);
        const std::int32_t m = std::min(units, whole - spent);
        spent += m;
        units -= m;
        // Progress in units becomes a position in the array, rounded down to a multiple of 8. With
        // n = 1024 and 1000 of 3072 units spent, 333 becomes 328, where the next slice resumes.
        // The product needs 64 bits at large sizes, and a fully spent pass lands exactly on n.
        const auto to = static_cast<std::int32_t>(static_cast<std::int64_t>(n) * spent / whole) & ~7;
        if (pass == 1)
            fftpasses::forwardRadix4(dataArray, scratchArray, n, tables.bitReversal.get(), reached, to);
        else if (pass == 2)
            fftpasses::forwardEight(dataArray, scratchArray, n, reached, to);
        else
            fftpasses::forwardRadix2(dataArray, scratchArray, n, 1 << (pass - 1), tables.twiddles.get(),
                                     reached, to);
        if (spent == whole) {
            // The swap waits for the last unit, because all slices of a pass must see the arrays
            // in the same roles. Leftover units flow into the next pass.
            std::swap(dataArray, scratchArray);
            reached = 0;
            spent = 0;
            ++pass;
        } else {
            reached = to;
        }
    }
}

void FFTBuffer::inverseStep(std::int32_t units) {
    const std::int32_t n = owner.size();
    const std::int32_t levels = owner.levels();
    const FFTPlan::Tables& tables = owner.tables();
    if (inverseFinished || levels < 2) return;
    // Only a pass at or above levels starts from the top; a lower one is taken as an inverse
    // already under way. After an unfinished forward transform, beginInverse must come first.
    if (pass >= levels) {
        pass = levels - 1;
        reached = 0;
        spent = 0;
    }
    while (units > 0 && pass >= 1) {
        const std::int32_t whole = owner.passWork(pass);
        const std::int32_t m = std::min(units, whole - spent);
        spent += m;
        units -= m;
        const auto to = static_cast<std::int32_t>(static_cast<std::int64_t>(n) * spent / whole) & ~7;
        if (pass == 1)
            fftpasses::inverseRadix4(dataArray, scratchArray, n, tables.bitReversal.get(), reached, to);
        else if (pass == 2)
            fftpasses::inverseEight(dataArray, scratchArray, n, reached, to);
        else
            fftpasses::inverseRadix2(dataArray, scratchArray, n, 1 << (pass - 1), tables.twiddles.get(),
                                     reached, to);
        if (spent == whole) {
            std::swap(dataArray, scratchArray);
            reached = 0;
            spent = 0;
            if (pass == 1) {
                // Ready for a forward transform; more inverse work would scatter the samples again.
                inverseFinished = true;
                break;
            }
            --pass;
        } else {
            reached = to;
        }
    }
}

void FFTBuffer::storeSpectrum(std::int32_t firstBin, const float* values, std::int32_t count) {
    const std::int32_t half = owner.size() / 2;
    for (std::int32_t i = std::max(0, -firstBin); i < count; ++i) {
        const std::int32_t bin = firstBin + i;
        if (bin > half) break;
        dataArray[bin] = values[2 * i];
        // DC and Nyquist have no imaginary slot: bin 0's would be the place of the Nyquist value.
        // For n = 8, bin 1 goes to slots 1 and 5, and bin 4 to slot 4 alone.
        if (bin > 0 && bin < half) dataArray[half + bin] = -values[2 * i + 1];
    }
    beginInverse();
}

namespace {

/** The bins [firstBin, endBin) of a spectrum product, four at a time; bin 0's imaginary slot holds Nyquist.
 */
template <bool accumulate>
void multiplyBins(float* out, const float* a, const float* b, std::int32_t half, std::int32_t firstBin,
                  std::int32_t endBin) {
    // The aligned loads need firstBin to be a multiple of 4. Negated imaginary parts need no
    // special care, since the product of two conjugates is the conjugate of the product.
    for (std::int32_t k = firstBin; k < endBin; k += 4) {
        const __m128 ar = _mm_load_ps(a + k), ai = _mm_loadu_ps(a + half + k);
        const __m128 br = _mm_load_ps(b + k), bi = _mm_loadu_ps(b + half + k);
        __m128 re = _mm_sub_ps(_mm_mul_ps(ar, br), _mm_mul_ps(ai, bi));
        __m128 im = _mm_add_ps(_mm_mul_ps(ai, br), _mm_mul_ps(ar, bi));
        if (accumulate) {
            re = _mm_add_ps(re, _mm_load_ps(out + k));
            im = _mm_add_ps(im, _mm_loadu_ps(out + half + k));
        }
        _mm_store_ps(out + k, re);
        _mm_storeu_ps(out + half + k, im);
    }
}

template <bool accumulate>
void multiplyGrains(FFTBuffer& output, const FFTBuffer& a, const FFTBuffer& b, std::int32_t firstGrain,
                    std::int32_t grainCount) {
    const std::int32_t n = output.plan().size();
    const std::int32_t half = n / 2;
    // Two grains make one bin, and both ends round down to a multiple of 4, so consecutive ranges
    // meet without gap or overlap. For n = 1024, grains 0 to 99 cover bins 0 to 47, and the next
    // 100 cover 48 to 99.
    const std::int32_t firstBin = (std::clamp(firstGrain, 0, n) / 2) & ~3;
    const std::int32_t endBin = (std::clamp(firstGrain + grainCount, 0, n) / 2) & ~3;
    // The slice from grain 0 rewinds the output for its inverse. Accumulating leaves the position
    // alone, so a plain multiply should open the sum.
    if (!accumulate && firstGrain == 0) output.beginInverse();
    if (firstBin >= endBin) return;
    float* out = output.data();
    const float* x = a.data();
    const float* y = b.data();
    if (firstBin > 0) {
        multiplyBins<accumulate>(out, x, y, half, firstBin, endBin);
        return;
    }
    // DC and Nyquist are real: their products are kept out of the complex loop's lane 0.
    const float dc = x[0] * y[0], nyquist = x[half] * y[half];
    // Saved first because the loop overwrites both slots with a mix: DC values 2 and 3 with
    // Nyquist values 5 and 7 would leave 6 - 35 = -29 instead of 6.
    const float outDc = out[0], outNyquist = out[half];
    multiplyBins<accumulate>(out, x, y, half, 0, endBin);
    out[0] = accumulate ? outDc + dc : dc;
    out[half] = accumulate ? outNyquist + nyquist : nyquist;
}

} // namespace

void FFTBuffer::multiply(FFTBuffer& output, const FFTBuffer& a, const FFTBuffer& b, std::int32_t firstGrain,
                         std::int32_t grainCount) {
    multiplyGrains<false>(output, a, b, firstGrain, grainCount);
}

void FFTBuffer::multiplyAccumulate(FFTBuffer& output, const FFTBuffer& a, const FFTBuffer& b,
                                   std::int32_t firstGrain, std::int32_t grainCount) {
    multiplyGrains<true>(output, a, b, firstGrain, grainCount);
}

// A read past the array's end is cut short there: out keeps what it holds beyond.
std::int32_t FFTBuffer::readableCount(std::int32_t from, std::int32_t count) const {
    // The limit is the capacity, not the current size. With 1024 floats, 100 from 1000 gives 24; a
    // start that is negative or past the end gives 0.
    return from < 0 ? 0 : std::clamp(owner.capacity() - from, 0, std::max(count, 0));
}

void FFTBuffer::readScaled(std::int32_t from, float* out, std::int32_t count) const {
    const float s = owner.scale();
    count = readableCount(from, count);
    for (std::int32_t i = 0; i < count; ++i)
        out[i] = s * dataArray[from + i];
}

// Adds to what out already holds, so the caller must have set it beforehand.
void FFTBuffer::addScaled(std::int32_t from, float* out, std::int32_t count) const {
    const float s = owner.scale();
    count = readableCount(from, count);
    for (std::int32_t i = 0; i < count; ++i)
        out[i] += s * dataArray[from + i];
}
