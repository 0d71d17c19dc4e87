#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

namespace sorvan {

/** The parameters of the maximiser, as the host numbers them. */
enum Parameter : int { kOnOff = 0, kMaximize = 1, kTexture = 2, kKnee = 3, kRelease = 4, kCeiling = 5 };
inline constexpr int kParameterCount = 6;

/** Sorvan's processing: a stereo-linked, two-stage look-ahead limiter (driven peaks followed over 4 windows,
    smoothed and brought down with a soft knee, then a brick wall over one window, then the ceiling) and its
    gain-reduction meter. Owned by the plug-in. setParameter may come from any host thread and is taken up by
    the audio thread at the start of its next block; resume runs while processing is stopped; process runs on
    the audio thread and never allocates. Internal values are doubles for float and double buffers alike. */
class Maximizer {
public:
    static constexpr int kBufferSize = 2048;
    static constexpr int kMeterSize = 4096;
    // The look-ahead (4 windows) never outgrows the buffers: the window is limited to what they hold.
    static constexpr int kLongestWindow = kBufferSize / 4;
    // Samples after a resume or a Texture change during which the averages are full sums.
    static constexpr int kColdSamples = 2048;

    Maximizer();
    ~Maximizer();
    Maximizer(const Maximizer&) = delete;
    Maximizer& operator=(const Maximizer&) = delete;

    /** Stores a parameter value (0..1) and derives what depends on the rate of now (Hz). True when Texture
        took another value: the latency of requestedWindow is then to be reported. */
    bool setParameter(int index, float value, double sampleRate);

    /** Clears every buffer and counter and re-derives the window at sampleRate; processing is stopped. */
    void resume(double sampleRate);

    void process(const float* const* inputs, float* const* outputs, int frames);
    void process(const double* const* inputs, double* const* outputs, int frames);

    /** The window N in samples for a Texture value at a rate, limited to kLongestWindow. */
    static int windowOf(float texture, double sampleRate);
    static int latencyOf(int window) { return 5 * window - 2; }

    /** The window the next block plays with (any thread). */
    int requestedWindow() const { return pendingWindow.load(std::memory_order_relaxed); }
    /** The meter's gain reduction in dB, as of the last block (any thread). */
    float gainReduction() const { return meterReading.load(std::memory_order_relaxed); }

    /** What the audio thread plays with, for tests on that thread (between blocks). */
    struct Derived {
        bool isActive = true;
        double drive = 1.0;
        int window = 1;
        double inverseWindow = 1.0;
        double lowerEdge = 0.0, upperEdge = 0.0, lowLinear = 1.0, highLinear = 1.0, kneeRatio = 0.0,
               knee = 0.0;
        double release = 0.0;
        double ceiling = 1.0;
        double rise = 0.0;
        double meterFall = 1.0;
    };
    const Derived& derived() const { return settings; }
    /** The stage averages as kept and as full sums over their windows now; whether they are warm. */
    double stageOneAverage() const { return average1; }
    double stageTwoAverage() const { return average2; }
    double stageOneFullSum() const;
    double stageTwoFullSum() const;
    bool isWarm() const { return warm; }
    /** The running maximum of the driven peaks over the look-ahead. */
    double stageOneMaximum() const { return maximum1; }

private:
    /** The largest of the last `length` entries of a peak buffer: a queue of the positions of falling peaks,
        each sample pushed once and dropped once, so that no window is rescanned while the signal falls. */
    struct RunningMaximum {
        std::uint32_t* queue = nullptr; // kBufferSize positions, circular
        std::uint32_t head = 0, tail = 0;
        double push(const double* peaks, std::uint32_t position, int length);
        /** Starts again over the `length` entries up to newest, after the window changed. */
        void rebuild(const double* peaks, std::uint32_t newest, int length);
    };

    template <typename Sample> void run(const Sample* const* inputs, Sample* const* outputs, int frames);
    void takeChanges();
    void deriveFromValues();
    void fallMeter();

    // Host side: the values as set, what they derive that depends on the rate of the moment, and counters
    // that tell the audio thread something changed.
    std::atomic<float> values[kParameterCount];
    std::atomic<float> lastTexture{-1.0f};
    std::atomic<int> pendingWindow{1};
    std::atomic<double> pendingRelease{0.0};
    std::atomic<std::uint32_t> valueChanges{0};
    std::atomic<std::uint32_t> textureChanges{0};
    std::atomic<float> meterReading{0.0f};

    // Audio side.
    Derived settings;
    std::uint32_t takenValueChanges = 0;
    std::uint32_t takenTextureChanges = 0;
    std::unique_ptr<double[]> memory;        // the eight stage buffers and the meter's, allocated once
    std::unique_ptr<std::uint32_t[]> queues; // the two running maxima's, allocated once
    double* input1Left;
    double* input1Right;
    double* peak1;
    double* level1;
    double* input2Left;
    double* input2Right;
    double* peak2;
    double* held2;
    double* meterPeaks;
    // Samples written by each stage since the resume; the buffers' write index is their low bits.
    std::uint32_t position1 = 0, position2 = 0;
    RunningMaximum running1, running2;
    double maximum1 = 0.0, maximum2 = 0.0;
    double average1 = 0.0, oldest1 = 0.0, average2 = 0.0, oldest2 = 0.0;
    double lastLevel1 = 0.0;
    int coldCount = 0;
    bool warm = false;
    int meterIndex = 0;
    double meter = 0.0;
    double meterRatio = 1.0; // 10^(meter / 20): what a reduction must pass to raise the meter
};

} // namespace sorvan
