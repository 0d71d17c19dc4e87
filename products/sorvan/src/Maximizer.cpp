#include "products/sorvan/Maximizer.h"

#include <algorithm>
#include <cmath>

namespace sorvan {

namespace {

constexpr int kMask = Maximizer::kBufferSize - 1;
constexpr int kMeterMask = Maximizer::kMeterSize - 1;
// Added to the inputs and to the meter's logarithms against denormal numbers and the logarithm of zero.
constexpr double kTiny = 1e-30;
constexpr double kThresholdDb = 0.0;
constexpr double kRiseSeconds = 0.1;

double fromDb(double db) {
    return std::pow(10.0, db / 20.0);
}

// The displayed steps of each value: the host's float times the step count, cut.
int steps(float value, float count) {
    return static_cast<int>(value * count);
}

double release(float value, double sampleRate) {
    const int milliseconds = steps(value, 300.0f);
    if (value == 0.0f || milliseconds <= 0) return 0.0;
    return std::exp(-1.0 / (sampleRate * milliseconds / 1000.0));
}

/** The largest of the last `length` peaks up to `newest`, the older one winning a tie; its age in `age`. */
double scanMaximum(const double* peaks, int newest, int length, int& age) {
    double best = -1.0;
    for (int distance = 0; distance < length; ++distance) {
        const double peak = peaks[(newest - distance) & kMask];
        if (peak >= best) {
            best = peak;
            age = distance;
        }
    }
    return best;
}

double fullSum(const double* values, int newest, int length) {
    double sum = 0.0;
    for (int distance = 0; distance < length; ++distance)
        sum += values[(newest - distance) & kMask];
    return sum;
}

} // namespace

Maximizer::Maximizer() : memory(new double[8 * kBufferSize + kMeterSize]()) {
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

int Maximizer::windowOf(float texture, double sampleRate) {
    const double milliseconds = 0.01 * steps(texture, 240.0f) + 0.1;
    const auto window = static_cast<int>(sampleRate * milliseconds / 1000.0);
    return std::clamp(window, 1, kLongestWindow);
}

bool Maximizer::setParameter(int index, float value, double sampleRate) {
    if (index < 0 || index >= kParameterCount) return false;
    values[index].store(value, std::memory_order_relaxed);
    bool isNewWindow = false;
    if (index == kRelease) pendingRelease.store(release(value, sampleRate), std::memory_order_relaxed);
    if (index == kTexture && lastTexture.exchange(value, std::memory_order_relaxed) != value) {
        pendingWindow.store(windowOf(value, sampleRate), std::memory_order_relaxed);
        textureChanges.fetch_add(1, std::memory_order_release);
        isNewWindow = true;
    }
    valueChanges.fetch_add(1, std::memory_order_release);
    return isNewWindow;
}

void Maximizer::resume(double sampleRate) {
    std::fill_n(memory.get(), 8 * kBufferSize + kMeterSize, 0.0);
    write1 = write2 = 0;
    age1 = age2 = kBufferSize - 1;
    maximum1 = maximum2 = 0.0;
    average1 = oldest1 = average2 = oldest2 = 0.0;
    coldCount = 0;
    warm = false;
    meterIndex = 0;
    meter = 0.0;
    meterReading.store(0.0f, std::memory_order_relaxed);
    settings.rise = std::exp(-1.0 / (kRiseSeconds * sampleRate));
    settings.meterFall = std::pow(0.5, 2.0 / sampleRate);
    const float texture = values[kTexture].load(std::memory_order_relaxed);
    lastTexture.store(texture, std::memory_order_relaxed);
    pendingWindow.store(windowOf(texture, sampleRate), std::memory_order_relaxed);
    takenTextureChanges = textureChanges.load(std::memory_order_acquire);
    settings.window = pendingWindow.load(std::memory_order_relaxed);
    takenValueChanges = valueChanges.load(std::memory_order_acquire);
    deriveFromValues();
}

void Maximizer::deriveFromValues() {
    const auto value = [this](int index) { return values[index].load(std::memory_order_relaxed); };
    settings.isActive = value(kOnOff) == 0.0f;
    settings.drive = fromDb(steps(value(kMaximize), 200.0f) * 0.1);
    settings.knee = steps(value(kKnee), 200.0f) * 0.1;
    settings.lowerEdge = kThresholdDb - settings.knee;
    settings.upperEdge = kThresholdDb + settings.knee;
    settings.lowLinear = fromDb(settings.lowerEdge);
    settings.highLinear = fromDb(settings.upperEdge);
    settings.kneeRatio = settings.knee > 0.0
                             ? (kThresholdDb - settings.lowerEdge) / (settings.upperEdge - settings.lowerEdge)
                             : 0.0;
    settings.release = pendingRelease.load(std::memory_order_relaxed);
    settings.ceiling = fromDb(steps(1.0f - value(kCeiling), 200.0f) * -0.1);
}

void Maximizer::takeChanges() {
    // A Texture change from a host thread restarts the cold start here, between blocks, never inside one.
    const std::uint32_t textures = textureChanges.load(std::memory_order_acquire);
    if (textures != takenTextureChanges) {
        takenTextureChanges = textures;
        settings.window = pendingWindow.load(std::memory_order_relaxed);
        coldCount = 0;
        warm = false;
    }
    const std::uint32_t changes = valueChanges.load(std::memory_order_acquire);
    if (changes != takenValueChanges) {
        takenValueChanges = changes;
        deriveFromValues();
    }
}

void Maximizer::fallMeter() {
    meter *= settings.meterFall;
    if (meter < kTiny) meter = 0.0;
}

double Maximizer::stageOneFullSum() const {
    const int length = 4 * settings.window;
    return fullSum(level1, (write1 - 1) & kMask, length) / length;
}

double Maximizer::stageTwoFullSum() const {
    return fullSum(held2, (write2 - 1) & kMask, settings.window) / settings.window;
}

double Maximizer::step(double left, double right, double& outLeft, double& outRight) {
    const int window = settings.window;
    const int lookAhead = 4 * window;
    const int w1 = write1;

    // Stage one: driven input, its linked peak and the running maximum over the look-ahead.
    const double drivenLeft = (left + kTiny) * settings.drive;
    const double drivenRight = (right + kTiny) * settings.drive;
    input1Left[w1] = drivenLeft;
    input1Right[w1] = drivenRight;
    const double peak = std::max(std::fabs(drivenLeft), std::fabs(drivenRight));
    peak1[w1] = peak;
    meterPeaks[meterIndex] = peak;
    if (age1 >= lookAhead - 1)
        maximum1 = scanMaximum(peak1, w1, lookAhead, age1);
    else if (peak >= maximum1) {
        maximum1 = peak;
        age1 = 0;
    }
    ++age1;

    const double coefficient = maximum1 > average1 ? settings.rise : settings.release;
    const double level = level1[(w1 - 1) & kMask] * coefficient + (1.0 - coefficient) * maximum1;
    level1[w1] = level;
    if (!warm)
        average1 = fullSum(level1, w1, lookAhead) / lookAhead;
    else
        average1 += (level - oldest1) / lookAhead;
    oldest1 = level1[(w1 - lookAhead + 1) & kMask];

    double gain;
    if (average1 <= settings.lowLinear)
        gain = 1.0;
    else if (average1 >= settings.highLinear)
        gain = 1.0 / average1;
    else {
        const double x = 20.0 * std::log10(average1);
        const double y1 = settings.lowerEdge + (x - settings.lowerEdge) * settings.kneeRatio;
        const double q = 0.5 + 0.5 * (x - kThresholdDb) / settings.knee;
        const double y = y1 + q * (kThresholdDb - y1);
        gain = fromDb(y) / average1;
    }

    // Stage two: the look-ahead's oldest sample with that gain, under a brick wall over one window.
    const int w2 = write2;
    const int delayed1 = (w1 - lookAhead + 1) & kMask;
    const double gainedLeft = input1Left[delayed1] * gain;
    const double gainedRight = input1Right[delayed1] * gain;
    input2Left[w2] = gainedLeft;
    input2Right[w2] = gainedRight;
    write1 = (w1 + 1) & kMask;

    const double peakTwo = std::max(std::fabs(gainedLeft), std::fabs(gainedRight));
    peak2[w2] = peakTwo;
    if (age2 >= window - 1)
        maximum2 = scanMaximum(peak2, w2, window, age2);
    else if (peakTwo >= maximum2) {
        maximum2 = peakTwo;
        age2 = 0;
    }
    ++age2;
    held2[w2] = maximum2;
    if (!warm)
        average2 = fullSum(held2, w2, window) / window;
    else
        average2 += (maximum2 - oldest2) / window;
    oldest2 = held2[(w2 - window + 1) & kMask];
    if (!warm && ++coldCount > kColdSamples - 1) warm = true;

    const double wall = std::min(1.0, 1.0 / average2);
    const int delayed2 = (w2 - window + 1) & kMask;
    const double limitedLeft = input2Left[delayed2] * wall;
    const double limitedRight = input2Right[delayed2] * wall;
    outLeft = limitedLeft * settings.ceiling;
    outRight = limitedRight * settings.ceiling;
    write2 = (w2 + 1) & kMask;
    return std::max(std::fabs(limitedLeft), std::fabs(limitedRight));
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
            const Sample left = inLeft[i];
            const Sample right = inRight[i];
            outLeft[i] = left;
            outRight[i] = right;
            fallMeter();
        }
    } else {
        const int meterDelay = latencyOf(settings.window);
        for (int i = 0; i < frames; ++i) {
            double left = 0.0, right = 0.0;
            const double limitedPeak = step(inLeft[i], inRight[i], left, right);
            outLeft[i] = static_cast<Sample>(left);
            outRight[i] = static_cast<Sample>(right);
            // The driven peak that is leaving now against what left: the dB of reduction.
            const double before = meterPeaks[(meterIndex - meterDelay) & kMeterMask];
            const double reduction = 20.0 * std::log10((before + kTiny) / (limitedPeak + kTiny));
            if (reduction > meter)
                meter = reduction;
            else
                fallMeter();
            meterIndex = (meterIndex + 1) & kMeterMask;
        }
    }
    meterReading.store(static_cast<float>(meter), std::memory_order_relaxed);
}

void Maximizer::process(const float* const* inputs, float* const* outputs, int frames) {
    run(inputs, outputs, frames);
}

void Maximizer::process(const double* const* inputs, double* const* outputs, int frames) {
    run(inputs, outputs, frames);
}

} // namespace sorvan
