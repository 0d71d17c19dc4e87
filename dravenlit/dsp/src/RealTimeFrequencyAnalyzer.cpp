#include "dravenlit/dsp/RealTimeFrequencyAnalyzer.h"

#include "dravenlit/dsp/FFTPlan.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

namespace {

/** The longest display time constant and the reference rate that maps transform sizes to times. */
constexpr std::int32_t kLongestResponseMs = 500;
constexpr std::int32_t kShortestResponseMs = 20;
constexpr std::int32_t kSmallestTimedSize = 8192;
constexpr std::int32_t kReferenceRate = 44100;
constexpr std::int32_t kResponseTimesPerLimit = 3;

/** Far beyond any real signal (+120 dB), small enough that sums of squares over the largest transform stay
    finite in single precision. */
constexpr float kLargestSample = 1.0e6f;

std::int32_t baseResponseMs(std::int32_t fftSize) {
    const std::int64_t size = std::max<std::int64_t>(fftSize, kSmallestTimedSize);
    return static_cast<std::int32_t>(
        std::min<std::int64_t>(size * 1000 / kReferenceRate, kLongestResponseMs));
}

std::int32_t powerOfTwoAtLeast(std::int32_t n) {
    std::int32_t p = 1;
    while (p < n && p < (1 << 30))
        p <<= 1;
    return p;
}

/** A recorded sample as the transform may take it: NaN reads as silence, infinities and huge values are
    held to kLargestSample, and denormals read as 0 so that they do not slow the transform down. */
float sanitized(float x) {
    if (std::isnan(x)) return 0.0f;
    if (std::fabs(x) < FLT_MIN) return 0.0f;
    return std::clamp(x, -kLargestSample, kLargestSample);
}

} // namespace

// ---- SpectrumMeasurement ----

RealTimeFrequencyAnalyzer::SpectrumMeasurement::SpectrumMeasurement(RealTimeFrequencyAnalyzer& analyzer,
                                                                    std::int32_t capacity)
    : owner(analyzer), spectrum(nullptr) {
    spectrum.resize(capacity);
}

void RealTimeFrequencyAnalyzer::SpectrumMeasurement::lock() {
    owner.lockAnalyzer();
}

void RealTimeFrequencyAnalyzer::SpectrumMeasurement::unlock() {
    owner.unlockAnalyzer();
}

std::int32_t RealTimeFrequencyAnalyzer::SpectrumMeasurement::spectrumSize() const {
    return owner.plan->size();
}

// ---- Analyser ----

RealTimeFrequencyAnalyzer::RealTimeFrequencyAnalyzer(std::int32_t measurementCount, std::int32_t firstSize,
                                                     std::int32_t secondSize, float parameter,
                                                     IntervalTimer::TickSource ticks)
    : RealTimeFrequencyAnalyzer(measurementCount, kChannelSlots, firstSize, secondSize, parameter, ticks) {}

RealTimeFrequencyAnalyzer::RealTimeFrequencyAnalyzer()
    : RealTimeFrequencyAnalyzer(kReverbMeasurements, kReverbChannelSlots, kReverbFftSize, kReverbFftSize,
                                kReverbWindowParameter, nullptr) {}

RealTimeFrequencyAnalyzer::RealTimeFrequencyAnalyzer(std::int32_t measurementCount, std::int32_t channelSlots,
                                                     std::int32_t firstSize, std::int32_t secondSize,
                                                     float parameter, IntervalTimer::TickSource ticks)
    : fftSize(nullptr, std::max(firstSize, secondSize)), slotsPerMeasurement(std::max(channelSlots, 1)),
      plan(std::make_unique<FFTPlan>(std::max(firstSize, secondSize))), windowParameter(parameter),
      timer(IntervalTimer::create(ticks)) {
    const std::int32_t slots = std::max(measurementCount, 0) * slotsPerMeasurement;
    plan->setSize(fftSize.get());
    const std::int32_t room = plan->capacity();
    windowTable.resize(room);
    for (std::int32_t m = 0; m < std::max(measurementCount, 0); ++m)
        measurements.push_back(std::make_unique<SpectrumMeasurement>(*this, room));
    for (std::int32_t s = 0; s < slots; ++s) {
        auto block = std::make_unique<wave::BasicBlock<float>>(nullptr);
        block->resize(room);
        history.push_back(std::move(block));
        transforms.push_back(std::make_unique<FFTBuffer>(*plan));
    }
    prepareWindow(plan->size());
}

RealTimeFrequencyAnalyzer::~RealTimeFrequencyAnalyzer() {
    // The buffers use the plan's tables: they go first.
    transforms.clear();
}

std::int32_t RealTimeFrequencyAnalyzer::capacity() const {
    return plan->capacity();
}

std::int32_t RealTimeFrequencyAnalyzer::analyzerResponseTime(std::int32_t size) {
    return kResponseTimesPerLimit * baseResponseMs(size);
}

float RealTimeFrequencyAnalyzer::responseCoefficient(std::int32_t size, float framesPerSecond) {
    const double seconds = analyzerResponseTime(size) / 1000.0;
    const double frames = seconds * static_cast<double>(framesPerSecond);
    if (!(frames > 0.0)) return 1.0f;
    // A 90 % time: after `frames` steps of y += c (x - y) the remaining error is (1 - c)^frames = 0.1.
    return static_cast<float>(1.0 - std::exp(-std::log(10.0) / frames));
}

void RealTimeFrequencyAnalyzer::setWindow(std::int32_t kind, float parameter) {
    if (kind == windowKind && parameter == windowParameter) return;
    windowKind = kind;
    windowParameter = parameter;
    windowSize = 0;
}

void RealTimeFrequencyAnalyzer::prepareWindow(std::int32_t n) {
    if (n == windowSize) return;
    // The plan's own table knows only the 60 dB Kaiser window; the analyser keeps its own of the same
    // function, with its own parameter.
    float sum = 0.0f;
    fillWindowFunction(windowKind, windowTable.data(), 0, n, n + 1, windowParameter, &sum);
    gain = sum > 0.0f && std::isfinite(sum) ? 2.0f / sum : 0.0f;
    windowSize = n;
}

void RealTimeFrequencyAnalyzer::lockAnalyzer() {
    if (lockCount++ == 0) update();
}

void RealTimeFrequencyAnalyzer::unlockAnalyzer() {
    if (lockCount > 0) --lockCount;
}

std::int32_t RealTimeFrequencyAnalyzer::channelsOf(const AudioSource& source) const {
    // A wider source than the slots has the rest ignored; the slots of the next measurement stay its own.
    return std::clamp(source.channelCount(), 0, slotsPerMeasurement);
}

void RealTimeFrequencyAnalyzer::update() {
    if (measurements.empty()) return;
    for (const auto& m : measurements)
        if (m->source == nullptr) return;
    for (const auto& m : measurements)
        m->source->lock();

    plan->setSize(powerOfTwoAtLeast(std::max(fftSize.get(), 1)));
    const std::int32_t n = plan->size();
    prepareWindow(n);

    const AudioSource& first = *measurements.front()->source;
    const std::int32_t blocks = first.blockCount();
    const std::int32_t blockSize = first.blockSize();
    if (blocks > 0 && blockSize > 0) {
        const std::int32_t limit =
            kResponseTimesPerLimit * std::clamp(baseResponseMs(n), kShortestResponseMs, kLongestResponseMs);
        if (timer->elapsed() > static_cast<std::uint32_t>(limit)) {
            filled = false;
            position = 0;
            timer->restart();
        }
        const std::int32_t hop = std::max(n / 4, 1);
        const std::int32_t room = plan->capacity();
        bool isFirstHop = true;
        for (std::int32_t b = 0; b < blocks; ++b) {
            std::int32_t offset = 0;
            while (offset < blockSize) {
                const std::int32_t nextHop = (position / hop + 1) * hop;
                const std::int32_t count = std::min(blockSize - offset, nextHop - position);
                copyInput(b, offset, count);
                offset += count;
                position += count;
                if (position % hop != 0) continue;
                analyseHop(n, isFirstHop);
                isFirstHop = false;
                if (position >= room) {
                    filled = true;
                    position = 0;
                }
                timer->restart();
            }
        }
    }

    for (const auto& m : measurements)
        m->source->unlock();
}

void RealTimeFrequencyAnalyzer::copyInput(std::int32_t block, std::int32_t offset, std::int32_t count) {
    for (std::int32_t m = 0; m < measurementCount(); ++m) {
        const AudioSource& source = *measurements[static_cast<std::size_t>(m)]->source;
        // Another source may hold fewer or shorter blocks than the first: whatever it lacks reads as
        // silence, and nothing past its blocks is read.
        const bool hasBlock = block < source.blockCount();
        const std::int32_t available = hasBlock ? std::clamp(source.blockSize() - offset, 0, count) : 0;
        for (std::int32_t c = 0; c < channelsOf(source); ++c) {
            float* target = ring(m, c).data() + position;
            const float* samples = available > 0 ? source.blockData(block, c) : nullptr;
            const std::int32_t taken = samples != nullptr ? available : 0;
            for (std::int32_t i = 0; i < taken; ++i)
                target[i] = sanitized(samples[offset + i]);
            std::fill(target + taken, target + count, 0.0f);
        }
    }
}

void RealTimeFrequencyAnalyzer::analyseHop(std::int32_t n, bool isFirstHop) {
    const std::int32_t room = plan->capacity();
    // The ring holds the newest samples up to position; the older part of the frame wraps to the ring's end
    // once it has been filled, and is silence before that.
    const std::int32_t recent = std::min(position, n);
    const std::int32_t older = n - recent;
    const float* window = windowTable.data();
    const std::int32_t half = n / 2;
    for (std::int32_t m = 0; m < measurementCount(); ++m) {
        SpectrumMeasurement& measurement = *measurements[static_cast<std::size_t>(m)];
        ++measurement.updateCounter;
        float* spectrum = measurement.spectrum.data();
        const std::int32_t channels = channelsOf(*measurement.source);
        for (std::int32_t c = 0; c < channels; ++c) {
            FFTBuffer& transform = *transforms[static_cast<std::size_t>(m * slotsPerMeasurement + c)];
            float* data = transform.data();
            const float* samples = ring(m, c).data();
            if (filled) {
                for (std::int32_t i = 0; i < older; ++i)
                    data[i] = samples[room - older + i] * window[i];
            } else {
                std::fill(data, data + older, 0.0f);
            }
            for (std::int32_t i = 0; i < recent; ++i)
                data[older + i] = samples[position - recent + i] * window[older + i];
            transform.beginForward();
            transform.forwardStep(plan->totalWork());
            // The passes swap the buffer's arrays: the spectrum is wherever data points now.
            const float* bins = transform.data();

            const bool isReplacing = isFirstHop && c == 0;
            for (std::int32_t k = 0; k <= half; ++k) {
                const double re = bins[k];
                const double im = k > 0 && k < half ? bins[half + k] : 0.0;
                const auto magnitude = static_cast<float>(std::sqrt(re * re + im * im) * gain);
                spectrum[k] = isReplacing ? magnitude : std::max(spectrum[k], magnitude);
            }
            if (isReplacing) std::fill(spectrum + half + 1, spectrum + room, 0.0f);
        }
    }
}
