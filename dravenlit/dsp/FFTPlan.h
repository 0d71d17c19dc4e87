#pragma once

#include <cstdint>
#include <memory>

/** The tables of a real FFT of one power-of-two size: bit-reversal and twiddle tables, the window table, and
    the work units of each pass, so that a transform can be stepped a few units at a time over many audio
    blocks. Built off the audio thread (it allocates at its capacity); setSize and setWindow within the
    capacity allocate nothing. Shared by any number of FFTBuffers, which it outlives. */
class FFTPlan {
public:
    /** Capacity: the next power of two not below size (at least 8, at most 2^24). */
    explicit FFTPlan(std::int32_t size);
    ~FFTPlan();
    FFTPlan(const FFTPlan&) = delete;
    FFTPlan& operator=(const FFTPlan&) = delete;

    /** N: the next power of two not below n, held to 8 .. capacity. Nothing happens for the current size. */
    void setSize(std::int32_t n);
    /** 0 rectangular, 1 Hann, 2 Hamming, 3 Kaiser (parameter 60 dB). */
    void setWindow(std::int32_t kind);

    std::int32_t capacity() const { return capacityN; }
    std::int32_t size() const { return n; }
    std::int32_t levels() const { return levelCount; }
    float scale() const { return inverseN; }
    std::int32_t windowKind() const { return kind; }
    float windowParameter() const { return parameter; }
    /** N values of the periodic window of the current size. */
    const float* window() const { return windowTable.get(); }
    /** 2 / the window's sum. */
    float windowGain() const { return gain; }
    /** Work units of pass p (1 .. levels-1): 3N for pass 1, N for passes 2 to 9, 2N from pass 10. */
    std::int32_t passWork(std::int32_t pass) const;
    /** The work of one whole transform. */
    std::int32_t totalWork() const { return total; }

    /** Private to the transform code: the tables as the passes read them. */
    struct Tables;
    const Tables& tables() const { return *tableSet; }

private:
    struct FreeFloats {
        void operator()(float* p) const;
    };

    std::int32_t capacityN = 0;
    std::int32_t n = 0;
    std::int32_t levelCount = 0;
    float inverseN = 0.0F;
    std::int32_t kind = 1;
    float parameter = 60.0F;
    std::unique_ptr<float[], FreeFloats> windowTable;
    float gain = 0.0F;
    std::unique_ptr<std::int32_t[]> work;
    std::int32_t total = 0;
    std::unique_ptr<Tables> tableSet;
};

/** One transform in progress on a plan's tables: data holds the time samples before a forward transform and
    the split spectrum after it (real parts of bins 0 .. N/2 at 0 .. N/2, -Im of bin k at N/2 + k); the
   inverse of a spectrum gives N times the signal. Stepped on one thread at a time; never allocates after
    construction. */
class FFTBuffer {
public:
    /** Both arrays at the plan's capacity, 32-byte aligned and zeroed. */
    explicit FFTBuffer(const FFTPlan& planToUse);
    FFTBuffer(const FFTBuffer&) = delete;
    FFTBuffer& operator=(const FFTBuffer&) = delete;

    /** Advances a forward transform by work units (never more than remains of it). */
    void forwardStep(std::int32_t work);
    /** Advances an inverse transform by work units. */
    void inverseStep(std::int32_t work);
    /** Stores count complex values (real, imaginary pairs) for bins firstBin, ...; bins above N/2 are
       ignored, the imaginary parts of bins 0 and N/2 dropped. The buffer is then ready for an inverse
       transform. */
    void storeSpectrum(std::int32_t firstBin, const float* values, std::int32_t count);
    /** output = a × b (complex, on the split layout) for the bins of grains [firstGrain, firstGrain +
        grainCount) of N grains; the range starting at grain 0 fixes the DC and Nyquist pair and makes
        output ready for an inverse transform. */
    static void multiply(FFTBuffer& output, const FFTBuffer& a, const FFTBuffer& b, std::int32_t firstGrain,
                         std::int32_t grainCount);
    /** output += a × b, the same ranges. */
    static void multiplyAccumulate(FFTBuffer& output, const FFTBuffer& a, const FFTBuffer& b,
                                   std::int32_t firstGrain, std::int32_t grainCount);
    /** out[i] = scale × data[position + i], for the positions inside the array. */
    void readScaled(std::int32_t position, float* out, std::int32_t count) const;
    /** out[i] += scale × data[position + i]. */
    void addScaled(std::int32_t position, float* out, std::int32_t count) const;

    /** Restarts a forward transform of what data holds (next pass 1). */
    void beginForward();
    /** Restarts an inverse transform of what data holds (next pass levels). */
    void beginInverse();

    float* data() { return dataArray; }
    const float* data() const { return dataArray; }
    const FFTPlan& plan() const { return owner; }
    std::int32_t nextPass() const { return pass; }
    std::int32_t position() const { return reached; }
    std::int32_t workDone() const { return spent; }

private:
    struct FreeFloats {
        void operator()(float* p) const;
    };

    std::int32_t readableCount(std::int32_t from, std::int32_t count) const;

    const FFTPlan& owner;
    std::unique_ptr<float[], FreeFloats> first;
    std::unique_ptr<float[], FreeFloats> second;
    float* dataArray = nullptr;
    float* scratchArray = nullptr;
    std::int32_t pass = 1;
    std::int32_t reached = 0;
    std::int32_t spent = 0;
    // Set when an inverse transform ends: its next pass (1) is then where a forward transform starts.
    bool inverseFinished = false;
};

/** Fills count values of a window of kind (0 rectangular, 1 Hann, 2 Hamming, 3 Kaiser with side-lobe
    attenuation parameter in dB) at points start .. start + count - 1 of length; sum (may be null) receives
   the window's sum as the kinds define it (Kaiser adds to the previous sum when start is not 0). Callers pass
    length = N + 1 and count = N for a periodic window. */
void fillWindowFunction(std::int32_t kind, float* values, std::int32_t start, std::int32_t count,
                        std::int32_t length, float parameter, float* sum);
