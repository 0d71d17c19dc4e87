/*
 * Turns the FFT magnitudes of a source into one smoothed decibel level per column of a log2
 * frequency axis. An update lays out points at the columns that reach a new bin, takes a frame if
 * the source's tag has changed, moves or averages the displayed levels, and interpolates them into
 * the output row. Point positions, bins, current levels and displayed levels share one index and
 * must be replaced together. Saving spreads the displayed levels over the bins, and reading maps
 * such a file back onto the present points.
 */
#include "dravenlit/interface/SpectrumPresenter.h"

#include "dravenlit/core/BinaryDataReader.h"
#include "dravenlit/core/MeasurementSources.h"
#include "dravenlit/dsp/RealTimeFrequencyAnalyzer.h"
#include "dravenlit/gui/Cubic.h"
#include "dravenlit/interface/SpectrumKernels.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <unistd.h>

namespace {

constexpr float kRiseReferenceRate = 21.533203f; // 44100 / 2048: riseTime is given for that FFT at that rate
constexpr float kLog2Of1k = 9.965784f;
constexpr float kSilentMagnitude = 1e-10f;
constexpr float kAccumulationThreshold = 3.1622778e-05f; // -90 dB
constexpr float kHoldFallMs = 350.0f;
constexpr float kHoldRecoverMs = 1000.0f;
constexpr std::int32_t kMinimumFileFrames = 9;
constexpr char kTag[] = "DQSP";
// Version 2 ends with the sample rate; a version 1 file is read at the current rate.
constexpr std::int32_t kFileVersion = 2;

// The early return keeps zero away from the logarithm, and -180 dB is the lowest result: 0.1 gives
// -20, 0 gives -180.
float decibels(float magnitude) {
    return magnitude <= kSilentMagnitude ? -180.0f : std::max(20.0f * std::log10(magnitude), -180.0f);
}

// Bytes go out lowest first whatever the host's order, so 2 is written as 2, 0, 0, 0.
void putInt32(std::string& out, std::int32_t v) {
    const auto u = static_cast<std::uint32_t>(v);
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>((u >> shift) & 0xFF));
}

void putFloat(std::string& out, float v) {
    std::uint32_t u;
    std::memcpy(&u, &v, sizeof u);
    putInt32(out, static_cast<std::int32_t>(u));
}

} // namespace

SpectrumPresenter::SpectrumPresenter(SpectrumSource* spectrumSource, std::unique_ptr<IntervalTimer> clock)
    : source(spectrumSource), rows(&spectrum::defaultKernels()),
      stopwatch(clock ? std::move(clock) : IntervalTimer::create()) {
    updateSmoothingWindow();
    updateTiltFactors();
}

SpectrumPresenter::~SpectrumPresenter() = default;

// Toggling accumulate must reset the levels because currentLevels changes its unit: decibels
// without it, sums of linear magnitudes with it. The slope alters only the tilt, so it needs no
// new layout.
void SpectrumPresenter::propertyChanged(AbstractProperty& property) {
    if (&property == &smoothingWidth) {
        updateSmoothingWindow();
    } else if (&property == &accumulate) {
        resetSpectrum();
    } else {
        updateTiltFactors();
        if (&property != &slope) relayout = true;
    }
}

// x1k is the index where 1 kHz falls and the tilt is zero; tiltPerIndex is the decibels added per
// index from there. A range of 5 to 15 with 1001 values and a slope of 3 gives x1k = 496.6 and
// 0.03 dB per index.
void SpectrumPresenter::updateTiltFactors() {
    const float span = maximumFrequency.get() - minimumFrequency.get();
    const float steps = static_cast<float>(resolution.get() - 1);
    // An empty range or fewer than two values has no axis to tilt along.
    if (!(span > 0.0f) || !(steps > 0.0f)) {
        x1k = 0.0f;
        tiltPerIndex = 0.0f;
        return;
    }
    x1k = (kLog2Of1k - minimumFrequency.get()) * steps / span;
    tiltPerIndex = span * slope.get() / steps;
}

// The weights are divided by their sum, so a flat row keeps its level: a width of 3 gives 0.25,
// 0.5, 0.25. The width must not exceed the 16 entries filled here.
void SpectrumPresenter::updateSmoothingWindow() {
    const std::int32_t w = smoothingWidth.get();
    double sum = 0.0;
    for (std::int32_t k = 0; k < 16; ++k) {
        // The inner w values of a Hann window of w + 2 points.
        const double v =
            k < w ? 0.5 * (1.0 - std::cos(2.0 * std::numbers::pi * (k + 1) / static_cast<double>(w + 1))) : 0.0;
        window[k] = static_cast<float>(v);
        sum += v;
    }
    for (std::int32_t k = 0; k < w; ++k) window[k] = static_cast<float>(window[k] / sum);
}

float SpectrumPresenter::restingCurrent() const {
    return accumulate.get() ? 0.0f : floorLevel.get();
}

void SpectrumPresenter::resetSpectrum() {
    frameCount = 0;
    for (std::int32_t k = 0; k < pointCount(); ++k) {
        currentLevels[k] = restingCurrent();
        displayedLevels[k] = floorLevel.get();
    }
}

// Scales the rise time with the duration of one FFT: 4096 points at 44100 Hz double the value
// given for 2048.
float SpectrumPresenter::riseTimeConstant() const {
    return static_cast<float>(laidOutFftSize) * riseTime.get() * kRiseReferenceRate / sampleRate.get();
}

// Runs before anything that touches the point buffers, since it sizes them for the source's FFT.
// Without a new FFT size or a pending relayout it leaves everything alone.
void SpectrumPresenter::layoutPoints() {
    const std::int32_t n = source != nullptr ? source->spectrumSize() : 0;
    if (n == laidOutFftSize && !relayout) return;

    const std::int32_t count = std::max(resolution.get(), 0);
    std::vector<std::int32_t> newX;
    std::vector<std::int32_t> newBins;
    const float span = maximumFrequency.get() - minimumFrequency.get();
    // A source without bins, a rate that is not positive or fewer than two values give no points.
    if (n >= 2 && sampleRate.get() > 0.0f && count >= 2) {
        for (std::int32_t i = 0; i < count; ++i) {
            const double f = std::exp2(static_cast<double>(minimumFrequency.get()) +
                                       i * static_cast<double>(span) / (count - 1));
            const double exact = static_cast<double>(n) * f / sampleRate.get();
            const std::int32_t bin =
                static_cast<std::int32_t>(std::clamp(exact, 0.0, static_cast<double>(n / 2 - 1)));
            // Low columns often share a bin, and only the first of them becomes a point, so both
            // lists rise strictly. With 2048 points at 44100 Hz, 1000 Hz maps to 46.4 and so to
            // bin 46.
            if (!newBins.empty() && bin <= newBins.back()) continue;
            newX.push_back(i);
            newBins.push_back(bin);
        }
    }

    const auto points = static_cast<std::int32_t>(newX.size());
    AlignedBuffer<float> xs(std::max(points, 1));
    AlignedBuffer<float> current(std::max(points, 1));
    AlignedBuffer<float> displayed(std::max(points, 1));
    std::size_t old = 0;
    for (std::int32_t k = 0; k < points; ++k) {
        xs[k] = static_cast<float>(newX[static_cast<std::size_t>(k)]);
        // The new bin is expressed in bins of the previous FFT size: bin 93 of 4096 looks for bin
        // 46 of 2048. Both lists ascend, so old only ever moves forward.
        const std::int64_t wanted =
            n > 0 ? static_cast<std::int64_t>(newBins[static_cast<std::size_t>(k)]) * laidOutFftSize / n : 0;
        while (old < lastBins.size() && lastBins[old] < wanted) ++old;
        // A level is carried over only if it stood more than 1 dB above the floor it was laid out
        // with; otherwise the point starts at the new floor. A bin below the first old point has
        // no level to inherit.
        const bool carries = old < lastBins.size() && !stalled &&
                             displayedLevels[static_cast<std::int32_t>(old)] > laidOutFloor + 1.0f &&
                             (old != 0 || lastBins[0] == wanted);
        current[k] = carries ? currentLevels[static_cast<std::int32_t>(old)] : restingCurrent();
        displayed[k] = carries ? displayedLevels[static_cast<std::int32_t>(old)] : floorLevel.get();
    }
    // The old bins and levels are replaced only now, because the loop above still reads them.
    pointX = std::move(newX);
    lastBins = std::move(newBins);
    pointXf = std::move(xs);
    currentLevels = std::move(current);
    displayedLevels = std::move(displayed);
    if (scratch.count() < std::max(points + 1, count)) scratch.resize(std::max(points + 1, count));
    // A lead point at -1 shifts segmentX by one against pointX, which is why the wide segments
    // below are stored as k + 1 and scratch needs points + 1 entries.
    segmentX = AlignedBuffer<float>(points + 1);
    segmentX[0] = -1.0f;
    std::copy_n(pointXf.data(), points, segmentX.data() + 1);
    wideSegments.clear();
    // Only gaps of two or more columns need a cubic. The last gap is left out because buildOutput
    // holds it flat.
    for (std::int32_t k = 0; k + 2 < points; ++k)
        if (pointX[static_cast<std::size_t>(k + 1)] - pointX[static_cast<std::size_t>(k)] >= 2)
            wideSegments.push_back(k + 1);
    cubics.resize(wideSegments.size());
    // These describe the layout that the levels now belong to; the next layout needs them to
    // convert bins and to recognise levels at the floor.
    laidOutFftSize = n;
    laidOutFloor = floorLevel.get();
    if (workRow.count() < count + kLeadValues + kTailValues) workRow.resize(count + kLeadValues + kTailValues);
    if (outputRow.count() < count) outputRow.resize(count);
    outputValues = std::max(count, 1);
    relayout = false;
}

void SpectrumPresenter::takeMeasurement(const float* magnitudes) {
    const std::int32_t points = pointCount();
    rows->binMaxima(magnitudes, lastBins.data(), points, scratch.data());
    if (!accumulate.get()) {
        rows->levels(scratch.data(), pointXf.data(), x1k, tiltPerIndex, floorLevel.get(), points,
                     currentLevels.data());
    } else {
        float largest = 0.0f;
        for (std::int32_t k = 0; k < points; ++k) {
            currentLevels[k] += scratch[k];
            largest = std::max(largest, scratch[k]);
        }
        // Frames whose peak is no higher than -90 dB are not counted, so silence does not pull the
        // average down.
        if (largest > kAccumulationThreshold) ++frameCount;
    }
}

// The weight is 1 near the focus point and falls as a parabola to 0. With 600 values r is 60 and
// the flat part 12, so a distance of 42 gives 1 - 0.5 * 0.5 = 0.75, and 72 gives 0.
float SpectrumPresenter::focusWeight(std::int32_t x) const {
    if (focusPoint.get() < 0) return 0.0f;
    const float r = static_cast<float>(resolution.get()) * 0.1f;
    const float d = std::max(0.0f, static_cast<float>(std::abs(x - focusPoint.get())) -
                                       static_cast<float>(static_cast<std::int32_t>(r * 0.2f)));
    return d < r ? 1.0f - (d / r) * (d / r) : 0.0f;
}

void SpectrumPresenter::applyBallistics(float elapsedMs) {
    const float seconds = elapsedMs / 1000.0f;
    const float t = riseTimeConstant();
    // The share of the remaining distance covered in this step: after t seconds 90 % is done,
    // whatever the frame rate. A time constant of zero jumps at once.
    const float rise = t > 0.0f ? 1.0f - std::pow(10.0f, -seconds / t) : 1.0f;
    if (hold.get()) {
        // Holding fades the fall out over 350 ms and releasing brings it back over 1000 ms. The
        // rise is untouched, so held levels can still grow.
        if (holdLevel != 0.0f) holdLevel = std::max(0.0f, holdLevel - elapsedMs / kHoldFallMs);
    } else if (holdLevel != 1.0f) {
        holdLevel = std::min(1.0f, holdLevel + elapsedMs / kHoldRecoverMs);
    }
    const float fallTerm = fallTime.get() > 0.0f ? 1.0f - std::pow(10.0f, -seconds / fallTime.get()) : 1.0f;
    const float fall = fallTerm * holdLevel;
    const std::int32_t points = pointCount();
    if (focusPoint.get() < 0) {
        rows->ballistics(currentLevels.data(), displayedLevels.data(), points, rise, fall);
        return;
    }
    for (std::int32_t k = 0; k < points; ++k) {
        const float weight = focusWeight(pointX[static_cast<std::size_t>(k)]);
        const float diff = currentLevels[k] - displayedLevels[k];
        // Damping slows a point by its weight: a damping of 0.5 at weight 0.75 leaves 0.625 of the
        // step.
        const float step = diff > 0.0f ? rise * (1.0f - riseDamping.get() * weight)
                                       : fall * (1.0f - fallDamping.get() * weight);
        displayedLevels[k] += step * diff;
    }
}

void SpectrumPresenter::applyAccumulation() {
    const float n = static_cast<float>(frameCount);
    const float g = std::min(1.0f, 2.0f * static_cast<float>(laidOutFftSize) * n / sampleRate.get());
    for (std::int32_t k = 0; k < pointCount(); ++k)
        displayedLevels[k] =
            decibels(g / std::max(n, 1.0f) * currentLevels[k]) + (pointXf[k] - x1k) * tiltPerIndex;
}

// Uses scratch for the point values, so the bin maxima left there by takeMeasurement are gone
// afterwards.
void SpectrumPresenter::buildOutput() {
    const std::int32_t count = outputValues;
    float* out = outputRow.data();
    const std::int32_t points = pointCount();
    if (points < 4 || resolution.get() < 4) {
        std::fill_n(out, count, floorLevel.get());
        return;
    }
    // values[-1] is the lead point's: the first segment starts flat from the left.
    float* values = scratch.data() + 1;
    for (std::int32_t k = 0; k < points; ++k) {
        float v = displayedLevels[k];
        // Offsets go into the drawn row only; displayedLevels, and with it a saved file, stays
        // free of them.
        for (OffsetProvider* provider : offsetProviders) v += provider->offsetAt(pointXf[k]);
        values[k] = v;
    }
    values[-1] = values[0];
    rows->cubicFit(segmentX.data(), scratch.data(), wideSegments.data(), static_cast<std::int32_t>(wideSegments.size()),
                   cubics.data());
    float* work = workRow.data() + kLeadValues;
    std::size_t segment = 0;
    // The cubics are consumed in the order in which layoutPoints listed the wide gaps, so the test
    // here has to match the one there.
    for (std::int32_t k = 0; k + 2 < points; ++k) {
        const std::int32_t x1 = pointX[static_cast<std::size_t>(k)];
        const std::int32_t x2 = pointX[static_cast<std::size_t>(k + 1)];
        if (x2 - x1 < 2)
            work[x1] = values[k];
        else
            rows->cubicFill(cubics[segment++], x1, x2 - x1, work + x1);
    }
    const std::int32_t last = pointX[static_cast<std::size_t>(points - 1)];
    std::fill(work + pointX[static_cast<std::size_t>(points - 2)], work + last, values[points - 2]);
    work[last] = values[points - 1];
    // Columns after the last point reached no further bin, for instance above half the sample
    // rate, and rest at the floor.
    std::fill(work + last + 1, work + count, floorLevel.get());
    std::fill_n(workRow.data(), kLeadValues, work[0]);
    // The lowest finite float in the tail cannot win a maximum taken across the end of the row.
    std::fill_n(work + count, kTailValues, -FLT_MAX);

    rows->peakHold(work, count, smoothingWidth.get());
    rows->convolve(work, out, count, window.data(), smoothingWidth.get());
}

const float* SpectrumPresenter::update(float elapsedMs) {
    layoutPoints();
    // Without a source the serial equals the last one, which rules out a new measurement.
    const std::int32_t serial = source != nullptr ? source->spectrumTag() : lastSerial;
    const float* magnitudes = source != nullptr ? source->spectrumData() : nullptr;
    if (!live.get() || serial == lastSerial || magnitudes == nullptr || pointCount() == 0) {
        // Once no frame has come for longer than the analyser's response time, the targets drop to
        // the floor and the ballistics let the curve sink. Accumulated sums are kept.
        if (!stalled && !accumulate.get() &&
            stopwatch->elapsed() >
                static_cast<std::uint32_t>(RealTimeFrequencyAnalyzer::analyzerResponseTime(laidOutFftSize))) {
            stalled = true;
            for (std::int32_t k = 0; k < pointCount(); ++k) currentLevels[k] = floorLevel.get();
        }
    } else {
        lastSerial = serial;
        takeMeasurement(magnitudes);
        stopwatch->restart();
        stalled = false;
    }
    if (!accumulate.get())
        applyBallistics(elapsedMs);
    else
        applyAccumulation();
    buildOutput();
    return outputRow.data();
}

// Writes one level for each of the FFT size / 2 bins, so the file does not depend on the column
// layout. Each bin takes the first point whose bin is not below it; bins past the last point
// repeat that point. Returns false when nothing has been laid out.
bool SpectrumPresenter::saveSpectrumFile(const std::string& path) const {
    if (pointCount() == 0 || laidOutFftSize == 0) return false;
    std::string bytes(kTag, 4);
    putInt32(bytes, kFileVersion);
    putInt32(bytes, laidOutFftSize);
    std::size_t point = 0;
    for (std::int32_t b = 0; b < laidOutFftSize / 2; ++b) {
        while (point + 1 < lastBins.size() && lastBins[point] < b) ++point;
        putFloat(bytes, displayedLevels[static_cast<std::int32_t>(point)]);
    }
    putFloat(bytes, sampleRate.get());

    // The file is written whole beside the target and then renamed over it: no tail of a longer old file
    // survives, and a failed save leaves the old file as it was.
    namespace fs = std::filesystem;
    const fs::path target = fs::u8path(path);
    fs::path temporary = target;
    // The process id keeps two processes that save to the same target from sharing a temporary
    // file.
    temporary += ".saving-" + std::to_string(::getpid());
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out) return false;
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        // Flushing first brings buffered write errors to light before the stream is tested, and
        // the block closes the file before the rename.
        out.flush();
        if (!out) {
            out.close();
            std::error_code ignored;
            fs::remove(temporary, ignored);
            return false;
        }
    }
    std::error_code error;
    if (fs::is_directory(target, error)) error = std::make_error_code(std::errc::is_a_directory);
    else fs::rename(temporary, target, error);
    if (error) {
        std::error_code ignored;
        fs::remove(temporary, ignored);
        return false;
    }
    return true;
}

// Validation comes before any change to the presenter, so a refused file leaves the shown spectrum
// as it was.
bool SpectrumPresenter::readSpectrumFile(BinaryDataReader& reader) {
    if (reader.readTag() != kTag) return false;
    const std::int32_t version = reader.version();
    if (version < 1 || version > kFileVersion) return false;
    // The size is bounded before anything is allocated for it: a power of two in range whose levels the
    // bytes left can hold (two bytes per FFT point).
    const std::int32_t n = reader.readCount(kLargestFileFftSize, 2);
    if (!reader.good() || n < kSmallestFileFftSize || (n & (n - 1)) != 0) return false;
    std::vector<float> levels(static_cast<std::size_t>(n / 2));
    for (float& level : levels) {
        level = reader.readFloat();
        // A finite but absurd level overflows its linear equivalent and draws a row of NaN: refused.
        if (!(std::fabs(level) <= kLargestFileLevel)) return false;
    }
    const float fileRate = version >= 2 ? reader.readFloat() : sampleRate.get();
    // A rate the framework does not run at is refused: a tiny one, though positive, overflows the bin index.
    if (!reader.good() || !(fileRate >= kLowestFileSampleRate && fileRate <= kHighestFileSampleRate)) return false;

    layoutPoints();
    const double rate = sampleRate.get();
    const std::int32_t fftSize = laidOutFftSize;
    // Enough frames are assumed for the gain in applyAccumulation to be 1, otherwise a loaded
    // spectrum would appear too low. At 44100 Hz, 1024 points give 22 + 1 = 23 frames and 4096
    // points the minimum of 9.
    if (fftSize > 0) frameCount = std::max(kMinimumFileFrames, static_cast<std::int32_t>(std::lround(rate / (2.0 * fftSize))) + 1);
    // Converts a bin of the present FFT into one of the file at the same frequency; a file of
    // twice the FFT size at the same rate gives 2.
    const double e = fftSize > 0 ? static_cast<double>(n) * rate / (static_cast<double>(fftSize) * fileRate) : 0.0;
    const auto fileBins = static_cast<std::int64_t>(n / 2);
    std::int64_t nextBin = 0;
    for (std::int32_t k = 0; k < pointCount(); ++k) {
        const double p = lastBins[static_cast<std::size_t>(k)] * e;
        // Past the file's bins is past them however far: the cast is made only of what fits.
        const std::int64_t q = p < static_cast<double>(fileBins) ? static_cast<std::int64_t>(p) : fileBins;
        // f0 is the first file bin the previous point did not use. A coarser file makes points
        // fall on a used bin again, and they interpolate: p = 46.5 takes the middle of levels 46
        // and 47. Otherwise the point takes the highest level from f0 to q, so narrow peaks
        // survive.
        const std::int64_t f0 = nextBin;
        nextBin = q + 1;
        float level;
        if (q >= fileBins) {
            level = floorLevel.get();
        } else if (q < f0) {
            const float here = levels[static_cast<std::size_t>(q)];
            level = q + 1 < fileBins
                        ? here + (levels[static_cast<std::size_t>(q + 1)] - here) * static_cast<float>(p - static_cast<double>(q))
                        : here;
        } else {
            level = *std::max_element(levels.begin() + f0, levels.begin() + q + 1);
        }
        displayedLevels[k] = level;
        // The inverse of applyAccumulation: the tilt is removed and the magnitude multiplied by
        // the frame count. A level of -20 without tilt over 9 frames is stored as 0.9, which
        // averages back to 0.1.
        currentLevels[k] = accumulate.get()
                               ? static_cast<float>(frameCount) *
                                     std::pow(10.0f, (level - (pointXf[k] - x1k) * tiltPerIndex) / 20.0f)
                               : level;
    }
    // With live off, update takes no further frames over the levels just read. The event fires
    // only if live was on.
    if (live.get()) {
        live.set(false);
        liveCleared.fire(this);
    }
    return true;
}
