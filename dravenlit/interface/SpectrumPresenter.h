#pragma once

#include "dravenlit/core/IntervalTimer.h"
#include "dravenlit/core/NotifyEvent.h"
#include "dravenlit/core/Property.h"
#include "dravenlit/wave/AlignedBuffer.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class BinaryDataReader;
class SpectrumSource;

namespace gui {
class Cubic;
}
namespace spectrum {
struct Kernels;
}

/** Turns one spectrum source into a row of display levels in dB, one per horizontal point of a spectrum
    display: FFT bins grouped into points on a log2 frequency axis, a floor and a tilt, rise and fall
    ballistics by frame time and FFT size, freeze, long-term averaging, a smooth interpolated row with
    peak-preserving smoothing. Also keeps a reference spectrum in a ".spectrum" file. Owned by its plotter;
    interface thread only, the source locked by the display around update. */
class SpectrumPresenter : public PropertyOwner {
public:
    /** Adds a level offset in dB at an output index; not owned. */
    class OffsetProvider {
    public:
        virtual ~OffsetProvider() = default;
        virtual float offsetAt(float index) = 0;
    };

    static constexpr std::int32_t kLeadValues = 16;
    static constexpr std::int32_t kTailValues = 20;
    /** A spectrum file's FFT size: a power of two in this range. */
    static constexpr std::int32_t kSmallestFileFftSize = 64;
    static constexpr std::int32_t kLargestFileFftSize = 65536;
    /** A spectrum file's sample rate in Hz: from 1 kHz, below any rate a host runs, to the framework's highest. */
    static constexpr float kLowestFileSampleRate = 1000.0f;
    static constexpr float kHighestFileSampleRate = 768000.0f;
    /** A spectrum file's levels in dB lie within this magnitude: their linear equivalents stay finite at any
        accumulated frame count. */
    static constexpr float kLargestFileLevel = 500.0f;

    /** source: not owned, may be null (no measurements, no points). stopwatch: the clock of the stall rule;
        null for the monotonic clock. */
    explicit SpectrumPresenter(SpectrumSource* source, std::unique_ptr<IntervalTimer> stopwatch = nullptr);
    ~SpectrumPresenter() override;
    SpectrumPresenter(const SpectrumPresenter&) = delete;
    SpectrumPresenter& operator=(const SpectrumPresenter&) = delete;

    void propertyChanged(AbstractProperty& property) override;

    /** One animation step after elapsedMs; answers the output row of outputCount() levels in dB. */
    const float* update(float elapsedMs);
    void resetSpectrum();
    /** false, with nothing written, before the first layout (no points). Writes a file beside path and renames
        it over path, so that a failed save leaves an old file whole. */
    bool saveSpectrumFile(const std::string& path) const;
    /** false, with nothing changed, for a wrong tag, a version other than 1 or 2, an FFT size that is not a
        power of two from 64 to 65536 or that the bytes left cannot hold, a sample rate outside
        kLowestFileSampleRate to kHighestFileSampleRate, a level beyond ±kLargestFileLevel (or not a number),
        or a file that ends early. Bytes after the sample rate are ignored. */
    bool readSpectrumFile(BinaryDataReader& reader);
    void updateSmoothingWindow();
    void layoutPoints();

    /** The row of the last update: resolution values (at least one). */
    const float* output() const { return outputRow.data(); }
    std::int32_t outputCount() const { return outputValues; }
    std::int32_t pointCount() const { return static_cast<std::int32_t>(pointX.size()); }
    std::int32_t pointIndex(std::int32_t point) const { return pointX[static_cast<std::size_t>(point)]; }
    std::int32_t pointLastBin(std::int32_t point) const { return lastBins[static_cast<std::size_t>(point)]; }
    float pointDisplayed(std::int32_t point) const { return displayedLevels[point]; }
    float pointCurrent(std::int32_t point) const { return currentLevels[point]; }
    std::int32_t layoutFftSize() const { return laidOutFftSize; }
    float holdFactor() const { return holdLevel; }
    bool isStalled() const { return stalled; }
    std::int32_t accumulatedFrames() const { return frameCount; }
    /** The rise time constant in seconds at the FFT size of the last layout. */
    float riseTimeConstant() const;
    SpectrumSource* spectrumSource() const { return source; }
    /** Reads another source from the next update on (not owned, may be null); the points are laid out again. */
    void setSpectrumSource(SpectrumSource* newSource) {
        source = newSource;
        relayout = true;
    }
    /** The row operations used; the four-wide ones unless set (the benchmark's baseline sets the plain ones). */
    void setKernels(const spectrum::Kernels& kernels) { rows = &kernels; }
    const spectrum::Kernels& kernels() const { return *rows; }

    Property<std::int32_t> resolution{this, 0};
    Property<float> riseTime{nullptr, 0.025f};
    Property<bool> accumulate{this, false};
    Property<bool> live{nullptr, true};
    Property<bool> hold{nullptr, false};
    LimitedProperty<float> riseDamping{nullptr, 0.0f, 1.0f, 0.0f};
    Property<std::int32_t> focusPoint{nullptr, -1};
    LimitedProperty<float> fallDamping{nullptr, 0.0f, 1.0f, 0.0f};
    Property<float> maximumFrequency{this, 14.287712f};
    Property<float> minimumFrequency{this, 4.321928f};
    Property<float> floorLevel{this, -60.0f};
    Property<float> fallTime{nullptr, 2.0f};
    Property<float> sampleRate{this, 44100.0f};
    LimitedProperty<std::int32_t> smoothingWidth{this, 1, 16, 3};
    Property<float> slope{this, 0.0f};

    std::vector<OffsetProvider*> offsetProviders;
    /** Fired, with the presenter as sender, when a file read has turned live off. */
    NotifyEvent liveCleared;

private:
    void updateTiltFactors();
    void takeMeasurement(const float* magnitudes);
    void applyBallistics(float elapsedMs);
    void applyAccumulation();
    void buildOutput();
    float restingCurrent() const;
    float focusWeight(std::int32_t x) const;

    SpectrumSource* source;
    const spectrum::Kernels* rows;
    std::int32_t frameCount = 0;
    AlignedBuffer<float> window{16};
    AlignedBuffer<float> workRow;
    AlignedBuffer<float> outputRow{1};
    std::int32_t outputValues = 1;
    bool relayout = true;
    bool stalled = false;
    float holdLevel = 0.0f;
    float laidOutFloor = -60.0f;
    // The display points, one array per field so that the steps run four points at a time.
    std::vector<std::int32_t> pointX;
    std::vector<std::int32_t> lastBins;
    AlignedBuffer<float> pointXf;
    AlignedBuffer<float> currentLevels;
    AlignedBuffer<float> displayedLevels;
    AlignedBuffer<float> scratch; // bin maxima of a measurement, then (from 1) the points' values with offsets
    // The interpolation: the points' x after a lead point at -1, the segments two or more apart (as indices
    // into that row) and their cubics.
    AlignedBuffer<float> segmentX;
    std::vector<std::int32_t> wideSegments;
    std::vector<gui::Cubic> cubics;
    std::int32_t laidOutFftSize = 0;
    std::int32_t lastSerial = -1;
    float x1k = 0.0f;
    float tiltPerIndex = 0.0f;
    std::unique_ptr<IntervalTimer> stopwatch;
};
