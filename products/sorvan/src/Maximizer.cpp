/*
 * Limits a stereo signal in two look-ahead stages: a gain from the smoothed level of the driven
 * input, with a soft knee around 0 dB, then a wall that divides by the averaged peak maxima of the
 * first stage's result. setParameter stores values and raises change counters; run takes them over
 * through takeChanges before a block and then works with fixed settings. resume has to come before
 * the first block and after a change of sample rate, as only it sets the rates of the rise and the
 * meter's fall. The same loop measures the gain reduction and publishes it once per block.
 */
#include "products/sorvan/Maximizer.h"

#include <algorithm>
#include <cmath>

namespace sorvan {

namespace {

// Both masks replace a modulo, which is right only while the buffer sizes are powers of two.
constexpr int kMask = Maximizer::kBufferSize - 1;
constexpr int kMeterMask = Maximizer::kMeterSize - 1;
// Added to the inputs and to the meter's logarithms against denormal numbers and the logarithm of zero.
constexpr double kTiny = 1e-30;
constexpr double kThresholdDb = 0.0;
constexpr double kRiseSeconds = 0.1;
constexpr double kLn10 = 2.302585092994045684;

double fromDb(double db) {
    return std::pow(10.0, db / 20.0);
}

// The displayed steps of each value: the host's float times the step count, cut.
int steps(float value, float count) {
    // The cut means a value just under a step shows the step below: 0.999 of 200 gives 199, and
    // only 1.0 gives 200.
    return static_cast<int>(value * count);
}

// Per-sample coefficient of a one-pole decay. A value of 0.5 is 150 ms, at 48000 Hz 7200 samples,
// so exp(-1/7200). Anything below one step returns 0, which makes the level follow at once and
// keeps the division away from zero.
double release(float value, double sampleRate) {
    const int milliseconds = steps(value, 300.0f);
    if (value == 0.0f || milliseconds <= 0) return 0.0;
    return std::exp(-1.0 / (sampleRate * milliseconds / 1000.0));
}

// Sums the newest length entries of a ring backwards from newest. The index may go negative on the
// way; the mask brings it back to the ring's end.
double fullSum(const double* values, int newest, int length) {
    double sum = 0.0;
    for (int distance = 0; distance < length; ++distance)
        sum += values[(newest - distance) & kMask];
    return sum;
}

} // namespace

Maximizer::Maximizer()
    : memory(new double[8 * kBufferSize + kMeterSize]()), queues(new std::uint32_t[2 * kBufferSize]()) {
    // The two queues share one allocation, a half each, as the eight sample rings and the meter's
    // ring share the other. Both blocks start zeroed.
    running1.queue = queues.get();
    running2.queue = queues.get() + kBufferSize;
    double* at = memory.get();
    for (double** buffer :
         {&input1Left, &input1Right, &peak1, &level1, &input2Left, &input2Right, &peak2, &held2}) {
        *buffer = at;
        at += kBufferSize;
    }
    meterPeaks = at;
    for (std::atomic<float>& value : values)
        value.store(0.0f, std::memory_order_relaxed);
}

Maximizer::~Maximizer() = default;

// Stage two's window in samples; stage one looks over four of them. Texture 0.5 is 120 steps, so
// 1.3 ms, which at 44100 Hz is 57.33, cut to 57. The lower limit of 1 keeps the inverse window
// finite.
int Maximizer::windowOf(float texture, double sampleRate) {
    const double milliseconds = 0.01 * steps(texture, 240.0f) + 0.1;
    const auto window = static_cast<int>(sampleRate * milliseconds / 1000.0);
    return std::clamp(window, 1, kLongestWindow);
}

// Answers true only when Texture really changed and with it the window. The derived numbers are
// stored before the counters are raised with release order, so a thread that sees a new count by
// an acquire load also sees the numbers behind it.
bool Maximizer::setParameter(int index, float value, double sampleRate) {
    if (index < 0 || index >= kParameterCount) return false;
    values[index].store(value, std::memory_order_relaxed);
    bool isNewWindow = false;
    if (index == kRelease) pendingRelease.store(release(value, sampleRate), std::memory_order_relaxed);
    // The exchange filters out repeats of the same Texture value, which would otherwise restart
    // the averages for nothing.
    if (index == kTexture && lastTexture.exchange(value, std::memory_order_relaxed) != value) {
        pendingWindow.store(windowOf(value, sampleRate), std::memory_order_relaxed);
        textureChanges.fetch_add(1, std::memory_order_release);
        isNewWindow = true;
    }
    valueChanges.fetch_add(1, std::memory_order_release);
    return isNewWindow;
}

// Clears the whole signal state and sets the rate-dependent constants. It writes plain members
// that run also uses, so it must not overlap a block.
void Maximizer::resume(double sampleRate) {
    std::fill_n(memory.get(), 8 * kBufferSize + kMeterSize, 0.0);
    position1 = position2 = 0;
    running1.head = running1.tail = running2.head = running2.tail = 0;
    maximum1 = maximum2 = 0.0;
    average1 = oldest1 = average2 = oldest2 = 0.0;
    lastLevel1 = 0.0;
    coldCount = 0;
    warm = false;
    meterIndex = 0;
    meter = 0.0;
    meterRatio = 1.0;
    meterReading.store(0.0f, std::memory_order_relaxed);
    settings.rise = std::exp(-1.0 / (kRiseSeconds * sampleRate));
    // Halves the meter's dB every half second: after sampleRate / 2 samples the factors multiply
    // to 0.5.
    settings.meterFall = std::pow(0.5, 2.0 / sampleRate);
    const float texture = values[kTexture].load(std::memory_order_relaxed);
    lastTexture.store(texture, std::memory_order_relaxed);
    pendingWindow.store(windowOf(texture, sampleRate), std::memory_order_relaxed);
    // The count is read before the window: a change landing between the two is taken once more by
    // takeChanges instead of being lost.
    takenTextureChanges = textureChanges.load(std::memory_order_acquire);
    settings.window = pendingWindow.load(std::memory_order_relaxed);
    settings.inverseWindow = 1.0 / settings.window;
    takenValueChanges = valueChanges.load(std::memory_order_acquire);
    deriveFromValues();
}

void Maximizer::deriveFromValues() {
    const auto value = [this](int index) { return values[index].load(std::memory_order_relaxed); };
    // The switch is on at exactly 0; any other value bypasses.
    settings.isActive = value(kOnOff) == 0.0f;
    settings.drive = fromDb(steps(value(kMaximize), 200.0f) * 0.1);
    settings.knee = steps(value(kKnee), 200.0f) * 0.1;
    // The knee reaches its width to either side of 0 dB. With a knee of 6 the edges are -6 and +6
    // dB and the ratio below is 0.5; with a knee of 0 both edges meet and the ratio is set to 0 to
    // avoid 0 / 0.
    settings.lowerEdge = kThresholdDb - settings.knee;
    settings.upperEdge = kThresholdDb + settings.knee;
    settings.lowLinear = fromDb(settings.lowerEdge);
    settings.highLinear = fromDb(settings.upperEdge);
    settings.kneeRatio = settings.knee > 0.0
                             ? (kThresholdDb - settings.lowerEdge) / (settings.upperEdge - settings.lowerEdge)
                             : 0.0;
    settings.release = pendingRelease.load(std::memory_order_relaxed);
    // Counted down from the top: value 1 is 0 dB, 0.75 is 50 steps or -5 dB, and 0 is -20 dB.
    settings.ceiling = fromDb(steps(1.0f - value(kCeiling), 200.0f) * -0.1);
}

void Maximizer::takeChanges() {
    // A Texture change from a host thread restarts the cold start here, between blocks, never inside one.
    const std::uint32_t textures = textureChanges.load(std::memory_order_acquire);
    if (textures != takenTextureChanges) {
        takenTextureChanges = textures;
        settings.window = pendingWindow.load(std::memory_order_relaxed);
        settings.inverseWindow = 1.0 / settings.window;
        // The running averages were built for the old length, so they are summed in full again
        // until warm.
        coldCount = 0;
        warm = false;
        // Entries that left the old window may be back in a longer one.
        running1.rebuild(peak1, position1 - 1, 4 * settings.window);
        running2.rebuild(peak2, position2 - 1, settings.window);
    }
    const std::uint32_t changes = valueChanges.load(std::memory_order_acquire);
    if (changes != takenValueChanges) {
        takenValueChanges = changes;
        deriveFromValues();
    }
}

namespace {

/** RunningMaximum's push on copies held in registers. */
[[gnu::always_inline]] inline double pushPeak(std::uint32_t* queue, std::uint32_t& head, std::uint32_t& tail,
                                              const double* peaks, std::uint32_t position, int length) {
    const double peak = peaks[position & kMask];
    // A peak behind a larger or equal newer one can never be the maximum again; the value is the same
    // whichever of two equal peaks is kept.
    while (tail != head && peaks[queue[(tail - 1) & kMask] & kMask] <= peak)
        --tail;
    // The queue holds positions whose peaks fall from head to tail, so the head is the maximum.
    // With length 3 and peaks 5, 3, 4, 1, the 4 drops the 3; at the 1 the 5 is three samples old
    // and leaves, and the answer is 4.
    queue[tail++ & kMask] = position;
    // The unsigned difference stays right when the position counter wraps. The entry just pushed
    // has distance 0, so with a length of at least 1 the queue never runs empty here.
    while (position - queue[head & kMask] >= static_cast<std::uint32_t>(length))
        ++head;
    return peaks[queue[head & kMask] & kMask];
}

/** The meter's fall by one sample, and 10^(meter / 20) with it. That follows without a power: meter · (fall
    − 1) stays below 1e-3, where three terms of the exponential are exact to far below the meter's last
    digit. */
[[gnu::always_inline]] inline void fall(double& meter, double& ratio, double meterFall) {
    // Needs the meter before its fall, so the ratio is updated first.
    const double exponent = meter * (meterFall - 1.0) * (kLn10 / 20.0);
    ratio *= 1.0 + exponent * (1.0 + 0.5 * exponent);
    meter *= meterFall;
    // Both are reset together, which also drops the rounding error the ratio gathered on the way
    // down.
    if (meter < kTiny) {
        meter = 0.0;
        ratio = 1.0;
    }
}

} // namespace

double Maximizer::RunningMaximum::push(const double* peaks, std::uint32_t position, int length) {
    return pushPeak(queue, head, tail, peaks, position, length);
}

void Maximizer::RunningMaximum::rebuild(const double* peaks, std::uint32_t newest, int length) {
    head = tail = 0;
    // Replays the oldest peak first, since push relies on rising positions.
    for (int distance = length - 1; distance >= 0; --distance)
        push(peaks, newest - static_cast<std::uint32_t>(distance), length);
}

void Maximizer::fallMeter() {
    fall(meter, meterRatio, settings.meterFall);
}

// The average summed afresh from the ring. The position counter points at the next free slot,
// hence the step back by one.
double Maximizer::stageOneFullSum() const {
    const int length = 4 * settings.window;
    return fullSum(level1, static_cast<int>((position1 - 1) & kMask), length) / length;
}

double Maximizer::stageTwoFullSum() const {
    return fullSum(held2, static_cast<int>((position2 - 1) & kMask), settings.window) / settings.window;
}

template <typename Sample>
void Maximizer::run(const Sample* const* inputs, Sample* const* outputs, int frames) {
    takeChanges();
    const Sample* inLeft = inputs[0];
    const Sample* inRight = inputs[1];
    Sample* outLeft = outputs[0];
    Sample* outRight = outputs[1];
    if (!settings.isActive) {
        // Bypassed without delay: the host still compensates the reported latency.
        for (int i = 0; i < frames; ++i) {
            // Both inputs are read before either output is written, so the host may pass the same
            // buffers for both.
            const Sample left = inLeft[i];
            const Sample right = inRight[i];
            outLeft[i] = left;
            outRight[i] = right;
            fallMeter();
        }
        meterReading.store(static_cast<float>(meter), std::memory_order_relaxed);
        return;
    }

    // The block runs on copies: the buffers' stores could alias members, which would keep every value of
    // the loop in memory.
    const Derived d = settings;
    const int window = d.window;
    const int lookAhead = 4 * window;
    const double inverseWindow = d.inverseWindow;
    const double inverseLookAhead = 0.25 * inverseWindow;
    const int meterDelay = latencyOf(window);
    // The restrict promise holds because the constructor gives each ring its own stretch of the
    // block.
    double* __restrict const in1L = input1Left;
    double* __restrict const in1R = input1Right;
    double* __restrict const peaks1 = peak1;
    double* __restrict const levels1 = level1;
    double* __restrict const in2L = input2Left;
    double* __restrict const in2R = input2Right;
    double* __restrict const peaks2 = peak2;
    double* __restrict const held = held2;
    double* __restrict const meterBuffer = meterPeaks;
    std::uint32_t* const queue1 = running1.queue;
    std::uint32_t* const queue2 = running2.queue;
    std::uint32_t p1 = position1, p2 = position2;
    std::uint32_t head1 = running1.head, tail1 = running1.tail, head2 = running2.head, tail2 = running2.tail;
    double max1 = maximum1, max2 = maximum2;
    double avg1 = average1, old1 = oldest1, avg2 = average2, old2 = oldest2;
    double lastLevel = lastLevel1;
    int cold = coldCount;
    bool isWarm = warm;
    int meterAt = meterIndex;
    double meterDb = meter, ratio = meterRatio;

    for (int i = 0; i < frames; ++i) {
        // Stage one: driven input, its linked peak and the running maximum over the look-ahead.
        const int w1 = static_cast<int>(p1 & kMask);
        const double drivenLeft = (static_cast<double>(inLeft[i]) + kTiny) * d.drive;
        const double drivenRight = (static_cast<double>(inRight[i]) + kTiny) * d.drive;
        in1L[w1] = drivenLeft;
        in1R[w1] = drivenRight;
        const double peak = std::max(std::fabs(drivenLeft), std::fabs(drivenRight));
        peaks1[w1] = peak;
        meterBuffer[meterAt] = peak;
        max1 = pushPeak(queue1, head1, tail1, peaks1, p1, lookAhead);

        // The direction is judged against the average, not the last level: a maximum above it
        // moves the level with the 0.1 s rise, otherwise with the user's release.
        const double coefficient = max1 > avg1 ? d.rise : d.release;
        const double level = lastLevel * coefficient + (1.0 - coefficient) * max1;
        lastLevel = level;
        levels1[w1] = level;
        if (!isWarm)
            avg1 = fullSum(levels1, w1, lookAhead) * inverseLookAhead;
        else
            avg1 += (level - old1) * inverseLookAhead;
        // The oldest level still in the window is kept now, as it is the one to subtract when the
        // next sample comes in.
        old1 = levels1[(w1 - lookAhead + 1) & kMask];

        double gain;
        if (avg1 <= d.lowLinear)
            gain = 1.0;
        else if (avg1 >= d.highLinear)
            gain = 1.0 / avg1;
        else {
            const double x = 20.0 * std::log10(avg1);
            const double y1 = d.lowerEdge + (x - d.lowerEdge) * d.kneeRatio;
            // q blends from the half-slope line to the flat 0 dB across the knee. With a knee of 6
            // and x at 0 dB, y1 is -3, q is 0.5 and y is -1.5 dB. At -6 dB y equals x and at +6 dB
            // it is 0, so the curve meets both outer branches without a jump.
            const double q = 0.5 + 0.5 * (x - kThresholdDb) / d.knee;
            const double y = y1 + q * (kThresholdDb - y1);
            gain = fromDb(y) / avg1;
        }

        // Stage two: the look-ahead's oldest sample with that gain, under a brick wall over one window.
        const int w2 = static_cast<int>(p2 & kMask);
        const int delayed1 = (w1 - lookAhead + 1) & kMask;
        const double gainedLeft = in1L[delayed1] * gain;
        const double gainedRight = in1R[delayed1] * gain;
        in2L[w2] = gainedLeft;
        in2R[w2] = gainedRight;
        ++p1;

        peaks2[w2] = std::max(std::fabs(gainedLeft), std::fabs(gainedRight));
        max2 = pushPeak(queue2, head2, tail2, peaks2, p2, window);
        // With a steady window, the maxima averaged below all cover the sample about to leave, so
        // their average is at least its peak, and dividing by it keeps that sample within 1.0 up
        // to rounding.
        held[w2] = max2;
        if (!isWarm)
            avg2 = fullSum(held, w2, window) * inverseWindow;
        else
            avg2 += (max2 - old2) * inverseWindow;
        old2 = held[(w2 - window + 1) & kMask];
        // Counting stops once warm; from then on each average costs one addition and one
        // subtraction per sample.
        if (!isWarm && ++cold > kColdSamples - 1) isWarm = true;

        const double wall = std::min(1.0, 1.0 / avg2);
        // Stage one delays by 4 × window - 1 samples and this stage by window - 1. With a window
        // of 1 this is the sample just written, so the stores above must come first.
        const int delayed2 = (w2 - window + 1) & kMask;
        const double limitedLeft = in2L[delayed2] * wall;
        const double limitedRight = in2R[delayed2] * wall;
        // The ceiling comes after the wall and is left out of the meter's comparison, so lowering
        // it does not show as gain reduction.
        outLeft[i] = static_cast<Sample>(limitedLeft * d.ceiling);
        outRight[i] = static_cast<Sample>(limitedRight * d.ceiling);
        ++p2;

        // The driven peak that is leaving now against what left: the dB of reduction, worked out only when
        // it raises the meter.
        const double before = meterBuffer[(meterAt - meterDelay) & kMeterMask] + kTiny;
        const double after = std::max(std::fabs(limitedLeft), std::fabs(limitedRight)) + kTiny;
        // The ratio is 10^(meter / 20), so this compares in dB without a logarithm. At 6 dB it is
        // about 1.995; 2.5 going in against 1.0 coming out exceeds that and lifts the meter to
        // 7.96 dB.
        if (before > ratio * after) {
            ratio = before / after;
            meterDb = 20.0 * std::log10(ratio);
        } else {
            fall(meterDb, ratio, d.meterFall);
        }
        meterAt = (meterAt + 1) & kMeterMask;
    }

    // The copies go back so that the next block, of whatever length, carries on from this sample.
    position1 = p1;
    position2 = p2;
    running1.head = head1;
    running1.tail = tail1;
    running2.head = head2;
    running2.tail = tail2;
    maximum1 = max1;
    maximum2 = max2;
    average1 = avg1;
    oldest1 = old1;
    average2 = avg2;
    oldest2 = old2;
    lastLevel1 = lastLevel;
    coldCount = cold;
    warm = isWarm;
    meterIndex = meterAt;
    meter = meterDb;
    meterRatio = ratio;
    meterReading.store(static_cast<float>(meter), std::memory_order_relaxed);
}

// Both overloads compute in double; only the width of the host's samples differs.
void Maximizer::process(const float* const* inputs, float* const* outputs, int frames) {
    run(inputs, outputs, frames);
}

void Maximizer::process(const double* const* inputs, double* const* outputs, int frames) {
    run(inputs, outputs, frames);
}

} // namespace sorvan
